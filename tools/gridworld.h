// A level of side x side square sectors for the developer tools and the
// benchmarks: each sector a floor quad of two triangles at y = 0, the plane
// tree splitting the longer side in halves. Built as the bytes of a world
// chunk (0x0B), which VpWorldStreamRead then reads; the engine must be
// started with the world plug-in attached (the material list is written by
// the engine's own writer).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace gridworld
{
using Bytes = std::vector<uint8_t>;

struct Out
{
    Bytes v;
    Out &u32(uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Out &f32(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return u32(w);
    }
    Out &bytes(const Bytes &b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Out &chunk(uint32_t type, const Bytes &body)
    {
        u32(type).u32(static_cast<uint32_t>(body.size())).u32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        return bytes(body);
    }
};

struct Grid
{
    int side;
    float cell;
    float Edge(int i) const { return (static_cast<float>(i) - side / 2.0f) * cell; }
};

inline Bytes Sector(const Grid &g, int x, int z)
{
    const float x0 = g.Edge(x), x1 = g.Edge(x + 1), z0 = g.Edge(z), z1 = g.Edge(z + 1);
    Out st;
    st.u32(0).u32(2).u32(4);
    st.f32(x0).f32(0).f32(z0).f32(x1).f32(0).f32(z1).u32(0).u32(0);
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    for (const auto &p : corners)
        st.f32(p[0]).f32(0).f32(p[1]);
    // Wound to face up: vertices 0, 2, 1 and 0, 3, 2, material 0.
    // Each word holds two u16, the first in its low half.
    st.u32(2u << 16 | 0).u32(0u << 16 | 1).u32(3u << 16 | 0).u32(0u << 16 | 2);
    return Out().chunk(vpCHUNKWORLDSECTOR, Out().chunk(vnCHUNKSTRUCT, st.v).chunk(vnCHUNKEXTENSION, {}).v).v;
}

inline Bytes Node(const Grid &g, int x0, int x1, int z0, int z1, uint32_t &planes)
{
    if (x1 - x0 == 1 && z1 - z0 == 1)
        return Sector(g, x0, z0);
    ++planes;
    const bool alongX = x1 - x0 >= z1 - z0;
    const int m = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    const float v = g.Edge(m);
    const Bytes left = alongX ? Node(g, x0, m, z0, z1, planes) : Node(g, x0, x1, z0, m, planes);
    const Bytes right = alongX ? Node(g, m, x1, z0, z1, planes) : Node(g, x0, x1, m, z1, planes);
    const bool leftSector = alongX ? m - x0 == 1 && z1 - z0 == 1 : x1 - x0 == 1 && m - z0 == 1;
    const bool rightSector = alongX ? x1 - m == 1 && z1 - z0 == 1 : x1 - x0 == 1 && z1 - m == 1;
    Out st;
    st.u32(alongX ? 0 : 8).f32(v).u32(leftSector).u32(rightSector).f32(v).f32(v);
    return Out().chunk(vpCHUNKPLANESECTOR, Out().chunk(vnCHUNKSTRUCT, st.v).bytes(left).bytes(right).v).v;
}

// The material list of one grey material, through the engine's writer.
inline Bytes MaterialList()
{
    VpMaterialList list;
    VpMaterialListInitialize(&list);
    VpMaterial *m = VpMaterialCreate();
    const VnRGBA grey = {128, 128, 128, 255};
    VpMaterialSetColor(m, &grey);
    VpMaterialListAppendMaterial(&list, m);
    VpMaterialDestroy(m);
    VnMemory mem = {nullptr, 0};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &mem);
    Bytes out;
    if (s && VpMaterialListStreamWrite(&list, s))
    {
        VnStreamClose(s, &mem);
        out.assign(mem.start, mem.start + mem.length);
    }
    else if (s)
        VnStreamClose(s, &mem);
    vnFree(mem.start);
    VpMaterialListDeinitialize(&list);
    return out;
}

inline Bytes WorldBytes(int side, float cell)
{
    const Grid g = {side, cell};
    uint32_t planes = 0;
    const Bytes tree = Node(g, 0, side, 0, side, planes);
    const uint32_t sectors = static_cast<uint32_t>(side * side);
    const float half = side * cell / 2.0f;
    Out st;
    st.u32(side == 1).f32(0).f32(0).f32(0).u32(2 * sectors).u32(4 * sectors).u32(planes).u32(sectors).u32(0);
    st.u32(vpGEOMETRYPOSITIONS);
    st.f32(half).f32(8).f32(half).f32(-half).f32(-1).f32(-half);
    return Out()
        .chunk(vpCHUNKWORLD,
               Out().chunk(vnCHUNKSTRUCT, st.v).bytes(MaterialList()).bytes(tree).chunk(vnCHUNKEXTENSION, {}).v)
        .v;
}

// Reads the bytes into a world (null when the engine refuses them).
inline VpWorld *Read(const Bytes &bytes)
{
    VnMemory m = {const_cast<uint8_t *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VpWorld *world = s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    return world;
}
} // namespace gridworld
