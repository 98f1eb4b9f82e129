// The car on its spline track: the computer-driven cars steer along it by
// law A (with the lead check that holds a car back far ahead of the
// player), the police car toward its own points by law B (with the tilt
// watch), both recover when stuck; a car is put back upright where it is or
// on its nearest track point; and the per-frame track work.
#include <cmath>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/VehicleSteering.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Law A: full throttle up to 80 mph however far off, brake above 90; law
// B: up to 140 mph. Neither has a dead band.
const SteeringLaw kCarTowardLaw = {0.0f, 80.0f, 90.0f}, kCarPointLaw = {0.0f, 140.0f, 140.0f};

// The nearest ground on the vertical line from `above` over to `below`
// under the point, within `reach`; false without a hit.
bool GroundHit(VpWorld *world, const float p[3], float above, float below, float reach, float *y)
{
    TriangleProbe probe = {{p[0], p[1] + above, p[2]}, reach, {p[0], p[1] - below, p[2]}, {0, 1, 0}, -1};
    const float end[3] = {p[0], p[1] - below, p[2]};
    ProbeLine(world, end, &probe);
    if (!(probe.best < reach))
        return false;
    *y = probe.point[1];
    return true;
}

int32_t LapOf(const OBJECT *o)
{
    return IsCarObject(o) ? static_cast<const CAR *>(o)->Lap : 0;
}
} // namespace

// ---- Putting it back --------------------------------------------------------------------

void CAR::BackOnTrack(int32_t trackPoint)
{
    float p[3] = {BodyPosition[0], BodyPosition[1], BodyPosition[2]};
    if (trackPoint == -1)
    {
        if (TrackSpline && TrackPointCount > 0 && BodyPosition[1] > TrackFrame.pos.y + 100.0f)
            p[0] = TrackFrame.pos.x, p[1] = TrackFrame.pos.y, p[2] = TrackFrame.pos.z;
    }
    else if (TrackSpline && TrackPointCount > 0)
    {
        VnMatrix T;
        GetTrackPoint(trackPoint, &T);
        p[0] = T.pos.x, p[1] = T.pos.y, p[2] = T.pos.z;
    }
    if (scene)
    {
        float y;
        VpWorld *world = scene->trapWorld ? scene->trapWorld : scene->world;
        // Without ground below the car keeps its height.
        if (world && GroundHit(world, p, 4.0f, 16.0f, 400.0f, &y))
            p[1] = y + RideHeight;
    }
    if (body)
    {
        // Upright at its heading, the wheels at their rest places turned
        // with it (the tractor's rule), all at rest.
        VnMatrix M;
        BodyToMatrix(&M, body);
        MeVector4 q;
        HeadingQuaternion(GetHeadingDegrees(&M), q);
        SeatVehicleBodies(body, Wheels, 4, p, q, false);
        FramesFromBodies(false);
    }
    else if (frame)
    {
        // A car without physics is placed by its frame alone.
        VnMatrix *m = VnFrameGetMatrix(frame);
        m->pos = {p[0], p[1], p[2]};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
        BodyFromMatrix(m);
    }
    if (Drivetrain)
        Drivetrain->Reset(Drivetrain->EngineStopped);
    PitchTurned = RollTurned = 0.0f;
    MoveBits &= ~(kMoveRollControl | kMovePitchControl);
}

// ---- The steering laws ----------------------------------------------------------------------

bool CAR::FarAhead() const
{
    CurrentModeView *view = CurrentView();
    OBJECT *player = view ? view->PlayerVehicle() : nullptr;
    const VEHICLE *p = dynamic_cast<const VEHICLE *>(player);
    if (!p || p == this)
        return false;
    if (IsNear(p->BodyPosition, 300.0f))
        return false;
    const int32_t lap = LapOf(p);
    return Lap > lap || (Lap == lap && TrackPoint > p->TrackPoint);
}

void CAR::SteerBy(const VnMatrix *target, float dt, const SteeringLaw &law, int32_t holdBack)
{
    const float maxDeg = VehicleSteering::MaxDegrees(*this);
    const float angle = VehicleSteering::Angle(VnFrameGetMatrix(frame), target, maxDeg);
    int32_t skidding = 0;
    for (int32_t i = 0; i < 4; ++i)
        skidding |= Wheels[i] && Wheels[i]->Skid ? 1 : 0;
    const float before = RecoverTime;
    if (VehicleSteering::Recover(*this, angle, maxDeg, Drivetrain->EngineStopped ? 0u : 1u, dt))
    {
        if (before <= 0.0f)
            ++StuckRecoveries;
        return;
    }
    if (holdBack && Drivetrain->MPH > 50.0f)
    {
        StopForward();
        return;
    }
    VehicleSteering::Drive(*this, angle, maxDeg, Drivetrain->MPH, skidding, law);
}

void CAR::DriveToward(const VnMatrix *matrix, float dt, int32_t holdBack)
{
    if (!matrix || !frame || !Drivetrain)
        return;
    if (!holdBack && FarAhead())
    {
        holdBack = 1;
        if (Drivetrain->MPH > 50.0f)
            ++HoldBacks;
    }
    SteerBy(matrix, dt, kCarTowardLaw, holdBack);
}

void CAR::DriveTowardPoint(const VnMatrix *matrix, float dt)
{
    if (!matrix || !frame || !Drivetrain)
        return;
    SteerBy(matrix, dt, kCarPointLaw, 0);
    TiltWatch(dt);
}

void CAR::TiltWatch(float dt)
{
    // The car's own tilt rule: more than 45 degrees off upright, or on its
    // roof, for over 2 s.
    const float *up = BodyUp;
    if (std::fabs(up[0]) > up[1] || std::fabs(up[2]) > up[1])
    {
        UpsideDownTime += dt;
        if (UpsideDownTime > 2.0f)
        {
            BackOnTrack(-1);
            UpsideDownTime = 0.0f;
            ++TiltRecoveries;
        }
    }
    else
        UpsideDownTime = 0.0f;
}

void CAR::DriveAlongTrack(float dt)
{
    GetTrackPoint(TrackLookAhead, &TargetFrame);
    DriveTowardPoint(&TargetFrame, dt);
}

// ---- Per frame ------------------------------------------------------------------------------

void CAR::TrackWork(float dt)
{
    if (PlayersCar())
    {
        UpdateTrackProgress(dt);
        TrackLookAhead = TrackPointAhead(TrackPoint, 10, TrackPointCount);
        return;
    }
    ForwardTrackProgress();
    GetTrackPoint(TrackLookAhead, &TargetFrame);
    SpeedBonus = 0;
    if (Drivetrain && !Drivetrain->EngineStopped)
        DriveToward(&TargetFrame, dt, 0);
    // The computer's look-ahead stops at the track's last point.
    TrackLookAhead = TrackPoint + 20;
    if (TrackLookAhead > TrackPointCount - 1)
        TrackLookAhead = TrackPointCount > 0 ? TrackPointCount - 1 : 0;
}
