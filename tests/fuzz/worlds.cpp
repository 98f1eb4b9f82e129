// World chunks (0x0B) of level files: the struct (root kind, origin, counts,
// format, box; three header sizes by version), the material list, the tree
// of plane sectors and world sectors with their vertices and triangles (two
// orders by version), and the extensions. A world read is walked as a level
// is: every sector's triangles must name vertices of the sector and
// materials of the list, every material is visited, then it is destroyed.
#include <cstring>

#include "tests/fuzz/world_seeds.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    // Sectors may carry user data too.
    if (!VpWorldPluginAttach() || !VpPVSPluginAttach() || !VpUserDataPluginAttach())
        qvfuzz::Fail("the world, visibility or user-data plug-in did not attach");
}

VpWorldSector *CheckSector(VpWorldSector *sector, void *data)
{
    const VpWorld *world = static_cast<const VpWorld *>(data);
    // Sectors of native worlds keep their counts but no arrays.
    if (!sector->triangles)
        return sector;
    for (VnUInt16 t = 0; t < sector->numTriangles; ++t)
    {
        const VpTriangle &tri = sector->triangles[t];
        for (VnUInt16 v : tri.vertIndex)
            if (v >= sector->numVertices)
                qvfuzz::Fail("a sector's triangle names a vertex past the sector's");
        if (static_cast<VnInt32>(sector->matListWindowBase) + tri.matIndex >= world->matList.numMaterials)
            qvfuzz::Fail("a sector's triangle names a material past the list");
    }
    return sector;
}

VpMaterial *CountMaterial(VpMaterial *material, void *data)
{
    ++*static_cast<int *>(data);
    return material;
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VpWorld *world = VnStreamFindChunk(stream, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!world)
        return false;
    VpWorldForAllWorldSectors(world, CheckSector, world);
    int materials = 0;
    VpWorldForAllMaterials(world, CountMaterial, &materials);
    // The visibility data as a level uses it: the view sector looked up from
    // a few positions, the render hooked and unhooked around it.
    if (VpPVSQuery(world))
    {
        for (const VnV3d p : {VnV3d{0.5f, 0.5f, 0.0f}, VnV3d{1.5f, 0.5f, 0.0f}, VnV3d{50.0f, 0.0f, 0.0f}})
            VpPVSSetViewPosition(world, &p);
        VpPVSHook(world);
        VpPVSUnhook(world);
    }
    VpWorldDestroy(world);
    return true;
}

// ---- Seeds: worlds written chunk by chunk, materials by the material writer.

void F32(qvfuzz::ByteWriter &w, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    w.u32(v);
}

struct Sector
{
    float x;
    VnUInt16 material;
    VnUInt32 base;
    bool visibility = false;
};

// A sector's visibility sub-chunk: its id and the bits of the sectors it sees.
qvfuzz::Bytes VisibilityChunk(VnUInt32 id, const qvfuzz::Bytes &bits)
{
    qvfuzz::ByteWriter w;
    w.u32(id).u32(static_cast<VnUInt32>(bits.size())).u32(0);
    w.bytes.insert(w.bytes.end(), bits.begin(), bits.end());
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpIDPVS, w.bytes);
    return out;
}

// A sector of a quad (two triangles) at x offset `x`.
qvfuzz::Bytes SectorChunk(const Sector &s, VnUInt32 version)
{
    qvfuzz::ByteWriter w;
    w.u32(s.base).u32(2).u32(4);
    for (float f : {s.x, 0.0f, 0.0f, s.x + 1, 1.0f, 0.0f})
        F32(w, f);
    w.u32(0).u32(0);
    const float verts[4][3] = {{s.x, 0, 0}, {s.x + 1, 0, 0}, {s.x + 1, 1, 0}, {s.x, 1, 0}};
    for (const auto &v : verts)
        for (float f : v)
            F32(w, f);
    const VnUInt16 tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &t : tris)
    {
        // Four u16 in the file's order, the low half of each word first.
        if (version >= 0x36002)
            w.u32(VnUInt32(t[1]) << 16 | t[0]).u32(VnUInt32(s.material) << 16 | t[2]);
        else
            w.u32(VnUInt32(t[0]) << 16 | s.material).u32(VnUInt32(t[2]) << 16 | t[1]);
    }
    qvfuzz::Bytes body;
    qvfuzz::AppendChunk(body, vnCHUNKSTRUCT, w.bytes, version);
    qvfuzz::AppendChunk(body, vnCHUNKEXTENSION,
                        s.visibility ? VisibilityChunk(static_cast<VnUInt32>(s.x), {static_cast<VnUInt8>(0x05)}) : qvfuzz::Bytes{},
                        version);
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKWORLDSECTOR, body, version);
    return out;
}

// A plane of `type` at `value` over two subtrees (a sector unless `leftPlane`).
qvfuzz::Bytes PlaneChunk(VnInt32 type, float value, const qvfuzz::Bytes &left, const qvfuzz::Bytes &right,
                         VnUInt32 version, bool leftPlane = false)
{
    qvfuzz::ByteWriter w;
    w.u32(static_cast<uint32_t>(type));
    F32(w, value);
    w.u32(!leftPlane).u32(1);
    F32(w, value);
    F32(w, value);
    qvfuzz::Bytes body;
    qvfuzz::AppendChunk(body, vnCHUNKSTRUCT, w.bytes, version);
    body.insert(body.end(), left.begin(), left.end());
    body.insert(body.end(), right.begin(), right.end());
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKPLANESECTOR, body, version);
    return out;
}

qvfuzz::Bytes MaterialList(int count)
{
    qvfuzz::ByteWriter head;
    head.u32(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
        head.u32(0xFFFFFFFF);
    qvfuzz::Bytes body;
    qvfuzz::AppendChunk(body, vnCHUNKSTRUCT, head.bytes);
    for (int i = 0; i < count; ++i)
    {
        VpMaterial *m = VpMaterialCreate();
        if (!m)
            return {};
        const VnRGBA colour = {static_cast<VnUInt8>(60 * i), 10, 10, 255};
        VpMaterialSetColor(m, &colour);
        const qvfuzz::Bytes chunk =
            qvfuzz::WrittenBytes([m](VnStream *s) { return VpMaterialStreamWrite(m, s) != nullptr; });
        VpMaterialDestroy(m);
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKMATLIST, body);
    return out;
}

struct Shape
{
    const char *name;
    VnUInt32 version;
    int materials;
    int sectors; // 1: a lone sector; 2 or 3: planes over them
    VnInt32 planeType;
    bool visibility = false;
};

qvfuzz::Bytes WorldBytes(const Shape &shape)
{
    const VnUInt32 v = shape.version;
    qvfuzz::Bytes tree;
    const bool vis = shape.visibility;
    if (shape.sectors == 1)
        tree = SectorChunk({0, 0, 0, vis}, v);
    else
    {
        tree = PlaneChunk(shape.planeType, 1.0f, SectorChunk({0, 0, 0, vis}, v), SectorChunk({1, 0, 1, vis}, v), v);
        if (shape.sectors == 3)
            tree = PlaneChunk(0, 2.0f, tree, SectorChunk({2, 1, 0, vis}, v), v, true);
    }
    const VnUInt32 sectors = static_cast<VnUInt32>(shape.sectors);
    qvfuzz::ByteWriter st;
    st.u32(sectors == 1);
    for (float f : {-1.0f, -2.0f, -3.0f})
        F32(st, f);
    if (v == 0x34000)
        for (int i = 0; i < 3; ++i)
            F32(st, 0.0f);
    st.u32(2 * sectors).u32(4 * sectors).u32(sectors - 1).u32(sectors).u32(0).u32(vpGEOMETRYPOSITIONS);
    if (v >= 0x34003)
        for (float f : {10.0f, 10.0f, 10.0f, -10.0f, -10.0f, -10.0f})
            F32(st, f);
    qvfuzz::Bytes body;
    qvfuzz::AppendChunk(body, vnCHUNKSTRUCT, st.bytes, v);
    const qvfuzz::Bytes list = MaterialList(shape.materials);
    body.insert(body.end(), list.begin(), list.end());
    body.insert(body.end(), tree.begin(), tree.end());
    qvfuzz::Bytes extension;
    if (shape.visibility)
    {
        qvfuzz::ByteWriter pvs;
        pvs.u32(1).u32(1);
        qvfuzz::AppendChunk(extension, vpIDPVS, pvs.bytes);
    }
    qvfuzz::AppendChunk(body, vnCHUNKEXTENSION, extension, v);
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKWORLD, body, v);
    return out;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const Shape shapes[] = {
        {"one-sector", vnLIBRARYVERSION, 1, 1, 0},
        {"plane-over-x", vnLIBRARYVERSION, 2, 2, 0},
        {"planes-over-y-then-x", vnLIBRARYVERSION, 2, 3, 4},
        {"plane-over-z-old-order", 0x36001, 2, 2, 8},
        {"short-header", 0x34002, 2, 2, 0},
        {"first-header", 0x34000, 1, 1, 0},
        {"planes-with-visibility", vnLIBRARYVERSION, 2, 3, 4, true},
    };
    for (const Shape &shape : shapes)
        out.push_back({shape.name, WorldBytes(shape)});
    // One of them again through the world writer: its sectors carry their
    // bin meshes.
    const qvfuzz::Bytes planes = WorldBytes(shapes[2]);
    VnStream *stream = qvfuzz::OpenMemoryRead(planes.data(), planes.size());
    VpWorld *world = stream && VnStreamFindChunk(stream, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(stream)
                                                                                       : nullptr;
    if (stream)
        VnStreamClose(stream, nullptr);
    if (!world)
        return;
    out.push_back({"rewritten-with-bin-meshes",
                   qvfuzz::WrittenBytes([world](VnStream *s) { return VpWorldStreamWrite(world, s) != nullptr; })});
    VpWorldDestroy(world);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"worlds", true, BeforeOpen, nullptr, Run, MakeSeeds};
