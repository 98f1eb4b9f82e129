// Skinned atomics on the OpenGL backend (headless llvmpipe): a lit strip
// bent by two bones gives the same pixels drawn with vertex shaders and
// blended on the CPU (the device made shaderless by its caps after a
// restore).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/vnsdk/world_gl_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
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

using namespace worldgltest;

class SkinGl : public GlWorldEngine
{
  protected:
    void AttachPlugins() override
    {
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpSkinPluginAttach());
    }
    void TearDown() override
    {
        _vnD3D9SetCapsFilter(nullptr);
        GlWorldEngine::TearDown();
    }
};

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
    VnCamera *camera = MakeCamera({0, 1, -4});
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
    VpWorldAddCamera(world, camera);
    VnFrame *lightFrame = VnFrameCreate();
    lightFrame->modelling = TurnAboutY(35, {0, 0, 0});
    VnFrameUpdateObjects(lightFrame);
    VpLight *ambient = AddLight(world, vpLIGHTAMBIENT, {0.25f, 0.2f, 0.2f, 1}, nullptr);
    VpLight *sun = AddLight(world, vpLIGHTDIRECTIONAL, {0.7f, 0.6f, 0.5f, 1}, lightFrame);

    // Three rows: the bottom on bone 0, the top on bone 1, the middle half
    // on each; bone 1 is turned about y and raised, so the upper half of
    // the strip bends and its light changes across it.
    VpMaterial *material = pipetest::ColouredMaterial({220, 200, 160, 255});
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
    VpAtomic *atomic = pipetest::AtomicInNewClump(g);
    VpClump *clump = VpAtomicGetClump(atomic);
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
    const int bytes = camera->frameBuffer->depth / 8;
    const auto step = static_cast<size_t>(bytes);
    // Every pixel agrees within one step, but for a few along the strip's
    // edges, where the two paths' rounding may move a pixel centre across.
    const int tolerance = bytes == 2 ? 9 : 1;
    size_t far = 0, covered = 0, distinct = 0;
    Rgb last = {-1, -1, -1};
    for (size_t at = 0; at + step <= seen[0].size(); at += step)
    {
        const Rgb a = DecodePixel(&seen[0][at], bytes), b = DecodePixel(&seen[1][at], bytes);
        far += std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
               std::abs(a.b - b.b) > tolerance;
        const bool strip = !(a.r == 0 && a.g == 0 && std::abs(a.b - 90) <= tolerance);
        covered += strip;
        distinct += strip && (a.r != last.r || a.g != last.g || a.b != last.b);
        last = a;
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
    DestroyCamera(camera);
    VpWorldDestroy(world);
}
} // namespace
