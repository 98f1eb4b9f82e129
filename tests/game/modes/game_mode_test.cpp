// The base game mode on the generated town: its activation lines and the
// tractor under the chase camera, a failed activation leaving nothing, the
// tick rule, the leave codes, the neutral hold, the busted prompt and the
// ticket, the actions' lock and hitch rules, the HUD's values, the message
// box, the stamps' phases and outcomes, the truck table, the voices, and
// the framework's clump loader and heading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/LevelFiles.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
using qvdatatest::Sample;

// Exposes the protected steps and counts ShowObjective.
class TestMode : public GAMEMODE
{
  public:
    // The base takes g_manager as it stands at construction, so a TestMode is made inside a test
    // body, after the fixture's SetUp, and not as a member built with the fixture.
    TestMode() : GAMEMODE(g_manager, 0, kModeActive) {}
    // The base version is not called: a test sees that the mode asked for an objective and for
    // which stage, without the effects of really showing it. lastObjective keeps -99 until the
    // first call.
    void ShowObjective(int32_t stage) override
    {
        ++objectives;
        lastObjective = stage;
    }
    void Busted() { RaiseBustedPrompt(); }
    void Stamp(float dt) { DrawStamp(dt, false); }
    // The flag is what tells a mission's stamp from the plain one: with true, an OutOfTime stamp
    // that runs out leaves the "Out of Time!" prompt behind, which the stamp test checks.
    void MissionStamp(float dt) { DrawStamp(dt, true); }
    // Takes the time left, not the time elapsed, and returns whether the stamp is still drawn;
    // scale and alpha come back through the pointers.
    bool Look(float t, float *scale, float *alpha) const { return StampLook(t, scale, alpha); }
    int32_t objectives = 0, lastObjective = -99;
};

// Owns at most one mode through a raw pointer. A test that needs a second one must delete the
// first itself, because teardown frees only what the pointer holds at the end.
class GameModeTest : public gamemodetest::ModeLevel
{
  protected:
    // ModeLevel::TearDown calls this before it closes the 2D toolkit and takes the level down, so
    // the mode's destructor still finds both. Deleting null does nothing, so tests that never make
    // a mode pass through here as well.
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    // For tests that need a scene and a vehicle. It uses EXPECT because gtest's ASSERT macros
    // return without a value and cannot stand in a function that returns a pointer; a failed
    // activation is therefore reported, but the calling test runs on.
    TestMode *Activated()
    {
        mode = new TestMode();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        return mode;
    }
    TestMode *mode = nullptr;
};

TEST_F(GameModeTest, ActivationLogsItsLinesInOrderAndStandsTheTractorUnderChaseCamera11)
{
    ASSERT_EQ(std::string(qvdata::kLevelName), "Level4");
    Activated();
    const std::string log = ReadLog();
    size_t at = 0;
    // Each search starts where the last match began, so a line logged too early is not found and
    // the order is proved along with the presence. The newline in the last entry keeps it from
    // matching the start of "Starting Game Load".
    for (const char *line : {"Starting Game Load", "Setting Display", "Loading Level", "Creating Cars",
                             "Prepping Camera", "Loading Graphics", "Creating Sliders", "WORLD PRE INSTANCED",
                             "Starting Game\n"})
    {
        const size_t next = log.find(line, at);
        // Must stop the test: npos carried into the next search as its start would make every
        // later line fail too.
        ASSERT_NE(next, std::string::npos) << line << "\n" << log;
        at = next;
    }
    ASSERT_NE(mode->playerVehicle, nullptr);
    EXPECT_TRUE(mode->playerVehicle->IsA(SEMI::GetStaticType()));
    EXPECT_EQ(mode->vehicles[0], mode->playerVehicle);
    EXPECT_EQ(CurrentView(), mode);
    EXPECT_EQ(mode->scene->cam.lastRequested, 11);
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 1000.0f);
    EXPECT_EQ(mode->objectiveStage, -1);
    EXPECT_EQ(mode->loadScreen, nullptr);
    EXPECT_NE(mode->gaugeBlockPath, nullptr);
    // The clock starts one second below zero. The tests of blocked input and of the stopped engine
    // count from this value.
    EXPECT_DOUBLE_EQ(mode->elapsedClock.GetTotal(), -1.0);
    EXPECT_TRUE(Logged("CreateGASTRIGGERs: not built, skipped"));
    // Deactivation is called by hand here, and the fixture deletes the same mode afterwards, so
    // the destructor also has to cope with a mode that has already let go of its scene and
    // vehicle.
    EXPECT_EQ(mode->OnDeactivate(), 1);
    EXPECT_TRUE(Logged("GameMode Destroyed"));
    EXPECT_EQ(CurrentView(), nullptr);
    EXPECT_EQ(mode->playerVehicle, nullptr);
    EXPECT_EQ(mode->scene, nullptr);
}

TEST_F(GameModeTest, AFailedActivationReleasesWhatItMadeAndTheDestructorIsSafeAfterIt)
{
    g_jobNumber = 77; // no such level
    // One object goes through both failures. The first stops at the world, before any car; the
    // second needs job 4 back so that the world loads and the activation gets as far as the truck.
    // Teardown then deletes a mode that never became active.
    mode = new TestMode();
    EXPECT_EQ(mode->OnActivate(), 0);
    EXPECT_TRUE(Logged("OnActivate: Could not load world"));
    EXPECT_EQ(mode->scene, nullptr);
    EXPECT_EQ(CurrentView(), nullptr);
    g_jobNumber = 4;
    g_truckChoice = 15; // no Presto in the tree: the truck's model fails
    EXPECT_EQ(mode->OnActivate(), 0);
    EXPECT_TRUE(Logged("OnActivate: Could not create car 0"));
    EXPECT_EQ(mode->scene, nullptr);
    EXPECT_EQ(mode->playerVehicle, nullptr);
}

TEST_F(GameModeTest, RestartRebuildsTheLevelAndKeepsTheAttemptCount)
{
    Activated();
    mode->attemptCount = 2;
    // A marker value: finding 2000 after Restart shows that the money was set anew and not carried
    // over, while attemptCount survives both Restart and the later Reset.
    mode->money = 5.0f;
    EXPECT_EQ(mode->Restart(), 3);
    EXPECT_EQ(mode->attemptCount, 2);
    EXPECT_FLOAT_EQ(mode->money, 2000.0f);
    EXPECT_NE(mode->playerVehicle, nullptr);
    mode->Reset();
    EXPECT_EQ(mode->attemptCount, 2);
}

TEST_F(GameModeTest, TicksRunAtMostSixAFrameAndPayBackTheTickAhead)
{
    float acc = 0.0f;
    // The numbers fit ticks of 0.01 s, rounded up. 0.016 s takes two ticks and leaves 0.016 - 0.02
    // = -0.004; the next frame starts from that debt, has 0.012 s to cover, takes two again and
    // leaves -0.008.
    EXPECT_EQ(RunPhysicsTicks(nullptr, 0.016f, acc), 2);
    EXPECT_NEAR(acc, -0.004f, 1e-6f);
    EXPECT_EQ(RunPhysicsTicks(nullptr, 0.016f, acc), 2);
    EXPECT_NEAR(acc, -0.008f, 1e-6f);
    acc = 0.0f;
    // 0.1 s would need ten ticks, but the cap stops at six. The 0.04 s left over is dropped and
    // the accumulator goes to zero, so a slow frame does not pass its backlog to the next one.
    EXPECT_EQ(RunPhysicsTicks(nullptr, 0.1f, acc), 6);
    EXPECT_FLOAT_EQ(acc, 0.0f);
}

TEST_F(GameModeTest, BlockedInputRunsNoTickButTheClockStillRuns)
{
    Activated();
    // Starts away from zero so that an accumulator cleared or spent by a tick would show. The
    // clock is separate and moves from -1.0 by 0.05 to -0.95.
    GAMEMODE::s_tickAccumulator = 0.005f;
    mode->inputBlocked = 1;
    const float before[3] = {mode->playerVehicle->BodyPosition[0], mode->playerVehicle->BodyPosition[1],
                             mode->playerVehicle->BodyPosition[2]};
    EXPECT_EQ(mode->Update(0.05f), 2);
    EXPECT_FLOAT_EQ(GAMEMODE::s_tickAccumulator, 0.005f);
    EXPECT_NEAR(mode->elapsedClock.GetTotal(), -0.95, 1e-6);
    EXPECT_FLOAT_EQ(mode->playerVehicle->BodyPosition[1], before[1]);
}

TEST_F(GameModeTest, ALeaveRequestFinishesItsFrameAndTheNextReturnsSix)
{
    // Never activated, so Update has to run with neither scene nor vehicle. It returns 2 for a
    // frame that carries on and 6 once the leave request takes effect, one frame after it was set.
    mode = new TestMode();
    mode->leaveRequested = 1;
    EXPECT_EQ(mode->Update(0.03f), 2);
    EXPECT_EQ(mode->Update(0.03f), 6);
}

TEST_F(GameModeTest, TheEngineStoppedIsClearedOnlyBetweenOneAndSixSecondsAfterActivation)
{
    Activated();
    DRIVETRAIN *d = mode->playerVehicle->Drivetrain;
    mode->inputBlocked = 1; // the clock alone
    // The steps add up, so their order matters. From -1.0 the clock reads -0.5, -0.01, 0.09, 4.09
    // and 5.09; the flag is cleared at 0.09 and 4.09 only, which is between one and six seconds
    // after activation.
    struct Case
    {
        float dt;
        bool cleared;
    } cases[] = {{0.5f, false}, {0.49f, false}, {0.1f, true}, {4.0f, true}, {1.0f, false}};
    for (const Case &c : cases)
    {
        // Set again before each step, otherwise a clearing in one case would make the next look
        // cleared too.
        d->EngineStopped = 1;
        mode->Update(c.dt);
        EXPECT_EQ(d->EngineStopped == 0, c.cleared) << mode->elapsedClock.GetTotal();
    }
}

TEST_F(GameModeTest, BustedPromptAndTicketAtAndAboveTwoHundredDollars)
{
    mode = new TestMode();
    mode->busted = 1;
    // Exactly $200 does not pay the ticket; the player needs more than that. In this branch the
    // money stays as it is and the answer sets leaveNow.
    mode->money = 200.0f;
    mode->Busted();
    EXPECT_STREQ(mode->messageLines[0], "You've been Busted!");
    EXPECT_STREQ(mode->messageLines[1], "You can't afford the $200 Ticket");
    EXPECT_EQ(mode->promptKeyFirst, 57);
    EXPECT_EQ(mode->controlsLocked, 1u);
    // A negative time keeps the box up with no countdown, so the prompt waits for its key.
    EXPECT_FLOAT_EQ(mode->messageTime, -1.0f);
    mode->OnKey(57, 1); // a press answers nothing
    EXPECT_EQ(mode->bustedPending, 1u);
    // The second argument is 1 for a press and 2 for a release, and only the release answers the
    // prompt.
    mode->OnKey(57, 2);
    EXPECT_EQ(mode->leaveNow, 1u);
    EXPECT_FLOAT_EQ(mode->money, 200.0f);
    EXPECT_EQ(mode->busted, 0u);

    delete mode;
    mode = new TestMode();
    mode->busted = 1;
    // The smallest step above the limit used here: 200.5 - 200 leaves 0.5, the player stays in the
    // mode and the TicketPaid stamp starts.
    mode->money = 200.5f;
    mode->Busted();
    EXPECT_STREQ(mode->messageLines[0], "Slow it Down Next Time");
    mode->OnKey(57, 2);
    EXPECT_FLOAT_EQ(mode->money, 0.5f);
    EXPECT_EQ(mode->leaveNow, 0u);
    EXPECT_EQ(mode->currentStamp, ResultStamp::TicketPaid);
}

TEST_F(GameModeTest, ACaughtTruckReversingGetsThePromptAtOnce)
{
    Activated();
    // The speed is compared with its sign: -12 raises the prompt at once, although the truck is
    // moving faster than at the forward 1.0 below, where no prompt comes yet.
    mode->playerVehicle->Drivetrain->MPH = -12.0f;
    mode->busted = 1;
    mode->Busted();
    EXPECT_EQ(mode->bustedPending, 1u);
    // Cleared by hand so that the second call shows its own result and not what the first one
    // left.
    mode->bustedPending = 0;
    mode->playerVehicle->Drivetrain->MPH = 1.0f;
    mode->Busted();
    EXPECT_EQ(mode->bustedPending, 0u);
}

TEST_F(GameModeTest, ActionsTheLockAndThePause)
{
    Activated();
    VEHICLE *v = mode->playerVehicle;
    KeyAction a = {1, 1.0f, 1.0f};
    mode->HandleAction(&a, 1, 1, 1);
    EXPECT_NE(v->MoveBits & kMoveDigitalThrottle, 0u);
    mode->controlsLocked = 1;
    // The release is swallowed by the lock, so the throttle bit set by the earlier press stays.
    // Without the clearing done in Update, a truck locked while the key is down would keep its
    // throttle on.
    mode->HandleAction(&a, 2, 1, 1); // the lock comes first
    EXPECT_NE(v->MoveBits & kMoveDigitalThrottle, 0u);
    mode->Update(0.03f); // the step releases a locked vehicle
    EXPECT_EQ(v->MoveBits & kMoveDigitalThrottle, 0u);
    EXPECT_EQ(v->ControlsLocked, 1u);

    a.action = 86;
    // Pause acts on the release, and the test has not lifted controlsLocked, so the lock does not
    // hold this action back. With no overlay to show, inputBlocked must stay 0, or the game would
    // stand still with nothing to resume it.
    mode->HandleAction(&a, 1, 1, 1);
    EXPECT_FALSE(Logged("Pause: no pause overlay"));
    mode->HandleAction(&a, 2, 1, 1);
    EXPECT_TRUE(Logged("Pause: no pause overlay"));
    EXPECT_EQ(mode->inputBlocked, 0u);

    EXPECT_EQ(mode->HandleAction(nullptr, 2, 1, 1), 0);
    a.action = 73;
    mode->HandleAction(&a, 2, 1, 1);
    EXPECT_EQ(mode->showFps, 1u);
    a.action = 80; // the far clip never passes the near one
    for (int i = 0; i < 2000; ++i)
        mode->HandleAction(&a, 1, 1, 1);
    EXPECT_GT(mode->scene->farClip, mode->scene->camera->nearPlane);
}

TEST_F(GameModeTest, TheRadioKeyOnAMotorcycleKeepsTheStation)
{
    Activated();
    // Only the type code changes; the object is still the tractor. The radio action must therefore
    // go by typeCode to take this path.
    mode->playerVehicle->typeCode = 39;
    KeyAction a = {44, 1.0f, 1.0f};
    EXPECT_EQ(mode->HandleAction(&a, 2, 1, 1), 1); // no station change and no crash without the radio
}

// Fake trailers: two near the hitch, one hitch joint.
int g_hitches = 0;
TEST_F(GameModeTest, TwoTrailersNearTheHitchHitchOnlyTheFirst)
{
    Activated();
    ModeLoaders &l = GetModeLoaders();
    // Answers yes for both trailers, so only stopping after the first hitch keeps the count at
    // one. The loaders take plain functions, so these lambdas capture nothing and the count lives
    // in a global.
    l.trailerNearHitch = [](TRAILER *, const float *) { return 1; };
    l.trailerHitch = [](TRAILER *t, SEMI *s) {
        ++g_hitches;
        s->Trailer = t;
        s->Hitched = 1;
    };
    g_hitches = 0;
    int first = 0, second = 0;
    // The addresses of two local ints serve as trailers. They may be compared and stored, but
    // nothing in this test may read through them.
    mode->trailers[0] = reinterpret_cast<TRAILER *>(&first);
    mode->trailers[1] = reinterpret_cast<TRAILER *>(&second);
    KeyAction a = {15, 1.0f, 1.0f};
    mode->HandleAction(&a, 2, 1, 1);
    EXPECT_EQ(g_hitches, 1);
    auto *semi = static_cast<SEMI *>(mode->playerVehicle);
    EXPECT_EQ(semi->Trailer, mode->trailers[0]);
    // Undone before teardown, because deleting the mode with these pointers still in place could
    // treat the ints as real trailers.
    semi->Hitched = 0;
    semi->Trailer = nullptr;
    mode->trailers[0] = mode->trailers[1] = nullptr;
}

TEST_F(GameModeTest, GaugeBlocksFuelLevelAndTheHitchOffset)
{
    // The truck's gauge fits one block per 36 points of damage: 359 gives nine, 360 gives ten, and
    // more damage stays at ten.
    EXPECT_EQ(GAMEMODE::TruckDamageBlocks(359.0f), 9);
    EXPECT_EQ(GAMEMODE::TruckDamageBlocks(360.0f), 10);
    EXPECT_EQ(GAMEMODE::TruckDamageBlocks(5000.0f), 10);
    EXPECT_EQ(GAMEMODE::CargoDamageBlocks(99.0f), 9);
    // The level fits thirteen times the share of the tank: 76.9 of 1000 gives 0.9997 and 77 gives
    // 1.001. A full tank still reads 12 as a whole number, so it is held below thirteen. A
    // capacity of zero gives 0 instead of a division.
    EXPECT_EQ(int32_t(GAMEMODE::FuelLevel(1000.0f, 1000.0f)), 12);
    const float low = GAMEMODE::FuelLevel(76.9f, 1000.0f);
    EXPECT_GT(low, 0.0f);
    EXPECT_LT(low, 1.0f); // the one red block
    EXPECT_GE(GAMEMODE::FuelLevel(77.0f, 1000.0f), 1.0f);
    EXPECT_EQ(int32_t(GAMEMODE::FuelLevel(77.0f, 1000.0f)), 1);
    EXPECT_FLOAT_EQ(GAMEMODE::FuelLevel(500.0f, 0.0f), 0.0f);
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    EXPECT_FLOAT_EQ(GAMEMODE::HitchOffset(&m, &m), 0.0f);
    VnMatrix t = m;
    t.at = {1, 0, 0};
    t.pos = {-3.0f, 0.0f, -5.0f};
    // Only the size is checked; fabs leaves the sign, and so the side, open.
    EXPECT_NEAR(std::fabs(GAMEMODE::HitchOffset(&m, &t)), 65.0f, 1e-4f);
}

TEST_F(GameModeTest, TheMessageBoxHoldsAndASecondShowOnlyChangesTheTime)
{
    mode = new TestMode();
    mode->ShowMessage(-1.0f);
    // Ten seconds in all, far past any short message: with a time of -1 the box is still up and at
    // rest, its slide direction 0.
    for (int i = 0; i < 100; ++i)
        mode->UpdateMessageBox(0.1f);
    EXPECT_EQ(mode->frameShown[kMessageBox], 1u);
    EXPECT_EQ(mode->slideDirection[kMessageBox], 0);
    mode->ShowMessage(0.5f);
    mode->UpdateMessageBox(0.6f);
    EXPECT_EQ(mode->slideDirection[kMessageBox], -1);
    // The box is already sliding out. A new show stores its time but does not turn the slide
    // round.
    mode->ShowMessage(3.0f);
    EXPECT_EQ(mode->slideDirection[kMessageBox], -1);
    EXPECT_FLOAT_EQ(mode->messageTime, 3.0f);
    const std::string longer(100, 'x');
    // A line longer than its room is cut to 63 characters and still ends with a terminator.
    mode->SetMessageLine(0, longer.c_str());
    EXPECT_EQ(std::strlen(mode->messageLines[0]), 63u);
}

TEST_F(GameModeTest, StampsGrowHoldAndEndEvenWithoutTheirPicture)
{
    mode = new TestMode();
    mode->ShowStamp(ResultStamp::TicketPaid);
    EXPECT_FLOAT_EQ(mode->stampTimer, 2.5f);
    mode->Stamp(1.0f);
    EXPECT_FLOAT_EQ(mode->stampTimer, 1.5f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::TicketPaid);
    // Two seconds have now passed and 0.5 s of the 2.5 is left, yet the stamp ends here: it is
    // drawn for two seconds only, and the timer drops to -0.1.
    mode->Stamp(1.0f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    EXPECT_FLOAT_EQ(mode->stampTimer, -0.1f);

    // Scale 1.25 when set, growing to 1.5 at 1.0 s, held, gone at 2.0 s.
    struct Look
    {
        float elapsed, scale, alpha;
        bool drawn;
    } looks[] = {{0.0f, 1.25f, 0.0f, true},  {0.5f, 1.375f, 0.5f, true}, {0.999f, 1.49975f, 0.999f, true},
                 {1.0f, 1.5f, -1.0f, true}, {1.9f, 1.5f, -1.0f, true},  {2.0f, 0.0f, 0.0f, false}};
    // While growing, the scale is 1.25 + 0.25 x elapsed, so 0.5 s gives 1.375, and alpha equals
    // the elapsed time. From 1.0 s the scale holds at 1.5 and alpha is -1.
    for (const Look &l : looks)
    {
        float scale = 0.0f, alpha = 0.0f;
        EXPECT_EQ(mode->Look(mode->stampTotalTime - l.elapsed, &scale, &alpha), l.drawn) << l.elapsed;
        EXPECT_NEAR(scale, l.scale, 1e-4f) << l.elapsed;
        EXPECT_NEAR(alpha, l.alpha, 1e-4f) << l.elapsed;
    }

    // Written to the field directly, as ShowStamp would start the timer. The first draw then ends
    // the stamp, sets stampDone and asks for the objective. The count of 1 also shows that the
    // TicketPaid stamp above asked for none.
    mode->currentStamp = ResultStamp::LostTime; // set with no time left
    mode->stampTimer = 0.0f;
    mode->Stamp(0.03f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    EXPECT_EQ(mode->stampDone, 1u);
    EXPECT_EQ(mode->objectives, 1);

    mode->ShowStamp(ResultStamp::OutOfTime); // the missions' prompt follows
    // 2.6 s is more than the stamp's whole time, so one call takes it from start to end.
    mode->MissionStamp(2.6f);
    EXPECT_STREQ(mode->messageLines[0], "Out of Time!");
    EXPECT_EQ(mode->promptKeyFirst, 57);
}

// The generated tree holds every file the activation opens: each stamp's
// picture (256 x 128), the HUD's frames, the arrow and the sky box.
TEST_F(GameModeTest, TheGeneratedTreeGivesEveryStampItsPictureAndTheHudItsFrames)
{
    Activated();
    for (int32_t i = 0; i < kResultStampCount; ++i)
    {
        VnRaster *raster = mode->StampRaster(static_cast<ResultStamp>(i));
        // Stops at the first missing picture, since the size calls below need a raster.
        ASSERT_NE(raster, nullptr) << kResultStampNames[i];
        EXPECT_EQ(VnRasterGetWidth(raster), 256) << kResultStampNames[i];
        EXPECT_EQ(VnRasterGetHeight(raster), 128) << kResultStampNames[i];
    }
    for (int32_t f = 0; f < kHudFrames; ++f)
        EXPECT_NE(mode->frameSprites[f], nullptr) << f;
    EXPECT_NE(mode->arrowClump, nullptr);
    const std::string log = ReadLog();
    EXPECT_EQ(log.find("Could not load"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED TO PRE INSTANCE"), std::string::npos) << log;
}

TEST_F(GameModeTest, TheEmptyTankStampsNoGasThroughTheView)
{
    mode = new TestMode();
    mode->OutOfFuelNotice();
    EXPECT_EQ(mode->currentStamp, ResultStamp::NoGas);
}

TEST_F(GameModeTest, TruckChoicesPickTheirFolders)
{
    struct Case
    {
        int32_t choice;
        const char *folder;
        int32_t vehicleClass;
    } cases[] = {{0, "Truck", 1}, {18, "Truck", 1}, {4, "Zandor", 1}, {16, "Zandor", 1},
                 {7, "Bike1", 3}, {8, "Bike2", 3},  {6, "Fork", 2},    {9, "Man-o-War", 4}};
    // Several choices share a folder, such as 0 and 18, so the folder does not tell which choice
    // was made. The class sorts them into trucks 1, forklift 2, motorcycles 3 and cars 4.
    for (const Case &c : cases)
    {
        EXPECT_STREQ(GAMEMODE::TruckFolderName(c.choice), c.folder) << c.choice;
        EXPECT_EQ(GAMEMODE::TruckClass(c.choice), c.vehicleClass) << c.choice;
    }
    // The motorcycles set the Pimpin cars folder and ride from the level's
    // start when the folder has none.
    mode = new TestMode();
    // Set after the constructor has run and still obeyed, so the choice is read during activation.
    g_truckChoice = 7;
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    EXPECT_NE(std::string(CarTrackFolder).find("Objects\\Pimpin\\"), std::string::npos);
    EXPECT_TRUE(mode->playerVehicle->IsA(MOTORCYCLE::GetStaticType()));
    // The fixture's pointer is about to be overwritten, so the first mode has to go here, or
    // teardown would miss it.
    delete mode;
    // The cars drive: the Man-o-War stands at the start as the player's vehicle.
    mode = new TestMode();
    g_truckChoice = 9;
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    ASSERT_NE(mode->playerVehicle, nullptr);
    EXPECT_TRUE(mode->playerVehicle->IsA(CAR::GetStaticType()));
    EXPECT_EQ(mode->vehicles[0], mode->playerVehicle);
    // One second of driving at 30 frames a second; each frame must return 2, the value for
    // carrying on.
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_EQ(mode->Update(1.0f / 30.0f), 2);
}

TEST_F(GameModeTest, TheForkliftsHitchKeyMovesItsForkAndTheMotorcyclesBoostIsItsWheelie)
{
    mode = new TestMode();
    g_truckChoice = 6;
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    ASSERT_TRUE(mode->playerVehicle->IsA(FORKLIFT::GetStaticType()));
    auto *fork = static_cast<FORKLIFT *>(mode->playerVehicle);
    // A locked mode swallows actions, so the lock is lifted first to let the key reach the
    // vehicle.
    mode->controlsLocked = 0;
    KeyAction hitch = {15, 1.0f, 1.0f};
    mode->HandleAction(&hitch, 1, 1.0f, 1.0f);
    EXPECT_EQ(fork->ForkTarget, 0); // on release only
    mode->HandleAction(&hitch, 2, 1.0f, 1.0f);
    EXPECT_EQ(fork->ForkTarget, 1);
    delete mode;

    mode = new TestMode();
    g_truckChoice = 7;
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    auto *bike = static_cast<MOTORCYCLE *>(mode->playerVehicle);
    mode->controlsLocked = 0;
    KeyAction boost = {6, 1.0f, 1.0f};
    // Unlike the fork, the wheelie follows the key: the press starts it and gives the ramp a
    // value, and the release ends it and puts the ramp back to exactly zero.
    mode->HandleAction(&boost, 1, 1.0f, 1.0f);
    EXPECT_EQ(bike->WheelieOn, 1u);
    EXPECT_GT(bike->WheelieRamp, 0.0f);
    mode->HandleAction(&boost, 2, 1.0f, 1.0f);
    EXPECT_EQ(bike->WheelieOn, 0u);
    EXPECT_EQ(bike->WheelieRamp, 0.0f);
}

TEST_F(GameModeTest, PedestrianVoicesRotateThroughTheLoadedSlots)
{
    mode = new TestMode();
    // Only the count is set, with no sound in the slots. The cursor moves on after each voice and
    // wraps at the count: 0, 1, 2 and back to 0. With a count of one it stays at 0.
    mode->femaleCount = 3;
    mode->PlayPedestrianVoice(nullptr, 0);
    EXPECT_EQ(mode->femaleCursor, 1);
    mode->PlayPedestrianVoice(nullptr, 0);
    EXPECT_EQ(mode->femaleCursor, 2);
    mode->PlayPedestrianVoice(nullptr, 0);
    EXPECT_EQ(mode->femaleCursor, 0);
    mode->maleCount = 1;
    for (int i = 0; i < 3; ++i)
    {
        mode->PlayPedestrianVoice(nullptr, 1);
        EXPECT_EQ(mode->maleCursor, 0);
    }
    EXPECT_TRUE(Logged("Frame=")); // a pointer, printed as one
}

TEST_F(GameModeTest, HeadingOfTheAtVectorAndTheSilentClumpLoader)
{
    // The heading runs clockwise from +z through +x, from 0 up to 360, so -x gives 270 and not
    // -90. Height is ignored: {1, 1, 0} is still 90, and a vector pointing straight up gives 0.
    struct Case
    {
        VnV3d at;
        float degrees;
    } cases[] = {{{0, 0, 1}, 0}, {{1, 0, 0}, 90}, {{0, 0, -1}, 180}, {{-1, 0, 0}, 270}, {{1, 1, 0}, 90},
                 {{0, 1, 0}, 0}};
    for (const Case &c : cases)
    {
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        m.at = c.at;
        EXPECT_NEAR(GetHeadingDegrees(&m), c.degrees, 1e-3f) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
    // Two different failures, a file that exists but holds no clump and one that does not exist.
    // Both give null, and the missing one leaves no line in the log.
    leveltest::WriteText(root + "empty.dff", "not a clump at all");
    EXPECT_EQ(LoadClump((root + "empty.dff").c_str(), 1, 0), nullptr);
    EXPECT_EQ(LoadClump((root + "missing.dff").c_str(), 0, 0), nullptr);
    EXPECT_FALSE(Logged("missing.dff"));
}

TEST_F(GameModeTest, CurrentGameModeAnswersOnlyAGameMode)
{
    mode = new TestMode();
    // A valid interaction mode that is not a GAMEMODE. CurrentGameMode must check the type before
    // it answers, as a plain cast would hand back the wrong kind of object.
    InteractionMode other(nullptr, 0, 0);
    g_gameMode = &other;
    EXPECT_EQ(CurrentGameMode(), nullptr);
    g_gameMode = mode;
    EXPECT_EQ(CurrentGameMode(), mode);
    // Cleared before the fixture deletes the mode, so the global does not point at a freed object
    // during teardown.
    g_gameMode = nullptr;
}
} // namespace
