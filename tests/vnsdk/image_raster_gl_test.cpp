// Image and raster conversion on the OpenGL backend (headless llvmpipe): a
// texture and the camera's frame buffer keep the colours written into them.
#include "platform/d3d9/d3d9backend.h"
#include "raster_test_engine.h"
#include "vnsdk/src/baimage.h"

namespace
{
using ImageRasterGl = rastertest::GlWindowedEngine;

// Gives a writable reference into a 32-bit image. Rows are found by the stride in bytes, and the
// coordinates are not range checked.
VnRGBA &At(VnImage *image, VnInt32 x, VnInt32 y)
{
    return reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x];
}

VnImage *Gradient(VnInt32 w, VnInt32 h)
{
    VnImage *image = VnImageCreate(w, h, 32);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    // At 32 x 16 no channel wraps: red reaches 31 * 8 = 248 and green 15 * 16 = 240. Larger sizes
    // would overflow the 8-bit values and repeat.
    for (VnInt32 y = 0; y < h; ++y)
        for (VnInt32 x = 0; x < w; ++x)
            At(image, x, y) = {VnUInt8(x * 8), VnUInt8(y * 16), VnUInt8(255 - x * 8), 255};
    return image;
}

TEST_F(ImageRasterGl, TextureAndCameraKeepTheirPixels)
{
    // A machine that cannot start the OpenGL device skips the test instead of failing it.
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    VnImage *image = Gradient(32, 16);
    VnImage *back = VnImageCreate(32, 16, 32);
    ASSERT_NE(VnImageAllocatePixels(back), nullptr);

    VnRaster *texture = VnRasterCreate(32, 16, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(VnRasterSetFromImage(texture, image), nullptr);
    ASSERT_NE(VnImageSetFromRaster(back, texture), nullptr);
    for (VnInt32 x : {0, 9, 31})
    {
        const VnRGBA c = At(image, x, 11);
        const VnRGBA r = At(back, x, 11);
        // A 565 texture keeps five, six and five bits, and the lost low bits must come back as
        // zero. At x = 9 blue is 255 - 72 = 183, which returns as 176.
        EXPECT_EQ(r.red, c.red & 0xF8);
        EXPECT_EQ(r.green, c.green & 0xFC);
        EXPECT_EQ(r.blue, c.blue & 0xF8);
    }

    VnRaster *camera = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    VnRaster *corner = VnRasterCreate(0, 0, 0, vnRASTERTYPENORMAL);
    const VnRect rect = {100, 50, 32, 16};
    // The raster created as 0 x 0 gets its area here: 32 x 16 pixels at (100, 50) within the
    // camera raster.
    ASSERT_NE(VnRasterSubRaster(corner, camera, &rect), nullptr);
    ASSERT_NE(VnRasterSetFromImage(corner, image), nullptr);
    VnRGBA colour = {};
    // Reads through the parent, so image pixel (9, 11) must be found at (109, 61). This checks the
    // sub-raster's offset as well as the colour.
    ASSERT_NE(VnRasterReadPixel(&colour, camera, 100 + 9, 50 + 11), nullptr);
    const VnRGBA want = At(image, 9, 11);
    // A 16-bit frame buffer keeps only the top five bits of red and blue.
    const VnUInt8 mask = camera->depth == 16 ? 0xF8 : 0xFF;
    EXPECT_EQ(colour.red, want.red & mask);
    EXPECT_EQ(colour.blue, want.blue & mask);

    VnRasterDestroy(corner);
    VnRasterDestroy(camera);
    VnRasterDestroy(texture);
    VnImageDestroy(back);
    VnImageDestroy(image);
}
} // namespace
