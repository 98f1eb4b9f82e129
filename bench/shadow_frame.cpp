// What ten silhouette shadows cost in the level viewer's frame: the viewer's
// own mode with its particles and extra effects (`--effects`) on the
// generated town at 800 x 600 on the OpenGL backend (headless llvmpipe),
// each held route position drawn twice, once with ten dynamic shadows
// switched on and once with them switched off, the order alternating, so
// that both sides see the same frames and the same load of the machine.
//
// The ten records lie on the rig's tractor unit and trailer (five each), the
// vehicles the route camera follows, so all ten stay within the shadows'
// reach: each renders its clump's silhouette from the sun into its own
// raster every frame and lays it on the world triangles below. Off, the same
// records' switch is 0, so they are neither updated nor drawn. The scene's
// camera number is held above 5 on both sides (shadows are updated only
// then). Both sides run with the backend's GL timing on: per side and
// repetition, total_ms (wall time) = gl_ms (inside the backend's GL calls,
// the swap and a closing glFinish) + cpu_ms (engine and framework). The
// program checks that the shadowed side makes more GL calls (the passes
// really ran). The ratios are on / off, of the median frame and of each
// part's mean, over the repetitions.
#include <benchmark/benchmark.h>

#include "bench/viewer_frame_support.h"
#include "effects/Shadows.h"
#include "framework/Object.h"
#include "framework/Scene.h"

namespace
{
using namespace viewerbench;

constexpr int kShadows = 10;

int32_t g_shadowSwitch = 0;

// Ten dynamic shadows on the rig, all on the one switch; false when the
// shadow system or the rig is missing.
bool AddRigShadows()
{
    const viewer::Rig &rig = g_mode->TheRig();
    if (!TheShadows || !rig.Tractor() || !rig.Tractor()->clump || !rig.Trailer() || !rig.Trailer()->clump)
        return false;
    for (int i = 0; i < kShadows; ++i)
    {
        VpClump *clump = (i & 1) ? rig.Trailer()->clump : rig.Tractor()->clump;
        if (AddDynamicShadow(clump, &g_shadowSwitch, 1.0f) != 1)
            return false;
    }
    return true;
}

Paired g_pairs{"on", "off", {}};

void BM_ViewerFrameShadows(benchmark::State &state)
{
    viewer::Options options;
    options.effects = true;
    MANAGER *manager = Running(options);
    static const bool added = manager && AddRigShadows();
    if (!added || !TheShadows->scene)
    {
        state.SkipWithError("the viewer's frame with ten shadows could not be set up");
        return;
    }
    SCENE *scene = TheShadows->scene;
    g_pairs.Draw(state, manager,
                 [&](bool on)
                 {
                     g_shadowSwitch = on ? 1 : 0;
                     scene->cameraMode = 6;
                 },
                 "the shadowed frames made no more GL calls than the plain ones: no shadow was drawn");
}
BENCHMARK(BM_ViewerFrameShadows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    RunBenchmarks(argc, argv);
    // The shadowed frame over the plain one, whole and split.
    g_pairs.Print("shadows");
    Stop();
    return 0;
}
