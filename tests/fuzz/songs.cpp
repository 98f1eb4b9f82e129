// The radio's songs, opened by their content whatever their name (the input
// is written to a file without a known extension) and played through the
// sound library on a loopback device: the decoder runs for a few blocks,
// the song is stopped, played again and closed. The samples the library
// mixes from it stay within 16 bits (they are written into a 16-bit buffer
// the sanitizer watches).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/video/vpmedia.h"
#include "platform/video/vpwrite.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
constexpr int32_t kRate = 22050;

SndDevice *g_device = nullptr;

void StopSound()
{
    SmAnimShutdown();
    SndDeviceClose(g_device);
}

// The sound library on a loopback device, started once per process and
// stopped at its exit.
bool SoundStarted()
{
    static const bool started = []
    {
        SmAnimStartBlock start = {};
        start.device = g_device = SndDeviceOpenLoopback(kRate);
        if (!start.device || SmAnimInit(&start) != SMANIM_OK)
            return false;
        std::atexit(StopSound);
        return true;
    }();
    return started;
}

void Picture(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *)
{
    for (int32_t i = 0; i < width * height * 3; ++i)
        rgb[i] = static_cast<uint8_t>(i * 5 + index * 30);
}

bool Run(const uint8_t *data, size_t size)
{
    if (!SoundStarted())
        qvfuzz::Fail("the sound library did not start on a loopback device");
    const std::string path = qvfuzz::WorkPath("input.song");
    qvfuzz::WriteFile(path, data, size);
    VpMusic *music = VpMusicOpen(path.c_str());
    if (!music)
        return false;
    std::vector<int16_t> mixed(2 * 1024);
    bool ran = false;
    for (int round = 0; round < 2; ++round)
    {
        ran = VpMusicRun(music) != 0 || ran;
        for (int block = 0; block < 4; ++block)
            SmAnimRender(mixed.data(), 1024);
        VpMusicTakeComplete(music);
        VpMusicStop(music);
    }
    VpMusicSetVolume(music, -600);
    VpMusicClose(music);
    SmAnimRender(mixed.data(), 1024);
    return ran;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    std::vector<int16_t> tone(2 * kRate / 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000.0 * std::sin(double(i / 2) * 0.06));
    const std::string wav = qvfuzz::WorkPath("seed.wav");
    if (VpWriteWav(wav.c_str(), tone.data(), int32_t(tone.size() / 2), 2, kRate))
        out.push_back({"stereo-wav", qvfuzz::ReadFile(wav)});
    if (VpWriteWav(wav.c_str(), tone.data(), int32_t(tone.size()), 1, 11025))
        out.push_back({"mono-wav", qvfuzz::ReadFile(wav)});
    const VpClipSpec spec = {8, 8, 2, 10, 8000, 330.0f, Picture, nullptr};
    const std::string clip = qvfuzz::WorkPath("seed.avi");
    if (VpWriteClip(clip.c_str(), &spec))
        out.push_back({"clip-with-sound", qvfuzz::ReadFile(clip)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"songs", false, nullptr, nullptr, Run, MakeSeeds};
