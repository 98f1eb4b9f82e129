// WAV and engine-model readers of the sound library.
#include "platform/sound/smanim_wav.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace smanim
{
namespace
{
// The readers build little-endian values byte by byte, so the pointer needs no alignment and the
// host's byte order doesn't matter.
uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the chunks of a RIFF image held in `head` (the first `size` bytes of
// a file of `total` bytes); fills the format and the data chunk's place.
int ScanChunks(const uint8_t *head, size_t size, int64_t total, WavFormat *out)
{
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    bool haveFormat = false;
    size_t at = 12;
    // Only chunks whose 8-byte header lies wholly inside `head` are looked at; running out of them
    // means no usable data chunk.
    while (at + 8 <= size)
    {
        const uint32_t length = U32(head + at + 4);
        const uint8_t *id = head + at;
        const size_t body = at + 8;
        if (std::memcmp(id, "fmt ", 4) == 0)
        {
            if (length < 16 || body + 16 > size)
                return 0;
            const uint16_t tag = U16(head + body);
            out->channels = U16(head + body + 2);
            out->rate = int32_t(U32(head + body + 4));
            out->bits = U16(head + body + 14);
            // The extensible header names its sample kind in the first two
            // bytes of its sub-format.
            const bool pcm = tag == 1 || (tag == 0xFFFE && length >= 40 && body + 26 <= size && U16(head + body + 24) == 1);
            // A rate of 2^31 or more turns negative in the int32_t and fails the lower bound.
            // Limiting channels and bits here also keeps the frame size below from being zero.
            if (!pcm || out->channels < 1 || out->channels > 2 || out->rate < 1000 || out->rate > 384000 ||
                (out->bits != 8 && out->bits != 16))
                return 0;
            haveFormat = true;
        }
        else if (std::memcmp(id, "data", 4) == 0)
        {
            // The data length is rounded by the frame size, so a format chunk has to come first.
            if (!haveFormat)
                return 0;
            const int64_t left = total - int64_t(body);
            // The declared length may exceed what the file holds, so it is clamped and then cut to
            // whole frames: 1000 declared with 501 left in 16-bit stereo gives 501 - 501 % 4 = 500
            // bytes.
            int64_t bytes = std::min<int64_t>(length, left);
            const int64_t frameBytes = int64_t(out->channels) * (out->bits / 8);
            bytes -= bytes % frameBytes;
            out->dataStart = int64_t(body);
            out->dataBytes = bytes;
            return bytes > 0;
        }
        // Chunks are padded to even sizes.
        const uint64_t next = uint64_t(body) + length + (length & 1);
        // The sum is 64-bit, so a huge length can't wrap round and send the walk backwards.
        if (next > size)
            return 0;
        at = size_t(next);
    }
    return 0;
}
} // namespace

// `samples` counts single values, not frames, and `out` must have room for them all. Eight-bit WAV
// data is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
void ConvertToS16(const uint8_t *raw, int32_t bits, int64_t samples, int16_t *out)
{
    if (bits == 8)
    {
        for (int64_t i = 0; i < samples; ++i)
            out[i] = int16_t((int(raw[i]) - 128) << 8);
        return;
    }
    for (int64_t i = 0; i < samples; ++i)
        out[i] = int16_t(U16(raw + 2 * i));
}

int ParseWav(const uint8_t *bytes, size_t size, Pcm *out)
{
    WavFormat f{};
    // The whole image is in memory, so size and total are equal and the clamped data chunk stays
    // inside `bytes`.
    if (!ScanChunks(bytes, size, int64_t(size), &f))
        return 0;
    const int64_t samples = f.dataBytes / (f.bits / 8);
    out->channels = f.channels;
    out->rate = f.rate;
    out->samples.resize(size_t(samples));
    ConvertToS16(bytes + f.dataStart, f.bits, samples, out->samples.data());
    return 1;
}

// Leaves the file position just after the bytes read, so a caller has to seek to `dataStart`
// before reading samples.
int ReadWavHeader(FILE *file, int64_t fileSize, WavFormat *out)
{
    // The format and data chunk headers lie within the first few kilobytes
    // of any file this library reads.
    uint8_t head[4096];
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return 0;
    const size_t got = std::fread(head, 1, sizeof head, file);
    return ScanChunks(head, got, fileSize, out);
}

int IsBareName(const char *name)
{
    // Two dots in a row are refused anywhere, so "a..b.wav" fails too.
    if (!name[0] || std::strstr(name, ".."))
        return 0;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            return 0;
    return 1;
}

namespace
{
int ParseNumber(const char *text, float *out)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v))
        return 0;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Anything but blanks after the number rejects it, so "800rpm" is an error rather than 800.
    if (*end)
        return 0;
    *out = float(v);
    return 1;
}

// Splits "key rest" in place; the key and the trimmed rest.
void Split(char *line, char **key, char **rest)
{
    char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    *key = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    // At the end of the line there is nothing to cut, and stepping on would pass the terminator.
    if (*p)
        *p++ = 0;
    while (*p == ' ' || *p == '\t')
        ++p;
    *rest = p;
    char *end = p + std::strlen(p);
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        *--end = 0;
}

int ParseStatement(char *line, bool *first, Model *out)
{
    char *hash = std::strchr(line, '#');
    if (hash)
        *hash = 0;
    char *key;
    char *rest;
    Split(line, &key, &rest);
    if (!key[0])
        return 1;
    // Blank and comment-only lines return before this, so they may precede "smx"; any other
    // statement, or a second "smx", makes it invalid.
    const bool wasFirst = *first;
    *first = false;
    float a;
    if (std::strcmp(key, "smx") == 0)
        return wasFirst && ParseNumber(rest, &a) && a == 1.0f;
    if (std::strcmp(key, "volume") == 0)
        return ParseNumber(rest, &out->volume) && out->volume >= 0.0f && out->volume <= 16.0f;
    if (std::strcmp(key, "loop") == 0)
    {
        if (!ParseNumber(rest, &a) || (a != 0.0f && a != 1.0f))
            return 0;
        out->loop = int(a);
        return 1;
    }
    if (std::strcmp(key, "layer") == 0)
    {
        char *rpmText;
        char *file;
        // The second split turns "800 idle.wav" into "800" and "idle.wav"; blanks inside the file
        // name are kept.
        Split(rest, &rpmText, &file);
        ModelLayer layer{};
        if (out->layers.size() >= 16 || !ParseNumber(rpmText, &layer.rpm) || !(layer.rpm > 0.0f) ||
            !IsBareName(file) || std::strlen(file) >= sizeof layer.file)
            return 0;
        std::memcpy(layer.file, file, std::strlen(file) + 1);
        out->layers.push_back(layer);
        return 1;
    }
    return 0;
}
} // namespace

// `text` needs no terminator. On 0, `out` may hold a partly read model.
int ParseModel(const char *text, size_t size, Model *out)
{
    *out = Model{};
    size_t at = 0;
    bool first = true;
    while (at < size)
    {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        char line[256];
        // One byte is kept for the terminator, so a line has at most 255 characters, comment
        // included.
        if (end - at >= sizeof line)
            return 0;
        std::memcpy(line, text + at, end - at);
        line[end - at] = 0;
        // An embedded zero would hide the rest of the line from the string functions.
        if (std::memchr(line, 0, end - at))
            return 0;
        if (!ParseStatement(line, &first, out))
            return 0;
        at = end + 1;
    }
    if (out->layers.empty())
        return 0;
    // Layers may be listed in any order; sorting also puts equal RPMs side by side, so comparing
    // neighbours finds every duplicate.
    std::sort(out->layers.begin(), out->layers.end(),
              [](const ModelLayer &a, const ModelLayer &b) { return a.rpm < b.rpm; });
    for (size_t i = 1; i < out->layers.size(); ++i)
        if (out->layers[i].rpm == out->layers[i - 1].rpm)
            return 0;
    return 1;
}
} // namespace smanim
