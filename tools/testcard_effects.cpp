// The test card's effects scene: the particle system on an empty world, the
// camera at the origin looking along +z (view window 0.5 over 800 x 600), and
// one tyre-smoke puff emitted by a wheel standing at (0, 0.35, 10) that has
// not moved, stepped once with no time passing. The puff (half-edge 0.5, so
// 40 pixels at 10 units) is a disc centred on the view; its life and alpha
// are printed, so that its centre pixel can be checked against them. Left
// of it, over a black square, a police car's red beacon (facing 0, its
// switch on) stands 30 units ahead: a 40 px corona at 40% of its colour,
// since coronas fade to 0.4 at 30 units. The kinds' textures are written by
// the data generator into a scratch folder.
//
// The stamp scene instead hands a result stamp of 16 vertical colour bars
// (256 x 128, bar b over u b/16 .. (b + 1)/16) to the stamp shatter, with
// the near clip at 0.5 so that the whole picture is on the screen, and
// steps it once with no time passing: every tile hangs still where its
// strip of the picture was. It prints where each strip's upper tile is
// centred on the screen and the bar it shows there (strip r shows bar
// 15 - r: the strips run against the camera's right axis).
//
// The decals scene stands a world of a floor 2 units below the camera and
// a small wall 5 units ahead on its right, written by the level's world
// writer with collision trees built; the world itself is not drawn, the
// picture is the floor's grey (128) everywhere. A blast 1 unit above the
// floor 10 units ahead lays a scorch there (half-edge 2.5), and a red shot
// straight ahead into the wall an impact decal of size 0.1 (colour 192,
// 0, 0). The corners each decal was laid at are printed.
#include "tools/testcard_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "effects/Coronas.h"
#include "effects/DecalParticle.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/StampShatterParticle.h"
#include "framework/OverlayQuad.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "platform/win/winapi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tools/painted_image.h"
#include "tools/qvdata/qvdata.h"
#include "tools/sample_box.h"
#include "tools/testcard_camera.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

struct SceneEffects
{
    std::string folder;
    VnFrame *cameraFrame = nullptr;
    VnFrame *wheel = nullptr;
    VpWorld *world = nullptr;
    SCENE *scene = nullptr;
    VpClump *beacon = nullptr;
    VnRaster *stamp = nullptr;
    LampRecord lamps;
    bool greyGround = false;
};

namespace
{
// Where the beacon stands and where it shows: 30 units from the camera, a
// quarter of its depth to the left, which the view window (0.5 across 800
// pixels) puts at x 200.
const float kBeaconDepth = 30.0f / std::sqrt(1.0625f);
const VnV3d kBeaconAt = {0.25f * kBeaconDepth, 0, kBeaconDepth};
constexpr float kBlackLeft = 140, kBlackTop = 240, kBlackSize = 120;

// A clump of two unit-box atomics on frames of their own at its root; one
// geometry names it a red corona, as a police car's beacon atomic does. The
// clump lists the atomic added last first: that one is the body, never read
// for lamps.
VpClump *BeaconClump()
{
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    if (!clump || !root)
        return clump;
    VpClumpSetFrame(clump, root);
    for (int k = 0; k < 2; ++k)
    {
        VpMaterial *white = VpMaterialCreate();
        VpGeometry *g = QvMakeUnitBox(vpGEOMETRYPOSITIONS, white, white);
        VpMaterialDestroy(white);
        VpAtomic *a = VpAtomicCreate();
        VnFrame *f = VnFrameCreate();
        if (!g || !a || !f)
            return clump;
        const char *const strings[3] = {k == 0 ? "redcorona" : "body", "0", "0"};
        const VnInt32 i = VpUserDataAddArray(vpUSERDATAGEOMETRY, g, "user", vpUSERDATASTRING, 3);
        for (int n = 0; n < 3; ++n)
            VpUserDataArraySetString(VpUserDataGetArray(vpUSERDATAGEOMETRY, g, i), n, strings[n]);
        VnFrameAddChild(root, f);
        VpAtomicSetFrame(a, f);
        VpAtomicSetGeometry(a, g, 0);
        VpGeometryDestroy(g);
        VpClumpAddAtomic(clump, a);
    }
    VnMatrix *m = VnFrameGetMatrix(root);
    m->pos = kBeaconAt;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(root);
    return clump;
}
// Bar b's colour.
VnRGBA BarColour(int b) { return {VnUInt8(b * 17), VnUInt8(255 - b * 17), VnUInt8((b * 97) % 256), 255}; }

constexpr float kStampNearClip = 0.5f;

// The stamp's picture, 256 x 128, its bars side by side.
VnRaster *StampRaster()
{
    constexpr int kWidth = 256, kHeight = 128;
    VnImage *image = QvPaintedImage(kWidth, kHeight, [](int x, int) { return BarColour(x / 16); });
    if (!image)
        return nullptr;
    VnRaster *raster = VnRasterCreate(kWidth, kHeight, 32, vnRASTERTYPETEXTURE);
    if (raster && !VnRasterSetFromImage(raster, image))
    {
        VnRasterDestroy(raster);
        raster = nullptr;
    }
    VnImageDestroy(image);
    return raster;
}

// Shatters the stamp and prints where each strip's upper tile shows: the
// camera stands at the origin looking along +z, the view window 0.5 across
// 800 pixels, so a point (x, y, z) shows at 400 - 800 x / z, 300 - 800 y / z.
void ShatterStamp(SceneEffects *s, VnCamera *camera)
{
    VnCameraSetNearClipPlane(camera, kStampNearClip);
    s->stamp = StampRaster();
    if (!s->stamp || ParticleKindAt(15)->Emit17(s->stamp) != 1)
    {
        std::printf("qvtestcard: no stamp\n");
        return;
    }
    ParticleUpdateAll(s->scene, 0.0f);
    const Particle *k = ParticleKindAt(15);
    for (int i = 0; i < k->live.count; i += 2)
    {
        const VnV3d &p = k->live.data[i]->position;
        const int strip = i / 2, bar = 15 - strip;
        const VnRGBA c = BarColour(bar);
        std::printf("qvtestcard: stamp strip %d at %ld,%ld bar %d colour %d %d %d\n", strip,
                    std::lround(400.0f - 800.0f * p.x / p.z), std::lround(300.0f - 800.0f * p.y / p.z), bar,
                    int(c.red), int(c.green), int(c.blue));
    }
}
// The decals' world: the floor at y -2 over x -20..20 and z 1..40, facing
// up, and the wall at z 5 over x -2.5..-1 and y -0.5..1, facing the
// camera (x shows at 400 - 800 x / z, so the wall is on the right).
constexpr float kFloorY = -2.0f, kWallZ = 5.0f;
const VnV3d kBlastAt = {0, kFloorY + 1.0f, 10};
const VnV3d kShotFrom = {-1.75f, 0.25f, kWallZ - 1.0f}, kShotDirection = {0, 0, 1};

VpWorldSector *BuildTree(VpWorldSector *sector, void *)
{
    VpCollisionWorldSectorBuildData(sector, 4);
    return sector;
}

VpWorld *DecalWorld()
{
    const float v[] = {-20, kFloorY, 1,  20,    kFloorY, 1, 20,     kFloorY, 40, -20, kFloorY, 40,
                       -2.5f, -0.5f, kWallZ, -1, -0.5f, kWallZ, -1, 1, kWallZ, -2.5f, 1, kWallZ};
    const LevelWorldTriangle t[] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{4, 6, 5}, 0}, {{4, 7, 6}, 0}};
    const uint8_t grey[1][4] = {{128, 128, 128, 255}};
    LevelWorldSpec spec = {};
    const float boxMax[3] = {20, 2, 40}, boxMin[3] = {-20, kFloorY, 1};
    std::copy(boxMax, boxMax + 3, spec.boxMax);
    std::copy(boxMin, boxMin + 3, spec.boxMin);
    spec.vertices = v;
    spec.vertexCount = 8;
    spec.triangles = t;
    spec.triangleCount = 4;
    spec.materialColours = grey;
    spec.materialCount = 1;
    std::vector<uint8_t> bytes = MemoryStreamBytes(
        [](VnStream *s, const void *user) { return WriteLevelWorld(s, static_cast<const LevelWorldSpec *>(user)) != 0; },
        &spec);
    VnMemory m = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = bytes.empty() ? nullptr : VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VpWorld *world = s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    if (world)
        VpWorldForAllWorldSectors(world, BuildTree, nullptr);
    return world;
}

void PrintCorners(const char *what, int kind)
{
    const DecalParticle *d = dynamic_cast<const DecalParticle *>(ParticleKindAt(kind));
    if (!d || d->decals.count != 1)
    {
        std::printf("qvtestcard: no %s decal\n", what);
        return;
    }
    const DecalRecord *r = d->decals.data[0];
    std::printf("qvtestcard: %s decal", what);
    for (const VnV3d *c : {&r->aPlus, &r->aMinus, &r->bPlus, &r->bMinus})
        std::printf(" %.4f %.4f %.4f", double(c->x), double(c->y), double(c->z));
    std::printf("\n");
}

// Lays both decals on the decal world and prints their corners.
void LayDecals(SceneEffects *s)
{
    ParticleKindAt(27)->Emit13(&kBlastAt);
    const VnRGBA red = {192, 0, 0, 255};
    ParticleKindAt(28)->Emit0(&kShotDirection, &kShotFrom, &red, 0.1f);
    ParticleUpdateAll(s->scene, 0.0f);
    PrintCorners("scorch", 27);
    PrintCorners("impact", 28);
}
} // namespace

bool EffectsSceneAttach() { return VpWorldPluginAttach() && VpCollisionPluginAttach() && VpUserDataPluginAttach(); }

SceneEffects *OpenSceneEffects(VnCamera *camera, EffectsShow show)
{
    SceneEffects *s = new SceneEffects();
    char pattern[] = "/tmp/qvtestcardfxXXXXXX";
    if (!mkdtemp(pattern))
        return s;
    s->folder = pattern;
    qvdata::Tree tree;
    tree.root = s->folder;
    if (!VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite) || !qvdata::WriteParticleTextures(tree))
        return s;
    VnImageSetPath((s->folder + "/Data/Textures/particles/").c_str());

    s->cameraFrame = VnFrameCreate();
    s->wheel = VnFrameCreate();
    const float boxMax[3] = {100, 100, 100}, boxMin[3] = {-100, -100, -100};
    s->world = show == EffectsShow::Decals ? DecalWorld() : CreateEmptyWorld(boxMax, boxMin);
    if (!s->cameraFrame || !s->wheel || !s->world)
        return s;
    AimTestCardCamera(camera, s->cameraFrame, 100);
    VpWorldAddCamera(s->world, camera);
    s->scene = new SCENE();
    s->scene->camera = camera;
    s->scene->world = s->world;
    ParticleSetup(s->scene);
    if (show == EffectsShow::Stamp)
    {
        ShatterStamp(s, camera);
        std::fflush(stdout);
        return s;
    }
    if (show == EffectsShow::Decals)
    {
        s->greyGround = true;
        LayDecals(s);
        std::fflush(stdout);
        return s;
    }

    VnMatrix *m = VnFrameGetMatrix(s->wheel);
    m->pos = {0, 0.35f, 10};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(s->wheel);
    const VnMatrix saved = *VnFrameGetWorldMatrix(s->wheel);
    WinSrand(41);
    ParticleEmit4(s->wheel, &saved, 0);
    ParticleUpdateAll(s->scene, 0.0f);
    const Particle *smoke = ParticleKindAt(0);
    if (smoke && smoke->live.count == 1)
        std::printf("qvtestcard: effects puff life %.6f alpha %d\n", double(smoke->live.data[0]->life),
                    int(smoke->live.data[0]->alpha));

    s->beacon = BeaconClump();
    s->lamps.redBeacon = 1;
    if (s->beacon && CoronaCreate(s->beacon, &s->lamps) == 1)
        std::printf("qvtestcard: effects beacon at %d,%d\n", int(std::lround(400.0f - 800.0f * kBeaconAt.x / kBeaconAt.z)),
                    300);
    std::fflush(stdout);
    return s;
}

void DrawSceneEffects(SceneEffects *s)
{
    if (!s || !s->scene)
        return;
    SetOverlayStates(nullptr);
    if (s->greyGround)
    {
        // The floor's grey behind the decals, as far as the view reaches.
        DrawOverlayQuad(0, 0, 800, 600, 0, 0, 1, 1, 0xFF808080u, 1.0f);
        RenderEffects();
        return;
    }
    DrawOverlayQuad(kBlackLeft, kBlackTop, kBlackLeft + kBlackSize, kBlackTop + kBlackSize, 0, 0, 1, 1, 0xFF000000u,
                    1.0f);
    UpdateCoronas(0.0f);
    RenderEffects();
}

void CloseSceneEffects(SceneEffects *s, VnCamera *camera)
{
    if (!s)
        return;
    if (s->scene)
    {
        if (s->beacon)
        {
            EffectsForgetOwner(s->beacon);
            VpClumpDestroy(s->beacon);
        }
        if (s->stamp)
        {
            StampShatterForget(s->stamp);
            VnRasterDestroy(s->stamp);
        }
        ParticleDestroyAll();
        // The world and the camera are this scene's, not the SCENE's.
        s->scene->camera = nullptr;
        s->scene->world = nullptr;
        delete s->scene;
    }
    if (s->world)
    {
        VpWorldRemoveCamera(s->world, camera);
        VpWorldDestroy(s->world);
    }
    VnCameraSetFrame(camera, nullptr);
    for (VnFrame *f : {s->cameraFrame, s->wheel})
        if (f)
            VnFrameDestroy(f);
    if (!s->folder.empty())
        std::filesystem::remove_all(s->folder);
    delete s;
}
