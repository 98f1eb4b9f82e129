// Materials and material lists. A material gives triangles their texture,
// colour, lighting coefficients and, optionally, their own pipeline;
// geometries and worlds own a material list that triangles index. Materials
// are reference counted: each list entry holds one reference.
#pragma once

#include "vnsdk/driver/d3d9/d3d9rendst.h"  // VpSurfaceProperties
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnStream;
struct VxPipeline;

constexpr VnUInt32 vpIDMATERIALMODULE = 0x501;
constexpr VnUInt32 vpCHUNKMATERIAL = 0x07;
constexpr VnUInt32 vpCHUNKMATLIST = 0x08;
// Bytes of the material struct that writers produce.
constexpr VnUInt32 vpMATERIALSTRUCTSIZE = 28;
// Entries a full material list grows by.
constexpr VnInt32 vpMATERIALLISTGROWTH = 20;

struct VpMaterial
{
    VnTexture *texture;
    VnRGBA color;
    VxPipeline *pipeline;
    VpSurfaceProperties surfaceProps;
    VnInt16 refCount;
};

struct VpMaterialList
{
    VpMaterial **materials;
    VnInt32 numMaterials;
    VnInt32 space;
};

// The module's block in the engine instance.
struct VpMaterialGlobals
{
    VnFreeList *materialFreeList;
};

// Where the pipeline-selection extension leaves what it read, for the
// material reader to hand to that plug-in's rights callback.
struct VpPipelineSelection
{
    VnUInt32 pluginId;
    VnUInt32 extraData;
};

typedef VpMaterial *(*VpMaterialCallBack)(VpMaterial *material, void *data);

extern VnPluginRegistry materialTKList;

// ---- Module (0x501) ----------------------------------------------------------------
// Registers the module on the engine; called by the world plug-in's attach.
VnBool _vpMaterialModuleRegister();
VnInt32 _vpMaterialModuleGetOpenCount();
VpPipelineSelection *_vpMaterialGetPipelineSelection();

// ---- Materials -----------------------------------------------------------------------
// White, no texture, no pipeline, zero surface properties, one reference.
VpMaterial *VpMaterialCreate();
VnBool VpMaterialDestroy(VpMaterial *material);
VpMaterial *VpMaterialAddRef(VpMaterial *material);
VpMaterial *VpMaterialSetTexture(VpMaterial *material, VnTexture *texture);
inline VnTexture *VpMaterialGetTexture(const VpMaterial *material) { return material->texture; }
inline VpMaterial *VpMaterialSetColor(VpMaterial *material, const VnRGBA *color)
{
    material->color = *color;
    return material;
}
inline const VnRGBA *VpMaterialGetColor(const VpMaterial *material) { return &material->color; }
inline VpMaterial *VpMaterialSetSurfaceProperties(VpMaterial *material, const VpSurfaceProperties *props)
{
    material->surfaceProps = *props;
    return material;
}
inline VnInt32 VpMaterialGetRefCount(const VpMaterial *material) { return material->refCount; }

VpMaterial *VpMaterialStreamRead(VnStream *stream);
const VpMaterial *VpMaterialStreamWrite(const VpMaterial *material, VnStream *stream);
VnUInt32 VpMaterialStreamGetSize(const VpMaterial *material);

VnInt32 VpMaterialRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                 VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpMaterialRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                       VnPluginDataChunkWriteCallBack writeCB,
                                       VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpMaterialGetPluginOffset(VnUInt32 pluginID);

// ---- Material lists ------------------------------------------------------------------
VpMaterialList *VpMaterialListInitialize(VpMaterialList *list);
VpMaterialList *VpMaterialListDeinitialize(VpMaterialList *list);
// No bounds check: callers pass an index they have checked.
inline VpMaterial *VpMaterialListGetMaterial(const VpMaterialList *list, VnInt32 index)
{
    return list->materials[index];
}
inline VnInt32 VpMaterialListGetNumMaterials(const VpMaterialList *list) { return list->numMaterials; }
VnInt32 VpMaterialListAppendMaterial(VpMaterialList *list, VpMaterial *material);
// The highest index that holds the material, or -1.
VnInt32 VpMaterialListFindMaterialIndex(const VpMaterialList *list, const VpMaterial *material);
// Calls back for each entry in order until the callback returns null.
const VpMaterialList *_vpMaterialListForAll(const VpMaterialList *list, VpMaterialCallBack callback,
                                            void *data);

// The reader starts after the list chunk's header; the list is emptied first.
VpMaterialList *VpMaterialListStreamRead(VnStream *stream, VpMaterialList *list);
const VpMaterialList *VpMaterialListStreamWrite(const VpMaterialList *list, VnStream *stream);
// Bytes of the list chunk after its header.
VnUInt32 VpMaterialListStreamGetSize(const VpMaterialList *list);
