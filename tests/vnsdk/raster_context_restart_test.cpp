// The current raster context across an engine stop and start: the rasters of
// the old context stack are freed at stop, so nothing may reach them through
// the driver's copy of the context afterwards (ASan reports any such read).
#include "raster_test_engine.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9links.h"

using rastertest::WindowedEngine;

namespace
{
class RasterContextRestart : public WindowedEngine
{
protected:
    // Stops and starts the engine again, as a mode change does.
    void Restart()
    {
        ASSERT_TRUE(VnEngineStop());
        ASSERT_TRUE(VnEngineStart());
        TakeError();
    }

    // Everything that draws into or clears the current context, with no camera
    // and nothing pushed since the start.
    void DrawAndClearWithoutCamera()
    {
        VnRaster *sprite = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(VnRasterClear(0), nullptr);
        const VnRect rect = {0, 0, 4, 4};
        EXPECT_EQ(VnRasterClearRect(&rect, 0), nullptr);
        VnRasterRender(sprite, 1, 2);
        VnRasterRenderScaled(sprite, &rect);
        VnRasterRenderFast(sprite, 1, 2);
        const VnIm2DVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                      {0, 8, 0, 1, 0xFFFFFFFFu, 0, 1},
                                      {8, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                                      {8, 8, 0, 1, 0xFFFFFFFFu, 1, 1}};
        if (vnInstance->dOpenDevice.fpIm2DRenderPrimitive)
            vnInstance->dOpenDevice.fpIm2DRenderPrimitive(4, quad, 4);
        TakeError();
        VnRasterDestroy(sprite);
    }
};

TEST_F(RasterContextRestart, AContextLeftPushedAtStopIsForgotten)
{
    VnRaster *target = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(VnRasterPushContext(target), target);
    ASSERT_EQ(_vnD3D9RasterGetCurrentContext(), target);
    // Its record goes back to the raster free list, which the stop frees.
    VnRasterDestroy(target);
    Restart();
    EXPECT_EQ(_vnD3D9RasterGetCurrentContext(), nullptr);
    ASSERT_NE(VnRasterGetCurrentContext(), nullptr);  // the new bottom entry
    EXPECT_EQ(VnRasterGetCurrentContext()->width, 0);
    DrawAndClearWithoutCamera();
}

TEST_F(RasterContextRestart, ThePoppedBottomEntryIsForgotten)
{
    VnRaster *target = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(VnRasterPushContext(target), target);
    ASSERT_EQ(VnRasterPopContext(), target);
    // The driver now holds the bottom raster, which the stop frees.
    VnRasterDestroy(target);
    Restart();
    EXPECT_EQ(_vnD3D9RasterGetCurrentContext(), nullptr);
    DrawAndClearWithoutCamera();
}

TEST_F(RasterContextRestart, ContextsWorkAgainAfterTheRestart)
{
    VnRaster *old = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(VnRasterPushContext(old), old);
    VnRasterDestroy(old);
    Restart();
    VnRaster *target = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(VnRasterPushContext(target), target);
    EXPECT_EQ(VnRasterClear(0x11223344), target);
    EXPECT_EQ(VnRasterPopContext(), target);
    const VnUInt8 *pixels = VnRasterLock(target, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    VnUInt32 first = 0;
    std::memcpy(&first, pixels + target->stride * 3 + 12, 4);
    EXPECT_EQ(first, 0x11223344u);
    VnRasterUnlock(target);
    VnRasterDestroy(target);
}
} // namespace
