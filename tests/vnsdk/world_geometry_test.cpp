// Geometries: creation formats, reference counts, morph targets, locking and
// transforming, and the geometry chunk, its exact bytes, its round trip and
// the corrupt chunks the reader refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/world/vperror.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// Fixture for tests that compare geometry built through the API with chunks assembled by hand in
// HandGeometry. Box supplies a finished geometry with two materials, and the chunk tests then send
// bytes through WriteGeometry and ReadGeometry. Several tests also take Live() before and after,
// so a reference or block left over in one path fails the test.
class WorldGeometry : public worldtest::WorldEngine
{
protected:
    // The caller owns the one reference returned and must drop it with VpMaterialDestroy, as Box
    // does once the list has its own.
    VpMaterial *Material(VnRGBA colour)
    {
        VpMaterial *m = VpMaterialCreate();
        VpMaterialSetColor(m, &colour);
        return m;
    }
    // A box whose list holds two fresh materials; the test's references are
    // handed to the list.
    VpGeometry *Box(VnUInt32 format)
    {
        VpMaterial *a = Material({200, 10, 10, 255});
        VpMaterial *b = Material({10, 200, 10, 255});
        VpGeometry *g = worldtest::MakeBox(format, a, b);
        // Dropping both references here leaves the material list as their owner, so a single
        // VpGeometryDestroy by the test releases the materials too and the Live() comparisons come
        // out even.
        VpMaterialDestroy(a);
        VpMaterialDestroy(b);
        return g;
    }
};

// The parts of a geometry chunk, built by hand.
struct HandGeometry
{
    // The two presence words are stored apart from the vectors and written as they stand, so a
    // case can announce normals it has no flag for, or deny positions whose floats still follow.
    struct Morph
    {
        float sphere[4] = {0, 0, 0, 0};
        VnUInt32 hasPositions = 1;
        VnUInt32 hasNormals = 0;
        std::vector<float> positions;
        std::vector<float> normals;
    };
    // Goes into the headers of both struct chunks. The value 0x34000 also makes Struct() write
    // three extra floats after the counts.
    VnUInt32 version = vnLIBRARYVERSION;
    VnUInt32 format = 0;
    // The counts are not taken from the vectors below. A valid chunk needs them kept in step by
    // hand; a corrupt one sets a count alone, such as 100000 morph targets with only one written.
    VnInt32 numTriangles = 1;
    VnInt32 numVertices = 3;
    VnInt32 numMorphTargets = 1;
    std::vector<VnRGBA> prelit;
    std::vector<std::vector<float>> sets;
    // Each entry is three vertex indices followed by the material index.
    std::vector<std::array<VnUInt16, 4>> triangles = {{0, 1, 2, 0}};
    std::vector<Morph> morphs = {Morph{{0, 0, 0, 0}, 1, 0, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}};
    // An entry of -1 stands for a material chunk that follows the list's struct. Zero or more
    // refers to an entry already read, so a first entry of 0 points at nothing yet and is refused.
    std::vector<VnInt32> listIndices = {-1};
    std::vector<Bytes> materials = {worldtest::MaterialChunk({1, 2, 3, 255})};
    Bytes extension;

    // Lays out the geometry struct in file order: format and three counts, the old surface floats
    // if the version asks for them, prelit colours, texture sets, triangles, then each morph
    // target. The byte offsets computed in the tests depend on this order.
    Bytes Struct() const
    {
        Chunk s;
        s.u32(format).u32(static_cast<VnUInt32>(numTriangles)).u32(static_cast<VnUInt32>(numVertices));
        s.u32(static_cast<VnUInt32>(numMorphTargets));
        if (version == 0x34000)
            s.f32(1).f32(2).f32(3);
        for (const VnRGBA &c : prelit)
            s.u8(c.red).u8(c.green).u8(c.blue).u8(c.alpha);
        for (const auto &set : sets)
            for (float f : set)
                s.f32(f);
        // Two 16-bit values share each word, the first in the high half. Triangle {2, 0, 1} with
        // material 0 becomes 0x00020000 and 0x00010000. The cast comes before the shift so that it
        // is done unsigned.
        for (const auto &t : triangles)
            s.u32(VnUInt32(t[0]) << 16 | t[1]).u32(VnUInt32(t[2]) << 16 | t[3]);
        for (const Morph &m : morphs)
        {
            s.f32(m.sphere[0]).f32(m.sphere[1]).f32(m.sphere[2]).f32(m.sphere[3]);
            s.u32(m.hasPositions).u32(m.hasNormals);
            for (float f : m.positions)
                s.f32(f);
            for (float f : m.normals)
                s.f32(f);
        }
        return s.v;
    }
    Bytes List() const
    {
        // The count word is the number of indices, not of material chunks, so the two can be made
        // to disagree. The materials follow the struct as chunks of their own inside the list.
        Chunk s;
        s.u32(static_cast<VnUInt32>(listIndices.size()));
        for (VnInt32 i : listIndices)
            s.u32(static_cast<VnUInt32>(i));
        Chunk body;
        body.chunk(vnCHUNKSTRUCT, s.v, version);
        for (const Bytes &m : materials)
            body.bytes(m);
        return body.v;
    }
    Bytes Build() const
    {
        // The extension comes last and is written even when empty. One test finds the bin-mesh
        // sub-chunk by counting back from the end of the built bytes, which works only while
        // nothing follows it.
        Chunk body;
        body.chunk(vnCHUNKSTRUCT, Struct(), version).chunk(vpCHUNKMATLIST, List()).chunk(vnCHUNKEXTENSION, extension);
        return Chunk().chunk(vpCHUNKGEOMETRY, body.v).v;
    }
};

// A bin-mesh sub-chunk: header words, then per mesh its count, material and
// indices.
Bytes BinMesh(VnUInt32 flags, VnUInt32 total, const std::vector<std::pair<VnUInt32, std::vector<VnUInt32>>> &meshes,
              VnUInt32 announcedMeshes = 0xFFFFFFFFu)
{
    Chunk s;
    // The default 0xFFFFFFFF means "use the real number of meshes"; any other value is written as
    // given, so a header can promise 40 meshes and deliver one.
    s.u32(flags).u32(announcedMeshes != 0xFFFFFFFFu ? announcedMeshes : static_cast<VnUInt32>(meshes.size()));
    s.u32(total);
    for (const auto &m : meshes)
    {
        s.u32(static_cast<VnUInt32>(m.second.size())).u32(m.first);
        for (VnUInt32 i : m.second)
            s.u32(i);
    }
    return Chunk().chunk(vpIDBINMESHPLUGIN, s.v).v;
}

// Bits 16 to 23 of the format give the number of texture sets and win over the flags when not
// zero: 0x00030004 asks for three sets, and its one-set flag 0x04 is replaced by 0x80. With a zero
// count, 0x04 means one set and 0x80 two. The count itself does not stay in the flags, while the
// top byte does.
TEST_F(WorldGeometry, CreateDerivesTextureSetsAndFlagsFromTheFormat)
{
    struct Case
    {
        VnUInt32 format;
        VnInt32 sets;
        VnUInt32 flags;
    };
    const Case cases[] = {
        {0x00, 0, 0x00},
        {0x04, 1, 0x04},
        {0x80, 2, 0x80},
        {0x00030004, 3, 0x80},
        {0x00010080, 1, 0x04},
        {0x00080000, 8, 0x80},
        {0x0100007F, 1, 0x0100007F},
        {0x02000001, 0, 0x02000001},
    };
    for (const Case &c : cases)
    {
        VpGeometry *g = VpGeometryCreate(4, 2, c.format);
        ASSERT_NE(g, nullptr) << std::hex << c.format;
        EXPECT_EQ(g->numTexCoordSets, c.sets) << std::hex << c.format;
        EXPECT_EQ(g->flags, c.flags) << std::hex << c.format;
        EXPECT_EQ(g->numMorphTargets, 1);
        EXPECT_EQ(g->refCount, 1);
        // A native geometry keeps its counts and its morph target but gets no triangle, vertex or
        // texture arrays, so code must test for null before it walks them.
        const bool native = c.format & vpGEOMETRYNATIVE;
        EXPECT_EQ(g->triangles == nullptr, native);
        EXPECT_EQ(g->morphTarget[0].verts == nullptr, native);
        for (int s = 0; s < vpMAXTEXCOORDSETS; ++s)
            EXPECT_EQ(g->texCoords[s] != nullptr, !native && s < c.sets);
        if (!native)
        {
            // 0xFFFF marks a triangle that has no material yet. It is not a usable index, and the
            // chunk reader refuses it as well.
            EXPECT_EQ(g->triangles[1].matIndex, 0xFFFF);
        }
        VpGeometryDestroy(g);
    }
}

TEST_F(WorldGeometry, CreateRefusesCountsItCannotHold)
{
    const long before = Live();
    // One past the limit: 0xFFFF vertices are accepted at the end of this test, 0x10000 are not.
    EXPECT_EQ(VpGeometryCreate(0x10000, 1, 0), nullptr);
    // Taking the error also clears it, which lets the check after the two negative counts see that
    // they recorded nothing.
    VnError e = coretest::TakeError();
    EXPECT_EQ(e.pluginID, vpERRORSOURCEWORLD);
    EXPECT_EQ(e.errorCode, vpERRORTOOMANYVERTICES);
    EXPECT_EQ(VpGeometryCreate(-1, 1, 0), nullptr);
    EXPECT_EQ(VpGeometryCreate(1, -1, 0), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORCORE);  // nothing recorded
    // Nine sets in the count bits, one more than the eight the creation test accepts.
    EXPECT_EQ(VpGeometryCreate(3, 1, 0x00090000), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORARGRANGE);
    EXPECT_EQ(Live(), before);
    VpGeometry *g = VpGeometryCreate(0xFFFF, 1, 0);
    ASSERT_NE(g, nullptr);
    VpGeometryDestroy(g);
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldGeometry, SharedGeometrySurvivesUntilTheLastRelease)
{
    const long before = Live();
    VpGeometry *g = Box(vpGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    // The count goes from 1 to 3, so the first two destroy calls only lower it and the geometry
    // keeps its mesh header. The third call frees everything.
    VpGeometryAddRef(g);
    VpGeometryAddRef(g);
    VpGeometryDestroy(g);
    EXPECT_EQ(g->refCount, 2);
    VpGeometryDestroy(g);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_NE(g->mesh, nullptr);
    VpGeometryDestroy(g);
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldGeometry, AddedMorphTargetsKeepTheFirstTargetsData)
{
    VpGeometry *g = Box(vpGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    // Copies, not pointers: adding targets may move the block that holds the arrays, so the old
    // addresses must not be read afterwards.
    std::vector<VnV3d> positions(g->morphTarget[0].verts, g->morphTarget[0].verts + 24);
    std::vector<VnV3d> normals(g->morphTarget[0].normals, g->morphTarget[0].normals + 24);
    const VnSphere sphere = g->morphTarget[0].boundingSphere;
    // The return value is the index of the first target added. One target exists, so adding two
    // returns 1, and adding one more returns 3.
    EXPECT_EQ(VpGeometryAddMorphTargets(g, 2), 1);
    EXPECT_EQ(VpGeometryAddMorphTargets(g, 1), 3);
    ASSERT_EQ(g->numMorphTargets, 4);
    const VpMorphTarget &first = g->morphTarget[0];
    EXPECT_EQ(std::memcmp(first.verts, positions.data(), 24 * sizeof(VnV3d)), 0);
    EXPECT_EQ(std::memcmp(first.normals, normals.data(), 24 * sizeof(VnV3d)), 0);
    EXPECT_EQ(first.boundingSphere.radius, sphere.radius);
    for (int i = 0; i < 4; ++i)
    {
        const VpMorphTarget &t = g->morphTarget[i];
        EXPECT_EQ(t.parentGeom, g);
        // The arrays of all targets lie end to end: 24 positions, 24 normals, then the next
        // target's positions. The pointers must be set anew for every target after the block
        // grows, not just for the added ones.
        EXPECT_EQ(t.normals, t.verts + 24) << i;
        if (i > 0)
        {
            EXPECT_EQ(t.verts, g->morphTarget[i - 1].normals + 24) << i;
            EXPECT_EQ(t.boundingSphere.radius, 0.0f);
        }
    }
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, LockingTrianglesDropsTheMeshHeaderAndUnlockRebuildsIt)
{
    VpGeometry *g = Box(0);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mesh, nullptr);
    // Moving vertices does not change which triangles use which material, so this lock keeps the
    // mesh header. The polygon lock below has to drop it.
    VpGeometryLock(g, vpGEOMETRYLOCKVERTICES);
    EXPECT_NE(g->mesh, nullptr);
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(g->mesh, nullptr);
    EXPECT_EQ(g->lockedSinceLastInst, vpGEOMETRYLOCKVERTICES | vpGEOMETRYLOCKPOLYGONS);
    ASSERT_EQ(VpGeometryUnlock(g), g);
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_EQ(g->mesh->numMeshes, 2);
    // Twelve triangles of three indices give 36, split into one mesh for each of the two
    // materials.
    EXPECT_EQ(g->mesh->totalIndicesInMesh, 36u);
    // Unlocking does not clear these bits; they go on recording what has changed.
    EXPECT_EQ(g->lockedSinceLastInst, vpGEOMETRYLOCKVERTICES | vpGEOMETRYLOCKPOLYGONS);
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, UnlockRefusesAMaterialIndexOutsideTheList)
{
    VpGeometry *g = Box(0);
    ASSERT_NE(g, nullptr);
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    // The list holds two materials, so 1 is the last valid index and 2 is the first one outside.
    g->triangles[5].matIndex = 2;
    EXPECT_EQ(VpGeometryUnlock(g), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORARGRANGE);
    // A refused unlock leaves the geometry repairable: once the index is corrected, the same call
    // succeeds without a new lock.
    g->triangles[5].matIndex = 1;
    EXPECT_EQ(VpGeometryUnlock(g), g);
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, TransformMovesPointsTurnsNormalsAndRecomputesTheSphere)
{
    VpGeometry *g = Box(vpGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d scale = {2, 2, 2};
    const VnV3d axis = {0, 0, 1};
    const VnV3d move = {10, 0, 0};
    // The order matters. Replacing starts the matrix afresh, and each later step applies after
    // those before it. A translation placed first would itself be doubled and turned, and the box
    // would not end up centred on x = 10.
    VnMatrixScale(&m, &scale, vnCOMBINEREPLACE);
    VnMatrixRotate(&m, &axis, 90, vnCOMBINEPOSTCONCAT);
    VnMatrixTranslate(&m, &move, vnCOMBINEPOSTCONCAT);
    const VnV3d corner = g->morphTarget[0].verts[0];
    ASSERT_EQ(VpGeometryTransform(g, &m), g);
    const VnV3d moved = g->morphTarget[0].verts[0];
    // (x, y, z) scaled by 2, turned 90 degrees about z, moved along x.
    EXPECT_NEAR(moved.x, -2 * corner.y + 10, 1e-4);
    EXPECT_NEAR(moved.y, 2 * corner.x, 1e-4);
    EXPECT_NEAR(moved.z, 2 * corner.z, 1e-4);
    // The matrix doubles lengths, yet the normal must come out with length 1: it is turned and not
    // scaled.
    const VnV3d n = g->morphTarget[0].normals[0];  // (1, 0, 0) before
    EXPECT_NEAR(n.x, 0, 1e-3);
    EXPECT_NEAR(n.y, 1, 1e-3);
    EXPECT_NEAR(n.z, 0, 1e-3);
    const VnSphere &s = g->morphTarget[0].boundingSphere;
    EXPECT_NEAR(s.center.x, 10, 1e-4);
    EXPECT_NEAR(s.center.y, 0, 1e-4);
    // Corners one unit from the centre on each axis give a radius of sqrt(3), about 1.7321, and
    // the 1.001 margin makes it 1.7338. The tolerance of 0.001 is narrower than the margin, so a
    // sphere without it fails.
    EXPECT_NEAR(s.radius, std::sqrt(3.0f) * 1.001f, 1e-3);
    EXPECT_EQ(g->lockedSinceLastInst & 6, 6);
    EXPECT_NE(g->mesh, nullptr);
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, WrittenChunkMatchesTheLayoutByteForByte)
{
    VpGeometry *g = VpGeometryCreate(3, 1, vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED);
    ASSERT_NE(g, nullptr);
    VpMaterial *m = VpMaterialCreate();
    const VnRGBA colour = {1, 2, 3, 255};
    VpMaterialSetColor(m, &colour);
    // The list takes its own reference, so the test can drop its own on the next line.
    VpMaterialListAppendMaterial(&g->matList, m);
    VpMaterialDestroy(m);
    VpMorphTarget *t = g->morphTarget;
    const VnV3d p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
    {
        t->verts[i] = p[i];
        t->normals[i] = {0, 0, 1};
        g->preLitLum[i] = {static_cast<VnUInt8>(i), 0x80, 0x40, 0xFF};
        g->texCoords[0][i] = {0.25f * i, 0.5f};
    }
    // Set by hand because filling the vertex arrays does not update it. The writer must store
    // these numbers unchanged.
    t->boundingSphere = {{0.5f, 0.5f, 0}, 0.75f};
    g->triangles[0] = {{2, 0, 1}, 0};
    // Unlocking builds the mesh header from the triangle. The chunk expected below has a bin-mesh
    // extension, so this has to come before the write.
    ASSERT_EQ(VpGeometryUnlock(g), g);

    HandGeometry h;
    // The writer puts the texture set count back into bits 16 to 23, so one set adds 0x00010000 to
    // the flags.
    h.format = 0x00010000 | vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED;
    h.prelit = {{0, 0x80, 0x40, 0xFF}, {1, 0x80, 0x40, 0xFF}, {2, 0x80, 0x40, 0xFF}};
    h.sets = {{0, 0.5f, 0.25f, 0.5f, 0.5f, 0.5f}};
    h.triangles = {{2, 0, 1, 0}};
    h.morphs = {HandGeometry::Morph{{0.5f, 0.5f, 0, 0.75f}, 1, 1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}}};
    // Flags 0, three indices in total, and one mesh with material 0 whose indices keep the
    // triangle's order 2, 0, 1.
    h.extension = BinMesh(0, 3, {{0, {2, 0, 1}}});
    const Bytes expected = h.Build();
    const Bytes written = worldtest::WriteGeometry(g);
    EXPECT_EQ(written, expected);
    // The stream size leaves out the geometry chunk's own 12-byte header.
    EXPECT_EQ(VpGeometryStreamGetSize(g) + 12, written.size());
    // The triangle's words in the file: (v0 << 16 | v1), (v2 << 16 | material).
    const size_t at = 24 + 16 + 12 + 24;
    ASSERT_GE(written.size(), at + 8);
    const VnUInt8 triangle[8] = {0, 0, 2, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(written.data() + at, triangle, 8), 0);
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, ReadAndWrittenAgainIsByteIdentical)
{
    struct Case
    {
        const char *what;
        VnUInt32 format;
        VnInt32 extraMorphs;
    };
    const Case cases[] = {
        {"plain lists", 0, 0},
        {"strips, prelit, normals, one set", vpGEOMETRYTRISTRIP | vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | 0x04, 0},
        {"two sets and three morph targets", vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED2, 2},
        {"eight sets, lit", 0x00080000 | vpGEOMETRYLIGHT | vpGEOMETRYMODULATEMATERIALCOLOR | vpGEOMETRYPOSITIONS, 1},
    };
    for (const Case &c : cases)
    {
        VpGeometry *g = Box(c.format);
        ASSERT_NE(g, nullptr) << c.what;
        if (c.extraMorphs)
        {
            ASSERT_EQ(VpGeometryAddMorphTargets(g, c.extraMorphs), 1);
            for (VnInt32 k = 1; k <= c.extraMorphs; ++k)
                for (int v = 0; v < 24; ++v)
                {
                    // The values differ by target and by vertex, so a swapped target or a shifted
                    // array shows up in the comparison.
                    g->morphTarget[k].verts[v] = {static_cast<float>(k), static_cast<float>(v), 0.5f};
                    if (g->morphTarget[k].normals)
                        g->morphTarget[k].normals[v] = {0, 1, 0};
                }
        }
        const Bytes first = worldtest::WriteGeometry(g);
        ASSERT_FALSE(first.empty()) << c.what;
        // Taken while the source geometry is alive, so the count must return to this value once
        // only the copy is destroyed.
        const long before = Live();
        VpGeometry *read = worldtest::ReadGeometry(first);
        ASSERT_NE(read, nullptr) << c.what;
        EXPECT_EQ(worldtest::WriteGeometry(read), first) << c.what;
        EXPECT_EQ(read->flags, g->flags) << c.what;
        EXPECT_EQ(read->numTexCoordSets, g->numTexCoordSets) << c.what;
        EXPECT_EQ(read->numMorphTargets, g->numMorphTargets) << c.what;
        EXPECT_EQ(read->matList.numMaterials, 2) << c.what;
        int visited = 0;
        VpGeometryForAllMaterials(
            read, [](VpMaterial *, void *data) -> VpMaterial * { ++*static_cast<int *>(data); return nullptr; }, &visited);
        EXPECT_EQ(visited, 1) << c.what;  // stops at the first null
        EXPECT_EQ(std::memcmp(read->triangles, g->triangles, 12 * sizeof(VpTriangle)), 0) << c.what;
        ASSERT_NE(read->mesh, nullptr);
        EXPECT_EQ(read->mesh->flags, g->mesh->flags) << c.what;
        VpGeometryDestroy(read);
        EXPECT_EQ(Live(), before) << c.what;
        VpGeometryDestroy(g);
    }
}

TEST_F(WorldGeometry, OldChunkCarriesSurfacePropertiesBeforeTheArrays)
{
    HandGeometry h;
    // This version puts 1, 2, 3 between the counts and the arrays. A reader that did not skip them
    // would take 1 as the first u, where 0.5 is expected.
    h.version = 0x34000;
    h.format = vpGEOMETRYTEXTURED;
    h.sets = {{0.5f, 0.25f, 1, 0, 0, 1}};
    h.triangles = {{0, 2, 1, 0}};
    VpGeometry *g = worldtest::ReadGeometry(h.Build());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numTexCoordSets, 1);
    EXPECT_EQ(g->texCoords[0][0].u, 0.5f);
    EXPECT_EQ(g->texCoords[0][2].v, 1.0f);
    EXPECT_EQ(g->triangles[0].vertIndex[1], 2);
    EXPECT_EQ(g->morphTarget[0].verts[1].x, 1.0f);
    // The chunk carries no bin-mesh data, so the reader has to build the header from the triangles
    // itself.
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_EQ(g->mesh->numMeshes, 1);
    VpGeometryDestroy(g);
}

TEST_F(WorldGeometry, CorruptChunksAreRefusedAndLeaveNothingBehind)
{
    struct Case
    {
        const char *what;
        void (*change)(HandGeometry &);
        VnInt32 code;
    };
    // A case keeps counts and arrays in step unless their mismatch is what it tests, so that the
    // intended check is the one that refuses. For bin-mesh counts below the total, the sub-chunk
    // announces 4 indices and holds 3; four zero bytes are added and its length raised by 4, so it
    // is not refused for being short.
    const Case cases[] = {
        {"normals without the normals flag", [](HandGeometry &h) { h.morphs[0].hasNormals = 1; h.morphs[0].normals = h.morphs[0].positions; },
         vnERRORARGRANGE},
        {"positions in a native geometry",
         [](HandGeometry &h) { h.format = vpGEOMETRYNATIVE; h.triangles.clear(); },
         vnERRORARGRANGE},
        {"no positions with vertices", [](HandGeometry &h) { h.morphs[0].hasPositions = 0; h.morphs[0].positions.clear(); h.morphs[0].positions.resize(9); },
         vnERRORARGRANGE},
        {"material index past the list", [](HandGeometry &h) { h.triangles[0][3] = 1; }, vnERRORARGRANGE},
        {"material index 0xFFFF", [](HandGeometry &h) { h.triangles[0][3] = 0xFFFF; }, vnERRORARGRANGE},
        {"triangles but no materials", [](HandGeometry &h) { h.listIndices.clear(); h.materials.clear(); },
         vnERRORARGRANGE},
        {"nine texture sets",
         [](HandGeometry &h) { h.format = 0x00090000; h.sets.assign(9, std::vector<float>(6, 0.0f)); },
         vnERRORARGRANGE},
        {"vertex index at the vertex count", [](HandGeometry &h) { h.triangles[0][1] = 3; }, vnERRORARGRANGE},
        {"negative triangle count", [](HandGeometry &h) { h.numTriangles = -1; }, vnERRORARGRANGE},
        {"negative vertex count", [](HandGeometry &h) { h.numVertices = -3; }, vnERRORARGRANGE},
        {"no morph target", [](HandGeometry &h) { h.numMorphTargets = 0; }, vnERRORARGRANGE},
        {"triangles without vertices", [](HandGeometry &h) { h.numVertices = 0; h.morphs[0].positions.clear(); },
         vnERRORARGRANGE},
        {"more morph targets than the struct holds", [](HandGeometry &h) { h.numMorphTargets = 100000; },
         vnERRORSHORTREAD},
        {"more triangles than the struct holds", [](HandGeometry &h) { h.numTriangles = 0x10000000; },
         vnERRORSHORTREAD},
        {"vertex count of 0x10000",
         [](HandGeometry &h) { h.numVertices = 0x10000; h.morphs[0].positions.resize(3 * 0x10000); },
         vpERRORTOOMANYVERTICES},
        {"forward material reference", [](HandGeometry &h) { h.listIndices = {0}; h.materials.clear(); },
         vnERRORARGRANGE},
        {"negative material count", [](HandGeometry &h) { h.listIndices.clear(); h.materials.clear(); h.triangles.clear(); h.numTriangles = 0; },
         vnERRORARGRANGE},
        {"bin-mesh material past the list", [](HandGeometry &h) { h.extension = BinMesh(0, 3, {{1, {0, 1, 2}}}); },
         vnERRORARGRANGE},
        {"bin-mesh counts above the total", [](HandGeometry &h) { h.extension = BinMesh(0, 3, {{0, {0, 1, 2, 0}}}); },
         vnERRORARGRANGE},
        {"bin-mesh counts below the total",
         [](HandGeometry &h) { Bytes b = BinMesh(0, 4, {{0, {0, 1, 2}}}); b.insert(b.end(), 4, 0); b[4] += 4; h.extension = b; },
         vnERRORARGRANGE},
        {"bin-mesh index at the vertex count", [](HandGeometry &h) { h.extension = BinMesh(0, 3, {{0, {0, 1, 3}}}); },
         vnERRORARGRANGE},
        // Four bytes an index: in 32 bits the size would wrap to a small one.
        {"bin-mesh total too large for 32 bits", [](HandGeometry &h) { h.extension = BinMesh(0, 0x80000001u, {{0, {0, 1, 2}}}); },
         vnERRORSHORTREAD},
        {"bin-mesh meshes past the extension", [](HandGeometry &h) { h.extension = BinMesh(0, 3, {{0, {0, 1, 2}}}, 40); },
         vnERRORSHORTREAD},
    };
    for (const Case &c : cases)
    {
        HandGeometry h;
        c.change(h);
        Bytes bytes = h.Build();
        // HandGeometry takes this count from a vector's size, which cannot be negative, so the
        // word is overwritten with 0xFFFFFFFF, that is -1, in the built bytes. With the triangles
        // cleared the struct is 76 bytes long and the word lies at 124.
        if (std::string(c.what) == "negative material count")
        {
            // The list struct's count word follows the geometry struct and
            // two chunk headers.
            const size_t at = 12 + 12 + h.Struct().size() + 12 + 12;
            bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
        }
        const long before = Live();
        // Clears an error left from earlier, so the code checked below belongs to this read.
        coretest::TakeError();
        EXPECT_EQ(worldtest::ReadGeometry(bytes), nullptr) << c.what;
        const VnError e = coretest::TakeError();
        EXPECT_EQ(e.errorCode, c.code) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
    }
    // The unchanged chunk reads.
    VpGeometry *g = worldtest::ReadGeometry(HandGeometry().Build());
    ASSERT_NE(g, nullptr);
    VpGeometryDestroy(g);
}
// A struct or sub-chunk header may announce far more bytes than the file
// holds; counts that fit the announced length but not the stream are
// refused before anything is allocated for them.
TEST_F(WorldGeometry, CountsAreBoundByTheBytesTheStreamHolds)
{
    auto putU32 = [](Bytes &b, size_t at, VnUInt32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
    };
    // The struct's header begins after the geometry's 12 bytes, and the length is the second word
    // of a chunk header, which gives offset 16.
    const size_t structLength = 12 + 4;
    struct Case
    {
        const char *what;
        void (*change)(HandGeometry &);
        // Patches the built bytes: the struct (or sub-chunk) length and count.
        size_t (*lengthAt)(const HandGeometry &);
    };
    // Each count fits the false length of 0x7FFFFFF0 and can only be refused against the real
    // stream. At 24 bytes for a bare target, 0x01000000 morph targets need 0x18000000 bytes;
    // 0x10000000 four-byte entries need 0x40000000.
    const Case cases[] = {
        {"native morph targets",
         [](HandGeometry &h) {
             h.format = vpGEOMETRYNATIVE;
             h.numMorphTargets = 0x01000000;
         },
         [](const HandGeometry &) { return structLength; }},
        {"material list entries", [](HandGeometry &h) { h.listIndices.assign(1, 0x10000000); },
         [](const HandGeometry &h) { return 12 + 12 + h.Struct().size() + 12 + 4; }},
        {"bin-mesh indices", [](HandGeometry &h) { h.extension = BinMesh(0, 0x10000000, {{0, {0, 1, 2}}}); },
         [](const HandGeometry &h) { return h.Build().size() - h.extension.size() + 4; }},
    };
    for (const Case &c : cases)
    {
        HandGeometry h;
        c.change(h);
        Bytes bytes = h.Build();
        // The offset is computed from the changed description, since the case may have altered the
        // struct or the extension that it is measured against.
        const size_t at = c.lengthAt(h);
        putU32(bytes, at, 0x7FFFFFF0u);
        // From the length word it is four bytes to the version and four more to the first word of
        // data, the count.
        if (std::string(c.what) == "material list entries")
            putU32(bytes, at + 8, 0x10000000u);  // the count word
        // Chunks nest, so the length of the enclosing extension, 12 bytes earlier, must grow as
        // well, by the sub-chunk's 12-byte header more.
        if (std::string(c.what) == "bin-mesh indices")
        {
            // The extension around it announces as much, so that the
            // sub-chunk fits the extension and reaches the mesh reader.
            putU32(bytes, at - 12, 0x7FFFFFF0u + 12);
        }
        const long before = Live();
        // Reset for each case so that the figure covers this read alone. The limit of 1 MiB below
        // shows that no block was requested on the strength of the false count.
        worldtest::TheHeap().largest = 0;
        coretest::TakeError();
        EXPECT_EQ(worldtest::ReadGeometry(bytes), nullptr) << c.what;
        EXPECT_EQ(coretest::TakeError().errorCode, vnERRORSHORTREAD) << c.what;
        EXPECT_LT(worldtest::TheHeap().largest, size_t(1) << 20) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
    }
}

TEST_F(WorldGeometry, AnAllocationFailureAnywhereFailsCleanly)
{
    for (VnUInt32 format : {vpGEOMETRYTRISTRIP | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT, vpGEOMETRYTEXTURED2})
    {
        VpGeometry *box = Box(format);
        ASSERT_NE(box, nullptr);
        const Bytes bytes = worldtest::WriteGeometry(box);
        // A chunk without the bin-mesh extension, so that reading builds the
        // mesh header itself.
        VpMeshHeader *header = box->mesh;
        // The header is detached only for this write, so the writer has no mesh to store. It must
        // be put back before the box is destroyed, or it would be lost.
        box->mesh = nullptr;
        const Bytes plain = worldtest::WriteGeometry(box);
        box->mesh = header;
        for (const Bytes *input : {&bytes, &plain})
        {
            bool reached = true;
            long n = 0;
            // Fails a later allocation in each round until a read finishes without reaching the
            // failure. That last round is counted too, so a final n of 4 means at least three
            // rounds in which an allocation failed.
            for (; reached; ++n)
            {
                const long before = Live();
                coretest::TakeError();
                worldtest::FailAllocation(n);
                VpGeometry *read = worldtest::ReadGeometry(*input);
                // Must be asked before the failure is disarmed, and disarming must come before any
                // further work, so that the cleanup and the next round's setup run normally.
                reached = worldtest::FailureReached();
                worldtest::FailAllocation(-1);
                if (read)
                {
                    VpGeometryDestroy(read);
                }
                else
                {
                    // A null result is accepted only when the planned failure was reached;
                    // otherwise the read failed for some other reason.
                    EXPECT_TRUE(reached) << n;
                    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORMEMORY) << "allocation " << n;
                }
                // Holds for both outcomes: a successful read has been destroyed by now, and a
                // failed one must have released whatever it had built.
                EXPECT_EQ(Live(), before) << "allocation " << n;
            }
            // The geometry (its morph targets in its block), the material
            // list and the mesh header (or the mesh builder's temporaries)
            // were all failed in turn; a short material list's indices are
            // read on the stack.
            EXPECT_GE(n, 4);
        }
        VpGeometryDestroy(box);
    }
}
} // namespace
