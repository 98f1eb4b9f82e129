// The Direct3D 9 world pipelines on the recording device: the default
// pipelines made at the world module's open, instancing and its reuse,
// refreshes by lock flags, eviction and serial changes, morphing atomics'
// two streams, the device-reset rebuild, and the render callback's states.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "tests/vnsdk/d3d9_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/bapipew.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9WorldSectorAllInOne.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;

// The format most tests start from. With the default device caps a vertex takes 12 bytes of
// position, 4 of packed normal and 8 for one texture set, which is where the stride of 24 in the
// checks comes from.
constexpr VnUInt32 kLitBox =
    vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED | vpGEOMETRYLIGHT;

// Counts since the last clear, so a test calls Log() just before the step it measures; otherwise
// calls from setup are counted too.
size_t Calls(const char *name)
{
    return D3d9LogCountOf(name);
}

// Records named `name` since the log was cleared, with their first argument.
std::vector<const D3d9CallRecord *> Records(const char *name)
{
    // The result holds pointers to the log's own records, not copies, so read them before the next
    // Log() call clears the log.
    std::vector<const D3d9CallRecord *> out;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
        if (std::strcmp(D3d9LogAt(i)->name, name) == 0)
            out.push_back(D3d9LogAt(i));
    return out;
}

// Device states after the queued ones were issued.
DWORD DeviceState(D3DRENDERSTATETYPE state)
{
    // Render states are queued by the driver layer, so without this flush GetRenderState would
    // return what the device had before the latest changes.
    _vnD3D9RenderStateFlushCache();
    DWORD v = 0;
    _vnD3D9Device->GetRenderState(state, &v);
    return v;
}
DWORD DeviceStage(VnUInt32 stage, D3DTEXTURESTAGESTATETYPE type)
{
    _vnD3D9RenderStateFlushCache();
    DWORD v = 0;
    _vnD3D9Device->GetTextureStageState(stage, type, &v);
    return v;
}
// The value a state had at the first draw of the log.
long long StateAtFirstDraw(D3DRENDERSTATETYPE state)
{
    // -1 means that the log holds no setting of this state before the first draw. A value sent
    // before the log was cleared is not seen, so a test must make the pipeline change the state
    // while logging. The last setting before the draw wins.
    long long v = -1;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        if (std::strcmp(r->name, "DrawIndexedPrimitive") == 0)
            break;
        if (std::strcmp(r->name, "SetRenderState") == 0 && r->args[0] == state)
            v = static_cast<long long>(r->args[1]);
    }
    return v;
}

// Passes null through, so a test can assert on the header instead of first checking whether the
// object was instanced.
VpD3D9InstanceHeader *HeaderOf(VnResEntry *entry)
{
    return entry ? _vpD3D9InstanceHeaderOf(entry) : nullptr;
}

// The bytes of a stream's vertices.
std::vector<VnUInt8> StreamBytes(const VpD3D9VertexStream &s, VnUInt32 vertices)
{
    // Reads through the same Lock call that the tests count, so collect the Lock records before
    // calling this. The range starts at the stream's offset, since a stream need not begin at the
    // start of its buffer. A missing buffer or a failed lock gives an empty vector.
    void *p = nullptr;
    std::vector<VnUInt8> out;
    if (s.vertexBuffer &&
        SUCCEEDED(s.vertexBuffer->Lock(s.offset, s.stride * vertices, &p, D3DLOCK_READONLY)))
    {
        out.assign(static_cast<VnUInt8 *>(p), static_cast<VnUInt8 *>(p) + s.stride * vertices);
        s.vertexBuffer->Unlock();
    }
    return out;
}

// Copies three floats with memcpy, as the byte position need not suit a float pointer. When fewer
// than 12 bytes remain, as with the empty result of a failed StreamBytes, it returns the zero
// vector instead of reading past the end.
VnV3d FloatsAt(const std::vector<VnUInt8> &bytes, size_t at)
{
    VnV3d v = {0, 0, 0};
    if (at + 12 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 12);
    return v;
}

// Keeps the objects of one test and releases them in a fixed order. Tests hand their clumps and
// materials to `made` through the helpers below and may leave a world in `world`; whatever else
// they create, such as lights, frames and extra pipelines, they destroy themselves.
class WorldPipeline : public worldtest::WorldEngine
{
  protected:
    void TearDown() override
    {
        // The order matters: the clumps go while the world still exists, the current world pointer
        // is cleared once its target is gone, and the base class closes the engine last because
        // every destroy call before it needs the engine open.
        made.DestroyClumps();
        if (world)
            VpWorldDestroy(world);
        vnInstance->curWorld = nullptr;
        made.DestroyMaterials();
        worldtest::WorldEngine::TearDown();
    }

    VpMaterial *Material(VnRGBA colour) { return made.Material(colour); }
    VpAtomic *AtomicOf(VpGeometry *g) { return made.AtomicOf(g); }

    // The first material is white and the second red; several tests rely on that order when they
    // index the material list. Returns null when the box could not be made.
    VpAtomic *Box(VnUInt32 format)
    {
        VpGeometry *g =
            worldtest::MakeBox(format, Material({255, 255, 255, 255}), Material({255, 0, 0, 255}));
        return g ? AtomicOf(g) : nullptr;
    }

    // A box with two morph targets, the second twice the size.
    VpAtomic *MorphingBox(VnUInt32 format)
    {
        VpGeometry *g =
            worldtest::MakeBox(format, Material({255, 255, 255, 255}), Material({255, 0, 0, 255}));
        // The box starts with one morph target at index 0, so the added one must come back as
        // index 1.
        if (!g || VpGeometryAddMorphTargets(g, 1) != 1)
            return nullptr;
        VpMorphTarget *a = VpGeometryGetMorphTarget(g, 0), *b = VpGeometryGetMorphTarget(g, 1);
        for (VnInt32 v = 0; v < g->numVertices; ++v)
        {
            // Doubling target 0 makes blends easy to predict: at position p between the two
            // targets each coordinate is (1 + p) times the original, for example 1.5 times at 0.5.
            b->verts[v] = {2 * a->verts[v].x, 2 * a->verts[v].y, 2 * a->verts[v].z};
            // Normals exist only when the format asks for them. An even scaling does not turn
            // them, so the second target takes them unchanged.
            if (b->normals)
                b->normals[v] = a->normals[v];
        }
        b->boundingSphere = a->boundingSphere;
        return AtomicOf(g);
    }

    // Closes and reopens the engine, by default with the standard device caps. Clumps and
    // materials go first because they belong to the engine being closed, so pointers to them are
    // dead afterwards. `world` is not touched: a test that has one must destroy it and set it to
    // null before calling this.
    void Restart(const D3d9RecordConfig &config = D3d9RecordDefaultConfig())
    {
        made.DestroyAll();
        Reopen(config);
    }

    // Starts a fresh measuring window: what was recorded before this call no longer counts.
    void Log()
    {
        D3d9LogEnable(1);
        D3d9LogClear();
    }

    pipetest::MadeObjects made;
    // Null when the test reads no world or has already destroyed it; otherwise TearDown destroys
    // it.
    VpWorld *world = nullptr;
};

TEST_F(WorldPipeline, TheWorldModuleOpensBothDefaultPipelinesAndNullPutsThemBack)
{
    VxPipeline *atomic = _vpAtomicGetOwnPipeline();
    VxPipeline *sector = _vpWorldGetOwnSectorPipeline();
    ASSERT_TRUE(atomic && sector);
    EXPECT_EQ(VpAtomicGetDefaultPipeline(), atomic);
    EXPECT_EQ(VpWorldGetDefaultSectorPipeline(), sector);
    // The shader cache opened with them (the recording device has vs_2_0).
    EXPECT_GE(_vpD3D9VertexShaderGetLevel(), 20);
    EXPECT_EQ(atomic->pluginId, 2u);
    EXPECT_EQ(sector->pluginId, 2u);
    EXPECT_NE(VxPipelineFindNamedNode(atomic, "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr),
              nullptr);
    VxPipelineNode *node =
        VxPipelineFindNamedNode(sector, "nodeD3D9WorldSectorAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    const VpD3D9AllInOneNodeData *data = _vpD3D9AllInOneNodeData(node);
    EXPECT_EQ(data->instanceCallback, _vpD3D9WorldSectorDefaultInstanceCallBack);
    // Sector nodes have no callback for refreshing existing data, while the atomic node checked
    // below has one.
    EXPECT_EQ(data->reinstanceCallback, nullptr);
    EXPECT_EQ(data->lightingCallback, _vpD3D9WorldSectorDefaultLightingCallBack);
    EXPECT_EQ(data->renderCallback, _vpD3D9DefaultRenderCallBack);
    VxPipelineNode *atomicNode =
        VxPipelineFindNamedNode(atomic, "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr);
    EXPECT_EQ(VxD3D9AllInOneGetInstanceCallBack(atomicNode), _vpD3D9AtomicDefaultInstanceCallBack);
    EXPECT_EQ(_vpD3D9AllInOneNodeData(atomicNode)->reinstanceCallback,
              _vpD3D9AtomicDefaultReinstanceCallBack);

    // An empty pipeline is enough here, as it is only compared by address and nothing is rendered
    // with it.
    VxPipeline *other = VxPipelineCreate();
    VpAtomicSetDefaultPipeline(other);
    VpWorldSetDefaultSectorPipeline(other);
    EXPECT_EQ(VpAtomicGetDefaultPipeline(), other);
    // Null selects the module's own pipeline again. Both defaults are reset before `other` is
    // destroyed, so neither is left pointing at it.
    VpAtomicSetDefaultPipeline(nullptr);
    VpWorldSetDefaultSectorPipeline(nullptr);
    EXPECT_EQ(VpAtomicGetDefaultPipeline(), atomic);
    EXPECT_EQ(VpWorldGetDefaultSectorPipeline(), sector);
    _vxPipelineDestroy(other);

    // Stop closes them; start makes a new pair.
    Restart(D3d9RecordDefaultConfig());
    // Both pointers are fetched again, since `atomic` and `sector` belonged to the module that the
    // restart closed.
    EXPECT_NE(_vpAtomicGetOwnPipeline(), nullptr);
    EXPECT_EQ(VpAtomicGetDefaultPipeline(), _vpAtomicGetOwnPipeline());
}

TEST_F(WorldPipeline, AnAtomicIsInstancedOnceAndDrawnMeshByMesh)
{
    VpAtomic *a = Box(kLitBox);
    ASSERT_NE(a, nullptr);
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    VpGeometry *g = a->geometry;
    // With a single morph target the vertices are the same for every atomic using the geometry, so
    // the data hangs on the geometry and the atomic's own entry stays null.
    VpD3D9InstanceHeader *h = HeaderOf(g->repEntry);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a->repEntry, nullptr);
    // Position, DEC3N normal, one texture set in one static stream.
    EXPECT_EQ(h->vertexStream[0].stride, 12u + 4u + 8u);
    // Bit 0x10 is texture set 0, and 2 | 4 cover the position and the normal. A prelit format
    // would add 8, as the sector test shows.
    EXPECT_EQ(h->vertexStream[0].elementFlags, 2 | 4 | 0x10);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 1);
    EXPECT_EQ(h->vertexStream[1].vertexBuffer, nullptr);
    EXPECT_EQ(h->useOffsets, 0u);
    EXPECT_EQ(h->serialNumber, g->mesh->serialNum);
    const VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    // One stream needs no stream offset on the device: its place in the buffer is folded into the
    // base index, counted in vertices. With an offset of 240 bytes, a stride of 24 and a first
    // vertex of 12, the base index is 10 + 12 = 22.
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
        EXPECT_EQ(m[i].baseIndex,
                  h->vertexStream[0].offset / h->vertexStream[0].stride + m[i].minVert);
    const auto draws = Records("DrawIndexedPrimitive");
    // One draw for each material of the box.
    ASSERT_EQ(draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        // The arguments follow DrawIndexedPrimitive: type, base vertex, lowest vertex, vertex
        // count, start index and primitive count. The lowest vertex, argument 2, is not checked.
        EXPECT_EQ(draws[i]->args[0], static_cast<uint64_t>(h->primType));
        EXPECT_EQ(draws[i]->args[1], m[i].baseIndex);
        EXPECT_EQ(draws[i]->args[3], m[i].numVertices);
        EXPECT_EQ(draws[i]->args[4], m[i].startIndex);
        EXPECT_EQ(draws[i]->args[5], m[i].numPrimitives);
    }
    // The box's vertices as written.
    const std::vector<VnUInt8> bytes = StreamBytes(h->vertexStream[0], h->totalNumVertex);
    const VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    // Samples spread over the buffer: at a stride of 24, vertex 7 starts at byte 168 and vertex 23
    // at byte 552, so a wrong stride or offset shows up in the later ones.
    for (int v : {0, 7, 23})
    {
        const VnV3d p = FloatsAt(bytes, v * h->vertexStream[0].stride);
        EXPECT_EQ(p.x, t->verts[v].x);
        EXPECT_EQ(p.z, t->verts[v].z);
    }

    // Drawn again: no buffer made, nothing locked.
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    // The log was cleared after StreamBytes locked the buffer, so a lock found here would come
    // from the pipeline. The unchanged header pointer below confirms that the first instance data
    // was reused.
    EXPECT_EQ(Calls("CreateVertexBuffer") + Calls("Lock"), 0u);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(HeaderOf(g->repEntry), h);
}

TEST_F(WorldPipeline, StridesFollowTheDeviceDeclarationTypes)
{
    // Prelit, normals and two texture sets: 12 + normal + 4 + 8 + 8.
    const VnUInt32 format = kLitBox | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED2;
    VpAtomic *a = Box(format);
    ASSERT_NE(a, nullptr);
    // One see-through prelit vertex on a face of the second material.
    a->geometry->preLitLum[13].alpha = 100;
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    const VpD3D9InstanceHeader *h = HeaderOf(a->geometry->repEntry);
    // 12 for the position, 4 for the packed normal, 4 for the prelit colour and 16 for two texture
    // sets make 36.
    EXPECT_EQ(h->vertexStream[0].stride, 12u + 4u + 4u + 16u);
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
    {
        const VpD3D9InstanceMesh &m = _vpD3D9InstanceMeshes(h)[i];
        // Vertex alpha is recorded for each mesh, so one prelit vertex below 255 marks the mesh
        // that uses it and leaves the other one opaque.
        EXPECT_EQ(m.vertexAlpha, m.material == a->geometry->matList.materials[1] ? 1u : 0u);
    }

    D3d9RecordConfig noDec3n = D3d9RecordDefaultConfig();
    // Without DEC3N support the normal is stored as three floats, so it takes 12 bytes instead of
    // 4 and the stride grows from 36 to 44.
    noDec3n.adapters[0].caps.DeclTypes &= ~D3DDTCAPS_DEC3N;
    Restart(noDec3n);
    // The restart destroyed the first box and its header, so `a` must be made anew before use.
    a = Box(format);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_EQ(HeaderOf(a->geometry->repEntry)->vertexStream[0].stride, 12u + 12u + 4u + 16u);
}

TEST_F(WorldPipeline, LockFlagsRefreshOnlyTheirElementsAndEvictionOrSerialRebuild)
{
    VpAtomic *a = Box(kLitBox);
    VpGeometry *g = a->geometry;
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    VpD3D9InstanceHeader *h = HeaderOf(g->repEntry);
    const VnUInt32 stride = h->vertexStream[0].stride;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);

    // Texture set 0 changed, and (unannounced) the positions: only the set is rewritten.
    g->texCoords[0][5] = {0.25f, 0.75f};
    // Kept so that the check below can prove the buffer still has the old position although the
    // geometry has a new one.
    const VnV3d before = t->verts[5];
    t->verts[5] = {9, 9, 9};
    // Set directly rather than through VpGeometryLock and VpGeometryUnlock, so the test controls
    // exactly which elements count as changed.
    g->lockedSinceLastInst = 0x10;
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    const auto locks = Records("Lock");
    ASSERT_EQ(locks.size(), 1u);
    // No discard flag here: the stream also holds positions and normals that are not rewritten,
    // and discarding would lose them.
    EXPECT_EQ(locks[0]->args[3], static_cast<uint64_t>(D3DLOCK_NOSYSLOCK));
    EXPECT_EQ(g->lockedSinceLastInst, 0);
    std::vector<VnUInt8> bytes = StreamBytes(h->vertexStream[0], h->totalNumVertex);
    float uv[2];
    // The texture set follows the 12 byte position and the 4 byte normal, so vertex 5 has it at
    // byte 5 * 24 + 16 = 136.
    std::memcpy(uv, bytes.data() + 5 * stride + 16, 8);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);
    EXPECT_EQ(FloatsAt(bytes, 5 * stride).x, before.x);

    // Positions announced: written.
    g->lockedSinceLastInst = vpGEOMETRYLOCKVERTICES;
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_EQ(FloatsAt(StreamBytes(h->vertexStream[0], h->totalNumVertex), 5 * stride).x, 9.0f);

    // Evicted from the arena: built again.
    VnResourcesEmptyArena();
    // Eviction also clears the owner's pointer, which is how the next render knows that it has to
    // build again.
    EXPECT_EQ(g->repEntry, nullptr);
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    ASSERT_NE(g->repEntry, nullptr);
    // An index buffer is the sign of a full rebuild, since refreshing elements touches vertex data
    // alone.
    EXPECT_EQ(Calls("CreateIndexBuffer"), 1u);

    // A new mesh header (a new serial number): built again.
    const VnUInt32 serial = HeaderOf(g->repEntry)->serialNumber;
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    VpGeometryUnlock(g);
    // Confirms that the polygon lock really produced a new mesh serial number; without this the
    // final check could pass with no rebuild at all.
    ASSERT_NE(g->mesh->serialNum, serial);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_EQ(HeaderOf(g->repEntry)->serialNumber, g->mesh->serialNum);
}

TEST_F(WorldPipeline, UsageFlagsSplitStreamsAndARefreshDiscardsTheDynamicOne)
{
    VpAtomic *a = Box(kLitBox);
    VpGeometry *g = a->geometry;
    // Set before the first render, since the split into streams is decided when the geometry is
    // instanced.
    VpD3D9GeometrySetUsageFlags(g, vpD3D9USAGETEXCOORDS0);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    VpD3D9InstanceHeader *h = HeaderOf(g->repEntry);
    // The texture set alone in a dynamic stream 0, the rest in a static stream 1.
    EXPECT_EQ(h->vertexStream[0].stride, 8u);
    EXPECT_EQ(h->vertexStream[0].elementFlags, 0x10);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 0);
    EXPECT_EQ(h->vertexStream[1].stride, 16u);
    EXPECT_EQ(h->vertexStream[1].staticBuffer, 1);
    // The streams have different strides, 8 and 16, so one base index cannot stand for both buffer
    // positions. Each stream gets its own byte offset on the device, and the base index is just
    // the mesh's first vertex.
    EXPECT_EQ(h->useOffsets, 1u);
    EXPECT_TRUE(_vpD3D9DynamicGeometryContains(g));
    EXPECT_EQ(_vpD3D9InstanceMeshes(h)[1].baseIndex, _vpD3D9InstanceMeshes(h)[1].minVert);

    g->lockedSinceLastInst = 0x10;
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    const auto locks = Records("Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0]->object, h->vertexStream[0].vertexBuffer);
    // Discarding is fine for this stream because the texture set is all it holds and the refresh
    // rewrites it whole.
    EXPECT_EQ(locks[0]->args[3], static_cast<uint64_t>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));

    // The pipeline id that asks for one stream overrides the usage flags.
    VpAtomic *b = Box(kLitBox);
    VpD3D9GeometrySetUsageFlags(b->geometry, vpD3D9USAGETEXCOORDS0);
    VxPipeline *single = VxPipelineCreate();
    // The steps run in this order and stop at the first failure: a pipeline must be locked to take
    // a node and unlocked before it can be executed.
    ASSERT_TRUE(VxPipelineLock(single) &&
                VxLockedPipeAddFragment(single, nullptr, VxNodeDefinitionGetD3D9AtomicAllInOne(),
                                        nullptr) &&
                VxLockedPipeUnlock(single));
    single->pluginId = vpD3D9SINGLESTREAMPIPELINEID;
    b->pipeline = single;
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(b)), nullptr);
    // All 24 bytes are back in one stream although the same usage flag was set as on the first
    // box.
    EXPECT_EQ(HeaderOf(b->geometry->repEntry)->vertexStream[0].stride, 24u);
    EXPECT_EQ(HeaderOf(b->geometry->repEntry)->vertexStream[1].vertexBuffer, nullptr);
    // Detached before the pipeline is destroyed, so the atomic does not keep a pointer to it until
    // TearDown.
    b->pipeline = nullptr;
    _vxPipelineDestroy(single);
}

TEST_F(WorldPipeline, MorphingAtomicsKeepTheirOwnInterpolatedStreams)
{
    VpAtomic *a = MorphingBox(kLitBox);
    ASSERT_NE(a, nullptr);
    VpGeometry *g = a->geometry;
    // The clone shares the geometry but has its own interpolator, which is what makes sharing one
    // set of vertices impossible. Adding it to the same clump lets one render call draw both, and
    // the clump's destruction frees it.
    VpAtomic *twin = VpAtomicClone(a);
    ASSERT_NE(twin, nullptr);
    VpAtomicSetFrame(twin, VpAtomicGetFrame(a));
    VpClumpAddAtomic(VpAtomicGetClump(a), twin);
    a->interpolator.startMorphTarget = 0;
    a->interpolator.endMorphTarget = 1;
    a->interpolator.recipTime = 1;
    // Halfway from target 0 to target 1, so coordinates come out 1.5 times those of target 0. The
    // twin starts and ends at target 1 and stays at twice the size.
    a->interpolator.position = 0.5f;
    twin->interpolator.startMorphTarget = twin->interpolator.endMorphTarget = 1;
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    // Interpolated vertices differ between the two atomics, so each keeps its own entry and the
    // geometry has none.
    EXPECT_EQ(g->repEntry, nullptr);
    VpD3D9InstanceHeader *ha = HeaderOf(a->repEntry), *ht = HeaderOf(twin->repEntry);
    ASSERT_TRUE(ha && ht);
    ASSERT_NE(ha, ht);
    // Positions and normals in a dynamic stream 0, the texture set in a static stream 1.
    EXPECT_EQ(ha->vertexStream[0].stride, 16u);
    EXPECT_EQ(ha->vertexStream[0].staticBuffer, 0);
    EXPECT_EQ(ha->vertexStream[1].stride, 8u);
    EXPECT_EQ(ha->vertexStream[1].staticBuffer, 1);
    EXPECT_TRUE(_vpD3D9DynamicGeometryContains(g));
    const VpMorphTarget *t0 = VpGeometryGetMorphTarget(g, 0);
    // Vertex 3 starts at byte 48, as this stream holds just the 12 byte position and the 4 byte
    // normal.
    const VnV3d mid = FloatsAt(StreamBytes(ha->vertexStream[0], ha->totalNumVertex), 16 * 3);
    EXPECT_FLOAT_EQ(mid.x, 1.5f * t0->verts[3].x);
    const VnV3d end = FloatsAt(StreamBytes(ht->vertexStream[0], ht->totalNumVertex), 16 * 3);
    EXPECT_FLOAT_EQ(end.y, 2 * t0->verts[3].y);

    // Next frame at another position: the dynamic stream alone is rewritten.
    a->interpolator.position = 0.25f;
    // Writing the position field directly does not tell the pipeline anything; this flag does, and
    // the render clears it once the stream is rewritten.
    a->interpolator.flags |= vpINTERPOLATORDIRTYINSTANCE;
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    size_t lockedA = 0;
    // The twin's dynamic stream may be locked as well without failing the test. What is required
    // is one lock of this atomic's dynamic stream and none of its static one.
    for (const D3d9CallRecord *r : Records("Lock"))
    {
        EXPECT_NE(r->object, ha->vertexStream[1].vertexBuffer);
        lockedA += r->object == ha->vertexStream[0].vertexBuffer;
    }
    EXPECT_EQ(lockedA, 1u);
    EXPECT_FLOAT_EQ(FloatsAt(StreamBytes(ha->vertexStream[0], ha->totalNumVertex), 16 * 3).x,
                    1.25f * t0->verts[3].x);
    EXPECT_EQ(a->interpolator.flags & vpINTERPOLATORDIRTYINSTANCE, 0u);
}

TEST_F(WorldPipeline, WithoutStreamOffsetsOrHardwareLightingTheStreamsChange)
{
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    // Without the stream offset cap neither stream may count on a nonzero offset, so both are
    // expected outside the static buffers and useOffsets stays 0.
    config.adapters[0].caps.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    Restart(config);
    VpAtomic *a = MorphingBox(kLitBox);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    VpD3D9InstanceHeader *h = HeaderOf(a->repEntry);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 0);
    EXPECT_EQ(h->vertexStream[1].staticBuffer, 0);
    EXPECT_EQ(h->useOffsets, 0u);

    // `config` still lacks stream offsets, so this second device has neither cap. Expected is a
    // single static stream of 12 + 4 + 8 = 24 bytes, and the geometry is not on the dynamic list.
    config.adapters[0].caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    Restart(config);
    a = MorphingBox(kLitBox);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    h = HeaderOf(a->repEntry);
    EXPECT_EQ(h->vertexStream[0].stride, 24u);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 1);
    EXPECT_EQ(h->vertexStream[1].vertexBuffer, nullptr);
    EXPECT_FALSE(_vpD3D9DynamicGeometryContains(a->geometry));
}

TEST_F(WorldPipeline, ADeviceResetRewritesDynamicGeometriesWhole)
{
    VnD3D9DeviceRestoreCallBack saved = VnD3D9GetDeviceRestoreCallBack();
    // The world module must have installed its restore callback; the marking checked after the
    // reset depends on it.
    ASSERT_EQ(saved, _vpD3D9WorldPipeRestoreDeviceCallBack);
    VpAtomic *a = Box(kLitBox);
    VpAtomic *plain = Box(kLitBox);
    VpD3D9GeometrySetUsageFlags(a->geometry, vpD3D9USAGEPOSITIONS);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(plain)), nullptr);
    ASSERT_TRUE(_vnD3D9DeviceReset());
    // Direct3D 9 loses the contents of dynamic buffers in a reset, so the geometry with a dynamic
    // stream is marked as wholly changed. The plain box uses a static stream and keeps its flags
    // at zero.
    EXPECT_EQ(a->geometry->lockedSinceLastInst, vpGEOMETRYLOCKALL);
    EXPECT_EQ(plain->geometry->lockedSinceLastInst, 0);
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    // One lock for the positions stream and one for the stream with the rest: the mark covers
    // every element, so the static stream is rewritten too.
    EXPECT_EQ(Calls("Lock"), 2u);
    EXPECT_EQ(a->geometry->lockedSinceLastInst, 0);
    // Destroying the data takes the geometry off the list.
    VnResourcesFreeResEntry(a->geometry->repEntry);
    EXPECT_FALSE(_vpD3D9DynamicGeometryContains(a->geometry));
}

TEST_F(WorldPipeline, UnlitObjectsWithoutPrelitColoursDrawBlackKeepingTextureAlpha)
{
    VpAtomic *a = Box(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED);
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    VnTexture *texture = VnTextureCreate(raster);
    // Put on the second material because its mesh is drawn last, and the device states read after
    // the render are those of the last mesh.
    VpMaterialSetTexture(a->geometry->matList.materials[1], texture);
    // The material holds its own reference, so the creator's one can be dropped here.
    VnTextureDestroy(texture);
    VnD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Sends the Gouraud setting before the log is cleared, so a shade mode found in the log before
    // the first draw comes from the pipeline.
    _vnD3D9RenderStateFlushCache();
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 2u);
    // Flat while drawing, Gouraud again afterwards.
    EXPECT_EQ(StateAtFirstDraw(D3DRS_SHADEMODE), D3DSHADE_FLAT);
    EXPECT_EQ(DeviceState(D3DRS_SHADEMODE), D3DSHADE_GOURAUD);
    EXPECT_EQ(DeviceState(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    // Selecting the second argument ignores the texture's colour, so the pixel takes the black of
    // the texture factor, whose value is opaque black in ARGB order.
    EXPECT_EQ(DeviceStage(0, D3DTSS_COLOROP), D3DTOP_SELECTARG2);
    EXPECT_EQ(DeviceStage(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    // The last mesh's texture has alpha: alpha taken from it.
    EXPECT_EQ(DeviceStage(0, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
    EXPECT_EQ(DeviceStage(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
}

TEST_F(WorldPipeline, TextureStageClassesChangeOnlyBetweenSetups)
{
    // Unlit, prelit, modulated by the material colour: the white material
    // takes no factor, the red one does; both are textured.
    VpAtomic *a = Box(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYPRELIT |
                      vpGEOMETRYMODULATEMATERIALCOLOR);
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    VnTexture *texture = VnTextureCreate(raster);
    for (VnInt32 i = 0; i < 2; ++i)
        VpMaterialSetTexture(a->geometry->matList.materials[i], texture);
    VnTextureDestroy(texture);
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    // Red in ARGB order: alpha 255, red 255, green and blue 0. The red mesh is drawn last, so its
    // factor is the one left on the device.
    EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR), 0xFFFF0000u);
    EXPECT_EQ(DeviceStage(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(DeviceStage(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
    EXPECT_EQ(DeviceStage(0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
    // Stage 1 modulated by the factor for the red mesh (its draw is the
    // last one), then disabled.
    long long stageOneArg = -1;
    // Stage 1 is switched off again after the draws, so its argument has to be found in the log.
    // The loop keeps the last value set, which belongs to the red mesh.
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        if (std::strcmp(r->name, "SetTextureStageState") == 0 && r->args[0] == 1 &&
            r->args[1] == D3DTSS_COLORARG2)
            stageOneArg = static_cast<long long>(r->args[2]);
    }
    EXPECT_EQ(stageOneArg, D3DTA_TFACTOR);
    EXPECT_EQ(DeviceStage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(DeviceStage(1, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
}

TEST_F(WorldPipeline, ScaledLitAtomicsNormaliseNormalsAndClippingFollowsTheFrustum)
{
    VpAtomic *a = Box(kLitBox);
    // The lighting callback reads only the current world's global lights:
    // here an ambient one.
    VpLight *ambient = VpLightCreate(vpLIGHTAMBIENT);
    VpLightSetFlags(ambient, vpLIGHTLIGHTATOMICS);
    // A stand-alone list head is all that the lighting callback needs, so the structure is zeroed
    // and the light linked by hand instead of creating a world. It is static only in storage and
    // is set up afresh here.
    static VpWorld lights;
    std::memset(&lights, 0, sizeof lights);
    vnLinkListInitialize(&lights.directionalLightList);
    vnLinkListAddLLLink(&lights.directionalLightList, &ambient->inWorld);
    vnInstance->curWorld = &lights;

    // The flags are added to the frame's world matrix, and `normalise` is the value expected for
    // the device's normalise state.
    struct Case
    {
        float scale;
        VnUInt32 flags;
        long long normalise;
    };
    // A clear scaling needs normalising, up or down. A matrix flagged as normal is taken at its
    // word even at scale 2, and 1.02 is close enough to 1 to count as unscaled.
    const Case cases[] = {
        {1, 0, 0}, {2, 0, 1}, {0.5f, 0, 1}, {2, vnMATRIXTYPENORMAL, 0}, {1.02f, 0, 0}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.scale);
        VnFrame *f = VpAtomicGetFrame(a);
        f->modelling.right = {c.scale, 0, 0};
        f->modelling.up = {0, c.scale, 0};
        f->modelling.at = {0, 0, c.scale};
        // The axes are written directly, so any flags describing the old matrix are cleared before
        // the frame is updated.
        f->modelling.flags = 0;
        VnFrameUpdateObjects(f);
        // The world matrix is computed here, so the case's flags must be added after this call; a
        // later sync would overwrite them.
        _vnFrameSyncDirty();
        VnFrameGetWorldMatrix(f)->flags |= c.flags;
        Log();
        ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
        EXPECT_EQ(DeviceState(D3DRS_LIGHTING), 1u);
        EXPECT_EQ(DeviceState(D3DRS_NORMALIZENORMALS), static_cast<DWORD>(c.normalise));
    }
    EXPECT_EQ(DeviceState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    // No camera: nothing is known to be inside, so clipping is on.
    EXPECT_EQ(DeviceState(D3DRS_CLIPPING), 1u);
    // Taken off the list before it is destroyed, as the static world's list would otherwise keep a
    // link into freed memory.
    vnLLLinkDelete(&ambient->inWorld);
    VpLightDestroy(ambient);
    vnInstance->curWorld = nullptr;
}
TEST_F(WorldPipeline, InstancingOnceMakesNativeDataThatIsNeverEvictedOrRebuilt)
{
    VpAtomic *a = Box(kLitBox);
    VpGeometry *g = a->geometry;
    Log();
    // Builds the data now, without a render call, and leaves it attached to the geometry.
    ASSERT_TRUE(VpAtomicInstance(a));
    // Built outside the arena and not drawn.
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0u);
    ASSERT_NE(g->repEntry, nullptr);
    // The first flag marks the data as final; the second is clear again once instancing has
    // finished.
    EXPECT_NE(g->flags & vpGEOMETRYNATIVE, 0u);
    EXPECT_EQ(g->flags & vpGEOMETRYNATIVEINSTANCE, 0u);
    VnResEntry *native = g->repEntry;
    VnResourcesEmptyArena();
    EXPECT_EQ(g->repEntry, native);
    // Drawn from it as it is, even with lock flags set.
    g->lockedSinceLastInst = vpGEOMETRYLOCKALL;
    Log();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(Calls("Lock") + Calls("CreateVertexBuffer"), 0u);
    EXPECT_EQ(g->repEntry, native);
}

TEST_F(WorldPipeline, AtomicsAreLitByTheGlobalLightsAndTheLocalLightsThatReachThem)
{
    world = pipetest::ReadWorld(pipetest::Floor(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT, -10, -10,
                                                10, 10, {255, 255, 255, 255}));
    ASSERT_NE(world, nullptr);
    std::vector<VnFrame *> frames;
    // Creates a light with its own frame, places it and adds it to the world. The sync at the end
    // brings the frame up to date and links the light to the sectors it reaches. Frames are
    // collected in `frames` because destroying a light leaves its frame alive.
    auto light = [&](VnUInt8 type, VnV3d pos, VnReal radius) {
        VpLight *l = VpLightCreate(type);
        VnFrame *f = VnFrameCreate();
        f->modelling.pos = pos;
        f->modelling.flags = 0;
        VnFrameUpdateObjects(f);
        frames.push_back(f);
        VpLightSetFrame(l, f);
        VpLightSetRadius(l, radius);
        VpLightSetFlags(l, vpLIGHTLIGHTATOMICS);
        VpWorldAddLight(world, l);
        _vnFrameSyncDirty();
        return l;
    };
    VpLight *sun = light(vpLIGHTDIRECTIONAL, {0, 0, 0}, 0);
    VpLight *sky = light(vpLIGHTAMBIENT, {0, 0, 0}, 0);
    // With radius 2 this lamp covers x from -0.5 to 3.5 and reaches the box at the origin. The
    // next one covers 4 to 8 and does not.
    VpLight *nearLamp = light(vpLIGHTPOINT, {1.5f, 0, 0}, 2);
    VpLight *farLamp = light(vpLIGHTPOINT, {6, 0, 0}, 2);

    for (const bool normals : {true, false})
    {
        SCOPED_TRACE(normals);
        VpAtomic *a = Box(normals ? kLitBox : kLitBox & ~vpGEOMETRYNORMALS);
        VpClump *clump = VpAtomicGetClump(a);
        // Local lights are found through the sectors an atomic lies in, so the clump has to be in
        // the world and its frame synced before rendering. The assertion below checks that this
        // link exists.
        VpWorldAddClump(world, clump);
        _vnFrameSyncDirty();
        ASSERT_FALSE(vnLinkListEmpty(&a->llWorldSectorsInAtomic));
        vnInstance->curWorld = world;
        Log();
        ASSERT_NE(VpClumpRender(clump), nullptr);
        EXPECT_EQ(DeviceState(D3DRS_LIGHTING), 1u);
        EXPECT_EQ(DeviceState(D3DRS_AMBIENT), 0xFFFFFFFFu);
        std::vector<uint64_t> enabled;
        // The second argument of LightEnable is the on or off value, so switching a light off is
        // not counted.
        for (const D3d9CallRecord *r : Records("LightEnable"))
            if (r->args[1])
                enabled.push_back(r->args[0]);
        if (normals)
        {
            EXPECT_GE(_vpD3D9LightGetIndex(sun), 0);
            EXPECT_GE(_vpD3D9LightGetIndex(nearLamp), 0);
            // The order is part of the check: the directional light is enabled before the local
            // one.
            EXPECT_EQ(enabled, (std::vector<uint64_t>{static_cast<uint64_t>(_vpD3D9LightGetIndex(sun)),
                                                      static_cast<uint64_t>(_vpD3D9LightGetIndex(nearLamp))}));
        }
        else
            // Directional and local lights need normals: the ambient light alone.
            EXPECT_TRUE(enabled.empty());
        // -1 means that the light was not given a device index, so the far lamp was not merely
        // disabled but left out.
        EXPECT_EQ(_vpD3D9LightGetIndex(farLamp), -1);
        // Removed so that the next pass has just its own box in the world, and so that TearDown
        // can destroy the clump on its own.
        VpWorldRemoveClump(world, clump);
        vnInstance->curWorld = nullptr;
    }
    // Lights leave the world before they are destroyed, and the frames go last because the lights
    // are attached to them.
    for (VpLight *l : {sun, sky, nearLamp, farLamp})
    {
        VpWorldRemoveLight(world, l);
        VpLightDestroy(l);
    }
    for (VnFrame *f : frames)
        VnFrameDestroy(f);
}

TEST_F(WorldPipeline, LitSectorsTakeTheLightsThatLightTheWorldAndTheirLocalOnes)
{
    world = pipetest::ReadWorld(pipetest::Floor(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT, -10, -10,
                                                10, 10, {255, 255, 255, 255}));
    ASSERT_NE(world, nullptr);
    VpWorldSector *sector = pipetest::FirstSector(world);
    VnFrame *frame = VnFrameCreate();
    // The lights share one frame at the origin and a radius of 3, so they differ only in type and
    // flags. Whatever is left out is therefore left out by its flags, not by its distance.
    auto light = [&](VnUInt8 type, VnUInt8 flags) {
        VpLight *l = VpLightCreate(type);
        VpLightSetFrame(l, frame);
        VpLightSetRadius(l, 3);
        VpLightSetFlags(l, flags);
        VpWorldAddLight(world, l);
        return l;
    };
    VpLight *sun = light(vpLIGHTDIRECTIONAL, vpLIGHTLIGHTWORLD);
    VpLight *atomicsOnly = light(vpLIGHTDIRECTIONAL, vpLIGHTLIGHTATOMICS);
    VpLight *lamp = light(vpLIGHTPOINT, vpLIGHTLIGHTWORLD);
    VpLight *atomicLamp = light(vpLIGHTPOINT, vpLIGHTLIGHTATOMICS);
    _vnFrameSyncDirty();
    ASSERT_FALSE(vnLinkListEmpty(&sector->lightsInWorldSector));
    vnInstance->curWorld = world;
    Log();
    // Renders the sector directly, without a camera pass, so the current world has to be set by
    // hand first.
    ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
    EXPECT_EQ(DeviceState(D3DRS_LIGHTING), 1u);
    std::vector<uint64_t> enabled;
    for (const D3d9CallRecord *r : Records("LightEnable"))
        if (r->args[1])
            enabled.push_back(r->args[0]);
    // Sorted on both sides because the order of enabling is not checked here. A light without an
    // index would give -1, which becomes a huge unsigned value that matches no record, so the
    // comparison would fail.
    std::sort(enabled.begin(), enabled.end());
    std::vector<uint64_t> want = {static_cast<uint64_t>(_vpD3D9LightGetIndex(sun)),
                                  static_cast<uint64_t>(_vpD3D9LightGetIndex(lamp))};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(enabled, want);
    EXPECT_EQ(_vpD3D9LightGetIndex(atomicsOnly), -1);
    EXPECT_EQ(_vpD3D9LightGetIndex(atomicLamp), -1);
    // Identity world transform and no normalisation for sectors.
    EXPECT_EQ(DeviceState(D3DRS_NORMALIZENORMALS), 0u);
    vnInstance->curWorld = nullptr;
    for (VpLight *l : {sun, atomicsOnly, lamp, atomicLamp})
    {
        VpWorldRemoveLight(world, l);
        VpLightDestroy(l);
    }
    VnFrameDestroy(frame);
}

TEST_F(WorldPipeline, SectorsGetOneStaticStreamWithTheirVertexAlpha)
{
    struct Case
    {
        bool dec3n;
        VnUInt8 alpha;
        VnUInt32 stride;
    };
    // The strides come to 28 with a packed normal and 36 with a float one. The second case also
    // lowers the vertex alpha, so both device paths and both alpha results are covered.
    const Case cases[] = {{true, 255, 12 + 4 + 4 + 8}, {false, 128, 12 + 12 + 4 + 8}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.dec3n);
        D3d9RecordConfig config = D3d9RecordDefaultConfig();
        if (!c.dec3n)
            config.adapters[0].caps.DeclTypes &= ~D3DDTCAPS_DEC3N;
        // Possible inside the loop because each pass destroys its world at the end and leaves the
        // pointer null.
        Restart(config);
        const VnUInt32 format =
            vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED;
        world = pipetest::ReadWorld(pipetest::Floor(format, -1, -1, 1, 1, {10, 20, 30, c.alpha}));
        ASSERT_NE(world, nullptr);
        VpWorldSector *sector = pipetest::FirstSector(world);
        vnInstance->curWorld = world;
        Log();
        ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
        VpD3D9InstanceHeader *h = HeaderOf(sector->repEntry);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->vertexStream[0].stride, c.stride);
        EXPECT_EQ(h->vertexStream[0].elementFlags, 2 | 4 | 8 | 0x10);
        EXPECT_EQ(h->vertexStream[0].staticBuffer, 1);
        EXPECT_EQ(_vpD3D9InstanceMeshes(h)[0].vertexAlpha, c.alpha < 255 ? 1u : 0u);
        // Blending is switched on by the vertex alpha alone: the floor's material is opaque and
        // has no texture.
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), c.alpha < 255 ? 1u : 0u);
        // The world is unlit: lighting off, the identity world transform.
        EXPECT_EQ(DeviceState(D3DRS_LIGHTING), 0u);
        EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u);
        // The colour as D3DCOLOR after the position and the normal.
        const std::vector<VnUInt8> bytes = StreamBytes(h->vertexStream[0], h->totalNumVertex);
        VnUInt32 colour = 0;
        // The colour sits before the 8 byte texture set, so it starts 12 bytes before the end of
        // the vertex: byte 16 at stride 28 and byte 24 at stride 36. Counting from the end works
        // for both normal sizes.
        std::memcpy(&colour, bytes.data() + c.stride - 12, 4);
        // D3DCOLOR puts alpha in the top byte, then red, green and blue. With alpha 128 the colour
        // 10, 20, 30 reads 0x800A141E.
        EXPECT_EQ(colour, static_cast<VnUInt32>(c.alpha) << 24 | 10u << 16 | 20u << 8 | 30u);
        // Drawn again from the same data.
        Log();
        ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
        EXPECT_EQ(Calls("Lock"), 0u);
        vnInstance->curWorld = nullptr;
        // Destroyed while the engine that made it is still open, since the next pass restarts it.
        // The null keeps TearDown from destroying it twice.
        VpWorldDestroy(world);
        world = nullptr;
    }
}
TEST_F(WorldPipeline, SectorsWithoutVerticesDrawNothingAndTangentsAddAnElement)
{
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED;
    world = pipetest::ReadWorld(pipetest::Floor(format, -1, -1, 1, 1, {255, 255, 255, 255}));
    ASSERT_NE(world, nullptr);
    VpWorldSector *sector = pipetest::FirstSector(world);
    vnInstance->curWorld = world;
    // Saved so that the same sector can be rendered properly in the second half of the test.
    const VnUInt16 vertices = sector->numVertices;
    sector->numVertices = 0;
    Log();
    EXPECT_EQ(_vpWorldSectorRender(world, sector), sector);
    EXPECT_EQ(Calls("DrawIndexedPrimitive") + Calls("CreateVertexBuffer"), 0u);
    // An empty sector returns as a success but makes no instance data, so the later render with
    // its vertices back builds from scratch.
    EXPECT_EQ(sector->repEntry, nullptr);
    sector->numVertices = vertices;

    // Tangents wanted: a DEC3N tangent after the texture set, computed from
    // the positions and texture coordinates (u runs along +x).
    VpD3D9WorldSectorSetUsageFlags(sector, vpD3D9USAGETANGENTS);
    ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
    VpD3D9InstanceHeader *h = HeaderOf(sector->repEntry);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->vertexStream[0].stride, 12u + 4u + 8u + 4u);
    const std::vector<VnUInt8> bytes = StreamBytes(h->vertexStream[0], h->totalNumVertex);
    VnUInt32 tangent = 0;
    // The tangent comes last, after 12 bytes of position, 4 of normal and 8 of texture set, so the
    // first vertex has it at byte 24.
    std::memcpy(&tangent, bytes.data() + 24, 4);
    // DEC3N packs x, y and z into ten signed bits each, x lowest, with 511 standing for 1. A
    // tangent of (1, 0, 0) is therefore exactly 511.
    EXPECT_EQ(tangent, 511u);
    vnInstance->curWorld = nullptr;
}
} // namespace
