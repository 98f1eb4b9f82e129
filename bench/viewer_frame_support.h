// The level viewer's frame on the generated sample level, 800 x 600, on the
// OpenGL backend (headless Mesa llvmpipe), for the programs that time it: the
// viewer's own mode (tools/qvviewer/ViewerMode.h) as the manager's first mode,
// one lap of its route flight drawn once before timing, and one frame at a
// held route position ended by glFinish and split into the time inside the
// GL driver and the engine's and framework's own CPU time.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame_split.h"
#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "effects/EffectHooks.h"
#include "tools/qvviewer/ViewerMode.h"

namespace viewerbench
{
using framesplit::Side;
constexpr float kFrameStep = 1.0f / 30.0f; // the viewer's fixed step
constexpr int kLapFrames = 300;            // frames of one lap of the route
const char *const kLlvmpipeThreads = "4";

inline viewer::ViewerMode *g_mode = nullptr;
inline viewer::Options g_options;

// The viewer's mode as the program makes it with g_options; with the effects
// on, the effect hooks filled as the viewer's program fills them.
inline InteractionMode *MakeFrameMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    if (g_options.effects)
        FillEffectHooks(Hooks());
    g_mode = new viewer::ViewerMode(manager, id, flags, g_options);
    return g_mode;
}

// What the frame holds beyond the level, the sky box and the text.
inline void PrintWhatRuns(const viewer::ViewerMode &mode)
{
    const viewer::Rig &rig = mode.TheRig();
    std::printf(
        "the viewer's mode, route view: physics ticks of 10 ms, the camera 5 m above %s, "
        "%zu dropped props, the rig's tractor %s, trailer %s, driver %s; the scene's update "
        "and render with the sky box and the level's objects%s, the frame-rate text\n",
        mode.RouteName().c_str(), mode.PropCount(), rig.HasTractor() ? "on" : "off",
        rig.HasTrailer() ? "on" : "off", rig.HasDriver() ? "on" : "off",
        g_options.effects ? ", its particles and extra effects" : "");
}

// The manager with the viewer's mode (made with `options` on the first call)
// on its stack, and one lap drawn once so that every side starts with the
// programs compiled and the caches warm. Null when it did not start.
inline MANAGER *Running(const viewer::Options &options = viewer::Options())
{
    static MANAGER *manager = [&]
    {
        g_options = options;
        MANAGER *m = benchinstall::StartGlManager(MakeFrameMode, [] { return g_mode && g_mode->Loaded(); });
        if (!m)
            return m;
        PrintWhatRuns(*g_mode);
        for (int i = 0; i < kLapFrames; ++i)
        {
            g_mode->HoldRouteAt(float(i) / float(kLapFrames));
            m->Execute(kFrameStep);
        }
        return m;
    }();
    return manager;
}

// The program's benchmarks, three repetitions unless the command line says
// otherwise, in a headless environment with llvmpipe's rasteriser threads
// pinned unless set already.
inline void RunBenchmarks(int argc, char **argv) { benchinstall::RunBenchmarks(argc, argv, kLlvmpipeThreads); }

// One frame at `along`, ended by glFinish, with the backend's GL timing on
// when `timed`; false when the frame failed.
inline bool Frame(MANAGER *manager, float along, bool timed, Side *side)
{
    g_mode->HoldRouteAt(along);
    return framesplit::TimedFrame(manager, kFrameStep, timed, side);
}

// Every position of the lap, `laps` times over, drawn once for each side:
// `draw(along, a)` for side a and for side b (a false), a's frame first on
// every other position, so that both sides see the same frames and the same
// load of the machine. False, with the benchmark skipped, when a frame failed.
template <class Draw>
bool DrawEachPositionTwice(benchmark::State &state, int laps, Draw draw)
{
    for (int i = 0; i < laps * kLapFrames; ++i)
    {
        const float along = float(i % kLapFrames) / float(kLapFrames);
        const bool aFirst = (i & 1) == 0;
        for (bool a : {aFirst, !aFirst})
            if (!draw(along, a))
            {
                state.SkipWithError("a frame failed");
                return false;
            }
    }
    return true;
}

// A program that draws each position with and without one feature: the two
// sides' sums per repetition, and their names ("open" and "shut", say).
struct Paired
{
    const char *withName, *withoutName;
    struct Repetition
    {
        Side with, without;
    };
    std::vector<Repetition> repetitions;

    // One repetition: every position of the lap drawn with the feature
    // (`hold(true)` before the frame) and without it; the side with it must
    // make more GL calls, else `noMoreCalls` skips the benchmark.
    template <class Hold>
    void Draw(benchmark::State &state, MANAGER *manager, Hold hold, const char *noMoreCalls)
    {
        Repetition r;
        for (auto _ : state)
            if (!DrawEachPositionTwice(state, 1, [&](float along, bool with)
                                       {
                                           hold(with);
                                           return Frame(manager, along, true, with ? &r.with : &r.without);
                                       }))
                return;
        if (r.with.calls <= r.without.calls)
        {
            state.SkipWithError(noMoreCalls);
            return;
        }
        state.counters[std::string(withName) + "_ms"] = r.with.TotalMs();
        state.counters[std::string(withoutName) + "_ms"] = r.without.TotalMs();
        state.counters[std::string(withName) + "_gl_calls"] = r.with.calls / r.with.Frames();
        state.counters[std::string(withoutName) + "_gl_calls"] = r.without.calls / r.without.Frames();
        repetitions.push_back(std::move(r));
    }

    // Each repetition's means, then the ratios with / without of the median
    // frame and of each part's mean, named `prefix`_with_frame and so on.
    void Print(const char *prefix) const
    {
        std::vector<double> withMs, withoutMs, withCpu, withoutCpu, withGl, withoutGl;
        for (size_t k = 0; k < repetitions.size(); ++k)
        {
            const Side &o = repetitions[k].with, &s = repetitions[k].without;
            if (o.frameMs.empty() || s.frameMs.empty())
                continue;
            std::printf("repetition %zu, means of %.0f frames a side, LP_NUM_THREADS=%s: %s %.3f ms = GL driver %.3f "
                        "ms + engine and framework CPU %.3f ms (%.0f GL calls); %s %.3f ms = %.3f + %.3f ms (%.0f GL "
                        "calls)\n",
                        k + 1, o.Frames(), std::getenv("LP_NUM_THREADS"), withName, o.TotalMs(), o.GlMs(), o.CpuMs(),
                        o.calls / o.Frames(), withoutName, s.TotalMs(), s.GlMs(), s.CpuMs(), s.calls / s.Frames());
            withMs.push_back(o.MedianMs());
            withoutMs.push_back(s.MedianMs());
            withCpu.push_back(o.CpuMs());
            withoutCpu.push_back(s.CpuMs());
            withGl.push_back(o.GlMs());
            withoutGl.push_back(s.GlMs());
        }
        const std::string a = std::string(prefix) + "_" + withName, b = std::string(prefix) + "_" + withoutName;
        imagebench::PrintRatio((a + "_frame").c_str(), (b + "_frame").c_str(), withMs, withoutMs);
        imagebench::PrintRatio((a + "_cpu").c_str(), (b + "_cpu").c_str(), withCpu, withoutCpu);
        imagebench::PrintRatio((a + "_gl").c_str(), (b + "_gl").c_str(), withGl, withoutGl);
    }
};

// The manager and its mode let go at the program's end.
inline void Stop()
{
    delete Running();
    g_manager = nullptr;
}
} // namespace viewerbench
