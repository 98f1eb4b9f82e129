// Instancing a 60k-vertex geometry (index buffer, mesh records, one static
// stream of FLOAT3 positions, DEC3N normals, colours and FLOAT2 texture
// coordinates, 28 bytes a vertex) against memcpy of the same bytes from the
// same run; and the packers against a plain loop that copies the same floats
// to the same strided places.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_engine.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"

namespace
{
// Measures how fast a geometry is turned into vertex and index data, and how fast the separate
// attribute packers run. Fixture starts the engine once and builds a grid geometry with its
// atomic, which all the benchmarks share. BM_Instance hands Fill to the engine as the callback
// that creates, locks and writes the vertex stream, while BM_MemcpyBlock copies a block of the
// same size. The packer benchmarks bypass Fill and write into one ordinary memory buffer through
// Packer, each beside a plain copy loop. The main function pairs every engine benchmark with its
// baseline.
constexpr int kSide = 245;  // 245 x 245 = 60,025 vertices
constexpr int kVertices = kSide * kSide;
// 12 bytes of position, 4 of normal, 4 of colour and 8 of texture coordinates. The element offsets
// 0, 12, 16 and 20 in Fill follow from these sizes, so a changed format means changing both.
constexpr VnUInt32 kStride = 28;

struct Scene
{
    VpGeometry *geometry = nullptr;
    VpAtomic *atomic = nullptr;
    VnUInt32 blockBytes = 0;  // vertex and index bytes of one block
};

// The object is cast to an atomic, which holds because BM_Instance passes vpD3D9KINDATOMIC along
// with one. Returns 0 if the declaration, the buffer or the lock fails, and 1 once the stream is
// written.
VnBool Fill(void *object, VpD3D9InstanceHeader *h, VnBool)
{
    const VpGeometry *g = VpAtomicGetGeometry(static_cast<VpAtomic *>(object));
    const VnUInt32 n = static_cast<VnUInt32>(g->numVertices);
    h->totalNumVertex = n;
    static const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                 {0, 12, D3DDECLTYPE_DEC3N, 0, D3DDECLUSAGE_NORMAL, 0},
                                                 {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                                 {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                 D3DDECL_END()};
    VpD3D9VertexStream &s = h->vertexStream[0];
    s.stride = kStride;
    s.elementFlags = 0x1E;
    s.staticBuffer = 1;
    void *p = nullptr;
    // The order matters: the lock uses the buffer and offset that the call before it filled in,
    // and the first failure skips the rest.
    if (!VnD3D9CreateVertexDeclaration(elements, &h->vertexDeclaration) ||
        !VnD3D9CreateVertexBuffer(kStride, n * kStride, &s.vertexBuffer, &s.offset) ||
        FAILED(s.vertexBuffer->Lock(s.offset, n * kStride, &p, D3DLOCK_NOSYSLOCK)))
        return 0;
    auto *d = static_cast<VnUInt8 *>(p);
    const VpMorphTarget *t = &g->morphTarget[0];
    // Lock was given s.offset, so d already points at this geometry's first vertex and only the
    // offset within a vertex is added.
    _vpD3D9VertexPackVectors(D3DDECLTYPE_FLOAT3, d, t->verts, static_cast<VnInt32>(n), kStride);
    _vpD3D9VertexPackVectors(D3DDECLTYPE_DEC3N, d + 12, t->normals, static_cast<VnInt32>(n), kStride);
    VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
    {
        // Colours are packed mesh by mesh because the packer's result is kept as each mesh's own
        // vertexAlpha. Source and target both advance by minVert, which keeps colours on their
        // vertices.
        m[i].vertexAlpha = static_cast<VnUInt32>(_vpD3D9VertexPackColors(
            d + 16 + m[i].minVert * kStride, g->preLitLum + m[i].minVert, static_cast<VnInt32>(m[i].numVertices),
            kStride));
        // The byte offset becomes a vertex number: an offset of 2800 is vertex 100, to which the
        // mesh's first vertex is added. This is exact only when the offset is a multiple of the
        // stride.
        m[i].baseIndex = s.offset / kStride + m[i].minVert;
    }
    _vpD3D9VertexPackTexCoords(D3DDECLTYPE_FLOAT2, d + 20, g->texCoords[0], static_cast<VnInt32>(n), kStride);
    // The pointer from Lock must not be used after this, so all packing comes first.
    s.vertexBuffer->Unlock();
    return 1;
}

Scene &Fixture()
{
    static Scene scene;
    static bool ready = false;
    if (ready)
        return scene;
    // Later calls return the finished scene at once; the engine must not be started a second time.
    ready = true;
    benchengine::StartRecordingEngine(1 << 20, [] { return VpWorldPluginAttach() != 0; });
    const int quads = kSide - 1;
    VpGeometry *g = VpGeometryCreate(kVertices, 2 * quads * quads,
                                     vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED);
    VpMaterial *m = VpMaterialCreate();
    VpMaterialListAppendMaterial(&g->matList, m);
    VpMaterialDestroy(m);
    VpMorphTarget *t = &g->morphTarget[0];
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            // Vertices are numbered row by row, so the one below v is v + kSide. The triangle loop
            // relies on this.
            const int v = y * kSide + x;
            t->verts[v] = {static_cast<VnReal>(x), 0.01f * static_cast<VnReal>((x * y) % 7), static_cast<VnReal>(y)};
            t->normals[v] = {0, 1, 0};
            // x and y stop at 244, so both fit in a byte without wrapping. Alpha is 255
            // throughout.
            g->preLitLum[v] = {static_cast<VnUInt8>(x), static_cast<VnUInt8>(y), 200, 255};
            g->texCoords[0][v] = {static_cast<VnReal>(x) / kSide, static_cast<VnReal>(y) / kSide};
        }
    int k = 0;
    for (int y = 0; y < quads; ++y)
        for (int x = 0; x < quads; ++x)
        {
            // The largest index is 60,024, which fits 16 bits; a side above 256 would overflow the
            // casts. The quad at v = 0 becomes triangles 0, 245, 1 and 1, 245, 246, which share
            // the edge from 1 to 245.
            const auto v = static_cast<VnUInt16>(y * kSide + x);
            g->triangles[k++] = {{v, static_cast<VnUInt16>(v + kSide), static_cast<VnUInt16>(v + 1)}, 0};
            g->triangles[k++] = {{static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + kSide),
                                  static_cast<VnUInt16>(v + kSide + 1)},
                                 0};
        }
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    scene.geometry = VpGeometryUnlock(g);
    scene.atomic = VpAtomicCreate();
    // Both results are tested before either is used, and the program ends here because no
    // benchmark can run without them.
    if (!scene.geometry || !scene.atomic)
    {
        std::fprintf(stderr, "no geometry\n");
        std::exit(1);
    }
    VpAtomicSetGeometry(scene.atomic, scene.geometry, 0);
    // The vertices take 60,025 * 28 = 1,680,700 bytes, and each index in the mesh header adds two
    // more.
    scene.blockBytes = kVertices * kStride + 2 * scene.geometry->mesh->totalIndicesInMesh;
    return scene;
}

void BM_Instance(benchmark::State &state)
{
    Scene &s = Fixture();
    for (auto _ : state)
    {
        VnResEntry *e = _vpD3D9CreateInstanceData(s.atomic, s.geometry, vpD3D9KINDATOMIC, &s.geometry->repEntry,
                                                  s.geometry->mesh, Fill, 0);
        if (!e)
        {
            state.SkipWithError("instancing failed");
            break;
        }
        benchmark::DoNotOptimize(e);
        // Freed inside the loop, so every pass builds the data anew and the time includes the
        // release. Without it, entries would pile up over the iterations.
        VnResourcesFreeResEntry(e);
    }
    // Uses the same byte count as BM_MemcpyBlock, so the two throughput figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.blockBytes);
}
BENCHMARK(BM_Instance)->Unit(benchmark::kMicrosecond);

void BM_MemcpyBlock(benchmark::State &state)
{
    const Scene &s = Fixture();
    // Both vectors are filled on creation, so their memory has been touched before timing starts.
    std::vector<VnUInt8> from(s.blockBytes, 1), to(s.blockBytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.blockBytes);
}
BENCHMARK(BM_MemcpyBlock)->Unit(benchmark::kMicrosecond);

// ---- Packers: 60k elements at stride 28 ----------------------------------------------

std::vector<VnUInt8> &Target()
{
    // Sized for whole 28-byte vertices, so an element written at the start of each slot stays
    // inside, up to the last slot at byte 1,680,672.
    static std::vector<VnUInt8> t(kVertices * kStride);
    return t;
}

// The packing step is a template parameter, so each lambda is called directly, without a
// std::function in between. Items are vertices, whatever their format.
template <typename F>
void Packer(benchmark::State &state, F pack)
{
    Fixture();
    for (auto _ : state)
    {
        pack(Target().data());
        benchmark::DoNotOptimize(Target().data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_PackVectorsFloat3(benchmark::State &state)
{
    const VnV3d *v = Fixture().geometry->morphTarget[0].verts;
    Packer(state, [&](VnUInt8 *d) { _vpD3D9VertexPackVectors(D3DDECLTYPE_FLOAT3, d, v, kVertices, kStride); });
}
BENCHMARK(BM_PackVectorsFloat3)->Unit(benchmark::kMicrosecond);

void BM_PackNormalsDec3N(benchmark::State &state)
{
    // Every normal in the scene is {0, 1, 0}, so this times one repeated value. Each vertex reads
    // 12 bytes and writes 4.
    const VnV3d *v = Fixture().geometry->morphTarget[0].normals;
    Packer(state, [&](VnUInt8 *d) { _vpD3D9VertexPackVectors(D3DDECLTYPE_DEC3N, d, v, kVertices, kStride); });
}
BENCHMARK(BM_PackNormalsDec3N)->Unit(benchmark::kMicrosecond);

void BM_PackTexCoordsUShort2N(benchmark::State &state)
{
    // The coordinates run from 0 to 244/245, inside the 0 to 1 range that USHORT2N can hold. Each
    // pair shrinks from 8 bytes to 4.
    const VpTexCoords *uv = Fixture().geometry->texCoords[0];
    Packer(state,
           [&](VnUInt8 *d) { _vpD3D9VertexPackTexCoords(D3DDECLTYPE_USHORT2N, d, uv, kVertices, kStride); });
}
BENCHMARK(BM_PackTexCoordsUShort2N)->Unit(benchmark::kMicrosecond);

// Baseline: the same three floats a vertex copied to the same places.
void BM_CopyFloat3(benchmark::State &state)
{
    const VnV3d *v = Fixture().geometry->morphTarget[0].verts;
    Packer(state,
           [&](VnUInt8 *d)
           {
               // Copies 12 bytes into each 28-byte slot and leaves the other 16 alone, the same
               // stepping the packers use.
               for (int k = 0; k < kVertices; ++k)
                   std::memcpy(d + static_cast<size_t>(k) * kStride, &v[k], 12);
           });
}
BENCHMARK(BM_CopyFloat3)->Unit(benchmark::kMicrosecond);

// Baseline: two floats a vertex.
void BM_CopyFloat2(benchmark::State &state)
{
    const VpTexCoords *uv = Fixture().geometry->texCoords[0];
    Packer(state,
           [&](VnUInt8 *d)
           {
               for (int k = 0; k < kVertices; ++k)
                   std::memcpy(d + static_cast<size_t>(k) * kStride, &uv[k], 8);
           });
}
BENCHMARK(BM_CopyFloat2)->Unit(benchmark::kMicrosecond);
} // namespace

// BM_CopyFloat3 is the baseline for both positions and normals, since both read three floats a
// vertex; texture coordinates are set against the two-float copy.
int main(int argc, char **argv)
{
    // Engine time / baseline time (below 1: the engine is faster).
    const std::vector<imagebench::RatioPair> pairs = {{"BM_Instance", "BM_MemcpyBlock"},
                                                      {"BM_PackVectorsFloat3", "BM_CopyFloat3"},
                                                      {"BM_PackNormalsDec3N", "BM_CopyFloat3"},
                                                      {"BM_PackTexCoordsUShort2N", "BM_CopyFloat2"}};
    return imagebench::RunWithRatios(argc, argv, pairs);
}
