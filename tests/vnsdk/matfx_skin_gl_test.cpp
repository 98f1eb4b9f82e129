// Skinned atomics with material effects on the OpenGL backend (headless
// llvmpipe): a bent, lit strip gives the same pixels drawn with vertex
// shaders (the shader writes every texture coordinate) and blended on the
// CPU (the stages generate and transform them), for environment maps
// with and without a base, dual textures in one pass and a transformed
// dual texture in two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/matfx_test_support.h"
#include "tests/vnsdk/world_gl_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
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

class MatFXSkinGl : public worldgltest::GlWorldEngine
{
  protected:
    void AttachPlugins() override
    {
        ASSERT_TRUE(VpHAnimPluginAttach() && VpSkinPluginAttach() && VpMatFXPluginAttach());
    }
    void TearDown() override
    {
        _vnD3D9SetCapsFilter(nullptr);
        GlWorldEngine::TearDown();
    }

    // Draws the strip in `material` (of `format`) with shaders, then on the
    // CPU; the pixels that differ, those the strip covers and those of them
    // tinted (red, green or blue standing out, as the maps are).
    struct Outcome
    {
        size_t far = 0, covered = 0, tinted = 0;
    };
    Outcome DrawBothWays(VpMaterial *material, VnUInt32 format);
};

// The frame's pixels as R, G, B triples.
std::vector<int> Pixels(VnRaster *raster, int w, int h)
{
    std::vector<int> out;
    const VnUInt8 *p = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    if (!p)
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const worldgltest::Rgb c = worldgltest::PixelAt(raster, p, x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    VnRasterUnlock(raster);
    return out;
}

// A 2x2 texture of four colours with one alpha.
VnTexture *Quads(VnUInt8 alpha)
{
    VnImage *image = VnImageCreate(2, 2, 32);
    VnImageAllocatePixels(image);
    const VnRGBA quads[4] = {{200, 40, 40, alpha}, {40, 200, 40, alpha}, {40, 40, 200, alpha}, {200, 200, 40, alpha}};
    std::memcpy(VnImageGetPixels(image), quads, sizeof quads);
    VnRaster *raster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | (alpha == 255 ? vnRASTERFORMAT888 : vnRASTERFORMAT8888));
    VnRasterSetFromImage(raster, image);
    VnImageDestroy(image);
    VnTexture *t = VnTextureCreate(raster);
    VnTextureSetFilterMode(t, vnFILTERLINEAR);
    return t;
}

MatFXSkinGl::Outcome MatFXSkinGl::DrawBothWays(VpMaterial *material, VnUInt32 format)
{
    Outcome o;
    constexpr int kW = 800, kH = 600;
    const VnBBox box = {{10, 10, 10}, {-10, -10, -10}};
    VpWorld *world = VpWorldCreate(&box);
    VnCamera *camera = worldgltest::MakeCamera({0, 1, -4});
    EXPECT_TRUE(world && camera->frameBuffer && camera->zBuffer);
    VpWorldAddCamera(world, camera);
    VpLight *ambient = worldgltest::AddLight(world, vpLIGHTAMBIENT, {1, 1, 1, 1}, nullptr);

    VpGeometry *g = QvMakeSkinnedStrip(3, 1.0f, 2.0f, format, material, true);
    EXPECT_NE(g, nullptr);
    // Bone 1 turned about y: the upper half faces another way, the middle
    // row blends the two.
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(2, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    VnMatrixSetIdentity(&h->pMatrixArray[0]);
    const VnReal a = 50 * 3.14159265f / 180;
    h->pMatrixArray[1] = {{std::cos(a), 0, -std::sin(a)}, 0, {0, 1, 0}, 0, {std::sin(a), 0, std::cos(a)}, 0,
                          {0.2f, 2.2f, 0}, 0};
    VpAtomic *atomic = pipetest::AtomicInNewClump(g);
    VpClump *clump = VpAtomicGetClump(atomic);
    VpSkinAtomicSetHAnimHierarchy(atomic, h);
    atomic->pipeline = _vpSkinGetPipeline(1);
    const VpSkin *skin = VpSkinGeometryGetSkin(g);

    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    const VnRGBA background = {0, 0, 90, 255};
    std::vector<int> seen[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        _vnD3D9SetCapsFilter(pass == 1 ? NoVertexShaders : nullptr);
        VnD3D9GetDeviceRestoreCallBack()();
        EXPECT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        EXPECT_NE(VnCameraBeginUpdate(camera), nullptr);
        EXPECT_NE(VpClumpRender(clump), nullptr);
        VnCameraEndUpdate(camera);
        EXPECT_EQ(skin->hardwareSkinning, pass == 0 ? 1u : 0u);
        seen[pass] = Pixels(camera->frameBuffer, kW, kH);
    }
    _vnD3D9SetCapsFilter(nullptr);
    VnD3D9GetDeviceRestoreCallBack()();
    EXPECT_EQ(seen[0].size(), seen[1].size());
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 3;
    for (size_t at = 0; at + 3 <= seen[0].size() && at + 3 <= seen[1].size(); at += 3)
    {
        const int *p = &seen[0][at], *q = &seen[1][at];
        bool differs = false;
        for (int k = 0; k < 3; ++k)
            differs |= std::abs(p[k] - q[k]) > tolerance;
        o.far += differs;
        const bool strip = !(p[0] < 10 && p[1] < 10 && std::abs(p[2] - 90) <= tolerance);
        o.covered += strip;
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        o.tinted += strip && hi - lo > 30;
    }

    VpClumpDestroy(clump);
    VpHAnimHierarchyDestroy(h);
    VpWorldRemoveLight(world, ambient);
    VpLightDestroy(ambient);
    VpWorldRemoveCamera(world, camera);
    worldgltest::DestroyCamera(camera);
    VpWorldDestroy(world);
    return o;
}

TEST_F(MatFXSkinGl, SkinsWithEffectsLookTheSameOnTheShaderAndTheCPUPath)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    ASSERT_TRUE(_vpSkinD3D9GetCaps()->vertexShaders);
    ASSERT_NE(_vpSkinGetPipeline(1), nullptr);
    const VnUInt32 plain = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                           vpGEOMETRYMODULATEMATERIALCOLOR;
    const VnUInt32 textured = plain | vpGEOMETRYTEXTURED;
    VnMatrix baseM, dualM;
    VnMatrixSetIdentity(&baseM);
    VnMatrixSetIdentity(&dualM);
    baseM.flags = dualM.flags = 0;
    baseM.right = {0.5f, 0, 0};
    dualM.up = {0, 0.5f, 0};
    dualM.pos = {0.25f, 0.25f, 0};
    enum Kind
    {
        kEnvAlone,    // no coordinates: the environment over the diffuse colour
        kEnvOverBase, // environment with alpha through the pixel shader
        kDual,        // the default pair in one pass
        kTransformDual,
    };
    for (Kind kind : {kEnvAlone, kEnvOverBase, kDual, kTransformDual})
    {
        SCOPED_TRACE(testing::Message() << "case " << kind);
        VpMaterial *material = pipetest::ColouredMaterial({180, 170, 160, 255});
        VnTexture *base = matfxtest::SolidTexture(vnRASTERFORMAT888, {150, 150, 150, 255});
        if (kind != kEnvAlone)
            VpMaterialSetTexture(material, base);
        VnTextureDestroy(base);
        switch (kind)
        {
        case kEnvAlone:
        case kEnvOverBase:
            VpMatFXMaterialSetEffects(material, vpMATFXENV);
            _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {
                nullptr, Quads(kind == kEnvAlone ? 255 : 200), 0.5f, 0};
            break;
        case kDual:
            VpMatFXMaterialSetEffects(material, vpMATFXDUALTEXTURE);
            _vpMatFXMaterialFindSlot(material, vpMATFXSLOTDUAL)->dual.texture = Quads(160);
            break;
        case kTransformDual:
            VpMatFXMaterialSetEffects(material, vpMATFXUVTRANSFORMDUAL);
            _vpMatFXMaterialFindSlot(material, vpMATFXSLOTUVTRANSFORM)->uv = {&baseM, &dualM};
            // The default pair: two passes with shaders, one on the stages.
            _vpMatFXMaterialFindSlot(material, vpMATFXSLOTDUAL)->dual.texture = Quads(160);
            break;
        }
        const Outcome o = DrawBothWays(material, kind == kEnvAlone ? plain : textured);
        VpMaterialDestroy(material);
        EXPECT_GT(o.covered, 20000u);
        // The effect shows: the maps' colours, not the material's grey.
        EXPECT_GT(o.tinted, o.covered / 4);
        EXPECT_LT(o.far, o.covered / 100) << "of " << o.covered;
    }
}
} // namespace
