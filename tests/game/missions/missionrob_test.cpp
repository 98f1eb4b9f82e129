// Deep Cover: the upright arrival, the time kept over the level link and
// the retries, the two offer scenes' cue tables frame by frame, the question
// that stops the clock and its answers, the clue that opens every offer, the
// safe's prompt against the heist's clock, and the scenes and stages that run
// without their actors or the van.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "menus/DriverLog.h"
#include "menus/Pause.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionFrame.h"
#include "missions/MissionRob.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/UrbanCar.h"
#include "tests/game/missions/mission_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using namespace missiontest;

// The frame length is also the tolerance for clock checks: a cue fires on the first frame at or
// below its time, so up to one frame late.
constexpr float kDt = 0.1f;
// This kKeyN hides the one in missiontest, which the using directive brings in at the outer scope;
// both are 49, so a change must be made in both places.
constexpr int32_t kKeyY = 21, kKeyN = 49;

class TestRob : public MISSIONROB
{
  public:
    TestRob() : MISSIONROB(g_manager, 0, 10) {}
    using GAMEMODE::RetryLine;
    using MISSIONROB::StampEnded;
    using GAMEMODE::DrawStamp;
};

// The tilt is applied about the right axis before the turn, so it leaves the horizontal direction
// of at alone as long as it stays under 90 degrees. That is why the heading can be recovered
// exactly from a matrix tilted by 35 degrees, and why the result is checked for up.y near 1 and
// at.y near 0.
TEST(MissionRobArrival, ATiltedArrivalStandsUprightAtItsHeadingAndPlace)
{
    const struct
    {
        float heading, tilt;
    } rows[] = {{0.0f, 0.0f}, {90.0f, 12.0f}, {215.0f, -20.0f}, {330.0f, 35.0f}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.heading);
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        const VnV3d up = {0.0f, 1.0f, 0.0f}, right = {1.0f, 0.0f, 0.0f};
        VnMatrixRotate(&m, &right, r.tilt, vnCOMBINEREPLACE);
        VnMatrixRotate(&m, &up, r.heading, vnCOMBINEPOSTCONCAT);
        m.pos = {10.0f, 2.5f, -4.0f};
        const VnMatrix u = UprightArrival(m);
        EXPECT_NEAR(u.up.y, 1.0f, 1e-4);
        EXPECT_NEAR(u.at.y, 0.0f, 1e-4);
        EXPECT_NEAR(HeadingAngle(&u), r.heading, 1e-2);
        EXPECT_NEAR(u.pos.x, 10.0f, 1e-5);
        EXPECT_NEAR(u.pos.y, 2.5f, 1e-5);
        EXPECT_NEAR(u.pos.z, -4.0f, 1e-5);
    }
}

// ---- The cue tables ------------------------------------------------------------------

struct Fired
{
    // The scene clock counts down, so this is the time left on the frame that fired, at or just
    // below the cue's own time. The index points into the scene's cue table.
    float clock;
    CueDo what;
    int32_t index;
};

// The clock run down from the scene's start in frames of kDt, the cues
// fired on the way (the question answered at once).
std::vector<Fired> RunCues(const OfferScene &scene, bool refused)
{
    // A flag of 1 means its cue may still fire; StepOfferCues takes it down to 0 when the cue goes
    // off. Starting from zeros would silence the flagged cues.
    uint32_t once[kEventGates];
    for (uint32_t &g : once)
        g = 1;
    std::vector<Fired> fired;
    for (float clock = scene.startClock; clock > 0.0f; clock -= kDt)
    {
        // One call gives at most one cue, or a negative number when none is due. Two cues due on
        // the same frame therefore come out on successive frames.
        const int32_t i = StepOfferCues(scene, clock, refused, once);
        if (i >= 0)
            fired.push_back({clock, scene.cues[i].what, i});
    }
    return fired;
}

const Fired *First(const std::vector<Fired> &fired, CueDo what, int32_t segment = -1,
                   const OfferScene *scene = nullptr)
{
    // A segment of 0 or more needs the scene as well, since the filter reads its cue table. The
    // pointer returned goes into the caller's vector and is good only while that vector is left
    // unchanged.
    for (const Fired &f : fired)
        if (f.what == what && (segment < 0 || scene->cues[f.index].playSegment == segment))
            return &f;
    return nullptr;
}

TEST(MissionRobCues, TheBrothersRefusedShootAtSevenPointFourVezudAtNinePointFiveAndStampNearTheEnd)
{
    const OfferScene &s = StromboliScene();
    const std::vector<Fired> fired = RunCues(s, true);
    const Fired *shot = First(fired, CueDo::Shot);
    ASSERT_NE(shot, nullptr);
    EXPECT_NEAR(shot->clock, 7.4f, kDt);
    // Together with the tolerance above, this pins the shot to the first frame at or under 7.4: it
    // may be late by less than a frame but not early.
    EXPECT_LE(shot->clock, 7.4f);
    const Fired *vezud = First(fired, CueDo::Line, 3, &s);
    ASSERT_NE(vezud, nullptr);
    EXPECT_TRUE(s.cues[vezud->index].vezudShot);
    EXPECT_NEAR(vezud->clock, 9.5f, kDt);
    const Fired *stamp = First(fired, CueDo::GameOver);
    ASSERT_NE(stamp, nullptr);
    EXPECT_GE(stamp->clock, 2.79f);
    EXPECT_LE(stamp->clock, 2.9f);
    // Refused, the accepted line of 6.0 never plays.
    EXPECT_EQ(First(fired, CueDo::Line, 4, &s), nullptr);
}

// The times run downwards because the clock does. Both answers share the cues up to the question,
// then part: the brothers go on to 6.0 when accepted, but to 9.5, 7.4 and 2.9 when refused. The
// cue's table time is compared rather than the frame's clock, so the tolerance can be tight.
TEST(MissionRobCues, EachTableRunsItsAcceptedOrRefusedCuesInTimeOrder)
{
    const struct
    {
        const OfferScene *scene;
        bool refused;
        std::vector<float> times; // of the cues fired, in order
    } rows[] = {
        {&StromboliScene(), false, {23.0f, 18.0f, 10.2f, 10.0f, 6.0f}},
        {&StromboliScene(), true, {23.0f, 18.0f, 10.2f, 10.0f, 9.5f, 7.4f, 2.9f}},
        {&FedsScene(), false, {32.0f, 30.0f, 26.0f, 16.2f, 16.0f, 15.6f, 14.4f}},
        {&FedsScene(), true, {32.0f, 30.0f, 26.0f, 16.2f, 16.0f, 15.8f, 14.0f}},
    };
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.scene->startClock << (r.refused ? " refused" : " accepted"));
        std::vector<Fired> fired = RunCues(*r.scene, r.refused);
        // The game-over stamp has no once flag: it comes on every frame of
        // its window.
        for (size_t i = 1; i < fired.size();)
            if (fired[i].index == fired[i - 1].index && fired[i].what == CueDo::GameOver)
                fired.erase(fired.begin() + long(i));
            else
                ++i;
        // The sizes must match before the loop, which indexes r.times by the position in fired.
        ASSERT_EQ(fired.size(), r.times.size());
        for (size_t i = 0; i < fired.size(); ++i)
            EXPECT_NEAR(r.scene->cues[fired[i].index].time, r.times[i], 1e-4) << i;
    }
}

TEST(MissionRobCues, OneCuePerStepFirstInTableOrder)
{
    // The clock jumps to 0: every cue is due at once; they come one a call,
    // in the table's order (the agents' accepted 14.4 before its 15.6).
    const OfferScene &s = FedsScene();
    uint32_t once[kEventGates];
    for (uint32_t &g : once)
        g = 1;
    std::vector<int32_t> order;
    // The loop ends because each cue fired here spends its flag. A cue without one, such as the
    // game-over stamp, would be returned again on each call while its window is open, and the loop
    // would not finish.
    for (int32_t i; (i = StepOfferCues(s, 0.0f, false, once)) >= 0;)
        order.push_back(i);
    // Entries 1 and 3 are absent because they do not fire for an accepted offer; the rest keep
    // their place in the table whatever their times.
    const std::vector<int32_t> expected = {0, 2, 4, 5, 6, 7, 8};
    EXPECT_EQ(order, expected);
    // The question's flag is spent; the refused flag is no cue's.
    EXPECT_EQ(once[3], 0u);
    EXPECT_EQ(once[kRobRefusedFlag], 1u);
}

// ---- The mode without its levels -----------------------------------------------------

class MissionRobMode : public MissionFrameTest
{
  protected:
    void ReleaseMode() override
    {
        // The mode goes before the base's clean-up, which deletes the driver log and clears
        // g_camFunctions. Setting rob to null lets a test delete its mode early, since deleting
        // null does nothing.
        delete rob;
        rob = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    // The mode is made without OnActivate, so no level is loaded and the tests drive its steps by
    // hand. The fixture owns one mode at a time: a test that calls this twice must delete the
    // first, or it is lost.
    TestRob *Made()
    {
        rob = new TestRob();
        return rob;
    }
    void Release(int32_t key)
    {
        rob->OnKey(key, kPressed);
        rob->OnKey(key, kReleased);
    }
    // The scene's step until the condition or `frames` frames.
    template <class Done> void Run(int32_t frames, Done done)
    {
        // The condition is tested before each frame, so Run takes no step if it already holds, and
        // a condition that is always false gives exactly `frames` steps. Any event other than
        // kRobStromboliScene is stepped as the agents' scene.
        for (int32_t i = 0; i < frames && !done(); ++i)
            rob->eventId == kRobStromboliScene ? rob->UpdateStromboliScene(kDt) : rob->UpdateFedsScene(kDt);
    }
    TestRob *rob = nullptr;
};

TEST_F(MissionRobMode, TheSavedTimeSurvivesTheResetAndEveryRetryInTheCasinoStartsFromIt)
{
    TestRob *m = Made();
    m->savedObjectiveTime = 412.5f;
    m->attemptCount = 1;
    m->heistFailed = m->agentsDone = m->pointerOn = 1;
    m->GAMEMODE::Reset();
    // Both resets run, the base's and then the mission's own: the saved time and the try count
    // must come through the pair, while heistFailed is cleared.
    m->Reset();
    EXPECT_FLOAT_EQ(m->savedObjectiveTime, 412.5f);
    EXPECT_EQ(m->attemptCount, 1);
    EXPECT_EQ(m->heistFailed, 0u);
    g_currentArea = kRobCasinoArea;
    g_previousArea = kRobCity;
    for (int32_t retry = 0; retry < 2; ++retry)
    {
        // Each StartJob counts a try, taking the count from 1 to 3 over the two passes, and reads
        // the saved time without using it up. The pause panel's restart below leaves the count at
        // 3.
        m->StartJob();
        EXPECT_EQ(m->objectiveStage, kRobDeliver);
        EXPECT_NEAR(m->stageClock.GetTotal(), 412.5, 1e-3);
    }
    EXPECT_EQ(m->attemptCount, 3);
    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, 3);
    // In the city the same stage has its full ten minutes.
    g_currentArea = kRobCity;
    m->ShowObjective(kRobDeliver);
    EXPECT_NEAR(m->stageClock.GetTotal(), 600.0, 1e-3);
}

TEST_F(MissionRobMode, TheQuestionStopsTheClockAndYesOrNoSetsTheRefusedFlag)
{
    TestRob *m = Made();
    for (int32_t key : {kKeyY, kKeyN})
    {
        SCOPED_TRACE(key);
        profile->rifle = 0;
        m->OnEventTrigger(kRobFedsScene);
        // The scene starts out refused: the flag is 1 from the trigger on, and Y is what clears
        // it. N simply leaves it standing.
        EXPECT_EQ(m->eventGates[kRobRefusedFlag], 1u);
        Run(2000, [m] { return m->offerPending != 0; });
        ASSERT_EQ(m->offerPending, 1u);
        EXPECT_NEAR(m->eventTime, 16.0f, kDt);
        EXPECT_EQ(m->promptKeyFirst, 20);
        const float stood = m->eventTime;
        // Fifty frames would be 5 seconds of scene time; with the question open, none of it may
        // pass. The single frame run after the answer shows the clock moving again.
        Run(50, [] { return false; });
        EXPECT_FLOAT_EQ(m->eventTime, stood);
        // A press does nothing; the release answers.
        m->OnKey(key, kPressed);
        EXPECT_EQ(m->offerPending, 1u);
        m->OnKey(key, kReleased);
        EXPECT_EQ(m->offerPending, 0u);
        EXPECT_EQ(m->promptKeyFirst, -1);
        EXPECT_EQ(m->eventGates[kRobRefusedFlag], key == kKeyY ? 0u : 1u);
        EXPECT_EQ(profile->rifle, key == kKeyY ? 1 : 0);
        Run(1, [] { return false; });
        EXPECT_LT(m->eventTime, stood);
        // The scene is still under way after the answer, so it is closed by hand before the second
        // key starts it afresh.
        m->eventActive = 0;
        m->heistFailed = 0;
    }
}

// Four endings, one for each scene and answer: the agents' yes sets agentsDone and the mission
// goes on, their no fails the heist; the brothers' yes finishes the job, their no stamps the game
// over and asks to leave. With no actors made, the scenes must get there on their clocks alone.
TEST_F(MissionRobMode, ScenesWithoutTheirCastRunToTheirEndings)
{
    const struct
    {
        int32_t event, answer;
        uint32_t finished, agents, failed;
        int32_t code;
    } rows[] = {
        {kRobFedsScene, kKeyY, 0, 1, 0, kModeContinue},
        {kRobFedsScene, kKeyN, 0, 0, 1, kFlowJailClip},
        {kRobStromboliScene, kKeyY, 1, 0, 0, kFlowNextJob},
        {kRobStromboliScene, kKeyN, 0, 0, 0, kFlowLeaveToMenu},
    };
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.event << " " << r.answer);
        TestRob *m = Made();
        profile->otherPages[7] = profile->storyOffers[4] = 0;
        // The profile outlives each row's mode, so the job count is compared with its value at the
        // row's start and not with a fixed number.
        const int32_t done = profile->jobsDone;
        m->OnEventTrigger(r.event);
        Run(2000, [m] { return m->offerPending != 0; });
        ASSERT_EQ(m->offerPending, 1u);
        Release(r.answer);
        float endedAt = -1.0f;
        for (int32_t i = 0; i < 3000 && m->eventActive; ++i)
        {
            m->eventId == kRobStromboliScene ? m->UpdateStromboliScene(kDt) : m->UpdateFedsScene(kDt);
            // The clock is noted on the frame the scene closes. The refused agents' scene must end
            // at its last cue, 14.0, with time still left, while the accepted one runs down to 0.
            if (!m->eventActive)
                endedAt = m->eventTime;
            // The stamp runs its time.
            if (m->currentStamp != ResultStamp::None)
                m->DrawStamp(kDt, false);
        }
        EXPECT_EQ(m->eventActive, 0u);
        EXPECT_EQ(m->jobFinished, r.finished);
        EXPECT_EQ(m->agentsDone, r.agents);
        EXPECT_EQ(m->heistFailed, r.failed);
        if (r.failed)
            EXPECT_NEAR(endedAt, 14.0f, kDt);
        if (r.agents)
        {
            EXPECT_EQ(profile->otherPages[7], 1);
            EXPECT_LE(m->eventTime, 0.0f);
        }
        if (r.finished)
        {
            EXPECT_EQ(profile->storyOffers[4], 1);
            EXPECT_EQ(profile->jobsDone, done + 1);
        }
        // Leaving to the menu shows in leaveRequested rather than in Update's result, and it comes
        // from the stamp: up to 40 more draws, 4 seconds, are allowed for it.
        if (r.code == kFlowLeaveToMenu)
            for (int32_t i = 0; i < 40 && !m->leaveRequested; ++i)
                m->DrawStamp(kDt, false);
        if (r.code == kFlowLeaveToMenu)
            EXPECT_EQ(m->leaveRequested, 1u);
        else if (r.code != kModeContinue)
            EXPECT_EQ(m->Update(kDt), r.code);
        // The row's mode is deleted here because Made would overwrite the pointer; null keeps
        // ReleaseMode from deleting it again.
        delete rob;
        rob = nullptr;
    }
}

TEST_F(MissionRobMode, ClueFourWithTheOthersFoundOpensEveryOfferAndTheLogOnItsPage)
{
    // The clue trigger opens the driver log, so a real one has to exist first. It is not deleted
    // here: the base fixture's ReleaseMode does that.
    g_driverLog = new DRIVERLOG(g_manager, 0, 2);
    TestRob *m = Made();
    const struct
    {
        std::vector<int32_t> found;
        bool all;
    } rows[] = {{{1, 2, 3, 5, 6}, true}, {{1, 2, 5}, false}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.all);
        for (int32_t i = 0; i < kProfileOffers; ++i)
            profile->storyOffers[i] = profile->haulOffers[i] = profile->routeOffers[i] = 0;
        for (int32_t &page : profile->otherPages)
            page = 0;
        for (int32_t page : r.found)
            profile->otherPages[page] = 1;
        // Report 1004 stands for clue 4. In row one it completes pages 1 to 6, in row two pages 3
        // and 6 are still missing, yet the page itself is set and the log opens on it in both.
        m->OnTrigger(0.0f, 1, 0, 1004);
        EXPECT_EQ(profile->otherPages[4], 1);
        for (int32_t i = 0; i < kProfileOffers; ++i)
        {
            // When all pages are in, the story list opens completely, but haul and route offers
            // stop at slot 4: slot 5 is 1, 0 and 0 in these three checks.
            EXPECT_EQ(profile->storyOffers[i], r.all ? 1 : 0) << i;
            EXPECT_EQ(profile->haulOffers[i], r.all && i <= 4 ? 1 : 0) << i;
            EXPECT_EQ(profile->routeOffers[i], r.all && i <= 4 ? 1 : 0) << i;
        }
        EXPECT_EQ(DriverLogShown(g_driverLog), 1);
        EXPECT_EQ(static_cast<DRIVERLOG *>(g_driverLog)->otherIndex, 4);
        EXPECT_EQ(m->inputBlocked, 1u);
        DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
    }
}

TEST_F(MissionRobMode, TheHeistClockRunningOutAtTheSafeIsOutOfTimeNotTheHeistFailure)
{
    TestRob *m = Made();
    g_currentArea = kRobCasinoArea;
    m->ShowObjective(kRobHeist);
    m->OnTrigger(0.0f, 1, 0, kRobSafeReport);
    EXPECT_EQ(m->objectiveStage, kRobSafeOpen);
    EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
    // 0.05 is less than one frame of 0.1, so a single UpdateReminder takes the clock past zero.
    // With the safe's prompt up, that gives the out-of-time stamp; in the heist and sniper stages
    // the same step sets heistFailed and no stamp.
    m->stageClock.Set(0.05);
    m->UpdateReminder(kDt);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    EXPECT_EQ(m->heistFailed, 0u);
    // The same clock at Vendetta's is the heist's failure.
    m->currentStamp = ResultStamp::None;
    for (int32_t stage : {kRobHeist, kRobSniper})
    {
        m->heistFailed = 0;
        m->ShowObjective(stage);
        m->stageClock.Set(0.05);
        m->UpdateReminder(kDt);
        EXPECT_EQ(m->heistFailed, 1u) << stage;
        EXPECT_EQ(m->currentStamp, ResultStamp::None);
        EXPECT_EQ(m->Update(kDt), kFlowJailClip);
    }
}

TEST_F(MissionRobMode, WithoutTheVanOrTheClipTheStagesStillEnd)
{
    TestRob *m = Made();
    g_currentArea = kRobCasinoArea;
    ASSERT_EQ(m->van, nullptr);
    // Stage 8 without a van cannot be won: it runs out.
    m->ShowObjective(kRobSniper);
    EXPECT_EQ(m->pointerOn, 1u);
    // The call has no van to place the pointer over and must simply return. The 700 steps after it
    // allow 70 seconds for the stage to run out.
    m->PlacePointer(kDt);
    for (int32_t i = 0; i < 700 && !m->heistFailed; ++i)
        m->UpdateReminder(kDt);
    EXPECT_EQ(m->heistFailed, 1u);
    EXPECT_EQ(m->objectiveStage, kRobSniper);
    // The safe without its clip: the evidence and the question follow.
    m->heistFailed = 0;
    m->ShowObjective(kRobHeist);
    m->OnTrigger(0.0f, 1, 0, kRobSafeReport);
    Release(kSpaceKey);
    EXPECT_EQ(m->fbiClipOn, 0u);
    // With no clip to wait for, the countdown to the question starts straight from the Space
    // release, instead of at the clip's end.
    EXPECT_FLOAT_EQ(m->witnessCountdown, kRobWitnessSeconds);
    for (int32_t i = 0; i < 100 && m->objectiveStage != kRobWitness; ++i)
        m->StepWitness(kDt);
    EXPECT_EQ(m->objectiveStage, kRobWitness);
    EXPECT_STREQ(m->messageLines[0], "Enter the Witness Protection Program?");
    Release(kKeyN);
    // Refusing leads back to the heist with its 240 seconds, and the safe can be reported again,
    // so the question can be put a second time and accepted.
    EXPECT_EQ(m->objectiveStage, kRobHeist);
    EXPECT_NEAR(m->stageClock.GetTotal(), 240.0, 1e-3);
    m->OnTrigger(0.0f, 1, 0, kRobSafeReport);
    Release(kSpaceKey);
    for (int32_t i = 0; i < 100 && m->objectiveStage != kRobWitness; ++i)
        m->StepWitness(kDt);
    Release(kKeyY);
    EXPECT_EQ(profile->secondRouteSet, 1);
    EXPECT_EQ(m->Update(kDt), kFlowStoryJail);
}

TEST_F(MissionRobMode, EmptyTriggerListsGiveALogLineAndNoTarget)
{
    TestRob *m = Made();
    g_currentArea = kRobCasinoArea;
    for (int32_t stage : {kRobDeliver, kRobHeist})
    {
        // A non-null marker is planted before each stage, so the null found afterwards proves that
        // ShowObjective cleared the target rather than left it alone.
        m->arrowTarget = reinterpret_cast<VnFrame *>(m);
        m->ShowObjective(stage);
        EXPECT_EQ(m->arrowTarget, nullptr) << stage;
    }
    g_currentArea = kRobCity;
    m->ShowObjective(kRobDeliver);
    EXPECT_EQ(m->arrowTarget, nullptr);
    m->OnTrigger(0.0f, 1, 0, kRobVendetta);
    // The stage is reached although the stopper and the link are missing: a missing trigger costs
    // its own step and a log line, not the stage.
    EXPECT_EQ(m->objectiveStage, kRobSniper);
    EXPECT_TRUE(Logged("MISSIONROB: no stopper 1 in the level, the step is skipped"));
    EXPECT_TRUE(Logged("MISSIONROB: no link 1 in the level, the step is skipped"));
}

// ---- The mode on the generated levels ------------------------------------------------

class MissionRobLevels : public MissionRobMode
{
  protected:
    void SetUp() override
    {
        MissionRobMode::SetUp();
        std::snprintf(manager->videoFolder, kManagerFolder, "%s", qvdatatest::Sample().Path("Data/Video").c_str());
    }
    TestRob *Entered(int32_t area, int32_t previous)
    {
        // The areas are set before the mode is made, so they are in place for both the constructor
        // and OnActivate. A previous area of -1 is used for a start in the city, kRobCity for
        // coming into the casino.
        g_currentArea = area;
        g_previousArea = previous;
        TestRob *m = Made();
        EXPECT_EQ(m->OnActivate(), 1) << ReadLog();
        m->inputBlocked = 0;
        return m;
    }
    static VnV3d Pos(OBJECT *o) { return VnFrameGetWorldMatrix(o->frame)->pos; }
};

TEST_F(MissionRobLevels, TheCityStartsWithTheLogThenTheSetUpSceneThenTheHitch)
{
    TestRob *m = Entered(kRobCity, -1);
    ASSERT_NE(m->Truck(), nullptr);
    ASSERT_NE(m->trailers[0], nullptr);
    EXPECT_EQ(m->trailers[0]->Hitched, 0u);
    EXPECT_EQ(m->van, nullptr);
    EXPECT_EQ(m->fedCar, nullptr);
    // The trailer waits 30 m ahead of the Tex truck.
    const VnV3d t = Pos(m->Truck()), r = Pos(m->trailers[0]);
    EXPECT_NEAR(r.z - t.z, 30.0f, 1.0f);
    EXPECT_NEAR(r.x, t.x, 0.5f);
    EXPECT_TRUE(Logged("Found Track"));
    m->OnCommand(101, kModeContinue);
    EXPECT_EQ(m->eventId, kSetupEvent);
    // Render is called along with Update on each frame, up to 40 seconds in all, until the set-up
    // scene gives way to the hitching stage.
    for (int32_t i = 0; i < 400 && m->objectiveStage != kRobHitch; ++i)
    {
        m->Update(kDt);
        m->Render(kDt);
    }
    EXPECT_EQ(m->objectiveStage, kRobHitch);
    EXPECT_NEAR(m->stageClock.GetTotal(), 90.0, 0.5);
    EXPECT_EQ(m->arrowTarget, m->trailers[0]->frame);
    m->OnDeactivate();
    EXPECT_TRUE(Logged("MISSIONROB Destroyed"));
}

TEST_F(MissionRobLevels, TheLinkTakesTheTimeLeftIntoTheCasinoWithTheTrailerHitchedBehind)
{
    TestRob *m = Entered(kRobCity, -1);
    m->attemptCount = 1;
    m->ShowObjective(kRobDeliver);
    m->stageClock.Set(412.5);
    // SetArea just marks the change; the next Update carries it out and returns 3. The truck,
    // trailer and cars are therefore read after that Update and not before.
    m->SetArea(0.0f, kRobCasinoArea);
    ASSERT_EQ(m->areaChanged, 1u);
    EXPECT_EQ(m->Update(kDt), 3) << ReadLog();
    EXPECT_EQ(g_currentArea, kRobCasinoArea);
    EXPECT_EQ(m->attemptCount, 1);
    EXPECT_EQ(m->objectiveStage, kRobDeliver);
    EXPECT_NEAR(m->stageClock.GetTotal(), 412.5, 0.01);
    SEMI *truck = m->Truck();
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(m->trailers[0], nullptr);
    EXPECT_EQ(truck->Hitched, 1u);
    EXPECT_EQ(truck->Trailer, m->trailers[0]);
    EXPECT_NE(m->fedCar, nullptr);
    // Upright at the arrival's heading.
    const VnMatrix *at = VnFrameGetWorldMatrix(truck->frame);
    // The arrival is looked up by the area being left, not the one being entered.
    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(kRobCity);
    ASSERT_NE(arrival, nullptr);
    EXPECT_NEAR(at->up.y, 1.0f, 0.05f);
    EXPECT_NEAR(HeadingAngle(at), HeadingAngle(arrival), 2.0f);
    EXPECT_NEAR(at->pos.x, arrival->pos.x, 1.0f);
    EXPECT_NEAR(at->pos.z, arrival->pos.z, 1.0f);
    // A retry starts from the saved time again; the pause panel's restart
    // costs no try.
    m->stageClock.Set(100.0);
    m->StartJob();
    EXPECT_NEAR(m->stageClock.GetTotal(), 412.5, 0.01);
    EXPECT_EQ(m->attemptCount, 2);
    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_NEAR(m->stageClock.GetTotal(), 412.5, 0.01);
}

TEST_F(MissionRobLevels, TwoRifleHitsWreckTheVanAndTheWitnessDiesThatFrame)
{
    TestRob *m = Entered(kRobCasinoArea, kRobCity);
    ASSERT_NE(m->van, nullptr) << ReadLog();
    ASSERT_NE(m->witnessIdle, nullptr);
    ASSERT_NE(m->witnessDeath, nullptr);
    EXPECT_EQ(m->witnessIdle->inWorld, 1);
    m->ShowObjective(kRobSniper);
    EXPECT_EQ(m->van->pinned, 1);
    EXPECT_EQ(m->van->driving, 1);
    // The pointer 4 over the van, pointing at the truck.
    m->PlacePointer(kDt);
    ASSERT_NE(m->pointer, nullptr);
    const VnMatrix *p = VnFrameGetWorldMatrix(VpClumpGetFrame(m->pointer));
    const VnV3d v = Pos(m->van), t = Pos(m->Truck());
    EXPECT_NEAR(p->pos.x, v.x, 1e-3);
    EXPECT_NEAR(p->pos.y, v.y + 4.0f, 1e-3);
    EXPECT_NEAR(p->pos.z, v.z, 1e-3);
    // The direction is measured from the van, not from the pointer 4 above it, so the pointer aims
    // at a spot 4 above the truck. The height difference enters through the length n, and right.y
    // of 0 means the pointer has no roll.
    const float dx = t.x - v.x, dy = t.y - v.y, dz = t.z - v.z, n = std::sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_NEAR(p->at.x, dx / n, 1e-3);
    EXPECT_NEAR(p->at.z, dz / n, 1e-3);
    EXPECT_NEAR(p->right.y, 0.0f, 1e-3);
    for (int32_t shot = 0; shot < 2; ++shot)
    {
        m->UpdateReminder(kDt);
        EXPECT_EQ(m->objectiveStage, kRobSniper);
        // The hit is set by hand and the van's own Update turns it into damage: 250 after the
        // first, 500 after the second, which wrecks it. Setting the flag twice without an Update
        // between would not count as two.
        m->van->target.Hit = 1;
        m->van->Update(kDt);
        EXPECT_FLOAT_EQ(m->van->gunDamage, 250.0f * float(shot + 1));
    }
    EXPECT_EQ(m->van->isWreck, 1);
    EXPECT_EQ(m->witnessIdle->deathPending, 0);
    // The wreck alone does not touch the witness; this step notices it, moves the stage on and
    // swaps the idle actor for the dying one in the same frame.
    m->UpdateReminder(kDt);
    EXPECT_EQ(m->objectiveStage, kRobVanStopped);
    EXPECT_EQ(m->witnessIdle->inWorld, 0);
    EXPECT_EQ(m->witnessDeath->inWorld, 1);
    // On through the rifle's stages to the brothers.
    for (int32_t i = 0; i < 400 && !m->eventActive; ++i)
        m->UpdateReminder(kDt);
    EXPECT_EQ(m->eventActive, 1u);
    EXPECT_EQ(m->eventId, kRobStromboliScene);
}

// The rifle view from Vendetta's bay looks out of the truck's left side,
// turned with it to its heading + 20 degrees, at most 45 degrees either way
// and 150 m out; within 30 m of the truck a traffic car turns into a body
// that slides to a stop. Wherever in the bay the truck stops, every point
// of the van's loop lies in that reach and beyond that distance.
TEST_F(MissionRobLevels, TheVansWholeLoopLiesInTheRifleViewFromVendettasBay)
{
    // kReach is held 4 m short of the view's 150 m, so a point that passes is not right at the
    // limit.
    constexpr float kBodyDistance = 30.0f, kMostYaw = 45.0f, kReach = 146.0f, kDegrees = 57.29578f;
    TestRob *m = Entered(kRobCasinoArea, kRobCity);
    ASSERT_NE(m->van, nullptr) << ReadLog();
    ASSERT_GT(m->van->numPoints, 100);
    for (float x : {28.0f, 40.0f, 52.0f})
    {
        SCOPED_TRACE(x);
        SEMI *truck = m->Truck();
        ASSERT_NE(truck, nullptr);
        VnMatrix at = *VnFrameGetWorldMatrix(truck->frame);
        at.pos.x = x;
        at.pos.z = 75.0f;
        // The second argument is the turn still needed, not the heading wanted: a truck at 250
        // gets 20 and ends at 270. Space at the prompt then adds the bay's 20 degrees, hence the
        // 290 checked below.
        LevelToHeading(&at, 270.0f - HeadingAngle(&at));
        truck->DropAtTrackPoint(-1, 0, &at, nullptr);
        m->ShowObjective(kRobHeist);
        m->OnTrigger(0.0f, 1, 0, kRobVendetta);
        Release(kSpaceKey);
        ASSERT_EQ(m->objectiveStage, kRobSniper);
        const VnMatrix *t = VnFrameGetWorldMatrix(truck->frame);
        EXPECT_NEAR(HeadingAngle(t), 290.0f, 1.0f);
        // The left side is the negated right axis. At heading 290 right is about (0.34, 0.94) in x
        // and z, so the view looks along (-0.34, -0.94), which is heading 200.
        const float lookX = -t->right.x, lookZ = -t->right.z;
        int32_t outside = 0;
        for (int32_t i = 0; i < m->van->numPoints; ++i)
        {
            float q[3];
            m->van->TrackPoint(float(i), q);
            const float dx = q[0] - t->pos.x, dz = q[2] - t->pos.z, d = std::hypot(dx, dz);
            // The cross product over the dot product gives the signed angle from the view's
            // middle, 0 straight ahead. Both scale alike with the distance, so nothing has to be
            // normalised.
            const float yaw = kDegrees * std::atan2(lookX * dz - lookZ * dx, lookX * dx + lookZ * dz);
            // The test is written as the negation of being inside, so a point that came out as NaN
            // would be counted as outside too.
            if (!(d > kBodyDistance && d < kReach && std::fabs(yaw) < kMostYaw))
                ++outside;
        }
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(MissionRobLevels, TheSafesClipPlaysToItsEndInAnyDisplayModeThenTheQuestion)
{
    profile->otherPages[1] = profile->otherPages[2] = 1;
    TestRob *m = Entered(kRobCasinoArea, kRobCity);
    m->ShowObjective(kRobHeist);
    DRIVETRIGGER *safe = MISSIONROB::DriveTrigger(kRobSafe);
    ASSERT_NE(safe, nullptr);
    // The report is 8 plus the trigger's index, taken from the trigger found in the level.
    m->OnTrigger(0.0f, 1, 0, 8 + safe->index);
    ASSERT_EQ(m->objectiveStage, kRobSafeOpen);
    Release(kSpaceKey);
    ASSERT_EQ(m->fbiClipOn, 1u);
    ASSERT_FALSE(Logged("Could not open")) << ReadLog();
    // The clip keeps its own pace in wall time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t frames = 0;
    for (; m->fbiClipOn && std::chrono::steady_clock::now() < until; ++frames)
    {
        EXPECT_EQ(m->Update(kDt), kModeContinue);
        m->Render(kDt);
    }
    EXPECT_EQ(m->fbiClipOn, 0u);
    // More than one frame shows that the clip really played and did not end on its first Update.
    EXPECT_GT(frames, 1);
    EXPECT_FLOAT_EQ(m->witnessCountdown, kRobWitnessSeconds);
    for (int32_t i = 0; i < 200 && m->objectiveStage != kRobWitness; ++i)
        m->Update(kDt);
    EXPECT_EQ(m->objectiveStage, kRobWitness);
}
} // namespace
