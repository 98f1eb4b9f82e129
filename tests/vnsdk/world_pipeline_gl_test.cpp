// The world pipelines on the OpenGL backend (headless llvmpipe): a prelit
// world sector drawn by VpWorldRender and a lit, textured box drawn by
// VpClumpRender give the colours worked out from their inputs.
#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstring>

#include "tests/vnsdk/world_gl_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "tools/shader_render.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

namespace
{
using namespace worldgltest;

// Adds nothing to its base class; it gives the tests below a suite name. Each of them looks at
// `started` first and skips when no device came up, so nothing after that check has to handle a
// missing device.
class WorldPipelineGl : public GlWorldEngine
{
};

// Makes a 2 x 2 texture with every texel equal to `argb`, so sampling gives the same colour
// whatever the texture coordinates or filter. Returns null when the raster cannot be made or
// locked, which callers have to check.
VnTexture *SolidTexture(VnUInt32 argb)
{
    VnRaster *raster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    VnUInt8 *texels = raster ? VnRasterLock(raster, 0, vnRASTERLOCKWRITE) : nullptr;
    if (!texels)
        return nullptr;
    // Rows are stepped by the raster's stride, which may be larger than the 8 bytes of two texels.
    // Copying the word whole puts blue in the lowest byte on a little-endian machine: 0xFFC86432
    // is stored as 32 64 C8 FF.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(texels + y * raster->stride + x * 4, &argb, 4);
    VnRasterUnlock(raster);
    return VnTextureCreate(raster);
}

TEST_F(WorldPipelineGl, APrelitSectorAndALitTexturedBoxShowTheirWorkedOutColours)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    // The floor: y = -1, unlit, prelit in one colour.
    const VnRGBA floorColour = {30, 140, 60, 255};
    pipetest::OneSectorWorld spec =
        pipetest::Floor(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, -10, -10, 10, 10, floorColour);
    // The height has to be set in the spec, before ReadWorld builds the world from it. It puts the
    // floor below the box, whose lower face is at y = -0.5.
    for (pipetest::SectorVertex &v : spec.vertices)
        v.position.y = -1;
    VpWorld *world = pipetest::ReadWorld(spec);
    ASSERT_NE(world, nullptr);

    VnCamera *camera = MakeCamera({0, 0, -5});
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
    VpWorldAddCamera(world, camera);

    // Ambient 0.2 and a directional light of 0.5 shining along +z, onto
    // the box's face that looks at the camera.
    VnFrame *lightFrame = VnFrameCreate();
    // The ambient light has no direction and so gets no frame. The sun takes its direction from
    // lightFrame, which is never turned here and so has to outlive the light.
    VpLight *ambient = AddLight(world, vpLIGHTAMBIENT, {0.2f, 0.2f, 0.2f, 1}, nullptr);
    VpLight *sun = AddLight(world, vpLIGHTDIRECTIONAL, {0.5f, 0.5f, 0.5f, 1}, lightFrame);

    // Alpha 255, red 0xC8 = 200, green 0x64 = 100, blue 0x32 = 50: the texture colour that the
    // expected pixel is worked out from.
    VnTexture *texture = SolidTexture(0xFFC86432u);
    ASSERT_NE(texture, nullptr);
    VpMaterial *material = VpMaterialCreate();
    VpMaterialSetTexture(material, texture);
    // Drops only this function's hold on the texture; the material still draws with it below.
    VnTextureDestroy(texture);
    // Factors of 1 let the ambient and directional light colours into the sum unscaled, giving 0.2
    // + 0.5 = 0.7 on the lit face.
    material->surfaceProps = {1, 0, 1};
    // Without the prelit flag the box gets its light only from the two lights, and without the
    // modulate flag the material colour stays out of the expected result. Both meshes share one
    // material, so every face looks the same.
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS |
                                           vpGEOMETRYTEXTURED | vpGEOMETRYLIGHT,
                                       material, material);
    ASSERT_NE(g, nullptr);
    // The clump is not added to the world, so it is drawn only by the explicit VpClumpRender
    // calls.
    VpClump *clump = VpAtomicGetClump(pipetest::AtomicInNewClump(g));

    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    const VnRGBA background = {0, 0, 90, 255};
    // Both frames clear and draw the whole scene, so the pixels read after the loop come from the
    // second. That frame also holds the shifted box, but it comes no nearer to the middle column
    // than 2 / 5.5 / 0.5 x 400 = 145 pixels, clear of the samples.
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background),
                                vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
        VpWorldRender(world);
        ASSERT_NE(VpClumpRender(clump), nullptr);
        // Wholly in view: drawn without clipping; moved across the left
        // edge of the view it is clipped.
        DWORD clipping = 1;
        // The variable starts at 1, so a query that wrote nothing would fail the check for 0.
        _vnD3D9Device->GetRenderState(D3DRS_CLIPPING, &clipping);
        EXPECT_EQ(clipping, 0u);
        if (frame == 1)
        {
            VnFrame *f = VpClumpGetFrame(clump);
            // The unit box now spans x = -3 to -2. At its front face, 4.5 from the camera, the
            // view reaches 4.5 x 0.5 = 2.25 to the side, so the edge of the view cuts through the
            // box instead of missing it.
            f->modelling.pos = {-2.5f, 0, 0};
            f->modelling.flags = 0;
            // The matrix was written directly, so the frame has to be brought up to date before
            // the next draw uses the new position.
            VnFrameUpdateObjects(f);
            ASSERT_NE(VpClumpRender(clump), nullptr);
            _vnD3D9Device->GetRenderState(D3DRS_CLIPPING, &clipping);
            EXPECT_EQ(clipping, 1u);
            f->modelling.pos = {0, 0, 0};
            VnFrameUpdateObjects(f);
        }
        VnCameraEndUpdate(camera);
    }

    const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    // A 16-bit frame buffer keeps as few as 5 bits per channel, steps of about 8, so 9 allows one
    // step of error. Deeper formats need room only for rounding.
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 2;
    // Texture (200, 100, 50) times ambient 0.2 + diffuse 0.5 x N.L 1.
    ExpectNear(PixelAt(camera->frameBuffer, pixels, 400, 300), {140, 70, 35}, tolerance);
    // The floor has no light flag, so ambient and sun leave its prelit colour as it was given.
    ExpectNear(PixelAt(camera->frameBuffer, pixels, 400, 590), {30, 140, 60}, tolerance);
    // Above the horizon nothing is drawn.
    ExpectNear(PixelAt(camera->frameBuffer, pixels, 50, 20), {0, 0, 90}, tolerance);
    VnRasterUnlock(camera->frameBuffer);

    // Users go before what they use: the clump before the material, the sun before its frame.
    // Lights and camera are taken out of the world before they are destroyed, and the world goes
    // last.
    VpClumpDestroy(clump);
    VpMaterialDestroy(material);
    VpWorldRemoveLight(world, ambient);
    VpWorldRemoveLight(world, sun);
    VpLightDestroy(ambient);
    VpLightDestroy(sun);
    VnFrameDestroy(lightFrame);
    VpWorldRemoveCamera(world, camera);
    DestroyCamera(camera);
    VpWorldDestroy(world);
}

TEST_F(WorldPipelineGl, AMorphingBoxDrawsFromItsDynamicAndStaticStreamsAtItsInterpolatedSize)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    // Unlit and prelit in white, one texture set in the static stream; the
    // second target twice the size, drawn half way: 1.5 times the unit box.
    VpMaterial *material = VpMaterialCreate();
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED,
                                       material, material);
    ASSERT_NE(g, nullptr);
    // White vertex colours and a material without a texture make every covered pixel plain white,
    // so the samples below measure only the size of the box.
    for (VnInt32 v = 0; v < g->numVertices; ++v)
        g->preLitLum[v] = {255, 255, 255, 255};
    // The return value is the index of the added target: 1, behind the existing target 0.
    ASSERT_EQ(VpGeometryAddMorphTargets(g, 1), 1);
    VpMorphTarget *t0 = VpGeometryGetMorphTarget(g, 0), *t1 = VpGeometryGetMorphTarget(g, 1);
    for (VnInt32 v = 0; v < g->numVertices; ++v)
    {
        // The box is centred on the origin, so doubling the positions doubles its half size from
        // 0.5 to 1. No face turns, hence the normals are copied unchanged.
        t1->verts[v] = {2 * t0->verts[v].x, 2 * t0->verts[v].y, 2 * t0->verts[v].z};
        t1->normals[v] = t0->normals[v];
    }
    // The sphere has to grow with the vertices, since it is set by hand here and not worked out
    // from them.
    t1->boundingSphere = {t0->boundingSphere.center, 2 * t0->boundingSphere.radius};
    VpAtomic *atomic = pipetest::AtomicInNewClump(g);
    // Position 0.5 times recipTime 1 gives a weight of 0.5 between targets 0 and 1: the half size
    // becomes 0.5 + 0.5 x (1 - 0.5) = 0.75.
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.recipTime = 1;
    atomic->interpolator.position = 0.5f;
    VnCamera *camera = MakeCamera({0, 0, -5});
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);

    const VnRGBA background = {0, 0, 90, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ), nullptr);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(atomic)), nullptr);
    VnCameraEndUpdate(camera);
    // The block is taken from the atomic, not the geometry, and is looked up only after the draw.
    // Stream 1 must have a buffer and stream 0 must not be static, as its contents change with the
    // interpolation.
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(atomic->repEntry);
    ASSERT_NE(h->vertexStream[1].vertexBuffer, nullptr);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 0);

    const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 2;
    // The front face, 0.75 from the centre at distance 4.25, reaches
    // 0.75 / 4.25 / 0.5 x 400 = 141 pixels to either side.
    for (int dx : {0, 115, -115, 135})
        ExpectNear(PixelAt(camera->frameBuffer, pixels, 400 + dx, 300), {255, 255, 255}, tolerance);
    // Together with the samples at 115 and 135 this brackets the edge at 141. Target 0 alone would
    // end at 0.5 / 4.5 / 0.5 x 400 = 89 pixels and fail at 115; target 1 alone would reach 1 / 4 /
    // 0.5 x 400 = 200 and fail at 150.
    for (int dx : {150, -150})
        ExpectNear(PixelAt(camera->frameBuffer, pixels, 400 + dx, 300), {0, 0, 90}, tolerance);
    VnRasterUnlock(camera->frameBuffer);

    VpClumpDestroy(VpAtomicGetClump(atomic));
    VpMaterialDestroy(material);
    DestroyCamera(camera);
}
// Draws the same box twice, with the default pipeline and with the shader pipeline, and compares
// the two images with each other instead of with worked-out colours.
TEST_F(WorldPipelineGl, FixedFunctionAndGeneratedShadersLightATurnedBoxAlike)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    // The world is here to hold the lights and the camera; it is never rendered, so its black
    // floor does not appear in the samples.
    VpWorld *world = pipetest::ReadWorld(
        pipetest::Floor(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, -10, -10, 10, 10, {0, 0, 0, 255}));
    ASSERT_NE(world, nullptr);
    VnCamera *camera = MakeCamera({0, 0, -5});
    VpWorldAddCamera(world, camera);
    // Ambient and two directional lights, from the upper left and the right.
    VnFrame *left = VnFrameCreate(), *right = VnFrameCreate();
    const VnMatrix turnLeft = {{0.8f, 0, -0.6f}, 0, {0, 1, 0}, 0, {0.6f, 0, 0.8f}, 0, {0, 0, 0}, 0};
    left->modelling = turnLeft;
    // The three axes stay perpendicular and of unit length: at is 0.48² + 0.6² + 0.64² = 1, and at
    // · up is 0.1728 - 0.48 + 0.3072 = 0. A skewed or scaled frame would change the light's
    // strength as well as its direction.
    left->modelling.at = {0.48f, -0.6f, 0.64f};
    left->modelling.up = {0.36f, 0.8f, 0.48f};
    right->modelling.right = {0, 0, 1};
    right->modelling.up = {0, 1, 0};
    right->modelling.at = {-1, 0, 0};
    right->modelling.flags = 0;
    VnFrameUpdateObjects(left);
    VnFrameUpdateObjects(right);
    VpLight *ambient = AddLight(world, vpLIGHTAMBIENT, {0.15f, 0.2f, 0.25f, 1}, nullptr);
    VpLight *sunA = AddLight(world, vpLIGHTDIRECTIONAL, {0.6f, 0.5f, 0.4f, 1}, left);
    VpLight *sunB = AddLight(world, vpLIGHTDIRECTIONAL, {0.2f, 0.3f, 0.5f, 1}, right);

    // A box turned 30 degrees about y, coloured, modulated by its material.
    VpMaterial *material = pipetest::ColouredMaterial({230, 180, 90, 255}, {0.8f, 0, 0.9f});
    VpGeometry *g = worldtest::MakeBox(
        vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT | vpGEOMETRYMODULATEMATERIALCOLOR, material,
        material);
    ASSERT_NE(g, nullptr);
    VpAtomic *atomic = pipetest::AtomicInNewClump(g);
    VnFrame *boxFrame = VpAtomicGetFrame(atomic);
    // 0.8660254 and 0.5 are the cosine and sine of 30 degrees. The faces towards the camera then
    // have normals (-0.5, 0, -0.866) and (0.866, 0, -0.5). The left light reaches only the first,
    // with N.L = 0.79, and the right light only the second, with 0.87, so each face tests a
    // different light.
    boxFrame->modelling.right = {0.8660254f, 0, -0.5f};
    boxFrame->modelling.up = {0, 1, 0};
    boxFrame->modelling.at = {0.5f, 0, 0.8660254f};
    boxFrame->modelling.pos = {0, 0.2f, 0};
    boxFrame->modelling.flags = 0;
    VnFrameUpdateObjects(boxFrame);
    VxPipeline *shaders = QvMakeShaderPipeline();
    ASSERT_NE(shaders, nullptr);

    const VnRGBA background = {0, 0, 90, 255};
    std::vector<Rgb> seen[2];
    // The edge between the visible faces is at about x = 366, so the first two columns fall on one
    // face and the last two on the other.
    const int xs[] = {330, 360, 440, 470};
    for (int pass = 0; pass < 2; ++pass)
    {
        // A null pipeline makes the atomic use the default one.
        atomic->pipeline = pass == 0 ? nullptr : shaders;
        ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
        ASSERT_NE(VpClumpRender(VpAtomicGetClump(atomic)), nullptr);
        VnCameraEndUpdate(camera);
        const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        for (int x : xs)
            seen[pass].push_back(PixelAt(camera->frameBuffer, pixels, x, 280));
        VnRasterUnlock(camera->frameBuffer);
    }
    // Shows that shaders really were generated. Without this check, two passes down the same path
    // would agree and the comparison would prove nothing.
    EXPECT_GT(_vpD3D9VertexShaderCacheGetCount(), 0);
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 2;
    for (size_t i = 0; i < seen[0].size(); ++i)
    {
        SCOPED_TRACE(xs[i]);
        // Both faces are lit (not the background) and alike in both passes.
        EXPECT_NE(seen[0][i].b, 90);
        ExpectNear(seen[1][i], seen[0][i], tolerance);
    }
    // The two visible faces differ.
    EXPECT_GT(std::abs(seen[0][0].r - seen[0][3].r) + std::abs(seen[0][0].b - seen[0][3].b), 10);

    // The atomic must stop referring to the shader pipeline before that is destroyed, because the
    // clump and its atomic are destroyed after it.
    atomic->pipeline = nullptr;
    _vxPipelineDestroy(shaders);
    VpClumpDestroy(VpAtomicGetClump(atomic));
    VpMaterialDestroy(material);
    for (VpLight *l : {ambient, sunA, sunB})
    {
        VpWorldRemoveLight(world, l);
        VpLightDestroy(l);
    }
    VnFrameDestroy(left);
    VnFrameDestroy(right);
    VpWorldRemoveCamera(world, camera);
    DestroyCamera(camera);
    VpWorldDestroy(world);
}
TEST_F(WorldPipelineGl, UnlitBoxesWithoutPrelitColoursAreBlackWithTheirTextureAlpha)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    // Half-transparent orange texture: the box shows as black at half
    // strength over the blue background; untextured it is plain black.
    VnTexture *texture = SolidTexture(0x80FF8000u);
    ASSERT_NE(texture, nullptr);
    // The second material keeps no texture although its geometry has the textured flag, which
    // covers the case of texture coordinates with nothing to sample.
    VpMaterial *textured = VpMaterialCreate(), *plain = VpMaterialCreate();
    VpMaterialSetTexture(textured, texture);
    VnTextureDestroy(texture);
    VpAtomic *a = pipetest::AtomicInNewClump(
        worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED, textured, textured));
    VpAtomic *b = pipetest::AtomicInNewClump(worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED, plain, plain));
    for (VpAtomic *x : {a, b})
    {
        VnFrame *f = VpAtomicGetFrame(x);
        f->modelling.pos = {x == a ? -1.0f : 1.0f, 0, 0};
        f->modelling.flags = 0;
        VnFrameUpdateObjects(f);
    }
    VnCamera *camera = MakeCamera({0, 0, -5});
    const VnRGBA background = {0, 0, 200, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background), vnCAMERACLEARIMAGE | vnCAMERACLEARZ), nullptr);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    // The boxes do not overlap on the screen, so the blended one mixes with the cleared background
    // alone and the order of the two draws does not matter.
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(b)), nullptr);
    VnCameraEndUpdate(camera);
    const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    // The texture's alpha of 0x80 = 128 leaves 200 x (1 - 128 / 255) = 99.6 of the background's
    // blue, expected as 100 below. The tolerance of 3 leaves room for the rounding in the blend.
    const int tolerance = camera->frameBuffer->depth == 16 ? 9 : 3;
    // The boxes' front faces lie 1 / 4.5 / 0.5 x 400 = 89 pixels from the
    // centre; the camera's right vector is the screen's left, so the
    // textured box at x = -1 shows on the right.
    ExpectNear(PixelAt(camera->frameBuffer, pixels, 489, 300), {0, 0, 100}, tolerance);
    // Blue falls from 200 to 0 here, so the untextured box is opaque as well as black.
    ExpectNear(PixelAt(camera->frameBuffer, pixels, 311, 300), {0, 0, 0}, tolerance);
    VnRasterUnlock(camera->frameBuffer);
    VpClumpDestroy(VpAtomicGetClump(a));
    VpClumpDestroy(VpAtomicGetClump(b));
    VpMaterialDestroy(textured);
    VpMaterialDestroy(plain);
    DestroyCamera(camera);
}
} // namespace
