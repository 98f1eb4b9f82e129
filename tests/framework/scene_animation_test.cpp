// The scene on the animation toolkit: the sky box's hierarchy plays its
// animation, cached models read their animations, and a mode is drawn into
// its scene's camera.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/ModelCache.h"
#include "tests/framework/level_support.h"
#include "tests/framework/mode_support.h"
#include "tests/vnsdk/anim_test_support.h"
#include "vnsdk/src/bacamera.h"

namespace
{
class AnimatedLevel : public leveltest::Level
{
  protected:
    void AttachPlugins() override
    {
        ASSERT_TRUE(VtAnimInitialize());
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpSkinPluginAttach());
    }
    // One node turning a quarter round the vertical axis in a second.
    void WriteTurn(const std::string &path)
    {
        using namespace animtest;
        VtAnimAnimation *anim =
            Build({{{0, kIdentity, {0, 0, 0}}, {1, Rotation({0, 1, 0}, 90), {0, 0, 0}}}}, 1.0f);
        ASSERT_NE(anim, nullptr);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(VtAnimAnimationWrite(anim, path.c_str()));
        VtAnimAnimationDestroy(anim);
    }
    leveltest::ModelSpec Rigged()
    {
        leveltest::ModelSpec spec;
        spec.hierarchy = true;
        return spec;
    }
};

// The angle (degrees) the frame's right vector has turned about y.
float TurnOf(VnFrame *frame)
{
    const VnV3d r = VnFrameGetMatrix(frame)->right;
    return float(std::atan2(-r.z, r.x) * 180.0 / 3.14159265358979323846);
}

TEST_F(AnimatedLevel, TheSkyBoxPlaysItsAnimationAtAFifthOfTheFrameTimeAndFollowsTheCamera)
{
    leveltest::WriteModel(root + "Models/Skybox/day/SkyBox.dff", Rigged());
    WriteTurn(root + "Models/Skybox/day/SkyBox.anm");
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    ASSERT_EQ(scene.LoadSkybox("day", 0), 1);
    ASSERT_NE(scene.skyboxHierarchy, nullptr);
    ASSERT_NE(scene.skyboxAnimation, nullptr);
    VnFrame *sky = VpClumpGetFrame(scene.skybox);
    EXPECT_NEAR(TurnOf(sky), 0.0f, 0.01f);
    ASSERT_EQ(scene.Update(nullptr, 1.0f), 1); // 0.2 s of the animation
    EXPECT_NEAR(TurnOf(sky), 18.0f, 0.05f);
    // The sky-box blend holds it while its hold time runs, and stops it
    // while its direction is cleared.
    scene.skyboxHoldTime = 0.5f;
    scene.Update(nullptr, 1.0f);
    EXPECT_NEAR(TurnOf(sky), 18.0f, 0.05f);
    scene.skyboxDirection = 0;
    scene.Update(nullptr, 1.0f);
    EXPECT_NEAR(TurnOf(sky), 18.0f, 0.05f);
    scene.skyboxDirection = 1;
    scene.Update(nullptr, 1.0f);
    EXPECT_NEAR(TurnOf(sky), 36.0f, 0.05f);
    // Past its end the animation starts again: 0.4 + 0.8 s is 0.2 s into
    // the second run.
    scene.Update(nullptr, 4.0f);
    EXPECT_NEAR(TurnOf(sky), 18.0f, 0.05f);
    scene.Update(nullptr, 1.0f);

    // Rendering moves the turned sky box to the camera and keeps its turn.
    VnFrame *eye = VnCameraGetFrame(scene.camera);
    VnFrameGetMatrix(eye)->pos = {3, 4, 5};
    VnMatrixUpdate(VnFrameGetMatrix(eye));
    VnFrameUpdateObjects(eye);
    ASSERT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_FLOAT_EQ(VnFrameGetWorldMatrix(sky)->pos.x, 3.0f);
    EXPECT_NEAR(TurnOf(sky), 36.0f, 0.05f);
}

TEST_F(AnimatedLevel, ASkyBoxWithoutHierarchyOrAnimationStandsStill)
{
    struct Case
    {
        const char *name;
        bool rigged, animation;
        const char *line;
    };
    const Case cases[] = {
        {"plain", false, true, "Could not find hierarchy plain"},
        {"bare", true, false, "Could not load Anim "},
    };
    for (const Case &c : cases)
    {
        const std::string folder = root + "Models/Skybox/" + c.name + "/";
        leveltest::WriteModel(folder + "SkyBox.dff", c.rigged ? Rigged() : leveltest::ModelSpec());
        if (c.animation)
            WriteTurn(folder + "SkyBox.anm");
        SCENE scene;
        ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
        ASSERT_EQ(scene.LoadSkybox(c.name, 0), 1) << c.name;
        EXPECT_EQ(scene.skyboxAnimation, nullptr) << c.name;
        EXPECT_TRUE(Logged(c.line)) << c.name;
        scene.Update(nullptr, 1.0f);
        EXPECT_NEAR(TurnOf(VpClumpGetFrame(scene.skybox)), 0.0f, 0.01f) << c.name;
    }
}

TEST_F(AnimatedLevel, CachedModelsReadTheirAnimationsOnceAndFreeThemWithTheCache)
{
    const std::string folder = root + "Models/Objects/";
    leveltest::WriteModel(folder + "lamp.dff", Rigged());
    WriteTurn(folder + "sway.anm");
    leveltest::WriteText(folder + "broken.anm", "not an animation");
    CachedModel *lamp = GetCachedModel("lamp");
    ASSERT_NE(lamp, nullptr);
    VtAnimAnimation *sway = GetCachedModelAnim(lamp, "sway.anm", 3);
    ASSERT_NE(sway, nullptr);
    EXPECT_EQ(sway->numFrames, 2);
    EXPECT_FLOAT_EQ(sway->duration, 1.0f);
    EXPECT_EQ(GetCachedModelAnim(lamp, "other.anm", 3), sway); // the slot keeps its first
    EXPECT_EQ(GetCachedModelAnim(lamp, "missing.anm", 4), nullptr);
    EXPECT_EQ(GetCachedModelAnim(lamp, "broken.anm", 5), nullptr);
    EXPECT_TRUE(Logged("Objects\\missing.anm"));
    EXPECT_TRUE(Logged("Objects\\broken.anm"));
    FreeModelCache(); // the leak checker sees the animations go
}

TEST_F(AnimatedLevel, AModeIsShownThroughItsScenesCamera)
{
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    modetest::Journal journal;
    modetest::RecordingMode withScene(&journal, "game", kModeActive, 0, manager);
    modetest::RecordingMode without(&journal, "menu", kModeActive, 0, manager);
    withScene.scene = &scene;
    EXPECT_EQ(ModeCamera(&withScene), scene.camera);
    EXPECT_EQ(ModeCamera(&without), nullptr);
    static VnCamera *s_other;
    s_other = scene.secondaryCamera;
    SetModeCameraFunction([](InteractionMode *) { return s_other; });
    EXPECT_EQ(ModeCamera(&without), s_other);
    SetModeCameraFunction(nullptr); // back to the scene's camera
    EXPECT_EQ(ModeCamera(&withScene), scene.camera);
    EXPECT_EQ(ModeCamera(&without), nullptr);
}
} // namespace
