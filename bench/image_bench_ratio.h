// A console reporter for the image and texture benchmarks: after the runs it
// prints each engine benchmark's speed relative to its baseline from the
// same run (baseline time / engine time, so above 1 means the engine is
// faster; the median of the repetitions when there are several), with any
// quality counter of the pair side by side.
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
        double Median() const
        {
            std::vector<double> t = times;
            std::sort(t.begin(), t.end());
            return t.empty() ? 0 : t[t.size() / 2];
        }
    };

    void Print(const RatioPair &p)
    {
        const auto e = results_.find(p.engine);
        const auto b = results_.find(p.baseline);
        if (e == results_.end() || b == results_.end() || e->second.Median() <= 0)
            return;
        std::printf("speed %s / %s = %.3g", p.engine.c_str(), p.baseline.c_str(),
                    b->second.Median() / e->second.Median());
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
} // namespace imagebench
