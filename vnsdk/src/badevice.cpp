// The engine instance and its life cycle.
#include "vnsdk/src/badevice.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bastubs.h"

namespace
{
// Until the driver fills the table, and once it has closed, every entry
// answers "no" instead of reaching a driver that is not there.
void ResetStandardFunctions(VnEngineInstance &r)
{
    // A call through the table needs no null check, because an empty slot is a real function. A
    // caller just sees the 0 of a refused request.
    for (VnStandardFunction &f : r.stdFunc)
        f = ReturnFalse;
}

// Value-initialising the record leaves the other members zero: the status is vnENGINEINITIALSTATE,
// which VnEngineInit demands, and dOpenDevice has no fpSystem, so _vnEngineDeviceRequest goes
// straight to its fallback answers.
VnEngineInstance MakeStaticRecord()
{
    VnEngineInstance r{};
    // The C run-time serves until Init installs the host's table, so that the
    // memory slots are never null.
    r.memoryFuncs.functions = _vnMemoryDefaultFunctions();
    r.memoryFuncs.memoryAllocFreeList = VnFreeListAlloc;
    r.memoryFuncs.memoryFreeFreeList = VnFreeListFree;
    ResetStandardFunctions(r);
    return r;
}

VnEngineInstance staticInstance = MakeStaticRecord();
// Goes up only when VnEngineOpen succeeds and down only when VnEngineClose does. Open also demands
// vnENGINEINITED, so the count stays at 0 or 1.
VnInt32 engineOpenCount = 0;
// Not owned. The block must stay valid until the next VnEngineOpen has read it through
// DriverBlock.
const VnDevice *deviceBlockOverride = nullptr;
// Set while the engine modules' open functions have run and their close
// functions have not.
bool modulesOpen = false;

struct CoreModule
{
    VnUInt32 id;
    VnInt32 (*blockSize)();
    VnPluginObjectConstructor open;
    VnPluginObjectDestructor close;
};

// The order of the rows is the order of registration. Sizes are given as functions and are asked
// for only when RegisterCoreModules runs.
const CoreModule coreModules[] = {
    {vnIDERRORS, _vnErrorModuleGetBlockSize, _vnErrorModuleOpen, _vnErrorModuleClose},
    {vnIDVECTORMODULE, _vnVectorModuleGetBlockSize, _vnVectorModuleOpen, _vnVectorModuleClose},
    {vnIDCOLORS, _vnColorModuleGetBlockSize, _vnColorModuleOpen, _vnColorModuleClose},
    {vnIDMATRIXMODULE, _vnMatrixModuleGetBlockSize, _vnMatrixModuleOpen, _vnMatrixModuleClose},
    {vnIDFRAMEMODULE, _vnFrameModuleGetBlockSize, _vnFrameModuleOpen, _vnFrameModuleClose},
    {vnIDSTREAMS, _vnStreamModuleGetBlockSize, _vnStreamModuleOpen, _vnStreamModuleClose},
    {vnIDCAMERAMODULE, _vnCameraModuleGetBlockSize, _vnCameraModuleOpen, _vnCameraModuleClose},
    {vnIDIMAGEMODULE, _vnImageModuleGetBlockSize, _vnImageModuleOpen, _vnImageModuleClose},
    {vnIDRASTERMODULE, _vnRasterModuleGetBlockSize, _vnRasterModuleOpen, _vnRasterModuleClose},
    {vnIDTEXTUREMODULE, _vnTextureModuleGetBlockSize, _vnTextureModuleOpen, _vnTextureModuleClose},
    {vnIDPIPEMODULE, _vnPipelineModuleGetBlockSize, _vnPipelineModuleOpen, _vnPipelineModuleClose},
    {vnIDSTRINGS, _vnStringModuleGetBlockSize, _vnStringModuleOpen, _vnStringModuleClose},
    {vnIDIMMEDIATEMODULE, _vnIm3DModuleGetBlockSize, _vnIm3DModuleOpen, _vnIm3DModuleClose},
    {vnIDRESOURCES, _vnResourcesModuleGetBlockSize, _vnResourcesModuleOpen, _vnResourcesModuleClose},
};

const char kOnlySubSystem[] = "Only rendering sub system";

void RecordError(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

VnInt32 Request(VnInt32 request, void *out, void *in, VnInt32 number)
{
    return _vnEngineDeviceRequest(&vnInstance->dOpenDevice, request, out, in, number);
}

const VnDevice *DriverBlock() { return deviceBlockOverride ? deviceBlockOverride : _vnD3D9DeviceBlock(); }

bool RegisterCoreModules()
{
    // A negative offset means that the registry refused the block. Entries added before the
    // refusal stay in place here; VnEngineInit drops them by closing the registry.
    for (const CoreModule &m : coreModules)
        if (_vnPluginRegistryAddPlugin(&vnEngineTKList, m.blockSize(), m.id, m.open, m.close, nullptr) < 0)
            return false;
    return _vnD3D9RasterDriverAttach() != 0;
}

// Back to the static record: the base record survives, the heap record goes.
void ReturnToStaticRecord()
{
    // Does nothing when the static record is already current, so the static record can never reach
    // vnFree.
    VnEngineInstance *heap = vnInstance;
    if (heap == &staticInstance)
        return;
    // Copies the base record only. The module blocks behind it are lost with the heap record, so
    // the modules must have been closed before. The copy keeps the status, the memory table and
    // the driver block.
    staticInstance = *heap;
    // The copied list head still holds links into the heap record that is about to be freed, so it
    // starts again as an empty list.
    vnLinkListInitialize(&staticInstance.dirtyFrameList);
    ResetStandardFunctions(staticInstance);
    vnInstance = &staticInstance;
    // The free function is read from the static copy, and vnInstance has already moved, so nothing
    // reads the heap record once it is released.
    staticInstance.memoryFuncs.functions.vnFree(heap);
}
} // namespace

// The address is a constant, so the pointer is set before any dynamic initialisation runs. The
// record behind it is filled by MakeStaticRecord during that later step.
VnEngineInstance *vnInstance = &staticInstance;
// Both sizes start at that of the bare base record, which puts the first module block directly
// behind it.
VnPluginRegistry vnEngineTKList = {sizeof(VnEngineInstance), sizeof(VnEngineInstance), 0, nullptr, nullptr};

VnInt32 _vnEngineDeviceRequest(const VnDevice *device, VnInt32 request, void *out, void *in, VnInt32 number)
{
    // The driver is asked first, and any non-zero answer is final. Zero means refused or unknown,
    // and only then do the defaults below apply. A driver without subsystem support can therefore
    // return 0 and still appear as one subsystem with index 0.
    if (device && device->fpSystem)
    {
        const VnInt32 result = device->fpSystem(request, out, in, number);
        if (result)
            return result;
    }
    switch (request)
    {
    case vnDEVICEGETNUMSUBSYSTEMS: *static_cast<VnInt32 *>(out) = 1; return 1;
    // The single default subsystem has index 0. Any other index leaves the switch and ends as a
    // recorded error.
    case vnDEVICEGETSUBSYSTEMINFO:
        if (number != 0)
            break;
        vnInstance->stringFuncs.vnsprintf(static_cast<VnSubSystemInfo *>(out)->name,
                                          sizeof(VnSubSystemInfo::name), "%s", kOnlySubSystem);
        return 1;
    case vnDEVICEGETCURRENTSUBSYSTEM: *static_cast<VnInt32 *>(out) = 0; return 1;
    case vnDEVICESETSUBSYSTEM:
        if (number != 0)
            break;
        return 1;
    // Both are optional notifications, so a driver that ignores them does not cause an error.
    case vnDEVICEFINALIZESTART:
    case vnDEVICEINITIATESTOP: return 1;
    default: break;
    }
    // A failed driver request without a default, such as vnDEVICEOPEN, also lands here. Callers of
    // Request therefore return 0 without recording an error of their own.
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORDEVICEREQUEST, request));
    return 0;
}

void _vnEngineSetDeviceBlock(const VnDevice *device) { deviceBlockOverride = device; }

VnBool VnEngineInit(const VnMemoryFunctions *memFuncs, VnUInt32 initFlags, VnUInt32 resArenaSize)
{
    // Judged on the current record: while open that is the heap record, which
    // must stay current.
    if (!vnInstance)
        vnInstance = &staticInstance;
    if (vnInstance->engineStatus != vnENGINEINITIALSTATE)
        return 0;
    vnInstance = &staticInstance;

    // The two slots are set as a pair, since memory must go back through the partner of the
    // function that supplied it. They are chosen before the free-list module opens.
    if (initFlags & vnENGINEINITNOFREELISTS)
    {
        vnInstance->memoryFuncs.memoryAllocFreeList = _vnEngineMallocFreeListAlloc;
        vnInstance->memoryFuncs.memoryFreeFreeList = _vnEngineMallocFreeListFree;
        VnFreeListSetFlags(0);
    }
    else
    {
        vnInstance->memoryFuncs.memoryAllocFreeList = VnFreeListAlloc;
        vnInstance->memoryFuncs.memoryFreeFreeList = VnFreeListFree;
        VnFreeListSetFlags(1);
    }
    vnInstance->resArenaInitSize = resArenaSize;

    if (!_vnStringFunctionsInitialize())
        return 0;
    if (!_vnFreeListModuleOpen(memFuncs))
        return 0;
    if (!_vnFileFunctionsInitialize() || !_vnPluginRegistryOpen())
    {
        // From here on a failure undoes the finished steps in reverse order. The status is still
        // vnENGINEINITIALSTATE, so Init can be called again.
        _vnFreeListModuleClose();
        return 0;
    }
    vnLinkListInitialize(&vnInstance->dirtyFrameList);
    if (!RegisterCoreModules())
    {
        _vnPluginRegistryClose();
        _vnFreeListModuleClose();
        return 0;
    }
    // Set last, so that VnEngineOpen refuses to run after a partly completed Init.
    vnInstance->engineStatus = vnENGINEINITED;
    return 1;
}

VnBool VnEngineOpen(void *deviceParameter)
{
    if (!vnInstance)
        vnInstance = &staticInstance;
    if (vnInstance->engineStatus != vnENGINEINITED)
    {
        RecordError(_vnerror(vnERRORWRONGSTATE));
        return 0;
    }
    if (!deviceParameter)
    {
        RecordError(_vnerror(vnERRORNULLARG));
        return 0;
    }
    // The registry's total fixes the size of the record: the base plus the blocks registered so
    // far. The record does not grow afterwards.
    const size_t size = static_cast<size_t>(vnEngineTKList.sizeOfStruct);
    VnEngineInstance *heap = static_cast<VnEngineInstance *>(vnMalloc(size, vnMEMHINTGLOBAL));
    if (!heap)
    {
        RecordError(_vnerror(vnERRORMEMORY, size));
        return 0;
    }
    // The assignment that follows fills only the base part, so this is what makes the module
    // blocks start out as zeros.
    std::memset(static_cast<void *>(heap), 0, size);
    *heap = staticInstance;
    vnInstance = heap;
    // The dirty-frame list head lives in the record: point it at its new home.
    vnLinkListInitialize(&vnInstance->dirtyFrameList);

    // The first request goes to the driver's own block, because dOpenDevice is not filled yet.
    // Request reads dOpenDevice, so it works only after that answer, and the || keeps the open
    // request from being sent if the first one fails.
    const VnDevice *driver = DriverBlock();
    if (!_vnEngineDeviceRequest(driver, vnDEVICEGETENGINEBLOCK, &vnInstance->dOpenDevice, nullptr, 0) ||
        !Request(vnDEVICEOPEN, nullptr, deviceParameter, 0))
    {
        // The copied status is still vnENGINEINITED, so Open may be tried again.
        ReturnToStaticRecord();
        return 0;
    }
    // The answer is not checked. Entries that the driver leaves alone keep the ReturnFalse copied
    // from the static record.
    Request(vnDEVICESTANDARDS, vnInstance->stdFunc, nullptr, vnSTANDARDNUMOFSTANDARD);
    ++engineOpenCount;
    vnInstance->engineStatus = vnENGINEOPENED;
    return 1;
}

VnBool VnEngineStart()
{
    // Modules live in the heap record: starting needs an opened engine.
    if (engineOpenCount == 0 || vnInstance->engineStatus != vnENGINEOPENED)
    {
        RecordError(_vnerror(vnERRORWRONGSTATE));
        return 0;
    }
    if (!Request(vnDEVICESTART, nullptr, nullptr, 0))
        return 0;
    // Runs the open functions of the registered modules on the heap record. If that fails, the
    // device is stopped again and the status stays at vnENGINEOPENED.
    if (!_vnPluginRegistryInitObject(&vnEngineTKList, vnInstance))
    {
        Request(vnDEVICESTOP, nullptr, nullptr, 0);
        return 0;
    }
    modulesOpen = true;
    VnImageSetGamma(vnInstance->dOpenDevice.gammaCorrection);
    Request(vnDEVICEFINALIZESTART, nullptr, nullptr, 0);
    vnInstance->engineStatus = vnENGINESTARTED;
    return 1;
}

VnBool VnEngineStop()
{
    if (engineOpenCount == 0 || vnInstance->engineStatus != vnENGINESTARTED)
    {
        RecordError(_vnerror(vnERRORWRONGSTATE));
        return 0;
    }
    Request(vnDEVICEINITIATESTOP, nullptr, nullptr, 0);
    // If the driver refuses the stop request below, the status stays at vnENGINESTARTED and Stop
    // can be repeated. The flag then keeps the close functions from running a second time.
    if (modulesOpen)
    {
        _vnPluginRegistryDeInitObject(&vnEngineTKList, vnInstance);
        modulesOpen = false;
    }
    const VnInt32 result = Request(vnDEVICESTOP, nullptr, nullptr, 0);
    if (result)
        vnInstance->engineStatus = vnENGINEOPENED;
    return result;
}

VnBool VnEngineClose()
{
    if (engineOpenCount == 0 || vnInstance->engineStatus != vnENGINEOPENED)
    {
        RecordError(_vnerror(vnERRORWRONGSTATE));
        return 0;
    }
    // Must come before the return to the static record. If the driver refuses, the heap record
    // stays current and the engine remains open.
    if (!Request(vnDEVICECLOSE, nullptr, nullptr, 0))
        return 0;
    ReturnToStaticRecord();
    --engineOpenCount;
    // The static record has just received the heap record's vnENGINEOPENED, so the status is
    // corrected after the switch.
    vnInstance->engineStatus = vnENGINEINITED;
    return 1;
}

VnBool VnEngineTerm()
{
    // While the engine is open the current record is a heap block from the memory functions, so it
    // has to be closed first.
    if (engineOpenCount != 0)
        return 0;
    _vnPluginRegistryClose();
    _vnFreeListModuleClose();
    vnInstance->engineStatus = vnENGINEINITIALSTATE;
    return 1;
}

VnInt32 VnEngineGetOpenCount() { return engineOpenCount; }
VnUInt32 VnEngineGetVersion() { return vnENGINEVERSION; }
VnEngineState VnEngineGetState() { return vnInstance->engineStatus; }

// Call this before VnEngineOpen: an offset handed out later would lie behind the end of the record
// already allocated. A negative result means failure.
VnInt32 VnEngineRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor initCB,
                               VnPluginObjectDestructor termCB)
{
    return _vnPluginRegistryAddPlugin(&vnEngineTKList, size, pluginID, initCB, termCB, nullptr);
}

VnInt32 VnEngineGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&vnEngineTKList, pluginID); }

VnInt32 VnEngineGetNumSubSystems()
{
    VnInt32 n = 0;
    return Request(vnDEVICEGETNUMSUBSYSTEMS, &n, nullptr, 0) ? n : 0;
}

VnSubSystemInfo *VnEngineGetSubSystemInfo(VnSubSystemInfo *info, VnInt32 index)
{
    if (!info)
    {
        RecordError(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    if (!Request(vnDEVICEGETSUBSYSTEMINFO, info, nullptr, index))
        return nullptr;
    // A driver may fill all 80 bytes of the name, so index 79 is forced to the terminator.
    info->name[sizeof(info->name) - 1] = '\0';
    return info;
}

VnBool VnEngineSetSubSystem(VnInt32 index) { return Request(vnDEVICESETSUBSYSTEM, nullptr, nullptr, index) ? 1 : 0; }

VnInt32 VnEngineGetNumVideoModes()
{
    VnInt32 n = 0;
    // Failure is -1 here, which keeps it apart from a driver that reports 0 modes.
    // VnEngineGetNumSubSystems answers 0 on failure instead.
    return Request(vnDEVICEGETNUMMODES, &n, nullptr, 0) ? n : -1;
}

VnVideoMode *VnEngineGetVideoModeInfo(VnVideoMode *mode, VnInt32 index)
{
    if (!mode)
    {
        RecordError(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    return Request(vnDEVICEGETMODEINFO, mode, nullptr, index) ? mode : nullptr;
}

VnBool VnEngineSetVideoMode(VnInt32 index) { return Request(vnDEVICEUSEMODE, nullptr, nullptr, index) ? 1 : 0; }

VnInt32 VnEngineGetTextureMemorySize()
{
    VnInt32 n = 0;
    return Request(vnDEVICEGETTEXMEMSIZE, &n, nullptr, 0) ? n : -1;
}

VnInt32 VnEngineGetMaxTextureSize()
{
    VnInt32 n = 0;
    return Request(vnDEVICEGETMAXTEXTURESIZE, &n, nullptr, 0) ? n : -1;
}

// The focus state travels in the request's number argument.
VnBool VnEngineSetFocus(VnBool gained) { return Request(vnDEVICEFOCUS, nullptr, nullptr, gained) ? 1 : 0; }
