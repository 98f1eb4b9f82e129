// Worlds for the collision tests and benchmark: triangle soups split into
// world sectors by median planes (with the left and right extents of their
// triangles), written as a world chunk and read back; each sector can be
// given a tree by the builder.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/baworld.h"

namespace colltest
{
using Bytes = std::vector<VnUInt8>;

struct Tri
{
    VnV3d v[3];
};

struct Writer
{
    Bytes b;
    Writer &u32(VnUInt32 x)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<VnUInt8>(x >> (8 * i)));
        return *this;
    }
    Writer &f32(float f)
    {
        VnUInt32 w;
        std::memcpy(&w, &f, 4);
        return u32(w);
    }
    Writer &bytes(const Bytes &x)
    {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
    Writer &chunk(VnUInt32 type, const Bytes &body)
    {
        u32(type).u32(static_cast<VnUInt32>(body.size())).u32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        return bytes(body);
    }
};

inline float Coord(const VnV3d &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
inline float Centre(const Tri &t, int a) { return Coord(t.v[0], a) + Coord(t.v[1], a) + Coord(t.v[2], a); }

// A sector chunk of unshared vertices (three per triangle), material 0;
// `extension` is the body of its extension chunk.
inline Bytes SectorChunk(const std::vector<Tri> &tris, const Bytes &extension = {})
{
    VnBBox box = {{0, 0, 0}, {0, 0, 0}};
    for (size_t i = 0; i < tris.size(); ++i)
        for (const VnV3d &v : tris[i].v)
        {
            if (i == 0 && &v == &tris[i].v[0])
                box = {v, v};
            box.inf = {std::min(box.inf.x, v.x), std::min(box.inf.y, v.y), std::min(box.inf.z, v.z)};
            box.sup = {std::max(box.sup.x, v.x), std::max(box.sup.y, v.y), std::max(box.sup.z, v.z)};
        }
    Writer body;
    const VnUInt32 n = static_cast<VnUInt32>(tris.size());
    body.u32(0).u32(n).u32(3 * n);
    body.f32(box.inf.x).f32(box.inf.y).f32(box.inf.z).f32(box.sup.x).f32(box.sup.y).f32(box.sup.z).u32(0).u32(0);
    for (const Tri &t : tris)
        for (const VnV3d &v : t.v)
            body.f32(v.x).f32(v.y).f32(v.z);
    for (VnUInt32 i = 0; i < n; ++i)
        body.u32((3 * i + 1) << 16 | (3 * i)).u32(0u << 16 | (3 * i + 2)); // vertex 0, 1 | 2, material
    Writer chunk;
    chunk.chunk(vpCHUNKWORLDSECTOR, Writer().chunk(vnCHUNKSTRUCT, body.b).chunk(vnCHUNKEXTENSION, extension).b);
    return chunk.b;
}

struct Counts
{
    VnUInt32 planes = 0, sectors = 0;
};

// Splits `tris` at the median centre on x, then z, ... `levels` deep.
inline Bytes TreeChunk(std::vector<Tri> tris, int levels, int axis, Counts &counts, const Bytes &extension = {})
{
    if (levels == 0 || tris.size() < 2)
    {
        ++counts.sectors;
        return SectorChunk(tris, extension);
    }
    ++counts.planes;
    const size_t mid = tris.size() / 2;
    std::nth_element(tris.begin(), tris.begin() + static_cast<long>(mid), tris.end(),
                     [axis](const Tri &a, const Tri &b) { return Centre(a, axis) < Centre(b, axis); });
    const std::vector<Tri> left(tris.begin(), tris.begin() + static_cast<long>(mid)),
        right(tris.begin() + static_cast<long>(mid), tris.end());
    float leftValue = -1e30f, rightValue = 1e30f;
    for (const Tri &t : left)
        for (const VnV3d &v : t.v)
            leftValue = std::max(leftValue, Coord(v, axis));
    for (const Tri &t : right)
        for (const VnV3d &v : t.v)
            rightValue = std::min(rightValue, Coord(v, axis));
    const int next = axis == 0 ? 2 : 0;
    const bool leftSector = levels == 1 || left.size() < 2, rightSector = levels == 1 || right.size() < 2;
    Writer st;
    st.u32(static_cast<VnUInt32>(4 * axis)).f32(0.5f * (leftValue + rightValue));
    st.u32(leftSector).u32(rightSector).f32(leftValue).f32(rightValue);
    Writer body;
    body.chunk(vnCHUNKSTRUCT, st.b).bytes(TreeChunk(left, levels - 1, next, counts))
        .bytes(TreeChunk(right, levels - 1, next, counts));
    return Writer().chunk(vpCHUNKPLANESECTOR, body.b).b;
}

// A world of the triangles in 2^levels sectors (at most 21845 triangles a
// sector), one material; with levels 0 the one sector gets the body of an
// extension chunk.
inline Bytes WorldChunk(const std::vector<Tri> &tris, int levels, const Bytes &soleSectorExtension = {})
{
    Counts counts;
    const Bytes tree = TreeChunk(tris, levels, 0, counts, soleSectorExtension);
    // {sup, inf}, widened by every vertex.
    VnBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (const Tri &t : tris)
        for (const VnV3d &v : t.v)
        {
            box.inf = {std::min(box.inf.x, v.x), std::min(box.inf.y, v.y), std::min(box.inf.z, v.z)};
            box.sup = {std::max(box.sup.x, v.x), std::max(box.sup.y, v.y), std::max(box.sup.z, v.z)};
        }
    const VnUInt32 n = static_cast<VnUInt32>(tris.size());
    Writer st;
    st.u32(counts.planes == 0).f32(0).f32(0).f32(0);
    st.u32(n).u32(3 * n).u32(counts.planes).u32(counts.sectors).u32(0).u32(vpGEOMETRYPOSITIONS | vpWORLDSECTORSOVERLAP);
    st.f32(box.sup.x).f32(box.sup.y).f32(box.sup.z).f32(box.inf.x).f32(box.inf.y).f32(box.inf.z);
    Writer record;
    record.u32(0).u32(0xFF808080u).u32(0).u32(0).f32(1).f32(1).f32(1);
    Writer material;
    material.chunk(vpCHUNKMATERIAL, Writer().chunk(vnCHUNKSTRUCT, record.b).chunk(vnCHUNKEXTENSION, {}).b);
    Writer list;
    list.chunk(vnCHUNKSTRUCT, Writer().u32(1).u32(0xFFFFFFFFu).b).bytes(material.b);
    Writer body;
    body.chunk(vnCHUNKSTRUCT, st.b).chunk(vpCHUNKMATLIST, list.b).bytes(tree).chunk(vnCHUNKEXTENSION, {});
    return Writer().chunk(vpCHUNKWORLD, body.b).b;
}

inline VpWorld *ReadWorld(const Bytes &bytes)
{
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VpWorld *world = nullptr;
    if (s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr))
        world = VpWorldStreamRead(s);
    if (s)
        VnStreamClose(s, nullptr);
    return world;
}

// A geometry of the triangles (three vertices each, material 0, no material
// list) with `morphTargets` targets; the first gets the positions and its
// bounding sphere.
inline VpGeometry *GeometryOf(const std::vector<Tri> &tris, VnInt32 morphTargets = 1)
{
    const auto n = static_cast<VnInt32>(tris.size());
    VpGeometry *g = VpGeometryCreate(3 * n, n, vpGEOMETRYPOSITIONS);
    if (!g)
        return nullptr;
    if (morphTargets > 1 && VpGeometryAddMorphTargets(g, morphTargets - 1) < 0)
    {
        VpGeometryDestroy(g);
        return nullptr;
    }
    for (VnInt32 i = 0; i < n; ++i)
    {
        for (int k = 0; k < 3; ++k)
            g->morphTarget[0].verts[3 * i + k] = tris[static_cast<size_t>(i)].v[k];
        const auto v = static_cast<VnUInt16>(3 * i);
        g->triangles[i] = {{v, static_cast<VnUInt16>(v + 1), static_cast<VnUInt16>(v + 2)}, 0};
    }
    VnSphere s;
    VpMorphTargetCalcBoundingSphere(&g->morphTarget[0], &s);
    g->morphTarget[0].boundingSphere = s;
    return g;
}

// Gives every sector a tree from the builder; false when one fails.
inline bool BuildSectorTrees(VpWorld *world, VnInt32 maxLeaf)
{
    struct Job
    {
        VnInt32 maxLeaf;
        bool ok;
    } job = {maxLeaf, true};
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d) {
            auto *j = static_cast<Job *>(d);
            if (!VpCollisionWorldSectorBuildData(s, j->maxLeaf))
                j->ok = false;
            return s;
        },
        &job);
    return job.ok;
}
} // namespace colltest
