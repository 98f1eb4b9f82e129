// The car's drive step on the generated Man-o-War: steering, wheel motors,
// tyre slip, the stabilising push, the air control, and a run through the
// gears with the brakes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"

namespace
{
// Fixture with one car and shortcuts to its drivetrain and its full lock. Most tests set the
// inputs of one rule by hand and call that rule or a single DriveStep; others run whole frames to
// see the rules work together.
class CarDrive : public GeneratedCar
{
  protected:
    void SetUp() override
    {
        GeneratedCar::SetUp();
        int32_t ok = 0;
        Make("", &ok);
        ASSERT_EQ(ok, 1) << ReadLog();
        d = car->Drivetrain;
        // In radians, as SteerAngle is: 30 degrees give about 0.524.
        full = car->WheelAngleMax * kDegToRad;
    }
    // The wheel's velocity: `side` along its hinge, `forward` along its rolling direction.
    void Slide(WHEEL *w, float side, float forward, float spin)
    {
        // The rolling direction is the negated cross product of the steering and hinge axes, so it
        // follows the wheel when it is steered. A spin of forward / Radius is free rolling; more
        // or less than that is slip.
        MeVector3 h, s;
        MdtCarWheelGetHingeAxis(w->Joint, h);
        MdtCarWheelGetSteeringAxis(w->Joint, s);
        const float f[3] = {-(s[1] * h[2] - s[2] * h[1]), -(s[2] * h[0] - s[0] * h[2]), -(s[0] * h[1] - s[1] * h[0])};
        MdtBodySetLinearVelocity(w->Body, side * h[0] + forward * f[0], side * h[1] + forward * f[1],
                                 side * h[2] + forward * f[2]);
        MdtBodySetAngularVelocity(w->Body, spin * h[0], spin * h[1], spin * h[2]);
        // Marked by hand, because a wheel in the air is given full grip whatever its speed.
        w->Grounded = 1;
    }
    DRIVETRAIN *d = nullptr;
    float full = 0.0f;
};

TEST_F(CarDrive, ReleasedSteeringComesBackInAThirdOfASecondOnThePlayersCarAndAtOnceOnOthers)
{
    // The steering times below rest on this lock, so it is checked first.
    ASSERT_EQ(car->WheelAngleMax, 30.0f);
    car->SteerAngle = full;
    int steps = 0;
    // Comparing with exactly 0 works because the return stops at the centre instead of swinging
    // past it. The cap of 100 steps ends a return that never arrives.
    while (car->SteerAngle != 0.0f && steps < 100)
    {
        car->DriveStep(0.01f);
        ++steps;
    }
    EXPECT_NEAR(steps * 0.01f, 1.0f / 3.0f, 0.015f);
    // A car without a player centres in a single step, which also clears the stick value left in
    // AnalogSteer.
    car->playerDriven = 0;
    car->SteerAngle = -full;
    car->AnalogSteer = 0.7f;
    car->DriveStep(0.01f);
    EXPECT_EQ(car->SteerAngle, 0.0f);
    EXPECT_EQ(car->AnalogSteer, 0.0f);
    EXPECT_FLOAT_EQ(car->SteerLimit, full);

    // The key turns the wheels from the centre at 0.15 of its speed, a key
    // the other way first centres them; the stick sets the angle squared.
    car->SteerKey(1.0f);
    car->DriveStep(0.01f);
    EXPECT_FLOAT_EQ(car->SteerAngle, 0.15f * car->SteerSpeed * 1.57295f * 0.01f);
    // Had the first key's angle been kept, the two equal steps would cancel to 0; centring first
    // gives the full step the other way.
    car->SteerKey(-1.0f);
    car->DriveStep(0.01f);
    EXPECT_FLOAT_EQ(car->SteerAngle, -0.15f * car->SteerSpeed * 1.57295f * 0.01f);
    car->StopSteerKey();
    // The sign survives the squaring: -0.5 becomes -0.25 of the full lock, 7.5 of 30 degrees.
    car->SteerAxis(-0.5f);
    car->DriveStep(0.01f);
    EXPECT_FLOAT_EQ(car->SteerAngle, -0.25f * full);
}

TEST_F(CarDrive, TheLockNarrowsWithSpeed)
{
    // A straight line, 1 - 0.00375 * mph: at 100 it is 1 - 0.375 = 0.625. Reversing is not cut off
    // at 1, so -20 gives 1.075.
    const struct
    {
        float mph, s;
    } cases[] = {{0.0f, 1.0f}, {100.0f, 0.625f}, {200.0f, 0.25f}, {-20.0f, 1.075f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(CAR::SteerScale(c.mph), c.s) << c.mph;
}

TEST_F(CarDrive, TheRearWheelsHoldBrakeDriveOrDragByTheFirstRuleThatHolds)
{
    // The strengths and levels are all different, so each force in the table points to the one
    // rule that produced it.
    d->EngineStopped = 0;
    d->Automatic = 1;
    d->AxleSpeed = 3.0f;
    d->WheelTorque = -800.0f;
    car->BrakeStrength = 300.0f;
    car->BrakeLevel = 0.5f;
    car->AnalogBrake = 0.4f;
    // AxleSpeed counts turns, so three turns times two pi give about 18.85 radians.
    const float drive = 3.0f * 6.2831855f;
    // The forces follow from the values above: the hand brake is 3 * 300 = 900, the ramp brake 2.5
    // * 300 * 0.5 = 375, the pedal 300 * 0.4 = 120, and driving uses the size of the torque, 800.
    // A locked or stopped car is held with 1000 even under throttle.
    const struct
    {
        const char *what;
        int32_t gear;
        float mph;
        uint32_t bits, handbrake, locked, stopped;
        float speed, force;
    } cases[] = {
        {"rolling in first", kGearFirst, 5.0f, 0, 0, 0, 0, 0.0f, 50.0f},
        {"driving in first", kGearFirst, 12.0f, 0, 0, 0, 0, drive, 800.0f},
        {"slow with throttle", kGearFirst, 5.0f, kMoveDigitalThrottle, 0, 0, 0, drive, 800.0f},
        {"neutral rolling", kGearNeutral, 0.5f, 0, 0, 0, 0, 0.0f, 200.0f},
        {"neutral at rest", kGearNeutral, 0.005f, 0, 0, 0, 0, 0.0f, 0.0f},
        {"reverse", kGearReverse, -3.0f, kMoveDigitalThrottle, 0, 0, 0, -drive, 800.0f},
        {"hand brake", kGearFirst, 30.0f, kMoveBrake, 1, 0, 0, 0.0f, 900.0f},
        {"ramp brake", kGearFirst, 30.0f, kMoveBrake, 0, 0, 0, 0.0f, 375.0f},
        {"pedal", kGearFirst, 30.0f, kMoveAnalogBrake, 0, 0, 0, 0.0f, 120.0f},
        {"locked by the mode", kGearFirst, 30.0f, kMoveDigitalThrottle, 0, 1, 0, 0.0f, 1000.0f},
        {"engine stopped", kGearFirst, 30.0f, kMoveDigitalThrottle, 0, 0, 1, 0.0f, 1000.0f},
    };
    for (const auto &c : cases)
    {
        d->Gear = c.gear;
        d->MPH = c.mph;
        car->MoveBits = c.bits;
        car->FullBrakeFlag = c.handbrake;
        car->WheelsLocked = c.locked;
        d->EngineStopped = c.stopped;
        // Starting from -1, which no case expects, shows that RearMotor writes both values every
        // time.
        float speed = -1.0f, force = -1.0f;
        car->RearMotor(&speed, &force);
        EXPECT_FLOAT_EQ(speed, c.speed) << c.what;
        EXPECT_FLOAT_EQ(force, c.force) << c.what;
    }
}

TEST_F(CarDrive, AWheelOutOfItsTravelOrDriftedSidewaysIsPutBack)
{
    // Lets the car settle on its wheels before one of them is moved.
    for (int s = 0; s < 10; ++s)
        Frame();
    WHEEL *w = car->Wheels[1];
    const float high = MdtCarWheelGetSuspensionHighLimit(w->Joint), low = MdtCarWheelGetSuspensionLowLimit(w->Joint);
    // c is the height above the rest position at which the wheel should end. A sideways drift of
    // 0.2 puts it at the high limit, as does being too high; only a wheel too low goes to the low
    // limit.
    const struct
    {
        float offset[3];
        float c;
    } cases[] = {{{0.2f, 0.0f, 0.0f}, high}, {{0.0f, 0.0f, -0.2f}, high}, {{0.0f, -0.5f, 0.0f}, low},
                 {{0.0f, 0.5f, 0.0f}, high}};
    for (const auto &c : cases)
    {
        const MeVector3 local = {w->RestPosition[0] + c.offset[0], w->RestPosition[1] + c.offset[1],
                                 w->RestPosition[2] + c.offset[2]};
        MeVector3 world;
        // The offset is given in the car's own space, so it is turned into a world position here
        // and back again after the step for the check.
        MdtConvertPositionVector(car->body, local, nullptr, world);
        MdtBodySetPosition(w->Body, world[0], world[1], world[2]);
        car->DriveStep(0.01f);
        MeVector3 p, back;
        MdtBodyGetPosition(w->Body, p);
        MdtConvertPositionVector(nullptr, p, car->body, back);
        EXPECT_NEAR(back[0], w->RestPosition[0], 1e-4f);
        EXPECT_NEAR(back[1], w->RestPosition[1] + c.c, 1e-4f);
        EXPECT_NEAR(back[2], w->RestPosition[2], 1e-4f);
    }
}

TEST_F(CarDrive, TyreSlipSetsTheGripsTheContactsUse)
{
    d->EngineStopped = 0;
    // A recognisable value: it turns up again in SkidStart when the drive wheel starts to spin.
    d->EngineRPM = 60.0f;
    WHEEL *rear = car->Wheels[2], *front = car->Wheels[0];
    // Sliding sideways at 10 with 1 forward: a tenth of the side grip.
    Slide(rear, 10.0f, 1.0f, 1.0f / rear->Radius);
    Slide(front, 10.0f, 1.0f, 0.0f);
    car->TyreSlip();
    EXPECT_NEAR(rear->SideGrip, 0.1f, 1e-4f);
    EXPECT_EQ(rear->Skid, 1u);
    EXPECT_EQ(front->SideGrip, 1.0f);
    EXPECT_EQ(front->Skid, 1u);
    // TyreSlip clears the touch mark, so contacts have to set it again before the next pass.
    EXPECT_EQ(rear->Touched, 0u);
    // A police car's wheels keep their side grip whatever they do.
    car->IsPolice = 1;
    Slide(rear, 10.0f, 1.0f, 1.0f / rear->Radius);
    car->TyreSlip();
    EXPECT_EQ(rear->SideGrip, 1.0f);
    // Set back so that the cases below run under the ordinary rules.
    car->IsPolice = 0;
    // Sliding sideways without rolling nor spinning: no ratio, no NaN.
    Slide(rear, 6.0f, 0.0f, 0.0f);
    car->TyreSlip();
    EXPECT_TRUE(std::isfinite(rear->Grip));
    EXPECT_TRUE(std::isfinite(rear->SideGrip));
    // Slack does not fall below 0.1, even with no rolling and no spin to compare.
    EXPECT_GE(rear->Slack, 0.1f);
    // Spinning in place: the drive wheel skids and the skid start is taken.
    Slide(rear, 0.0f, 0.5f, 20.0f);
    // A spin of 20 against a forward speed of 0.5 is far more than rolling needs.
    car->TyreSlip();
    EXPECT_EQ(rear->Spin, 1u);
    EXPECT_LT(rear->Grip, d->RevLimit);
    EXPECT_EQ(car->SkidStart[2], 60.0f);
    // Rolling freely it grips again.
    Slide(rear, 0.0f, 5.0f, 5.0f / rear->Radius);
    car->TyreSlip();
    EXPECT_EQ(rear->Spin, 0u);
    EXPECT_NEAR(rear->Grip, 1.0f, 1e-4f);
    EXPECT_EQ(car->SkidStart[2], 117.0f);
    // Under the hand brake every wheel slides.
    car->FullBrakeFlag = 1;
    Slide(rear, 0.0f, 5.0f, 5.0f / rear->Radius);
    car->TyreSlip();
    EXPECT_EQ(rear->Skid, 1u);
    EXPECT_EQ(rear->SideGrip, 1.0f);
    // A wheel in the air grips fully.
    rear->Grounded = 0;
    car->TyreSlip();
    // Full grip replaces what the skid before it left, and the skid mark is cleared too.
    EXPECT_EQ(rear->Grip, 1.0f);
    EXPECT_EQ(rear->Skid, 0u);
}

TEST_F(CarDrive, ThePushGoesThroughTheContactPointDuringAContact)
{
    for (int s = 0; s < 10; ++s)
        Frame();
    d->Gear = kGearNeutral;
    // Marked by hand before each of the two steps, since TyreSlip clears the touch marks.
    for (WHEEL *w : car->Wheels)
        if (w)
            w->Touched = 1;
    car->DriveStep(0.01f);
    // Without a contact the push is applied 1 above the centre of mass, measured along the car's
    // own up axis.
    MeVector3 local = {car->CentreOfMass[0], car->CentreOfMass[1] + 1.0f, car->CentreOfMass[2]}, above;
    MdtConvertPositionVector(car->body, local, nullptr, above);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(car->PushPoint[k], above[k], 1e-4f) << k;
    for (WHEEL *w : car->Wheels)
        if (w)
            w->Touched = 1;
    // The flag makes the push use ContactPoint, which is taken over unchanged, so the comparison
    // can be exact.
    car->ContactThisStep = 1;
    const float contact[3] = {car->BodyPosition[0] + 1.0f, car->BodyPosition[1] - 0.3f, car->BodyPosition[2]};
    for (int k = 0; k < 3; ++k)
        car->ContactPoint[k] = contact[k];
    car->DriveStep(0.01f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(car->PushPoint[k], contact[k]) << k;
}

TEST_F(CarDrive, InTheAirThePitchAndRollControlsTurnTheCar)
{
    // The start position lifted by 30, high enough for the car to stay in the air through both
    // controls.
    VnMatrix high = car->StartMatrix;
    high.pos.y += 30.0f;
    car->ResetAt(-1, 0, &high);
    // OnGround is only brought up to date here, and the checks below need the car to be airborne.
    car->Update(0.01f);
    ASSERT_EQ(car->OnGround, 0u);
    car->PitchControl(1.0f);
    EXPECT_EQ(car->MoveBits & kMovePitchControl, kMovePitchControl);
    for (int s = 0; s < 10; ++s)
        scene.Step(0.01f);
    MeVector3 w;
    MdtBodyGetAngularVelocity(car->body, w);
    // The part of the turning that is about the car's right axis, which is the pitch rate however
    // the car is lying.
    const float aboutRight = w[0] * car->BodyRight[0] + w[1] * car->BodyRight[1] + w[2] * car->BodyRight[2];
    EXPECT_GT(aboutRight, 0.5f);
    EXPECT_GT(car->PitchTurned, 0.0f);
    car->StopPitchControl();
    EXPECT_EQ(car->MoveBits & kMovePitchControl, 0u);
    car->RollControl(-1.0f);
    // A new roll starts counting from 0. The count grows upwards although the control is -1, so it
    // measures the amount turned and not the side.
    EXPECT_EQ(car->RollTurned, 0.0f);
    for (int s = 0; s < 10; ++s)
        scene.Step(0.01f);
    EXPECT_GT(car->RollTurned, 0.0f);
    car->StopRollControl();
    EXPECT_EQ(car->RollAmount, 0.0f);
}

TEST_F(CarDrive, ItClimbsTheGearsOneByOneAndTheRampBrakeStopsIt)
{
    d->EngineStopped = 0;
    // Starts with the current gear and then takes each change, so the list is the order of shifts.
    std::vector<int32_t> gears = {d->Gear};
    for (int s = 0; s < 300; ++s)
    {
        car->Forward(1.0f);
        Frame();
        if (d->Gear != gears.back())
            gears.push_back(d->Gear);
        ASSERT_TRUE(std::isfinite(car->BodyPosition[0]));
    }
    ASSERT_GE(gears.size(), 3u);
    // Every entry is one above the last, which rules out both a skipped gear and a shift down
    // while accelerating.
    for (size_t i = 0; i < gears.size(); ++i)
        EXPECT_EQ(gears[i], kGearFirst + int32_t(i));
    EXPECT_GT(d->MPH, 50.0f);
    // An up axis above 0.99 means the car leans by no more than about 8 degrees.
    EXPECT_GT(car->BodyUp[1], 0.99f);
    // The ramp brake from there stops it within a few seconds.
    car->StopForward();
    int frames = 0;
    // The cap of 300 only ends the loop; the check after it asks for a stop within 150 frames.
    while (d->MPH > 0.5f && frames < 300)
    {
        // Called each frame because the brake builds up while it is held.
        car->BrakeRamp(1.0f);
        Frame();
        ++frames;
    }
    EXPECT_LT(frames, 150);
    EXPECT_GT(car->BodyUp[1], 0.99f);
}

TEST_F(CarDrive, TheHandBrakeLocksTheRearAndLetsItSlide)
{
    d->EngineStopped = 0;
    for (int s = 0; s < 90; ++s)
    {
        car->Forward(1.0f);
        Frame();
    }
    car->StopForward();
    car->FullBrake();
    for (WHEEL *w : car->Wheels)
        if (w)
            w->Touched = 1;
    car->DriveStep(0.01f);
    // The hand brake works through the hinge motors of the rear wheels only; the front ones are
    // left without force, yet all four wheels are marked as skidding.
    EXPECT_FLOAT_EQ(MdtCarWheelGetHingeMotorMaxForce(car->Wheels[2]->Joint), 3.0f * car->BrakeStrength);
    EXPECT_EQ(MdtCarWheelGetHingeMotorMaxForce(car->Wheels[0]->Joint), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(car->Wheels[i]->Skid, 1u) << i;
    // The push takes half the side grip off the rear.
    EXPECT_LE(car->Wheels[2]->SideGrip, 0.5f);
}
} // namespace

namespace
{
TEST_F(CarDrive, TheSpeedBonusRaisesTheTopSpeedAndAModesLimitReplacesIt)
{
    // The throttle opens only below the top speed.
    auto opens = [&](float mph) {
        d->MPH = mph;
        d->Throttle = 0.5f;
        d->Accelerate(1.0f, 0.01f, 0);
        return d->Throttle > 0.5f;
    };
    const float top = d->TopSpeed;
    EXPECT_TRUE(opens(top - 1.0f));
    EXPECT_FALSE(opens(top + 1.0f));
    // The bonus is worth 20: 19 over the normal top speed still opens the throttle and 21 does
    // not.
    car->SpeedBonus = 1;
    EXPECT_TRUE(opens(top + 19.0f));
    EXPECT_FALSE(opens(top + 21.0f));
    // SpeedBonus is still set, yet 26 is already too fast, so the 20 is not added to the mode's
    // own limit of 25.
    car->TopSpeedOverride = 1;
    car->UpgradedTopSpeed = 25.0f;
    EXPECT_TRUE(opens(24.0f));
    EXPECT_FALSE(opens(26.0f));
}
} // namespace
