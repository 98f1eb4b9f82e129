// The rear-view mirrors on the OpenGL backend (headless llvmpipe), drawn by
// the scene through the effect hooks: a magenta wall behind the vehicle shows
// in both framed images while they are open, the right way up, and the scene
// comes back where they stood once they have closed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/EffectHooks.h"
#include "effects/Mirror.h"
#include "tests/framework/scene_gl_support.h"

namespace
{
using worldgltest::Rgb;

constexpr float kFrame = 1.0f / 60.0f;
const Rgb kMagenta = {255, 0, 255};
const Rgb kFloor = {40, 160, 40};
const Rgb kFrameColour = {48, 48, 52};

class MirrorGl : public leveltest::SceneOnGl
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        FillEffectHooks(Hooks());
        StartScene("[Camera0]\nFoV.y=1\n", 1, 1);
        if (HasFatalFailure())
            return;
        UseWallWorld();
        const VnRGBA white = {255, 255, 255, 255};
        for (int k = 0; k < 4; ++k)
            scene.clearColour[k] = (&white.red)[k];
        // The screen camera above the vehicle, looking ahead and down at the
        // floor; the wall stands 30 behind the vehicle, out of its sight.
        Place(VnCameraGetFrame(scene.camera), {0, 0.8f, 0.6f}, {0, -0.6f, 0.8f}, {2, 4, 2});
        target = VpClumpCreate();
        VnFrame *f = VnFrameCreate();
        Place(f, {0, 1, 0}, {0, 0, 1}, {2, 1, 0});
        VpClumpSetFrame(target, f);
    }
    void TearDown() override
    {
        if (target)
        {
            VnFrame *f = VpClumpGetFrame(target);
            VpClumpDestroy(target);
            VnFrameDestroy(f);
        }
        SceneWithCameras::TearDown();
    }
    // A prelit floor and a magenta wall across it at z = -30, both drawn
    // from either side; the scene's and the mirror's cameras move into it.
    void UseWallWorld()
    {
        const float boxMax[3] = {40, 20, 40}, boxMin[3] = {-40, 0, -40};
        const float vertices[] = {-40, 0, -40, 40, 0, -40, 40, 0, 40,   -40, 0, 40,
                                  -40, 0, -30, 40, 0, -30, 40, 20, -30, -40, 20, -30};
        const Rgb colours[8] = {kFloor, kFloor, kFloor, kFloor, kMagenta, kMagenta, kMagenta, kMagenta};
        const LevelWorldTriangle triangles[] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{0, 1, 2}, 0}, {{0, 2, 3}, 0},
                                                {{4, 5, 6}, 0}, {{4, 6, 7}, 0}, {{4, 6, 5}, 0}, {{4, 7, 6}, 0}};
        ASSERT_NE(g_mirror, nullptr);
        UsePrelitWorld(boxMax, boxMin, vertices, 8, triangles, 8, colours, false, {g_mirror->camera});
    }
    // `frames` frames of the scene, the vehicle in the cab view or not.
    void Run(int frames, bool cab)
    {
        scene.inCabView = cab ? 1 : 0;
        for (int i = 0; i < frames; ++i)
        {
            scene.Update(target, kFrame);
            scene.Render(kFrame, 1);
        }
    }
    static bool Same(Rgb a, Rgb b, int tolerance)
    {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    VpClump *target = nullptr;
};

TEST_F(MirrorGl, TheWallBehindShowsInBothFramedImagesWhileOpenAndTheSceneReturnsWhenClosed)
{
    Run(1, false);
    const Rgb sceneLeft = At(66, 300), sceneMiddle = At(400, 300);
    ASSERT_FALSE(Same(sceneLeft, kMagenta, 40));
    ExpectAt(400, 300, kFloor);

    Run(40, true);
    ASSERT_EQ(g_mirror->Slide, 1.0f);
    EXPECT_TRUE(Logged("Mirror background texture not loaded"));
    ExpectAt(66, 300, kMagenta);
    ExpectAt(734, 300, kMagenta);
    ExpectAt(10, 300, kFrameColour);
    ExpectAt(790, 300, kFrameColour);
    ExpectAt(400, 300, sceneMiddle);
    // The image's first row is its top: the wall above, the floor near the
    // vehicle below.
    ExpectAt(66, 180, kMagenta);
    ExpectAt(66, 420, kFloor);
    ExpectAt(734, 420, kFloor);

    Run(40, false);
    EXPECT_EQ(MirrorVisible, 0);
    ExpectAt(66, 300, sceneLeft);
    EXPECT_FALSE(Same(At(10, 300), kFrameColour, 2));
}
} // namespace
