// The heap allocations of a delivery job's frames: the hot-dog route on the
// generated town (bench/delivery_job.h) on the recording backend (so that
// only the game's, framework's and engine's own work runs, no GL driver),
// each repetition a restart from the pause menu and the drive down the
// first straight among the traffic, after one drive as warm-up. Counted:
// the calls of malloc, calloc and realloc (operator new included) the frame
// loop's thread makes in the busy frames, and in all the drive's frames
// (the restart's frame included), per frame; what a free list or arena
// serves never reaches the C allocator, so every one counted is one that
// none serves. With QV_ALLOC_SITES set, every repetition also records the
// call stack of each busy frame's allocation, and the program prints the
// most frequent stacks (as object offsets, for addr2line -f -C -e).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/delivery_job.h"

namespace
{

long g_busyFrames = 0;

// The stacks of the recorded allocations, in a fixed buffer (no allocation
// while recording).
constexpr int kSiteDepth = 8, kMostSites = 40000;
void *g_sites[kMostSites][kSiteDepth];
int g_siteCount = 0;
thread_local bool t_inRecord = false;

void RecordSite()
{
    if (t_inRecord || g_siteCount >= kMostSites)
        return;
    t_inRecord = true;
    static void *first[1];
    static const int primed = backtrace(first, 1); // loads the unwinder before the first record
    (void)primed;
    void *stack[kSiteDepth + 3] = {};
    const int n = backtrace(stack, kSiteDepth + 3);
    for (int k = 0; k < kSiteDepth; ++k)
        g_sites[g_siteCount][k] =
            k + 3 < n ? stack[k + 3] : nullptr; // past the wrapper's own frames
    ++g_siteCount;
    t_inRecord = false;
}

// The most frequent stacks, each frame as its object and offset.
void PrintSites(long frames)
{
    std::map<std::vector<void *>, int> counts;
    for (int i = 0; i < g_siteCount; ++i)
        ++counts[std::vector<void *>(g_sites[i], g_sites[i] + kSiteDepth)];
    std::vector<std::pair<int, std::vector<void *>>> sorted;
    for (const auto &[stack, n] : counts)
        sorted.push_back({n, stack});
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; i < sorted.size() && i < 25; ++i)
    {
        std::printf("%.2f a frame:", double(sorted[i].first) / double(frames));
        for (void *at : sorted[i].second)
        {
            Dl_info info = {};
            if (at && dladdr(at, &info) && info.dli_fname)
                std::printf(" %s+0x%lx",
                            std::strrchr(info.dli_fname, '/')
                                ? std::strrchr(info.dli_fname, '/') + 1
                                : info.dli_fname,
                            static_cast<unsigned long>(static_cast<char *>(at) -
                                                       static_cast<char *>(info.dli_fbase)));
        }
        std::printf("\n");
    }
}

struct Counts
{
    double busy = 0, drive = 0; // allocations a frame
};
std::vector<Counts> g_counts;

void BM_DeliveryAllocations(benchmark::State &state)
{
    MANAGER *manager = deliveryjob::Running(false);
    if (!manager)
    {
        state.SkipWithError("the delivery job could not be started and driven on the sample tree");
        return;
    }
    long busy = 0, busyFrames = 0;
    const bool record = std::getenv("QV_ALLOC_SITES") != nullptr;
    const long start = alloccount::ThreadAllocations();
    for (auto _ : state)
        if (!deliveryjob::DriveFirstStraight(
                [manager](int) { return manager->Execute(deliveryjob::kFrameStep) != 0; },
                [&](int)
                {
                    const long before = alloccount::ThreadAllocations();
                    alloccount::g_onAllocation = record ? RecordSite : nullptr;
                    const bool ok = manager->Execute(deliveryjob::kFrameStep) != 0;
                    alloccount::g_onAllocation = nullptr;
                    busy += alloccount::ThreadAllocations() - before;
                    ++busyFrames;
                    ++g_busyFrames;
                    return ok;
                }))
        {
            state.SkipWithError("a frame failed");
            return;
        }
    const Counts c = {double(busy) / double(busyFrames),
                      double(alloccount::ThreadAllocations() - start) /
                          double(deliveryjob::kBusyTo)};
    state.counters["busy_allocs_per_frame"] = c.busy;
    state.counters["drive_allocs_per_frame"] = c.drive;
    g_counts.push_back(c);
}
BENCHMARK(BM_DeliveryAllocations)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    benchinstall::RunBenchmarks(argc, argv, "4");
    for (size_t k = 0; k < g_counts.size(); ++k)
        std::printf("repetition %zu: %.1f heap allocations a busy frame (%d frames), %.1f a frame "
                    "over the whole "
                    "drive (%d frames, the restart's included)\n",
                    k + 1, g_counts[k].busy, deliveryjob::kBusyTo - deliveryjob::kBusyFrom,
                    g_counts[k].drive, deliveryjob::kBusyTo);
    if (std::getenv("QV_ALLOC_SITES") && g_busyFrames > 0)
        PrintSites(g_busyFrames);
    deliveryjob::Stop();
    return 0;
}
