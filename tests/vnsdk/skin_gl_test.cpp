// Skinned atomics on the OpenGL backend (headless llvmpipe): a lit strip
// bent by two bones gives the same pixels drawn with vertex shaders and
// blended on the CPU (the device made shaderless by its caps after a
// restore).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "platform/win/window.h"
#include "tools/skin_figure.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
void NoShaders(D3DCAPS9 *caps) { caps->VertexShaderVersion = 0; }

class SkinGl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        window = rastertest::OpenTestWindow("QvSkinGl");
        ASSERT_NE(window, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 20));
        ASSERT_TRUE(VpWorldPluginAttach());
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpSkinPluginAttach());
        ASSERT_TRUE(VnEngineOpen(&window));
        started = VnEngineStart() != 0;
    }
    void TearDown() override
    {
        _vnD3D9SetCapsFilter(nullptr);
        if (started)
        {
            EXPECT_TRUE(VnEngineStop());
        }
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9SetBackendFactory(nullptr);
        rastertest::CloseTestWindow(window, "QvSkinGl");
    }

    HWND window = nullptr;
    bool started = false;
};

VpLight *AddLight(VpWorld *world, VnUInt8 type, VnRGBAReal colour, VnFrame *frame)
{
    VpLight *light = VpLightCreate(type);
    VpLightSetColor(light, &colour);
    VpLightSetFlags(light, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
    if (frame)
        VpLightSetFrame(light, frame);
    VpWorldAddLight(world, light);
    return light;
}

VnMatrix TurnAboutY(VnReal degrees, VnV3d pos)
{
    const VnReal a = degrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    VnMatrix m = {{c, 0, -s}, 0, {0, 1, 0}, 0, {s, 0, c}, 0, pos, 0};
    return m;
}

TEST_F(SkinGl, ATwoBoneStripGivesTheSamePixelsOnTheShaderAndTheCPUPath)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    ASSERT_TRUE(_vpSkinD3D9GetCaps()->vertexShaders);
    // A world for the lights: ambient and a light from the front left.
    const VnBBox box = {{10, 10, 10}, {-10, -10, -10}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    VnCamera *camera = VnCameraCreate();
    VnFrame *cameraFrame = VnFrameCreate();
    VnCameraSetFrame(camera, cameraFrame);
    cameraFrame->modelling.pos = {0, 1, -4};
    cameraFrame->modelling.flags = 0;
    VnFrameUpdateObjects(cameraFrame);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
    const VnV2d viewWindow = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &viewWindow);
    VnCameraSetNearClipPlane(camera, 0.1f);
    VnCameraSetFarClipPlane(camera, 100);
    VpWorldAddCamera(world, camera);
    VnFrame *lightFrame = VnFrameCreate();
    lightFrame->modelling = TurnAboutY(35, {0, 0, 0});
    VnFrameUpdateObjects(lightFrame);
    VpLight *ambient = AddLight(world, vpLIGHTAMBIENT, {0.25f, 0.2f, 0.2f, 1}, nullptr);
    VpLight *sun = AddLight(world, vpLIGHTDIRECTIONAL, {0.7f, 0.6f, 0.5f, 1}, lightFrame);

    // Three rows: the bottom on bone 0, the top on bone 1, the middle half
    // on each; bone 1 is turned about y and raised, so the upper half of
    // the strip bends and its light changes across it.
    VpMaterial *material = VpMaterialCreate();
    const VnRGBA colour = {220, 200, 160, 255};
    VpMaterialSetColor(material, &colour);
    material->surfaceProps = {1, 0, 1};
    VpGeometry *g = QvMakeSkinnedStrip(3, 1.0f, 2.0f,
                                       vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                           vpGEOMETRYMODULATEMATERIALCOLOR,
                                       material, true);
    VpMaterialDestroy(material);
    ASSERT_NE(g, nullptr);
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(2, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    ASSERT_NE(h, nullptr);
    VnMatrixSetIdentity(&h->pMatrixArray[0]);
    h->pMatrixArray[1] = TurnAboutY(50, {0.2f, 2.2f, 0});
    VpClump *clump = VpClumpCreate();
    VnFrame *frame = VnFrameCreate();
    VpClumpSetFrame(clump, frame);
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetFrame(atomic, frame);
    VpAtomicSetGeometry(atomic, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, atomic);
    VpSkinAtomicSetHAnimHierarchy(atomic, h);
    atomic->pipeline = _vpSkinGetPipeline(0);
    VpSkin *skin = VpSkinGeometryGetSkin(g);
    ASSERT_EQ(skin->numUsedBones, 2u);

    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    const VnRGBA background = {0, 0, 90, 255};
    std::vector<VnUInt8> seen[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            _vnD3D9SetCapsFilter(NoShaders);
            VnD3D9GetDeviceRestoreCallBack()();
        }
        ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
        ASSERT_NE(VpClumpRender(clump), nullptr);
        VnCameraEndUpdate(camera);
        EXPECT_EQ(skin->hardwareSkinning, pass == 0 ? 1u : 0u);
        const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        const int bytes = camera->frameBuffer->depth / 8;
        for (int y = 0; y < 600; ++y)
            seen[pass].insert(seen[pass].end(), pixels + y * camera->frameBuffer->stride,
                              pixels + y * camera->frameBuffer->stride + 800 * bytes);
        VnRasterUnlock(camera->frameBuffer);
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    const size_t bytes = static_cast<size_t>(camera->frameBuffer->depth / 8);
    auto rgb = [&](const std::vector<VnUInt8> &v, size_t at, int *out)
    {
        VnUInt32 p = 0;
        std::memcpy(&p, &v[at], bytes);
        if (bytes == 2)
            out[0] = (p >> 11 & 31) * 255 / 31, out[1] = (p >> 5 & 63) * 255 / 63, out[2] = (p & 31) * 255 / 31;
        else
            out[0] = p >> 16 & 255, out[1] = p >> 8 & 255, out[2] = p & 255;
    };
    // Every pixel agrees within one step, but for a few along the strip's
    // edges, where the two paths' rounding may move a pixel centre across.
    const int tolerance = bytes == 2 ? 9 : 1;
    size_t far = 0, covered = 0, distinct = 0;
    int last[3] = {-1, -1, -1};
    for (size_t at = 0; at + bytes <= seen[0].size(); at += bytes)
    {
        int a[3], b[3];
        rgb(seen[0], at, a);
        rgb(seen[1], at, b);
        bool differs = false;
        for (int k = 0; k < 3; ++k)
            differs |= std::abs(a[k] - b[k]) > tolerance;
        far += differs;
        const bool strip = !(a[0] == 0 && a[1] == 0 && std::abs(a[2] - 90) <= tolerance);
        covered += strip;
        distinct += strip && std::memcmp(a, last, sizeof a) != 0;
        std::memcpy(last, a, sizeof a);
    }
    EXPECT_GT(covered, 20000u);
    EXPECT_GT(distinct, 50u); // the light changes across the bend
    EXPECT_LT(far, 40u) << "of " << covered;

    VpClumpDestroy(clump);
    VpHAnimHierarchyDestroy(h);
    VpWorldRemoveLight(world, ambient);
    VpWorldRemoveLight(world, sun);
    VpLightDestroy(ambient);
    VpLightDestroy(sun);
    VnFrameDestroy(lightFrame);
    VpWorldRemoveCamera(world, camera);
    VnFrame *cf = VnCameraGetFrame(camera);
    VnCameraSetFrame(camera, nullptr);
    VnFrameDestroy(cf);
    VnRaster *fb = camera->frameBuffer, *zb = camera->zBuffer;
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnRasterDestroy(fb);
    VnRasterDestroy(zb);
    VnCameraDestroy(camera);
    VpWorldDestroy(world);
}
} // namespace
