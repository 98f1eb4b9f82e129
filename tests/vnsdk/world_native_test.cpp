// Native world data (extension 0x510): instanced blocks of a native geometry
// and of a native world's sector written and read back, and corrupt blocks
// refused without leaving anything behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "tests/vnsdk/world_instance_fill.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/native.h"

using namespace worldtest;

namespace
{
// A native world of one sector of `vertices` vertices (no arrays), whose
// sector extension holds `sectorExtension`.
Bytes NativeWorld(VnUInt32 vertices, const Bytes &sectorExtension)
{
    Chunk sector;
    sector.u32(0).u32(0).u32(vertices);
    for (float f : {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f})
        sector.f32(f);
    sector.u32(0).u32(0);
    const Bytes sectorChunk =
        Chunk()
            .chunk(vpCHUNKWORLDSECTOR,
                   Chunk().chunk(vnCHUNKSTRUCT, sector.v).chunk(vnCHUNKEXTENSION, sectorExtension).v)
            .v;
    Chunk st;
    st.u32(1).f32(0).f32(0).f32(0).u32(0).u32(vertices).u32(0).u32(1).u32(0);
    st.u32(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT | vpGEOMETRYNATIVE);
    for (float f : {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f})
        st.f32(f);
    Chunk ls;
    ls.u32(2).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    Chunk list;
    list.chunk(vnCHUNKSTRUCT, ls.v).bytes(MaterialChunk({10, 20, 30, 255})).bytes(MaterialChunk({40, 50, 60, 128}));
    Chunk body;
    body.chunk(vnCHUNKSTRUCT, st.v).chunk(vpCHUNKMATLIST, list.v).bytes(sectorChunk).chunk(vnCHUNKEXTENSION, {});
    return Chunk().chunk(vpCHUNKWORLD, body.v).v;
}

VpWorld *ReadWorld(const Bytes &bytes)
{
    return ReadChunk(bytes, vpCHUNKWORLD, [](VnStream *s) { return VpWorldStreamRead(s); });
}

VpWorldSector *RootOf(VpWorld *w) { return reinterpret_cast<VpWorldSector *>(w->rootSector); }

// Offset of the first 12-byte chunk header of `type` and `length` in `bytes`.
size_t FindChunkHeader(const Bytes &bytes, VnUInt32 type, VnUInt32 length)
{
    const Bytes h = Chunk().u32(type).u32(length).v;
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::equal(h.begin(), h.end(), bytes.begin() + i))
            return i;
    return bytes.size();
}

VnUInt32 Word(const Bytes &b, size_t at)
{
    return VnUInt32(b[at]) | VnUInt32(b[at + 1]) << 8 | VnUInt32(b[at + 2]) << 16 | VnUInt32(b[at + 3]) << 24;
}
void SetWord(Bytes &b, size_t at, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
}

class WorldNative : public D3D9WorldEngine
{
protected:
    void SetUp() override
    {
        D3D9WorldEngine::SetUp();
        second = VpMaterialCreate();
        box = MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, keeperMaterial, second);
        ASSERT_TRUE(box && box->mesh->numMeshes == 2);
        box->preLitLum[3].alpha = 7;
        TheFillSource() = {box, 1};
    }
    void TearDown() override
    {
        VpGeometryDestroy(box);
        VpMaterialDestroy(second);
        D3D9WorldEngine::TearDown();
    }

    // A native geometry holding a block built from the box.
    VpGeometry *NativeGeometry(VnInt32 morphTargets = 1)
    {
        VpGeometry *g = VpGeometryCreate(24, 0, vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT | vpGEOMETRYNATIVE);
        if (!g)
            return nullptr;
        if (morphTargets > 1)
            VpGeometryAddMorphTargets(g, morphTargets - 1);
        VpMaterialListAppendMaterial(&g->matList, keeperMaterial);
        VpMaterialListAppendMaterial(&g->matList, second);
        EXPECT_TRUE(_vpD3D9CreateInstanceData(g, g, 0, &g->repEntry, box->mesh, FillFromSource, 1));
        return g;
    }

    // The block of a geometry chunk's 0x510 extension: its offset and size.
    static size_t NativeAt(const Bytes &file, VnUInt32 size) { return FindChunkHeader(file, vpIDD3D9NATIVEDATA, size); }

    // A native geometry written out and destroyed: the bytes, its block's size
    // and the block's offset (the file's size when the block is missing).
    struct WrittenNative
    {
        Bytes file;
        VnInt32 size = 0;
        size_t at = 0;
    };
    WrittenNative WriteNativeGeometry()
    {
        VpGeometry *g = NativeGeometry();
        if (!g)
        {
            ADD_FAILURE() << "no native geometry";
            return {};
        }
        WrittenNative w;
        w.size = _vpD3D9NativeGeometryStreamGetSize(g, 0, 0);
        w.file = WriteGeometry(g);
        VpGeometryDestroy(g);
        w.at = NativeAt(w.file, static_cast<VnUInt32>(w.size));
        return w;
    }

    VpMaterial *second = nullptr;
    VpGeometry *box = nullptr;
};

void ExpectSameBlock(const VpD3D9InstanceHeader *a, const VpD3D9InstanceHeader *b, bool sameBuffers)
{
    EXPECT_EQ(a->serialNumber, b->serialNumber);
    ASSERT_EQ(a->numMeshes, b->numMeshes);
    EXPECT_EQ(a->primType, b->primType);
    EXPECT_EQ(a->totalNumIndex, b->totalNumIndex);
    EXPECT_EQ(a->totalNumVertex, b->totalNumVertex);
    EXPECT_EQ(IndicesOf(a), IndicesOf(b));
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(a->vertexStream[k].stride, b->vertexStream[k].stride);
        EXPECT_EQ(a->vertexStream[k].elementFlags, b->vertexStream[k].elementFlags);
        EXPECT_EQ(StreamBytes(a, k), StreamBytes(b, k));
        if (sameBuffers)
        {
            EXPECT_EQ(a->vertexStream[k].staticBuffer, b->vertexStream[k].staticBuffer);
        }
    }
    UINT na = 0, nb = 0;
    D3DVERTEXELEMENT9 ea[8], eb[8];
    a->vertexDeclaration->GetDeclaration(ea, &na);
    b->vertexDeclaration->GetDeclaration(eb, &nb);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(ea, eb, sizeof(D3DVERTEXELEMENT9) * na), 0);
    const VpD3D9InstanceMesh *ma = _vpD3D9InstanceMeshes(a), *mb = _vpD3D9InstanceMeshes(b);
    for (VnUInt32 i = 0; i < a->numMeshes; ++i)
    {
        EXPECT_EQ(ma[i].numIndex, mb[i].numIndex);
        EXPECT_EQ(ma[i].minVert, mb[i].minVert);
        EXPECT_EQ(ma[i].vertexAlpha, mb[i].vertexAlpha);
        EXPECT_EQ(ma[i].numVertices, mb[i].numVertices);
        EXPECT_EQ(ma[i].startIndex, mb[i].startIndex);
        EXPECT_EQ(ma[i].numPrimitives, mb[i].numPrimitives);
        EXPECT_EQ(mb[i].vertexShader, nullptr);
    }
}

TEST_F(WorldNative, AGeometryBlockIsWrittenFieldByFieldAndReadBack)
{
    VpGeometry *g = NativeGeometry();
    ASSERT_TRUE(g && g->repEntry);
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(g->repEntry);
    const VnInt32 size = _vpD3D9NativeGeometryStreamGetSize(g, 0, 0);
    const Bytes file = WriteGeometry(g);
    ASSERT_FALSE(file.empty());
    const size_t at = NativeAt(file, static_cast<VnUInt32>(size));
    ASSERT_LT(at, file.size());
    // The struct: platform 9, S = 64 + 36 x 2, the header, two meshes, 3
    // elements, 36 indices, two stream records with 24 x 16 bytes of data
    // behind the first.
    const size_t body = at + 24;
    EXPECT_EQ(Word(file, at + 12), vnCHUNKSTRUCT);
    EXPECT_EQ(Word(file, at + 16), static_cast<VnUInt32>(size) - 12);
    EXPECT_EQ(Word(file, body), 9u);
    EXPECT_EQ(Word(file, body + 4), 64u + 72);
    EXPECT_EQ(Word(file, body + 8 + 4), 2u);    // mesh count
    EXPECT_EQ(Word(file, body + 8 + 8), 1u);    // an index buffer
    EXPECT_EQ(Word(file, body + 8 + 16), 1u);   // stream 0 has a buffer
    EXPECT_EQ(Word(file, body + 8 + 24), 16u);  // its stride
    EXPECT_EQ(Word(file, body + 8 + 28), 10u | 1u << 16);  // flags, static
    EXPECT_EQ(Word(file, body + 8 + 32), 0u);   // stream 1 has none
    EXPECT_EQ(Word(file, body + 8 + 56), 36u);  // indices
    EXPECT_EQ(Word(file, body + 8 + 60), 24u);  // vertices
    EXPECT_EQ(Word(file, body + 8 + 64 + 8), 0u);       // mesh 0: material 0
    EXPECT_EQ(Word(file, body + 8 + 64 + 36 + 8), 1u);  // mesh 1: material 1
    EXPECT_EQ(Word(file, body + 8 + 64 + 72), 3u);      // elements
    EXPECT_EQ(static_cast<VnUInt32>(size), 12 + 4 + 4 + 136 + 4 + 3 * 8 + 72 + 16 + 24 * 16 + 16u);

    VpGeometry *back = ReadGeometry(file);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->repEntry);
    const VpD3D9InstanceHeader *b = _vpD3D9InstanceHeaderOf(back->repEntry);
    ExpectSameBlock(h, b, true);
    EXPECT_EQ(_vpD3D9InstanceMeshes(b)[0].material, VpMaterialListGetMaterial(&back->matList, 0));
    EXPECT_EQ(_vpD3D9InstanceMeshes(b)[1].material, VpMaterialListGetMaterial(&back->matList, 1));
    EXPECT_EQ(b->useOffsets, 0u);
    // Read into a buffer of its own, at its own offset.
    EXPECT_EQ(_vpD3D9InstanceMeshes(b)[1].baseIndex,
              b->vertexStream[0].offset / 16 + _vpD3D9InstanceMeshes(b)[1].minVert);
    VpGeometryDestroy(back);
    VpGeometryDestroy(g);
    // Read and written again: the same chunk (its static space now lies
    // where the first block's did).
    VpGeometry *again = ReadGeometry(file);
    ASSERT_TRUE(again);
    const Bytes rewritten = WriteGeometry(again);
    const size_t at2 = NativeAt(rewritten, static_cast<VnUInt32>(size));
    ASSERT_LT(at2, rewritten.size());
    EXPECT_TRUE(std::equal(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at) + 12 + size,
                           rewritten.begin() + static_cast<ptrdiff_t>(at2)));
    VpGeometryDestroy(again);
}

// A morphing native geometry keeps its vertex data in static space: nothing
// could write it again after a device reset empties dynamic buffers.
TEST_F(WorldNative, TwoStreamsOfAMorphingGeometrySurviveADeviceReset)
{
    TheFillSource().streams = 2;
    VpGeometry *g = NativeGeometry(2);
    ASSERT_TRUE(g && g->repEntry);
    const Bytes file = WriteGeometry(g);
    VpGeometry *back = ReadGeometry(file);
    ASSERT_TRUE(back && back->repEntry);
    const VpD3D9InstanceHeader *b = _vpD3D9InstanceHeaderOf(back->repEntry);
    ExpectSameBlock(_vpD3D9InstanceHeaderOf(g->repEntry), b, true);
    for (const VpD3D9VertexStream &s : b->vertexStream)
        EXPECT_EQ(s.staticBuffer, 1);
    // Two streams: bound at their offsets (the default device has them),
    // base vertices the meshes' first vertices.
    EXPECT_EQ(b->useOffsets, 1u);
    EXPECT_EQ(_vpD3D9InstanceMeshes(b)[1].baseIndex, _vpD3D9InstanceMeshes(b)[1].minVert);
    const Bytes before[2] = {StreamBytes(b, 0), StreamBytes(b, 1)};
    ASSERT_TRUE(_vnD3D9DeviceReset());
    EXPECT_EQ(StreamBytes(b, 0), before[0]);
    EXPECT_EQ(StreamBytes(b, 1), before[1]);
    VpGeometryDestroy(back);
    VpGeometryDestroy(g);
}

TEST_F(WorldNative, OnlyNativeGeometriesWithABlockWriteIt)
{
    EXPECT_EQ(_vpD3D9NativeGeometryStreamGetSize(box, 0, 0), 0);  // not native
    VpGeometry *g = VpGeometryCreate(3, 0, vpGEOMETRYPOSITIONS | vpGEOMETRYNATIVE);
    ASSERT_TRUE(g);
    EXPECT_EQ(_vpD3D9NativeGeometryStreamGetSize(g, 0, 0), 0);  // no block
    const Bytes file = WriteGeometry(g);
    EXPECT_EQ(NativeAt(file, 0), file.size());
    VpGeometryDestroy(g);
}

// Each corruption of a written block refuses the geometry, and nothing it
// made stays alive.
TEST_F(WorldNative, CorruptBlocksAreRefusedAndLeaveNothing)
{
    const auto [file, size, at] = WriteNativeGeometry();
    ASSERT_LT(at, file.size());
    const size_t body = at + 24, head = body + 8, mesh0 = head + 64, mesh1 = mesh0 + 36, elements = mesh1 + 36;
    const size_t indices = elements + 4 + 3 * 8, stream0 = indices + 72;
    struct Case
    {
        const char *what;
        size_t at;
        VnUInt32 value;
        VnInt32 code;  // 0: refused without a code
    } cases[] = {
        {"platform", body, 8, 0},
        {"struct version", at + 20, _vnStreamEncodeVersion(0x33000, 0xFFFF), static_cast<VnInt32>(0x80000004u)},
        {"record size", body + 4, 64 + 36, vnERRORARGRANGE},
        {"mesh count", head + 4, 3, vnERRORARGRANGE},
        {"21 elements", elements, 21, vnERRORARGRANGE},
        {"no end marker", elements + 4 + 2 * 8, 0x00000000, vnERRORARGRANGE},
        {"element past the stride", elements + 4 + 8, 14u << 16, vnERRORARGRANGE},
        {"start index past the buffer", mesh1 + 28, 20, vnERRORARGRANGE},
        {"vertices past the buffer", mesh1 + 24, 13, vnERRORARGRANGE},
        {"primitives past the indices", mesh0 + 32, 7, vnERRORARGRANGE},
        {"an index past its mesh", indices, 12, vnERRORARGRANGE},
        {"no stream with data", stream0, 0, 0},
        {"a stream of stride 0", stream0 + 8, 0, vnERRORARGRANGE},
        {"more vertex data than the chunk", stream0 + 8, 32, vnERRORSHORTREAD},
        {"a stride the device cannot bind", stream0 + 8, 256, vnERRORARGRANGE},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bad = file;
        if (c.at == indices)
            bad[c.at] = static_cast<VnUInt8>(c.value), bad[c.at + 1] = 0;
        else
            SetWord(bad, c.at, c.value);
        coretest::TakeError();
        const long live = Live();
        EXPECT_EQ(ReadGeometry(bad), nullptr);
        EXPECT_EQ(Live(), live);
        const VnError e = coretest::TakeError();
        if (c.code)
        {
            EXPECT_EQ(e.errorCode, c.code);
        }
    }
}

TEST_F(WorldNative, TruncatedBlocksAndFailedAllocationsLeaveNothing)
{
    const auto [file, size, at] = WriteNativeGeometry();
    ASSERT_LT(at, file.size());
    // Warm the caches a successful read fills (declarations, vertex space).
    VpGeometryDestroy(ReadGeometry(file));
    const long live = Live();
    for (size_t cut = at + 12; cut < at + 12 + static_cast<size_t>(size); cut += 3)
    {
        SCOPED_TRACE(cut);
        const Bytes part(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
        ASSERT_EQ(ReadGeometry(part), nullptr);
        ASSERT_EQ(Live(), live);
    }
    coretest::TakeError();
    for (long n = 0;; ++n)
    {
        FailAllocation(n);
        VpGeometry *back = ReadGeometry(file);
        const bool reached = FailureReached();
        FailAllocation(-1);
        if (back)
        {
            EXPECT_FALSE(reached) << n;
            VpGeometryDestroy(back);
            break;
        }
        ASSERT_EQ(Live(), live) << n;
    }
    coretest::TakeError();
}

// A native world's sector: written through the world it lies in, read back
// with its materials taken from the world's list.
TEST_F(WorldNative, ASectorBlockRoundTripsThroughItsWorld)
{
    VpWorld *w = ReadWorld(NativeWorld(24, {}));
    ASSERT_TRUE(w);
    VpWorldSector *s = RootOf(w);
    ASSERT_EQ(s->repEntry, nullptr);
    EXPECT_EQ(_vpD3D9NativeWorldSectorStreamGetSize(s, 0, 0), 0);
    // The box's meshes on the world's two materials.
    VpMeshHeader *mh = _vpMeshHeaderAllocate(vpMESHHEADERTRILIST, 2, box->mesh->totalIndicesInMesh);
    VpMesh *dst = VpMeshHeaderGetMeshes(mh);
    const VpMesh *src = VpMeshHeaderGetMeshes(box->mesh);
    VnUInt16 *cursor = reinterpret_cast<VnUInt16 *>(dst + 2);
    for (int i = 0; i < 2; ++i)
    {
        dst[i] = {cursor, src[i].numIndices, VpMaterialListGetMaterial(&w->matList, 1 - i)};
        std::copy(src[i].indices, src[i].indices + src[i].numIndices, cursor);
        cursor += src[i].numIndices;
    }
    ASSERT_TRUE(_vpD3D9CreateInstanceData(s, s, vpD3D9KINDWORLDSECTOR, &s->repEntry, mh, FillFromSource, 1));
    VpMeshHeaderDestroy(mh);
    const Bytes body = Written([s](VnStream *st) { return _vpD3D9NativeWorldSectorStreamWrite(st, 0, s, 0, 0) != nullptr; });
    ASSERT_EQ(static_cast<VnInt32>(body.size()), _vpD3D9NativeWorldSectorStreamGetSize(s, 0, 0));
    EXPECT_EQ(Word(body, 12 + 8 + 64 + 8), 1u);  // mesh 0 on the world's material 1
    VpWorldDestroy(w);

    const Bytes file = NativeWorld(24, Chunk().chunk(vpIDD3D9NATIVEDATA, body).v);
    VpWorld *back = ReadWorld(file);
    ASSERT_TRUE(back);
    VpWorldSector *t = RootOf(back);
    ASSERT_TRUE(t->repEntry);
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(t->repEntry);
    EXPECT_EQ(_vpD3D9InstanceMeshes(h)[0].material, VpMaterialListGetMaterial(&back->matList, 1));
    EXPECT_EQ(_vpD3D9InstanceMeshes(h)[1].material, VpMaterialListGetMaterial(&back->matList, 0));
    const Bytes data = StreamBytes(h, 0);
    ASSERT_EQ(data.size(), 24u * 16);
    EXPECT_EQ(std::memcmp(data.data() + 16 * 5, &box->morphTarget[0].verts[5], 12), 0);
    // Written again: the same bytes.
    EXPECT_EQ(Written([t](VnStream *st) { return _vpD3D9NativeWorldSectorStreamWrite(st, 0, t, 0, 0) != nullptr; }),
              body);
    VpWorldDestroy(back);

    // A material index outside the world's list refuses the world.
    Bytes bad = body;
    SetWord(bad, 12 + 8 + 64 + 8, 2);
    const long live = Live();
    EXPECT_EQ(ReadWorld(NativeWorld(24, Chunk().chunk(vpIDD3D9NATIVEDATA, bad).v)), nullptr);
    EXPECT_EQ(Live(), live);
    // So does a wrong platform, and a short chunk.
    bad = body;
    SetWord(bad, 12, 1);
    EXPECT_EQ(ReadWorld(NativeWorld(24, Chunk().chunk(vpIDD3D9NATIVEDATA, bad).v)), nullptr);
    EXPECT_EQ(Live(), live);
    bad.assign(body.begin(), body.begin() + 100);
    EXPECT_EQ(ReadWorld(NativeWorld(24, Chunk().chunk(vpIDD3D9NATIVEDATA, bad).v)), nullptr);
    EXPECT_EQ(Live(), live);
    coretest::TakeError();
}
} // namespace
