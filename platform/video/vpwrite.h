// Writers of small media files for the sample-data generator, the tests and
// the benchmarks: clips of MJPEG pictures with 16-bit PCM sound in an AVI
// container (whatever name they are given), and plain WAV files.
#pragma once

#include <cstdint>

// Fills one picture, `width` x `height` RGB bytes, for frame `index` (0-based).
typedef void (*VpPictureFunc)(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *user);

struct VpClipSpec
{
    int32_t width;
    int32_t height;
    int32_t frames;
    int32_t fps;
    int32_t audioRate;  // 0: no sound
    float toneHz;       // the sound: a sine at this pitch, half scale, stereo
    VpPictureFunc picture;
    void *user;
};

// 1 on success. `path` is a plain file path.
int VpWriteClip(const char *path, const VpClipSpec *spec);
// 16-bit PCM WAV; 1 on success.
int VpWriteWav(const char *path, const int16_t *samples, int32_t frames, int32_t channels, int32_t rate);
