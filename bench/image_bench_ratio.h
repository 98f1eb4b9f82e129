// The console reporter of every benchmark program: after the runs it prints
// each engine benchmark's time relative to its baseline from the same run,
// always as engine time / baseline time (below 1: the engine is faster),
// over the repetitions as the ratio of the fastest runs and the ratio of the
// median runs, with any quality counter of the pair side by side. Programs
// that time their own rounds print their ratios with PrintRatio, the same
// way.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace imagebench
{
inline double Median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

inline double Min(const std::vector<double> &t) { return t.empty() ? 0 : *std::min_element(t.begin(), t.end()); }

// "ratio engine / baseline = <min> min, <median> median over n runs (below 1:
// the engine is faster)": the fastest engine run over the fastest baseline
// run, and the median over the median. False (nothing printed) without
// times on both sides.
inline bool PrintRatio(const char *engine, const char *baseline, const std::vector<double> &engineTimes,
                       const std::vector<double> &baselineTimes, bool endLine = true)
{
    if (engineTimes.empty() || baselineTimes.empty() || Min(baselineTimes) <= 0 || Median(baselineTimes) <= 0)
        return false;
    std::printf("ratio engine / baseline %s / %s = %.3g min, %.3g median over %zu runs (below 1: the engine is "
                "faster)",
                engine, baseline, Min(engineTimes) / Min(baselineTimes),
                Median(engineTimes) / Median(baselineTimes), std::min(engineTimes.size(), baselineTimes.size()));
    if (endLine)
        std::printf("\n");
    return true;
}

struct RatioPair
{
    std::string engine;   // full benchmark names, arguments included ("BM_Resample/100")
    std::string baseline;
};

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    RatioReporter(std::vector<RatioPair> pairs, std::vector<std::string> counters = {})
        : pairs_(std::move(pairs)), counters_(std::move(counters))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
        {
            if (r.run_type != Run::RT_Iteration)
                continue;
            // With repetitions every repetition arrives here; the ratio
            // uses their median, never the aggregate rows.
            Result &result = results_[r.benchmark_name()];
            result.times.push_back(r.GetAdjustedRealTime());
            for (const std::string &c : counters_)
            {
                const auto it = r.counters.find(c);
                if (it != r.counters.end())
                    result.counters[c] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const RatioPair &p : pairs_)
            Print(p);
    }

  private:
    struct Result
    {
        std::vector<double> times;
        std::map<std::string, double> counters;
    };

    void Print(const RatioPair &p)
    {
        const auto e = results_.find(p.engine);
        const auto b = results_.find(p.baseline);
        if (e == results_.end() || b == results_.end())
            return;
        if (!PrintRatio(p.engine.c_str(), p.baseline.c_str(), e->second.times, b->second.times, false))
            return;
        for (const std::string &c : counters_)
        {
            const auto ec = e->second.counters.find(c);
            const auto bc = b->second.counters.find(c);
            if (ec != e->second.counters.end() && bc != b->second.counters.end())
                std::printf("  %s %.2f vs %.2f", c.c_str(), ec->second, bc->second);
        }
        std::printf("\n");
    }

    std::vector<RatioPair> pairs_;
    std::vector<std::string> counters_;
    std::map<std::string, Result> results_;
};

// Peer libraries that run on OpenMP would use every core while the engine
// uses one. The OpenMP runtime reads OMP_NUM_THREADS when it loads, before
// main, so the program starts itself again with it set to 1. Returns when the
// variable is in place.
inline void PinOpenMpToOneThread(char **argv)
{
    const char *set = std::getenv("OMP_NUM_THREADS");
    if (!set || std::strcmp(set, "1") != 0)
    {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "could not restart with OMP_NUM_THREADS=1; the peer may use several threads\n");
        return;
    }
    std::printf("peer library pinned to one OpenMP thread (OMP_NUM_THREADS=1), as the engine uses one\n");
}

// The main of a benchmark program that reports these ratios.
inline int RunWithRatios(int argc, char **argv, std::vector<RatioPair> pairs, std::vector<std::string> counters = {})
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs), std::move(counters));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// The same, with five repetitions of every benchmark, the two sides of the
// pairs interleaved at random, when the program is run without arguments.
inline int RunRepeatedWithRatios(int argc, char **argv, std::vector<RatioPair> pairs,
                                 std::vector<std::string> counters = {})
{
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (argc == 1)
    {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int n = static_cast<int>(args.size());
    return RunWithRatios(n, args.data(), std::move(pairs), std::move(counters));
}
} // namespace imagebench
