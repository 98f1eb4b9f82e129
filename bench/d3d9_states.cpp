// Render-state cache and immediate-mode 2D throughput on the recording
// backend, each against its baseline in the same run: redundant state sets
// against an empty loop, and 2D quads through the engine against the same
// draw made directly on the device.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"

namespace
{
struct Engine
{
    // The recording device is configured before the engine opens on it, and the destructor undoes
    // start, open and init in reverse order.
    Engine()
    {
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        VnEngineInit(nullptr, 0, 1 << 16);
        HWND window = nullptr;
        VnEngineOpen(&window);
        VnEngineStart();
        D3d9LogEnable(0);
    }
    ~Engine()
    {
        VnEngineStop();
        VnEngineClose();
        VnEngineTerm();
    }
};

// The engine starts on the first call and is shared by the later benchmarks until the program
// exits.
Engine &TheEngine()
{
    static Engine engine;
    return engine;
}

// Both loops use this count, so their ratio is per set; 1 ms for a million sets is 1 ns each.
constexpr int kSets = 1000000;

void BM_EmptyLoop(benchmark::State &state)
{
    for (auto _ : state)
        for (int i = 0; i < kSets; ++i)
            benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

void BM_RedundantRenderStateSets(benchmark::State &state)
{
    TheEngine();
    for (auto _ : state)
        for (int i = 0; i < kSets; ++i)
        {
            // State and value never change, so from the second set on nothing new is asked for.
            // The value travels in the pointer argument itself, not behind it.
            VnRenderStateSet(vnRSSRCBLEND, reinterpret_cast<void *>(uintptr_t{5}));
            // Makes the compiler assume memory has changed, so it cannot merge or drop the
            // repeated sets.
            benchmark::ClobberMemory();
        }
}
BENCHMARK(BM_RedundantRenderStateSets)->Unit(benchmark::kMillisecond);

// Strip order: the first three corners form one triangle, the last three the other.
VnIm2DVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                        {16, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                        {0, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                        {16, 16, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};

void BM_Im2DQuadsThroughEngine(benchmark::State &state)
{
    TheEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(_vnD3D9Im2DRenderPrimitive(vnPRIMTYPETRISTRIP, quad, 4));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Im2DQuadsThroughEngine);

void BM_Im2DQuadsDirect(benchmark::State &state)
{
    TheEngine();
    IDirect3DDevice9 *d = _vnD3D9Device;
    IDirect3DVertexBuffer9 *vb = nullptr;
    d->CreateVertexBuffer(0x40000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr);
    // Counted in vertices, not bytes; Lock needs it multiplied by the vertex size.
    UINT next = 0;
    for (auto _ : state)
    {
        void *data = nullptr;
        DWORD flags = D3DLOCK_NOOVERWRITE;
        // Wraps before a quad would run past the end. With 28-byte vertices 9,362 fit, so 2,340
        // quads go in before the restart.
        if (next + 4 > 0x40000 / sizeof(VnIm2DVertex))
        {
            next = 0;
            // Discard gives fresh storage when starting over, while no-overwrite promises that
            // vertices of earlier draws are left alone.
            flags = D3DLOCK_DISCARD;
        }
        vb->Lock(next * sizeof(VnIm2DVertex), sizeof quad, &data, flags);
        __builtin_memcpy(data, quad, sizeof quad);
        vb->Unlock();
        d->SetStreamSource(0, vb, 0, sizeof(VnIm2DVertex));
        benchmark::DoNotOptimize(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, next, 2));
        next += 4;
    }
    state.SetItemsProcessed(state.iterations());
    vb->Release();
    // The loop bound its own buffer straight on the device, so the engine's record of stream
    // bindings no longer holds and must be cleared before it draws again.
    _vnD3D9ResetShaderStreamCache();
}
BENCHMARK(BM_Im2DQuadsDirect);
} // namespace

int main(int argc, char **argv)
{
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_RedundantRenderStateSets", "BM_EmptyLoop"},
                                      {"BM_Im2DQuadsThroughEngine", "BM_Im2DQuadsDirect"}});
}
