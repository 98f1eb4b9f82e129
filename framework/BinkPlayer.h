// The clip player: plays one video clip into a raster (the scene camera's
// frame buffer), at the clip's own rate against the wall clock, with its
// sound through the sound library. The owner opens it, draws it every frame
// while it runs and closes it.
#pragma once

#include <cstdint>

struct VpClip;
struct VnRaster;

class BinkPlayer
{
  public:
    VpClip *bink = nullptr;
    uint32_t copyFlags = 0xFFFFFFFFu;
    int32_t loop = 0;
    VnRaster *subRaster = nullptr;

    BinkPlayer() = default;
    ~BinkPlayer() { Close(); }
    BinkPlayer(const BinkPlayer &) = delete;
    BinkPlayer &operator=(const BinkPlayer &) = delete;

    int32_t Open(const char *file, uint32_t copyFlags, int32_t loop, int32_t soundOn);
    // Draws the current frame with its top-left corner at (x, y) of `target`;
    // 0 when the clip has finished, else 1. The manager's scene will hand in
    // its camera's frame buffer.
    int32_t DrawFrame(VnRaster *target, int32_t x, int32_t y);
    int32_t DrawFrameInRect(VnRaster *target, int32_t x, int32_t y);
    void Rewind();
    void Close();

    // The surface type of an engine raster format (-1: unsupported), logging
    // the format's text.
    static int32_t SurfaceTypeOf(int32_t rasterFormat);
    // The video mode whose raster format Open reads while there is no
    // manager; with one, Open reads the manager's selected mode.
    static void SetVideoModeIndex(int32_t index);

  private:
    int32_t Finish();
};
