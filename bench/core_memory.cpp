// Engine core memory paths against their C baselines, in one program so the
// ratios come from the same run: free-list allocate/free against malloc/free,
// and reading 1 MB of 32-bit values from a memory stream against memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <cstring>
#include <vector>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
constexpr int kBatch = 256;
constexpr VnInt32 kEntry = 64;
constexpr size_t kStreamBytes = 1 << 20;

// The free lists and memory table need an initialised engine; the stream
// record falls back to vnMalloc while the engine is not started.
bool EngineReady()
{
    static const bool ready = VnEngineInit(nullptr, 0, 0) != 0;
    return ready;
}

void BM_FreeListAllocFree(benchmark::State &state)
{
    EngineReady();
    VnFreeList *list = VnFreeListCreate(kEntry, kBatch, 0, 0);
    void *entries[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            entries[i] = vnFreeListAlloc(list, 0);
        benchmark::DoNotOptimize(entries);
        for (int i = kBatch - 1; i >= 0; --i)
            vnFreeListFree(list, entries[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    VnFreeListDestroy(list);
}
BENCHMARK(BM_FreeListAllocFree);

void BM_MallocFreeBaseline(benchmark::State &state)
{
    void *entries[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            entries[i] = std::malloc(kEntry);
        benchmark::DoNotOptimize(entries);
        for (int i = kBatch - 1; i >= 0; --i)
            std::free(entries[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFreeBaseline);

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
// Prints each engine path's time as a ratio of its baseline after the runs.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        Ratio("BM_FreeListAllocFree", "BM_MallocFreeBaseline");
        Ratio("BM_StreamReadInt32", "BM_MemcpyBaseline");
    }

private:
    void Ratio(const std::string &engine, const std::string &baseline)
    {
        if (!times_.count(engine) || !times_.count(baseline) || times_[baseline] <= 0)
            return;
        std::printf("ratio %s / %s = %.2f\n", engine.c_str(), baseline.c_str(), times_[engine] / times_[baseline]);
    }
    std::map<std::string, double> times_;
};
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
