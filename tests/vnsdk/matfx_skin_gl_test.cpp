// Skinned atomics with environment paint on the OpenGL backend (headless
// llvmpipe): a bent, lit strip whose material is environment-mapped gives
// the same pixels drawn with vertex shaders (the shader writes the
// environment coordinates) and blended on the CPU (the stage generates
// them from the camera-space normal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"
#include "tests/vnsdk/matfx_test_support.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "tools/skin_figure.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
void NoVertexShaders(D3DCAPS9 *caps) { caps->VertexShaderVersion = 0; }

class MatFXSkinGl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        window = rastertest::OpenTestWindow("QvMatFXSkinGl");
        ASSERT_NE(window, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 20));
        ASSERT_TRUE(VpWorldPluginAttach() && VpHAnimPluginAttach() && VpSkinPluginAttach() &&
                    VpMatFXPluginAttach());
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
        rastertest::CloseTestWindow(window, "QvMatFXSkinGl");
    }

    HWND window = nullptr;
    bool started = false;
};

// The frame's pixels as R, G, B triples.
std::vector<int> Pixels(VnRaster *raster, int w, int h)
{
    std::vector<int> out;
    const VnUInt8 *p = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    if (!p)
        return out;
    const int bytes = raster->depth / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            VnUInt32 v = 0;
            std::memcpy(&v, p + y * raster->stride + x * bytes, bytes);
            if (bytes == 2)
                out.insert(out.end(), {int(v >> 11 & 31) * 255 / 31, int(v >> 5 & 63) * 255 / 63,
                                       int(v & 31) * 255 / 31});
            else
                out.insert(out.end(), {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
        }
    VnRasterUnlock(raster);
    return out;
}

TEST_F(MatFXSkinGl, AnEnvironmentPaintedSkinLooksTheSameOnTheShaderAndTheCPUPath)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    ASSERT_TRUE(_vpSkinD3D9GetCaps()->vertexShaders);
    ASSERT_NE(_vpSkinGetPipeline(1), nullptr);
    constexpr int kW = 800, kH = 600;
    const VnBBox box = {{10, 10, 10}, {-10, -10, -10}};
    VpWorld *world = VpWorldCreate(&box);
    VnCamera *camera = VnCameraCreate();
    VnFrame *cameraFrame = VnFrameCreate();
    VnCameraSetFrame(camera, cameraFrame);
    cameraFrame->modelling.pos = {0, 1, -4};
    cameraFrame->modelling.flags = 0;
    VnFrameUpdateObjects(cameraFrame);
    camera->frameBuffer = VnRasterCreate(kW, kH, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(kW, kH, 0, vnRASTERTYPEZBUFFER);
    ASSERT_TRUE(world && camera->frameBuffer && camera->zBuffer);
    const VnV2d viewWindow = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &viewWindow);
    VnCameraSetNearClipPlane(camera, 0.1f);
    VnCameraSetFarClipPlane(camera, 100);
    VpWorldAddCamera(world, camera);
    VpLight *ambient = VpLightCreate(vpLIGHTAMBIENT);
    const VnRGBAReal grey = {0.3f, 0.3f, 0.3f, 1};
    VpLightSetColor(ambient, &grey);
    VpLightSetFlags(ambient, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
    VpWorldAddLight(world, ambient);

    // Four colours in the environment map: where each part of the strip
    // samples it shows.
    VnImage *image = VnImageCreate(2, 2, 32);
    VnImageAllocatePixels(image);
    const VnRGBA quads[4] = {{200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {200, 200, 40, 255}};
    std::memcpy(VnImageGetPixels(image), quads, sizeof quads);
    VnRaster *envRaster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    VnRasterSetFromImage(envRaster, image);
    VnImageDestroy(image);
    VnTexture *env = VnTextureCreate(envRaster);
    VnTextureSetFilterMode(env, vnFILTERLINEAR);

    VpMaterial *material = VpMaterialCreate();
    const VnRGBA colour = {120, 110, 100, 255};
    VpMaterialSetColor(material, &colour);
    material->surfaceProps = {1, 0, 1};
    VpMatFXMaterialSetEffects(material, vpMATFXENV);
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {nullptr, env, 0.5f, 0};
    VpGeometry *g = QvMakeSkinnedStrip(3, 1.0f, 2.0f,
                                       vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                           vpGEOMETRYMODULATEMATERIALCOLOR,
                                       material, true);
    VpMaterialDestroy(material);
    ASSERT_NE(g, nullptr);
    // Bone 1 turned about y: the upper half faces another way, the middle
    // row blends the two.
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(2, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    ASSERT_NE(h, nullptr);
    VnMatrixSetIdentity(&h->pMatrixArray[0]);
    const VnReal a = 50 * 3.14159265f / 180;
    h->pMatrixArray[1] = {{std::cos(a), 0, -std::sin(a)}, 0, {0, 1, 0}, 0, {std::sin(a), 0, std::cos(a)}, 0,
                          {0.2f, 2.2f, 0}, 0};
    VpClump *clump = VpClumpCreate();
    VnFrame *frame = VnFrameCreate();
    VpClumpSetFrame(clump, frame);
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetFrame(atomic, frame);
    VpAtomicSetGeometry(atomic, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, atomic);
    VpSkinAtomicSetHAnimHierarchy(atomic, h);
    atomic->pipeline = _vpSkinGetPipeline(1);
    const VpSkin *skin = VpSkinGeometryGetSkin(g);

    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    const VnRGBA background = {0, 0, 90, 255};
    std::vector<int> seen[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            _vnD3D9SetCapsFilter(NoVertexShaders);
            VnD3D9GetDeviceRestoreCallBack()();
        }
        ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
        ASSERT_NE(VpClumpRender(clump), nullptr);
        VnCameraEndUpdate(camera);
        EXPECT_EQ(skin->hardwareSkinning, pass == 0 ? 1u : 0u);
        seen[pass] = Pixels(camera->frameBuffer, kW, kH);
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    ASSERT_FALSE(seen[0].empty());
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 3;
    size_t far = 0, covered = 0, greenish = 0, reddish = 0;
    for (size_t at = 0; at + 3 <= seen[0].size(); at += 3)
    {
        const int *p = &seen[0][at], *q = &seen[1][at];
        bool differs = false;
        for (int k = 0; k < 3; ++k)
            differs |= std::abs(p[k] - q[k]) > tolerance;
        far += differs;
        const bool strip = !(p[0] < 10 && p[1] < 10 && std::abs(p[2] - 90) <= tolerance);
        covered += strip;
        greenish += strip && p[1] > p[0] + 20;
        reddish += strip && p[0] > p[1] + 20;
    }
    EXPECT_GT(covered, 1000u);
    // The environment shows: the map's colours, not the material's grey.
    EXPECT_GT(greenish + reddish, covered / 4);
    EXPECT_LT(far, covered / 50) << "of " << covered;

    VpClumpDestroy(clump);
    VpHAnimHierarchyDestroy(h);
    VpWorldRemoveLight(world, ambient);
    VpLightDestroy(ambient);
    VpWorldRemoveCamera(world, camera);
    VnCameraSetFrame(camera, nullptr);
    VnFrameDestroy(cameraFrame);
    VnRaster *fb = camera->frameBuffer, *zb = camera->zBuffer;
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnRasterDestroy(fb);
    VnRasterDestroy(zb);
    VnCameraDestroy(camera);
    VpWorldDestroy(world);
}
} // namespace
