// Instanced blocks built from mesh headers: indices relative to each mesh's
// smallest vertex, mesh records, strips kept or turned into lists, blocks
// without indices, freeing on a failed instance callback, the
// dynamic-geometry list and the device-restore hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"

using namespace worldtest;

namespace
{
// Builds blocks from hand-written mesh headers and keeps every block and header in a list, so a
// test can return early from a failed assertion without leaking. TearDown frees the blocks, then
// the headers, then the dynamic-geometry list, and stops the engine last.
class WorldInstance : public D3D9WorldEngine
{
protected:
    void TearDown() override
    {
        // A failed Build leaves a null slot, which is skipped.
        for (VnResEntry *e : blocks)
            if (e)
                VnResourcesFreeResEntry(e);
        for (VpMeshHeader *h : headers)
            VpMeshHeaderDestroy(h);
        _vpD3D9DynamicGeometryDestroyList();
        D3d9LogClear();
        D3D9WorldEngine::TearDown();
    }

    // A header of one mesh a given index list, flags as given.
    VpMeshHeader *Header(VnUInt32 flags, const std::vector<std::vector<VnUInt16>> &meshes)
    {
        // The header is allocated with room for all indices at once, so their total has to be
        // known first.
        VnUInt32 total = 0;
        for (const auto &m : meshes)
            total += static_cast<VnUInt32>(m.size());
        VpMeshHeader *h = _vpMeshHeaderAllocate(flags, static_cast<VnUInt32>(meshes.size()), total);
        VpMesh *out = VpMeshHeaderGetMeshes(h);
        // The indices follow the last mesh record in the same allocation, one mesh after another.
        // Lists of 6, 3 and 0 indices start at 0, 6 and 9; the empty one points at the end with a
        // count of 0.
        VnUInt16 *cursor = reinterpret_cast<VnUInt16 *>(out + meshes.size());
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            out[i] = {cursor, static_cast<VnUInt32>(meshes[i].size()), keeperMaterial};
            std::copy(meshes[i].begin(), meshes[i].end(), cursor);
            cursor += meshes[i].size();
        }
        // The fixture owns the header from here on; callers must not destroy it.
        headers.push_back(h);
        return h;
    }

    // A block of a sector with `triangles` triangles (its strips convert
    // when they hold more than 3 indices a triangle).
    VpD3D9InstanceHeader *Build(const VpMeshHeader *mesh, VnUInt16 triangles = 0)
    {
        // Resetting the sector also forgets the entry of an earlier call, so a test can build
        // several blocks in a row. The earlier ones then stay reachable through the list alone.
        sector = {};
        sector.type = vpSECTORATOMIC;
        sector.numTriangles = triangles;
        blocks.push_back(nullptr);
        // No instance callback is passed, so only the index side of the block is made: mesh
        // records and index buffer, but no vertex streams or declaration.
        VnResEntry *e = _vpD3D9CreateInstanceData(&sector, &sector, vpD3D9KINDWORLDSECTOR, &sector.repEntry, mesh,
                                                  nullptr, 0);
        blocks.back() = e;
        return e ? _vpD3D9InstanceHeaderOf(e) : nullptr;
    }

    // Owner of the blocks made by Build, whose entry pointer lives inside it; it has to outlive
    // them, which TearDown sees to.
    VpWorldSector sector = {};
    std::vector<VnResEntry *> blocks;
    std::vector<VpMeshHeader *> headers;
};

// The part of the block's index buffer that belongs to one mesh, still relative to that mesh's
// smallest vertex. A mesh without indices gives an empty vector.
std::vector<VnUInt16> Slice(const std::vector<VnUInt16> &all, const VpD3D9InstanceMesh &m)
{
    return std::vector<VnUInt16>(all.begin() + m.startIndex, all.begin() + m.startIndex + m.numIndex);
}

// Adds the base back to relative indices, so 0 1 2 with base 20 becomes 20 21 22, and brings each
// triangle into the canonical form the expected ones use. One or two indices left over at the end
// are dropped.
std::vector<Tri3> ListTriangles(const std::vector<VnUInt16> &list, VnUInt16 base)
{
    std::vector<Tri3> out;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        out.push_back(Canonical(list[i] + base, list[i + 1] + base, list[i + 2] + base));
    return out;
}

// In mesh 0 the smallest index is 10, so 12 14 13 10 11 12 becomes 2 4 3 0 1 2. Sorting then moves
// the triangle holding 0 to the front, giving 0 1 2 2 4 3. The vertex count is the span 14 - 10 +
// 1 = 5, and not the number of different indices used.
TEST_F(WorldInstance, ListMeshesAreStoredRelativeToTheirSmallestVertexAndSorted)
{
    const VpMeshHeader *mh = Header(vpMESHHEADERTRILIST, {{12, 14, 13, 10, 11, 12}, {7, 7, 7}, {}});
    const VpD3D9InstanceHeader *h = Build(mh);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->serialNumber, mh->serialNum);
    EXPECT_EQ(h->numMeshes, 3u);
    EXPECT_EQ(h->primType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(h->totalNumIndex, 9u);
    const VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    const std::vector<VnUInt16> all = IndicesOf(h);
    // Mesh 0: vertices 10..14, its triangles sorted by their smallest index,
    // each keeping its winding.
    EXPECT_EQ(m[0].minVert, 10u);
    EXPECT_EQ(m[0].numVertices, 5u);
    EXPECT_EQ(m[0].startIndex, 0u);
    EXPECT_EQ(m[0].numIndex, 6u);
    EXPECT_EQ(m[0].numPrimitives, 2u);
    EXPECT_EQ(m[0].material, keeperMaterial);
    // The base vertex is left to the instance callback; without one it stays 0.
    EXPECT_EQ(m[0].baseIndex, 0u);
    EXPECT_EQ(Slice(all, m[0]), (std::vector<VnUInt16>{0, 1, 2, 2, 4, 3}));
    // Mesh 1: one vertex, stored as 0.
    EXPECT_EQ(m[1].minVert, 7u);
    EXPECT_EQ(m[1].numVertices, 1u);
    EXPECT_EQ(m[1].startIndex, 6u);
    EXPECT_EQ(Slice(all, m[1]), (std::vector<VnUInt16>{0, 0, 0}));
    // Mesh 2: no indices at all.
    EXPECT_EQ(m[2].numVertices, 0u);
    // An empty mesh has no smallest index, so its range must come out as zeros and not as the
    // start value of a minimum search.
    EXPECT_EQ(m[2].minVert, 0u);
    EXPECT_EQ(m[2].numPrimitives, 0u);
    // Without a callback nothing fills the vertex side.
    EXPECT_EQ(h->vertexDeclaration, nullptr);
    EXPECT_EQ(h->vertexStream[0].vertexBuffer, nullptr);
}

TEST_F(WorldInstance, TrianglesCompareBySortedIndices)
{
    const VnUInt16 a[3] = {3, 1, 2}, b[3] = {2, 3, 1}, c[3] = {1, 2, 4}, d[3] = {0, 5, 9};
    // Both a and b sort to 1 2 3 and are equal despite their different order. Against c the third
    // index decides, 3 before 4; against d the first does, 1 after 0.
    EXPECT_EQ(_vpD3D9CompareTriangles(a, b), 0);
    EXPECT_LT(_vpD3D9CompareTriangles(a, c), 0);
    EXPECT_GT(_vpD3D9CompareTriangles(a, d), 0);
    // Both start at 9, so the zeros must be written by the call even when there are no indices to
    // look at.
    VnUInt32 count = 9, minimum = 9;
    _vpD3D9IndicesGetRange(a, 0, &count, &minimum);
    EXPECT_EQ(count + minimum, 0u);
}

// A strip with as many indices as 3 x the triangles stays a strip; one more
// makes a list of its non-degenerate triangles with their winding kept.
TEST_F(WorldInstance, StripsStayOrBecomeListsByTheirTriangleCount)
{
    // Nine indices make 9 - 2 = 7 strip triangles, four of which repeat an index and draw nothing.
    // Every second triangle of a strip is wound the other way, which is why the second one reads
    // 23 22 21.
    const std::vector<VnUInt16> strip = {20, 21, 22, 23, 23, 24, 24, 25, 26};
    // Its triangles: (20 21 22) (23 22 21) (22 23 23)x (23 23 24)x (23 24 24)x (24 24 25)x (24 25 26)
    const std::vector<Tri3> expected = {Canonical(20, 21, 22), Canonical(23, 22, 21), Canonical(24, 25, 26)};
    struct Case
    {
        VnUInt16 triangles;
        bool list;
    };
    // With 3 triangles claimed, 9 indices are not more than 3 * 3 and the strip is kept; with 2
    // claimed, 9 exceeds 6 and it is converted.
    for (const Case c : {Case{3, false}, Case{2, true}})
    {
        SCOPED_TRACE(c.triangles);
        const VpMeshHeader *mh = Header(vpMESHHEADERTRISTRIP, {strip});
        const VpD3D9InstanceHeader *h = Build(mh, c.triangles);
        ASSERT_TRUE(h);
        const VpD3D9InstanceMesh &m = _vpD3D9InstanceMeshes(h)[0];
        const std::vector<VnUInt16> got = Slice(IndicesOf(h), m);
        EXPECT_EQ(m.minVert, 20u);
        EXPECT_EQ(m.numVertices, 7u);
        if (!c.list)
        {
            EXPECT_EQ(h->primType, D3DPT_TRIANGLESTRIP);
            // A kept strip still counts its degenerate triangles.
            EXPECT_EQ(m.numPrimitives, 7u);
            std::vector<VnUInt16> relative;
            for (VnUInt16 i : strip)
                relative.push_back(static_cast<VnUInt16>(i - 20));
            EXPECT_EQ(got, relative);
            continue;
        }
        EXPECT_EQ(h->primType, D3DPT_TRIANGLELIST);
        // Three triangles survive the conversion, hence 3 * 3 indices.
        EXPECT_EQ(h->totalNumIndex, 9u);
        EXPECT_EQ(m.numIndex, 9u);
        EXPECT_EQ(m.numPrimitives, 3u);
        std::vector<Tri3> tris = ListTriangles(got, 20);
        // Order is checked on the block's own output first; after that both sides are sorted so
        // that only the set of triangles is compared.
        EXPECT_TRUE(std::is_sorted(tris.begin(), tris.end()));
        std::sort(tris.begin(), tris.end());
        std::vector<Tri3> want = expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tris, want);
    }
}

// Strips from a file may give more triangles than their owner claims: the
// list is sized by what the strips hold, not by the claim.
TEST_F(WorldInstance, AConvertedStripNeverWritesPastItsList)
{
    std::vector<VnUInt16> strip;
    for (VnUInt16 i = 0; i < 40; ++i)
        strip.push_back(i);
    // The claim of 1 triangle allows 3 indices, so the strip of 40 is converted. None of its 38
    // triangles is degenerate, and the list needs 3 * 38 = 114 indices.
    const VpD3D9InstanceHeader *h = Build(Header(vpMESHHEADERTRISTRIP, {strip}), 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->totalNumIndex, 3u * 38);
    EXPECT_EQ(_vpD3D9InstanceMeshes(h)[0].numPrimitives, 38u);
}

// From 6 indices a line list makes 6 / 2 = 3 primitives, a polyline 6 - 1 = 5, a fan 6 - 2 = 4 and
// a triangle list 6 / 3 = 2. A point list is expected to report 0.
TEST_F(WorldInstance, PrimitiveTypesAndCountsFollowTheMeshFlags)
{
    struct Case
    {
        VnUInt32 flags;
        VnUInt32 type;
        VnUInt32 primitives;  // of 6 indices
    } cases[] = {{vpMESHHEADERLINELIST, D3DPT_LINELIST, 3},   {vpMESHHEADERPOLYLINE, D3DPT_LINESTRIP, 5},
                 {vpMESHHEADERTRIFAN, D3DPT_TRIANGLEFAN, 4},  {vpMESHHEADERPOINTLIST, D3DPT_POINTLIST, 0},
                 {vpMESHHEADERTRILIST, D3DPT_TRIANGLELIST, 2}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.flags);
        const VpD3D9InstanceHeader *h = Build(Header(c.flags, {{0, 1, 2, 3, 4, 5}}));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->primType, c.type);
        EXPECT_EQ(_vpD3D9InstanceMeshes(h)[0].numPrimitives, c.primitives);
    }
}

// Only the index counts matter here, the zeros in the lists are not read as vertices. Each mesh
// takes as many vertices as it has indices, starting where the one before ended: 0 to 5, then 6 to
// 8.
TEST_F(WorldInstance, UnindexedHeadersRunTheirVerticesOnWithoutIndexBuffer)
{
    const VpD3D9InstanceHeader *h = Build(Header(vpMESHHEADERTRILIST | vpMESHHEADERUNINDEXED, {{0, 0, 0, 0, 0, 0}, {0, 0, 0}}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->indexBuffer, nullptr);
    EXPECT_EQ(h->totalNumIndex, 0u);
    const VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    EXPECT_EQ(m[0].minVert, 0u);
    EXPECT_EQ(m[0].numVertices, 6u);
    EXPECT_EQ(m[0].numPrimitives, 2u);
    EXPECT_EQ(m[1].minVert, 6u);
    EXPECT_EQ(m[1].numVertices, 3u);
    EXPECT_EQ(m[1].startIndex + m[1].numIndex, 0u);
}

// When the index buffer cannot be made, or not locked, the block stays,
// drawn without indices.
TEST_F(WorldInstance, ABlockWhoseIndexBufferFailsIsKeptWithoutIndices)
{
    for (const char *call : {"CreateIndexBuffer", "Lock"})
    {
        SCOPED_TRACE(call);
        D3d9FailCall(call, 0, E_OUTOFMEMORY);
        // Six indices against a claim of 1 triangle would normally turn the strip into a list.
        // When the buffer fails the block must keep the strip type, with 6 - 2 = 4 primitives, and
        // the vertex range 4 to 8 is still worked out.
        const VpD3D9InstanceHeader *h = Build(Header(vpMESHHEADERTRISTRIP, {{4, 5, 6, 7, 7, 8}}), 1);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->indexBuffer, nullptr);
        EXPECT_EQ(h->primType, D3DPT_TRIANGLESTRIP);
        const VpD3D9InstanceMesh &m = _vpD3D9InstanceMeshes(h)[0];
        EXPECT_EQ(m.startIndex, 0u);
        EXPECT_EQ(m.numIndex, 0u);
        EXPECT_EQ(m.minVert, 4u);
        EXPECT_EQ(m.numPrimitives, 4u);
        D3d9LogClear();
    }
}

// ---- A stand-in instance callback: one static stream of positions, and
// (two streams) a dynamic stream of colours whose geometry joins the list.
struct Fill
{
    // Read by the callback for vertices and colours; it must be set before a block is built.
    VpGeometry *geometry = nullptr;
    int streams = 1;
    bool fail = false;      // before making anything
    bool failLate = false;  // after making the buffers
    // Counts each call, including those told to fail.
    int calls = 0;
    void *object = nullptr;
};
// The callback has no user argument, so the tests steer it and read its record through this
// global. The fixture's SetUp resets it, since it outlives a single test.
Fill fill;

// Fills the streams in the order declaration, static stream, dynamic stream, then the mesh
// records. It refuses to rewrite an existing block, and each return of 0 leaves what was made so
// far for the block's creator to free.
VnBool FillStreams(void *object, VpD3D9InstanceHeader *h, VnBool reinstance)
{
    ++fill.calls;
    fill.object = object;
    if (fill.fail || reinstance)
        return 0;
    const VnUInt32 n = static_cast<VnUInt32>(fill.geometry->numVertices);
    h->totalNumVertex = n;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {static_cast<WORD>(fill.streams - 1), 0, D3DDECLTYPE_D3DCOLOR, 0,
                                           D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    if (!VnD3D9CreateVertexDeclaration(elements, &h->vertexDeclaration))
        return 0;
    VpD3D9VertexStream &s0 = h->vertexStream[0];
    // With one stream the 4-byte colour follows the 12-byte position in each vertex; with two the
    // positions are packed alone.
    s0.stride = fill.streams == 1 ? 16 : 12;
    s0.elementFlags = 2;
    s0.staticBuffer = 1;
    if (!VnD3D9CreateVertexBuffer(s0.stride, n * s0.stride, &s0.vertexBuffer, &s0.offset))
        return 0;
    void *p = nullptr;
    s0.vertexBuffer->Lock(s0.offset, n * s0.stride, &p, D3DLOCK_NOSYSLOCK);
    auto *d = static_cast<VnUInt8 *>(p);
    _vpD3D9VertexPackVectors(D3DDECLTYPE_FLOAT3, d, fill.geometry->morphTarget[0].verts, static_cast<VnInt32>(n),
                             static_cast<VnInt32>(s0.stride));
    // For one stream the colours are written through the same lock, 12 bytes into each vertex; the
    // two-stream case below replaces both pointer and stride.
    VnUInt8 *colours = d + 12;
    VnUInt32 colourStride = s0.stride;
    if (fill.streams == 2)
    {
        VpD3D9VertexStream &s1 = h->vertexStream[1];
        s1.stride = 4;
        s1.elementFlags = 8;
        // Joining the dynamic list is what the tests look for afterwards: the geometry must be off
        // it again once the block is gone.
        if (!VnD3D9CreateDynamicVertexBuffer(n * 4, &s1.vertexBuffer) || !_vpD3D9DynamicGeometryAdd(fill.geometry))
            return 0;
        s0.vertexBuffer->Unlock();
        // The whole dynamic buffer is written anew, so its old contents can be discarded.
        s1.vertexBuffer->Lock(0, n * 4, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        colours = static_cast<VnUInt8 *>(p);
        colourStride = 4;
    }
    VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    // Colours are packed mesh by mesh because the packer's result is kept per mesh: a translucent
    // vertex marks just the mesh it lies in.
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
        m[i].vertexAlpha = static_cast<VnUInt32>(
            _vpD3D9VertexPackColors(colours + m[i].minVert * colourStride, fill.geometry->preLitLum + m[i].minVert,
                                    static_cast<VnInt32>(m[i].numVertices), static_cast<VnInt32>(colourStride)));
    (fill.streams == 2 ? h->vertexStream[1] : s0).vertexBuffer->Unlock();
    // The late failure comes after both buffers exist and the geometry is listed, so the cleanup
    // has everything to undo.
    if (fill.failLate)
        return 0;
    // A single stream is drawn from the start of its shared buffer, so its offset is turned into
    // vertices: offset 160 with stride 16 and first vertex 12 gives 10 + 12 = 22. Two streams are
    // bound at their own offsets and need the mesh's first vertex alone.
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
        m[i].baseIndex = fill.streams == 2 ? m[i].minVert : s0.offset / s0.stride + m[i].minVert;
    h->useOffsets = fill.streams == 2;
    return 1;
}

// Adds an atomic with a prelit box of two meshes, so blocks can be owned by either the geometry or
// the atomic. TearDown destroys the atomic before the geometry it refers to, and leaves the engine
// to the base class.
class WorldInstanceAtomic : public WorldInstance
{
protected:
    void SetUp() override
    {
        WorldInstance::SetUp();
        VpMaterial *second = VpMaterialCreate();
        ASSERT_TRUE(second);
        geometry = MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, keeperMaterial, second);
        VpMaterialDestroy(second);
        ASSERT_TRUE(geometry);
        ASSERT_EQ(geometry->mesh->numMeshes, 2);
        // The second mesh starts at vertex 12, so this one translucent colour must show in its
        // vertexAlpha and not in the first mesh's.
        geometry->preLitLum[13].alpha = 100;  // in the second mesh
        atomic = VpAtomicCreate();
        ASSERT_TRUE(atomic);
        VpAtomicSetGeometry(atomic, geometry, 0);
        fill = Fill{};
        fill.geometry = geometry;
    }
    void TearDown() override
    {
        VpAtomicDestroy(atomic);
        VpGeometryDestroy(geometry);
        WorldInstance::TearDown();
    }

    VpGeometry *geometry = nullptr;
    VpAtomic *atomic = nullptr;
};

TEST_F(WorldInstanceAtomic, TheInstanceCallbackFillsTheBlockItIsGiven)
{
    // The first argument is handed to the callback and the second becomes the owner; they differ
    // here so that a mix-up would show.
    VnResEntry *e = _vpD3D9CreateInstanceData(atomic, geometry, vpD3D9KINDATOMIC, &geometry->repEntry,
                                              geometry->mesh, FillStreams, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(geometry->repEntry, e);
    EXPECT_EQ(e->owner, geometry);
    EXPECT_EQ(fill.calls, 1);
    EXPECT_EQ(fill.object, atomic);
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(e);
    const VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    EXPECT_EQ(m[0].vertexAlpha, 0u);
    EXPECT_EQ(m[1].vertexAlpha, 1u);
    // Base vertices: the static space's offset in vertices plus each mesh's first vertex.
    EXPECT_EQ(m[1].baseIndex, h->vertexStream[0].offset / 16 + 12);
    // The box has 24 vertices of 16 bytes. Vertex 5 starts at byte 80, and its first 12 bytes must
    // be the position unchanged.
    const Bytes data = StreamBytes(h, 0);
    ASSERT_EQ(data.size(), 24u * 16);
    EXPECT_EQ(std::memcmp(data.data() + 5 * 16, &geometry->morphTarget[0].verts[5], 12), 0);
}

// A failing callback frees the block, in the arena or outside it, with
// whatever the callback made so far.
TEST_F(WorldInstanceAtomic, AFailingCallbackLeavesNoBlockBehind)
{
    fill.streams = 2;
    for (VnBool native : {0, 1})
    {
        SCOPED_TRACE(native);
        auto build = [&] {
            return _vpD3D9CreateInstanceData(atomic, geometry, vpD3D9KINDATOMIC, &geometry->repEntry,
                                             geometry->mesh, FillStreams, native);
        };
        // One build that succeeds comes first, to learn which static offset a block gets.
        fill.fail = false;
        fill.failLate = false;
        VnResEntry *e = build();
        ASSERT_TRUE(e);
        const VnUInt32 offset = _vpD3D9InstanceHeaderOf(e)->vertexStream[0].offset;
        VnResourcesFreeResEntry(e);
        // Counted after a full build and free, so anything such a round leaves in place is part of
        // the baseline and only a leak of the failing builds changes it.
        const long live = Live();
        for (bool late : {false, true})
        {
            // Exactly one of the two failures is armed in each round: first before anything is
            // made, then after everything is.
            fill.fail = !late;
            fill.failLate = late;
            EXPECT_EQ(build(), nullptr);
            EXPECT_EQ(geometry->repEntry, nullptr);
            EXPECT_EQ(Live(), live);
            EXPECT_FALSE(_vpD3D9DynamicGeometryContains(geometry));
        }
        // The static space came back: the next block gets it again.
        fill.failLate = false;
        // The early failure was already disarmed by the last round above, so this build succeeds.
        e = build();
        ASSERT_TRUE(e);
        EXPECT_EQ(_vpD3D9InstanceHeaderOf(e)->vertexStream[0].offset, offset);
        VnResourcesFreeResEntry(e);
    }
}

// A block with a dynamic stream takes its geometry off the list when it
// goes, whether it lived in the arena or was built once outside it.
TEST_F(WorldInstanceAtomic, DynamicGeometriesLeaveTheListWithTheirBlock)
{
    fill.streams = 2;
    for (VnBool native : {0, 1})
    {
        SCOPED_TRACE(native);
        // The atomic owns the block, while the list holds the geometry the callback added; freeing
        // has to find that geometry although it is not the owner.
        VnResEntry *e = _vpD3D9CreateInstanceData(atomic, atomic, vpD3D9KINDATOMIC, &atomic->repEntry, geometry->mesh,
                                                  FillStreams, native);
        ASSERT_TRUE(e);
        EXPECT_TRUE(_vpD3D9DynamicGeometryContains(geometry));
        // Once only.
        EXPECT_TRUE(_vpD3D9DynamicGeometryAdd(geometry));
        // Adding twice and removing once must leave the geometry off the list: membership is not
        // counted.
        _vpD3D9DynamicGeometryRemove(geometry);
        EXPECT_FALSE(_vpD3D9DynamicGeometryContains(geometry));
        // Put back, so that freeing the block has an entry to take off.
        EXPECT_TRUE(_vpD3D9DynamicGeometryAdd(geometry));
        VnResourcesFreeResEntry(e);
        EXPECT_EQ(atomic->repEntry, nullptr);
        EXPECT_FALSE(_vpD3D9DynamicGeometryContains(geometry));
    }
}

// Number of times the hook installed before the world's own was called.
int previousRestores = 0;
void CountRestore() { ++previousRestores; }

TEST_F(WorldInstanceAtomic, ADeviceResetMarksDynamicGeometriesForAFullRewrite)
{
    // The hook is global to the driver, so the one found here is put back at the end.
    const VnD3D9DeviceRestoreCallBack saved = VnD3D9GetDeviceRestoreCallBack();
    // Must be installed before the world's hook, which then calls it on.
    VnD3D9SetDeviceRestoreCallBack(CountRestore);
    _vpD3D9WorldPipeInstallRestoreCallBack();
    _vpD3D9WorldPipeInstallRestoreCallBack();  // chained once, never to itself
    previousRestores = 0;
    fill.streams = 2;
    VnResEntry *e = _vpD3D9CreateInstanceData(atomic, atomic, vpD3D9KINDATOMIC, &atomic->repEntry, geometry->mesh,
                                              FillStreams, 0);
    ASSERT_TRUE(e);
    VpGeometry *other = MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(other);
    // Both start unlocked, so a flag seen after the reset can only come from it.
    geometry->lockedSinceLastInst = 0;
    other->lockedSinceLastInst = 0;
    ASSERT_TRUE(_vnD3D9DeviceReset());
    // Exactly one call shows that the second install did not chain the hook again; a hook chained
    // to itself would never return.
    EXPECT_EQ(previousRestores, 1);
    EXPECT_EQ(geometry->lockedSinceLastInst, vpGEOMETRYLOCKALL);
    // This geometry has no dynamic block and is not on the list, so the reset must leave it alone.
    EXPECT_EQ(other->lockedSinceLastInst, 0);
    // The dynamic buffer was made again for its owner.
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(e);
    EXPECT_TRUE(h->vertexStream[1].vertexBuffer);
    VnResourcesFreeResEntry(e);
    VpGeometryDestroy(other);
    VnD3D9SetDeviceRestoreCallBack(saved);
}
} // namespace

namespace
{
TEST_F(WorldInstanceAtomic, UsageFlagsStartAtZeroAndStayWithTheirObject)
{
    // Zero must come from the plug-in's constructor, before anything is set. The second box, made
    // after the first one's flags are set, shows that the flags live in each object.
    EXPECT_EQ(VpD3D9GeometryGetUsageFlags(geometry), 0u);
    VpD3D9GeometrySetUsageFlags(geometry, vpD3D9USAGEPOSITIONS | vpD3D9USAGETANGENTS);
    VpGeometry *other = MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(other);
    EXPECT_EQ(VpD3D9GeometryGetUsageFlags(other), 0u);
    EXPECT_EQ(VpD3D9GeometryGetUsageFlags(geometry), vpD3D9USAGEPOSITIONS | vpD3D9USAGETANGENTS);
    VpGeometryDestroy(other);
    // A sector with room for its extensions, as the world reader lays it out.
    std::vector<VnUInt64> room((static_cast<size_t>(sectorTKList.sizeOfStruct) + 7) / 8, ~0ull);
    // The buffer is rounded up to whole 8-byte words for alignment and filled with ones, so the
    // zero read below must have been written by the registry's initialisation.
    auto *s = reinterpret_cast<VpWorldSector *>(room.data());
    _vnPluginRegistryInitObject(&sectorTKList, s);
    EXPECT_EQ(VpD3D9WorldSectorGetUsageFlags(s), 0u);
    VpD3D9WorldSectorSetUsageFlags(s, 0x10);
    EXPECT_EQ(VpD3D9WorldSectorGetUsageFlags(s), 0x10u);
    _vnPluginRegistryDeInitObject(&sectorTKList, s);
    // The memory still belongs to the vector, so the flags can be read after the extension is torn
    // down, and must be zero again.
    EXPECT_EQ(VpD3D9WorldSectorGetUsageFlags(s), 0u);
}
} // namespace

namespace
{
// Long lists take another sort than short ones: both give the comparison's
// order, equal triangles keeping their first order.
TEST_F(WorldInstance, LongAndShortListsSortAsTheComparisonSays)
{
    // A fixed seed repeats the same lists on each run.
    std::mt19937 rng(5);
    for (VnUInt32 triangles : {40u, 5000u})
        for (VnUInt32 range : {30u, 3000u})
        {
            // Names the failing combination in one number: 5000 triangles with range 3000 reads
            // 50003000.
            SCOPED_TRACE(triangles * 10000 + range);
            // Indices up to 30 give many triangles that compare equal, those up to 3000 few.
            std::uniform_int_distribution<int> d(0, static_cast<int>(range));
            std::vector<VnUInt16> list(3 * triangles);
            for (VnUInt16 &i : list)
                i = static_cast<VnUInt16>(d(rng));
            std::vector<std::array<VnUInt16, 3>> want(triangles);
            for (VnUInt32 t = 0; t < triangles; ++t)
                want[t] = {list[3 * t], list[3 * t + 1], list[3 * t + 2]};
            // The expected order comes from the standard library's stable sort driven by the same
            // comparison.
            std::stable_sort(want.begin(), want.end(), [](const auto &a, const auto &b)
                             { return _vpD3D9CompareTriangles(a.data(), b.data()) < 0; });
            _vpD3D9SortTriangles(list.data(), static_cast<VnUInt32>(list.size()));
            for (VnUInt32 t = 0; t < triangles; ++t)
            {
                const std::array<VnUInt16, 3> got = {list[3 * t], list[3 * t + 1], list[3 * t + 2]};
                // Checked through the comparison, so two triangles match when their sorted indices
                // do, whatever their winding.
                ASSERT_EQ(_vpD3D9CompareTriangles(got.data(), want[t].data()), 0) << t;
            }
        }
}
} // namespace
