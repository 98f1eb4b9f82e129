// The clip player over the video layer (platform/video/vpmedia.h).
#include "framework/BinkPlayer.h"

#include <algorithm>

#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/video/vpmedia.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"

namespace
{
int32_t gModeIndex = 5;  // 800 x 600, 16 bits
constexpr VnInt32 kLockMode = 9;
} // namespace

void BinkPlayer::SetVideoModeIndex(int32_t index) { gModeIndex = index; }

int32_t BinkPlayer::SurfaceTypeOf(int32_t rasterFormat)
{
    switch (rasterFormat & vnRASTERFORMATPIXELFORMATMASK)
    {
    case vnRASTERFORMAT1555: Log("Raster Format 5551"); return int32_t(VP_SURFACE_5551);
    case vnRASTERFORMAT565: Log("Raster Format 565"); return int32_t(VP_SURFACE_565);
    case vnRASTERFORMAT4444: Log("Raster Format 4444"); return int32_t(VP_SURFACE_4444);
    case vnRASTERFORMAT8888: Log("Raster Format 32A"); return int32_t(VP_SURFACE_32A);
    // Shares the 32-bit surface type with 8888; only the logged text differs.
    case vnRASTERFORMAT888: Log("Raster Format 24"); return int32_t(VP_SURFACE_32A);
    case vnRASTERFORMAT555: Log("Raster Format 555"); return int32_t(VP_SURFACE_555);
    default: Log("Raster Format Unsuported"); return -1;
    }
}

int32_t BinkPlayer::Open(const char *file, uint32_t flags, int32_t loopClip, int32_t soundOn)
{
    // The screen's mode: the one the manager selected and started.
    const int32_t index = g_manager ? g_manager->selectedMode.engineMode : gModeIndex;
    VnVideoMode mode{};
    // When the mode cannot be queried, 0 is passed on as the format.
    const int32_t format = VnEngineGetVideoModeInfo(&mode, index) ? mode.format : 0;
    const int32_t surface = SurfaceTypeOf(format);
    loop = loopClip;
    // Tested before Close, so an unsupported format does not close a clip that is already open.
    if (surface <= 0)
    {
        Log("ERROR::Bink Unsupported primary surface format.");
        return 0;
    }
    // Releases the previous clip, whose pointer the next assignment to bink would otherwise
    // overwrite.
    Close();
    // One word carries both the target's pixel layout and the caller's copy options to
    // VpClipCopyToBuffer.
    copyFlags = uint32_t(surface) | flags;
    bink = VpClipOpen(file);
    if (!bink)
    {
        Log("ERROR::Bink %s", VpGetError());
        return 0;
    }
    VpClipSetSoundOnOff(bink, soundOn ? 1 : 0);
    Log("Width %i Height %i", int(bink->Width), int(bink->Height));
    return 1;
}

// Steps 3 and 4 of a draw: finished, or on to the next frame when it is due.
int32_t BinkPlayer::Finish()
{
    // A clip without frames counts as finished at once.
    if ((bink->Frames == 0 || bink->FrameNum >= bink->Frames) && !loop)
        return 0;
    // A non-zero result means that the next frame is not due yet. The clip stays on this frame,
    // and the next draw shows it again, which ties playback to time rather than to the number of
    // draws.
    if (VpClipWait(bink))
        return 1;
    VpClipNextFrame(bink);
    return 1;
}

int32_t BinkPlayer::DrawFrame(VnRaster *target, int32_t x, int32_t y)
{
    if (!bink)
        return 0;
    // Decoded even when there is no target or the lock fails, so the clip still moves on through
    // Finish.
    VpClipDoFrame(bink);
    if (target && VnRasterLock(target, 0, kLockMode))
    {
        VpClipCopyToBuffer(bink, VnRasterGetPixels(target), VnRasterGetStride(target), VnRasterGetWidth(target),
                           VnRasterGetHeight(target), x, y, copyFlags);
        VnRasterUnlock(target);
    }
    return Finish();
}

int32_t BinkPlayer::DrawFrameInRect(VnRaster *target, int32_t x, int32_t y)
{
    if (!bink || !target)
        return 0;
    VpClipDoFrame(bink);
    // The sub-raster is cut to the target: the engine takes its rectangle as
    // given, and a clip near the edge must not reach past the target.
    const int64_t left = x > 0 ? x : 0;
    const int64_t top = y > 0 ? y : 0;
    // Widened to 64 bits so that the sum cannot overflow. For x = -20, a clip 320 wide and a
    // target 800 wide, left is 0 and right is 300, so the sub-raster is 300 wide.
    const int64_t right = std::min<int64_t>(int64_t(x) + bink->Width, VnRasterGetWidth(target));
    const int64_t bottom = std::min<int64_t>(int64_t(y) + bink->Height, VnRasterGetHeight(target));
    // Nothing of the clip is visible, but it still has to advance and report its end.
    if (right <= left || bottom <= top)
        return Finish();
    // Created without pixels of its own; VnRasterSubRaster makes it a window onto the target's.
    subRaster = VnRasterCreate(0, 0, 0, vnRASTERDONTALLOCATE | vnRASTERTYPECAMERA);
    const VnRect rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    // This failure returns 0, which the caller cannot tell from a finished clip.
    if (!subRaster || !VnRasterSubRaster(subRaster, target, &rect))
    {
        if (subRaster)
            VnRasterDestroy(subRaster);
        subRaster = nullptr;
        return 0;
    }
    if (VnRasterLock(subRaster, 0, kLockMode))
    {
        // The offset is relative to the sub-raster: in the example above, x - left is -20, so the
        // clip's first 20 columns fall outside. It is 0 when x is not negative.
        VpClipCopyToBuffer(bink, VnRasterGetPixels(subRaster), VnRasterGetStride(subRaster),
                           VnRasterGetWidth(subRaster), VnRasterGetHeight(subRaster), int32_t(x - left),
                           int32_t(y - top), copyFlags);
        VnRasterUnlock(subRaster);
    }
    VnRasterDestroy(subRaster);
    subRaster = nullptr;
    return Finish();
}

void BinkPlayer::Rewind()
{
    // Frames are numbered from 1.
    if (bink)
        VpClipGoto(bink, 1);
}

void BinkPlayer::Close()
{
    // Each pointer is cleared once released, so a second call, such as the destructor's after an
    // explicit Close, does nothing.
    if (bink)
    {
        VpClipClose(bink);
        bink = nullptr;
    }
    if (subRaster)
    {
        VnRasterDestroy(subRaster);
        subRaster = nullptr;
    }
}
