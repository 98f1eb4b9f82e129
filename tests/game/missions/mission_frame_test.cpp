// The missions' frame: the timer marks, each class's own ticks, the class
// records and the factory, the two-frame leave and the log that stops the
// clock; the one action handler as a table over the seven classes'
// records, and the one status panel's gauges, stamps and rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Observers.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "menus/DriverLog.h"
#include "menus/FrontEndHooks.h"
#include "menus/MenuServices.h"
#include "missions/MissionFactory.h"
#include "missions/MissionFrame.h"
#include "missions/Numbers.h"
#include "modes/ModeGlobals.h"
#include "tests/game/missions/mission_support.h"
#include "tests/framework/overlay_capture.h"
#include "modes/Route.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/modes/game_mode_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
using namespace missiontest;

TEST(MissionTimers, FallsPastAndRisesPastTheirMarks)
{
    const struct
    {
        float timer, dt, mark;
        int32_t falls;
    } falls[] = {{300.01f, 0.02f, 300.0f, 1}, {300.0f, 0.02f, 300.0f, 0}, {300.5f, 0.02f, 300.0f, 0},
                 {60.01f, 0.1f, 60.0f, 1},    {59.9f, 0.1f, 60.0f, 0}};
    for (const auto &c : falls)
        EXPECT_EQ(TimerFallsPast(c.timer, c.dt, c.mark), c.falls) << c.timer;
    const struct
    {
        float timer, dt, limit;
        int32_t rises;
    } rises[] = {{1.99f, 0.02f, 2.0f, 1}, {2.0f, 0.02f, 2.0f, 0}, {1.5f, 0.02f, 2.0f, 0}};
    for (const auto &c : rises)
        EXPECT_EQ(TimerRisesPast(c.timer, c.dt, c.limit), c.rises) << c.timer;
    EXPECT_EQ(ReturnTrue1(3.0f), 1);
}

TEST(MissionTicks, SixAtMostThenTheRestIsDroppedAndEachClassKeepsItsOwn)
{
    const struct
    {
        float dt;
        int32_t ticks;
        float left;
    } cases[] = {{0.1f, 6, 0.0f}, {0.016f, 2, -0.004f}, {0.005f, 1, -0.005f}};
    for (const auto &c : cases)
    {
        float &numbers = MissionMode::s_classTicks[int32_t(MissionClass::Numbers)];
        float &pimpin = MissionMode::s_classTicks[int32_t(MissionClass::Pimpin)];
        numbers = 0.0f;
        pimpin = 0.25f;
        EXPECT_EQ(RunPhysicsTicks(nullptr, c.dt, numbers), c.ticks) << c.dt;
        EXPECT_NEAR(numbers, c.left, 1e-6f) << c.dt;
        EXPECT_FLOAT_EQ(pimpin, 0.25f);
    }
    MissionMode::s_classTicks[int32_t(MissionClass::Pimpin)] = 0.0f;
}

TEST(MissionRecords, TagsStagesAndKindsInStoryOrder)
{
    const struct
    {
        MissionClass c;
        const char *tag;
        GameModeKind kind;
        int32_t stage;
        float driver;
    } rows[] = {{MissionClass::Numbers, "NUMBERS", GameModeKind::Numbers, 1, -1.3f},
                {MissionClass::MissionTest, "MISSIONTEST", GameModeKind::MissionTest, 2, -2.0f},
                {MissionClass::MissionRob, "MISSIONROB", GameModeKind::MissionRob, 3, -2.0f},
                {MissionClass::Pimpin, "PIMPIN", GameModeKind::Pimpin, 4, -1.3f},
                {MissionClass::MissionBomb, "MISSIONBOMB", GameModeKind::MissionBomb, 5, -1.3f},
                {MissionClass::MissionSniper, "MISSIONSNIPER", GameModeKind::MissionSniper, 6, 0.0f},
                {MissionClass::MissionFinal, "MISSIONFINAL", GameModeKind::MissionFinal, 7, -2.0f}};
    for (const auto &r : rows)
    {
        const MissionRecord &m = GetMissionRecord(r.c);
        EXPECT_STREQ(m.tag, r.tag);
        EXPECT_EQ(m.kind, r.kind) << r.tag;
        EXPECT_EQ(m.storyStage, r.stage) << r.tag;
        EXPECT_FLOAT_EQ(m.driverOffset, r.driver) << r.tag;
        EXPECT_EQ(MissionRecordOfKind(r.kind), &m) << r.tag;
    }
    EXPECT_EQ(MissionRecordOfKind(GameModeKind::Route), nullptr);
    // The extra scripts' events.
    EXPECT_EQ(GetMissionRecord(MissionClass::MissionFinal).eventOfExtra[0], 1);
    EXPECT_EQ(GetMissionRecord(MissionClass::MissionFinal).eventOfExtra[1], 2);
    EXPECT_EQ(GetMissionRecord(MissionClass::Pimpin).eventOfExtra[1], 1);
    EXPECT_EQ(GetMissionRecord(MissionClass::MissionRob).eventOfExtra[2], 2);
    EXPECT_EQ(GetMissionRecord(MissionClass::MissionTest).eventOfExtra[2], 2);
}

// A mission of any class over the NUMBERS activation's level: it borrows
// the truck, the scene and the pause panel, and gives them back.
class Borrowed : public MissionMode
{
  public:
    Borrowed(MissionClass c, GAMEMODE *owner) : MissionMode(c, g_manager, 0, 10), from(owner)
    {
        scene = owner->scene;
        playerVehicle = owner->playerVehicle;
        vehicles[0] = owner->vehicles[0];
        trailers[0] = owner->trailers[0];
        pauseMenu = owner->pauseMenu;
        gaugeBlockPath = nullptr;
        inputBlocked = controlsLocked = 0;
    }
    ~Borrowed() override
    {
        scene = nullptr;
        playerVehicle = nullptr;
        pauseMenu = nullptr;
        for (OBJECT *&v : vehicles)
            v = nullptr;
        for (TRAILER *&t : trailers)
            t = nullptr;
    }
    bool AutopilotRuns() const override { return autopilot; }
    bool autopilot = false;
    GAMEMODE *from;
    using GAMEMODE::DrawStamp;
};

TEST_F(MissionFrameTest, TheFactoryMakesEveryStoryMissionAndHandsTheJobsOn)
{
    // Every story mission has its class.
    for (int32_t i = 0; i < kMissionClasses; ++i)
    {
        const GameModeKind kind = GetMissionRecord(MissionClass(i)).kind;
        const char *tag = MissionRecordOfKind(kind)->tag;
        InteractionMode *n = CreateMissionOrMode(kind, g_manager, 0, 10);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, tag);
        EXPECT_STREQ(n->GetType()->name, tag);
        EXPECT_EQ(n->GetType()->parent, GAMEMODE::GetStaticType());
        delete n;
    }
    InteractionMode *route = CreateMissionOrMode(GameModeKind::Route, g_manager, 0, 10);
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->name, "ROUTE");
    delete route;
}

TEST_F(MissionFrameTest, LeavingTakesTwoFramesAndTheLogStopsTheClock)
{
    MissionMode m(MissionClass::MissionFinal, g_manager, 0, 10);
    EXPECT_STREQ(m.name, "MISSIONFINAL");
    m.leaveRequested = 1;
    EXPECT_EQ(m.Update(0.02f), kModeContinue);
    EXPECT_EQ(m.Update(0.02f), kFlowLeaveToMenu);

    MissionMode clock(MissionClass::Numbers, g_manager, 0, 10);
    clock.elapsedClock.Set(1.0);
    g_driverLog = new DRIVERLOG(g_manager, 0, 2);
    DriverLogShow(g_driverLog, 1, nullptr, 1, 0, 0, 1, -1);
    ASSERT_EQ(DriverLogShown(g_driverLog), 1);
    clock.Update(0.1f);
    EXPECT_DOUBLE_EQ(clock.elapsedClock.GetTotal(), 1.0);
    DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
    clock.Update(0.1f);
    EXPECT_NEAR(clock.elapsedClock.GetTotal(), 1.1, 1e-6);
}

// The truck's start after a level link and the trailer's start from its
// point, each with its fallback.
TEST_F(MissionFrameTest, TheTruckAndTrailerStartsAndTheirFallbacks)
{
    TestNumbers *m = Activated();
    VnMatrix start = {};
    g_previousArea = -1;
    EXPECT_EQ(m->MissionTruckStart(&start), nullptr); // the level's start point
    // The town's link from area 6 arrives at the haul's exit.
    g_previousArea = 6;
    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(6);
    ASSERT_NE(arrival, nullptr);
    ASSERT_EQ(m->MissionTruckStart(&start), &start);
    EXPECT_FLOAT_EQ(start.pos.x, arrival->pos.x);
    EXPECT_FLOAT_EQ(start.pos.y, arrival->pos.y + 3.0f);
    EXPECT_FLOAT_EQ(start.pos.z, arrival->pos.z);
    g_previousArea = 5;
    EXPECT_EQ(m->MissionTruckStart(&start), nullptr);
    EXPECT_TRUE(Logged("NUMBERS: no link arrives from area 5, the truck starts at the level's start point"));
    g_previousArea = -1;

    // A point over the street, one far off the world, and none.
    qvdata::Tree points;
    points.root = root + "Points";
    ASSERT_TRUE(qvdata::WritePlacementClump(points, "Objects/Cars/Street.dff",
                                            qvdata::PlacementMatrix(144.0f, 20.0f, 150.0f, 0.0f)));
    ASSERT_TRUE(qvdata::WritePlacementClump(points, "Objects/Cars/Off.dff",
                                            qvdata::PlacementMatrix(5000.0f, 7.5f, 5000.0f, 0.0f)));
    const std::string level = points.root + "/";
    const VnMatrix truck = *VnFrameGetWorldMatrix(m->playerVehicle->frame);
    const struct
    {
        const char *file;
        float height; // of the trailer's start
        float x, z;
    } cases[] = {
        // The vertical from 22.0 down to 2.0 meets no ground: the point's height.
        {"Street.dff", 22.0f, 144.0f, 150.0f},
        {"Off.dff", 9.5f, 5000.0f, 5000.0f},
        {"Missing.dff", truck.pos.y - 10.0f * truck.at.y, truck.pos.x - 10.0f * truck.at.x,
         truck.pos.z - 10.0f * truck.at.z},
    };
    for (const auto &c : cases)
    {
        VnMatrix t = {};
        m->MissionTrailerStart(level.c_str(), c.file, &t);
        EXPECT_NEAR(t.pos.y, c.height, 1e-3) << c.file;
        EXPECT_NEAR(t.pos.x, c.x, 1e-3) << c.file;
        EXPECT_NEAR(t.pos.z, c.z, 1e-3) << c.file;
    }
    EXPECT_TRUE(Logged("No ground under the trailer point: the trailer starts 2.0 above it"));
    EXPECT_TRUE(Logged("No trailer point at " + level + "Objects\\Cars\\Missing.dff"));
    // The town's own point: 2.0 over the street under it.
    char town[kManagerFolder + 16];
    std::snprintf(town, sizeof town, "%s\\Level4\\", g_manager->levelsFolder);
    VnMatrix t = {};
    m->MissionTrailerStart(town, "TrailerPoint0.dff", &t);
    EXPECT_NEAR(t.pos.y, qvdata::GroundHeight(t.pos.x, t.pos.z) + 2.0f, 0.05f) << ReadLog();
    EXPECT_TRUE(Logged("Trailer Start "));
}

// The handler's differences, class by class, through the one body.
TEST_F(MissionFrameTest, TheHandlerTableOverTheSevenClasses)
{
    Activated();
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    ASSERT_NE(semi, nullptr);
    ASSERT_NE(mode->pauseMenu, nullptr);
    g_driverLog = new DRIVERLOG(g_manager, 0, 2);
    for (int32_t c = 0; c < kMissionClasses; ++c)
    {
        SCOPED_TRACE(GetMissionRecord(MissionClass(c)).tag);
        Borrowed m(MissionClass(c), mode);
        EXPECT_EQ(m.HandleAction(nullptr, 2, 1.0f, 1.0f), 0);
        EXPECT_EQ(Act(&m, 0, 2), 1);
        // Escape opens the pause panel on its release, also with the input
        // blocked.
        m.inputBlocked = 1;
        Act(&m, 86, 1);
        EXPECT_EQ(PauseShown(m.pauseMenu), 0);
        Act(&m, 86, 2);
        EXPECT_EQ(PauseShown(m.pauseMenu), 1);
        PauseShow(m.pauseMenu, 0, m.scene);
        m.inputBlocked = 0;
        // Locked controls: no gear change, no hitching; the log key works.
        m.controlsLocked = 1;
        const int32_t gear = semi->Drivetrain->Gear;
        Act(&m, 7, 2);
        EXPECT_EQ(semi->Drivetrain->Gear, gear);
        const uint32_t hitched = semi->Hitched;
        Act(&m, 15, 2);
        EXPECT_EQ(semi->Hitched, hitched);
        Act(&m, 89, 1);
        EXPECT_EQ(m.inputBlocked, 1u);
        EXPECT_EQ(DriverLogShown(g_driverLog), 1);
        DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
        m.inputBlocked = 0;
        m.controlsLocked = 0;
        // The camera editor's states run 0 to 3 and round.
        g_cameraEditorState = 3;
        Act(&m, 74, 2);
        EXPECT_EQ(g_cameraEditorState, 0);
        // In the scope the arrow key aims and X zooms; without a sight (the
        // stolen-car test) X changes gear.
        m.scene->cameraMode = 4;
        cams.ScopePitchInput = 0.0f;
        cams.ZoomIn = 0;
        Act(&m, 1, 1);
        Act(&m, 7, 1);
        if (m.record.actions.gunSight)
        {
            EXPECT_FLOAT_EQ(cams.ScopePitchInput, 0.15f);
            EXPECT_EQ(cams.ZoomIn, 1);
        }
        else
        {
            EXPECT_FLOAT_EQ(cams.ScopePitchInput, 0.0f);
            EXPECT_EQ(cams.ZoomIn, 0);
            semi->Drivetrain->Gear = 2;
            Act(&m, 7, 2);
            EXPECT_NE(semi->Drivetrain->Gear, 2);
        }
        m.scene->cameraMode = 0;
        semi->Drivetrain->Gear = gear;
    }
}

TEST_F(MissionFrameTest, TheVehicleKeysTheAutopilotAndTheRifleByClass)
{
    Activated();
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    // 46 to 55: the robbery follows the vehicle, the stolen-car test aims
    // the camera at it, the pimping job starts an event, the racket nothing.
    {
        Borrowed rob(MissionClass::MissionRob, mode);
        rob.vehicles[1] = semi;
        Act(&rob, 47, 1);
        EXPECT_EQ(rob.cameraVehicleIndex, 0);
        Act(&rob, 47, 2);
        EXPECT_EQ(rob.cameraVehicleIndex, 1);
        Act(&rob, 48, 2); // an empty entry
        EXPECT_EQ(rob.cameraVehicleIndex, 1);
    }
    {
        Borrowed test(MissionClass::MissionTest, mode);
        test.vehicles[1] = semi;
        Act(&test, 47, 2);
        EXPECT_EQ(test.focusClump, semi->clump);
        test.focusClump = nullptr;
    }
    {
        Borrowed pimpin(MissionClass::Pimpin, mode);
        Act(&pimpin, 47, 2);
        EXPECT_EQ(pimpin.eventActive, 1u);
        EXPECT_EQ(pimpin.eventId, 1);
        EXPECT_EQ(pimpin.controlsLocked, 1u);
    }
    {
        Borrowed numbers(MissionClass::Numbers, mode);
        numbers.vehicles[1] = semi;
        Act(&numbers, 47, 2);
        EXPECT_EQ(numbers.cameraVehicleIndex, 0);
        EXPECT_EQ(numbers.eventActive, 0u);
    }
    // The bomb's self-driving truck holds the driving keys; the gears move
    // again once it is off.
    {
        Borrowed bomb(MissionClass::MissionBomb, mode);
        bomb.autopilot = true;
        semi->Drivetrain->Gear = 2;
        Act(&bomb, 7, 2);
        EXPECT_EQ(semi->Drivetrain->Gear, 2);
        bomb.autopilot = false;
        Act(&bomb, 7, 2);
        EXPECT_NE(semi->Drivetrain->Gear, 2);
    }
    // The rifle: the robbery's needs no flag; the racket's needs the
    // profile's rifle.
    const struct
    {
        MissionClass c;
        int32_t rifle;
        bool up;
    } rifles[] = {{MissionClass::MissionRob, 0, true},
                  {MissionClass::Numbers, 0, false},
                  {MissionClass::Numbers, 1, true}};
    for (const auto &r : rifles)
    {
        Borrowed m(r.c, mode);
        profile->rifle = r.rifle;
        m.scene->cameraMode = 0;
        cams.GunMode = 0;
        Act(&m, 24, 1);
        EXPECT_EQ(m.scene->cameraMode, 0);
        Act(&m, 24, 2);
        EXPECT_EQ(m.scene->cameraMode == 4, r.up) << m.record.tag << r.rifle;
        EXPECT_EQ(cams.GunMode == 1, r.up);
        m.scene->cameraMode = 0;
    }
}

// The panel: the truck gauge and its one breakdown, the cargo gauge, the
// penalty, the racket's tribute row, the blank panel of a running event and
// the pimping job's stage 20.
TEST_F(MissionFrameTest, TheTruckGaugeBreaksDownOnceAndTheRepairsPanelFollows)
{
    Activated();
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    mode->controlsLocked = 0;
    mode->choicePending = 1;
    semi->TotalDamage = 359.9f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->shownTruckDamage, 9);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    semi->TotalDamage = 360.0f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->shownTruckDamage, 10);
    EXPECT_EQ(mode->currentStamp, ResultStamp::BrokeDown);
    EXPECT_EQ(mode->controlsLocked, 1u);
    EXPECT_EQ(mode->choicePending, 0u);
    // Given once: the timer runs down while the damage stays.
    for (int32_t i = 0; i < 19; ++i)
    {
        mode->DrawStatus(0.1f);
        mode->DrawStamp(0.1f, false);
    }
    EXPECT_EQ(mode->currentStamp, ResultStamp::BrokeDown);
    EXPECT_EQ(mode->retryPrompt, 0u);
    for (int32_t i = 0; i < 2; ++i)
    {
        mode->DrawStatus(0.1f);
        mode->DrawStamp(0.1f, false);
    }
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    EXPECT_STREQ(mode->messageLines[0], "Your truck needs repairs!");
    EXPECT_EQ(mode->retryPrompt, 1u);
    EXPECT_EQ(mode->promptKeyFirst, kSpaceKey);
    // The retry repairs the truck: no breakdown again.
    mode->OnKey(kSpaceKey, 1);
    mode->OnKey(kSpaceKey, 2);
    EXPECT_EQ(mode->attemptCount, 1);
    EXPECT_FLOAT_EQ(semi->TotalDamage, 0.0f);
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
}

TEST_F(MissionFrameTest, TheCargoGaugeThePenaltyAndTheTributeRow)
{
    Activated();
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    TRAILER *t = mode->trailers[0];
    ASSERT_EQ(semi->Hitched, 1u);
    t->CargoDamage = 100.0f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(semi->Hitched, 0u);
    EXPECT_EQ(mode->currentStamp, ResultStamp::CargoLost);
    EXPECT_TRUE(WasDrawn("CARGO"));
    mode->currentStamp = ResultStamp::None;
    g_drawn.clear();
    mode->DrawStatus(0.01f);
    EXPECT_FALSE(WasDrawn("CARGO"));
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);

    // A hit during an objective: the lost-time stamp once, the penalty text.
    mode->ShowObjective(0);
    mode->DrawStatus(0.01f);
    mode->penaltySeconds = 3.0f;
    g_drawn.clear();
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::LostTime);
    EXPECT_TRUE(WasDrawn("-3secs", 800 - 100, 62));
    EXPECT_TRUE(WasDrawn("Time Left", 800 - 25, 14));
    mode->currentStamp = ResultStamp::None;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);

    // The tribute row at stage 2 of the five pick-ups, with no trailer.
    ASSERT_EQ(NUMBERS::PickupCount(), 5);
    mode->objectiveStage = 2;
    g_drawn.clear();
    mode->DrawStatus(0.01f);
    EXPECT_TRUE(WasDrawn("TRIBUTE", 14, 100));
    mode->objectiveStage = kNumbersCourtStage;
    g_drawn.clear();
    mode->DrawStatus(0.01f);
    EXPECT_FALSE(WasDrawn("TRIBUTE"));
    // Without the objective no clock.
    mode->objectiveActive = 0;
    g_drawn.clear();
    mode->DrawStatus(0.01f);
    EXPECT_FALSE(WasDrawn("Time Left"));
}

TEST_F(MissionFrameTest, TheTestsEventBlanksThePanelAndThePimpsStageTwentyMovesOnlyTheMessage)
{
    Activated();
    {
        Borrowed test(MissionClass::MissionTest, mode);
        test.eventActive = 1;
        g_drawn.clear();
        test.DrawStatus(0.01f);
        EXPECT_TRUE(g_drawn.empty());
        test.eventActive = 0;
        test.DrawStatus(0.01f);
        EXPECT_TRUE(WasDrawn("TRUCK", 14, 50));
    }
    {
        Borrowed pimpin(MissionClass::Pimpin, mode);
        pimpin.objectiveStage = 20;
        pimpin.frameShown[kMapFrame] = 1;
        pimpin.slideDirection[kMapFrame] = 1;
        pimpin.frameX[kMapFrame] = -172.0f;
        pimpin.SetMessageLines("a", "b", "c");
        pimpin.ShowMessage(3.0f);
        const float boxY = pimpin.frameY[kMessageBox];
        pimpin.DrawStatus(0.1f);
        EXPECT_FLOAT_EQ(pimpin.frameX[kMapFrame], -172.0f);
        EXPECT_NE(pimpin.frameY[kMessageBox], boxY);
        pimpin.objectiveStage = 0;
        pimpin.DrawStatus(0.1f);
        EXPECT_GT(pimpin.frameX[kMapFrame], -172.0f);
    }
}

// In the scope view the missions draw the sight first and their status panel
// over it, so the panel's messages stay readable; the free modes draw the
// sight over the panel.
TEST_F(MissionFrameTest, TheScopesSightLiesUnderAMissionsStatusAndOverAFreeModes)
{
    class Ordered : public Borrowed
    {
      public:
        using Borrowed::Borrowed;
        using GAMEMODE::sightUnderStatus;
        void DrawStatus(float) override { statusAt = overlaytest::Draws().size(); }
        size_t statusAt = SIZE_MAX;
    };
    Activated();
    CamFunctions *c = g_camFunctions;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->OverlayRasters[CamFunctions::kCrosshairs], nullptr);
    const uintptr_t sight = uintptr_t(c->OverlayRasters[CamFunctions::kCrosshairs]);
    const int32_t oldMode = mode->scene->cameraMode;
    c->GunMode = 1;
    c->CrosshairOn = 1;
    mode->scene->cameraMode = 4;
    for (const bool mission : {true, false})
    {
        Ordered m(MissionClass::Numbers, mode);
        if (!mission)
            m.sightUnderStatus = 0;
        overlaytest::CaptureScope capture;
        m.Render(0.01f);
        size_t sightAt = SIZE_MAX;
        for (size_t i = 0; i < overlaytest::Draws().size() && sightAt == SIZE_MAX; ++i)
            if (overlaytest::Draws()[i].texture == sight)
                sightAt = i;
        ASSERT_NE(sightAt, SIZE_MAX) << mission;
        ASSERT_NE(m.statusAt, SIZE_MAX) << mission;
        EXPECT_EQ(sightAt < m.statusAt, mission);
    }
    mode->scene->cameraMode = oldMode;
    c->CrosshairOn = 0;
}
} // namespace
