// The side missions inside a running mode: the payback and the lesson with
// their trucks at the cross start, the profile's job kind, the clock and
// lines; the way back to the player's own truck; a second start refused
// with the player's truck kept; a start without a cross start or without a
// level undone in the profile.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/Scene.h"
#include "menus/MenuServices.h"
#include "modes/MgRoute.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baframe.h"

namespace
{
class SideMissionTest : public gamemodetest::JobLevel
{
  protected:
    SideMissionTest() : JobLevel(4, 4, "SM") {}
    void SetUp() override
    {
        JobLevel::SetUp();
        profile->job = 3;
    }
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    GAMEMODE *Activated()
    {
        mode = new GAMEMODE(g_manager, 0, kModeActive);
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        return mode;
    }
    GAMEMODE *mode = nullptr;
};

TEST_F(SideMissionTest, ThePaybackTakesTheGreenTruckAtTheCrossStartAndEndingGivesTheOwnTruckBack)
{
    Activated();
    VEHICLE *own = mode->playerVehicle;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(mode->StartPaybackMission(), 1) << ReadLog();
    EXPECT_EQ(mode->sideMissionOn, 1u);
    EXPECT_EQ(mode->arrowHidden, 1u);
    EXPECT_EQ(profile->rifle, 1);
    EXPECT_EQ(profile->job, kSideJobPayback);
    EXPECT_EQ(mode->savedJobKind, 3);
    EXPECT_EQ(mode->savedPlayerVehicle, own);
    SEMI *side = static_cast<SEMI *>(mode->playerVehicle);
    ASSERT_NE(side, own);
    EXPECT_NE(std::string(side->name).find("Green"), std::string::npos);
    // The cross start of the town: (144, 141) heading 270.
    const VnMatrix *m = VnFrameGetWorldMatrix(side->frame);
    EXPECT_NEAR(m->pos.x, 144.0f, 1.0f);
    EXPECT_NEAR(m->pos.z, 141.0f, 1.0f);
    EXPECT_NEAR(m->at.x, -1.0f, 0.05f);
    EXPECT_EQ(side->NoDamage, 1u);
    EXPECT_FLOAT_EQ(side->Drivetrain->Fuel, 1000.0f);
    EXPECT_EQ(side->Drivetrain->EngineStopped, 0u);
    EXPECT_EQ(own->ControlsLocked, 1u);
    EXPECT_EQ(own->Drivetrain->EngineStopped, 1u);
    EXPECT_DOUBLE_EQ(mode->jobClock.GetTotal(), 600.0);
    EXPECT_EQ(mode->timerRunning, 1u);
    EXPECT_EQ(mode->focusClump, side->clump);
    EXPECT_STREQ(mode->messageLines[0], "Time For some payback!");
    EXPECT_STREQ(mode->messageLines[2], "It may take a few shots to wreck their cars");

    // A second start while it runs is refused: the own truck stays saved.
    EXPECT_EQ(mode->StartLessonMission(), 0);
    EXPECT_TRUE(Logged("A side mission runs already"));
    EXPECT_EQ(mode->playerVehicle, side);
    EXPECT_EQ(mode->savedPlayerVehicle, own);
    EXPECT_EQ(profile->job, kSideJobPayback);

    EXPECT_EQ(mode->EndSideMission(), 1);
    EXPECT_EQ(mode->playerVehicle, own);
    EXPECT_EQ(profile->job, 3);
    EXPECT_EQ(profile->rifle, 1);
    EXPECT_EQ(mode->sideMissionOn, 0u);
    EXPECT_EQ(mode->arrowHidden, 0u);
    EXPECT_EQ(mode->timerRunning, 0u);
    EXPECT_EQ(own->ControlsLocked, 0u);
    EXPECT_EQ(own->Drivetrain->EngineStopped, 0u);
    EXPECT_EQ(side->ControlsLocked, 1u);
    EXPECT_EQ(side->shown, 0);
    EXPECT_EQ(mode->focusClump, own->clump);
    // With none running the end does nothing.
    EXPECT_EQ(mode->EndSideMission(), 0);
    EXPECT_EQ(mode->playerVehicle, own);
}

TEST_F(SideMissionTest, TheLessonTakesTheVoodooWithoutChoosingTheChaseCamera)
{
    Activated();
    mode->scene->SelectCameraMode(13, nullptr);
    const int32_t camera = mode->scene->cameraMode;
    ASSERT_EQ(mode->StartLessonMission(), 1) << ReadLog();
    EXPECT_EQ(profile->job, kSideJobLesson);
    EXPECT_NE(std::string(mode->playerVehicle->name).find("Voodoo"), std::string::npos);
    EXPECT_EQ(mode->scene->cameraMode, camera);
    EXPECT_STREQ(mode->messageLines[0], "Time For a Lesson!");
    EXPECT_STREQ(mode->messageLines[2], "Or run over the poor girls!");
    EXPECT_TRUE(Logged("Loading HD PEOPLEs"));
    EXPECT_FALSE(Logged("CreateKillerHookerPEOPLEs: not built, skipped"));
}

TEST_F(SideMissionTest, InsideARunningJobTheSideMissionTakesOverAndEndsWithTheJobsTruck)
{
    // The parade runs: its truck pulls the float.
    mode = new MGROUTE(g_manager, 0, 10);
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    VEHICLE *own = mode->playerVehicle;
    ASSERT_EQ(mode->StartLessonMission(), 1) << ReadLog();
    EXPECT_NE(mode->playerVehicle, own);
    EXPECT_EQ(profile->job, kSideJobLesson);
    EXPECT_EQ(mode->EndSideMission(), 1);
    EXPECT_EQ(mode->playerVehicle, own);
    EXPECT_EQ(profile->job, 3);
    EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
    mode->OnDeactivate();
}

TEST_F(SideMissionTest, WithoutACrossStartTheSideTruckStandsToTheRightOfTheOwn)
{
    Activated();
    const VnMatrix own = *VnFrameGetWorldMatrix(mode->playerVehicle->frame);
    // Level5 has no cross start.
    g_currentArea = 5;
    ASSERT_EQ(mode->StartPaybackMission(), 1) << ReadLog();
    EXPECT_TRUE(Logged("No cross start at "));
    const VnMatrix *m = VnFrameGetWorldMatrix(mode->playerVehicle->frame);
    EXPECT_NEAR(m->pos.x, own.pos.x + 10.0f * own.right.x, 1.0f);
    EXPECT_NEAR(m->pos.z, own.pos.z + 10.0f * own.right.z, 1.0f);
}

TEST_F(SideMissionTest, AFailedStartUndoesTheProfilesJobAndTheFlagsButKeepsTheRifle)
{
    // No level: the side truck cannot be made.
    mode = new GAMEMODE(g_manager, 0, kModeActive);
    EXPECT_EQ(mode->StartPaybackMission(), 0);
    EXPECT_TRUE(Logged("OnActivate: Could not allocate player semi"));
    EXPECT_EQ(profile->job, 3);
    EXPECT_EQ(profile->rifle, 1);
    EXPECT_EQ(mode->sideMissionOn, 0u);
    EXPECT_EQ(mode->arrowHidden, 0u);
    EXPECT_EQ(mode->playerVehicle, nullptr);
    EXPECT_EQ(mode->EndSideMission(), 0);
}
} // namespace
