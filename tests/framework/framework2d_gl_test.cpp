// A sprite on the OpenGL backend (headless llvmpipe) covers exactly the
// screen pixels of its image.
#include <cstring>

#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "vnsdk/vt2d_test_support.h"

namespace
{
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
    const VnUInt32 mask = bytes == 2 ? 0xFFFFu : 0xFFFFFFu;
    const VnUInt32 want = bytes == 2 ? 0xF800u : 0xFF0000u;
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
        {
            VnUInt32 p = 0;
            std::memcpy(&p, pixels + y * fb->stride + x * bytes, static_cast<size_t>(bytes));
            const bool covered = (p & mask) == want;
            const bool inside = x < 64 && y < 32;
            if (covered != inside && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " not covered" : " covered");
        }
    VnRasterUnlock(fb);
    EXPECT_EQ(wrong, 0);
    DestroySprite(sprite);
    g_manager = nullptr;
    VnRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;
}
} // namespace
