// The forklift's drive step (rear-wheel steering and drive, front brakes,
// the tyres' slip, the stabiliser) and its frame update (the model at its
// bodies, the fork, the wheel effects and sounds, the flip back onto its
// wheels, the carried actor), with the steps the motorcycle shares.
#include <cmath>

#include "framework/Actor.h"
#include "framework/DebugShapes.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A NaN v comes out as lo, because fmax and fmin return the other operand. Callers that want NaN
// to mean 0 therefore wrap the value in Finite first.
float Clamp(float v, float lo, float hi) { return std::fmin(hi, std::fmax(lo, v)); }
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

// ---- Shared steps -----------------------------------------------------------------------------

int32_t MINIVEHICLE::Step(float dt)
{
    // EndFrame clears Touching, so a body almost at rest is marked here as touching even if no
    // contact was reported; the flip timer in FORKLIFT::Update counts only while it is set. The
    // threshold is a quarter unit per second: with dt 0.02, a FrameTravel below 0.005.
    if (dt * 0.25f > FrameTravel)
        Touching = 1;
    UpdateTrackProgress(dt);
    TrackLookAhead = TrackPointAhead(TrackPoint, 10, TrackPointCount);
    frameTime = dt;
    return DriveStep(dt);
}

// All checks come before the first change, so a false return leaves the drivetrain and bodies as
// they were. After true, the drive step may use the body and joint of wheels 0 to WheelCount - 1
// without testing them; the forklift's fixed indices 0 to 3 therefore need a WheelCount of 4.
bool MINIVEHICLE::DriveStart(float dt, bool *coasting)
{
    DRIVETRAIN *d = Drivetrain;
    if (!body || !d || !frame)
        return false;
    for (int32_t i = 0; i < WheelCount; ++i)
        if (!Wheels[i] || !Wheels[i]->Body || !Wheels[i]->Joint)
            return false;
    // A body the physics has put to sleep is not simulated, so the motor and steering commands
    // that follow would have no effect on it.
    MdtBodyEnable(body);
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        MdtBodyEnable(Wheels[i]->Body);
        ClampWheelTravel(body, Wheels[i]);
    }
    *coasting = false;
    // The digital throttle wins when both bits are set. The last argument of Accelerate tells the
    // two kinds of input apart.
    if (MoveBits & kMoveDigitalThrottle)
        d->Accelerate(DigitalThrottle, dt, 0);
    else if (MoveBits & kMoveAnalogThrottle)
        d->Accelerate(AnalogThrottle, dt, 1);
    else
    {
        d->Coast(dt);
        *coasting = true;
    }
    return true;
}

// Called on each step without steering input. A player's angle first runs back to zero over
// several calls, and the rest of the steering state is reset only on a later call that finds it at
// zero; a computer's vehicle gets everything reset at once.
void MINIVEHICLE::SteerRelease(float dt)
{
    if (playerDriven && SteerAngle != 0.0f)
    {
        // WheelAngleMax is in degrees and SteerAngle in radians. The rate is about twice full lock
        // per second, so a full return takes about half a second: with 30 degrees (0.524 rad) and
        // dt 0.02, each step takes off about 0.021 rad.
        const float back = WheelAngleMax * 0.034954444f * dt;
        SteerAngle += SteerAngle > 0.0f ? -back : back;
        if (std::fabs(SteerAngle) < 0.01f)
            SteerAngle = 0.0f;
        return;
    }
    // SteerLimit goes back to the full lock here, because the last steered step may have left it
    // reduced for speed.
    SteerAngle = 0.0f;
    AnalogSteer = 0.0f;
    SteerLimit = WheelAngleMax * kDegToRad;
}

// The result is a target speed and the largest force the motor may use to reach it. A target of 0
// turns the motor into a brake of that strength, which is how all rules but the last work.
void MINIVEHICLE::DriveMotor(bool crashed, float idleScale, float *speed, float *force) const
{
    const DRIVETRAIN *d = Drivetrain;
    const float D = std::fabs(d->WheelTorque * 0.5f);
    // The factor is two pi, turning revolutions into radians: an AxleSpeed of 2 gives about 12.6
    // before idleScale.
    const float W = std::fabs(d->AxleSpeed) * 6.2831855f * idleScale;
    const bool throttle = MoveBits & kMoveThrottleBits;
    *speed = 0.0f;
    // The order decides. In an automatic without throttle or brake, first gear at -3 MPH takes the
    // 1000 hold against rolling back, while +3 MPH falls to the next rule and gets only 100.
    // Moving a rule up or down changes which one such a case meets.
    if (d->EngineStopped || crashed || WheelsLocked)
        *force = 1000.0f;
    else if (MoveBits & kMoveBrake)
        *force = BrakeStrength * BrakeLevel * (FullBrakeFlag ? 5.0f : 1.0f);
    else if (MoveBits & kMoveAnalogBrake)
        *force = BrakeStrength * AnalogBrake;
    else if (d->Automatic && !throttle && d->Gear >= kGearFirst && d->MPH < 0.0f)
        *force = 1000.0f;
    else if (d->Automatic && !throttle && std::fabs(d->MPH) < 10.0f)
        *force = 100.0f;
    else if (d->Gear == kGearNeutral)
        *force = d->MPH > 0.01f ? D * 0.01f : 0.0f;
    else
    {
        *speed = d->Gear == kGearReverse ? -W : W;
        *force = D;
    }
    *speed = Finite(*speed, 0.0f);
    *force = std::fabs(Finite(*force, 0.0f));
}

// With fullBrakeAllowed false, a full brake leaves these wheels out of the digital brake, so it
// acts through DriveMotor's fivefold force on the driven wheels alone. The analog brake bit can
// still apply force in that case.
float MINIVEHICLE::BrakeMotor(bool crashed, bool fullBrakeAllowed) const
{
    const DRIVETRAIN *d = Drivetrain;
    float f = 0.0f;
    if (d->EngineStopped || crashed || WheelsLocked)
        f = 1000.0f;
    else if ((MoveBits & kMoveBrake) && (fullBrakeAllowed || !FullBrakeFlag))
        f = BrakeStrength * BrakeLevel;
    else if (MoveBits & kMoveAnalogBrake)
        f = BrakeStrength * AnalogBrake;
    return std::fabs(Finite(f, 0.0f));
}

// Turns the contact mark Touched into Grounded and estimates Skid, Spin and grip from the wheel's
// motion. Touched is cleared at the end, so contacts must set it again before the next step or the
// wheel counts as off the ground.
void MINIVEHICLE::WheelSlip(int32_t i, bool drives)
{
    WHEEL *w = Wheels[i];
    const DRIVETRAIN *d = Drivetrain;
    w->WasGrounded = w->Grounded;
    w->Grounded = w->Touched;
    float g = 1.0f, lateral = 1.0f;
    if (!w->Grounded)
        w->Skid = w->Spin = 0;
    else
    {
        w->Skid = w->Spin = 0;
        MeVector3 vel, omega, hinge, steer;
        MdtBodyGetLinearVelocity(w->Body, vel);
        MdtBodyGetAngularVelocity(w->Body, omega);
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtCarWheelGetSteeringAxis(w->Joint, steer);
        const float v[3] = {vel[0], vel[1], vel[2]}, h[3] = {hinge[0], hinge[1], hinge[2]};
        // The cross product of hinge and steering axis is the rolling direction. Below, u is the
        // speed along it, s the sideways speed along the hinge, and spin the turning rate about
        // the hinge.
        const float a[3] = {h[1] * steer[2] - h[2] * steer[1], h[2] * steer[0] - h[0] * steer[2],
                            h[0] * steer[1] - h[1] * steer[0]};
        const float w3[3] = {omega[0], omega[1], omega[2]};
        const float speed = std::sqrt(Dot3(v, v)), s = Dot3(v, h), u = Dot3(v, a), spin = Dot3(w3, h);
        if (drives)
        {
            // r is the speed of the tyre's rim. The ratio is kept at or below 1 whichever is
            // faster: u 6 with r 10 gives 0.6, and so does u 10 with r 6. Where the ground speed
            // exceeds the rim speed but u is 1 or less, which includes rolling backwards, the grip
            // is 1.
            const float r = spin * w->Radius;
            g = std::fabs(SafeDivide(u, r));
            if (g > 1.0f)
                g = u > 1.0f ? std::fabs(SafeDivide(r, u)) : 1.0f;
            // At low engine speed or a complete standstill the ratio says nothing about slip, so
            // full grip is assumed.
            if (d->EngineRPM < d->TuneFactor || (speed == 0.0f && spin == 0.0f))
                g = 1.0f;
            // RevLimit serves here as a grip threshold, not as an engine speed: a ratio below it
            // marks the wheel as spinning. HoldRPM keeps the engine speed of the step on which the
            // spin began.
            if (g < d->RevLimit)
            {
                if (!w->Spin)
                    w->HoldRPM = d->EngineRPM;
                w->Spin = 1;
            }
            else
                w->HoldRPM = 117.0f;
        }
        // Only a wheel sliding sideways faster than it rolls, above speed 5, can skid by this
        // test. u 3 with s 6 gives 0.5 and a skid; u 5.5 with s 6 gives 0.92 and none.
        lateral = std::fabs(s) > std::fabs(u) && speed > 5.0f ? std::fabs(SafeDivide(u, s)) : 1.0f;
        if (lateral < 0.8f)
        {
            if (drives && !w->Skid)
                w->HoldRPM = d->EngineRPM;
            w->Skid = 1;
        }
        // A spinning wheel loses more grip in a turn as the engine nears its top speed: grip 0.6
        // at half of MaxRPM becomes 0.3.
        if (drives && w->Spin && SteerAngle != 0.0f)
        {
            g *= 1.0f - SafeDivide(d->EngineRPM, d->MaxRPM);
            w->Skid = 1;
        }
    }
    // The longitudinal grip stays only on the forklift and the motorcycle.
    lateral = 1.0f;
    const bool own = typeCode == kObjectForklift || typeCode == kObjectMotorcycle;
    if (!own || d->EngineStopped)
    {
        g = 1.0f;
        w->Spin = 0;
    }
    // This also marks wheels off the ground; the effects and sounds test Grounded before they look
    // at Skid.
    if (FullBrakeFlag)
        w->Skid = 1;
    w->Grip = Finite(g, 1.0f);
    // Back to 1 on each step, since the sideways estimate above serves only to set Skid.
    // FORKLIFT::Stabilise lowers it afterwards, so it has to run after this method.
    w->SideGrip = lateral;
    w->Slack = std::fmax(1.0f - w->Grip, 0.1f);
    w->Touched = 0;
}

// Feeds the body's real motion back to the drivetrain and hands the velocity and forward axis to
// the caller. at[1] is the upward part of the forward axis, so a climb gives a negative load:
// gravity 10, mass 1000, at[1] 0.1 and radius 0.5 give -250.
void MINIVEHICLE::DrivetrainFeedback(int32_t radiusWheel, float dt, float v[3], float at[3])
{
    DRIVETRAIN *d = Drivetrain;
    MeMatrix3 r;
    MdtBodyGetOrientation(body, r);
    for (int k = 0; k < 3; ++k)
        at[k] = r[2][k];
    d->ComputeEngineSpeed(-(std::fabs(scene->physics.gravity) * mass * at[1] * Wheels[radiusWheel]->Radius * 0.5f),
                          dt);
    MeVector3 vel;
    MdtBodyGetLinearVelocity(body, vel);
    for (int k = 0; k < 3; ++k)
        v[k] = vel[k];
    const float va = Dot3(v, at), speed = std::sqrt(Dot3(v, v));
    d->SetSpeed(va < 0.0f ? -speed : speed);
    d->SetGroundSpeed(va);
    d->SetSpeed(va);
}

void MINIVEHICLE::FramesFromBodies(bool wheels)
{
    if (!frame || !body)
        return;
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    VnFrameUpdateObjects(frame);
    BodyFromMatrix(m);
    if (!wheels)
        return;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Frame || !w->Body)
            continue;
        // Saved before the body's matrix overwrites the frame, so that WheelEffects can pass both
        // the previous and the present placement to the particle calls.
        w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
        BodyToMatrix(VnFrameGetMatrix(w->Frame), w->Body);
        VnFrameUpdateObjects(w->Frame);
    }
}

void MINIVEHICLE::TrackContact()
{
    // Copied before ContactPoint moves, or the travel of a touching body would come out as 0.
    // While touching, FrameTravel is the distance since the last frame; without contact
    // ContactPoint stays put, and it is the distance from the last place of contact.
    const float kept[3] = {ContactPoint[0], ContactPoint[1], ContactPoint[2]};
    if (Touching)
        for (int k = 0; k < 3; ++k)
            ContactPoint[k] = BodyPosition[k];
    const float d[3] = {BodyPosition[0] - kept[0], BodyPosition[1] - kept[1], BodyPosition[2] - kept[2]};
    FrameTravel = std::sqrt(Dot3(d, d));
    Lamps.idle = Drivetrain && std::fabs(Drivetrain->EngineRPM) < 20.0f ? 1 : 0;
}

// The return value and counted are filled only at a particle tick. Between ticks both are 0, so a
// result of 0 does not prove that the wheels are in the air.
int32_t MINIVEHICLE::WheelEffects(bool sprays, bool smokeEveryFrame, int32_t counted[4])
{
    const bool tick = EffectEmissionTick() != 0;
    const float mph = Drivetrain ? std::fabs(Drivetrain->MPH) : 0.0f;
    // Level 2 smokes for every vehicle, level 1 for the player's only and level 0 for none. This
    // limits the every-frame smoke; the smoke at a tick ignores it.
    const bool detailed = g_detailLevel > 0 && (g_detailLevel == 2 || playerDriven);
    int32_t grounded = 0;
    for (int k = 0; k < 4; ++k)
        counted[k] = 0;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Grounded || !w->Frame)
            continue;
        const SurfaceEffect e = SurfaceEffectOf(w->Surface);
        const bool skidding = w->Skid || w->Spin;
        if (smokeEveryFrame && e.smoke && skidding && mph > 1.0f && detailed)
            EffectParticleEmit4(w->Frame, &w->LastWorldMatrix, 0);
        if (!tick)
            continue;
        ++grounded;
        if (w->Surface >= 1 && w->Surface <= 3)
            counted[w->Surface] += 1;
        if (!smokeEveryFrame && e.smoke && skidding && mph > 1.0f)
            EffectParticleEmit4(w->Frame, &w->LastWorldMatrix, 0);
        if (!sprays || mph <= 10.0f)
            continue;
        if (e.call == SprayCall::Emit2)
            EffectParticleEmit2(w->Frame, &w->LastWorldMatrix, e.particleKind, i, w->GroundMaterial);
        else if (e.call == SprayCall::Emit3)
            EffectParticleEmit3(w->Frame, &w->LastWorldMatrix, e.particleKind, i);
        else if (e.call == SprayCall::Splash)
            EffectParticleEmitSplash(6, w->Frame, &w->LastWorldMatrix, i);
    }
    return grounded;
}

// Burnout comes before skid, and skid before rolling. The surface counts are taken afresh here,
// since those of WheelEffects are empty between ticks.
void MINIVEHICLE::SkidSounds(int32_t burnoutWheel)
{
    if (!g_soundSystem || !Drivetrain)
        return;
    const float mph = std::fabs(Drivetrain->MPH);
    int32_t skidding = 0, spinning = 0, counted[4] = {};
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        const WHEEL *w = Wheels[i];
        if (!w || !w->Grounded)
            continue;
        skidding += w->Skid && mph > 1.0f ? 1 : 0;
        spinning += w->Spin && Drivetrain->EngineRPM > 10.0f ? 1 : 0;
        if (w->Surface >= 1 && w->Surface <= 3)
            counted[w->Surface] += 1;
    }
    // One skidding wheel of two counts for the motorcycle's pair.
    const int32_t needed = WheelCount > 2 ? 2 : 1;
    auto stopSkid = [&] {
        if (SkidSound)
            g_soundSystem->Stop(SkidSound);
        SkidSound = nullptr;
    };
    if (spinning >= needed)
    {
        // The turning rate of the chosen wheel sets the burnout's intensity; without a joint, or
        // with a rate that is not finite, it is 0.
        const float rate = Wheels[burnoutWheel] && Wheels[burnoutWheel]->Joint
                               ? MdtCarWheelGetHingeAngleRate(Wheels[burnoutWheel]->Joint)
                               : 0.0f;
        g_soundSystem->PlayWithIntensity(Sounds[kCarBurnout], BodyPosition, velocity, Finite(rate, 0.0f));
        stopSkid();
        return;
    }
    g_soundSystem->Stop(Sounds[kCarBurnout]);
    if (skidding >= needed)
    {
        Sound *s = Sounds[SkidSoundFor(counted)];
        // When the surface changes under a skid, the old sound must be stopped before its pointer
        // is replaced, as nothing else remembers which one was playing.
        if (SkidSound && SkidSound != s)
            g_soundSystem->Stop(SkidSound);
        SkidSound = s;
        g_soundSystem->PlayTracked(s, BodyPosition, velocity);
        if (RollSound)
            g_soundSystem->Stop(RollSound);
        RollSound = nullptr;
        return;
    }
    stopSkid();
    const int32_t roll = RollSoundFor(counted);
    // With no rolling sound for the surface r is null, which stops the previous sound and clears
    // RollSound below.
    Sound *r = roll >= 0 ? Sounds[roll] : nullptr;
    if (RollSound && RollSound != r)
        g_soundSystem->Stop(RollSound);
    RollSound = r;
    if (r)
        g_soundSystem->PlayTracked(r, BodyPosition, velocity);
}

// Show and Hide run only when the visibility changes, not on each frame. The player's vehicle is
// left alone.
void MINIVEHICLE::SwitchView()
{
    if (IsPlayerCar)
        return;
    if (IsInView())
    {
        if (!shown)
            Show();
    }
    else if (shown)
    {
        LodShown = 0;
        Hide();
    }
}

// Must come after all readers of Touching, FullBrakeFlag and the analog bits in the frame. The
// brake lamp is read before the analog brake bit is cleared. Analog input lasts one frame and has
// to be set again for the next, while the digital bits stay.
void MINIVEHICLE::EndFrame()
{
    Lamps.reverse = Drivetrain && Drivetrain->Gear == kGearReverse ? 1 : 0;
    Touching = HitBehind = 0;
    Lamps.brake = (MoveBits & kMoveBrakeBits) ? 1 : 0;
    FullBrakeFlag = 0;
    MoveBits &= ~(kMoveAnalogThrottle | kMoveAnalogSteer | 0x10u | kMoveAnalogBrake);
}

int32_t MINIVEHICLE::PreRender(float)
{
    if (!PhysicsDebug || !body || !frame)
        return 1;
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(1)));
    VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
    VnMatrix M;
    BodyToMatrix(&M, body);
    // Takes an offset along the body's own axes: each component is multiplied by the matching axis
    // and added to the position, so the boxes turn with the body.
    auto place = [&](const float o[3]) {
        VnMatrix m = M;
        m.pos.x += o[0] * M.right.x + o[1] * M.up.x + o[2] * M.at.x;
        m.pos.y += o[0] * M.right.y + o[1] * M.up.y + o[2] * M.at.y;
        m.pos.z += o[0] * M.right.z + o[1] * M.up.z + o[2] * M.at.z;
        return m;
    };
    const VnRGBA cyan = {0, 196, 196, 255}, magenta = {196, 0, 196, 255}, yellow = {196, 196, 0, 255};
    const float quarter[3] = {0.25f, 0.25f, 0.25f};
    const float chassis[3] = {ChassisOffset[3][0], ChassisOffset[3][1], ChassisOffset[3][2]};
    const float roof[3] = {RoofOffset[3][0], RoofOffset[3][1], RoofOffset[3][2]};
    VnMatrix m = place(chassis);
    DrawDebugBox(&m, ChassisDims, cyan);
    m = place(CentreOfMass);
    DrawDebugBox(&m, quarter, cyan);
    m = place(PushPoint);
    DrawDebugBox(&m, quarter, magenta);
    DrawDebugBox(VnFrameGetMatrix(frame), quarter, yellow);
    m = place(roof);
    DrawDebugBox(&m, RoofDims, cyan);
    const VnRGBA line = {0, 255, 255, 255};
    if (TrackSpline)
        DrawDebugSpline(TrackSpline, line);
    for (int32_t i = 0; i < WheelCount; ++i)
        if (Wheels[i] && Wheels[i]->Body)
        {
            VnMatrix wm;
            BodyToMatrix(&wm, Wheels[i]->Body);
            DrawDebugSphere(&wm, Wheels[i]->Radius, line);
        }
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(2)));
    return 1;
}

// ---- The forklift's drive step ----------------------------------------------------------------

void FORKLIFT::SteerStep(float dt)
{
    const float full = WheelAngleMax * kDegToRad;
    if (!(MoveBits & kMoveSteerBits))
    {
        // Read before SteerRelease, which can bring the angle to zero in this very call; the
        // driver would then stay in the leaning animation.
        const bool returning = playerDriven && SteerAngle != 0.0f;
        SteerRelease(dt);
        if (returning && DriverActor && (DriverActor->currentIndex == 0 || DriverActor->currentIndex == 1))
        {
            DriverActor->ClearQueuedAnim();
            DriverActor->PlayIdleAnim();
            DriverActor->SetLoop(1);
        }
        return;
    }
    const float f = SteerFactor(Drivetrain->MPH);
    // Steering to the other side starts from straight ahead instead of unwinding: an angle of 0.3
    // with a DigitalSteer of -1 drops to 0 before the step is added.
    if ((SteerAngle > 0.0f && DigitalSteer < 0.0f) || (SteerAngle < 0.0f && DigitalSteer > 0.0f))
        SteerAngle = 0.0f;
    float L = f * full;
    SteerLimit = L;
    if (MoveBits & kMoveDigitalSteer)
        SteerAngle = DigitalSteerStep(SteerAngle, L, SteerSpeed, DigitalSteer, dt);
    else
    {
        // The square with the sign kept makes the axis gentle near its centre: 0.5 gives a quarter
        // of the full value, -0.5 minus a quarter. This angle is clamped to the full lock, not to
        // the limit reduced for speed.
        SteerAngle = (AnalogSteer < 0.0f ? -1.0f : 1.0f) * AnalogSteer * AnalogSteer *
                     SafeDivide(WheelAngleMax, SteerSpeed) * kDegToRad;
        L = full;
    }
    SteerAngle = Clamp(Finite(SteerAngle, 0.0f), -std::fabs(L), std::fabs(L));
    if (!DriverActor)
        return;
    // Animation 0 goes with a positive angle and 1 with a negative one. At exactly zero the -9
    // leaves the present animation running, and a lean already playing is not restarted.
    const int32_t anim = SteerAngle > 0.0f ? 0 : SteerAngle < 0.0f ? 1 : -9;
    if (anim >= 0 && DriverActor->currentIndex != anim)
    {
        DriverActor->PlayAnim(anim);
        DriverActor->ClearQueuedAnim();
        DriverActor->PlayOnce();
    }
}

// Wheels 0 and 1 only brake; wheels 2 and 3 drive and steer with the same speed, force and angle.
// It needs the SteerAngle and SteerLimit that SteerStep has just set.
void FORKLIFT::WheelCommands()
{
    const float brake = BrakeMotor(false, false);
    for (int32_t i = 0; i < 2; ++i)
        MdtCarWheelSetHingeMotor(Wheels[i]->Joint, 0.0f, brake);
    // Within a tenth above idle speed the driven wheels aim at a tenth of the axle speed, so the
    // forklift only creeps: IdleRPM 1000 with EngineRPM 1050 counts as idle.
    const bool idle = Drivetrain->IdleRPM * 1.1f >= Drivetrain->EngineRPM;
    float speed = 0.0f, force = 0.0f;
    DriveMotor(false, idle ? 0.1f : 1.0f, &speed, &force);
    const float X = SteerLimit * kDegToRad;
    const float t = std::tan(SteerAngle);
    const float target = std::atan2(t, 1.0f + SafeDivide(2.0f * AxleOffset, WheelBase) * t * X);
    // The next step starts from this stored value, so one that is not finite would spoil every
    // later step; it becomes 0 instead.
    SteerLock = Finite(SEMI::SteeringLockStep(SteerLock, target, X), 0.0f);
    for (int32_t i = 2; i < 4; ++i)
    {
        MdtCarWheelSetHingeMotor(Wheels[i]->Joint, speed, force);
        MdtCarWheelSetSteeringLock(Wheels[i]->Joint, SteerLock, 1.0e12f);
    }
}

float FORKLIFT::LengthwiseShift(float motorForce, float ratio, float driveTorque, bool reverse, bool braking)
{
    // Without a gear ratio or drive torque there is nothing to divide by.
    const float per = ratio * driveTorque;
    if (per == 0.0f || !std::isfinite(per))
        return 0.0f;
    // With motorForce 200, ratio 4 and driveTorque 100, F is 0.5. Driving forward then shifts by
    // -1, braking forward by 0.125, reversing by 0.125 and braking in reverse by -0.125.
    const float F = motorForce / per;
    if (reverse)
        return braking ? -0.25f * F : 0.25f * F;
    return braking ? 0.25f * F : -2.0f * F;
}

// Pushes the body with DragForce at a point Q, in the direction from R to Q. R lies 2 above the
// centre of mass along the world's up, Q normally 1 above it along the body's up, so an upright
// forklift is pressed straight down and a tilted or shifted one at an angle.
void FORKLIFT::Stabilise(int32_t grounded, const float v[3])
{
    const DRIVETRAIN *d = Drivetrain;
    const VnMatrix *M = VnFrameGetMatrix(frame);
    auto toWorld = [&](const float o[3], float out[3]) {
        out[0] = M->pos.x + o[0] * M->right.x + o[1] * M->up.x + o[2] * M->at.x;
        out[1] = M->pos.y + o[0] * M->right.y + o[1] * M->up.y + o[2] * M->at.y;
        out[2] = M->pos.z + o[0] * M->right.z + o[1] * M->up.z + o[2] * M->at.z;
    };
    float R[3];
    toWorld(CentreOfMass, R);
    R[1] += 2.0f;
    float o[3];
    if (grounded == 4 && d->Gear != kGearNeutral)
    {
        o[0] = CentreOfMass[0], o[1] = CentreOfMass[1] + 1.0f, o[2] = CentreOfMass[2];
        const float right[3] = {M->right.x, M->right.y, M->right.z}, at[3] = {M->at.x, M->at.y, M->at.z};
        // Forward speeds below 1 either way count as 1, so the division stays bounded at a crawl.
        // Sideways 0.5 at forward 10 gives 0.5, hence a shift of 0.375 and a side grip g of 0.625;
        // the clamp keeps g at 0.25 or more.
        float f = Dot3(v, at);
        if (std::fabs(f) < 1.0f)
            f = 1.0f;
        const float shift = Clamp(Finite(10.0f * Dot3(v, right) / f, 0.0f), -1.0f, 1.0f) * 0.75f;
        o[0] -= shift;
        const float g = 1.0f - std::fabs(shift);
        if (typeCode == kObjectForklift)
        {
            if (d->Gear >= kGearFirst)
                Wheels[2]->SideGrip = Wheels[3]->SideGrip = g;
            // Runs after the rear grip is set, so a full brake takes its 0.5 off the reduced
            // value: 0.625 becomes 0.125, and the floor is 0.1.
            if (FullBrakeFlag)
                for (int32_t i = 2; i < 4; ++i)
                    Wheels[i]->SideGrip = std::fmax(0.1f, Wheels[i]->SideGrip - 0.5f);
            // The front wheels ignore small shifts: g 0.85 leaves them at 1, while 0.625 is taken
            // over as it is.
            Wheels[0]->SideGrip = Wheels[1]->SideGrip = g <= 0.8f ? g : 1.0f;
        }
        else
            for (int32_t i = 0; i < 4; ++i)
                Wheels[i]->SideGrip = 1.0f;
        // Reads back the force WheelCommands gave wheel 3 earlier in this step, so the motors must
        // be set first.
        o[2] += LengthwiseShift(MdtCarWheelGetHingeMotorMaxForce(Wheels[3]->Joint), d->GearRatio[d->Gear],
                                d->DriveTorque, d->Gear == kGearReverse, (MoveBits & kMoveBrakeBits) != 0);
    }
    else
    {
        // In the body's frame: R less 1 up.
        o[0] = CentreOfMass[0], o[1] = CentreOfMass[1] + 1.0f, o[2] = CentreOfMass[2];
        if (d->Gear != kGearNeutral)
        {
            float sum[3] = {};
            int32_t n = 0;
            for (int32_t i = 0; i < 4; ++i)
                if (!Wheels[i]->Grounded)
                {
                    for (int k = 0; k < 3; ++k)
                        sum[k] += Wheels[i]->RestPosition[k];
                    ++n;
                }
            // n can be 0 here, because grounded was counted before WheelSlip renewed the Grounded
            // flags and a wheel may have landed since. Otherwise the push moves to the mean rest
            // position of the lifted wheels.
            if (n)
                for (int k = 0; k < 3; ++k)
                    o[k] = sum[k] / float(n);
        }
    }
    float Q[3];
    toWorld(o, Q);
    for (int k = 0; k < 3; ++k)
        PushPoint[k] = Q[k];
    float dir[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
    const float len = std::sqrt(Dot3(dir, dir));
    // Written as a negated comparison so that a NaN length is refused too, as is a length too
    // short to give a direction.
    if (!(len > 1.0e-6f) || !std::isfinite(len) || !std::isfinite(DragForce))
        return;
    MdtBodyAddForceAtPosition(body, DragForce * dir[0] / len, DragForce * dir[1] / len, DragForce * dir[2] / len,
                              Q[0], Q[1], Q[2]);
}

// The order matters: steering before the wheel commands that use it, then the slip, then the
// stabiliser, which overwrites grips and reads motor forces.
int32_t FORKLIFT::DriveStep(float dt)
{
    bool coasting = false;
    if (!DriveStart(dt, &coasting))
        return 1;
    SteerStep(dt);
    int32_t grounded = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        // Counted before WheelSlip runs, so this is the ground contact of the previous step.
        grounded += w->Grounded ? 1 : 0;
        MeVector3 hinge;
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        // The spin axis is given anew on each step because steering and the body's motion turn the
        // hinge.
        MdtBodySetFastSpinAxis(w->Body, hinge[0], hinge[1], hinge[2]);
    }
    WheelCommands();
    for (int32_t i = 0; i < 4; ++i)
        WheelSlip(i, i >= 2);
    float v[3], at[3];
    DrivetrainFeedback(2, dt, v, at);
    MdtBodySetAngularDamping(body, 5.0f);
    if (grounded == 0)
        return 1;
    // Damping grows with speed, so the drag grows with its square: speed 20 gives 0.05. With one
    // or two wheels down the earlier damping value stays in force.
    if (grounded > 2)
        MdtBodySetLinearDamping(body, std::sqrt(Dot3(v, v)) * 0.0025f);
    Stabilise(grounded, v);
    return 1;
}

// ---- The forklift's frame -------------------------------------------------------------------

int32_t FORKLIFT::Update(float dt)
{
    if (!frame || !body || !Drivetrain)
        return 1;
    SwitchView();
    for (int k = 0; k < 3; ++k)
        PreviousPosition[k] = BodyPosition[k];
    // The frames come first: the fork, the particles and the carried actor below all take their
    // places from them.
    FramesFromBodies(true);
    MeVector3 vel;
    MdtBodyGetLinearVelocity(body, vel);
    for (int k = 0; k < 3; ++k)
        velocity[k] = vel[k];
    MoveForkFrame(dt);
    TrackContact();
    int32_t counted[4];
    const int32_t grounded = WheelEffects(true, false, counted);
    WheelsGroundedBefore = WheelsGrounded;
    WheelsGrounded = grounded > 1 ? 1 : 0;
    if (WheelsGrounded)
        FlipTime = 0.0f;
    // WheelsGrounded is 0 between particle ticks, so two frames without grounded wheels are asked
    // for. The time adds up only while the body touches something, pauses otherwise and restarts
    // once two wheels are down; past one second the forklift is set upright.
    if (Touching && !WheelsGrounded && !WheelsGroundedBefore)
    {
        FlipTime += dt;
        if (FlipTime > 1.0f)
        {
            FlipTime = 0.0f;
            Log("Forklift set upright");
            PlaceAtTrackPoint(-1);
        }
    }
    if (g_soundSystem)
        g_soundSystem->PlayTracked(Sounds[kCarEngine], BodyPosition, velocity);
    SkidSounds(2);
    EndFrame();
    // Done after the fork has moved and after a possible flip, so the actor follows this frame's
    // fork. The matrix is passed as four rows of right, up, at and position, with 0, 0, 0, 1 as
    // the last column.
    if (ForkActorAttached && ForkActor && ForkAtomic)
        if (VnFrame *fork = VpAtomicGetFrame(ForkAtomic))
        {
            const VnMatrix *m = VnFrameGetWorldMatrix(fork);
            const float placed[16] = {m->right.x, m->right.y, m->right.z, 0.0f, m->up.x,  m->up.y,  m->up.z,  0.0f,
                                      m->at.x,    m->at.y,    m->at.z,    0.0f, m->pos.x, m->pos.y, m->pos.z, 1.0f};
            ForkActor->SetMatrix(placed);
        }
    if (DriverActor)
        DriverActor->Update(dt);
    return 1;
}
