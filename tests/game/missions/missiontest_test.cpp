// Zode's Vette: the heading and the ramps at the carrier's tail, the
// police step and the drop volleys on tables of frames, the bail and its
// doubling, the fields the restart between the levels keeps, the restart
// of each visit, the canoli voice, and the end at Zode's with Space.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "menus/Pause.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionTest.h"
#include "modes/ModeGlobals.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/HauledCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/ZandorCop.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/missions/mission_support.h"
#include "tests/game/vehicles/generated_tractor.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"

namespace
{
using namespace missiontest;

// Degrees to radians, pi / 180; std::sin takes radians while the ramp table gives its pitch in
// degrees.
constexpr float kRadians = 0.01745329f;

// The mode with its voices recorded instead of played, so a test can ask which line was chosen and
// in what order. The using lines make base members callable from the tests.
class TestVette : public MISSIONTEST
{
  public:
    TestVette() : MISSIONTEST(g_manager, 0, 10) {}
    void PlayVoice(TestVoice voice) override { played.push_back(voice); }
    std::vector<TestVoice> played;
    using MISSIONTEST::StampEnded;
    using GAMEMODE::RetryLine;
    using GAMEMODE::SetPrompt;
};

// Replaces just the at vector of an identity matrix. Right and up stay as they were, so the result
// is in general not a rotation and suits only code that reads at.
VnMatrix Facing(float x, float y, float z)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    m.at = {x, y, z};
    return m;
}

// The heading grows from +z toward +x and runs over a full turn: -x gives 270, not -90. A vertical
// at has no part in the ground plane and so no heading; it must come out as 0.
TEST(MissionTestHeading, AtVectorsGiveTheirHeadingsAndAVerticalOneGivesZero)
{
    const struct
    {
        float x, y, z, degrees;
    } rows[] = {{0, 0, 1, 0.0f}, {1, 0, 0, 90.0f}, {0, 0, -1, 180.0f}, {-1, 0, 0, 270.0f}, {0, 1, 0, 0.0f},
                {0, -1, 0, 0.0f}};
    for (const auto &r : rows)
    {
        const VnMatrix m = Facing(r.x, r.y, r.z);
        EXPECT_NEAR(HeadingAngle(&m), r.degrees, 1e-3) << r.x << " " << r.y << " " << r.z;
    }
}

// With the carrier at the origin and unrotated, the expected positions are the offsets in the
// carrier's own frame. Negative z lies behind it: the unloading ramp 12 back and 1.7 down, the
// jump ramp 8 back at the carrier's own height.
TEST(MissionTestRamps, PlacementsBehindACarrierAtTheOriginFacingZ)
{
    VnMatrix carrier;
    VnMatrixSetIdentity(&carrier);
    const struct
    {
        RampPlace place;
        float y, z, pitch;
    } rows[] = {{kUnloadingRamp, -1.7f, -12.0f, 14.0f}, {kJumpRamp, 0.0f, -8.0f, 25.0f}};
    for (const auto &r : rows)
    {
        const VnMatrix m = RampMatrix(carrier, r.place);
        EXPECT_NEAR(m.pos.x, 0.0f, 1e-4);
        EXPECT_NEAR(m.pos.y, r.y, 1e-4);
        EXPECT_NEAR(m.pos.z, r.z, 1e-4);
        // The ramp rises toward the carrier: its front end is the high one.
        EXPECT_NEAR(m.at.y, std::sin(r.pitch * kRadians), 1e-3);
        EXPECT_NEAR(m.at.x, 0.0f, 1e-4);
        EXPECT_NEAR(m.right.x, 1.0f, 1e-4);
    }
}

// ---- The police step ----------------------------------------------------------------

struct Chase
{
    ChaseState s;
    ChaseCop cops[2];
    // The defaults describe a truck driving itself with input free at 30 mph, which is too fast
    // for the bail. A test names just the arguments it is about.
    uint32_t Step(float dt, bool blocked = false, bool autopilot = true, float mph = 30.0f)
    {
        return PoliceStep(s, cops, dt, blocked, autopilot, mph);
    }
    // Sets chasing alone. Pursuing is left to the step, which sends the cars out on its own clock.
    void BothEngaged() { cops[0].chasing = cops[1].chasing = 1; }
};

TEST(MissionTestChase, TheFirstCarComesOutAtOnceAndTheSecondAfterOneAndAHalfSeconds)
{
    Chase c;
    EXPECT_TRUE(c.Step(0.1f) & kChaseArrowAtStopper);
    EXPECT_EQ(c.cops[0].pursuing, 1u);
    EXPECT_EQ(c.cops[1].pursuing, 0u);
    // The first step and these thirteen make 14 x 0.1 = 1.4 s, just short of the second car's 1.5
    // s.
    for (int i = 0; i < 13; ++i)
        c.Step(0.1f);
    EXPECT_EQ(c.cops[1].pursuing, 0u); // 1.4 s
    // 1.4 + 0.11 = 1.51 s. The extra hundredth carries the sum clearly over 1.5, so rounding in
    // the repeated 0.1 cannot decide the result.
    c.Step(0.11f);
    EXPECT_EQ(c.cops[1].pursuing, 1u);
    EXPECT_FALSE(c.Step(0.1f) & kChaseArrowAtStopper);
}

TEST(MissionTestChase, AttacksBeginAfterTenSecondsOfBothEngagedAndTheClockStandsWhileInputIsBlocked)
{
    // Frames of 1/8 s add up exactly.
    const float dt = 0.125f;
    Chase c;
    c.BothEngaged();
    uint32_t ev = 0;
    // 80 x 0.125 = 10.0 s exactly. The limit has to be exceeded, so reaching it neither warns nor
    // arms; the next step, at 10.125 s, does both.
    for (int i = 0; i < 80; ++i)
        ev |= c.Step(dt);
    EXPECT_FLOAT_EQ(c.s.engagedTime, 10.0f);
    EXPECT_FALSE(ev & kChaseWarn);
    EXPECT_FLOAT_EQ(c.cops[0].flankDelay, 0.0f);
    EXPECT_TRUE(c.Step(dt) & kChaseWarn);
    EXPECT_FLOAT_EQ(c.cops[0].flankDelay, kChaseArmDelay);
    EXPECT_FLOAT_EQ(c.cops[0].weaveDirection, 1.0f);
    // The bust clock already counts the step that gives the warning, so it stands at one dt here.
    EXPECT_FLOAT_EQ(c.s.bustClock, dt);
    // A blocked step must leave the bust clock where it was, or the player would lose time during
    // a message or scene that takes the controls away.
    c.Step(dt, true);
    EXPECT_FLOAT_EQ(c.s.bustClock, dt);
    // While the first car's countdown runs it is not armed again.
    EXPECT_FALSE(c.Step(dt) & kChaseWarn);
    // Three steps since the attacks began, one of them blocked: 2 x 0.125 = 0.25 s.
    EXPECT_FLOAT_EQ(c.s.bustClock, 2.0f * dt);
}

TEST(MissionTestChase, TheSecondCarIsArmedOnlyWhenTheFirstCannotAttackAndNobodyWeaves)
{
    const struct
    {
        uint32_t firstWrecked, firstChasing, firstFlanking, secondFlanking;
        bool warn, firstArmed, secondArmed;
    } rows[] = {
        {0, 1, 0, 0, true, true, false},  // the first car attacks
        {0, 1, 0, 1, true, false, false}, // the first is ready, the second weaves: the message, no arming
        {1, 1, 0, 0, false, false, true}, // the first wrecked: the second attacks
        {0, 0, 0, 0, false, false, true}, // the first not engaged
        {0, 1, 1, 0, false, false, false}, // the first weaves: nobody else is armed
    };
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.firstWrecked << r.firstChasing << r.firstFlanking << r.secondFlanking);
        Chase c;
        // Past the ten seconds from the outset, so a single step shows who is armed.
        c.s.engagedTime = 11.0f;
        // These initialisers go by position: second is chasing, third wrecked, sixth flanking.
        // Reordering the fields of ChaseCop would shift the values without an error here.
        c.cops[0] = {1, r.firstChasing, r.firstWrecked, 0, 0, r.firstFlanking, 0.0f, 0.0f, 0.0f};
        c.cops[1] = {1, 1, 0, 0, 0, r.secondFlanking, 0.0f, 0.0f, 0.0f};
        const uint32_t ev = c.Step(0.1f);
        EXPECT_EQ((ev & kChaseWarn) != 0, r.warn);
        // An exact comparison works because arming stores the constant itself and the step that
        // arms does not yet count it down.
        EXPECT_EQ(c.cops[0].flankDelay == kChaseArmDelay, r.firstArmed);
        EXPECT_EQ(c.cops[1].flankDelay == kChaseArmDelay, r.secondArmed);
    }
}

// The bust is put off by a running volley, not lost: the clock goes past its limit and stays
// there, and the first step after the volley raises the bust.
TEST(MissionTestChase, ABustPastTwentySecondsWaitsForTheVolleyToEnd)
{
    Chase c;
    c.BothEngaged();
    c.s.engagedTime = 11.0f;
    c.cops[0].flanking = 1; // the first car weaves: the clock runs on
    // 19.95 + 0.1 = 20.05, so the very next step crosses the twenty seconds while the volley is
    // still running.
    c.s.bustClock = 19.95f;
    c.s.dropRunning = 1;
    c.s.dropTimer = 3.9f;
    EXPECT_FALSE(c.Step(0.1f) & kChaseBust);
    EXPECT_GT(c.s.bustClock, kChaseBustAt);
    // 3.9 + 0.15 = 4.05 takes the volley's timer over its end. The police step does not do this;
    // the volley has its own step.
    VolleyStep(c.s, 0.15f); // the volley ends
    EXPECT_EQ(c.s.dropRunning, 0u);
    // Bust and bail are separate events. At 30 mph the cars are called off and caught is set, but
    // the bail waits until the truck has slowed down.
    const uint32_t ev = c.Step(0.1f, false, true, 30.0f);
    EXPECT_TRUE(ev & kChaseBust);
    EXPECT_FALSE(ev & kChaseBail); // still too fast
    EXPECT_EQ(c.s.caught, 1u);
    // A bust puts both cars into waiting and clears their flanking and pursuit, so neither goes on
    // attacking a truck already caught.
    EXPECT_EQ(c.cops[0].waiting, 1u);
    EXPECT_EQ(c.cops[1].waiting, 1u);
    EXPECT_EQ(c.cops[0].flanking, 0u);
    EXPECT_EQ(c.cops[1].pursuing, 0u);
    // Once caught: no second bust, the bail below 10 mph.
    const uint32_t slow = c.Step(0.1f, false, false, 9.0f);
    EXPECT_FALSE(slow & kChaseBust);
    EXPECT_TRUE(slow & kChaseBail);
}

TEST(MissionTestChase, ADropDuringAVolleyRestartsItWithoutTheCredit)
{
    ChaseState s;
    s.bustClock = 10.0f;
    // With no volley running, the key takes the credit off the bust clock and starts one. Pressed
    // again during the volley it just sets the timer back to zero, so hammering the key cannot
    // hold the bust off.
    DropKey(s);
    EXPECT_FLOAT_EQ(s.bustClock, 10.0f - kChaseDropCredit);
    // VolleyStep returns how many cars to let go on that step; adding the results up gives the
    // volley's total.
    std::vector<int32_t> drops;
    for (int i = 0; i < 15; ++i)
        drops.push_back(VolleyStep(s, 0.1f));
    DropKey(s);
    EXPECT_FLOAT_EQ(s.bustClock, 10.0f - kChaseDropCredit);
    EXPECT_EQ(s.dropRunning, 1u);
    EXPECT_FLOAT_EQ(s.dropTimer, 0.0f);
    // One car at 0.01 and one at 1.0 so far.
    int32_t total = 0;
    for (int32_t d : drops)
        total += d;
    EXPECT_EQ(total, 2);
    EXPECT_EQ(drops[0], 1);
    // 41 x 0.1 = 4.1 s runs the restarted volley to its end. Starting from zero it lets go three
    // more cars, so the total is 2 + 3 = 5.
    for (int i = 0; i < 41; ++i)
        total += VolleyStep(s, 0.1f);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(s.dropRunning, 0u);
}

TEST(MissionTestChase, BothWreckedWinAfterFourSecondsWithALastVolley)
{
    Chase c;
    c.cops[0] = {1, 0, 1, 0, 0, 0, 0.0f, 0.0f, 0.0f};
    c.cops[1] = {1, 0, 0, 1, 0, 0, 0.0f, 0.0f, 0.0f}; // its blast asked for: wrecked too
    // Well past the twenty seconds, and still no bust may come: with both cars wrecked the win
    // takes precedence.
    c.s.bustClock = 25.0f;
    uint32_t ev = c.Step(0.1f);
    EXPECT_FALSE(ev & kChaseBust);
    // The step itself turns a blast that was asked for into a wreck. Without that the second car
    // would not count and the win would not start.
    EXPECT_EQ(c.cops[1].wrecked, 1u);
    EXPECT_EQ(c.s.wonRunning, 1u);
    float t = 0.0f;
    // These 39 steps add 3.9 s and must not win yet; the 0.11 after them crosses four seconds with
    // a margin for rounding.
    for (int i = 0; i < 39; ++i, t += 0.1f)
        ev |= c.Step(0.1f);
    EXPECT_FALSE(ev & kChaseWon);
    EXPECT_TRUE(c.Step(0.11f) & kChaseWon);
    // The winning step starts a volley by itself, with no key pressed.
    EXPECT_EQ(c.s.dropRunning, 1u);
    EXPECT_EQ(c.s.caught, 0u);
    // Without the autopilot (the win already handled) it does not repeat.
    EXPECT_FALSE(c.Step(0.1f, false, false) & kChaseWon);
}

// Money must exceed the bail, not just match it: 200 against 200 is refused, 200.5 pays. When the
// player can pay, the second line is empty, so the refusal text from another bust cannot remain.
TEST(MissionTestChase, TheBailLinesByMoney)
{
    const struct
    {
        float money, bail;
        bool canPay;
        const char *second, *third;
    } rows[] = {{200.0f, 200.0f, false, "You can't afford the $200 Bail!", "Press Action Key to return to Menu"},
                {200.5f, 200.0f, true, "", "Press Action key to Pay $200 Bail"},
                {50.0f, 400.0f, false, "You can't afford the $400 Bail!", "Press Action Key to return to Menu"}};
    for (const auto &r : rows)
    {
        const BailLines lines = BailPrompt(r.money, r.bail);
        EXPECT_EQ(lines.canPay, r.canPay);
        EXPECT_STREQ(lines.second, r.second);
        EXPECT_STREQ(lines.third, r.third);
    }
}

// ---- The mode without its levels ----------------------------------------------------

class MissionTestMode : public MissionFrameTest
{
  protected:
    // The mode goes before the base fixture releases what it ran on. Tests that delete it
    // themselves set vette to null, which makes this delete do nothing.
    void ReleaseMode() override
    {
        delete vette;
        vette = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    // Does not delete a mode made earlier. A test that wants another one must delete the first, or
    // its pointer is lost here.
    TestVette *Made()
    {
        vette = new TestVette();
        return vette;
    }
    // Sends the press and then the release, so the mode sees a whole keystroke whichever of the
    // two it acts on.
    void Release(int32_t key)
    {
        vette->OnKey(key, kPressed);
        vette->OnKey(key, kReleased);
    }
    TestVette *vette = nullptr;
};

// Money goes 2000, 1800, 1400, 600 as bails of 200, 400 and 800 are paid, and the bail stands at
// 1600 afterwards. Each paid bail raises busts by one and ends the attempt through outOfTime.
TEST_F(MissionTestMode, PaidBailsDoubleAndCountAndAnUnpaidOneLeaves)
{
    TestVette *m = Made();
    profile->bail = 200.0f;
    profile->busts = profile->unpaidBusts = 0;
    m->money = 2000.0f;
    float expected = 2000.0f;
    for (float bail : {200.0f, 400.0f, 800.0f})
    {
        // Cleared by hand because each round stands for a new bust with its own message.
        m->bustMessageUp = 0;
        m->RaiseBailPrompt();
        EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
        EXPECT_STREQ(m->messageLines[2], bail == 200.0f ? "Press Action key to Pay $200 Bail"
                                                        : bail == 400.0f ? "Press Action key to Pay $400 Bail"
                                                                         : "Press Action key to Pay $800 Bail");
        Release(kSpaceKey);
        EXPECT_EQ(m->currentStamp, ResultStamp::BailPaid);
        // The key puts up the BailPaid stamp. Rather than run its timer down, the test clears the
        // stamp and calls StampEnded itself, the call after which the money and the doubled bail
        // are checked.
        m->stampTimer = 0.0f;
        m->currentStamp = ResultStamp::None;
        m->StampEnded(ResultStamp::BailPaid, false);
        expected -= bail;
        EXPECT_FLOAT_EQ(m->money, expected);
        EXPECT_FLOAT_EQ(profile->bail, 2.0f * bail);
        EXPECT_EQ(m->outOfTime, 1u);
        m->outOfTime = 0;
        // Takes the last round's key prompt away, so the next promptKeyFirst check sees what
        // RaiseBailPrompt has set.
        m->SetPrompt(-1, -1);
    }
    EXPECT_EQ(profile->busts, 3);
    // Money equal to the bail cannot pay: the way to the menu.
    m->money = profile->bail;
    m->RaiseBailPrompt();
    Release(kSpaceKey);
    EXPECT_EQ(m->leaveNow, 1u);
    EXPECT_EQ(profile->unpaidBusts, 1);
    EXPECT_EQ(profile->busts, 3);
}

TEST_F(MissionTestMode, TheRestartBetweenLevelsKeepsTheHaulTheEscapeTheCountdownAndTheTries)
{
    TestVette *m = Made();
    // Fields that must survive and fields that must be cleared both get values other than their
    // starting ones, so a reset that touches too much or too little shows.
    m->haulStarted = m->escaped = 1;
    m->savedCountdown = 812.5f;
    m->attemptCount = 2;
    m->vettePhase = m->jumpRampBuilt = m->missionComplete = 1;
    m->chase.bustClock = 7.0f;
    // The base's reset is called by its qualified name, then the mode's own. The haul, the escape,
    // the countdown and the tries have to come through both.
    m->GAMEMODE::Reset();
    m->Reset();
    EXPECT_EQ(m->haulStarted, 1u);
    EXPECT_EQ(m->escaped, 1u);
    EXPECT_FLOAT_EQ(m->savedCountdown, 812.5f);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_EQ(m->vettePhase, 0u);
    EXPECT_EQ(m->jumpRampBuilt, 0u);
    EXPECT_EQ(m->missionComplete, 0u);
    EXPECT_FLOAT_EQ(m->chase.bustClock, 0.0f);
    // This field goes back to 3 seconds, not to zero; a zero would leave the next win without its
    // countdown.
    EXPECT_FLOAT_EQ(m->chase.wonCountdown, 3.0f);
}

TEST_F(MissionTestMode, EveryVisitsRestartLeavesTheTriesAtZeroAndThePauseRestartAtMinusOne)
{
    TestVette *m = Made();
    // -1 is the fresh start, 1 the entry into the yard, and 5 the return to the city, here with
    // the escape made.
    for (int32_t previous : {-1, 1, 5})
    {
        SCOPED_TRACE(previous);
        g_previousArea = previous;
        g_currentArea = previous == 1 ? kTestYard : kTestCity;
        m->escaped = previous == 5 ? 1 : 0;
        // Starts from 2 so that a zero afterwards proves StartJob wrote it.
        m->attemptCount = 2;
        m->StartJob();
        EXPECT_EQ(m->attemptCount, 0);
        EXPECT_STREQ(m->RetryLine(), "Press Action Key to retry");
    }
    g_previousArea = -1;
    g_currentArea = kTestCity;
    // The restart from the pause menu leaves -1 where StartJob leaves 0, so the two paths cannot
    // be swapped without changing the count of tries.
    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, -1);
}

// With the haul begun and no escape, the restart goes straight to the drive to the yard and puts
// the saved 640 seconds back on the clock. It does not hand out a full countdown again.
TEST_F(MissionTestMode, ARetryOfTheReturnWithoutTheEscapeRestartsThatVisitAsEntered)
{
    TestVette *m = Made();
    g_previousArea = kTestYard;
    g_currentArea = kTestCity;
    m->haulStarted = 1;
    m->escaped = 0;
    m->savedCountdown = 640.0f;
    m->StartJob();
    EXPECT_EQ(m->objectiveStage, kTestToYard);
    EXPECT_NEAR(m->stageClock.GetTotal(), 640.0, 1e-3);
    EXPECT_EQ(m->haulStarted, 1u);
    EXPECT_EQ(m->escaped, 0u);
    EXPECT_EQ(m->rampModel, nullptr);
    // This is the mode's pointer to the car. The fixture's member of the same name holds the mode
    // itself.
    EXPECT_EQ(m->vette, nullptr);
}

// The voice hangs on the crossing, not on being below the mark: 1196.01 - 0.02 = 1195.99 crosses
// and speaks, 1195.99 is already under and stays silent, 1196.5 falls to 1196.48 and has not
// arrived. So it is not repeated on each later frame.
TEST_F(MissionTestMode, TheCanoliLineOnlyInStageFiveInTheCityAsTheClockPasses1196)
{
    TestVette *m = Made();
    const struct
    {
        int32_t stage, area;
        float left;
        bool voice;
    } rows[] = {{kTestToYard, kTestCity, 1196.01f, true},
                {kTestToYard, kTestCity, 1195.99f, false},
                {kTestToYard, kTestCity, 1196.5f, false},
                {kTestToYard, kTestYard, 1196.01f, false},
                {kTestMeetRocky, kTestCity, 1196.01f, false}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.left);
        m->played.clear();
        m->objectiveStage = r.stage;
        g_currentArea = r.area;
        m->stageClock.Set(r.left);
        m->UpdateReminder(0.02f);
        // The empty check comes first, since indexing an empty vector is undefined.
        EXPECT_EQ(!m->played.empty() && m->played[0] == kVoiceCanoli, r.voice);
    }
}

TEST_F(MissionTestMode, GreatJobTakesSpaceAndHandsOverToStageThree)
{
    TestVette *m = Made();
    g_currentArea = kTestCity;
    profile->jobsDone = 1;
    m->money = 5400.0f;
    // Drive trigger 2 counts only in stage 20.
    m->objectiveStage = kTestEscape;
    m->OnTrigger(0.0f, 1, 0, kTestZodesReport);
    EXPECT_EQ(m->missionComplete, 0u);
    m->objectiveStage = kTestToZodes;
    m->OnTrigger(0.0f, 1, 0, kTestZodesReport);
    EXPECT_EQ(m->missionComplete, 1u);
    EXPECT_EQ(profile->jobsDone, 2);
    // Must stop the test if nothing was played: back() on an empty vector is undefined.
    ASSERT_FALSE(m->played.empty());
    EXPECT_EQ(m->played.back(), kVoiceMaria);
    EXPECT_STREQ(m->messageLines[0], "Great Job!");
    ExpectSpaceHandsOver(m, 3);
    // The mode holds its money as a float; by the handover the amount has to be in the profile,
    // where the next job can find it.
    EXPECT_EQ(profile->money, 5400);
}

// Each refused row breaks one condition: leaving the trigger instead of entering it, being caught,
// or already being in the city.
TEST_F(MissionTestMode, TheStopperReturnsToTheCityOnlyFromTheYardAndUncaught)
{
    TestVette *m = Made();
    const struct
    {
        int32_t area, entered;
        uint32_t caught;
        bool leaves;
    } rows[] = {{kTestYard, 1, 0, true}, {kTestYard, 0, 0, false}, {kTestYard, 1, 1, false}, {kTestCity, 1, 0, false}};
    for (const auto &r : rows)
    {
        g_currentArea = r.area;
        // Set to the city on purpose, so that finding the yard there afterwards proves the trigger
        // recorded where the truck came from.
        g_previousArea = kTestCity;
        // The first row leaves this set, which would make the refused rows after it look as if
        // they had left.
        m->areaChanged = 0;
        m->busted = r.caught;
        m->OnTrigger(0.0f, r.entered, 0, kTestReturnReport);
        EXPECT_EQ(m->areaChanged != 0, r.leaves);
        if (r.leaves)
        {
            EXPECT_EQ(g_currentArea, kTestCity);
            EXPECT_EQ(g_previousArea, kTestYard);
            EXPECT_EQ(g_jobNumber, 1);
        }
    }
}

// No level is loaded, so the scenes meet null actors and vehicles. They must still run out and set
// their objective, or the mission would stay stuck in the scene.
TEST_F(MissionTestMode, ScenesWithoutTheirActorsAndVehiclesRunToTheirEnd)
{
    TestVette *m = Made();
    g_currentArea = kTestCity;
    const struct
    {
        int32_t event, objective;
    } rows[] = {{kTestRockyScene, kTestToYard}, {kTestBoardScene, kTestEscape}, {kTestTexScene, kTestToZodes}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.event);
        m->OnEventTrigger(r.event);
        EXPECT_EQ(m->eventActive, 1u);
        // Up to 3000 steps of 0.1 s, 300 s of scene time; a scene that never ends then fails the
        // check below instead of hanging the run. The Tex scene has its own update, the other two
        // share UpdateEvent.
        for (int i = 0; i < 3000 && m->eventActive; ++i)
            m->eventId == kTestTexScene ? m->UpdateVetteScene(0.1f) : m->UpdateEvent(0.1f);
        EXPECT_EQ(m->eventActive, 0u);
        EXPECT_EQ(m->objectiveStage, r.objective);
    }
}

// ---- The ramps on a carrier -------------------------------------------------------

class RampRig : public GeneratedTractor
{
  protected:
    void SetUp() override
    {
        GeneratedTractor::SetUp();
        VnMatrix origin;
        VnMatrixSetIdentity(&origin);
        carrier = new AUTOHAULER(&scene);
        // A failed assertion returns from here with the carrier made and the mode still null,
        // which is why TearDown tests for both.
        ASSERT_EQ(carrier->Create(qvdatatest::Sample().Path(qvdata::kCarrierFolder).c_str(), &origin, 0), 1)
            << ReadLog();
        mode = new TestVette();
        mode->scene = &scene;
        mode->trailers[0] = carrier;
    }
    // The order matters: the ramp is released while the mode still has its scene, then the
    // borrowed pointers are cleared so that the mode's destructor cannot reach objects the fixture
    // deletes itself. The base's TearDown comes last, because the carrier was built on its scene.
    void TearDown() override
    {
        if (mode)
        {
            mode->ReleaseRamp();
            mode->scene = nullptr;
            mode->trailers[0] = nullptr;
            mode->playerVehicle = nullptr;
            mode->vehicles[0] = nullptr;
        }
        delete mode;
        mode = nullptr;
        // The conditional needs two arrays of one type, so empty stands in when there is no
        // carrier. The cars are deleted and their slots cleared before the carrier goes.
        for (CarSlot &s : carrier ? carrier->CarSlots : empty)
        {
            delete s.Car;
            s.Car = nullptr;
        }
        delete carrier;
        carrier = nullptr;
        GeneratedTractor::TearDown();
    }
    int ModelCount() const { return scene.physics.universe ? scene.physics.universe->modelCount : 0; }
    AUTOHAULER *carrier = nullptr;
    TestVette *mode = nullptr;
    CarSlot empty[kCarrierSlots];
};

TEST_F(RampRig, TheUnloadingRampThenTheJumpRampEachOnTheSpaceWithoutTheCarrier)
{
    MakeTruck();
    // Counted after the truck is made, so later differences come from the ramps alone.
    const int before = ModelCount();
    ASSERT_TRUE(mode->PlaceHaulerRamp()) << ReadLog();
    ASSERT_NE(mode->rampModel, nullptr);
    EXPECT_TRUE(McdSpaceModelIsInserted(mode->rampModel));
    // The ramp sits at the carrier's tail, so the pair has to be switched off or the two would
    // push each other apart.
    EXPECT_TRUE(physkit::ModelPairDisabled(mode->rampModel, carrier->model));
    EXPECT_FLOAT_EQ(carrier->RampTimer, 1.0f);
    EXPECT_NEAR(mode->rampMatrix.pos.y, -1.7f, 1e-3);
    EXPECT_NEAR(mode->rampMatrix.pos.z, -12.0f, 1e-3);
    // Row 3 of the transform is its translation and column 2 is z, so the physics side must agree
    // with rampMatrix.
    EXPECT_NEAR((*mode->rampTransform)[3][2], -12.0f, 1e-3);
    // The transform's address has to be a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mode->rampTransform) % 16, 0u);
    EXPECT_EQ(ModelCount(), before + 1);
    EXPECT_TRUE(Logged("RAMP POS 0.00 -1.70 -12.00"));
    // The jump ramp in its place; the player's vehicle passes the carrier.
    mode->playerVehicle = semi;
    mode->vehicles[0] = semi;
    mode->PlaceJumpRamp();
    EXPECT_EQ(mode->jumpRampBuilt, 1u);
    EXPECT_EQ(ModelCount(), before + 1); // the old ramp released
    EXPECT_NEAR(mode->rampMatrix.pos.z, -8.0f, 1e-3);
    EXPECT_NEAR(mode->rampMatrix.pos.y, 0.0f, 1e-3);
    EXPECT_TRUE(physkit::ModelPairDisabled(mode->rampModel, carrier->model));
    // After the jump ramp is placed, the player's vehicle must be able to pass through the carrier
    // in the way of its run-up.
    EXPECT_TRUE(physkit::ModelPairDisabled(semi->model, carrier->model));
    // A rebuild takes the unloading ramp back.
    ASSERT_TRUE(mode->PlaceHaulerRamp());
    EXPECT_EQ(mode->jumpRampBuilt, 0u);
    EXPECT_NEAR(mode->rampMatrix.pos.z, -12.0f, 1e-3);
}

// Ground time grows while the wheels are down and must exceed two seconds before the jump ramp
// comes. After that, the first take-off and the first landing each change the camera once.
TEST_F(RampRig, GroundTimeCountsOnWheelsTheJumpRampComesOnceAndEachCameraOnce)
{
    MakeTruck();
    // The truck stands in for the Vette: only its ground flag is read.
    CAR stand(&scene);
    mode->vette = &stand;
    mode->playerVehicle = semi;
    mode->vettePhase = 1;
    ASSERT_TRUE(mode->PlaceHaulerRamp());
    // Frames of 1/8 s add up exactly.
    const float dt = 0.125f;
    stand.OnGround = 0;
    // Five seconds in the air add nothing to the ground time.
    for (int i = 0; i < 40; ++i)
        mode->VettePhaseStep(dt);
    EXPECT_FLOAT_EQ(mode->vetteGroundTime, 0.0f);
    stand.OnGround = 1;
    // 16 x 0.125 = 2.0 s exactly, which is not yet more than two; the next step makes 2.125 and
    // builds the ramp.
    for (int i = 0; i < 16; ++i)
        mode->VettePhaseStep(dt);
    EXPECT_EQ(mode->jumpRampBuilt, 0u); // exactly 2.0 s: not yet
    mode->VettePhaseStep(dt);
    EXPECT_EQ(mode->jumpRampBuilt, 1u);
    // Model and time are kept to show that a further step neither builds a second ramp nor goes on
    // counting.
    McdModelID jump = mode->rampModel;
    const float counted = mode->vetteGroundTime;
    mode->VettePhaseStep(dt);
    EXPECT_EQ(mode->rampModel, jump);
    EXPECT_FLOAT_EQ(mode->vetteGroundTime, counted);
    // In the air: 55; landed: 25; once each.
    std::vector<int32_t> cameras;
    // Air, air, ground, ground, air, ground. The camera turns to 55 at the first entry and 25 at
    // the third; the fifth is in the air again and must still read 25, since 55 has had its turn.
    for (uint32_t ground : {0u, 0u, 1u, 1u, 0u, 1u})
    {
        stand.OnGround = ground;
        mode->VettePhaseStep(dt);
        cameras.push_back(scene.cameraMode);
    }
    EXPECT_EQ(cameras[0], 55);
    EXPECT_EQ(cameras[2], 25);
    EXPECT_EQ(cameras[4], 25);
    // The car lives on this function's stack, so the mode must let go of it before TearDown
    // deletes the mode.
    mode->vette = nullptr;
}
} // namespace

// ---- The four visits on the generated levels ------------------------------------------

namespace
{
class MissionTestVisits : public MissionTestMode
{
  protected:
    // Areas, haul, escape and countdown are set before OnActivate, because the visit is built from
    // them. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value. Input is unblocked last, so that the clocks run.
    TestVette *Entered(int32_t area, int32_t previous, uint32_t haul, uint32_t escape)
    {
        g_currentArea = area;
        g_previousArea = previous;
        TestVette *m = Made();
        m->haulStarted = haul;
        m->escaped = escape;
        m->savedCountdown = 900.0f;
        EXPECT_EQ(m->OnActivate(), 1) << ReadLog();
        m->inputBlocked = 0;
        return m;
    }
};

// The four rows are the fresh start, the yard, the return without the escape and the return with
// it. Of these, the return without the escape alone has its objective at once, with the saved 900
// seconds on the clock; the others still stand at -1.
TEST_F(MissionTestVisits, EachVisitBuildsWhatItPlaysWith)
{
    const struct
    {
        int32_t area, previous;
        uint32_t haul, escape;
        bool carrier, vette, tex, police, ramp, rocky;
        int32_t stage;
    } rows[] = {
        {kTestCity, -1, 0, 0, false, false, false, false, false, true, -1},
        {kTestYard, kTestCity, 1, 0, true, false, false, true, false, false, -1},
        {kTestCity, kTestYard, 1, 0, false, false, false, false, false, false, kTestToYard},
        {kTestCity, kTestYard, 1, 1, true, true, true, true, true, false, -1},
    };
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.area << " from " << r.previous << " escape " << r.escape);
        TestVette *m = Entered(r.area, r.previous, r.haul, r.escape);
        EXPECT_NE(m->Truck(), nullptr);
        EXPECT_EQ(m->Carrier() != nullptr, r.carrier);
        EXPECT_EQ(m->vette != nullptr, r.vette);
        EXPECT_EQ(m->SecondTruck() != nullptr, r.tex);
        EXPECT_EQ(m->Cop(1) != nullptr, r.police);
        EXPECT_EQ(m->rampModel != nullptr, r.ramp);
        EXPECT_EQ(m->rockyIdle != nullptr, r.rocky);
        EXPECT_EQ(m->objectiveStage, r.stage);
        if (r.stage == kTestToYard)
            EXPECT_NEAR(m->stageClock.GetTotal(), 900.0, 1e-3);
        if (r.ramp)
            EXPECT_TRUE(Logged("RAMP POS "));
        // A retry of the visit rebuilds what the visit has, nothing else.
        m->StartJob();
        EXPECT_EQ(m->attemptCount, 0);
        EXPECT_EQ(m->rampModel != nullptr, r.ramp);
        // Deactivated first, then deleted and cleared, so that the next row's Made does not
        // overwrite a live pointer.
        m->OnDeactivate();
        delete vette;
        vette = nullptr;
    }
    EXPECT_TRUE(Logged("MISSIONTEST Destroyed"));
}

// The return with the escape finds the street under the return spot for
// the truck and behind it for the carrier: put under it, the rig would fall
// through the world.
TEST_F(MissionTestVisits, TheEscapeVisitPutsTheRigOnTheStreet)
{
    TestVette *m = Entered(kTestCity, kTestYard, 1, 1);
    EXPECT_FALSE(Logged("MISSIONTEST: no ground")) << ReadLog();
    ASSERT_NE(m->Truck(), nullptr);
    ASSERT_NE(m->Carrier(), nullptr);
    // Both are cast to the common base because a braced list in a for loop needs one element type.
    for (const OBJECT *o : {static_cast<const OBJECT *>(m->Truck()), static_cast<const OBJECT *>(m->Carrier())})
    {
        const VnMatrix *at = VnFrameGetWorldMatrix(o->frame);
        EXPECT_GT(at->pos.y, qvdata::GroundHeight(at->pos.x, at->pos.z));
    }
    m->OnDeactivate();
    delete vette;
    vette = nullptr;
}

TEST_F(MissionTestVisits, TheStopperRestartsTheModeInTheCityKeepingTheCountdown)
{
    TestVette *m = Entered(kTestYard, kTestCity, 1, 0);
    // Differs from the 900 that Entered saved, so finding 640 later proves the running clock was
    // carried over and not the older saved value.
    m->stageClock.Set(640.0);
    m->OnTrigger(0.0f, 1, 0, kTestReturnReport);
    ASSERT_EQ(m->areaChanged, 1u);
    // The trigger marks the change of area and this Update carries out the restart. On the way the
    // countdown passes from stageClock to savedCountdown and into the new visit's clock.
    EXPECT_EQ(m->Update(0.02f), 3) << ReadLog();
    EXPECT_EQ(g_currentArea, kTestCity);
    EXPECT_EQ(m->haulStarted, 1u);
    EXPECT_NEAR(m->savedCountdown, 640.0f, 0.1f);
    EXPECT_EQ(m->objectiveStage, kTestToYard);
    EXPECT_NEAR(m->stageClock.GetTotal(), 640.0, 0.1);
    EXPECT_EQ(m->Carrier(), nullptr);
}
TEST_F(MissionTestVisits, HitchingInTheYardGivesTheCarrierObjectiveAndSendsThePoliceOut)
{
    TestVette *m = Entered(kTestYard, kTestCity, 1, 0);
    m->StampEnded(ResultStamp::TollPaid, false);
    EXPECT_EQ(m->objectiveStage, kTestToYard);
    EXPECT_EQ(m->arrowTarget, m->Carrier()->frame);
    SEMI *truck = m->Truck();
    // Coupled as the hitch leaves it.
    truck->Trailer = m->Carrier();
    truck->Hitched = 1;
    // The clock stands while the truck is held at the start.
    m->UpdateReminder(0.02f);
    EXPECT_EQ(m->objectiveStage, kTestToYard);
    // With the engine held the first reminder changed nothing; once it runs, the same call sees
    // the hitched carrier and moves the objective on.
    truck->Drivetrain->EngineStopped = 0;
    m->UpdateReminder(0.02f);
    EXPECT_EQ(m->objectiveStage, kTestCarrierBack);
    ASSERT_NE(m->Cop(0), nullptr);
    EXPECT_EQ(m->Cop(0)->Pursuing, 0u);
    // One step of 0.1 s brings out the first car; the second follows at 1.5 s.
    m->ChaseStep(0.1f);
    EXPECT_EQ(m->Cop(0)->Pursuing, 1u);
    EXPECT_EQ(m->Cop(1)->Pursuing, 0u);
    // Engaged: the truck drives itself and the action key drops cars.
    m->Cop(0)->Chasing = 1;
    m->controlsLocked = 0;
    m->ChaseStep(0.1f);
    EXPECT_EQ(truck->AutoDrive, 1u);
    EXPECT_TRUE(m->AutopilotRuns());
    m->StartCarDrop();
    EXPECT_EQ(m->chase.dropRunning, 1u);
    truck->Hitched = 0;
    truck->Trailer = nullptr;
    truck->AutoDrive = 0;
}
// A dropped car's contact wrecks a police car through the object's wrecked
// flag (the car's pursuit stops on it); the chase reads that flag, so two
// cars wrecked so win it. The car's own crash wreck is another flag.
TEST_F(MissionTestVisits, TwoPoliceCarsWreckedByDroppedCarsWinTheChase)
{
    TestVette *m = Entered(kTestYard, kTestCity, 1, 0);
    m->StampEnded(ResultStamp::TollPaid, false);
    SEMI *truck = m->Truck();
    truck->Trailer = m->Carrier();
    truck->Hitched = 1;
    truck->Drivetrain->EngineStopped = 0;
    m->UpdateReminder(0.02f);
    ASSERT_EQ(m->objectiveStage, kTestCarrierBack);
    // The win is handled while the truck drives itself, so the autopilot is switched on by hand
    // here.
    truck->AutoDrive = 1;
    for (int32_t i = 0; i < 2; ++i)
    {
        ZANDORCOP *cop = m->Cop(i);
        ASSERT_NE(cop, nullptr);
        // As the contact leaves it.
        cop->Pursuing = 1;
        cop->wrecked = 1;
        cop->Waiting = 1;
        cop->Flanking = 0;
        cop->FlankDelay = 0.0f;
    }
    // 30 x 0.1 = 3 s is inside the four-second wait; the 15 steps after it make 4.5 s and pass it.
    for (int32_t frame = 0; frame < 30; ++frame)
        m->ChaseStep(0.1f);
    EXPECT_EQ(m->chase.wonRunning, 1u);
    EXPECT_EQ(m->escaped, 0u) << "the win waits 4 s";
    for (int32_t frame = 0; frame < 15; ++frame)
        m->ChaseStep(0.1f);
    EXPECT_EQ(m->escaped, 1u);
    EXPECT_EQ(m->chase.caught, 0u);
    // The win gives the wheel back to the player, which also keeps it from being handled a second
    // time.
    EXPECT_EQ(truck->AutoDrive, 0u);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(m->Cop(i)->wrecked, 1);
    truck->Hitched = 0;
    truck->Trailer = nullptr;
}

// The police engage only while the truck's point on the track lies in
// their window, from 10 points past their own start to the track's end: the
// yard's track has to run from behind them past the carrier, or the chase
// never begins.
TEST_F(MissionTestVisits, TheYardsPoliceWindowHoldsTheTruckHitchedAtTheCarrier)
{
    TestVette *m = Entered(kTestYard, kTestCity, 1, 0);
    ASSERT_NE(m->Carrier(), nullptr);
    const VnMatrix *c = VnFrameGetWorldMatrix(m->Carrier()->frame);
    // Hitched, the truck stands about 10 m ahead of the carrier's middle.
    const float hitched[3] = {c->pos.x + 10.0f * c->at.x, c->pos.y, c->pos.z + 10.0f * c->at.z};
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        ZANDORCOP *cop = m->Cop(i);
        ASSERT_NE(cop, nullptr);
        ASSERT_GT(cop->TrackPointCount, 0);
        int32_t nearest = -1;
        float best = 1e30f;
        // A plain search for the track point nearest to the hitched truck, in x and z with height
        // left out. Distances stay squared while comparing; the root is taken once for the check
        // in metres.
        for (int32_t p = 0; p < cop->TrackPointCount; ++p)
        {
            VnMatrix point;
            cop->GetTrackPoint(p, &point);
            const float dx = point.pos.x - hitched[0], dz = point.pos.z - hitched[2], d = dx * dx + dz * dz;
            if (d < best)
                best = d, nearest = p;
        }
        EXPECT_LT(std::sqrt(best), 4.0f) << "the track passes the carrier";
        // The nearest point must lie strictly inside the car's window; on either end it would not
        // count as engaged.
        EXPECT_GT(nearest, cop->SegmentStart);
        EXPECT_LT(nearest, cop->SegmentEnd);
        // Within the reach at which a police car takes up the chase.
        const VnMatrix *at = VnFrameGetWorldMatrix(cop->frame);
        EXPECT_LT(std::hypot(at->pos.x - hitched[0], at->pos.z - hitched[2]), 100.0f);
    }
}
TEST_F(MissionTestVisits, TheEscapeBoardsTheVetteOnTheCarrierAfterTheTollStamp)
{
    TestVette *m = Entered(kTestCity, kTestYard, 1, 1);
    ASSERT_NE(m->vette, nullptr);
    // At most 400 frames of 0.1 s, 40 s for the toll stamp and the boarding; the loop stops as
    // soon as the Vette phase begins.
    for (int i = 0; i < 400 && !m->vettePhase; ++i)
    {
        m->Update(0.1f);
        m->Render(0.1f);
    }
    EXPECT_EQ(m->vettePhase, 1u) << "event " << m->eventId << " active " << m->eventActive;
    // Boarding moves the player from the truck to the Vette, and the truck's engine is stopped so
    // that it stays where the ramp is.
    EXPECT_EQ(m->playerVehicle, m->vette);
    EXPECT_EQ(m->Truck()->Drivetrain->EngineStopped, 1u);
    // The phase begins before its scene is over; up to four more seconds let the scene end and set
    // the objective.
    for (int i = 0; i < 40 && m->eventActive; ++i)
    {
        m->Update(0.1f);
        m->Render(0.1f);
    }
    EXPECT_EQ(m->objectiveStage, kTestEscape);
}
TEST_F(MissionTestVisits, TheFreshStartsScenesPutRockyInTheTruckAndTurnItRound)
{
    TestVette *m = Entered(kTestCity, -1, 0, 0);
    // The job sheet closes: the truck's set-up, then the Piazza's objective.
    m->OnCommand(101, kModeContinue);
    // Tests the condition before each frame and gives up quietly when the frames run out, so the
    // checks after each call are what report a scene that did not finish.
    auto Run = [m](int32_t frames, auto done) {
        for (int32_t i = 0; i < frames && !done(); ++i)
        {
            m->Update(0.1f);
            m->Render(0.1f);
        }
    };
    Run(300, [m] { return m->objectiveStage == kTestMeetRocky && !m->eventActive; });
    EXPECT_EQ(m->objectiveStage, kTestMeetRocky);
    // Fired directly, in place of driving the truck to the meeting point.
    m->OnEventTrigger(kTestRockyScene);
    Run(900, [m] { return m->objectiveStage == kTestToYard && !m->eventActive; });
    EXPECT_EQ(m->haulStarted, 1u);
    EXPECT_TRUE(Logged("Rocky Added"));
    EXPECT_TRUE(Logged("TURNED SEMI"));
    EXPECT_EQ(m->objectiveStage, kTestToYard);
    // The countdown starts at 1200; the tolerance of a second allows for frames that pass between
    // its start and the end of the scene.
    EXPECT_NEAR(m->stageClock.GetTotal(), 1200.0, 1.0);
    ASSERT_FALSE(m->played.empty());
    EXPECT_EQ(m->played[0], kVoiceRocky);
}
} // namespace
