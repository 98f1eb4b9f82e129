// Mixing: 32 voices (28 looping samples and 4 engine models crossfading
// between layers) rendered for 10 s at 44.1 kHz by the sound library on a
// loopback device, against a plain loop that sums 32 arrays of the same
// length into a stereo buffer. Both run on the calling thread only (a
// loopback device has no worker).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/video/vpwrite.h"

namespace
{
constexpr int32_t kRate = 44100;
// One iteration renders 441,000 frames.
constexpr int32_t kFrames = kRate * 10;
constexpr int kVoices = 32;
constexpr int kModels = 4;
// Stays null until Voices opens the device; main closes it after the last benchmark.
SndDevice *gDevice = nullptr;

// Writes a 16-bit mono tone with a peak of 3000. The tones made here hold a whole number of
// cycles, such as 220 in the one-second loop and 50 in the half-second 100 Hz one, so the wave
// joins up when it repeats.
bool WriteTone(const std::string &path, float hz, float seconds)
{
    const int32_t frames = int32_t(seconds * kRate);
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        s[size_t(i)] = int16_t(3000.0 * std::sin(2.0 * M_PI * hz * i / kRate));
    return VpWriteWav(path.c_str(), s.data(), frames, 1, kRate) == 1;
}

bool WriteText(const std::string &path, const char *text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs(text, f);
    // Closing flushes the buffered text, so a write that fails only at that point is also reported
    // as false.
    return std::fclose(f) == 0;
}

// The library started once with its 32 voices playing.
bool Voices()
{
    // The lambda runs once and its result is kept, so a failed set-up is not tried again and later
    // calls never start a second set of voices.
    static const bool ready = [] {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char dir[] = "/tmp/qvbench-XXXXXX";
        if (!mkdtemp(dir))
            return false;
        const std::string d = dir;
        bool ok = WriteTone(d + "/loop.wav", 220.0f, 1.0f) && WriteText(d + "/loop.smx", "layer 220 loop.wav\nloop 1\n");
        // Testing ok first keeps an earlier failure and skips the remaining writes.
        for (int rpm : {1000, 3000, 6000})
            ok = ok && WriteTone(d + "/e" + std::to_string(rpm) + ".wav", rpm / 10.0f, 0.5f);
        ok = ok && WriteText(d + "/engine.smx", "layer 1000 e1000.wav\nlayer 3000 e3000.wav\nlayer 6000 e6000.wav\n");
        gDevice = ok ? SndDeviceOpenLoopback(kRate) : nullptr;
        if (!gDevice)
            return false;
        SmAnimStartBlock start{};
        start.device = gDevice;
        if (SmAnimInit(&start) != SMANIM_OK)
            return false;
        int32_t error = 0;
        for (int i = 0; i < kVoices; ++i)
        {
            // The first four voices are engine models and the other 28 are the looping sample.
            const bool model = i < kModels;
            const uint32_t h = SmAnimLoad(SMANIM_LOAD_SAMPLE, (d + (model ? "/engine.smx" : "/loop.smx")).c_str(),
                                          model, &error);
            if (!h)
                return false;
            if (model)
            {
                const float e = SmAnimCreateEmitter(float(i) * 5.0f, 10, 0, 0, 0, 0, 20, 125, &error);
                SmAnimSetParam(h, SMANIM_PARAM_EMITTER, e);
                // The inputs are 1500, 2500, 3500 and 4500. Each lies between two layers of
                // engine.smx, the first two between 1000 and 3000 and the others between 3000 and
                // 6000, so no model sits exactly on one layer.
                SmAnimSetParam(h, SMANIM_PARAM_INPUT, 1500.0f + 1000.0f * float(i));
            }
            // The same 1/32 factor that the plain loop applies to its arrays.
            SmAnimSetParam(h, SMANIM_PARAM_VOLUME, 1.0f / kVoices);
            SmAnimSetState(h, SMANIM_STATE_PLAY);
        }
        return true;
    }();
    return ready;
}

void BM_LibraryMix32Voices(benchmark::State &state)
{
    if (!Voices())
    {
        state.SkipWithError("no loopback device");
        return;
    }
    // Two samples a frame, left and right.
    std::vector<int16_t> out(size_t(kFrames) * 2);
    for (auto _ : state)
    {
        // The voices are not restarted between iterations.
        SmAnimRender(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_PlainSum32Arrays(benchmark::State &state)
{
    std::vector<std::vector<int16_t>> voices(kVoices, std::vector<int16_t>(kFrames));
    // The mask keeps samples in 0 to 16383, inside the 16-bit range, and v + 3 gives each voice
    // its own step: voice 0 at i = 6000 has 18000, which wraps to 1616.
    for (int v = 0; v < kVoices; ++v)
        for (int32_t i = 0; i < kFrames; ++i)
            voices[size_t(v)][size_t(i)] = int16_t((i * (v + 3)) & 0x3FFF);
    std::vector<int16_t> out(size_t(kFrames) * 2);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kFrames; ++i)
        {
            float sum = 0.0f;
            for (int v = 0; v < kVoices; ++v)
                sum += float(voices[size_t(v)][size_t(i)]) * (1.0f / kVoices);
            // A float outside the 16-bit range has no defined conversion, so the clamp has to come
            // before the cast.
            const int16_t s = int16_t(std::clamp(sum, -32768.0f, 32767.0f));
            out[2 * size_t(i)] = s;
            out[2 * size_t(i) + 1] = s;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_LibraryMix32Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSum32Arrays)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_LibraryMix32Voices", "BM_PlainSum32Arrays"}});
    // The library was started on this device, so it is shut down before the device is closed.
    SmAnimShutdown();
    SndDeviceClose(gDevice);
    return result;
}
