// The particle system's frame: 10,000 live particles (5,000 tyre smoke and
// 5,000 exhaust puffs riding 100 pipes with their attached sources) through
// ParticleUpdateAll and RenderEffects, against a plain loop over the same
// particles in one flat array doing the same life, alpha, colour, position
// and size arithmetic, the same four-vertex fill and the same two draws.
// Also a frame in which 5,000 of them die at once, against a plain frame,
// and the heap allocations a frame makes after warm-up (counted by wrapping
// the C allocator).
//
// Last, the level's fires in steady state: a knocked hydrant, two flame
// sources (each with its smoke), eight torches and rain at amount 5, run
// for 10 s with their sources emitting, then timed the same way against the
// plain loop over the particles they keep alive (at most 3x is the goal).
//
// Then the building blast at its peak: a shop front 30 units ahead blown up
// (kind 37: the building a wreck, sixteen delayed point wrecks with their
// debris, fire trails and smoke, thirty-two bursts of glass), run at 60
// updates a second to 4.2 s after, when the last point wrecks have burst
// and the first ones' fire trails still burn; the frames from there on are
// timed against the plain loop over the particles alive at the peak (at
// most 3x and under 4 ms a frame is the goal), with the live count at the
// peak and whether any kind reached its cap.
//
// Run with --gl to draw on the OpenGL backend (llvmpipe under the offscreen
// video driver) instead of the recording device: the CPU time of the calls
// against the wall time of the frame including the driver finishing it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_engine_open.h"
#include "bench/image_bench_ratio.h"
#include "effects/LevelEmitters.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "framework/LevelFiles.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "platform/win/window.h"
#include "platform/win/winapi.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"


namespace
{
constexpr int kPipes = 100;
constexpr int kPerKind = 5000;
constexpr float kDt = 1e-6f; // nobody dies while the frames are timed

bool g_gl = false;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

struct Bench
{
    bool ok = false;
    HWND window = nullptr;
    VnCamera *camera = nullptr;
    VpWorld *world = nullptr;
    SCENE scene;
    std::vector<VnFrame *> pipes;
    std::vector<VnMatrix> saved;

    Bench()
    {
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        _vnEngineSetDeviceBlock(nullptr);
        if (g_gl)
        {
            WNDCLASS wc = {};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = "QvBenchParticles";
            RegisterClass(&wc);
            window = CreateWindow("QvBenchParticles", "particles", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
            D3d9SetBackendFactory(D3d9GlBackendCreate);
        }
        if (!benchengine::OpenEngine(&window, true) || !(camera = benchengine::Camera800x600(200)))
            return;
        const VnV2d window2 = {0.5f, 0.375f};
        VnCameraSetViewWindow(camera, &window2);
        VnCameraSetNearClipPlane(camera, 0.1f);
        const float boxMax[3] = {100, 100, 100}, boxMin[3] = {-100, -100, -100};
        world = CreateEmptyWorld(boxMax, boxMin);
        if (!world)
            return;
        VpWorldAddCamera(world, camera);
        scene.camera = camera;
        scene.world = world;
        ParticleSetup(&scene);
        for (int i = 0; i < kPipes; ++i)
        {
            VnFrame *f = VnFrameCreate();
            VnMatrix *m = VnFrameGetMatrix(f);
            m->pos = {float(i % 10) - 5.0f, 1.0f + float(i / 10) * 0.2f, 12.0f + float(i % 7)};
            VnMatrixUpdate(m);
            VnFrameUpdateObjects(f);
            pipes.push_back(f);
            saved.push_back(*VnFrameGetWorldMatrix(f));
            ParticleSource *s = new ParticleSource();
            s->type = 39;
            s->frame = f;
            ParticleSourceAppend(AttachedSources, s);
        }
        Refill();
        ok = ParticleKindAt(0)->live.count == kPerKind && ParticleKindAt(39)->live.count == kPerKind;
    }

    // Tops both kinds up to 5,000 with fresh particles.
    void Refill()
    {
        WinSrand(5);
        for (int i = ParticleKindAt(0)->live.count; i < kPerKind; ++i)
            ParticleEmit4(pipes[size_t(i % kPipes)], &saved[size_t(i % kPipes)], 0);
        for (int i = ParticleKindAt(39)->live.count; i < kPerKind; ++i)
            ParticleEmit15(pipes[size_t(i % kPipes)], 39, 1.0f);
    }

    // The frame; adds the seconds of the particle step and of the drawing
    // (the vertex fill and the device's work) to the two sums.
    void Frame(float dt, double *stepSeconds = nullptr, double *drawSeconds = nullptr)
    {
        // The sources stay quiet: the countdown never runs out here.
        ParticleEmissionTimer = 1.0f;
        const auto t0 = std::chrono::steady_clock::now();
        ParticleUpdateAll(&scene, dt);
        const auto t1 = std::chrono::steady_clock::now();
        VnCameraBeginUpdate(camera);
        RenderEffects();
        VnCameraEndUpdate(camera);
        if (g_gl)
            VnCameraShowRaster(camera, &window, 0);
        const auto t2 = std::chrono::steady_clock::now();
        if (stepSeconds)
            *stepSeconds += std::chrono::duration<double>(t1 - t0).count();
        if (drawSeconds)
            *drawSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
};

Bench &TheBench()
{
    static Bench bench;
    return bench;
}

// The same particles as plain records in one array.
struct Flat
{
    VnV3d position, velocity, offset;
    float size, life;
    uint8_t alpha, grey, greyBirth, greyDeath;
    const VnFrame *frame; // null: tyre smoke
};

struct FlatKind
{
    std::vector<Flat> particles;
    std::vector<VnIm3DVertex> vertices;
    std::vector<VnUInt16> indices;
    float longest, growth;
    uint8_t alphaBirth;
};

void FlatStep(FlatKind &k, float dt)
{
    for (Flat &p : k.particles)
    {
        p.life -= dt;
        const float t = p.life / k.longest;
        p.alpha = uint8_t(int32_t(float(k.alphaBirth) * t));
        p.grey = uint8_t(int32_t(float(p.greyBirth - p.greyDeath) * t) + p.greyDeath);
        if (p.frame)
        {
            p.velocity.y += 0.02f;
            p.offset = {p.offset.x + p.velocity.x * dt, p.offset.y + p.velocity.y * dt,
                        p.offset.z + p.velocity.z * dt};
            const VnV3d base = p.frame->ltm.pos;
            p.position = {base.x + p.offset.x, base.y + p.offset.y, base.z + p.offset.z};
        }
        else
            p.position = {p.position.x + p.velocity.x * dt, p.position.y + p.velocity.y * dt,
                          p.position.z + p.velocity.z * dt};
        p.size *= 1.0f + k.growth * dt;
    }
    const BillboardBasis &b = BillboardBases[3];
    VnIm3DVertex *v = k.vertices.data();
    for (const Flat &p : k.particles)
    {
        const VnV3d r = {b.right.x * p.size, b.right.y * p.size, b.right.z * p.size};
        const VnV3d u = {b.up.x * p.size, b.up.y * p.size, b.up.z * p.size};
        const VnV3d &c = p.position;
        const VnUInt32 colour = ParticleColour(p.alpha, p.grey, p.grey, p.grey);
        v[0].objVertex = {c.x + r.x + u.x, c.y + r.y + u.y, c.z + r.z + u.z};
        v[1].objVertex = {c.x + r.x - u.x, c.y + r.y - u.y, c.z + r.z - u.z};
        v[2].objVertex = {c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z};
        v[3].objVertex = {c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z};
        v[0].color = v[1].color = v[2].color = v[3].color = colour;
        v += 4;
    }
}

void FlatDraw(FlatKind &k, VnRaster *raster)
{
    VnRenderStateSet(vnRSTEXTURERASTER, raster);
    if (VnIm3DTransform(k.vertices.data(), VnUInt32(k.vertices.size()), nullptr, raster ? vnIM3DTRANSFORMUV : 0))
    {
        VnIm3DRenderIndexedPrimitive(3, k.indices.data(), VnUInt32(k.indices.size()));
        VnIm3DEnd();
    }
}

FlatKind CopyKind(const Particle *kind, bool riders)
{

    FlatKind k;
    k.longest = kind->longestLife;
    k.growth = kind->growth;
    k.alphaBirth = kind->alphaBirth;
    for (int i = 0; i < kind->live.count; ++i)
    {
        const ParticleRecord *r = kind->live.data[i];
        k.particles.push_back({r->position, r->velocity, r->offset, r->size, r->life, r->alpha, r->grey,
                               r->greyBirth, r->greyDeath, riders ? r->frame : nullptr});
    }
    if (kind->kindIndex == 13)
    {
        // The glass draws triangles: the plain loop draws them as quads.
        k.vertices.assign(size_t(4 * kind->live.count), VnIm3DVertex{});
        for (int i = 0; i < kind->live.count; ++i)
            for (VnUInt16 c : {0, 1, 2, 0, 2, 3})
                k.indices.push_back(VnUInt16(4 * i + c));
        return k;
    }
    k.vertices.assign(kind->vertices, kind->vertices + 4 * kind->live.count);
    k.indices.assign(kind->indices, kind->indices + 6 * kind->live.count);
    return k;
}

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void Report(benchmark::State &state, double cpu, long allocations)
{
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / double(state.iterations());
    state.counters["heap_allocs_per_frame"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * 2 * kPerKind);
}

void BM_ParticleFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the particles could not be set up");
        return;
    }
    b.Frame(kDt); // warm-up: buffers grown
    const long before = alloccount::Allocations();
    const double cpu0 = CpuSeconds();
    double step = 0, draw = 0;
    for (auto _ : state)
        b.Frame(kDt, &step, &draw);
    Report(state, CpuSeconds() - cpu0, alloccount::Allocations() - before);
    state.counters["step_ms"] = 1e3 * step / double(state.iterations());
    state.counters["draw_ms"] = 1e3 * draw / double(state.iterations());
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

void BM_FlatLoopFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the particles could not be set up");
        return;
    }
    b.Frame(kDt);
    FlatKind smoke = CopyKind(ParticleKindAt(0), false), exhaust = CopyKind(ParticleKindAt(39), true);
    const long before = alloccount::Allocations();
    const double cpu0 = CpuSeconds();
    for (auto _ : state)
    {
        FlatStep(exhaust, kDt);
        FlatStep(smoke, kDt);
        VnCameraBeginUpdate(b.camera);
        FlatDraw(exhaust, ParticleKindAt(39)->raster);
        FlatDraw(smoke, ParticleKindAt(0)->raster);
        VnCameraEndUpdate(b.camera);
        if (g_gl)
            VnCameraShowRaster(b.camera, &b.window, 0);
    }
    Report(state, CpuSeconds() - cpu0, alloccount::Allocations() - before);
}
BENCHMARK(BM_FlatLoopFrame)->Unit(benchmark::kMicrosecond);

// Half of each kind (every other particle) runs out in the timed frame; the
// kinds are topped up again outside the timing.
void BM_ParticleFrameHalfDie(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the particles could not be set up");
        return;
    }
    double cpu = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        b.Refill();
        for (int kind : {0, 39})
        {
            Particle *k = ParticleKindAt(kind);
            for (int i = 0; i < k->live.count; i += 2)
                k->live.data[i]->life = kDt * 0.5f;
        }
        const double cpu0 = CpuSeconds();
        state.ResumeTiming();
        b.Frame(kDt);
        state.PauseTiming();
        cpu += CpuSeconds() - cpu0;
        state.ResumeTiming();
    }
    Report(state, cpu, 0);
    b.Refill();
}
BENCHMARK(BM_ParticleFrameHalfDie)->Unit(benchmark::kMicrosecond);

// One frame of the system at 60 updates a second, drawn.
void SystemFrame(Bench &b)
{
    ParticleUpdateAll(&b.scene, 1.0f / 60.0f);
    VnCameraBeginUpdate(b.camera);
    RenderEffects();
    VnCameraEndUpdate(b.camera);
    if (g_gl)
        VnCameraShowRaster(b.camera, &b.window, 0);
}

// The fires replace the smoke and the exhausts: their sources emit as in a
// level, every 0.075 s of frames of 1/60 s.
struct Fires
{
    OBJECT *owner = nullptr;
    std::vector<VnFrame *> frames;
    std::vector<VpAtomic *> atomics;
    bool started = false;

    void Start(Bench &b)
    {
        if (started)
            return;
        started = true;
        ParticleSourcesDestroyAll();
        for (int kind = 0; kind < ParticleKinds.count; ++kind)
            if (Particle *k = ParticleKinds.data[kind])
                k->Clear();
        owner = new OBJECT(&b.scene);
        owner->shown = 1;
        owner->hitFlag = 1; // the hydrant is knocked
        auto tagged = [&](int kind, VnV3d at, int phase) {
            VnFrame *f = VnFrameCreate();
            VnMatrix *m = VnFrameGetMatrix(f);
            m->pos = at;
            VnMatrixUpdate(m);
            VnFrameUpdateObjects(f);
            VpAtomic *a = VpAtomicCreate();
            VpAtomicSetFrame(a, f);
            frames.push_back(f);
            atomics.push_back(a);
            AddLevelEmitter(kind, a, owner, phase);
        };
        tagged(38, {0, 0.5f, 12}, 0);
        tagged(42, {-4, 3, 16}, 0);
        tagged(42, {4, 3, 16}, 0);
        for (int i = 0; i < 8; ++i)
            tagged(44, {float(i) * 2.0f - 7.0f, 2, 20}, i);
        b.scene.fadeLevel = 5.0f;
        StartRain(&b.scene);
        ParticleEmissionTimer = 0.0f;
        for (int i = 0; i < 600; ++i)
            Step(b);
    }
    void Step(Bench &b) { SystemFrame(b); }
    int Live() const
    {
        int n = 0;
        for (int kind = 0; kind < ParticleKinds.count; ++kind)
            if (const Particle *k = ParticleKinds.data[kind])
                n += k->live.count;
        return n;
    }
};

// The fires started (once), or null with the benchmark skipped.
Fires *StartedFires(benchmark::State &state)
{
    static Fires fires;
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the particles could not be set up");
        return nullptr;
    }
    fires.Start(b);
    return &fires;
}

void FiresReport(benchmark::State &state, double cpu, const Fires &f)
{
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / double(state.iterations());
    state.counters["live"] = f.Live();
}

void BM_FiresFrame(benchmark::State &state)
{
    Fires *fires = StartedFires(state);
    if (!fires)
        return;
    Fires &f = *fires;
    Bench &b = TheBench();
    const double cpu0 = CpuSeconds();
    for (auto _ : state)
        f.Step(b);
    FiresReport(state, CpuSeconds() - cpu0, f);
}
BENCHMARK(BM_FiresFrame)->Unit(benchmark::kMicrosecond);

void BM_FiresFlatLoop(benchmark::State &state)
{
    Fires *fires = StartedFires(state);
    if (!fires)
        return;
    Fires &f = *fires;
    Bench &b = TheBench();
    std::vector<FlatKind> kinds;
    std::vector<VnRaster *> rasters;
    for (int kind = 0; kind < ParticleKinds.count; ++kind)
        if (const Particle *k = ParticleKinds.data[kind]; k && k->live.count > 0 && k->vertices && k->indices)
        {
            kinds.push_back(CopyKind(k, false));
            rasters.push_back(k->raster);
        }
    const double cpu0 = CpuSeconds();
    for (auto _ : state)
    {
        for (FlatKind &k : kinds)
            FlatStep(k, kDt);
        VnCameraBeginUpdate(b.camera);
        for (size_t i = 0; i < kinds.size(); ++i)
            FlatDraw(kinds[i], rasters[i]);
        VnCameraEndUpdate(b.camera);
        if (g_gl)
            VnCameraShowRaster(b.camera, &b.window, 0);
    }
    FiresReport(state, CpuSeconds() - cpu0, f);
}
BENCHMARK(BM_FiresFlatLoop)->Unit(benchmark::kMicrosecond);

// ---- The building blast ----

constexpr int kBlastPeakFrames = 252; // 4.2 s at 60 updates a second
constexpr int kBlastTimedFrames = 30;

struct Blast
{
    VpClump *building = nullptr;
    int peakLive = 0;
    bool capped = false;

    // Everything cleared, the building blown up and run to the peak.
    bool Restart(Bench &b)
    {
        ParticleSourcesDestroyAll();
        for (int kind = 0; kind < ParticleKinds.count; ++kind)
            if (Particle *k = ParticleKinds.data[kind])
                k->Clear();
        if (!building)
        {
            building = VpClumpCreate();
            VnFrame *f = VnFrameCreate();
            if (!building || !f)
                return false;
            VpClumpSetFrame(building, f);
            // Its front (at) turned back to the camera, 30 units ahead.
            VnMatrix *m = VnFrameGetMatrix(f);
            const VnV3d up = {0, 1, 0};
            VnMatrixRotate(m, &up, 180.0f, vnCOMBINEREPLACE);
            m->pos = {0, -2, 30};
            VnMatrixUpdate(m);
            VnFrameUpdateObjects(f);
        }
        WinSrand(37);
        ParticleEmissionTimer = 0.0f;
        if (ParticleEmit11(building, 37) != 1 || ParticleKindAt(37)->live.count != 16)
            return false;
        for (int i = 0; i < kBlastPeakFrames; ++i)
            Step(b);
        return true;
    }
    void Step(Bench &b)
    {
        SystemFrame(b);
        int live = 0;
        for (int kind = 0; kind < ParticleKinds.count; ++kind)
            if (const Particle *k = ParticleKinds.data[kind])
            {
                live += k->live.count;
                capped = capped || k->live.count >= kParticleMaxLive;
            }
        peakLive = std::max(peakLive, live);
    }
};

Blast &TheBlast() { static Blast blast; return blast; }

void BlastReport(benchmark::State &state, double cpu, int frames)
{
    state.counters["cpu_ms_per_frame"] = 1e3 * cpu / double(frames);
    state.counters["live"] = TheBlast().peakLive;
    state.counters["cap_reached"] = TheBlast().capped ? 1 : 0;
}

// Restarts the blast for every iteration (untimed, `prepare` after it) and
// times `frame` over the frames after its peak.
template <typename P, typename F> void RunBlast(benchmark::State &state, P prepare, F frame)
{
    Bench &b = TheBench();
    Blast &blast = TheBlast();
    double cpu = 0;
    int frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool ok = b.ok && blast.Restart(b);
        if (ok)
            prepare();
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the blast could not be set up");
            return;
        }
        const double cpu0 = CpuSeconds();
        for (int i = 0; i < kBlastTimedFrames; ++i)
            frame();
        cpu += CpuSeconds() - cpu0;
        frames += kBlastTimedFrames;
    }
    BlastReport(state, cpu, frames);
}

void BM_BlastFrame(benchmark::State &state)
{
    RunBlast(state, [] {}, [] { TheBlast().Step(TheBench()); });
}
BENCHMARK(BM_BlastFrame)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_BlastFlatLoop(benchmark::State &state)
{
    std::vector<FlatKind> kinds;
    std::vector<VnRaster *> rasters;
    auto copy = [&] {
        kinds.clear();
        rasters.clear();
        for (int kind = 0; kind < ParticleKinds.count; ++kind)
            if (const Particle *k = ParticleKinds.data[kind]; k && k->live.count > 0 && k->vertices && k->indices)
            {
                kinds.push_back(CopyKind(k, false));
                rasters.push_back(k->raster);
            }
    };
    auto frame = [&] {
        Bench &b = TheBench();
        for (FlatKind &k : kinds)
            FlatStep(k, kDt);
        VnCameraBeginUpdate(b.camera);
        for (size_t n = 0; n < kinds.size(); ++n)
            FlatDraw(kinds[n], rasters[n]);
        VnCameraEndUpdate(b.camera);
        if (g_gl)
            VnCameraShowRaster(b.camera, &b.window, 0);
    };
    RunBlast(state, copy, frame);
}
BENCHMARK(BM_BlastFlatLoop)->Unit(benchmark::kMillisecond)->Iterations(4);
} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--gl"))
            g_gl = true;
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    std::printf("particles on the %s\n", g_gl ? "OpenGL backend" : "recording device");
    // System / plain time (below 3 meets the goal), the dying frame against
    // a plain one (below 1.5), the fires and the building blast against
    // their plain loops (below 3).
    return imagebench::RunWithRatios(n, args.data(),
                                     {{"BM_ParticleFrame", "BM_FlatLoopFrame"},
                                      {"BM_ParticleFrameHalfDie", "BM_ParticleFrame"},
                                      {"BM_FiresFrame", "BM_FiresFlatLoop"},
                                      {"BM_BlastFrame/iterations:4", "BM_BlastFlatLoop/iterations:4"}},
                                     {"cpu_ms_per_frame", "heap_allocs_per_frame", "step_ms", "draw_ms", "live",
                                      "cap_reached"});
}
