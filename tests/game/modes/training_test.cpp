// The driving school on the generated yard: the stage machine fed with
// trigger reports and reminder steps for a stopped or moving, hitched or
// unhitched rig; the fee and the lack of it; the retries with the refund,
// the kept deck checkpoint and the certification restart's halved fee; the
// introduction's clock at 1/64 s frames; the result written at the end; the
// trailer's start without its point; Restart's Reset.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/TrainingMode.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/sound_test_support.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// Runs the driving school's stage machine by feeding it trigger reports, time steps and keys, and
// checks the stage, clock, money, prompts and log after them. The fixture prepares the level and
// the ini file, lets a derived fixture add sounds, and then activates the mode. An obstacle goes
// through a fixed cycle: Space starts it, a report or reminder step completes it, the stamp ends,
// and the next briefing waits for Space. Rig sets the truck's speed and hitch before a report,
// because these decide whether it counts. The voice tests run the same course over a loopback
// sound device.
class TestTraining : public TRAININGMODE
{
  public:
    TestTraining() : TRAININGMODE(g_manager, 0, 10) {}
    using TRAININGMODE::StampEnded;
    using TRAININGMODE::TrailerStart;
    using TRAININGMODE::RadioLine;
    using TRAININGMODE::HandleAction;
    using GAMEMODE::RunCutsceneStep;
};

class TrainingTest : public gamemodetest::ModeLevel
{
  protected:
    // The order matters: the level and loaders come first, the ini file is made next, and the hook
    // runs before the mode is built so that activation finds whatever the hook set up.
    void SetUp() override
    {
        ModeLevel::SetUp();
        FillModeLoaders();
        g_previousArea = -1;
        ASSERT_EQ(InitIniFile(), 1);
        // The path is kept so that the tests can read what the mode writes at the end of the
        // course.
        ini = GetIniFilePath();
        // The platform's path, in the form the C++ library opens.
        for (char &c : ini)
            if (c == '\\')
                c = '/';
        BeforeActivation();
        mode = new TestTraining();
        ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
        // The engine runs from the first frames on.
        mode->playerVehicle->Drivetrain->EngineStopped = 0;
    }
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    // Empty here; the voice fixture uses it to have its sound system running before the mode loads
    // its voices.
    virtual void BeforeActivation() {}
    void Space()
    {
        mode->OnKey(kSpaceKey, 1);
        mode->OnKey(kSpaceKey, 2);
    }
    // Calls Hitch or Unhitch only when the state differs, so repeating a setting leaves the rig as
    // it is. The speed is written directly; the truck does not move.
    void Rig(float mph, bool hitched)
    {
        SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
        semi->Drivetrain->MPH = mph;
        TRAILER *t = mode->trailers[0];
        if (hitched && !semi->Hitched)
            t->Hitch(semi, 0);
        else if (!hitched && semi->Hitched)
            t->Unhitch();
    }
    // The course handed over after the introduction, the fee paid and
    // obstacle 1 started.
    void PayAndStart()
    {
        // Standing still is required, since the payment prompt is refused to a moving truck.
        Rig(0.0f, false);
        // The report of railway trigger 0 opens the payment prompt at stage -11. The first Space
        // pays and briefs obstacle 1, the second one starts it.
        mode->OnTrigger(0.1f, 1, 0, 0);
        ASSERT_EQ(mode->objectiveStage, -11);
        Space();
        ASSERT_EQ(mode->objectiveStage, 1);
        Space();
        ASSERT_EQ(mode->objectiveActive, 1u);
    }
    // A stamp run to its end, as Render's drawing ends it.
    void EndStamp()
    {
        // Copied before the field is cleared, because StampEnded needs to know which stamp has
        // ended.
        const ResultStamp s = mode->currentStamp;
        mode->currentStamp = ResultStamp::None;
        mode->StampEnded(s, false);
    }
    void TimeOut()
    {
        // One step 0.1 s longer than the time left, for example 60.1 s on a 60 s clock, runs the
        // clock out whatever the stage.
        mode->UpdateReminder(mode->stageClock.GetTotal() + 0.1f);
        ASSERT_EQ(mode->currentStamp, ResultStamp::OutOfTime);
        EndStamp();
    }
    VnFrame *RailFrame(int32_t i) { return RAILTRIGGER::Store().Fetch(i)->frame; }
    // Opens the file anew at each call, so the text includes the latest write.
    std::string Ini() const
    {
        std::ifstream in(ini);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TestTraining *mode = nullptr;
    std::string ini;
};

TEST(TrainingTables, IntroStepsAreReachedOnTheirFrameAndTheFeeHalvesToAFloor)
{
    // Reached when t < T <= t + dt: a frame ending exactly on T runs it.
    EXPECT_TRUE(IntroStepReached(1.984375f, 0.015625f, 2.0f));
    // A frame that starts on T does not run the step again, as the frame before it ended there and
    // has run it already.
    EXPECT_FALSE(IntroStepReached(2.0f, 0.015625f, 2.0f));
    // The frame ends at 1.95, short of 2.
    EXPECT_FALSE(IntroStepReached(1.9f, 0.05f, 2.0f));
    float fee = kCourseFee;
    // 1200 is halved to 600, 300 and 150; the next half would be 75, so the floor of 100 takes
    // over and holds.
    const float halves[] = {600.0f, 300.0f, 150.0f, 100.0f, 100.0f};
    for (float want : halves)
        EXPECT_FLOAT_EQ(fee = HalvedCourseFee(fee), want);
    int32_t n = 0;
    const IntroRow *rows = CourseIntro(&n);
    ASSERT_GT(n, 1);
    // The times must rise strictly, because the steps are reached one after another on a single
    // clock.
    for (int32_t i = 1; i < n; ++i)
        EXPECT_LT(rows[i - 1].time, rows[i].time);
    EXPECT_FLOAT_EQ(rows[n - 1].time, 42.0f);
    EXPECT_STREQ(CourseVoiceFile(kVoiceObstacle6b), "obstacle6b.wav");
    // Both the unused voice and the index one past the last give null, so a caller has to check
    // before loading.
    EXPECT_EQ(CourseVoiceFile(kVoiceObstacleUnused), nullptr);
    EXPECT_EQ(CourseVoiceFile(kCourseVoiceCount), nullptr);
}

TEST_F(TrainingTest, ActivationStartsTheSetupSceneWithTheCentreOnAndTheDockInStopMode)
{
    EXPECT_EQ(mode->eventActive, 1u);
    EXPECT_EQ(mode->eventId, kSetupEvent);
    EXPECT_EQ(mode->controlsLocked, 1u);
    EXPECT_EQ(mode->objectiveStage, -1);
    EXPECT_FLOAT_EQ(mode->courseFee, 1200.0f);
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 100.0f);
    // Later tests address these by index: railway triggers 0 to 5 must all be there, with the
    // course fee at 0 and the dock at 5.
    ASSERT_EQ(RAILTRIGGER::Store().Count(), 6);
    ASSERT_EQ(DRIVETRIGGER::Store().Count(), 3);
    ASSERT_NE(REARTRIGGER::Current, nullptr);
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(0)->active, 1);
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(5)->stopMode, 1u);
    EXPECT_TRUE(Logged("Trailer Start 0.00 2.00 45.00")) << ReadLog();
}

TEST_F(TrainingTest, TheWholeCourseInItsOrder)
{
    // Leaving the gas stop: stage 100 for 3 s, then the fee reminder.
    mode->atGasStation = 1;
    mode->LeaveGasStation();
    EXPECT_EQ(mode->objectiveStage, kFetchTrailerStage);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 3.0);
    // 3.1 s outlasts the 3 s clock, so this one step moves on to stage 0.
    mode->UpdateReminder(3.1f);
    EXPECT_EQ(mode->objectiveStage, 0);
    EXPECT_STREQ(mode->messageLines[1], "pay the $1200.00 Course Fee");
    EXPECT_EQ(mode->arrowTarget, RailFrame(0));
    // A moving truck raises no fee prompt.
    Rig(3.0f, false);
    mode->OnTrigger(0.1f, 1, 0, 0);
    EXPECT_EQ(mode->objectiveStage, 0);
    PayAndStart();
    // The fee comes off a purse of 2000: 2000 - 1200 = 800.
    EXPECT_FLOAT_EQ(mode->money, 800.0f);
    EXPECT_EQ(mode->coursePaid, 1u);

    // One report or check and what must follow from it. When completion is false the stage has to
    // stay as it was.
    struct Step
    {
        int32_t id; // -1: the reminder's check
        float mph;
        bool hitched;
        int32_t stage; // the stage after it
        bool completion;
    };
    // The accepted path runs through stages 1, 2, 9, 4, 6, 5, 10 and 20, so the stage numbers do
    // not rise in order. Most refusals differ from an accepted step in one condition: speed,
    // hitch, or an earlier marker not yet passed. The docking step wants the trailer unhitched,
    // and the last one accepts a moving truck without it.
    const Step steps[] = {
        {-1, 3.0f, true, 1, false}, // moving: not yet
        {-1, 0.0f, true, 2, true},  {2, 0.0f, false, 2, false}, {2, 0.0f, true, 9, true},
        {9, 5.0f, true, 9, false},  // the deck's end before its first marker
        {8, 5.0f, true, 9, false},  {9, 5.0f, true, 4, true},   {4, 0.0f, true, 4, false}, // no lane change yet
        {3, 9.0f, true, 4, false},  {4, 2.0f, true, 4, false},  {4, 0.0f, true, 6, true},
        {6, 0.0f, false, 6, false}, {6, 0.0f, true, 5, true},   {5, 0.0f, true, 5, false},
        {5, 0.0f, false, 10, true}, {10, 0.0f, true, 10, false}, {10, 4.0f, false, 20, true},
    };
    for (const Step &s : steps)
    {
        SCOPED_TRACE(testing::Message() << "id " << s.id << " at stage " << mode->objectiveStage);
        // Must come before the report, which reads the speed and the hitch at the call.
        Rig(s.mph, s.hitched);
        if (s.id < 0)
            mode->UpdateReminder(0.1f);
        else
            mode->OnTrigger(0.1f, 1, 0, s.id);
        EXPECT_EQ(mode->objectiveStage, s.stage);
        if (!s.completion)
            continue;
        EXPECT_EQ(mode->currentStamp, s.stage == 20 ? ResultStamp::Certified : ResultStamp::ObstComplete);
        EXPECT_EQ(mode->controlsLocked, 1u);
        EXPECT_EQ(mode->objectiveActive, 0u);
        EXPECT_EQ(mode->choicePending, 1u);
        // The clock reads 60 s behind the stamp for all the obstacles; the briefing after it
        // raises that to 90 s for stage 5 alone.
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 60.0);
        // The stamp's end briefs the next obstacle; Space starts it.
        EndStamp();
        EXPECT_EQ(mode->promptKeyFirst, kSpaceKey);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), s.stage == 5 ? 90.0 : 60.0);
        // No obstacle follows the certificate, so its Space is left to the checks below, where it
        // ends the course.
        if (s.stage == 20)
            break;
        Space();
        EXPECT_EQ(mode->objectiveActive, 1u);
        EXPECT_EQ(mode->controlsLocked, 0u);
        EXPECT_EQ(mode->promptKeyFirst, -1);
    }
    EXPECT_STREQ(mode->messageLines[0], "You are now a Certified Truck Driver!");
    EXPECT_EQ(mode->arrowTarget, nullptr);
    // Shows that the saved amount is cut and not rounded: 99.99 is written as 99.
    mode->money = 99.99f;
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
    const std::string text = Ini();
    const size_t trained = text.find("HasTrained=1"), bucks = text.find("TBuck=99");
    ASSERT_NE(trained, std::string::npos) << text;
    ASSERT_NE(bucks, std::string::npos) << text;
    // Also fixes the order of the two entries in the file.
    EXPECT_LT(trained, bucks);
    EXPECT_EQ(mode->Update(0.03f), kFlowLeaveToMenu);
}

TEST_F(TrainingTest, TheFeeWithExactlyEnoughAndWithTooLittle)
{
    // The limit itself is enough: 1200 - 1200 leaves 0.
    mode->money = 1200.0f;
    PayAndStart();
    EXPECT_FLOAT_EQ(mode->money, 0.0f);

    mode->StartJob(); // back to the centre's prompt with the fee refunded
    // One dollar short. The stage and the pending choice are also put back by hand, so the report
    // meets the state it had before the first payment.
    mode->money = 1199.0f;
    mode->objectiveStage = 0;
    mode->choicePending = 0;
    mode->OnTrigger(0.1f, 1, 0, 0);
    // The same stage number as after the certificate, but here no prompt key is set. That is why
    // Space neither leaves the mode nor moves the stage.
    EXPECT_EQ(mode->objectiveStage, 20);
    EXPECT_STREQ(mode->messageLines[0], "You dont have enough cash");
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 1000.0);
    EXPECT_EQ(mode->promptKeyFirst, -1);
    EXPECT_EQ(mode->controlsLocked, 1u);
    // Nothing in the course answers it.
    Space();
    EXPECT_EQ(mode->objectiveStage, 20);
    EXPECT_EQ(mode->leaveNow, 0u);
}

TEST_F(TrainingTest, RetriesRefundObstacleOneKeepTheDeckAndFourthTriesRestartTheCertification)
{
    PayAndStart();
    // Running out of time on obstacle 1 costs a try, and the retry gives the fee back: 800 + 1200
    // = 2000. The payment prompt is then open again.
    TimeOut();
    EXPECT_STREQ(mode->messageLines[0], "You have Failed");
    EXPECT_EQ(mode->failedPrompt, 1u);
    Space();
    EXPECT_EQ(mode->attemptCount, 1);
    EXPECT_FLOAT_EQ(mode->money, 2000.0f);
    EXPECT_EQ(mode->objectiveStage, -11);
    EXPECT_STREQ(mode->messageLines[0], "Press Action key to pay Fee and ");
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(1)->active, 1);

    // Obstacle 3's retry keeps the first marker passed.
    mode->objectiveStage = 9;
    mode->deckCheckpoint = 1;
    mode->objectiveActive = 1;
    TimeOut();
    Space();
    EXPECT_EQ(mode->objectiveStage, 9);
    EXPECT_EQ(mode->deckCheckpoint, 1u);
    // The first Space accepted the retry, this one starts the obstacle.
    Space();
    Rig(4.0f, true);
    // The end marker alone completes it. Had the retry cleared the checkpoint, this report would
    // be refused as in the whole-course test.
    mode->OnTrigger(0.1f, 1, 0, 9);
    EXPECT_EQ(mode->objectiveStage, 4);

    // The third and fourth failures: the third retry, then the test failed.
    mode->objectiveActive = 1;
    TimeOut();
    EXPECT_STREQ(mode->messageLines[0], "You have Failed");
    Space();
    EXPECT_EQ(mode->attemptCount, 3);
    Space();
    // The count stands at 3 by now, so this failure ends the test itself instead of offering
    // another retry.
    TimeOut();
    EXPECT_STREQ(mode->messageLines[0], "You have Failed your Test");
    EXPECT_EQ(mode->controlsLocked, 1u);
    Space();
    EXPECT_TRUE(Logged("DOING CERT RESTART"));
    EXPECT_EQ(mode->attemptCount, 0);
    EXPECT_EQ(mode->objectiveStage, 0);
    // Halved from 1200, while the attempts start again from 0.
    EXPECT_FLOAT_EQ(mode->courseFee, 600.0f);
    EXPECT_EQ(mode->coursePaid, 1u);
    EXPECT_EQ(mode->arrowTarget, RailFrame(0));
    EXPECT_EQ(static_cast<SEMI *>(mode->playerVehicle)->Hitched, 0u);
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(0)->active, 1);
    // With only the fee trigger on, the course can be entered nowhere else.
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(RAILTRIGGER::Store().Fetch(i)->active, 0) << i;
}

TEST_F(TrainingTest, IntroductionClockStepsAndPrompts)
{
    // The set-up scene's end starts it.
    mode->eventActive = 0;
    mode->introRunning = 1;
    mode->controlsLocked = 1;
    mode->eventTime = 0.0f;
    // 1/64 is exact in binary, so the sums have no rounding error and a frame can end exactly on a
    // step's time.
    const float dt = 1.0f / 64.0f;
    // 127 frames reach 127 / 64 = 1.984375; the 128th ends on 2.0 and runs the step.
    for (int32_t f = 0; f < 127; ++f)
        mode->RunIntro(dt);
    EXPECT_STRNE(mode->messageLines[0], "Welcome to Roziz Irozudu ZIR");
    mode->RunIntro(dt); // ends on 2.0
    EXPECT_STREQ(mode->messageLines[0], "Welcome to Roziz Irozudu ZIR");
    // 5.0 raises a Space prompt; the clock stands until it is answered.
    while (mode->promptKeyFirst == -1)
        mode->RunIntro(dt);
    EXPECT_FLOAT_EQ(mode->eventTime, 5.0f);
    // The result is 0 while the prompt is open and 1 once the clock runs on.
    EXPECT_EQ(mode->RunIntro(dt), 0);
    EXPECT_FLOAT_EQ(mode->eventTime, 5.0f);
    Space();
    EXPECT_EQ(mode->RunIntro(dt), 1);
    // 8.0 and 8.1: at most one step a frame even when one frame holds both.
    mode->eventTime = 7.95f;
    // The frame covers 7.95 to 8.15 and so contains both times.
    mode->RunIntro(0.2f);
    EXPECT_STREQ(mode->messageLines[0], "Forward, Reverse, and steering");
    // To the camera prompt, answered with F2.
    while (mode->promptKeyLast != 61)
    {
        // Space prompts on the way are answered once each; promptAnswered keeps the loop from
        // pressing again before the next step.
        if (mode->promptKeyFirst == kSpaceKey && !mode->promptAnswered)
            Space();
        mode->RunIntro(dt);
        // The last step lies at 42.0, so a clock past 42.5 means that the prompt was missed.
        ASSERT_LT(mode->eventTime, 42.5f);
    }
    EXPECT_STREQ(mode->messageLines[0], "Select your Default Camera Setting");
    mode->OnKey(60, 1);
    mode->OnKey(60, 2);
    EXPECT_EQ(mode->promptKeyFirst, -1);
    while (mode->introRunning)
    {
        mode->RunIntro(dt);
        ASSERT_LT(mode->eventTime, 42.5f);
    }
    EXPECT_EQ(mode->controlsLocked, 0u);
    EXPECT_FLOAT_EQ(mode->eventTime, 0.0f);
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 100.0f);
}

TEST_F(TrainingTest, LeavingAGasStopMidObstacleStartsTheFeeReminderAgain)
{
    PayAndStart();
    // Obstacle 1 is still running, so only the stage number is moved to a later obstacle.
    mode->objectiveStage = 4;
    mode->EnterGasStation();
    EXPECT_EQ(mode->atGasStation, 1u);
    EXPECT_EQ(mode->filling, 1u); // filling starts at once
    mode->LeaveGasStation();
    EXPECT_EQ(mode->objectiveStage, kFetchTrailerStage);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 3.0);
    mode->UpdateReminder(3.1f);
    EXPECT_EQ(mode->objectiveStage, 0);
    // The 3 s clock ran out as a plain delay. It must not be taken for a failed obstacle, which
    // would raise the out-of-time stamp.
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
}

TEST_F(TrainingTest, TheIdleTimerRunsOnlyUnderAPromptAndRestartsAfterThirtySeconds)
{
    mode->eventActive = 0;
    mode->Update(0.5f);
    EXPECT_FLOAT_EQ(mode->idleTimer, 0.0f);
    mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
    // 29.95 + 0.1 = 30.05 passes the limit. The timer goes back to 0 and not to the 0.05 left
    // over, as the next update shows.
    mode->idleTimer = 29.95f;
    mode->Update(0.1f);
    EXPECT_FLOAT_EQ(mode->idleTimer, 0.0f);
    mode->Update(0.1f);
    EXPECT_FLOAT_EQ(mode->idleTimer, 0.1f);
}

TEST_F(TrainingTest, MissingTriggersAndTrailerPointAreLoggedNotFollowed)
{
    // Empties the store under a running mode, so each lookup by index finds nothing.
    RAILTRIGGER::Store().Reset();
    mode->Switch({kRail, 0}, 1);
    EXPECT_EQ(mode->TriggerFrame({kRail, 3}), nullptr);
    EXPECT_TRUE(Logged("Course: no railway trigger 0 in the level"));
    // The report carries its id, so the prompt opens even though there is no trigger to switch
    // off.
    mode->OnTrigger(0.1f, 1, 0, 0);
    EXPECT_EQ(mode->objectiveStage, -11); // the prompt without a trigger to switch
    // Points the global folder at a place without a trailer point, which makes TrailerStart use
    // the truck's position instead.
    std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%s", "/nowhere/");
    VnMatrix start;
    mode->TrailerStart(&start);
    const VnMatrix *truck = VnFrameGetWorldMatrix(mode->playerVehicle->frame);
    // The fallback is 12 units behind the truck, measured against its at axis.
    EXPECT_NEAR(start.pos.z, truck->pos.z - 12.0f * truck->at.z, 1e-3);
    EXPECT_TRUE(Logged("No trailer point at /nowhere/TrailerPoint0.dff"));
}

TEST_F(TrainingTest, RestartResetsTheTriesAndTheFeeAndMoneyIsCutWithinRange)
{
    // Values a course already under way could have, so that the reset to 0 and 1200 is visible.
    mode->attemptCount = 2;
    mode->courseFee = 300.0f;
    ASSERT_EQ(mode->Restart(), 3) << ReadLog();
    mode->playerVehicle->Drivetrain->EngineStopped = 0;
    EXPECT_EQ(mode->attemptCount, 0);
    EXPECT_FLOAT_EQ(mode->courseFee, 1200.0f);
    // Puts the mode at the certificate's prompt directly; Space there writes the result.
    mode->objectiveStage = 20;
    mode->choicePending = 1;
    mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
    // Far beyond a 32-bit integer, so the entry must stop at 2147483647.
    mode->money = 1.0e12f;
    Space();
    EXPECT_NE(Ini().find("TBuck=2147483647"), std::string::npos) << Ini();
}

// The scope's zoom on the first radio key; no station changes on either.
// The camera functions for one test, gone with it.
struct Cameras
{
    Cameras() { g_camFunctions = &cams; }
    // Runs before the member cams is destroyed, so the global never points at a dead object.
    ~Cameras() { g_camFunctions = nullptr; }
    CamFunctions cams;
};

TEST_F(TrainingTest, TheRadioKeysZoomTheScopeInAndChangeNoStation)
{
    Cameras cameras;
    mode->scene->cameraMode = 4;
    g_camFunctions->Zoom = 1.0f;
    KeyAction in{}, out{};
    in.action = 44;
    out.action = 45;
    mode->HandleAction(&in, 1, 1.0f, 1.0f);
    mode->HandleAction(&in, 2, 1.0f, 1.0f);
    // 1.0201 is 1.01 times 1.01, reached after the press and the release together.
    EXPECT_NEAR(g_camFunctions->Zoom, 1.0201f, 1e-5f);
    EXPECT_EQ(g_camFunctions->MenuChanged, 1);
    mode->HandleAction(&out, 2, 1.0f, 1.0f);
    EXPECT_NEAR(g_camFunctions->Zoom, 1.0201f, 1e-5f);
    // Outside camera mode 4 the same key leaves the zoom alone.
    mode->scene->cameraMode = 11;
    mode->HandleAction(&in, 2, 1.0f, 1.0f);
    EXPECT_NEAR(g_camFunctions->Zoom, 1.0201f, 1e-5f);
}

// The course with its sounds: the generated voices and click over a
// loopback device.
class TrainingVoices : public TrainingTest
{
  protected:
    static SndDevice *Loopback() { return SndDeviceOpenLoopback(soundtest::kRate); }
    void BeforeActivation() override
    {
        // The opener has to be in place before Create, which opens the device. The global is set
        // last, once the system is ready to play.
        Soundsystem::SetDeviceOpener(Loopback);
        system = new Soundsystem;
        static int window;
        ASSERT_EQ(system->Create(reinterpret_cast<HWND>(&window), qvdatatest::Sample().Path("Data/Sounds").c_str(), 0), 1);
        system->SetSoundOff(0);
        g_soundSystem = system;
    }
    // The base teardown comes first because it still uses the sound system; the member is dropped
    // after it, and the default opener returns last for the tests that follow.
    void TearDown() override
    {
        // The manager's Kill frees the sound system it finds.
        TrainingTest::TearDown();
        system = nullptr;
        Soundsystem::SetDeviceOpener(nullptr);
    }
    // A missing sound counts as silent, so a check for silence alone does not prove that the sound
    // was loaded.
    bool Playing(const Sound *s) const { return s && system->IsPlaying(s); }
    float Volume(const Sound *s) const { return SmAnimGetParam(s->handle, SMANIM_PARAM_VOLUME); }
    SEMI *Semi() const { return static_cast<SEMI *>(mode->playerVehicle); }
    Soundsystem *system = nullptr;
};

TEST_F(TrainingVoices, AVoiceHoldsTheCbRadioLineAndItsEndClicksTheMicrophone)
{
    ASSERT_NE(mode->openingVoices[0], nullptr);
    ASSERT_NE(mode->cbSound, nullptr);
    // A slot is filled exactly when the voice has a file name, so the unused voice's slot has to
    // stay null.
    for (int32_t v = 0; v < kCourseVoiceCount; ++v)
        EXPECT_EQ(*mode->VoiceSlot(v) != nullptr, CourseVoiceFile(v) != nullptr) << v;
    mode->PlayVoice(kVoiceOpening1);
    EXPECT_TRUE(Playing(mode->openingVoices[0]));
    EXPECT_TRUE(Playing(mode->cbSound));
    // Stopped by hand, so that a click heard later must be a new one.
    system->Stop(mode->cbSound);
    // While the voice plays the result is 1, and the check does not start the click again.
    EXPECT_EQ(mode->CheckVoices(), 1);
    EXPECT_EQ(mode->voiceTalking, 1u);
    EXPECT_STREQ(mode->RadioLine(), "CB RADIO");
    EXPECT_FALSE(Playing(mode->cbSound));
    // The voice's end: the click once more, the radio line back.
    system->Stop(mode->openingVoices[0]);
    EXPECT_EQ(mode->CheckVoices(), 0);
    EXPECT_EQ(mode->voiceTalking, 0u);
    EXPECT_EQ(mode->voiceInterrupted, 0u);
    EXPECT_TRUE(Playing(mode->cbSound));
    EXPECT_STREQ(mode->RadioLine(), "ZEVO");
    // Silences the closing click, so the next check shows whether it would be repeated.
    system->Stop(mode->cbSound);
    EXPECT_EQ(mode->CheckVoices(), 0);
    EXPECT_FALSE(Playing(mode->cbSound)) << "one click a voice";
}

TEST_F(TrainingVoices, TheDockingVoiceQuietensTheBeeperAndEngineUntilItEnds)
{
    Sound *backup = Semi()->Sounds[kSemiBackup], *engine = Semi()->Sounds[kSemiEngine];
    ASSERT_NE(backup, nullptr);
    ASSERT_NE(engine, nullptr);
    // Brings the beeper to its full level, which is then the reference for the lowered one.
    system->SetVolumeScale(backup, 1.0f);
    const float full = Volume(backup);
    ASSERT_GT(full, 0.0f);
    // Sets up the docking briefing by hand; Space starts the obstacle and with it the voice.
    mode->objectiveStage = 5;
    mode->choicePending = 1;
    mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
    Space();
    // obstacleVoices is counted from kVoiceObstacle1, so the voice's number has to be reduced by
    // it.
    EXPECT_TRUE(Playing(mode->obstacleVoices[kVoiceObstacle6b - kVoiceObstacle1]));
    EXPECT_NEAR(Volume(backup), 0.8f * full, 1e-5f);
    EXPECT_EQ(mode->CheckVoices(), 1);
    EXPECT_NEAR(Volume(backup), 0.8f * full, 1e-5f) << "held while the voice plays";
    system->Stop(mode->obstacleVoices[kVoiceObstacle6b - kVoiceObstacle1]);
    EXPECT_EQ(mode->CheckVoices(), 0);
    // The old level comes back with the check that notices the end, not at the moment the voice
    // stops.
    EXPECT_NEAR(Volume(backup), full, 1e-5f);
}

TEST_F(TrainingVoices, TheIdleVoiceWaitsForSilenceAndItsTimerRestartsEitherWay)
{
    mode->eventActive = 0;
    mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
    // Another voice is talking when the 30 s are up: the idle voice stays silent and the timer
    // still restarts, so the next attempt comes a full 30 s later.
    mode->PlayVoice(kVoicePayFee);
    mode->idleTimer = 29.95f;
    mode->Update(0.1f);
    EXPECT_FALSE(Playing(mode->idleVoice));
    EXPECT_FLOAT_EQ(mode->idleTimer, 0.0f);
    system->Stop(mode->payFeeVoice);
    mode->idleTimer = 29.95f;
    mode->Update(0.1f);
    EXPECT_TRUE(Playing(mode->idleVoice));
    EXPECT_FLOAT_EQ(mode->idleTimer, 0.0f);
}

TEST_F(TrainingVoices, TheDriverGetsOutAtTheTrucksFrameWithTheEngineStoppedAndNoFuelAlarm)
{
    ASSERT_NE(mode->driverActor, nullptr);
    Cameras cameras;
    Sound *engine = Semi()->Sounds[kSemiEngine];
    ASSERT_NE(engine, nullptr);
    // Started by hand, so that its silence afterwards is the work of the cutscene step.
    system->Play(engine, nullptr);
    ASSERT_TRUE(Playing(engine));
    g_camFunctions->CutsceneActive = 1;
    mode->RunCutsceneStep();
    EXPECT_FALSE(Playing(engine));
    EXPECT_TRUE(Playing(mode->sounds[kSoundTruckDoorOut]));
    EXPECT_TRUE(Playing(Semi()->Sounds[kSemiAirBrakeSet]));
    // The stopped engine must not be mistaken for an empty tank.
    EXPECT_FALSE(Playing(Semi()->Sounds[kSemiNoGas]));
    const VnMatrix *truck = VnFrameGetWorldMatrix(Semi()->frame);
    const VnMatrix *driver = VnFrameGetWorldMatrix(VpClumpGetFrame(mode->driverActor->clump));
    EXPECT_NEAR(driver->pos.x, truck->pos.x, 1e-4f);
    EXPECT_NEAR(driver->pos.y, truck->pos.y, 1e-4f);
    EXPECT_NEAR(driver->pos.z, truck->pos.z, 1e-4f);
}
} // namespace
