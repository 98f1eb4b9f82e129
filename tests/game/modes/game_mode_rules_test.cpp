// The rules every mode keeps and the models placed about the player's truck,
// on the generated town: refuelling, areas and the collision penalty, the
// set-up scene and a debug event played through with the generated driver,
// the first-drop arrow without drops, the pause panel as child 0, the
// arrow's heading and its target going, the spline guide's searches, the
// cab names, the interior's needles and its load failures, and the vehicle
// cameras.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "menus/DriverLog.h"
#include "menus/InGameMenuHooks.h"
#include "menus/MenuServices.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/modes/game_mode_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr int32_t kReleased = 2;

class RulesMode : public GAMEMODE
{
  public:
    RulesMode() : GAMEMODE(g_manager, 0, kModeActive) {}
    using GAMEMODE::JobUpdateReminder;
    using GAMEMODE::PointArrowAtFirstDelivery;
};

class GameModeRulesTest : public gamemodetest::ModeLevel
{
  protected:
    void SetUp() override
    {
        ModeLevel::SetUp();
        // The cut-scene and fade state the events run on.
        cams = new CamFunctions();
        g_camFunctions = cams;
    }
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
        Hooks().createMenu = nullptr;
        g_camFunctions = nullptr;
        delete cams;
        cams = nullptr;
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }
    RulesMode *Activated()
    {
        mode = new RulesMode();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        return mode;
    }
    DRIVETRAIN *Tank() { return mode->playerVehicle->Drivetrain; }
    void PlaceTruck(float x, float y, float z)
    {
        VnFrame *f = mode->playerVehicle->frame;
        VnFrameGetMatrix(f)->pos = {x, y, z};
        VnMatrixUpdate(VnFrameGetMatrix(f));
        VnFrameUpdateObjects(f);
    }
    // Runs the event at dt until it ends (at most `seconds`); the time it
    // took, with the controls' lock checked on every frame it ran.
    float RunEvent(float dt, float seconds)
    {
        float t = 0.0f;
        while (mode->eventActive && t < seconds)
        {
            EXPECT_EQ(mode->controlsLocked, 1u) << "at " << t;
            mode->UpdateEvent(dt);
            t += dt;
        }
        return t;
    }
    // A folder of our own to stand in for the models folder.
    std::string Scratch()
    {
        scratch = (std::filesystem::temp_directory_path() / ("qv_rules_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(scratch);
        return scratch;
    }
    // The log from the last ClearLog on.
    void ClearLog() { mark = ModeLevel::ReadLog().size(); }
    std::string ReadLog() const { return ModeLevel::ReadLog().substr(mark); }
    bool Logged(const std::string &line) const { return ReadLog().find(line) != std::string::npos; }
    RulesMode *mode = nullptr;
    CamFunctions *cams = nullptr;
    std::string scratch;
    size_t mark = 0;
};

TEST_F(GameModeRulesTest, FillingTheTankCostsWhatFitsAndNeverMoreThanTheMoney)
{
    Activated();
    struct Case
    {
        float money, fuel, dt;
        int32_t result;
        float moneyAfter, fuelAfter;
    };
    const Case cases[] = {
        {5.0f, 0.0f, 0.25f, 1, 0.0f, 25.0f},     // exactly the money left
        {5.0f, 0.0f, 0.26f, -1, 5.0f, 0.0f},     // a cent too few
        {100.0f, 999.0f, 0.1f, 1, 99.8f, 1009.0f}, // only the part that fits is paid
        {100.0f, 1000.0f, 0.1f, 0, 100.0f, 1000.0f},
    };
    mode->atGasStation = 1;
    for (const Case &c : cases)
    {
        mode->money = c.money;
        Tank()->Fuel = c.fuel;
        EXPECT_EQ(mode->FillTank(c.dt), c.result) << c.money << " " << c.fuel << " " << c.dt;
        EXPECT_NEAR(mode->money, c.moneyAfter, 1e-4f);
        EXPECT_NEAR(Tank()->Fuel, c.fuelAfter, 1e-3f);
    }
    // One step above the capacity reports full next time.
    Tank()->Fuel = 1009.0f;
    EXPECT_EQ(mode->FillTank(0.1f), 0);
    mode->atGasStation = 0;
    Tank()->Fuel = 10.0f;
    EXPECT_EQ(mode->FillTank(0.1f), 0);

    // Leaving the station restarts the fetch stage with a 3 s clock.
    mode->atGasStation = 1;
    mode->LeaveGasStation();
    EXPECT_EQ(mode->atGasStation, 0u);
    EXPECT_EQ(mode->objectiveActive, 1u);
    EXPECT_EQ(mode->objectiveStage, kFetchTrailerStage);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 3.0);
    // ... so the reminder follows 3 s later, with the fee and no money taken;
    // the neutral hold of the first seconds holds it.
    mode->money = 500.0f;
    Tank()->EngineStopped = 1;
    mode->UpdateReminder(5.0f);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 3.0);
    Tank()->EngineStopped = 0;
    mode->UpdateReminder(2.9f);
    EXPECT_EQ(mode->objectiveStage, kFetchTrailerStage);
    mode->UpdateReminder(0.2f);
    EXPECT_EQ(mode->objectiveStage, 0);
    EXPECT_EQ(mode->objectiveActive, 0u);
    EXPECT_STREQ(mode->messageLines[1], "pay the $1200.00 Course Fee");
    EXPECT_FLOAT_EQ(mode->money, 500.0f);
}

TEST_F(GameModeRulesTest, AreasAndTheCollisionPenalty)
{
    Activated();
    g_currentArea = 2;
    g_previousArea = -1;
    mode->areaChanged = 0;
    mode->SetArea(0.0f, 2);
    EXPECT_EQ(mode->areaChanged, 0u);
    EXPECT_EQ(g_previousArea, -1);
    mode->SetArea(0.0f, 5);
    EXPECT_EQ(mode->areaChanged, 1u);
    EXPECT_EQ(g_previousArea, 2);
    EXPECT_EQ(g_currentArea, 5);

    OBJECT hit(mode->scene);
    mode->objectiveActive = 0;
    mode->AddCollisionPenalty(&hit, nullptr, 0);
    EXPECT_EQ(hit.penaltyApplied, 0); // no objective: still to be counted
    EXPECT_FLOAT_EQ(mode->penaltySeconds, 0.0f);
    mode->objectiveActive = 1;
    mode->stageClock.Set(60.0);
    mode->AddCollisionPenalty(&hit, nullptr, 0);
    mode->AddCollisionPenalty(&hit, nullptr, 0);
    EXPECT_FLOAT_EQ(mode->penaltySeconds, 3.0f);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 57.0);
}

TEST_F(GameModeRulesTest, TheSetUpSceneRunsItsStepsInOrderWithTheControlsLockedWithOrWithoutTheDriver)
{
    for (const bool withDriver : {true, false})
    {
        SCOPED_TRACE(withDriver ? "with the driver" : "without the driver");
        ClearLog();
        Activated();
        ASSERT_NE(mode->driverActor, nullptr) << ReadLog();
        if (!withDriver)
        {
            delete mode->driverActor;
            mode->driverActor = nullptr;
        }
        mode->StartSetupEvent();
        EXPECT_EQ(mode->eventId, kSetupEvent);
        const float took = RunEvent(0.02f, 30.0f);
        EXPECT_EQ(mode->eventActive, 0u) << ReadLog();
        // Fade in, get in (2 s with the driver, at once without), fade out
        // and in again.
        EXPECT_NEAR(took, withDriver ? 8.0f : 6.0f, 0.2f);
        const std::string log = ReadLog();
        size_t at = 0;
        for (const char *line : {"Setting up truck", "Triggering getting in truck", "Triggering main game truck, etc."})
        {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(mode->controlsLocked, 0u);
        EXPECT_EQ(mode->cutsceneView, 0u);
        EXPECT_EQ(mode->PlayerShown(), 1);
        if (withDriver)
        {
            EXPECT_EQ(VpClumpGetWorld(mode->driverActor->clump), nullptr);
            EXPECT_EQ(mode->driverActor->visible, 0);
        }
        delete mode;
        mode = nullptr;
    }
}

TEST_F(GameModeRulesTest, ADebugEventShowsTheDriverGettingOutAndGivesTheControlsBackAfterItsFiveSeconds)
{
    Activated();
    KeyAction a = {46, 1.0f, 1.0f};
    mode->HandleAction(&a, 1, 1.0f, 1.0f);
    EXPECT_EQ(mode->eventActive, 0u); // a press does nothing
    a.action = 49;
    mode->HandleAction(&a, kReleased, 1.0f, 1.0f);
    EXPECT_EQ(mode->eventActive, 1u);
    EXPECT_EQ(mode->eventId, 3);
    // The screen goes black in 2 s, then the driver is out.
    RunEvent(0.02f, 2.1f);
    EXPECT_EQ(mode->cutsceneView, 1u);
    EXPECT_EQ(mode->PlayerShown(), 0);
    EXPECT_NE(VpClumpGetWorld(mode->driverActor->clump), nullptr);
    // Fade in 2 s, then the event's 5 s.
    const float rest = RunEvent(0.02f, 20.0f);
    EXPECT_NEAR(2.1f + rest, 9.0f, 0.1f);
    EXPECT_EQ(mode->controlsLocked, 0u);
}

TEST_F(GameModeRulesTest, TheFirstDropWithoutDropsGivesNoArrowAndSaysSo)
{
    Activated();
    ASSERT_EQ(DELIVERY::Store().Count(), 0);
    mode->arrowTarget = mode->playerVehicle->frame;
    mode->PointArrowAtFirstDelivery();
    EXPECT_EQ(mode->arrowTarget, nullptr);
    EXPECT_TRUE(Logged("No delivery trigger in the level: no arrow"));
    // The hitched reminder still moves the stage on (its objective is the
    // job's).
    mode->objectiveStage = -1;
    mode->stageClock.Set(0.0);
    Tank()->EngineStopped = 0;
    mode->JobUpdateReminder(0.1f);
    EXPECT_EQ(mode->controlsLocked, 1u);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None); // stage -1: no stamp
}

// The certification reminder and the debug key T aim at the level's first
// railway crossing; without one there is no arrow and a log line.
TEST_F(GameModeRulesTest, TheCrossingReminderAimsAtTheFirstCrossingOrSaysThereIsNone)
{
    Activated();
    ASSERT_EQ(RAILTRIGGER::Store().Count(), 0);
    Tank()->EngineStopped = 0;
    // The reminder at stage 100 with its clock run out.
    auto remind = [this] {
        mode->arrowTarget = mode->playerVehicle->frame;
        mode->objectiveStage = kFetchTrailerStage;
        mode->stageClock.Set(0.0);
        mode->UpdateReminder(0.1f);
        EXPECT_EQ(mode->objectiveStage, 0);
    };
    remind();
    EXPECT_EQ(mode->arrowTarget, nullptr);
    EXPECT_TRUE(Logged("No railway-crossing trigger in the level: no arrow"));
    auto *first = new RAILTRIGGER(mode->scene);
    auto *second = new RAILTRIGGER(mode->scene);
    first->frame = VnFrameCreate();
    second->frame = VnFrameCreate();
    remind();
    EXPECT_EQ(mode->arrowTarget, first->frame);
    mode->arrowTarget = nullptr;
    for (RAILTRIGGER *r : {first, second})
    {
        VnFrameDestroy(r->frame);
        r->frame = nullptr;
        delete r;
    }
    EXPECT_EQ(RAILTRIGGER::Store().Count(), 0);
}

TEST_F(GameModeRulesTest, ThePausePanelIsChildZeroShownOnThePauseActionAndHiddenByItsAnswer)
{
    Hooks().createMenu = CreateInGameMenu;
    Activated();
    ASSERT_NE(mode->pauseMenu, nullptr);
    ASSERT_NE(mode->children.head, nullptr);
    EXPECT_EQ(mode->children.head->item, mode->pauseMenu);
    EXPECT_EQ(mode->pauseMenu->id, 0);
    EXPECT_FALSE(PauseShown(mode->pauseMenu));
    KeyAction a = {86, 1.0f, 1.0f};
    mode->HandleAction(&a, 1, 1.0f, 1.0f);
    EXPECT_FALSE(PauseShown(mode->pauseMenu));
    mode->HandleAction(&a, kReleased, 1.0f, 1.0f);
    EXPECT_TRUE(PauseShown(mode->pauseMenu));
    EXPECT_EQ(mode->inputBlocked, 1u);
    mode->OnCommand(0, 5); // resume
    EXPECT_FALSE(PauseShown(mode->pauseMenu));
    EXPECT_EQ(mode->inputBlocked, 0u);
    EXPECT_EQ(mode->leaveNow, 0u);
    mode->HandleAction(&a, kReleased, 1.0f, 1.0f);
    mode->OnCommand(0, 6); // quit
    EXPECT_FALSE(PauseShown(mode->pauseMenu));
    EXPECT_EQ(mode->leaveNow, 1u);
    mode->OnDeactivate();
    EXPECT_EQ(mode->pauseMenu, nullptr);
    EXPECT_EQ(mode->children.head, nullptr);
}

TEST_F(GameModeRulesTest, TheDriversLogsFirstFrameLetsGoOfThePlayersControls)
{
    Activated();
    VEHICLE *v = mode->playerVehicle;
    v->Forward(1.0f);
    v->SteerKey(1.0f);
    ASSERT_NE(v->MoveBits, 0u);
    DRIVERLOG log(g_manager, 101, kModeActive);
    DriverLogShow(&log, 1, mode->scene, 0, 0, 0, 0, -1);
    log.Update(0.02f);
    EXPECT_EQ(v->MoveBits, 0u);
    EXPECT_FLOAT_EQ(v->DigitalThrottle, 0.0f);
    // Only the first frame: a key pressed while the log is up is the
    // player's again.
    v->Forward(1.0f);
    log.Update(0.02f);
    EXPECT_NE(v->MoveBits, 0u);
}

TEST(GameModeGuide, ArrowHeadingsCabNamesAndNeedles)
{
    struct Heading
    {
        float d[3];
        float degrees;
    };
    const Heading headings[] = {
        {{0, 0, 1}, 0.0f},   {{1, 0, 0}, 90.0f},  {{0, 0, -1}, 180.0f},
        {{-1, 0, 0}, 270.0f}, {{3, 7, 3}, 45.0f}, {{0, 5, 0}, 0.0f}, // straight up: no heading
        {{0, 0, 0}, 0.0f},
    };
    for (const Heading &h : headings)
        EXPECT_NEAR(GAMEMODE::ArrowHeading(h.d), h.degrees, 1e-3f) << h.d[0] << " " << h.d[1] << " " << h.d[2];

    const char *const cabs[][2] = {
        {"Data\\Models\\Trucks\\DukeDuck", "Duke"}, {"x\\CABOVER", "Cabover"}, {"x\\Trucks\\Truck", "Truck"},
        {"x\\Trucks\\Swan", "Swan"},               {"x\\Mixer", "Mixer"},     {"Truckless", "Zandor"},
        {"", "Zandor"},
    };
    for (const auto &c : cabs)
        EXPECT_STREQ(GAMEMODE::CabName(c[0]), c[1]) << c[0];
    EXPECT_STREQ(GAMEMODE::CabName(nullptr), "Zandor");

    EXPECT_FLOAT_EQ(GAMEMODE::RevNeedleDegrees(50.0f), 200.0f);
    EXPECT_FLOAT_EQ(GAMEMODE::RevNeedleDegrees(80.0f), 200.0f);
    EXPECT_FLOAT_EQ(GAMEMODE::RevNeedleDegrees(-3.0f), 0.0f);
    EXPECT_NEAR(GAMEMODE::SpeedNeedleDegrees(70.0f), 212.0f, 1e-3f);
    EXPECT_NEAR(GAMEMODE::SpeedNeedleDegrees(35.0f), 106.0f, 1e-3f);
}

TEST_F(GameModeRulesTest, TheArrowFollowsItsTargetAndLeavesTheWorldTheUpdateAfterItGoes)
{
    Activated();
    ASSERT_NE(mode->arrowClump, nullptr);
    mode->SetArrowTarget(mode->playerVehicle->frame);
    mode->UpdateGuideArrow(0.02f);
    EXPECT_NE(VpClumpGetWorld(mode->arrowClump), nullptr);
    // In front of the camera.
    const VnMatrix *c = VnFrameGetWorldMatrix(VnCameraGetFrame(mode->scene->camera));
    const VnMatrix *a = VnFrameGetWorldMatrix(VpClumpGetFrame(mode->arrowClump));
    const float ahead = (a->pos.x - c->pos.x) * c->at.x + (a->pos.y - c->pos.y) * c->at.y +
                        (a->pos.z - c->pos.z) * c->at.z;
    EXPECT_GT(ahead, 2.0f);
    mode->SetArrowTarget(nullptr);
    mode->UpdateGuideArrow(0.02f);
    EXPECT_EQ(VpClumpGetWorld(mode->arrowClump), nullptr);
    mode->SetArrowTarget(mode->playerVehicle->frame);
    mode->arrowHidden = 1;
    mode->UpdateGuideArrow(0.02f);
    EXPECT_EQ(VpClumpGetWorld(mode->arrowClump), nullptr);
}

TEST_F(GameModeRulesTest, TheSplineGuideSearchesItsWindowAndTheWholeSplineWhenLost)
{
    Activated();
    struct Case
    {
        int32_t points, current;
        float truckZ;      // the truck on the line of points 10 apart along z
        int32_t expected;  // the current point after the search
        bool overTheEnd;   // the window ran past the last point
        int32_t aim;       // the arrow's point
    };
    const Case cases[] = {
        {10, 8, 80.0f, 8, true, 3},     // visits 8 and 9, aims at (8 + 5) - 10
        {10, 8, 90.0f, 9, true, 4},     // 9 is nearer
        {100, 80, 200.0f, 20, false, 25}, // empty window, lost: the whole spline
        {100, 80, 805.0f, 80, false, 85}, // empty window, near enough: stays
        {10, 12, 20.0f, 2, true, 7},    // 12 wraps to 2; nothing nearer up to the end
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.points) + " points from " + std::to_string(c.current));
        std::vector<VnV3d> points;
        for (int32_t i = 0; i < c.points; ++i)
            points.push_back({0.0f, 0.0f, 10.0f * float(i)});
        VpSpline *spline = VpSplineCreate(c.points, vpSPLINEOPEN, points.data());
        ASSERT_NE(spline, nullptr);
        mode->SetGuideSpline(spline);
        EXPECT_EQ(mode->splineGuide.pointCount, c.points);
        mode->splineGuide.current = c.current;
        PlaceTruck(0.0f, 0.0f, c.truckZ);
        ClearLog();
        mode->UpdateSplineArrow(0.02f);
        EXPECT_EQ(mode->splineGuide.current, c.expected);
        EXPECT_EQ(mode->splineGuide.aim, c.aim);
        EXPECT_EQ(Logged("OVER THE SPLINE"), c.overTheEnd);
        EXPECT_FLOAT_EQ(mode->splineGuide.point[2], 10.0f * float(c.expected));
        EXPECT_NE(VpClumpGetWorld(mode->arrowClump), nullptr);
        mode->SetGuideSpline(nullptr);
        mode->UpdateSplineArrow(0.02f);
        EXPECT_EQ(VpClumpGetWorld(mode->arrowClump), nullptr);
        VpSplineDestroy(spline);
    }
    // The nearest point of all, from the truck's body position.
    std::vector<VnV3d> points;
    for (int32_t i = 0; i < 30; ++i)
        points.push_back({0.0f, 0.0f, 10.0f * float(i)});
    VpSpline *spline = VpSplineCreate(30, vpSPLINEOPEN, points.data());
    mode->SetGuideSpline(spline);
    mode->playerVehicle->BodyPosition[0] = 1.0f;
    mode->playerVehicle->BodyPosition[2] = 171.0f;
    mode->FindNearestSplinePoint();
    EXPECT_EQ(mode->splineGuide.current, 17);
    mode->SetGuideSpline(nullptr);
    VpSplineDestroy(spline);
}

TEST_F(GameModeRulesTest, TheCabInteriorTurnsItsNeedlesAndHidesTheTruckInTheCabViewsOnly)
{
    Activated();
    const CabInterior &in = mode->interior;
    ASSERT_NE(in.clump, nullptr) << ReadLog();
    for (VnFrame *f : mode->dashFrames)
        EXPECT_NE(f, nullptr);
    ASSERT_NE(in.revNeedle, nullptr);
    ASSERT_NE(in.speedNeedle, nullptr);
    EXPECT_NE(in.windscreen, nullptr);
    EXPECT_EQ(GAMEMODE::CurrentCabInterior(), nullptr); // not the current mode
    Tank()->EngineRPM = 50.0f;
    Tank()->MPH = 70.0f;
    mode->scene->SelectCameraMode(1, nullptr);
    mode->dashFrameIndex = 3;
    ASSERT_LE(mode->scene->cameraMode, 3);
    mode->UpdateInterior(0.02f);
    EXPECT_NE(VpClumpGetWorld(in.clump), nullptr);
    EXPECT_EQ(mode->PlayerShown(), 0);
    auto turned = [](VpAtomic *needle) {
        const VnMatrix *m = VnFrameGetMatrix(VpAtomicGetFrame(needle));
        float d = std::atan2(m->right.y, m->right.x) * 180.0f / 3.14159265f;
        return d < 0.0f ? d + 360.0f : d;
    };
    EXPECT_NEAR(turned(in.revNeedle), 200.0f, 0.05f);
    EXPECT_NEAR(turned(in.speedNeedle), 212.0f, 0.05f);
    // The camera sits on the dash frame.
    const VnMatrix *cam = VnFrameGetWorldMatrix(VnCameraGetFrame(mode->scene->camera));
    const VnMatrix *dash = VnFrameGetWorldMatrix(mode->dashFrames[3]);
    EXPECT_NEAR(cam->pos.x, dash->pos.x, 1e-3f);
    EXPECT_NEAR(cam->pos.z, dash->pos.z, 1e-3f);
    // Steering picks the turning animations.
    mode->playerVehicle->SteerAngle = 0.3f;
    mode->UpdateInterior(0.02f);
    EXPECT_EQ(in.currentAnim, kInteriorLeft);
    mode->playerVehicle->SteerAngle = -0.3f;
    mode->UpdateInterior(0.02f);
    EXPECT_EQ(in.currentAnim, kInteriorRight);
    // The chase camera: the interior goes and the truck comes back.
    mode->SelectVehicleCamera();
    EXPECT_EQ(mode->scene->cam.lastRequested, 11);
    mode->UpdateInterior(0.02f);
    EXPECT_EQ(VpClumpGetWorld(in.clump), nullptr);
    EXPECT_EQ(mode->PlayerShown(), 1);
    // An event takes it away too.
    mode->scene->SelectCameraMode(0, nullptr);
    mode->eventActive = 1;
    mode->UpdateInterior(0.02f);
    EXPECT_EQ(VpClumpGetWorld(in.clump), nullptr);
}

TEST_F(GameModeRulesTest, TheDriveCameraComesBackAsTheTrucksOwn)
{
    Activated();
    struct Case
    {
        int16_t last;
        int32_t custom, driveCam;
        int32_t requested;
    };
    const Case cases[] = {
        {6, 0, 11, 11}, {7, 0, 11, 11}, {8, 0, 11, 13}, {9, 0, 11, 13}, {3, 0, 11, 3}, {6, 1, 12, 12},
    };
    for (const Case &c : cases)
    {
        cams->LastDriveCam = c.last;
        cams->CustomCamSet = c.custom;
        cams->DriveCam = c.driveCam;
        mode->scene->SelectCameraMode(20, nullptr);
        mode->RestoreDriveCamera();
        EXPECT_EQ(mode->scene->cam.lastRequested, c.requested) << c.last << " " << c.custom;
    }
}

TEST_F(GameModeRulesTest, TheCameraEditorMovesTheOpenItemAndAsksForASave)
{
    Activated();
    cams->Cameras.Add(new CameraRecord()); // the camera functions own it
    cams->CurrentCustomCam = int16_t(cams->GetCameraCount() - 1);
    CameraRecord *r = cams->GetCamera(cams->CurrentCustomCam);
    ASSERT_NE(r, nullptr);
    const VnV3d offset = r->Offset;
    // The camera list: nothing of a record changes, a move still saves.
    mode->EditCameraRecord(0.1f, 0.1f, 0.0f);
    EXPECT_FLOAT_EQ(r->Offset.x, offset.x);
    EXPECT_EQ(cams->EditorSave, 1);
    cams->MenuLevel = 1;
    cams->MenuItem[1] = 1; // Offset
    mode->EditCameraRecord(0.1f, 0.1f, -0.02f);
    EXPECT_NEAR(r->Offset.x, offset.x + 0.1f, 1e-5f);
    EXPECT_NEAR(r->Offset.y, offset.y + 0.1f, 1e-5f);
    EXPECT_NEAR(r->Offset.z, offset.z - 0.02f, 1e-5f);
    EXPECT_EQ(cams->EditorSave, 1);
    mode->EditCameraRecord(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(cams->EditorSave, 0);
    cams->MenuChanged = 1;
    mode->EditCameraRecord(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(cams->EditorSave, 1);
    cams->MenuChanged = 0;
    // The times never go below 0.
    cams->MenuItem[1] = 7;
    r->TriggerTime = 0.05f;
    mode->EditCameraRecord(0.0f, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(r->TriggerTime, 0.0f);
    // Drawn without a mouse or a text manager, it changes nothing.
    mode->DrawCameraEditor(0.02f);
    EXPECT_FLOAT_EQ(r->TriggerTime, 0.0f);
}

TEST_F(GameModeRulesTest, AnInteriorThatCannotBeFinishedIsReleasedWholeAndAMissingDashFrameKeepsTheCamera)
{
    Activated();
    const std::string root = Scratch();
    qvdata::Tree tree;
    tree.root = root;
    const std::string folder = "Trucks/Truck/Interior/";
    // A small cab: one dash camera only, the needles, the glass and the wheel.
    const std::vector<qvdata::ModelBox> boxes = {
        {"DCamNear", {0.5f, 0.1f, 2.7f}, {0.01f, 0.01f, 0.01f}, 0}, {"Needle_00", {0.6f, -0.2f, 3.1f}, {0.01f, 0.05f, 0.01f}, 0},
        {"Needle_01", {0.3f, -0.2f, 3.1f}, {0.01f, 0.05f, 0.01f}, 0}, {"WinF", {0.0f, 0.0f, 3.5f}, {1.0f, 0.5f, 0.02f}, 0},
        {"Wheel", {0.5f, -0.3f, 3.0f}, {0.2f, 0.2f, 0.03f}, 0},
    };
    std::vector<qvdata::NodeTurn> still;
    for (const auto &b : boxes)
        still.push_back({{b.at[0], b.at[1], b.at[2]}, 0.0f});
    const std::vector<VnRGBA> paints = {{200, 200, 200, 255}};
    auto write = [&](bool hierarchy, std::vector<std::string> anims) {
        std::filesystem::remove_all(root + "/Trucks");
        ASSERT_TRUE(qvdata::WriteBoxModel(tree, folder + "Interior.dff", boxes, paints, hierarchy, nullptr)) << tree.error;
        for (const std::string &a : anims)
            ASSERT_TRUE(qvdata::WriteTurnAnimation(tree, folder + a, still, 2, 0.5f)) << tree.error;
    };
    std::snprintf(g_manager->modelsFolder, kManagerFolder, "%s", root.c_str());

    struct Case
    {
        const char *what;
        bool hierarchy;
        std::vector<std::string> anims;
        const char *line;
    };
    const Case failures[] = {
        {"no hierarchy", false, {"interior_left.anm", "interior_right.anm", "interior.anm"}, "Could not find hierarchy"},
        {"no right turn", true, {"interior_left.anm", "interior.anm"}, "Could not load Anim"},
        {"no straight", true, {"interior_left.anm", "interior_right.anm"}, "Could not load Anim"},
    };
    for (const Case &c : failures)
    {
        SCOPED_TRACE(c.what);
        write(c.hierarchy, c.anims);
        ClearLog();
        EXPECT_EQ(mode->LoadInterior(), 0);
        EXPECT_TRUE(Logged(c.line)) << ReadLog();
        EXPECT_EQ(mode->interior.clump, nullptr);
        for (VtAnimAnimation *a : mode->interior.anims)
            EXPECT_EQ(a, nullptr);
        mode->UpdateInterior(0.02f); // nothing to update, nothing touched
    }

    write(true, {"interior_left.anm", "interior_right.anm", "interior.anm"});
    ASSERT_EQ(mode->LoadInterior(), 1) << ReadLog();
    ASSERT_NE(mode->interior.clump, nullptr);
    EXPECT_NE(mode->dashFrames[0], nullptr);
    EXPECT_EQ(mode->dashFrames[3], nullptr);
    mode->scene->SelectCameraMode(1, nullptr);
    mode->dashFrameIndex = 3;
    VnFrame *camera = VnCameraGetFrame(mode->scene->camera);
    const VnV3d before = VnFrameGetWorldMatrix(camera)->pos;
    mode->UpdateInterior(0.02f);
    const VnV3d after = VnFrameGetWorldMatrix(camera)->pos;
    EXPECT_FLOAT_EQ(after.x, before.x);
    EXPECT_FLOAT_EQ(after.y, before.y);
    EXPECT_FLOAT_EQ(after.z, before.z);
    EXPECT_NE(VpClumpGetWorld(mode->interior.clump), nullptr);

    // No interior for the cab: none, and the load still counts as done.
    std::filesystem::remove_all(root + "/Trucks");
    EXPECT_EQ(mode->LoadInterior(), 1);
    EXPECT_EQ(mode->interior.clump, nullptr);
}
} // namespace
