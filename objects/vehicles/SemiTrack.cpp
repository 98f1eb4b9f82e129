// The tractor put back into the world: anew where it is (upright at its
// heading), or dropped onto the ground at a matrix, a track point or its
// start placement with its trailer brought along.
#include <cmath>

#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/VehicleSteering.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

void SEMI::SeatChassis(const float p[3], const MeVector4 q)
{
    SeatVehicleBodies(body, Wheels, WheelCount, p, q, false);
}

// Only the heading is taken from the body's present rotation, so a truck lying on its roof or side
// comes back upright. An index of -1, or a level without track points, keeps the present position,
// which is how the roll-over and tilt watches call it.
void SEMI::PlaceAtTrackPoint(int32_t index)
{
    if (!body)
        return;
    VnMatrix M;
    BodyToMatrix(&M, body);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&M), q);
    float p[3] = {BodyPosition[0], BodyPosition[1], BodyPosition[2]};
    if (index != -1 && TrackPointCount > 0)
    {
        VnMatrix T;
        GetTrackPoint(index, &T);
        p[0] = T.pos.x;
        p[1] = T.pos.y;
        p[2] = T.pos.z;
    }
    SeatChassis(p, q);
    if (Hitched && Trailer)
        Trailer->ResetMotion(0);
}

// The place comes from the matrix if there is one, else from the track point, else from
// spareMatrix when the index is -1 or there is no track. Returns 0 with nothing changed when the
// body, frame or drivetrain is missing.
int32_t SEMI::DropAtTrackPoint(int32_t index, uint32_t engineStopped, const VnMatrix *matrix, TRAILER *trailer)
{
    if (!body || !frame || !Drivetrain)
        return 0;
    float offset[3] = {};
    if (Hitched && Trailer && Trailer->body)
    {
        MeVector3 a, b;
        MdtBodyGetPosition(body, a);
        MdtBodyGetPosition(Trailer->body, b);
        // Measured before the chassis is seated elsewhere, as the distance is lost after that.
        // Bodies 12 apart with BodyAt (0, 0, 1) give an offset of (0, 0, 12).
        const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
        for (int k = 0; k < 3; ++k)
            offset[k] = d * BodyAt[k];
    }
    VnMatrix T = spareMatrix;
    if (matrix)
        T = *matrix;
    else if (index != -1 && TrackPointCount > 0)
        GetTrackPoint(index, &T);
    const float start[3] = {T.pos.x, T.pos.y, T.pos.z};
    // The matrix's own height only says where the search for ground starts: ground at 3 with a
    // HalfHeight of 1.5 puts the body at 4.5.
    const float p[3] = {T.pos.x, GroundBelowPoint(scene ? scene->world : nullptr, start) + HalfHeight, T.pos.z};

    Show();
    AutoDrive = AutoBoost = 0;
    CruiseOn = 0;
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&T), q);
    SeatChassis(p, q);
    MeMatrix3 rows;
    MatrixToKarma(rows, &T);
    // The bodies were seated by heading alone; the chassis then takes the full rotation of T, tilt
    // included.
    MdtBodySetOrientation(body, rows);
    Drivetrain->Reset(engineStopped);
    Clock.Set(0.0);
    FrameFromBodies();
    BodyPosition[0] = p[0];
    BodyPosition[1] = p[1];
    BodyPosition[2] = p[2];
    MoveBits = 0;
    DigitalSteer = DigitalThrottle = BrakeLevel = AnalogSteer = AnalogThrottle = AnalogBrake = 0.0f;

    if (Hitched && Trailer)
    {
        VnMatrix behind = matrix ? *matrix : spareMatrix;
        behind.pos.x -= offset[0];
        behind.pos.y -= offset[1];
        behind.pos.z -= offset[2];
        TRAILER *t = Trailer;
        // Unhitching first lets the trailer move without the truck, and the hitch is then made
        // anew at the new places. The local pointer keeps hold of the trailer whatever Unhitch
        // does to the member.
        t->Unhitch();
        t->ResetAt(-1, int32_t(engineStopped), &behind);
        t->Hitch(this, 1);
    }
    else if (trailer)
        trailer->Hitch(this, 1);
    return 1;
}

namespace
{
void SteerBy(SEMI &semi, const VnMatrix *target, float dt, const SteeringLaw &law)
{
    const float maxDeg = VehicleSteering::MaxDegrees(semi);
    float angle = VehicleSteering::Angle(VnFrameGetMatrix(semi.frame), target, maxDeg);
    if (std::fabs(angle) < law.deadBand)
        angle = 0.0f;
    int32_t skidding = 0;
    for (int32_t i = 0; i < semi.WheelCount; ++i)
        skidding |= semi.Wheels[i] && semi.Wheels[i]->Skid ? 1 : 0;
    // Recovery comes first; the normal steering law runs only in frames where it returns 0.
    if (!VehicleSteering::Recover(semi, angle, maxDeg, semi.Drivetrain->EngineStopped ? 0u : 1u, dt))
        VehicleSteering::Drive(semi, angle, maxDeg, semi.Drivetrain->MPH, skidding, law);
    if (VehicleSteering::TiltWatch(semi, dt))
        semi.PlaceAtTrackPoint(-1);
}
} // namespace

void SEMI::DriveToward(const VnMatrix *target, float dt, int32_t)
{
    if (target && frame && Drivetrain)
        SteerBy(*this, target, dt, kTractorTowardLaw);
}

void SEMI::DriveTowardPoint(const VnMatrix *target, float dt)
{
    if (target && frame && Drivetrain)
        SteerBy(*this, target, dt, kTractorPointLaw);
}


void SEMI::StartAutoDrive(float dt, uint32_t boost)
{
    Forward(1.0f);
    StopSteerKey();
    UpdateTrackProgress(dt);
    // The target is read at the look-ahead point found earlier, and only then is the look-ahead
    // moved on for the next frame. Update keeps the same order.
    GetTrackPoint(TrackLookAhead, &TargetFrame);
    TrackLookAhead = TrackPointAhead(TrackPoint, 20, TrackPointCount);
    AutoBoost = boost;
    AutoDrive = 1;
}
