// Vertex packers of the Direct3D 9 pipelines: each writes one kind of source
// data (vectors, compressed normals, interpolated vectors, texture
// coordinates, colours, blend weights, bone indices, tangents) into a vertex
// element of any D3DDECLTYPE, one element per vertex at destination + k x
// stride, and returns the element's size. FLOAT16 types are not written (but
// their size is returned). Two unpackers read an element back; the texture
// coordinate type is chosen by the bounds of a set and the device's caps.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/bavector.h"
#include "vnsdk/world/bageomet.h"

struct VpD3D9InstanceHeader;

// Bytes of an element of each type 0..16 (FLOAT1 .. FLOAT16_4).
extern const VnUInt8 _vpD3D9VertexElementTypeSize[17];
// 0 for types outside 0..16.
VnUInt32 _vpD3D9VertexElementSize(VnUInt8 type);

VnInt32 _vpD3D9VertexPackVectors(VnUInt8 type, VnUInt8 *destination, const VnV3d *source, VnInt32 count,
                                 VnInt32 stride);
// Sector normals: four signed bytes a vertex {x, y, z, unused}, each / 128.
VnInt32 _vpD3D9VertexPackCompressedNormals(VnUInt8 type, VnUInt8 *destination, const VnInt8 *source,
                                           VnInt32 count, VnInt32 stride);
// a + (b - a) t, for morph targets.
VnInt32 _vpD3D9VertexPackInterpolatedVectors(VnUInt8 type, VnUInt8 *destination, const VnV3d *a, const VnV3d *b,
                                             VnReal t, VnInt32 count, VnInt32 stride);
VnInt32 _vpD3D9VertexPackTexCoords(VnUInt8 type, VnUInt8 *destination, const VpTexCoords *source,
                                   VnInt32 count, VnInt32 stride);
// D3DCOLOR words A << 24 | R << 16 | G << 8 | B; 1 when any alpha is below 255.
VnInt32 _vpD3D9VertexPackColors(VnUInt8 *destination, const VnRGBA *source, VnInt32 count, VnInt32 stride);
// Blend weights, four a vertex; normalised types keep the sum exact.
VnInt32 _vpD3D9VertexPackWeights(VnUInt8 type, VnUInt8 *destination, const VnReal *source, VnInt32 count,
                                 VnInt32 stride);
// Bone indices, four a vertex, each through `remap`.
VnInt32 _vpD3D9VertexPackIndices(VnUInt8 type, VnUInt8 *destination, const VnUInt8 *source,
                                 const VnUInt8 remap[256], VnInt32 count, VnInt32 stride);
// Per-vertex tangents from the triangles of the header's meshes (through its
// index buffer), `positions` and `texCoords`, for the header's vertex count.
// Without an index buffer every tangent is zero. The element size, or 0
// when the temporary cannot be had or the index buffer cannot be locked.
VnInt32 _vpD3D9VertexPackTangents(VnUInt8 type, VnUInt8 *destination, const VnV3d *positions,
                                  const VpTexCoords *texCoords, const VpD3D9InstanceHeader *header,
                                  VnInt32 stride);

void _vpD3D9VertexUnpackVector(VnUInt8 type, VnV3d *out, const void *element);
void _vpD3D9VertexUnpackTexCoord(VnUInt8 type, VpTexCoords *out, const void *element);

// Componentwise bounds; with count 1 (or less) both are the first pair.
void _vpD3D9TexCoordsGetBounds(const VpTexCoords *uv, VnInt32 count, VpTexCoords *min, VpTexCoords *max);
// USHORT2N, SHORT2N, DEC3N, D3DCOLOR or FLOAT2 by the set's bounds and the
// declaration types the device reports.
VnUInt8 _vpD3D9FindTexCoordType(const VpTexCoords *uv, VnInt32 count);

// Where one element sits in a declaration: stream, offset and type.
struct VpD3D9ElementPlace
{
    bool present = false;
    VnUInt32 stream = 0;
    VnUInt32 offset = 0;
    VnUInt8 type = 0;
};

// The elements of a declaration by usage, for streams 0 and 1, and how many
// of those streams it uses.
struct VpD3D9VertexLayout
{
    VpD3D9ElementPlace position, normal, colour, tangent, weights, indices;
    VpD3D9ElementPlace uv[vpMAXTEXCOORDSETS];
    VnUInt32 numStreams = 0;
};

// Reads up to `count` elements or to the end element; elements of other
// streams are passed over.
VpD3D9VertexLayout _vpD3D9VertexLayoutOf(const D3DVERTEXELEMENT9 *elements, VnUInt32 count);
