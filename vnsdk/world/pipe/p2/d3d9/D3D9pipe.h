// Instanced data of the Direct3D 9 world pipelines: for every geometry,
// morphing atomic or world sector they draw, one block with a 16-bit index
// buffer holding every mesh's indices, up to two vertex streams, a vertex
// declaration and one record per mesh with what its draw call needs. The
// block is built here from a mesh header before the pipeline's instance
// callback fills the vertex data. Also the list of geometries whose vertex
// data lives in dynamic buffers (rewritten whole after a device reset).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/bamesh.h"

struct VpGeometry;
struct VpMaterial;

// Kinds of object handed to the callbacks.
constexpr VnUInt8 vpD3D9KINDATOMIC = 1;
constexpr VnUInt8 vpD3D9KINDWORLDSECTOR = 0xFF;

// Memory hint of blocks outside the arena (native data, instance-only builds).
constexpr VnUInt32 vpD3D9INSTANCEHINT = 0x3050D;

// Mesh header flag: the meshes' indices are vertex counts, the vertices run
// consecutively and there is no index buffer.
constexpr VnUInt32 vpMESHHEADERUNINDEXED = 0x100;

struct VpD3D9InstanceHeader
{
    VnUInt32 serialNumber;  // the mesh header's when built; another one means stale
    VnUInt32 numMeshes;
    IDirect3DIndexBuffer9 *indexBuffer;  // all meshes' indices, or null
    VnUInt32 primType;                   // a D3DPRIMITIVETYPE
    VpD3D9VertexStream vertexStream[2];
    VnUInt32 useOffsets;  // 1: both streams bound at their own offsets
    IDirect3DVertexDeclaration9 *vertexDeclaration;
    VnUInt32 totalNumIndex;
    VnUInt32 totalNumVertex;
};

struct VpD3D9InstanceMesh
{
    VnUInt32 numIndex;
    VnUInt32 minVert;  // smallest source index; the buffer holds indices relative to it
    VpMaterial *material;
    VnUInt32 vertexAlpha;  // a prelit alpha below 255 in the mesh's vertex range
    IDirect3DVertexShader9 *vertexShader;  // null for fixed-function drawing
    VnUInt32 baseIndex;    // base vertex of the draw call
    VnUInt32 numVertices;  // maximum - minimum + 1
    VnUInt32 startIndex;   // first index in the index buffer
    VnUInt32 numPrimitives;
};

// Fills the vertex buffers of a fresh (reinstance 0) or refreshed block.
typedef VnBool (*VpD3D9AllInOneInstanceCallBack)(void *object, VpD3D9InstanceHeader *header,
                                                 VnBool reinstance);

inline VpD3D9InstanceHeader *_vpD3D9InstanceHeaderOf(VnResEntry *entry)
{
    return static_cast<VpD3D9InstanceHeader *>(VnResEntryGetData(entry));
}
inline VpD3D9InstanceMesh *_vpD3D9InstanceMeshes(VpD3D9InstanceHeader *header)
{
    return reinterpret_cast<VpD3D9InstanceMesh *>(header + 1);
}
inline const VpD3D9InstanceMesh *_vpD3D9InstanceMeshes(const VpD3D9InstanceHeader *header)
{
    return reinterpret_cast<const VpD3D9InstanceMesh *>(header + 1);
}
// Bytes of a block's data (header and mesh records) in memory.
inline VnUInt32 _vpD3D9InstanceDataSize(VnUInt32 numMeshes)
{
    return static_cast<VnUInt32>(sizeof(VpD3D9InstanceHeader) + sizeof(VpD3D9InstanceMesh) * numMeshes);
}

// The D3DPRIMITIVETYPE of an engine primitive code (1 line list .. 6 point
// list, VpMeshGetPrimitiveType) and a type's primitive count for n indices.
VnUInt32 _vpD3D9PrimitiveTypeOfCode(VnInt32 code);
VnUInt32 _vpD3D9PrimitiveCount(VnUInt32 primType, VnUInt32 numIndices);

// Builds the block of `object` (kind 1 atomic, 0xFF sector) for `meshHeader`
// and hands it to `instanceCallBack` (when given). In the arena, owned by
// `owner` through `ownerRef`, unless `native`: then in its own allocation,
// stored through `ownerRef`. Null when memory runs out or the callback fails
// (the block is then freed). An index buffer that cannot be made leaves a
// block without indices (every mesh's start index and index count 0).
VnResEntry *_vpD3D9CreateInstanceData(void *object, void *owner, VnUInt8 kind, VnResEntry **ownerRef,
                                      const VpMeshHeader *meshHeader,
                                      VpD3D9AllInOneInstanceCallBack instanceCallBack, VnBool native);
// `entry` (may be null) when its block was built from the mesh of serial
// number `serialNum`; a stale block is freed and null returned, so that the
// caller builds it again.
VnResEntry *_vpD3D9InstanceDataIfCurrent(VnResEntry *entry, VnUInt32 serialNum);
// The destroy callback of every block: releases buffers and declaration.
void _vpD3D9DestroyInstanceData(VnResEntry *entry);
// Gives back a stream's vertex buffer (a static one, or a dynamic one the
// stream owns) and clears the stream.
void _vpD3D9ReleaseVertexStream(VpD3D9VertexStream *stream, VnUInt32 numVertices);
// Frees a block the way it was allocated (arena entry or own allocation).
void _vpD3D9FreeInstanceData(VnResEntry *entry);

// Minimum over the indices and maximum - minimum + 1; both 0 for count 0.
void _vpD3D9IndicesGetRange(const VnUInt16 *indices, VnUInt32 count, VnUInt32 *numVertices, VnUInt32 *minimum);
// Sorts the count / 3 triangles of a list, keeping each one's winding.
void _vpD3D9SortTriangles(VnUInt16 *indices, VnUInt32 numIndices);
// Orders triangles by their sorted (min, mid, max) indices.
int _vpD3D9CompareTriangles(const VnUInt16 *a, const VnUInt16 *b);
// Writes a strip's non-degenerate triangles as a list, minus `base`, odd ones
// reversed so that the winding is kept; returns the indices written.
VnUInt32 _vpD3D9StripToList(VnUInt16 *destination, const VnUInt16 *strip, VnUInt32 count, VnUInt32 base);

// ---- Geometries with dynamic vertex buffers ---------------------------------------
// A geometry is on the list at most once; 0 only when no node can be had.
VnBool _vpD3D9DynamicGeometryAdd(VpGeometry *geometry);
void _vpD3D9DynamicGeometryRemove(const VpGeometry *geometry);
VnBool _vpD3D9DynamicGeometryContains(const VpGeometry *geometry);
// Frees every node and the list's free list (default atomic pipeline destroyed).
void _vpD3D9DynamicGeometryDestroyList();

// After a device reset: the previous restore callback, then every geometry
// on the list gets lock flags 0xFFF (its next render rewrites everything).
void _vpD3D9WorldPipeRestoreDeviceCallBack();
// Saves the driver's current restore callback and installs the one above
// in front of it (once; a second call keeps the first saved callback).
void _vpD3D9WorldPipeInstallRestoreCallBack();
