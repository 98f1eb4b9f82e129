// What the base game mode adds to a frame: the free-drive mode on the
// generated town (truck choice 0 on the job stage 4 level) at 800 x 600 on
// the OpenGL backend (headless llvmpipe), the tractor standing at its start.
// Each frame is drawn twice, the order alternating, so that both sides see
// the same frames and the same load of the machine:
//   mode:  GAMEMODE::Update, PreRender and Render (the physics ticks, the
//          driving step, the camera, the HUD and the world);
//   scene: the same frame's scene alone: the same physics ticks, the
//          scene's update on the tractor, its camera update and its render.
// Both end with glFinish. The ratio is mode / scene, of the median frame,
// over the repetitions.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/GameHooks.h"
#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kFrameStep = 1.0f / 30.0f;
constexpr int kFrames = 150;
const char *const kLlvmpipeThreads = "4";

GAMEMODE *g_mode = nullptr;

InteractionMode *MakeMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    // The game's hooks, as the program fills them, and the start the menus
    // give the free drive.
    FillGameHooks(Hooks());
    g_jobNumber = 4;
    g_previousArea = g_currentArea = 0;
    g_truckChoice = 0;
    g_mode = new GAMEMODE(manager, id, flags);
    return g_mode;
}

MANAGER *Running()
{
    static MANAGER *manager = []
    {
        MANAGER *m =
            benchinstall::StartGlManager(MakeMode, [] { return g_mode && g_mode->scene && g_mode->playerVehicle; });
        if (!m)
            return m;
        // Warm: programs compiled, caches full, the truck settled.
        for (int i = 0; i < kFrames; ++i)
            m->Execute(kFrameStep);
        return m;
    }();
    return manager;
}

float g_sceneAccumulator = 0.0f;

void ModeFrame()
{
    g_mode->Update(kFrameStep);
    g_mode->PreRender(kFrameStep);
    g_mode->Render(kFrameStep);
}

void SceneFrame()
{
    SCENE *scene = g_mode->scene;
    VEHICLE *truck = g_mode->playerVehicle;
    RunPhysicsTicks(scene, kFrameStep, g_sceneAccumulator);
    scene->Update(truck->clump, kFrameStep);
    if (truck->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(truck->frame), truck->Drivetrain ? truck->Drivetrain->Gear : 1,
                            kFrameStep);
    scene->Render(kFrameStep, 1);
}

double TimedMs(void (*frame)())
{
    const auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t.empty() ? 0.0 : t[t.size() / 2];
}

std::vector<double> g_modeMs, g_sceneMs;

void BM_GameModeFrame(benchmark::State &state)
{
    if (!Running())
    {
        state.SkipWithError("the game mode could not be set up on the sample level");
        return;
    }
    std::vector<double> mode, scene;
    for (auto _ : state)
        for (int i = 0; i < kFrames; ++i)
        {
            const bool modeFirst = (i & 1) == 0;
            for (bool m : {modeFirst, !modeFirst})
                (m ? mode : scene).push_back(TimedMs(m ? ModeFrame : SceneFrame));
        }
    state.counters["mode_ms"] = Median(mode);
    state.counters["scene_ms"] = Median(scene);
    g_modeMs.push_back(Median(mode));
    g_sceneMs.push_back(Median(scene));
}
BENCHMARK(BM_GameModeFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    benchinstall::RunBenchmarks(argc, argv, kLlvmpipeThreads);
    // The mode's frame over its scene's own.
    imagebench::PrintRatio("game_mode_frame", "scene_frame", g_modeMs, g_sceneMs);
    delete Running();
    g_manager = nullptr;
    return 0;
}
