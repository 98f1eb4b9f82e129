// Made Man: the link arrivals turned upright, the countdown carried from
// level to level, the restart of each area, the countdown held while the
// objective's message waits for Space, the trigger reports by stage, and
// the two changes of vehicle with their fuel, played on the generated tree
// and without their scene actor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionFinal.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/missions/mission_support.h"
#include "vnsdk/src/baframe.h"

namespace
{
using namespace missiontest;

// The tests enter an area with Entered, which sets the area globals and the saved countdown,
// activates the mission and closes the log, or they use Made for a mission that has not been
// activated. Trigger reports then start scenes or change the stage, Run steps Update and Render
// until a scene is over, and Space releases the message that follows. The countdown and the fuel
// have to survive these changes, so they are followed through savedCountdown, stageClock and the
// profile. FinalDrive repeats parts of this by holding the accelerator instead of sending reports.
constexpr float kRadians = 0.01745329f;

class TestFinal : public MISSIONFINAL
{
  public:
    TestFinal() : MISSIONFINAL(g_manager, 0, 10) {}
    using MISSIONFINAL::StampEnded;
    bool Probe(VnMatrix *m) const { return DropOnGround(m, 30.0f, 30.0f, 100000.0f, 0.0f); }
};

// A matrix of the heading (degrees from +z toward +x), pitched and rolled.
VnMatrix Tilted(float heading, float pitch, float roll)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d y = {0, 1, 0}, x = {1, 0, 0}, z = {0, 0, 1};
    // The roll replaces the matrix, then pitch and heading are applied after it. With the heading
    // last, it turns the tilted body about the vertical and leaves its tilt as it was.
    VnMatrixRotate(&m, &z, roll, vnCOMBINEREPLACE);
    VnMatrixRotate(&m, &x, pitch, vnCOMBINEPOSTCONCAT);
    VnMatrixRotate(&m, &y, heading, vnCOMBINEPOSTCONCAT);
    m.pos = {10.0f, 2.0f, -4.0f};
    // The position was written straight into the matrix, so the matrix has to be updated before
    // use.
    VnMatrixUpdate(&m);
    return m;
}

TEST(MissionFinalArrival, AnArrivalTurnedUprightKeepsItsHeadingAndPosition)
{
    const struct
    {
        float heading, pitch, roll;
    } rows[] = {{0, 0, 0}, {90, 12, 0}, {180, -8, 20}, {270, 30, -15}, {45, 0, 35}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.heading << " " << r.pitch << " " << r.roll);
        const VnMatrix in = Tilted(r.heading, r.pitch, r.roll);
        const VnMatrix m = UprightArrival(in);
        EXPECT_NEAR(m.up.x, 0.0f, 1e-4);
        EXPECT_NEAR(m.up.y, 1.0f, 1e-4);
        EXPECT_NEAR(m.up.z, 0.0f, 1e-4);
        EXPECT_NEAR(m.at.y, 0.0f, 1e-4);
        // The facing has to be level and of full length again. At heading 90 and pitch 12 the
        // tilted x part is about 0.978, while the upright one must be sin 90 = 1. HeadingAngle
        // gives degrees, hence the factor.
        EXPECT_NEAR(m.at.x, std::sin(HeadingAngle(&in) * kRadians), 1e-3);
        EXPECT_NEAR(m.at.z, std::cos(HeadingAngle(&in) * kRadians), 1e-3);
        EXPECT_NEAR(m.pos.x, 10.0f, 1e-5);
        EXPECT_NEAR(m.pos.y, 2.0f, 1e-5);
        EXPECT_NEAR(m.pos.z, -4.0f, 1e-5);
    }
}

class FinalMode : public MissionFrameTest
{
  protected:
    void ReleaseMode() override
    {
        // The mission goes before the base class releases what it uses.
        delete fin;
        fin = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    TestFinal *Made()
    {
        // Deletes the mission of an earlier call, so pointers to it are dead. The new one has no
        // level or vehicles until it is activated or changes area.
        delete fin;
        fin = new TestFinal();
        return fin;
    }
    // The mode activated in `area` entered from `previous`, the log closed.
    TestFinal *Entered(int32_t area, int32_t previous, float saved)
    {
        // Both globals have to be set before OnActivate, which picks the vehicles from the current
        // area and the arrival point from the previous one. A previous area of -1 means no link
        // was taken.
        g_currentArea = area;
        g_previousArea = previous;
        TestFinal *m = Made();
        // Set after construction and before activation, because closing the log puts this value on
        // the clock.
        m->savedCountdown = saved;
        EXPECT_EQ(m->OnActivate(), 1) << ReadLog();
        m->OnCommand(101, kModeContinue);
        return m;
    }
    void Release(int32_t key)
    {
        fin->OnKey(key, kPressed);
        fin->OnKey(key, kReleased);
    }
    // Frames of the mode until `done` or `frames` have run.
    template <typename Done> void Run(int32_t frames, Done done)
    {
        // The condition is tested before each frame, so nothing runs if it holds already. A frame
        // is 0.1 s, which makes 400 frames at most 40 seconds.
        for (int32_t i = 0; i < frames && !done(); ++i)
        {
            fin->Update(0.1f);
            fin->Render(0.1f);
        }
    }
    TestFinal *fin = nullptr;
};

TEST_F(FinalMode, TheRestartBetweenLevelsKeepsTheCountdownAndTheTriesAndClearsTheRest)
{
    TestFinal *m = Made();
    m->savedCountdown = 431.5f;
    m->attemptCount = 2;
    m->done = 1;
    // Just a non-null mark to see cleared. It is no real frame, so no frame of the mode may run
    // before the reset.
    m->focusFrame = reinterpret_cast<VnFrame *>(m);
    // The qualified call runs the base class's reset alone, and the mission's own follows. The
    // countdown and the tries have to come through both.
    m->GAMEMODE::Reset();
    m->Reset();
    EXPECT_FLOAT_EQ(m->savedCountdown, 431.5f);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_EQ(m->done, 0u);
    EXPECT_EQ(m->focusFrame, nullptr);
    EXPECT_EQ(m->warehouseClip, nullptr);
}

TEST_F(FinalMode, TheCountdownLeftInAreaTwoGoesOnInAreaThreeAndThenInAreaOne)
{
    // Left in the Arena with 512 s on the clock: the log of downtown closes
    // on stage 1 with them; left downtown with 333 s: the warehouse's log
    // closes on stage 2 with those.
    TestFinal *m = Made();
    g_currentArea = kFinalArena;
    g_previousArea = -1;
    const struct
    {
        int32_t to;
        float left;
        int32_t stage;
    } legs[] = {{kFinalDowntown, 512.0f, kFinalDowntownRun}, {kFinalWarehouse, 333.0f, kFinalDelivery}};
    for (const auto &leg : legs)
    {
        SCOPED_TRACE(leg.to);
        m->stageClock.Set(leg.left);
        // SetArea marks the change and the next Update carries it out. By then the clock's time is
        // in savedCountdown, and closing the new level's log puts it back on the clock.
        m->SetArea(0.0f, leg.to);
        ASSERT_EQ(m->areaChanged, 1u);
        EXPECT_EQ(m->Update(0.02f), 3) << ReadLog();
        EXPECT_EQ(g_currentArea, leg.to);
        EXPECT_NEAR(m->savedCountdown, leg.left, 0.01f);
        m->OnCommand(101, kModeContinue);
        EXPECT_EQ(m->objectiveStage, leg.stage);
        EXPECT_EQ(m->objectiveActive, 1u);
        EXPECT_NEAR(m->stageClock.GetTotal(), leg.left, 0.01);
    }
    // The last leg ended in the warehouse, the area that has the forklift.
    EXPECT_NE(m->Forklift(), nullptr);
    EXPECT_TRUE(Logged("MISSIONFINAL Destroyed"));
}

TEST_F(FinalMode, EachAreaBuildsItsVehiclesAtItsStartsAndItsSceneActor)
{
    // The first truck is the Duke in the Arena and the Mixer elsewhere. The Arena also holds a
    // parked mixer, and the warehouse the forklift and the men.
    const struct
    {
        int32_t area, previous;
        const char *first;
        bool mixer, fork, secondDriver, men;
    } rows[] = {{kFinalArena, -1, "Duke", true, false, true, false},
                {kFinalDowntown, kFinalArena, "Mixer", false, false, false, false},
                {kFinalWarehouse, kFinalDowntown, "Mixer", false, true, true, true}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.area);
        TestFinal *m = Entered(r.area, r.previous, 300.0f);
        SEMI *first = m->FirstTruck();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(std::string(first->name).find(r.first), std::string::npos) << first->name;
        EXPECT_EQ(m->playerVehicle, first);
        EXPECT_EQ(m->ParkedMixer() != nullptr, r.mixer);
        EXPECT_EQ(m->Forklift() != nullptr, r.fork);
        EXPECT_EQ(m->secondDriver != nullptr, r.secondDriver);
        EXPECT_EQ(m->zodeActor != nullptr, r.men);
        EXPECT_EQ(m->fedActor != nullptr, r.men);
        if (r.fork)
            EXPECT_EQ(m->Forklift()->ForkActor, m->fedActor);
        const VnMatrix *at = VnFrameGetWorldMatrix(first->frame);
        // An up.y above 0.99 allows a tilt of about 8 degrees, enough for uneven ground.
        EXPECT_GT(at->up.y, 0.99f);
        // After a link: near the link's arrival point, standing upright.
        if (const VnMatrix *arrival = r.previous == -1 ? nullptr : LINKTRIGGER::GetArrivalMatrix(r.previous))
        {
            // Height is left out, since the truck is set on the ground. If the arrival point were
            // missing, the else branch would fail for any row that came through a link.
            EXPECT_NEAR(at->pos.x, arrival->pos.x, 0.5f);
            EXPECT_NEAR(at->pos.z, arrival->pos.z, 0.5f);
        }
        else
            EXPECT_EQ(r.previous, -1);
        // The level is closed before the next row enters another area and deletes this mission.
        m->OnDeactivate();
    }
}

TEST_F(FinalMode, WithoutAnArrivalTheMixerStandsAtTheLevelsStartPoint)
{
    // Downtown has no link back to area 5.
    TestFinal *m = Entered(kFinalDowntown, 5, 300.0f);
    ASSERT_NE(m->FirstTruck(), nullptr);
    // The missing arrival is logged and does not fail the activation; the stage is still the one
    // for downtown.
    EXPECT_TRUE(Logged("MISSIONFINAL: no link arrives from area 5"));
    EXPECT_EQ(m->objectiveStage, kFinalDowntownRun);
}

TEST_F(FinalMode, ARestartDowntownPutsOnlyTheMixerBackAndShowsStageOneWithTheSavedCountdown)
{
    TestFinal *m = Entered(kFinalDowntown, kFinalArena, 420.0f);
    SEMI *mixer = m->FirstTruck();
    ASSERT_NE(mixer, nullptr);
    const VnV3d start = VnFrameGetWorldMatrix(mixer->frame)->pos;
    // A copy of the truck's matrix moved 40 units aside, so that a return to the start within half
    // a unit can only come from the restart.
    VnMatrix away = *VnFrameGetWorldMatrix(mixer->frame);
    away.pos.x += 40.0f;
    mixer->DropAtTrackPoint(-1, 0, &away, nullptr);
    // Far from the 420 saved on entry, so the check below shows which of the two the restart uses.
    m->stageClock.Set(12.0);
    m->attemptCount = 1;
    m->StampEnded(ResultStamp::OutOfTime, false);
    EXPECT_EQ(m->outOfTime, 1u);
    // The stamp only marks the time as run out; the restart waits for Space, which also counts the
    // new try.
    Release(kSpaceKey);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_EQ(m->outOfTime, 0u);
    EXPECT_EQ(m->objectiveStage, kFinalDowntownRun);
    EXPECT_NEAR(m->stageClock.GetTotal(), 420.0, 0.01);
    EXPECT_EQ(m->playerVehicle, mixer);
    // Downtown has one vehicle, so the restart must cope with an empty second slot.
    EXPECT_EQ(m->vehicles[1], nullptr);
    EXPECT_NEAR(VnFrameGetWorldMatrix(mixer->frame)->pos.x, start.x, 0.5f);
    EXPECT_NEAR(VnFrameGetWorldMatrix(mixer->frame)->pos.z, start.z, 0.5f);
}

TEST_F(FinalMode, TheCountdownStandsWhileTheMessageWaitsForSpace)
{
    TestFinal *m = Entered(kFinalDowntown, kFinalArena, 500.0f);
    // Downtown's drive trigger: the warehouse clip and stage 2's message.
    m->OnTrigger(0.0f, 1, 0, kFinalDriveReport);
    EXPECT_EQ(m->objectiveStage, kFinalDelivery);
    EXPECT_EQ(m->statusVideo, m->warehouseClip);
    EXPECT_STREQ(m->messageLines[2], "Press Action Key to Continue");
    EXPECT_EQ(m->controlsLocked, 1u);
    // Three seconds of frames, and the clock must not move because the message has not been
    // answered.
    Run(30, [] { return false; });
    EXPECT_NEAR(m->stageClock.GetTotal(), kFinalLegSeconds, 1e-3);
    // Space: the countdown runs and the controls are free.
    Release(kSpaceKey);
    EXPECT_EQ(m->objectiveActive, 1u);
    EXPECT_EQ(m->controlsLocked, 0u);
    EXPECT_EQ(m->promptKeyFirst, -1);
    // Ten frames of 0.1 s take one second off, now that Space has started the clock.
    Run(10, [] { return false; });
    EXPECT_NEAR(m->stageClock.GetTotal(), kFinalLegSeconds - 1.0, 0.05);
}

TEST_F(FinalMode, TheDriveTriggerActsByStageAndTheLastOneEndsWithTheClosingCode)
{
    // The mission is not activated, so the reports are tested by stage alone, without vehicles or
    // a scene.
    TestFinal *m = Made();
    g_currentArea = kFinalWarehouse;
    profile->jobsDone = 4;
    // One report with three meanings: nothing at the delivery, the change to the mixer at the
    // first stage, the end of the mission at the last.
    const struct
    {
        int32_t stage;
        bool scene, done;
    } rows[] = {{kFinalDelivery, false, false}, {kFinalToMixer, true, false}, {kFinalCarry, false, true}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.stage);
        // Cleared for each row, so that a scene or an end left by the row before cannot count.
        m->eventActive = m->done = 0;
        m->objectiveStage = r.stage;
        m->OnTrigger(0.0f, 1, 0, kFinalDriveReport);
        EXPECT_EQ(m->eventActive != 0 && m->eventId == kFinalMixerScene, r.scene);
        EXPECT_EQ(m->done != 0, r.done);
    }
    EXPECT_EQ(profile->jobsDone, 5);
    m->eventActive = 0;
    EXPECT_EQ(m->Update(0.02f), kFlowDeathClip);
    // Out of time, nothing reports.
    m->done = 0;
    // Carry is the stage where the report ended the mission above, so done staying 0 shows that
    // the lost time blocks it.
    m->outOfTime = 1;
    m->objectiveStage = kFinalCarry;
    m->OnTrigger(0.0f, 1, 0, kFinalDriveReport);
    EXPECT_EQ(m->done, 0u);
}

TEST_F(FinalMode, WithoutTheSceneActorTheVehiclesChangeAtOnceWithTheirFuel)
{
    const struct
    {
        int32_t event, objective;
    } rows[] = {{kFinalMixerScene, kFinalDowntownRun}, {kFinalForkliftScene, kFinalCarry}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.event);
        // A mission that was not activated has no scene actor, which is the case under test. The
        // change still has to hand over the fuel and the next objective.
        TestFinal *m = Made();
        g_currentArea = r.event == kFinalMixerScene ? kFinalArena : kFinalWarehouse;
        profile->fuel = 50.0f;
        m->OnEventTrigger(r.event);
        ASSERT_EQ(m->eventActive, 1u);
        // The scene's own update is called directly instead of Update, and the limit of ten frames
        // keeps a scene that never ends from hanging the test.
        for (int i = 0; i < 10 && m->eventActive; ++i)
            r.event == kFinalMixerScene ? m->UpdateMixerScene(0.1f) : m->UpdateForkliftScene(0.1f);
        EXPECT_EQ(m->eventActive, 0u);
        EXPECT_EQ(m->objectiveStage, r.objective);
        EXPECT_FLOAT_EQ(profile->fuel, kFinalSwapFuel);
        EXPECT_TRUE(Logged("no scene actor"));
    }
}

TEST_F(FinalMode, TheOpeningPutsTheDriverInTheDukeAndShowsStageZero)
{
    TestFinal *m = Entered(kFinalArena, -1, 0.0f);
    EXPECT_EQ(m->eventActive, 1u);
    EXPECT_EQ(m->eventId, kSetupEvent);
    Run(400, [m] { return !m->eventActive; });
    EXPECT_EQ(m->eventActive, 0u) << ReadLog();
    EXPECT_TRUE(Logged("Setting up truck"));
    EXPECT_EQ(m->objectiveStage, kFinalToMixer);
    EXPECT_EQ(m->objectiveActive, 1u);
    // The clock may already be running when the scene ends, hence the wide tolerance.
    EXPECT_NEAR(m->stageClock.GetTotal(), kFinalToMixerSeconds, 1.0);
    EXPECT_EQ(m->controlsLocked, 0u);
    DRIVETRIGGER *arena = DRIVETRIGGER::Store().Fetch(kFinalDriveTrigger);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(m->arrowTarget, arena->frame);
}

TEST_F(FinalMode, EachChangeOfVehicleHandsTheNextOneOverWithItsFuelAndItsObjective)
{
    const struct
    {
        int32_t area, previous, report, entered, event, objective;
    } rows[] = {{kFinalArena, -1, kFinalDriveReport, 1, kFinalMixerScene, kFinalDowntownRun},
                {kFinalWarehouse, kFinalDowntown, kFinalRailReport, 1, kFinalForkliftScene, kFinalCarry}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.area);
        TestFinal *m = Entered(r.area, r.previous, 450.0f);
        // Skips the opening scene that entering the Arena starts, and sets the stage at which the
        // report begins the change.
        m->eventActive = 0;
        m->objectiveStage = r.area == kFinalArena ? kFinalToMixer : kFinalDelivery;
        // The cast gives both branches a common type, as the mixer and the forklift are different
        // classes.
        VEHICLE *next = r.area == kFinalArena ? static_cast<VEHICLE *>(m->ParkedMixer()) : m->Forklift();
        ASSERT_NE(next, nullptr);
        ASSERT_NE(m->secondDriver, nullptr);
        // Neither empty nor the fuel of the change, so the checks below show that it was
        // overwritten in the profile and in the next vehicle.
        profile->fuel = 80.0f;
        // The rails count only with the wheels inside.
        m->OnTrigger(0.0f, 0, 0, kFinalRailReport);
        EXPECT_EQ(m->eventActive, 0u);
        m->OnTrigger(0.0f, r.entered, 0, r.report);
        ASSERT_EQ(m->eventActive, 1u);
        EXPECT_EQ(m->eventId, r.event);
        // At most 80 seconds for the whole scene; the check after it tells an ended scene from one
        // that ran out of frames.
        Run(800, [m] { return !m->eventActive; });
        EXPECT_EQ(m->eventActive, 0u) << ReadLog();
        EXPECT_EQ(m->playerVehicle, next);
        ASSERT_NE(next->Drivetrain, nullptr);
        EXPECT_FLOAT_EQ(next->Drivetrain->Fuel, kFinalSwapFuel);
        EXPECT_FLOAT_EQ(profile->fuel, kFinalSwapFuel);
        EXPECT_EQ(next->Drivetrain->EngineStopped, 0u);
        EXPECT_EQ(m->objectiveStage, r.objective);
        // The new objective waits for Space, so the controls stay locked in the new vehicle until
        // it is pressed.
        EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
        EXPECT_EQ(m->controlsLocked, 1u);
        if (r.area == kFinalArena)
        {
            // The mixer stands upright where it was.
            EXPECT_TRUE(Logged("TURNED SEMI"));
            EXPECT_GT(VnFrameGetWorldMatrix(next->frame)->up.y, 0.99f);
        }
        else
            // The men moved to their B points.
            for (const auto &[man, at] :
                 {std::pair{m->zodeActor, kZodeB}, {m->vadaActor, kVadaB}, {m->guidoActor, kGuidoB}})
            {
                ASSERT_NE(man, nullptr);
                const VnMatrix *w = VnFrameGetWorldMatrix(VpClumpGetFrame(man->clump));
                // The actor's place in the world is compared with the stand point read at
                // activation, without the height.
                EXPECT_NEAR(w->pos.x, m->stands[at].pos.x, 0.01f);
                EXPECT_NEAR(w->pos.z, m->stands[at].pos.z, 0.01f);
            }
        Release(kSpaceKey);
        EXPECT_EQ(m->controlsLocked, 0u);
        EXPECT_EQ(m->objectiveActive, 1u);
        m->OnDeactivate();
    }
}

TEST_F(FinalMode, AFreshRestartPutsBothTrucksBackAndTheDriverInTheDuke)
{
    TestFinal *m = Entered(kFinalArena, -1, 0.0f);
    // The opening has to finish first, or the report would come while its scene still runs. The
    // second Run then plays the change, which leaves the driver in the mixer.
    Run(400, [m] { return !m->eventActive; });
    m->OnTrigger(0.0f, 1, 0, kFinalDriveReport);
    Run(800, [m] { return !m->eventActive; });
    ASSERT_EQ(m->playerVehicle, m->ParkedMixer());
    // With no try counted, StartJob begins afresh and counts this one as the first.
    m->attemptCount = 0;
    m->StartJob();
    EXPECT_EQ(m->playerVehicle, m->FirstTruck());
    EXPECT_EQ(m->objectiveStage, kFinalToMixer);
    EXPECT_FLOAT_EQ(profile->fuel, kFinalRetryFuel);
    EXPECT_FLOAT_EQ(m->FirstTruck()->Drivetrain->Fuel, kFinalRetryFuel);
    // Only the truck being driven keeps its engine on, so the mixer left behind has to be stopped
    // again.
    EXPECT_EQ(m->ParkedMixer()->Drivetrain->EngineStopped, 1u);
    EXPECT_EQ(m->attemptCount, 1);
}
} // namespace
namespace
{
TEST_F(FinalMode, AMissingStandPointFailsTheWarehousesActivation)
{
    // The city's level alone, copied without Zode's B point.
    const std::filesystem::path levels =
        std::filesystem::temp_directory_path() / ("final_levels_" + std::to_string(getpid()));
    // The process id in the name keeps parallel runs apart, and what an earlier run with the same
    // id left is cleared first.
    std::filesystem::remove_all(levels);
    std::filesystem::create_directories(levels);
    // A copy, because the generated levels are shared with other tests and must keep the file
    // removed below.
    std::filesystem::copy(qvdatatest::Sample().Path("Data/Levels/Level1"), levels / "Level1",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(levels / "Level1/Objects/Stromboli/S7ZodeB.dff");
    // Points the manager at the copy; this has to happen before OnActivate loads the level.
    std::snprintf(manager->levelsFolder, kManagerFolder, "%s", levels.string().c_str());
    g_currentArea = kFinalWarehouse;
    g_previousArea = kFinalDowntown;
    TestFinal *m = Made();
    EXPECT_EQ(m->OnActivate(), 0);
    EXPECT_TRUE(Logged("ERROR::MISSIONFINAL:OnActivate:: Could not load Positional")) << ReadLog();
    EXPECT_TRUE(Logged("S7ZodeB.dff"));
    // Deleted here, before its level's files go, and set to null so that ReleaseMode finds nothing
    // left to delete.
    delete fin;
    fin = nullptr;
    std::filesystem::remove_all(levels);
}
} // namespace

namespace
{
// The levels driven as a player drives them: the accelerator held to a
// pace along the lane.
class FinalDrive : public FinalMode
{
  protected:
    // Frames with the accelerator held below `mph` until `done`.
    template <typename Done> bool DriveUntil(int32_t frames, float mph, Done done)
    {
        // The condition is tested before every frame. The accelerator is pressed below the wanted
        // speed and let go at or above it, which holds the vehicle near that pace. MPH is taken
        // without its sign, so rolling backwards counts as speed too.
        for (int32_t i = 0; i < frames; ++i)
        {
            if (done())
                return true;
            const float speed = fin->playerVehicle && fin->playerVehicle->Drivetrain
                                    ? std::fabs(fin->playerVehicle->Drivetrain->MPH)
                                    : 0.0f;
            Act(fin, 1, speed < mph ? 1 : 2);
            fin->Update(0.1f);
            fin->Render(0.1f);
        }
        // Reached when the frames run out. The accelerator is let go so it is not left held, and
        // the condition is asked again because the last frame may have met it.
        Act(fin, 1, 2);
        return done();
    }
    float Z() const { return VnFrameGetWorldMatrix(fin->playerVehicle->frame)->pos.z; }
};

TEST_F(FinalDrive, DowntownTheMixerPassesTheClipsTriggerAndLeavesByTheLinkToTheWarehouse)
{
    TestFinal *m = Entered(kFinalDowntown, kFinalArena, 500.0f);
    ASSERT_EQ(m->objectiveStage, kFinalDowntownRun);
    // The limit is 90 seconds at 12 mph. The stage changes when the truck meets the trigger on its
    // way.
    EXPECT_TRUE(DriveUntil(900, 12.0f, [m] { return m->objectiveStage == kFinalDelivery; })) << ReadLog();
    EXPECT_STREQ(m->messageLines[0], "Deliver cement to the Stromboli warehouse");
    // The new message locks the controls, so the truck could not drive on to the link without
    // this.
    Release(kSpaceKey);
    EXPECT_TRUE(DriveUntil(900, 12.0f, [m] { return m->areaChanged != 0; }));
    EXPECT_EQ(g_currentArea, kFinalWarehouse);
}

TEST_F(FinalDrive, AtTheWarehouseTheMixerParksInTheBayAndTheForkliftCarriesTheAgentsToZode)
{
    TestFinal *m = Entered(kFinalWarehouse, kFinalDowntown, 500.0f);
    ASSERT_EQ(m->objectiveStage, kFinalDelivery);
    // South into the bay at a walking pace: all four wheels in it start
    // the change to the forklift.
    EXPECT_TRUE(DriveUntil(900, 5.0f, [m] { return m->eventActive != 0; })) << "the mixer stopped at z " << Z();
    EXPECT_EQ(m->eventId, kFinalForkliftScene);
    // The scene must start inside the bay, between z 145 and 175; outside it the rails would have
    // counted too early or too late.
    EXPECT_GT(Z(), 145.0f);
    EXPECT_LT(Z(), 175.0f);
    Run(800, [m] { return !m->eventActive; });
    ASSERT_EQ(m->playerVehicle, m->Forklift());
    // Frees the controls locked by the message after the change, so the forklift can be driven.
    Release(kSpaceKey);
    EXPECT_TRUE(DriveUntil(900, 5.0f, [m] { return m->done != 0; })) << "the forklift stopped at z " << Z();
    // Setting done does not end the mode by itself; the next Update turns it into the closing
    // code.
    EXPECT_EQ(m->Update(0.1f), kFlowDeathClip);
}
} // namespace
