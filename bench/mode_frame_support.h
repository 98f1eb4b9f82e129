// A mode's frame against its scene's own, for the benchmarks of what a game
// mode adds to a frame: each frame is drawn twice, the order alternating, so
// that both sides see the same frames and the same load of the machine:
//   mode:  the mode's Update, PreRender and Render;
//   scene: the same frame's scene alone: the same physics ticks, the
//          scene's update on the followed vehicle, its camera update and
//          its render.
// Both end with glFinish. The medians of each run are kept for the ratio.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/Scene.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"

namespace modeframe
{
constexpr float kFrameStep = 1.0f / 30.0f;
constexpr int kFrames = 150;

struct Runs
{
    std::vector<double> mode, scene; // the median frame of each run, ms
};

template <class F> double TimedMs(F frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void ModeFrame(GAMEMODE *mode)
{
    mode->Update(kFrameStep);
    mode->PreRender(kFrameStep);
    mode->Render(kFrameStep);
}

inline void SceneFrame(GAMEMODE *mode, float &accumulator)
{
    SCENE *scene = mode->scene;
    VEHICLE *truck = mode->playerVehicle;
    RunPhysicsTicks(scene, kFrameStep, accumulator);
    scene->Update(truck->clump, kFrameStep);
    if (truck->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(truck->frame), truck->Drivetrain ? truck->Drivetrain->Gear : 1,
                            kFrameStep);
    scene->Render(kFrameStep, 1);
}

// One benchmark run of kFrames frame pairs on `mode`; the medians go to
// the state's counters and to `runs`.
inline void Measure(benchmark::State &state, GAMEMODE *mode, Runs &runs)
{
    static float sceneAccumulator = 0.0f;
    std::vector<double> m, s;
    for (auto _ : state)
        for (int i = 0; i < kFrames; ++i)
        {
            const bool modeFirst = (i & 1) == 0;
            for (bool first : {modeFirst, !modeFirst})
                if (first)
                    m.push_back(TimedMs([mode] { ModeFrame(mode); }));
                else
                    s.push_back(TimedMs([mode] { SceneFrame(mode, sceneAccumulator); }));
        }
    state.counters["mode_ms"] = imagebench::Median(m);
    state.counters["scene_ms"] = imagebench::Median(s);
    runs.mode.push_back(imagebench::Median(m));
    runs.scene.push_back(imagebench::Median(s));
}
// A benchmark program's whole run: the manager started on the sample tree
// with `firstMode` (which leaves its mode in *mode), `ready` run on the
// loaded mode, kFrames warming frames (programs compiled, caches full, the
// rig settled), the benchmark `name` and the ratio `name` / "scene_frame".
inline int Main(int argc, char **argv, const char *name, InteractionMode *(*firstMode)(MANAGER *, int32_t, uint32_t),
                GAMEMODE *const *mode, void (*ready)(GAMEMODE *))
{
    static MANAGER *manager = nullptr;
    static bool started = false;
    const auto running = [=]() -> GAMEMODE * {
        if (!started)
        {
            started = true;
            manager = benchinstall::StartGlManager(firstMode, [mode] { return *mode && (*mode)->scene && (*mode)->playerVehicle; });
            if (!manager)
                return nullptr;
            if (ready)
                ready(*mode);
            for (int i = 0; i < kFrames; ++i)
                manager->Execute(kFrameStep);
        }
        return manager ? *mode : nullptr;
    };
    static Runs runs;
    benchmark::RegisterBenchmark(name,
                                 [running](benchmark::State &state) {
                                     GAMEMODE *m = running();
                                     if (!m)
                                     {
                                         state.SkipWithError("the mode could not be set up on the sample level");
                                         return;
                                     }
                                     Measure(state, m, runs);
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchinstall::RunBenchmarks(argc, argv, "4");
    // The mode's frame over its scene's own.
    imagebench::PrintRatio(name, "scene_frame", runs.mode, runs.scene);
    delete manager;
    g_manager = nullptr;
    return 0;
}
} // namespace modeframe
