// The sun: its direction from Level.dat or sun.dff, the sun frame, the
// three ambient lights and the sun's place each frame; the lens flare's
// fade, its rings' places, its visibility test and its start.
#include <cmath>

#include "tests/game/effects/lights_support.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using lighttest::Effects;
using lighttest::ExpectNear;
using particletest::Place;

class SunSetup : public Effects
{
  protected:
    void WriteDat(const std::string &text) { leveltest::WriteText(LevelPath("Level.dat"), text); }
    // A sun.dff whose root frame looks along `at`.
    void WriteSunModel(VnV3d at)
    {
        std::filesystem::create_directories(LevelPath("lights"));
        leveltest::WriteModel(LevelPath("lights/sun.dff"));
        VpClump *clump = LoadClump(LevelPath("lights/sun.dff").c_str());
        ASSERT_NE(clump, nullptr);
        VnMatrix *m = VnFrameGetMatrix(VpClumpGetFrame(clump));
        VnV3d right;
        effectvec::Normalise(effectvec::Cross({0, 1, 0}, at), &right);
        m->right = right;
        m->up = effectvec::Cross(at, right);
        m->at = at;
        VnMatrixUpdate(m);
        const leveltest::Bytes bytes = worldtest::Written(
            [&](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; });
        VpClumpDestroy(clump);
        leveltest::WriteFile(LevelPath("lights/sun.dff"), bytes);
    }
};

TEST_F(SunSetup, TheFlareDirectionComesFromCoronaAtOrItsDefaults)
{
    struct Case
    {
        const char *dat;
        VnV3d dir;
        const char *line;
    } cases[] = {
        {"[Sun]\nLensFlareOn=2\n", {0.7655f, 0.2767f, 0.5810f}, "Lensflare offset = 0.765"},
        {"[Sun]\nLensFlareOn=2\nCoronaAt.x=0\nCoronaAt.y=-1\nCoronaAt.z=0\n",
         {0, 1, 0},
         "Lensflare offset = "},
        // No direction at all, or no number: the defaults' direction.
        {"[Sun]\nLensFlareOn=2\nCoronaAt.x=0\nCoronaAt.y=0\nCoronaAt.z=0\n",
         {0.7655f, 0.2767f, 0.5810f},
         "Sun: CoronaAt has no direction, the default's is used"},
        {"[Sun]\nLensFlareOn=2\nCoronaAt.x=nan\n",
         {0.7655f, 0.2767f, 0.5810f},
         "Sun: [Sun] CoronaAt.x is not a number"},
    };
    for (const Case &c : cases)
    {
        WriteDat(c.dat);
        Start();
        Ignite();
        ExpectNear(TheSun->SunDir, c.dir, 1e-4f, c.dat);
        EXPECT_TRUE(Logged("***************  Using dat values for lens flare")) << c.dat;
        EXPECT_TRUE(Logged(c.line)) << c.dat;
        EXPECT_EQ(LensFlareOn, 1);
        EXPECT_EQ(TheSun->Ignited, 1);
        DestroySun();
        ParticleDestroyAll();
        scene.Destroy();
    }
}

TEST_F(SunSetup, AStraightUpOffsetStillGivesTheFrameARightVector)
{
    WriteDat("[Sun]\nLensFlareOn=0\nX Offset=0\nY Offset=1\nZ Offset=0\n");
    Start();
    Ignite();
    ExpectNear(TheSun->SunOffset, {0.00002f, 2, 0}, 1e-7f, "offset");
    ExpectNear(TheSun->SunDir, {0.00001f, 1, 0}, 1e-7f, "direction from the offset");
    const VnMatrix *m = VnFrameGetMatrix(TheSun->frame);
    ExpectNear(m->pos, {0.00002f, 2, 0}, 1e-7f, "frame");
    ExpectNear(m->at, {-0.00001f, -1, 0}, 1e-6f, "at");
    EXPECT_TRUE(std::isfinite(m->right.x) && std::isfinite(m->right.z));
    EXPECT_NEAR(effectvec::Length(m->right), 1.0f, 1e-5f);
    EXPECT_NEAR(effectvec::Dot(m->right, m->at), 0.0f, 1e-5f);
    EXPECT_NEAR(effectvec::Dot(m->up, m->at), 0.0f, 1e-5f);
    EXPECT_TRUE(Logged("Sunsetup right="));
    EXPECT_TRUE(Logged("Sunsetup up="));
    EXPECT_EQ(LensFlareOn, 0);
    EXPECT_NE(SunFrameMatrix(), nullptr);
}

TEST_F(SunSetup, AllZeroOffsetsTakeTheDefaultsDirection)
{
    WriteDat("[Sun]\nX Offset=0\nY Offset=0\nZ Offset=0\n");
    Start();
    Ignite();
    const float k = 1.0f / std::sqrt(3.0f);
    ExpectNear(TheSun->SunDir, {k, k, k}, 1e-5f, "direction");
    EXPECT_TRUE(Logged("Sun: the sun offset has no direction, the default's is used"));
    EXPECT_TRUE(effectvec::Finite(VnFrameGetMatrix(TheSun->frame)->right));
}

TEST_F(SunSetup, OtherFlareValuesTakeSunDffsFrameElseTheOffset)
{
    WriteDat("[Sun]\nLensFlareOn=1\nX Offset=0\nY Offset=3\nZ Offset=4\n");
    Start();
    Ignite();
    ExpectNear(TheSun->SunDir, {0, 0.6f, 0.8f}, 1e-5f, "without sun.dff");
    EXPECT_FALSE(Logged("Sun.dff detected.... "));
    EXPECT_TRUE(Logged("Looking for sun.dff at " + LevelFolder() + "lights\\sun.dff"));
    DestroySun();

    WriteSunModel({0, -0.6f, 0.8f});
    Ignite();
    EXPECT_TRUE(Logged("Sun.dff detected.... "));
    ExpectNear(TheSun->SunDir, {0, 0.6f, -0.8f}, 1e-5f, "with sun.dff");
    EXPECT_EQ(LensFlareOn, 1);
}

TEST_F(SunSetup, TheAmbientLightsTakeTheirColoursAndFlags)
{
    // The colour section of the third light is spelt either way.
    WriteDat("[Ambient]\nRed=0.25\nGreen=0.5\nBlue=0.75\n[AmbientDff]\nAmbientOn=1\nRed=0.1\n");
    leveltest::WriteFile(LevelPath("backdrop.bsp"), particletest::FloorAndRoof());
    Start(1);
    ASSERT_NE(scene.backdropWorld, nullptr);
    Ignite();
    struct Case
    {
        VpLight *light;
        VpWorld *world;
        VnRGBAReal colour;
        uint8_t flags;
    } cases[] = {{TheSun->Ambient, scene.world, {0.25f, 0.5f, 0.75f, 1.0f}, 2},
                 {TheSun->AmbientBD, scene.backdropWorld, {0.8f, 0.8f, 0.8f, 0.8f}, 3},
                 {TheSun->AmbientDff, scene.world, {0.1f, 1.0f, 1.0f, 1.0f}, 1}};
    for (const Case &c : cases)
    {
        ASSERT_NE(c.light, nullptr);
        EXPECT_EQ(VpLightGetType(c.light), vpLIGHTAMBIENT);
        EXPECT_EQ(VpLightGetFlags(c.light), c.flags);
        EXPECT_EQ(VpLightGetWorld(c.light), c.world);
        const VnRGBAReal *got = VpLightGetColor(c.light);
        EXPECT_FLOAT_EQ(got->red, c.colour.red);
        EXPECT_FLOAT_EQ(got->green, c.colour.green);
        EXPECT_FLOAT_EQ(got->blue, c.colour.blue);
        EXPECT_FLOAT_EQ(got->alpha, c.colour.alpha);
    }
    EXPECT_TRUE(Logged("Igniting Sun"));
    EXPECT_TRUE(Logged("Created Ambient BD"));
    EXPECT_TRUE(Logged("*************   CREATING AMBITENT DFF **********************"));
    DestroySun();
    EXPECT_EQ(TheSun, nullptr);
    EXPECT_EQ(SunFrameMatrix(), nullptr);
}

TEST_F(SunSetup, WithoutABackdropWorldThereIsNoBackdropLight)
{
    WriteDat("[AmbientBD]\nAmbientOn=1\n[Ambient]\nAmbientOn=0\n");
    Start(0);
    Ignite();
    EXPECT_EQ(TheSun->AmbientBD, nullptr);
    EXPECT_EQ(TheSun->Ambient, nullptr);
    EXPECT_NE(TheSun->AmbientDff, nullptr);
    EXPECT_TRUE(Logged("No AmbientBD"));
}

TEST_F(SunSetup, TheSunFrameFollowsTheTargetTowardTheSunAndTheCamera)
{
    WriteDat("[Sun]\nX Offset=0\nY Offset=1\nZ Offset=1\n");
    Start();
    Ignite();
    VnMatrix target;
    VnMatrixSetIdentity(&target);
    target.pos = {10, 0, 10};
    Place(camera, {10, 0, 0}); // straight behind the target along -z
    ASSERT_EQ(UpdateSun(&target, 0.1f), 1);
    const float k = 1.0f / std::sqrt(2.0f);
    VnV3d v;
    effectvec::Normalise({0, k, k - 0.4f}, &v);
    ExpectNear(VnFrameGetMatrix(TheSun->frame)->pos, {10, 2 * v.y, 10 + 2 * v.z}, 1e-5f, "behind");
    // A camera standing at the target: the sun's direction alone.
    Place(camera, {10, 0, 10});
    UpdateSun(&target, 0.1f);
    ExpectNear(VnFrameGetMatrix(TheSun->frame)->pos, {10, 2 * k, 10 + 2 * k}, 1e-5f,
               "at the target");
    EXPECT_EQ(UpdateSun(nullptr, 0.1f), 1);
}

class Flare : public SunSetup
{
  protected:
    void SetUp() override
    {
        SunSetup::SetUp();
        if (HasFatalFailure())
            return;
        WriteDat("[Sun]\nLensFlareOn=2\n");
        Start();
        Ignite();
        rings = TheSunRings;
        ASSERT_EQ(LensFlareOn, 1);
        ASSERT_EQ(rings->rings.count, 8);
    }
    void Step(float dt) { ParticleUpdateAll(&scene, dt); }
    SunRings *rings = nullptr;
};

TEST_F(Flare, ItFadesInOverHalfASecondAndOutOverAThird)
{
    Look(TheSun->SunDir); // straight at the sun: in front of the far plane
    // Each step judges the flare at the clock before its own dt is added.
    Step(0.25f);
    EXPECT_EQ(rings->Shown, 1);
    EXPECT_FLOAT_EQ(rings->Intensity, 0.0f);
    Step(0.25f);
    EXPECT_NEAR(rings->Intensity, 0.5f, 1e-5f);
    Step(0.15f);
    EXPECT_FLOAT_EQ(rings->Intensity, 1.0f);
    // Behind the camera: 0.15 s after the sun was last seen, then 0.3 s.
    Look(effectvec::Scale(TheSun->SunDir, -1.0f));
    Step(0.1501f);
    EXPECT_NEAR(rings->Intensity, 0.5f, 1e-4f);
    EXPECT_EQ(rings->Shown, 1);
    Step(0.125f);
    EXPECT_FLOAT_EQ(rings->Intensity, 0.0f);
    EXPECT_EQ(rings->Shown, 0);
    // Back in view it fades in again from nothing.
    Look(TheSun->SunDir);
    Step(0.125f);
    Step(0.125f);
    EXPECT_NEAR(rings->Intensity, 0.25f, 1e-4f);
}

// A sun seen for a moment does not flash: the fade-out starts from the
// intensity the flare had reached, and a flare still fading out fades in
// again from where it stands.
TEST_F(Flare, AGlimpseOfTheSunFadesFromWhereTheFlareStood)
{
    Look(TheSun->SunDir);
    Step(0.1f); // seen from now: intensity 0 at this step
    Step(0.1f); // 0.2 of the fade-in
    EXPECT_NEAR(rings->Intensity, 0.2f, 1e-5f);
    Look(effectvec::Scale(TheSun->SunDir, -1.0f));
    Step(0.15f); // last seen 0.1 s ago: two thirds of 0.2, not of 1
    EXPECT_NEAR(rings->Intensity, 0.2f * (1.0f - 0.1f / 0.3f), 1e-5f);
    Step(0.05f); // last seen 0.25 s ago
    const float fading = rings->Intensity;
    EXPECT_NEAR(fading, 0.2f * (1.0f - 0.25f / 0.3f), 1e-5f);
    // Seen again: it goes on from that intensity, 0.1 of the fade-in more
    // after 0.05 s.
    Look(TheSun->SunDir);
    Step(0.05f);
    EXPECT_NEAR(rings->Intensity, fading, 1e-5f);
    Step(0.05f);
    EXPECT_NEAR(rings->Intensity, fading + 0.1f, 1e-5f);
}

TEST_F(Flare, TheRingsLieOnTheLineFromTheSunThroughTheCentre)
{
    // The sun a quarter of the way across and down the 800 x 600 screen.
    const VnV2d w = scene.camera->viewWindow;
    VnV3d d = effectvec::Add(effectvec::Add({0, 0, 1}, {0.5f * w.x, 0, 0}), {0, 0.5f * w.y, 0});
    effectvec::Normalise(d, &d);
    Look({0, 0, 1});
    ASSERT_EQ(rings->Emit13(&d), 1);
    ASSERT_EQ(rings->rings.count, 8); // a second start does not double them
    Step(0.05f);
    ASSERT_EQ(rings->Shown, 1);
    EXPECT_NEAR(rings->sunX, 200.0f, 0.01f);
    EXPECT_NEAR(rings->sunY, 150.0f, 0.01f);
    const FlareRing *centre = rings->rings.data[0], *third = rings->rings.data[3],
                    *last = rings->rings.data[7];
    EXPECT_FLOAT_EQ(centre->x, 400.0f);
    EXPECT_FLOAT_EQ(centre->y, 300.0f);
    EXPECT_FLOAT_EQ(centre->size, 1400.0f);
    EXPECT_EQ(centre->alpha, 62);
    EXPECT_NEAR(third->x, 320.0f, 0.01f);
    EXPECT_NEAR(third->y, 240.0f, 0.01f);
    EXPECT_NEAR(last->x, 200.0f + 400.0f * 0.57f, 0.01f);
    EXPECT_EQ(last->blue, 255);
}

TEST_F(Flare, AWallOfTheWorldOrTheBackdropHidesTheSun)
{
    // Under the roof the line to the sun meets it.
    Place(camera, {20, 5, 20});
    Look(TheSun->SunDir);
    const VnV3d at = CameraMatrix()->pos;
    const VnV3d sun = effectvec::Add(at, rings->offset);
    EXPECT_TRUE(rings->SunHidden(at, sun));
    Step(0.1f);
    EXPECT_EQ(rings->Shown, 0);
    // In the open it is seen; a backdrop world in the way hides it again.
    Place(camera, {-20, 5, -20});
    EXPECT_FALSE(
        rings->SunHidden(CameraMatrix()->pos, effectvec::Add(CameraMatrix()->pos, rings->offset)));
    leveltest::WriteFile(LevelPath("backdrop.bsp"), particletest::FloorAndRoof());
    WorldFileResult result;
    VpWorld *backdrop = LoadWorldFile(LevelPath("backdrop.bsp").c_str(), &result);
    ASSERT_NE(backdrop, nullptr);
    GiveCameraCollisionTrees(backdrop); // as a backdrop written with its collision
    scene.backdropWorld = backdrop;
    Place(camera, {20, 5, 20});
    VpWorld *world = scene.world;
    scene.world = nullptr; // only the backdrop's roof is in the way now
    EXPECT_TRUE(
        rings->SunHidden(CameraMatrix()->pos, effectvec::Add(CameraMatrix()->pos, rings->offset)));
    scene.world = world;
    scene.backdropWorld = nullptr;
    VpWorldDestroy(backdrop);
}

TEST_F(Flare, TheSpriteStandsInsideTheFarClipAndTheRingsDrawOnlyWhileShown)
{
    EXPECT_NEAR(effectvec::Length(rings->offset), 0.95f * 300.0f, 1e-3f);
    ASSERT_EQ(rings->live.count, 1);
    EXPECT_FLOAT_EQ(rings->live.data[0]->size, 0.16f * 300.0f);
    Look(TheSun->SunDir);
    Step(0.1f);
    EXPECT_EQ(rings->Shown, 1);
    EXPECT_EQ(RenderEffects(), 1);
}

TEST_F(SunSetup, WithoutItsTexturesTheFlareDoesNotStart)
{
    std::filesystem::remove(root + "Textures/particles/sunring.png");
    WriteDat("[Sun]\nLensFlareOn=2\n");
    Start();
    Ignite();
    EXPECT_EQ(LensFlareOn, 0);
    EXPECT_TRUE(Logged("SunRings: no texture sunring, no lens flare"));
    EXPECT_TRUE(Logged("SunRings: the lens flare cannot start"));
    EXPECT_EQ(ParticleUpdateAll(&scene, 0.1f), 1);
    EXPECT_EQ(RenderEffects(), 1);
}
} // namespace
