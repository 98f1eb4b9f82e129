// The car once a frame: the model brought to its bodies, the ground under
// each wheel, the fall out of the world and the flip recovery, tyre smoke,
// the engine, burnout and skid sounds, the drivetrain's and wheels' frame
// work and the track work; during a replay the effects of the replayed
// pose; and the physics shapes drawn while the debug view is on.
#include <cmath>

#include "framework/DebugShapes.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/baframe.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The frame's matrix moved by the offset along its own axes.
VnMatrix Offset(const VnMatrix &frame, const float o[3])
{
    VnMatrix m = frame;
    m.pos = {frame.pos.x + o[0] * frame.right.x + o[1] * frame.up.x + o[2] * frame.at.x,
             frame.pos.y + o[0] * frame.right.y + o[1] * frame.up.y + o[2] * frame.at.y,
             frame.pos.z + o[0] * frame.right.z + o[1] * frame.up.z + o[2] * frame.at.z};
    return m;
}
} // namespace

void CAR::FramesFromBodies(bool frameUpdate)
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    VnFrameUpdateObjects(frame);
    BodyFromMatrix(m);
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Body || !w->Frame)
            continue;
        if (frameUpdate)
            w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
        VnMatrix *wm = VnFrameGetMatrix(w->Frame);
        BodyToMatrix(wm, w->Body);
        if (frameUpdate)
        {
            // The drawn wheel never rises more than 0.1 above its rest.
            MeVector3 p, local;
            MdtBodyGetPosition(w->Body, p);
            MdtConvertPositionVector(nullptr, p, body, local);
            const float excess = local[1] - w->RestPosition[1] - 0.1f;
            if (excess > 0.0f)
            {
                wm->pos.x -= excess * BodyUp[0];
                wm->pos.y -= excess * BodyUp[1];
                wm->pos.z -= excess * BodyUp[2];
                VnMatrixUpdate(wm);
            }
        }
        VnFrameUpdateObjects(w->Frame);
        FollowWheel(i);
    }
}

void CAR::ProbeWheels()
{
    VpWorld *world = scene->trapWorld ? scene->trapWorld : scene->world;
    WheelsNearGround = 0;
    for (WHEEL *w : Wheels)
    {
        if (!w || !w->Frame)
            continue;
        const VnV3d c = VnFrameGetWorldMatrix(w->Frame)->pos;
        TriangleProbe probe = {{c.x, c.y + 1.0f, c.z}, 3.0f, {c.x, c.y - 2.0f, c.z}, {0, 1, 0}, -1};
        const float end[3] = {c.x, c.y - 2.0f, c.z};
        ProbeLine(world, end, &probe);
        if (probe.best < 3.0f && c.y - probe.point[1] <= 2.0f)
            ++WheelsNearGround;
    }
}

void CAR::TyreSmoke(int32_t i, int32_t detail)
{
    const WHEEL *w = Wheels[i];
    if (detail > 0 && (detail == 2 || PlayersCar()) && !SimpleCar && (w->Skid || w->Spin) && w->Surface == 0 &&
        Drivetrain && std::fabs(Drivetrain->MPH) > 1.0f)
        EffectParticleEmit4(w->Frame, &w->LastWorldMatrix, 0);
}

void CAR::SkidSounds()
{
    if (!g_soundSystem || !Drivetrain)
        return;
    int32_t spinning = 0, sliding = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (Wheels[i] && Wheels[i]->Grounded)
        {
            spinning += Wheels[i]->Spin ? 1 : 0;
            sliding += Wheels[i]->Skid ? 1 : 0;
        }
    if (spinning >= 2 && Drivetrain->EngineRPM > 10.0f)
    {
        const float rate = Wheels[2] && Wheels[2]->Joint ? MdtCarWheelGetHingeAngleRate(Wheels[2]->Joint) : 0.0f;
        g_soundSystem->PlayWithIntensity(Sounds[kCarBurnout], BodyPosition, velocity, rate);
        return;
    }
    g_soundSystem->Stop(Sounds[kCarBurnout]);
    if (sliding >= 2 && std::fabs(Drivetrain->MPH) > 1.0f)
    {
        Sound *skid = Sounds[kCarSkid];
        if (SkidSound && SkidSound != skid)
            g_soundSystem->Stop(SkidSound);
        g_soundSystem->PlayTracked(skid, BodyPosition, velocity);
        SkidSound = skid;
    }
    else if (SkidSound)
    {
        g_soundSystem->Stop(SkidSound);
        SkidSound = nullptr;
    }
}

int32_t CAR::Update(float dt)
{
    if (!body || !frame || !Drivetrain)
        return 1;
    VehicleFrame(dt, false);
    // 11. The track.
    TrackWork(dt);
    // 12. The end of the frame.
    Touching = ContactThisStep = HitBehind = FullBrakeFlag = CrashLatch = LandscapeHitLatch = 0;
    CrashCooldown = std::fmax(0.0f, CrashCooldown - dt);
    return 1;
}

void CAR::VehicleFrame(float dt, bool police)
{
    // 1. A police car out of view is not drawn (the police car's own
    // update keeps it drawn).
    if (!police && IsPolice && !PlayersCar())
    {
        const int32_t inView = IsInView();
        if (!inView && shown)
            Hide();
        else if (inView && !shown)
            Show();
    }
    // 2-3. The model follows the bodies.
    for (int k = 0; k < 3; ++k)
        PreviousPosition[k] = BodyPosition[k];
    FramesFromBodies(!police);
    // 4. Velocity, travel since the last contact, idle.
    MeVector3 v;
    MdtBodyGetLinearVelocity(body, v);
    for (int k = 0; k < 3; ++k)
        velocity[k] = v[k];
    const float dr[3] = {BodyPosition[0] - ContactPoint[0], BodyPosition[1] - ContactPoint[1],
                         BodyPosition[2] - ContactPoint[2]};
    FrameTravel = std::sqrt(Dot3(dr, dr));
    Lamps.idle = std::fabs(Drivetrain->EngineRPM) < 20.0f ? 1 : 0;
    // 5. The ground under each wheel; at a particle tick the grounded
    // wheels count and smoke when they skid.
    if (!police)
        ProbeWheels();
    const int32_t tick = EffectEmissionTick();
    const int32_t detail = EffectShadowDetail();
    int32_t grounded = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (tick && Wheels[i] && Wheels[i]->Grounded && Wheels[i]->Frame)
        {
            ++grounded;
            TyreSmoke(i, detail);
        }
    // 6. On the ground; the player's car fallen out of the world.
    OnGround = WheelsNearGround >= 2 ? 1 : 0;
    if (!police && !OnGround && PlayersCar() && std::fabs(BodyPosition[1] - StartMatrix.pos.y) > 500.0f)
        ResetAt(-1, 0, nullptr);
    // 7. Grounded at the tick; touching with no wheel down for over 1 s: back on the track.
    WheelsGroundedBefore = WheelsGrounded;
    WheelsGrounded = grounded >= 2 ? 1 : 0;
    if (WheelsGrounded || police)
        FlipTime = 0.0f;
    if (!police && Touching && !WheelsGrounded && !WheelsGroundedBefore)
    {
        FlipTime += dt;
        if (FlipTime > 1.0f)
        {
            FlipTime = 0.0f;
            BackOnTrack(-1);
            ++FlipRecoveries;
        }
    }
    // 8. The engine sound.
    if (g_soundSystem)
    {
        if (EngineSoundOn && (shown || police))
            g_soundSystem->PlayTracked(Sounds[kCarEngine], BodyPosition, velocity);
        else
            g_soundSystem->Stop(Sounds[kCarEngine]);
    }
    // 9. Burnout and skid.
    if (police ? !SimpleCar : PlayersCar())
        SkidSounds();
    // 10. Lamps, drivetrain and wheels.
    Lamps.reverse = Drivetrain->Gear == kGearReverse ? 1 : 0;
    Drivetrain->Update(dt);
    for (WHEEL *w : Wheels)
        if (w)
            w->Refresh();
    Lamps.brake = (MoveBits & kMoveBrakeBits) || (FullBrakeFlag && !police) ? 1 : 0;
    MoveBits &= ~(kMoveAnalogThrottle | kMoveAnalogSteer | 0x10u | kMoveAnalogBrake);
}

int32_t CAR::Animate(float)
{
    if (!frame)
        return 1;
    BodyFromMatrix(VnFrameGetMatrix(frame));
    Lamps.idle = 0;
    int32_t grounded = 0;
    if (EffectEmissionTick())
    {
        const int32_t detail = EffectShadowDetail();
        for (int32_t i = 0; i < 4; ++i)
            if (Wheels[i] && Wheels[i]->Grounded && Wheels[i]->Frame)
            {
                TyreSmoke(i, detail);
                ++grounded;
            }
    }
    WheelsGroundedBefore = WheelsGrounded;
    WheelsGrounded = grounded > 1 ? 1 : 0;
    return 1;
}

int32_t CAR::PreRender(float)
{
    if (!PhysicsDebug || !body || !frame)
        return 1;
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(1)));
    VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
    const VnRGBA shape = {0, 196, 196, 255}, mass = {196, 196, 0, 255}, push = {196, 0, 196, 255},
                 wheel = {0, 255, 255, 255};
    const float cube[3] = {0.25f, 0.25f, 0.25f};
    VnMatrix F;
    BodyToMatrix(&F, body);
    const float box[3] = {ShapeTransforms[0][3][0], ShapeTransforms[0][3][1], ShapeTransforms[0][3][2]};
    VnMatrix m = Offset(F, box);
    DrawDebugBox(&m, ChassisDims, shape);
    m = Offset(F, CentreOfMass);
    DrawDebugBox(&m, cube, mass);
    m = Offset(F, PushPoint);
    DrawDebugBox(&m, cube, push);
    // The end cylinders lie across the car at the box's two ends.
    for (int32_t end = 1; end <= 2; ++end)
    {
        const float at[3] = {ShapeTransforms[end][3][0], ShapeTransforms[end][3][1], ShapeTransforms[end][3][2]};
        m = Offset(F, at);
        const VnV3d along = m.at;
        m.at = m.right;
        m.right = {-along.x, -along.y, -along.z};
        DrawDebugCylinder(&m, ChassisDims[1] * 0.5f, ChassisDims[0], shape);
    }
    const float roof[3] = {ShapeTransforms[3][3][0], ShapeTransforms[3][3][1], ShapeTransforms[3][3][2]};
    m = Offset(F, roof);
    DrawDebugBox(&m, RoofDims, shape);
    for (WHEEL *w : Wheels)
        if (w && w->Body)
        {
            BodyToMatrix(&m, w->Body);
            DrawDebugSphere(&m, w->Radius, wheel);
        }
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(2)));
    return 1;
}
