// Mesh headers: one index array (a triangle list or a triangle strip) per
// material run of a geometry or world sector, built from its triangles by the
// mesh builder, and stored in files by the bin-mesh extension.
#pragma once

#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"
#include "vnsdk/world/bamateri.h"

struct VnStream;

constexpr VnUInt32 vpIDMESHMODULE = 0x502;
constexpr VnUInt32 vpIDBINMESHPLUGIN = 0x50E;

// Mesh header flags.
constexpr VnUInt32 vpMESHHEADERTRILIST = 0x0;
constexpr VnUInt32 vpMESHHEADERTRISTRIP = 0x1;
constexpr VnUInt32 vpMESHHEADERTRIFAN = 0x2;
constexpr VnUInt32 vpMESHHEADERLINELIST = 0x4;
constexpr VnUInt32 vpMESHHEADERPOLYLINE = 0x8;
constexpr VnUInt32 vpMESHHEADERPOINTLIST = 0x10;

struct VpMesh
{
    VnUInt16 *indices;
    VnUInt32 numIndices;
    VpMaterial *material;
};

// Followed in the same allocation by the meshes and then every index array.
struct VpMeshHeader
{
    VnUInt32 flags;
    VnUInt16 numMeshes;
    VnUInt16 serialNum;
    VnUInt32 totalIndicesInMesh;
    VnUInt32 firstMeshOffset;
};

inline VpMesh *VpMeshHeaderGetMeshes(VpMeshHeader *header) { return reinterpret_cast<VpMesh *>(header + 1); }
inline const VpMesh *VpMeshHeaderGetMeshes(const VpMeshHeader *header)
{
    return reinterpret_cast<const VpMesh *>(header + 1);
}

struct VpBuildMeshTriangle
{
    VnUInt16 vertIndex[3];
    VpMaterial *material;
    VnUInt16 matIndex;
    VnUInt16 textureIndex;
    VnUInt16 rasterIndex;
    VnUInt16 pipelineIndex;
};

struct VpBuildMesh
{
    VnUInt32 triangleBufferSize;
    VnUInt32 numTriangles;
    VpBuildMeshTriangle *meshTriangles;
};

// The module's block in the engine instance.
struct VpMeshGlobals
{
    VnFreeList *buildMeshFreeList;
    VnUInt16 nextSerialNum;
    VnUInt8 meshFlagsToPrimType[256];
    VnUInt8 primTypeToMeshFlags[6];
};

typedef VpMesh *(*VpMeshCallBack)(VpMesh *mesh, VpMeshHeader *header, void *data);

// ---- Module (0x502) ------------------------------------------------------------------------
VnBool _vpMeshModuleRegister();
VnInt32 _vpMeshModuleGetOpenCount();
// The primitive type (1 line list .. 6 point list) of a header's flags, 0
// when the flags name none; and the flags of a primitive type.
VnInt32 VpMeshGetPrimitiveType(VnUInt32 flags);
VnUInt32 VpMeshGetFlagsOfPrimitiveType(VnInt32 primType);
// The next serial number (from 1, wrapping at 16 bits).
VnUInt16 _vpMeshNextSerialNumber();

// ---- Builder ---------------------------------------------------------------------------------
VpBuildMesh *VpMeshBuilderCreate(VnUInt32 triangleCount);
VpBuildMesh *VpMeshBuilderAddTriangle(VpBuildMesh *builder, VpMaterial *material, VnUInt16 v0, VnUInt16 v1,
                                      VnUInt16 v2, VnUInt16 matIndex, VnUInt16 textureKey,
                                      VnUInt16 rasterKey, VnUInt16 pipelineKey);
VnBool VpMeshBuilderDestroy(VpBuildMesh *builder);

// ---- Headers ---------------------------------------------------------------------------------
// The builder is destroyed on success; on failure the caller destroys it.
VpMeshHeader *VpMeshHeaderBuild(VpBuildMesh *builder, VnBool strips);
VnBool VpMeshHeaderDestroy(VpMeshHeader *header);
VpMeshHeader *VpMeshHeaderForAllMeshes(VpMeshHeader *header, VpMeshCallBack callback, void *data);
// The shared header of an owner without triangles (never freed).
VpMeshHeader *_vpMeshHeaderEmpty();
// 1 when a material's triangles are drawn after the opaque ones (a texture
// raster with alpha or a colour alpha below 255).
VnBool _vpMaterialIsSeeThrough(const VpMaterial *material);

// The two header builders (VpMeshHeaderBuild picks one); each sorts the
// builder's entries by material.
VpMeshHeader *_vpMeshBuildTriList(VpBuildMesh *builder);
VpMeshHeader *_vpMeshBuildTriStrips(VpBuildMesh *builder);
// Sorts entry pointers: opaque runs first, then raster, pipeline, texture
// and material index keys; entries of one material end up together. 0 (code
// 0x80000013) when the temporaries cannot be had.
VnBool _vpMeshSortEntries(VpBuildMeshTriangle **entries, VnUInt32 count);
// The builder's entries sorted (an array the caller frees) and the number of
// material runs in it; null (code 0x80000013) without memory.
VpBuildMeshTriangle **_vpMeshSortBuilder(VpBuildMesh *builder, VnUInt32 *runs);
// Allocates a header with room for `numMeshes` meshes and `numIndices`
// indices; the first index array starts right behind the meshes.
VpMeshHeader *_vpMeshHeaderAllocate(VnUInt32 flags, VnUInt32 numMeshes, VnUInt32 numIndices);

// ---- Bin-mesh extension ------------------------------------------------------------------------
// The owner's material list gives each mesh's material index; a native
// owner's header stores no indices. `numVertices` bounds the indices read.
VpMeshHeader *VpMeshHeaderStreamRead(VnStream *stream, VnInt32 length, const VpMaterialList *materials,
                                     VnBool native, VnInt32 numVertices);
const VpMeshHeader *VpMeshHeaderStreamWrite(const VpMeshHeader *header, VnStream *stream,
                                            const VpMaterialList *materials, VnBool native);
VnUInt32 VpMeshHeaderStreamGetSize(const VpMeshHeader *header, VnBool native);
