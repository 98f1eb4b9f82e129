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

#include "bench/viewer_frame_support.h"
#include "effects/Mirror.h"
#include "framework/Scene.h"

namespace
{
using namespace viewerbench;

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

Paired g_pairs{"open", "shut", {}};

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
    g_pairs.Draw(state, manager, HoldMirror, "the open mirror made no more GL calls than the shut one: its passes did not run");
}
BENCHMARK(BM_ViewerFrameMirror)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    RunBenchmarks(argc, argv);
    // The open mirror's frame over the shut one's, whole and split.
    g_pairs.Print("mirror");
    Stop();
    return 0;
}
