// The parked police car and the road blocker: what provokes the parked car,
// the arrest after more than a second within 2.0, the broken officer, the
// give-up and the return; the blocker's pull-out and release.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "objects/people/Officer.h"
#include "tests/game/vehicles/police_support.h"

namespace
{
class PoliceParked : public PoliceFixture
{
  protected:
    void TearDown() override
    {
        delete officer;
        officer = nullptr;
        PoliceFixture::TearDown();
    }
    // A pursuing parked car a street away from the player's start.
    AimingCop *Parked(int32_t blocker = 0)
    {
        const VnMatrix at = Moved(car->StartMatrix, 40.0f, 0.0f);
        AimingCop *cop = MakeCop(1, 0, blocker, &at);
        cop->Pursuing = 1;
        return cop;
    }
    // The target's frame (its aim point) `ahead` of the car's body, `right`
    // of it and `up` above it, facing the way the car does.
    void TargetAhead(const ZANDORCOP *cop, float ahead, float right = 0.0f, float up = 0.0f)
    {
        VnMatrix *m = VnFrameGetMatrix(car->frame);
        *m = cop->spareMatrix;
        m->pos = {cop->BodyPosition[0] + ahead * cop->BodyAt[0] + right * cop->BodyRight[0], cop->BodyPosition[1] + up,
                  cop->BodyPosition[2] + ahead * cop->BodyAt[2] + right * cop->BodyRight[2]};
        VnMatrixUpdate(m);
    }
    // A parked car already chasing and closing, driving for real.
    AimingCop *Closing()
    {
        AimingCop *cop = Parked();
        cop->Chasing = cop->Closing = 1;
        cop->Waiting = 0;
        cop->drive = true;
        return cop;
    }
    // Where the aim point lies from the target's origin, along its right and at rows.
    static void Offset(const VnV3d &aim, float *right, float *ahead, const VnMatrix &target)
    {
        const float d[3] = {aim.x - target.pos.x, aim.y - target.pos.y, aim.z - target.pos.z};
        *right = d[0] * target.right.x + d[1] * target.right.y + d[2] * target.right.z;
        *ahead = d[0] * target.at.x + d[1] * target.at.y + d[2] * target.at.z;
    }
    OFFICER *officer = nullptr;
};

TEST_F(PoliceParked, OnlyAFastPlayerInFrontWithinTwentyProvokesIt)
{
    const struct
    {
        float ahead, right, mph;
        uint32_t chases;
    } cases[] = {{15.0f, 0.0f, 50.0f, 0}, {15.0f, 0.0f, 60.0f, 1}, {-15.0f, 0.0f, 60.0f, 0},
                 {10.0f, 12.0f, 60.0f, 1}, {25.0f, 0.0f, 60.0f, 0}, {0.0f, 15.0f, 90.0f, 0}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Parked();
        PlacePlayer(cop, c.ahead, c.right, c.mph);
        cop->ParkedBehaviour(0.05f);
        EXPECT_EQ(cop->Chasing, c.chases) << c.ahead << " " << c.right << " " << c.mph;
        EXPECT_EQ(cop->Waiting, 1u - c.chases);
    }
}

TEST_F(PoliceParked, AFreshWreckInFrontProvokesAtAnySpeed)
{
    AimingCop *cop = Parked();
    PlacePlayer(cop, 15.0f, 0.0f, 5.0f);
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->Chasing, 0u);
    profile.rewardHits += 1;
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->Chasing, 1u);
    EXPECT_EQ(cop->RewardSeen, 1);
    // Behind it, a wreck does nothing.
    AimingCop *other = Parked();
    PlacePlayer(other, -15.0f, 0.0f, 5.0f);
    profile.rewardHits += 1;
    other->ParkedBehaviour(0.05f);
    EXPECT_EQ(other->Chasing, 0u);
}

TEST_F(PoliceParked, CaughtAfterMoreThanASecondWithinTwoAndTheTimeRestartsWhenTheGapGrows)
{
    AimingCop *cop = Parked();
    PlacePlayer(cop, 0.0f, 0.0f, 10.0f);
    cop->Chasing = cop->Closing = 1;
    cop->Waiting = 0;
    TargetAhead(cop, 1.5f);
    for (int i = 0; i < 6; ++i)
        cop->ParkedBehaviour(0.1f);
    EXPECT_NEAR(cop->CloseTime, 0.6f, 1e-4f);
    TargetAhead(cop, 2.5f);
    cop->ParkedBehaviour(0.1f);
    EXPECT_EQ(cop->CloseTime, 0.0f);
    TargetAhead(cop, 1.5f);
    for (int i = 0; i < 9; ++i)
        cop->ParkedBehaviour(0.1f);
    EXPECT_EQ(cop->Caught, 0u);
    cop->ParkedBehaviour(0.1f);
    cop->ParkedBehaviour(0.1f);
    EXPECT_EQ(cop->Caught, 1u);
    EXPECT_EQ(cop->FullBrakeFlag, 1u);
    // Still moving: it keeps chasing; once the target stops it stands down.
    cop->ParkedBehaviour(0.1f);
    EXPECT_EQ(cop->Chasing, 1u);
    car->Drivetrain->MPH = 1.0f;
    cop->ParkedBehaviour(0.1f);
    EXPECT_EQ(cop->Chasing, 0u);
    EXPECT_EQ(cop->Waiting, 1u);
    EXPECT_EQ(cop->Caught, 1u); // until a mode or PrepBlocker clears it
}

TEST_F(PoliceParked, TheArrestCountsTheGapFromOriginToOriginHeightAndAll)
{
    // Beside the target 1.8 across the ground: level it counts toward the
    // arrest; with the target's origin 0.8 above the car's (the truck's
    // origin stands that much higher than the cruiser's) the gap is 1.97,
    // still within; 0.9 above, 2.01, it is not.
    const struct
    {
        float right, up;
        bool counts;
    } cases[] = {{1.8f, 0.0f, true}, {-1.8f, 0.8f, true}, {1.8f, 0.9f, false}, {0.0f, 2.1f, false}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Parked();
        PlacePlayer(cop, 0.0f, 0.0f, 10.0f);
        cop->Chasing = cop->Closing = 1;
        cop->Waiting = 0;
        TargetAhead(cop, 0.0f, c.right, c.up);
        cop->ParkedBehaviour(0.1f);
        EXPECT_EQ(cop->CloseTime > 0.0f, c.counts) << c.right << " " << c.up;
    }
}

TEST_F(PoliceParked, ClosingInItIsNeverFasterThanItCanStillShedAndComesAlongsideWithinTheArrestsReach)
{
    // Coming up behind a stopped target, braking at 4 m/s/s: 40 behind it
    // may do 39.0 mph, 25 behind 30.3 (what it sheds over the 23 left to
    // 2.0), within 10 no more than 15 and 6 behind 12.65. Faster, it lets
    // off and brakes. Beyond 10 it aims 2.5 beside the target, within 10
    // 1.8 beside and 5 on along it: alongside, its origin can come within
    // the arrest's 2.0 of the target's.
    const struct
    {
        float behind, mph, cap;
        bool brakes;
        float right, ahead;
    } cases[] = {{40.0f, 60.0f, 39.0f, true, 2.5f, 0.0f},  {25.0f, 50.0f, 30.34f, true, 2.5f, 0.0f},
                 {25.0f, 20.0f, 30.34f, false, 2.5f, 0.0f}, {6.0f, 14.0f, 12.65f, true, 1.8f, 5.0f},
                 {6.0f, 12.0f, 12.65f, false, 1.8f, 5.0f}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Closing();
        PlacePlayer(cop, c.behind, 0.0f, 0.0f);
        TargetAhead(cop, c.behind);
        cop->Drivetrain->MPH = c.mph;
        cop->ParkedBehaviour(0.05f);
        EXPECT_EQ(cop->TopSpeedOverride, 1u) << c.behind;
        EXPECT_NEAR(cop->UpgradedTopSpeed, c.cap, 0.02f) << c.behind;
        EXPECT_EQ((cop->MoveBits & kMoveAnalogBrake) != 0, c.brakes) << c.behind << " " << c.mph;
        EXPECT_EQ((cop->MoveBits & kMoveDigitalThrottle) != 0, !c.brakes) << c.behind << " " << c.mph;
        const std::vector<VnV3d> &aims = c.behind < 10.0f ? cop->aims : cop->avoidingAims;
        ASSERT_EQ(aims.size(), 1u) << c.behind;
        float right, ahead;
        Offset(aims[0], &right, &ahead, *VnFrameGetMatrix(car->frame));
        EXPECT_NEAR(std::fabs(right), c.right, 1e-3f) << c.behind;
        EXPECT_NEAR(ahead, c.ahead, 1e-3f) << c.behind;
    }
    // Close by, the cap comes down to a crawl of 3 over the target's speed.
    EXPECT_NEAR(ParkedApproachMargin(2.5f), 4.474f, 1e-3f);
    EXPECT_EQ(ParkedApproachMargin(2.1f), 3.0f);
}

TEST_F(PoliceParked, TheSideItDrawsUpOnIsChosenOnceAsItComesIn)
{
    // Straight behind the target, a hair to its left then to its right:
    // the car keeps to the side it chose first rather than weaving.
    AimingCop *cop = Closing();
    PlacePlayer(cop, 20.0f, 0.0f, 0.0f);
    for (float right : {0.2f, -0.2f, 0.2f, -0.2f})
    {
        TargetAhead(cop, 20.0f, right);
        cop->ParkedBehaviour(0.05f);
        float across, ahead;
        Offset(cop->avoidingAims.back(), &across, &ahead, *VnFrameGetMatrix(car->frame));
        EXPECT_NEAR(across, -2.5f, 1e-3f) << right; // the target lay to its right first: it takes the left
    }
    EXPECT_EQ(cop->DrawUpSide, -1.0f);
    // Out of the close-in (not closing) the choice is open again.
    cop->Closing = 0;
    TargetAhead(cop, -20.0f);
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->DrawUpSide, 0.0f);
}

TEST_F(PoliceParked, ABrokenOfficerGetsInButTheChaseDoesNotStart)
{
    AimingCop *cop = Parked();
    officer = new OFFICER(&scene);
    ASSERT_EQ(officer->Create(cop, level.c_str()), 1) << ReadLog();
    officer->Enable(1);
    cop->Officer = officer;
    officer->damaged = 1;
    PlacePlayer(cop, 15.0f, 0.0f, 70.0f);
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->Chasing, 0u);
    EXPECT_EQ(officer->engaged, 0);
    // A whole officer gets in and the chase starts.
    officer->damaged = 0;
    officer->Enable(1);
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->Chasing, 1u);
    EXPECT_EQ(officer->engaged, 0);
    EXPECT_EQ(officer->currentActor->animating, 0);
    // Given up beyond 500, he gets out again and stands.
    PlacePlayer(cop, 600.0f, 0.0f, 70.0f);
    cop->ParkedBehaviour(0.05f);
    EXPECT_EQ(cop->Chasing, 0u);
    EXPECT_EQ(officer->engaged, 1);
    EXPECT_EQ(officer->currentActor, officer->idleActor);
}

TEST_F(PoliceParked, ItGivesUpBeyond500AndReturnsBeyond250AfterLeavingItsStart)
{
    const struct
    {
        uint32_t chasing, leftStart;
        float away;
        bool resets;
    } cases[] = {{1, 0, 600.0f, true}, {1, 0, 400.0f, false}, {0, 1, 300.0f, true}, {0, 1, 200.0f, false},
                 {0, 0, 300.0f, false}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Parked();
        const VnMatrix away = Moved(cop->StartMatrix, 0.0f, 30.0f);
        cop->Teleport(&away);
        cop->BodyFromMatrix(&away);
        VnFrameGetMatrix(cop->frame)->pos = away.pos;
        cop->Chasing = c.chasing;
        cop->Waiting = 1 - c.chasing;
        cop->LeftStart = c.leftStart;
        PlacePlayer(cop, -c.away, 0.0f, 10.0f);
        cop->Lamps.redBeacon = 1;
        cop->ParkedBehaviour(0.05f);
        const float moved = std::hypot(cop->BodyPosition[0] - cop->StartMatrix.pos.x,
                                       cop->BodyPosition[2] - cop->StartMatrix.pos.z);
        EXPECT_EQ(moved < 1.0f, c.resets) << c.away << " " << c.chasing;
        if (c.resets)
        {
            EXPECT_EQ(cop->Chasing, 0u);
            EXPECT_EQ(cop->LeftStart, 0u);
            EXPECT_EQ(cop->Waiting, 1u);
            EXPECT_EQ(cop->Lamps.redBeacon, 0);
        }
    }
}

TEST_F(PoliceParked, NeitherChasingNorWaitingItDrivesBackToItsPost)
{
    AimingCop *cop = Parked();
    PlacePlayer(cop, 0.0f, 100.0f, 0.0f);
    cop->Waiting = cop->Chasing = 0;
    cop->ParkedBehaviour(0.05f);
    ASSERT_EQ(cop->avoidingAims.size(), 1u);
    EXPECT_NEAR(cop->avoidingAims[0].x, cop->spareMatrix.pos.x, 1e-4f);
    EXPECT_NEAR(cop->avoidingAims[0].z, cop->spareMatrix.pos.z, 1e-4f);
    EXPECT_EQ(cop->LeftStart, 1u);
}

TEST_F(PoliceParked, ARoadBlockerReachedFastPullsOutForASecondAndStandsThenIsReleased)
{
    const struct
    {
        float mph;
        uint32_t blocks;
    } cases[] = {{56.0f, 1}, {50.0f, 0}};
    for (const auto &c : cases)
    {
        AimingCop *cop = Parked(1);
        PlacePlayer(cop, 0.0f, 40.0f, c.mph);
        cop->RoadBlock(0.1f);
        EXPECT_EQ(cop->Blocking, c.blocks) << c.mph;
        EXPECT_EQ((cop->MoveBits & kMoveDigitalThrottle) != 0, c.blocks != 0);
        if (!c.blocks)
            continue;
        for (int i = 0; i < 9; ++i)
            cop->RoadBlock(0.1f);
        EXPECT_NEAR(cop->BlockTime, 0.0f, 1e-4f);
        cop->RoadBlock(0.1f);
        EXPECT_EQ(cop->MoveBits & kMoveDigitalThrottle, 0u);
        EXPECT_EQ(cop->FullBrakeFlag, 1u);
        // Released beyond 100: back at its start, pursuing, not blocking.
        PlacePlayer(cop, 0.0f, 150.0f, c.mph);
        cop->RoadBlock(0.1f);
        EXPECT_EQ(cop->Blocking, 0u);
        EXPECT_EQ(cop->BlockTime, 0.0f);
        EXPECT_EQ(cop->Pursuing, 1u);
    }
}
} // namespace
