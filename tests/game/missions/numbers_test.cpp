// The numbers racket's script: the trailer parked in the rails, the five
// pick-ups, the courthouse and the success panel with its hand-over to
// the next story stage; the reports that pay nothing, the clock's voices,
// the tries, and the prompts answered on the key's release.
#include <gtest/gtest.h>

#include "framework/GameFlow.h"
#include "menus/Pause.h"
#include "menus/PlayerProfile.h"
#include "missions/Numbers.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/missions/mission_support.h"
#include "vnsdk/src/baframe.h"

namespace
{
using namespace missiontest;

class NumbersTest : public MissionFrameTest
{
  protected:
    TestNumbers *Started()
    {
        TestNumbers *m = Activated();
        m->StartJob();
        return m;
    }
    // The trailer unhitched in the rails: the report that counts.
    void Parked(TestNumbers *m)
    {
        if (TRAILER *t = m->HitchedTrailer())
            t->Unhitch();
        m->OnTrigger(0.0f, 1, 0, kNumbersRails);
        m->StampEnded(ResultStamp::DeliComplete, true);
    }
    void Release(TestNumbers *m, int32_t key)
    {
        m->OnKey(key, kPressed);
        m->OnKey(key, kReleased);
    }
};

TEST_F(NumbersTest, TheLevelHasTheRailsFivePickupsAndTheCourthouse)
{
    TestNumbers *m = Started();
    EXPECT_EQ(NUMBERS::PickupCount(), 5);
    EXPECT_EQ(m->objectiveStage, kNumbersRailsStage);
    EXPECT_NEAR(m->stageClock.GetTotal(), kNumbersRailsSeconds, 1e-3);
    EXPECT_NE(m->arrowTarget, nullptr);
    EXPECT_NE(m->HitchedTrailer(), nullptr);
    EXPECT_EQ(m->attemptCount, 1);
}

TEST_F(NumbersTest, TheRailsCountOnlyOnceTheTrailerIsOff)
{
    TestNumbers *m = Started();
    ASSERT_NE(m->HitchedTrailer(), nullptr);
    m->OnTrigger(0.0f, 1, 0, kNumbersRails);
    EXPECT_NE(m->currentStamp, ResultStamp::DeliComplete);
    EXPECT_EQ(m->objectiveStage, kNumbersRailsStage);
    m->HitchedTrailer()->Unhitch();
    m->OnTrigger(0.0f, 1, 0, kNumbersRails);
    EXPECT_EQ(m->currentStamp, ResultStamp::DeliComplete);
    m->StampEnded(ResultStamp::DeliComplete, true);
    EXPECT_EQ(m->objectiveStage, 0);
    EXPECT_NEAR(m->stageClock.GetTotal(), kNumbersTributeSeconds, 1e-3);
    ASSERT_NE(DELIVERY::Store().Fetch(0), nullptr);
    EXPECT_EQ(m->arrowTarget, DELIVERY::Store().Fetch(0)->frame);
}

TEST_F(NumbersTest, TheTributeTheCourthouseAndThePanelHandOverToStageTwo)
{
    profile->money = 1000;
    profile->jobsDone = 3;
    TestNumbers *m = Started();
    Parked(m);
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(m->objectiveStage, i);
        m->OnTrigger(0.0f, 1, 0, i);
        m->StampEnded(ResultStamp::PickupPassed, true);
    }
    EXPECT_FLOAT_EQ(m->money, 1000.0f + 5 * kNumbersTribute);
    EXPECT_EQ(m->objectiveStage, kNumbersCourtStage);
    // The courthouse's report: the bribe leaves the profile where it was.
    m->OnTrigger(0.0f, 1, 0, 8);
    EXPECT_EQ(m->currentStamp, ResultStamp::Bribe);
    EXPECT_EQ(profile->money, 1000);
    EXPECT_EQ(profile->jobsDone, 4);
    EXPECT_EQ(profile->storyOffers[2], 1);
    m->StampEnded(ResultStamp::Bribe, true);
    EXPECT_EQ(profile->money, 5000);
    ASSERT_FALSE(m->played.empty());
    EXPECT_EQ(m->played.back(), kVoiceGoodJob);
    // Space answers on its release only.
    ExpectSpaceHandsOver(m, 2);
    m->OnDeactivate();
    EXPECT_TRUE(Logged("NUMBERS Destroyed"));
}

TEST_F(NumbersTest, OnlyAPickupPointsOwnReportPays)
{
    TestNumbers *m = Started();
    Parked(m);
    const float before = m->money;
    for (int32_t id : {102, 100, 5, 15, -1})
        m->OnTrigger(0.0f, 1, 0, id);
    EXPECT_FLOAT_EQ(m->money, before);
    EXPECT_EQ(m->objectiveStage, 0);
    // Leaving a pick-up point pays nothing either.
    m->OnTrigger(0.0f, 0, 0, 0);
    EXPECT_FLOAT_EQ(m->money, before);
    m->OnTrigger(0.0f, 1, 0, 0);
    EXPECT_FLOAT_EQ(m->money, before + kNumbersTribute);
}

TEST_F(NumbersTest, TheClocksVoicesAtFiveMinutesForTheFirstThreeAndAtOneMinute)
{
    TestNumbers *m = Started();
    Parked(m);
    const struct
    {
        int32_t stage;
        float left;
        bool lost, notGood;
    } rows[] = {{0, 300.01f, true, false}, {2, 300.01f, true, false}, {3, 300.01f, false, false},
                {kNumbersCourtStage, 300.01f, false, false}, {4, 60.01f, false, true},
                {kNumbersCourtStage, 60.01f, false, true}, {1, 299.9f, false, false}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.stage);
        m->played.clear();
        m->objectiveStage = r.stage;
        m->stageClock.Set(r.left);
        m->UpdateReminder(0.02f);
        bool lost = false, notGood = false;
        for (NumbersVoice v : m->played)
            (v == kVoiceLost ? lost : notGood) = true;
        EXPECT_EQ(lost, r.lost);
        EXPECT_EQ(notGood, r.notGood);
    }
    // The clock runs out: the stamp, then the panel with its retry line.
    m->objectiveStage = 0;
    m->stageClock.Set(0.01);
    m->UpdateReminder(0.02f);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    EXPECT_EQ(m->controlsLocked, 1u);
    m->StampEnded(ResultStamp::OutOfTime, true);
    EXPECT_EQ(m->outOfTime, 1u);
    EXPECT_STREQ(m->RetryLine(), "Press Action Key to retry");
}

TEST_F(NumbersTest, TheSecondTryHearsItsVoiceAndTheFourthLeavesForTheMenu)
{
    TestNumbers *m = Started();
    m->played.clear();
    m->StartJob();
    EXPECT_EQ(m->attemptCount, 2);
    ASSERT_EQ(m->played.size(), 1u);
    EXPECT_EQ(m->played[0], kVoiceNotWell);
    m->StartJob();
    EXPECT_EQ(m->attemptCount, 3);
    EXPECT_STREQ(m->RetryLine(), "Press Action Key to return to Menu");
    m->StampEnded(ResultStamp::BrokeDown, true);
    EXPECT_EQ(m->retryPrompt, 1u);
    Release(m, kSpaceKey);
    EXPECT_EQ(m->leaveNow, 1u);
}

// The idle run out of time, frame by frame as the game plays it: the log
// closed, the get-in scene to the rails objective, the clock run down (its
// last second: the 240 s before it change nothing), the panel, Space's retry
// back to the start with the trailer on, then the pause panel's restart
// (no try counted) and quit (code 6 on the next frame).
TEST_F(NumbersTest, TheClockRunsOutSpaceRetriesAtTheStartAndThePausePanelRestartsAndQuits)
{
    TestNumbers *m = Activated();
    const VnV3d start = VnFrameGetWorldMatrix(m->playerVehicle->frame)->pos;
    m->OnCommand(101, 0);
    const auto frames = [m](int32_t most, auto until) {
        for (int32_t i = 0; i < most && !until(); ++i)
        {
            EXPECT_EQ(m->Update(0.1f), kModeContinue);
            m->PreRender(0.1f);
            m->Render(0.1f);
        }
        return until();
    };
    ASSERT_TRUE(frames(300, [m] { return m->objectiveStage == kNumbersRailsStage && !m->eventActive; }))
        << ReadLog();
    EXPECT_EQ(m->attemptCount, 0);
    EXPECT_NEAR(m->stageClock.GetTotal(), kNumbersRailsSeconds, 0.5);
    m->stageClock.Set(1.0);
    ASSERT_TRUE(frames(200, [m] { return m->outOfTime != 0; })) << ReadLog();
    ASSERT_TRUE(frames(5, [] { return WasDrawn("Ran out of time"); }));
    EXPECT_TRUE(WasDrawn("Press Action Key to retry"));
    EXPECT_EQ(m->controlsLocked, 1u);

    Release(m, kSpaceKey);
    EXPECT_EQ(m->attemptCount, 1);
    EXPECT_EQ(m->objectiveStage, kNumbersRailsStage);
    EXPECT_NEAR(m->stageClock.GetTotal(), kNumbersRailsSeconds, 1e-3);
    EXPECT_NE(m->HitchedTrailer(), nullptr);
    const VnV3d back = VnFrameGetWorldMatrix(m->playerVehicle->frame)->pos;
    EXPECT_NEAR(back.x, start.x, 0.5f);
    EXPECT_NEAR(back.z, start.z, 0.5f);

    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, 1);
    EXPECT_EQ(m->objectiveStage, kNumbersRailsStage);
    m->OnCommand(0, kPauseQuit);
    EXPECT_EQ(m->Update(0.1f), kFlowLeaveToMenu);
}

TEST_F(NumbersTest, TheLessonOfferTakesYOrNAndNGivesTheObjectiveBack)
{
    TestNumbers *m = Started();
    Parked(m);
    ASSERT_EQ(m->objectiveActive, 1u);
    m->OnTrigger(0.0f, 1, 0, 666);
    EXPECT_EQ(m->lessonOffer, 1u);
    EXPECT_EQ(m->promptKeyFirst, 20);
    EXPECT_EQ(m->promptKeyLast, 50);
    EXPECT_EQ(m->objectiveActive, 0u);
    EXPECT_EQ(m->controlsLocked, 1u);
    m->OnKey(kKeyN, kPressed);
    EXPECT_EQ(m->lessonOffer, 1u);
    m->OnKey(kKeyN, kReleased);
    EXPECT_EQ(m->lessonOffer, 0u);
    EXPECT_EQ(m->objectiveActive, 1u);
    EXPECT_EQ(m->controlsLocked, 0u);
    EXPECT_EQ(m->promptKeyFirst, -1);
}
} // namespace
