// A sprite on the OpenGL backend (headless llvmpipe) covers exactly the
// screen pixels of its image; a quarter of a fade to black darkens white to
// three quarters, and a centred stamp covers the pixels of its scaled size.
#include <cstring>

#include "framework/CamFunctions.h"
#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/vt2d_test_support.h"

namespace
{
// Draws through the sprite and camera functions on an OpenGL device and reads the frame buffer
// back, where a pixel may be 16 bits or wider. Both tests skip without a device, lend the
// fixture's camera a z buffer, clear, draw between the begin and end of an update, and lock the
// frame buffer only after the update has ended. The z buffer is destroyed and its pointer cleared
// at the end of each test.
class F2dGl : public vt2dtest::Toolkit<rastertest::GlWindowedEngine>
{
};

TEST_F(F2dGl, SpriteAtTheOriginCoversTheTopLeftPixelsOfItsSize)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_NE(camera->zBuffer, nullptr);
    MANAGER manager;
    manager.screenWidth = 800;
    manager.screenHeight = 600;
    g_manager = &manager;
    UseMetric();
    const VnRGBA red = {255, 0, 0, 255};
    WriteImage("face.bmp", 64, 32, [&](int, int) { return red; });
    Sprite *sprite = CreateSprite((folder + "face").c_str());
    ASSERT_NE(sprite, nullptr);

    const VnRGBA black = {0, 0, 0, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&black), vnCAMERACLEARIMAGE | vnCAMERACLEARZ), nullptr);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    EXPECT_TRUE(DrawSpriteAt(sprite, 0, 0));
    VnCameraEndUpdate(camera);

    VnRaster *fb = camera->frameBuffer;
    const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const int bytes = fb->depth / 8;
    // A 16-bit pixel is compared whole as 565, where full red is F800; a wider one without its top
    // byte, so alpha does not count.
    const VnUInt32 mask = bytes == 2 ? 0xFFFFu : 0xFFFFFFu;
    const VnUInt32 want = bytes == 2 ? 0xF800u : 0xFF0000u;
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
        {
            VnUInt32 p = 0;
            // Copying into a zeroed integer handles either pixel size and needs no alignment.
            std::memcpy(&p, pixels + y * fb->stride + x * bytes, static_cast<size_t>(bytes));
            const bool covered = (p & mask) == want;
            const bool inside = x < 64 && y < 32;
            // Each wrong pixel is counted, but only the first five are listed, so a misplaced
            // sprite does not flood the output.
            if (covered != inside && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " not covered" : " covered");
        }
    VnRasterUnlock(fb);
    EXPECT_EQ(wrong, 0);
    DestroySprite(sprite);
    // manager is a local, so the global must not outlive it.
    g_manager = nullptr;
    VnRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;
}

// The red, green and blue of a frame buffer pixel; a 16-bit one widened to
// eight bits per channel the way a screenshot does it.
struct Rgb
{
    int r, g, b;
};
Rgb PixelAt(VnRaster *fb, const VnUInt8 *pixels, int x, int y)
{
    const int bytes = fb->depth / 8;
    VnUInt32 p = 0;
    std::memcpy(&p, pixels + y * fb->stride + x * bytes, static_cast<size_t>(bytes));
    // Shifting leaves the low bits zero: full red 31 becomes 248 and full green 63 becomes 252.
    if (bytes == 2)
        return {int((p >> 11) & 31) << 3, int((p >> 5) & 63) << 2, int(p & 31) << 3};
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

TEST_F(F2dGl, AQuarterFadeLeavesWhiteAtThreeQuartersAndAStampCoversItsScaledSizeInTheMiddle)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_NE(camera->zBuffer, nullptr);
    // The fixture's camera lends itself as the screen camera and is taken
    // back before the camera functions could destroy it.
    struct Lent : CamFunctions
    {
        // A derived destructor's body runs before the base's, so the camera is already taken out,
        // also when an ASSERT returns early.
        ~Lent() { ScreenCamera = nullptr; }
    } cams;
    cams.ScreenCamera = camera;
    VnImage *image = VnImageCreate(256, 128, 32);
    ASSERT_NE(image, nullptr);
    VnImageAllocatePixels(image);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
        {
            VnUInt8 *p = VnImageGetPixels(image) + y * VnImageGetStride(image) + x * 4;
            // Bytes are red, green, blue, alpha: an opaque red stamp.
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    VnRaster *stamp = VnRasterCreate(256, 128, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(stamp, nullptr);
    ASSERT_NE(VnRasterSetFromImage(stamp, image), nullptr);
    VnImageDestroy(image);

    const VnRGBA white = {255, 255, 255, 255};
    // Starts from white each time, so nothing of an earlier draw remains. An ASSERT in here leaves
    // only the lambda, not the test.
    const auto draw = [&](auto what) {
        ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&white), vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
        what();
        VnCameraEndUpdate(camera);
    };
    VnRaster *fb = camera->frameBuffer;
    // A 16-bit screen keeps five bits of red and blue: one step of those is 8.
    const int tolerance = fb->depth == 16 ? 8 : 1;

    // Half a second of a two-second fade is a quarter: 255 x 0.75 = 191.25, so about 192 is
    // expected at the centre and at two opposite corners.
    cams.FadeOut(2.0f);
    cams.StepFade(0.5f);
    draw([&] { EXPECT_EQ(cams.DrawFade(-1.0f), 1); });
    const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    for (const auto &at : {std::pair{400, 300}, std::pair{0, 0}, std::pair{799, 599}})
    {
        const Rgb p = PixelAt(fb, pixels, at.first, at.second);
        EXPECT_NEAR(p.r, 192, tolerance) << at.first << "," << at.second;
        EXPECT_NEAR(p.g, 192, tolerance) << at.first << "," << at.second;
        EXPECT_NEAR(p.b, 192, tolerance) << at.first << "," << at.second;
    }
    VnRasterUnlock(fb);

    draw([&] { EXPECT_EQ(cams.DrawCenteredRaster(stamp, 2.0f, -1.0f), 1); });
    pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    // Twice 256 x 128 is 512 x 256, centred in 800 x 600 from 144, 172 up to but not including
    // 656, 428. The spots are two inner corners, the middle and the first pixel beyond each side.
    const struct
    {
        int x, y;
        bool red;
    } spots[] = {{144, 172, true}, {655, 427, true}, {400, 300, true}, {143, 300, false}, {656, 300, false},
                 {400, 171, false}, {400, 428, false}};
    for (const auto &s : spots)
    {
        const Rgb p = PixelAt(fb, pixels, s.x, s.y);
        // Red is full in both the stamp and the white around it; green and blue tell them apart.
        EXPECT_NEAR(p.r, 255, tolerance) << s.x << "," << s.y;
        EXPECT_NEAR(p.g, s.red ? 0 : 255, tolerance) << s.x << "," << s.y;
        EXPECT_NEAR(p.b, s.red ? 0 : 255, tolerance) << s.x << "," << s.y;
    }
    VnRasterUnlock(fb);
    VnRasterDestroy(stamp);
    VnRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;
}
} // namespace
