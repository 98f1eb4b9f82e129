// The level viewer's frame on the generated sample level, 800 x 600, on the
// OpenGL backend (headless Mesa llvmpipe), split into the time inside the GL
// driver and the engine's and framework's own CPU time.
//
// The generator writes the sample tree, the manager starts in its System
// folder as the program does, and its first mode does per frame what the
// viewer's mode does: the physics ticks, the camera moved along the level's
// traffic route (one lap over the run, 5 m above the road, so that both sides
// see the same frames), the scene's update, its render with the sky box and
// the level's objects, the frame-rate text over it; then the manager shows
// the frame. Every frame ends with glFinish, so the driver's queued work
// falls inside its frame.
//
// Per frame: total_ms (wall time), gl_ms (inside the backend's GL calls, the
// swap and the final glFinish), cpu_ms = total - gl (engine and framework),
// cpu_share = cpu / total, gl_calls, and thread_ms, the time the rendering
// thread was on a CPU (inside GL calls and out): when cpu_ms exceeds it, the
// machine was busy and the rest includes time off the CPU. The baseline is
// the same frames with the GL timing off; their ratio is what the timing
// itself costs (near 1).
//
// llvmpipe's rasteriser threads are pinned with LP_NUM_THREADS (4 unless set
// before the start); the engine renders from one thread on both sides.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/InteractionMode.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/SceneStates.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
constexpr float kFrameStep = 1.0f / 30.0f; // the viewer's fixed step
constexpr float kPhysicsTick = 0.01f;
constexpr float kCameraHeight = 5.0f;
constexpr int kLapFrames = 300; // frames of one run: one lap of the route
const char *const kLlvmpipeThreads = "4";

// The viewer's per-frame work on a scene of its own.
class FrameMode : public InteractionMode
{
  public:
    SCENE *ownScene = nullptr;
    VpSpline *route = nullptr;
    float along = 0.0f; // 0..1 round the route
    float physicsTime = 0.0f;
    float fps = 0.0f;

    FrameMode(MANAGER *m, int32_t id, uint32_t flags) : InteractionMode(m, id, flags)
    {
        std::snprintf(name, sizeof name, "%s", "BENCHFRAME");
    }
    ~FrameMode() override { Release(); }

    int32_t OnActivate() override
    {
        const std::string level = benchinstall::TheSample().LevelFolder();
        ownScene = new SCENE();
        scene = ownScene;
        if (!ownScene->Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 0))
            return ReportError("Could not load the level %s", level.c_str());
        if (!ownScene->LoadSkybox("Day", 0))
            Log("Bench: no sky box");
        route = ReadRoute(level + "Traffic\\ring.spl");
        if (!route)
            return ReportError("%s", "Could not read the route");
        PlaceCamera();
        return 1;
    }
    int32_t OnDeactivate() override { return Release(); }

    int32_t Release() override
    {
        delete ownScene;
        ownScene = nullptr;
        scene = nullptr;
        if (route)
            VpSplineDestroy(route);
        route = nullptr;
        return 1;
    }

    int32_t Update(float dt) override
    {
        if (!ownScene || !route)
            return kModeFinished;
        fps = 1.0f / dt;
        for (physicsTime += dt; physicsTime >= kPhysicsTick; physicsTime -= kPhysicsTick)
            ownScene->Step(kPhysicsTick);
        PlaceCamera();
        ownScene->Update(nullptr, dt);
        return kModeContinue;
    }
    int32_t PreRender(float dt) override
    {
        ownScene->Render(dt, 1);
        PreRenderObjects(dt);
        return 1;
    }
    int32_t Render(float) override
    {
        VnCamera *camera = ownScene->camera;
        if (!camera || !VnCameraBeginUpdate(camera))
            return 1;
        char text[32];
        std::snprintf(text, sizeof text, "FPS %.1f", double(fps));
        SceneSetDepth(0);
        SceneSetCullMode(1);
        DisplayText(12, 12, text, 0, 0, 0, 1, 0.0f);
        SceneSetCullMode(2);
        SceneSetDepth(1);
        VnCameraEndUpdate(camera);
        return 1;
    }

    // The camera on the route at `along`, looking along it.
    void PlaceCamera()
    {
        const VnV3d up = {0, 1, 0};
        VnFrame *eye = VnCameraGetFrame(ownScene->camera);
        VnMatrix *m = VnFrameGetMatrix(eye);
        VpSplineFindPosition(route, vpSPLINEPATHSMOOTH, along, &up, m);
        m->pos.y += kCameraHeight;
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(eye);
    }

  private:
    static VpSpline *ReadRoute(const std::string &path)
    {
        VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str());
        if (!s)
            return nullptr;
        VpSpline *spline =
            VnStreamFindChunk(s, vpCHUNKSPLINE, nullptr, nullptr) ? VpSplineStreamRead(s) : nullptr;
        VnStreamClose(s, nullptr);
        return spline;
    }
};

FrameMode *g_mode = nullptr;

// The timed runs' sums, for the summary line.
struct Split
{
    double frames = 0, totalNs = 0, glNs = 0, threadNs = 0;
} g_split;

InteractionMode *MakeFrameMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    g_mode = new FrameMode(manager, id, flags);
    return g_mode;
}

// The manager with the frame mode on its stack, and one lap drawn once so
// that both sides start with the programs compiled and the caches warm.
MANAGER *Running()
{
    static MANAGER *manager = []
    {
        MANAGER *m = benchinstall::StartManager(true, MakeFrameMode);
        if (!m || !g_mode || !g_mode->ownScene || !g_mode->route)
            return static_cast<MANAGER *>(nullptr);
        std::printf("GL renderer: %s; llvmpipe threads: LP_NUM_THREADS=%s\n",
                    reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                    std::getenv("LP_NUM_THREADS"));
        for (int i = 0; i < kLapFrames; ++i)
        {
            g_mode->along = float(i) / float(kLapFrames);
            m->Execute(kFrameStep);
        }
        return m;
    }();
    return manager;
}

uint64_t Nanoseconds(std::chrono::steady_clock::duration d)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// CPU time of the calling thread.
uint64_t ThreadNanoseconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// Arg 1: with the GL timing on.
void BM_ViewerFrame(benchmark::State &state)
{
    MANAGER *manager = Running();
    if (!manager)
    {
        state.SkipWithError("the viewer's frame could not be set up");
        return;
    }
    const bool timed = state.range(0) != 0;
    D3d9GlTimingEnable(timed);
    D3d9GlTimingReset();
    uint64_t total = 0, finish = 0, thread = 0;
    int frame = 0;
    for (auto _ : state)
    {
        g_mode->along = float(frame++ % kLapFrames) / float(kLapFrames);
        const uint64_t threadStart = ThreadNanoseconds();
        const auto start = std::chrono::steady_clock::now();
        if (!manager->Execute(kFrameStep))
        {
            state.SkipWithError("the frame failed");
            break;
        }
        const auto finishStart = std::chrono::steady_clock::now();
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        finish += Nanoseconds(end - finishStart);
        total += Nanoseconds(end - start);
        thread += ThreadNanoseconds() - threadStart;
    }
    D3d9GlTimingEnable(0);
    if (!timed || frame == 0)
        return;
    const double frames = double(frame);
    const double gl = double(D3d9GlTimingNanoseconds() + finish);
    const double all = double(total);
    state.counters["total_ms"] = all / frames * 1e-6;
    state.counters["gl_ms"] = gl / frames * 1e-6;
    state.counters["cpu_ms"] = (all - gl) / frames * 1e-6;
    state.counters["cpu_share"] = all > 0 ? (all - gl) / all : 0;
    state.counters["gl_calls"] = double(D3d9GlTimingCalls()) / frames;
    state.counters["thread_ms"] = double(thread) / frames * 1e-6;
    g_split.frames += frames;
    g_split.totalNs += all;
    g_split.glNs += gl;
    g_split.threadNs += double(thread);
}
BENCHMARK(BM_ViewerFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kLapFrames)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", kLlvmpipeThreads, 0);
    // Untimed frame time / timed frame time: what the GL timing costs.
    const int result =
        imagebench::RunWithRatios(argc, argv,
                                  {{"BM_ViewerFrame/1/iterations:300/repeats:3/real_time",
                                    "BM_ViewerFrame/0/iterations:300/repeats:3/real_time"}},
                                  {});
    if (g_split.frames > 0 && g_split.totalNs > 0)
    {
        const double total = g_split.totalNs / g_split.frames * 1e-6,
                     gl = g_split.glNs / g_split.frames * 1e-6;
        std::printf(
            "viewer frame (timed runs, LP_NUM_THREADS=%s): total %.3f ms = GL driver %.3f ms + "
            "engine and "
            "framework CPU %.3f ms; CPU / total = %.3f; rendering thread on a CPU %.3f ms\n",
            std::getenv("LP_NUM_THREADS"), total, gl, total - gl, (total - gl) / total,
            g_split.threadNs / g_split.frames * 1e-6);
    }
    delete Running();
    g_manager = nullptr;
    return result;
}
