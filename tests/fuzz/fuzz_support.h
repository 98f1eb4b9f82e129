// What every fuzz target shares. A target is one file tests/fuzz/<name>.cpp
// that defines qvfuzz::kTarget: how to feed one input to its reader the way
// the game does (and free all it made), and how to write its seeds with the
// engine's own writers. Nothing else is needed for a new reader: the build
// globs the folder and makes of each file
//   - fuzz_<name>        a libFuzzer program (the clang build, QV_FUZZ=ON),
//   - fuzzreplay_<name>  a plain program that runs the seeds and the
//                        regression inputs (every build with tests),
// and a test of each. Inputs that once crashed a target are kept, small, in
// the folder tests/fuzz/<name>/ beside it, and are run by both.
//
// Engine targets run on the recording Direct3D 9 device, started once per
// process, without free lists so that every engine record is a heap block of
// its own (exact counts, and the sanitizer sees each record's bounds;
// QV_FUZZ_FREE_LISTS=1 in the environment runs with free lists). After
// each input the engine's live heap blocks and the device's live objects
// must be back where they were; otherwise the input is run once more (a
// cache made on first use is allowed) and, when it leaks again, it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnStream;

namespace qvfuzz
{
using Bytes = std::vector<uint8_t>;

// Seeds made by a target: named inputs.
struct Seed
{
    std::string name;
    Bytes bytes;
};
using Seeds = std::vector<Seed>;

// Seeds that are texts: {name, text} pairs.
template <size_t N> void TextSeeds(Seeds &out, const char *const (&texts)[N][2])
{
    for (const auto &t : texts)
        out.push_back({t[0], Bytes(t[1], t[1] + std::strlen(t[1]))});
}

struct Target
{
    const char *name;
    bool needsEngine;
    // Engine targets only, both optional: between VnEngineInit and
    // VnEngineOpen (plug-in registration), and once the engine has started.
    void (*beforeOpen)();
    void (*afterStart)();
    // One input. True when the reader accepted it (every seed must be).
    bool (*run)(const uint8_t *data, size_t size);
    void (*seeds)(Seeds &out);
};

// Defined by each target.
extern const Target kTarget;

// A folder of the process's own, made on first use (and the current folder
// of plain targets): where inputs are written as files for readers that take
// names, and the engine's image path.
const std::string &WorkDir();
std::string WorkPath(const char *name);
void WriteFile(const std::string &path, const uint8_t *data, size_t size);
inline void WriteFile(const std::string &path, const Bytes &bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}
Bytes ReadFile(const std::string &path);

// Little-endian bytes of a hand-made file.
struct ByteWriter
{
    Bytes bytes;
    ByteWriter &u8(unsigned v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteWriter &u16(unsigned v) { return u8(v).u8(v >> 8); }
    ByteWriter &u32(uint32_t v) { return u16(v).u16(v >> 16); }
    ByteWriter &fill(size_t n, unsigned v)
    {
        bytes.insert(bytes.end(), n, static_cast<uint8_t>(v));
        return *this;
    }
};

// Engine streams over bytes.
VnStream *OpenMemoryRead(const uint8_t *data, size_t size);
// Runs write(stream) on a new writing memory stream; its bytes, or empty
// when write fails.
template <typename Fn> Bytes WrittenBytes(Fn write);
VnStream *OpenMemoryWrite();
Bytes CloseMemoryWrite(VnStream *stream, bool keep);

template <typename Fn> Bytes WrittenBytes(Fn write)
{
    VnStream *stream = OpenMemoryWrite();
    if (!stream)
        return {};
    const bool ok = write(stream);
    return CloseMemoryWrite(stream, ok);
}

// Registers, on an object type's plug-in registry, a plug-in of id `id`
// holding one 32-bit value with a stream reader, so that extension chunks
// reach a reader of sub-chunks. `registerPlugin` and `registerStream` are the
// type's Vn*RegisterPlugin and Vn*RegisterPluginStream.
using RegisterPluginFn = VnInt32 (*)(VnInt32, VnUInt32, VnPluginObjectConstructor,
                                     VnPluginObjectDestructor, VnPluginObjectCopy);
using RegisterStreamFn = VnInt32 (*)(VnUInt32, VnPluginDataChunkReadCallBack,
                                     VnPluginDataChunkWriteCallBack,
                                     VnPluginDataChunkGetSizeCallBack);
constexpr VnUInt32 kValuePluginId = 0xF0F0;
// The offset of the value in the objects, or -1.
VnInt32 RegisterValuePlugin(RegisterPluginFn registerPlugin, RegisterStreamFn registerStream);
// The same plug-in on a registry record of one's own.
VnInt32 RegisterValuePlugin(VnPluginRegistry *registry);
// Sets the plug-in's value in an object (a value of 0 writes no sub-chunk).
void SetPluginValue(void *object, VnInt32 offset, VnInt32 value);

// Reports a fault the target found beyond a crash (a leak, writers that
// disagree) and aborts, which fails the input.
[[noreturn]] void Fail(const char *what);

// Runs one input with the checks above; false when it was refused.
bool RunOne(const uint8_t *data, size_t size);
// Starts what the target needs (the engine, the work folder); once.
void Prepare();
// Writes the target's seeds as files into `dir`; 0 on success.
int WriteSeeds(const char *dir);
} // namespace qvfuzz
