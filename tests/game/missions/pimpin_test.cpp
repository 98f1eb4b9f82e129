// The pimping job: the level's motorcycles, cab truck and five hookers;
// the choice of ride; the hookers' payments (only a hooker's own report,
// only enabled, near and stopped); the clock of the circuit and of the
// legs; the madam's and Rocky's scenes and their price, a moving bike
// holding a scene, Rocky's close giving the clock back; other events ended
// at once; the cab truck, "Great Job!" and Space into the next story stage;
// the retry voice; the offer keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "menus/Pause.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionScenes.h"
#include "missions/Pimpin.h"
#include "modes/ModeGlobals.h"
#include "objects/people/Whore.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/missions/mission_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using namespace missiontest;

// The key codes for the choice of ride: 2 takes the hog, 3 the rocket. While an offer is open the
// same two codes choose nothing.
constexpr int32_t kKey1 = 2, kKey2 = 3;

// The job under test with an ear on its voices: each one is noted, then passed on to the real
// PlayVoice. StampEnded is made public so that a test can land a stamp without running the frames
// that lead to it.
class TestPimpin : public PIMPIN
{
  public:
    TestPimpin() : PIMPIN(g_manager, 0, 10) {}
    void PlayVoice(PimpinVoice voice) override
    {
        played.push_back(voice);
        PIMPIN::PlayVoice(voice);
    }
    // No test here clears it, so it holds every voice since the job was built, in the order they
    // were asked for.
    std::vector<PimpinVoice> played;
    using PIMPIN::StampEnded;
    // Tells only whether the voice was asked for at some time, not when or how often.
    bool Heard(PimpinVoice v) const
    {
        for (PimpinVoice p : played)
            if (p == v)
                return true;
        return false;
    }
};

// Keeps one job at a time in `pimpin`. The helpers below work on that pointer without a test for
// null, so Activated or Riding has to come first.
class PimpinTest : public MissionFrameTest
{
  protected:
    void SetUp() override
    {
        MissionFrameTest::SetUp();
        // The cab's test counts from this number: the finished job moves it to 5 and leaves
        // profile->job at 4.
        g_jobNumber = 4;
    }
    // The job goes before the base class releases its own part. The pointer is cleared so that a
    // second call, after a test's own at the end of a row, deletes nothing twice.
    void ReleaseMode() override
    {
        delete pimpin;
        pimpin = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    // Activated with the job sheet closed: the choice of ride is up.
    TestPimpin *Activated()
    {
        // The old pointer is overwritten, so a test that builds a job per row calls ReleaseMode
        // before coming here again.
        pimpin = new TestPimpin();
        // EXPECT and not ASSERT: gtest's ASSERT returns without a value, which a function with a
        // result can't do.
        EXPECT_EQ(pimpin->OnActivate(), 1) << ReadLog();
        pimpin->OnCommand(101, kModeContinue);
        return pimpin;
    }
    // Sends the whole keystroke, press before release, so a test need not know which half the job
    // answers.
    void Release(int32_t key)
    {
        pimpin->OnKey(key, kPressed);
        pimpin->OnKey(key, kReleased);
    }
    // The choice made with the hog: stage 0, the controls free, the circuit's clock started and
    // the first hooker available.
    TestPimpin *Riding()
    {
        TestPimpin *m = Activated();
        Release(kKey1);
        return m;
    }
    // Plays whole frames of 0.1 s, so 60 frames are 6 s. `done` is asked before each frame, so a
    // condition already met runs none. Running out of frames is not reported; the caller has to
    // check the outcome itself.
    void Run(int32_t frames, const std::function<bool()> &done)
    {
        for (int32_t i = 0; i < frames && !done(); ++i)
        {
            pimpin->Update(0.1f);
            pimpin->Render(0.1f);
        }
    }
    // Hooker k's report, and its stamp's landing.
    void Pay(int32_t k)
    {
        // Goes straight to the job, past the hooker's own test of distance and speed, so the bike
        // may stand anywhere. Callers go from 0 upward, as the stages do.
        pimpin->OnTrigger(0.0f, 1, 0, k);
        pimpin->StampEnded(ResultStamp::PickupPassed, true);
    }
    // The bike put beside a place, at a speed.
    void Park(const VnV3d &at, float mph)
    {
        VEHICLE *v = pimpin->playerVehicle;
        // A copy of the whole matrix, so the bike keeps its heading and only its place changes.
        VnMatrix m = *VnFrameGetWorldMatrix(v->frame);
        m.pos = at;
        v->ResetAt(-1, 0, &m);
        // Written after ResetAt, so that nothing the reset does to the drivetrain can replace the
        // speed asked for.
        v->Drivetrain->MPH = mph;
    }
    TestPimpin *pimpin = nullptr;
};

TEST_F(PimpinTest, TheTownHasBothBikesTheCabAndFiveHookersAndTheChoiceIsUp)
{
    TestPimpin *m = Activated();
    EXPECT_EQ(WhoreCount(), 5);
    EXPECT_EQ(m->WhoreCount(), 5);
    ASSERT_NE(m->hog, nullptr);
    ASSERT_NE(m->rocket, nullptr);
    ASSERT_NE(m->CabTruck(), nullptr);
    // Before a key is pressed the hog already stands in as the player's vehicle; the stage, not
    // this pointer, tells that the choice is still open.
    EXPECT_EQ(m->playerVehicle, m->hog);
    EXPECT_EQ(m->objectiveStage, kPimpinChooseStage);
    EXPECT_EQ(m->controlsLocked, 1u);
    EXPECT_EQ(m->objectiveActive, 0u);
    EXPECT_STREQ(m->messageLines[0], "Choose your ride");
    EXPECT_FLOAT_EQ(m->hookerFee, kPimpinFee);
    // The camera rests on Vezud, on her stand.
    ASSERT_NE(m->vezudActor, nullptr);
    EXPECT_EQ(m->focusClump, m->vezudActor->clump);
    EXPECT_TRUE(m->vezudActor->inWorld);
    for (ACTOR *a : {m->queenie, m->queenieScene, m->rocky[0], m->rocky[4]})
        EXPECT_NE(a, nullptr);
    EXPECT_NE(m->pointerClump, nullptr);
}

TEST_F(PimpinTest, TheKeysChooseTheRide)
{
    const struct
    {
        int32_t key, index;
    } rows[] = {{kKey1, kPimpinHog}, {kKey2, kPimpinRocket}};
    // A fresh job for each row, since the first choice closes the prompt and takes Vezud out of
    // the world.
    for (const auto &r : rows)
    {
        TestPimpin *m = Activated();
        Release(r.key);
        MOTORCYCLE *bike = r.index == kPimpinHog ? m->hog : m->rocket;
        EXPECT_EQ(m->playerVehicle, bike) << r.key;
        EXPECT_EQ(m->cameraVehicleIndex, r.index);
        EXPECT_EQ(m->focusClump, bike->clump);
        EXPECT_EQ(bike->SwitchAtomicShown, 1u);
        EXPECT_EQ(m->objectiveStage, 0);
        EXPECT_EQ(m->controlsLocked, 0u);
        // -1 means that no prompt is waiting for a key.
        EXPECT_EQ(m->promptKeyFirst, -1);
        EXPECT_FALSE(m->vezudActor->inWorld);
        // The arrow and the pointer both lead to the first hooker, and she has to be available or
        // her report could not pay.
        EXPECT_EQ(m->arrowTarget, WHORE::Family().data[0]->frame);
        EXPECT_EQ(m->pointerTarget, WHORE::Family().data[0]->frame);
        EXPECT_EQ(WHORE::Family().data[0]->available, 1);
        EXPECT_NEAR(m->stageClock.GetTotal(), kPimpinCircuitSeconds, 1e-3);
        ReleaseMode();
    }
}

// The sums: 5000 and five fees of 400 make 7000; the madam's scene leaves 5500 and Rocky's 4000.
TEST_F(PimpinTest, FiveHookersPayTwoThousandAndEachSceneCostsFifteenHundred)
{
    profile->money = 5000;
    TestPimpin *m = Riding();
    for (int32_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ(m->objectiveStage, k);
        // A mark to recognise: if a payment started the circuit's clock afresh, it would no longer
        // read 500 after the stamp.
        m->stageClock.Set(500.0);
        m->OnTrigger(0.0f, 1, 0, k);
        EXPECT_EQ(m->currentStamp, ResultStamp::PickupPassed);
        m->StampEnded(ResultStamp::PickupPassed, true);
        if (k < 4)
        {
            // An earlier hooker: the circuit's clock runs on.
            EXPECT_EQ(m->objectiveStage, k + 1);
            EXPECT_NEAR(m->stageClock.GetTotal(), 500.0, 1e-3) << k;
            EXPECT_EQ(m->pointerTarget, WHORE::Family().data[k + 1]->frame);
        }
    }
    EXPECT_FLOAT_EQ(m->money, 5000.0f + 5 * kPimpinFee);
    // The last one's stamp: to the madam with 180 s.
    EXPECT_EQ(m->objectiveStage, kPimpinMadamStage);
    EXPECT_NEAR(m->stageClock.GetTotal(), kPimpinLegSeconds, 1e-3);
    // From here the arrow alone shows the way, as there is no hooker left to float over.
    EXPECT_EQ(m->pointerOn, 0u);
    EXPECT_NE(m->arrowTarget, nullptr);
    m->OnEventTrigger(kPimpinMadamEvent);
    EXPECT_FLOAT_EQ(m->money, 7000.0f - kPimpinEventCost);
    EXPECT_EQ(m->eventActive, 1u);
    EXPECT_EQ(m->controlsLocked, 1u);
    EXPECT_EQ(m->objectiveActive, 0u);
    // The madam's scene is dropped by hand, unplayed, so that Rocky's event begins with no other
    // one running.
    m->eventActive = 0;
    m->OnEventTrigger(kPimpinRockyEvent);
    EXPECT_FLOAT_EQ(m->money, 7000.0f - 2 * kPimpinEventCost);
}

TEST_F(PimpinTest, OnlyAHookersOwnReportPays)
{
    TestPimpin *m = Riding();
    const float before = m->money;
    // The plain triggers report 100 and on, a stopper its number; none is
    // a hooker; leaving pays nothing either.
    for (int32_t id : {100, 101, 5, 17, -1})
        m->OnTrigger(0.0f, 1, 0, id);
    // The id is the right hooker's; only the second argument, 0 for leaving, keeps it from paying.
    m->OnTrigger(0.0f, 0, 0, 0);
    EXPECT_FLOAT_EQ(m->money, before);
    EXPECT_EQ(m->objectiveStage, 0);
    EXPECT_EQ(m->hookerIndex, 0);
}

TEST_F(PimpinTest, AHookerPaysOnlyEnabledNearAndStopped)
{
    // The rows close in on the limits: 2.9 away pays and 3.5 does not, 0.5 mph pays and 1.5 does
    // not. The row at -1.2 shows that the size of the speed counts, since a plain "less than"
    // would let a bike rolling backwards pass.
    const struct
    {
        bool enabled;
        float away, mph;
        bool pays;
    } rows[] = {{true, 2.0f, 0.0f, true},  {true, 2.9f, 0.5f, true}, {true, 3.5f, 0.0f, false},
                {true, 2.0f, 1.5f, false}, {true, 2.0f, -1.2f, false}, {false, 2.0f, 0.0f, false}};
    for (const auto &r : rows)
    {
        TestPimpin *m = Riding();
        WHORE *w = WHORE::Family().data[0];
        // Has to follow Riding, because the choice of ride is what makes her available.
        if (!r.enabled)
            w->EnableWhore(0);
        const VnV3d her = VnFrameGetWorldMatrix(w->frame)->pos;
        Park({her.x, her.y + 0.5f, her.z + r.away}, r.mph);
        const float before = m->money;
        // Her own Update makes the report here, not the test, so the distance and the speed are
        // really tried. The money comes with the report, before any stamp has ended.
        w->Update(0.1f);
        EXPECT_EQ(m->money > before, r.pays) << r.enabled << " " << r.away << " " << r.mph;
        EXPECT_EQ(w->unpaid, r.pays ? 0 : 1);
        ReleaseMode();
    }
}

TEST_F(PimpinTest, TheMadamsSceneWaitsForTheBikeThenSpeaksAndGivesStageTwentyTwo)
{
    TestPimpin *m = Riding();
    for (int32_t k = 0; k < 5; ++k)
        Pay(k);
    m->OnEventTrigger(kPimpinMadamEvent);
    // The bike still rolling: the scene holds its first picture.
    Run(60, [m] { return m->queenie->inWorld; });
    ASSERT_TRUE(m->queenie->inWorld) << ReadLog();
    // The fade in (2 s), then a second more with the bike still rolling.
    for (int32_t i = 0; i < 30; ++i)
    {
        // Set again before each of the 30 steps, so the bike counts as rolling for the full 3 s.
        // Only the scene is stepped, which keeps the rest of the frame from slowing the bike in
        // between.
        m->playerVehicle->Drivetrain->MPH = 2.5f;
        m->UpdateMadamScene(0.1f);
    }
    EXPECT_FALSE(m->queenieScene->inWorld);
    EXPECT_FALSE(m->Heard(kPimpinMadam));
    // Stopped: her speech, then the close.
    Run(400, [m] { return !m->eventActive; });
    EXPECT_EQ(m->eventActive, 0u);
    EXPECT_TRUE(m->Heard(kPimpinMadam));
    EXPECT_EQ(m->objectiveStage, kPimpinCabStage);
    EXPECT_EQ(m->objectiveActive, 1u);
    EXPECT_EQ(m->controlsLocked, 0u);
    // The two actors have changed back: the one of the scene has left and the standing one
    // remains.
    EXPECT_TRUE(m->queenie->inWorld);
    EXPECT_FALSE(m->queenieScene->inWorld);
    EXPECT_TRUE(Logged("***** opening ******"));
    ASSERT_NE(m->CabTruck(), nullptr);
    EXPECT_EQ(m->arrowTarget, m->CabTruck()->frame);
}

TEST_F(PimpinTest, RockysScenePlaysHisThreeLinesAndGivesTheClockBack)
{
    TestPimpin *m = Riding();
    for (int32_t k = 0; k < 5; ++k)
        Pay(k);
    // The last stamp lands on its own (stage 21), then the cab's stage.
    Run(60, [m] { return m->currentStamp == ResultStamp::None; });
    // Sets the cab's stage directly instead of playing the madam's scene, which would lead to it.
    m->ShowObjective(kPimpinCabStage);
    // More than the 80 s that the 800 frames below can last, so the clock can't run out during the
    // scene even if it were left running.
    m->stageClock.Set(100.0);
    m->OnEventTrigger(kPimpinRockyEvent);
    EXPECT_EQ(m->objectiveActive, 0u);
    Run(800, [m] { return !m->eventActive; });
    ASSERT_EQ(m->eventActive, 0u) << ReadLog();
    for (PimpinVoice v : {kPimpinRockyZodeSent, kPimpinRockyGetOutta, kPimpinRockyNextWeek})
        EXPECT_TRUE(m->Heard(v)) << v;
    // Of the five Rocky actors only the idle one may remain; another left in the world would stand
    // there as a second Rocky.
    EXPECT_TRUE(m->rocky[kRockyIdle]->inWorld);
    for (RockyActor r : {kRockyWait, kRockyFiles, kRockyGetOut, kRockySeeYou})
        EXPECT_FALSE(m->rocky[r]->inWorld) << r;
    EXPECT_EQ(m->arrowHidden, 0u);
    EXPECT_EQ(m->arrowTarget, m->CabTruck()->frame);
    EXPECT_EQ(m->controlsLocked, 0u);
    // The leg's clock and the arrival test run again.
    EXPECT_EQ(m->objectiveActive, 1u);
    // Only a fall is asked for, after one frame: a clock still held by the scene would show the
    // same time.
    const double left = m->stageClock.GetTotal();
    m->Update(0.1f);
    EXPECT_LT(m->stageClock.GetTotal(), left);
}

// An event locks the controls when it begins. One with no scene to play has to be closed by the
// next Update, or the player would stay locked.
TEST_F(PimpinTest, AnEventWithoutAScenesEndsAtOnce)
{
    TestPimpin *m = Riding();
    m->BeginEvent(5, true);
    ASSERT_EQ(m->eventActive, 1u);
    m->Update(0.1f);
    EXPECT_EQ(m->eventActive, 0u);
    EXPECT_EQ(m->controlsLocked, 0u);
}

TEST_F(PimpinTest, TheCabEndsTheJobIntoTheNextStoryStage)
{
    profile->money = 5000;
    profile->jobsDone = 2;
    TestPimpin *m = Riding();
    for (int32_t k = 0; k < 5; ++k)
        Pay(k);
    m->ShowObjective(kPimpinCabStage);
    // Stands for the 7000 earned less the two scenes of 1500 that this test skips. The profile
    // still holds 5000, so the 4000 found there at the end shows that the job's money was handed
    // over.
    m->money = 4000.0f;
    // Far from the cab: nothing; beside it: the stamp.
    m->UpdateReminder(0.1f);
    EXPECT_NE(m->currentStamp, ResultStamp::Complete);
    const VnV3d cab = VnFrameGetWorldMatrix(m->CabTruck()->frame)->pos;
    // Six to the side of the cab and standing still is near enough for the arrival.
    Park({cab.x + 6.0f, cab.y, cab.z}, 0.0f);
    m->UpdateReminder(0.1f);
    EXPECT_EQ(m->currentStamp, ResultStamp::Complete);
    EXPECT_EQ(m->controlsLocked, 1u);
    m->StampEnded(ResultStamp::Complete, true);
    EXPECT_STREQ(m->messageLines[0], "Great Job!");
    EXPECT_EQ(m->completeFlag, 1u);
    // The stamp's end only puts up the message; Space finishes the job, and the next Update
    // returns the code.
    Release(kSpaceKey);
    EXPECT_EQ(m->jobFinished, 1u);
    EXPECT_EQ(m->Update(0.1f), kFlowNextJob);
    EXPECT_EQ(g_jobNumber, 5);
    EXPECT_EQ(profile->job, 4);
    EXPECT_EQ(profile->money, 4000);
    // The offer's index is the new job number, 5. The count of jobs done stays at 2, since a story
    // stage passed here does not add to it.
    EXPECT_EQ(profile->storyOffers[5], 1);
    EXPECT_EQ(profile->jobsDone, 2);
    m->OnDeactivate();
    EXPECT_TRUE(Logged("PIMPIN Destroyed"));
}

TEST_F(PimpinTest, TheClockRunsOutAndSpaceRetriesWithEveryHookerOwingAgain)
{
    TestPimpin *m = Riding();
    for (int32_t k = 0; k < 5; ++k)
        Pay(k);
    // The first ride, begun by closing the sheet and choosing, is not counted as a try.
    EXPECT_EQ(m->attemptCount, 0);
    // Less than the 0.1 s step that follows, so a single call takes the clock past zero.
    m->stageClock.Set(0.05);
    m->UpdateReminder(0.1f);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    m->StampEnded(ResultStamp::OutOfTime, true);
    EXPECT_EQ(m->outOfTime, 1u);
    EXPECT_STREQ(m->messageLines[1], "Ran out of time");
    Release(kSpaceKey);
    EXPECT_EQ(m->attemptCount, 1);
    EXPECT_EQ(m->objectiveStage, kPimpinChooseStage);
    EXPECT_EQ(m->hookerIndex, 0);
    // Each hooker has to owe again, or the new circuit would find no one to pay.
    for (int32_t k = 0; k < WhoreCount(); ++k)
        EXPECT_EQ(WHORE::Family().data[k]->unpaid, 1) << k;
    // Count 1 is still silent; the voice comes with count 2, which the next StartJob reaches.
    EXPECT_FALSE(m->Heard(kPimpinRetry));
    // The second start hears the retry voice.
    m->StartJob();
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_TRUE(m->Heard(kPimpinRetry));
}

TEST_F(PimpinTest, KeysOneAndTwoDuringAnOfferAreTheirActionsNotARide)
{
    TestPimpin *m = Activated();
    m->OnTrigger(0.0f, 1, 0, 666);
    ASSERT_EQ(m->lessonOffer, 1u);
    for (int32_t key : {kKey1, kKey2})
        Release(key);
    EXPECT_EQ(m->playerVehicle, m->hog);
    EXPECT_EQ(m->objectiveStage, kPimpinChooseStage);
    EXPECT_TRUE(m->vezudActor->inWorld);
    EXPECT_EQ(m->lessonOffer, 1u);
}
TEST_F(PimpinTest, ThePointerFloatsOverItsHookerTurnedTowardTheBike)
{
    TestPimpin *m = Riding();
    ASSERT_EQ(m->pointerOn, 1u);
    WHORE *w = WHORE::Family().data[0];
    const VnV3d her = VnFrameGetWorldMatrix(w->frame)->pos;
    // Straight ahead, to one side and on a diagonal, so that swapped axes or a wrong sign would
    // show in at least one row.
    const struct
    {
        float dx, dz;
    } rows[] = {{0.0f, 10.0f}, {-20.0f, 0.0f}, {7.0f, -7.0f}};
    for (const auto &r : rows)
    {
        Park({her.x + r.dx, her.y + 0.5f, her.z + r.dz}, 0.0f);
        m->PlacePointer(0.1f);
        const VnMatrix *p = VnFrameGetMatrix(VpClumpGetFrame(m->pointerClump));
        EXPECT_NEAR(p->pos.x, her.x, 1e-3) << r.dx;
        EXPECT_NEAR(p->pos.y, her.y + kPointerHeight, 1e-3) << r.dx;
        EXPECT_NEAR(p->pos.z, her.z, 1e-3) << r.dx;
        // Its at axis from her toward the bike, its right axis level.
        const VnV3d bike = VnFrameGetWorldMatrix(m->playerVehicle->frame)->pos;
        // The length takes in the height. With the bike 10 away and 0.5 above her it is 10.012,
        // which makes at.z 0.9988; a direction levelled first would give 1 and miss the tolerance.
        const float len = std::sqrt((bike.x - her.x) * (bike.x - her.x) + (bike.y - her.y) * (bike.y - her.y) +
                                    (bike.z - her.z) * (bike.z - her.z));
        EXPECT_NEAR(p->at.x, (bike.x - her.x) / len, 1e-3) << r.dx;
        EXPECT_NEAR(p->at.z, (bike.z - her.z) / len, 1e-3) << r.dx;
        // The pointer may tip up or down toward the bike but never rolls to a side.
        EXPECT_NEAR(p->right.y, 0.0f, 1e-4) << r.dx;
    }
    // Paid: the pointer moves on to the next one.
    Pay(0);
    EXPECT_EQ(m->pointerTarget, WHORE::Family().data[1]->frame);
}

TEST_F(PimpinTest, ThePauseRestartKeepsTheStartCountButHearsTheRetryVoiceOnTheWay)
{
    TestPimpin *m = Riding();
    m->StartJob();
    ASSERT_EQ(m->attemptCount, 1);
    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, 1);
    // Count 1 alone plays no voice, as the retry test shows, so hearing it means that the restart
    // went through a further start, although the count reads 1 again afterwards.
    EXPECT_TRUE(m->Heard(kPimpinRetry));
    EXPECT_EQ(m->objectiveStage, kPimpinChooseStage);
}
} // namespace
