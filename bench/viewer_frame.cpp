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
#include <epoxy/gl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "tools/qvviewer/ViewerMode.h"

namespace
{
constexpr float kFrameStep = 1.0f / 30.0f; // the viewer's fixed step
constexpr int kLapFrames = 300;            // frames of one lap of the route
constexpr int kLaps = 2;
const char *const kLlvmpipeThreads = "4";

viewer::ViewerMode *g_mode = nullptr;

// The viewer's mode as the program makes it without arguments: the route
// flight over the installation's town.
InteractionMode *MakeFrameMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    g_mode = new viewer::ViewerMode(manager, id, flags, viewer::Options());
    return g_mode;
}

// What the frame holds beyond the level, the sky box and the text.
void PrintWhatRuns(const viewer::ViewerMode &mode)
{
    const viewer::Rig &rig = mode.TheRig();
    std::printf(
        "the viewer's mode, route view: physics ticks of 10 ms, the camera 5 m above %s, "
        "%zu dropped props, the rig's tractor %s, trailer %s, driver %s; the scene's update "
        "and render with the sky box and the level's objects, the frame-rate text\n",
        mode.RouteName().c_str(), mode.PropCount(), rig.HasTractor() ? "on" : "off",
        rig.HasTrailer() ? "on" : "off", rig.HasDriver() ? "on" : "off");
}

// The manager with the frame mode on its stack, and one lap drawn once so
// that both sides start with the programs compiled and the caches warm.
MANAGER *Running()
{
    static MANAGER *manager = []
    {
        MANAGER *m = benchinstall::StartManager(true, MakeFrameMode);
        if (m && (!g_mode || !g_mode->Loaded()))
        {
            std::fprintf(stderr, "the frame mode did not load the sample level\n");
            delete m;
            m = g_manager = nullptr;
        }
        if (!m)
            return m;
        std::printf("GL renderer: %s; llvmpipe threads: LP_NUM_THREADS=%s\n",
                    reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                    std::getenv("LP_NUM_THREADS"));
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

uint64_t ThreadNanoseconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

uint64_t Nanoseconds(std::chrono::steady_clock::duration d)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The sums of one side's frames.
struct Side
{
    std::vector<double> frameMs;
    double totalNs = 0, glNs = 0, threadNs = 0, calls = 0;

    double MedianMs() const
    {
        std::vector<double> t = frameMs;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0 : t[t.size() / 2];
    }
};

// One frame at `along`, ended by glFinish; false when the frame failed.
bool Frame(MANAGER *manager, float along, bool timed, Side *side)
{
    g_mode->HoldRouteAt(along);
    D3d9GlTimingEnable(timed);
    D3d9GlTimingReset();
    const uint64_t threadStart = ThreadNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = manager->Execute(kFrameStep) != 0;
    const auto finishStart = std::chrono::steady_clock::now();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    const uint64_t thread = ThreadNanoseconds() - threadStart;
    D3d9GlTimingEnable(0);
    const double total = double(Nanoseconds(end - start));
    side->frameMs.push_back(total * 1e-6);
    side->totalNs += total;
    side->threadNs += double(thread);
    side->glNs += double(D3d9GlTimingNanoseconds() + Nanoseconds(end - finishStart));
    side->calls += double(D3d9GlTimingCalls());
    return ok;
}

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
        for (int i = 0; i < kLaps * kLapFrames; ++i)
        {
            const float along = float(i % kLapFrames) / float(kLapFrames);
            const bool timedFirst = (i & 1) == 0;
            if (!Frame(manager, along, timedFirst, timedFirst ? &r.timed : &r.untimed) ||
                !Frame(manager, along, !timedFirst, timedFirst ? &r.untimed : &r.timed))
            {
                state.SkipWithError("a frame failed");
                return;
            }
        }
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
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", kLlvmpipeThreads, 0);
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    if (argc == 1)
        args.push_back(repetitions);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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
    delete Running();
    g_manager = nullptr;
    return 0;
}
