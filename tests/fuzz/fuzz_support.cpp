// The engine and folder every target runs in, the leak checks around each
// input, and the libFuzzer entry points.
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"

namespace qvfuzz
{
namespace
{
// Gives a target its surroundings and judges each input by what it leaves allocated. Prepare makes
// the work folder and, for engine targets, starts the engine on the counting heap functions below.
// RunOne feeds an input through RunCounted, which compares this block count and the device's
// object count before and after, and aborts through Fail when a second run still shows a
// difference. The counter has no lock, so it is exact only while engine allocations come from one
// thread.
long g_liveBlocks = 0;

void *CountMalloc(size_t size, VnUInt32)
{
    // malloc(0) may return null, which would look like a failed allocation and go uncounted, so a
    // size of 0 asks for 1 byte.
    void *p = std::malloc(size ? size : 1);
    if (p)
        ++g_liveBlocks;
    return p;
}

void CountFree(void *p)
{
    if (p)
        --g_liveBlocks;
    std::free(p);
}

void *CountRealloc(void *p, size_t size, VnUInt32)
{
    // A resize leaves the count alone; only growth from null adds a block. Size 0 becomes 1
    // because realloc(p, 0) may free p without the count dropping. When realloc fails, p is still
    // live and the count still right.
    void *q = std::realloc(p, size ? size : 1);
    if (q && !p)
        ++g_liveBlocks;
    return q;
}

void *CountCalloc(size_t n, size_t size, VnUInt32)
{
    void *p = std::calloc(n ? n : 1, size ? size : 1);
    if (p)
        ++g_liveBlocks;
    return p;
}

bool g_prepared = false;

void RemoveWorkDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir(), ignored);
}

void StartEngine()
{
    // Static because the engine is handed the table's address, and the table must not end with
    // this call.
    static const VnMemoryFunctions counting = {CountMalloc, CountFree, CountRealloc, CountCalloc};
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    _vnEngineSetDeviceBlock(nullptr);
    // QV_FUZZ_FREE_LISTS=1 runs the engine as the game does, with free lists
    // (leaked records inside a list's blocks are then not seen).
    const char *freeLists = std::getenv("QV_FUZZ_FREE_LISTS");
    // Only the exact text "1" turns free lists on; unset, empty or "yes" all keep them off.
    const VnUInt32 flags = freeLists && std::strcmp(freeLists, "1") == 0 ? 0 : vnENGINEINITNOFREELISTS;
    if (!VnEngineInit(&counting, flags, 1 << 16))
        Fail("the engine did not initialise");
    if (kTarget.beforeOpen)
        kTarget.beforeOpen();
    static HWND window = nullptr;
    if (!VnEngineOpen(&window) || !VnEngineStart())
        Fail("the engine did not start on the recording device");
    // The call log would grow with every input.
    D3d9LogEnable(0);
    D3d9LogClear();
    const std::string imagePath = WorkDir() + "/";
    VnImageSetPath(imagePath.c_str());
    if (kTarget.afterStart)
        kTarget.afterStart();
    VnError e;
    VnErrorGet(&e);
}

long LiveObjects()
{
    return _vnD3D9Device ? static_cast<long>(_vnD3D9Device->liveObjects) : 0;
}

// Runs the input; the engine blocks and device objects it left behind.
bool RunCounted(const uint8_t *data, size_t size, long *blocks, long *objects)
{
    // Both results are differences: 1000 blocks before and 1003 after give 3. They can be negative
    // when the input frees something older than itself, and RunOne treats that as a failure too.
    const long blocksBefore = g_liveBlocks;
    const long objectsBefore = LiveObjects();
    const bool accepted = kTarget.run(data, size);
    VnError e;
    VnErrorGet(&e);
    *blocks = g_liveBlocks - blocksBefore;
    *objects = LiveObjects() - objectsBefore;
    return accepted;
}

// Leaves the stream exactly length bytes further on: a length of 12 reads 4 and skips 8. The
// object is changed only after both steps succeed, so a cut-off sub-chunk leaves its old value in
// place.
VnStream *ValueRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    // Reads what it is told it has, as a plug-in trusts its sub-chunk.
    if (length < 4)
        return nullptr;
    VnInt32 value = 0;
    if (!VnStreamReadInt32(stream, &value, 4))
        return nullptr;
    if (length > 4 && !VnStreamSkip(stream, static_cast<VnUInt32>(length - 4)))
        return nullptr;
    std::memcpy(static_cast<uint8_t *>(object) + offset, &value, 4);
    return stream;
}

VnStream *ValueWrite(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    VnInt32 value;
    std::memcpy(&value, static_cast<const uint8_t *>(object) + offset, 4);
    return VnStreamWriteInt32(stream, &value, 4);
}

VnInt32 ValueSize(const void *object, VnInt32 offset, VnInt32)
{
    VnInt32 value;
    std::memcpy(&value, static_cast<const uint8_t *>(object) + offset, 4);
    // Must agree with ValueWrite, which puts out 4 bytes: 5 and -1 both announce 4. Leaving out a
    // 0 loses nothing, as ValueConstruct starts each value at 0.
    return value ? 4 : 0;
}

void *ValueConstruct(void *object, VnInt32 offset, VnInt32)
{
    std::memset(static_cast<uint8_t *>(object) + offset, 0, 4);
    return object;
}

void *ValueCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    std::memcpy(static_cast<uint8_t *>(dst) + offset, static_cast<const uint8_t *>(src) + offset, 4);
    return dst;
}

// The value owns no memory, so there is nothing to release.
void *ValueDestruct(void *object, VnInt32, VnInt32) { return object; }
} // namespace

void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz %s: %s\n", kTarget.name, what);
    // abort skips the atexit handlers, so the work folder stays on disk after a failure.
    std::abort();
}

const std::string &WorkDir()
{
    // Memory-backed when the machine has it: every input is written as a
    // file, and a disk's file creation would be most of a run.
    static const std::string dir = []
    {
        const char *tmp = std::getenv("TMPDIR");
        for (const char *parent : {tmp && *tmp ? tmp : nullptr, "/dev/shm", "/tmp"})
        {
            if (!parent)
                continue;
            std::string pattern = std::string(parent) + "/qvfuzz-XXXXXX";
            // mkdtemp replaces the six X's inside pattern itself, so on success pattern is the
            // finished path. On failure the next parent is tried, and an unset or empty TMPDIR is
            // passed over.
            if (mkdtemp(pattern.data()))
                return pattern;
        }
        std::perror("fuzz: mkdtemp");
        std::abort();
    }();
    return dir;
}

std::string WorkPath(const char *name)
{
    return WorkDir() + "/" + name;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot write into the work folder");
    // An empty input is valid and leaves an empty file; its data pointer may be null, so fwrite is
    // not called.
    if (size && std::fwrite(data, 1, size, f) != size)
        Fail("cannot write into the work folder");
    std::fclose(f);
}

// A file that cannot be opened gives the same empty result as an empty file.
Bytes ReadFile(const std::string &path)
{
    Bytes bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

VnStream *OpenMemoryRead(const uint8_t *data, size_t size)
{
    // The stream never writes through its block.
    VnMemory memory = {const_cast<uint8_t *>(data), static_cast<VnUInt32>(size)};
    return VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
}

VnStream *OpenMemoryWrite()
{
    return VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, nullptr);
}

Bytes CloseMemoryWrite(VnStream *stream, bool keep)
{
    VnMemory memory = {nullptr, 0};
    VnStreamClose(stream, &memory);
    Bytes bytes;
    if (keep && memory.start)
        bytes.assign(memory.start, memory.start + memory.length);
    // The block handed over at close belongs to this function and is freed even when keep is
    // false; otherwise RunOne would count it against the input.
    if (memory.start)
        vnFree(memory.start);
    return bytes;
}

VnInt32 RegisterValuePlugin(RegisterPluginFn registerPlugin, RegisterStreamFn registerStream)
{
    const VnInt32 offset = registerPlugin(4, kValuePluginId, ValueConstruct, ValueDestruct, ValueCopy);
    if (offset < 0 || registerStream(kValuePluginId, ValueRead, ValueWrite, ValueSize) < 0)
        return -1;
    return offset;
}

VnInt32 RegisterValuePlugin(VnPluginRegistry *registry)
{
    const VnInt32 offset = _vnPluginRegistryAddPlugin(registry, 4, kValuePluginId, ValueConstruct,
                                                      ValueDestruct, ValueCopy);
    if (offset < 0 ||
        _vnPluginRegistryAddPluginStream(registry, kValuePluginId, ValueRead, ValueWrite, ValueSize) < 0)
        return -1;
    return offset;
}

void SetPluginValue(void *object, VnInt32 offset, VnInt32 value)
{
    std::memcpy(static_cast<uint8_t *>(object) + offset, &value, 4);
}

void Prepare()
{
    if (g_prepared)
        return;
    g_prepared = true;
    // Called before atexit on purpose: the folder's static string is then built first and
    // destroyed last, so RemoveWorkDir can still read it at exit.
    WorkDir();
    std::atexit(RemoveWorkDir);
    if (kTarget.needsEngine)
        StartEngine();
    else if (chdir(WorkDir().c_str()) != 0)
        Fail("cannot enter the work folder");
}

bool RunOne(const uint8_t *data, size_t size)
{
    Prepare();
    if (!kTarget.needsEngine)
        return kTarget.run(data, size);
    long blocks = 0, objects = 0;
    const bool accepted = RunCounted(data, size, &blocks, &objects);
    if (blocks == 0 && objects == 0)
        return accepted;
    // A cache the reader makes on first use stays; a leak comes back.
    RunCounted(data, size, &blocks, &objects);
    if (blocks != 0 || objects != 0)
    {
        char what[160];
        std::snprintf(what, sizeof what, "the input left %ld engine heap blocks and %ld device objects behind",
                      blocks, objects);
        Fail(what);
    }
    return accepted;
}

int WriteSeeds(const char *dir)
{
    Prepare();
    Seeds seeds;
    kTarget.seeds(seeds);
    std::error_code error;
    // The error is not looked at here: if the folder is unusable, WriteFile cannot open its file
    // and calls Fail.
    std::filesystem::create_directories(dir, error);
    for (const Seed &seed : seeds)
        WriteFile(std::string(dir) + "/" + seed.name, seed.bytes);
    std::printf("fuzz %s: %zu seeds written to %s\n", kTarget.name, seeds.size(), dir);
    return seeds.empty() ? 1 : 0;
}
} // namespace qvfuzz

// `--write-seeds DIR` writes the target's seeds instead of fuzzing.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Exiting here keeps libFuzzer from starting its loop, and a normal exit still runs
    // RemoveWorkDir.
    if (*argc == 3 && std::strcmp((*argv)[1], "--write-seeds") == 0)
        std::exit(qvfuzz::WriteSeeds((*argv)[2]));
    qvfuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A refused input is an ordinary outcome, so the result is dropped; returning 0 lets libFuzzer
    // keep it in the corpus if it reaches new code.
    qvfuzz::RunOne(data, size);
    return 0;
}
