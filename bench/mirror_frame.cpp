// What the rear-view mirrors cost in the level viewer's frame: the viewer's
// own mode with its particles and extra effects (`--effects`) on the
// generated town at 800 x 600 on the OpenGL backend (headless llvmpipe),
// each held route position drawn twice, once with the mirrors fully open and
// once with them shut, the order alternating, so that both sides see the same
// frames and the same load of the machine.
//
// Open: the scene in a cab view with the mirror held fully open, so that its
// update renders the two 256 x 256 images from behind the rig's tractor (sky
// box, world, alpha atomics) and its render draws them in their frames over
// the screen. Shut: the same cab view with the scene's mirror switch off and
// the mirror closed, so neither happens. Both sides run with the backend's GL
// timing on: per side and repetition, total_ms (wall time) = gl_ms (inside
// the backend's GL calls, the swap and a closing glFinish) + cpu_ms (engine
// and framework). The program checks that the open side makes more GL calls
// than the shut one (the passes really ran). The ratios are open / shut, of
// the median frame and of each part's mean, over the repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/viewer_frame_support.h"
#include "effects/Mirror.h"
#include "framework/Scene.h"

namespace
{
using namespace viewerbench;

constexpr int kLaps = 1;

// The scene in a cab view with the mirror fully open or shut before a frame.
void HoldMirror(bool open)
{
    SCENE *scene = g_mirror->scene;
    scene->inCabView = 1;
    scene->mirrorOff = open ? 0 : 1;
    g_mirror->OpenTime = open ? g_mirror->OpenTimeMax : 0.0f;
    g_mirror->Slide = open ? 1.0f : 0.0f;
    MirrorVisible = open ? 1 : 0;
}

struct Repetition
{
    Side open, shut;
};
std::vector<Repetition> g_repetitions;

void BM_ViewerFrameMirror(benchmark::State &state)
{
    viewer::Options options;
    options.effects = true;
    MANAGER *manager = Running(options);
    if (!manager || !g_mirror || !g_mirror->ready || !g_mirror->scene)
    {
        state.SkipWithError("the viewer's frame with its mirror could not be set up");
        return;
    }
    Repetition r;
    for (auto _ : state)
        if (!DrawEachPositionTwice(state, kLaps, [&](float along, bool open)
                                   {
                                       HoldMirror(open);
                                       return Frame(manager, along, true, open ? &r.open : &r.shut);
                                   }))
            return;
    if (r.open.calls <= r.shut.calls)
    {
        state.SkipWithError("the open mirror made no more GL calls than the shut one: its passes did not run");
        return;
    }
    state.counters["open_ms"] = r.open.TotalMs();
    state.counters["shut_ms"] = r.shut.TotalMs();
    state.counters["open_gl_calls"] = r.open.calls / r.open.Frames();
    state.counters["shut_gl_calls"] = r.shut.calls / r.shut.Frames();
    g_repetitions.push_back(std::move(r));
}
BENCHMARK(BM_ViewerFrameMirror)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    RunBenchmarks(argc, argv);
    std::vector<double> openMs, shutMs, openCpu, shutCpu, openGl, shutGl;
    for (size_t k = 0; k < g_repetitions.size(); ++k)
    {
        const Side &o = g_repetitions[k].open, &s = g_repetitions[k].shut;
        if (o.frameMs.empty() || s.frameMs.empty())
            continue;
        std::printf("repetition %zu, means of %.0f frames a side, LP_NUM_THREADS=%s: open %.3f ms = GL driver %.3f "
                    "ms + engine and framework CPU %.3f ms (%.0f GL calls); shut %.3f ms = %.3f + %.3f ms (%.0f GL "
                    "calls)\n",
                    k + 1, o.Frames(), std::getenv("LP_NUM_THREADS"), o.TotalMs(), o.GlMs(), o.CpuMs(),
                    o.calls / o.Frames(), s.TotalMs(), s.GlMs(), s.CpuMs(), s.calls / s.Frames());
        openMs.push_back(o.MedianMs());
        shutMs.push_back(s.MedianMs());
        openCpu.push_back(o.CpuMs());
        shutCpu.push_back(s.CpuMs());
        openGl.push_back(o.GlMs());
        shutGl.push_back(s.GlMs());
    }
    // The open mirror's frame over the shut one's, whole and split.
    imagebench::PrintRatio("mirror_open_frame", "mirror_shut_frame", openMs, shutMs);
    imagebench::PrintRatio("mirror_open_cpu", "mirror_shut_cpu", openCpu, shutCpu);
    imagebench::PrintRatio("mirror_open_gl", "mirror_shut_gl", openGl, shutGl);
    Stop();
    return 0;
}
