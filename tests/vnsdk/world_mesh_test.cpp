// Mesh headers: the list and strip builders (the strips' triangles are the
// input's with their winding), the order of opaque and see-through runs, the
// empty header, and the bin-mesh extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/vperror.h"

namespace
{
using worldtest::Bytes;
using worldtest::Live;
using worldtest::Tri3;

// The fixture holds the material list that triangles index by matIndex. Build makes a header from
// triangles and that list, and the tests compare Found, the triangles taken back out of the
// header, with Expected, those worked out from the input. Both are keyed by material and sorted,
// so the order in which the builder emits triangles doesn't matter, while their winding does.
class WorldMesh : public worldtest::WorldEngine
{
protected:
    void TearDown() override
    {
        // The materials have to be released while the engine is still up.
        VpMaterialListDeinitialize(&list);
        worldtest::WorldEngine::TearDown();
    }
    // Appends a fresh material (the list holds the only reference).
    VpMaterial *AddMaterial(VnRGBA colour = {255, 255, 255, 255})
    {
        VpMaterial *m = VpMaterialCreate();
        VpMaterialSetColor(m, &colour);
        VpMaterialListAppendMaterial(&list, m);
        // Drops the reference from creation, leaving the list's. The pointer returned is valid
        // only as long as the list holds the material.
        VpMaterialDestroy(m);
        return m;
    }
    VpMeshHeader *Build(const std::vector<VpTriangle> &triangles, bool strips)
    {
        return _vpMeshHeaderBuildFromTriangles(triangles.data(), static_cast<VnInt32>(triangles.size()), &list,
                                               0, strips, 0x10503);
    }
    static std::vector<VnUInt16> Indices(const VpMesh &mesh)
    {
        return std::vector<VnUInt16>(mesh.indices, mesh.indices + mesh.numIndices);
    }

    VpMaterialList list = {nullptr, 0, 0};
};

// The input triangles of each material, canonical and sorted.
std::map<const VpMaterial *, std::vector<Tri3>> Expected(const std::vector<VpTriangle> &triangles,
                                                       const VpMaterialList &list)
{
    std::map<const VpMaterial *, std::vector<Tri3>> out;
    for (const VpTriangle &t : triangles)
    {
        const VnUInt16 *v = t.vertIndex;
        // Keyed by the material pointer, not by index, so a material listed twice gets one slot.
        // The slot is made before the degenerate test, so a material with only degenerate
        // triangles still has an empty entry, just as Found makes one for its mesh.
        auto &slot = out[list.materials[t.matIndex]];
        // A degenerate input triangle draws nothing, in a strip or not.
        if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2])
            slot.push_back(worldtest::Canonical(v[0], v[1], v[2]));
    }
    for (auto &e : out)
        std::sort(e.second.begin(), e.second.end());
    return out;
}

std::map<const VpMaterial *, std::vector<Tri3>> Found(const VpMeshHeader *header)
{
    std::map<const VpMaterial *, std::vector<Tri3>> out;
    const VpMesh *meshes = VpMeshHeaderGetMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
    {
        std::vector<Tri3> tris = worldtest::TrianglesOf(meshes[i], header->flags == vpMESHHEADERTRISTRIP);
        auto &slot = out[meshes[i].material];
        // Each material should have a single mesh, so a slot that already holds triangles means
        // the builder split one.
        EXPECT_TRUE(slot.empty()) << "a material in two meshes";
        slot.insert(slot.end(), tris.begin(), tris.end());
    }
    for (auto &e : out)
        std::sort(e.second.begin(), e.second.end());
    return out;
}

// Part of a grid of w x h vertices: some of its triangles, some turned
// over, a few joining far vertices, spread over the list's materials.
std::vector<VpTriangle> RandomMesh(std::mt19937 &rng, VnInt32 materials)
{
    // Both sides range from 2 to 9 vertices, so there are at least 4 vertices and one grid cell.
    const int w = 2 + static_cast<int>(rng() % 8);
    const int h = 2 + static_cast<int>(rng() % 8);
    std::vector<VpTriangle> out;
    auto add = [&](int a, int b, int c)
    {
        // Swapping two corners turns the triangle over. About one in five is turned, which leaves
        // neighbours that run along their shared edge in the same direction and so can't simply be
        // joined in a strip.
        if (rng() % 5 == 0)
            std::swap(a, b);
        out.push_back({{static_cast<VnUInt16>(a), static_cast<VnUInt16>(b), static_cast<VnUInt16>(c)},
                       static_cast<VnUInt16>(rng() % static_cast<unsigned>(materials))});
    };
    // Each cell gives two triangles that cross the shared diagonal in opposite directions, v + w
    // to v + 1 and back, as a strip needs. Each is left out about one time in six, which makes
    // holes and borders.
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
        {
            const int v = y * w + x;
            if (rng() % 6 != 0)
                add(v, v + w, v + 1);
            if (rng() % 6 != 0)
                add(v + 1, v + w, v + w + 1);
        }
    // Up to three triangles between arbitrary vertices, which can give an edge more than two
    // users.
    const int extra = static_cast<int>(rng() % 4);
    for (int i = 0; i < extra; ++i)
    {
        const int a = static_cast<int>(rng() % (w * h));
        int b = static_cast<int>(rng() % (w * h));
        int c = static_cast<int>(rng() % (w * h));
        if (b == a)
            b = (a + 1) % (w * h);
        // Moves c off the other two corners, but the step can wrap onto one of them: with 4
        // vertices, a = 3, b = 0 and c = 3, it gives (3 + 1) % 4 = 0, which is b. The test below
        // then drops the triangle.
        if (c == a || c == b)
            c = (std::max(a, b) + 1) % (w * h);
        if (c != a && c != b)
            add(a, b, c);
    }
    // Now and then a degenerate one, which joins edges with itself.
    if (rng() % 8 == 0)
        add(0, 0, 1);
    // Keeps the result from being empty, since without triangles the builder gives the shared
    // empty header, which has no meshes to compare. Vertices 0, 1 and 2 exist in the smallest
    // grid.
    if (out.empty())
        add(0, 1, 2);
    return out;
}

TEST_F(WorldMesh, StripsAndListsKeepEveryTriangleWithItsWinding)
{
    // The third material has alpha 128 and is see-through, so rounds that use it also exercise the
    // ordering of the runs.
    for (VnInt32 i = 0; i < 3; ++i)
        AddMaterial({255, 255, 255, static_cast<VnUInt8>(i == 2 ? 128 : 255)});
    // A fixed seed gives the same meshes on every run, so the round number printed on failure is
    // enough to find the case again.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round)
    {
        // The rounds use one, two and three materials in turn.
        const std::vector<VpTriangle> triangles = RandomMesh(rng, 1 + round % 3);
        const auto expected = Expected(triangles, list);
        for (bool strips : {true, false})
        {
            VpMeshHeader *header = Build(triangles, strips);
            ASSERT_NE(header, nullptr) << round;
            EXPECT_EQ(header->flags, strips ? vpMESHHEADERTRISTRIP : vpMESHHEADERTRILIST);
            EXPECT_EQ(Found(header), expected) << "round " << round << (strips ? " strips" : " lists");
            VnUInt32 total = 0;
            const VpMesh *meshes = VpMeshHeaderGetMeshes(header);
            for (VnUInt32 m = 0; m < header->numMeshes; ++m)
            {
                total += meshes[m].numIndices;
                if (!strips)
                {
                    EXPECT_EQ(meshes[m].numIndices % 3, 0u);
                }
                if (m > 0)
                {
                    // The meshes share one index block: each run starts exactly where the one
                    // before it ends.
                    EXPECT_EQ(meshes[m].indices, meshes[m - 1].indices + meshes[m - 1].numIndices);
                }
            }
            EXPECT_EQ(total, header->totalIndicesInMesh);
            if (!strips)
            {
                // Lists keep degenerate triangles as well, so the total is three indices for each
                // input triangle, including those that Expected leaves out.
                EXPECT_EQ(total, 3 * triangles.size());
            }
            VpMeshHeaderDestroy(header);
        }
    }
}

TEST_F(WorldMesh, StripsOfAFullGridAreFarShorterThanALists)
{
    AddMaterial();
    // 17 x 17 vertices make 16 x 16 cells and 512 triangles.
    const int w = 17;
    std::vector<VpTriangle> triangles;
    for (int y = 0; y + 1 < w; ++y)
        for (int x = 0; x + 1 < w; ++x)
        {
            const VnUInt16 v = static_cast<VnUInt16>(y * w + x);
            triangles.push_back({{v, static_cast<VnUInt16>(v + w), static_cast<VnUInt16>(v + 1)}, 0});
            triangles.push_back(
                {{static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + w), static_cast<VnUInt16>(v + w + 1)}, 0});
        }
    VpMeshHeader *header = Build(triangles, true);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 1);
    EXPECT_EQ(Found(header), Expected(triangles, list));
    // A list would take 3 * 512 = 1536 indices; the strip has to stay below 768.
    EXPECT_LT(header->totalIndicesInMesh, 3 * triangles.size() / 2);
    VpMeshHeaderDestroy(header);
}

TEST_F(WorldMesh, SmallStripCases)
{
    AddMaterial();
    struct Case
    {
        const char *what;
        std::vector<VpTriangle> triangles;
        std::vector<VnUInt16> strip;
    };
    // In the last case, repeating only 2 and 3 once would give 0 1 2 2 3 3 4 5, where the triangle
    // 3 4 5 starts at position 5 and would be turned over. A further 3 moves its start to position
    // 6.
    const Case cases[] = {
        {"one triangle", {{{0, 1, 2}, 0}}, {0, 1, 2}},
        {"two across an edge of opposite winding", {{{0, 1, 2}, 0}, {{2, 1, 3}, 0}}, {0, 1, 2, 3}},
        // The strip made last leads; the other follows after degenerate
        // triangles and starts at an even position.
        {"two apart", {{{0, 1, 2}, 0}, {{3, 4, 5}, 0}}, {0, 1, 2, 2, 3, 3, 3, 4, 5}},
    };
    for (const Case &c : cases)
    {
        VpMeshHeader *header = Build(c.triangles, true);
        ASSERT_NE(header, nullptr) << c.what;
        ASSERT_EQ(header->numMeshes, 1) << c.what;
        const VpMesh &mesh = VpMeshHeaderGetMeshes(header)[0];
        const std::vector<VnUInt16> got = Indices(mesh);
        // Only the joined pair has four indices, so the length picks it out. The other cases are
        // compared index by index.
        if (c.strip.size() == 4)
        {
            // Either diagonal order is the same pair of triangles.
            EXPECT_EQ(got.size(), 4u) << c.what;
            EXPECT_EQ(Found(header), Expected(c.triangles, list)) << c.what;
        }
        else
        {
            EXPECT_EQ(got, c.strip) << c.what;
        }
        VpMeshHeaderDestroy(header);
    }
    // Two triangles with the same winding across their edge do not join.
    const std::vector<VpTriangle> same = {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}};
    // Both triangles run from 1 to 2 along the shared edge. A four-index strip would turn one of
    // them over, so the result must be longer.
    VpMeshHeader *header = Build(same, true);
    ASSERT_NE(header, nullptr);
    EXPECT_GT(header->totalIndicesInMesh, 4u);
    EXPECT_EQ(Found(header), Expected(same, list));
    VpMeshHeaderDestroy(header);
}

TEST_F(WorldMesh, SeeThroughMaterialsComeAfterTheOpaqueOnes)
{
    struct Case
    {
        const char *what;
        VnInt32 format;  // 0: untextured
        VnUInt8 alpha;
        bool seeThrough;
    };
    const Case cases[] = {
        {"8888 raster", vnRASTERFORMAT8888, 255, true}, {"1555 raster", vnRASTERFORMAT1555, 255, true},
        {"4444 raster", vnRASTERFORMAT4444, 255, true}, {"alpha below 255", 0, 254, true},
        {"565 raster", vnRASTERFORMAT565, 255, false},  {"888 raster", vnRASTERFORMAT888, 255, false},
        {"untextured", 0, 255, false},
    };
    for (const Case &c : cases)
    {
        // Empties the list from the previous case, so the tested material is again entry 0 and the
        // opaque one entry 1, as the triangles below expect.
        VpMaterialListDeinitialize(&list);
        VpMaterial *tested = AddMaterial({255, 255, 255, c.alpha});
        VpMaterial *opaque = AddMaterial();
        if (c.format)
        {
            // 8888 and 888 rasters are made 32 bits deep here, the three others 16.
            const VnInt32 depth = c.format == vnRASTERFORMAT8888 || c.format == vnRASTERFORMAT888 ? 32 : 16;
            VnRaster *raster = VnRasterCreate(4, 4, depth, vnRASTERTYPETEXTURE | c.format);
            ASSERT_NE(raster, nullptr) << c.what;
            VnTexture *texture = VnTextureCreate(raster);
            VpMaterialSetTexture(tested, texture);
            // The material keeps its own reference, so the texture lives on until the list
            // releases the material.
            VnTextureDestroy(texture);
        }
        EXPECT_EQ(_vpMaterialIsSeeThrough(tested), c.seeThrough) << c.what;
        // The tested material has the lower index and comes first in the
        // triangles; only being see-through puts it last.
        const std::vector<VpTriangle> triangles = {{{0, 1, 2}, 0}, {{2, 1, 3}, 1}, {{4, 5, 6}, 0}};
        for (bool strips : {false, true})
        {
            VpMeshHeader *header = Build(triangles, strips);
            ASSERT_NE(header, nullptr) << c.what;
            ASSERT_EQ(header->numMeshes, 2) << c.what;
            const VpMesh *meshes = VpMeshHeaderGetMeshes(header);
            EXPECT_EQ(meshes[0].material, c.seeThrough ? opaque : tested) << c.what;
            EXPECT_EQ(meshes[1].material, c.seeThrough ? tested : opaque) << c.what;
            VpMeshHeaderDestroy(header);
        }
    }
}

TEST_F(WorldMesh, AMaterialListedTwiceGivesOneMesh)
{
    VpMaterial *a = AddMaterial();
    VpMaterial *b = AddMaterial();
    VpMaterialListAppendMaterial(&list, a);  // [a, b, a]
    std::vector<VpTriangle> triangles;
    // Indices 0 and 2 both mean A, so it gets 14 + 13 = 27 of the 40 triangles and B gets 13.
    // Neighbouring triangles with different indices may still belong to the same mesh.
    for (VnUInt16 i = 0; i < 40; ++i)
        triangles.push_back({{i, static_cast<VnUInt16>(i + 1), static_cast<VnUInt16>(i + 2)},
                             static_cast<VnUInt16>(i % 3)});
    for (bool strips : {false, true})
    {
        VpMeshHeader *header = Build(triangles, strips);
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(header->numMeshes, 2);
        EXPECT_EQ(VpMeshHeaderGetMeshes(header)[0].material, a);
        EXPECT_EQ(VpMeshHeaderGetMeshes(header)[1].material, b);
        EXPECT_EQ(Found(header), Expected(triangles, list));
        VpMeshHeaderDestroy(header);
    }
}

TEST_F(WorldMesh, WithoutTrianglesTheSharedEmptyHeaderIsGiven)
{
    const long before = Live();
    VpGeometry *g = VpGeometryCreate(3, 0, 0);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(VpGeometryUnlock(g), g);
    // Unlocking a geometry builds its mesh header; with no triangles it points at the shared one
    // instead of allocating.
    EXPECT_EQ(g->mesh, _vpMeshHeaderEmpty());
    const long held = Live();
    // Destroying the shared header must free nothing, because other geometries may point at it.
    // The geometry still does, and its own destroy follows.
    VpMeshHeaderDestroy(g->mesh);
    EXPECT_EQ(Live(), held);
    VpGeometryDestroy(g);
    EXPECT_EQ(Live(), before);
    // Triangles that index no list build no meshes either.
    EXPECT_EQ(Build({{{0, 1, 2}, 0}}, true), _vpMeshHeaderEmpty());
}

TEST_F(WorldMesh, BinMeshRoundTripsAndANativeOwnerStoresNoIndices)
{
    VpMaterial *a = AddMaterial();
    AddMaterial({9, 9, 9, 100});
    VpMaterialListAppendMaterial(&list, a);
    const std::vector<VpTriangle> triangles = {{{0, 1, 2}, 2}, {{2, 1, 3}, 1}, {{4, 5, 6}, 0}, {{3, 2, 7}, 0}};
    for (bool native : {false, true})
        for (bool strips : {false, true})
        {
            // A's three triangles come from entries 2 and 0, and the see-through material has the
            // fourth, so there are two meshes with A's first.
            VpMeshHeader *header = Build(triangles, strips);
            ASSERT_NE(header, nullptr);
            const Bytes bytes = worldtest::Written(
                [&](VnStream *s) { return VpMeshHeaderStreamWrite(header, s, &list, native) != nullptr; });
            ASSERT_EQ(bytes.size(), VpMeshHeaderStreamGetSize(header, native));
            // A 12-byte header, then 8 bytes for each mesh and 4 for each index. As lists the four
            // triangles have 12 indices, giving 12 + 16 + 48 = 76 bytes; the native form stops at
            // 28.
            EXPECT_EQ(bytes.size(), native ? 12 + 8 * 2u : 12 + 4 * (2 * 2u + header->totalIndicesInMesh));
            // A's mesh names the highest entry that holds it.
            EXPECT_EQ(bytes[12 + 4], 2);
            VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
            VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
            VpMeshHeader *read =
                VpMeshHeaderStreamRead(s, static_cast<VnInt32>(bytes.size()), &list, native, 8);
            VnStreamClose(s, nullptr);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->flags, header->flags);
            EXPECT_EQ(read->totalIndicesInMesh, header->totalIndicesInMesh);
            ASSERT_EQ(read->numMeshes, header->numMeshes);
            // Reading takes a new serial number instead of repeating the one of the header that
            // was written.
            EXPECT_NE(read->serialNum, header->serialNum);
            for (VnUInt32 i = 0; i < read->numMeshes; ++i)
            {
                const VpMesh &r = VpMeshHeaderGetMeshes(read)[i];
                const VpMesh &w = VpMeshHeaderGetMeshes(header)[i];
                EXPECT_EQ(r.numIndices, w.numIndices);
                // The stored index is looked up in the list again, and entry 2 leads back to the
                // same material as entry 0.
                EXPECT_EQ(r.material, w.material);
                if (native)
                {
                    // The native form still carries the index count of each mesh, but no indices
                    // to point at.
                    EXPECT_EQ(r.indices, nullptr);
                }
                else
                {
                    EXPECT_EQ(Indices(r), Indices(w));
                }
            }
            EXPECT_EQ(VpMeshHeaderGetMeshes(read)[0].material, a);
            VpMeshHeaderDestroy(read);
            VpMeshHeaderDestroy(header);
        }
}

TEST_F(WorldMesh, SerialNumbersCountUpFromOne)
{
    // Serial numbers run on across headers, so the engine is restarted to get the count back to
    // its beginning. Lists and strips draw from the same counter.
    Restart();
    AddMaterial();
    VpMeshHeader *first = Build({{{0, 1, 2}, 0}}, false);
    VpMeshHeader *second = Build({{{0, 1, 2}, 0}}, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->serialNum, 1);
    EXPECT_EQ(second->serialNum, 2);
    VpMeshHeaderDestroy(first);
    VpMeshHeaderDestroy(second);
    EXPECT_EQ(VpMeshGetPrimitiveType(vpMESHHEADERTRISTRIP), 4);
    EXPECT_EQ(VpMeshGetPrimitiveType(vpMESHHEADERTRILIST), 3);
    EXPECT_EQ(VpMeshGetFlagsOfPrimitiveType(6), vpMESHHEADERPOINTLIST);
}

TEST_F(WorldMesh, AReadHeaderIsFreedEvenWhenItsSerialHasWrappedToZero)
{
    // Uses up the 16-bit serial numbers until 0xFFFF has been given out, so that the next one
    // wraps to 0.
    while (_vpMeshNextSerialNumber() != 0xFFFF)
    {
    }
    // An empty bin-mesh extension read now gets serial 0 and looks like the
    // shared empty header field by field.
    const Bytes bytes = worldtest::Chunk().u32(0).u32(0).u32(0).v;
    const long before = Live();
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VpMeshHeader *header = VpMeshHeaderStreamRead(s, 12, &list, 0, 3);
    VnStreamClose(s, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->serialNum, 0);
    // Every field matches the shared header, so only the address tells them apart. A destroy that
    // judged by the fields would take this one for the shared header and leak it, which the live
    // count below would show.
    EXPECT_NE(header, _vpMeshHeaderEmpty());
    VpMeshHeaderDestroy(header);
    EXPECT_EQ(Live(), before);
}

// Seen working: the mesh header of a two-material box with strips, read back
// from its geometry chunk.
TEST_F(WorldMesh, PrintsTheMeshHeaderOfATwoMaterialBoxReadFromItsChunk)
{
    VpMaterial *glass = VpMaterialCreate();
    VpMaterial *paint = VpMaterialCreate();
    const VnRGBA clear = {180, 220, 255, 96};
    const VnRGBA red = {200, 20, 20, 255};
    VpMaterialSetColor(glass, &clear);
    VpMaterialSetColor(paint, &red);
    VpGeometry *box = worldtest::MakeBox(vpGEOMETRYTRISTRIP | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT, glass, paint);
    VpMaterialDestroy(glass);
    VpMaterialDestroy(paint);
    ASSERT_NE(box, nullptr);
    // The box goes through its chunk and is destroyed before anything is examined, so the header
    // and materials below must stand on their own.
    VpGeometry *read = worldtest::ReadGeometry(worldtest::WriteGeometry(box));
    VpGeometryDestroy(box);
    ASSERT_NE(read, nullptr);
    const VpMeshHeader *h = read->mesh;
    ASSERT_NE(h, nullptr);
    std::printf("box mesh header: %s, %u meshes, %u indices, serial %u\n",
                h->flags == vpMESHHEADERTRISTRIP ? "strips" : "lists", h->numMeshes, h->totalIndicesInMesh,
                h->serialNum);
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
    {
        const VpMesh &m = VpMeshHeaderGetMeshes(h)[i];
        const VnRGBA &c = m.material->color;
        std::printf("  mesh %u: material %d (%u,%u,%u,%u) %s, %u indices:", i,
                    VpMaterialListFindMaterialIndex(&read->matList, m.material), c.red, c.green, c.blue, c.alpha,
                    _vpMaterialIsSeeThrough(m.material) ? "see-through" : "opaque", m.numIndices);
        for (VnUInt32 k = 0; k < m.numIndices; ++k)
            std::printf(" %u", m.indices[k]);
        std::printf("\n");
    }
    // The checks come after the printing, so the header is shown even when one of them fails.
    ASSERT_EQ(h->flags, vpMESHHEADERTRISTRIP);
    ASSERT_EQ(h->numMeshes, 2);
    // Glass, with alpha 96, was handed to the box first, yet its mesh must come second, behind the
    // opaque paint.
    EXPECT_FALSE(_vpMaterialIsSeeThrough(VpMeshHeaderGetMeshes(h)[0].material));
    EXPECT_TRUE(_vpMaterialIsSeeThrough(VpMeshHeaderGetMeshes(h)[1].material));
    // A box has six sides of two triangles each, hence 12. The comparison uses the triangles and
    // list of the geometry that was read, whose material pointers are the ones in its header.
    EXPECT_EQ(Found(h), Expected(std::vector<VpTriangle>(read->triangles, read->triangles + 12), read->matList));
    VpGeometryDestroy(read);
}
} // namespace
