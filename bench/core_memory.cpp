// Engine core memory paths against their C baselines, in one program so the
// ratios come from the same run:
// - free-list allocate/free against malloc/free with 16, 1000, 4096 and 65536
//   live 64-byte entries (one entry freed at a scrambled position and one
//   taken per step, so the live count stays put), and a bare pointer stack
//   in the same steps: the floor that the harness's own work sets;
// - memory-stream reads of 4 to 256 bytes per call against memcpy of the
//   same pieces, and a 1 MB read of 32-bit values against one memcpy;
// - opening, reading and closing a small memory stream against memcpy of its
//   bytes.
// Everything runs on one thread on both sides. Without arguments every
// benchmark runs five times, the two sides of each pair interleaved at
// random; the ratios (engine / baseline) use the fastest and the median runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
constexpr size_t kEntry = 64;
constexpr VnUInt32 kEntriesPerBlock = 128;  // as the engine's texture and image lists
constexpr size_t kStreamBytes = 1 << 20;
constexpr size_t kPieceArea = 64 << 10;
constexpr size_t kSmallStream = 64;

// The free lists and memory table need an initialised engine; the stream
// record falls back to vnMalloc while the engine is not started.
bool EngineReady()
{
    static const bool ready = VnEngineInit(nullptr, 0, 0) != 0;
    return ready;
}

// The same scrambled order of live positions for both sides.
std::vector<size_t> VictimOrder(size_t live)
{
    std::vector<size_t> order(4096);
    VnUInt32 seed = 0x2545F491u;
    for (size_t &v : order)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = seed % live;
    }
    return order;
}

// Steps of "free one live entry, take a new one and write to it" with
// `live` entries held.
template <typename Alloc, typename Free>
void Churn(benchmark::State &state, Alloc alloc, Free release)
{
    const size_t live = static_cast<size_t>(state.range(0));
    std::vector<void *> entries(live);
    for (void *&e : entries)
    {
        e = alloc();
        std::memset(e, 1, sizeof(void *));
    }
    const std::vector<size_t> order = VictimOrder(live);
    size_t step = 0;
    for (auto _ : state)
    {
        const size_t k = order[step++ & (order.size() - 1)];
        release(entries[k]);
        void *e = alloc();
        *static_cast<void **>(e) = e;
        entries[k] = e;
        benchmark::DoNotOptimize(e);
    }
    for (void *e : entries)
        release(e);
    state.SetItemsProcessed(state.iterations());
}

void BM_FreeListChurn(benchmark::State &state)
{
    EngineReady();
    VnFreeList *list = VnFreeListCreate(static_cast<VnInt32>(kEntry), kEntriesPerBlock, 0, 0);
    // Through the instance's slots, as engine code calls them.
    Churn(state, [list] { return vnFreeListAlloc(list, 0); }, [list](void *e) { vnFreeListFree(list, e); });
    VnFreeListDestroy(list);
}
BENCHMARK(BM_FreeListChurn)->Arg(16)->Arg(1000)->Arg(4096)->Arg(65536);

void BM_MallocChurn(benchmark::State &state)
{
    Churn(state, [] { return std::malloc(kEntry); }, [](void *e) { std::free(e); });
}
BENCHMARK(BM_MallocChurn)->Arg(16)->Arg(1000)->Arg(4096)->Arg(65536);

// The floor of the churn: a bare stack of the entries' pointers (a free is a
// push, an allocation a pop, nothing checked or counted). What it costs is
// the harness's own work (the scrambled entry, its write), which the two
// sides above pay as well: its ratio to malloc is the best ratio any
// allocator could show here.
void BM_PointerStackChurn(benchmark::State &state)
{
    const size_t live = static_cast<size_t>(state.range(0));
    std::vector<VnUInt8> area((live + 1) * kEntry);
    std::vector<void *> stack;
    for (size_t i = 0; i <= live; ++i)
        stack.push_back(area.data() + i * kEntry);
    Churn(
        state,
        [&stack]
        {
            void *e = stack.back();
            stack.pop_back();
            return e;
        },
        [&stack](void *e) { stack.push_back(e); });
}
BENCHMARK(BM_PointerStackChurn)->Arg(16)->Arg(1000)->Arg(4096)->Arg(65536);

void BM_StreamReadPieces(benchmark::State &state)
{
    EngineReady();
    const VnUInt32 piece = static_cast<VnUInt32>(state.range(0));
    std::vector<VnUInt8> source(kPieceArea, 0x5A);
    std::vector<VnUInt8> out(piece);
    for (auto _ : state)
    {
        VnMemory m = {source.data(), static_cast<VnUInt32>(source.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        for (size_t done = 0; done + piece <= kPieceArea; done += piece)
        {
            VnStreamRead(s, out.data(), piece);
            benchmark::DoNotOptimize(out.data());
        }
        VnStreamClose(s, nullptr);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPieceArea));
}
BENCHMARK(BM_StreamReadPieces)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

void BM_MemcpyPieces(benchmark::State &state)
{
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<VnUInt8> source(kPieceArea, 0x5A);
    std::vector<VnUInt8> out(piece);
    for (auto _ : state)
    {
        for (size_t done = 0; done + piece <= kPieceArea; done += piece)
        {
            std::memcpy(out.data(), source.data() + done, piece);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPieceArea));
}
BENCHMARK(BM_MemcpyPieces)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

void BM_SmallStreamOpenReadClose(benchmark::State &state)
{
    EngineReady();
    VnUInt8 source[kSmallStream];
    std::memset(source, 0x5A, sizeof(source));
    VnUInt8 out[kSmallStream];
    for (auto _ : state)
    {
        VnMemory m = {source, static_cast<VnUInt32>(sizeof(source))};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        VnStreamRead(s, out, sizeof(out));
        VnStreamClose(s, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSmallStream));
}
BENCHMARK(BM_SmallStreamOpenReadClose);

void BM_SmallMemcpy(benchmark::State &state)
{
    VnUInt8 source[kSmallStream];
    std::memset(source, 0x5A, sizeof(source));
    VnUInt8 out[kSmallStream];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(source);
        std::memcpy(out, source, sizeof(out));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSmallStream));
}
BENCHMARK(BM_SmallMemcpy);

void BM_StreamReadInt32(benchmark::State &state)
{
    EngineReady();
    std::vector<VnUInt8> source(kStreamBytes, 0x5A);
    std::vector<VnInt32> out(kStreamBytes / 4);
    for (auto _ : state)
    {
        VnMemory m = {source.data(), static_cast<VnUInt32>(source.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        VnStreamReadInt32(s, out.data(), static_cast<VnUInt32>(kStreamBytes));
        VnStreamClose(s, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_StreamReadInt32);

void BM_MemcpyBaseline(benchmark::State &state)
{
    std::vector<VnUInt8> source(kStreamBytes, 0x5A);
    std::vector<VnInt32> out(kStreamBytes / 4);
    for (auto _ : state)
    {
        std::memcpy(out.data(), source.data(), kStreamBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_MemcpyBaseline);
} // namespace

int main(int argc, char **argv)
{
    std::vector<imagebench::RatioPair> pairs;
    for (const char *n : {"16", "1000", "4096", "65536"})
        pairs.push_back({std::string("BM_FreeListChurn/") + n, std::string("BM_MallocChurn/") + n});
    for (const char *n : {"16", "1000", "4096", "65536"})
        pairs.push_back({std::string("BM_PointerStackChurn/") + n, std::string("BM_MallocChurn/") + n});
    for (const char *n : {"4", "16", "64", "256"})
        pairs.push_back({std::string("BM_StreamReadPieces/") + n, std::string("BM_MemcpyPieces/") + n});
    pairs.push_back({"BM_SmallStreamOpenReadClose", "BM_SmallMemcpy"});
    pairs.push_back({"BM_StreamReadInt32", "BM_MemcpyBaseline"});
    return imagebench::RunRepeatedWithRatios(argc, argv, pairs);
}
