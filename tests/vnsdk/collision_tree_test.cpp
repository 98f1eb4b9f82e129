// Collision trees: the builder's invariants, the extension data of
// geometries and world sectors written and read back byte for byte, the
// legacy form, and hostile streams refused with nothing left allocated.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "tests/vnsdk/collision_world.h"
#include "tests/vnsdk/plugin_test_engine.h"
#include "vnsdk/plugin/collis/vpcollis.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

using CollisionTree = worldtest::PluginEngine<VpCollisionPluginAttach>;

// A geometry of `n` separate triangles from `make(i, v)`.
VpGeometry *Soup(VnInt32 n, const std::function<void(VnInt32, VnV3d *)> &make)
{
    // Each triangle gets three vertices of its own, and the indices are 16 bits wide, so `n` can
    // be at most 21845: its last index is 3 * 21845 - 1 = 65534. Larger geometries have to share
    // vertices, as RandomIndexed does.
    VpGeometry *g = VpGeometryCreate(3 * n, n, vpGEOMETRYPOSITIONS);
    if (!g)
        return nullptr;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (VnInt32 i = 0; i < n; ++i)
    {
        make(i, t->verts + 3 * i);
        const auto v = static_cast<VnUInt16>(3 * i);
        g->triangles[i] = {{v, static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + 2)}, 0};
    }
    // The sphere has to be filled in here because the legacy form of a tree stores no box, and its
    // reader derives one from this sphere.
    VnSphere sphere;
    VpMorphTargetCalcBoundingSphere(t, &sphere);
    t->boundingSphere = sphere;
    VpMaterial *m = VpMaterialCreate();
    VpMaterialListAppendMaterial(&g->matList, m);
    VpMaterialDestroy(m);
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    return VpGeometryUnlock(g);
}

// A geometry of `n` triangles over `nv` random shared vertices.
VpGeometry *RandomIndexed(VnInt32 n, VnInt32 nv, unsigned seed)
{
    // A fixed seed makes a failing case repeatable. Unlike Soup, this function computes no
    // bounding sphere, so its result suits building and checking a tree but not loading a legacy
    // one.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-50, 50);
    VpGeometry *g = VpGeometryCreate(nv, n, vpGEOMETRYPOSITIONS);
    if (!g)
        return nullptr;
    for (VnInt32 i = 0; i < nv; ++i)
        g->morphTarget[0].verts[i] = {at(rng), at(rng), at(rng)};
    // Both ends of the distribution are inclusive, hence nv - 1. The three picks are independent,
    // so a triangle may name the same vertex twice and have no area; the builder has to cope with
    // those too.
    std::uniform_int_distribution<int> pick(0, nv - 1);
    for (VnInt32 i = 0; i < n; ++i)
        g->triangles[i] = {{static_cast<VnUInt16>(pick(rng)), static_cast<VnUInt16>(pick(rng)),
                            static_cast<VnUInt16>(pick(rng))},
                           0};
    return g;
}

VpGeometry *RandomSoup(VnInt32 n, unsigned seed, float spread = 100, float size = 4)
{
    std::mt19937 rng(seed);
    // Both ranges are halved around zero. With a spread of 100 and a size of 4, centres lie in -50
    // .. 50 and corners within 2 of their centre on each axis, so coordinates stay in -52 .. 52.
    std::uniform_real_distribution<float> at(-spread / 2, spread / 2), off(-size / 2, size / 2);
    return Soup(n, [&](VnInt32, VnV3d *v) {
        // The generator is drawn from inside braces, where evaluation runs left to right, so the
        // order of draws is fixed and a seed gives the same soup on each run.
        const VnV3d c = {at(rng), at(rng), at(rng)};
        for (int k = 0; k < 3; ++k)
            v[k] = {c.x + off(rng), c.y + off(rng), c.z + off(rng)};
    });
}

float Coord(const VnV3d &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// Checks what the queries rely on and returns the subtree's run of
// positions; `depth` counts interior nodes.
struct TreeCheck
{
    // The tree and geometry are borrowed and must outlive the check.
    const VpCollisionTree *tree;
    const VpGeometry *g;
    int maxLeaf;
    // Stays 0 for a tree without nodes; the root node counts as depth 1.
    int deepest = 0;

    // Least or greatest coordinate on `axis` over all corners of the triangles at positions begin
    // .. end - 1. Positions go through the map first, because leaves address the map and not the
    // triangles.
    float Extent(VnUInt32 begin, VnUInt32 end, int axis, bool upper) const
    {
        // The start value loses against any real coordinate here. An empty range would return it
        // unchanged, so callers need at least one position.
        float e = upper ? -1e30f : 1e30f;
        for (VnUInt32 p = begin; p < end; ++p)
            for (VnUInt16 v : g->triangles[tree->triangleMap[p]].vertIndex)
            {
                const float c = Coord(g->morphTarget[0].verts[v], axis);
                e = upper ? std::max(e, c) : std::min(e, c);
            }
        // The result is one of the vertex coordinates, picked without arithmetic, which is why
        // callers can compare it for exact equality.
        return e;
    }

    // Walks a child reference depth first and returns its half-open run of positions. A count of
    // 0xFF means `index` names a node; any other count is a leaf of that many positions starting
    // at `index`, so count 2 with index 4 returns {4, 6}.
    std::pair<VnUInt32, VnUInt32> Run(VnUInt8 count, VnUInt16 index, int depth)
    {
        if (count != 0xFF)
        {
            EXPECT_LE(count, maxLeaf);
            EXPECT_GT(count, 0);
            return {index, index + count};
        }
        deepest = std::max(deepest, depth);
        const VpCollisionTreeNode &n = tree->nodes[index];
        // The type byte holds the axis in bits 2 and 3, and bit 0 marks the left side. A split on
        // y therefore has leftType 5 and rightType 4: 5 >> 2 & 3 is 1, and 5 with bit 0 cleared is
        // 4.
        const int axis = n.leftType >> 2 & 3;
        EXPECT_EQ(n.leftType & 1, 1);
        EXPECT_EQ(n.rightType, n.leftType & ~1);
        const auto left = Run(n.leftCount, n.leftIndex, depth + 1);
        const auto right = Run(n.rightCount, n.rightIndex, depth + 1);
        // Contiguity lets the parent describe its whole subtree by the left run's start and the
        // right run's end, which is what gets returned.
        EXPECT_EQ(left.second, right.first) << "leaves of a subtree are contiguous";
        // The left plane sits at the greatest coordinate of the left half and the right plane at
        // the least of the right half. The two may overlap when triangles straddle the split, so
        // they are checked separately.
        EXPECT_EQ(n.leftValue, Extent(left.first, left.second, axis, true));
        EXPECT_EQ(n.rightValue, Extent(right.first, right.second, axis, false));
        return {left.first, right.second};
    }
};

// The assertions here leave only this helper when they fail, not the test that called it. They
// come first because the later steps dereference the tree and its map.
void ExpectSoundTree(const VpGeometry *g, int maxLeaf)
{
    const VpCollisionTree *tree = VpCollisionGeometryGetTree(g);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->numTriangles, g->numTriangles);
    ASSERT_NE(tree->triangleMap, nullptr);
    EXPECT_TRUE(_vpCollisionTreeIsValid(tree, g->numTriangles));
    // Sorting a copy keeps the tree's own order intact. If the sorted entries read 0, 1, 2 and so
    // on, no triangle is missing or listed twice.
    std::vector<VnUInt16> map(tree->triangleMap, tree->triangleMap + tree->numTriangles);
    std::sort(map.begin(), map.end());
    for (VnInt32 i = 0; i < g->numTriangles; ++i)
        ASSERT_EQ(map[i], i) << "the map is a permutation";
    TreeCheck check{tree, g, maxLeaf};
    // A tree without nodes is one leaf over all positions, so there is nothing to walk. Otherwise
    // the walk enters at node 0 as if a parent had referred to it with count 0xFF.
    const auto run = tree->numNodes ? check.Run(0xFF, 0, 1) : std::pair<VnUInt32, VnUInt32>{0, tree->numTriangles};
    // Together with the contiguity check in Run, a root run from 0 to the triangle count proves
    // that the leaves cover each position exactly once.
    EXPECT_EQ(run.first, 0u);
    EXPECT_EQ(run.second, tree->numTriangles);
    EXPECT_LE(check.deepest, vpCOLLISIONMAXTREEDEPTH);
    // An empty geometry has no extent to compare; Extent would return its start values.
    if (g->numTriangles > 0)
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(Coord(tree->box.inf, a), check.Extent(0, tree->numTriangles, a, false));
            EXPECT_EQ(Coord(tree->box.sup, a), check.Extent(0, tree->numTriangles, a, true));
        }
}

// The cases cover an empty and a single-triangle geometry, counts on both sides of 254, a leaf
// size larger than the builder honours, triangles that no plane can separate, and the largest
// count a tree accepts.
TEST_F(CollisionTree, BuilderKeepsTheInvariantsTheQueriesUse)
{
    struct Case
    {
        VnInt32 triangles;
        VnInt32 maxLeaf;
        bool coincident; // every triangle in one place
    } cases[] = {{0, 8, false},    {1, 8, false},     {254, 254, false}, {255, 254, false},
                 {5000, 8, false}, {5000, 1, false},  {3000, 300, false}, {2000, 4, true},
                 {65535, 1, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.triangles << " triangles, leaves of " << c.maxLeaf);
        // The seed depends on the count alone, so the two cases of 5000 triangles split the same
        // soup with different leaf sizes.
        const unsigned seed = 7u + static_cast<unsigned>(c.triangles);
        // The largest case needs shared vertices: 65535 separate triangles would take 196605 of
        // them, far past what a 16-bit index can name.
        VpGeometry *g = c.coincident ? Soup(c.triangles,
                                            [](VnInt32, VnV3d *v) {
                                                v[0] = {1, 1, 1};
                                                v[1] = {2, 1, 1};
                                                v[2] = {1, 2, 1};
                                            })
                        : c.triangles > 20000 ? RandomIndexed(c.triangles, 30000, seed)
                                              : RandomSoup(c.triangles, seed, 100, 4);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(VpCollisionGeometryBuildData(g, c.maxLeaf), g);
        // The requested leaf size is a wish; the builder caps it, so the check uses the smaller of
        // the two limits.
        ExpectSoundTree(g, std::min(c.maxLeaf, vpCOLLISIONMAXLEAFTRIANGLES));
        if (c.triangles == 65535 && c.maxLeaf == 1)
        {
            // Leaves of one triangle make 65535 leaves, and a binary tree has one interior node
            // fewer than it has leaves.
            EXPECT_EQ(VpCollisionGeometryGetTree(g)->numNodes, 65534);
        }
        VpGeometryDestroy(g);
    }
    // Refused: an index outside the vertices, more triangles than a tree holds.
    VpGeometry *g = RandomSoup(4, 1);
    // Four separate triangles have 12 vertices, numbered 0 to 11, so 12 is the first index out of
    // range.
    g->triangles[2].vertIndex[1] = 12;
    // Taken after the geometry exists, so a later difference can come only from the refused
    // builds.
    const long before = Live();
    EXPECT_EQ(VpCollisionGeometryBuildData(g, 8), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORARGRANGE);
    // 0x10000 is one more than the 65535 triangles built above. The array really holds four, so
    // the count has to be refused before the triangles are read.
    EXPECT_EQ(VpCollisionTreeBuild(g->morphTarget[0].verts, 12, g->triangles, 0x10000, 8), nullptr);
    EXPECT_EQ(Live(), before);
    VpGeometryDestroy(g);
}

// Written field by field, so the expected bytes do not depend on how the compiler lays out the
// struct. Each side takes 1 + 1 + 2 + 4 bytes, 16 for the node.
Bytes NodeBytes(const VpCollisionTreeNode &n)
{
    return Chunk()
        .u8(n.leftType).u8(n.leftCount).u16(n.leftIndex).f32(n.leftValue)
        .u8(n.rightType).u8(n.rightCount).u16(n.rightIndex).f32(n.rightValue).v;
}

// A tree sub-chunk body in the current form, counts as given.
Bytes TreeBody(VnUInt32 flags, const VnBBox &box, VnUInt32 numTriangles, VnUInt32 numNodes,
               const std::vector<VpCollisionTreeNode> &nodes, const std::vector<VnUInt16> &map)
{
    // The counts come from the arguments and not from the vectors, so a caller can make the header
    // disagree with the data that follows it. Flags, box and counts take 4 + 24 + 8 = 36 bytes.
    Chunk st;
    st.u32(flags).f32(box.inf.x).f32(box.inf.y).f32(box.inf.z).f32(box.sup.x).f32(box.sup.y).f32(box.sup.z);
    st.u32(numTriangles).u32(numNodes);
    for (const VpCollisionTreeNode &n : nodes)
        st.bytes(NodeBytes(n));
    for (VnUInt16 m : map)
        st.u16(m);
    return Chunk().u32(0x36003).chunk(vpCHUNKCOLLISIONTREE, Chunk().chunk(vnCHUNKSTRUCT, st.v).v).v;
}

// An extension chunk of one collision sub-chunk.
Bytes Extension(const Bytes &body)
{
    return Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDCOLLISIONPLUGIN, body).v).v;
}

TEST_F(CollisionTree, ExtensionDataIsWrittenAsLaidOutAndReadBackIdentically)
{
    // Two triangles split on x: one node, two leaves of one.
    VpGeometry *g = Soup(2, [](VnInt32 i, VnV3d *v) {
        const float x = 5.0f * static_cast<float>(i);
        v[0] = {x, 0, 0};
        v[1] = {x + 1, 0, 0};
        v[2] = {x, 1, 0};
    });
    ASSERT_EQ(VpCollisionGeometryBuildData(g, 1), g);
    const Bytes written = worldtest::Written([g](VnStream *s) {
        return _vpCollisionTreeStreamWrite(VpCollisionGeometryGetTree(g), s) != nullptr;
    });
    // The left triangle ends at x = 1 and the right one starts at x = 5, which gives the two
    // planes. The box literal lists its upper corner first, here {6, 1, 0}.
    const Bytes expected = TreeBody(1, {{6, 1, 0}, {0, 0, 0}}, 2, 1, {{1, 1, 0, 1.0f, 0, 1, 1, 5.0f}}, {0, 1});
    EXPECT_EQ(written, expected);
    // The size is 4 for the leading word, 12 for each of the two chunk headers, 36 for the fixed
    // fields, 16 for the node and 2 * 2 for the map: 84.
    EXPECT_EQ(_vpCollisionTreeStreamGetSize(VpCollisionGeometryGetTree(g)), 84);
    VpGeometryDestroy(g);

    // A whole geometry with a built tree, and a world sector with one, come
    // back with the same tree and write the same bytes again.
    VpGeometry *soup = RandomSoup(3000, 3);
    ASSERT_EQ(VpCollisionGeometryBuildData(soup, 6), soup);
    const Bytes once = worldtest::WriteGeometry(soup);
    VpGeometry *back = worldtest::ReadGeometry(once);
    ASSERT_NE(back, nullptr);
    // Equal bytes alone would not show that the tree fits the geometry that was read, so the tree
    // is checked against it as well.
    ExpectSoundTree(back, 6);
    EXPECT_EQ(worldtest::WriteGeometry(back), once);
    VpGeometryDestroy(back);
    VpGeometryDestroy(soup);

    std::vector<colltest::Tri> tris(500);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-10, 10);
    for (auto &t : tris)
        for (VnV3d &v : t.v)
            v = {u(rng), u(rng), u(rng)};
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(tris, 0));
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(colltest::BuildSectorTrees(world, 5));
    // The cast relies on the root itself being a world sector and not a dividing plane.
    auto *sector = reinterpret_cast<VpWorldSector *>(world->rootSector);
    const Bytes ext = worldtest::Written([sector](VnStream *s) {
        return _vnPluginRegistryWriteDataChunks(&sectorTKList, s, sector) != nullptr;
    });
    // The first 12 bytes are the header of the extension chunk. WorldChunk is given only what lies
    // inside, so the header is cut off, and the size check keeps that slice within bounds.
    ASSERT_GT(ext.size(), 12u);
    const Bytes sectorBody(ext.begin() + 12, ext.end());
    VpWorld *again = colltest::ReadWorld(colltest::WorldChunk(tris, 0, sectorBody));
    ASSERT_NE(again, nullptr);
    auto *sectorAgain = reinterpret_cast<VpWorldSector *>(again->rootSector);
    // Both trees belong to their worlds, so neither world may be destroyed before the comparisons
    // are done.
    const VpCollisionTree *a = VpCollisionWorldSectorGetTree(sector), *b = VpCollisionWorldSectorGetTree(sectorAgain);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->numNodes, a->numNodes);
    // Compares the nodes as raw memory, 16 bytes each, and the map below as 2 bytes per entry.
    EXPECT_EQ(std::memcmp(b->nodes, a->nodes, 16 * a->numNodes), 0);
    EXPECT_EQ(std::memcmp(b->triangleMap, a->triangleMap, 2 * a->numTriangles), 0);
    EXPECT_EQ(worldtest::Written([sectorAgain](VnStream *s) {
                  return _vnPluginRegistryWriteDataChunks(&sectorTKList, s, sectorAgain) != nullptr;
              }),
              ext);
    VpWorldDestroy(again);
    VpWorldDestroy(world);
}

// The fields follow the stored order, in which the right child comes before the left one. Kind 1
// is a leaf.
struct LegacyNode
{
    VnUInt8 rightKind, leftKind, axis; // kind 2: a node
    VnUInt16 rightIndex, leftIndex;
    float leftValue, rightValue;
};

// A legacy body: nodes + 1, triangles, the nodes, one record per leaf
// {first, count} and the map, every entry a 32-bit word.
Bytes LegacyBody(VnUInt32 numNodes, VnUInt32 numTriangles, const std::vector<LegacyNode> &nodes,
                 const std::vector<std::pair<VnUInt16, VnUInt16>> &leaves, const std::vector<VnUInt32> &map)
{
    Chunk c;
    // The first word is the number of leaves, since a binary tree has one more leaf than nodes. A
    // tree without nodes thus stores 1 and still carries one leaf record.
    c.u32(numNodes + 1).u32(numTriangles);
    // Each node takes 16 bytes: three type bytes and a pad, a word with the left index in its high
    // half and the right one in its low half, and two floats.
    for (const LegacyNode &n : nodes)
        c.u8(n.rightKind).u8(n.leftKind).u8(n.axis).u8(0).u32(VnUInt32(n.leftIndex) << 16 | n.rightIndex)
            .f32(n.leftValue).f32(n.rightValue);
    // The count goes in the high half and the first position in the low half, so {240, 60} becomes
    // 0x003C00F0.
    for (const auto &l : leaves)
        c.u32(VnUInt32(l.second) << 16 | l.first);
    for (VnUInt32 m : map)
        c.u32(m);
    return c.v;
}

// Triangle i at x in 2i .. 2i + 1, facing +z.
VpGeometry *Row(VnInt32 n)
{
    return Soup(n, [](VnInt32 i, VnV3d *v) {
        const float x = 2.0f * static_cast<float>(i);
        v[0] = {x, 0, 0};
        v[1] = {x + 1, 0, 0};
        v[2] = {x, 1, 0};
    });
}

// Returns the indices of the triangles the line hits, in the order they are reported. The atomic
// is just a temporary carrier, and the geometry stays usable by the caller after it is destroyed.
std::vector<VnInt32> LineHits(VpGeometry *g, const VnV3d &start, const VnV3d &end)
{
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line = {start, end};
    std::vector<VnInt32> hits;
    VpAtomicForAllIntersections(
        a, &is,
        [](VpIntersection *i, VpCollisionTriangle *t, VnReal, void *d) {
            // The callback captures nothing; the result list reaches it through the user data
            // pointer.
            static_cast<std::vector<VnInt32> *>(d)->push_back(t->index);
            return i;
        },
        &hits);
    VpAtomicDestroy(a);
    return hits;
}

TEST_F(CollisionTree, LegacyTreesLoadAndOversizedLeavesDropTheTree)
{
    VpGeometry *g = Row(4);
    ASSERT_NE(g, nullptr);
    // One node on x: the left leaf holds positions 0-1 (triangles 1, 0), the
    // right leaf positions 2-3 (triangles 3, 2).
    const Bytes legacy = LegacyBody(1, 4, {{1, 1, 0, 0, 0, 3.0f, 4.0f}}, {{0, 2}, {2, 2}}, {1, 0, 3, 2});
    // A legacy body sits directly in the collision sub-chunk, with no inner chunks. It begins with
    // nodes + 1, here 2, where the current form has 0x36003.
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(legacy)));
    const VpCollisionTree *tree = VpCollisionGeometryGetTree(g);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->flags, vpCOLLISIONTREEMAP);
    // With no box in the legacy data, the tree gets the cube around the bounding sphere, looser
    // than the box a build would compute.
    const VnSphere &bs = g->morphTarget[0].boundingSphere;
    EXPECT_EQ(tree->box.sup.x, bs.center.x + bs.radius);
    EXPECT_EQ(tree->box.inf.y, bs.center.y - bs.radius);
    ASSERT_EQ(tree->numNodes, 1);
    const VpCollisionTreeNode n = tree->nodes[0];
    // Both leaf children carried index 0, yet they load as positions 0-1 and 2-3: the leaf records
    // are matched by their order, left first, and not by the index. Kind and axis become the type
    // bytes 1 and 0.
    EXPECT_EQ(NodeBytes(n), NodeBytes({1, 2, 0, 3.0f, 0, 2, 2, 4.0f}));
    EXPECT_EQ(std::vector<VnUInt16>(tree->triangleMap, tree->triangleMap + 4), (std::vector<VnUInt16>{1, 0, 3, 2}));
    // x = 4.25 lies beyond the left plane at 3 and past the right plane at 4, so the hit comes
    // from the right leaf, whose positions map to triangles 3 and 2. Triangle 2 spans x = 4 .. 5.
    EXPECT_EQ(LineHits(g, {4.25f, 0.25f, 1}, {4.25f, 0.25f, -1}), std::vector<VnInt32>{2});
    EXPECT_EQ(LineHits(g, {2.25f, 0.25f, 1}, {2.25f, 0.25f, -1}), std::vector<VnInt32>{1});

    // Written back in the current form, which reads back the same.
    const Bytes current = worldtest::Written([tree](VnStream *s) { return _vpCollisionTreeStreamWrite(tree, s) != nullptr; });
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(current)));
    // The second read replaced the tree, so `tree` no longer points to a live one and the geometry
    // is asked again.
    EXPECT_EQ(worldtest::Written([g](VnStream *s) {
                  return _vpCollisionTreeStreamWrite(VpCollisionGeometryGetTree(g), s) != nullptr;
              }),
              current);

    // A single leaf of up to 254 triangles loads; leaves over 239 in a tree
    // of nodes, and single leaves over 254, leave the object without a tree.
    VpGeometry *big = Row(300);
    std::vector<VnUInt32> map(300);
    for (VnUInt32 i = 0; i < 300; ++i)
        map[i] = i;
    // The first case is kept although its leaf record says {0, 0}. In the second, the planes at
    // 500 and 480 do bound their halves, as triangle 239 ends at 479 and triangle 240 starts at
    // 480, so only the leaf size of 240 is at issue.
    const struct
    {
        const char *name;
        Bytes body;
        bool keeps;
    } cases[] = {
        {"single leaf of 200", LegacyBody(0, 200, {}, {{0, 0}}, std::vector<VnUInt32>(map.begin(), map.begin() + 200)),
         true},
        {"leaf of 240", LegacyBody(1, 300, {{1, 1, 0, 0, 0, 500, 480}}, {{0, 240}, {240, 60}}, map), false},
        {"single leaf of 300", LegacyBody(0, 300, {}, {{0, 0}}, map), false},
    };
    for (const auto &c : cases)
    {
        coretest::TakeError();
        const long before = Live();
        // An oversized legacy leaf is not a read failure: the read succeeds, the error is set and
        // the object is left without a tree.
        EXPECT_TRUE(worldtest::ReadGeometryExtension(big, Extension(c.body))) << c.name;
        EXPECT_EQ(VpCollisionGeometryGetTree(big) != nullptr, c.keeps) << c.name;
        const VnError e = coretest::TakeError();
        if (!c.keeps)
        {
            EXPECT_EQ(e.pluginID, static_cast<VnInt32>(vpIDCOLLISIONPLUGIN)) << c.name;
            EXPECT_EQ(e.errorCode, vpERRORCOLLISIONLEAF) << c.name;
            EXPECT_EQ(Live(), before) << c.name;
        }
        // Removes the tree a kept case leaves behind, so that the next case takes its allocation
        // count from a geometry without one.
        VpCollisionGeometrySetTree(big, nullptr);
    }
    // Without a tree the geometry is tested triangle by triangle.
    EXPECT_EQ(LineHits(big, {598.25f, 0.25f, 1}, {598.25f, 0.25f, -1}), std::vector<VnInt32>{299});
    VpGeometryDestroy(big);
    VpGeometryDestroy(g);
}

TEST_F(CollisionTree, HostileStreamsFailWithNothingAllocated)
{
    VpGeometry *g = Row(8);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(VpCollisionGeometryBuildData(g, 2), g);
    const VpCollisionTree *built = VpCollisionGeometryGetTree(g);
    // Eight triangles in leaves of at most two need four leaves and so three nodes. The edits
    // below address nodes 0 to 2 by number and depend on this shape.
    ASSERT_EQ(built->numNodes, 3);
    // Nodes, map and box are copied out because the tree they belong to is dropped before the
    // cases are assembled.
    const std::vector<VpCollisionTreeNode> nodes(built->nodes, built->nodes + 3);
    const std::vector<VnUInt16> map(built->triangleMap, built->triangleMap + 8);
    const VnBBox box = built->box;
    ASSERT_EQ(nodes[0].leftCount, 0xFF);
    VpCollisionGeometrySetTree(g, nullptr);
    // Each call starts from fresh copies of the good nodes and map, so a case differs from a valid
    // tree by its own edit alone. The node count in the header follows the vector.
    auto edited = [&](const std::function<void(std::vector<VpCollisionTreeNode> &, std::vector<VnUInt16> &)> &edit,
                      VnUInt32 numTriangles = 8) {
        std::vector<VpCollisionTreeNode> n = nodes;
        std::vector<VnUInt16> m = map;
        edit(n, m);
        return TreeBody(1, box, numTriangles, static_cast<VnUInt32>(n.size()), n, m);
    };
    // A chain of nodes, every right child a leaf of one position.
    auto chainOf = [](VnUInt16 depth) {
        std::vector<VpCollisionTreeNode> chain;
        // Node i has node i + 1 as its left child, and the last node ends in a leaf at position 0.
        // Taking i % 8 keeps the right leaves within eight triangles; positions repeat, which the
        // reader accepts for leaves.
        for (VnUInt16 i = 0; i < depth; ++i)
            chain.push_back({1, static_cast<VnUInt8>(i + 1 < depth ? 0xFF : 1),
                             static_cast<VnUInt16>(i + 1 < depth ? i + 1 : 0), 100, 0, 1, static_cast<VnUInt16>(i % 8), 0});
        return chain;
    };
    const auto chain = chainOf(vpCOLLISIONMAXTREEDEPTH + 1);
    // With 300 triangles available, single leaves of 255 and 300 are within the geometry, so the
    // leaf limit is what has to refuse them.
    VpGeometry *wide = Row(300);
    const Bytes valid = TreeBody(1, box, 8, 3, nodes, map);
    // Type 13 is the left bit plus 12 in the axis bits, which stands for axis 3. Cutting 30 bytes
    // off the valid body removes the 16 bytes of the map and the last 14 of the nodes, while the
    // inner chunk headers still promise the full length.
    const struct
    {
        const char *name;
        Bytes body;
        VpGeometry *object;
    } cases[] = {
        {"triangle count past 16 bits", TreeBody(0, box, 70000, 0, {}, {}), g},
        {"node count past 16 bits", TreeBody(0, box, 8, 0x10001, {}, {}), g},
        {"child node out of range", edited([](auto &n, auto &) { n[0].rightIndex = 3; }), g},
        {"a cycle", edited([](auto &n, auto &) { n[1].leftCount = 0xFF, n[1].leftIndex = 0; }), g},
        {"a shared subtree", edited([](auto &n, auto &) { n[0].rightIndex = n[0].leftIndex; }), g},
        {"leaf past the positions", edited([](auto &n, auto &) { n[1].rightIndex = 7; }), g},
        {"map entry past the triangles", edited([](auto &, auto &m) { m[5] = 8; }), g},
        {"axis of 12", edited([](auto &n, auto &) { n[2].leftType = 13; }), g},
        {"more positions than triangles without a map", TreeBody(0, box, 9, 0, {}, {}), g},
        {"single leaf of 300", TreeBody(0, box, 300, 0, {}, {}), wide},
        {"single leaf of 255", TreeBody(0, box, 255, 0, {}, {}), wide},
        {"deeper than the query stacks", TreeBody(0, box, 8, vpCOLLISIONMAXTREEDEPTH + 1, chain, {}), g},
        {"nodes cut short", Bytes(valid.begin(), valid.end() - 30), g},
        {"no tree chunk", Chunk().u32(0x36003).chunk(0x2D, Chunk().chunk(vnCHUNKSTRUCT, Bytes(60)).v).v, g},
        {"header cut short", Chunk().u32(0x36003).chunk(vpCHUNKCOLLISIONTREE, Chunk().chunk(vnCHUNKSTRUCT, Bytes(20)).v).v, g},
        {"legacy child out of range", LegacyBody(1, 8, {{2, 1, 0, 5, 0, 1, 1}}, {{0, 4}, {4, 4}}, {0, 1, 2, 3, 4, 5, 6, 7}), g},
        {"legacy axis of 3", LegacyBody(1, 8, {{1, 1, 3, 0, 0, 1, 1}}, {{0, 4}, {4, 4}}, {0, 1, 2, 3, 4, 5, 6, 7}), g},
        {"legacy node not reached", LegacyBody(2, 8, {{1, 1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 1, 1}}, {{0, 4}, {4, 2}, {6, 2}}, {0, 1, 2, 3, 4, 5, 6, 7}), g},
        {"legacy leaf past the positions", LegacyBody(1, 8, {{1, 1, 0, 0, 0, 1, 1}}, {{0, 4}, {6, 4}}, {0, 1, 2, 3, 4, 5, 6, 7}), g},
        {"legacy map entry past the triangles", LegacyBody(1, 8, {{1, 1, 0, 0, 0, 1, 1}}, {{0, 4}, {4, 4}}, {0, 1, 2, 3, 4, 5, 6, 0x10009}), g},
        {"legacy records cut short", LegacyBody(1, 8, {{1, 1, 0, 0, 0, 1, 1}}, {{0, 4}}, {}), g},
        {"legacy counts out of range", Chunk().u32(0).u32(8).v, g},
    };
    // As deep as the stacks hold is read.
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(TreeBody(0, box, 8, vpCOLLISIONMAXTREEDEPTH, chainOf(vpCOLLISIONMAXTREEDEPTH), {}))));
    // Leaves a good tree on `g`, so the cases also show that a failed read does not leave the
    // earlier tree in place.
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(valid)));
    ASSERT_NE(VpCollisionGeometryGetTree(g), nullptr);
    for (const auto &c : cases)
    {
        // Clears any earlier error, so the one checked below must come from this case.
        coretest::TakeError();
        const long before = Live();
        EXPECT_FALSE(worldtest::ReadGeometryExtension(c.object, Extension(c.body))) << c.name;
        EXPECT_EQ(VpCollisionGeometryGetTree(c.object), nullptr) << c.name;
        EXPECT_NE(coretest::TakeError().errorCode, 0) << c.name;
        // A tree read before is released by the next read of the sub-chunk.
        EXPECT_LE(Live(), before) << c.name;
        // Puts a good tree back for the next case, and shows that a refused stream does not spoil
        // later reads.
        EXPECT_TRUE(worldtest::ReadGeometryExtension(g, Extension(valid)));
    }
    // A hostile tree also fails the world that holds it.
    const long before = Live();
    std::vector<colltest::Tri> tris(8, colltest::Tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    // The world has eight triangles, so a map entry of 9 is out of range. The sector's failure has
    // to undo the whole world, as the allocation count confirms.
    EXPECT_EQ(colltest::ReadWorld(colltest::WorldChunk(tris, 0, Chunk().chunk(vpIDCOLLISIONPLUGIN,
                                                                                 edited([](auto &, auto &m) { m[0] = 9; }))
                                                                          .v)),
              nullptr);
    EXPECT_EQ(Live(), before);
    coretest::TakeError();
    // No memory for the tree.
    VpCollisionGeometrySetTree(g, nullptr);
    const long held = Live();
    worldtest::FailAllocation(0);
    EXPECT_FALSE(worldtest::ReadGeometryExtension(g, Extension(valid)));
    // Allocation must work again before the cleanup and the tests that follow.
    worldtest::FailAllocation(-1);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORMEMORY);
    EXPECT_EQ(Live(), held);
    VpGeometryDestroy(wide);
    VpGeometryDestroy(g);
}
} // namespace
