// The motorcycle's drive step (the front wheel steers and brakes, the rear
// drives, the lean and wheelie torques) and its frame update (turning on
// the spot, the drawn lean, the ground probes, the sounds and the three
// crash triggers with their 3 s countdown).
#include <cmath>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// With fmax and fmin a NaN comes out as `lo`, not as NaN, so a doubtful value has to go through
// Finite first.
float Clamp(float v, float lo, float hi) { return std::fmin(hi, std::fmax(lo, v)); }
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// What a crash writes into the camera functions: the fade that runs down
// through the held flag, and the camera held.
void CrashFade(int32_t holdCamera)
{
    // Without camera functions the crash still runs on its timer, only without the fade. A held
    // camera is released when CrashCountdown ends.
    CamFunctions *cam = g_camFunctions;
    if (!cam)
        return;
    cam->FadeOut(3.0f);
    cam->FadingOut = 0;
    cam->FadeHold[1] = 1;
    cam->KeepCamera = holdCamera;
}
} // namespace

void MOTORCYCLE::PlayOnceIfNot(int32_t anim)
{
    // The drive step asks for the same animation for as long as the lean lasts; without this test
    // it would start again from its first frame each time.
    if (!DriverActor || DriverActor->currentIndex == anim)
        return;
    DriverActor->PlayAnim(anim);
    DriverActor->ClearQueuedAnim();
    DriverActor->PlayOnce();
}

void MOTORCYCLE::StartCrash(bool holdCamera)
{
    Log("Motorcycle crash");
    CrashFade(holdCamera ? 1 : 0);
    // The rider leaves the world before the crash actor takes his place. RiderInWorld is false
    // from here on, which keeps the contact and tipping triggers quiet until the countdown brings
    // him back.
    if (DriverActor)
    {
        DriverActor->Hide();
        DriverActor->RemoveFromWorld();
        DriverActor->SetAnimating(0);
    }
    if (CrashActor)
    {
        CrashActor->PlayAnim(0);
        CrashActor->ClearQueuedAnim();
        CrashActor->PlayOnce();
        CrashActor->Show();
        CrashActor->AddToWorld();
    }
    // A timer other than zero is what marks the crash: the drive step drops the controls and
    // Update runs the countdown.
    CrashTimer = 3.0f;
}

// ---- The drive step -----------------------------------------------------------------------------

void MOTORCYCLE::SteerStep(float dt)
{
    const float full = WheelAngleMax * kDegToRad;
    const float mph = Drivetrain->MPH;
    // The speed is signed here, so rolling backwards also releases the steering. Below 0.5 mph
    // TurnOnTheSpot takes over the turning.
    if (!(MoveBits & kMoveSteerBits) || mph <= 0.5f)
    {
        SteerRelease(dt);
        // A player's rider caught in a left or right lean goes back to the looping idle animation,
        // since the lean animations are played only once.
        if (playerDriven && DriverActor && (DriverActor->currentIndex == 1 || DriverActor->currentIndex == 2))
        {
            DriverActor->PlayAnim(kActorIdle);
            DriverActor->ClearQueuedAnim();
            DriverActor->SetLoop(1);
        }
        return;
    }
    // Steering against the present angle starts from the middle at once, without first unwinding
    // the old turn.
    if ((SteerAngle > 0.0f && DigitalSteer < 0.0f) || (SteerAngle < 0.0f && DigitalSteer > 0.0f))
        SteerAngle = 0.0f;
    float L = full * SteerFactor(mph);
    SteerLimit = L;
    if (MoveBits & kMoveDigitalSteer)
        SteerAngle = DigitalSteerStep(SteerAngle, L, SteerSpeed, DigitalSteer, dt);
    else
    {
        // The squared input keeps small movements gentle while the sign is put back: with a full
        // angle of 30 degrees, -0.5 gives -7.5. The limit then becomes the full angle, so the
        // speed factor does not narrow analog steering.
        SteerAngle = (AnalogSteer < 0.0f ? -1.0f : 1.0f) * AnalogSteer * AnalogSteer * full;
        L = full;
    }
    // Finite comes first because Clamp would turn a NaN into full lock to one side.
    SteerAngle = Clamp(Finite(SteerAngle, 0.0f), -std::fabs(L), std::fabs(L));
    const float T = LeanTorque(mph, SteerAngle);
    MeMatrix3 r;
    MdtBodyGetOrientation(body, r);
    // Row 2 of the orientation is the body's lengthwise axis, so this torque rolls the motorcycle
    // into the curve.
    MdtBodyAddTorque(body, -T * r[2][0], -T * r[2][1], -T * r[2][2]);
    // The rider leans only in firmer turns, for example above 0.175 rad at 20 mph.
    if (std::fabs(T) > 700.0f)
        PlayOnceIfNot(SteerAngle > 0.0f ? 1 : 2);
}

void MOTORCYCLE::WheelCommands()
{
    const bool crashed = CrashTimer != 0.0f;
    float speed = 0.0f, force = 0.0f;
    DriveMotor(crashed, 1.0f, &speed, &force);
    MdtCarWheelSetHingeMotor(Wheels[1]->Joint, speed, force);
    // The front wheel has no drive: its motor aims at zero speed, and the brake decides how much
    // force it may use.
    MdtCarWheelSetHingeMotor(Wheels[0]->Joint, 0.0f, BrakeMotor(crashed, false));
    const float X = SteerLimit * kDegToRad;
    const float t = std::tan(SteerAngle);
    const float target = std::atan2(t, 1.0f - SafeDivide(2.0f * AxleOffset, WheelBase) * t * X);
    SteerLock = Finite(SEMI::SteeringLockStep(SteerLock, target, X), 0.0f);
    MdtCarWheelSetSteeringLock(Wheels[0]->Joint, SteerLock, 1.0e12f);
}

int32_t MOTORCYCLE::DriveStep(float dt)
{
    DRIVETRAIN *d = Drivetrain;
    // Cleared before DriveStart, so that keys still held have no effect in this step.
    if (CrashTimer > 0.0f)
        MoveBits = 0; // no control while crashed
    bool coasting = false;
    if (!DriveStart(dt, &coasting))
        return 1;
    // Rolling out to a stop puts the rider back into the standing pose. This is left out during a
    // crash, when the rider's animation belongs to the crash.
    if (coasting && d->MPH < 0.5f && DriverActor && CrashTimer == 0.0f)
    {
        DriverActor->PlayAnim(0);
        DriverActor->HoldFirstFrame();
    }
    // Must run before WheelCommands, which turns the front wheel by the SteerAngle set here.
    SteerStep(dt);
    for (int32_t i = 0; i < 2; ++i)
    {
        MeVector3 hinge;
        MdtCarWheelGetHingeAxis(Wheels[i]->Joint, hinge);
        // The hinge turns with the body and the steering, so the axis of fast spin has to be given
        // again in each step.
        MdtBodySetFastSpinAxis(Wheels[i]->Body, hinge[0], hinge[1], hinge[2]);
    }
    WheelCommands();
    for (int32_t i = 0; i < 2; ++i)
        WheelSlip(i, i == 1);
    float v[3], at[3];
    DrivetrainFeedback(1, dt, v, at);
    MdtBodySetAngularDamping(body, 5.0f);
    if (WheelieOn)
    {
        const float T = WheelieTorque(d->MPH, WheelieRamp);
        MeMatrix3 r;
        MdtBodyGetOrientation(body, r);
        // Row 0 is the body's sideways axis, so this torque pitches the motorcycle. 40 mph with a
        // ramp of 0.25 gives 3000.
        MdtBodyAddTorque(body, -T * r[0][0], -T * r[0][1], -T * r[0][2]);
    }
    return 1;
}

// ---- The frame update -------------------------------------------------------------------------

void MOTORCYCLE::TurnOnTheSpot(float dt)
{
    if (!(MoveBits & kMoveSteerBits) || Drivetrain->MPH >= 0.5f)
        return;
    VnMatrix M;
    BodyToMatrix(&M, body);
    // A full digital steer turns 30 degrees per second, so a frame of 0.02 s adds 0.6. From 359.8
    // that makes 360.4 and wraps to 0.4; to the other side, 0.2 becomes -0.4 and then 359.6.
    float h = GetHeadingDegrees(&M) + dt * DigitalSteer * 30.0f;
    h = std::fmod(h, 360.0f);
    if (h < 0.0f)
        h += 360.0f;
    // The heading read back must be h': the program's degree factor
    // (0.017477222, not pi / 180) would add 0.14 % of the heading every
    // frame, 1.1 degrees a second more at a heading of 90.
    const float half = h * 3.14159265f / 360.0f;
    // A turn about the vertical axis alone, so any roll or pitch is dropped and the motorcycle
    // stands upright. A heading of 90 gives (0.707, 0, 0.707, 0).
    const MeVector4 q = {std::cos(half), 0.0f, std::sin(half), 0.0f};
    const float p[3] = {M.pos.x, M.pos.y, M.pos.z};
    SeatVehicleBodies(body, Wheels, 2, p, q, false);
}

void MOTORCYCLE::LeanModel()
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    // Both are copies because the rotation changes the matrix they come from. It turns about the
    // world's origin and would carry the position along, so the position is put back afterwards.
    const VnV3d pos = m->pos, axis = m->at;
    const float topSpeed = Drivetrain->TopSpeed;
    VnMatrixRotate(m, &axis, DrawnLean(SteerAngle, Drivetrain->MPH, topSpeed), vnCOMBINEPOSTCONCAT);
    m->pos = pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    BodyFromMatrix(m);
}

void MOTORCYCLE::CrashCountdown(float dt)
{
    CrashTimer -= dt;
    if (CrashTimer > 0.0f)
    {
        if (CrashActor)
        {
            const VnMatrix *m = VnFrameGetMatrix(frame);
            // The fourth column is written out as 0, 0, 0, 1 to make a full 4 x 4 matrix, which
            // keeps the crash actor on the model while the timer runs.
            const float placed[16] = {m->right.x, m->right.y, m->right.z, 0.0f, m->up.x,  m->up.y,  m->up.z,  0.0f,
                                      m->at.x,    m->at.y,    m->at.z,    0.0f, m->pos.x, m->pos.y, m->pos.z, 1.0f};
            CrashActor->SetMatrix(placed);
            CrashActor->Update(dt);
        }
        return;
    }
    if (g_camFunctions)
        g_camFunctions->KeepCamera = 0;
    // Set to exactly zero: the last subtraction usually ends a little below it, and the crash
    // tests compare with 0, so a leftover -0.01 would block new crashes and still count as crashed
    // in WheelCommands.
    CrashTimer = 0.0f;
    Log("Motorcycle upright");
    // Also clears PreviousSpeed, so the placing cannot set off a speed crash.
    PlaceAtTrackPoint(-1);
    // A speed crash put the wheel frames back under the model; the update
    // places them from their bodies again, so they leave it once more.
    for (int32_t i = 0; i < 2; ++i)
    {
        WHEEL *w = Wheels[i];
        if (w && w->Frame && !w->Detached && VnFrameGetParent(w->Frame))
        {
            VnFrameRemoveChild(w->Frame);
            w->Detached = 1;
        }
    }
    if (DriverActor)
    {
        DriverActor->PlayAnim(0);
        DriverActor->HoldFirstFrame();
        DriverActor->Show();
        DriverActor->AddToWorld();
        DriverActor->SetAnimating(1);
    }
    if (CrashActor)
    {
        CrashActor->Hide();
        CrashActor->RemoveFromWorld();
        CrashActor->SetAnimating(0);
    }
    // Update returns straight after the countdown, so the rider gets this frame's update here.
    if (DriverActor)
        DriverActor->Update(dt);
}

int32_t MOTORCYCLE::Update(float dt)
{
    if (!frame || !body || !Drivetrain || !Wheels[0] || !Wheels[1])
        return 1;
    SwitchView();
    // Comes before LeanModel, so that the new heading is drawn in the same frame.
    TurnOnTheSpot(dt);
    // Taken before LeanModel, which refreshes the body fields from the new pose.
    for (int k = 0; k < 3; ++k)
        PreviousPosition[k] = BodyPosition[k];
    // The frame still holds the last drawn pose, lean included. An up.y below 0.4 means tipped by
    // more than about 66 degrees, and it does not count while the player steers.
    if (CrashTimer == 0.0f && std::fabs(VnFrameGetMatrix(frame)->up.y) < 0.4f && !(MoveBits & kMoveSteerBits) &&
        RiderInWorld())
        StartCrash(true);
    LeanModel();
    // Left out during a crash because a speed crash hangs the wheel frames under the model, where
    // a world pose from the body would be applied on top of the model's own.
    if (CrashTimer == 0.0f)
        for (int32_t i = 0; i < 2; ++i)
        {
            WHEEL *w = Wheels[i];
            w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
            BodyToMatrix(VnFrameGetMatrix(w->Frame), w->Body);
            VnFrameUpdateObjects(w->Frame);
        }
    MeVector3 vel;
    MdtBodyGetLinearVelocity(body, vel);
    // ChassisGroundContact judges the strength of a hit from this copy.
    for (int k = 0; k < 3; ++k)
        velocity[k] = vel[k];
    TrackContact();
    VpWorld *world = scene->trapWorld ? scene->trapWorld : scene->world;
    int32_t near = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        const VnV3d c = VnFrameGetWorldMatrix(Wheels[i]->Frame)->pos;
        TriangleProbe probe = {{c.x, c.y + 1.0f, c.z}, 9.0f, {c.x, c.y + 1.0f, c.z}, {0, 1, 0}, -1};
        const float end[3] = {c.x, c.y - 2.0f, c.z};
        ProbeLine(world, end, &probe);
        // The probe starts 1 above the hub and is 3 long, and its limit of 9 is that length
        // squared. So 2.0 is a squared distance too: about 1.41 down from the start, or 0.41 below
        // the hub.
        near += probe.best <= 2.0f ? 1 : 0;
    }
    const float mph = std::fabs(Drivetrain->MPH);
    const bool detailed = g_detailLevel > 0 && (g_detailLevel == 2 || playerDriven);
    int32_t counted[4];
    const int32_t grounded = WheelEffects(detailed, true, counted);
    // Both wheels must be near the ground; one alone does not count.
    OnGround = near > 1 ? 1 : 0;
    WheelsGroundedBefore = WheelsGrounded;
    WheelsGrounded = grounded > 1 ? 1 : 0;
    if (g_soundSystem)
    {
        if (playerDriven)
            g_soundSystem->PlayTracked(Sounds[kCarEngine], BodyPosition, velocity);
        else
            g_soundSystem->Stop(Sounds[kCarEngine]);
    }
    if (IsPlayerCar)
        SkidSounds(1);
    // Unlike the other two triggers this one does not go through StartCrash: the rider stays in
    // place and plays his own crash animation. The test for animation 3 keeps it from starting
    // twice.
    if (SpeedCrash(PreviousSpeed, mph) && DriverActor && DriverActor->currentIndex != 3)
    {
        Log("Motorcycle speed crash");
        CrashFade(1);
        for (int32_t i = 0; i < 2; ++i)
            Wheels[i]->Reattach();
        DriverActor->PlayAnim(3);
        DriverActor->ClearQueuedAnim();
        DriverActor->PlayOnce();
        CrashTimer = 3.0f;
    }
    // Stored only after the test above, which needs the speed of the frame before.
    PreviousSpeed = mph;
    EndFrame();
    // A crash that began in this frame already counts down here, so a frame of 0.02 s leaves 2.98.
    if (CrashTimer > 0.0f)
    {
        CrashCountdown(dt);
        return 1;
    }
    if (DriverActor)
        DriverActor->Update(dt);
    return 1;
}
