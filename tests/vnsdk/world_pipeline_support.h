// A world of one sector written as a world chunk and read back, for the
// world pipeline tests: the sector's vertices, normals, prelit colours, one
// texture set and triangles are given in code.
#pragma once

#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

namespace pipetest
{
using worldtest::Bytes;
using worldtest::Chunk;

struct SectorVertex
{
    VnV3d position;
    VnV3d normal;
    VnRGBA colour;
    VpTexCoords uv;
};

struct OneSectorWorld
{
    VnUInt32 format = vpGEOMETRYPOSITIONS;
    std::vector<SectorVertex> vertices;
    std::vector<VpTriangle> triangles;
    std::vector<VnRGBA> materials = {{255, 255, 255, 255}};
};

inline VnInt8 NormalByte(VnReal c)
{
    const VnReal scaled = c * 128.0f;
    return static_cast<VnInt8>(scaled > 127 ? 127 : scaled < -128 ? -128 : scaled);
}

inline Bytes WorldChunk(const OneSectorWorld &w)
{
    const auto n = static_cast<VnUInt32>(w.vertices.size());
    const auto t = static_cast<VnUInt32>(w.triangles.size());
    VnBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (const SectorVertex &v : w.vertices)
    {
        box.sup = {std::max(box.sup.x, v.position.x), std::max(box.sup.y, v.position.y),
                   std::max(box.sup.z, v.position.z)};
        box.inf = {std::min(box.inf.x, v.position.x), std::min(box.inf.y, v.position.y),
                   std::min(box.inf.z, v.position.z)};
    }
    Chunk sector;
    sector.u32(0).u32(t).u32(n);
    sector.f32(box.inf.x).f32(box.inf.y).f32(box.inf.z).f32(box.sup.x).f32(box.sup.y).f32(
        box.sup.z);
    sector.u32(0).u32(0);
    for (const SectorVertex &v : w.vertices)
        sector.f32(v.position.x).f32(v.position.y).f32(v.position.z);
    if (w.format & vpGEOMETRYNORMALS)
        for (const SectorVertex &v : w.vertices)
            sector.u8(static_cast<VnUInt8>(NormalByte(v.normal.x)))
                .u8(static_cast<VnUInt8>(NormalByte(v.normal.y)))
                .u8(static_cast<VnUInt8>(NormalByte(v.normal.z)))
                .u8(0);
    if (w.format & vpGEOMETRYPRELIT)
        for (const SectorVertex &v : w.vertices)
            sector.u8(v.colour.red).u8(v.colour.green).u8(v.colour.blue).u8(v.colour.alpha);
    if (w.format & (vpGEOMETRYTEXTURED | vpGEOMETRYTEXTURED2))
        for (const SectorVertex &v : w.vertices)
            sector.f32(v.uv.u).f32(v.uv.v);
    for (const VpTriangle &tri : w.triangles)
        sector.u16(tri.vertIndex[0]).u16(tri.vertIndex[1]).u16(tri.vertIndex[2]).u16(tri.matIndex);

    Chunk st;
    st.u32(1).f32(0).f32(0).f32(0);
    st.u32(t).u32(n).u32(0).u32(1).u32(0).u32(w.format);
    st.f32(box.sup.x).f32(box.sup.y).f32(box.sup.z).f32(box.inf.x).f32(box.inf.y).f32(box.inf.z);
    Chunk ls;
    ls.u32(static_cast<VnUInt32>(w.materials.size()));
    for (size_t i = 0; i < w.materials.size(); ++i)
        ls.u32(0xFFFFFFFF);
    Chunk list;
    list.chunk(vnCHUNKSTRUCT, ls.v);
    for (const VnRGBA &c : w.materials)
        list.bytes(worldtest::MaterialChunk(c));
    Chunk sectorChunk;
    sectorChunk.chunk(vpCHUNKWORLDSECTOR,
                      Chunk().chunk(vnCHUNKSTRUCT, sector.v).chunk(vnCHUNKEXTENSION, {}).v);
    Chunk body;
    body.chunk(vnCHUNKSTRUCT, st.v)
        .chunk(vpCHUNKMATLIST, list.v)
        .bytes(sectorChunk.v)
        .chunk(vnCHUNKEXTENSION, {});
    return Chunk().chunk(vpCHUNKWORLD, body.v).v;
}

inline VpWorld *ReadWorld(const OneSectorWorld &w)
{
    return worldtest::ReadChunk(WorldChunk(w), vpCHUNKWORLD,
                                [](VnStream *s) { return VpWorldStreamRead(s); });
}

inline VpWorldSector *FirstSector(VpWorld *world)
{
    VpWorldSector *found = nullptr;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d)
        {
            *static_cast<VpWorldSector **>(d) = s;
            return static_cast<VpWorldSector *>(nullptr);
        },
        &found);
    return found;
}

// A flat quad of two triangles in the plane y = 0 from (x0, z0) to (x1, z1),
// facing up, all of one colour, with texture coordinates 0..1.
inline OneSectorWorld Floor(VnUInt32 format, VnReal x0, VnReal z0, VnReal x1, VnReal z1,
                            VnRGBA colour)
{
    OneSectorWorld w;
    w.format = format;
    w.vertices = {{{x0, 0, z0}, {0, 1, 0}, colour, {0, 0}},
                  {{x1, 0, z0}, {0, 1, 0}, colour, {1, 0}},
                  {{x1, 0, z1}, {0, 1, 0}, colour, {1, 1}},
                  {{x0, 0, z1}, {0, 1, 0}, colour, {0, 1}}};
    w.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
    return w;
}
// A clump of one atomic holding `g` under a new frame; the atomic takes the
// caller's reference.
inline VpAtomic *AtomicInNewClump(VpGeometry *g)
{
    VpClump *clump = VpClumpCreate();
    VnFrame *frame = VnFrameCreate();
    VpClumpSetFrame(clump, frame);
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetFrame(a, frame);
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, a);
    return a;
}

// A new material of `colour` and surface properties `props`.
inline VpMaterial *ColouredMaterial(VnRGBA colour, VpSurfaceProperties props = {1, 0, 1})
{
    VpMaterial *m = VpMaterialCreate();
    VpMaterialSetColor(m, &colour);
    m->surfaceProps = props;
    return m;
}

// The clumps and materials a pipeline test made, destroyed when it is done.
struct MadeObjects
{
    std::vector<VpClump *> clumps;
    std::vector<VpMaterial *> materials;

    // A material of `colour` and surface properties 1, 0, 1, with `texture`
    // when given.
    VpMaterial *Material(VnRGBA colour, VnTexture *texture = nullptr)
    {
        VpMaterial *m = ColouredMaterial(colour);
        if (texture)
            VpMaterialSetTexture(m, texture);
        materials.push_back(m);
        return m;
    }

    // A clump of one atomic holding `g` (the atomic takes the reference).
    VpAtomic *AtomicOf(VpGeometry *g)
    {
        VpAtomic *a = AtomicInNewClump(g);
        clumps.push_back(VpAtomicGetClump(a));
        return a;
    }

    void DestroyClumps()
    {
        for (VpClump *c : clumps)
            VpClumpDestroy(c);
        clumps.clear();
    }
    void DestroyMaterials()
    {
        for (VpMaterial *m : materials)
            VpMaterialDestroy(m);
        materials.clear();
    }
    void DestroyAll()
    {
        DestroyClumps();
        DestroyMaterials();
    }
};
} // namespace pipetest
