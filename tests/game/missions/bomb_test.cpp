// The tanker bomb run on the generated town: the stations in order and the
// tank's fill (kept by a retry), a station reached without the tanker taken
// again with it, the run's start ignored while the keys steer, the jump
// window, the blockers' hit before and after the roll-out, the success and
// its hand-over to the next story stage, the headquarters' blasts and the
// locked controls.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionBomb.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/MobileBlocker.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/missions/mission_support.h"

namespace
{
using namespace missiontest;

// The tests play the tanker mission by hand: trigger reports go in through OnTrigger, keys through
// OnKey, and time passes in UpdateReminder. TestBomb opens the protected steps to the tests and
// counts the praise instead of playing it. The fixture's helpers build on each other, from Started
// through Hitch and TakeStation to ToSetUp and ToJump, and each expects the stage the one before
// it left. Stamps are ended by calling StampEnded directly, because that call, not the report,
// moves the mission on. One mission lives at a time, in the fixture's bomb pointer.
class TestBomb : public MISSIONBOMB
{
  public:
    TestBomb() : MISSIONBOMB(g_manager, 0, 10) {}
    void PlayPraise() override { ++praised; }
    int32_t praised = 0;
    using GAMEMODE::ApplyControlLock;
    using GAMEMODE::HitchedTrailer;
    using MISSIONBOMB::AfterSceneUpdate;
    using MISSIONBOMB::StampEnded;
};

class BombTest : public MissionFrameTest
{
  protected:
    void SetUp() override
    {
        MissionFrameTest::SetUp();
        // The delay is static and outlives a mission, so a blast left pending by one test would go
        // off in the next. Below zero means none is pending.
        MISSIONBOMB::s_blastDelay = -1.0f;
    }
    void ReleaseMode() override
    {
        // The mission goes before the base class releases what it stands on, and the null pointer
        // makes a later delete do nothing.
        delete bomb;
        bomb = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    // The mission deleted, the level kept for the next one.
    void Drop()
    {
        delete bomb;
        bomb = nullptr;
    }
    TestBomb *Activated()
    {
        // The old mission is deleted before the new one is built, so two never share the level.
        // Any pointer from an earlier call is dead after this.
        Drop();
        bomb = new TestBomb();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(bomb->OnActivate(), 1) << ReadLog();
        bomb->inputBlocked = 0;
        return bomb;
    }
    TestBomb *Started()
    {
        TestBomb *m = Activated();
        m->StartJob();
        return m;
    }
    void Release(TestBomb *m, int32_t key)
    {
        m->OnKey(key, kPressed);
        m->OnKey(key, kReleased);
    }
    void Hitch(TestBomb *m)
    {
        ASSERT_NE(m->trailers[0], nullptr);
        ASSERT_NE(m->Truck(), nullptr);
        // Hitching alone does not change the stage. The short frame after it lets UpdateReminder
        // see the tanker and move on to the first station.
        m->trailers[0]->Hitch(m->Truck(), 0);
        m->UpdateReminder(0.02f);
    }
    // Space on a station's panel, then the station reached with the tanker.
    void TakeStation(TestBomb *m)
    {
        // The stage is read first because StampEnded changes it. It also picks the report: at
        // stage 22 with the first station at 20, the report is the first station's plus 2.
        const int32_t stage = m->objectiveStage;
        Release(m, kSpaceKey);
        EXPECT_EQ(m->OnTrigger(0.0f, 1, 0, kBombFirstStationReport + stage - kBombFirstStation), 1);
        // The report only puts up the stamp; the next stage and the tank's new fill come when the
        // stamp ends.
        EXPECT_EQ(m->currentStamp, ResultStamp::PickupPassed);
        m->StampEnded(ResultStamp::PickupPassed, true);
    }
    void ToSetUp(TestBomb *m)
    {
        // Needs a mission at the tanker stage with the tanker unhitched. Four stations then lead
        // from stage 20 to 24.
        Hitch(m);
        for (int32_t i = 0; i < 4; ++i)
            TakeStation(m);
        EXPECT_EQ(m->objectiveStage, kBombSetUpStage);
    }
    // Space on the set-up panel, then the run's start met with the keys free.
    void ToJump(TestBomb *m)
    {
        ToSetUp(m);
        Release(m, kSpaceKey);
        ASSERT_EQ(m->objectiveStage, kBombDriveStage);
        // With a steering bit set the report below would be ignored and the stage would stay at
        // the drive.
        m->playerVehicle->MoveBits = 0;
        m->OnTrigger(0.02f, 1, 0, kBombRailsReport);
        ASSERT_EQ(m->objectiveStage, kBombJumpStage);
    }
    // Frames of the script until `until` holds (true) or `most` ran out.
    template <typename F> bool Frames(TestBomb *m, int32_t most, float dt, F until)
    {
        // The condition is tested before each frame, so no frame runs if it holds already. It is
        // called once more for the result, which matters to a condition that counts its own calls.
        for (int32_t i = 0; i < most && !until(); ++i)
            m->UpdateReminder(dt);
        return until();
    }
    TestBomb *bomb = nullptr;
};

TEST_F(BombTest, TheLevelHasTheTankerTheStationsTheRunsStartAndBothBlockers)
{
    TestBomb *m = Started();
    EXPECT_EQ(m->objectiveStage, kBombTankerStage);
    EXPECT_NEAR(m->stageClock.GetTotal(), kBombTankerSeconds, 1e-3);
    EXPECT_EQ(m->HitchedTrailer(), nullptr);
    ASSERT_NE(m->trailers[0], nullptr);
    EXPECT_EQ(m->arrowTarget, m->trailers[0]->frame);
    // The stations are fetched at indices 1 to 4, so the store needs five triggers at least.
    ASSERT_GE(DRIVETRIGGER::Store().Count(), 5);
    ASSERT_GE(RAILTRIGGER::Store().Count(), kBombRails + 1);
    ASSERT_NE(RAILTRIGGER::Store().Fetch(kBombRails), nullptr);
    ASSERT_NE(m->copA, nullptr);
    ASSERT_NE(m->copB, nullptr);
    EXPECT_EQ(m->copA->typeCode, kBombBlockerType);
    EXPECT_EQ(m->copB->typeCode, kBombBlockerType);
    EXPECT_NE(m->rollActor, nullptr);
    EXPECT_NE(m->rollFrame, nullptr);
    EXPECT_NE(m->hqActor, nullptr);
    EXPECT_NE(m->vezudActor, nullptr);
    // The fuel is kept in two places, the drivetrain and the profile, and the start of the job has
    // to set both.
    EXPECT_FLOAT_EQ(m->playerVehicle->Drivetrain->Fuel, kBombFuel);
    EXPECT_FLOAT_EQ(profile->fuel, kBombFuel);
}

// Unlike the numbers racket's, the bomb's answers leave the prompt
// unanswered, and while an offer is up every key of its range goes on to
// its action as well (here the debug view's key).
TEST_F(BombTest, AnOffersKeysGoOnToTheirActionsAndNoAnswerMarksThePrompt)
{
    TestBomb *m = Started();
    Hitch(m);
    Release(m, kSpaceKey);
    ASSERT_EQ(m->objectiveActive, 1u);
    EXPECT_EQ(m->promptAnswered, 0u);
    constexpr int32_t kDebugKey = 32;
    // The key is bound to an action of its own, so the test can tell whether the offer swallowed
    // it. It has to lie inside the prompt's key range, which the check on promptKeyFirst confirms
    // from below.
    ASSERT_EQ(g_keyMapper->Bind(KEYMAPPER::kKeyboard, kDebugKey, 75, 1.0f, 0), 1);
    m->OnTrigger(0.0f, 1, 0, 666);
    ASSERT_EQ(m->lessonOffer, 1u);
    ASSERT_LE(m->promptKeyFirst, kDebugKey);
    const struct
    {
        int32_t key;
        uint32_t offerAfter, debugAfter;
    } rows[] = {{kDebugKey, 1, 1}, {kKeyN, 0, 1}};
    // Both rows run on the same mission. The debug key leaves the offer up and switches the view
    // on; N then closes the offer, and the view is still on from the first row.
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.key);
        Release(m, r.key);
        EXPECT_EQ(m->lessonOffer, r.offerAfter);
        EXPECT_EQ(m->playerVehicle->PhysicsDebug, r.debugAfter);
        EXPECT_EQ(m->promptAnswered, 0u);
    }
}

TEST_F(BombTest, StationsInOrderFillTheTankAndTheRunIsSetUpFull)
{
    TestBomb *m = Started();
    Hitch(m);
    // Each station pours 1000 once its stamp has ended, so the fill on arrival at stage 23 is 3 x
    // 1000.
    const struct
    {
        int32_t stage;
        float fill;
    } rows[] = {{20, 0.0f}, {21, 1000.0f}, {22, 2000.0f}, {23, 3000.0f}, {24, 4000.0f}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.stage);
        ASSERT_EQ(m->objectiveStage, r.stage);
        EXPECT_FLOAT_EQ(m->tankFill, r.fill);
        EXPECT_FLOAT_EQ(m->TankFill(), r.fill);
        EXPECT_EQ(m->controlsLocked, 1u);
        EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
        // The set-up stage has no station to fetch or take, so the last row ends here.
        if (r.stage == kBombSetUpStage)
            break;
        EXPECT_NEAR(m->stageClock.GetTotal(), kBombStationSeconds, 1e-3);
        // Stage 20 uses trigger 1 and stage 23 uses trigger 4. Just the station whose turn it is
        // gets checked as active and as the arrow's target.
        DRIVETRIGGER *station = DRIVETRIGGER::Store().Fetch(r.stage - 19);
        ASSERT_NE(station, nullptr);
        EXPECT_EQ(station->active, 1);
        EXPECT_EQ(m->arrowTarget, station->frame);
        TakeStation(m);
    }
    EXPECT_EQ(m->notFull, 0u);
    // The run's start is active by the set-up stage, before Space has been pressed on the panel.
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(kBombRails)->active, 1);
    EXPECT_STREQ(m->messageLines[0], "It's full enough. Blow up Rival Gang's HQ");
    Release(m, kSpaceKey);
    EXPECT_EQ(m->objectiveStage, kBombDriveStage);
    EXPECT_NEAR(m->stageClock.GetTotal(), kBombDriveSeconds, 1e-3);
    EXPECT_EQ(m->controlsLocked, 0u);
    EXPECT_EQ(m->arrowTarget, VpClumpGetFrame(m->hqActor->clump));
}

TEST_F(BombTest, ARetryKeepsTheFillAndItsStationsPourOnTop)
{
    TestBomb *m = Started();
    Hitch(m);
    TakeStation(m);
    TakeStation(m);
    ASSERT_EQ(m->objectiveStage, 22);
    ASSERT_FLOAT_EQ(m->tankFill, 2000.0f);
    // The station's clock runs out: the panel, Space, the retry at the tanker.
    Release(m, kSpaceKey);
    // Less time is left than the next frame takes, so 0.01 s minus 0.02 s runs the clock out in a
    // single step. Space came first because the clock has to be running.
    m->stageClock.Set(0.01);
    m->UpdateReminder(0.02f);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    m->StampEnded(ResultStamp::OutOfTime, true);
    Release(m, kSpaceKey);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_EQ(m->objectiveStage, kBombTankerStage);
    // The retry takes the tanker off the truck again, which is why ToSetUp can start with its own
    // hitch.
    EXPECT_EQ(m->HitchedTrailer(), nullptr);
    EXPECT_FLOAT_EQ(m->tankFill, 2000.0f);
    ToSetUp(m);
    // The 2000 kept from the first try plus four stations of 1000 each; the fill is not capped at
    // the 4000 of a normal run.
    EXPECT_FLOAT_EQ(m->tankFill, 6000.0f);
    EXPECT_EQ(m->notFull, 0u);
}

TEST_F(BombTest, AStationReachedWithoutTheTankerIsTakenAgainWithIt)
{
    TestBomb *m = Started();
    Hitch(m);
    Release(m, kSpaceKey);
    DRIVETRIGGER *station = DRIVETRIGGER::Store().Fetch(1);
    ASSERT_NE(station, nullptr);
    m->HitchedTrailer()->Unhitch();
    // The marker reports and switches itself off; the station says no.
    station->SetActive(0);
    // The result 0 means refused. The marker is off by now, so without AfterSceneUpdate switching
    // it on again the station could never be reached a second time.
    EXPECT_EQ(m->OnTrigger(0.0f, 1, 0, kBombFirstStationReport), 0);
    EXPECT_EQ(m->objectiveStage, kBombFirstStation);
    EXPECT_NE(m->currentStamp, ResultStamp::PickupPassed);
    m->AfterSceneUpdate(0.02f);
    EXPECT_EQ(station->active, 1);
    // Back with the tanker it counts.
    m->trailers[0]->Hitch(m->Truck(), 0);
    EXPECT_EQ(m->OnTrigger(0.0f, 1, 0, kBombFirstStationReport), 1);
    EXPECT_EQ(m->currentStamp, ResultStamp::PickupPassed);
    // Another station's report, or this one at another stage, does nothing.
    m->StampEnded(ResultStamp::PickupPassed, true);
    // Cleared by hand, so that a stamp set by the next report would show.
    m->currentStamp = ResultStamp::None;
    // Stage 21 waits for the first report plus 1, so plus 2 is out of turn. It still returns 1,
    // unlike the station refused for want of the tanker.
    EXPECT_EQ(m->OnTrigger(0.0f, 1, 0, kBombFirstStationReport + 2), 1);
    EXPECT_EQ(m->currentStamp, ResultStamp::None);
    EXPECT_EQ(m->objectiveStage, 21);
}

TEST_F(BombTest, TheRunsStartWaitsWhileTheKeysSteerThenTheRigDrivesItself)
{
    TestBomb *m = Started();
    ToSetUp(m);
    Release(m, kSpaceKey);
    // A refused report must leave the trigger usable, since the same report is sent again below
    // with the bit cleared and then has to count.
    m->playerVehicle->MoveBits = kMoveDigitalSteer;
    m->OnTrigger(0.02f, 1, 0, kBombRailsReport);
    EXPECT_EQ(m->objectiveStage, kBombDriveStage);
    EXPECT_EQ(m->Truck()->AutoDrive, 0u);
    m->playerVehicle->MoveBits = 0;
    m->OnTrigger(0.02f, 1, 0, kBombRailsReport);
    EXPECT_EQ(m->objectiveStage, kBombJumpStage);
    EXPECT_EQ(m->Truck()->AutoDrive, 1u);
    EXPECT_EQ(m->Truck()->AutoBoost, 1u);
    EXPECT_EQ(m->autopilot, 1u);
    EXPECT_TRUE(m->AutopilotRuns());
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(kBombRails)->active, 0);
    EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
    EXPECT_NEAR(m->stageClock.GetTotal(), kBombJumpSeconds, 1e-3);
}

TEST_F(BombTest, SpaceRollsOutOnlyWithinTheJumpWindow)
{
    // The window closes between 1.9 and 2.1 seconds after the jump stage begins.
    const struct
    {
        float seconds;
        bool rolls;
    } rows[] = {{0.0f, true}, {1.9f, true}, {2.1f, false}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.seconds);
        TestBomb *m = Started();
        ToJump(m);
        const float dt = 0.05f;
        // Rounded rather than cut off, because 1.9 / 0.05 in floats may fall just short of 38 and
        // would then lose a frame.
        for (int32_t i = 0; i < int32_t(std::lround(r.seconds / dt)); ++i)
            m->UpdateReminder(dt);
        Release(m, kSpaceKey);
        ASSERT_NE(m->rollActor, nullptr);
        EXPECT_EQ(m->rollActor->animating != 0, r.rolls);
        EXPECT_FLOAT_EQ(m->eventTime, r.rolls ? kBombOutcomeDelay : 0.0f);
        // Space uses up the prompt whether or not it came in time, so there is no second try.
        EXPECT_EQ(m->promptKeyFirst, -1);
        Drop();
    }
}

TEST_F(BombTest, TheBlockersHitDecideByWhetherTheRollOutHadEnded)
{
    // No jump: the run fails at once. A jump whose roll-out has not ended:
    // the game is over 15 s after the jump. A roll-out that has ended: the
    // blockers' hit changes nothing and "complete" comes 15 s after it.
    enum class Jump
    {
        None,
        Rolling,
        Landed
    };
    const struct
    {
        Jump jump;
        ResultStamp outcome;
        float after;
    } rows[] = {{Jump::None, ResultStamp::GameOver, 0.0f},
                {Jump::Rolling, ResultStamp::GameOver, kBombOutcomeDelay},
                {Jump::Landed, ResultStamp::Complete, kBombOutcomeDelay}};
    const float dt = 0.05f;
    for (const auto &r : rows)
    {
        SCOPED_TRACE(int(r.jump));
        TestBomb *m = Started();
        ToJump(m);
        if (r.jump != Jump::None)
        {
            Release(m, kSpaceKey);
            m->UpdateReminder(dt);
            // One frame after Space the roll-out is still playing, so the driver counts as in the
            // truck. The Rolling row depends on this.
            ASSERT_EQ(m->stillInTruck, 1u);
        }
        if (r.jump == Jump::Landed)
        {
            // At 0.05 s a frame, 200 frames give the roll-out ten seconds to end.
            ASSERT_TRUE(Frames(m, 200, dt, [m] { return m->stillInTruck == 0; }));
            EXPECT_EQ(m->vezudActor->animating, 1);
            // Camera request 56: the camera holds its place.
            EXPECT_EQ(cams.KeepCamera, 1);
        }
        m->currentStamp = ResultStamp::None;
        // The flag is set directly in place of a real collision, and the next frame of the script
        // reads it.
        m->copA->wasHit = 1;
        m->UpdateReminder(dt);
        EXPECT_EQ(m->bombFailed != 0, r.outcome == ResultStamp::GameOver);
        if (r.after == 0.0f)
        {
            EXPECT_EQ(m->currentStamp, ResultStamp::GameOver);
            EXPECT_EQ(m->Truck()->AutoDrive, 0u);
        }
        else
        {
            EXPECT_EQ(m->currentStamp, ResultStamp::None);
            int32_t frames = 0;
            // The counter counts calls of the condition, which are two more than the frames run:
            // one before the first frame and one for the result. That is 0.1 s here, inside the
            // 0.2 s allowed below.
            ASSERT_TRUE(Frames(m, 1000, dt, [m, &frames] {
                ++frames;
                return m->currentStamp != ResultStamp::None;
            }));
            EXPECT_NEAR(float(frames) * dt, r.after, 0.2f);
        }
        EXPECT_EQ(m->currentStamp, r.outcome);
        EXPECT_EQ(m->controlsLocked, 1u);
        // The loop variable still points at the mission, but the next row builds its own.
        Drop();
    }
}

TEST_F(BombTest, GameOverLeavesForTheMenu)
{
    TestBomb *m = Started();
    ToJump(m);
    // The other blocker this time: a hit on either one ends the run when the driver has not
    // jumped.
    m->copB->wasHit = 1;
    m->UpdateReminder(0.05f);
    ASSERT_EQ(m->currentStamp, ResultStamp::GameOver);
    EXPECT_TRUE(Logged("MISSIONBOMB gameover"));
    EXPECT_FALSE(Logged("MISSIONBOMB complete"));
    m->StampEnded(ResultStamp::GameOver, true);
    EXPECT_EQ(m->Update(0.02f), kFlowLeaveToMenu);
}

TEST_F(BombTest, SuccessPaysFifteenThousandAndSpaceHandsOverToTheSniper)
{
    profile->money = 1000;
    profile->jobsDone = 4;
    TestBomb *m = Started();
    ToJump(m);
    Release(m, kSpaceKey);
    // No blocker is hit here, so the outcome comes from the jump's own delay. The limit of 2000
    // frames is 100 seconds.
    ASSERT_TRUE(Frames(m, 2000, 0.05f, [m] { return m->currentStamp == ResultStamp::Complete; }));
    EXPECT_EQ(m->bombSuccess, 1u);
    EXPECT_TRUE(Logged("MISSIONBOMB complete"));
    EXPECT_FALSE(Logged("MISSIONBOMB gameover"));
    m->StampEnded(ResultStamp::Complete, true);
    // Pay of 15000 on top of 1000. It goes to the mission's own money first; the profile's sum is
    // checked only after the hand-over.
    EXPECT_FLOAT_EQ(m->money, 16000.0f);
    EXPECT_EQ(m->praised, 1);
    EXPECT_EQ(profile->jobsDone, 5);
    EXPECT_EQ(profile->storyOffers[6], 1);
    ExpectSpaceHandsOver(m, 6);
    EXPECT_EQ(profile->money, 16000);
    m->OnDeactivate();
    EXPECT_TRUE(Logged("MISSIONBOMB Destroyed"));
}

TEST(BombBlast, TheSecondBlastWaitsForTheCamerasDistanceLessTen)
{
    const struct
    {
        // The delay is the distance less 10, divided by 30, and not below zero: 40 gives 30 / 30 =
        // 1, 25 gives 15 / 30 = 0.5, and 5 gives 0.
        float distance, delay;
    } rows[] = {{40.0f, 1.0f}, {10.0f, 0.0f}, {5.0f, 0.0f}, {25.0f, 0.5f}};
    for (const auto &r : rows)
        EXPECT_NEAR(BombBlastDelay(r.distance), r.delay, 1e-4) << r.distance;
}

TEST_F(BombTest, TheHeadquartersBlowUpOnceAndTheSecondBlastShakesTheCamera)
{
    TestBomb *m = Started();
    m->OnTrigger(0.0f, 1, 0, kBombHqReport);
    EXPECT_TRUE(Logged("HIT Second TRIGGER"));
    EXPECT_EQ(m->controlsLocked, 1u);
    EXPECT_GE(MISSIONBOMB::s_blastDelay, 0.0f);
    EXPECT_EQ(m->hqActor->playOnce, 1);
    EXPECT_EQ(m->eventGates[0], 0u);
    // The second report replays the explosion but keeps the delay.
    MISSIONBOMB::s_blastDelay = 0.3f;
    m->OnTrigger(0.0f, 1, 0, kBombHqReport);
    EXPECT_FLOAT_EQ(MISSIONBOMB::s_blastDelay, 0.3f);
    m->objectiveActive = 1;
    m->scene->cameraShakeTime = 0.0f;
    // The first step leaves 0.3 - 0.2 = 0.1 s, so nothing shakes yet. The second passes zero,
    // shakes the camera and leaves the delay negative, which keeps the blast from repeating.
    m->UpdateReminder(0.2f);
    EXPECT_FLOAT_EQ(m->scene->cameraShakeTime, 0.0f);
    m->UpdateReminder(0.2f);
    EXPECT_FLOAT_EQ(m->scene->cameraShakeTime, kBombShakeSeconds);
    EXPECT_LT(MISSIONBOMB::s_blastDelay, 0.0f);
}

TEST_F(BombTest, LockedControlsBrakeOnlyOnceTheDriverIsOutWithAFullTanker)
{
    TestBomb *m = Started();
    VEHICLE *v = m->playerVehicle;
    ASSERT_NE(v->Drivetrain, nullptr);
    const struct
    {
        uint32_t inTruck, notFull;
        bool brakes;
    } rows[] = {{1, 0, false}, {0, 1, false}, {1, 1, false}, {0, 0, true}};
    // The brake needs both values at zero. In the other three cases the engine is held at idle
    // instead.
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.inTruck << " " << r.notFull);
        m->stillInTruck = r.inTruck;
        m->notFull = r.notFull;
        m->controlsLocked = 1;
        v->MoveBits = 0;
        v->FullBrakeFlag = 0;
        // Set above idle, so that a drop to idle can be seen. The rows share one vehicle, so its
        // bits and flags are reset for each.
        v->Drivetrain->EngineRPM = v->Drivetrain->IdleRPM + 1000.0f;
        m->ApplyControlLock();
        EXPECT_EQ((v->MoveBits & kMoveBrake) != 0, r.brakes);
        EXPECT_EQ(v->FullBrakeFlag, 0u);
        if (!r.brakes)
            EXPECT_FLOAT_EQ(v->Drivetrain->EngineRPM, v->Drivetrain->IdleRPM);
        EXPECT_EQ(v->ControlsLocked, 1u);
    }
}

TEST_F(BombTest, TheClueMarksItsPageAndShowsTheLog)
{
    TestBomb *m = Started();
    // A clue's report is 1000 plus its page number.
    m->OnTrigger(0.0f, 1, 0, 1000 + kBombClue);
    EXPECT_EQ(profile->otherPages[kBombClue], 1);
    EXPECT_EQ(m->inputBlocked, 1u);
    EXPECT_EQ(profile->storyOffers[9], 0);
    // With the five before it found too, every job is offered.
    for (int32_t i = 1; i <= 5; ++i)
        profile->otherPages[i] = 1;
    m->OnTrigger(0.0f, 1, 0, 1000 + kBombClue);
    for (int32_t offer : profile->storyOffers)
        EXPECT_EQ(offer, 1);
    // The routes and hauls open as far as index 4; route 5 stays closed even with every clue
    // found.
    EXPECT_EQ(profile->routeOffers[4], 1);
    EXPECT_EQ(profile->haulOffers[4], 1);
    EXPECT_EQ(profile->routeOffers[5], 0);
}

TEST_F(BombTest, ActivationSucceedsInEveryAreaOfTheTree)
{
    for (int32_t area : {0, 1, 3, 4, 5, 6})
    {
        SCOPED_TRACE(area);
        // Activation reads the area from this global, so it is set before the mission is built.
        // Each round deletes its mission before the next area.
        g_currentArea = area;
        TestBomb *m = Activated();
        EXPECT_NE(m->copA, nullptr);
        EXPECT_NE(m->Truck(), nullptr);
        Drop();
    }
}
} // namespace
