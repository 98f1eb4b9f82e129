// The shared self-driving laws: the steering angle (and its mends for a
// target on the vehicle and a limit not yet set), the throttle and brake by
// speed, the dead band, the stuck recovery, the tilt watch and the forward
// search of the track.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/VehicleSteering.h"
#include "vnsdk/src/baframe.h"

namespace
{
// A vehicle that records the controls the laws give it.
class Controlled : public VEHICLE
{
  public:
    Controlled() : VEHICLE(nullptr) {}
    void Forward(float a) override { forward = a; }
    void StopForward() override { forward = 0.0f; }
    void Reverse(float a) override { reverse = a; }
    void BrakeAxis(float b) override { brake = b; }
    void SteerAxis(float s) override { steer = s; }
    void StopSteerKey() override {}
    float forward = -1.0f, reverse = 0.0f, brake = 0.0f, steer = -9.0f;
};

// The vehicle at the origin facing +z (right = +x); a target `deg` degrees
// to the right at 50.
void Frames(VnMatrix &self, VnMatrix &target, float deg)
{
    VnMatrixSetIdentity(&self);
    self.right = {1, 0, 0};
    self.up = {0, 1, 0};
    self.at = {0, 0, 1};
    self.pos = {0, 0, 0};
    target = self;
    const float r = deg * 3.14159265f / 180.0f;
    target.pos = {50.0f * std::sin(r), 0.0f, 50.0f * std::cos(r)};
}

TEST(VehicleSteering, TheAngleIsSignedClampedAndNeverNaN)
{
    VnMatrix self, target;
    Frames(self, target, 20.0f);
    EXPECT_NEAR(VehicleSteering::Angle(&self, &target, 45.0f), 20.0f * 57.2173f / 57.29578f, 0.01f);
    Frames(self, target, -20.0f);
    EXPECT_LT(VehicleSteering::Angle(&self, &target, 45.0f), 0.0f);
    Frames(self, target, 80.0f);
    EXPECT_EQ(VehicleSteering::Angle(&self, &target, 30.0f), 30.0f);
    // The target on the vehicle: straight ahead.
    target.pos = self.pos;
    EXPECT_EQ(VehicleSteering::Angle(&self, &target, 30.0f), 0.0f);
    // Straight ahead with rounding beyond 1: no NaN.
    Frames(self, target, 0.0f);
    self.at = {0, 0, 1.0000002f};
    EXPECT_FALSE(std::isnan(VehicleSteering::Angle(&self, &target, 30.0f)));
    // Before the first drive step the wheel-angle maximum stands in for the limit.
    Controlled v;
    v.SteerLimit = 0.0f;
    EXPECT_EQ(VehicleSteering::MaxDegrees(v), v.WheelAngleMax);
    v.SteerLimit = 0.5f;
    EXPECT_NEAR(VehicleSteering::MaxDegrees(v), 0.5f * 57.2173f, 1e-4f);
}

TEST(VehicleSteering, TheTractorsLawCoastsAt85BrakesAt95AndDrivesAt75)
{
    const struct
    {
        float mph, forward, brake;
    } cases[] = {{85.0f, 0.0f, 0.0f}, {95.0f, 0.0f, 0.5f}, {75.0f, 1.0f, 0.0f}};
    for (const auto &c : cases)
    {
        Controlled v;
        VehicleSteering::Drive(v, 20.0f, 30.0f, c.mph, 0, kTractorTowardLaw);
        EXPECT_EQ(v.forward, c.forward) << c.mph;
        EXPECT_EQ(v.brake, c.brake) << c.mph;
        EXPECT_NEAR(v.steer, 20.0f / 30.0f, 1e-6f);
    }
    // The point law keeps the throttle to 140.
    Controlled v;
    VehicleSteering::Drive(v, 20.0f, 30.0f, 120.0f, 0, kTractorPointLaw);
    EXPECT_EQ(v.forward, 1.0f);
    // Skidding: off the throttle.
    Controlled s;
    VehicleSteering::Drive(s, 2.0f, 30.0f, 50.0f, 1, kTractorTowardLaw);
    EXPECT_EQ(s.forward, 0.0f);
}

TEST(VehicleSteering, StuckForTwoSecondsItReversesFromAWallAheadAndDrivesOnWhenHitBehind)
{
    for (const uint32_t behind : {0u, 1u})
    {
        Controlled v;
        int recovering = 0;
        for (int i = 0; i < 21; ++i)
        {
            v.Touching = 1;
            v.HitBehind = behind;
            recovering = VehicleSteering::Recover(v, 10.0f, 30.0f, 1, 0.1f);
        }
        EXPECT_EQ(recovering, 1) << behind;
        EXPECT_EQ(v.RecoverForward, behind);
        EXPECT_EQ(behind ? v.forward : v.reverse, 1.0f);
        EXPECT_NEAR(v.steer, -10.0f / 30.0f, 1e-6f);
        // With the engine stopped nothing counts.
        Controlled off;
        off.Touching = 1;
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(VehicleSteering::Recover(off, 0.0f, 30.0f, 0, 0.1f), 0);
    }
}

TEST(VehicleSteering, TheTiltWatchFiresAfterTwoSecondsTippedOrFarFromTheTrack)
{
    Controlled v;
    VnMatrixSetIdentity(&v.TrackFrame);
    v.TrackFrame.pos = {0, 0, 0};
    v.BodyUp[1] = 1.0f;
    v.BodyPosition[0] = 150.0f; // far from the track
    int fired = 0, calls = 0;
    while (!fired && calls < 40)
    {
        fired = VehicleSteering::TiltWatch(v, 0.1f);
        ++calls;
    }
    EXPECT_EQ(fired, 1);
    EXPECT_NEAR(calls, 21, 1);
    EXPECT_EQ(v.UpsideDownTime, 0.0f);
    // On its side near the track: the same.
    v.BodyPosition[0] = 0.0f;
    v.BodyUp[0] = 1.0f;
    v.BodyUp[1] = 0.1f;
    fired = 0;
    for (int i = 0; i < 21; ++i)
        fired |= VehicleSteering::TiltWatch(v, 0.1f);
    EXPECT_EQ(fired, 1);
    // Upright near the track: never.
    v.BodyUp[0] = 0.0f;
    v.BodyUp[1] = 1.0f;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(VehicleSteering::TiltWatch(v, 0.1f), 0);
}

TEST(VehicleSteering, TheForwardSearchStopsWhereThePointsRecede)
{
    // Nearer up to 40, then away; the points behind 30 are nearer still but unseen.
    auto distance = [](int32_t i) { return i < 30 ? 0.0f : std::fabs(float(i) - 40.0f); };
    EXPECT_EQ(VehicleSteering::ForwardNearest(30, 60, distance), 40);
    // Nothing nearer ahead: from the start up to the present point.
    auto behind = [](int32_t i) { return std::fabs(float(i) - 5.0f); };
    EXPECT_EQ(VehicleSteering::ForwardNearest(30, 60, behind), 5);
    EXPECT_EQ(VehicleSteering::ForwardNearest(0, 0, behind), 0);
}
} // namespace
