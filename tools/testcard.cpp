// Engine test card: the engine on the OpenGL backend in an 800 x 600 window,
// drawing a picture whose every pixel is known: a sky gradient, a road of
// immediate-mode triangles and a chequered raster. With --shot FILE the
// camera raster is read back and written as a BMP, so a developer (or a
// script under Xvfb) can check the whole path from the engine to the screen.
// The world scene draws two box trucks of several atomics in a small lit
// world (ambient, directional and point light) through the world pipelines:
// the left one by fixed function, the right one by generated vertex shaders.
// The 2d scene draws with the 2D toolkit instead: a font of each metric kind
// (built into a temporary folder at start) in gradient brushes, right-aligned
// and rotated labels, a stroked oval and a HUD box. The collision scene
// shows line probes and a moving sphere over a terrain (testcard_collision).
// The skin scene shows three skinned figures walking, waving once and
// walking backwards (testcard_skin). The matfx scene shows a tile per
// material effect and a skinned figure with environment paint
// (testcard_matfx). The effects scene shows one tyre-smoke puff of the
// particle system on white (testcard_effects); the stamp scene a result stamp
// of 16 colour bars shattered in front of the camera; the decals scene a
// scorch and an impact decal on grey. --caps stands the device in for a
// weaker one: vs=0 takes its vertex shaders away, vsconst=N leaves it N
// constant registers, ps=0 takes its pixel shaders away, stages=N leaves it
// N texture stages (blend stages and simultaneous textures).
// With --logo the logo plug-in draws the engine's logo at the lower left of
// the view.
//
//   qvtestcard [--scene card|2d|menu|world|collision|skin|matfx|effects|stamp|decals] [--caps vs=0|vsconst=N|ps=0|stages=N] [--logo] [--frames N]
//              [--shot FILE.bmp] [--recording]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/EffectHooks.h"
#include "framework/Button.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "tools/gridworld.h"
#include "tools/painted_image.h"
#include "tools/sample_box.h"
#include "tools/shader_render.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/logo/vplogo.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "tools/testcard_collision.h"
#include "tools/testcard_camera.h"
#include "tools/testcard_effects.h"
#include "tools/testcard_matfx.h"
#include "tools/testcard_skin.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

namespace
{
bool quitRequested = false;

// The device as --caps describes it.
bool capsNoShaders = false;
bool capsNoPixelShaders = false;
long capsConstants = -1;
long capsStages = -1;
bool CapsFiltered() { return capsNoShaders || capsNoPixelShaders || capsConstants >= 0 || capsStages >= 0; }
void FilterCaps(D3DCAPS9 *caps)
{
    if (capsNoShaders)
        caps->VertexShaderVersion = 0;
    if (capsNoPixelShaders)
        caps->PixelShaderVersion = 0;
    if (capsConstants >= 0)
        caps->MaxVertexShaderConst = static_cast<DWORD>(capsConstants);
    if (capsStages >= 0)
    {
        const DWORD n = static_cast<DWORD>(capsStages);
        caps->MaxTextureBlendStages = n < caps->MaxTextureBlendStages ? n : caps->MaxTextureBlendStages;
        caps->MaxSimultaneousTextures = n < caps->MaxSimultaneousTextures ? n : caps->MaxSimultaneousTextures;
    }
}

// The number after `prefix` in `text` into `out` when it lies in
// [low, high]; false when text does not start with prefix or the rest is
// no such number.
bool ParseCount(const char *text, const char *prefix, long low, long high, long *out)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length))
        return false;
    char *end = nullptr;
    const long n = std::strtol(text + length, &end, 10);
    if (end == text + length || *end || n < low || n > high)
        return false;
    *out = n;
    return true;
}

// "vs=0", "ps=0", "vsconst=N" or "stages=N" (1 to 8); false for anything
// else.
bool ParseCaps(const char *text)
{
    if (!std::strcmp(text, "vs=0"))
        return capsNoShaders = true;
    if (!std::strcmp(text, "ps=0"))
        return capsNoPixelShaders = true;
    return ParseCount(text, "vsconst=", 0, 65535, &capsConstants) || ParseCount(text, "stages=", 1, 8, &capsStages);
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message == WM_DESTROY)
        quitRequested = true;
    return DefWindowProc(window, message, wParam, lParam);
}

VnUInt32 Argb(int r, int g, int b) { return 0xFF000000u | (VnUInt32)r << 16 | (VnUInt32)g << 8 | (VnUInt32)b; }

VnIm2DVertex Vertex(float x, float y, VnUInt32 colour)
{
    VnIm2DVertex v = {};
    v.x = x;
    v.y = y;
    v.z = vnInstance->dOpenDevice.zBufferNear;
    v.rhw = 1.0f;
    v.emissiveColor = colour;
    return v;
}

// Flat colour, no culling: strips and triangles are wound either way.
void SetFlatUntextured()
{
    const VnDevice &device = vnInstance->dOpenDevice;
    device.fpRenderStateSet(vnRSTEXTURERASTER, nullptr);
    device.fpRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
}

void DrawScene(VnRaster *chequer)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    SetFlatUntextured();
    // Sky: a vertical gradient, light at the horizon.
    const VnIm2DVertex sky[4] = {Vertex(0, 0, Argb(40, 90, 170)), Vertex(800, 0, Argb(40, 90, 170)),
                                 Vertex(0, 360, Argb(170, 200, 230)), Vertex(800, 360, Argb(170, 200, 230))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, sky, 4);
    // Ground and a road running to the horizon, with a centre line.
    const VnIm2DVertex ground[4] = {Vertex(0, 360, Argb(70, 120, 60)), Vertex(800, 360, Argb(70, 120, 60)),
                                    Vertex(0, 600, Argb(50, 90, 40)), Vertex(800, 600, Argb(50, 90, 40))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, ground, 4);
    const VnIm2DVertex road[4] = {Vertex(380, 360, Argb(80, 80, 85)), Vertex(420, 360, Argb(80, 80, 85)),
                                  Vertex(100, 600, Argb(60, 60, 65)), Vertex(700, 600, Argb(60, 60, 65))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, road, 4);
    for (int i = 0; i < 6; ++i)
    {
        const float y0 = 370.0f + i * 40.0f, y1 = y0 + 20.0f;
        const float w0 = 1.0f + i * 1.2f, w1 = w0 + 0.6f;
        const VnIm2DVertex dash[4] = {Vertex(400 - w0, y0, Argb(240, 230, 120)),
                                      Vertex(400 + w0, y0, Argb(240, 230, 120)),
                                      Vertex(400 - w1, y1, Argb(240, 230, 120)),
                                      Vertex(400 + w1, y1, Argb(240, 230, 120))};
        device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, dash, 4);
    }
    // A textured raster in the corner, drawn through the raster path.
    if (chequer)
        VnRasterRender(chequer, 16, 16);
}

VnRaster *MakeChequer()
{
    VnRaster *raster = VnRasterCreate(64, 64, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    if (!raster)
        return nullptr;
    VnUInt8 *texels = VnRasterLock(raster, 0, vnRASTERLOCKWRITE);
    if (!texels)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const VnUInt32 c = ((x / 8 + y / 8) & 1) ? 0xFFF0F0F0u : 0xFFC02020u;
            std::memcpy(texels + y * raster->stride + x * 4, &c, 4);
        }
    VnRasterUnlock(raster);
    return raster;
}

// ---- The world scene: a box truck in a small world ---------------------------------

// Little-endian bytes of a chunk stream, for the world written below.
struct Bytes
{
    std::vector<VnUInt8> v;
    Bytes &U32(VnUInt32 x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<VnUInt8>(x >> (8 * i)));
        return *this;
    }
    Bytes &F32(float f)
    {
        VnUInt32 w;
        std::memcpy(&w, &f, 4);
        return U32(w);
    }
    Bytes &U8(VnUInt8 x)
    {
        v.push_back(x);
        return *this;
    }
    Bytes &Chunk(VnUInt32 type, const Bytes &body)
    {
        U32(type).U32(static_cast<VnUInt32>(body.v.size())).U32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        v.insert(v.end(), body.v.begin(), body.v.end());
        return *this;
    }
};

// A lit world of one sector: a 20 x 20 ground of 8 x 8 tiles in two greys
// (prelit colours, normals up), with one white material.
VpWorld *MakeGround()
{
    constexpr int kTiles = 8;
    constexpr float kSize = 20.0f / kTiles;
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYLIGHT;
    const VnUInt32 verts = kTiles * kTiles * 4, tris = kTiles * kTiles * 2;
    Bytes sector;
    sector.U32(0).U32(tris).U32(verts);
    sector.F32(-10).F32(0).F32(-10).F32(10).F32(0).F32(10).U32(0).U32(0);
    for (int z = 0; z < kTiles; ++z)
        for (int x = 0; x < kTiles; ++x)
        {
            const float x0 = -10 + x * kSize, z0 = -10 + z * kSize;
            const float corners[4][2] = {{x0, z0}, {x0 + kSize, z0}, {x0 + kSize, z0 + kSize}, {x0, z0 + kSize}};
            for (const auto &c : corners)
                sector.F32(c[0]).F32(0).F32(c[1]);
        }
    for (VnUInt32 i = 0; i < verts; ++i)
        sector.U8(0).U8(127).U8(0).U8(0);
    for (int z = 0; z < kTiles; ++z)
        for (int x = 0; x < kTiles; ++x)
        {
            // Prelit colours add to the lights: dark, so that the lit ground stays below white.
            const VnUInt8 grey = ((x + z) & 1) ? 10 : 40;
            for (int c = 0; c < 4; ++c)
                sector.U8(grey).U8(grey).U8(static_cast<VnUInt8>(grey + 10)).U8(255);
        }
    for (VnUInt32 q = 0; q < verts; q += 4)
    {
        // Vertex 0, 1, 2, material: each word's low half first.
        sector.U32((q + 2) << 16 | q).U32(0u << 16 | (q + 1));
        sector.U32((q + 3) << 16 | q).U32(0u << 16 | (q + 2));
    }
    Bytes st;
    st.U32(1).F32(0).F32(0).F32(0).U32(tris).U32(verts).U32(0).U32(1).U32(0).U32(format);
    st.F32(10).F32(0).F32(10).F32(-10).F32(0).F32(-10);
    Bytes material, materialStruct, listStruct, list, sectorChunk, body, world;
    materialStruct.U32(0).U8(255).U8(255).U8(255).U8(255).U32(0).U32(0).F32(1).F32(0).F32(0.6f);
    material.Chunk(vnCHUNKSTRUCT, materialStruct).Chunk(vnCHUNKEXTENSION, Bytes());
    listStruct.U32(1).U32(0xFFFFFFFF);
    list.Chunk(vnCHUNKSTRUCT, listStruct).Chunk(vpCHUNKMATERIAL, material);
    sectorChunk.Chunk(vnCHUNKSTRUCT, sector).Chunk(vnCHUNKEXTENSION, Bytes());
    body.Chunk(vnCHUNKSTRUCT, st).Chunk(vpCHUNKMATLIST, list).Chunk(vpCHUNKWORLDSECTOR, sectorChunk)
        .Chunk(vnCHUNKEXTENSION, Bytes());
    world.Chunk(vpCHUNKWORLD, body);
    return gridworld::Read(world.v);
}

// The sample unit box with one material, textured when the material is.
VpGeometry *MakeBoxGeometry(VpMaterial *material)
{
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                            vpGEOMETRYMODULATEMATERIALCOLOR | (material->texture ? vpGEOMETRYTEXTURED : 0);
    return QvMakeUnitBox(format, material, material);
}

// Rows of a frame looking along `at` (up stays near +y), placed at `pos`.
void Place(VnFrame *frame, VnV3d pos, VnV3d at)
{
    VnMatrix &m = frame->modelling;
    const float l = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    m.at = {at.x / l, at.y / l, at.z / l};
    const float h = std::sqrt(m.at.x * m.at.x + m.at.z * m.at.z);
    m.right = {m.at.z / h, 0, -m.at.x / h};
    m.up = {m.at.y * m.right.z - m.at.z * m.right.y, m.at.z * m.right.x - m.at.x * m.right.z,
            m.at.x * m.right.y - m.at.y * m.right.x};
    m.pos = pos;
    m.flags = 0;
    VnFrameUpdateObjects(frame);
}

// A frame under `parent` scaled to `size` and placed at `pos`.
VnFrame *Part(VnFrame *parent, VnV3d pos, VnV3d size)
{
    VnFrame *f = VnFrameCreate();
    if (!f)
        return nullptr;
    f->modelling.right = {size.x, 0, 0};
    f->modelling.up = {0, size.y, 0};
    f->modelling.at = {0, 0, size.z};
    f->modelling.pos = pos;
    f->modelling.flags = 0;
    VnFrameAddChild(parent, f);
    return f;
}

struct SceneWorld
{
    VpWorld *world = nullptr;
    VpClump *trucks[2] = {};
    VxPipeline *shaderPipeline = nullptr;
    VpLight *lights[3] = {};
    VnFrame *lightFrames[3] = {};
    VnFrame *cameraFrame = nullptr;
    VnRaster *stripes = nullptr;
};

VnRaster *MakeStripes()
{
    VnRaster *raster = VnRasterCreate(32, 32, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    VnUInt8 *texels = raster ? VnRasterLock(raster, 0, vnRASTERLOCKWRITE) : nullptr;
    if (!texels)
        return raster;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const VnUInt32 c = (y / 4) % 3 == 0 ? 0xFF2050C0u : 0xFFF0F0E8u;
            std::memcpy(texels + y * raster->stride + x * 4, &c, 4);
        }
    VnRasterUnlock(raster);
    return raster;
}

// One atomic of the truck: a box of `size` at `pos` in `colour`, textured
// with `texture` when given.
bool AddBox(VpClump *truck, VnV3d pos, VnV3d size, VnRGBA colour, VnTexture *texture, VxPipeline *pipeline)
{
    VpMaterial *m = VpMaterialCreate();
    if (!m)
        return false;
    VpMaterialSetColor(m, &colour);
    m->surfaceProps = {1, 0, 1};
    if (texture)
        VpMaterialSetTexture(m, texture);
    VpGeometry *g = MakeBoxGeometry(m);
    VpMaterialDestroy(m);
    VnFrame *f = g ? Part(VpClumpGetFrame(truck), pos, size) : nullptr;
    VpAtomic *a = f ? VpAtomicCreate() : nullptr;
    if (a)
    {
        VpAtomicSetFrame(a, f);
        VpAtomicSetGeometry(a, g, 0);
        a->pipeline = pipeline;
        VpClumpAddAtomic(truck, a);
    }
    if (g)
        VpGeometryDestroy(g);
    return a != nullptr;
}

bool OpenSceneWorld(SceneWorld *s, VnCamera *camera)
{
    s->world = MakeGround();
    s->cameraFrame = VnFrameCreate();
    s->stripes = MakeStripes();
    if (!s->world || !s->cameraFrame || !s->stripes)
        return false;
    AimTestCardCamera(camera, s->cameraFrame, 60);
    Place(s->cameraFrame, {8.5f, 5.0f, 10.5f}, {-8.5f, -4.2f, -10.5f});
    VpWorldAddCamera(s->world, camera);

    // Ambient, a low sun from the front left, and an orange lamp by the cab.
    const VnRGBAReal colours[3] = {{0.25f, 0.25f, 0.3f, 1}, {0.75f, 0.7f, 0.6f, 1}, {1.0f, 0.55f, 0.15f, 1}};
    const VnUInt8 types[3] = {vpLIGHTAMBIENT, vpLIGHTDIRECTIONAL, vpLIGHTPOINT};
    for (int i = 0; i < 3; ++i)
    {
        s->lights[i] = VpLightCreate(types[i]);
        s->lightFrames[i] = VnFrameCreate();
        if (!s->lights[i] || !s->lightFrames[i])
            return false;
        VpLightSetColor(s->lights[i], &colours[i]);
        VpLightSetFlags(s->lights[i], vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
        VpLightSetFrame(s->lights[i], s->lightFrames[i]);
    }
    Place(s->lightFrames[1], {0, 0, 0}, {0.6f, -0.7f, 0.4f});
    Place(s->lightFrames[2], {0, 1.6f, -3.5f}, {0, -1, 0.001f});
    VpLightSetRadius(s->lights[2], 6);
    for (VpLight *l : s->lights)
        VpWorldAddLight(s->world, l);

    // Two trucks side by side, each a red cab, a striped box body and six
    // dark wheels: the left one drawn by the fixed-function pipeline, the
    // right one by generated vertex shaders (when the device has them).
    VnTexture *texture = VnTextureCreate(s->stripes);
    s->stripes = nullptr;  // the texture owns it
    if (!texture)
        return false;
    s->shaderPipeline = QvMakeShaderPipeline();
    bool ok = s->shaderPipeline != nullptr;
    for (int t = 0; t < 2 && ok; ++t)
    {
        VpClump *truck = s->trucks[t] = VpClumpCreate();
        VnFrame *root = VnFrameCreate();
        if (!truck || !root)
        {
            ok = false;
            break;
        }
        VpClumpSetFrame(truck, root);
        root->modelling.pos = {t == 0 ? 1.8f : -1.8f, 0, 0};
        root->modelling.flags = 0;
        VxPipeline *pipeline = t == 0 ? nullptr : s->shaderPipeline;
        ok = AddBox(truck, {0, 1.3f, 2.6f}, {2.2f, 2.0f, 1.6f}, {200, 30, 25, 255}, nullptr, pipeline) &&
             AddBox(truck, {0, 1.7f, -1.0f}, {2.4f, 2.6f, 5.4f}, {255, 255, 255, 255}, texture, pipeline) &&
             AddBox(truck, {0, 0.45f, 0.4f}, {1.2f, 0.3f, 7.6f}, {40, 40, 45, 255}, nullptr, pipeline);
        const float wheelZ[3] = {2.6f, -1.8f, -3.0f};
        for (float z : wheelZ)
            for (float x : {-1.05f, 1.05f})
                ok = ok && AddBox(truck, {x, 0.45f, z}, {0.4f, 0.9f, 0.9f}, {25, 25, 25, 255}, nullptr, pipeline);
        VnFrameUpdateObjects(root);
        ok = ok && VpWorldAddClump(s->world, truck) != nullptr;
    }
    VnTextureDestroy(texture);
    return ok;
}

void CloseSceneWorld(SceneWorld *s, VnCamera *camera)
{
    for (VpClump *truck : s->trucks)
        if (truck)
        {
            if (s->world)
                VpWorldRemoveClump(s->world, truck);
            VpClumpDestroy(truck);
        }
    if (s->shaderPipeline)
        _vxPipelineDestroy(s->shaderPipeline);
    for (int i = 0; i < 3; ++i)
    {
        if (s->lights[i])
        {
            if (s->world)
                VpWorldRemoveLight(s->world, s->lights[i]);
            VpLightDestroy(s->lights[i]);
        }
        if (s->lightFrames[i])
            VnFrameDestroy(s->lightFrames[i]);
    }
    if (s->world)
    {
        VpWorldRemoveCamera(s->world, camera);
        VpWorldDestroy(s->world);
    }
    VnCameraSetFrame(camera, nullptr);
    if (s->cameraFrame)
        VnFrameDestroy(s->cameraFrame);
    if (s->stripes)
        VnRasterDestroy(s->stripes);
}

void DrawSceneWorld(SceneWorld *s, bool last)
{
    VpWorldRender(s->world);
    if (last)
        std::printf("qvtestcard: world scene, %d vertex shaders made (shader level %d)\n",
                    _vpD3D9VertexShaderCacheGetCount(), _vpD3D9VertexShaderGetLevel());
}

// ---- The 2d scene ----------------------------------------------------------------

// A 5 x 7 pixel font of our own: one row a byte, bit 4 the left column.
const char kGlyphChars[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:-$";
const VnUInt8 kGlyphRows[][7] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0, 0, 0, 0, 0, 0x0C, 0x0C}, {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0},
    {0, 0, 0, 0x1F, 0, 0, 0}, {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},
};
constexpr int kGlyphs = sizeof(kGlyphRows) / sizeof(kGlyphRows[0]);
static_assert(kGlyphs == sizeof(kGlyphChars) - 1, "one pattern per character");

bool GlyphPixel(int glyph, int column, int row) { return (kGlyphRows[glyph][row] >> (4 - column)) & 1; }

// A 32-bit picture written as a BMP: colour(x, y) per pixel.
template <typename Colour> bool WriteBmp(const std::string &path, int w, int h, Colour colour)
{
    VnImage *image = QvPaintedImage(w, h, colour);
    if (!image)
        return false;
    const bool ok = VtBMPImageWrite(image, path.c_str()) != nullptr;
    VnImageDestroy(image);
    return ok;
}

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

const VnRGBA kWhite = {255, 255, 255, 255}, kBlack = {0, 0, 0, 255};

// Glyph pixels doubled, white in the image; the mask gives them their alpha.
// Boxes font: cells 12 x 18 in rows of ten, the glyph 2 pixels above the
// cell's bottom.
bool WriteBoxesFont(const std::string &folder)
{
    auto cellPixel = [](int x, int y) {
        const int glyph = (y / 18) * 10 + x / 12;
        const int cx = (x % 12) - 1, cy = (y % 18) - 2;
        return x / 12 < 10 && glyph < kGlyphs && cx >= 0 && cx < 10 && cy >= 0 && cy < 14 &&
               GlyphPixel(glyph, cx / 2, cy / 2);
    };
    std::string met = "METRICS1\nboxes.bmp\n2\n";
    for (int g = 0; g < kGlyphs; ++g)
    {
        const int x = (g % 10) * 12, y = (g / 10) * 18;
        met += std::to_string(static_cast<int>(kGlyphChars[g])) + " " + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(x + 12) + " " + std::to_string(y + 18) + "\n";
    }
    return WriteBmp(folder + "boxes.bmp", 128, 128, [](int, int) { return kWhite; }) &&
           WriteBmp(folder + "mboxes.bmp", 128, 128, [&](int x, int y) { return cellPixel(x, y) ? kWhite : kBlack; }) &&
           WriteText(folder + "boxes.met", met);
}

// Grid font: separator pixels every 14 columns on rows 20 apart, the glyphs
// inside the cells; the characters follow in the metric file.
bool WriteGridFont(const std::string &folder)
{
    auto separator = [](int x, int y) {
        if (y % 20 || y >= 100)
            return false;
        return x % 14 == 0 || x == 127;
    };
    auto glyphPixel = [](int x, int y) {
        const int glyph = (y / 20) * 9 + x / 14;
        const int cx = (x % 14) - 2, cy = (y % 20) - 3;
        return x / 14 < 9 && glyph < kGlyphs && cx >= 0 && cx < 10 && cy >= 0 && cy < 14 &&
               GlyphPixel(glyph, cx / 2, cy / 2);
    };
    return WriteBmp(folder + "grid.bmp", 128, 128, [&](int x, int y) { return separator(x, y) ? kBlack : kWhite; }) &&
           WriteBmp(folder + "mgrid.bmp", 128, 128, [&](int x, int y) { return glyphPixel(x, y) ? kWhite : kBlack; }) &&
           WriteText(folder + "grid.met", std::string("METRICS2\ngrid.bmp mgrid.bmp\n1\n") + kGlyphChars + "\n");
}

// Outline font: each run of glyph pixels in a row as one line, the advance
// set by a closing lone moveto.
bool WriteOutlineFont(const std::string &folder)
{
    const float k = 0.12f;
    std::string met = "METRICS3\nTest card outline\n";
    char line[128];
    for (int g = 0; g < kGlyphs; ++g)
    {
        met += std::string(" ") + kGlyphChars[g] + "\nbegin\n";
        for (int row = 0; row < 7; ++row)
            for (int x = 0; x < 5; ++x)
            {
                if (!GlyphPixel(g, x, row) || (x > 0 && GlyphPixel(g, x - 1, row)))
                    continue;
                int end = x;
                while (end + 1 < 5 && GlyphPixel(g, end + 1, row))
                    ++end;
                const float y = (6 - row) * k + 0.05f;
                std::snprintf(line, sizeof(line), "moveto %g %g\nlineto %g %g\n", (x + 0.2) * k, y, (end + 0.8) * k, y);
                met += line;
            }
        met += "moveto 0.75 0\nend\n";
    }
    return WriteText(folder + "outline.met", met);
}

struct Scene2d
{
    std::string folder;
    std::vector<std::string> files;
    Vt2dFont *fonts[3] = {};
    Vt2dBrush *sky = nullptr, *panel = nullptr, *frame = nullptr, *warm = nullptr, *cool = nullptr,
              *ring = nullptr, *thin = nullptr;
};

Vt2dBrush *GradientBrush(VnRGBA bottomLeft, VnRGBA bottomRight, VnRGBA topRight, VnRGBA topLeft, float width)
{
    Vt2dBrush *brush = Vt2dBrushCreate();
    if (brush)
    {
        Vt2dBrushSetRGBA(brush, &bottomLeft, &bottomRight, &topRight, &topLeft);
        Vt2dBrushSetWidth(brush, width);
    }
    return brush;
}

bool OpenScene2d(Scene2d *s, VnCamera *camera)
{
    char pattern[] = "/tmp/qvtestcardXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    s->folder = std::string(pattern) + "/";
    if (!VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite) || !WriteBoxesFont(s->folder) ||
        !WriteGridFont(s->folder) || !WriteOutlineFont(s->folder))
        return false;
    s->files = {"boxes.bmp", "mboxes.bmp", "boxes.met", "grid.bmp", "mgrid.bmp", "grid.met", "outline.met"};
    if (!Vt2dOpen(camera) || !Vt2dDeviceSetMetric(0, 0, 800, 600) || !Vt2dDeviceSetLayerDepth(0.25f))
        return false;
    Vt2dFontSetPath(s->folder.c_str());
    const char *names[3] = {"boxes", "grid", "outline"};
    for (int i = 0; i < 3; ++i)
        if (!(s->fonts[i] = Vt2dFontRead(names[i])))
            return false;
    Vt2dFontSetIntergapSpacing(s->fonts[2], 0.05f);
    s->sky = GradientBrush({10, 10, 30, 255}, {10, 10, 30, 255}, {40, 80, 150, 255}, {40, 80, 150, 255}, 1);
    s->panel = GradientBrush({20, 40, 20, 200}, {20, 40, 20, 200}, {60, 110, 60, 200}, {60, 110, 60, 200}, 1);
    s->frame = GradientBrush({230, 230, 120, 255}, {230, 230, 120, 255}, {230, 230, 120, 255}, {230, 230, 120, 255}, 3);
    s->warm = GradientBrush({255, 60, 0, 255}, {255, 220, 0, 255}, {255, 255, 160, 255}, {255, 120, 60, 255}, 1);
    s->cool = GradientBrush({0, 120, 255, 255}, {0, 255, 160, 255}, {200, 255, 255, 255}, {160, 200, 255, 255}, 1);
    s->ring = GradientBrush({255, 0, 128, 255}, {255, 200, 0, 255}, {0, 200, 255, 255}, {120, 0, 255, 255}, 6);
    s->thin = GradientBrush({255, 255, 255, 255}, {255, 160, 40, 255}, {255, 255, 255, 255}, {255, 160, 40, 255}, 0.12f);
    return s->sky && s->panel && s->frame && s->warm && s->cool && s->ring && s->thin;
}

void CloseScene2d(Scene2d *s)
{
    for (Vt2dFont *&f : s->fonts)
        if (f)
            Vt2dFontDestroy(f);
    for (Vt2dBrush *b : {s->sky, s->panel, s->frame, s->warm, s->cool, s->ring, s->thin})
        if (b)
            Vt2dBrushDestroy(b);
    Vt2dClose();
    for (const std::string &f : s->files)
        unlink((s->folder + f).c_str());
    if (!s->folder.empty())
        rmdir(s->folder.c_str());
}

void FillRect(float x, float y, float w, float h, Vt2dBrush *brush, bool stroke)
{
    Vt2dPath *path = Vt2dPathRect(Vt2dPathCreate(), x, y, w, h);
    if (stroke)
        Vt2dPathStroke(path, brush);
    else
        Vt2dPathFill(path, brush);
    Vt2dPathDestroy(path);
}

void DrawScene2d(const Scene2d &s)
{
    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    FillRect(0, 0, 800, 600, s.sky, false);
    // The HUD box: a translucent panel in a stroked frame, with text inside.
    FillRect(30, 440, 360, 130, s.panel, false);
    FillRect(30, 440, 360, 130, s.frame, true);
    const float h0 = Vt2dFontGetHeight(s.fonts[0]), h1 = Vt2dFontGetHeight(s.fonts[1]);
    VnV2d anchor = {45, 530};
    Vt2dFontShow(s.fonts[0], "METRICS1 BOXES", h0 * 1.5f, &anchor, s.warm);
    anchor = {45, 490};
    Vt2dFontShow(s.fonts[1], "METRICS2 GRID", h1 * 1.5f, &anchor, s.cool);
    anchor = {45, 450};
    Vt2dFontShow(s.fonts[2], "METRICS3 OUTLINE", 26, &anchor, s.thin);

    // A stroked oval around a label.
    Vt2dPath *oval = Vt2dPathOval(Vt2dPathCreate(), 430, 200, 320, 180);
    Vt2dPathStroke(oval, s.ring);
    Vt2dPathDestroy(oval);
    anchor = {500, 280};
    Vt2dFontShow(s.fonts[0], "OVAL 360", h0 * 2, &anchor, nullptr);  // no brush: flat white

    // Right-aligned labels ending at x = 770.
    const char *right[3] = {"SPEED 88", "FUEL 42.5", "$ 1250"};
    for (int i = 0; i < 3; ++i)
    {
        const float h = h0 * 1.5f;
        anchor = {770 - Vt2dFontGetStringWidth(s.fonts[i], right[i], h), 560.0f - 40 * i};
        // Outline glyphs are stroked: they take the thin brush.
        Vt2dFontShow(s.fonts[i], right[i], h, &anchor, i == 2 ? s.thin : s.warm);
    }
    FillRect(769, 470, 2, 110, s.frame, false);

    // Rotated labels turning about one point.
    for (int i = 0; i < 3; ++i)
    {
        Vt2dCTMPush();
        Vt2dCTMTranslate(200, 200);
        Vt2dCTMRotate(20.0f + 35.0f * i);
        anchor = {0, 0};
        Vt2dFontShow(s.fonts[i], "ROTATED", i == 2 ? 30 : h0 * 1.5f, &anchor, i == 2 ? s.thin : (i == 1 ? s.cool : s.warm));
        Vt2dCTMPop();
    }
}

// ---- The menu scene: the framework's widgets and text --------------------------

// A scratch installation (Data, Textures\Fonts, Cursors, Menu) under one
// folder, the manager's 2D half on the camera, four image buttons that slide
// in one after another, a text button, a volume slider and a line in each
// font of Fonts.ini.
struct SceneMenu
{
    std::string root;
    MANAGER manager;
    ButtonList buttons;
    Sprite *bar = nullptr, *knob = nullptr;
    float volume = 0.7f;
};

const char *const kMenuLabels[4] = {"DRIVE", "GARAGE", "OPTIONS", "QUIT"};
SceneMenu *g_menu = nullptr;
void OnVolume(float v)
{
    if (g_menu)
        g_menu->volume = v;
}

VnRGBA Panel(int x, int y, int w, int h, VnRGBA fill, VnRGBA edge)
{
    return (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) ? edge : fill;
}

bool WriteMenuFiles(const std::string &root)
{
    const std::string fonts = root + "Textures/Fonts/", menu = root + "Textures/Menu/";
    for (const std::string &d : {root + "Data", root + "Textures", fonts, root + "Textures/Cursors", menu})
        if (mkdir(d.c_str(), 0755) != 0)
            return false;
    std::string ini;
    const char *files[7] = {"boxes", "grid", "boxes", "grid", "boxes", "grid", "boxes"};
    const char *spaces[7] = {"0.0f", "0.0f", "0.15", "0.15", "0.3", "0.3", "0.5"};
    for (int i = 0; i < 7; ++i)
        ini += "[Font" + std::to_string(i) + "]\nFile=" + files[i] + "\nSpace=" + spaces[i] + "\n";
    const int w = 220, h = 40;
    auto face = [&](const char *name, VnRGBA fill, VnRGBA edge) {
        return WriteBmp(menu + name, w, h, [&](int x, int y) { return Panel(x, y, w, h, fill, edge); });
    };
    return WriteText(root + "Data/Fonts.ini", ini) && WriteBoxesFont(fonts) && WriteGridFont(fonts) &&
           face("normal.bmp", {30, 50, 110, 255}, {120, 140, 220, 255}) &&
           face("high.bmp", {60, 110, 200, 255}, {255, 255, 255, 255}) &&
           face("pressed.bmp", {230, 120, 20, 255}, {255, 230, 120, 255}) &&
           WriteBmp(menu + "bar.bmp", 300, 10, [](int x, int y) { return Panel(x, y, 300, 10, {90, 90, 90, 255}, {200, 200, 200, 255}); }) &&
           WriteBmp(menu + "knob.bmp", 16, 26, [](int x, int y) { return Panel(x, y, 16, 26, {240, 240, 240, 255}, {255, 160, 0, 255}); }) &&
           WriteBmp(menu + "sliderhi.bmp", 320, 4, [](int, int) { return VnRGBA{255, 220, 0, 255}; }) &&
           WriteBmp(root + "Textures/Cursors/cursor0.bmp", 16, 16, [](int x, int y) {
               return x <= y && x + y < 24 ? (x == 0 || x == y ? kBlack : kWhite) : VnRGBA{0, 0, 0, 255};
           });
}

bool OpenSceneMenu(SceneMenu *s, VnCamera *camera)
{
    char pattern[] = "/tmp/qvtestmenuXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    s->root = std::string(pattern) + "/";
    if (!VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite) || !WriteMenuFiles(s->root))
        return false;
    MANAGER &m = s->manager;
    g_manager = &m;
    g_menu = s;
    m.screenWidth = 800;
    m.screenHeight = 600;
    std::snprintf(m.texturesFolder, sizeof m.texturesFolder, "%sTextures", s->root.c_str());
    std::snprintf(m.dataFolder, sizeof m.dataFolder, "%sData", s->root.c_str());
    if (!m.Activate(camera))
        return false;
    for (int i = 0; i < 4; ++i)
        s->buttons.AddOwned(new Button(i, nullptr, 1, 820, 80 + 60 * i, 40, 80 + 60 * i, 220, 40, "pressed", "high",
                                       "normal", nullptr, nullptr, nullptr, 0.6f, 0.15f * i));
    s->buttons.AddOwned(new TButton(4, nullptr, 1, 150, 350, 220, 30, "BACK", 1, 0, 2, 5, 1, nullptr, nullptr,
                                    nullptr, 0.0f, 1));
    s->bar = CreateSprite((std::string(m.texturesFolder) + "\\Menu\\bar").c_str());
    s->knob = CreateSprite((std::string(m.texturesFolder) + "\\Menu\\knob").c_str());
    if (!s->bar || !s->knob)
        return false;
    s->buttons.AddOwned(new Slider(5, nullptr, 1, OnVolume, 40, 470, 300, 10, s->volume, 0.0f, 1.0f, s->bar,
                                   s->knob, 0.0f, 30, 490, "sliderhi", nullptr, nullptr, nullptr, 0));
    // The states a menu shows: one button under the keyboard, one pressed,
    // the slider highlighted.
    s->buttons.OnMouseMove(100, 470);
    s->buttons.HighlightOnly(1, 1);
    s->buttons.OnKey(2, 1);
    return true;
}

void CloseSceneMenu(SceneMenu *s)
{
    s->buttons.RemoveAll();
    DestroySprite(s->bar);
    DestroySprite(s->knob);
    s->manager.Term2D();
    g_manager = nullptr;
    g_menu = nullptr;
    if (!s->root.empty())
        std::filesystem::remove_all(s->root);
}

void DrawSceneMenu(SceneMenu *s, float dt)
{
    s->buttons.UpdateAll(dt);
    s->buttons.DrawAll();
    TEXT_MANAGER *t = s->manager.text;
    if (!t)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const Button *b = static_cast<const Button *>(s->buttons.GetAt(i));
        const Sprite *face = b->normalSprite;
        const int x = face ? static_cast<int>(face->position.x) : b->x;
        t->DisplayText(x + 110, b->y + 12, kMenuLabels[i], 0, 0, kTextCentre, 1, 0.0f);
    }
    t->DisplayText(40, 440, "VOLUME", 0, 5, 0, -1, 0.0f);
    t->DisplayNumber(340, 440, static_cast<int>(s->volume * 100), 0, 5, kTextRight, -1);
    for (int i = 0; i < 7; ++i)
        t->DisplayText(780, 40 + 34 * i, ("FONT " + std::to_string(i) + " ABC 123").c_str(), i, i == 0 ? 0 : 2 + i,
                       kTextRight, i == 6 ? 1 : -1, 0.0f);
    t->DisplayText(560, 420, "ROTATED", 1, 6, 0, 8, 15.0f);
    DrawSpriteAt(s->manager.cursor0 ? s->manager.cursor0->sprite : nullptr, 160, 215);
}

bool SaveShot(VnRaster *frame, const char *path)
{
    VnImage *image = VnImageCreate(frame->width, frame->height, 32);
    if (!image || !VnImageAllocatePixels(image) || !VnImageSetFromRaster(image, frame))
    {
        if (image)
            VnImageDestroy(image);
        return false;
    }
    const bool ok = VtBMPImageWrite(image, path) != nullptr;
    VnImageDestroy(image);
    return ok;
}

int Fail(const char *what)
{
    VnError error;
    VnErrorGet(&error);
    std::fprintf(stderr, "qvtestcard: %s (engine error %d 0x%08X)\n", what, error.pluginID, (unsigned)error.errorCode);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    int frames = 120;
    const char *shot = nullptr;
    bool scene2d = false;
    bool sceneMenu = false;
    bool sceneCollision = false;
    bool sceneWorld = false;
    bool sceneSkin = false;
    bool sceneMatfx = false;
    bool sceneEffects = false;
    bool sceneStamp = false;
    bool sceneDecals = false;
    bool recording = false;
    bool logo = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--recording"))
            recording = true;
        else if (!std::strcmp(argv[i], "--logo"))
            logo = true;
        else if (!std::strcmp(argv[i], "--caps") && i + 1 < argc && ParseCaps(argv[i + 1]))
            ++i;
        else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc &&
                 (!std::strcmp(argv[i + 1], "2d") || !std::strcmp(argv[i + 1], "card") ||
                  !std::strcmp(argv[i + 1], "menu") || !std::strcmp(argv[i + 1], "collision") ||
                  !std::strcmp(argv[i + 1], "world") || !std::strcmp(argv[i + 1], "skin") ||
                  !std::strcmp(argv[i + 1], "matfx") || !std::strcmp(argv[i + 1], "effects") ||
                  !std::strcmp(argv[i + 1], "stamp") || !std::strcmp(argv[i + 1], "decals")))
        {
            ++i;
            scene2d = !std::strcmp(argv[i], "2d");
            sceneMenu = !std::strcmp(argv[i], "menu");
            sceneCollision = !std::strcmp(argv[i], "collision");
            sceneWorld = !std::strcmp(argv[i], "world");
            sceneSkin = !std::strcmp(argv[i], "skin");
            sceneMatfx = !std::strcmp(argv[i], "matfx");
            sceneStamp = !std::strcmp(argv[i], "stamp");
            sceneDecals = !std::strcmp(argv[i], "decals");
            sceneEffects = sceneStamp || sceneDecals || !std::strcmp(argv[i], "effects");
        }
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--scene card|2d|menu|world|collision|skin|matfx|effects|stamp|decals] "
                         "[--caps vs=0|vsconst=N|ps=0|stages=N] [--logo] "
                         "[--frames N] [--shot FILE.bmp] [--recording]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!recording)
        D3d9SetBackendFactory(D3d9GlBackendCreate);
    // The effects' hook entries, as the game and the viewer fill them.
    FillEffectHooks(Hooks());

    WNDCLASS wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "QvTestCard";
    if (!RegisterClass(&wc))
        return Fail("could not register the window class");
    // A captioned window whose client area is the 800 x 600 picture.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    RECT frame = {0, 0, 800, 600};
    AdjustWindowRect(&frame, style, 0);
    HWND window = CreateWindow("QvTestCard", "Vantor test card", style, 0, 0, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return Fail("could not create the window");

    if (!VnEngineInit(nullptr, 0, 0x800000) || (sceneCollision && !CollisionSceneAttach()) ||
        (sceneWorld && !VpWorldPluginAttach()) || (sceneSkin && !SkinSceneAttach()) ||
        (sceneMatfx && !MatfxSceneAttach()) || (sceneEffects && !EffectsSceneAttach()) ||
        (logo && !VpLogoPluginAttach()) || !VnEngineOpen(&window))
        return Fail("the engine did not open");
    if (CapsFiltered())
        _vnD3D9SetCapsFilter(FilterCaps);
    if (!VnEngineStart())
    {
        VnEngineClose();
        VnEngineTerm();
        return Fail("the engine did not start (no graphics device)");
    }

    int result = 0;
    VnCamera *camera = VnCameraCreate();
    if (camera)
    {
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    }
    if (!camera || !camera->frameBuffer || !camera->zBuffer)
        result = Fail("could not create the camera");
    if (!result && logo)
    {
        // A 4:3 view, so the logo keeps its 2:1 shape.
        const VnV2d view = {0.5f, 0.375f};
        VnCameraSetViewWindow(camera, &view);
        VpLogoSetState(camera, 1);
    }
    VnRaster *chequer = result ? nullptr : MakeChequer();
    Scene2d scene;
    if (!result && scene2d && !OpenScene2d(&scene, camera))
        result = Fail("could not set up the 2d scene");
    SceneMenu *menu = sceneMenu ? new SceneMenu() : nullptr;
    if (!result && menu && !OpenSceneMenu(menu, camera))
        result = Fail("could not set up the menu scene");
    SceneCollision *collision = !result && sceneCollision ? OpenSceneCollision(camera) : nullptr;
    if (sceneCollision && !collision)
        result = Fail("could not set up the collision scene");
    SceneWorld world;
    if (!result && sceneWorld && !OpenSceneWorld(&world, camera))
        result = Fail("could not set up the world scene");
    SceneSkin *skin = !result && sceneSkin ? OpenSceneSkin(camera) : nullptr;
    if (sceneSkin && !skin)
        result = Fail("could not set up the skin scene");
    SceneMatfx *matfx = !result && sceneMatfx ? OpenSceneMatfx(camera) : nullptr;
    if (sceneMatfx && !matfx)
        result = Fail("could not set up the matfx scene");
    SceneEffects *effects = !result && sceneEffects ? OpenSceneEffects(camera, sceneStamp    ? EffectsShow::Stamp
                                                                       : sceneDecals ? EffectsShow::Decals
                                                                                     : EffectsShow::PuffAndBeacon) : nullptr;

    for (int frame = 0; !result && frame < frames && !quitRequested; ++frame)
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                quitRequested = true;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        VnRGBA clear = sceneWorld || sceneSkin || sceneMatfx ? VnRGBA{120, 160, 210, 255} : VnRGBA{0, 0, 0, 255};
        if (effects)
            clear = {255, 255, 255, 255};
        VnCameraClear(camera, &clear, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        if (!VnCameraBeginUpdate(camera))
        {
            result = Fail("camera update failed");
            break;
        }
        VnRasterPushContext(camera->frameBuffer);
        if (scene2d)
            DrawScene2d(scene);
        else if (menu)
            DrawSceneMenu(menu, 1.0f / 60.0f);
        else if (collision)
        {
            SetFlatUntextured();
            DrawSceneCollision(collision);
        }
        else if (sceneWorld)
            DrawSceneWorld(&world, frame == frames - 1);
        else if (skin)
        {
            VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
            // A fixed step, so that a frame number always shows one pose.
            DrawSceneSkin(skin, 1.0f / 60.0f, frame == frames - 1);
        }
        else if (effects)
            DrawSceneEffects(effects);
        else if (matfx)
        {
            VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
            DrawSceneMatfx(matfx, frame == frames - 1);
        }
        else
            DrawScene(chequer);
        VnRasterPopContext();
        VnCameraEndUpdate(camera);
        if (shot && frame == frames - 1 && !SaveShot(camera->frameBuffer, shot))
            result = Fail("could not write the screenshot");
        VnCameraShowRaster(camera, &window, 0);
    }

    if (scene2d)
        CloseScene2d(&scene);
    if (sceneWorld && camera)
        CloseSceneWorld(&world, camera);
    if (menu)
    {
        CloseSceneMenu(menu);
        delete menu;
    }
    CloseSceneCollision(collision);
    if (camera)
    {
        CloseSceneSkin(skin, camera);
        CloseSceneMatfx(matfx, camera);
        CloseSceneEffects(effects, camera);
    }
    if (chequer)
        VnRasterDestroy(chequer);
    if (camera)
    {
        for (VnRaster **r : {&camera->frameBuffer, &camera->zBuffer})
            if (*r)
            {
                VnRasterDestroy(*r);
                *r = nullptr;
            }
        VnCameraDestroy(camera);
    }
    VnEngineStop();
    VnEngineClose();
    VnEngineTerm();
    DestroyWindow(window);
    return result;
}
