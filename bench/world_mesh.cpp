// Mesh building of a 32k-triangle grid in two materials: the strip builder
// and the list builder against C baselines of the same size from the same
// run: quicksort of the same triangle records, and memcpy of the indices.
// The strips' length is reported over 3T (what a list needs).
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <cstring>
#include <vector>

#include "bench/bench_engine.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"

namespace
{
constexpr int kSide = 128;  // 128 x 128 quads: 32768 triangles
constexpr int kTriangles = 2 * kSide * kSide;

struct Grid
{
    VpMaterial *materials[2] = {nullptr, nullptr};
    std::vector<VpBuildMeshTriangle> triangles;
};

// The engine on the recording device with the material and mesh modules.
Grid &Fixture()
{
    static Grid grid;
    static bool ready = false;
    if (ready)
        return grid;
    ready = true;
    benchengine::StartRecordingEngine(
        1 << 16, [] { return _vpMaterialModuleRegister() && _vpMeshModuleRegister(); });
    grid.materials[0] = VpMaterialCreate();
    grid.materials[1] = VpMaterialCreate();
    const int w = kSide + 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const auto v = static_cast<VnUInt16>(y * w + x);
            const VnUInt16 m = x < kSide / 2 ? 0 : 1;
            grid.triangles.push_back({{v, static_cast<VnUInt16>(v + w), static_cast<VnUInt16>(v + 1)},
                                      grid.materials[m], m, m, 0, 0});
            grid.triangles.push_back({{static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + w),
                                       static_cast<VnUInt16>(v + w + 1)},
                                      grid.materials[m], m, m, 0, 0});
        }
    return grid;
}

VpBuildMesh *Filled(const Grid &grid)
{
    VpBuildMesh *builder = VpMeshBuilderCreate(kTriangles);
    for (const VpBuildMeshTriangle &t : grid.triangles)
        VpMeshBuilderAddTriangle(builder, t.material, t.vertIndex[0], t.vertIndex[1], t.vertIndex[2], t.matIndex,
                                 t.textureIndex, t.rasterIndex, t.pipelineIndex);
    return builder;
}

void BuildMesh(benchmark::State &state, bool strips)
{
    const Grid &grid = Fixture();
    VnUInt32 indices = 0;
    for (auto _ : state)
    {
        VpMeshHeader *header = VpMeshHeaderBuild(Filled(grid), strips);
        indices = header->totalIndicesInMesh;
        benchmark::DoNotOptimize(header);
        VpMeshHeaderDestroy(header);
    }
    state.counters["indices_over_3T"] = static_cast<double>(indices) / (3.0 * kTriangles);
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_StripBuild(benchmark::State &state) { BuildMesh(state, true); }
BENCHMARK(BM_StripBuild)->Unit(benchmark::kMicrosecond);

void BM_ListBuild(benchmark::State &state) { BuildMesh(state, false); }
BENCHMARK(BM_ListBuild)->Unit(benchmark::kMicrosecond);

// Baseline: the C library's quicksort of pointers to the same records by
// material, what both builders do first.
void BM_QsortRecords(benchmark::State &state)
{
    const Grid &grid = Fixture();
    std::vector<const VpBuildMeshTriangle *> pointers(kTriangles);
    for (auto _ : state)
    {
        for (int i = 0; i < kTriangles; ++i)
            pointers[i] = &grid.triangles[i];
        std::qsort(pointers.data(), pointers.size(), sizeof(pointers[0]),
                   [](const void *a, const void *b)
                   {
                       const auto *x = *static_cast<const VpBuildMeshTriangle *const *>(a);
                       const auto *y = *static_cast<const VpBuildMeshTriangle *const *>(b);
                       return x->matIndex < y->matIndex ? -1 : x->matIndex > y->matIndex ? 1 : 0;
                   });
        benchmark::DoNotOptimize(pointers.data());
    }
    state.counters["indices_over_3T"] = 1.0;
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_QsortRecords)->Unit(benchmark::kMicrosecond);

// Baseline: copying the 3T indices of a list.
void BM_MemcpyIndices(benchmark::State &state)
{
    const Grid &grid = Fixture();
    std::vector<VnUInt16> source(3 * kTriangles);
    for (int i = 0; i < kTriangles; ++i)
        std::memcpy(&source[3 * i], grid.triangles[i].vertIndex, 6);
    std::vector<VnUInt16> target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(VnUInt16));
        benchmark::DoNotOptimize(target.data());
    }
    state.counters["indices_over_3T"] = 1.0;
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_MemcpyIndices)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Builder time / baseline time (below 1: the builder is faster).
    std::vector<imagebench::RatioPair> pairs;
    for (const char *builder : {"BM_StripBuild", "BM_ListBuild"})
        for (const char *baseline : {"BM_QsortRecords", "BM_MemcpyIndices"})
            pairs.push_back({builder, baseline});
    return imagebench::RunWithRatios(argc, argv, pairs, {"indices_over_3T"});
}
