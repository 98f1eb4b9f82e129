// Coronas and shadows over the generated town on the recording device.
// UpdateCoronas with 200 vehicle coronas in range, each tested by its two
// occlusion lines (the world's and the world atomics'), against 400 bare
// collision lines over the same segments (at most 1.3x is the goal). And a
// frame of the town with 10 dynamic shadows (UpdateShadows and
// RenderShadows) against the same frame without them, in microseconds of
// CPU time: the recording device does no drawing of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_engine_open.h"
#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "effects/Coronas.h"
#include "effects/EffectLines.h"
#include "effects/Shadows.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "tools/sample_box.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr int kCoronas = 200;
constexpr int kShadows = 10;
constexpr float kShorten = 0.6f; // the coronas' lines stop this short of the lamp

struct Bench
{
    bool ok = false;
    HWND window = nullptr;
    VnCamera *camera = nullptr;
    VpWorld *town = nullptr;
    SCENE scene;
    Coronas *coronas = nullptr;
    Shadows *shadows = nullptr;
    std::vector<VpClump *> clumps;

    Bench()
    {
        // The town first: the generator runs an engine of its own.
        const benchinstall::Sample &sample = benchinstall::TheSample();
        if (!sample.ok || !benchengine::OpenEngine(&window) || !(camera = benchengine::Camera800x600(300)))
            return;
        VnFrame *eye = VnCameraGetFrame(camera);
        VnMatrix *m = VnFrameGetMatrix(eye);
        m->pos = {0, 4, 0};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(eye);
        WorldFileResult result;
        town = LoadWorldFile((sample.LevelFolder() + "world.bsp").c_str(), &result);
        if (!town)
            return;
        GiveCameraCollisionTrees(town);
        VpWorldAddCamera(town, camera);
        scene.camera = camera;
        scene.world = town;

        // The coronas on a fan ahead of the camera, 5 to 45 units out.
        coronas = new Coronas(&scene);
        for (int i = 0; i < kCoronas; ++i)
        {
            Corona *c = new Corona();
            const float angle = -0.6f + 1.2f * float(i % 20) / 19.0f, d = 5.0f + 4.0f * float(i / 20);
            c->Position = {d * std::sin(angle), 1.0f + 0.01f * float(i), d * std::cos(angle)};
            coronas->ObjectCoronas.Add(c);
        }
        // Ten boxes standing on the street ahead, each with its shadow.
        shadows = new Shadows(&scene);
        if (!shadows->Create())
            return;
        for (int i = 0; i < kShadows; ++i)
        {
            VpMaterial *white = VpMaterialCreate();
            VpGeometry *g = QvMakeUnitBox(vpGEOMETRYPOSITIONS, white, white);
            VpMaterialDestroy(white);
            VpClump *clump = VpClumpCreate();
            VnFrame *f = VnFrameCreate();
            VpAtomic *a = VpAtomicCreate();
            if (!g || !clump || !f || !a)
                return;
            VpClumpSetFrame(clump, f);
            VpAtomicSetFrame(a, f);
            VpAtomicSetGeometry(a, g, 0);
            VpGeometryDestroy(g);
            VpAtomicSetFlags(a, vpATOMICRENDER);
            VpClumpAddAtomic(clump, a);
            VnMatrix *p = VnFrameGetMatrix(f);
            p->pos = {-10.0f + 2.0f * float(i), 1.0f, 15.0f + 3.0f * float(i % 3)};
            VnMatrixUpdate(p);
            VnFrameUpdateObjects(f);
            clumps.push_back(clump);
            if (shadows->AddDynamicShadow(clump, nullptr, 1.0f) != 1)
                return;
        }
        coronas->UpdateCoronas(0.0f);
        int visibleCount = 0;
        for (int i = 0; i < kCoronas; ++i)
            visibleCount += coronas->ObjectCoronas.data[i]->Fade > 0.0f ? 1 : 0;
        ok = visibleCount == kCoronas;
    }

    void Frame(bool withShadows)
    {
        if (withShadows)
            shadows->UpdateShadows(nullptr);
        VnCameraBeginUpdate(camera);
        VpWorldRender(town);
        if (withShadows)
            shadows->RenderShadows();
        VnCameraEndUpdate(camera);
    }
};

Bench &TheBench()
{
    static Bench bench;
    return bench;
}

void BM_UpdateCoronas(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the coronas could not be set up");
        return;
    }
    for (auto _ : state)
        b.coronas->UpdateCoronas(1.0f / 60.0f);
    int shown = 0;
    for (int i = 0; i < kCoronas; ++i)
        shown += b.coronas->ObjectCoronas.data[i]->Visible;
    state.counters["shown"] = shown;
    state.SetItemsProcessed(state.iterations() * kCoronas);
}
BENCHMARK(BM_UpdateCoronas)->Unit(benchmark::kMicrosecond);

VpIntersection *FirstHitAtomic(VpIntersection *, VpWorldSector *, VpAtomic *atomic, VnReal, void *data)
{
    *static_cast<VpAtomic **>(data) = atomic;
    return nullptr;
}

// Two lines a corona: the world's from the camera to 0.6 short of the
// lamp, and the world atomics' over the same segment.
void BM_BareLines(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the coronas could not be set up");
        return;
    }
    const VnV3d from = VnFrameGetWorldMatrix(VnCameraGetFrame(b.camera))->pos;
    std::vector<VnV3d> ends;
    for (int i = 0; i < kCoronas; ++i)
    {
        const VnV3d to = b.coronas->ObjectCoronas.data[i]->Position;
        const VnV3d d = {to.x - from.x, to.y - from.y, to.z - from.z};
        const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), k = (n - kShorten) / n;
        ends.push_back({from.x + d.x * k, from.y + d.y * k, from.z + d.z * k});
    }
    int shown = 0;
    for (auto _ : state)
    {
        shown = 0;
        for (const VnV3d &to : ends)
        {
            const bool hit = EffectLineHits(b.town, from, to);
            VpIntersection is = {};
            is.type = vpINTERSECTLINE;
            is.shape.line.start = from;
            is.shape.line.end = to;
            VpAtomic *first = nullptr;
            VpWorldForAllAtomicIntersections(b.town, &is, FirstHitAtomic, &first);
            shown += !hit && !first ? 1 : 0;
        }
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = shown;
    state.SetItemsProcessed(state.iterations() * kCoronas);
}
BENCHMARK(BM_BareLines)->Unit(benchmark::kMicrosecond);

void BM_TownFrameWithShadows(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the shadows could not be set up");
        return;
    }
    for (auto _ : state)
        b.Frame(true);
    state.counters["triangles"] = b.shadows->trianglesLast;
}
BENCHMARK(BM_TownFrameWithShadows)->Unit(benchmark::kMicrosecond);

void BM_TownFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the shadows could not be set up");
        return;
    }
    for (auto _ : state)
        b.Frame(false);
    state.counters["triangles"] = 0;
}
BENCHMARK(BM_TownFrame)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    std::printf("coronas and shadows on the recording device over the generated town\n");
    // UpdateCoronas / bare lines (below 1.3 meets the goal); the town's frame
    // with ten dynamic shadows / without them (the shadows' cost).
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_UpdateCoronas", "BM_BareLines"}, {"BM_TownFrameWithShadows", "BM_TownFrame"}},
                                     {"shown", "triangles"});
}
