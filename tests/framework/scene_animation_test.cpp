// The scene on the animation toolkit: the sky box's hierarchy plays its
// animation, cached models read their animations, and a mode is drawn into
// its scene's camera.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "framework/ModelCache.h"
#include "tests/framework/level_support.h"
#include "tests/framework/mode_support.h"
#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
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

// Skinned figures on a device with vertex shaders (the bones go up as
// constants) and on one without (the vertices are blended on the CPU).
class SkinnedActors : public AnimatedLevel, public ::testing::WithParamInterface<bool>
{
  protected:
    void Configure(D3d9RecordConfig &c) override
    {
        if (!GetParam())
            c.adapters[0].caps.VertexShaderVersion = 0;
    }
    // Where vertex 0 of `g`, on the one bone, was drawn along x after the
    // last draw.
    static float DrawnX(const VpGeometry *g)
    {
        const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(g->repEntry);
        if (!VpSkinGeometryGetSkin(g)->hardwareSkinning)
        {
            const worldtest::Bytes bytes = worldtest::StreamBytes(h, 0);
            float x = NAN;
            if (bytes.size() >= 4)
                std::memcpy(&x, bytes.data(), 4);
            return x;
        }
        // The bone's first row ends in its move along x.
        float rows[12] = {NAN};
        for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
        {
            const VpD3D9VertexShaderCacheEntry *e = _vpD3D9VertexShaderCacheGetEntry(i);
            if (VpD3D9VSField(e->descriptor, vpD3D9VSWEIGHTSHIFT, 3) != 0 &&
                FAILED(_vnD3D9Device->GetVertexShaderConstantF(e->registers.bones, rows, 3)))
                return NAN;
        }
        return g->morphTarget[0].verts[0].x + rows[3];
    }
};

TEST_P(SkinnedActors, ClonesInstancedAheadStillMoveTheirVerticesAfterTheArenaDropsTheirData)
{
    // The driver and two clones of it (each instanced ahead of rendering),
    // sharing one skinned geometry.
    const std::string folder = root + "Models/Actors/driver/";
    leveltest::ModelSpec spec = Rigged();
    spec.skinned = true;
    leveltest::WriteModel(folder + "driver.dff", spec);
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    {
        ACTOR figures[3] = {ACTOR(&scene), ACTOR(&scene), ACTOR(&scene)};
        ASSERT_EQ(figures[0].Create(folder.c_str(), "driver.dff", 0), 1);
        ASSERT_EQ(figures[1].CreateFromClone(folder.c_str(), figures[0].clump), 1);
        ASSERT_EQ(figures[2].CreateFromClone(folder.c_str(), figures[0].clump), 1);
        VpAtomic *atoms[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            VpClumpForAllAtomics(
                figures[i].clump, [](VpAtomic *a, void *d) { return *static_cast<VpAtomic **>(d) = a; }, &atoms[i]);
            ASSERT_NE(atoms[i], nullptr);
            ASSERT_NE(figures[i].hierarchy, nullptr);
            ASSERT_EQ(VpSkinAtomicGetHAnimHierarchy(atoms[i]), figures[i].hierarchy);
        }
        VpGeometry *g = atoms[0]->geometry;
        ASSERT_EQ(atoms[2]->geometry, g);
        ASSERT_NE(g->flags & vpGEOMETRYNATIVE, 0u); // instanced ahead
        const float rest = g->morphTarget[0].verts[0].x;
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass);
            // A full arena lets the instanced data go.
            VnResourcesEmptyArena();
            ASSERT_EQ(g->repEntry, nullptr);
            ++vnInstance->renderFrame;
            for (int i = 0; i < 3; ++i)
            {
                // Each figure's node somewhere else: its vertices follow.
                const float x = 1.0f + i + 10.0f * pass;
                figures[i].hierarchy->pMatrixArray[0] = animtest::Translation(x, 0, 0);
                ASSERT_NE(VpAtomicRender(atoms[i]), nullptr);
                ASSERT_NE(g->repEntry, nullptr) << i;
                EXPECT_EQ(VpSkinGeometryGetSkin(g)->hardwareSkinning, GetParam() ? 1u : 0u);
                EXPECT_FLOAT_EQ(DrawnX(g), rest + x) << i;
            }
        }
    }
    scene.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Devices, SkinnedActors, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Shaders" : "CPU"; });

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
