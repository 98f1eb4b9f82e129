// The computer-driven car on its track: the lead check, the stuck
// recovery, the look-ahead points, the tilt watch, the place BackOnTrack
// chooses and the angle the laws steer by.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"

namespace
{
class CarTrack : public GeneratedCar
{
  protected:
    void SetUp() override
    {
        GeneratedCar::SetUp();
        int32_t ok = 0;
        Make("", &ok, nullptr, -1.0f, nullptr, 0);
        ASSERT_EQ(ok, 1) << ReadLog();
        d = car->Drivetrain;
        d->EngineStopped = 0;
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        GeneratedCar::TearDown();
    }
    // A target `ahead` along the car's at row and `right` along its right.
    VnMatrix Target(float ahead, float right) const
    {
        VnMatrix t = *VnFrameGetMatrix(car->frame);
        const VnMatrix &m = *VnFrameGetMatrix(car->frame);
        t.pos = {m.pos.x + ahead * m.at.x + right * m.right.x, m.pos.y + ahead * m.at.y + right * m.right.y,
                 m.pos.z + ahead * m.at.z + right * m.right.z};
        return t;
    }
    bool Throttle() const { return (car->MoveBits & kMoveDigitalThrottle) != 0; }
    // One law A call toward a point 50 ahead, the controls cleared first.
    void LawA(float dt = 1.0f / 30.0f)
    {
        car->MoveBits = 0;
        car->AnalogBrake = car->AnalogSteer = 0.0f;
        const VnMatrix t = Target(50.0f, 0.0f);
        car->DriveToward(&t, dt, 0);
    }
    // The car's track replaced by a closed ring of `count` points whose
    // point `at` lies on the car.
    void RingThroughCar(int32_t count, int32_t at)
    {
        std::vector<VnV3d> points;
        const float r = 150.0f, pi = 3.14159265f;
        const float a0 = 2.0f * pi * float(at) / float(count);
        const float c[2] = {car->BodyPosition[0] - r * std::cos(a0), car->BodyPosition[2] - r * std::sin(a0)};
        for (int32_t i = 0; i < count; ++i)
        {
            const float a = 2.0f * pi * float(i) / float(count);
            points.push_back({c[0] + r * std::cos(a), car->BodyPosition[1], c[1] + r * std::sin(a)});
        }
        car->DestroyTrack();
        car->TrackSpline = VpSplineCreate(count, vpSPLINECLOSED, points.data());
        ASSERT_NE(car->TrackSpline, nullptr);
        car->TrackPointCount = count;
        car->TrackPoint = at;
    }
    DRIVETRAIN *d = nullptr;
    PlayerView view;
};

TEST_F(CarTrack, TheLeadCheckLiftsOffFarAheadOfThePlayerAbove50Mph)
{
    CAR player(&scene);
    view.player = &player;
    SetCurrentView(&view);
    const struct
    {
        float distance;
        int32_t carLap, playerLap, carPoint, playerPoint;
        float mph;
        bool throttle;
    } cases[] = {
        {301.0f, 2, 1, 10, 10, 60.0f, false}, // a lap ahead, far: coast
        {299.0f, 2, 1, 10, 10, 60.0f, true},  // near: full throttle
        {301.0f, 2, 1, 10, 10, 45.0f, true},  // below 50 mph it keeps going
        {301.0f, 1, 2, 10, 10, 60.0f, true},  // behind on laps
        {301.0f, 1, 1, 20, 10, 60.0f, false}, // laps equal: the greater point lifts off
        {301.0f, 1, 1, 10, 20, 60.0f, true},
        {301.0f, 1, 1, 15, 15, 60.0f, true}, // points equal: neither
    };
    for (const auto &c : cases)
    {
        for (int k = 0; k < 3; ++k)
            player.BodyPosition[k] = car->BodyPosition[k];
        player.BodyPosition[0] += c.distance;
        car->Lap = c.carLap;
        player.Lap = c.playerLap;
        car->TrackPoint = c.carPoint;
        player.TrackPoint = c.playerPoint;
        d->MPH = c.mph;
        LawA();
        EXPECT_EQ(Throttle(), c.throttle) << c.distance << " laps " << c.carLap << "/" << c.playerLap << " points "
                                          << c.carPoint << "/" << c.playerPoint << " at " << c.mph;
    }
    // Without a player's vehicle nothing is held back.
    view.player = nullptr;
    d->MPH = 60.0f;
    LawA();
    EXPECT_TRUE(Throttle());
}

TEST_F(CarTrack, RammedItDrivesForwardForTwoSecondsAndAgainstAWallItReversesSteeringAway)
{
    const float dt = 0.1f;
    for (int i = 0; i < 21; ++i)
    {
        car->HitBehind = 1;
        LawA(dt);
    }
    EXPECT_GT(car->RecoverTime, 0.0f);
    EXPECT_EQ(car->RecoverForward, 1u);
    EXPECT_EQ(car->StuckRecoveries, 1);
    // The hit stops: it keeps driving forward for 2 s, then drives again.
    car->HitBehind = 0;
    int recovering = 0;
    for (int i = 0; i < 30; ++i)
    {
        LawA(dt);
        recovering += car->RecoverTime > 0.0f ? 1 : 0;
        EXPECT_TRUE(Throttle());
    }
    EXPECT_NEAR(recovering * dt, 2.0f, 0.25f);

    // Touching a wall with the target to the right: reverse, wheel to the left.
    car->RecoverTime = car->StuckTime = 0.0f;
    const VnMatrix right = Target(30.0f, 30.0f);
    for (int i = 0; i < 22; ++i)
    {
        car->Touching = 1;
        car->MoveBits = 0;
        car->DriveToward(&right, dt, 0);
    }
    EXPECT_EQ(car->RecoverForward, 0u);
    EXPECT_EQ(d->Gear, kGearReverse);
    EXPECT_LT(car->AnalogSteer, 0.0f);
    EXPECT_EQ(car->StuckRecoveries, 2);
}

TEST_F(CarTrack, TheComputerLooksTwentyAheadToTheLastPointThePlayerTenAheadRound)
{
    RingThroughCar(100, 90);
    car->Update(1.0f / 30.0f);
    EXPECT_EQ(car->TrackPoint, 90);
    EXPECT_EQ(car->TrackLookAhead, 99);

    car->playerDriven = 1;
    RingThroughCar(100, 95);
    car->Update(1.0f / 30.0f);
    EXPECT_EQ(car->TrackPoint, 95);
    EXPECT_EQ(car->TrackLookAhead, 5);
}

TEST_F(CarTrack, LawBPutsATiltedCarBackAfterTwoSecondsAndLeavesALeaningOneAlone)
{
    const VnMatrix t = Target(50.0f, 0.0f);
    const float dt = 0.1f;
    const struct
    {
        float up[3];
        int32_t recovered;
    } cases[] = {{{0.8f, 0.6f, 0.0f}, 1}, {{0.5f, 0.85f, 0.0f}, 0}};
    for (const auto &c : cases)
    {
        car->TiltRecoveries = 0;
        car->UpsideDownTime = 0.0f;
        float upright = 0.0f;
        for (int i = 0; i < 25 && !car->TiltRecoveries; ++i)
        {
            for (int k = 0; k < 3; ++k)
                car->BodyUp[k] = c.up[k];
            car->DriveTowardPoint(&t, dt);
            upright = car->BodyUp[1];
        }
        EXPECT_EQ(car->TiltRecoveries, c.recovered) << c.up[0];
        if (c.recovered)
        {
            EXPECT_GT(upright, 0.999f);
            EXPECT_EQ(car->UpsideDownTime, 0.0f);
        }
    }
}

TEST_F(CarTrack, BackOnTrackFarAboveItsPointPutsItThereAndNearAboveLeavesItWhereItIs)
{
    const VnV3d point = car->TrackFrame.pos;
    for (float above : {150.0f, 50.0f})
    {
        car->BodyPosition[0] = point.x + 5.0f;
        car->BodyPosition[1] = point.y + above;
        car->BodyPosition[2] = point.z;
        car->BackOnTrack(-1);
        MeVector3 p;
        MdtBodyGetPosition(car->body, p);
        if (above > 100.0f)
        {
            EXPECT_NEAR(p[0], point.x, 1e-3f);
            EXPECT_NEAR(p[2], point.z, 1e-3f);
            // On the ground under the point (which floats 0.5 above it), at ride height.
            EXPECT_NEAR(p[1], point.y - 0.5f + car->RideHeight, 0.3f);
        }
        else
        {
            EXPECT_NEAR(p[0], point.x + 5.0f, 1e-3f);
            EXPECT_NEAR(p[1], point.y + above, 1e-3f);
        }
        EXPECT_GT(car->BodyUp[1], 0.999f);
        MeVector3 v;
        MdtBodyGetLinearVelocity(car->body, v);
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0f);
    }
}

TEST_F(CarTrack, AStraightTargetNeverBrakesOneBehindSteersFullLockAndBrakesAtSpeed)
{
    d->MPH = 100.0f;
    LawA();
    EXPECT_TRUE(Throttle());
    EXPECT_EQ(car->MoveBits & kMoveAnalogBrake, 0u);
    EXPECT_EQ(car->AnalogSteer, 0.0f);

    car->MoveBits = 0;
    const VnMatrix behind = Target(-50.0f, 0.0f);
    car->DriveToward(&behind, 1.0f / 30.0f, 0);
    EXPECT_FALSE(Throttle());
    EXPECT_NE(car->MoveBits & kMoveAnalogBrake, 0u);
    EXPECT_FLOAT_EQ(std::fabs(car->AnalogSteer), 1.0f);
    EXPECT_TRUE(std::isfinite(car->AnalogSteer));

    // Before the first drive step the limit is the wheel's largest angle;
    // a target on the car itself is straight ahead.
    car->SteerLimit = 0.0f;
    const VnMatrix on = Target(0.0f, 0.0f);
    car->MoveBits = 0;
    car->DriveTowardPoint(&on, 1.0f / 30.0f);
    EXPECT_EQ(car->AnalogSteer, 0.0f);
}
} // namespace
