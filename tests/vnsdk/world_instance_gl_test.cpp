// An instanced box drawn on the OpenGL backend (headless llvmpipe) with the
// driver's calls: positions and DEC3N normals in two streams bound at their
// own offsets, two meshes drawn from their base vertex and start index, lit
// by a directional light through the Direct3D 9 lights.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "tests/vnsdk/world_instance_fill.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"

using namespace worldtest;

namespace
{
// Runs the world fixture on the OpenGL backend. The window and the backend factory are put in
// place before the base SetUp runs, and TearDown goes the other way: the base first, then the
// factory, then the window.
class WorldInstanceGl : public D3D9WorldEngine
{
protected:
    void SetUp() override
    {
        window = rastertest::OpenTestWindow("QvInstanceTest");
        ASSERT_NE(window, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        D3D9WorldEngine::SetUp();
    }
    void TearDown() override
    {
        D3D9WorldEngine::TearDown();
        D3d9SetBackendFactory(nullptr);
        rastertest::CloseTestWindow(window, "QvInstanceTest");
    }
};

TEST_F(WorldInstanceGl, ABoxInTwoStreamsIsDrawnAndLit)
{
    // The block draws with each stream bound at its own byte offset and reads DEC3N normals from
    // stream 1, so a device without either capability fails here and not later as a wrong pixel.
    ASSERT_TRUE(VnD3D9GetCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    ASSERT_TRUE(VnD3D9GetCaps()->DeclTypes & D3DDTCAPS_DEC3N);
    VpMaterial *second = VpMaterialCreate();
    VpGeometry *box = MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT, keeperMaterial, second);
    VpMaterialDestroy(second);
    ASSERT_TRUE(box && box->mesh->numMeshes == 2);
    // The callback gets no user argument, so geometry and stream count reach it through this
    // static. It must be set before the block is built.
    TheFillSource() = {box, 2};
    VnResEntry *entry = nullptr;
    ASSERT_TRUE(_vpD3D9CreateInstanceData(box, box, 0, &entry, box->mesh, FillFromSource, 1));
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(entry);
    ASSERT_TRUE(h->useOffsets);

    VnCamera *camera = VnCameraCreate();
    VnFrame *cameraFrame = VnFrameCreate();
    ASSERT_TRUE(camera && cameraFrame);
    VnCameraSetFrame(camera, cameraFrame);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
    const VnRGBA grey = {40, 40, 40, 255};
    // Cleared before the update begins; the corner check below relies on this grey.
    ASSERT_TRUE(VnCameraClear(camera, const_cast<VnRGBA *>(&grey), vnCAMERACLEARIMAGE | vnCAMERACLEARZ));

    // A white light looking down +z, as the camera does: the face towards
    // the camera takes it whole.
    ASSERT_TRUE(_vpD3D9LightsOpen());
    VpLight *sun = VpLightCreate(vpLIGHTDIRECTIONAL);
    VnFrame *sunFrame = VnFrameCreate();
    VpLightSetFrame(sun, sunFrame);
    const VnRGBAReal colour = {1.0f, 0.5f, 0.25f, 1.0f};
    VpLightSetColor(sun, &colour);

    ASSERT_TRUE(VnCameraBeginUpdate(camera));
    ASSERT_TRUE(_vpD3D9LightSetDirectional(sun));
    _vpD3D9LightsEnable(1);
    VnMatrix world;
    const VnV3d at = {0, 0, 4};
    // The camera's frame is untouched since its creation, so this puts the box 4 units in front of
    // it along +z.
    VnMatrixTranslate(&world, &at, vnCOMBINEREPLACE);
    VnD3D9SetTransformWorld(&world);
    // With a white material, no texture and no shaders, the fixed-function pipeline leaves the
    // light's own colour on a face that meets it head on.
    const VpSurfaceProperties surface = {0.0f, 0.0f, 1.0f};
    const VnUInt8 white[4] = {255, 255, 255, 255};
    VnD3D9SetSurfaceProperties(&surface, white, box->flags);
    VnD3D9SetTexture(nullptr, 0);
    VnD3D9SetPixelShader(nullptr);
    VnD3D9SetVertexShader(nullptr);
    VnD3D9SetIndices(h->indexBuffer);
    VnD3D9SetStreams(h->vertexStream, h->useOffsets);
    VnD3D9SetVertexDeclaration(h->vertexDeclaration);
    const VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(h);
    // With useOffsets set, baseIndex is just the mesh's smallest vertex. The indices are stored
    // relative to it, hence 0 as the lowest index of each draw.
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
        VnD3D9DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(h->primType), static_cast<VnInt32>(meshes[i].baseIndex),
                                   0, meshes[i].numVertices, meshes[i].startIndex, meshes[i].numPrimitives);
    VnCameraEndUpdate(camera);

    VnRaster *fb = camera->frameBuffer;
    const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const int bytes = fb->depth / 8;
    // Widens 5- and 6-bit channels to 0..255: a blue of 8 out of 31 gives 8 * 255 / 31 = 65, close
    // to the 64 expected for 0.25.
    auto rgb = [&](int x, int y) {
        VnUInt32 p = 0;
        std::memcpy(&p, pixels + y * fb->stride + x * bytes, static_cast<size_t>(bytes));
        if (bytes == 2)
            return std::array<int, 3>{static_cast<int>((p >> 11 & 31) * 255 / 31), static_cast<int>((p >> 5 & 63) * 255 / 63),
                                      static_cast<int>((p & 31) * 255 / 31)};
        return std::array<int, 3>{static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
                                  static_cast<int>(p & 255)};
    };
    // One step of a 5-bit channel is 255 / 31, about 8.2, so 9 lets a 16-bit pixel be one step
    // off.
    const int tolerance = bytes == 2 ? 9 : 2;
    // The box's front face covers the middle of the view, lit (1, 0.5, 0.25).
    const std::array<int, 3> centre = rgb(400, 300);
    EXPECT_NEAR(centre[0], 255, tolerance);
    EXPECT_NEAR(centre[1], 128, tolerance);
    EXPECT_NEAR(centre[2], 64, tolerance);
    // The corners stay the cleared grey.
    const std::array<int, 3> corner = rgb(5, 5);
    EXPECT_NEAR(corner[0], 40, tolerance);
    EXPECT_NEAR(corner[2], 40, tolerance);
    VnRasterUnlock(fb);

    _vpD3D9LightsClose();
    VpLightDestroy(sun);
    VnFrameDestroy(sunFrame);
    // Both raster pointers are cleared before the camera is destroyed, so it never holds a freed
    // raster; fb keeps the frame buffer reachable until then.
    VnRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;
    camera->frameBuffer = nullptr;
    VnRasterDestroy(fb);
    VnCameraSetFrame(camera, nullptr);
    VnCameraDestroy(camera);
    VnFrameDestroy(cameraFrame);
    // The block goes before the box, which is its owner.
    VnResourcesFreeResEntry(entry);
    VpGeometryDestroy(box);
}
} // namespace
