// The engine instance and its life cycle: Init -> Open -> Start -> Stop ->
// Close -> Term. All engine state lives in one record reached through
// vnInstance; engine modules own blocks behind the base record at offsets
// handed out by the engine registry.
#pragma once

#include "vnsdk/src/plcore/bafsys.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"
#include "vnsdk/src/plcore/vnstring.h"

struct VnIm2DVertex;

constexpr VnUInt32 vnENGINEVERSION = 0x36003;

// Plug-in ids of the core modules, in registration order.
constexpr VnUInt32 vnIDERRORS = 0x40F;
constexpr VnUInt32 vnIDVECTORMODULE = 0x401;
constexpr VnUInt32 vnIDCOLORS = 0x40D;
constexpr VnUInt32 vnIDMATRIXMODULE = 0x402;
constexpr VnUInt32 vnIDFRAMEMODULE = 0x403;
constexpr VnUInt32 vnIDSTREAMS = 0x404;
constexpr VnUInt32 vnIDCAMERAMODULE = 0x405;
constexpr VnUInt32 vnIDIMAGEMODULE = 0x406;
constexpr VnUInt32 vnIDRASTERMODULE = 0x407;
constexpr VnUInt32 vnIDTEXTUREMODULE = 0x408;
constexpr VnUInt32 vnIDPIPEMODULE = 0x409;
constexpr VnUInt32 vnIDSTRINGS = 0x412;
constexpr VnUInt32 vnIDIMMEDIATEMODULE = 0x40A;
constexpr VnUInt32 vnIDRESOURCES = 0x40B;
// The Direct3D 9 raster extension.
constexpr VnUInt32 vnIDD3D9RASTEREXT = 0x40C;

// Engine init flags.
constexpr VnUInt32 vnENGINEINITNOFREELISTS = 0x1;

enum VnEngineState : VnInt32
{
    vnENGINEINITIALSTATE = 0,
    vnENGINEINITED = 1,
    vnENGINEOPENED = 2,
    vnENGINESTARTED = 3,
};

// Device requests (answered by the driver's system handler).
enum VnDeviceRequest : VnInt32
{
    vnDEVICEOPEN = 0,
    vnDEVICECLOSE = 1,
    vnDEVICESTART = 2,
    vnDEVICESTOP = 3,
    vnDEVICEGETENGINEBLOCK = 4,
    vnDEVICEGETNUMMODES = 5,
    vnDEVICEGETMODEINFO = 6,
    vnDEVICEUSEMODE = 7,
    vnDEVICEFOCUS = 8,
    vnDEVICEGETMODE = 10,
    vnDEVICESTANDARDS = 11,
    vnDEVICEGETTEXMEMSIZE = 12,
    vnDEVICEGETNUMSUBSYSTEMS = 13,
    vnDEVICEGETSUBSYSTEMINFO = 14,
    vnDEVICEGETCURRENTSUBSYSTEM = 15,
    vnDEVICESETSUBSYSTEM = 16,
    vnDEVICEFINALIZESTART = 17,
    vnDEVICEINITIATESTOP = 18,
    vnDEVICEGETMAXTEXTURESIZE = 19,
    vnDEVICEGETDEVICEID = 22,
};

constexpr VnInt32 vnSTANDARDNUMOFSTANDARD = 29;

// Standard-function ids.
enum VnStandardCode : VnInt32
{
    vnSTANDARDNASTANDARD = 0,
    vnSTANDARDCAMERABEGINUPDATE = 1,
    vnSTANDARDRGBTOPIXEL = 2,
    vnSTANDARDPIXELTORGB = 3,
    vnSTANDARDRASTERCREATE = 4,
    vnSTANDARDRASTERDESTROY = 5,
    vnSTANDARDIMAGEGETRASTER = 6,
    vnSTANDARDRASTERSETIMAGE = 7,
    vnSTANDARDSTOREINTEGER = 8,
    vnSTANDARDIMAGEFINDRASTERFORMAT = 9,
    vnSTANDARDCAMERAENDUPDATE = 10,
    vnSTANDARDSETRASTERCONTEXT = 11,
    vnSTANDARDRASTERSUBRASTER = 12,
    vnSTANDARDRASTERCLEARRECT = 13,
    vnSTANDARDRASTERCLEAR = 14,
    vnSTANDARDRASTERLOCK = 15,
    vnSTANDARDRASTERUNLOCK = 16,
    vnSTANDARDRASTERRENDER = 17,
    vnSTANDARDRASTERRENDERSCALED = 18,
    vnSTANDARDRASTERRENDERFAST = 19,
    vnSTANDARDRASTERSHOWRASTER = 20,
    vnSTANDARDCAMERACLEAR = 21,
    vnSTANDARDHINTRENDERF2B = 22,
    vnSTANDARDRASTERLOCKPALETTE = 23,
    vnSTANDARDRASTERUNLOCKPALETTE = 24,
    vnSTANDARDNATIVETEXTUREGETSIZE = 25,
    vnSTANDARDNATIVETEXTUREREAD = 26,
    vnSTANDARDNATIVETEXTUREWRITE = 27,
    vnSTANDARDRASTERGETMIPLEVELS = 28,
};

typedef VnInt32 (*VnStandardFunction)(void *target, void *source, VnInt32 number);
typedef VnInt32 (*VnSystemFunction)(VnInt32 request, void *out, void *in, VnInt32 number);
// value carries an integer or a pointer (cast through uintptr_t).
typedef VnInt32 (*VnRenderStateSetFunction)(VnInt32 state, void *value);
typedef VnInt32 (*VnRenderStateGetFunction)(VnInt32 state, void *value);
typedef VnInt32 (*VnIm2DRenderLineFunction)(const VnIm2DVertex *vertices, VnInt32 numVertices,
                                            VnInt32 vert1, VnInt32 vert2);
typedef VnInt32 (*VnIm2DRenderTriangleFunction)(const VnIm2DVertex *vertices, VnInt32 numVertices,
                                                VnInt32 vert1, VnInt32 vert2, VnInt32 vert3);
typedef VnInt32 (*VnIm2DRenderPrimitiveFunction)(VnInt32 primType, const VnIm2DVertex *vertices,
                                                 VnInt32 numVertices);
typedef VnInt32 (*VnIm2DRenderIndexedPrimitiveFunction)(VnInt32 primType, const VnIm2DVertex *vertices,
                                                        VnInt32 numVertices, const VnUInt16 *indices,
                                                        VnInt32 numIndices);

// The driver's device block (14 entries).
struct VnDevice
{
    VnReal gammaCorrection;
    VnSystemFunction fpSystem;
    VnReal zBufferNear;
    VnReal zBufferFar;
    VnRenderStateSetFunction fpRenderStateSet;
    VnRenderStateGetFunction fpRenderStateGet;
    VnIm2DRenderLineFunction fpIm2DRenderLine;
    VnIm2DRenderTriangleFunction fpIm2DRenderTriangle;
    VnIm2DRenderPrimitiveFunction fpIm2DRenderPrimitive;
    VnIm2DRenderIndexedPrimitiveFunction fpIm2DRenderIndexedPrimitive;
    void *reserved[4];
};

struct VnVideoMode
{
    VnInt32 width;
    VnInt32 height;
    VnInt32 depth;
    VnUInt32 flags;        // bit 0 exclusive full screen
    VnInt32 refRate;
    VnInt32 format;        // default raster format
};
constexpr VnUInt32 vnVIDEOMODEEXCLUSIVE = 0x1;

struct VnSubSystemInfo
{
    char name[80];
};

// The memory table in the instance: the host's four plus the two free-list
// slots.
struct VnEngineMemoryFunctions
{
    VnMemoryFunctions functions;
    VnFreeListAllocFunction memoryAllocFreeList;
    VnFreeListFreeFunction memoryFreeFreeList;
};

struct VnEngineInstance
{
    void *curCamera;
    void *curWorld;
    VnUInt16 renderFrame;
    VnUInt16 lightFrame;
    VnDevice dOpenDevice;
    VnStandardFunction stdFunc[vnSTANDARDNUMOFSTANDARD];
    VnLinkList dirtyFrameList;
    void *dirtyFrameCompanion;
    VnFileFunctions fileFuncs;
    VnStringFunctions stringFuncs;
    VnEngineMemoryFunctions memoryFuncs;
    VnEngineState engineStatus;
    VnUInt32 resArenaInitSize;
};

// The current instance: the static record outside Open..Close, the heap
// record while open.
extern VnEngineInstance *vnInstance;
// The engine instance registry (module blocks).
extern VnPluginRegistry vnEngineTKList;

// Block of an engine module at the offset its registration returned.
template <typename T>
inline T *VnEngineGetModuleData(VnInt32 offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<VnUInt8 *>(vnInstance) + offset);
}

// Calls the standard function `id` of the instance's table.
inline VnInt32 VnEngineStandardCall(VnInt32 id, void *target, void *source, VnInt32 number)
{
    return vnInstance->stdFunc[id](target, source, number);
}

// ---- Life cycle ------------------------------------------------------------
VnBool VnEngineInit(const VnMemoryFunctions *memFuncs, VnUInt32 initFlags, VnUInt32 resArenaSize);
VnBool VnEngineOpen(void *deviceParameter);
VnBool VnEngineStart();
VnBool VnEngineStop();
VnBool VnEngineClose();
VnBool VnEngineTerm();
VnInt32 VnEngineGetOpenCount();
VnUInt32 VnEngineGetVersion();
VnEngineState VnEngineGetState();

VnInt32 VnEngineRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor initCB,
                               VnPluginObjectDestructor termCB);
VnInt32 VnEngineGetPluginOffset(VnUInt32 pluginID);

VnInt32 VnEngineGetNumSubSystems();
VnSubSystemInfo *VnEngineGetSubSystemInfo(VnSubSystemInfo *info, VnInt32 index);
VnBool VnEngineSetSubSystem(VnInt32 index);
VnInt32 VnEngineGetNumVideoModes();
VnVideoMode *VnEngineGetVideoModeInfo(VnVideoMode *mode, VnInt32 index);
VnBool VnEngineSetVideoMode(VnInt32 index);
VnInt32 VnEngineGetTextureMemorySize();
VnInt32 VnEngineGetMaxTextureSize();
VnBool VnEngineSetFocus(VnBool gained);

VnInt32 _vnEngineDeviceRequest(const VnDevice *device, VnInt32 request, void *out, void *in,
                               VnInt32 number);

// Tests substitute their own device block; null restores the Direct3D 9 one.
void _vnEngineSetDeviceBlock(const VnDevice *device);

// The Direct3D 9 raster driver's attach, run by Init after the core modules
// are registered (registers the raster extension); 1 on success.
VnBool _vnD3D9RasterDriverAttach();
