// Vertex packers and unpackers of the Direct3D 9 pipelines.
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"

#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/vperror.h"

// Converts vertex data between the engine's arrays and Direct3D 9 element types, in both
// directions. The vector, normal, interpolated and texture coordinate packers hand a component
// source to PackAll, which picks one PackLoop per type, and that calls PackOne for each vertex;
// colours, weights and blend indices have loops of their own. Tangents are summed over the
// triangles in the locked index buffer, then go through the vector packer. Apart from the colour
// packer, which reports alpha, the packers return the element's size in bytes.
const VnUInt8 _vpD3D9VertexElementTypeSize[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

namespace
{
constexpr VnUInt32 kTangentHint = 0x1050D;
constexpr VnReal kByteNormal = 0.0078125f;      // 1 / 128
constexpr VnReal kDec3NUnit = 0.0019569471f;    // 1 / 511

// Round to nearest (ties to even) of the single-precision value. Values a
// field cannot hold do not trap; the fields keep their low bits, as the
// masks of the packed types do.
inline long R(VnReal v)
{
#if defined(__SSE__)
    // Ties go to the even neighbour: 126.5 gives 126 and 127.5 gives 128. A NaN or a value beyond
    // 32 bits gives 0x80000000 here, whose low 16 bits are all 0.
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return std::lrint(v);
#endif
}

// An element may start at any byte offset, so values are copied bytewise instead of being stored
// through a cast pointer.
inline void Put(VnUInt8 *d, const void *v, size_t n) { std::memcpy(d, v, n); }
inline void PutF(VnUInt8 *d, VnReal a) { Put(d, &a, 4); }
inline void PutU16(VnUInt8 *d, long v)
{
    // Keeping the low 16 bits lets one helper serve signed and unsigned types: -1 and 65535 are
    // both stored as 0xFFFF.
    const VnUInt16 x = static_cast<VnUInt16>(v);
    Put(d, &x, 2);
}
inline void PutU32(VnUInt8 *d, VnUInt32 v) { Put(d, &v, 4); }

// Masking gives the ten-bit two's complement form: -1 becomes 0x3FF, which SignedTen turns back
// into -1.
inline VnUInt32 Ten(long v) { return static_cast<VnUInt32>(v) & 0x3FF; }
// x takes bits 0 to 9, y 10 to 19 and z 20 to 29, and the top two bits stay 0. Dec3(1, 2, 3) is
// 0x300801.
inline VnUInt32 Dec3(long x, long y, long z) { return Ten(x) | Ten(y) << 10 | Ten(z) << 20; }

// Scale of the normalised types, 1 for the others.
constexpr VnReal ScaleOf(VnUInt8 type)
{
    // UDEC3 stays at 1 although it shares DEC3N's bit layout, since its fields are plain integers
    // and not fractions.
    switch (type)
    {
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: return 255.0f;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N: return 32767.0f;
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: return 65535.0f;
    case D3DDECLTYPE_DEC3N: return 511.0f;
    default: return 1.0f;
    }
}

// One element from the components c (c[3] the fixed fourth: 1) and the
// pre-rounding scaled values s[i] (s times c[i] for a plain source).
inline __attribute__((always_inline)) void PackOne(VnUInt8 type, VnUInt8 *d, const VnReal c[3], const VnReal s[3])
{
    // The float cases read c and the others read s. PackLoop fills just the array that its type
    // reads, so a new case must keep to that split.
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: PutF(d, c[0]); break;
    case D3DDECLTYPE_FLOAT2: PutF(d, c[0]), PutF(d + 4, c[1]); break;
    case D3DDECLTYPE_FLOAT3: PutF(d, c[0]), PutF(d + 4, c[1]), PutF(d + 8, c[2]); break;
    case D3DDECLTYPE_FLOAT4: PutF(d, c[0]), PutF(d + 4, c[1]), PutF(d + 8, c[2]), PutF(d + 12, 1.0f); break;
    case D3DDECLTYPE_D3DCOLOR:
        // A D3DCOLOR lies in memory as blue, green, red, alpha, so component 0 goes to byte 2. The
        // components (1, 0, 0.5) scale to (255, 0, 127.5) and are stored as 128, 0, 255, 255.
        d[0] = static_cast<VnUInt8>(R(s[2])), d[1] = static_cast<VnUInt8>(R(s[1]));
        d[2] = static_cast<VnUInt8>(R(s[0])), d[3] = 255;
        break;
    case D3DDECLTYPE_UBYTE4:
        d[0] = static_cast<VnUInt8>(R(s[0])), d[1] = static_cast<VnUInt8>(R(s[1]));
        // The fixed fourth component 1 is stored as 1 here, because this type is read without
        // division; the normalised types below store their full scale instead.
        d[2] = static_cast<VnUInt8>(R(s[2])), d[3] = 1;
        break;
    case D3DDECLTYPE_SHORT2: PutU16(d, R(s[0])), PutU16(d + 2, R(s[1])); break;
    case D3DDECLTYPE_SHORT4: PutU16(d, R(s[0])), PutU16(d + 2, R(s[1])), PutU16(d + 4, R(s[2])), PutU16(d + 6, 1); break;
    case D3DDECLTYPE_UBYTE4N:
        d[0] = static_cast<VnUInt8>(R(s[0])), d[1] = static_cast<VnUInt8>(R(s[1]));
        d[2] = static_cast<VnUInt8>(R(s[2])), d[3] = 255;
        break;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N: PutU16(d, R(s[0])), PutU16(d + 2, R(s[1])); break;
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
        PutU16(d, R(s[0])), PutU16(d + 2, R(s[1])), PutU16(d + 4, R(s[2]));
        PutU16(d + 6, type == D3DDECLTYPE_SHORT4N ? 32767 : 65535);
        break;
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: PutU32(d, Dec3(R(s[0]), R(s[1]), R(s[2]))); break;
    default: break;
    }
}

// One loop per type, so that the type's case is chosen once.
template <VnUInt8 Type, typename Source, typename Scaled>
void PackLoop(VnUInt8 *destination, VnInt32 count, VnInt32 stride, Source &source, Scaled &scaled)
{
    const VnReal scale = ScaleOf(Type);
    for (VnInt32 k = 0; k < count; ++k)
    {
        VnReal c[3] = {0, 0, 0}, s[3] = {0, 0, 0};
        // This test relies on FLOAT1 to FLOAT4 having the lowest type codes, 0 to 3. Floats are
        // written as the source gives them, without a scaling step.
        if constexpr (Type <= D3DDECLTYPE_FLOAT4)
            source(k, c);
        else
            scaled(k, scale, s);
        // Widening k first keeps the byte offset from overflowing 32 bits on large buffers.
        PackOne(Type, destination + static_cast<ptrdiff_t>(k) * stride, c, s);
    }
}

// Packs `count` elements; `source`(k, c) gives vertex k's three components
// and `scaled`(k, s, out) their values times the type's scale.
template <typename Source, typename Scaled>
VnInt32 PackAll(VnUInt8 type, VnUInt8 *destination, VnInt32 count, VnInt32 stride, Source source, Scaled scaled)
{
    const VnInt32 size = static_cast<VnInt32>(_vpD3D9VertexElementSize(type));
    // A null destination is a size query: nothing is read from the source, so a caller can lay out
    // a vertex before it has a buffer.
    if (!destination)
        return size;
    switch (type)
    {
    case 0: PackLoop<0>(destination, count, stride, source, scaled); break;
    case 1: PackLoop<1>(destination, count, stride, source, scaled); break;
    case 2: PackLoop<2>(destination, count, stride, source, scaled); break;
    case 3: PackLoop<3>(destination, count, stride, source, scaled); break;
    case 4: PackLoop<4>(destination, count, stride, source, scaled); break;
    case 5: PackLoop<5>(destination, count, stride, source, scaled); break;
    case 6: PackLoop<6>(destination, count, stride, source, scaled); break;
    case 7: PackLoop<7>(destination, count, stride, source, scaled); break;
    case 8: PackLoop<8>(destination, count, stride, source, scaled); break;
    case 9: PackLoop<9>(destination, count, stride, source, scaled); break;
    case 10: PackLoop<10>(destination, count, stride, source, scaled); break;
    case 11: PackLoop<11>(destination, count, stride, source, scaled); break;
    case 12: PackLoop<12>(destination, count, stride, source, scaled); break;
    case 13: PackLoop<13>(destination, count, stride, source, scaled); break;
    case 14: PackLoop<14>(destination, count, stride, source, scaled); break;
    default: break;  // FLOAT16 types are not written
    }
    return size;
}

template <typename Source>
VnInt32 PackPlain(VnUInt8 type, VnUInt8 *destination, VnInt32 count, VnInt32 stride, Source source)
{
    // Derives the scaled values from the plain source, so a caller supplies one callback.
    // Capturing by reference is fine because PackAll is done with both callbacks before this
    // returns.
    return PackAll(type, destination, count, stride, source,
                   [&](VnInt32 k, VnReal scale, VnReal s[3])
                   {
                       VnReal c[3] = {0, 0, 0};
                       source(k, c);
                       for (int i = 0; i < 3; ++i)
                           s[i] = scale * c[i];
                   });
}

VnUInt32 GetU32(const void *p)
{
    VnUInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}
VnReal GetF(const VnUInt8 *p, int i)
{
    VnReal v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
VnInt16 GetS16(const VnUInt8 *p, int i)
{
    VnInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}
VnUInt16 GetU16(const VnUInt8 *p, int i)
{
    VnUInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}
// Moves bit 9 of the field up to the sign bit, then shifts back so that the sign fills the upper
// bits: 0x3FF becomes -1 and 0x1FF stays 511.
VnInt32 SignedTen(VnUInt32 field) { return static_cast<VnInt32>(field << 22) >> 22; }

// The first three components an element reads as.
void Unpack(VnUInt8 type, const void *element, VnReal out[3])
{
    const auto *p = static_cast<const VnUInt8 *>(element);
    // Components that a type lacks read as 0, so a FLOAT2 gives z = 0. A type without a case
    // below, such as the FLOAT16 ones, gives a zero vector.
    out[0] = out[1] = out[2] = 0;
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1: out[0] = GetF(p, 0); break;
    case D3DDECLTYPE_FLOAT2: out[0] = GetF(p, 0), out[1] = GetF(p, 1); break;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4: out[0] = GetF(p, 0), out[1] = GetF(p, 1), out[2] = GetF(p, 2); break;
    case D3DDECLTYPE_D3DCOLOR:
        // Undoes the byte order PackOne uses for this type: the first component is in byte 2.
        out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f;
        break;
    case D3DDECLTYPE_UBYTE4: out[0] = p[0], out[1] = p[1], out[2] = p[2]; break;
    case D3DDECLTYPE_SHORT2: out[0] = GetS16(p, 0), out[1] = GetS16(p, 1); break;
    case D3DDECLTYPE_SHORT4: out[0] = GetS16(p, 0), out[1] = GetS16(p, 1), out[2] = GetS16(p, 2); break;
    case D3DDECLTYPE_UBYTE4N: out[0] = p[0] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[2] / 255.0f; break;
    // Nothing is clamped, so -32768 reads as slightly less than -1, while -32767 reads as exactly
    // -1.
    case D3DDECLTYPE_SHORT2N: out[0] = GetS16(p, 0) / 32767.0f, out[1] = GetS16(p, 1) / 32767.0f; break;
    case D3DDECLTYPE_SHORT4N:
        out[0] = GetS16(p, 0) / 32767.0f, out[1] = GetS16(p, 1) / 32767.0f, out[2] = GetS16(p, 2) / 32767.0f;
        break;
    case D3DDECLTYPE_USHORT2N: out[0] = GetU16(p, 0) / 65535.0f, out[1] = GetU16(p, 1) / 65535.0f; break;
    case D3DDECLTYPE_USHORT4N:
        out[0] = GetU16(p, 0) / 65535.0f, out[1] = GetU16(p, 1) / 65535.0f, out[2] = GetU16(p, 2) / 65535.0f;
        break;
    case D3DDECLTYPE_UDEC3:
    {
        const VnUInt32 w = GetU32(p);
        out[0] = static_cast<VnReal>(w & 0x3FF), out[1] = static_cast<VnReal>(w >> 10 & 0x3FF);
        out[2] = static_cast<VnReal>(w >> 20 & 0x3FF);
        break;
    }
    case D3DDECLTYPE_DEC3N:
    {
        // The fields are signed here, unlike UDEC3: 511 reads as about 1, and 0x200 is -512 and
        // reads as about -1.002.
        const VnUInt32 w = GetU32(p);
        out[0] = static_cast<VnReal>(SignedTen(w & 0x3FF)) * kDec3NUnit;
        out[1] = static_cast<VnReal>(SignedTen(w >> 10 & 0x3FF)) * kDec3NUnit;
        out[2] = static_cast<VnReal>(SignedTen(w >> 20 & 0x3FF)) * kDec3NUnit;
        break;
    }
    default: break;
    }
}

VnUInt8 U8(long v) { return static_cast<VnUInt8>(v); }

// Two weights as 16-bit fractions of `full`: the second is what the first leaves.
void PutWeightPair(VnUInt8 *d, const VnReal *w, long full)
{
    // Rounding just one weight keeps the stored sum exactly at `full`. With w[0] = 0.5 and 65535,
    // 32767.5 rounds to 32768 and leaves 32767; w[1] is not read.
    const long first = R(static_cast<VnReal>(full) * w[0]);
    PutU16(d, first), PutU16(d + 2, full - first);
}
// Four weights as 16-bit fractions of `full`: the first is what the other three leave.
void PutWeightQuad(VnUInt8 *d, const VnReal *w, long full)
{
    const auto scale = static_cast<VnReal>(full);
    // The first weight absorbs the rounding error of the others, and w[0] is not read. Four
    // weights of 0.25 with 32767 give 8192 three times and leave 8191.
    const long w1 = R(scale * w[1]), w2 = R(scale * w[2]), w3 = R(scale * w[3]);
    PutU16(d, full - w1 - w2 - w3), PutU16(d + 2, w1), PutU16(d + 4, w2), PutU16(d + 6, w3);
}

// The triangles of the header's meshes, through the locked index buffer;
// each calls `visit`(v0, v1, v2) with vertex numbers below the vertex count.
template <typename F>
void ForAllTriangles(const VpD3D9InstanceHeader *header, const VnUInt16 *indices, F visit)
{
    const VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    const VnUInt32 nv = header->totalNumVertex;
    for (VnUInt32 m = 0; m < header->numMeshes; ++m)
    {
        const VpD3D9InstanceMesh &mesh = meshes[m];
        // Skips a mesh whose index range does not fit the buffer. Subtracting instead of adding
        // start and count keeps a large count from wrapping round and passing the test.
        if (mesh.startIndex > header->totalNumIndex || mesh.numIndex > header->totalNumIndex - mesh.startIndex)
            continue;
        const VnUInt16 *s = indices + mesh.startIndex;
        auto emit = [&](VnUInt32 a, VnUInt32 b, VnUInt32 c)
        {
            // The buffer holds indices relative to the mesh's smallest one, while the caller's
            // arrays are indexed by source vertex: with minVert 100, index 3 means vertex 103.
            a += mesh.minVert, b += mesh.minVert, c += mesh.minVert;
            if (a < nv && b < nv && c < nv)
                visit(a, b, c);
        };
        // Any other primitive type, such as a fan or a line list, visits nothing. An incomplete
        // triangle at the end of a list is dropped.
        if (header->primType == D3DPT_TRIANGLELIST)
            for (VnUInt32 i = 0; i + 3 <= mesh.numIndex; i += 3)
                emit(s[i], s[i + 1], s[i + 2]);
        else if (header->primType == D3DPT_TRIANGLESTRIP)
            for (VnUInt32 i = 0; i + 2 < mesh.numIndex; ++i)
            {
                const VnUInt16 a = s[i], b = s[i + 1], c = s[i + 2];
                // Degenerate triangles are skipped, yet i still counts them, so the parity test
                // below stays right for the triangles after them.
                if (a == b || b == c || a == c)
                    continue;
                // Every second triangle of a strip has the opposite winding and is reversed to
                // match: the strip 0 1 2 3 gives (0, 1, 2) and (3, 2, 1).
                if (i & 1)
                    emit(c, b, a);
                else
                    emit(a, b, c);
            }
    }
}
} // namespace

// A code of 17 or above, which includes D3DDECLTYPE_UNUSED, has size 0 instead of reading past the
// table.
VnUInt32 _vpD3D9VertexElementSize(VnUInt8 type) { return type < 17 ? _vpD3D9VertexElementTypeSize[type] : 0; }

VnInt32 _vpD3D9VertexPackVectors(VnUInt8 type, VnUInt8 *destination, const VnV3d *source, VnInt32 count,
                                 VnInt32 stride)
{
    // Tightly packed FLOAT3 has the same 12-byte layout as the source, so one copy does. The count
    // must be tested first: a negative one would become a huge size_t.
    if (type == D3DDECLTYPE_FLOAT3 && stride == 12 && destination && count > 0)
    {
        std::memcpy(destination, source, 12 * static_cast<size_t>(count));
        return 12;
    }
    return PackPlain(type, destination, count, stride,
                     [&](VnInt32 k, VnReal c[3]) { c[0] = source[k].x, c[1] = source[k].y, c[2] = source[k].z; });
}

VnInt32 _vpD3D9VertexPackCompressedNormals(VnUInt8 type, VnUInt8 *destination, const VnInt8 *source,
                                           VnInt32 count, VnInt32 stride)
{
    return PackPlain(type, destination, count, stride,
                     [&](VnInt32 k, VnReal c[3])
                     {
                         // Each source normal takes four bytes, of which the fourth is skipped.
                         // The factor maps -128 to -1 and 127 to 0.9921875, so +1 is not reached.
                         for (int i = 0; i < 3; ++i)
                             c[i] = static_cast<VnReal>(source[4 * k + i]) * kByteNormal;
                     });
}

VnInt32 _vpD3D9VertexPackInterpolatedVectors(VnUInt8 type, VnUInt8 *destination, const VnV3d *a, const VnV3d *b,
                                             VnReal t, VnInt32 count, VnInt32 stride)
{
    // Blends from a (t = 0) to b (t = 1). PackAll gets two separate formulas, one for the float
    // types and one for the scaled types, so a change to the blend must be made in both.
    auto comp = [](const VnV3d &v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    return PackAll(
        type, destination, count, stride,
        [&](VnInt32 k, VnReal c[3])
        {
            for (int i = 0; i < 3; ++i)
                c[i] = comp(a[k], i) + (comp(b[k], i) - comp(a[k], i)) * t;
        },
        [&](VnInt32 k, VnReal scale, VnReal s[3])
        {
            // Scale and blend weight are applied to each end before the sum. With a = 0, b = 1, t
            // = 0.5 and scale 255 this gives 127.5, which R then rounds to 128.
            for (int i = 0; i < 3; ++i)
                s[i] = (1.0f - t) * scale * comp(a[k], i) + t * scale * comp(b[k], i);
        });
}

VnInt32 _vpD3D9VertexPackTexCoords(VnUInt8 type, VnUInt8 *destination, const VpTexCoords *source, VnInt32 count,
                                   VnInt32 stride)
{
    // At a wider stride, other elements lie between the coordinates, so those vertices must go
    // through the loop.
    if (type == D3DDECLTYPE_FLOAT2 && stride == 8 && destination && count > 0)
    {
        std::memcpy(destination, source, 8 * static_cast<size_t>(count));
        return 8;
    }
    // Types with a third component get 0 there; a fourth still gets PackOne's fixed 1.
    return PackPlain(type, destination, count, stride,
                     [&](VnInt32 k, VnReal c[3]) { c[0] = source[k].u, c[1] = source[k].v, c[2] = 0; });
}

VnInt32 _vpD3D9VertexPackColors(VnUInt8 *destination, const VnRGBA *source, VnInt32 count, VnInt32 stride)
{
    // Returns 1 as soon as one vertex has an alpha below 255, and 0 for no vertices. There is no
    // size query here: with a positive count the destination must be valid.
    VnInt32 alpha = 0;
    for (VnInt32 k = 0; k < count; ++k)
    {
        const VnRGBA &c = source[k];
        // Builds 0xAARRGGBB, the layout of a D3DCOLOR: alpha 255, red 1, green 2, blue 3 gives
        // 0xFF010203.
        PutU32(destination + static_cast<ptrdiff_t>(k) * stride,
               static_cast<VnUInt32>(c.alpha) << 24 | static_cast<VnUInt32>(c.red) << 16 |
                   static_cast<VnUInt32>(c.green) << 8 | c.blue);
        alpha |= c.alpha < 255 ? 1 : 0;
    }
    return alpha;
}

VnInt32 _vpD3D9VertexPackWeights(VnUInt8 type, VnUInt8 *destination, const VnReal *source, VnInt32 count,
                                 VnInt32 stride)
{
    const VnInt32 size = static_cast<VnInt32>(_vpD3D9VertexElementSize(type));
    if (type >= D3DDECLTYPE_FLOAT16_2 || !destination)
        return size;
    for (VnInt32 k = 0; k < count; ++k)
    {
        // The source holds four weights per vertex whatever the type, even where fewer are stored.
        const VnReal *w = source + 4 * k;
        VnUInt8 *d = destination + static_cast<ptrdiff_t>(k) * stride;
        switch (type)
        {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_FLOAT3:
        // The float codes start at 0, so type + 1 is the number of floats: FLOAT3 has code 2 and
        // copies 12 bytes.
        case D3DDECLTYPE_FLOAT4: Put(d, w, 4 * (type + 1)); break;
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4N:
        {
            // The first weight (read as .x) is what the others leave.
            VnUInt8 x = 255, y = 0, z = 0, v = 0;
            // A first weight of 1 or more stores 255, 0, 0, 0 and ignores the other three.
            if (w[0] < 1.0f)
            {
                y = U8(R(255 * w[1])), z = U8(R(255 * w[2])), v = U8(R(255 * w[3]));
                // The bytes add up to 255 despite rounding: weights 0.5, 0.25, 0.25, 0 give y = 64
                // and z = 64, which leaves x = 127.
                x = static_cast<VnUInt8>(255 - v - y - z);
            }
            if (type == D3DDECLTYPE_D3DCOLOR)
                d[0] = z, d[1] = y, d[2] = x, d[3] = v;
            else
                d[0] = x, d[1] = y, d[2] = z, d[3] = v;
            break;
        }
        // The integer types store each weight rounded by itself, so no sum is kept here or in the
        // SHORT2, SHORT4 and UDEC3 cases.
        case D3DDECLTYPE_UBYTE4: d[0] = U8(R(w[0])), d[1] = U8(R(w[1])), d[2] = U8(R(w[2])), d[3] = U8(R(w[3])); break;
        case D3DDECLTYPE_SHORT2: PutU16(d, R(w[0])), PutU16(d + 2, R(w[1])); break;
        case D3DDECLTYPE_SHORT4:
            PutU16(d, R(w[0])), PutU16(d + 2, R(w[1])), PutU16(d + 4, R(w[2])), PutU16(d + 6, R(w[3]));
            break;
        case D3DDECLTYPE_SHORT2N: PutWeightPair(d, w, 32767); break;
        case D3DDECLTYPE_SHORT4N: PutWeightQuad(d, w, 32767); break;
        case D3DDECLTYPE_USHORT2N: PutWeightPair(d, w, 65535); break;
        case D3DDECLTYPE_USHORT4N: PutWeightQuad(d, w, 65535); break;
        case D3DDECLTYPE_UDEC3: PutU32(d, Dec3(R(w[0]), R(w[1]), R(w[2]))); break;
        case D3DDECLTYPE_DEC3N:
            // From one step (1/511) upwards the third weight counts and the first gets the
            // remainder: 0.5, 0.25, 0.25 gives 255, 128, 128.
            if (w[2] >= kDec3NUnit)
            {
                const long y = static_cast<long>(Ten(R(511 * w[1]))), z = static_cast<long>(Ten(R(511 * w[2])));
                PutU32(d, Dec3(511 - y - z, y, z));
            }
            else
            {
                // A smaller third weight is stored as 0, and the second gets the remainder, so two
                // weights still add up to 511: 0.7 and 0.3 give 358 and 153.
                const long x = static_cast<long>(Ten(R(511 * w[0])));
                PutU32(d, Dec3(x, 511 - x, 0));
            }
            break;
        default: break;
        }
    }
    return size;
}

VnInt32 _vpD3D9VertexPackIndices(VnUInt8 type, VnUInt8 *destination, const VnUInt8 *source,
                                 const VnUInt8 remap[256], VnInt32 count, VnInt32 stride)
{
    const VnInt32 size = static_cast<VnInt32>(_vpD3D9VertexElementSize(type));
    if (!destination)
        return size;
    for (VnInt32 k = 0; k < count; ++k)
    {
        const VnUInt8 *i = source + 4 * k;
        // The table covers all 256 byte values, so no source index needs a range check.
        const VnUInt8 m[4] = {remap[i[0]], remap[i[1]], remap[i[2]], remap[i[3]]};
        VnUInt8 *d = destination + static_cast<ptrdiff_t>(k) * stride;
        switch (type)
        {
        // Bytes 0 and 2 trade places so that a D3DCOLOR input still delivers the first index as
        // its first component.
        case D3DDECLTYPE_D3DCOLOR: d[0] = m[2], d[1] = m[1], d[2] = m[0], d[3] = m[3]; break;
        case D3DDECLTYPE_UBYTE4: Put(d, m, 4); break;
        case D3DDECLTYPE_SHORT2: PutU16(d, m[0]), PutU16(d + 2, m[1]); break;
        case D3DDECLTYPE_SHORT4: PutU16(d, m[0]), PutU16(d + 2, m[1]), PutU16(d + 4, m[2]), PutU16(d + 6, m[3]); break;
        default: break;
        }
    }
    return size;
}

VnInt32 _vpD3D9VertexPackTangents(VnUInt8 type, VnUInt8 *destination, const VnV3d *positions,
                                  const VpTexCoords *texCoords, const VpD3D9InstanceHeader *header, VnInt32 stride)
{
    const VnUInt32 nv = header->totalNumVertex;
    // Asks for at least one vector, so that a null result means failed memory and not an empty
    // block.
    auto *tangents = static_cast<VnV3d *>(vnMalloc(sizeof(VnV3d) * (nv ? nv : 1), kTangentHint));
    if (!tangents)
    {
        // Still a defined element: zero tangents.
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(VnV3d) * nv)));
        const VnV3d zero = {0, 0, 0};
        for (VnUInt32 k = 0; k < nv; ++k)
            _vpD3D9VertexPackVectors(type, destination + static_cast<ptrdiff_t>(k) * stride, &zero, 1, stride);
        return static_cast<VnInt32>(_vpD3D9VertexElementSize(type));
    }
    // Triangles add to these vectors, so they must start at zero; vertices without a usable
    // triangle keep that value.
    std::memset(tangents, 0, sizeof(VnV3d) * nv);
    // Data without an index buffer has no triangles to take tangents from:
    // its tangents stay zero.
    void *locked = nullptr;
    // Indices are 16 bits wide, hence two bytes each. A failed lock is handled like a missing
    // index buffer, and the tangents stay zero.
    if (header->indexBuffer && header->totalNumIndex &&
        SUCCEEDED(header->indexBuffer->Lock(0, 2 * header->totalNumIndex, &locked, 0)) && locked)
    {
        // The vertex numbers run up to totalNumVertex - 1, so positions and texCoords must both
        // hold that many entries.
        ForAllTriangles(header, static_cast<const VnUInt16 *>(locked),
                        [&](VnUInt32 i0, VnUInt32 i1, VnUInt32 i2)
                        {
                            const VnV3d &p0 = positions[i0], &p1 = positions[i1], &p2 = positions[i2];
                            const VpTexCoords &t0 = texCoords[i0], &t1 = texCoords[i1], &t2 = texCoords[i2];
                            const VnV3d dp1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
                            const VnV3d dp2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
                            const VnReal du1 = t1.u - t0.u, dv1 = t1.v - t0.v;
                            const VnReal du2 = t2.u - t0.u, dv2 = t2.v - t0.v;
                            // Twice the signed area of the triangle in texture space; it is 0 when
                            // its texture coordinates coincide or lie on a line.
                            const VnReal det = du1 * dv2 - du2 * dv1;
                            // Written as a negated comparison so that a NaN is rejected too.
                            // Without this test the division below could spread infinities to
                            // every triangle sharing a vertex.
                            if (!(std::fabs(det) > 1e-12f))
                                return;
                            const VnReal inv = 1.0f / det;
                            // Solves the two edge equations dp = du * T + dv * B for T, the
                            // direction in which u grows. With du1 = 1, dv1 = 0, du2 = 0 and dv2 =
                            // 1, T is simply dp1.
                            const VnV3d t = {(dp1.x * dv2 - dp2.x * dv1) * inv, (dp1.y * dv2 - dp2.y * dv1) * inv,
                                             (dp1.z * dv2 - dp2.z * dv1) * inv};
                            // The sum uses the unnormalised tangent, so a triangle whose texture
                            // is stretched further weighs more in a shared vertex.
                            for (VnUInt32 v : {i0, i1, i2})
                                tangents[v] = {tangents[v].x + t.x, tangents[v].y + t.y, tangents[v].z + t.z};
                        });
    }
    if (locked)
        header->indexBuffer->Unlock();
    for (VnUInt32 k = 0; k < nv; ++k)
    {
        VnV3d &t = tangents[k];
        const VnReal len2 = t.x * t.x + t.y * t.y + t.z * t.z;
        // A zero sum, from no triangles or from tangents that cancel out, is left alone since it
        // has no direction to normalise.
        if (len2 > 0)
        {
            const VnReal s = _vnInvSqrt(len2);
            t = {t.x * s, t.y * s, t.z * s};
        }
    }
    const VnInt32 size = _vpD3D9VertexPackVectors(type, destination, tangents, static_cast<VnInt32>(nv), stride);
    vnFree(tangents);
    return size;
}

void _vpD3D9VertexUnpackVector(VnUInt8 type, VnV3d *out, const void *element)
{
    VnReal c[3];
    Unpack(type, element, c);
    *out = {c[0], c[1], c[2]};
}

void _vpD3D9VertexUnpackTexCoord(VnUInt8 type, VpTexCoords *out, const void *element)
{
    VnReal c[3];
    Unpack(type, element, c);
    *out = {c[0], c[1]};
}

void _vpD3D9TexCoordsGetBounds(const VpTexCoords *uv, VnInt32 count, VpTexCoords *min, VpTexCoords *max)
{
    // Empty or null input yields zero bounds, which _vpD3D9FindTexCoordType then treats as lying
    // within 0 to 1.
    if (count < 1 || !uv)
    {
        *min = *max = {0, 0};
        return;
    }
    *min = *max = uv[0];
    for (VnInt32 i = 1; i < count; ++i)
    {
        min->u = uv[i].u < min->u ? uv[i].u : min->u;
        min->v = uv[i].v < min->v ? uv[i].v : min->v;
        max->u = uv[i].u > max->u ? uv[i].u : max->u;
        max->v = uv[i].v > max->v ? uv[i].v : max->v;
    }
}

VnUInt8 _vpD3D9FindTexCoordType(const VpTexCoords *uv, VnInt32 count)
{
    VpTexCoords lo, hi;
    _vpD3D9TexCoordsGetBounds(uv, count, &lo, &hi);
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // Without caps no optional type counts as supported, so the choice falls to D3DCOLOR or
    // FLOAT2, which need no caps bit.
    const DWORD types = caps ? caps->DeclTypes : 0;
    // Coordinates within 0 to 1 fit an unsigned normalised type. The fallback D3DCOLOR has just 8
    // bits per component, so it resolves steps of 1/255.
    if (hi.u <= 1 && hi.v <= 1 && lo.u >= 0 && lo.v >= 0)
        return (types & D3DDTCAPS_USHORT2N) ? D3DDECLTYPE_USHORT2N
               : (types & D3DDTCAPS_DEC3N)  ? D3DDECLTYPE_DEC3N
                                            : D3DDECLTYPE_D3DCOLOR;
    // Reached with a negative coordinate, for example a range of -0.5 to 1. D3DCOLOR cannot hold a
    // sign, so the fallback here is FLOAT2.
    if (hi.u <= 1 && hi.v <= 1 && lo.u >= -1 && lo.v >= -1)
        return (types & D3DDTCAPS_SHORT2N) ? D3DDECLTYPE_SHORT2N
               : (types & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N
                                           : D3DDECLTYPE_FLOAT2;
    // Repeating coordinates, such as a maximum of 4, exceed what the normalised types can hold.
    return D3DDECLTYPE_FLOAT2;
}

namespace
{
VpD3D9ElementPlace *PlaceOf(VpD3D9VertexLayout *l, const D3DVERTEXELEMENT9 &e)
{
    switch (e.Usage)
    {
    case D3DDECLUSAGE_POSITION: return &l->position;
    case D3DDECLUSAGE_NORMAL: return &l->normal;
    case D3DDECLUSAGE_COLOR: return &l->colour;
    case D3DDECLUSAGE_TANGENT: return &l->tangent;
    case D3DDECLUSAGE_BLENDWEIGHT: return &l->weights;
    case D3DDECLUSAGE_BLENDINDICES: return &l->indices;
    // Coordinate sets past the layout's array yield null, which the caller skips. UsageIndex is
    // not looked at for the other usages, so a second colour maps to the same place as the first.
    case D3DDECLUSAGE_TEXCOORD: return e.UsageIndex < vpMAXTEXCOORDSETS ? &l->uv[e.UsageIndex] : nullptr;
    default: return nullptr;
    }
}
} // namespace

VpD3D9VertexLayout _vpD3D9VertexLayoutOf(const D3DVERTEXELEMENT9 *elements, VnUInt32 count)
{
    VpD3D9VertexLayout out;
    // Stream 0xFF is the end marker of a declaration, so count may be an upper bound instead of
    // the exact length.
    for (VnUInt32 i = 0; i < count && elements[i].Stream != 0xFF; ++i)
    {
        const D3DVERTEXELEMENT9 &e = elements[i];
        // An instance header has two vertex streams, so elements of further streams are left out.
        if (e.Stream >= 2)
            continue;
        // Tracks the highest stream used plus one, so elements in stream 1 alone still give 2.
        // Elements whose usage has no place in the layout count as well.
        if (e.Stream + 1u > out.numStreams)
            out.numStreams = e.Stream + 1u;
        // When two elements map to one place, the later one wins.
        if (VpD3D9ElementPlace *p = PlaceOf(&out, e))
            *p = {true, e.Stream, e.Offset, e.Type};
    }
    return out;
}
