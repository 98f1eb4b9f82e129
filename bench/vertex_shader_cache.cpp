// Vertex-shader cache lookups against std::unordered_map in the same run:
// the same descriptors looked up in the same order, each lookup stamping
// its entry and copying out its registers, as the pipelines ask per mesh
// (runs of one descriptor for the meshes of an object, then another).
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "bench/image_bench_engine.h"
#include "bench/image_bench_ratio.h"
#include "platform/d3d9/d3d9log.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"

namespace
{
constexpr int kDistinct = 64;
constexpr int kLookups = 4096;

struct Engine
{
    std::vector<VpD3D9VertexShaderDescriptor> distinct, sequence;

    // Builds the state both benchmarks read: the cache is opened first, then the descriptors,
    // their lookup order, and one request for each descriptor. The lookups need the cache open,
    // and the destructor closes it.
    Engine()
    {
        imagebench::StartEngine();
        D3d9LogEnable(0);
        _vpD3D9VertexShaderCacheOpen();
        std::mt19937 rng(7);
        // Three two-bit fields vary, at bits 0, 4 and 17, which gives 4 x 4 x 4 = 64 combinations.
        // For i = 37 they are 37 % 4 = 1, 37 / 4 % 4 = 1 and 37 / 16 = 2.
        for (int i = 0; i < kDistinct; ++i)
            distinct.push_back(vpD3D9VSNORMALS | (VpD3D9VertexShaderDescriptor)(i % 4) |
                               (VpD3D9VertexShaderDescriptor)(i / 4 % 4) << 4 | 1u << 12 |
                               (VpD3D9VertexShaderDescriptor)(i / 16) << 17);
        // Appends runs of one to four equal descriptors. The fixed seed gives the same order in
        // every run of the program. The last run can overshoot by up to three entries, which the
        // resize cuts off so that the count matches kLookups.
        while ((int)sequence.size() < kLookups)
        {
            const VpD3D9VertexShaderDescriptor d = distinct[rng() % kDistinct];
            for (unsigned run = 1 + rng() % 4; run > 0; --run)
                sequence.push_back(d);
        }
        sequence.resize(kLookups);
        VpD3D9VertexShaderRegisters r;
        // Asks for each descriptor once here, so that the cost of a first request stays out of the
        // timed loops.
        for (VpD3D9VertexShaderDescriptor d : distinct)
            _vpD3D9GetVertexShader(&d, &r);
    }
    ~Engine() { _vpD3D9VertexShaderCacheClose(); }
};

Engine &TheEngine()
{
    // Built on the first call and shared by both benchmarks, so they walk the same sequence;
    // destroyed at program exit.
    static Engine engine;
    return engine;
}

void BM_ShaderCacheLookup(benchmark::State &state)
{
    Engine &e = TheEngine();
    VpD3D9VertexShaderRegisters r;
    for (auto _ : state)
    {
        // Moves on once per pass over the sequence, as the stamp does on the map's side.
        ++vnInstance->renderFrame;
        for (VpD3D9VertexShaderDescriptor d : e.sequence)
        {
            benchmark::DoNotOptimize(_vpD3D9GetVertexShader(&d, &r));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ShaderCacheLookup);

void BM_UnorderedMapLookup(benchmark::State &state)
{
    Engine &e = TheEngine();
    struct Value
    {
        VnUInt32 stamp;
        IDirect3DVertexShader9 *shader;
        VpD3D9VertexShaderRegisters registers;
    };
    std::unordered_map<VpD3D9VertexShaderDescriptor, Value> map;
    for (VpD3D9VertexShaderDescriptor d : e.distinct)
    {
        Value v = {};
        // The map only borrows the shader pointer and never releases it; the registers are the
        // cache's own answer, so both sides copy out the same data.
        v.shader = _vpD3D9GetVertexShader(&d, &v.registers);
        map.emplace(d, v);
    }
    VpD3D9VertexShaderRegisters r;
    VnUInt32 stamp = 0;
    for (auto _ : state)
    {
        ++stamp;
        for (VpD3D9VertexShaderDescriptor d : e.sequence)
        {
            // The result of find needs no check against end, since the sequence is drawn only from
            // the descriptors inserted above.
            Value &v = map.find(d)->second;
            v.stamp = stamp;
            r = v.registers;
            benchmark::DoNotOptimize(v.shader);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapLookup);
} // namespace

int main(int argc, char **argv)
{
    // Cache time / map time (below 1: the cache is faster).
    return imagebench::RunWithRatios(argc, argv, {{"BM_ShaderCacheLookup", "BM_UnorderedMapLookup"}});
}
