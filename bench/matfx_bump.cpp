// Bump vertices of one draw: a 5,041-vertex grid (an indexed triangle list)
// built with per-vertex tangents and by the triangle walk, against memcpy of
// the same number of bump-vertex bytes from the same run as the floor.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_engine.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/bageomet.h"

namespace
{
constexpr int kSide = 71; // 71 x 71 vertices
// 71 x 71 = 5,041 vertices, so the highest index, 5,040, fits in the 16-bit index list.
constexpr int kVertices = kSide * kSide;

// Parallel arrays: entry i of positions, normals, tangents and uv all describe vertex i.
struct Mesh
{
    std::vector<VnV3d> positions, normals, tangents;
    std::vector<VpTexCoords> uv;
    std::vector<VnUInt16> indices;
    // out is the destination of both builds and of the memcpy; copySource is kept apart because
    // memcpy needs ranges that do not overlap.
    std::vector<VpMatFXBumpVertex> out, copySource;
};

// The first call starts the recording engine and builds the grid; later calls return the same
// object. Each benchmark calls it ahead of its loop, so this set-up is not timed.
Mesh &Fixture()
{
    static Mesh m;
    static bool ready = false;
    if (ready)
        return m;
    ready = true;
    benchengine::StartRecordingEngine(1 << 16);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const float h = 0.1f * std::sin(0.3f * static_cast<float>(x + y));
            m.positions.push_back({static_cast<float>(x), static_cast<float>(y), h});
            m.normals.push_back({0, 0, 1});
            m.tangents.push_back({1, 0, 0});
            // Dividing by kSide, not kSide - 1, keeps coordinates below 1: the last column gets 70
            // / 71, about 0.986.
            m.uv.push_back({static_cast<float>(x) / kSide, static_cast<float>(y) / kSide});
        }
    // Stops one short of the last row and column, since each cell also uses the vertices to its
    // right and below: 70 x 70 cells of 6 indices give 29,400.
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            const auto v = static_cast<VnUInt16>(y * kSide + x);
            // Two triangles share the diagonal. Cell 0 gives 0, 71, 1 and 1, 71, 72. The casts are
            // needed because the sums are promoted to int.
            for (VnUInt16 i : {v, static_cast<VnUInt16>(v + kSide), static_cast<VnUInt16>(v + 1),
                               static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + kSide),
                               static_cast<VnUInt16>(v + kSide + 1)})
                m.indices.push_back(i);
        }
    m.out.resize(kVertices);
    m.copySource.resize(kVertices);
    return m;
}

// The result points into the mesh's vectors and owns nothing, so they must outlive it and not be
// resized while it is used.
VpMatFXBumpSource Source(const Mesh &m, bool tangents)
{
    VpMatFXBumpSource s = {};
    // The second value is the byte stride: 12 for three floats, 8 for two.
    s.position = {reinterpret_cast<const VnUInt8 *>(m.positions.data()), 12, D3DDECLTYPE_FLOAT3};
    s.normal = {reinterpret_cast<const VnUInt8 *>(m.normals.data()), 12, D3DDECLTYPE_FLOAT3};
    s.texCoord = {reinterpret_cast<const VnUInt8 *>(m.uv.data()), 8, D3DDECLTYPE_FLOAT2};
    // Without this the tangent stream stays zeroed from the initialiser, which is the only
    // difference between the two builds' inputs.
    if (tangents)
        s.tangent = {reinterpret_cast<const VnUInt8 *>(m.tangents.data()), 12, D3DDECLTYPE_FLOAT3};
    s.numVertices = kVertices;
    s.indices = m.indices.data();
    s.numIndices = static_cast<VnUInt32>(m.indices.size());
    s.primType = D3DPT_TRIANGLELIST;
    s.light = {35, 20, 50};
    s.shift = -0.004f;
    return s;
}

void Build(benchmark::State &state, bool tangents)
{
    Mesh &m = Fixture();
    const VpMatFXBumpSource s = Source(m, tangents);
    for (auto _ : state)
    {
        if (!_vpMatFXBumpVerticesFill(&s, m.out.data()))
            state.SkipWithError("the build failed");
        // Makes the compiler treat the output as read, so the writes cannot be dropped.
        benchmark::DoNotOptimize(m.out.data());
        benchmark::ClobberMemory();
    }
    // 5,041 x 44 = 221,804 bytes an iteration, the same figure the memcpy reports, so their
    // bytes/s compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * 44);
}

void BM_BumpWithTangents(benchmark::State &state) { Build(state, true); }
BENCHMARK(BM_BumpWithTangents)->Unit(benchmark::kMicrosecond);

void BM_BumpByTriangleWalk(benchmark::State &state) { Build(state, false); }
BENCHMARK(BM_BumpByTriangleWalk)->Unit(benchmark::kMicrosecond);

void BM_MemcpyBumpBytes(benchmark::State &state)
{
    Mesh &m = Fixture();
    for (auto _ : state)
    {
        std::memcpy(m.out.data(), m.copySource.data(), sizeof(VpMatFXBumpVertex) * kVertices);
        benchmark::DoNotOptimize(m.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * 44);
}
BENCHMARK(BM_MemcpyBumpBytes)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // memcpy time / build time: the share of the floor each build reaches.
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_BumpWithTangents", "BM_MemcpyBumpBytes"},
                                      {"BM_BumpByTriangleWalk", "BM_MemcpyBumpBytes"}});
}
