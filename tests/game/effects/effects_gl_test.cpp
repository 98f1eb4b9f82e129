// Coronas, shadows, rain and hydrant spray on the OpenGL backend (headless
// llvmpipe), read back: a red beacon 30 ahead over black is a 40 px square
// of (102, 6, 6) at its projection; a box shadow leaves 0.247 of the ground
// under its middle; a dynamic shadow darkens the ground under the
// silhouette by 128/255 of what its raster holds there, and leaves the
// ground beside it alone; rain streaks and a knocked hydrant's spray show
// against the black sky, and nothing does before they start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "effects/Coronas.h"
#include "effects/EffectHooks.h"
#include "effects/LevelEmitters.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/Shadows.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/framework/scene_gl_support.h"
#include "tests/vnsdk/collision_world.h"
#include "tools/sample_box.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using worldgltest::Rgb;

constexpr int kGround = 200;

class EffectsGl : public leveltest::SceneOnGl
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        WriteTextures();
        FillEffectHooks(Hooks());
        StartScene("[Camera0]\nFoV.y=1\n", 1, 0);
        if (HasFatalFailure())
            return;
        UseGroundWorld();
        VnImageSetPath((root + "Textures/particles/").c_str());
        ASSERT_EQ(ParticleSetup(&scene), 1);
        ASSERT_NE(TheCoronas, nullptr);
        ASSERT_EQ(CreateShadows(&scene), 1);
        scene.effectsShown = 1;
    }
    void TearDown() override
    {
        for (VpClump *c : clumps)
        {
            EffectsForgetOwner(c);
            VpClumpDestroy(c);
        }
        DestroyShadows();
        ParticleDestroyAll();
        ResetVehicleEffects();
        for (ParticleCompanion &c : ParticleCompanions)
            c = {};
        SceneWithCameras::TearDown();
    }
    // The corona texture (white in its middle), its mask and the box
    // shadow's (black, opaque in its middle) as the game's data has them.
    void WriteTextures()
    {
        ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
        std::filesystem::create_directories(root + "Textures/particles");
        struct File
        {
            const char *name;
            uint8_t grey, alpha;
        };
        for (const File &f : {File{"corona", 255, 255}, File{"coronam", 255, 255}, File{"shadowrect", 0, 255}})
        {
            VnImage *image = VnImageCreate(8, 8, 32);
            ASSERT_TRUE(image && VnImageAllocatePixels(image));
            for (int i = 0; i < 64; ++i)
            {
                VnRGBA *px = reinterpret_cast<VnRGBA *>(image->pixels) + i;
                *px = {f.grey, f.grey, f.grey, f.alpha};
            }
            ASSERT_NE(VtPNGImageWrite(image, (root + "Textures/particles/" + f.name + ".png").c_str()), nullptr);
            VnImageDestroy(image);
        }
    }
    // A prelit grey ground at y = 0 over -50..50 with its collision trees.
    void UseGroundWorld()
    {
        const float boxMax[3] = {50, 20, 50}, boxMin[3] = {-50, 0, -50};
        const float v[] = {-50, 0, -50, 50, 0, -50, 50, 0, 50, -50, 0, 50};
        const Rgb grey = {kGround, kGround, kGround};
        const Rgb colours[4] = {grey, grey, grey, grey};
        const LevelWorldTriangle t[] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
        UsePrelitWorld(boxMax, boxMin, v, 4, t, 2, colours, true);
    }
    // A clump of one box atomic (half-size h, its geometry's user data the
    // strings), out of the world.
    VpClump *BoxClump(VnV3d at, float h, const std::vector<std::string> &strings)
    {
        VpClump *clump = VpClumpCreate();
        VnFrame *root = VnFrameCreate();
        VpClumpSetFrame(clump, root);
        std::vector<colltest::Tri> tris;
        const VnV3d c[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                            {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
        for (const auto &f : faces)
        {
            tris.push_back({{c[f[0]], c[f[1]], c[f[2]]}});
            tris.push_back({{c[f[0]], c[f[2]], c[f[3]]}});
        }
        for (int k = 0; k < 2; ++k)
        {
            VnFrame *f = VnFrameCreate();
            VnFrameAddChild(root, f);
            // A white material and its mesh header, so that it draws.
            VpGeometry *g = colltest::GeometryOf(tris);
            VpMaterial *white = VpMaterialCreate();
            VpMaterialListAppendMaterial(&g->matList, white);
            VpMaterialDestroy(white);
            QvFinishGeometry(g);
            if (k == 0 && !strings.empty())
            {
                const VnInt32 i = VpUserDataAddArray(vpUSERDATAGEOMETRY, g, "user", vpUSERDATASTRING,
                                                     VnInt32(strings.size()));
                for (size_t s = 0; s < strings.size(); ++s)
                    VpUserDataArraySetString(VpUserDataGetArray(vpUSERDATAGEOMETRY, g, i), VnInt32(s),
                                             strings[s].c_str());
            }
            VpAtomic *a = VpAtomicCreate();
            VpAtomicSetFrame(a, f);
            VpAtomicSetGeometry(a, g, 0);
            VpGeometryDestroy(g);
            VpAtomicSetFlags(a, vpATOMICRENDER);
            VpClumpAddAtomic(clump, a);
        }
        Place(root, {0, 1, 0}, {0, 0, 1}, at);
        clumps.push_back(clump);
        return clump;
    }
    // One frame: the world, the shadows, the coronas.
    void Frame(bool shadows)
    {
        VnRGBA black = {0, 0, 0, 255};
        if (shadows)
            UpdateShadows(nullptr);
        UpdateCoronas(1.0f / 30.0f);
        VnCameraClear(scene.camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        ASSERT_NE(VnCameraBeginUpdate(scene.camera), nullptr);
        VpWorldRender(scene.world);
        if (shadows)
            RenderShadows();
        TheCoronas->Render();
        VnCameraEndUpdate(scene.camera);
    }

    // The particles after `periods` emission periods, drawn over the black
    // clear: the world (below the horizon) and every effect.
    void ParticleFrames(int periods)
    {
        for (int p = 0; p < periods; ++p)
            for (int i = 0; i < 10; ++i)
            {
                ParticleUpdateAll(&scene, 0.05f);
                if (ParticleEmissionTick())
                    break;
            }
        VnRGBA black = {0, 0, 0, 255};
        VnCameraClear(scene.camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        ASSERT_NE(VnCameraBeginUpdate(scene.camera), nullptr);
        VpWorldRender(scene.world);
        RenderEffects();
        VnCameraEndUpdate(scene.camera);
    }
    // The lit pixels of the picture's upper half (the sky, black without
    // effects), and the brightest of them.
    int LitSky(Rgb *brightest)
    {
        int n = 0;
        *brightest = {0, 0, 0};
        VnRaster *fb = scene.camera->frameBuffer;
        const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
        if (!pixels)
            return -1;
        for (int y = 0; y < Height() / 2 - 2; ++y)
            for (int x = 0; x < Width(); ++x)
            {
                const Rgb p = worldgltest::PixelAt(fb, pixels, x, y);
                if (p.r + p.g + p.b > 30)
                    ++n;
                if (p.r + p.g + p.b > brightest->r + brightest->g + brightest->b)
                    *brightest = p;
            }
        VnRasterUnlock(fb);
        return n;
    }

    std::vector<VpClump *> clumps;
};

TEST_F(EffectsGl, ARedBeaconThirtyAheadIsAFortyPixelSquareOverBlack)
{
    // Looking level along +z over the ground's edge, the beacon 30 ahead
    // at the camera's height: the middle of the picture.
    Place(VnCameraGetFrame(scene.camera), {0, 1, 0}, {0, 0, 1}, {0, 5, 0});
    LampRecord lamps;
    lamps.redBeacon = 1;
    VpClump *car = BoxClump({0, 5, 30}, 0.1f, {"redcorona", "0", "0"});
    ASSERT_EQ(CoronaCreate(car, &lamps), 1);
    ASSERT_EQ(TheCoronas->ObjectCoronas.count, 1);
    Frame(false);
    ASSERT_EQ(TheCoronas->ObjectCoronas.data[0]->Visible, 1);
    EXPECT_NEAR(TheCoronas->ObjectCoronas.data[0]->Fade, 0.4f, 1e-4f);
    const int cx = Width() / 2, cy = Height() / 2;
    worldgltest::ExpectNear(At(cx, cy), {102, 6, 6}, Tolerance());
    for (int d : {-18, 18})
    {
        worldgltest::ExpectNear(At(cx + d, cy), {102, 6, 6}, Tolerance());
        worldgltest::ExpectNear(At(cx, cy + d), {102, 6, 6}, Tolerance());
    }
    for (int d : {-22, 22})
    {
        worldgltest::ExpectNear(At(cx + d, cy - 10), {0, 0, 0}, Tolerance());
        worldgltest::ExpectNear(At(cx, cy - 22), {0, 0, 0}, Tolerance());
    }
}

TEST_F(EffectsGl, ABoxShadowLeavesAQuarterOfTheGroundUnderItsMiddle)
{
    // From above: the box stands on the ground in the middle of the view.
    Place(VnCameraGetFrame(scene.camera), {0, 0, 1}, {0, -1, 0}, {0, 20, 0});
    VpClump *box = BoxClump({0, 1, 0}, 1.0f, {});
    const float extent[2][3] = {{3, 1, 3}, {-3, -1, -3}};
    ASSERT_EQ(AddBoxShadow(box, extent, nullptr, 1.0f), 1);
    Frame(true);
    ASSERT_EQ(TheShadows->ShadowList.data[0]->VisibleNow, 1);
    EXPECT_EQ(TheShadows->BoxQuads, 1);
    const int cx = Width() / 2, cy = Height() / 2;
    const int shaded = int(std::lround(kGround * (1.0 - 192.0 / 255.0)));
    worldgltest::ExpectNear(At(cx, cy), {shaded, shaded, shaded}, 3);
    worldgltest::ExpectNear(At(5, 5), {kGround, kGround, kGround}, Tolerance());
}

TEST_F(EffectsGl, ADynamicShadowDarkensTheGroundByWhatItsRasterHolds)
{
    Place(VnCameraGetFrame(scene.camera), {0, 0, 1}, {0, -1, 0}, {0, 20, 0});
    // The box is not in the world: only its shadow is drawn.
    VpClump *box = BoxClump({0, 2, 0}, 1.0f, {});
    ASSERT_EQ(AddDynamicShadow(box, nullptr, 1.0f), 1);
    ShadowRecord *r = TheShadows->ShadowList.data[0];
    Frame(true);
    ASSERT_EQ(r->VisibleNow, 1);
    EXPECT_GT(TheShadows->trianglesLast, 0);
    // The texel of the record's raster under the screen's middle: the
    // ground point (0, 0, 0) through the shadow camera's projection.
    VnMatrix inverse;
    VnMatrixInvert(&inverse, &r->CameraMatrix);
    VnV3d q;
    const VnV3d ground = {0, 0.005f, 0};
    VnV3dTransformPoint(&q, &ground, &inverse);
    const float u = 0.5f - 0.5f * q.x / r->ViewWindow, v = 0.5f - 0.5f * q.y / r->ViewWindow;
    const VnUInt8 *texels = VnRasterLock(r->Raster, 0, vnRASTERLOCKREAD);
    ASSERT_NE(texels, nullptr);
    const Rgb s = worldgltest::PixelAt(r->Raster, texels, int(u * 128.0f), int(v * 128.0f));
    VnRasterUnlock(r->Raster);
    ASSERT_GT(s.r, 128) << "the silhouette is white in its raster";
    const int want = int(std::lround(kGround * (1.0 - 128.0 / 255.0 * s.r / 255.0)));
    const int cx = Width() / 2, cy = Height() / 2;
    worldgltest::ExpectNear(At(cx, cy), {want, want, want}, 4);
    // Beside the silhouette the ground is as it was.
    worldgltest::ExpectNear(At(5, 5), {kGround, kGround, kGround}, Tolerance());
}

TEST_F(EffectsGl, RainStreaksFallGreyAgainstTheSkyOnceTheRainStarts)
{
    // Level along +z at 5 above the ground: the rain's box, 12 ahead and
    // 10 above, fills the sky of the picture.
    Place(VnCameraGetFrame(scene.camera), {0, 1, 0}, {0, 0, 1}, {0, 5, 0});
    Rgb brightest;
    ParticleFrames(2);
    EXPECT_EQ(LitSky(&brightest), 0) << "no rain before it starts";
    scene.fadeLevel = 1.0f;
    StartRain(&scene);
    ParticleFrames(2);
    EXPECT_GT(LitSky(&brightest), 20);
    // Grey streaks: 192 at their ends' alpha of 128 at the most over black.
    EXPECT_NEAR(brightest.r, 96, 3);
    EXPECT_NEAR(brightest.b, brightest.r, 3);
}

TEST_F(EffectsGl, AKnockedHydrantSpraysWaterAgainstTheSkyAndAStandingOneDoesNot)
{
    // The hydrant 10 ahead at the ground; the camera 1 above it, level:
    // its spray rises into the black sky of the picture's upper half.
    Place(VnCameraGetFrame(scene.camera), {0, 1, 0}, {0, 0, 1}, {0, 1, 0});
    OBJECT hydrant(&scene);
    hydrant.shown = 1;
    VnFrame *f = VnFrameCreate();
    Place(f, {0, 1, 0}, {0, 0, 1}, {0, 0.5f, 10});
    VpAtomic *tagged = VpAtomicCreate();
    VpAtomicSetFrame(tagged, f);
    AddLevelEmitter(38, tagged, &hydrant, 0);
    Rgb brightest;
    ParticleFrames(4);
    EXPECT_EQ(LitSky(&brightest), 0) << "a standing hydrant does not spray";
    hydrant.hitFlag = 1;
    ParticleFrames(6);
    EXPECT_GT(LitSky(&brightest), 20);
    // The spray's colour (220, 220, 230): blue a little above red.
    EXPECT_GT(brightest.r, 40);
    EXPECT_GE(brightest.b, brightest.r);
    EffectsForgetOwner(&hydrant);
    VpAtomicDestroy(tagged);
    VnFrameDestroy(f);
}
} // namespace
