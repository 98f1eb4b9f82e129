// Atomics and clumps. An atomic places one geometry with a frame; a clump
// groups atomics, lights and cameras under one frame hierarchy and is what a
// model file holds. The module (0x504) keeps both free lists.
#pragma once

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/pipe/p2/bapipew.h"

struct VnResEntry;
struct VnStream;
struct VxPipeline;
struct VpClump;
struct VpAtomic;

constexpr VnUInt32 vpIDCLUMPMODULE = 0x504;
constexpr VnUInt8 vpATOMIC = 1;
constexpr VnUInt8 vpCLUMP = 2;
constexpr VnUInt32 vpCHUNKCLUMP = 0x10;
constexpr VnUInt32 vpCHUNKATOMIC = 0x14;
constexpr VnUInt32 vpCHUNKGEOMETRYLIST = 0x1A;
constexpr VnUInt32 vpCHUNKFRAMELIST = 0x0E;
constexpr VnUInt32 vpCHUNKCAMERA = 0x05;
// The extension that links lights and cameras into their clump.
constexpr VnUInt32 vpIDCLUMPLINK = 0x10;
// The pipeline-selection extension of atomics (and worlds, sectors, materials).
constexpr VnUInt32 vpIDPIPELINESELECTION = 0x1F;

// Flags byte of an atomic.
constexpr VnUInt8 vpATOMICCOLLISIONTEST = 0x01;
constexpr VnUInt8 vpATOMICRENDER = 0x04;
// Private flags: the world bounding sphere is out of date.
constexpr VnUInt8 vpATOMICPRIVATEWORLDBOUNDDIRTY = 0x01;
// Interpolator flags.
constexpr VnUInt32 vpINTERPOLATORDIRTYINSTANCE = 0x01;
constexpr VnUInt32 vpINTERPOLATORDIRTYSPHERE = 0x02;
// VpAtomicSetGeometry: keep the atomic's bounding sphere.
constexpr VnUInt32 vpATOMICSAMEBOUNDINGSPHERE = 0x02;
// A clone's source atomic had no frame.
constexpr VnInt32 vpERRORCLONESOURCENOFRAME = 5;

struct VpInterpolator
{
    VnUInt32 flags;
    VnInt16 startMorphTarget;
    VnInt16 endMorphTarget;
    VnReal time;
    VnReal recipTime;
    VnReal position;
};

typedef VpAtomic *(*VpAtomicCallBackRender)(VpAtomic *atomic);
typedef VpAtomic *(*VpAtomicCallBack)(VpAtomic *atomic, void *data);
typedef VpLight *(*VpLightCallBack)(VpLight *light, void *data);
typedef VnCamera *(*VnCameraCallBack)(VnCamera *camera, void *data);
typedef VpClump *(*VpClumpCallBack)(VpClump *clump, void *data);

struct VpAtomic
{
    VnObjectHasFrame object;
    VnResEntry *repEntry;
    VpGeometry *geometry;
    VnSphere boundingSphere;
    VnSphere worldBoundingSphere;
    VpClump *clump;
    VnLLLink inClumpLink;
    VpAtomicCallBackRender renderCallBack;
    VpInterpolator interpolator;
    VnUInt16 renderFrame;
    VnLinkList llWorldSectorsInAtomic;
    VxPipeline *pipeline;
};

struct VpClump
{
    VnObject object;
    VnLinkList atomicList;
    VnLinkList lightList;
    VnLinkList cameraList;
    VnLLLink inWorldLink;
    VpClumpCallBack callback;
};

// The clump-link extension's block in a light or a camera.
struct VpClumpLink
{
    VpClump *clump;
    VnLLLink link;
};

// The module's block in the engine instance.
struct VpClumpGlobals
{
    VnFreeList *atomicFreeList;
    VnFreeList *clumpFreeList;
};

extern VnPluginRegistry atomicTKList;
extern VnPluginRegistry clumpTKList;

// ---- Module (0x504) and extensions ---------------------------------------------------
VnBool _vpClumpModuleRegister();
VnInt32 _vpClumpModuleGetOpenCount();
// The clump-link extensions (0x10) of lights and cameras.
VnBool _vpClumpRegisterLinkExtensions();
// The pipeline-selection stream (0x1F) of atomics.
VnBool _vpAtomicRegisterPipelineSelectionStream();
VpPipelineSelection *_vpAtomicGetPipelineSelection();
// The pipeline-selection callbacks over any object whose pipeline pointer
// lies at `pipelineOffset`; the read side fills `slots`.
VnInt32 _vpPipelineSelectionGetSize(const VxPipeline *pipeline);
VnStream *_vpPipelineSelectionWrite(VnStream *stream, const VxPipeline *pipeline);
VnStream *_vpPipelineSelectionRead(VnStream *stream, VnInt32 length, VpPipelineSelection *slots);

// ---- Atomics ----------------------------------------------------------------------------
VpAtomic *VpAtomicCreate();
VnBool VpAtomicDestroy(VpAtomic *atomic);
VpAtomic *VpAtomicSetGeometry(VpAtomic *atomic, VpGeometry *geometry, VnUInt32 flags);
VpAtomic *VpAtomicUpdateBoundingSphere(VpAtomic *atomic);
const VnSphere *VpAtomicGetWorldBoundingSphere(VpAtomic *atomic);
VpAtomic *VpAtomicClone(const VpAtomic *atomic);
VpAtomic *VpAtomicDefaultRenderCallBack(VpAtomic *atomic);
VnBool VpAtomicInstance(VpAtomic *atomic);
// Whether an atomic is in a world (the world linkage sets it; until then no
// atomic is).
void _vpAtomicSetInWorldQuery(VnBool (*query)(const VpAtomic *));
// The frame-sync callback every atomic starts with.
VnObjectHasFrame *_vpAtomicSync(VnObjectHasFrame *object);

inline VnFrame *VpAtomicGetFrame(const VpAtomic *atomic) { return static_cast<VnFrame *>(atomic->object.object.parent); }
inline VpAtomic *VpAtomicSetFrame(VpAtomic *atomic, VnFrame *frame)
{
    _vnObjectHasFrameSetFrame(atomic, frame);
    atomic->object.object.privateFlags |= vpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}
inline VpGeometry *VpAtomicGetGeometry(const VpAtomic *atomic) { return atomic->geometry; }
inline VpClump *VpAtomicGetClump(const VpAtomic *atomic) { return atomic->clump; }
inline VnUInt8 VpAtomicGetFlags(const VpAtomic *atomic) { return atomic->object.object.flags; }
inline VpAtomic *VpAtomicSetFlags(VpAtomic *atomic, VnUInt8 flags)
{
    atomic->object.object.flags = flags;
    return atomic;
}
inline VpAtomic *VpAtomicSetRenderCallBack(VpAtomic *atomic, VpAtomicCallBackRender callback)
{
    atomic->renderCallBack = callback ? callback : VpAtomicDefaultRenderCallBack;
    return atomic;
}
inline VpAtomic *VpAtomicRender(VpAtomic *atomic) { return atomic->renderCallBack(atomic); }

// Reads a struct chunk's first `maxBytes` into `words` (zeroed first),
// skipping the rest when `skipRest`; refused (recorded) when shorter than
// `minBytes`. The chunk's version and length are handed back.
VnBool _vpStructChunkRead(VnStream *stream, VnUInt32 *words, VnUInt32 maxBytes, VnUInt32 minBytes,
                          VnUInt32 *version, VnUInt32 *length, VnBool skipRest);

VpAtomic *VpAtomicStreamRead(VnStream *stream, const VnFrameList *frameList, const VpGeometry *const *geometries,
                             VnInt32 numGeometries);

VnInt32 VpAtomicRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpAtomicRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                     VnPluginDataChunkWriteCallBack writeCB,
                                     VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpAtomicSetStreamAlwaysCallBack(VnUInt32 pluginID, VnPluginDataChunkAlwaysCallBack callback);
VnInt32 VpAtomicSetStreamRightsCallBack(VnUInt32 pluginID, VnPluginDataChunkRightsCallBack callback);
VnInt32 VpAtomicGetPluginOffset(VnUInt32 pluginID);

// ---- Clumps -----------------------------------------------------------------------------
VpClump *VpClumpCreate();
VnBool VpClumpDestroy(VpClump *clump);
VpClump *VpClumpAddAtomic(VpClump *clump, VpAtomic *atomic);
VpClump *VpClumpRemoveAtomic(VpClump *clump, VpAtomic *atomic);
VpClump *VpClumpAddLight(VpClump *clump, VpLight *light);
VpClump *VpClumpRemoveLight(VpClump *clump, VpLight *light);
VpClump *VpClumpAddCamera(VpClump *clump, VnCamera *camera);
VpClump *VpClumpRemoveCamera(VpClump *clump, VnCamera *camera);
VpClump *VpLightGetClump(const VpLight *light);
VpClump *VnCameraGetClump(const VnCamera *camera);
VnUInt32 VpClumpGetNumAtomics(VpClump *clump);
VpClump *VpClumpForAllAtomics(VpClump *clump, VpAtomicCallBack callback, void *data);
VpClump *VpClumpForAllLights(VpClump *clump, VpLightCallBack callback, void *data);
VpClump *VpClumpForAllCameras(VpClump *clump, VnCameraCallBack callback, void *data);
VpClump *VpClumpRender(VpClump *clump);
VpClump *VpClumpClone(VpClump *clump);
VpClump *VpClumpStreamRead(VnStream *stream);
// Writes the whole clump chunk (0x10): every atomic needs a geometry, and
// every atomic, light and camera a frame of the clump's hierarchy. The size
// is the chunk's body (0 when the clump cannot be written).
VpClump *VpClumpStreamWrite(VpClump *clump, VnStream *stream);
VnUInt32 VpClumpStreamGetSize(VpClump *clump);

inline VnFrame *VpClumpGetFrame(const VpClump *clump) { return static_cast<VnFrame *>(clump->object.parent); }
inline VpClump *VpClumpSetFrame(VpClump *clump, VnFrame *frame)
{
    clump->object.parent = frame;
    return clump;
}

VnInt32 VpClumpRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpClumpRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpClumpGetPluginOffset(VnUInt32 pluginID);
