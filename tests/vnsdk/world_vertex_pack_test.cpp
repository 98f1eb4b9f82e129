// Vertex packers and unpackers: the bytes of every declaration type, their
// round trip within one quantum, colours, weights, bone indices, tangents
// and the choice of a texture-coordinate type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"

using namespace worldtest;

namespace
{
// Expected bytes of a run of floats, built with Chunk so that the order is little-endian, as the
// packers' output is compared byte for byte.
Bytes F32s(std::initializer_list<float> fs)
{
    Chunk c;
    for (float f : fs)
        c.f32(f);
    return c.v;
}

// One row of the packing table. The same input vector is packed twice, so `expected` describes a
// single element and must not be longer than the 20-byte stride used by the test.
struct PackCase
{
    VnUInt8 type;
    VnV3d in;
    Bytes expected;  // empty: nothing written
};

// Runs without an engine: packing needs only the type, the source and the stride. Integer types
// round to nearest, so -2.6 becomes -3, stored as FD FF. Normalised types scale first: 0.5 x 32767
// = 16383.5 gives 0x4000, and -0.25 x 32767 = -8191.75 gives -8192, or 0xE000. Four-component
// types fill the missing w with one in their own scale: 1.0f, 1, 255, 0x7FFF or 0xFFFF.
TEST(WorldVertexPack, EveryTypeWritesItsBytes)
{
    const VnV3d unit = {0.5f, 0.25f, 1.0f};
    const VnV3d signedUnit = {0.5f, -0.25f, 1.0f};
    const VnV3d whole = {3.4f, -2.6f, 7.0f};
    const PackCase cases[] = {
        {D3DDECLTYPE_FLOAT1, unit, F32s({0.5f})},
        {D3DDECLTYPE_FLOAT2, unit, F32s({0.5f, 0.25f})},
        {D3DDECLTYPE_FLOAT3, unit, F32s({0.5f, 0.25f, 1.0f})},
        {D3DDECLTYPE_FLOAT4, unit, F32s({0.5f, 0.25f, 1.0f, 1.0f})},
        // B, G, R, A: round(255), round(63.75), round(127.5).
        {D3DDECLTYPE_D3DCOLOR, unit, {255, 64, 128, 255}},
        {D3DDECLTYPE_UBYTE4, {3.4f, 2.6f, 7.0f}, {3, 3, 7, 1}},
        {D3DDECLTYPE_SHORT2, whole, {3, 0, 0xFD, 0xFF}},
        {D3DDECLTYPE_SHORT4, whole, {3, 0, 0xFD, 0xFF, 7, 0, 1, 0}},
        {D3DDECLTYPE_UBYTE4N, unit, {128, 64, 255, 255}},
        {D3DDECLTYPE_SHORT2N, signedUnit, {0x00, 0x40, 0x00, 0xE0}},
        {D3DDECLTYPE_SHORT4N, signedUnit, {0x00, 0x40, 0x00, 0xE0, 0xFF, 0x7F, 0xFF, 0x7F}},
        {D3DDECLTYPE_USHORT2N, unit, {0x00, 0x80, 0x00, 0x40}},
        {D3DDECLTYPE_USHORT4N, unit, {0x00, 0x80, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}},
        // 3 | 3 << 10 | 7 << 20 (the fields keep their low 10 bits).
        {D3DDECLTYPE_UDEC3, {3.4f, 2.6f, 7.0f}, {0x03, 0x0C, 0x70, 0x00}},
        // 256 | (-128 & 0x3FF) << 10 | 511 << 20.
        {D3DDECLTYPE_DEC3N, signedUnit, {0x00, 0x01, 0xFE, 0x1F}},
        {D3DDECLTYPE_FLOAT16_2, unit, {}},
        {D3DDECLTYPE_FLOAT16_4, unit, {}},
    };
    for (const PackCase &c : cases)
    {
        // The cast makes a failure print the type as a number; a VnUInt8 would be printed as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.type));
        // Two vertices 20 bytes apart: the gap stays untouched.
        Bytes out(40, 0xAA);
        const VnV3d two[2] = {c.in, c.in};
        // The size returned comes from the type alone. The FLOAT16 types also report theirs,
        // although nothing is written for them.
        EXPECT_EQ(_vpD3D9VertexPackVectors(c.type, out.data(), two, 2, 20),
                  static_cast<VnInt32>(_vpD3D9VertexElementTypeSize[c.type]));
        // Starts from the same filler as `out`, so an empty `expected` demands that all 40 bytes
        // are unchanged, and a longer write than the type allows shows up in the gap.
        Bytes want(40, 0xAA);
        std::copy(c.expected.begin(), c.expected.end(), want.begin());
        std::copy(c.expected.begin(), c.expected.end(), want.begin() + 20);
        EXPECT_EQ(out, want);
    }
}

// A texture coordinate has no z, so the packer has to supply 0 for it while w still becomes one.
// In D3DCOLOR the z slot is blue, the first byte: (0.5, 0.25) gives 0, 64, 128, 255.
TEST(WorldVertexPack, TextureCoordinatesPutZeroWhereTheThirdComponentWouldGo)
{
    const VpTexCoords uv = {0.5f, 0.25f};
    Bytes out(8, 0xAA);
    _vpD3D9VertexPackTexCoords(D3DDECLTYPE_D3DCOLOR, out.data(), &uv, 1, 8);
    // Only four bytes are compared because D3DCOLOR fills half of the 8-byte stride; the SHORT4
    // write below covers all eight.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 64, 128, 255}));
    const VpTexCoords whole = {3.4f, 2.6f};
    _vpD3D9VertexPackTexCoords(D3DDECLTYPE_SHORT4, out.data(), &whole, 1, 8);
    EXPECT_EQ(out, (Bytes{3, 0, 3, 0, 0, 0, 1, 0}));
    // FLOAT2 at stride 8 is one block copy.
    const VpTexCoords set[2] = {{1, 2}, {3, 4}};
    Bytes block(16);
    _vpD3D9VertexPackTexCoords(D3DDECLTYPE_FLOAT2, block.data(), set, 2, 8);
    EXPECT_EQ(block, F32s({1, 2, 3, 4}));
}

// Largest error one element of the type may show after a round trip.
float Quantum(VnUInt8 type)
{
    // Rounding to nearest errs by at most half a step, so a whole step leaves room for float error
    // in scaling and unscaling. The default serves the float types, whose values are stored
    // unscaled.
    switch (type)
    {
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: return 1.0f / 255;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N: return 1.0f / 32767;
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: return 1.0f / 65535;
    case D3DDECLTYPE_DEC3N: return 1.0f / 511;
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_UDEC3: return 1.0f;
    default: return 1e-6f;
    }
}

// The range of values a type holds: unsigned normalised 0..1, signed -1..1,
// integers 0..255 or -1000..1000.
void RangeOf(VnUInt8 type, float *lo, float *hi)
{
    // The round-trip test draws its inputs from here, so a range must stay inside what the type
    // can represent; otherwise clamping or wrapping would look like a packing error.
    switch (type)
    {
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: *lo = 0, *hi = 1; return;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_DEC3N: *lo = -1, *hi = 1; return;
    case D3DDECLTYPE_UBYTE4: *lo = 0, *hi = 255; return;
    // Ten bits per field: 1023 is the largest value that survives the packer's masking.
    case D3DDECLTYPE_UDEC3: *lo = 0, *hi = 1023; return;
    default: *lo = -1000, *hi = 1000; return;
    }
}

// A separate fixture name is required: GoogleTest does not allow TEST and TEST_F to share one
// suite, and WorldVertexPack is already used with TEST.
class WorldVertexPackEngine : public D3D9WorldEngine
{
};

TEST_F(WorldVertexPackEngine, UnpackingWhatWasPackedGivesItBackWithinOneQuantum)
{
    // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    // Relies on the declaration types being consecutive values. The loop ends at DEC3N, just
    // before the FLOAT16 types, which the packer does not write.
    for (VnUInt8 type = D3DDECLTYPE_FLOAT1; type <= D3DDECLTYPE_DEC3N; ++type)
    {
        SCOPED_TRACE(static_cast<int>(type));
        float lo, hi;
        RangeOf(type, &lo, &hi);
        std::uniform_real_distribution<float> d(lo, hi);
        // Components a type does not hold read back as 0.
        const int held = type == D3DDECLTYPE_FLOAT1                                                  ? 1
                         : type == D3DDECLTYPE_FLOAT2 || type == D3DDECLTYPE_SHORT2 ||
                                   type == D3DDECLTYPE_SHORT2N || type == D3DDECLTYPE_USHORT2N ? 2
                                                                                                 : 3;
        for (int i = 0; i < 200; ++i)
        {
            const VnV3d v = {d(rng), d(rng), d(rng)};
            // Sixteen bytes hold the largest element, FLOAT4.
            VnUInt8 element[16];
            _vpD3D9VertexPackVectors(type, element, &v, 1, 16);
            VnV3d back;
            _vpD3D9VertexUnpackVector(type, &back, element);
            const float in[3] = {v.x, v.y, v.z}, out[3] = {back.x, back.y, back.z};
            // Components beyond `held` have tolerance 0: they must read back as exactly 0, not
            // merely close to it.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[k], k < held ? in[k] : 0.0f, k < held ? Quantum(type) : 0.0f) << k;
            const VpTexCoords uv = {v.x, v.y};
            _vpD3D9VertexPackTexCoords(type, element, &uv, 1, 16);
            VpTexCoords uvBack;
            _vpD3D9VertexUnpackTexCoord(type, &uvBack, element);
            // Every type in the loop holds at least one component, so u needs no `held` check; v
            // does, because FLOAT1 drops it.
            EXPECT_NEAR(uvBack.u, uv.u, Quantum(type));
            EXPECT_NEAR(uvBack.v, held > 1 ? uv.v : 0.0f, held > 1 ? Quantum(type) : 0.0f);
        }
    }
    // A USHORT2N element written from 0.75 reads 0.75.
    const VpTexCoords uv = {0.75f, 0.75f};
    VnUInt8 element[4];
    _vpD3D9VertexPackTexCoords(D3DDECLTYPE_USHORT2N, element, &uv, 1, 4);
    VpTexCoords back;
    _vpD3D9VertexUnpackTexCoord(D3DDECLTYPE_USHORT2N, &back, element);
    EXPECT_NEAR(back.u, 0.75f, 1.0f / 65535);
    // Preset to nines so that the zeros must come from the unpacker: for an unsupported type it
    // clears the result and does not leave it alone.
    VnV3d none = {9, 9, 9};
    _vpD3D9VertexUnpackVector(D3DDECLTYPE_FLOAT16_4, &none, element);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
}

// Compressed normals are signed bytes scaled by 1/128, so -128 is exactly -1 and 64 is 0.5. The
// fourth byte, 99, is there to show that it is ignored: the expected word has nothing above y.
TEST(WorldVertexPack, CompressedNormalsAndInterpolatedVectors)
{
    const VnInt8 normal[4] = {-128, 64, 0, 99};
    VnUInt32 word = 0;
    _vpD3D9VertexPackCompressedNormals(D3DDECLTYPE_DEC3N, reinterpret_cast<VnUInt8 *>(&word), normal, 1, 4);
    // -1.0 is -511 (0x201); 0.5 is round(255.5) = 256.
    EXPECT_EQ(word, 0x201u | 256u << 10);
    VnV3d asFloat;
    _vpD3D9VertexPackCompressedNormals(D3DDECLTYPE_FLOAT3, reinterpret_cast<VnUInt8 *>(&asFloat), normal, 1, 12);
    EXPECT_EQ(asFloat.x, -1.0f);
    EXPECT_EQ(asFloat.y, 0.5f);

    const VnV3d a = {0, 1, -1}, b = {1, -1, 1};
    VnV3d mid;
    // At t = 0.25 the result is 0.75 a + 0.25 b, for example y = 0.75 - 0.25 = 0.5. It is not
    // renormalised to unit length.
    _vpD3D9VertexPackInterpolatedVectors(D3DDECLTYPE_FLOAT3, reinterpret_cast<VnUInt8 *>(&mid), &a, &b, 0.25f, 1, 12);
    EXPECT_FLOAT_EQ(mid.x, 0.25f);
    EXPECT_FLOAT_EQ(mid.y, 0.5f);
    EXPECT_FLOAT_EQ(mid.z, -0.5f);
    // Normalised types round (1 - t) s a + t s b: 0.75 x 511 x 1 - 0.25 x 511 = 255.5 -> 256.
    _vpD3D9VertexPackInterpolatedVectors(D3DDECLTYPE_DEC3N, reinterpret_cast<VnUInt8 *>(&word), &a, &b, 0.25f, 1, 4);
    // Halves round away from zero in both directions: x is 127.75 -> 128, y is 255.5 -> 256 and z
    // is -255.5 -> -256, which is then masked to its ten bits.
    EXPECT_EQ(word, 128u | 256u << 10 | (-256 & 0x3FF) << 20);
}

// The return value tells whether any colour packed has alpha below 255. The first colour alone
// gives 0, adding the one with alpha 254 gives 1, and an empty run gives 0.
TEST(WorldVertexPack, ColoursAreARGBWordsAndReportAlpha)
{
    const VnRGBA colours[2] = {{10, 20, 30, 255}, {1, 2, 3, 254}};
    VnUInt32 out[2] = {};
    EXPECT_EQ(_vpD3D9VertexPackColors(reinterpret_cast<VnUInt8 *>(out), colours, 1, 4), 0);
    EXPECT_EQ(out[0], 0xFF0A141Eu);
    EXPECT_EQ(_vpD3D9VertexPackColors(reinterpret_cast<VnUInt8 *>(out), colours, 2, 4), 1);
    EXPECT_EQ(out[1], 0xFE010203u);
    EXPECT_EQ(_vpD3D9VertexPackColors(reinterpret_cast<VnUInt8 *>(out), colours, 0, 4), 0);
}

// Rounding each weight separately could miss the full total, so the first weight takes what the
// others leave. Four quarters of 255 are 63.75 each: three round to 64 and the first becomes 255 -
// 192 = 63.
TEST(WorldVertexPack, WeightsKeepTheirSumInNormalisedTypes)
{
    const VnReal quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    VnUInt8 b[8];
    _vpD3D9VertexPackWeights(D3DDECLTYPE_UBYTE4N, b, quarter, 1, 8);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{63, 64, 64, 64}));
    // These weights add up to 2. A first weight of 1 takes the full 255 and the later ones are
    // written as 0, so the total still holds.
    const VnReal one[4] = {1, 0.5f, 0.5f, 0};
    _vpD3D9VertexPackWeights(D3DDECLTYPE_D3DCOLOR, b, one, 1, 8);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0, 0, 255, 0}));  // B, G, R, A: R carries w0
    const VnReal w[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    _vpD3D9VertexPackWeights(D3DDECLTYPE_SHORT4N, b, w, 1, 8);
    VnInt16 s[4];
    std::memcpy(s, b, 8);
    EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 32767);
    EXPECT_EQ(s[3], 13107);  // round(32767 x 0.4)
    // Only 0.1 and 0.2 fit in this type and they do not add up to 1, yet the stored pair must
    // still total 65535.
    _vpD3D9VertexPackWeights(D3DDECLTYPE_USHORT2N, b, w, 1, 8);
    VnUInt16 u[2];
    std::memcpy(u, b, 4);
    EXPECT_EQ(u[0] + u[1], 65535);
    const VnReal three[4] = {0.5f, 0.3f, 0.2f, 0};
    VnUInt32 word;
    _vpD3D9VertexPackWeights(D3DDECLTYPE_DEC3N, reinterpret_cast<VnUInt8 *>(&word), three, 1, 4);
    EXPECT_EQ(word, 256u | 153u << 10 | 102u << 20);  // x = 511 - 153 - 102
    const VnReal two[4] = {0.75f, 0.25f, 0, 0};
    _vpD3D9VertexPackWeights(D3DDECLTYPE_DEC3N, reinterpret_cast<VnUInt8 *>(&word), two, 1, 4);
    // The second weight is round(127.75) = 128 and the first is 511 - 128 = 383; the unused third
    // field stays 0.
    EXPECT_EQ(word, 383u | 128u << 10);
    EXPECT_EQ(_vpD3D9VertexPackWeights(D3DDECLTYPE_FLOAT16_2, b, w, 1, 8), 4);
}

// Each index is replaced by remap[index] before it is stored. The table triples it, so bones 1 to
// 4 become 3, 6, 9 and 12, which cannot be confused with unmapped input.
TEST(WorldVertexPack, BoneIndicesGoThroughTheRemapTable)
{
    VnUInt8 remap[256];
    for (int i = 0; i < 256; ++i)
        remap[i] = static_cast<VnUInt8>(3 * i);
    const VnUInt8 bones[4] = {1, 2, 3, 4};
    VnUInt8 b[8] = {};
    _vpD3D9VertexPackIndices(D3DDECLTYPE_D3DCOLOR, b, bones, remap, 1, 8);
    // D3DCOLOR stores blue first, so the first and third indices trade places in memory and a
    // shader reading the element as RGBA sees them in order.
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{9, 6, 3, 12}));
    _vpD3D9VertexPackIndices(D3DDECLTYPE_UBYTE4, b, bones, remap, 1, 8);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{3, 6, 9, 12}));
    _vpD3D9VertexPackIndices(D3DDECLTYPE_SHORT4, b, bones, remap, 1, 8);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{3, 0, 6, 0, 9, 0, 12, 0}));
}

TEST(WorldVertexPack, TexCoordBoundsAreComponentwise)
{
    // The smallest u and the smallest v belong to different points, so a search that picked one
    // whole point as the minimum would fail.
    const VpTexCoords inUnit[3] = {{0, 0.5f}, {1, 1}, {0.25f, 0}};
    VpTexCoords lo, hi;
    _vpD3D9TexCoordsGetBounds(inUnit, 3, &lo, &hi);
    EXPECT_EQ(lo.u, 0.0f);
    EXPECT_EQ(lo.v, 0.0f);
    EXPECT_EQ(hi.u, 1.0f);
    EXPECT_EQ(hi.v, 1.0f);
    // With one point both bounds equal that point, which also shows that they do not start from a
    // fixed 0 or 1.
    _vpD3D9TexCoordsGetBounds(inUnit, 1, &lo, &hi);
    EXPECT_EQ(hi.v, 0.5f);
    EXPECT_EQ(lo.v, 0.5f);
}

// The type chosen for a set, by the declaration types the device offers.
class WorldTexCoordType : public D3D9WorldEngine, public ::testing::WithParamInterface<DWORD>
{
protected:
    // Set in the constructor because SetUp hands `config` to the recording device before it opens
    // the engine; a change made in the test body would come too late.
    WorldTexCoordType() { config.adapters[0].caps.DeclTypes = GetParam(); }
};

// Three sets cover the choices: all within 0..1, within -1..1 with negatives, and one value just
// past 1.
TEST_P(WorldTexCoordType, PicksTheSmallestTypeTheDeviceOffers)
{
    const DWORD caps = GetParam();
    const VpTexCoords inUnit[2] = {{0, 0.5f}, {1, 1}};
    const VpTexCoords signedSet[2] = {{-1, 0.5f}, {1, -0.5f}};
    const VpTexCoords wide[2] = {{0, 0}, {1.01f, 0.5f}};
    // Confirms that the configured caps reached the engine; without this the expectations below
    // would be computed from the wrong mask.
    ASSERT_EQ(VnD3D9GetCaps()->DeclTypes, caps);
    // D3DCOLOR needs no capability bit, so it is the fallback for unsigned sets. It cannot hold
    // negatives, so signed sets fall back to FLOAT2 instead.
    const VnUInt8 unit = (caps & D3DDTCAPS_USHORT2N) ? D3DDECLTYPE_USHORT2N
                         : (caps & D3DDTCAPS_DEC3N)  ? D3DDECLTYPE_DEC3N
                                                     : D3DDECLTYPE_D3DCOLOR;
    const VnUInt8 sign = (caps & D3DDTCAPS_SHORT2N) ? D3DDECLTYPE_SHORT2N
                         : (caps & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N
                                                    : D3DDECLTYPE_FLOAT2;
    EXPECT_EQ(_vpD3D9FindTexCoordType(inUnit, 2), unit);
    EXPECT_EQ(_vpD3D9FindTexCoordType(signedSet, 2), sign);
    // 1.01 is outside every normalised range, so the answer is FLOAT2 whatever the device offers.
    EXPECT_EQ(_vpD3D9FindTexCoordType(wide, 2), D3DDECLTYPE_FLOAT2);
}

// The masks walk down the preferences: unsigned and signed sets get USHORT2N and SHORT2N, then
// DEC3N and SHORT2N, then DEC3N for both, and with no bits D3DCOLOR and FLOAT2.
INSTANTIATE_TEST_SUITE_P(Caps, WorldTexCoordType,
                         ::testing::Values(DWORD(0x3FF), DWORD(D3DDTCAPS_DEC3N | D3DDTCAPS_SHORT2N),
                                           DWORD(D3DDTCAPS_DEC3N), DWORD(0)));

// Tangents of the unit box: each face's u runs along its first axis, so
// every vertex of a face gets that axis as its tangent.
TEST_F(WorldVertexPackEngine, TangentsFollowTheTextureDirectionOfEachFace)
{
    VpGeometry *g = MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(g);
    VnResEntry *entry = nullptr;
    // The tangent packer finds the triangles through this instance block, whose index data comes
    // from the mesh.
    ASSERT_TRUE(_vpD3D9CreateInstanceData(g, g, vpD3D9KINDATOMIC, &entry, g->mesh, nullptr, 1));
    VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(entry);
    // The test sets the vertex count itself: 6 faces of 4 corners. It must match the size of the
    // output vector, which is preset to nines so that a skipped vertex is noticed.
    h->totalNumVertex = 24;
    std::vector<VnV3d> t(24, VnV3d{9, 9, 9});
    EXPECT_EQ(_vpD3D9VertexPackTangents(D3DDECLTYPE_FLOAT3, reinterpret_cast<VnUInt8 *>(t.data()),
                                        g->morphTarget[0].verts, g->texCoords[0], h, 12),
              12);
    for (int f = 0; f < 6; ++f)
    {
        const VnV3d &p0 = g->morphTarget[0].verts[4 * f], &p1 = g->morphTarget[0].verts[4 * f + 1];
        const VnV3d axis = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};  // corner 0 to 1: u from 0 to 1
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(4 * f + c);
            EXPECT_NEAR(t[4 * f + c].x, axis.x, 1e-3f);
            EXPECT_NEAR(t[4 * f + c].y, axis.y, 1e-3f);
            EXPECT_NEAR(t[4 * f + c].z, axis.z, 1e-3f);
        }
    }
    // Texture coordinates without area give nothing: zero tangents.
    for (int v = 0; v < 24; ++v)
        g->texCoords[0][v] = {0.5f, 0.5f};
    _vpD3D9VertexPackTangents(D3DDECLTYPE_FLOAT3, reinterpret_cast<VnUInt8 *>(t.data()), g->morphTarget[0].verts,
                              g->texCoords[0], h, 12);
    // A sum of squares is 0 only if each component is 0, so values left from the first call or a
    // NaN from dividing by the zero area would fail.
    for (const VnV3d &v : t)
        EXPECT_EQ(v.x * v.x + v.y * v.y + v.z * v.z, 0.0f);
    VnResourcesFreeResEntry(entry);
    VpGeometryDestroy(g);
}

// Without an index buffer there are no triangles to derive a direction from, but the packer must
// still write every element and return its size.
TEST_F(WorldVertexPackEngine, TangentsOfDataWithoutIndicesAreZero)
{
    // A block whose index buffer could not be made.
    VpGeometry *g = MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(g);
    // Has to be armed before the instance data is created, since that call makes the index buffer.
    // Creation is still expected to succeed, with a null `indexBuffer` in the header.
    D3d9FailCall("CreateIndexBuffer", 0, E_OUTOFMEMORY);
    VnResEntry *entry = nullptr;
    ASSERT_TRUE(_vpD3D9CreateInstanceData(g, g, vpD3D9KINDATOMIC, &entry, g->mesh, nullptr, 1));
    VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(entry);
    ASSERT_EQ(h->indexBuffer, nullptr);
    h->totalNumVertex = 24;
    std::vector<VnUInt32> dec3(24, 0xDEADBEEF);
    EXPECT_EQ(_vpD3D9VertexPackTangents(D3DDECLTYPE_DEC3N, reinterpret_cast<VnUInt8 *>(dec3.data()),
                                        g->morphTarget[0].verts, g->texCoords[0], h, 4),
              4);
    // A zero vector in DEC3N is a word of all zero bits, so the filler must be gone from the two
    // unused top bits as well.
    for (VnUInt32 w : dec3)
        EXPECT_EQ(w, 0u);
    VnResourcesFreeResEntry(entry);
    VpGeometryDestroy(g);
    D3d9LogClear();
}
} // namespace
