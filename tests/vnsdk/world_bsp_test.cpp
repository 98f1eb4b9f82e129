// Worlds read from their chunk: plane trees, world sectors, old versions,
// mesh headers per sector, the default sector render, and refused input.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "tests/vnsdk/world_sectors.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;
using worldtest::SectorsOf;

// ---- A writer of world chunks -----------------------------------------------------------

struct SectorSpec
{
    // Where the sector's window into the world's material list begins. The material of a triangle
    // counts from here, so base 1 with material 1 means entry 2 of the list.
    VnUInt32 base = 0;
    std::vector<VnV3d> verts;
    std::vector<std::array<VnUInt16, 4>> tris;  // vertex 0, 1, 2, material
    // VnBBox holds the upper corner first and the lower corner second, here and in the other
    // braces of these tests.
    VnBBox box = {{1, 1, 1}, {0, 0, 0}};
    VnInt32 claimTriangles = -1;  // the struct's count when not the list's size
    Bytes extension;              // the body of the sector's extension chunk
    Bytes arrays;                 // normals, prelit colours, texture sets after the positions
    Bytes rawTriangles;           // the triangles' bytes as given, in place of `tris`
    bool arraysAfterStruct = false;  // a struct of the 44-byte record only, the arrays after it
};

// Lays out one world sector: a struct chunk with a fixed record, the arrays inside or behind it,
// and an extension chunk. The claimed triangle count may differ from the list, which is how the
// corrupt sectors are made.
Bytes SectorChunk(const SectorSpec &s, VnUInt32 version)
{
    Chunk body;
    const VnUInt32 tris = s.claimTriangles >= 0 ? static_cast<VnUInt32>(s.claimTriangles)
                                                : static_cast<VnUInt32>(s.tris.size());
    body.u32(s.base).u32(tris).u32(static_cast<VnUInt32>(s.verts.size()));
    // The file has the lower corner first, the other way round from VnBBox and from the world's
    // own header.
    body.f32(s.box.inf.x).f32(s.box.inf.y).f32(s.box.inf.z).f32(s.box.sup.x).f32(s.box.sup.y).f32(s.box.sup.z);
    // Two zero words end the fixed record: 3 counts, 6 floats and these 2 make 11 words, or 44
    // bytes.
    body.u32(0).u32(0);
    Chunk arrays;
    for (const VnV3d &v : s.verts)
        arrays.f32(v.x).f32(v.y).f32(v.z);
    arrays.bytes(s.arrays);
    for (const auto &t : s.tris)
    {
        // The material index moved from the front to the back of a triangle at 0x36002. The specs
        // always hold it last, so the writer turns the order for earlier versions.
        if (version >= 0x36002)
            arrays.u16(t[0]).u16(t[1]).u16(t[2]).u16(t[3]);
        else
            arrays.u16(t[3]).u16(t[0]).u16(t[1]).u16(t[2]);
    }
    arrays.bytes(s.rawTriangles);
    Chunk sector;
    // Only the size in the struct chunk's header differs between the two layouts. The bytes of the
    // arrays are the same, inside the chunk or directly after it.
    if (s.arraysAfterStruct)
        sector.chunk(vnCHUNKSTRUCT, body.v, version).bytes(arrays.v);
    else
        sector.chunk(vnCHUNKSTRUCT, body.bytes(arrays.v).v, version);
    sector.chunk(vnCHUNKEXTENSION, s.extension, version);
    return Chunk().chunk(vpCHUNKWORLDSECTOR, sector.v, version).v;
}

struct Node
{
    // A plane when `children` is set, else a sector.
    VnInt32 type = 0;
    // The plane's position on its axis, then how far the left child reaches up and the right child
    // reaches down. The two differ from the value when sectors overlap.
    float value = 0, left = 0, right = 0;
    std::vector<Node> children;
    SectorSpec sector;
};

// Writes the tree depth first, the left child ahead of the right one. The tests rely on this order
// when they index the result of SectorsOf().
Bytes NodeChunk(const Node &n, VnUInt32 version)
{
    if (n.children.empty())
        return SectorChunk(n.sector, version);
    Chunk st;
    st.u32(static_cast<VnUInt32>(n.type)).f32(n.value);
    // Each child is announced as 1 for a sector or 0 for another plane, so a reader knows which
    // chunk to expect next.
    st.u32(n.children[0].children.empty()).u32(n.children[1].children.empty()).f32(n.left).f32(n.right);
    Chunk body;
    body.chunk(vnCHUNKSTRUCT, st.v, version).bytes(NodeChunk(n.children[0], version))
        .bytes(NodeChunk(n.children[1], version));
    return Chunk().chunk(vpCHUNKPLANESECTOR, body.v, version).v;
}

// Adds to the four totals, so the caller has to start them at zero. It counts the lists
// themselves: claimed counts and raw triangle bytes are left out and need extraTris in the header.
void Count(const Node &n, VnUInt32 &planes, VnUInt32 &sectors, VnUInt32 &verts, VnUInt32 &tris)
{
    if (n.children.empty())
    {
        ++sectors;
        verts += static_cast<VnUInt32>(n.sector.verts.size());
        tris += static_cast<VnUInt32>(n.sector.tris.size());
        return;
    }
    ++planes;
    Count(n.children[0], planes, sectors, verts, tris);
    Count(n.children[1], planes, sectors, verts, tris);
}

// Describes a whole world chunk. The defaults make a valid one around any valid tree, so a test
// changes just the fields it is about.
struct WorldSpec
{
    VnUInt32 version = vnLIBRARYVERSION;
    VnUInt32 format = vpGEOMETRYPOSITIONS;
    VnBBox box = {{10, 10, 10}, {-10, -10, -10}};
    int materials = 2;
    Node root;
    VnUInt32 collisionSize = 0;
    // Added to the counts that the header announces.
    VnInt32 extraPlanes = 0, extraSectors = 0, extraVerts = 0, extraTris = 0;
    Bytes extension;  // the body of the world's extension chunk
};

// Counts the tree, puts the totals in the header, and then writes the material list, the tree and
// the extension in that order.
Bytes WorldBytes(const WorldSpec &w)
{
    VnUInt32 planes = 0, sectors = 0, verts = 0, tris = 0;
    Count(w.root, planes, sectors, verts, tris);
    // The casts let negative extras wrap: 4 sectors and an extra of -5 give 0xFFFFFFFF, which is
    // -1 when read as a signed count.
    planes += static_cast<VnUInt32>(w.extraPlanes);
    sectors += static_cast<VnUInt32>(w.extraSectors);
    verts += static_cast<VnUInt32>(w.extraVerts);
    tris += static_cast<VnUInt32>(w.extraTris);
    Chunk st;
    // The origin is stored negated, so -3 here is read back as a world origin with z = 3.
    st.u32(w.root.children.empty()).f32(-1).f32(-2).f32(-3);
    // Version 0x34000 alone has three more floats at this place.
    if (w.version == 0x34000)
        st.f32(0).f32(0).f32(0);
    st.u32(tris).u32(verts).u32(planes).u32(sectors).u32(w.collisionSize).u32(w.format);
    // Headers carry a box from 0x34003 on. A world of an earlier version has to get its box from
    // its vertices.
    if (w.version >= 0x34003)
        st.f32(w.box.sup.x).f32(w.box.sup.y).f32(w.box.sup.z).f32(w.box.inf.x).f32(w.box.inf.y).f32(w.box.inf.z);
    Chunk list;
    Chunk ls;
    ls.u32(static_cast<VnUInt32>(w.materials));
    // One word for each material, each 0xFFFFFFFF, and a full material chunk follows for every one
    // of them.
    for (int i = 0; i < w.materials; ++i)
        ls.u32(0xFFFFFFFF);
    list.chunk(vnCHUNKSTRUCT, ls.v);
    // The red value rises by 50 from one material to the next, so the entries differ.
    for (int i = 0; i < w.materials; ++i)
        list.bytes(worldtest::MaterialChunk({static_cast<VnUInt8>(50 * i), 10, 10, 255}));
    Chunk body;
    body.chunk(vnCHUNKSTRUCT, st.v, w.version).chunk(vpCHUNKMATLIST, list.v).bytes(NodeChunk(w.root, w.version))
        .chunk(vnCHUNKEXTENSION, w.extension, w.version);
    return Chunk().chunk(vpCHUNKWORLD, body.v, w.version).v;
}

// Gives null when the world is refused. Otherwise the caller owns the world and must destroy it.
VpWorld *ReadWorld(const Bytes &bytes)
{
    return worldtest::ReadChunk(bytes, vpCHUNKWORLD, [](VnStream *s) { return VpWorldStreamRead(s); });
}

// A sector of a quad (two triangles) at x offset `x`, with material `m`.
SectorSpec Quad(float x, VnUInt16 m, VnUInt32 base = 0)
{
    SectorSpec s;
    s.base = base;
    s.verts = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
    // Both triangles share the diagonal from vertex 0 to vertex 2 and use the same material, so
    // such a sector builds a single mesh.
    s.tris = {{{0, 1, 2, m}}, {{0, 2, 3, m}}};
    s.box = {{x + 1, 1, 0}, {x, 0, 0}};
    return s;
}

Node Leaf(const SectorSpec &s)
{
    Node n;
    n.sector = s;
    return n;
}
Node Plane(VnInt32 type, float value, float left, float right, Node a, Node b)
{
    Node n;
    n.type = type;
    n.value = value;
    n.left = left;
    n.right = right;
    n.children = {std::move(a), std::move(b)};
    return n;
}

// A tree over all three axes: x at 0, then y at 1 on the left and z at 2 on
// the right; the extents overlap the planes by 0.5.
Node ThreeAxes()
{
    // The types 0, 4 and 8 stand for x, y and z. In SectorsOf() order the four quads begin at x =
    // -3, -2, 1 and 2, which tells them apart.
    return Plane(0, 0, 0.5f, -0.5f, Plane(4, 1, 1.5f, 0.5f, Leaf(Quad(-3, 0)), Leaf(Quad(-2, 1))),
                 Plane(8, 2, 2.5f, 1.5f, Leaf(Quad(1, 0)), Leaf(Quad(2, 1, 0))));
}

// Compares exactly: the boxes are copied through the file or taken from plane values, so no
// rounding is to be allowed for.
bool SameBox(const VnBBox &a, const VnBBox &b)
{
    return a.sup.x == b.sup.x && a.sup.y == b.sup.y && a.sup.z == b.sup.z && a.inf.x == b.inf.x &&
           a.inf.y == b.inf.y && a.inf.z == b.inf.z;
}

constexpr VnUInt32 kRightsId = 0x7F10;
// Each call in the order it came, with the object and the extra word from the file. A test clears
// it before reading.
std::vector<std::pair<const void *, VnUInt32>> rightsCalls;
VnInt32 Rights(void *object, VnInt32, VnInt32, VnUInt32 extra)
{
    rightsCalls.push_back({object, extra});
    return 1;
}

class WorldBsp : public worldtest::WorldEngine
{
protected:
    // Attaches the visibility plugin, then adds a plugin of size 0 to worlds and to sectors. The
    // latter holds no data and exists only to own the rights callback that pipeline selection
    // looks up by id.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VpPVSPluginAttach());
        for (VnPluginRegistry *reg : {&worldTKList, &sectorTKList})
        {
            ASSERT_GE(_vnPluginRegistryAddPlugin(reg, 0, kRightsId, nullptr, nullptr, nullptr), 0);
            ASSERT_GE(_vnPluginRegistryAddPluginStreamRightsCallBack(reg, kRightsId, Rights), 0);
        }
    }
};

TEST_F(WorldBsp, OneSectorRootTakesTheWorldBoxAndBuildsItsMesh)
{
    WorldSpec w;
    w.root = Leaf(Quad(0, 1));
    const Bytes bytes = WorldBytes(w);
    // Taken before the read and compared after the destroy, so a block left behind by either one
    // shows as a difference.
    const long before = Live();
    VpWorld *world = ReadWorld(bytes);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->object.type, vpWORLD);
    EXPECT_EQ(world->renderOrder, 2);
    EXPECT_EQ(world->worldOrigin.z, 3.0f);
    EXPECT_EQ(world->matList.numMaterials, 2);
    const auto sectors = SectorsOf(world);
    ASSERT_EQ(sectors.size(), 1u);
    VpWorldSector *s = sectors[0];
    // With no plane in the tree the root is the world sector itself, seen through the common
    // sector type.
    EXPECT_EQ(reinterpret_cast<VpSector *>(s), world->rootSector);
    // The tree box comes from the world's box, ±10, and not from the box of the quad stored with
    // the sector.
    EXPECT_TRUE(SameBox(s->tsBBox, w.box));
    EXPECT_TRUE(SameBox(world->boundingBox, w.box));
    EXPECT_EQ(s->numVertices, 4);
    EXPECT_EQ(s->numTriangles, 2);
    EXPECT_EQ(s->vertices[2].x, 1.0f);
    EXPECT_EQ(s->triangles[1].vertIndex[2], 3);
    EXPECT_EQ(s->triangles[1].matIndex, 1);
    ASSERT_NE(s->mesh, nullptr);
    // Both triangles use material 1, so there is one mesh although the list has two materials.
    EXPECT_EQ(s->mesh->numMeshes, 1);
    EXPECT_EQ(VpMeshHeaderGetMeshes(s->mesh)[0].material, VpMaterialListGetMaterial(&world->matList, 1));
    EXPECT_EQ(VpWorldSectorGetWorld(s), world);
    EXPECT_TRUE(VpWorldDestroy(world));
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldBsp, PlaneTreesOverAllAxesGiveTreeBoxes)
{
    // Both passes store the same extents in the file. Only the overlap flag decides whether they
    // are used or the plane's own value takes their place.
    for (bool overlap : {false, true})
    {
        SCOPED_TRACE(overlap ? "separate extents" : "extents at the planes");
        WorldSpec w;
        w.format |= overlap ? vpWORLDSECTORSOVERLAP : 0;
        w.root = ThreeAxes();
        VpWorld *world = ReadWorld(WorldBytes(w));
        ASSERT_NE(world, nullptr);
        const auto s = SectorsOf(world);
        ASSERT_EQ(s.size(), 4u);
        EXPECT_EQ(s[0]->vertices[0].x, -3.0f);
        EXPECT_EQ(s[3]->vertices[0].x, 2.0f);
        // How far a child reaches beyond its plane. With the flag the left box ends at 0 + 0.5 and
        // the right one begins at 0 - 0.5; without it both stop at the plane.
        const float d = overlap ? 0.5f : 0.0f;
        // left-left: x below 0 (+d), y below 1 (+d)
        EXPECT_EQ(s[0]->tsBBox.sup.x, 0 + d);
        EXPECT_EQ(s[0]->tsBBox.sup.y, 1 + d);
        // No plane cuts this side, so it keeps the world's limit.
        EXPECT_EQ(s[0]->tsBBox.inf.x, -10.0f);
        EXPECT_EQ(s[1]->tsBBox.inf.y, 1 - d);
        EXPECT_EQ(s[1]->tsBBox.sup.x, 0 + d);
        EXPECT_EQ(s[2]->tsBBox.inf.x, 0 - d);
        EXPECT_EQ(s[2]->tsBBox.sup.z, 2 + d);
        EXPECT_EQ(s[3]->tsBBox.inf.z, 2 - d);
        EXPECT_EQ(s[3]->tsBBox.sup.z, 10.0f);
        const auto *root = reinterpret_cast<const VpPlaneSector *>(world->rootSector);
        // Without the flag the stored 0.5 is replaced by the plane's value 0, so code that walks
        // the tree later sees no overlap either.
        EXPECT_EQ(root->leftValue, overlap ? 0.5f : 0.0f);
        for (VpWorldSector *sector : s)
            EXPECT_NE(sector->mesh, nullptr);
        VpWorldDestroy(world);
    }
}

TEST_F(WorldBsp, OlderVersionsComputeTheBoxAndRotateTriangles)
{
    struct Case
    {
        VnUInt32 version;
        bool boxFromHeader;
    };
    for (const Case c : {Case{0x34000, false}, Case{0x34002, false}, Case{0x34003, true}, Case{0x36001, true},
                         Case{0x36002, true}})
    {
        SCOPED_TRACE(c.version);
        WorldSpec w;
        w.version = c.version;
        SectorSpec a = Quad(-3, 0), b = Quad(4, 1);
        // Four more vertices at the origin make the indices 5, 6 and 7 valid. They lie within the
        // range of the two quads, so they do not move the computed box.
        a.verts.resize(8, {0, 0, 0});
        // Four different numbers, so a triangle whose fields were rotated the wrong way cannot
        // pass.
        a.tris.push_back({{5, 6, 7, 1}});
        w.root = Plane(0, 0, 0, 0, Leaf(a), Leaf(b));
        const long before = Live();
        VpWorld *world = ReadWorld(WorldBytes(w));
        ASSERT_NE(world, nullptr);
        // The quads reach from x = -3 to x = 4 + 1 and from y = 0 to y = 1, all at z = 0.
        const VnBBox computed = {{5, 1, 0}, {-3, 0, 0}};
        EXPECT_TRUE(SameBox(world->boundingBox, c.boxFromHeader ? w.box : computed));
        const VpTriangle &t = SectorsOf(world)[0]->triangles[2];
        EXPECT_EQ(t.vertIndex[0], 5);
        EXPECT_EQ(t.vertIndex[1], 6);
        EXPECT_EQ(t.vertIndex[2], 7);
        EXPECT_EQ(t.matIndex, 1);
        VpWorldDestroy(world);
        EXPECT_EQ(Live(), before);
    }
}

TEST_F(WorldBsp, SectorTrianglesReadInTheFilesOrderWhereverTheArraysLie)
{
    // Triangle bytes as a file of each version holds them: from 0x36002
    // vertex 0, 1, 2, material; before it the material first.
    struct Case
    {
        VnUInt32 version;
        Bytes bytes;
        VnUInt16 v0, v1, v2, material;
    };
    // The bytes are little-endian pairs. In the last case 1, 0 is material 1 and 0, 1 is vertex
    // 256, so swapped bytes and a wrong field order both show.
    const Case cases[] = {
        {vnLIBRARYVERSION, {0, 0, 1, 0, 4, 0, 0, 0}, 0, 1, 4, 0},
        {0x36002, {5, 0, 6, 0, 7, 0, 1, 0}, 5, 6, 7, 1},
        {0x36001, {1, 0, 5, 0, 6, 0, 7, 0}, 5, 6, 7, 1},
        {0x34003, {1, 0, 2, 0, 0, 1, 3, 0}, 2, 256, 3, 1},
    };
    for (const Case &c : cases)
        for (bool after : {false, true})
        {
            SCOPED_TRACE(testing::Message() << std::hex << c.version << (after ? " arrays after" : " arrays inside"));
            WorldSpec w;
            w.version = c.version;
            SectorSpec s;
            // 300 vertices, so that index 256 is within range.
            s.verts.resize(300, {0, 0, 0});
            // The triangle is given as raw bytes and the list is empty, so the count has to be
            // claimed here and added to the world header through extraTris.
            s.claimTriangles = 1;
            s.rawTriangles = c.bytes;
            s.arraysAfterStruct = after;
            w.root = Leaf(s);
            w.extraTris = 1;
            const long before = Live();
            VpWorld *world = ReadWorld(WorldBytes(w));
            ASSERT_NE(world, nullptr);
            const VpTriangle &t = SectorsOf(world)[0]->triangles[0];
            EXPECT_EQ(t.vertIndex[0], c.v0);
            EXPECT_EQ(t.vertIndex[1], c.v1);
            EXPECT_EQ(t.vertIndex[2], c.v2);
            EXPECT_EQ(t.matIndex, c.material);
            // The writer puts them back in the order of its own version.
            if (c.version == vnLIBRARYVERSION)
            {
                const Bytes out = worldtest::Written([world](VnStream *st) { return VpWorldStreamWrite(world, st) != nullptr; });
                // The triangle's eight bytes must turn up unchanged somewhere in what was written.
                EXPECT_NE(std::search(out.begin(), out.end(), c.bytes.begin(), c.bytes.end()), out.end());
            }
            VpWorldDestroy(world);
            EXPECT_EQ(Live(), before);
        }
}

TEST_F(WorldBsp, RefusesCorruptWorldsLeavingNothing)
{
    struct Case
    {
        const char *name;
        WorldSpec spec;
    };
    std::vector<Case> cases;
    // Every case starts from the same valid world with overlapping extents and changes one thing,
    // so a refusal can be put down to that change.
    auto add = [&](const char *name, auto change) {
        WorldSpec w;
        w.format |= vpWORLDSECTORSOVERLAP;
        w.root = ThreeAxes();
        change(w);
        cases.push_back({name, w});
    };
    add("plane type 2", [](WorldSpec &w) { w.root.children[1].type = 2; });
    add("plane type 12", [](WorldSpec &w) { w.root.type = 12; });
    // The list has two materials, so index 2 is the first one past its end.
    add("material past the list", [](WorldSpec &w) { w.root.children[0].children[1].sector.tris[0][3] = 2; });
    // The triangles of this sector use material 0, so only the sum 2 + 0 goes past the list.
    add("window base past the list",
        [](WorldSpec &w) { w.root.children[1].children[0].sector.base = 2; });
    // The quad has vertices 0 to 3, which makes 4 the lowest index that is out of range.
    add("vertex index at the count", [](WorldSpec &w) { w.root.children[1].children[1].sector.tris[1][2] = 4; });
    add("more sectors than announced", [](WorldSpec &w) { w.extraSectors = -1; });
    add("more planes than announced", [](WorldSpec &w) { w.extraPlanes = -1; });
    add("more vertices than announced", [](WorldSpec &w) { w.extraVerts = -1; });
    add("more triangles than announced", [](WorldSpec &w) { w.extraTris = -1; });
    // Four sectors less five give an announced count of -1.
    add("negative sector count", [](WorldSpec &w) { w.extraSectors = -5; });
    add("counts beyond the file", [](WorldSpec &w) { w.extraVerts = 0x1000000; });
    add("collision sector size", [](WorldSpec &w) { w.collisionSize = 1; });
    // Five triangles are claimed at 8 bytes each, but just two follow in the struct.
    add("sector struct shorter than its arrays",
        [](WorldSpec &w) { w.root.children[0].children[0].sector.claimTriangles = 5; });
    add("arrays after the struct, one triangle more announced than follows", [](WorldSpec &w) {
        w.root = Leaf(Quad(0, 0));
        w.root.sector.arraysAfterStruct = true;
        w.root.sector.claimTriangles = 3;
        // The header is raised to the claimed three triangles as well. The counts then agree, and
        // what is wrong is that the bytes of the third triangle are not there.
        w.extraTris = 1;
    });
    add("tree deeper than 64", [](WorldSpec &w) {
        Node n = Leaf(Quad(0, 0));
        // Each turn puts another plane above the tree so far, so the first leaf ends up below 65
        // planes.
        for (int i = 0; i < 65; ++i)
            n = Plane(0, 0, 0, 0, std::move(n), Leaf(Quad(0, 0)));
        w.root = n;
    });

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = WorldBytes(c.spec);
        const long before = Live();
        EXPECT_EQ(ReadWorld(bytes), nullptr);
        // A refused world must give back all that was allocated before the fault was found, and
        // must leave an error code behind.
        EXPECT_EQ(Live(), before);
        EXPECT_NE(coretest::TakeError().errorCode, 0);
    }

    // A 64-deep tree is still taken.
    {
        WorldSpec w;
        Node n = Leaf(Quad(0, 0));
        // 63 planes and the leaf below them make 64 levels. Each plane adds one leaf to the first,
        // which gives 64 sectors.
        for (int i = 0; i < 63; ++i)
            n = Plane(0, 0, 0, 0, std::move(n), Leaf(Quad(0, 0)));
        w.root = n;
        VpWorld *world = ReadWorld(WorldBytes(w));
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(SectorsOf(world).size(), 64u);
        VpWorldDestroy(world);
    }

    // Every cut of a good file, and every failing allocation.
    WorldSpec good;
    good.root = ThreeAxes();
    const Bytes bytes = WorldBytes(good);
    const long before = Live();
    // Starts after the 12 bytes of the outer chunk header. Steps of 5 are not a multiple of the
    // 4-byte words, so the cuts also fall inside values.
    for (size_t cut = 12; cut < bytes.size(); cut += 5)
    {
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        // A cut file may give a world or null; what is checked is that the allocations balance
        // either way.
        if (VpWorld *w = ReadWorld(part))
            VpWorldDestroy(w);
        ASSERT_EQ(Live(), before) << "cut at " << cut;
        coretest::TakeError();
    }
    // Makes allocation 0 fail, then 1, and so on, until a read finishes without reaching the
    // chosen one. By then every allocation of the read has failed once.
    for (long n = 0;; ++n)
    {
        worldtest::FailAllocation(n);
        VpWorld *w = ReadWorld(bytes);
        // Asked before the failure is switched off, which in turn comes before the destroy, so
        // that only the read runs under it.
        const bool reached = worldtest::FailureReached();
        worldtest::FailAllocation(-1);
        if (w)
            VpWorldDestroy(w);
        ASSERT_EQ(Live(), before) << "allocation " << n;
        coretest::TakeError();
        if (!reached)
            break;
    }
}

// The counting sector pipeline.
int sectorsDrawn = 0;
// Counts one run of the pipeline and returns 1, which lets the pipeline go on.
VnBool CountSector(VxPipelineNode *, const VxPipelineNodeParam *) { return ++sectorsDrawn, 1; }
VxNodeDefinition sectorNode = {"count.csl", CountSector, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               0, nullptr, nullptr, 0, nullptr, 0, 0, 0};

// Large counts: 40,328 triangles are more than a signed 16-bit number holds, and their 120,984
// indices are more than an unsigned one holds.
TEST_F(WorldBsp, ASectorOf40000TrianglesIsBuiltAndDrawn)
{
    // A grid of 142 x 142 quads: 20,449 vertices, 40,328 triangles.
    constexpr int q = 142;
    SectorSpec s;
    for (int y = 0; y <= q; ++y)
        for (int x = 0; x <= q; ++x)
            s.verts.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x)
        {
            // Rows are 143 vertices long, one more than the quads. The highest index is 142 x 143
            // + 142 = 20,448, which still fits 16 bits.
            const auto v = [](int a, int b) { return static_cast<VnUInt16>(b * (q + 1) + a); };
            s.tris.push_back({{v(x, y), v(x + 1, y), v(x + 1, y + 1), 0}});
            s.tris.push_back({{v(x, y), v(x + 1, y + 1), v(x, y + 1), 0}});
        }
    s.box = {{q, q, 0}, {0, 0, 0}};
    WorldSpec w;
    w.materials = 1;
    w.root = Leaf(s);
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    VpWorldSector *sector = SectorsOf(world)[0];
    EXPECT_EQ(sector->numTriangles, 2 * q * q);
    ASSERT_NE(sector->mesh, nullptr);
    // The format does not ask for strips, so each triangle keeps three indices of its own.
    EXPECT_EQ(sector->mesh->totalIndicesInMesh, 3u * 2 * q * q);

    VxPipeline *p = VxPipelineCreate();
    ASSERT_TRUE(p && VxPipelineLock(p) && VxLockedPipeAddFragment(p, nullptr, &sectorNode, nullptr) &&
                VxLockedPipeUnlock(p));
    sectorsDrawn = 0;
    // Without a pipeline of its own the default sector pipeline draws it;
    // the world's pipeline comes before the default.
    EXPECT_EQ(_vpWorldSectorRender(world, sector), sector);
    // Still 0: the counting pipeline has been built but not yet given to the world.
    EXPECT_EQ(sectorsDrawn, 0);
    world->pipeline = p;
    EXPECT_EQ(_vpWorldSectorRender(world, sector), sector);
    EXPECT_EQ(sectorsDrawn, 1);
    // A null callback restores the default.
    VpWorldSetSectorRenderCallBack(world, [](VpWorldSector *x) { return x; });
    EXPECT_NE(VpWorldGetSectorRenderCallBack(world), _vpWorldDefaultSectorRenderCallBack());
    VpWorldSetSectorRenderCallBack(world, nullptr);
    EXPECT_EQ(VpWorldGetSectorRenderCallBack(world), _vpWorldDefaultSectorRenderCallBack());
    // Taken off the world before it is destroyed, so the world does not keep a pointer to it.
    world->pipeline = nullptr;
    _vxPipelineDestroy(p);
    VpWorldDestroy(world);
}

// ---- Linkage ---------------------------------------------------------------------------

// A 32 x 32 grid of empty sectors over x and z in -512..512, split in halves
// along the longer side.
Node Grid(int x0, int x1, int z0, int z1)
{
    // A single cell ends the recursion. Cell 0 runs from 0 x 32 - 512 = -512 to -480, and cell 31
    // ends at 512.
    if (x1 - x0 == 1 && z1 - z0 == 1)
    {
        SectorSpec s;
        s.box = {{x1 * 32.0f - 512, 10, z1 * 32.0f - 512}, {x0 * 32.0f - 512, -10, z0 * 32.0f - 512}};
        return Leaf(s);
    }
    // The longer side is halved, and x goes first when both are equal. The 32 x 32 grid is cut at
    // x = 0, then each half at z = 0, so every leaf lies below ten planes.
    if (x1 - x0 >= z1 - z0)
    {
        const int m = (x0 + x1) / 2;
        const float v = m * 32.0f - 512;
        // The extents equal the plane's value, so neighbouring cells touch without overlapping.
        return Plane(0, v, v, v, Grid(x0, m, z0, z1), Grid(m, x1, z0, z1));
    }
    const int m = (z0 + z1) / 2;
    const float v = m * 32.0f - 512;
    return Plane(8, v, v, v, Grid(x0, x1, z0, m), Grid(x0, x1, m, z1));
}

// Collects the sectors in the order in which the camera lists them. The callback returns the
// sector because a null would end the walk.
std::vector<VpWorldSector *> InView(VnCamera *camera)
{
    std::vector<VpWorldSector *> out;
    VnCameraForAllSectorsInFrustum(
        camera,
        [](VpWorldSector *s, void *d) {
            static_cast<std::vector<VpWorldSector *> *>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}

// Every sector whose tree box the frustum's box reaches across the tree's
// planes and that no frustum plane leaves wholly outside.
std::vector<VpWorldSector *> BruteForce(VpWorld *world, const VnCamera *c)
{
    std::vector<VpWorldSector *> out;
    const VnBBox &f = c->frustumBoundBox;
    const VnBBox &w = world->boundingBox;
    for (VpWorldSector *s : SectorsOf(world))
    {
        const VnBBox &b = s->tsBBox;
        bool reached = true;
        // The grid is cut along x and z only, so y is left out here. The index counts floats from
        // the x of each corner.
        for (int a : {0, 2})
        {
            const float *fi = &f.inf.x, *fs = &f.sup.x, *bi = &b.inf.x, *bs = &b.sup.x, *wi = &w.inf.x,
                        *ws = &w.sup.x;
            // A side that equals the world's was not cut by any plane, so nothing is tested there.
            // Elsewhere the comparison is strict: a frustum box that ends exactly at 0 does not
            // reach a sector that begins at 0.
            if ((bs[a] != ws[a] && !(fi[a] < bs[a])) || (bi[a] != wi[a] && !(fs[a] > bi[a])))
                reached = false;
        }
        bool inside = true;
        for (const VnFrustumPlane &p : c->frustumPlanes)
        {
            // Picks the corner of the box that lies furthest to the inner side of the plane. If
            // even this one is in front of the plane, the whole box is outside.
            const VnV3d pt = {p.closestX ? b.inf.x : b.sup.x, p.closestY ? b.inf.y : b.sup.y,
                              p.closestZ ? b.inf.z : b.sup.z};
            if (p.plane.normal.x * pt.x + p.plane.normal.y * pt.y + p.plane.normal.z * pt.z - p.plane.distance > 0)
                inside = false;
        }
        if (reached && inside)
            out.push_back(s);
    }
    return out;
}

// Places a frame from a position and two angles. With both at 0 it looks along +z, with right at
// +x and up at +y.
void Aim(VnFrame *f, VnV3d pos, float yaw, float pitch)
{
    VnMatrix &m = f->modelling;
    m.at = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    m.right = {std::cos(yaw), 0, -std::sin(yaw)};
    // The cross product of at and right, which keeps the three axes perpendicular and of unit
    // length.
    m.up = {m.at.y * m.right.z - m.at.z * m.right.y, m.at.z * m.right.x - m.at.x * m.right.z,
            m.at.x * m.right.y - m.at.y * m.right.x};
    m.pos = pos;
    // The axes were written directly, so flags describing the earlier matrix must not stay set.
    m.flags = 0;
    // Marks the frame as changed. The camera's sector list follows at the next
    // _vnFrameSyncDirty().
    VnFrameUpdateObjects(f);
}

TEST_F(WorldBsp, FrustumListsEqualBruteForceInBothRenderOrders)
{
    WorldSpec w;
    // The sectors are empty, so the world needs no materials.
    w.materials = 0;
    w.box = {{512, 10, 512}, {-512, -10, -512}};
    w.root = Grid(0, 32, 0, 32);
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(SectorsOf(world).size(), 1024u);
    VnCamera *camera = VnCameraCreate();
    VnFrame *frame = VnFrameCreate();
    VnCameraSetFrame(camera, frame);
    VnCameraSetFarClipPlane(camera, 300);
    VpWorldAddCamera(world, camera);
    // A fixed seed gives the same 60 views in every run, so the index in the trace is enough to
    // find a failing one again.
    std::mt19937 rng(15);
    std::uniform_real_distribution<float> at(-600, 600), angle(-3.1f, 3.1f), tilt(-1.2f, 1.2f);
    for (int i = 0; i < 60; ++i)
    {
        SCOPED_TRACE(i);
        // Positions reach past the world's edge at 512, so some views start outside it. The height
        // is kept within ±30.
        Aim(frame, {at(rng), at(rng) / 20, at(rng)}, angle(rng), tilt(rng));
        world->renderOrder = 1;
        _vnFrameSyncDirty();
        std::vector<VpWorldSector *> nearFirst = InView(camera);
        // Sorted by address so that the two lists can be compared as sets. The order of the walk
        // is checked separately.
        std::vector<VpWorldSector *> sorted = nearFirst, brute = BruteForce(world, camera);
        std::sort(sorted.begin(), sorted.end());
        std::sort(brute.begin(), brute.end());
        EXPECT_EQ(sorted, brute);
        world->renderOrder = 2;
        // The camera has not moved, so its frame is marked as changed by hand to have the list
        // built again in the new order.
        VnFrameUpdateObjects(frame);
        _vnFrameSyncDirty();
        std::vector<VpWorldSector *> farFirst = InView(camera);
        // Render order 2 must give the same sectors in exactly the opposite order.
        std::reverse(farFirst.begin(), farFirst.end());
        EXPECT_EQ(farFirst, nearFirst);
        // Near first: the camera's own sector leads when it is in view.
        const VnV3d p = frame->modelling.pos;
        for (VpWorldSector *s : nearFirst)
        {
            // The cells do not overlap and the comparison is strict, so at most one sector
            // matches, and none when the camera is on a border. Height is left out because the
            // camera may be above or below the world.
            if (p.x > s->tsBBox.inf.x && p.x < s->tsBBox.sup.x && p.z > s->tsBBox.inf.z && p.z < s->tsBBox.sup.z)
            {
                EXPECT_EQ(s, nearFirst.front());
            }
        }
    }
    VpWorldRemoveCamera(world, camera);
    VnCameraDestroy(camera);
    VnFrameDestroy(frame);
    VpWorldDestroy(world);
}

int atomicsDrawn = 0;
VnBool CountAtomic(VxPipelineNode *, const VxPipelineNodeParam *) { return ++atomicsDrawn, 1; }
VxNodeDefinition atomicNode = {"countatomic.csl", CountAtomic, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               0, nullptr, nullptr, 0, nullptr, 0, 0, 0};

// Builds a pipeline with a single node. The lock has to come before the fragment is added and the
// unlock after it; a failure in any step gives null.
VxPipeline *OneNode(VxNodeDefinition *def)
{
    VxPipeline *p = VxPipelineCreate();
    if (!p || !VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, def, nullptr) || !VxLockedPipeUnlock(p))
        return nullptr;
    return p;
}

TEST_F(WorldBsp, AnAtomicAcrossOverlappingSectorsIsTiedToAllAndDrawnOnce)
{
    // Planes at x = 0 and z = 0 whose extents overlap by 1 on each side.
    WorldSpec w;
    w.format |= vpWORLDSECTORSOVERLAP;
    w.box = {{10, 10, 10}, {-10, -10, -10}};
    // The left sector reaches up to x = 1 and the two right ones begin at x = -1. The right side
    // is split in z in the same way, so all three share the region from -1 to 1.
    w.root = Plane(0, 0, 1, -1, Leaf(Quad(-3, 0)), Plane(8, 0, 1, -1, Leaf(Quad(2, 1)), Leaf(Quad(3, 1))));
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    VxPipeline *sectors = OneNode(&sectorNode), *atomics = OneNode(&atomicNode);
    ASSERT_TRUE(sectors && atomics);
    world->pipeline = sectors;
    // This default belongs to the whole engine and not to the world, so it is reset at the end for
    // the tests that follow.
    VpAtomicSetDefaultPipeline(atomics);

    VnCamera *camera = VnCameraCreate();
    VnFrame *cameraFrame = VnFrameCreate();
    VnCameraSetFrame(camera, cameraFrame);
    camera->frameBuffer = VnRasterCreate(64, 64, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(64, 64, 0, vnRASTERTYPEZBUFFER);
    ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
    VnCameraSetFarClipPlane(camera, 100);
    Aim(cameraFrame, {0, 0, -30}, 0, 0);
    VpWorldAddCamera(world, camera);

    // A clump of one atomic whose sphere (radius 0.5 at x = 0.5, z = 0.5)
    // lies within every overlap.
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    root->modelling.pos = {0.5f, 0, 0.5f};
    VpClumpSetFrame(clump, root);
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetFrame(atomic, root);
    atomic->boundingSphere = {{0, 0, 0}, 0.5f};
    // The atomic has no geometry to work a sphere out from. Clearing the flag makes the one set by
    // hand count.
    atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYSPHERE;
    VpClumpAddAtomic(clump, atomic);
    // Adding the clump brings its atomic into the world with it, as the two checks below show.
    VpWorldAddClump(world, clump);
    EXPECT_EQ(VpClumpGetWorld(clump), world);
    EXPECT_EQ(VpAtomicGetWorld(atomic), world);

    for (int frameNo = 0; frameNo < 2; ++frameNo)
    {
        sectorsDrawn = atomicsDrawn = 0;
        const VnUInt16 stamp = vnInstance->renderFrame;
        // The recording device begins no scene without a window's swap
        // chain; the world hooks run before and after it all the same.
        VnCameraBeginUpdate(camera);
        // Drops the error about the scene that could not begin, so it is not taken for one raised
        // later.
        coretest::TakeError();
        ASSERT_EQ(vnInstance->curCamera, camera);
        EXPECT_EQ(vnInstance->curWorld, world);
        // Each update moves the frame counter on by one. The cast lets 65535 be followed by 0.
        EXPECT_EQ(vnInstance->renderFrame, static_cast<VnUInt16>(stamp + 1));
        EXPECT_EQ(InView(camera).size(), 3u);
        VpWorldRender(world);
        VnCameraEndUpdate(camera);
        coretest::TakeError();
        // Cleared by hand, so that the next pass begins with no current camera.
        vnInstance->curCamera = nullptr;
        EXPECT_EQ(vnInstance->curWorld, nullptr);
        EXPECT_EQ(sectorsDrawn, 3);
        // The atomic is tied to all three sectors and must still be drawn just once in a frame.
        // The second pass shows that it is drawn again in the next one.
        EXPECT_EQ(atomicsDrawn, 1);
    }
    int ties = 0;
    // The list is a ring that runs through its own head link, so the walk ends when it is back
    // there.
    for (VnLLLink *l = atomic->llWorldSectorsInAtomic.link.next; l != &atomic->llWorldSectorsInAtomic.link;
         l = l->next)
        ++ties;
    EXPECT_EQ(ties, 3);

    // Moving it to the far corner leaves one tie.
    root->modelling.pos = {5, 0, 5};
    VnFrameUpdateObjects(root);
    // The ties are not renewed by the move itself but when the changed frame is synchronised.
    _vnFrameSyncDirty();
    ties = 0;
    for (VnLLLink *l = atomic->llWorldSectorsInAtomic.link.next; l != &atomic->llWorldSectorsInAtomic.link;
         l = l->next)
        ++ties;
    EXPECT_EQ(ties, 1);

    // A clump removed while a walk over the clumps stands on it moves the
    // walk on; a second removal is refused.
    VpClump *other = VpClumpCreate();
    VpWorldAddClump(world, other);
    // Puts a walk on this clump by hand, as if the clump were being removed from inside a
    // callback.
    world->currentClumpLink = &clump->inWorldLink;
    EXPECT_EQ(VpWorldRemoveClump(world, clump), world);
    // No clump comes after this one in the list, so the walk lands on the list's own link, which
    // is its end.
    EXPECT_EQ(world->currentClumpLink, &world->clumpList.link);
    EXPECT_EQ(world->numClumpsInWorld, 1);
    EXPECT_TRUE(vnLinkListEmpty(&atomic->llWorldSectorsInAtomic));
    EXPECT_EQ(VpWorldRemoveClump(world, clump), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vpERRORNOTINWORLD);
    VpWorldRemoveClump(world, other);
    VpClumpDestroy(other);
    VpClumpDestroy(clump);

    // A global light sits in the global list and has no ties.
    VpLight *sun = VpLightCreate(vpLIGHTDIRECTIONAL);
    VpWorldAddLight(world, sun);
    EXPECT_FALSE(vnLinkListEmpty(&world->directionalLightList));
    // A directional light has no place and reaches everywhere, so it needs no links to single
    // sectors.
    EXPECT_TRUE(vnLinkListEmpty(&sun->WorldSectorsInLight));
    VpWorldRemoveLight(world, sun);
    VpLightDestroy(sun);

    VpWorldRemoveCamera(world, camera);
    VnRasterDestroy(camera->frameBuffer);
    VnRasterDestroy(camera->zBuffer);
    // Both rasters are already gone, so the camera must not keep pointers to them.
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnCameraDestroy(camera);
    VnFrameDestroy(cameraFrame);
    VpAtomicSetDefaultPipeline(nullptr);
    world->pipeline = nullptr;
    _vxPipelineDestroy(sectors);
    _vxPipelineDestroy(atomics);
    VpWorldDestroy(world);
}

// ---- Visibility ---------------------------------------------------------------------------

Bytes PvsSector(VnUInt32 id, const Bytes &bits, VnUInt32 claim = 0xFFFFFFFF)
{
    const VnUInt32 length = claim != 0xFFFFFFFF ? claim : static_cast<VnUInt32>(bits.size());
    return Chunk().chunk(vpIDPVS, Chunk().u32(id).u32(length).u32(0).bytes(bits).v).v;
}

// Sector A left of x = 0 (id 0), B and C right of it, split at z = 0 (ids
// 1 and 2). A sees itself and C; B has no bits; C's bits are too short to
// hold id 2.
WorldSpec PvsWorld()
{
    WorldSpec w;
    w.box = {{10, 10, 10}, {-10, -10, -10}};
    SectorSpec a = Quad(-3, 0), b = Quad(2, 1), c = Quad(3, 1);
    // 0x05 has bits 0 and 2 set and bit 1 clear, so sector 1 is hidden when seen from here.
    a.extension = PvsSector(0, {0x05});
    b.extension = PvsSector(1, {});
    c.extension = PvsSector(2, {});
    w.root = Plane(0, 0, 0, 0, Leaf(a), Plane(8, 0, 0, 0, Leaf(b), Leaf(c)));
    w.extension = Chunk().chunk(vpIDPVS, Chunk().u32(1).u32(1).v).v;
    return w;
}

VpWorldSector *Original(VpWorldSector *s) { return s; }

TEST_F(WorldBsp, VisibilitySkipsHiddenSectorsAndHooksNest)
{
    VpWorld *world = ReadWorld(WorldBytes(PvsWorld()));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(VpPVSQuery(world), 1);
    // Reading the data does not turn visibility on. That takes a call to VpPVSHook.
    EXPECT_EQ(_vpPVSWorldOf(world)->hooked, 0);
    EXPECT_EQ(_vpPVSWorldOf(world)->numSectors, 3);
    const auto s = SectorsOf(world);

    // Outside every box: the first sector; on the face shared by A and B:
    // the later one.
    const VnV3d outside = {50, 0, 0}, face = {0, 0, -5}, inC = {5, 0, 5};
    EXPECT_EQ(VpPVSSetViewPosition(world, &outside), s[0]);
    EXPECT_EQ(VpPVSSetViewPosition(world, &face), s[1]);
    EXPECT_EQ(VpPVSSetViewPosition(world, &inC), s[2]);

    // Two hooks and one unhook put back what was there before.
    VpWorldSetSectorRenderCallBack(world, Original);
    VpPVSHook(world);
    VpPVSHook(world);
    EXPECT_NE(VpWorldGetSectorRenderCallBack(world), Original);
    VpPVSUnhook(world);
    EXPECT_EQ(VpWorldGetSectorRenderCallBack(world), Original);
    VpWorldSetSectorRenderCallBack(world, nullptr);

    // From A, B's triangles are skipped (the sector is still returned, so
    // its atomics are drawn); A and C are drawn.
    VxPipeline *p = OneNode(&sectorNode);
    ASSERT_NE(p, nullptr);
    world->pipeline = p;
    const VnV3d inA = {-5, 0, 0};
    // The hooked callback goes by the sector set here, so the view position has to be set before
    // the sectors are rendered.
    ASSERT_EQ(VpPVSSetViewPosition(world, &inA), s[0]);
    VpPVSHook(world);
    // Set by hand because no camera update runs here, and the render callback is handed a sector
    // without its world.
    vnInstance->curWorld = world;
    sectorsDrawn = 0;
    for (VpWorldSector *sector : s)
        EXPECT_EQ(world->renderCallBack(sector), sector);
    EXPECT_EQ(sectorsDrawn, 2);
    // From C, whose bits stop short of every id: all visible.
    ASSERT_EQ(VpPVSSetViewPosition(world, &inC), s[2]);
    sectorsDrawn = 0;
    for (VpWorldSector *sector : s)
        world->renderCallBack(sector);
    EXPECT_EQ(sectorsDrawn, 3);
    vnInstance->curWorld = nullptr;
    VpPVSUnhook(world);
    world->pipeline = nullptr;
    _vxPipelineDestroy(p);
    VpWorldDestroy(world);

    // Bits longer than their sub-chunk refuse the world, leaving nothing.
    WorldSpec bad = PvsWorld();
    // One byte is present where 40 are claimed.
    bad.root.children[1].children[0].sector.extension = PvsSector(1, {0xFF}, 40);
    const long before = Live();
    EXPECT_EQ(ReadWorld(WorldBytes(bad)), nullptr);
    EXPECT_EQ(Live(), before);
    coretest::TakeError();

    // A world without data is never hooked.
    WorldSpec none;
    none.root = Leaf(Quad(0, 0));
    world = ReadWorld(WorldBytes(none));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(VpPVSQuery(world), 0);
    // The hook does nothing on this world, so the default callback is still the one in place.
    VpPVSHook(world);
    EXPECT_EQ(VpWorldGetSectorRenderCallBack(world), _vpWorldDefaultSectorRenderCallBack());
    VpWorldDestroy(world);
}

TEST_F(WorldBsp, PipelineSelectionOfWorldsAndSectorsReachesTheRightsCallback)
{
    WorldSpec w;
    SectorSpec a = Quad(0, 0);
    // The extension holds the id of the plugin whose rights callback is wanted and one extra word
    // to hand to it.
    a.extension = Chunk().chunk(vpIDPIPELINESELECTION, Chunk().u32(kRightsId).u32(4).v).v;
    w.root = Leaf(a);
    w.extension = Chunk().chunk(vpIDPIPELINESELECTION, Chunk().u32(kRightsId).u32(9).v).v;
    rightsCalls.clear();
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    // The sector's call comes first because the tree lies ahead of the world's extension in the
    // file. The words 4 and 9 show that neither object got the other's data.
    ASSERT_EQ(rightsCalls.size(), 2u);
    EXPECT_EQ(rightsCalls[0].first, SectorsOf(world)[0]);
    EXPECT_EQ(rightsCalls[0].second, 4u);
    EXPECT_EQ(rightsCalls[1].first, world);
    EXPECT_EQ(rightsCalls[1].second, 9u);
    VpWorldDestroy(world);
}

// ---- The writer, bin meshes of sectors, created worlds ----------------------------------

Bytes WriteWorld(const VpWorld *world)
{
    return worldtest::Written([world](VnStream *s) { return VpWorldStreamWrite(world, s) != nullptr; });
}

// Sector contents that a write and a read must keep.
void ExpectSameWorld(VpWorld *a, VpWorld *b)
{
    EXPECT_TRUE(SameBox(a->boundingBox, b->boundingBox));
    EXPECT_EQ(a->worldOrigin.x, b->worldOrigin.x);
    EXPECT_EQ(a->worldOrigin.z, b->worldOrigin.z);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->matList.numMaterials, b->matList.numMaterials);
    const auto sa = SectorsOf(a), sb = SectorsOf(b);
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t i = 0; i < sa.size(); ++i)
    {
        const VpWorldSector &x = *sa[i], &y = *sb[i];
        EXPECT_TRUE(SameBox(x.tsBBox, y.tsBBox)) << i;
        EXPECT_TRUE(SameBox(x.boundingBox, y.boundingBox)) << i;
        EXPECT_EQ(x.matListWindowBase, y.matListWindowBase) << i;
        ASSERT_EQ(x.numVertices, y.numVertices) << i;
        ASSERT_EQ(x.numTriangles, y.numTriangles) << i;
        for (int v = 0; v < x.numVertices; ++v)
            EXPECT_EQ(std::memcmp(&x.vertices[v], &y.vertices[v], sizeof(VnV3d)), 0) << i << " " << v;
        for (int t = 0; t < x.numTriangles; ++t)
            EXPECT_EQ(std::memcmp(&x.triangles[t], &y.triangles[t], sizeof(VpTriangle)), 0) << i << " " << t;
        ASSERT_TRUE(x.mesh && y.mesh);
        ASSERT_EQ(x.mesh->numMeshes, y.mesh->numMeshes) << i;
        for (int m = 0; m < x.mesh->numMeshes; ++m)
        {
            const VpMesh &p = VpMeshHeaderGetMeshes(x.mesh)[m], &q = VpMeshHeaderGetMeshes(y.mesh)[m];
            // Each world has material objects of its own, so the places in the two lists are
            // compared and not the pointers.
            EXPECT_EQ(VpMaterialListFindMaterialIndex(&a->matList, p.material),
                      VpMaterialListFindMaterialIndex(&b->matList, q.material));
            ASSERT_EQ(p.numIndices, q.numIndices);
            // The indices are 16 bits wide, hence two bytes for each.
            EXPECT_EQ(std::memcmp(p.indices, q.indices, 2 * p.numIndices), 0);
        }
    }
}

TEST_F(WorldBsp, TheWriterKeepsTreesSectorsAndMeshes)
{
    WorldSpec w;
    w.format |= vpWORLDSECTORSOVERLAP | vpGEOMETRYTRISTRIP;
    w.materials = 3;
    w.root = ThreeAxes();
    // This sector's triangles use material 1, which with base 1 means entry 2. That is why the
    // world gets three materials.
    w.root.children[1].children[1].sector.base = 1;
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    const Bytes once = WriteWorld(world);
    ASSERT_FALSE(once.empty());
    // The computed size leaves out the 12-byte header of the outer chunk.
    EXPECT_EQ(once.size(), 12 + VpWorldStreamGetSize(world));
    // Counted while the first world is alive, so only the second one has to be gone at the check
    // further down.
    const long before = Live();
    VpWorld *again = ReadWorld(once);
    ASSERT_NE(again, nullptr);
    ExpectSameWorld(world, again);
    // What was read from the writer's bytes writes the same bytes.
    EXPECT_EQ(WriteWorld(again), once);
    VpWorldDestroy(again);
    EXPECT_EQ(Live(), before);
    VpWorldDestroy(world);
}

TEST_F(WorldBsp, TheWriterKeepsNormalsPrelitColoursAndTextureSets)
{
    WorldSpec w;
    w.format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED;
    SectorSpec s = Quad(0, 1);
    Chunk arrays;
    // The arrays follow the positions in a fixed order: normals, prelit colours, then the texture
    // coordinates. Each vertex gets different numbers, so a shifted array would be noticed.
    for (int v = 0; v < 4; ++v)
        arrays.u8(1).u8(2).u8(3).u8(static_cast<unsigned>(v));  // normals, raw
    for (int v = 0; v < 4; ++v)
        arrays.u8(200).u8(100).u8(50).u8(255 - static_cast<unsigned>(v));  // prelit
    for (int v = 0; v < 4; ++v)
        arrays.f32(0.25f * static_cast<float>(v)).f32(1.0f - 0.25f * static_cast<float>(v));
    s.arrays = arrays.v;
    w.root = Leaf(s);
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    const Bytes once = WriteWorld(world);
    VpWorld *again = ReadWorld(once);
    ASSERT_NE(again, nullptr);
    ExpectSameWorld(world, again);
    const VpWorldSector *a = SectorsOf(again)[0];
    ASSERT_TRUE(a->normals && a->preLitLum && a->texCoords[0]);
    // Vertex 3 was written with 255 - 3 = 252.
    EXPECT_EQ(a->preLitLum[3].alpha, 252);
    EXPECT_EQ(a->preLitLum[0].red, 200);
    // A stored normal takes four bytes, so byte 13 is the second byte of vertex 3: 3 x 4 + 1.
    EXPECT_EQ(reinterpret_cast<const VnUInt8 *>(a->normals)[13], 2);
    EXPECT_EQ(a->texCoords[0][2].u, 0.5f);
    // Vertex 3 has 1 - 0.25 x 3 = 0.25.
    EXPECT_EQ(a->texCoords[0][3].v, 0.25f);
    EXPECT_EQ(WriteWorld(again), once);
    VpWorldDestroy(again);
    VpWorldDestroy(world);
}

// A bin mesh of one mesh listing the given indices with material `m`.
Bytes BinMesh(VnUInt32 m, const std::vector<VnUInt32> &indices)
{
    Chunk b;
    // The first count is the total over all meshes and the second that of the only mesh, so both
    // are the same here.
    b.u32(0).u32(1).u32(static_cast<VnUInt32>(indices.size())).u32(static_cast<VnUInt32>(indices.size())).u32(m);
    for (VnUInt32 i : indices)
        b.u32(i);
    return Chunk().chunk(vpIDBINMESHPLUGIN, b.v).v;
}

TEST_F(WorldBsp, ASectorTakesItsMeshHeaderFromItsBinMesh)
{
    // The stored header stands even where building would give another.
    WorldSpec w;
    SectorSpec s = Quad(0, 1);
    // The quad itself has two triangles of material 1. The stored mesh has one triangle of
    // material 0, so the result shows which of the two was used.
    s.extension = BinMesh(0, {0, 1, 2});
    w.root = Leaf(s);
    VpWorld *world = ReadWorld(WorldBytes(w));
    ASSERT_NE(world, nullptr);
    const VpMeshHeader *h = SectorsOf(world)[0]->mesh;
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 1);
    EXPECT_EQ(VpMeshHeaderGetMeshes(h)[0].numIndices, 3u);
    EXPECT_EQ(VpMeshHeaderGetMeshes(h)[0].material, VpMaterialListGetMaterial(&world->matList, 0));
    VpWorldDestroy(world);

    // A material beyond the world's list or an index beyond the sector's
    // vertices refuses the world.
    const long before = Live();
    // The world has two materials and the sector four vertices, so material 2 and index 4 are each
    // the first value out of range.
    for (const Bytes &bad : {BinMesh(2, {0, 1, 2}), BinMesh(0, {0, 1, 4})})
    {
        s.extension = bad;
        w.root = Leaf(s);
        EXPECT_EQ(ReadWorld(WorldBytes(w)), nullptr);
        coretest::TakeError();
        EXPECT_EQ(Live(), before);
    }
}

VnInt32 sectorRenders = 0;
VpWorldSector *CountSectorRender(VpWorldSector *s) { return ++sectorRenders, s; }

// Follows a world made by VpWorldCreate through writing, tying, instancing and its destruction,
// and ends by comparing the allocations.
TEST_F(WorldBsp, ACreatedWorldTiesAtomicsInstancesAndGoesCleanly)
{
    // Keep the free lists' blocks alive around the count.
    const VnBBox box = {{4, 4, 4}, {-4, -4, -4}};
    VpWorld *keepWorld = VpWorldCreate(&box);
    VpClump *keepClump = VpClumpCreate();
    VpAtomic *keepAtomic = VpAtomicCreate();
    VnCamera *keepCamera = VnCameraCreate();
    VnFrame *keepFrame = VnFrameCreate();
    ASSERT_TRUE(keepWorld && keepClump && keepAtomic && keepCamera && keepFrame);
    // A tie of its own keeps the tie list's block.
    VpClumpSetFrame(keepClump, keepFrame);
    VpAtomicSetFrame(keepAtomic, keepFrame);
    VpClumpAddAtomic(keepClump, keepAtomic);
    VpWorldAddClump(keepWorld, keepClump);
    // The tie is made when the frame is synchronised, so this has to come before the count is
    // taken.
    _vnFrameSyncDirty();
    const long before = Live();
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->renderOrder, 2);
    EXPECT_EQ(world->matList.numMaterials, 0);
    const auto sectors = SectorsOf(world);
    ASSERT_EQ(sectors.size(), 1u);
    VpWorldSector *sector = sectors[0];
    EXPECT_TRUE(SameBox(sector->tsBBox, box));
    EXPECT_TRUE(SameBox(sector->boundingBox, box));
    EXPECT_TRUE(SameBox(world->boundingBox, box));
    // A sector without triangles still has a mesh header, so code that reads the header needs no
    // special case.
    EXPECT_NE(sector->mesh, nullptr);
    EXPECT_EQ(VpWorldSectorGetWorld(sector), world);
    EXPECT_EQ(VpWorldGetSectorRenderCallBack(world), _vpWorldDefaultSectorRenderCallBack());

    // Written and read back: one empty sector in the same box.
    VpWorld *read = ReadWorld(WriteWorld(world));
    ASSERT_NE(read, nullptr);
    ExpectSameWorld(world, read);
    VpWorldDestroy(read);

    // An atomic in the world is tied to the sector.
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    VpClumpSetFrame(clump, root);
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetFrame(atomic, root);
    atomic->boundingSphere = {{0, 0, 0}, 0.5f};
    atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYSPHERE;
    VpClumpAddAtomic(clump, atomic);
    VpWorldAddClump(world, clump);
    _vnFrameSyncDirty();
    // The link is held at both ends: the sector lists its atomics and the atomic its sectors.
    EXPECT_FALSE(vnLinkListEmpty(&sector->collAtomicsInWorldSector));
    EXPECT_FALSE(vnLinkListEmpty(&atomic->llWorldSectorsInAtomic));

    // Instancing goes through the current world: none, nothing done.
    VpWorldSetSectorRenderCallBack(world, CountSectorRender);
    sectorRenders = 0;
    // Returns 0, and neither the callback nor the flags change, because no update has made a world
    // current.
    EXPECT_EQ(VpWorldInstance(world), 0);
    coretest::TakeError();
    EXPECT_EQ(sectorRenders, 0);
    EXPECT_EQ(world->flags & vpGEOMETRYNATIVE, 0u);
    VnCamera *camera = VnCameraCreate();
    VnFrame *eye = VnFrameCreate();
    VnCameraSetFrame(camera, eye);
    VpWorldAddCamera(world, camera);
    // Beginning the update makes this world current through the camera that was added to it, and
    // that is what instancing needs.
    VnCameraBeginUpdate(camera);
    EXPECT_EQ(VpWorldInstance(world), 1);
    EXPECT_EQ(sectorRenders, 1);
    // Instancing leaves the native flag set and the flag for instancing in progress clear.
    EXPECT_EQ(world->flags & (vpGEOMETRYNATIVE | vpGEOMETRYNATIVEINSTANCE), vpGEOMETRYNATIVE);
    // A native world is done at once.
    EXPECT_EQ(VpWorldInstance(world), 1);
    EXPECT_EQ(sectorRenders, 1);
    VnCameraEndUpdate(camera);
    coretest::TakeError();
    vnInstance->curCamera = nullptr;
    VpWorldRemoveCamera(world, camera);
    VnCameraDestroy(camera);
    VnFrameDestroy(eye);

    // A world destroyed under a tied atomic unties it first (callers should
    // have removed the clump; its world link is left as it stands).
    VpWorldDestroy(world);
    EXPECT_TRUE(vnLinkListEmpty(&atomic->llWorldSectorsInAtomic));
    VpClumpDestroy(clump);
    // Destroying the world and the clump has released everything made since the count, the atomic
    // and the clump's frame included.
    EXPECT_EQ(Live(), before);
    VpWorldRemoveClump(keepWorld, keepClump);
    VpWorldDestroy(keepWorld);
    VpClumpDestroy(keepClump);
    VnCameraDestroy(keepCamera);
}
// Counts the links of a ring list. An empty list's head points at itself and gives 0.
int Listed(const VnLinkList &list)
{
    int n = 0;
    for (const VnLLLink *l = list.link.next; l != &list.link; l = l->next)
        ++n;
    return n;
}

TEST_F(WorldBsp, CopiesOfCamerasLightsAndClumpsJoinTheSourcesWorld)
{
    const VnBBox box = {{50, 50, 50}, {-50, -50, -50}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);

    // A camera in the world with its sector in view; its copy gets the
    // world and a list of its own that starts empty, to be built at its
    // frame's next synchronisation.
    VnCamera *camera = VnCameraCreate(), *copy = VnCameraCreate();
    VnFrame *eye = VnFrameCreate(), *copyEye = VnFrameCreate();
    VnCameraSetFrame(camera, eye);
    VnCameraSetFrame(copy, copyEye);
    VpWorldAddCamera(world, camera);
    _vnFrameSyncDirty();
    ASSERT_EQ(InView(camera).size(), 1u);
    // Copies the plugin data alone, by running the copy callbacks of the camera's plugins. This is
    // the step that takes the copy into the world.
    _vnPluginRegistryCopyObject(&cameraTKList, copy, camera);
    EXPECT_EQ(VnCameraGetWorld(copy), world);
    EXPECT_TRUE(InView(copy).empty());
    // The copy has marked its own frame as changed, which is what gets its sector list built at
    // the next synchronisation.
    EXPECT_NE(VnFrameDirty(copyEye), 0u);
    _vnFrameSyncDirty();
    EXPECT_EQ(InView(copy).size(), 1u);
    // The source must keep its own list, so the two cameras cannot be sharing one.
    EXPECT_EQ(InView(camera).size(), 1u);

    // Lights: a local copy is tied at its next synchronisation, a global
    // one sits in the global list.
    VpLight *point = VpLightCreate(vpLIGHTPOINT), *pointCopy = VpLightCreate(vpLIGHTPOINT);
    VpLight *sun = VpLightCreate(vpLIGHTDIRECTIONAL), *sunCopy = VpLightCreate(vpLIGHTDIRECTIONAL);
    VnFrame *lamp = VnFrameCreate(), *lampCopy = VnFrameCreate();
    VpLightSetFrame(point, lamp);
    VpLightSetFrame(pointCopy, lampCopy);
    // The radius is copied by hand, because the registry copy below deals with plugin data only.
    VpLightSetRadius(point, 2);
    VpLightSetRadius(pointCopy, 2);
    VpWorldAddLight(world, point);
    VpWorldAddLight(world, sun);
    _vnFrameSyncDirty();
    _vnPluginRegistryCopyObject(&lightTKList, pointCopy, point);
    _vnPluginRegistryCopyObject(&lightTKList, sunCopy, sun);
    EXPECT_EQ(VpLightGetWorld(pointCopy), world);
    EXPECT_EQ(VpLightGetWorld(sunCopy), world);
    // Each list holds the source and its copy: the point lights in one, the directional ones in
    // the other.
    EXPECT_EQ(Listed(world->lightList), 2);
    EXPECT_EQ(Listed(world->directionalLightList), 2);
    EXPECT_NE(VnFrameDirty(lampCopy), 0u);
    _vnFrameSyncDirty();
    // The world has a single sector, so the copied light can have just one tie.
    EXPECT_EQ(Listed(pointCopy->WorldSectorsInLight), 1);

    // A clone of a clump in the world is added to it.
    VpClump *clump = VpClumpCreate();
    VpClumpSetFrame(clump, VnFrameCreate());
    VpWorldAddClump(world, clump);
    VpClump *clone = VpClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(VpClumpGetWorld(clone), world);
    EXPECT_EQ(world->numClumpsInWorld, 2);

    // Source and clone are separate members of the world, so each is removed before it is
    // destroyed.
    for (VpClump *c : {clump, clone})
    {
        VpWorldRemoveClump(world, c);
        VpClumpDestroy(c);
    }
    for (VpLight *l : {point, pointCopy, sun, sunCopy})
    {
        VpWorldRemoveLight(world, l);
        VpLightDestroy(l);
    }
    VpWorldRemoveCamera(world, camera);
    VpWorldRemoveCamera(world, copy);
    VnCameraDestroy(camera);
    VnCameraDestroy(copy);
    // The frames go after the cameras and lights that were attached to them.
    for (VnFrame *f : {eye, copyEye, lamp, lampCopy})
        VnFrameDestroy(f);
    VpWorldDestroy(world);
}
} // namespace
