// The scene's camera control: cameras taken from the camera functions, the
// camera number for each request and name, reversing and back, the scope's
// fades, the motorcycle's two cameras, the speed-dependent distance and the
// placement of locked cameras with their transitions.
#include <cmath>
#include <map>
#include <string>

#include "framework/CamFunctions.h"
#include "tests/framework/scene_camera_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/world/bawrldob.h"

using leveltest::Level;

namespace
{
class SceneCamera : public leveltest::SceneWithCameras
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure())
            return;
        // Cameras 0..60; the ones the tests look at closely are spelt out.
        std::map<int, std::string> extra = {
            {4, "FoV.x=0.3\nFoV.y=0.2\nCameraLookTarget.x=0\nCameraLookTarget.y=1\n"},
            {12, "Camera Transition Time=1.0\n"},
            {25, "CamType=0\nCameraMaxDist=6\nOffset.y=2\nOffset.z=-6\n"},
            {27, "CamType=0\nCameraMaxDist=4\nOffset.y=1\nOffset.z=-4\n"},
            {30, "CamType=0\nCameraMaxDist=0\nOffset.z=0\n"},
            {15, "Trigger Time=0.5\n"},
            {16, "Trigger Time=0.5\n"},
        };
        std::string ini;
        for (int i = 0; i <= 60; ++i)
            ini += "[Camera" + std::to_string(i) + "]\n" + extra[i] + "FoV.y=1\n"; // the first of a key counts
        StartScene(ini, 61);
        followed.right = {1, 0, 0};
        followed.up = {0, 1, 0};
        followed.at = {0, 0, 1};
        followed.pos = {0, 0, 0};
    }
    // Frames of dt, the followed frame moving along +z at `speed`.
    void Drive(int32_t gear, float seconds, float speed = 0.0f, float dt = 0.02f)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
        {
            followed.pos.z += speed * dt;
            scene.UpdateCamera(&followed, gear, dt);
        }
    }
    VnV3d CameraPos() { return VnFrameGetMatrix(VnCameraGetFrame(scene.camera))->pos; }

    VnMatrix followed = {};
};

TEST_F(SceneCamera, TheSceneTakesTheCamerasOfTheCameraFunctionsAndLeavesThemToThem)
{
    EXPECT_EQ(scene.camera, cams->GameCamera);
    EXPECT_EQ(scene.secondaryCamera, cams->ScreenCamera);
    EXPECT_EQ(VnCameraGetWorld(scene.camera), scene.world);
    EXPECT_NE(scene.camera->frameBuffer, nullptr);
    EXPECT_EQ(scene.secondaryCamera->frameBuffer, scene.camera->frameBuffer);
    EXPECT_EQ(scene.cameraMode, 11);
    EXPECT_EQ(cams->CurrentCustomCam, 11);

    // A second scene while the first holds them makes its own.
    {
        SCENE other;
        ASSERT_EQ(other.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
        EXPECT_NE(other.camera, cams->GameCamera);
        EXPECT_NE(other.secondaryCamera, cams->ScreenCamera);
    }
    scene.Destroy();
    // Frame and rasters went with the scene; the cameras stay for the next.
    ASSERT_NE(cams->GameCamera, nullptr);
    EXPECT_EQ(VnCameraGetFrame(cams->GameCamera), nullptr);
    EXPECT_EQ(cams->GameCamera->frameBuffer, nullptr);
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(scene.camera, cams->GameCamera);
}

TEST_F(SceneCamera, RequestsAnswerByGroupAndName)
{
    struct Case
    {
        int32_t from;
        int32_t request;
        const char *name;
        int32_t result;
        int32_t after;
    };
    const Case cases[] = {
        {11, 11, "Duck Truck", 36, 36},      // cab camera by name
        {36, 57, "Beer Trailer", 40, 40},    // from the cab group to the trailer's
        {11, 57, nullptr, 12, 12},           // no trailer name yet
        {13, 57, nullptr, 14, 14},
        {6, 57, nullptr, 7, 7},
        {8, 57, nullptr, 9, 9},
        {25, 57, nullptr, 12, 25},           // outside the groups: 12, nothing changes
        {3, 57, nullptr, 12, 3},
        {41, 58, "Cabover", 35, 35},         // from the trailer group to the cab's
        {14, 58, nullptr, 13, 13},
        {7, 58, nullptr, 6, 6},
        {9, 58, nullptr, 8, 8},
        {27, 58, nullptr, 11, 27},
        {20, 56, nullptr, 20, 20},           // hold: the number stays
        {20, 12, "wide trailer", 49, 49},    // trailer camera of the name
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " asked " << c.request);
        scene.SelectCameraMode(c.from, nullptr);
        std::memset(scene.cam.cabName, 0, sizeof scene.cam.cabName);
        std::memset(scene.cam.trailerName, 0, sizeof scene.cam.trailerName);
        EXPECT_EQ(scene.SelectCameraMode(c.request, c.name), c.result);
        EXPECT_EQ(scene.cameraMode, c.after);
        EXPECT_EQ(cams->CurrentCustomCam, c.after);
    }
    EXPECT_EQ(cams->KeepCamera, 0); // the last request cleared the hold
    scene.SelectCameraMode(56, nullptr);
    EXPECT_EQ(cams->KeepCamera, 1);
    EXPECT_TRUE(Logged("Trailor name (valid) Beer Trailer"));
    EXPECT_TRUE(Logged("Cab name (valid) Cabover"));
    EXPECT_TRUE(Logged("Cameramode = 49"));

    // The player's own choices, by the derived camera numbers.
    cams->SetPlayerCamVal(1, 0);
    cams->SetPlayerCamReverseTrailerVal(1, 0);
    scene.SelectCameraMode(34, nullptr);
    EXPECT_EQ(scene.SelectCameraMode(59, nullptr), 13);
    EXPECT_EQ(cams->CustomCamSet, 1);
    scene.SelectCameraMode(7, nullptr);
    EXPECT_EQ(scene.SelectCameraMode(59, nullptr), 9);
    // With the custom flag a trailer request from the reverse camera gives
    // the reverse trailer choice.
    scene.SelectCameraMode(cams->ReverseCam, nullptr);
    EXPECT_EQ(scene.SelectCameraMode(57, nullptr), 9);
}

TEST_F(SceneCamera, ReversingSwitchesToTheReverseViewsAndForwardBackByName)
{
    scene.SelectCameraMode(11, "Duck truck");
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 36);
    Drive(1, 0.1f); // neutral changes nothing
    EXPECT_EQ(scene.cameraMode, 36);
    Drive(0, 0.1f);
    EXPECT_EQ(scene.cameraMode, 6);
    EXPECT_EQ(cams->CurrentCustomCam, 6);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 36);

    scene.SelectCameraMode(57, "Tanker");
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 47);
    Drive(0, 0.1f);
    EXPECT_EQ(scene.cameraMode, 7);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 47);

    scene.SelectCameraMode(14, nullptr);
    Drive(0, 0.1f);
    EXPECT_EQ(scene.cameraMode, 9);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 14);

    // With the player's own choices the reverse views are theirs too.
    cams->SetPlayerCamVal(1, 1);        // drive 13
    cams->SetPlayerCamReverseVal(1, 0); // reverse 8
    ASSERT_EQ(scene.SelectCameraMode(13, nullptr), 13);
    Drive(0, 0.1f);
    EXPECT_EQ(scene.cameraMode, 8);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.cameraMode, 13);
    cams->CustomCamSet = 0;

    // The mirror shows from the cab view while reversing.
    scene.SelectCameraMode(3, nullptr);
    Drive(0, 0.1f);
    EXPECT_EQ(scene.cameraMode, 3);
    EXPECT_EQ(scene.inCabView, 1);
    Drive(1, 0.1f);
    EXPECT_EQ(scene.inCabView, 1);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.inCabView, 0);
}

TEST_F(SceneCamera, TheScopeFadesInAndOutAndReturnsToTheLastRequestedCamera)
{
    scene.SelectCameraMode(13, nullptr);
    Drive(2, 0.1f);
    EXPECT_EQ(scene.SelectCameraMode(4, nullptr), 4);
    EXPECT_EQ(cams->FadingOut, 1);
    EXPECT_FLOAT_EQ(cams->FadeDuration, 2.0f);
    EXPECT_FLOAT_EQ(cams->ScopeDelay, 2.0f);
    EXPECT_FLOAT_EQ(cams->Zoom, 0.3f);
    EXPECT_FLOAT_EQ(cams->ZoomY, 0.2f);
    // Two seconds of black, then the scope fades in.
    Drive(2, 1.9f);
    EXPECT_EQ(cams->FadingIn, 0);
    Drive(2, 0.2f);
    EXPECT_EQ(cams->FadingIn, 1);
    EXPECT_EQ(scene.cameraMode, 4);
    Drive(2, 2.1f);
    EXPECT_LE(cams->ScopeDelay, 0.0f);
    // The scope's view window is its zoom.
    EXPECT_FLOAT_EQ(scene.camera->viewWindow.x, 0.3f);

    // 4 again: camera 3 while fading to black for 2 s, then the last
    // requested camera fades back in.
    EXPECT_EQ(scene.SelectCameraMode(4, nullptr), 3);
    EXPECT_EQ(cams->FadingOut, 1);
    Drive(2, 1.9f);
    EXPECT_EQ(scene.cameraMode, 3);
    EXPECT_EQ(cams->FadingIn, 0);
    Drive(2, 0.2f);
    EXPECT_EQ(scene.cameraMode, 13);
    EXPECT_EQ(cams->FadingIn, 1);
    EXPECT_FLOAT_EQ(cams->FadeDuration, 2.0f);

    // Leaving the scope by another request passes through camera 3.
    scene.SelectCameraMode(4, nullptr);
    Drive(2, 4.2f);
    EXPECT_EQ(scene.cameraMode, 4);
    scene.SelectCameraMode(12, nullptr);
    EXPECT_FLOAT_EQ(cams->ScopeDelay, 2.0f);
    EXPECT_EQ(cams->ScopeSwitch, 0);
    Drive(2, 0.02f);
    EXPECT_EQ(scene.cameraMode, 3);
    Drive(2, 0.02f);
    EXPECT_EQ(scene.cameraMode, 12);

    // 1 and 2 toggle back to the last requested number too.
    scene.SelectCameraMode(2, nullptr);
    EXPECT_EQ(scene.cameraMode, 2);
    EXPECT_EQ(scene.SelectCameraMode(2, nullptr), 12);
}

TEST_F(SceneCamera, TheMotorcycleCameraFlipsAtHalfAUnitASecond)
{
    scene.SelectCameraMode(54, nullptr);
    Drive(2, 0.2f, 0.4f);
    EXPECT_EQ(scene.cameraMode, 54);
    Drive(2, 0.2f, 0.6f);
    EXPECT_EQ(scene.cameraMode, 27);
    EXPECT_EQ(cams->SpeedDistanceOn, 1);
    Drive(2, 0.2f, 0.3f);
    EXPECT_EQ(scene.cameraMode, 54);
    EXPECT_EQ(cams->SpeedDistanceOn, 0);
}

TEST_F(SceneCamera, SpeedDistanceStaysBetweenTheMaximumAndItsLimit)
{
    for (int32_t n : {25, 27})
    {
        SCOPED_TRACE(n);
        const float maxDist = cams->GetCamera(n)->CameraMaxDist;
        scene.SelectCameraMode(n, nullptr);
        EXPECT_FLOAT_EQ(cams->FollowDistance, maxDist);
        EXPECT_FLOAT_EQ(cams->MaxFollowDistance, 1.65f * maxDist);
        float largest = 0.0f;
        for (int i = 0; i < 40; ++i)
        {
            Drive(2, 0.5f, 60.0f);
            largest = std::fmax(largest, cams->FollowDistance);
            EXPECT_LE(cams->FollowDistance, 1.65f * maxDist + 1e-4f);
            const VnV3d p = CameraPos();
            const float dx = p.x - followed.pos.x, dz = p.z - followed.pos.z;
            // The camera trails within the distance (its height aside).
            EXPECT_LE(std::sqrt(dx * dx + dz * dz), 1.65f * maxDist + 0.5f);
        }
        EXPECT_NEAR(largest, 1.65f * maxDist, 1e-3f);
        for (int i = 0; i < 40; ++i)
        {
            Drive(2, 0.5f, 1.0f); // slow, yet fast enough for the motorcycle's moving camera
            EXPECT_GE(cams->FollowDistance, maxDist - 1e-4f);
        }
        EXPECT_NEAR(cams->FollowDistance, maxDist, 1e-3f);
        EXPECT_NEAR(scene.cam.heightOffset, 0.0f, 1e-3f);
    }
    // A record without a distance: no division by zero, the camera stays
    // a number.
    scene.SelectCameraMode(30, nullptr);
    Drive(2, 0.5f, 60.0f);
    const VnV3d p = CameraPos();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST_F(SceneCamera, ACameraSequenceMovesOnAfterEachTriggerTime)
{
    scene.SelectCameraMode(15, nullptr);
    Drive(2, 0.4f);
    EXPECT_EQ(scene.cameraMode, 15);
    Drive(2, 0.2f);
    EXPECT_EQ(scene.cameraMode, 16);
    Drive(2, 0.6f);
    EXPECT_EQ(scene.cameraMode, 17);
    // 17 has no trigger time: the sequence ends there.
    Drive(2, 2.0f);
    EXPECT_EQ(scene.cameraMode, 17);
    EXPECT_EQ(cams->CameraTime, 0.0f);
}

TEST_F(SceneCamera, LockedCamerasSitBehindTheVehicleAndBlendOverTheirTransition)
{
    followed.pos = {10, 0, 0};
    scene.SelectCameraMode(11, nullptr);
    Drive(2, 0.02f);
    VnV3d p = CameraPos();
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
    EXPECT_NEAR(p.z, -8.0f, 1e-4f);
    const VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(scene.camera));
    // Looking at the look point 0.75 up and 4 ahead.
    EXPECT_NEAR(m->at.y / m->at.z, (0.75f - 1.0f) / 12.0f, 1e-4f);
    EXPECT_NEAR(m->up.y, std::sqrt(1.0f - m->at.y * m->at.y), 1e-4f);

    // Camera 12 has a one-second transition: half way, half way there.
    cams->GetCamera(12)->Offset = {0.0f, 5.0f, -8.0f};
    scene.SelectCameraMode(12, nullptr);
    Drive(2, 0.5f);
    p = CameraPos();
    EXPECT_NEAR(p.y, 3.0f, 0.15f);
    Drive(2, 0.6f);
    EXPECT_NEAR(CameraPos().y, 5.0f, 1e-4f);

    // A look target on the eye keeps the camera a valid matrix.
    cams->GetCamera(13)->CameraLookTarget = {0.0f, 1.0f, -8.0f};
    scene.SelectCameraMode(13, nullptr);
    Drive(2, 0.1f);
    m = VnFrameGetMatrix(VnCameraGetFrame(scene.camera));
    EXPECT_TRUE(std::isfinite(m->at.x) && std::isfinite(m->right.x) && std::isfinite(m->up.y));
    EXPECT_NEAR(VnV3dLength(&m->at), 1.0f, 1e-3f);
}
// The editor's keypad moves of a locked camera behind a moving vehicle: x
// across the view (the camera's right), y up the world, z ahead along the
// view on the ground. Each move is kept, and the vehicle's own motion does
// not creep into the offset while the record is re-read from the camera:
// nor its turning, nor, leaning up a slope, the height its leaning axes
// give the camera.
TEST_F(SceneCamera, TheEditorMovesTheCurrentCameraAcrossUpAndAheadAsSeenFromIt)
{
    struct Pose
    {
        float lean, turn; // radians up the slope; radians a second to the left
    };
    for (const Pose pose : {Pose{0.0f, 0.0f}, Pose{0.05f, 0.0f}, Pose{0.0f, 0.5f}})
    {
        // Heading down -z, so that the followed object's axes are not the world's.
        float heading = float(M_PI);
        followed.pos = {100, 0, 0};
        auto drive = [&](float seconds)
        {
            const float dt = 0.02f;
            for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            {
                heading += pose.turn * dt;
                const float s = std::sin(heading), c = std::cos(heading);
                const float cl = std::cos(pose.lean), sl = std::sin(pose.lean);
                followed.at = {s * cl, sl, c * cl};
                followed.right = {c, 0, -s};
                followed.up = {-s * sl, cl, -c * sl};
                followed.pos = {followed.pos.x + 5.0f * dt * s, 0, followed.pos.z + 5.0f * dt * c};
                scene.UpdateCamera(&followed, 2, dt);
            }
        };
        scene.SelectCameraMode(11, nullptr);
        drive(0.1f);
        CameraRecord *r = cams->GetCamera(11);
        ASSERT_EQ(r->CamType, 1);
        const VnV3d start = r->Offset;
        cams->EditorOn = 1;
        struct Case
        {
            VnV3d move, expected;
        };
        const Case cases[] = {
            {{0.05f, 0, 0}, {0.5f, 0, 0}}, {{0, 0.05f, 0}, {0.5f, 0.5f, 0}}, {{0, 0, 0.05f}, {0.5f, 0.5f, 0.5f}}};
        for (const Case &k : cases)
        {
            cams->MoveOffset(k.move);
            drive(0.2f); // ten frames
            cams->MoveOffset({0, 0, 0});
            drive(0.1f);
            const std::string at = std::to_string(pose.lean) + " " + std::to_string(pose.turn) + " " +
                                   std::to_string(k.move.x) + std::to_string(k.move.y) + std::to_string(k.move.z);
            EXPECT_NEAR(r->Offset.x - start.x, k.expected.x, 0.05f) << at;
            EXPECT_NEAR(r->Offset.y - start.y, k.expected.y, 0.05f) << at;
            EXPECT_NEAR(r->Offset.z - start.z, k.expected.z, 0.05f) << at;
        }
        EXPECT_NEAR(r->CameraMaxDist, std::fabs(r->Offset.z), 0.02f);
        cams->EditorOn = 0;
        r->Offset = start;
    }
}

TEST_F(SceneCamera, ALockedCameraIsPulledInFromAWallAndEasesBackOverTwoSeconds)
{
    // A wall across z = -2 facing the vehicle, in place of the empty world.
    std::vector<colltest::Tri> tris = {{{{-10, -10, -2}, {10, -10, -2}, {10, 10, -2}}},
                                       {{{-10, -10, -2}, {10, 10, -2}, {-10, 10, -2}}}};
    UseWorld(tris);
    if (HasFatalFailure())
        return;

    // Camera 11: eye 8 behind and 1 up, look point 4 ahead; the wall cuts
    // the line between them half way, so both are drawn in by half.
    scene.SelectCameraMode(11, nullptr);
    Drive(2, 0.02f);
    VnV3d p = CameraPos();
    EXPECT_NEAR(p.z, -4.0f, 1e-3f);
    EXPECT_NEAR(p.y, 0.5f, 1e-3f);

    // Clear of the wall the camera eases back out: half way after a second.
    followed.pos = {40, 0, 0};
    Drive(2, 1.0f);
    p = CameraPos();
    EXPECT_NEAR(p.z, -6.0f, 0.2f);
    Drive(2, 1.1f);
    p = CameraPos();
    EXPECT_NEAR(p.z, -8.0f, 1e-3f);
    EXPECT_NEAR(p.x, 40.0f, 1e-3f);
}
TEST_F(SceneCamera, AnUnlockedCameraTurnsAsideFromAWallBetweenItAndTheVehicle)
{
    // A wall across z = -1 facing the vehicle. Camera 25 trails 6 from its
    // look target 4 ahead, so it stands near z = -2, behind the wall.
    std::vector<colltest::Tri> tris = {{{{-2, -10, -1}, {2, -10, -1}, {2, 10, -1}}},
                                       {{{-2, -10, -1}, {2, 10, -1}, {-2, 10, -1}}}};
    UseWorld(tris);
    if (HasFatalFailure())
        return;

    const VnV3d look = {0.0f, 0.75f, 4.0f};
    auto fromLook = [&] {
        const VnV3d p = CameraPos();
        return std::sqrt((p.x - look.x) * (p.x - look.x) + (p.y - look.y) * (p.y - look.y) +
                         (p.z - look.z) * (p.z - look.z));
    };
    scene.SelectCameraMode(25, nullptr);
    Drive(2, 0.5f);
    EXPECT_LT(CameraPos().z, -1.0f);
    EXPECT_GT(scene.cam.sideTimer, 0.0f);
    // It swings round the look target at its distance...
    const float x0 = CameraPos().x;
    Drive(2, 1.0f);
    EXPECT_GT(std::fabs(CameraPos().x - x0), 0.5f);
    EXPECT_NEAR(fromLook(), 6.0f, 0.1f);
    // ...until the wall no longer stands between, and then stays.
    Drive(2, 8.0f);
    const VnV3d q = CameraPos();
    EXPECT_GT(q.z, -1.0f);
    EXPECT_NEAR(fromLook(), 6.0f, 0.1f);
    Drive(2, 1.0f);
    EXPECT_NEAR(CameraPos().x, q.x, 1e-3f);
    EXPECT_NEAR(CameraPos().z, q.z, 1e-3f);
}
} // namespace

// Without camera functions the scene makes its own cameras and places them
// by the default record.
TEST_F(Level, WithoutCameraFunctionsTheSceneUsesItsOwnCamerasAndTheDefaultRecord)
{
    ASSERT_EQ(g_camFunctions, nullptr);
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(scene.cameraMode, 11);
    VnMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {3, 0, 0};
    EXPECT_EQ(scene.UpdateCamera(&m, 2, 0.02f), 1);
    const VnV3d p = VnFrameGetMatrix(VnCameraGetFrame(scene.camera))->pos;
    EXPECT_NEAR(p.x, 3.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
    EXPECT_NEAR(p.z, -8.0f, 1e-4f);
    EXPECT_EQ(scene.UpdateCamera(nullptr, 2, 0.02f), 0);
    scene.Destroy();
    EXPECT_EQ(worldtest::Live(), liveAtStart);
}

// The main world of a level gets collision trees for the camera's queries,
// even without physics (which builds its own from the trap world).
TEST_F(Level, TheMainWorldOfALevelAnswersTheCamerasQueries)
{
    WriteMainWorld();
    long before = 0;
    // The first level warms the engine's free lists up; the second must
    // leave nothing behind, trees included.
    for (int round = 0; round < 2; ++round)
    {
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
        int withoutTree = 0;
        VpWorldForAllWorldSectors(
            scene.world,
            [](VpWorldSector *s, void *d) {
                if (s->numTriangles > 0 && !VpCollisionWorldSectorGetTree(s))
                    ++*static_cast<int *>(d);
                return s;
            },
            &withoutTree);
        EXPECT_EQ(withoutTree, 0);
        // The floor under a camera 0.2 above it is found.
        CameraHit hit = {};
        VpIntersection is = {};
        is.type = vpINTERSECTSPHERE;
        is.shape.sphere = {{0.0f, 0.2f, 0.0f}, 0.3f};
        VpCollisionWorldForAllIntersections(scene.world, &is, NearestHitCallback, &hit);
        EXPECT_EQ(hit.hit, 1);
        scene.Destroy();
        if (round == 0)
            before = worldtest::Live();
    }
    EXPECT_EQ(worldtest::Live(), before);
}
