// Video clips, opened by their content whatever their name (the input is
// written to a file without a known extension): a few frames decoded, each
// copied into the game's 565 frame buffer at an offset that puts part of it
// outside, and into a small 32-bit one; then closed. Sound is off: clips
// play their sound through the sound library, which the video reader does
// not depend on.
#include <cstdint>
#include <vector>

#include "platform/video/vpmedia.h"
#include "platform/video/vpwrite.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("input.clip");
    qvfuzz::WriteFile(path, data, size);
    VpClip *clip = VpClipOpen(path.c_str());
    if (!clip)
        return false;
    VpClipSetSoundOnOff(clip, 0);
    std::vector<uint16_t> screen(160 * 120);
    std::vector<uint32_t> small(24 * 16);
    bool decoded = false;
    for (int frame = 0; frame < 6; ++frame)
    {
        if (VpClipDoFrame(clip))
        {
            decoded = true;
            VpClipCopyToBuffer(clip, screen.data(), 160 * 2, 160, 120, 150, -7, VP_SURFACE_565);
            VpClipCopyToBuffer(clip, small.data(), 24 * 4, 24, 16, -5, 3, VP_SURFACE_32A);
        }
        VpClipNextFrame(clip);
    }
    VpClipGoto(clip, 1);
    VpClipDoFrame(clip);
    VpClipClose(clip);
    return decoded;
}

void Picture(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *)
{
    for (int32_t i = 0; i < width * height * 3; ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + index * 40);
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Shape
    {
        const char *name;
        int32_t width, height, frames, audioRate;
    };
    const Shape shapes[] = {{"with-sound", 16, 16, 3, 8000}, {"silent-odd-size", 18, 10, 2, 0}};
    for (const Shape &s : shapes)
    {
        const VpClipSpec spec = {s.width, s.height, s.frames, 10, s.audioRate, 440.0f, Picture, nullptr};
        const std::string path = qvfuzz::WorkPath("seed.avi");
        if (VpWriteClip(path.c_str(), &spec))
            out.push_back({s.name, qvfuzz::ReadFile(path)});
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"clips", false, nullptr, nullptr, Run, MakeSeeds};
