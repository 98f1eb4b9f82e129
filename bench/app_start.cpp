// The manager on the recording backend (CPU only), on a scratch installation:
// its whole start-up up to the first shown frame against the engine's own
// start alone (init, open, start), and an empty mode's frame through the
// manager's Execute against a bare clear-and-show of the same camera; one
// thread on both sides.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/image_bench_ratio.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/input/dinput.h"
#include "platform/win/window.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"

namespace
{
LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

VnCamera *g_camera = nullptr;

// A frame's worth of nothing: the scene pass only clears the camera.
class EmptyMode : public InteractionMode
{
  public:
    using InteractionMode::InteractionMode;
    int32_t PreRender(float) override
    {
        VnRGBA black = {0, 0, 0, 255};
        VnCameraClear(g_camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        return 1;
    }
};

InteractionMode *MakeEmpty(MANAGER *manager, int32_t id, uint32_t flags) { return new EmptyMode(manager, id, flags); }

VnCamera *MakeCamera()
{
    VnCamera *camera = VnCameraCreate();
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    return camera;
}

void DestroyCamera(VnCamera *camera)
{
    VnRasterDestroy(camera->frameBuffer);
    VnRasterDestroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnCameraDestroy(camera);
}

// Game\System (the current directory) beside Game\Data, and the window.
struct Installation
{
    std::string root;
    HWND window = nullptr;
    Installation()
    {
        char pattern[] = "/tmp/qvbenchappXXXXXX";
        root = mkdtemp(pattern);
        for (const char *d : {"/Game/System", "/Game/Data/Sounds/Menu", "/Game/Data/Textures"})
            std::filesystem::create_directories(root + d);
        if (chdir((root + "/Game/System").c_str()) != 0)
            std::perror("chdir");
        LogInit();
        DiUseScriptedBackend(1);
        WNDCLASS wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "QvBenchApp";
        RegisterClass(&wc);
        window = CreateWindow("QvBenchApp", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
        ResetHooks();
        Hooks().createFirstMode = MakeEmpty;
        SetModeCameraFunction([](InteractionMode *) { return g_camera; });
    }
    ~Installation() { std::filesystem::remove_all(root); }
};

Installation &Tree()
{
    static Installation tree;
    return tree;
}

// The manager from nothing to its first frame on the window.
void BM_ManagerStartToFirstFrame(benchmark::State &state)
{
    Installation &tree = Tree();
    for (auto _ : state)
    {
        MANAGER *manager = new MANAGER();
        g_manager = manager;
        manager->SetExecuteCallback([](int32_t, float) { return 1; });
        if (!manager->Init(tree.window, nullptr))
        {
            state.SkipWithError("the manager did not start");
            delete manager;
            break;
        }
        g_camera = MakeCamera();
        benchmark::DoNotOptimize(manager->Execute(0.02f));
        state.PauseTiming();
        DestroyCamera(g_camera);
        g_camera = nullptr;
        delete manager;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ManagerStartToFirstFrame)->Unit(benchmark::kMillisecond);

// The engine's own start alone, on the same window and device.
void BM_EngineStartAlone(benchmark::State &state)
{
    Installation &tree = Tree();
    for (auto _ : state)
    {
        const bool ok = VnEngineInit(nullptr, 0, kManagerArenaSize) && VnEngineOpen(&tree.window) && VnEngineStart();
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        VnEngineStop();
        VnEngineClose();
        VnEngineTerm();
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the engine did not start");
            break;
        }
    }
}
BENCHMARK(BM_EngineStartAlone)->Unit(benchmark::kMillisecond);

// A started manager with the empty mode on its stack.
struct Running
{
    MANAGER *manager = nullptr;
    Running()
    {
        Installation &tree = Tree();
        manager = new MANAGER();
        g_manager = manager;
        manager->Init(tree.window, nullptr);
        g_camera = MakeCamera();
        D3d9LogEnable(0);
    }
    ~Running()
    {
        DestroyCamera(g_camera);
        g_camera = nullptr;
        delete manager;
    }
};

void BM_EmptyModeExecute(benchmark::State &state)
{
    Running running;
    if (!running.manager->GetTopMode())
    {
        state.SkipWithError("no mode on the stack");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(running.manager->Execute(0.016f));
}
BENCHMARK(BM_EmptyModeExecute);

void BM_BareClearAndShow(benchmark::State &state)
{
    Running running;
    HWND window = Tree().window;
    for (auto _ : state)
    {
        VnRGBA black = {0, 0, 0, 255};
        VnCameraClear(g_camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        benchmark::DoNotOptimize(VnCameraShowRaster(g_camera, &window, 0));
    }
}
BENCHMARK(BM_BareClearAndShow);
} // namespace

int main(int argc, char **argv)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_ManagerStartToFirstFrame", "BM_EngineStartAlone"},
                                      {"BM_EmptyModeExecute", "BM_BareClearAndShow"}});
}
