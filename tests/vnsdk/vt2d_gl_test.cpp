// The 2D toolkit on the OpenGL backend (headless llvmpipe): a filled
// rectangle drawn in several strips covers exactly its pixels.
#include <cstring>

#include "vt2d_test_support.h"

namespace
{
class Vt2dGl : public vt2dtest::Toolkit<rastertest::GlWindowedEngine>
{
protected:
    // Pixels of the frame buffer equal to `want` (the low 24 or 16 bits).
    std::vector<bool> Covered(VnUInt32 want32, VnUInt32 want16)
    {
        VnRaster *fb = camera->frameBuffer;
        std::vector<bool> covered(800 * 600, false);
        const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
        EXPECT_NE(pixels, nullptr);
        if (!pixels)
            return covered;
        const int bytes = fb->depth / 8;
        const VnUInt32 mask = bytes == 2 ? 0xFFFFu : 0xFFFFFFu;
        const VnUInt32 want = bytes == 2 ? want16 : want32;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
            {
                VnUInt32 p = 0;
                std::memcpy(&p, pixels + y * fb->stride + x * bytes, static_cast<size_t>(bytes));
                covered[y * 800 + x] = (p & mask) == want;
            }
        VnRasterUnlock(fb);
        return covered;
    }
};

TEST_F(Vt2dGl, FilledRectangleInSeveralStripsCoversExactlyItsPixels)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_NE(camera->zBuffer, nullptr);
    UseMetric();
    // Edges half way between pixel centres, 100 points to a side: the fill
    // needs two strips.
    Vt2dPath *rect = Vt2dPathCreate();
    const float x0 = 100.5f, y0 = 100.5f, w = 200, h = 100;
    Vt2dPathMoveto(rect, x0, y0);
    for (int i = 1; i <= 100; ++i)
        Vt2dPathLineto(rect, x0 + w * i / 100, y0);
    for (int i = 1; i <= 100; ++i)
        Vt2dPathLineto(rect, x0 + w, y0 + h * i / 100);
    for (int i = 1; i <= 100; ++i)
        Vt2dPathLineto(rect, x0 + w - w * i / 100, y0 + h);
    for (int i = 1; i < 100; ++i)
        Vt2dPathLineto(rect, x0, y0 + h - h * i / 100);
    Vt2dPathClosepath(rect);
    Vt2dBrush *brush = Vt2dBrushCreate();
    const VnRGBA red = {255, 0, 0, 255};
    Vt2dBrushSetRGBA(brush, &red, &red, &red, &red);

    const VnRGBA black = {0, 0, 0, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&black), vnCAMERACLEARIMAGE | vnCAMERACLEARZ), nullptr);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    Capture();
    Vt2dPathFill(rect, brush);
    const size_t strips = vt2dtest::Draws().size();
    StopCapture();
    EXPECT_GE(strips, 2u);
    Vt2dPathFill(rect, brush);
    VnCameraEndUpdate(camera);

    // User y runs up from the bottom of the view: rows 400 to 499.
    const std::vector<bool> covered = Covered(0xFF0000u, 0xF800u);
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
        {
            const bool inside = x >= 101 && x <= 300 && y >= 400 && y <= 499;
            if (covered[y * 800 + x] != inside && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " not covered" : " covered");
        }
    EXPECT_EQ(wrong, 0);
    Vt2dBrushDestroy(brush);
    Vt2dPathDestroy(rect);
    VnRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;
}
} // namespace
