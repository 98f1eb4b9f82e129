// The skid marks' frame: 18 skidding wheels with 300 live segments each
// through SkidMarks::Update and Render on the recording device, against a
// plain loop over the same segments in one flat array doing the same
// ageing, fade, four-vertex fill and one draw (at most 2x is the goal). And
// the lens flare's per-frame visibility test, two 300-unit lines over the
// generated town (the world's and the backdrop's), in microseconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_engine_open.h"
#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "effects/SkidMarks.h"
#include "effects/SunRings.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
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
constexpr int kWheels = 18;
constexpr int kPerWheel = 300;
constexpr float kDt = 1e-6f; // nothing fades or dies while the frames are timed

struct Bench
{
    bool ok = false;
    HWND window = nullptr;
    VnCamera *camera = nullptr;
    VpWorld *empty = nullptr, *town = nullptr;
    SCENE scene;
    SkidMarks *marks = nullptr;
    std::vector<VnFrame *> wheels;
    std::vector<int32_t> flags;

    Bench()
    {
        // The town first: the generator runs an engine of its own.
        const benchinstall::Sample &sample = benchinstall::TheSample();
        if (!sample.ok || !benchengine::OpenEngine(&window) || !(camera = benchengine::Camera800x600(300)))
            return;
        const float boxMax[3] = {100, 100, 100}, boxMin[3] = {-100, -100, -100};
        empty = CreateEmptyWorld(boxMax, boxMin);
        WorldFileResult result;
        town = LoadWorldFile((sample.LevelFolder() + "world.bsp").c_str(), &result);
        if (!empty || !town)
            return;
        GiveCameraCollisionTrees(town);
        VpWorldAddCamera(empty, camera);
        scene.camera = camera;
        scene.world = empty;
        marks = new SkidMarks(&scene);
        flags.assign(kWheels, 1);
        static int32_t surface = 0, material = 0;
        for (int w = 0; w < kWheels; ++w)
        {
            VnFrame *f = VnFrameCreate();
            VnMatrix *m = VnFrameGetMatrix(f);
            m->pos = {float(w % 6) * 2.0f, 0.5f, float(w / 6) * 3.0f};
            VnMatrixUpdate(m);
            VnFrameUpdateObjects(f);
            wheels.push_back(f);
            marks->AddWheel(f, f, &flags[size_t(w)], &surface, &material);
            // The wheels' strips: 300 segments each behind them.
            for (int s = 0; s < kPerWheel; ++s)
            {
                SkidSegment *g = new SkidSegment();
                for (int k = 0; k < 4; ++k)
                    g->nearColour[k] = g->farColour[k] = k < 3 ? 0 : 164;
                g->life = 10.0f + 0.01f * float(s);
                const float z0 = m->pos.z - 0.25f * float(s + 1), z1 = z0 + 0.25f;
                g->corners[0] = {m->pos.x + 0.28f, 0.01f, z0};
                g->corners[1] = {m->pos.x - 0.28f, 0.01f, z0};
                g->corners[2] = {m->pos.x - 0.28f, 0.01f, z1};
                g->corners[3] = {m->pos.x + 0.28f, 0.01f, z1};
                marks->segments.Add(g);
            }
        }
        marks->Update(kDt); // arms the wheels and grows the buffers
        ok = marks->segments.count == kWheels * kPerWheel &&
             marks->capacity >= marks->segments.count;
    }

    void Frame()
    {
        marks->Update(kDt);
        VnCameraBeginUpdate(camera);
        marks->Render();
        VnCameraEndUpdate(camera);
    }
};

Bench &TheBench()
{
    static Bench bench;
    return bench;
}

struct FlatSegment
{
    uint8_t nearColour[4], farColour[4];
    float life;
    VnV3d corners[4];
};

void BM_SkidMarksFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the skid marks could not be set up");
        return;
    }
    for (auto _ : state)
        b.Frame();
    state.SetItemsProcessed(state.iterations() * kWheels * kPerWheel);
}
BENCHMARK(BM_SkidMarksFrame)->Unit(benchmark::kMicrosecond);

void BM_FlatSegmentsFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the skid marks could not be set up");
        return;
    }
    std::vector<FlatSegment> flat;
    for (int i = 0; i < b.marks->segments.count; ++i)
    {
        const SkidSegment *g = b.marks->segments.data[i];
        FlatSegment f;
        std::memcpy(f.nearColour, g->nearColour, 4);
        std::memcpy(f.farColour, g->farColour, 4);
        f.life = g->life;
        std::memcpy(f.corners, g->corners, sizeof f.corners);
        flat.push_back(f);
    }
    std::vector<VnIm3DVertex> vertices(b.marks->vertices, b.marks->vertices + 4 * flat.size());
    std::vector<VnUInt16> indices(b.marks->indices, b.marks->indices + 6 * flat.size());
    // The wheels' own step, the same on both sides.
    std::vector<VnMatrix> matrices(b.wheels.size());
    for (auto _ : state)
    {
        for (size_t w = 0; w < b.wheels.size(); ++w)
            matrices[w] = *VnFrameGetWorldMatrix(b.wheels[w]);
        for (FlatSegment &g : flat)
        {
            g.life -= kDt;
            if (g.life < 5.0f)
                g.nearColour[3] = g.farColour[3] = uint8_t(164.0f * g.life * 0.2f);
        }
        VnIm3DVertex *v = vertices.data();
        for (const FlatSegment &g : flat)
        {
            const VnUInt32 n =
                ParticleColour(g.nearColour[3], g.nearColour[0], g.nearColour[1], g.nearColour[2]);
            const VnUInt32 f =
                ParticleColour(g.farColour[3], g.farColour[0], g.farColour[1], g.farColour[2]);
            for (int k = 0; k < 4; ++k, ++v)
            {
                v->objVertex = g.corners[k];
                v->color = k < 2 ? n : f;
            }
        }
        VnCameraBeginUpdate(b.camera);
        VnRenderStateSet(vnRSTEXTURERASTER, b.marks->raster);
        if (VnIm3DTransform(vertices.data(), VnUInt32(vertices.size()), nullptr, 0))
        {
            VnIm3DRenderIndexedPrimitive(3, indices.data(), VnUInt32(indices.size()));
            VnIm3DEnd();
        }
        VnCameraEndUpdate(b.camera);
    }
    state.SetItemsProcessed(state.iterations() * kWheels * kPerWheel);
}
BENCHMARK(BM_FlatSegmentsFrame)->Unit(benchmark::kMicrosecond);

// Two 300-unit lines from above the town toward the sun of the generated
// level: against the world, then (nothing hit) against the backdrop, which
// is the town again here.
void BM_FlareVisibility(benchmark::State &state)
{
    Bench &b = TheBench();
    if (!b.ok)
    {
        state.SkipWithError("the town could not be loaded");
        return;
    }
    SCENE scene;
    scene.world = b.town;
    scene.backdropWorld = b.town;
    SunRings rings(&scene);
    const VnV3d from = {0, 12, 0}, dir = {0.7655f, 0.2767f, 0.5810f};
    const VnV3d to = {from.x + 300 * dir.x, from.y + 300 * dir.y, from.z + 300 * dir.z};
    bool hidden = false;
    for (auto _ : state)
    {
        hidden = rings.SunHidden(from, to);
        benchmark::DoNotOptimize(hidden);
    }
    state.counters["hidden"] = hidden ? 1 : 0;
    scene.world = scene.backdropWorld = nullptr;
}
BENCHMARK(BM_FlareVisibility)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    std::printf("skid marks on the recording device\n");
    // SkidMarks / plain time (below 2 meets the goal).
    return imagebench::RunWithRatios(argc, argv, {{"BM_SkidMarksFrame", "BM_FlatSegmentsFrame"}},
                                     {"hidden"});
}
