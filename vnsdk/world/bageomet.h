// Geometry: the shared mesh data of atomics. Triangles with a material index
// each, per-vertex prelit colours and up to eight texture-coordinate sets,
// one or more morph targets with positions, normals and a bounding sphere,
// a material list and the mesh header that groups the triangles by material.
// Geometries are reference counted.
#pragma once

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"

struct VnResEntry;
struct VnStream;

constexpr VnUInt32 vpIDGEOMETRYMODULE = 0x503;
constexpr VnUInt8 vpGEOMETRY = 8;
constexpr VnUInt32 vpCHUNKGEOMETRY = 0x0F;
constexpr VnInt32 vpMAXTEXCOORDSETS = 8;

// Format flags.
constexpr VnUInt32 vpGEOMETRYTRISTRIP = 0x00000001;
constexpr VnUInt32 vpGEOMETRYPOSITIONS = 0x00000002;
constexpr VnUInt32 vpGEOMETRYTEXTURED = 0x00000004;
constexpr VnUInt32 vpGEOMETRYPRELIT = 0x00000008;
constexpr VnUInt32 vpGEOMETRYNORMALS = 0x00000010;
constexpr VnUInt32 vpGEOMETRYLIGHT = 0x00000020;
constexpr VnUInt32 vpGEOMETRYMODULATEMATERIALCOLOR = 0x00000040;
constexpr VnUInt32 vpGEOMETRYTEXTURED2 = 0x00000080;
constexpr VnUInt32 vpGEOMETRYNATIVE = 0x01000000;
constexpr VnUInt32 vpGEOMETRYNATIVEINSTANCE = 0x02000000;
// Bits 16-23 of a format word: the number of texture-coordinate sets.
constexpr VnUInt32 vpGEOMETRYTEXCOORDSETSMASK = 0x00FF0000;

// Lock flags.
constexpr VnUInt16 vpGEOMETRYLOCKPOLYGONS = 0x0001;
constexpr VnUInt16 vpGEOMETRYLOCKVERTICES = 0x0002;
constexpr VnUInt16 vpGEOMETRYLOCKNORMALS = 0x0004;
constexpr VnUInt16 vpGEOMETRYLOCKALL = 0x0FFF;

struct VpTriangle
{
    VnUInt16 vertIndex[3];
    VnUInt16 matIndex;
};

struct VpTexCoords
{
    VnReal u;
    VnReal v;
};

struct VpGeometry;

struct VpMorphTarget
{
    VpGeometry *parentGeom;
    VnSphere boundingSphere;
    VnV3d *verts;
    VnV3d *normals;
};

struct VpGeometry
{
    VnObject object;
    VnUInt32 flags;
    VnUInt16 lockedSinceLastInst;
    VnInt16 refCount;
    VnInt32 numTriangles;
    VnInt32 numVertices;
    VnInt32 numMorphTargets;
    VnInt32 numTexCoordSets;
    VpMaterialList matList;
    VpTriangle *triangles;
    VnRGBA *preLitLum;
    VpTexCoords *texCoords[vpMAXTEXCOORDSETS];
    VpMeshHeader *mesh;
    VnResEntry *repEntry;
    VpMorphTarget *morphTarget;
};

extern VnPluginRegistry geometryTKList;

// ---- Module (0x503) ------------------------------------------------------------------
VnBool _vpGeometryModuleRegister();
VnInt32 _vpGeometryModuleGetOpenCount();
// Registers the bin-mesh extension's stream on geometries (done by the
// world plug-in's attach with the other world-object extensions).
VnBool _vpGeometryRegisterBinMeshStream();

// The number of texture-coordinate sets a format word asks for: bits 16-23,
// else 2 for flag 0x80, else 1 for flag 0x04, else 0.
VnInt32 _vpGeometryTexCoordSetsOfFormat(VnUInt32 format);

// ---- Geometries ------------------------------------------------------------------------
// Null without a code for a negative count; code 6 for 0x10000 vertices or
// more; code 0x80000003 for more than eight texture-coordinate sets.
VpGeometry *VpGeometryCreate(VnInt32 numVertices, VnInt32 numTriangles, VnUInt32 format);
// The same with `numMorphTargets` morph targets made at once and the arrays
// left unset (the record cleared): for the reader, which fills every array
// whole (or zeroes one the file does not carry) before the geometry is used.
VpGeometry *_vpGeometryCreateUnfilled(VnInt32 numVertices, VnInt32 numTriangles, VnUInt32 format,
                                      VnInt32 numMorphTargets);
VpGeometry *VpGeometryAddRef(VpGeometry *geometry);
VnBool VpGeometryDestroy(VpGeometry *geometry);
// Index of the first new morph target, or -1.
VnInt32 VpGeometryAddMorphTargets(VpGeometry *geometry, VnInt32 count);
VpGeometry *VpGeometryLock(VpGeometry *geometry, VnUInt16 lockMode);
// Builds the mesh header when there is none; null when that fails.
VpGeometry *VpGeometryUnlock(VpGeometry *geometry);
// On failure the geometry is released and null returned.
VpGeometry *VpGeometryTransform(VpGeometry *geometry, const VnMatrix *matrix);
VpGeometry *VpGeometryForAllMaterials(VpGeometry *geometry, VpMaterialCallBack callback, void *data);
VpMorphTarget *VpMorphTargetCalcBoundingSphere(VpMorphTarget *morphTarget, VnSphere *sphere);

inline VpMorphTarget *VpGeometryGetMorphTarget(const VpGeometry *geometry, VnInt32 index)
{
    return geometry->morphTarget + index;
}
inline VnInt32 VpGeometryGetNumTexCoordSets(const VpGeometry *geometry) { return geometry->numTexCoordSets; }
inline VnUInt32 VpGeometryGetFlags(const VpGeometry *geometry) { return geometry->flags; }
inline VpMaterial *VpGeometryGetMaterial(const VpGeometry *geometry, VnInt32 index)
{
    return VpMaterialListGetMaterial(&geometry->matList, index);
}

// The reader starts after the geometry chunk's header.
VpGeometry *VpGeometryStreamRead(VnStream *stream);
const VpGeometry *VpGeometryStreamWrite(const VpGeometry *geometry, VnStream *stream);
// Bytes of the whole chunk after its own header.
VnUInt32 VpGeometryStreamGetSize(const VpGeometry *geometry);

VnInt32 VpGeometryRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                 VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpGeometryRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                       VnPluginDataChunkWriteCallBack writeCB,
                                       VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpGeometryGetPluginOffset(VnUInt32 pluginID);

// Builds a mesh header for triangles that index `materials` (geometries
// and world sectors share it). Null, with the error recorded, when a
// material index lies outside the list or memory runs out.
VpMeshHeader *_vpMeshHeaderBuildFromTriangles(const VpTriangle *triangles, VnInt32 numTriangles,
                                              const VpMaterialList *materials, VnUInt32 materialBase,
                                              VnBool strips, VnUInt32 tempHint);
