// The camera clear and raster lock on the OpenGL backend (headless llvmpipe):
// the read-back pixels are the colours asked for.
#include <cstring>

#include "platform/d3d9/d3d9backend.h"
#include "raster_test_engine.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

namespace
{
using CameraShowGl = rastertest::GlWindowedEngine;

// The test clears an 800 x 600 camera raster, draws a small sprite into it, then locks the raster
// and compares single pixels. The sprite is drawn while the camera update is open and the camera's
// raster is the pushed context, and both are closed again before the read lock.
TEST_F(CameraShowGl, ClearedCameraReadsBackItsColour)
{
    // An engine that did not start means no device to test on, so the test is skipped rather than
    // failed.
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    VnCamera *camera = VnCameraCreate();
    ASSERT_NE(camera, nullptr);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    ASSERT_NE(camera->frameBuffer, nullptr);
    const VnRGBA colour = {255, 0, 0, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&colour), 1), nullptr);

    // A 4 x 4 texture drawn at (10, 20) lands there in green.
    VnRaster *sprite = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    ASSERT_NE(sprite, nullptr);
    VnUInt8 *texels = VnRasterLock(sprite, 0, vnRASTERLOCKWRITE);
    ASSERT_NE(texels, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Red and blue are both zero, so the value means opaque green whichever of the two
            // comes first in memory.
            const VnUInt32 green = 0xFF00FF00u;
            std::memcpy(texels + y * sprite->stride + x * 4, &green, 4);
        }
    VnRasterUnlock(sprite);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    ASSERT_NE(VnRasterPushContext(camera->frameBuffer), nullptr);
    VnRasterRender(sprite, 10, 20);
    VnRasterPopContext();
    VnCameraEndUpdate(camera);

    const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const int bytes = camera->frameBuffer->depth / 8;
    // Only the pixel's own bytes are copied into a zeroed word, so a 16-bit pixel leaves the upper
    // half at 0.
    auto at = [&](int x, int y) {
        VnUInt32 p = 0;
        std::memcpy(&p, pixels + y * camera->frameBuffer->stride + x * bytes, static_cast<size_t>(bytes));
        return p;
    };
    // A 16-bit pixel holds red in the top five bits and green in the middle six. For deeper pixels
    // the mask drops the top byte, so alpha is not compared.
    const VnUInt32 red = bytes == 2 ? 0xF800u : 0x00FF0000u;
    const VnUInt32 greenPixel = bytes == 2 ? 0x07E0u : 0x0000FF00u;
    const VnUInt32 mask = bytes == 2 ? 0xFFFFu : 0x00FFFFFFu;
    EXPECT_EQ(at(0, 0) & mask, red);
    EXPECT_EQ(at(799, 599) & mask, red);
    // The sprite covers x 10 to 13 and y 20 to 23: (13, 23) is its last pixel, while (14, 20) and
    // (10, 24) are the first ones outside.
    EXPECT_EQ(at(10, 20) & mask, greenPixel);
    EXPECT_EQ(at(13, 23) & mask, greenPixel);
    EXPECT_EQ(at(14, 20) & mask, red);
    EXPECT_EQ(at(10, 24) & mask, red);
    VnRasterUnlock(camera->frameBuffer);
    VnCameraShowRaster(camera, nullptr, 0);

    VnRasterDestroy(sprite);
    VnRaster *fb = camera->frameBuffer;
    // The camera lets go of the raster before it is destroyed, so it never holds a dangling
    // pointer.
    camera->frameBuffer = nullptr;
    VnRasterDestroy(fb);
    VnCameraDestroy(camera);
}
} // namespace
