// The police car on the track: it waits until its target enters its stretch
// of the track, then chases it under a speed cap tied to the target's
// speed, with its lateral offsets, flanking and weave, lights and sirens,
// and gives up past the stretch's end. Also the two steering operations
// every police behaviour drives with.
#include <algorithm>
#include <cmath>

#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"

namespace
{
// The two factors are reciprocals of each other, so Steer can compare or clamp an angle in degrees
// and come back to radians without drift. Change them together.
constexpr float kRadToDeg = 57.21733f;
constexpr float kDegToRadians = 0.017477222f;
// The angle off the nose past which a point counts as straight behind.
constexpr float kBehindCone = 150.0f * 0.017453293f;

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Move(VnV3d &p, const VnV3d &axis, float by)
{
    p.x += by * axis.x;
    p.y += by * axis.y;
    p.z += by * axis.z;
}

float SpeedOf(const VEHICLE *v) { return v && v->Drivetrain ? v->Drivetrain->MPH : 0.0f; }

// Unit vector from a to b; a zero line gives (1, 0, 0).
void Direction(const float a[3], const VnV3d &b, float dir[3], float *length)
{
    dir[0] = b.x - a[0], dir[1] = b.y - a[1], dir[2] = b.z - a[2];
    const float l = std::sqrt(Dot3(dir, dir));
    *length = std::isfinite(l) ? l : 0.0f;
    // The negated test also catches a NaN length, for which a plain comparison with zero would let
    // the division run. The reported length is 0 in these cases, so Steer gets a reach of 0 and
    // skips its wall probe.
    if (!(l > 0.0f) || !std::isfinite(l))
    {
        dir[0] = 1.0f, dir[1] = dir[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; ++k)
        dir[k] /= l;
}
} // namespace

// Angle in radians between the nose of m and the unit vector dir, negative when dir lies on the
// side away from m.right. The clamp is needed because rounding can push the dot product just past
// 1, where acos gives NaN; a dot product that is NaN counts as 1, so the angle is 0.
float SignedAngleTo(const VnMatrix &m, const float dir[3])
{
    const float at[3] = {m.at.x, m.at.y, m.at.z}, right[3] = {m.right.x, m.right.y, m.right.z};
    const float c = std::clamp(Dot3(at, dir), -1.0f, 1.0f);
    const float a = std::acos(std::isfinite(c) ? c : 1.0f);
    return Dot3(right, dir) < 0.0f ? -a : a;
}

// ---- Lights and sirens ----------------------------------------------------------------

void ZANDORCOP::LightsAndSirens(float dt, float distance, float targetSpeed, bool truck)
{
    // The countdown runs from PoliceLightPeriod to 0 and starts again at the full period. The red
    // beacon has the first half and the blue one the second: with a period of 1, red shows above
    // 0.5 and blue from there down.
    PoliceLightCountdown -= dt;
    if (PoliceLightCountdown <= 0.0f)
        PoliceLightCountdown = PoliceLightPeriod;
    const bool first = PoliceLightCountdown > 0.5f * PoliceLightPeriod;
    Lamps.redBeacon = first ? 1 : 0;
    Lamps.blueBeacon = first ? 0 : 1;
    // For a truck the speed decides as well as the distance: at 200 units it gets no siren above
    // 55 mph but the long one at 40. For a car only the distance counts: short under 30, long up
    // to 110, none beyond.
    int32_t siren;
    if (truck)
        siren = distance < 30.0f && targetSpeed > 55.0f   ? kCarSirenShort
                : distance > 110.0f && targetSpeed > 55.0f ? -1
                                                           : kCarSirenLong;
    else
        siren = distance < 30.0f ? kCarSirenShort : distance <= 110.0f ? kCarSirenLong : -1;
    Siren = siren;
    if (!g_soundSystem)
        return;
    static const float still[3] = {0.0f, 0.0f, 0.0f};
    // The siren that is not wanted stops before the other plays; with -1 both stop.
    for (int32_t s : {int32_t(kCarSirenLong), int32_t(kCarSirenShort)})
        if (s != siren)
            g_soundSystem->Stop(Sounds[s]);
    if (siren >= 0)
        g_soundSystem->PlayTracked(Sounds[siren], BodyPosition, still);
}

// ---- The pursuit ----------------------------------------------------------------------

int32_t ZANDORCOP::TrackPursuit(float dt)
{
    if (StopIfWrecked(dt))
        return 1;
    VEHICLE *t = Target;
    // A target inside the stretch is not enough to start the chase: the player's vehicle must also
    // be within 100 units. Once Waiting is cleared nothing here sets it again, so a car whose
    // target leaves the stretch follows the track instead of parking.
    if (t && t->TrackPoint > SegmentStart && t->TrackPoint < SegmentEnd)
    {
        CurrentModeView *view = CurrentView();
        OBJECT *player = view ? view->PlayerVehicle() : nullptr;
        const VEHICLE *p = dynamic_cast<const VEHICLE *>(player);
        if (p && IsNear(p->BodyPosition, 100.0f))
            Waiting = 0, Chasing = 1;
    }
    else
        Chasing = Closing = 0;
    if (!Waiting)
        UpdateTrackProgress(dt);
    GetTrackPoint(TrackLookAhead, &TargetFrame);
    if (!t)
        return EndOfFrame();
    if (t->typeCode == kObjectSemi)
        TruckPursuit(dt, SpeedOf(t));
    else
        CarPursuit(dt, SpeedOf(t));
    return EndOfFrame();
}

// Steer reads Touching and HitBehind to notice that the car is stuck, so the latches may be
// cleared only after the frame's driving is done.
void ZANDORCOP::ClearLatches() { Touching = HitBehind = CrashLatch = LandscapeHitLatch = 0; }

int32_t ZANDORCOP::EndOfFrame()
{
    if (TrackPoint > SegmentEnd)
        Pursuing = 0;
    // Wrapped by the remainder: a track shorter than 20 points stays on it.
    TrackLookAhead = TrackPointAhead(TrackPoint, 20, TrackPointCount);
    ClearLatches();
    return 1;
}

// Shifts an aim point along the truck's track frame, then picks a way to drive to it by distance
// and by the Closing and Flanking states. A flanking car with a hitched trailer and no FixedOffset
// aims 5 + 20 = 25 units behind the frame; a chasing one that does not flank aims at -5 + 5 = 0.
void ZANDORCOP::TruckPursuit(float dt, float speed)
{
    const SEMI *truck = static_cast<const SEMI *>(Target);
    VnMatrix M = truck->TrackFrame;
    VnV3d &P = M.pos;
    if (truck->Hitched && truck->Trailer && !FixedOffset)
        Move(P, M.at, -5.0f);
    if (Flanking)
        Move(P, M.at, -20.0f);
    else
    {
        // The hold-off counts down while the car keeps its place ahead.
        if (FlankDelay > 0.0f)
        {
            FlankDelay -= dt;
            if (FlankDelay <= 0.0f)
                FlankDelay = 0.0f, Flanking = 1;
        }
        if (Chasing)
            Move(P, M.at, 5.0f);
    }
    // Distance and forward offset are taken before the sideways moves below, so the 50, 6 and 1
    // unit limits refer to the point in the truck's own line.
    const float d[3] = {P.x - BodyPosition[0], P.y - BodyPosition[1], P.z - BodyPosition[2]};
    const float fwd = Dot3(BodyAt, d), dist = std::sqrt(Dot3(d, d));
    const float side = Side(), close = FixedOffset ? 1.0f : side;
    if (!Chasing)
    {
        HoldOrFollowTrack(dt, true);
        return;
    }
    LightsAndSirens(dt, dist, speed, true);
    if (dist < 50.0f && Closing)
    {
        const bool near = fwd < 0.5f || dist < 1.0f;
        if (dist < 6.0f && !Flanking)
        {
            TopSpeedOverride = 1, UpgradedTopSpeed = speed;
            Move(P, M.right, 4.0f * close);
            DriveToPoint(&M, dt, 0.0f);
            if (near)
                SteerAxis(0.0f);
            if (Drivetrain->MPH > UpgradedTopSpeed)
                StopForward(), BrakeAxis(0.5f);
        }
        else if ((Flanking || FlankDelay > 0.0f) && fwd < 0.0f)
        {
            // The aim point is behind the nose, so the car rolls without throttle or steering
            // until the truck has drawn far enough ahead.
            StopForward();
            StopSteerKey();
        }
        else if (Flanking)
        {
            TopSpeedOverride = 1;
            const bool tight = dist < 6.0f;
            if (tight)
                UpgradedTopSpeed = speed;
            else if (!FixedOffset)
                UpgradedTopSpeed = speed + 15.0f;
            Move(P, M.right, -WeaveOffset);
            if (tight)
                DriveTowardPoint(&M, dt);
            else
                DriveToPoint(&M, dt, 0.0f);
            if (Drivetrain->MPH > UpgradedTopSpeed)
            {
                StopForward();
                if (tight)
                    BrakeAxis(0.5f);
            }
        }
        else
        {
            TopSpeedOverride = 1;
            Move(P, M.right, 4.0f * close);
            CloseIn(&M, dt, speed, near);
        }
        if (Flanking)
        {
            // The weave moves at 2 units per second and turns round past 3 on either side, so one
            // sweep takes about 3 seconds. The direction is set by the side reached, not flipped,
            // so an overshoot lasting two frames cannot reverse it twice.
            WeaveOffset += 2.0f * dt * WeaveDirection;
            if (WeaveOffset > 3.0f)
                WeaveDirection = -1.0f;
            else if (WeaveOffset < -3.0f)
                WeaveDirection = 1.0f;
        }
        return;
    }
    if (!WaitFarAhead())
    {
        Move(P, M.right, 4.0f * side);
        DriveToPoint(&M, dt, 0.0f);
    }
}

// Catches up at 15 mph over the target's speed, or drops 10 under it when level with the aim
// point: at 60 the cap is 75 or 50. In the near case the point moves 4 units on, which helps keep
// it ahead of the nose, since DriveToPoint gives up on a point behind. The wheels are straightened
// after the drive call because that call sets the steering itself.
void ZANDORCOP::CloseIn(VnMatrix *M, float dt, float speed, bool near)
{
    UpgradedTopSpeed = speed + 15.0f;
    if (near)
    {
        UpgradedTopSpeed = speed - 10.0f;
        Move(M->pos, M->at, 4.0f);
    }
    DriveToPoint(M, dt, 0.0f);
    if (near)
        SteerAxis(0.0f);
    if (Drivetrain->MPH > UpgradedTopSpeed)
        StopForward();
}

void ZANDORCOP::HoldOrFollowTrack(float dt, bool truck)
{
    if (Waiting)
    {
        StopForward();
        BrakeAxis(1.0f);
    }
    else if (truck)
    {
        Move(TargetFrame.pos, TargetFrame.right, 4.0f * Side());
        DriveToPoint(&TargetFrame, dt, 0.0f);
    }
    else
        DriveTowardPoint(&TargetFrame, dt);
}

// Lifts the speed cap and sets Closing once the car has been behind its target on the track. After
// that, a car more than 20 track points ahead brakes and returns true, and the caller must not
// drive it: with the target at 100 it waits at 121 but not at 120.
bool ZANDORCOP::WaitFarAhead()
{
    TopSpeedOverride = 0;
    if (TrackPoint < Target->TrackPoint)
        Closing = 1;
    if (TrackPoint > Target->TrackPoint + 20 && Closing)
    {
        StopForward();
        BrakeAxis(0.5f);
        return true;
    }
    return false;
}

void ZANDORCOP::CarPursuit(float dt, float speed)
{
    VnFrame *tf = Target->frame;
    if (!tf)
        return;
    VnMatrix M = *VnFrameGetMatrix(tf);
    VnV3d &P = M.pos;
    // While chasing, the aim is 5 units in front of the target, so the car draws level instead of
    // running into its tail.
    if (Chasing)
        Move(P, M.at, 5.0f);
    const float d[3] = {P.x - BodyPosition[0], P.y - BodyPosition[1], P.z - BodyPosition[2]};
    const float fwd = Dot3(BodyAt, d), dist = std::sqrt(Dot3(d, d));
    if (!Chasing)
    {
        HoldOrFollowTrack(dt, false);
        return;
    }
    LightsAndSirens(dt, dist, speed, false);
    if (dist < 50.0f && Closing)
    {
        TopSpeedOverride = 1;
        Move(P, M.right, 2.0f * (FixedOffset ? 1.0f : Side()));
        if (dist < 6.0f)
        {
            UpgradedTopSpeed = speed;
            DriveToPoint(&M, dt, 0.0f);
            if (Drivetrain->MPH > UpgradedTopSpeed)
                StopForward(), BrakeAxis(0.5f);
            return;
        }
        CloseIn(&M, dt, speed, fwd < 0.5f || dist < 1.0f);
        return;
    }
    if (WaitFarAhead())
        return;
    // The far offset goes to the other side from the close one.
    Move(P, M.right, -2.0f * Side());
    DriveTowardPoint(&M, dt);
}

// ---- Steering ---------------------------------------------------------------------------

void ZANDORCOP::DriveToPoint(const VnMatrix *matrix, float dt, float) { Steer(matrix, dt, false); }

void ZANDORCOP::DriveToPointAvoiding(const VnMatrix *matrix, float dt) { Steer(matrix, dt, true); }

// Turns the direction to the point into steering from -1 to 1 plus throttle or brake. The avoiding
// form looks for walls and turns round for a point behind; the plain form lets the car roll with
// straight wheels in that case and brakes when KnockedOut is set.
void ZANDORCOP::Steer(const VnMatrix *matrix, float dt, bool avoiding)
{
    if (!matrix || !frame || !Drivetrain)
        return;
    if (!avoiding && KnockedOut)
    {
        BrakeRamp(1.0f);
        return;
    }
    // Before the first drive step the limit is not set: the full lock serves.
    const float limit = (SteerLimit > 0.0f ? SteerLimit : WheelAngleMax * kDegToRadians) * kRadToDeg;
    bool skidding = false;
    for (int32_t i = 0; i < 4; ++i)
        skidding = skidding || (Wheels[i] && Wheels[i]->Skid);
    const VnMatrix &car = *VnFrameGetMatrix(frame);
    float dir[3], dist;
    Direction(BodyPosition, matrix->pos, dir, &dist);
    const float fwd = Dot3(BodyAt, dir);
    float angle = SignedAngleTo(car, dir);
    if (avoiding)
    {
        // For a point well off the nose or far away, the height difference is dropped so that a
        // slope does not distort the angle. With 2 units or less across, the flat line is too
        // short to give a steady direction and the first angle stays.
        if (std::fabs(angle * kRadToDeg) > 10.0f || dist > 40.0f)
        {
            const VnV3d level = {matrix->pos.x, BodyPosition[1], matrix->pos.z};
            float flat[3], across;
            Direction(BodyPosition, level, flat, &across);
            if (across > 2.0f)
                angle = SignedAngleTo(car, flat);
        }
        // Near straight behind the sign of right . dir is noise that swings
        // the wheels from lock to lock, and the car runs straight away: within
        // 30 degrees of the tail it keeps the side it last turned to.
        if (std::fabs(angle) > kBehindCone)
            angle = TurnSide * std::fabs(angle);
        else if (std::fabs(angle) > kDegToRadians)
            TurnSide = angle < 0.0f ? -1.0f : 1.0f;
        // The nearest wall on the line to the point, within half the way,
        // turns the car 45 degrees further.
        VpWorld *world = scene ? (scene->trapWorld ? scene->trapWorld : scene->world) : nullptr;
        // Distances are squared here, so a quarter of reach is half the way: for a point 40 units
        // off, a wall counts when best is under 400, that is within 20 units.
        const float reach = dist * dist;
        TriangleProbe probe = {{BodyPosition[0], BodyPosition[1], BodyPosition[2]}, reach, {}, {0, 1, 0}, -1};
        const float end[3] = {matrix->pos.x, matrix->pos.y, matrix->pos.z};
        if (world && reach > 0.0f)
            ProbeLine(world, end, &probe);
        if (probe.best < 0.25f * reach)
        {
            const float right[3] = {car.right.x, car.right.y, car.right.z};
            const float turn = std::fabs(angle) > kBehindCone ? TurnSide : Dot3(right, dir) >= 0.0f ? 1.0f : -1.0f;
            angle += turn * 45.0f * kDegToRadians;
        }
    }
    else if (fwd < 0.0f)
    {
        StopForward();
        SteerAxis(0.0f);
        return;
    }
    const float steer = std::clamp(angle * kRadToDeg, -limit, limit);
    const bool runs = !Drivetrain->EngineStopped;
    // Contact must last more than 2 seconds with the engine running; one frame without it starts
    // the count again. The car then pulls away for 2 seconds, forward if it was hit from behind,
    // otherwise in reverse, and further contact renews that time.
    if ((HitBehind || Touching) && runs)
    {
        StuckTime += dt;
        if (StuckTime > 2.0f)
        {
            StopForward();
            StopSteerKey();
            RecoverTime = 2.0f;
            RecoverForward = HitBehind ? 1 : 0;
        }
    }
    else
        StuckTime = 0.0f;
    if (RecoverTime > 0.0f)
    {
        RecoverTime -= dt;
        if (RecoverForward)
            Forward(1.0f);
        else
            Reverse(1.0f);
        // The steering is mirrored during recovery, so that a reversing car swings its nose toward
        // the point.
        SteerAxis(-steer / limit);
    }
    else
    {
        // A skid on one wheel, or more than 15 degrees of steering at speed, lifts the throttle;
        // the brake needs a higher speed in the plain form. At 65 mph and 20 degrees that form
        // just rolls, at 75 it also brakes at half strength.
        const float turnFast = avoiding ? 140.0f : 60.0f, brakeFast = avoiding ? 140.0f : 70.0f;
        if (skidding || (std::fabs(steer) > 15.0f && Drivetrain->MPH > turnFast))
        {
            StopForward();
            if (Drivetrain->MPH > brakeFast)
                BrakeAxis(0.5f);
        }
        else
            Forward(1.0f);
        SteerAxis(steer / limit);
    }
    TiltWatch(dt);
}
