// The police car's track pursuit: where it aims while holding off, flanking
// and weaving, the sides of the car indices, the wait far ahead of the
// truck, the end of its stretch and the look-ahead on a short track; and
// its steering: a point behind, the tilt watch and the obstacle probe.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/Scene.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/vehicles/police_support.h"
#include "vnsdk/plugin/spline/vpspline.h"

namespace
{
float Along(const VnV3d &p, const VnV3d &origin, const VnV3d &axis)
{
    return (p.x - origin.x) * axis.x + (p.y - origin.y) * axis.y + (p.z - origin.z) * axis.z;
}

class PolicePursuit : public PoliceFixture
{
  protected:
    void SetUp() override
    {
        PoliceFixture::SetUp();
        truck = new SEMI(&scene);
        ASSERT_EQ(truck->Create(level.c_str(), qvdatatest::Sample().Path(qvdata::kTractorFolder).c_str(), 1, 0,
                                nullptr),
                  1)
            << ReadLog();
        view.player = truck;
        aim = car->StartMatrix;
        truck->TrackFrame = aim;
        truck->TrackPoint = 100;
    }
    void TearDown() override
    {
        for (ZANDORCOP *c : cops)
            delete c;
        cops.clear();
        delete truck;
        truck = nullptr;
        PoliceFixture::TearDown();
    }
    // A chasing, closing car `behind` the truck's track frame, on its line.
    AimingCop *Chaser(int32_t index, float behind)
    {
        const VnMatrix at = Moved(aim, -behind, 0.0f);
        AimingCop *cop = MakeCop(index, 1, 0, &at);
        cop->Target = truck;
        cop->Pursuing = 1;
        cop->Chasing = cop->Closing = 1;
        cop->Waiting = 0;
        cop->TrackPoint = truck->TrackPoint;
        return cop;
    }
    SEMI *truck = nullptr;
    VnMatrix aim;
};

TEST_F(PolicePursuit, AFlankDelayAimsAheadThenBehindWeavingWithinThreeAtTwoPerSecond)
{
    AimingCop *cop = Chaser(2, 30.0f);
    cop->FlankDelay = 3.0f;
    const float dt = 0.1f;
    for (int i = 0; i < 29; ++i)
        cop->TruckPursuit(dt, 40.0f);
    ASSERT_EQ(cop->aims.size(), 29u);
    EXPECT_EQ(cop->Flanking, 0u);
    for (const VnV3d &p : cop->aims)
    {
        EXPECT_NEAR(Along(p, aim.pos, aim.at), 5.0f, 1e-3f);
        EXPECT_NEAR(Along(p, aim.pos, aim.right), 4.0f, 1e-3f); // car 2 goes right
    }
    cop->aims.clear();
    for (int i = 0; i < 60 && !cop->Flanking; ++i)
        cop->TruckPursuit(dt, 40.0f);
    EXPECT_EQ(cop->Flanking, 1u);
    EXPECT_EQ(cop->FlankDelay, 0.0f);
    cop->aims.clear();
    float lo = 0.0f, hi = 0.0f, previous = cop->WeaveOffset;
    for (int i = 0; i < 80; ++i)
    {
        cop->TruckPursuit(dt, 40.0f);
        ASSERT_FALSE(cop->aims.empty());
        const VnV3d &p = cop->aims.back();
        EXPECT_NEAR(Along(p, aim.pos, aim.at), -20.0f, 1e-3f);
        const float weave = -Along(p, aim.pos, aim.right);
        lo = std::fmin(lo, weave), hi = std::fmax(hi, weave);
        EXPECT_NEAR(std::fabs(cop->WeaveOffset - previous), 2.0f * dt, 1e-4f);
        previous = cop->WeaveOffset;
    }
    EXPECT_NEAR(lo, -3.0f, 0.25f);
    EXPECT_NEAR(hi, 3.0f, 0.25f);
    EXPECT_LE(std::fabs(cop->WeaveOffset), 3.0f + 2.0f * dt + 1e-4f);
}

TEST_F(PolicePursuit, CarIndicesOneAndTwoTakeOppositeSides)
{
    // Far (not closing): the truck pursuit's 4.0 by index, the car
    // pursuit's 2.0 the other way.
    const struct
    {
        bool truckTarget;
        int32_t index;
        float side;
    } cases[] = {{true, 1, -4.0f}, {true, 2, 4.0f}, {false, 1, 2.0f}, {false, 2, -2.0f}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Chaser(c.index, 30.0f);
        cop->Closing = 0;
        VnMatrix m = aim;
        if (c.truckTarget)
            cop->TruckPursuit(0.05f, 30.0f);
        else
        {
            cop->Target = car;
            car->TrackPoint = cop->TrackPoint;
            m = *VnFrameGetMatrix(car->frame);
            cop->CarPursuit(0.05f, 30.0f);
        }
        const std::vector<VnV3d> &aims = c.truckTarget ? cop->aims : cop->towardAims;
        ASSERT_EQ(aims.size(), 1u) << c.index;
        EXPECT_NEAR(Along(aims[0], m.pos, m.right), c.side, 1e-3f) << c.truckTarget << " " << c.index;
    }
}

TEST_F(PolicePursuit, MoreThanTwentyPointsAheadOfTheTruckTheCarBrakes)
{
    const struct
    {
        int32_t ahead;
        bool brakes;
    } cases[] = {{21, true}, {20, false}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Chaser(1, 80.0f); // far: 80 behind the aim
        cop->TrackPoint = truck->TrackPoint + c.ahead;
        cop->MoveBits = 0;
        cop->AnalogBrake = 0.0f;
        cop->TruckPursuit(0.05f, 30.0f);
        EXPECT_EQ(cop->aims.empty(), c.brakes) << c.ahead;
        if (c.brakes)
        {
            EXPECT_EQ(cop->AnalogBrake, 0.5f);
            EXPECT_EQ(cop->MoveBits & kMoveDigitalThrottle, 0u);
        }
    }
}

TEST_F(PolicePursuit, TheChaseStartsInTheStretchWithThePlayerNearAndEndsPastItsEnd)
{
    AimingCop *cop = MakeCop(1, 1, 0);
    cop->Target = truck;
    cop->Pursuing = 1;
    truck->TrackPoint = cop->SegmentStart; // not strictly inside
    cop->TrackPursuit(0.05f);
    EXPECT_EQ(cop->Chasing, 0u);
    EXPECT_EQ(cop->Waiting, 1u);
    truck->TrackPoint = cop->SegmentStart + 1;
    cop->TrackPursuit(0.05f);
    // The player (the truck) stands at the town's start, the car on its own track.
    const bool near = cop->IsNear(truck->BodyPosition, 100.0f) != 0;
    EXPECT_EQ(cop->Chasing, near ? 1u : 0u);
    // Past the end it gives up.
    cop->Waiting = 1;
    cop->TrackPoint = cop->SegmentEnd + 1;
    truck->TrackPoint = 0;
    cop->TrackPursuit(0.05f);
    EXPECT_EQ(cop->Pursuing, 0u);
    EXPECT_EQ(cop->Chasing, 0u);
}

TEST_F(PolicePursuit, TheLookAheadWrapsOnATrackShorterThanTwentyPoints)
{
    AimingCop *cop = MakeCop(1, 1, 0);
    std::vector<VnV3d> points;
    for (int32_t i = 0; i < 12; ++i)
        points.push_back({cop->BodyPosition[0] + 3.0f * float(i), cop->BodyPosition[1], cop->BodyPosition[2]});
    cop->DestroyTrack();
    cop->TrackSpline = VpSplineCreate(12, vpSPLINECLOSED, points.data());
    ASSERT_NE(cop->TrackSpline, nullptr);
    cop->TrackPointCount = 12;
    cop->Target = truck;
    cop->Pursuing = 1;
    cop->Waiting = 1;
    cop->SegmentEnd = 11;
    cop->TrackPoint = 5;
    cop->TrackPursuit(0.05f);
    EXPECT_EQ(cop->TrackLookAhead, (5 + 20) % 12);
}

TEST_F(PolicePursuit, APointBehindGivesStopForwardAndStraightWheels)
{
    AimingCop *cop = Chaser(1, 0.0f);
    cop->drive = true;
    cop->Forward(1.0f);
    cop->SteerAxis(0.8f);
    const VnMatrix behind = Moved(cop->StartMatrix, -10.0f, 3.0f);
    cop->DriveToPoint(&behind, 0.05f, 0.0f);
    EXPECT_EQ(cop->MoveBits & kMoveDigitalThrottle, 0u);
    EXPECT_EQ(cop->AnalogSteer, 0.0f);
    // Knocked out, it only brakes.
    cop->KnockedOut = 1;
    const VnMatrix ahead = Moved(cop->StartMatrix, 10.0f, 0.0f);
    cop->DriveToPoint(&ahead, 0.05f, 0.0f);
    EXPECT_NE(cop->MoveBits & kMoveBrake, 0u);
    EXPECT_EQ(cop->MoveBits & kMoveDigitalThrottle, 0u);
    // A point on the car itself steers straight, not NaN.
    cop->KnockedOut = 0;
    VnMatrix here = cop->StartMatrix;
    here.pos = {cop->BodyPosition[0], cop->BodyPosition[1], cop->BodyPosition[2]};
    cop->DriveToPointAvoiding(&here, 0.05f);
    EXPECT_FALSE(std::isnan(cop->AnalogSteer));
}

TEST_F(PolicePursuit, APointStraightBehindKeepsTheAvoidingDriveTurningTheWayItWasTurning)
{
    AimingCop *cop = Chaser(1, 0.0f);
    cop->drive = true;
    // Turning left toward a point behind on its left...
    const VnMatrix left = Moved(cop->StartMatrix, -10.0f, -8.0f);
    cop->DriveToPointAvoiding(&left, 0.05f);
    ASSERT_LT(cop->AnalogSteer, 0.0f);
    // ...then straight behind, a hair to either side: full left lock, not
    // lock to lock (which leaves the car running straight away).
    for (float right : {0.05f, -0.05f, 0.05f, -0.05f})
    {
        const VnMatrix behind = Moved(cop->StartMatrix, -30.0f, right);
        cop->DriveToPointAvoiding(&behind, 0.05f);
        EXPECT_NEAR(cop->AnalogSteer, -1.0f, 1e-4f) << right;
    }
    // Out of the tail's 30 degrees a point on the right turns it right.
    const VnMatrix right = Moved(cop->StartMatrix, -10.0f, 8.0f);
    cop->DriveToPointAvoiding(&right, 0.05f);
    EXPECT_GT(cop->AnalogSteer, 0.0f);
    for (float r : {-0.05f, 0.05f})
    {
        const VnMatrix behind = Moved(cop->StartMatrix, -30.0f, r);
        cop->DriveToPointAvoiding(&behind, 0.05f);
        EXPECT_NEAR(cop->AnalogSteer, 1.0f, 1e-4f) << r;
    }
}

TEST_F(PolicePursuit, TiltedPastFortyFiveDegreesForOverTwoSecondsTheCarIsPutBack)
{
    AimingCop *cop = Chaser(1, 0.0f);
    cop->drive = true;
    const VnMatrix ahead = Moved(cop->StartMatrix, 30.0f, 0.0f);
    cop->BodyUp[0] = 0.8f, cop->BodyUp[1] = 0.6f, cop->BodyUp[2] = 0.0f;
    for (int i = 0; i < 19; ++i)
        cop->DriveToPoint(&ahead, 0.1f, 0.0f);
    EXPECT_EQ(cop->TiltRecoveries, 0);
    for (int i = 0; i < 3; ++i)
        cop->DriveToPoint(&ahead, 0.1f, 0.0f);
    EXPECT_EQ(cop->TiltRecoveries, 1);
    EXPECT_EQ(cop->UpsideDownTime, 0.0f);
    EXPECT_GT(cop->BodyUp[1], 0.9f);
}

TEST_F(PolicePursuit, TheObstacleProbeTurnsFortyFiveDegreesWhenAWallIsWithinHalfTheWay)
{
    AimingCop *cop = Chaser(1, 0.0f);
    cop->drive = true;
    // Both points lie 11.3 degrees to the right of the car on the ring
    // road: the near one on the road, the far one beyond the kerb inside
    // the block, whose buildings stand within half the way to it.
    const float full = cop->WheelAngleMax;
    const struct
    {
        float ahead, right, steer;
    } cases[] = {{30.0f, 6.0f, 11.31f / full}, {100.0f, 20.0f, 1.0f}};
    for (const auto &c : cases)
    {
        const VnMatrix point = Moved(cop->StartMatrix, c.ahead, c.right);
        cop->DriveToPointAvoiding(&point, 0.05f);
        EXPECT_NEAR(cop->AnalogSteer, c.steer, 0.02f) << c.ahead;
    }
}
} // namespace
