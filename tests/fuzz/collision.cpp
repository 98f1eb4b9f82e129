// Collision trees (extension sub-chunk 0x11D) in the current and the legacy
// form. Each input is the body of the sub-chunk, read into a geometry of 16
// triangles and into the one sector of a world, as their readers do; a tree
// read is checked, queried with lines, spheres and boxes, written, read
// again and written the same.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "tests/vnsdk/collision_world.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The number is tied to the 4-wide grid in Triangles and to the two leaves of eight in the legacy
// seed; change them together.
constexpr VnInt32 kTriangles = 16;

void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpCollisionPluginAttach())
        qvfuzz::Fail("the world or collision plug-in did not attach");
}

// Triangle i of a 4 x 4 fan of quads' halves, facing +z, at heights 0..3.
std::vector<colltest::Tri> Triangles()
{
    std::vector<colltest::Tri> tris;
    for (int i = 0; i < kTriangles; ++i)
    {
        // Triangle 6, for example, gets x 2, y 1, z 0 and the corners (2, 1, 0), (3.5, 1, 0) and
        // (2, 2.5, 0). The legs are 1.5 long on a grid of step 1, so neighbours overlap when seen
        // along z.
        const float x = static_cast<float>(i % 4), y = static_cast<float>(i / 4), z = static_cast<float>(i % 3);
        tris.push_back({{{x, y, z}, {x + 1.5f, y, z}, {x, y + 1.5f, z}}});
    }
    return tris;
}

VpGeometry *MakeGeometry()
{
    VpGeometry *g = colltest::GeometryOf(Triangles());
    if (!g)
        qvfuzz::Fail("no geometry");
    return g;
}

// The input holds only the body, so the header with the plug-in's id and the length is put on
// here, and the fuzzed bytes cannot spoil it.
qvfuzz::Bytes SubChunk(const uint8_t *data, size_t size)
{
    colltest::Writer w;
    w.chunk(vpIDCOLLISIONPLUGIN, qvfuzz::Bytes(data, data + size));
    return w.b;
}

bool ReadInto(VpGeometry *g, const qvfuzz::Bytes &body)
{
    // The sub-chunk goes inside an extension chunk, because the registry reader is given the
    // stream at the extension's own header.
    const qvfuzz::Bytes ext = colltest::Writer().chunk(vnCHUNKEXTENSION, body).b;
    VnStream *s = qvfuzz::OpenMemoryRead(ext.data(), ext.size());
    const bool ok = s && _vnPluginRegistryReadDataChunks(&geometryTKList, s, g);
    if (s)
        VnStreamClose(s, nullptr);
    return ok;
}

VpIntersection *CountTriangle(VpIntersection *is, VpCollisionTriangle *t, VnReal, void *data)
{
    if (t->index < 0 || t->index >= kTriangles)
        qvfuzz::Fail("a query reported a triangle the geometry does not have");
    ++*static_cast<int *>(data);
    return is;
}
VpIntersection *CountWorldTriangle(VpIntersection *is, VpWorldSector *s, VpCollisionTriangle *t, VnReal, void *data)
{
    // The bound is the sector's own count, since the sector was built from the world chunk and not
    // from the geometry.
    if (t->index < 0 || t->index >= s->numTriangles)
        qvfuzz::Fail("a query reported a triangle the sector does not have");
    ++*static_cast<int *>(data);
    return is;
}

VpIntersection Line(const VnV3d &a, const VnV3d &b)
{
    VpIntersection is = {};
    // The type and the shape member filled in below must agree, here and in the two functions that
    // follow.
    is.type = vpINTERSECTLINE;
    is.shape.line = {a, b};
    return is;
}
VpIntersection Sphere(const VnV3d &c, float r)
{
    VpIntersection is = {};
    is.type = vpINTERSECTSPHERE;
    is.shape.sphere = {c, r};
    return is;
}
VpIntersection Box(const VnBBox &box)
{
    VpIntersection is = {};
    is.type = vpINTERSECTBOX;
    // QueryWorld gives the larger corner first, as in {3, 3, 3} and {1, 1, -1}.
    is.shape.box = box;
    return is;
}

void QueryGeometry(VpGeometry *g)
{
    // A temporary atomic carries the geometry for the query. Run goes on using the geometry and
    // destroys it itself.
    VpAtomic *a = VpAtomicCreate();
    if (!a)
        qvfuzz::Fail("no atomic");
    VpAtomicSetGeometry(a, g, 0);
    int hits = 0;
    // A line straight down through the grid, a slanted one, one of zero length, a sphere over part
    // of the grid and one of radius 50 that holds every triangle.
    for (VpIntersection is : {Line({2, 2, 5}, {2, 2, -5}), Line({-1, 0.5f, 0.5f}, {6, 3, 0.2f}),
                              Line({1, 1, 1}, {1, 1, 1}), Sphere({2, 2, 1}, 1.5f), Sphere({0, 0, 0}, 50)})
        VpAtomicForAllIntersections(a, &is, CountTriangle, &hits);
    VpAtomicDestroy(a);
}

void QueryWorld(VpWorld *world)
{
    int hits = 0;
    // The first box covers x and y from 1 to 3 at all heights of the grid; the second encloses the
    // whole grid.
    for (VpIntersection is : {Line({2, 2, 5}, {2, 2, -5}), Sphere({2, 2, 1}, 1.5f), Box({{3, 3, 3}, {1, 1, -1}}),
                              Box({{50, 50, 50}, {-50, -50, -50}})})
        VpCollisionWorldForAllIntersections(world, &is, CountWorldTriangle, &hits);
}

qvfuzz::Bytes Written(const VpCollisionTree *tree)
{
    return qvfuzz::WrittenBytes([tree](VnStream *s) { return _vpCollisionTreeStreamWrite(tree, s) != nullptr; });
}

bool Run(const uint8_t *data, size_t size)
{
    const qvfuzz::Bytes body = SubChunk(data, size);
    VpGeometry *g = MakeGeometry();
    const bool read = ReadInto(g, body);
    // The tree is looked up whatever the read returned, so one left behind by a failed read is
    // caught. Without a tree the geometry is still queried.
    if (const VpCollisionTree *tree = VpCollisionGeometryGetTree(g))
    {
        // This check comes before the queries, which walk the tree and rely on its indices being
        // in range.
        if (!read || !_vpCollisionTreeIsValid(tree, kTriangles))
            qvfuzz::Fail("a geometry kept a tree it should have refused");
        QueryGeometry(g);
        // Written, read again and written: the same bytes.
        const qvfuzz::Bytes once = Written(tree);
        // A second geometry takes the written tree, leaving the first with its own. The comparison
        // is with the first writing and not with the input, which may be in the legacy form.
        VpGeometry *again = MakeGeometry();
        if (once.empty() || !ReadInto(again, SubChunk(once.data(), once.size())) ||
            Written(VpCollisionGeometryGetTree(again)) != once)
            qvfuzz::Fail("a tree did not come back as it was written");
        VpGeometryDestroy(again);
    }
    else
        QueryGeometry(g);
    VpGeometryDestroy(g);

    // The same sub-chunk now serves as the sector's extension data. A world that is refused is no
    // failure, and the result of Run depends on the geometry's read alone.
    const qvfuzz::Bytes world = colltest::WorldChunk(Triangles(), 0, body);
    VnStream *s = qvfuzz::OpenMemoryRead(world.data(), world.size());
    VpWorld *w = s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    if (w)
    {
        QueryWorld(w);
        VpWorldDestroy(w);
    }
    return read;
}

// Trees the builder makes of the 16 triangles (leaves of 1, 3 and 16, with
// and without the map), and legacy bodies written field by field.
void MakeSeeds(qvfuzz::Seeds &out)
{
    const struct
    {
        const char *name;
        VnInt32 leaf;
        bool map;
    } built[] = {{"leaves-of-one", 1, true}, {"leaves-of-three", 3, true}, {"one-leaf", 16, true},
                 {"one-leaf-no-map", 16, false}};
    for (const auto &b : built)
    {
        VpGeometry *g = MakeGeometry();
        if (VpCollisionGeometryBuildData(g, b.leaf))
        {
            VpCollisionTree *tree = VpCollisionGeometryGetTree(g);
            // The flag and the pointer are cleared together, so the tree does not claim a map it
            // no longer has when it is written.
            if (!b.map)
                tree->flags &= ~vpCOLLISIONTREEMAP, tree->triangleMap = nullptr;
            out.push_back({b.name, Written(tree)});
        }
        VpGeometryDestroy(g);
    }
    // Legacy: one node on x over two leaves of eight, and a lone leaf.
    qvfuzz::ByteWriter node;
    node.u32(2).u32(kTriangles).u8(1).u8(1).u8(0).u8(0).u32(8);
    for (float f : {2.5f, 1.0f})
    {
        VnUInt32 w;
        // The bits are copied because the writer takes whole words; a conversion would turn 2.5
        // into 2, while the copy gives 0x40200000.
        std::memcpy(&w, &f, 4);
        node.u32(w);
    }
    // Each word has the leaf's triangle count in its high half and its first map entry in the low
    // half: eight from entry 0, then eight from entry 8, which together cover the 16.
    node.u32(8u << 16 | 0).u32(8u << 16 | 8);
    for (VnUInt32 i = 0; i < kTriangles; ++i)
        node.u32(i);
    out.push_back({"legacy-node", node.bytes});
    qvfuzz::ByteWriter lone;
    lone.u32(1).u32(kTriangles).u32(0);
    // The map runs backwards, from 15 at entry 0 to 0 at entry 15. Each triangle still appears
    // once, but an entry's position and its value never match, unlike in the map above.
    for (VnUInt32 i = 0; i < kTriangles; ++i)
        lone.u32(kTriangles - 1 - i);
    out.push_back({"legacy-leaf", lone.bytes});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"collision", true, BeforeOpen, nullptr, Run, MakeSeeds};
