// VpClumpRender of a clump of 1000 atomics whose instanced data is built,
// against a loop that issues the same driver calls directly (the world
// transform and the indexed draw of each atomic), both on the recording
// backend with logging off: the ratio is the pipelines' overhead per atomic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "tools/sample_box.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

namespace
{
constexpr int kAtomics = 1000;

struct Scene
{
    bool ok = false;
    VpClump *clump = nullptr;
    std::vector<VpAtomic *> atomics;
    size_t callsPerFrame = 0;

    Scene()
    {
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        static HWND window = nullptr;
        if (!VnEngineInit(nullptr, 0, 1 << 22) || !VpWorldPluginAttach() || !VnEngineOpen(&window) ||
            !VnEngineStart())
            return;
        D3d9LogEnable(0);
        // Prelit, unlit boxes sharing one geometry: one mesh each.
        VpMaterial *m = VpMaterialCreate();
        VpGeometry *g = QvMakeUnitBox(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, m, m);
        VpMaterialDestroy(m);
        clump = VpClumpCreate();
        VnFrame *root = VnFrameCreate();
        if (!g || !clump || !root)
            return;
        VpClumpSetFrame(clump, root);
        for (int i = 0; i < kAtomics; ++i)
        {
            VnFrame *f = VnFrameCreate();
            VpAtomic *a = VpAtomicCreate();
            if (!f || !a)
                return;
            f->modelling.pos = {static_cast<VnReal>(i % 32) * 1.5f, 0, static_cast<VnReal>(i / 32) * 1.5f};
            f->modelling.flags = 0;
            VnFrameAddChild(root, f);
            VpAtomicSetFrame(a, f);
            VpAtomicSetGeometry(a, g, 0);
            VpClumpAddAtomic(clump, a);
            atomics.push_back(a);
        }
        VpGeometryDestroy(g);
        VnFrameUpdateObjects(root);
        _vnFrameSyncDirty();
        // Built once, then counted: what one frame sends to the device.
        VpClumpRender(clump);
        D3d9LogEnable(1);
        D3d9LogClear();
        VpClumpRender(clump);
        callsPerFrame = D3d9LogCount();
        D3d9LogEnable(0);
        ok = atomics.front()->geometry->repEntry != nullptr;
    }
};

Scene &TheScene()
{
    static Scene scene;
    return scene;
}

void BM_ClumpRender(benchmark::State &state)
{
    Scene &s = TheScene();
    if (!s.ok)
    {
        state.SkipWithError("the scene could not be built");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(VpClumpRender(s.clump));
    state.counters["device_calls_per_atomic"] = static_cast<double>(s.callsPerFrame) / kAtomics;
    state.SetItemsProcessed(state.iterations() * kAtomics);
}
BENCHMARK(BM_ClumpRender)->Unit(benchmark::kMicrosecond);

// The same draws issued straight to the device: the buffers, declaration and
// indices bound once, then per atomic its world matrix and its draw.
void BM_DirectDriverCalls(benchmark::State &state)
{
    Scene &s = TheScene();
    if (!s.ok)
    {
        state.SkipWithError("the scene could not be built");
        return;
    }
    VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(s.atomics.front()->geometry->repEntry);
    const VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(h);
    IDirect3DDevice9 *d = _vnD3D9Device;
    std::vector<const VnMatrix *> matrices;
    for (VpAtomic *a : s.atomics)
        matrices.push_back(VnFrameGetWorldMatrix(VpAtomicGetFrame(a)));
    d->SetIndices(h->indexBuffer);
    d->SetStreamSource(0, h->vertexStream[0].vertexBuffer, 0, h->vertexStream[0].stride);
    d->SetVertexDeclaration(h->vertexDeclaration);
    for (auto _ : state)
        for (const VnMatrix *w : matrices)
        {
            const D3DMATRIX m = {{{w->right.x, w->right.y, w->right.z, 0, w->up.x, w->up.y, w->up.z, 0, w->at.x,
                                   w->at.y, w->at.z, 0, w->pos.x, w->pos.y, w->pos.z, 1}}};
            d->SetTransform(D3DTS_WORLD, &m);
            benchmark::DoNotOptimize(d->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(h->primType),
                                                             static_cast<INT>(mesh->baseIndex), 0, mesh->numVertices,
                                                             mesh->startIndex, mesh->numPrimitives));
        }
    state.counters["device_calls_per_atomic"] = 2;
    state.SetItemsProcessed(state.iterations() * kAtomics);
    // The engine's caches no longer know what the device holds.
    _vnD3D9ResetShaderStreamCache();
    _vnD3D9ResetTransformCache();
}
BENCHMARK(BM_DirectDriverCalls)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Pipeline time / direct time (above 1: the pipeline's overhead).
    return imagebench::RunWithRatios(argc, argv, {{"BM_ClumpRender", "BM_DirectDriverCalls"}},
                                     {"device_calls_per_atomic"});
}
