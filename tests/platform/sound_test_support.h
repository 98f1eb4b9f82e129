// Helpers of the sound and media tests: tones written as WAV files, the
// sound library started on a loopback device, and measures of rendered sound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/video/vpwrite.h"

namespace soundtest
{
constexpr int32_t kRate = 44100;

inline std::vector<int16_t> Sine(float hz, int32_t frames, int32_t rate = kRate, float amplitude = 12000.0f,
                                 int32_t channels = 1)
{
    std::vector<int16_t> s(size_t(frames) * channels);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = int16_t(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return s;
}

inline bool WriteTone(const std::string &path, float hz, float seconds, int32_t rate = kRate, int32_t channels = 1)
{
    const int32_t frames = int32_t(seconds * rate);
    const std::vector<int16_t> s = Sine(hz, frames, rate, 12000.0f, channels);
    return VpWriteWav(path.c_str(), s.data(), frames, channels, rate) == 1;
}

// Stereo frames rendered by the loopback device.
inline std::vector<int16_t> Render(int32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_EQ(SmAnimRender(out.data(), frames), SMANIM_OK);
    return out;
}

// Root mean square of one channel (0 left, 1 right, -1 both mixed).
inline double Rms(const std::vector<int16_t> &stereo, int channel = -1)
{
    const size_t frames = stereo.size() / 2;
    if (!frames)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double v = channel < 0 ? 0.5 * (stereo[2 * i] + stereo[2 * i + 1]) : stereo[2 * i + size_t(channel)];
        sum += v * v;
    }
    return std::sqrt(sum / double(frames));
}

// Pitch in Hz from the rising crossings of the mixed channels; a crossing
// counts only from below -10% to above +10% of the peak, so that the silence
// before a voice starts adds none.
inline double Pitch(const std::vector<int16_t> &stereo, int32_t rate = kRate)
{
    const size_t frames = stereo.size() / 2;
    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(double(stereo[2 * i]) + stereo[2 * i + 1]));
    const double threshold = 0.1 * peak;
    int crossings = 0;
    size_t first = 0;
    size_t last = 0;
    bool low = false;
    for (size_t i = 0; i < frames; ++i)
    {
        const double v = double(stereo[2 * i]) + stereo[2 * i + 1];
        if (v < -threshold)
            low = true;
        else if (low && v > threshold)
        {
            low = false;
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2 || peak < 100.0)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

// The sound library started on a loopback device for the fixture's life.
class LoopbackKit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        device = SndDeviceOpenLoopback(kRate);
        if (!device)
            GTEST_SKIP() << "no loopback device";
        SmAnimStartBlock start{};
        start.device = device;
        ASSERT_EQ(SmAnimInit(&start), SMANIM_OK);
    }
    void TearDown() override
    {
        SmAnimShutdown();
        SndDeviceClose(device);
    }
    SndDevice *device = nullptr;
};
} // namespace soundtest
