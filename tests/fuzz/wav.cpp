// WAV files as the sound library reads them: whole (samples, menu sounds,
// model layers) and as a stream voice does, the header first and then the
// data chunk block by block from the file. Both must agree on the format,
// and the samples a stream reads must lie inside the file.
#include <cstdio>
#include <vector>

#include "platform/sound/smanim_wav.h"
#include "platform/video/vpwrite.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    smanim::Pcm whole;
    const bool parsed = smanim::ParseWav(data, size, &whole) != 0;
    const std::string path = qvfuzz::WorkPath("input.wav");
    qvfuzz::WriteFile(path, data, size);
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        qvfuzz::Fail("the input file could not be opened");
    smanim::WavFormat format{};
    const bool streamed = smanim::ReadWavHeader(file, static_cast<int64_t>(size), &format) != 0;
    if (streamed)
    {
        if (format.dataStart < 0 || format.dataBytes <= 0 ||
            format.dataStart + format.dataBytes > static_cast<int64_t>(size))
            qvfuzz::Fail("a WAV header places its samples outside the file");
        // As a stream voice pulls them: a block of frames at a time.
        const int64_t frameBytes = int64_t(format.channels) * (format.bits / 8);
        std::vector<uint8_t> raw(static_cast<size_t>(frameBytes) * 256);
        std::vector<int16_t> samples(256 * static_cast<size_t>(format.channels));
        std::fseek(file, static_cast<long>(format.dataStart), SEEK_SET);
        for (int64_t left = format.dataBytes / frameBytes; left > 0;)
        {
            const size_t want = static_cast<size_t>(left < 256 ? left : 256);
            const size_t got = std::fread(raw.data(), static_cast<size_t>(frameBytes), want, file);
            if (got == 0)
                break;
            smanim::ConvertToS16(raw.data(), format.bits, int64_t(got) * format.channels, samples.data());
            left -= static_cast<int64_t>(got);
        }
    }
    std::fclose(file);
    if (parsed != streamed && size <= 4096)
        qvfuzz::Fail("the whole and the streaming WAV readers disagree");
    if (parsed && streamed && (whole.channels != format.channels || whole.rate != format.rate))
        qvfuzz::Fail("the whole and the streaming WAV readers read different formats");
    return parsed;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Shape
    {
        const char *name;
        int32_t frames, channels, rate;
    };
    const Shape shapes[] = {{"mono-22k", 64, 1, 22050}, {"stereo-44k", 33, 2, 44100}, {"one-frame", 1, 1, 8000}};
    for (const Shape &s : shapes)
    {
        std::vector<int16_t> samples(static_cast<size_t>(s.frames * s.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i * 997 % 65536 - 32768);
        const std::string path = qvfuzz::WorkPath("seed.wav");
        if (VpWriteWav(path.c_str(), samples.data(), s.frames, s.channels, s.rate))
            out.push_back({s.name, qvfuzz::ReadFile(path)});
    }
    // An 8-bit file with a list chunk before the samples, laid out by hand
    // (the writer makes 16-bit files only).
    qvfuzz::ByteWriter w;
    w.u32(0x46464952).u32(4 + 8 + 16 + 8 + 6 + 8 + 5).u32(0x45564157);
    w.u32(0x20746D66).u32(16).u16(1).u16(1).u32(11025).u32(11025).u16(1).u16(8);
    w.u32(0x5453494C).u32(5).fill(5, 'x').u8(0);
    w.u32(0x61746164).u32(5).fill(5, 0x80);
    out.push_back({"8-bit-list-chunk", w.bytes});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"wav", false, nullptr, nullptr, Run, MakeSeeds};
