// The camera editor's menu: walking the camera list (and past its end, which
// appends a camera from [Camera1]), the item list, the type cycle and the
// OffsetWorld toggle, and the offset and look-target moves, relative and
// continuous; with no cameras at all nothing changes.
#include <string>

#include "framework/CamFunctions.h"
#include "tests/framework/scene_camera_support.h"

namespace
{
// Drives the editor through its menu calls and checks the cursor, the scroll position and the
// camera records they leave behind. Each test calls Start with its own number of cameras, which
// builds the settings text, sets up the level and starts the scene; only then is cams used.
// MenuLevel decides what Next, Prev and Enter act on: the camera list at 0, the selected camera's
// items at 1.
class CameraEditor : public leveltest::SceneWithCameras
{
  protected:
    // n cameras; [Camera1] says what an appended camera starts from.
    static std::string Cameras(int n)
    {
        // Only section 1 has offsets, a type and times, and only the others have CameraMinDist=4,
        // so a test can tell which section a new camera's values came from.
        std::string ini;
        for (int i = 0; i < n; ++i)
            ini += "[Camera" + std::to_string(i) + "]\nFoV.y=1\n" +
                   (i == 1 ? "Offset.x=1.5\nOffset.y=2.5\nCamType=2\nTrigger Time=3\n"
                             "Camera Transition Time=2\nFoV.x=0.4\n"
                           : "CameraMinDist=4\n");
        return ini;
    }
    void Start(int n)
    {
        // A fatal failure in a called function only returns from that function, so it has to be
        // asked for before the scene starts.
        Level::SetUp();
        if (HasFatalFailure())
            return;
        StartScene(Cameras(n), n);
    }
    // Left empty so that nothing starts before the test body has named its camera count.
    void SetUp() override {}
};

TEST_F(CameraEditor, NextPastTheLastCameraAppendsOneFromCameraOneAndShowsTheLastTenRows)
{
    Start(20);
    ASSERT_EQ(cams->TriggerCamera(19), 1);
    ASSERT_EQ(cams->NextMenuItem(), 1);
    ASSERT_EQ(cams->GetCameraCount(), 21);
    EXPECT_EQ(cams->CurrentCustomCam, 20);
    EXPECT_EQ(cams->PreviousCustomCam, 20);
    EXPECT_EQ(cams->MenuItem[0], 20);
    EXPECT_EQ(cams->MaxMenuItem[0], 20);
    // Ten rows ending at the new camera: 20 - 9 = 11.
    EXPECT_EQ(cams->BaseCamera, 11);
    const CameraRecord *r = cams->GetCamera(20);
    EXPECT_EQ(r->Offset.x, 1.5f);
    EXPECT_EQ(r->Offset.y, 2.5f);
    EXPECT_EQ(r->FoV.x, 0.4f);
    // The offsets and FoV come from [Camera1], but its times (3 and 2) and type 2 do not;
    // CameraMinDist 0 also rules out a copy of camera 19, which has 4.
    EXPECT_EQ(r->TriggerTime, 0.0f);
    EXPECT_EQ(r->CameraTransitionTime, 0.0f);
    EXPECT_EQ(r->CamType, 1);
    EXPECT_EQ(r->CameraMinDist, 0.0f);
    EXPECT_EQ(r->CameraMaxDist, 0.0f);
}

TEST_F(CameraEditor, AppendingToAShortListKeepsTheFirstRowAtTheTop)
{
    Start(3);
    // The third step runs past camera 2 and appends camera 3.
    for (int i = 0; i < 3; ++i)
        cams->NextMenuItem();
    EXPECT_EQ(cams->GetCameraCount(), 4);
    EXPECT_EQ(cams->CurrentCustomCam, 3);
    EXPECT_EQ(cams->BaseCamera, 0);
}

TEST_F(CameraEditor, TheListScrollsWithTheCursorAndStopsAtItsTop)
{
    Start(20);
    for (int i = 0; i < 12; ++i)
        cams->NextMenuItem();
    EXPECT_EQ(cams->CurrentCustomCam, 12);
    // 12 - 9 = 3, which puts the cursor on the last of the ten rows.
    EXPECT_EQ(cams->BaseCamera, 3);
    for (int i = 0; i < 4; ++i)
        cams->PrevMenuItem();
    EXPECT_EQ(cams->CurrentCustomCam, 8);
    EXPECT_EQ(cams->PreviousCustomCam, 9);
    // Camera 8 is still within rows 3 to 12, so moving back does not scroll.
    EXPECT_EQ(cams->BaseCamera, 3);
    // Eight steps reach camera 0; the two left over change nothing.
    for (int i = 0; i < 10; ++i)
        cams->PrevMenuItem();
    EXPECT_EQ(cams->CurrentCustomCam, 0);
    EXPECT_EQ(cams->BaseCamera, 0);
    EXPECT_EQ(cams->MenuItem[0], 0);
}

TEST_F(CameraEditor, ItemListCyclesTheTypeTogglesOffsetWorldAndStaysInItsBounds)
{
    Start(5);
    cams->TriggerCamera(2);
    CameraRecord *r = cams->GetCamera(2);
    EXPECT_EQ(cams->MenuBack(), 1);
    EXPECT_EQ(cams->MenuLevel, 0);
    cams->MenuEnter();
    ASSERT_EQ(cams->MenuLevel, 1);

    r->CamType = 2; // rotating
    cams->MenuEnter();
    EXPECT_EQ(cams->MenuLevel, 1);
    EXPECT_EQ(r->CamType, 3); // world (static)
    cams->MenuEnter();
    EXPECT_EQ(r->CamType, 0); // unlocked
    r->CamType = 4;           // only the file sets it
    cams->MenuEnter();
    EXPECT_EQ(r->CamType, 0);

    for (int i = 0; i < 12; ++i)
        cams->NextMenuItem();
    // Item 0 is the type and item 9, the last, is OffsetWorld, so three of the twelve steps are
    // absorbed.
    EXPECT_EQ(cams->MenuItem[1], 9);
    EXPECT_EQ(cams->GetCameraCount(), 5); // the item list appends nothing
    EXPECT_EQ(cams->CurrentCustomCam, 2);
    cams->MenuEnter();
    EXPECT_EQ(r->OffsetWorld, 1);
    cams->MenuEnter();
    EXPECT_EQ(r->OffsetWorld, 0);
    EXPECT_EQ(r->CamType, 0);
    for (int i = 0; i < 12; ++i)
        cams->PrevMenuItem();
    EXPECT_EQ(cams->MenuItem[1], 0);
    EXPECT_EQ(cams->CurrentCustomCam, 2);
    cams->MenuBack();
    cams->MenuBack();
    EXPECT_EQ(cams->MenuLevel, 0);
}

TEST_F(CameraEditor, RelativeMovesAddAtOnceAndAbsoluteOnesBecomeTheContinuousMove)
{
    Start(5);
    cams->TriggerCamera(3);
    CameraRecord *r = cams->GetCamera(3);
    const VnV3d offset = r->Offset, look = r->CameraLookTarget;
    const VnV3d v = {0.05f, -0.05f, 0.25f};

    cams->EditRelative = 1;
    // Both flags are raised first, so the zeros below show that a relative move cancels either
    // continuous move.
    r->MovingOffset = r->MovingLook = 1;
    cams->MoveOffset(v);
    EXPECT_EQ(r->Offset.x, offset.x + v.x);
    EXPECT_EQ(r->Offset.y, offset.y + v.y);
    EXPECT_EQ(r->Offset.z, offset.z + v.z);
    EXPECT_EQ(r->MovingOffset, 0);
    EXPECT_EQ(r->MovingLook, 0);
    r->MovingOffset = r->MovingLook = 1;
    cams->MoveLookTarget(v);
    EXPECT_EQ(r->CameraLookTarget.z, look.z + v.z);
    EXPECT_EQ(r->MovingOffset, 0);
    EXPECT_EQ(r->MovingLook, 0);

    cams->EditRelative = 0;
    // The two continuous moves share MoveVector, so starting one has to drop the other's flag.
    r->MovingLook = 1;
    cams->MoveOffset(v);
    EXPECT_EQ(r->Offset.z, offset.z + v.z); // not moved yet: the scene moves it
    EXPECT_EQ(r->MoveVector.z, v.z);
    EXPECT_EQ(r->MovingOffset, 1);
    EXPECT_EQ(r->MovingLook, 0);
    cams->MoveLookTarget({0, 1, 0});
    EXPECT_EQ(r->MoveVector.y, 1.0f);
    EXPECT_EQ(r->MovingLook, 1);
    EXPECT_EQ(r->MovingOffset, 0);
}

TEST_F(CameraEditor, WithoutCamerasTheMovesAndTheItemListChangeNothing)
{
    Start(0);
    cams->MenuEnter();
    EXPECT_EQ(cams->MenuLevel, 0);
    cams->MoveOffset({1, 1, 1});
    cams->MoveLookTarget({1, 1, 1});
    cams->PrevMenuItem();
    EXPECT_EQ(cams->CurrentCustomCam, 0);
    EXPECT_EQ(cams->BaseCamera, 0);
    EXPECT_EQ(cams->GetCameraCount(), 0);
}
} // namespace
