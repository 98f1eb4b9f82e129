// The frame of a delivery job at its busiest point, split into the game's,
// framework's and engine's own CPU time and the time inside the GL driver:
// the hot-dog route on the generated town (bench/delivery_job.h) at
// 800 x 600 on the OpenGL backend (headless llvmpipe), the whole manager
// frame (the route's Update, the physics ticks, the traffic, pedestrians
// and police, the particles, the rig's shadows, the open mirrors' two
// passes, the lens flare and coronas, the HUD, the world's render) while
// the rig drives the first straight of its route among the city traffic.
//
// Each repetition restarts the job from the pause menu and drives the same
// straight, the busy frames timed with the backend's GL timing on: per
// frame, total (wall time, each frame ended by glFinish so that the
// driver's queued work falls inside it) = GL driver (inside the backend's
// GL calls, the swap and the final glFinish) + game and engine CPU (the
// rest). The ratios are the CPU part over the whole frame (its share: the
// goal is 0.15 at the most) and the GL driver's part over the whole frame,
// of the repetitions' means.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/delivery_job.h"
#include "bench/frame_split.h"
#include "bench/image_bench_ratio.h"

namespace
{
using framesplit::Side;

std::vector<Side> g_repetitions;

void BM_DeliveryFrameSplit(benchmark::State &state)
{
    MANAGER *manager = deliveryjob::Running(true);
    if (!manager)
    {
        state.SkipWithError("the delivery job could not be started and driven on the sample tree");
        return;
    }
    Side side;
    for (auto _ : state)
        if (!deliveryjob::DriveFirstStraight(
                [manager](int) { return manager->Execute(deliveryjob::kFrameStep) != 0; }, [&](int)
                { return framesplit::TimedFrame(manager, deliveryjob::kFrameStep, true, &side); }))
        {
            state.SkipWithError("a frame failed");
            return;
        }
    state.counters["total_ms"] = side.TotalMs();
    state.counters["gl_ms"] = side.GlMs();
    state.counters["cpu_ms"] = side.CpuMs();
    state.counters["cpu_share"] = side.CpuMs() / side.TotalMs();
    state.counters["gl_calls"] = side.calls / side.Frames();
    state.counters["thread_ms"] = side.threadNs / side.Frames() * 1e-6;
    g_repetitions.push_back(std::move(side));
}
BENCHMARK(BM_DeliveryFrameSplit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    benchinstall::RunBenchmarks(argc, argv, "4");
    std::vector<double> total, cpu, gl;
    for (size_t k = 0; k < g_repetitions.size(); ++k)
    {
        const Side &s = g_repetitions[k];
        if (s.Frames() == 0)
            continue;
        std::printf("repetition %zu, mean of %.0f frames, LP_NUM_THREADS=%s: total %.3f ms (median "
                    "%.3f) = GL driver "
                    "%.3f ms + game and engine CPU %.3f ms; CPU / total %.3f; %.0f GL calls a "
                    "frame; rendering thread "
                    "on a CPU %.3f ms a frame\n",
                    k + 1, s.Frames(), std::getenv("LP_NUM_THREADS"), s.TotalMs(), s.MedianMs(),
                    s.GlMs(), s.CpuMs(), s.CpuMs() / s.TotalMs(), s.calls / s.Frames(),
                    s.threadNs / s.Frames() * 1e-6);
        total.push_back(s.TotalMs());
        cpu.push_back(s.CpuMs());
        gl.push_back(s.GlMs());
    }
    // The game's and engine's share of the frame, and the driver's.
    imagebench::PrintRatio("game_and_engine_cpu", "frame", cpu, total);
    imagebench::PrintRatio("gl_driver", "frame", gl, total);
    deliveryjob::Stop();
    return 0;
}
