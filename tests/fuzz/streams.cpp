// Streams and chunks: chunk headers and version stamps, the typed readers,
// string chunks (into a short buffer and into a new one), extension chunks
// with their sub-chunks, over memory and over a file opened by name.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/src/plcore/vnstring.h"

namespace
{
// Runs one input through the chunk walker, the string reader and the extension reader, each on a
// stream of its own so that none depends on where another stopped. Run counts an input as good
// only if the walks succeed and at least one string and one extension were read. BeforeOpen has to
// register the plug-in value first, because ReadExtensions and Stream size their objects from the
// registry. MakeSeeds writes its inputs with the library's own writers.
constexpr int kMaxChunks = 256;
// A multiple of 4, so only the last piece of a body can leave bytes over after whole reals.
constexpr VnUInt32 kStructPiece = 64;

VnPluginRegistry g_registry = {16, 16, 0, nullptr, nullptr};
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    g_valueOffset = qvfuzz::RegisterValuePlugin(&g_registry);
}

// Reads a struct body with the three typed readers in turn, in pieces.
bool ReadStructBody(VnStream *stream, VnUInt32 length)
{
    uint8_t piece[kStructPiece];
    VnReal reals[kStructPiece / 4];
    // The readers alternate by piece: a body of 150 bytes is read as 64 bytes of 32-bit integers,
    // 64 of reals and 22 of 16-bit integers.
    for (int turn = 0; length > 0; ++turn)
    {
        const VnUInt32 n = length < kStructPiece ? length : kStructPiece;
        // Reals are read only in whole fours and the rest is skipped, so the stream still moves by
        // exactly n. With a length of 70, the second piece is 6 bytes: one real, then 2 skipped.
        const bool ok = turn % 3 == 0   ? VnStreamReadInt32(stream, piece, n) != nullptr
                        : turn % 3 == 1 ? VnStreamReadReal(stream, reals, n & ~3u) != nullptr &&
                                              (n % 4 == 0 || VnStreamSkip(stream, n % 4))
                                        : VnStreamReadInt16(stream, piece, n) != nullptr;
        if (!ok)
            return false;
        length -= n;
    }
    return true;
}

// Walks the chunks at the top level. True when every chunk was whole and
// the stream ended after the last one.
bool WalkChunks(VnStream *stream, bool readStructs)
{
    // The cap bounds the work on an input made of many tiny chunks.
    for (int i = 0; i < kMaxChunks; ++i)
    {
        VnChunkHeaderInfo info;
        if (!VnStreamReadChunkHeaderInfo(stream, &info))
        {
            uint8_t probe;
            // A header that cannot be read counts as the end only if not one more byte follows.
            return VnStreamRead(stream, &probe, 1) == 0;
        }
        // Either way the whole body is passed over, so chunks nested in it are not visited.
        const bool ok = readStructs && info.type == vnCHUNKSTRUCT ? ReadStructBody(stream, info.length)
                                                                  : VnStreamSkip(stream, info.length) != nullptr;
        if (!ok)
            return false;
    }
    return true;
}

// Returns how many strings were read before the first failure. With intoNew the library allocates
// each string and the caller frees it; otherwise all go into the same 8-byte buffer.
int ReadStrings(const uint8_t *data, size_t size, bool intoNew)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return 0;
    int found = 0;
    for (int i = 0; i < kMaxChunks; ++i)
    {
        char small[8];
        char *s = intoNew ? _vnStringStreamFindAndRead(nullptr, 0, stream)
                          : _vnStringStreamFindAndRead(small, sizeof small, stream);
        if (!s)
            break;
        ++found;
        if (intoNew)
            vnFree(s);
    }
    VnStreamClose(stream, nullptr);
    return found;
}

int ReadExtensions(const uint8_t *data, size_t size, bool skip)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return 0;
    // Sized by the registry, since the plug-in's value is stored at an offset inside the object.
    std::vector<uint8_t> object(static_cast<size_t>(g_registry.sizeOfStruct));
    int found = 0;
    for (int i = 0; i < kMaxChunks; ++i)
    {
        const bool ok = skip ? _vnPluginRegistrySkipDataChunks(&g_registry, stream) != nullptr
                             : _vnPluginRegistryReadDataChunks(&g_registry, stream, object.data()) != nullptr;
        if (!ok)
            break;
        ++found;
    }
    VnStreamClose(stream, nullptr);
    return found;
}

bool Run(const uint8_t *data, size_t size)
{
    bool whole = false;
    if (VnStream *stream = qvfuzz::OpenMemoryRead(data, size))
    {
        whole = WalkChunks(stream, true);
        VnStreamClose(stream, nullptr);
    }
    // Only the short-buffer count and the reading count affect the result; the calls with true
    // just exercise the other path on the same bytes.
    const int strings = ReadStrings(data, size, false);
    ReadStrings(data, size, true);
    const int extensions = ReadExtensions(data, size, false);
    ReadExtensions(data, size, true);

    const std::string path = qvfuzz::WorkPath("stream.bin");
    qvfuzz::WriteFile(path, data, size);
    if (VnStream *file = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str()))
    {
        // WalkChunks stands first so that the file is walked even when the memory walk has failed.
        // Struct bodies are skipped here, not read.
        whole = WalkChunks(file, false) && whole;
        VnStreamClose(file, nullptr);
    }
    return whole && strings > 0 && extensions > 0;
}

// A string, a struct of mixed values, an extension chunk holding the
// plug-in's value and one it does not know, and a string of 16-bit
// characters; optionally with an old plain version stamp.
qvfuzz::Bytes Stream(const char *name, bool oldStamp)
{
    return qvfuzz::WrittenBytes(
        [&](VnStream *s)
        {
            // The three arrays take 16 + 8 + 4 = 28 bytes, the length given in the struct's header
            // below; change them together.
            const VnInt32 ints[4] = {1, -2, 0x7FFFFFFF, 0};
            const VnReal reals[2] = {1.5f, -0.25f};
            const VnInt16 shorts[2] = {7, -7};
            const VnUInt32 stamp = oldStamp ? 0x0350 : _vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD);
            std::vector<uint8_t> object(static_cast<size_t>(g_registry.sizeOfStruct));
            qvfuzz::SetPluginValue(object.data(), g_valueOffset, 42);
            const VnInt32 unknown = 9;
            const VnInt16 wide[4] = {'a', 'b', 'c', 0};
            // The chain stops at the first write that fails. The extension's 16 bytes are a
            // 12-byte sub-chunk header and 4 bytes of data.
            return _vnStringStreamWrite(name, s) &&
                   VnStreamWriteChunkHeader(s, vnCHUNKSTRUCT, 28, stamp, 0) && VnStreamWriteInt32(s, ints, 16) &&
                   VnStreamWriteReal(s, reals, 8) && VnStreamWriteInt16(s, shorts, 4) &&
                   _vnPluginRegistryWriteDataChunks(&g_registry, s, object.data()) &&
                   _vnStreamWriteVersionedChunkHeader(s, vnCHUNKEXTENSION, 16) &&
                   _vnStreamWriteVersionedChunkHeader(s, 0x1234, 4) && VnStreamWriteInt32(s, &unknown, 4) &&
                   _vnStreamWriteVersionedChunkHeader(s, vnCHUNKUNICODESTRING, 8) &&
                   VnStreamWriteInt16(s, wide, 8);
        });
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    // "asphalt" and its terminator fill the 8-byte buffer of ReadStrings exactly; the second name
    // overruns it.
    out.push_back({"current", Stream("asphalt", false)});
    out.push_back({"old-stamp", Stream("a much longer name than the short buffer holds", true)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"streams", true, BeforeOpen, nullptr, Run, MakeSeeds};
