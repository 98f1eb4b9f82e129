// The level viewer's frame on the generated sample level, 800 x 600, on the
// OpenGL backend (headless Mesa llvmpipe), split into the time inside the GL
// driver and the engine's and framework's own CPU time.
//
// The generator writes the sample tree, the manager starts in its System
// folder as the program does, and its first mode is the viewer's own mode
// (tools/qvviewer/ViewerMode.h) on the route view, so that a frame is the
// viewer's per-frame work: the physics ticks with the dropped props, the
// rig (tractor unit, trailer, the driver's animations) on the route, the
// camera moved along the level's first traffic route (5 m above the road),
// the radio and the listener (on the null audio device), the scene's update,
// its render with the sky box and the level's objects, the frame-rate text
// over it; then the manager shows the frame. The output names what the mode
// loaded. Every frame ends with glFinish, so the driver's queued work falls
// inside its frame.
//
// Each position of the lap is drawn twice, with the backend's GL timing on
// and off, the order alternating, so that both sides see the same frames and
// the same load of the machine. Of the timed frames, per frame: total_ms
// (wall time), gl_ms (inside the backend's GL calls, the swap and the final
// glFinish), cpu_ms = total - gl (engine and framework), cpu_share =
// cpu / total, gl_calls, and thread_ms, the time the rendering thread was on
// a CPU (inside GL calls and out): when cpu_ms exceeds it, the machine was
// busy and the rest includes time off the CPU. Each repetition is reported
// on its own; the ratio of the median timed and untimed frames (timed /
// untimed, over the repetitions) is what the timing itself costs.
//
// llvmpipe's rasteriser threads are pinned with LP_NUM_THREADS (4 unless set
// before the start); the engine renders from one thread on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/viewer_frame_support.h"

namespace
{
using namespace viewerbench;

constexpr int kLaps = 2;

// One repetition's figures: each its own frames, nothing carried over from
// the repetitions before.
struct Repetition
{
    Side timed, untimed;
};
std::vector<Repetition> g_repetitions;

// Every position of the lap drawn once with the GL timing on and once with
// it off, the order alternating, kLaps times over.
void BM_ViewerFrameSplit(benchmark::State &state)
{
    MANAGER *manager = Running();
    if (!manager)
    {
        state.SkipWithError("the viewer's frame could not be set up");
        return;
    }
    Repetition r;
    for (auto _ : state)
        if (!DrawEachPositionTwice(state, kLaps, [&](float along, bool timed)
                                   { return Frame(manager, along, timed, timed ? &r.timed : &r.untimed); }))
            return;
    const double frames = double(r.timed.frameMs.size());
    if (frames == 0)
        return;
    state.counters["total_ms"] = r.timed.totalNs / frames * 1e-6;
    state.counters["gl_ms"] = r.timed.glNs / frames * 1e-6;
    state.counters["cpu_ms"] = (r.timed.totalNs - r.timed.glNs) / frames * 1e-6;
    state.counters["cpu_share"] = (r.timed.totalNs - r.timed.glNs) / r.timed.totalNs;
    state.counters["gl_calls"] = r.timed.calls / frames;
    state.counters["thread_ms"] = r.timed.threadNs / frames * 1e-6;
    g_repetitions.push_back(std::move(r));
}
BENCHMARK(BM_ViewerFrameSplit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    RunBenchmarks(argc, argv);
    std::vector<double> timedMs, untimedMs;
    for (size_t k = 0; k < g_repetitions.size(); ++k)
    {
        const Side &t = g_repetitions[k].timed;
        const double frames = double(t.frameMs.size());
        if (frames == 0 || t.totalNs <= 0)
            continue;
        const double total = t.totalNs / frames * 1e-6, gl = t.glNs / frames * 1e-6;
        std::printf("repetition %zu, mean of %.0f frames, LP_NUM_THREADS=%s: total %.3f ms = GL driver %.3f ms + "
                    "engine and framework CPU %.3f ms; CPU / total %.3f; %.0f GL calls a frame; rendering thread "
                    "on a CPU %.3f ms a frame\n",
                    k + 1, frames, std::getenv("LP_NUM_THREADS"), total, gl, total - gl, (total - gl) / total,
                    t.calls / frames, t.threadNs / frames * 1e-6);
        timedMs.push_back(t.MedianMs());
        untimedMs.push_back(g_repetitions[k].untimed.MedianMs());
    }
    // The timing's own cost: the timed frames over the untimed ones.
    imagebench::PrintRatio("timed_frame", "untimed_frame", timedMs, untimedMs);
    Stop();
    return 0;
}
