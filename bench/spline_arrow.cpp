// The long haul's guidance arrow on a 2,000-point guide spline, one truck
// position a frame as the rig drives along it: the arrow's look-ahead over
// a window of 50 points from the current one (the per-frame search of
// UpdateSplineArrow) against the whole-spline search of
// FindNearestSplinePoint, on the same positions; one thread on both sides.
// Prints the time ratio and how often the two searches picked different
// points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/image_bench_ratio.h"
#include "modes/GameMode.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr int kPoints = 2000;
constexpr int kFrames = 2000;
constexpr int kWindow = 50;

struct Rig
{
    VpSpline *spline = nullptr;
    GAMEMODE *mode = nullptr;
    VEHICLE *truck = nullptr;
    std::vector<VnV3d> path; // the truck's position in each frame
};

Rig &Fixture()
{
    static Rig rig;
    if (rig.spline)
        return rig;
    benchengine::StartRecordingEngine(1 << 16, [] { return VpSplinePluginAttach() != 0; });
    // A winding closed track a point every 2 m or so.
    std::vector<VnV3d> q;
    for (int i = 0; i < kPoints; ++i)
    {
        const double a = 2.0 * M_PI * i / kPoints;
        const double r = 600.0 + 80.0 * std::sin(5.0 * a);
        q.push_back({float(r * std::cos(a)), 0.0f, float(r * std::sin(a))});
    }
    rig.spline = VpSplineCreate(kPoints, vpSPLINECLOSED, q.data());
    if (!rig.spline)
    {
        std::fprintf(stderr, "spline not made\n");
        std::exit(1);
    }
    // The rig a metre off the track, a little further each frame.
    for (int f = 0; f < kFrames; ++f)
    {
        const VnV3d &p = q[size_t((f * kPoints / kFrames + 3) % kPoints)];
        rig.path.push_back({p.x + 1.0f, 1.5f, p.z - 0.5f});
    }
    rig.mode = new GAMEMODE(nullptr, 0, 0);
    rig.truck = new VEHICLE(nullptr);
    rig.truck->frame = VnFrameCreate();
    rig.mode->playerVehicle = rig.truck;
    rig.mode->SetGuideSpline(rig.spline);
    return rig;
}

void Place(Rig &rig, int frame)
{
    const VnV3d &p = rig.path[size_t(frame)];
    rig.truck->BodyPosition[0] = p.x;
    rig.truck->BodyPosition[1] = p.y;
    rig.truck->BodyPosition[2] = p.z;
    // The window reads the truck's frame, the whole search its body.
    VnFrameGetMatrix(rig.truck->frame)->pos = p;
    VnFrameUpdateObjects(rig.truck->frame);
}

int g_differences = 0;

void BM_ArrowWindow(benchmark::State &state)
{
    Rig &rig = Fixture();
    for (auto _ : state)
    {
        rig.mode->splineGuide.current = 0;
        for (int f = 0; f < kFrames; ++f)
        {
            Place(rig, f);
            rig.mode->SplineLookAhead(kWindow);
            benchmark::DoNotOptimize(rig.mode->splineGuide.current);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ArrowWindow)->Unit(benchmark::kMicrosecond);

void BM_WholeSplineSearch(benchmark::State &state)
{
    Rig &rig = Fixture();
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
        {
            Place(rig, f);
            rig.mode->splineGuide.distance = 10000.0f;
            rig.mode->FindNearestSplinePoint();
            benchmark::DoNotOptimize(rig.mode->splineGuide.current);
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WholeSplineSearch)->Unit(benchmark::kMicrosecond);

void CountDifferences()
{
    Rig &rig = Fixture();
    rig.mode->splineGuide.current = 0;
    for (int f = 0; f < kFrames; ++f)
    {
        Place(rig, f);
        rig.mode->SplineLookAhead(kWindow);
        const int window = rig.mode->splineGuide.current;
        rig.mode->FindNearestSplinePoint();
        g_differences += rig.mode->splineGuide.current != window;
        rig.mode->splineGuide.current = window;
    }
}
} // namespace

int main(int argc, char **argv)
{
    // Window time / whole-spline time (below 1: the window is faster).
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_ArrowWindow", "BM_WholeSplineSearch"}});
    CountDifferences();
    std::printf("the two searches picked different points in %d of %d frames\n", g_differences, kFrames);
    return result;
}
