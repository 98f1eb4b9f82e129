// A started engine (Direct3D 9 driver on the recording backend) with the
// world plug-in attached, whose memory functions count live blocks; and helpers that
// write objects to memory and read them back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9record.h"
#include "tests/vnsdk/core_test_engine.h"
#include "tools/sample_box.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"
#include "vnsdk/world/baworld.h"

namespace worldtest
{
using Bytes = std::vector<VnUInt8>;

// The engine's heap in the tests: live blocks are counted, and the
// allocation numbered `failAt` (counted from when it was set) fails.
struct Heap
{
    long live = 0;
    long calls = 0;
    long failAt = -1;
    size_t largest = 0; // the largest block asked for
};

inline Heap &TheHeap()
{
    static Heap heap;
    return heap;
}

inline bool FailsNow(size_t size)
{
    Heap &h = TheHeap();
    h.largest = std::max(h.largest, size);
    return h.failAt >= 0 && h.calls++ == h.failAt;
}

inline void *CountMalloc(size_t size, VnUInt32)
{
    if (FailsNow(size))
        return nullptr;
    void *p = std::malloc(size ? size : 1);
    if (p)
        ++TheHeap().live;
    return p;
}
inline void CountFree(void *p)
{
    if (p)
        --TheHeap().live;
    std::free(p);
}
inline void *CountRealloc(void *p, size_t size, VnUInt32)
{
    if (FailsNow(size))
        return nullptr;
    void *q = std::realloc(p, size ? size : 1);
    if (q && !p)
        ++TheHeap().live;
    return q;
}
inline void *CountCalloc(size_t n, size_t size, VnUInt32)
{
    if (FailsNow(n * size))
        return nullptr;
    void *p = std::calloc(n ? n : 1, size ? size : 1);
    if (p)
        ++TheHeap().live;
    return p;
}

inline long Live() { return TheHeap().live; }

// Fails the allocation numbered `n` from now on (-1: none).
inline void FailAllocation(long n)
{
    TheHeap().calls = 0;
    TheHeap().failAt = n;
}
// Whether the allocation set to fail was reached.
inline bool FailureReached() { return TheHeap().failAt >= 0 && TheHeap().calls > TheHeap().failAt; }

class WorldEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static const VnMemoryFunctions table = {CountMalloc, CountFree, CountRealloc, CountCalloc};
        FailAllocation(-1);
        D3d9RecordConfigure(config);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(&table, 0, 1 << 16));
        ASSERT_TRUE(VpWorldPluginAttach());
        RegisterPlugins();
        ASSERT_TRUE(VnEngineOpen(&window));
        ASSERT_TRUE(VnEngineStart());
        MakeKeepers();
        coretest::TakeError();
    }
    void TearDown() override
    {
        FailAllocation(-1);
        DropKeepers();
        EXPECT_TRUE(VnEngineStop());
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9RecordResetConfig();
        coretest::TakeError();
    }

    // Plug-ins of a test, registered while the registries take them.
    virtual void RegisterPlugins() {}

    // Keep the stream, material, light and mesh-builder free lists' blocks
    // alive, so that live-block counts taken around a call see only what the
    // call left behind.
    void MakeKeepers()
    {
        static const VnMemory none = {nullptr, 0};
        keeperStream = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &none);
        keeperMaterial = VpMaterialCreate();
        keeperLight = VpLightCreate(vpLIGHTAMBIENT);
        keeperBuilder = VpMeshBuilderCreate(0);
        ASSERT_TRUE(keeperStream && keeperMaterial && keeperLight && keeperBuilder);
    }
    void DropKeepers()
    {
        VpMaterialDestroy(keeperMaterial);
        VpLightDestroy(keeperLight);
        VpMeshBuilderDestroy(keeperBuilder);
        VnStreamClose(keeperStream, nullptr);
    }
    // Stop and start, with the keepers made again by the new modules.
    void Restart()
    {
        DropKeepers();
        ASSERT_TRUE(VnEngineStop());
        ASSERT_TRUE(VnEngineStart());
        MakeKeepers();
    }
    // Closed and opened again on the recording device configured as `with`
    // (the adapter's answers are read when the engine opens), with the
    // keepers made again.
    void Reopen(const D3d9RecordConfig &with)
    {
        DropKeepers();
        ASSERT_TRUE(VnEngineStop());
        ASSERT_TRUE(VnEngineClose());
        D3d9RecordConfigure(with);
        ASSERT_TRUE(VnEngineOpen(&window));
        ASSERT_TRUE(VnEngineStart());
        MakeKeepers();
    }

    // The recording device's adapters and caps (a test's constructor may change them).
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    HWND window = nullptr;
    VnStream *keeperStream = nullptr;
    VpMaterial *keeperMaterial = nullptr;
    VpLight *keeperLight = nullptr;
    VpBuildMesh *keeperBuilder = nullptr;
};

// Bytes that `write` puts into a memory stream.
template <typename F>
Bytes Written(F write)
{
    VnMemory m = {nullptr, 0};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &m);
    const bool ok = s && write(s);
    if (s)
        VnStreamClose(s, &m);
    Bytes out;
    if (ok && m.start)
        out.assign(m.start, m.start + m.length);
    vnFree(m.start);
    return out;
}

// Opens `bytes`, finds a chunk of `type` and hands the stream at its body to
// `read`; what `read` returns.
template <typename F>
auto ReadChunk(const Bytes &bytes, VnUInt32 type, F read) -> decltype(read(nullptr))
{
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    decltype(read(nullptr)) result{};
    if (s && VnStreamFindChunk(s, type, nullptr, nullptr))
        result = read(s);
    if (s)
        VnStreamClose(s, nullptr);
    return result;
}

inline Bytes WriteGeometry(const VpGeometry *g)
{
    return Written([g](VnStream *s) { return VpGeometryStreamWrite(g, s) != nullptr; });
}

inline VpGeometry *ReadGeometry(const Bytes &bytes)
{
    return ReadChunk(bytes, vpCHUNKGEOMETRY, [](VnStream *s) { return VpGeometryStreamRead(s); });
}

// Little-endian chunk builder for hand-made expectations and corrupt input.
struct Chunk
{
    Bytes v;
    Chunk &u8(unsigned x)
    {
        v.push_back(static_cast<VnUInt8>(x));
        return *this;
    }
    Chunk &u16(unsigned x) { return u8(x).u8(x >> 8); }
    Chunk &u32(VnUInt32 x) { return u16(x).u16(x >> 16); }
    Chunk &f32(float f)
    {
        VnUInt32 w;
        std::memcpy(&w, &f, 4);
        return u32(w);
    }
    Chunk &bytes(const Bytes &b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    // A chunk header stamped like the writers do, then the body.
    Chunk &chunk(VnUInt32 type, const Bytes &body, VnUInt32 version = vnLIBRARYVERSION)
    {
        u32(type).u32(static_cast<VnUInt32>(body.size())).u32(_vnStreamEncodeVersion(version, vnLIBRARYBUILD));
        return bytes(body);
    }
};

// A material chunk with an untextured record, as the writer makes it.
inline Bytes MaterialChunk(VnRGBA c)
{
    const Bytes record =
        Chunk().u32(0).u8(c.red).u8(c.green).u8(c.blue).u8(c.alpha).u32(0).u32(0).f32(0).f32(0).f32(0).v;
    return Chunk().chunk(vpCHUNKMATERIAL, Chunk().chunk(vnCHUNKSTRUCT, record).chunk(vnCHUNKEXTENSION, {}).v).v;
}
} // namespace worldtest

namespace worldtest
{
// The sample unit box (tools/sample_box.h): faces 0-2 use material 0 of
// the list, faces 3-5 material 1.
inline VpGeometry *MakeBox(VnUInt32 format, VpMaterial *first, VpMaterial *second)
{
    return QvMakeUnitBox(format, first, second);
}

// Triangles of a mesh as vertex triples in their winding: degenerate
// triangles are dropped and every triangle rotated so that its
// smallest index comes first.
struct Tri3
{
    VnUInt16 a, b, c;
    bool operator<(const Tri3 &o) const
    {
        return a != o.a ? a < o.a : b != o.b ? b < o.b : c < o.c;
    }
    bool operator==(const Tri3 &o) const { return a == o.a && b == o.b && c == o.c; }
};

inline Tri3 Canonical(VnUInt16 a, VnUInt16 b, VnUInt16 c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

inline std::vector<Tri3> TrianglesOf(const VpMesh &mesh, bool strip)
{
    std::vector<Tri3> out;
    if (!strip)
    {
        for (VnUInt32 i = 0; i + 2 < mesh.numIndices; i += 3)
        {
            const VnUInt16 a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            if (a != b && b != c && a != c)
                out.push_back(Canonical(a, b, c));
        }
        return out;
    }
    for (VnUInt32 i = 0; i + 2 < mesh.numIndices; ++i)
    {
        VnUInt16 a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a == b || b == c || a == c)
            continue;
        if (i % 2 == 1)
            std::swap(a, b);
        out.push_back(Canonical(a, b, c));
    }
    return out;
}
} // namespace worldtest
