// A console reporter for the image and texture benchmarks: after the runs it
// prints each engine benchmark's speed relative to its baseline from the
// same run (baseline time / engine time, so above 1 means the engine is
// faster), with any quality counter of the pair side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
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
            Result &result = results_[r.benchmark_name()];
            result.time = r.GetAdjustedRealTime();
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
        double time = 0;
        std::map<std::string, double> counters;
    };

    void Print(const RatioPair &p)
    {
        const auto e = results_.find(p.engine);
        const auto b = results_.find(p.baseline);
        if (e == results_.end() || b == results_.end() || e->second.time <= 0)
            return;
        std::printf("speed %s / %s = %.2f", p.engine.c_str(), p.baseline.c_str(), b->second.time / e->second.time);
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
