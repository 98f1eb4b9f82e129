// WAV and engine-model readers of the sound library (internal).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace smanim
{
struct Pcm
{
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
    int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

// The format of a WAV file's data chunk.
struct WavFormat
{
    int32_t channels;
    int32_t rate;
    int32_t bits;      // 8 or 16
    int64_t dataStart; // byte offset of the samples
    int64_t dataBytes; // whole frames only
};

// Reads a whole WAV image; 0 when it is not PCM of 8 or 16 bits, 1 or 2 channels.
int ParseWav(const uint8_t *bytes, size_t size, Pcm *out);
// Reads the header of an open WAV file of `fileSize` bytes; 1 / 0.
int ReadWavHeader(FILE *file, int64_t fileSize, WavFormat *out);
// Converts `frames` frames of raw sample bytes to 16 bits.
void ConvertToS16(const uint8_t *raw, int32_t bits, int64_t samples, int16_t *out);

struct ModelLayer
{
    float rpm;
    char file[64];
};
struct Model
{
    float volume = 1.0f;
    int loop = -1;  // -1: not given
    std::vector<ModelLayer> layers;  // sorted by rpm
};
// Parses the text of a .smx model; 1 / 0 (unknown statement, bad number,
// a file name that would leave the folder, no layer, more than 16, equal RPMs).
int ParseModel(const char *text, size_t size, Model *out);
// 1 when the name stays in its folder: not empty, no separators, no "..".
int IsBareName(const char *name);
} // namespace smanim
