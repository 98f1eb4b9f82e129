// The motorcycle: the wheelie ramp, the switchable atomic, the leaning
// tyre, turning on the spot, the lean and wheelie torques, the drawn lean,
// the three crash triggers and the crash's 3 s, and its crash test serving
// only motorcycles.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/generated_mini.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using MotorcycleTest = GeneratedMini<MOTORCYCLE>;

float Heading(MdtBodyID body)
{
    VnMatrix m;
    BodyToMatrix(&m, body);
    return GetHeadingDegrees(&m);
}
} // namespace

TEST_F(MotorcycleTest, TheBoostRampsTheWheelieAndItsReleaseDropsIt)
{
    MOTORCYCLE b(&scene);
    b.frameTime = 0.01f;
    for (int i = 0; i < 25; ++i)
        b.StartBoost();
    EXPECT_NEAR(b.WheelieRamp, 0.5f, 1e-5f);
    EXPECT_EQ(b.WheelieOn, 1u);
    for (int i = 0; i < 25; ++i)
        b.StartBoost();
    EXPECT_NEAR(b.WheelieRamp, 1.0f, 1e-5f);
    b.StartBoost();
    EXPECT_EQ(b.WheelieRamp, 1.0f);
    b.StopBoost();
    EXPECT_EQ(b.WheelieRamp, 0.0f);
    EXPECT_EQ(b.WheelieOn, 0u);
}

TEST_F(MotorcycleTest, TheSwitchableAtomicComesByTheFoldersLastName)
{
    const struct
    {
        const char *folder;
        int32_t index;
    } cases[] = {{"Data/Models/Trucks/Bike1", 43}, {"Data\\Models\\Trucks\\Bike1", 43}, {"Trucks/Bike1/", 43},
                 {"Data/Models/Trucks/Bike2", 39}, {"Bike1/Models/Bike2", 39},          {"", 39}};
    for (const auto &c : cases)
        EXPECT_EQ(MOTORCYCLE::SwitchAtomicIndex(c.folder), c.index) << c.folder;
    Make(qvdata::kBikeFolder, 6);
    ASSERT_NE(v->SwitchAtomic, nullptr);
    EXPECT_EQ(v->SwitchAtomic, MOTORCYCLE::GetAtomicByIndex(v->clump, 43));
    EXPECT_EQ(MOTORCYCLE::GetAtomicByIndex(v->clump, VpClumpGetNumAtomics(v->clump)), nullptr);
    EXPECT_NE(MOTORCYCLE::GetAtomicByIndex(v->clump, VpClumpGetNumAtomics(v->clump) - 1), nullptr);
    v->HideAtomic();
    EXPECT_EQ(VpAtomicGetFlags(v->SwitchAtomic), 0);
    v->Show();
    EXPECT_EQ(VpAtomicGetFlags(v->SwitchAtomic), 0);
    // Shown again, it stays shown through the next Show.
    v->ShowAtomic();
    v->Show();
    EXPECT_EQ(VpAtomicGetFlags(v->SwitchAtomic), 5);
    // Without the atomic both do nothing.
    VpAtomic *kept = v->SwitchAtomic;
    v->SwitchAtomic = nullptr;
    v->HideAtomic();
    EXPECT_EQ(v->SwitchAtomicShown, 1u);
    EXPECT_EQ(VpAtomicGetFlags(kept), 5);
    v->SwitchAtomic = kept;
}

TEST_F(MotorcycleTest, ALeaningTyreKeepsSomeGripUpToThreeTenths)
{
    const struct
    {
        float lean;
        float slip;
        bool grips;
    } cases[] = {{0.3f, 0.1f, true}, {0.31f, 100.0f, false}};
    for (const auto &c : cases)
    {
        float slip, primary, secondary;
        bool grips;
        // Sloped ground (flatness 0.7) makes the lean count.
        MOTORCYCLE::TyreParams(c.lean, 0.2f, 0.7f, 1.0f, 1.0f, 1.0f, &slip, &primary, &secondary, &grips);
        EXPECT_FLOAT_EQ(slip, c.slip) << c.lean;
        EXPECT_EQ(grips, c.grips) << c.lean;
        EXPECT_FLOAT_EQ(primary, c.grips ? 1.0f - c.lean : 0.0f) << c.lean;
    }
    float slip, primary, secondary;
    bool grips;
    MOTORCYCLE::TyreParams(0.5f, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f, &slip, &primary, &secondary, &grips);
    EXPECT_FLOAT_EQ(slip, 0.00001f);
    EXPECT_FLOAT_EQ(secondary, 1.1f);
}

TEST_F(MotorcycleTest, TorquesAndTheDrawnLeanFollowSpeedAndSteering)
{
    const struct
    {
        float mph, steer, torque;
    } lean[] = {{10.0f, 0.5f, 1000.0f}, {30.0f, 0.45f, 2500.0f}, {5.0f, 0.5f, 500.0f}, {-10.0f, -0.5f, -1000.0f}};
    for (const auto &c : lean)
        EXPECT_FLOAT_EQ(MOTORCYCLE::LeanTorque(c.mph, c.steer), c.torque) << c.mph;
    EXPECT_FLOAT_EQ(MOTORCYCLE::WheelieTorque(20.0f, 1.0f), 5000.0f);
    EXPECT_FLOAT_EQ(MOTORCYCLE::WheelieTorque(10.0f, 1.0f), 3000.0f);
    EXPECT_NEAR(MOTORCYCLE::DrawnLean(0.2f, 100.0f, 100.0f), 17.17f, 0.01f);
    EXPECT_EQ(MOTORCYCLE::DrawnLean(0.2f, 50.0f, 0.0f), 0.0f);
    EXPECT_TRUE(MOTORCYCLE::SpeedCrash(30.0f, 61.0f));
    EXPECT_FALSE(MOTORCYCLE::SpeedCrash(30.0f, 60.0f));
    EXPECT_FALSE(MOTORCYCLE::SpeedCrash(25.0f, 80.0f));
}

TEST_F(MotorcycleTest, StandingWithASteerKeyItTurnsOnTheSpot)
{
    Make(qvdata::kBikeFolder, 6);
    Settle(30);
    // Each frame's update turns it by dt x 30 degrees; a second of frames
    // adds up to 30 (the ticks between settle the wheels).
    float turned = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        v->SteerKey(1.0f);
        for (int t = 0; t < 3; ++t)
            scene.Step(0.01f);
        const float before = Heading(v->body);
        v->Update(1.0f / 30.0f);
        float step = Heading(v->body) - before;
        if (step > 180.0f)
            step -= 360.0f;
        if (step < -180.0f)
            step += 360.0f;
        // The first update also sets it upright at its heading.
        if (i > 0)
        {
            EXPECT_NEAR(step, 1.0f, 0.05f) << i;
            turned += step;
        }
    }
    EXPECT_NEAR(turned, 29.0f, 1.0f);
    EXPECT_GT(v->BodyUp[1], 0.99f);
    EXPECT_EQ(v->SteerAngle, 0.0f);
    for (int32_t i = 0; i < 2; ++i)
    {
        MeVector3 p;
        MdtBodyGetPosition(v->Wheels[i]->Body, p);
        const float dx = p[0] - v->BodyPosition[0], dz = p[2] - v->BodyPosition[2];
        EXPECT_LT(std::sqrt(dx * dx + dz * dz), 1.0f) << i;
    }
    EXPECT_EQ(v->CrashTimer, 0.0f);
}

TEST_F(MotorcycleTest, OnItsSideItCrashesUnlessASteerKeyIsHeld)
{
    Make(qvdata::kBikeFolder, 6);
    Frame();
    for (bool held : {true, false})
    {
        VnMatrix *m = VnFrameGetMatrix(v->frame);
        m->up = {0.954f, 0.3f, 0.0f};
        if (held)
            v->SteerKey(1.0f);
        else
            v->StopSteerKey();
        v->Update(0.01f);
        EXPECT_EQ(v->CrashTimer > 0.0f, !held) << held;
    }
    EXPECT_FALSE(v->DriverActor->inWorld);
}

TEST_F(MotorcycleTest, ACrashLastsThreeSecondsWithoutControlThenStandsUpright)
{
    Make(qvdata::kBikeFolder, 6);
    Settle(10);
    v->StartCrash(true);
    int frames = 0;
    while (v->CrashTimer > 0.0f && frames < 100)
    {
        v->Forward(1.0f);
        v->SteerKey(1.0f);
        for (int i = 0; i < 3; ++i)
        {
            scene.Step(0.01f);
            EXPECT_EQ(v->MoveBits, 0u);
        }
        v->Update(0.25f);
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    EXPECT_TRUE(Logged("Motorcycle upright"));
    EXPECT_TRUE(v->DriverActor->inWorld);
    EXPECT_EQ(v->DriverActor->currentIndex, 0);
    EXPECT_FALSE(v->CrashActor && v->CrashActor->inWorld);
}

TEST_F(MotorcycleTest, ASpeedCrashDetachesTheWheelsAgainAtItsEnd)
{
    Make(qvdata::kBikeFolder, 6);
    Settle(5);
    v->PreviousSpeed = 30.0f;
    v->Drivetrain->MPH = 61.0f;
    v->Update(0.01f);
    EXPECT_GT(v->CrashTimer, 0.0f);
    EXPECT_EQ(v->DriverActor->currentIndex, 3);
    EXPECT_EQ(v->Wheels[0]->Detached, 0u);
    for (int i = 0; i < 20 && v->CrashTimer > 0.0f; ++i)
        v->Update(0.25f);
    EXPECT_EQ(v->CrashTimer, 0.0f);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(v->Wheels[i]->Detached, 1u) << i;
        EXPECT_EQ(VnFrameGetParent(v->Wheels[i]->Frame), nullptr) << i;
    }
}

TEST_F(MotorcycleTest, ItsCrashTestLeavesOtherVehiclesAlone)
{
    Make(qvdata::kBikeFolder, 6);
    FORKLIFT *fork = new FORKLIFT(&scene);
    ASSERT_EQ(fork->CreateVehicle(level.c_str(), qvdatatest::Sample().Path(qvdata::kForkFolder).c_str(), 0, 5), 1);
    MdtContact side = {};
    side.geom.normal[0] = 1.0f;
    MdtContactParamsReset(&side.params);
    McdContact cc = {};
    for (VEHICLE *target : {static_cast<VEHICLE *>(fork), static_cast<VEHICLE *>(v)})
    {
        McdModelPair pair = {target->model, nullptr, &cc, 1};
        target->velocity[0] = 60.0f;
        target->Touching = 0;
        EXPECT_EQ(MOTORCYCLE::ChassisGroundContact(&pair, &cc, &side), 1);
        EXPECT_EQ(target->Touching, 1u);
    }
    EXPECT_GT(v->CrashTimer, 0.0f);
    delete fork;
}

// Ridden at a walking pace at full lock into the kerb (as the play
// runner's `drive` takes a sharp corner), the front wheel climbs it and
// the lower box rides the road and the kerb's edge. The street's triangles
// report the points on their shared edges twice over; the solver must not
// be handed both (it fails with "LCP internal error", and the bike stops
// dead against the kerb).
TEST_F(MotorcycleTest, AtFullLockIntoAKerbItsBoxLeavesTheSolverSound)
{
    Make(qvdata::kBikeFolder, 6);
    // In the street z = 144, 3 m from the south kerb (z = 136), facing
    // east along it.
    VnMatrix at = v->StartMatrix;
    at.pos.y += qvdata::GroundHeight(160.0f, 139.0f) - qvdata::GroundHeight(at.pos.x, at.pos.z);
    at.pos.x = 160.0f;
    at.pos.z = 139.0f;
    ASSERT_EQ(v->ResetAt(0, 0, &at), 1);
    Settle(30);
    bool forward = false, steering = false;
    float nearest = 1e9f;
    for (int f = 0; f < 240; ++f)
    {
        // 1.5 m/s, the left key held until the wheel is at 0.5 rad.
        MeVector3 vel;
        MdtBodyGetLinearVelocity(v->body, vel);
        const bool go = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]) < 1.5f;
        const bool steer = -v->SteerAngle < 0.5f;
        if (go != forward)
            go ? v->Forward(1.0f) : v->StopForward();
        if (steer != steering)
            steer ? v->SteerKey(1.0f) : v->StopSteerKey();
        forward = go, steering = steer;
        for (int i = 0; i < 6; ++i)
            scene.Step(0.01f);
        v->Update(0.1f);
        nearest = std::fmin(nearest, v->BodyPosition[2]);
        ASSERT_LT(std::fabs(v->Drivetrain->MPH), 10.0f) << f;
    }
    // It went up the kerb on its circles.
    EXPECT_LT(nearest, 136.7f);
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
    EXPECT_EQ(v->CrashTimer, 0.0f);
}

