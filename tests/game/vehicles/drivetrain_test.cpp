// The tractor's drivetrain, controls and data file without a scene: the
// engine's formulas, the two ranges, the nitro and the fuel, the controls'
// bits and thresholds, and the data file's defaults and limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/ForkDrivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/SemiDrivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/Wheel.h"

namespace
{
// A tractor without a model: its drivetrain read from a data file (none by
// default), two grounded driven wheels.
class Tractor : public ::testing::Test
{
  protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, where deleting
    // the still null semi does nothing.
    void SetUp() override
    {
        // mkdtemp writes the unique suffix over the six X's in place, so this has to be a writable
        // array.
        char pattern[] = "/tmp/qvtractorXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        semi = new SEMI(nullptr);
        semi->Drivetrain = new SEMIDRIVETRAIN(semi, semi, 1);
        semi->WheelCount = 4;
        for (int i = 0; i < 4; ++i)
        {
            semi->Wheels[i] = new WHEEL(semi);
            semi->Wheels[i]->Grounded = 1;
        }
    }
    void TearDown() override
    {
        delete semi;
        std::filesystem::remove_all(dir);
    }
    // With no text nothing is written, so in a fresh directory the read meets a missing path and
    // must still return 1. The unnamed stream closes at the end of its statement, before
    // VehicleData::Read opens the file.
    void Read(const std::string &dat = "")
    {
        const std::string path = dir + "/Car.dat";
        if (!dat.empty())
            std::ofstream(path) << dat;
        std::snprintf(semi->DataPath, sizeof semi->DataPath, "%s", path.c_str());
        ASSERT_EQ(VehicleData::Read(semi, VehicleKind::Tractor), 1);
    }
    DRIVETRAIN &D() { return *semi->Drivetrain; }
    // Full digital throttle at a held road speed for `seconds`.
    void Hold(float mph, float seconds)
    {
        // Adding 0.5 rounds to whole steps of 0.01 s: 0.05 s gives 5. MPH is set before each step
        // so that no change from the last one carries over.
        for (int i = 0; i < int(seconds * 100.0f + 0.5f); ++i)
        {
            D().MPH = mph;
            D().Accelerate(1.0f, 0.01f, 0);
        }
    }
    std::string dir;
    SEMI *semi = nullptr;
};

TEST_F(Tractor, NoDataFileGivesTheDefaults)
{
    Read();
    EXPECT_FLOAT_EQ(D().MaxRPM, 125.0f);
    EXPECT_FLOAT_EQ(D().PeakRPM, 56.666668f);
    EXPECT_FLOAT_EQ(D().IdleRPM, 12.5f);
    EXPECT_FLOAT_EQ(D().TorqueBase, 171.0f);
    EXPECT_FLOAT_EQ(D().FuelRate, 0.7f);
    EXPECT_EQ(D().EngineStopped, 1u);
    EXPECT_FLOAT_EQ(semi->BrakeStrength, 350.0f);
    EXPECT_FLOAT_EQ(D().TopSpeed, 115.0f);
    EXPECT_FLOAT_EQ(D().GearRatio[13], 0.6f);
    EXPECT_FLOAT_EQ(D().GearChange[7], 44.0f);
}

TEST_F(Tractor, SteerSpeedIsCappedMassIsGuardedAndValuesAreCutToFifteenCharacters)
{
    // 17 characters: the exponent is cut off.
    Read("[Wheel]\nSteer Speed=3.5\n[Chassis]\nMass=-5\nTorque=12345.678901234e2\nTop Speed=0x40\n"
         "Final Drive=inf\nPiston Push=12abc\n");
    EXPECT_FLOAT_EQ(semi->SteerSpeed, 2.0f);
    EXPECT_FLOAT_EQ(semi->mass, 100.0f);
    EXPECT_FLOAT_EQ(D().Torque, 12345.678901234f);
    // The hexadecimal 0x40 reads as 0, not 64, and inf as 0 too, while 12abc keeps its leading
    // number.
    EXPECT_FLOAT_EQ(D().TopSpeed, 0.0f);
    EXPECT_FLOAT_EQ(D().FinalDrive, 0.0f);
    EXPECT_FLOAT_EQ(D().PistonPush, 12.0f);
    Read("[Wheel]\nSteer Speed=1.5\n");
    EXPECT_FLOAT_EQ(semi->SteerSpeed, 1.5f);
}

TEST_F(Tractor, TorqueAtOneHundredInSecondGear)
{
    Read();
    D().Gear = 3;
    D().EngineRPM = 100.0f;
    EXPECT_NEAR(D().ComputeTorque(), 296.4f, 1e-3f);
    // One overall ratio of 7.65 links the three results: 296.4 x 7.65 = 2267.46 for the torque and
    // 100 / 7.65 = 13.0719 for the axle speed.
    EXPECT_NEAR(D().WheelTorque, 2267.46f, 1e-2f);
    EXPECT_NEAR(D().AxleSpeed, 13.0719f, 1e-4f);
}

TEST_F(Tractor, ZeroDataValuesNeverDivide)
{
    Read("[Chassis]\nMax RPM=0\nPeak RPM=0\nFinal Drive=0\nTop Speed=0\nAuto Gear Second=0\n");
    D().Reset(0);
    D().Gear = 3;
    D().EngineRPM = 50.0f;
    D().ComputeTorque();
    D().ComputeEngineSpeed(1.0f, 0.01f);
    D().Accelerate(1.0f, 0.01f, 0);
    D().Coast(0.01f);
    D().Update(0.01f);
    // A float division by zero need not stop the program but leaves an infinity or NaN, so the
    // results are tested for it after the calls.
    for (float v : {D().EngineRPM, D().WheelTorque, D().AxleSpeed, D().RPMFeedback, D().Throttle, D().Fuel})
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Tractor, TheLowRangeStopsAtSeventhAndTheHighRangeTakesOverOnGearUp)
{
    Read();
    D().Reset(0);
    int previous = D().Gear;
    for (float mph = 0.0f; mph < 100.0f; mph += 1.0f)
    {
        // Two steps for each mile an hour: within them the gear may climb by one at most, while a
        // drop is not limited.
        Hold(mph, 0.02f);
        EXPECT_LE(D().Gear - previous, 1) << mph;
        previous = D().Gear;
    }
    EXPECT_EQ(D().Gear, 7);
    semi->GearUp();
    EXPECT_EQ(D().HighRange, 1u);
    EXPECT_EQ(D().Gear, 8);
    Hold(60.0f, 0.05f);
    EXPECT_EQ(D().Gear, 10);
    // Below 25 mph a tenth of the torque, below 20 the low range again.
    D().MPH = 22.0f;
    D().ComputeTorque();
    const float cut = D().WheelTorque;
    // Only the range flag is changed between the two calls, so the ratio of the torques shows the
    // cut alone.
    D().HighRange = 0;
    D().ComputeTorque();
    EXPECT_NEAR(cut, 0.1f * D().WheelTorque, 1e-3f);
    D().HighRange = 1;
    Hold(19.0f, 0.01f);
    EXPECT_EQ(D().HighRange, 0u);
    semi->GearDown();
    EXPECT_EQ(D().HighRange, 0u);
}

TEST_F(Tractor, AnEmptyTankCoastsTheEngineDown)
{
    Read();
    D().Reset(0);
    D().EngineRPM = 80.0f;
    D().Fuel = 0.0f;
    Hold(10.0f, 1.0f);
    // The coasting rate of first gear above 5 mph: 0.9 x 5 a second.
    EXPECT_NEAR(D().EngineRPM, 80.0f - 4.5f, 0.01f);
}

TEST_F(Tractor, TheTractorBurnsFuelOnlyWhileMoving)
{
    Read();
    D().Reset(0);
    D().Gear = 3;
    D().EngineRPM = 60.0f;
    D().MPH = 0.5f;
    D().Update(1.0f);
    EXPECT_FLOAT_EQ(D().Fuel, 1000.0f);
    D().MPH = 10.0f;
    D().Update(1.0f);
    // 60 / 125 is 0.48, and times the default rate 0.7 and 3.4 that is 1.1424 burnt in this one
    // second.
    EXPECT_NEAR(D().Fuel, 1000.0f - 60.0f / 125.0f * 0.7f * 3.4f, 1e-3f);
}

TEST(Drivetrain, ThePlainGearboxStopsAtFifthAndTheNitroCools)
{
    DRIVETRAIN d(nullptr, 1);
    d.SetEngine(20.0f, 380.0f, 125.0f, 56.7f, 900.0f, 2.25f, 85.0f);
    d.Reset(0);
    for (int g = 0; g < 7; ++g)
        d.GearChange[g] = 10.0f * g, d.GearRatio[g] = 1.0f, d.EngineFriction[g] = 0.5f;
    d.Gear = 6;
    // 200 mph is past every threshold in the table, which runs from 0 to 60, and the gear must
    // still stay at 6.
    d.MPH = 200.0f;
    d.Accelerate(1.0f, 0.01f, 0);
    EXPECT_EQ(d.Gear, 6);
    // 2 s of boost: a 2 s cool-down.
    for (int i = 0; i < 200; ++i)
    {
        // The request has to be renewed before each update: the single update after this loop,
        // made without one, ends the boost and starts the cooling.
        d.RequestNitro();
        d.Update(0.01f);
    }
    d.Update(0.01f);
    EXPECT_EQ(d.NitroCooling, 1u);
    EXPECT_NEAR(d.NitroCooldown, 2.0f - 0.01f, 0.02f);
    // A request made while cooling is ignored and leaves no flag behind.
    d.RequestNitro();
    EXPECT_EQ(d.NitroRequest, 0u);
    for (int i = 0; i < 200; ++i)
        d.Update(0.01f);
    EXPECT_EQ(d.NitroCooling, 0u);
    // Held: the boost ends after 5 s with a 5 s cool-down.
    for (int i = 0; i < 510 && !d.NitroCooling; ++i)
    {
        // 510 updates are a little over 5 s, which allows for float rounding. Leaving the loop
        // once cooling starts lets the cooldown be read before it runs down.
        d.RequestNitro();
        d.Update(0.01f);
    }
    EXPECT_EQ(d.NitroCooling, 1u);
    EXPECT_NEAR(d.NitroCooldown, 5.0f, 0.011f);
}

TEST(Drivetrain, TheForkliftReadsItsLoadThroughItsPointer)
{
    // The drivetrain keeps this address, not the value, so changing the flag later moves the
    // friction scale from 25 to 40. Declared first, the flag outlives the drivetrain.
    uint32_t loaded = 0;
    FORKDRIVETRAIN d(nullptr, &loaded, 1);
    d.SetEngine(20.0f, 380.0f, 125.0f, 56.7f, 900.0f, 2.25f, 115.0f);
    d.Reset(0);
    d.Accelerate(1.0f, 0.01f, 0);
    EXPECT_FLOAT_EQ(d.FrictionScale, 25.0f);
    loaded = 1;
    d.Accelerate(1.0f, 0.01f, 0);
    EXPECT_FLOAT_EQ(d.FrictionScale, 40.0f);
}

TEST_F(Tractor, ControlsSetTheirBitsAndKeepOrCancelTheCruise)
{
    Read();
    D().Reset(0);
    semi->SteerAxis(0.05f);
    EXPECT_EQ(semi->MoveBits & kMoveAnalogSteer, 0u);
    semi->SteerAxis(0.0501f);
    EXPECT_NE(semi->MoveBits & kMoveAnalogSteer, 0u);
    semi->UseBoost();
    semi->Throttle(0.1f);
    EXPECT_EQ(semi->CruiseOn, 1u);
    // The limit for ending the cruise lies between these two inputs: 0.1 keeps it and 0.2 cancels
    // it.
    semi->Throttle(0.2f);
    EXPECT_EQ(semi->CruiseOn, 0u);
    // Rolling back faster than 10 mph, the forward key brakes.
    D().Gear = kGearReverse;
    D().MPH = -11.0f;
    semi->Forward(1.0f);
    EXPECT_NE(semi->MoveBits & kMoveBrake, 0u);
    EXPECT_EQ(semi->MoveBits & kMoveDigitalThrottle, 0u);
    D().MPH = -9.0f;
    semi->Forward(1.0f);
    EXPECT_EQ(D().Gear, kGearFirst);
    EXPECT_EQ(semi->MoveBits & kMoveBrake, 0u);
    semi->StopForward();
    D().MPH = 1.5f;
    semi->Reverse(1.0f);
    EXPECT_NE(semi->MoveBits & kMoveBrake, 0u);
    D().MPH = 0.5f;
    semi->Reverse(1.0f);
    EXPECT_EQ(D().Gear, kGearReverse);
    // The ramp rises by the physics step's length.
    semi->ReleaseBrake();
    semi->frameTime = 0.01f;
    for (int i = 0; i < 50; ++i)
        semi->BrakeRamp(7.0f);
    // 50 steps of 0.01 add 0.5. The argument is 7 here and 0 in the next loop, yet both give the
    // same rise.
    EXPECT_NEAR(semi->BrakeLevel, 0.5f, 1e-5f);
    for (int i = 0; i < 50; ++i)
        semi->BrakeRamp(0.0f);
    EXPECT_NEAR(semi->BrakeLevel, 1.0f, 1e-5f);
}

TEST(Track, TheLookAheadWrapsOnShortTracksAndAnEmptyTrackHasNone)
{
    EXPECT_EQ(TrackPointAhead(3, 20, 48), 23);
    EXPECT_EQ(TrackPointAhead(40, 20, 48), 12);
    // 5 + 20 is 25, which is 4 on a track of 7 points. Subtracting the count only once would leave
    // 18, past the end.
    EXPECT_EQ(TrackPointAhead(5, 20, 7), 4);
    EXPECT_EQ(TrackPointAhead(5, 20, 0), 0);
}

TEST(Steering, TheLockFollowsAtMostOnePointEightLimitsATickWithoutOvershoot)
{
    // L is about 0.00914, so one tick may move the lock by 1.8 x 0.00914 = 0.01645. The gap from
    // 0.2995 to 0.3 is smaller, so that step lands on the target.
    const float L = 30.0f * kDegToRad * kDegToRad;
    EXPECT_NEAR(SEMI::SteeringLockStep(0.0f, 0.3f, L), 1.8f * L, 1e-7f);
    EXPECT_FLOAT_EQ(SEMI::SteeringLockStep(0.2995f, 0.3f, L), 0.3f);
    EXPECT_NEAR(SEMI::SteeringLockStep(0.0f, -0.3f, L), -1.8f * L, 1e-7f);
    EXPECT_NEAR(1.8f * L / 0.01f, 1.65f, 0.01f);
}

TEST(Suspension, TheGeneratedFrontWheelAndTheRefusedLoads)
{
    float k = 0, d = 0;
    ASSERT_EQ(SuspensionValues(-49.05f, 62.5f, 0.6f, 0.7f, 0.3f, &k, &d), 1);
    // 49.05 x 62.5 is 3065.625, and over 0.09 that is 34062.5. The damping matches 0.7 x the
    // square root of 34062.5 x 62.5, which is 0.7 x 1459.08.
    EXPECT_NEAR(k, 34062.5f, 0.5f);
    EXPECT_NEAR(d, 1021.35f, 0.05f);
    EXPECT_EQ(SuspensionValues(-49.05f, 0.0f, 0.6f, 0.7f, 0.3f, &k, &d), 0);
    EXPECT_EQ(SuspensionValues(-49.05f, -3.0f, 0.6f, 0.7f, 0.3f, &k, &d), 0);
    EXPECT_EQ(SuspensionValues(-49.05f, 62.5f, 0.6f, 0.7f, 0.0f, &k, &d), 0);
    // NaN compares false with every number, so a test for a load at or below 0 would not catch it
    // by itself.
    EXPECT_EQ(SuspensionValues(-49.05f, NAN, 0.6f, 0.7f, 0.3f, &k, &d), 0);
}
} // namespace
