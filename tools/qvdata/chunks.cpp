// Chunk bytes made through the engine's stream and chunk writers.
#include <cstring>

#include "framework/LevelFiles.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"

namespace qvdata
{
Bytes StreamBytes(bool (*write)(VnStream *stream, const void *user), const void *user)
{
    return MemoryStreamBytes(write, user);
}

// The header carries the body's byte count, so the body must be complete first; nested chunks are
// built from the inside out. An empty body gives a header alone.
Bytes Chunk(uint32_t type, const Bytes &body)
{
    // A lambda that captures nothing can convert to the plain function pointer StreamBytes takes,
    // so both arguments travel through this struct. It only points at body.
    struct Job
    {
        uint32_t type;
        const Bytes *body;
    } job = {type, &body};
    return StreamBytes(
        [](VnStream *s, const void *user) {
            const Job *j = static_cast<const Job *>(user);
            const VnUInt32 n = static_cast<VnUInt32>(j->body->size());
            return _vnStreamWriteVersionedChunkHeader(s, j->type, n) &&
                   (n == 0 || VnStreamWrite(s, j->body->data(), n));
        },
        &job);
}

Bytes WordStruct(const std::vector<uint32_t> &words)
{
    const Bytes body = StreamBytes(
        [](VnStream *s, const void *user) {
            const auto *w = static_cast<const std::vector<uint32_t> *>(user);
            // Copied because the writer takes signed words; its length is in bytes, so 3 words
            // pass 12.
            std::vector<VnInt32> v(w->begin(), w->end());
            return v.empty() || VnStreamWriteInt32(s, v.data(), static_cast<VnUInt32>(4 * v.size()));
        },
        &words);
    return Chunk(vnCHUNKSTRUCT, body);
}

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000.
uint32_t RealBits(float value)
{
    uint32_t w;
    std::memcpy(&w, &value, 4);
    return w;
}

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }
} // namespace qvdata
