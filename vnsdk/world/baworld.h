// Worlds: the static level, a tree of axis-aligned planes whose leaves are
// world sectors holding the level's triangles and vertices, with a material
// list and the clumps and lights added to it. The world plug-in's attach
// registers every world-side engine module.
#pragma once

#include "vnsdk/src/babbox.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"
#include "vnsdk/world/pipe/p2/bapipew.h"

struct VnResEntry;
struct VnStream;
struct VxPipeline;

constexpr VnUInt32 vpIDWORLDMODULE = 0x507;
constexpr VnUInt32 vpIDWORLDCOUNTA = 0x50A;
constexpr VnUInt32 vpIDWORLDCOUNTB = 0x50B;
constexpr VnUInt8 vpWORLD = 7;
constexpr VnUInt32 vpCHUNKWORLD = 0x0B;
constexpr VnUInt32 vpCHUNKPLANESECTOR = 0x0A;
constexpr VnUInt32 vpCHUNKWORLDSECTOR = 0x09;
constexpr VnUInt32 vpWORLDSECTORSTRUCTSIZE = 44;
// Private flag: world, planes, sectors and arrays lie in one block.
constexpr VnUInt8 vpWORLDSINGLEMALLOC = 0x01;
// Format flag: planes carry separate left and right extents.
constexpr VnUInt32 vpWORLDSECTORSOVERLAP = 0x40000000;
// Deepest plane tree the walks support.
constexpr VnInt32 vpWORLDMAXTREEDEPTH = 64;

constexpr VnInt32 vpSECTORATOMIC = -1;
constexpr VnInt32 vpSECTOREMPTY = -2;

// Plane sectors and world sectors start with their type: 0, 4 or 8 (the byte
// offset of the axis in a vector) for planes, negative for world sectors.
struct VpSector
{
    VnInt32 type;
};

struct VpPlaneSector
{
    VnInt32 type;
    VnReal value;
    VpSector *leftSubTree;
    VpSector *rightSubTree;
    VnReal leftValue;
    VnReal rightValue;
};

struct VpWorldSector
{
    VnInt32 type;
    VpTriangle *triangles;
    VnV3d *vertices;
    VnUInt32 *normals;
    VpTexCoords *texCoords[vpMAXTEXCOORDSETS];
    VnRGBA *preLitLum;
    VnResEntry *repEntry;
    VnLinkList collAtomicsInWorldSector;
    VnLinkList lightsInWorldSector;
    VnBBox tsBBox;
    VnBBox boundingBox;
    VpMeshHeader *mesh;
    VxPipeline *pipeline;
    VnUInt16 matListWindowBase;
    VnUInt16 numVertices;
    // The game reads it as unsigned: up to 65,535 triangles.
    VnUInt16 numTriangles;
};

struct VpWorld;
typedef VpWorldSector *(*VpWorldSectorCallBackRender)(VpWorldSector *sector);
typedef VpWorldSector *(*VpWorldSectorCallBack)(VpWorldSector *sector, void *data);

struct VpWorld
{
    VnObject object;
    VnUInt32 flags;
    VnInt32 renderOrder;
    VpMaterialList matList;
    VpSector *rootSector;
    VnInt32 numTexCoordSets;
    VnInt32 numClumpsInWorld;
    VnLLLink *currentClumpLink;
    VnLinkList clumpList;
    VnLinkList lightList;
    VnLinkList directionalLightList;
    VnV3d worldOrigin;
    VnBBox boundingBox;
    VpWorldSectorCallBackRender renderCallBack;
    VxPipeline *pipeline;
};

// The module's block in the engine instance.
struct VpWorldGlobals
{
    VnFreeList *worldFreeList;
    VnLinkList worlds;
};

extern VnPluginRegistry worldTKList;
extern VnPluginRegistry sectorTKList;

// Registers the world-side modules in order (materials, meshes, geometry,
// atomics and clumps, lights, the two counting modules around worlds), then
// the extensions of the world objects. Call before the engine is opened.
VnBool VpWorldPluginAttach();
VnInt32 _vpWorldModuleGetOpenCount();

// A world of one empty sector whose boxes are `box`.
VpWorld *VpWorldCreate(const VnBBox *box);
VpWorld *VpWorldStreamRead(VnStream *stream);
// Writes the whole world chunk (0x0B); the reader's counterpart.
const VpWorld *VpWorldStreamWrite(const VpWorld *world, VnStream *stream);
// Bytes of the world chunk's body (callers add 12 for its header).
VnUInt32 VpWorldStreamGetSize(const VpWorld *world);
VnBool VpWorldDestroy(VpWorld *world);
// Builds every sector's instanced data through the current world's sector
// render callback, then marks the world native. Call between the begin and
// end update of a camera in the world; 0 without a current world.
VnBool VpWorldInstance(VpWorld *world);
VpWorld *VpWorldForAllWorldSectors(VpWorld *world, VpWorldSectorCallBack callback, void *data);
VpWorld *VpWorldForAllMaterials(VpWorld *world, VpMaterialCallBack callback, void *data);
VpWorld *VpWorldSetSectorRenderCallBack(VpWorld *world, VpWorldSectorCallBackRender callback);
inline VpWorldSectorCallBackRender VpWorldGetSectorRenderCallBack(const VpWorld *world) { return world->renderCallBack; }
// The default: the sector's pipeline, else `world`'s, else the default
// sector pipeline.
VpWorldSector *_vpWorldSectorRender(VpWorld *world, VpWorldSector *sector);
VpWorld *VpWorldSectorGetWorld(const VpWorldSector *sector);

VnInt32 VpWorldRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpWorldRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpWorldSectorRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                    VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpWorldSectorRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                          VnPluginDataChunkWriteCallBack writeCB,
                                          VnPluginDataChunkGetSizeCallBack getSizeCB);

// For the reader: the world list, a sector's release and the default callback.
VnBool _vpWorldEnter(VpWorld *world, VnUInt32 size);
void _vpWorldSectorRelease(VpWorldSector *sector);
// Mesh headers for every sector that has none; 0 when one cannot be built.
VnBool _vpWorldBuildMeshHeaders(VpWorld *world);
// The bin-mesh stream (0x50E) of world sectors.
VnBool _vpWorldSectorRegisterBinMeshStream();
VpWorldSectorCallBackRender _vpWorldDefaultSectorRenderCallBack();
