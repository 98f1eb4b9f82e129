// The tractor unit built from the generated truck on the generated town:
// its creation with the log lines of each stage, its start on the cars'
// track, a drive through the gears in 0.01 s ticks with its frames on its
// bodies, the steering's first tick, and clean destruction after success
// and after each failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_tractor.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baframe.h"

namespace
{
using qvdatatest::Sample;

TEST_F(GeneratedTractor, CreateBuildsSixWheelsTheHitchAndTheChassisOnTheTracksStart)
{
    int32_t ok = 0;
    Make(truck, nullptr, &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(semi->WheelCount, 6);
    for (const char *line : {"Found Track", "Start pos ", "SUSP_BASE 3.600000", "Chassis Built", "Wheel karma Done",
                             "Joint limits 1799", "Created Car Object"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_NE(semi->HitchFrame, nullptr);
    EXPECT_NE(semi->HitchJoint, nullptr);
    EXPECT_FALSE(MdtConstraintIsEnabled(semi->HitchJoint));
    EXPECT_NEAR(semi->HalfHeight, 1.75f, 0.01f);
    EXPECT_NEAR(semi->AxleOffset, 0.0f, 1e-4f);
    for (int i = 0; i < semi->WheelCount; ++i)
        EXPECT_NEAR(semi->Wheels[i]->Radius, qvdata::kTractorWheelRadius, 0.01f) << i;
    EXPECT_NEAR(MdtCarWheelGetSuspensionReference(semi->Wheels[0]->Joint), -0.09f, 1e-5f);
    EXPECT_NEAR(MdtCarWheelGetSuspensionLowLimit(semi->Wheels[0]->Joint), -0.12f, 1e-5f);
    EXPECT_NEAR(MdtCarWheelGetSuspensionHighLimit(semi->Wheels[0]->Joint), 0.48f, 1e-5f);
    // On the track's first point, facing along it (+x), standing on its wheels.
    const auto first = qvdata::TrafficPoints()[0];
    const VnMatrix *m = VnFrameGetMatrix(semi->frame);
    EXPECT_NEAR(m->pos.x, first[0], 0.01f);
    EXPECT_NEAR(m->pos.z, first[2], 0.01f);
    EXPECT_NEAR(m->at.x, 1.0f, 1e-4f);
    EXPECT_NEAR(m->pos.y, qvdata::GroundHeight(first[0], first[2]) + semi->HalfHeight, 0.05f);
    EXPECT_EQ(semi->Drivetrain->EngineStopped, 1u);
}

TEST_F(GeneratedTractor, ItClimbsTheGearsOneByOneAndItsFramesFollowItsBodies)
{
    ASSERT_EQ(Make(truck)->WheelCount, 6) << ReadLog();
    semi->Drivetrain->Reset(0); // the engine starts, as a mode does
    int previous = semi->Drivetrain->Gear, highest = previous;
    float topMph = 0.0f;
    for (int f = 0; f < 30 * 12; ++f)
    {
        semi->Forward(1.0f);
        Frame();
        const int gear = semi->Drivetrain->Gear;
        if (gear > previous)
        {
            EXPECT_EQ(gear, previous + 1) << "frame " << f;
            std::printf("shift at %.2f s, %.1f mph, gear %d\n", (f + 1) / 30.0, double(semi->Drivetrain->MPH), gear);
        }
        previous = gear;
        highest = std::max(highest, gear);
        topMph = std::fmax(topMph, semi->Drivetrain->MPH);
        ASSERT_TRUE(std::isfinite(semi->Drivetrain->MPH));
    }
    EXPECT_GT(topMph, 25.0f);
    EXPECT_GE(highest, 5);
    EXPECT_LE(highest, 7);
    // The frame stands where the body is.
    MeVector3 p;
    MdtBodyGetPosition(semi->body, p);
    const VnMatrix *m = VnFrameGetMatrix(semi->frame);
    EXPECT_NEAR(m->pos.x, p[0], 1e-4f);
    EXPECT_NEAR(m->pos.y, p[1], 1e-4f);
    EXPECT_GT(m->pos.x, qvdata::TrafficPoints()[0][0] + 20.0f);
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
}

TEST_F(GeneratedTractor, TheFirstSteeringTickAndTheFrontJointsFollow)
{
    ASSERT_EQ(Make(truck)->WheelCount, 6) << ReadLog();
    semi->Drivetrain->Reset(0);
    semi->SteerKey(1.0f);
    scene.Step(0.01f);
    EXPECT_NEAR(semi->SteerAngle, 0.0015729f, 1e-6f);
    for (int i = 0; i < 100; ++i)
    {
        semi->SteerKey(1.0f);
        scene.Step(0.01f);
    }
    const float target = semi->SteerAngle;
    EXPECT_GT(target, 0.1f);
    for (int w = 0; w < 2; ++w)
    {
        const float g = MdtCarWheelGetSteeringAngle(semi->Wheels[w]->Joint);
        EXPECT_GT(g, 0.0f) << w;
        EXPECT_LE(g, target + 0.05f) << w;
        EXPECT_NEAR(g, target, 0.1f) << w;
    }
}

// The drive step's rules for the wheel motors and the steering, one step
// at the given speed and controls.
TEST_F(GeneratedTractor, TheDriveStepHoldsBrakesDrivesAndSteersByItsRules)
{
    ASSERT_EQ(Make(truck)->WheelCount, 6) << ReadLog();
    DRIVETRAIN *d = semi->Drivetrain;
    auto rear = [&] { return MdtCarWheelGetHingeMotorMaxForce(semi->Wheels[4]->Joint); };
    auto front = [&] { return MdtCarWheelGetHingeMotorMaxForce(semi->Wheels[0]->Joint); };
    auto step = [&](float mph) {
        d->MPH = mph;
        semi->DriveStep(0.01f);
    };
    // A stopped engine, then parked: every wheel held with 1000.
    step(3.0f);
    EXPECT_FLOAT_EQ(rear(), 1000.0f);
    EXPECT_FLOAT_EQ(front(), 1000.0f);
    d->Reset(0);
    semi->Parked = 1;
    semi->Forward(1.0f);
    step(3.0f);
    EXPECT_FLOAT_EQ(rear(), 1000.0f);
    EXPECT_FLOAT_EQ(MdtCarWheelGetHingeMotorSpeed(semi->Wheels[4]->Joint), 0.0f);
    semi->Parked = 0;
    semi->StopForward();
    // No throttle at 5 mph: the rear wheels brake with 100; at 12 mph in a
    // forward gear they are driven at the axle speed with their share.
    step(5.0f);
    EXPECT_FLOAT_EQ(rear(), 100.0f);
    EXPECT_FLOAT_EQ(front(), 0.0f);
    d->Gear = 3;
    step(12.0f);
    EXPECT_NEAR(rear(), 0.5f * std::fabs(d->WheelTorque), 1e-3f);
    // At idle the axle speed is cut to a tenth.
    const float idle = d->EngineRPM <= 1.1f * d->IdleRPM ? 0.1f : 1.0f;
    EXPECT_NEAR(MdtCarWheelGetHingeMotorSpeed(semi->Wheels[4]->Joint), std::fabs(d->AxleSpeed) * 6.28319f * idle,
                1e-3f);
    // At standstill without throttle the front wheels are held.
    step(0.5f);
    EXPECT_FLOAT_EQ(front(), 1.0e12f);
    // The high range below 20 mph: 5 % of the share (manual, so it stays).
    d->Automatic = 0;
    d->HighRange = 1;
    d->Gear = 9;
    semi->Forward(1.0f);
    step(15.0f);
    EXPECT_NEAR(rear(), 0.5f * 0.05f * std::fabs(d->WheelTorque), 1e-3f);
    step(20.0f);
    EXPECT_NEAR(rear(), 0.5f * std::fabs(d->WheelTorque), 1e-3f);
    d->Automatic = 1;
    d->HighRange = 0;
    semi->StopForward();
    // The opposite key snaps the angle to 0 first.
    semi->SteerAngle = 0.2f;
    semi->SteerKey(-1.0f);
    step(0.0f);
    EXPECT_NEAR(semi->SteerAngle, -0.0015729f, 1e-6f);
    semi->StopSteerKey();
    // A wheel no contact touched is in the air.
    for (int i = 0; i < semi->WheelCount; ++i)
    {
        semi->Wheels[i]->Grounded = 1;
        semi->Wheels[i]->Touched = 0;
    }
    step(0.0f);
    for (int i = 0; i < semi->WheelCount; ++i)
        EXPECT_EQ(semi->Wheels[i]->Grounded, 0u) << i;
}

// The boost counts only under the autopilot: the driven wheels then push
// with three times their share at 1.1 times the axle speed.
TEST_F(GeneratedTractor, TheBoostedAutopilotDrivesTheWheelsHarderAndFaster)
{
    ASSERT_EQ(Make(truck)->WheelCount, 6) << ReadLog();
    DRIVETRAIN *d = semi->Drivetrain;
    d->Reset(0);
    struct Case
    {
        uint32_t autoDrive, boost;
        float force, speed;
    } cases[] = {{0, 0, 1.0f, 1.0f}, {0, 1, 1.0f, 1.0f}, {1, 0, 1.0f, 1.0f}, {1, 1, 3.0f, 1.1f}};
    for (const Case &c : cases)
    {
        semi->AutoDrive = c.autoDrive;
        semi->AutoBoost = c.boost;
        semi->Forward(1.0f);
        d->Gear = 3;
        d->MPH = 30.0f;
        semi->DriveStep(0.01f);
        const float idle = d->EngineRPM <= 1.1f * d->IdleRPM ? 0.1f : 1.0f;
        const float share = 0.5f * std::fabs(d->WheelTorque);
        ASSERT_GT(share, 0.0f);
        EXPECT_NEAR(MdtCarWheelGetHingeMotorMaxForce(semi->Wheels[4]->Joint), c.force * share, 1e-3f * c.force * share)
            << c.autoDrive << c.boost;
        EXPECT_NEAR(MdtCarWheelGetHingeMotorSpeed(semi->Wheels[4]->Joint),
                    c.speed * std::fabs(d->AxleSpeed) * 6.28319f * idle, 1e-3f)
            << c.autoDrive << c.boost;
    }
    // Dropped anew on the track, the truck drives itself no more.
    semi->DropAtTrackPoint(0, 1, nullptr, nullptr);
    EXPECT_EQ(semi->AutoDrive, 0u);
    EXPECT_EQ(semi->AutoBoost, 0u);
}

// A mode's view that counts the out-of-fuel notices.
class FuelWatch : public CurrentModeView
{
  public:
    int notices = 0;
    void OutOfFuelNotice() override { ++notices; }
};

TEST_F(GeneratedTractor, ItRunsDryBrakesToRestAndTellsTheModeOnce)
{
    ASSERT_EQ(Make(truck)->WheelCount, 6) << ReadLog();
    FuelWatch watch;
    SetCurrentView(&watch);
    semi->Drivetrain->Reset(0);
    for (int f = 0; f < 30 * 3; ++f)
    {
        semi->Forward(1.0f);
        Frame();
    }
    ASSERT_GT(semi->Drivetrain->MPH, 10.0f);
    semi->Drivetrain->Fuel = 0.5f; // as a mode writes it
    for (int f = 0; f < 30 * 10; ++f)
    {
        semi->Forward(1.0f);
        Frame();
    }
    SetCurrentView(nullptr);
    EXPECT_EQ(semi->OutOfFuel, 1u);
    EXPECT_EQ(semi->OutOfFuelNoticed, 1u);
    EXPECT_EQ(watch.notices, 1);
    EXPECT_LT(std::fabs(semi->Drivetrain->MPH), 0.5f);
    // Refuelled, the notice is taken back on the next tick.
    semi->Drivetrain->Fuel = 1000.0f;
    scene.Step(0.01f);
    EXPECT_EQ(semi->OutOfFuel, 0u);
    EXPECT_EQ(semi->OutOfFuelNoticed, 0u);
}

TEST_F(GeneratedTractor, EachFailureOfCreateLeavesAClumpFreeTractorToDestroy)
{
    int32_t ok = 1;
    Make(root + "NoSuchTruck", nullptr, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Logged("ERROR::SEMI:Could not load models"));
    delete semi;
    semi = nullptr;
    // No track: the level folder without Objects/Cars.
    semi = new SEMI(&scene);
    EXPECT_EQ(semi->Create(root.c_str(), truck.c_str(), 1, 0, nullptr), 0);
    EXPECT_TRUE(Logged("Could not open stream"));
    delete semi;
    semi = nullptr;
    SCENE none;
    SEMI orphan(nullptr);
    EXPECT_EQ(orphan.Create(level.c_str(), truck.c_str(), 1, 0, nullptr), 0);
    EXPECT_TRUE(Logged("ERROR::SEMI:Create: Invalid Scene->GetWorld() or camera"));
}
} // namespace
