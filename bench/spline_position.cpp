// Positions and frames along a 40-point closed track: VpSplineFindPosition
// (basis tables interpolated at 1/256 steps) against direct evaluation of
// the same cubic from the same control points, with the same frame built
// from the exact tangent and second derivative and classified the same way.
// Prints the time ratio and the largest position difference between the two
// over the sampled t.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/badevice.h"

namespace
{
constexpr int kPoints = 40;
constexpr int kSamples = 4096;

VpSpline *Fixture()
{
    // Null until the first call has made the spline; later calls return the same one without
    // starting the engine again.
    static VpSpline *spline = nullptr;
    if (spline)
        return spline;
    // The engine has to be running with the spline plug-in attached before VpSplineCreate is
    // called.
    benchengine::StartRecordingEngine(1 << 16, [] { return VpSplinePluginAttach() != 0; });
    std::vector<VnV3d> q;
    for (int i = 0; i < kPoints; ++i)
    {
        const double a = 2.0 * M_PI * i / kPoints;
        // The radius stays between 215 and 385, and its uneven waves make the curvature change
        // along the track. Below, z is squeezed to 0.7 and the height moves 5 units either way.
        const double r = 300.0 + 60.0 * std::sin(3.0 * a) + 25.0 * std::cos(7.0 * a);
        q.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(5.0 * std::sin(2.0 * a)),
                     static_cast<float>(0.7 * r * std::sin(a))});
    }
    spline = VpSplineCreate(kPoints, vpSPLINECLOSED, q.data());
    if (!spline)
    {
        std::fprintf(stderr, "spline not made\n");
        std::exit(1);
    }
    return spline;
}

void Normalize(VnV3d *v, const VnV3d &fallback)
{
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // A zero-length vector has no direction, so the fallback is used and the division by zero is
    // avoided.
    if (l > 0.0f)
        *v = {v->x / l, v->y / l, v->z / l};
    else
        *v = fallback;
}

// The cubic B-spline at t, from its polynomials, and the frame the plug-in
// builds (no up vector given).
float Direct(const VpSpline *s, float t, VnMatrix *out)
{
    // Each cubic piece uses four consecutive control points, so n points give n - 3 pieces. The
    // count comes from the spline itself, not from kPoints.
    const int segments = s->numCtrlPoints - 3;
    float x = t * static_cast<float>(segments);
    int seg = static_cast<int>(x);
    // At t = 1 the product lands one past the last piece. Stepping back makes u equal 1 there and
    // keeps seg + 3 within the control points.
    if (seg > segments - 1)
        seg = segments - 1;
    const float u = x - static_cast<float>(seg), u2 = u * u, u3 = u2 * u, w = 1.0f - u;
    // Position weights, which sum to 1; at u = 0 they are 1/6, 4/6, 1/6 and 0.
    const float b[4] = {w * w * w / 6.0f, (3.0f * u3 - 6.0f * u2 + 4.0f) / 6.0f,
                        (-3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f) / 6.0f, u3 / 6.0f};
    // Their first derivatives in u, which sum to 0; at u = 0 they are -1/2, 0, 1/2 and 0.
    const float d[4] = {-w * w / 2.0f, (3.0f * u2 - 4.0f * u) / 2.0f, (-3.0f * u2 + 2.0f * u + 1.0f) / 2.0f,
                        u2 / 2.0f};
    // The second derivatives in u; at u = 0 they are 1, -2, 1 and 0.
    const float a[4] = {w, 3.0f * u - 2.0f, 1.0f - 3.0f * u, u};
    VnV3d pos = {0, 0, 0}, tan = {0, 0, 0}, acc = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
    {
        const VnV3d &p = s->ctrlPoints[seg + k];
        pos = {pos.x + b[k] * p.x, pos.y + b[k] * p.y, pos.z + b[k] * p.z};
        tan = {tan.x + d[k] * p.x, tan.y + d[k] * p.y, tan.z + d[k] * p.z};
        acc = {acc.x + a[k] * p.x, acc.y + a[k] * p.y, acc.z + a[k] * p.z};
    }
    out->pos = pos;
    out->at = tan;
    Normalize(&out->at, {0, 0, 1});
    VnV3d c;
    // Crossing with the already unit tangent leaves the part of the second derivative that is
    // perpendicular to the track. The length is taken before up is normalized because it is the
    // return value.
    VnV3dCrossProduct(&c, &acc, &out->at);
    const float length = std::sqrt(VnV3dDotProduct(&c, &c));
    out->up = c;
    // On a straight stretch the cross product is zero, and up falls back to the y axis.
    Normalize(&out->up, {0, 1, 0});
    // Built from the finished up and at, so it is perpendicular to both. If they are parallel the
    // product is zero and the x axis is used.
    VnV3dCrossProduct(&out->right, &out->up, &out->at);
    Normalize(&out->right, {1, 0, 0});
    // Called last, because it classifies the matrix from the axes and position just written.
    VnMatrixOptimize(out, nullptr);
    return length;
}

double LargestDifference()
{
    const VpSpline *s = Fixture();
    double worst = 0.0;
    for (int i = 0; i < kSamples; ++i)
    {
        // The offset keeps t strictly between 0 and 1: the first sample is about 0.00009 and the
        // last about 0.99985. Both benchmarks use the same values.
        const float t = (static_cast<float>(i) + 0.37f) / kSamples;
        VnMatrix a, b;
        VpSplineFindPosition(s, vpSPLINEPATHSMOOTH, t, nullptr, &a);
        Direct(s, t, &b);
        // Only the positions are compared; the axes of the two frames are not.
        worst = std::fmax(worst, std::sqrt(double(a.pos.x - b.pos.x) * (a.pos.x - b.pos.x) +
                                           double(a.pos.y - b.pos.y) * (a.pos.y - b.pos.y) +
                                           double(a.pos.z - b.pos.z) * (a.pos.z - b.pos.z)));
    }
    return worst;
}

void BM_SplineFindPosition(benchmark::State &state)
{
    // Fetched before the loop, so starting the engine and making the spline are not timed.
    const VpSpline *s = Fixture();
    VnMatrix m;
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i)
        {
            // Keeping the result and then clobbering memory makes both the returned value and the
            // matrix count as used in every pass.
            benchmark::DoNotOptimize(
                VpSplineFindPosition(s, vpSPLINEPATHSMOOTH, (static_cast<float>(i) + 0.37f) / kSamples, nullptr, &m));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SplineFindPosition)->Unit(benchmark::kMicrosecond);

void BM_DirectCubic(benchmark::State &state)
{
    const VpSpline *s = Fixture();
    VnMatrix m;
    for (auto _ : state)
        for (int i = 0; i < kSamples; ++i)
        {
            benchmark::DoNotOptimize(Direct(s, (static_cast<float>(i) + 0.37f) / kSamples, &m));
            benchmark::ClobberMemory();
        }
    // One iteration covers all 4096 samples, so the rate is in positions, as for the plug-in.
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_DirectCubic)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Plug-in time / baseline time (below 1: the plug-in is faster).
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_SplineFindPosition", "BM_DirectCubic"}});
    // Runs after the timing and fetches the spline itself, so it also works when a filter has
    // skipped both benchmarks.
    std::printf("largest position difference %.3g over %d positions on a track of radius ~300\n", LargestDifference(),
                kSamples);
    return result;
}
