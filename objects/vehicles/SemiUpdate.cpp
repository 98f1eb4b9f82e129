// The tractor's work once a frame: its model brought to its bodies, the
// mixer drum and the driver figure, the ground probes and the falling and
// roll-over watches, its sounds, the computer driving; and the physics
// shapes drawn while its debug view is on.
#include <cmath>

#include "framework/Actor.h"
#include "framework/DebugShapes.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The frame's matrix moved to the point, its axes kept.
VnMatrix At(const VnMatrix &frame, const float p[3])
{
    VnMatrix m = frame;
    m.pos = {p[0], p[1], p[2]};
    return m;
}

// The frame's matrix moved by the offset along its own axes.
VnMatrix Offset(const VnMatrix &frame, const float o[3])
{
    // Each component scales one axis of the frame: with at = (1, 0, 0), an offset of (0, 0, 2)
    // moves the point 2 along world x.
    const float p[3] = {frame.pos.x + o[0] * frame.right.x + o[1] * frame.up.x + o[2] * frame.at.x,
                        frame.pos.y + o[0] * frame.right.y + o[1] * frame.up.y + o[2] * frame.at.y,
                        frame.pos.z + o[0] * frame.right.z + o[1] * frame.up.z + o[2] * frame.at.z};
    return At(frame, p);
}
} // namespace

// ---- Per frame ------------------------------------------------------------------------------

void SEMI::FrameFromBodies()
{
    for (int k = 0; k < 3; ++k)
        PreviousPosition[k] = BodyPosition[k];
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    VnFrameUpdateObjects(frame);
    BodyPosition[0] = m->pos.x;
    BodyPosition[1] = m->pos.y;
    BodyPosition[2] = m->pos.z;
    for (int k = 0; k < 3; ++k)
    {
        // Reads three floats in a row from x, so it relies on x, y and z lying next to each other
        // in the vector.
        BodyAt[k] = (&m->at.x)[k];
        BodyUp[k] = (&m->up.x)[k];
        BodyRight[k] = (&m->right.x)[k];
    }
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        // Copied before the frame takes the body's new pose, so it holds the wheel's place at the
        // previous sync.
        w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
        BodyToMatrix(VnFrameGetMatrix(w->Frame), w->Body);
        VnFrameUpdateObjects(w->Frame);
    }
}

// Each wheel's ground material from the nearest floor-like triangle within
// 2 below it; the number of grounded wheels.
int32_t SEMI::ProbeGround()
{
    VpWorld *world = scene ? scene->world : nullptr;
    int32_t grounded = 0;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Frame)
            continue;
        w->Surface = 0;
        const VnV3d c = VnFrameGetWorldMatrix(w->Frame)->pos;
        // The line starts 1 above the wheel's centre, so a wheel sunk a little into the ground
        // still finds it, and ends 2 below. The starting best of 9 is what the test below reads as
        // nothing found.
        TriangleProbe probe = {{c.x, c.y + 1.0f, c.z}, 9.0f, {c.x, c.y + 1.0f, c.z}, {0.0f, 1.0f, 0.0f}, -1};
        const float end[3] = {c.x, c.y - 2.0f, c.z};
        ProbeLine(world, end, &probe);
        // A degenerate triangle's normal is no floor.
        if (probe.best < 9.0f && std::isfinite(probe.normal[0]) && std::isfinite(probe.normal[2]) &&
            probe.normal[1] >= 0.7f)
            w->GroundMaterial = probe.material;
        if (w->Grounded)
            ++grounded;
    }
    return grounded;
}

// Back to the start after falling out of the world; placed anew after lying
// on its roof or side (touching, at most one wheel down) for over a second.
void SEMI::WatchFalling(int32_t grounded, float dt)
{
    WheelsGroundedBefore = WheelsGrounded;
    if (grounded > 1)
    {
        WheelsGrounded = 1;
        FlipTime = 0.0f;
        OnGround = 1;
    }
    else
    {
        OnGround = 0;
        // The height is compared both ways, so a truck thrown more than 500 above its start is
        // brought back too. This is checked only with at most one wheel down.
        if (std::fabs(spareMatrix.pos.y - BodyPosition[1]) > 500.0f)
            DropAtTrackPoint(-1, 0, nullptr, nullptr);
        WheelsGrounded = 0;
    }
    // Needs two updates running with at most one wheel down. Frames without a touch pause the
    // timer but do not clear it; two grounded wheels do. With dt at 0.25, the fourth such frame
    // reaches exactly 1.0 and the fifth triggers the placement.
    if (Touching && !WheelsGrounded && !WheelsGroundedBefore)
    {
        FlipTime += dt;
        if (FlipTime > 1.0f)
        {
            FlipTime = 0.0f;
            PlaceAtTrackPoint(-1);
        }
    }
}

// Acts on the change only: BrakeWasOn holds the lamp state of the previous update, so holding the
// brake does not restart the sound. Either of the two brake bits lights the lamp.
void SEMI::AirBrakeSounds()
{
    Lamps.brake = (MoveBits & (0x40 | 0x80)) ? 1 : 0;
    if (g_soundSystem && Lamps.brake && !BrakeWasOn)
    {
        g_soundSystem->Play(Sounds[kSemiAirBrakeSet], nullptr);
        g_soundSystem->Stop(Sounds[kSemiAirBrakeRelease]);
    }
    else if (g_soundSystem && !Lamps.brake && BrakeWasOn)
    {
        g_soundSystem->Play(Sounds[kSemiAirBrakeRelease], nullptr);
        g_soundSystem->Stop(Sounds[kSemiAirBrakeSet]);
    }
    BrakeWasOn = Lamps.brake ? 1 : 0;
}

int32_t SEMI::Update(float dt)
{
    if (!body || !frame || !Drivetrain)
        return 1;
    // Only the player's truck is drawn out of view (the mirror and the cab views need it).
    if (!playerDriven)
    {
        const int32_t inView = IsInView();
        if (!inView && shown)
            Hide();
        else if (inView && !shown)
            Show();
    }
    FrameFromBodies();
    if (Driver)
    {
        const float mph = Drivetrain->MPH, span = Drivetrain->TopSpeed - 20.0f;
        // The figure's time runs with speed: a TopSpeed of 80 gives a span of 60, so 30 mph passes
        // half of dt. Standing still, reversing, or a TopSpeed of 20 or less passes a tenth of dt.
        Driver->Update(mph > 0.0f && span > 0.0f ? mph / span * dt : 0.1f * dt);
    }
    if (IsMixer && DrumAtomic)
    {
        // At 15 degrees a second a full turn takes 24 seconds, so one subtraction is enough to
        // wrap the angle for a dt up to that.
        DrumAngle += 15.0f * dt;
        if (DrumAngle > 360.0f)
            DrumAngle -= 360.0f;
        VnMatrix *drum = VnFrameGetMatrix(VpAtomicGetFrame(DrumAtomic));
        // The rotation replaces the whole matrix, because DrumAngle is absolute, so the drum's
        // position is saved here and put back after it.
        const VnV3d pos = drum->pos, axis = {0.0f, 0.0f, 1.0f};
        VnMatrixRotate(drum, &axis, DrumAngle, vnCOMBINEREPLACE);
        drum->pos = pos;
        VnMatrixUpdate(drum);
        VnFrameUpdateObjects(VpAtomicGetFrame(DrumAtomic));
    }
    MeVector3 v;
    MdtBodyGetLinearVelocity(body, v);
    for (int k = 0; k < 3; ++k)
        velocity[k] = v[k];
    // The old contact point is kept before a touch moves it to the present position; otherwise
    // FrameTravel would be 0 in every frame with a touch.
    const float r[3] = {ContactPoint[0], ContactPoint[1], ContactPoint[2]};
    if (Touching)
        for (int k = 0; k < 3; ++k)
            ContactPoint[k] = BodyPosition[k];
    const float dr[3] = {BodyPosition[0] - r[0], BodyPosition[1] - r[1], BodyPosition[2] - r[2]};
    FrameTravel = std::sqrt(Dot3(dr, dr));
    WatchFalling(ProbeGround(), dt);
    auto reverseCheck = [&]() {
        const bool reversing = Drivetrain->Gear == kGearReverse;
        if (g_soundSystem)
        {
            if (reversing)
                g_soundSystem->Play(Sounds[kSemiBackup], nullptr);
            else
                g_soundSystem->Stop(Sounds[kSemiBackup]);
        }
        Lamps.reverse = reversing ? 1 : 0;
    };
    if (g_soundSystem)
    {
        g_soundSystem->PlayTracked(Sounds[kSemiEngine], BodyPosition, velocity);
        for (int32_t s : {kSemiBurnout, kSemiSkidDirt, kSemiSkidGravel, kSemiSkidSand, kSemiSand, kSemiDirt,
                          kSemiGravel})
            g_soundSystem->Stop(Sounds[s]);
    }
    reverseCheck();
    Drivetrain->Update(dt);
    reverseCheck();
    // Summed anew from the parts on each update, so a value written here from elsewhere does not
    // last.
    TotalDamage = 0.0f;
    for (const CarPart &part : Parts)
        TotalDamage += part.Damage;
    AirBrakeSounds();
    // Must follow AirBrakeSounds, which reads the brake bits. The mask keeps 0x40, 0x20, 0x08 and
    // 0x02 and drops the rest, so 0x80 has to be set again each frame to hold the lamp on.
    MoveBits &= 0x6A;
    FullBrakeFlag = 0;
    // Lets ObjectContact deliver a hit again. It passes on only the first object contact between
    // two updates, so several contact points on one prop do not multiply the damage.
    ObjectHitLatch = 0;
    if (AutoDrive)
    {
        ForwardTrackProgress();
        GetTrackPoint(TrackLookAhead, &TargetFrame);
        DriveToward(&TargetFrame, dt, 0);
        TrackLookAhead = TrackPointAhead(TrackPoint, 20, TrackPointCount);
    }
    // Cleared only after the computer driving has read them: its stuck
    // watch counts the frames in which the truck touched something.
    Touching = 0;
    HitBehind = 0;
    return 1;
}

int32_t SEMI::PreRender(float)
{
    if (!PhysicsDebug || !body || !frame)
        return 1;
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(1)));
    VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
    const VnRGBA shape = {0, 196, 196, 255}, push = {196, 0, 196, 255}, origin = {196, 196, 0, 255},
                 hitch = {0, 255, 0, 255}, bounds = {255, 255, 0, 255}, track = {0, 255, 255, 255};
    const float cube[3] = {0.25f, 0.25f, 0.25f};
    const VnMatrix F = *VnFrameGetMatrix(frame);
    // Row 3 of the transform is its translation, in the chassis's own axes, hence Offset; the
    // centre of mass and the hitch are world points and go through At.
    const float chassisAt[3] = {ChassisTransform[3][0], ChassisTransform[3][1], ChassisTransform[3][2]};
    const float roofAt[3] = {RoofTransform[3][0], RoofTransform[3][1], RoofTransform[3][2]};
    VnMatrix m = Offset(F, chassisAt);
    DrawDebugBox(&m, ChassisDims, shape);
    MeVector3 com;
    MdtBodyGetCenterOfMassPosition(body, com);
    const float comAt[3] = {com[0], com[1], com[2]};
    m = At(F, comAt);
    DrawDebugBox(&m, cube, shape);
    m = At(F, PushPoint);
    DrawDebugBox(&m, cube, push);
    m = F;
    DrawDebugBox(&m, cube, origin);
    if (HitchFrame)
    {
        const VnV3d &h = VnFrameGetWorldMatrix(HitchFrame)->pos;
        const float hitchAt[3] = {h.x, h.y, h.z};
        m = At(F, hitchAt);
        DrawDebugBox(&m, cube, hitch);
    }
    m = Offset(F, roofAt);
    DrawDebugBox(&m, RoofDims, shape);
    const float corners[6] = {boxMin[0], boxMin[1], boxMin[2], boxMax[0], boxMax[1], boxMax[2]};
    m = F;
    DrawDebugBoxCorners(&m, corners, bounds);
    if (TrackSpline)
        DrawDebugSpline(TrackSpline, track);
    for (int32_t i = 0; i < WheelCount; ++i)
        if (Wheels[i] && Wheels[i]->Body)
        {
            BodyToMatrix(&m, Wheels[i]->Body);
            DrawDebugSphere(&m, Wheels[i]->Radius, track);
        }
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(2)));
    return 1;
}
