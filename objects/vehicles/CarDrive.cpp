// The car's drive step, once per 0.01 s tick before the physics step: the
// controls into engine, brake and steering commands for the four wheel
// joints, each tyre's slip into the grips its contact rules use, the speed
// into the drivetrain and one stabilising push on the chassis.
#include <cmath>

#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kDegrees = 57.2173f; // the car's radian-to-degree factor
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A NaN comes out as lo, because fmax returns its other argument. Callers that want a neutral
// value must pass v through Finite first.
float Clamp(float v, float lo, float hi) { return std::fmin(hi, std::fmax(lo, v)); }
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

float CAR::SteerScale(float mph)
{
    // The share of full lock left at a speed: 1 at standstill, 0.625 at 100 and 0.25 at 200. It
    // goes on falling beyond that and ends up below zero.
    return (1.0f - mph * 0.005f) * 0.75f + 0.25f;
}

int32_t CAR::Step(float dt)
{
    // Moving slower than 0.25 units a second counts as touching something; for a 0.01 s tick the
    // bound is 0.0025.
    if (FrameTravel < 0.25f * dt)
        Touching = 1;
    frameTime = dt;
    return DriveStep(dt);
}

void CAR::SteerStep(float dt)
{
    const float full = WheelAngleMax * kDegToRad;
    if (!(MoveBits & kMoveSteerBits))
    {
        // A player's steering runs back to the centre at about three full locks a second, and a
        // remainder below 0.01 is set to 0 so that it does not swing around the centre. Other
        // drivers are centred at once.
        if (playerDriven && SteerAngle != 0.0f)
        {
            const float back = WheelAngleMax * 0.0524317f * dt;
            SteerAngle += SteerAngle > 0.0f ? -back : back;
            if (std::fabs(SteerAngle) < 0.01f)
                SteerAngle = 0.0f;
        }
        else
        {
            SteerAngle = 0.0f;
            AnalogSteer = 0.0f;
            SteerLimit = full;
        }
        return;
    }
    const float s = SteerScale(Drivetrain->MPH);
    // Steering to the opposite side starts from the centre and does not first unwind the old
    // angle.
    if ((SteerAngle > 0.0f && DigitalSteer < 0.0f) || (SteerAngle < 0.0f && DigitalSteer > 0.0f))
        SteerAngle = 0.0f;
    SteerLimit = full * s;
    const float ratio = SafeDivide(SteerAngle, SteerLimit);
    // The rate grows with the square of the share of the limit already used: 0.25 at half lock, 1
    // at the limit. The floor of 0.15 is needed because the angle would otherwise never leave 0.
    const float k = std::fmax(ratio * ratio, 0.15f);
    if (MoveBits & kMoveDigitalSteer)
        SteerAngle += k * SteerSpeed * 1.57295f * DigitalSteer * dt;
    else
    {
        // Squaring keeps small stick movements fine, and the sign is put back in front: -0.5 gives
        // a quarter of full lock to the negative side. Analog steering is not reduced with speed.
        SteerAngle = (AnalogSteer < 0.0f ? -1.0f : 1.0f) * AnalogSteer * AnalogSteer * full;
        SteerLimit = full;
    }
    // The limit can be negative at very high speed, so its size is used. Finite comes before Clamp
    // because a NaN would otherwise turn into full lock on one side.
    const float limit = std::fabs(SteerLimit);
    SteerAngle = Clamp(Finite(SteerAngle, 0.0f), -limit, limit);
}

// The first case that fits wins, so a stopped engine or locked wheels outrank the brakes, and the
// brakes outrank the drive. Speed 0 with a force makes the motor a brake. In gear the speed is
// AxleSpeed times 2 pi, negative in reverse.
void CAR::RearMotor(float *speed, float *force) const
{
    const DRIVETRAIN *d = Drivetrain;
    const float mph = d->MPH;
    *speed = 0.0f;
    *force = 0.0f;
    if (d->EngineStopped || WheelsLocked)
        *force = 1000.0f;
    else if (FullBrakeFlag)
        *force = BrakeStrength * 3.0f;
    else if (MoveBits & kMoveBrake)
        *force = BrakeStrength * BrakeLevel * 2.5f;
    else if (MoveBits & kMoveAnalogBrake)
        *force = BrakeStrength * AnalogBrake;
    else if (d->Automatic && d->Gear >= kGearFirst && mph < 10.0f && !(MoveBits & kMoveThrottleBits))
        *force = 50.0f; // the car holds still
    else if (d->Gear >= kGearFirst)
    {
        *speed = std::fabs(d->AxleSpeed) * 6.2831855f;
        *force = std::fabs(d->WheelTorque);
    }
    else if (d->Gear == kGearNeutral)
        *force = mph > 0.01f ? std::fabs(d->WheelTorque) * 0.25f : 0.0f;
    else
    {
        *speed = -std::fabs(d->AxleSpeed) * 6.2831855f;
        *force = std::fabs(d->WheelTorque);
    }
    *speed = Finite(*speed, 0.0f);
    *force = std::fabs(Finite(*force, 0.0f));
}

void CAR::WheelCommands()
{
    const DRIVETRAIN *d = Drivetrain;
    // The front wheels are never driven: their motor speed stays 0 and the force only brakes. The
    // handbrake switches off the front share of the kMoveBrake brake.
    float frontForce = 0.0f;
    if (d->EngineStopped || WheelsLocked)
        frontForce = 1000.0f;
    else if ((MoveBits & kMoveBrake) && !FullBrakeFlag)
        frontForce = BrakeStrength * BrakeLevel * 2.5f;
    else if (MoveBits & kMoveAnalogBrake)
        frontForce = BrakeStrength * AnalogBrake;
    // The front pair steers toward its Ackermann angles of SteerAngle.
    const float c = SteerLimit * kDegToRad;
    const float t = std::tan(SteerAngle);
    const float k = SafeDivide(2.0f * AxleOffset, WheelBase) * t * c;
    for (int32_t i = 0; i < 2; ++i)
    {
        WHEEL *w = Wheels[i];
        MdtCarWheelSetHingeMotor(w->Joint, 0.0f, std::fabs(Finite(frontForce, 0.0f)));
        // The two front wheels get different angles so that they roll around one turning centre.
        // With t = 0.5 and k = 0.1 they are about 0.507 and 0.427 rad; with k = 0 both equal
        // SteerAngle.
        const float target = std::atan2(t, i == 0 ? 1.0f - k : 1.0f + k);
        const float present = MdtCarWheelGetSteeringAngle(w->Joint);
        // If the step gives no finite angle, the lock stays at the present one.
        MdtCarWheelSetSteeringLock(w->Joint, Finite(SEMI::SteeringLockStep(present, target, c), present), 1.0e12f);
    }
    float speed = 0.0f, force = 0.0f;
    RearMotor(&speed, &force);
    for (int32_t i = 2; i < 4; ++i)
        MdtCarWheelSetHingeMotor(Wheels[i]->Joint, speed, force);
}

void CAR::TyreSlip()
{
    const DRIVETRAIN *d = Drivetrain;
    const bool handbrake = FullBrakeFlag != 0;
    const float ratio = std::fabs(SafeDivide(SteerAngle, SteerLimit));
    const bool hardTurn = std::fabs(SteerAngle) >= 0.75f * std::fabs(SteerLimit) && d->MPH > 0.75f * d->TopSpeed;
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        const bool rear = i >= 2;
        // A wheel in the air keeps these values: full grip, no skid, no spin.
        float g = 1.0f, lateral = 1.0f;
        w->Skid = w->Spin = 0;
        if (w->Grounded)
        {
            MeVector3 vel, omega, hinge, steer;
            MdtBodyGetLinearVelocity(w->Body, vel);
            MdtBodyGetAngularVelocity(w->Body, omega);
            MdtCarWheelGetHingeAxis(w->Joint, hinge);
            MdtCarWheelGetSteeringAxis(w->Joint, steer);
            const float v[3] = {vel[0], vel[1], vel[2]}, h[3] = {hinge[0], hinge[1], hinge[2]};
            // The hinge crossed with the steering axis, which is the wheel's forward direction:
            // hinge (1, 0, 0) and steering axis (0, 1, 0) give (0, 0, 1).
            const float f[3] = {-(steer[1] * hinge[2] - steer[2] * hinge[1]), -(steer[2] * hinge[0] - steer[0] * hinge[2]),
                                -(steer[0] * hinge[1] - steer[1] * hinge[0])};
            const float w3[3] = {omega[0], omega[1], omega[2]};
            // The side grip falls only above speed 5 and when the wheel moves more sideways than
            // forwards: side 8 and fwd 4 give 0.5.
            const float side = Dot3(v, h), fwd = Dot3(v, f), spin = Dot3(w3, h), speed = std::sqrt(Dot3(v, v));
            // A wheel sliding sideways without rolling has no ratio: it grips.
            lateral = std::fabs(side) <= std::fabs(fwd) || speed <= 5.0f ? 1.0f : std::fabs(SafeDivide(fwd, side));
            if (rear)
            {
                // The speed of the tread. The grip is the smaller of tread and road speed over the
                // larger, so 10 against 20 gives 0.5 both for a spinning wheel and for one that is
                // braked. Front wheels skip this and keep 1.
                const float r = spin * w->Radius;
                if (speed == 0.0f && spin == 0.0f)
                    g = 1.0f;
                else if (std::fabs(r) < 1.0e-6f)
                    g = std::fabs(fwd) <= 1.0f ? 1.0f : 0.0f; // locked and sliding
                else
                {
                    g = std::fabs(fwd / r);
                    if (g > 1.0f)
                        g = fwd <= 1.0f ? 1.0f : std::fabs(SafeDivide(r, fwd));
                }
                if (d->EngineRPM < d->TuneFactor)
                    g = 1.0f;
                // RevLimit serves here as a threshold on the grip. 117 in SkidStart marks a wheel
                // that is not spinning; the first spinning tick replaces it with the engine's RPM,
                // which then stays until the grip is back.
                if (std::fabs(g) >= d->RevLimit)
                    SkidStart[i] = 117.0f;
                else
                {
                    if (SkidStart[i] == 117.0f)
                        SkidStart[i] = d->EngineRPM;
                    w->Spin = 1;
                }
                if (w->Spin && SteerAngle != 0.0f)
                {
                    // Spinning while steering costs more grip the higher the engine revs: at 6000
                    // of 8000 RPM a quarter is left.
                    g *= 1.0f - SafeDivide(d->EngineRPM, d->MaxRPM);
                    w->Skid = 1;
                }
            }
            // Tested before lateral is reset below, so front wheels, police cars and handbrake
            // turns still show a skid although their side grip goes back to 1.
            if (lateral < 0.8f)
                w->Skid = 1;
            if (!rear || handbrake || IsPolice)
                lateral = 1.0f;
            else if (hardTurn)
            {
                lateral -= ratio * 0.8f;
                g -= ratio * 0.5f;
                if (lateral < 0.8f)
                    w->Skid = 1;
            }
            if (d->EngineStopped)
            {
                g = lateral = 1.0f;
                w->Spin = 0;
            }
            if (handbrake)
                w->Skid = 1;
        }
        w->Grip = Finite(g, 1.0f);
        w->SideGrip = Finite(lateral, 1.0f);
        w->Slack = std::fmax(1.0f - w->Grip, 0.1f);
        // Cleared only now that DriveStep has copied it into Grounded; the contact callbacks set
        // it again in the next physics step.
        w->Touched = 0;
    }
}

void CAR::Stabilise(int32_t grounded, const float v[3])
{
    const DRIVETRAIN *d = Drivetrain;
    MeVector3 com;
    MdtBodyGetCenterOfMassPosition(body, com);
    const float T[3] = {com[0], com[1] + 2.0f, com[2]};
    // Q is in the body's own space, while T above is in the world. Q is turned into a world point
    // only after all the shifts below.
    float Q[3] = {CentreOfMass[0], CentreOfMass[1] + 1.0f, CentreOfMass[2]};
    const float a[3] = {BodyAt[0], BodyAt[1], BodyAt[2]}, right[3] = {BodyRight[0], BodyRight[1], BodyRight[2]};
    // With fewer than three wheels down, the push goes to the mean rest position of the wheels in
    // the air. If both front wheels are up, that is the middle of the front axle.
    if (d->Gear != kGearNeutral && grounded < 3)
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
        if (n)
            for (int k = 0; k < 3; ++k)
                Q[k] = sum[k] / float(n);
    }
    else if (d->Gear != kGearNeutral)
    {
        // Sideways speed over forward speed, with the latter at least 1 to avoid a huge ratio: 1
        // sideways at 20 forwards gives 0.5 * 0.75 = 0.375, so grip is 0.625. The grip stays
        // between 0.25 and 1.
        const float slide = Clamp(10.0f * Dot3(right, v) / std::fmax(std::fabs(Dot3(a, v)), 1.0f), -1.0f, 1.0f) * 0.75f;
        Q[0] -= Finite(slide, 0.0f);
        const float grip = 1.0f - std::fabs(Finite(slide, 0.0f));
        // Replaces the side grip that TyreSlip has just set, so Stabilise must run after it.
        if (d->Gear != kGearReverse)
            Wheels[2]->SideGrip = Wheels[3]->SideGrip = grip;
        if (!FullBrakeFlag)
            Wheels[0]->SideGrip = Wheels[1]->SideGrip = grip <= 0.8f ? grip : 1.0f;
        else
        {
            Wheels[2]->SideGrip -= 0.5f;
            Wheels[3]->SideGrip -= 0.5f;
        }
        for (int32_t i = 2; i < 4; ++i)
        {
            // A weak rear wheel also takes grip from the front wheel on its side. With grip 0.55
            // the rear stays at 0.55, the front drops to 0.05 and is then raised to 0.4.
            if (Wheels[i]->SideGrip < 0.5f)
                Wheels[i]->SideGrip = 0.3f;
            if (Wheels[i]->SideGrip < 0.6f)
                Wheels[i - 2]->SideGrip -= 0.5f;
        }
        for (int32_t i = 0; i < 2; ++i)
            if (Wheels[i]->SideGrip < 0.5f)
                Wheels[i]->SideGrip = 0.4f;
        // Reads back the motor force that WheelCommands set earlier in this tick; wheels 2 and 3
        // have the same one.
        float m = SafeDivide(MdtCarWheelGetHingeMotorMaxForce(Wheels[3]->Joint), d->GearRatio[d->Gear] * d->DriveTorque);
        const bool braking = MoveBits & kMoveBrakeBits;
        if (d->Gear == kGearReverse)
        {
            m *= 0.25f;
            Q[2] += braking ? -m : m;
        }
        else
            Q[2] += braking ? 0.25f * m : -2.0f * m;
    }
    MeVector3 local = {Q[0], Q[1], Q[2]}, world;
    MdtConvertPositionVector(body, local, nullptr, world);
    // A chassis contact in this step overrides the computed point, but the grip changes made above
    // remain.
    for (int k = 0; k < 3; ++k)
        PushPoint[k] = ContactThisStep ? ContactPoint[k] : world[k];
    float dir[3] = {PushPoint[0] - T[0], PushPoint[1] - T[1], PushPoint[2] - T[2]};
    const float len = std::sqrt(Dot3(dir, dir));
    // Without a usable length or force there is no push; this also avoids a division by zero.
    if (!(len > 1.0e-6f) || !std::isfinite(len) || !std::isfinite(DragForce))
        return;
    MdtBodyAddForceAtPosition(body, DragForce * dir[0] / len, DragForce * dir[1] / len, DragForce * dir[2] / len,
                              PushPoint[0], PushPoint[1], PushPoint[2]);
}

void CAR::AirControl()
{
    if (OnGround)
        return;
    MeMatrix3 r;
    MdtBodyGetOrientation(body, r);
    const float right[3] = {r[0][0], r[0][1], r[0][2]}, at[3] = {r[2][0], r[2][1], r[2][2]};
    // Gives the degrees turned since the last call and moves the reference on. The angle has no
    // sign, so turning back adds to the total as well. Clamping matters because rounding can take
    // the dot product past 1, where acos gives NaN.
    auto turned = [](float reference[3], const float now[3]) {
        const float a = std::acos(Clamp(Dot3(reference, now), -1.0f, 1.0f)) * kDegrees;
        for (int k = 0; k < 3; ++k)
            reference[k] = now[k];
        return Finite(a, 0.0f);
    };
    if (MoveBits & kMovePitchControl)
    {
        const float s = Finite(PitchAmount, 0.0f) * 11000.0f;
        MdtBodyAddTorque(body, right[0] * s, right[1] * s, right[2] * s);
        PitchTurned += turned(PitchReference, at);
    }
    if (MoveBits & kMoveRollControl)
    {
        const float s = Finite(RollAmount, 0.0f) * 10000.0f;
        MdtBodyAddTorque(body, at[0] * s, at[1] * s, at[2] * s);
        RollTurned += turned(RollReference, right);
    }
}

// The order matters: the engine and steering come before WheelCommands, which uses both; Grounded
// is refreshed before TyreSlip; and Stabilise comes after both of them.
int32_t CAR::DriveStep(float dt)
{
    DRIVETRAIN *d = Drivetrain;
    if (!body || !d || !frame)
        return 1;
    // The later steps use every wheel's body and joint without a test, so one incomplete wheel
    // skips the whole step.
    for (int32_t i = 0; i < 4; ++i)
        if (!Wheels[i] || !Wheels[i]->Body || !Wheels[i]->Joint)
            return 1;
    // 1-2. Awake, each wheel within its travel.
    MdtBodyEnable(body);
    for (int32_t i = 0; i < 4; ++i)
    {
        MdtBodyEnable(Wheels[i]->Body);
        ClampWheelTravel(body, Wheels[i], 0.15f);
    }
    // 3. The engine.
    if (MoveBits & kMoveDigitalThrottle)
        d->Accelerate(DigitalThrottle, dt, 0);
    else if (MoveBits & kMoveAnalogThrottle)
        d->Accelerate(AnalogThrottle, dt, 1);
    else
        d->Coast(dt);
    // 4. The steering angle.
    SteerStep(dt);
    // 5. A wheel no contact touched in the last physics step is in the air.
    int32_t grounded = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        w->WasGrounded = w->Grounded;
        w->Grounded = w->Touched;
        grounded += w->Grounded ? 1 : 0;
        MeVector3 hinge;
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtBodySetFastSpinAxis(w->Body, hinge[0], hinge[1], hinge[2]);
    }
    // 6-7. Brakes, drive and steering.
    WheelCommands();
    // 8. The tyres' grips for the next physics step.
    TyreSlip();
    // 9. The slope and the speed.
    MeMatrix3 r;
    MdtBodyGetOrientation(body, r);
    const float a[3] = {r[2][0], r[2][1], r[2][2]};
    // The pull of the slope as a torque, negative uphill: mass 1000, gravity 10, a forward axis
    // rising by 0.1 and radius 0.35 give -175.
    d->ComputeEngineSpeed(-std::fabs(scene->physics.gravity) * mass * a[1] * Wheels[2]->Radius * 0.5f, dt);
    MeVector3 vel;
    MdtBodyGetLinearVelocity(body, vel);
    const float v[3] = {vel[0], vel[1], vel[2]};
    const float va = Dot3(v, a), speed = std::sqrt(Dot3(v, v));
    d->SetSpeed(va < 0.0f ? -speed : speed);
    d->SetGroundSpeed(va);
    d->SetSpeed(va);
    // 10. Damping.
    MdtBodySetAngularDamping(body, 5.0f);
    if (grounded > 0)
    {
        // Drag grows with speed, 0.1 at 40. With one or two wheels down the damping keeps its last
        // value.
        if (grounded > 2)
            MdtBodySetLinearDamping(body, speed * 0.0025f);
        // 11. The stabilising push.
        Stabilise(grounded, v);
    }
    // 12. In the air.
    AirControl();
    return 1;
}
