// Rasters: records from the raster free list, the raster registry, locking,
// sub-rasters and the raster context stack. The driver's standard functions
// do everything that touches the device.
#include "vnsdk/src/baraster.h"

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/baresour.h"

namespace
{
// Hands out raster records and forwards work on them to the driver, keeping here just the record
// fields and the context stack. A new raster gets its core values first, is then shown to the
// driver, and receives its extension blocks last; destruction runs those steps backwards. Push and
// pop tell the driver about a new context as well as moving the stack index, and a successful
// clear returns the raster on top. The shared state is one module block found through the offset
// saved at open, so the module has to be open before rasters are made or contexts change.
constexpr VnUInt32 kRasterHint = 0x30407;
constexpr VnUInt32 kRasterListHint = 0x40407;

// The module's block in the engine instance. The bottom raster lives in its
// own allocation of the registry's full record size, so that driver code which
// reads a context's extension never reads past a core-only record.
struct RasterModule
{
    // Slot 0 holds the bottom raster and contextIndex names the top slot, so the index runs from 0
    // to 9. Slots above it keep old pointers after a pop and must not be read.
    VnRaster *contextStack[vnRASTERCONTEXTSTACKSIZE];
    VnInt32 contextIndex;
    VnRaster *bottomRaster;
    // Null marks a list that was not made or is already destroyed; close tests it before
    // destroying.
    VnFreeList *rasterFreeList;
    VnFreeList freeListRecord;
};

// Module() turns this offset into the block's address, so open stores it before its first use of
// that function.
VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;

RasterModule *Module() { return VnEngineGetModuleData<RasterModule>(moduleOffset); }

// What target, source and number mean changes with the id. A lock passes the address of a result
// pointer as target and the raster as source, while a sub-raster call passes the child as target
// and the parent as source. Callers that test the result take zero as failure.
VnInt32 Standard(VnInt32 id, void *target, void *source, VnInt32 number)
{
    return VnEngineStandardCall(id, target, source, number);
}

// Clears the core record alone; extension bytes behind it are left to the plugin constructors. The
// raster starts as its own parent, which is how a top-level raster is told from a sub-raster.
void InitCore(VnRaster *raster, VnInt32 width, VnInt32 height, VnInt32 depth)
{
    std::memset(raster, 0, sizeof(VnRaster));
    raster->parent = raster;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
}
} // namespace

// Starts with the core record and no extensions. Module open reads sizeOfStruct to size both the
// bottom raster and the free list records, so extensions have to be registered before then.
VnPluginRegistry vnRasterTKList = {sizeof(VnRaster), sizeof(VnRaster), 0, nullptr, nullptr};

VnInt32 VnRasterRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&vnRasterTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VnRasterGetPluginOffset(VnUInt32 pluginID)
{
    return _vnPluginRegistryGetPluginOffset(&vnRasterTKList, pluginID);
}

void VnRasterGetOffset(const VnRaster *raster, VnInt16 *x, VnInt16 *y)
{
    *x = raster->offsetX;
    *y = raster->offsetY;
}

// ---- Creation ------------------------------------------------------------------

VnRaster *VnRasterCreate(VnInt32 width, VnInt32 height, VnInt32 depth, VnInt32 flags)
{
    RasterModule *module = Module();
    VnRaster *raster = static_cast<VnRaster *>(vnFreeListAlloc(module->rasterFreeList, kRasterHint));
    if (!raster)
        return nullptr;
    InitCore(raster, width, height, depth);
    // The driver gets the record before any extension is constructed, so a refusal needs no plugin
    // teardown and the record goes straight back to the free list.
    if (!Standard(vnSTANDARDRASTERCREATE, nullptr, raster, flags))
    {
        vnFreeListFree(module->rasterFreeList, raster);
        return nullptr;
    }
    _vnPluginRegistryInitObject(&vnRasterTKList, raster);
    return raster;
}

// Extensions are torn down while the driver's side of the raster still exists, and the record is
// returned last because both earlier steps are given it. The driver's answer is not consulted.
VnBool VnRasterDestroy(VnRaster *raster)
{
    _vnPluginRegistryDeInitObject(&vnRasterTKList, raster);
    Standard(vnSTANDARDRASTERDESTROY, nullptr, raster, 0);
    vnFreeListFree(Module()->rasterFreeList, raster);
    return 1;
}

// Turns an existing raster into a window on part of another; it must carry vnRASTERDONTALLOCATE.
// Offsets add up along the chain: a parent at x offset 16 and a rect at x 8 give 24, measured in
// the top-level raster. The sum is narrowed to 16 bits, so it has to fit.
VnRaster *VnRasterSubRaster(VnRaster *raster, VnRaster *parent, const VnRect *rect)
{
    if (!(raster->flags & vnRASTERDONTALLOCATE))
        return nullptr;
    raster->width = rect->w;
    raster->height = rect->h;
    raster->offsetX = static_cast<VnInt16>(parent->offsetX + rect->x);
    raster->offsetY = static_cast<VnInt16>(parent->offsetY + rect->y);
    // The driver is called with the new size and offsets in place. If it refuses, those fields
    // keep their new values and parent is unchanged.
    if (!Standard(vnSTANDARDRASTERSUBRASTER, raster, parent, 0))
        return nullptr;
    // Taking the parent's own parent links straight to the top-level raster, even when the parent
    // is itself a sub-raster.
    raster->parent = parent->parent;
    return raster;
}

// ---- Pixels ----------------------------------------------------------------------

VnUInt8 *VnRasterLock(VnRaster *raster, VnUInt8 level, VnInt32 lockMode)
{
    VnUInt8 *pixels = nullptr;
    // The level sits above the low byte and the mode inside it: level 2 with vnRASTERLOCKWRITE
    // gives 0x201. A mode of 0x100 or more would change the level.
    if (!Standard(vnSTANDARDRASTERLOCK, &pixels, raster, (static_cast<VnInt32>(level) << 8) + lockMode))
        return nullptr;
    return pixels;
}

VnRaster *VnRasterUnlock(VnRaster *raster)
{
    Standard(vnSTANDARDRASTERUNLOCK, nullptr, raster, 0);
    return raster;
}

VnUInt8 *VnRasterLockPalette(VnRaster *raster, VnInt32 lockMode)
{
    VnUInt8 *palette = nullptr;
    if (!Standard(vnSTANDARDRASTERLOCKPALETTE, &palette, raster, lockMode))
        return nullptr;
    return palette;
}

VnRaster *VnRasterUnlockPalette(VnRaster *raster)
{
    Standard(vnSTANDARDRASTERUNLOCKPALETTE, nullptr, raster, 0);
    // Both palette lock flags are dropped whatever the driver answered.
    raster->privateFlags &= static_cast<VnUInt8>(~(vnRASTERPALETTELOCKED | vnRASTERPALETTELOCKEDWRITE));
    return raster;
}

VnInt32 VnRasterGetNumLevels(VnRaster *raster)
{
    // The format byte holds the creation flags shifted right by 8, so the mipmap flag 0x8000 is
    // tested as 0x80. Without it there is one level and no driver call; -1 reports a driver
    // failure and must not be used as a count.
    if (!(raster->format & (vnRASTERFORMATMIPMAP >> 8)))
        return 1;
    VnInt32 count = 0;
    if (!Standard(vnSTANDARDRASTERGETMIPLEVELS, &count, raster, 0))
        return -1;
    return count;
}

// ---- Drawing and contexts ------------------------------------------------------------

VnRaster *VnRasterRender(VnRaster *raster, VnInt32 x, VnInt32 y)
{
    // The driver call has a single source pointer, so both coordinates travel in a local array
    // that lives only for the call.
    VnInt32 position[2] = {x, y};
    Standard(vnSTANDARDRASTERRENDER, raster, position, 0);
    return raster;
}

VnRaster *VnRasterRenderScaled(VnRaster *raster, const VnRect *rect)
{
    Standard(vnSTANDARDRASTERRENDERSCALED, raster, const_cast<VnRect *>(rect), 0);
    return raster;
}

VnRaster *VnRasterRenderFast(VnRaster *raster, VnInt32 x, VnInt32 y)
{
    VnInt32 position[2] = {x, y};
    Standard(vnSTANDARDRASTERRENDERFAST, raster, position, 0);
    return raster;
}

VnRaster *VnRasterClear(VnInt32 pixelValue)
{
    if (!Standard(vnSTANDARDRASTERCLEAR, nullptr, nullptr, pixelValue))
        return nullptr;
    return VnRasterGetCurrentContext();
}

VnRaster *VnRasterClearRect(const VnRect *rect, VnInt32 pixelValue)
{
    if (!Standard(vnSTANDARDRASTERCLEARRECT, nullptr, const_cast<VnRect *>(rect), pixelValue))
        return nullptr;
    return VnRasterGetCurrentContext();
}

VnRaster *VnRasterGetCurrentContext()
{
    const RasterModule *module = Module();
    return module->contextStack[module->contextIndex];
}

VnRaster *VnRasterPushContext(VnRaster *raster)
{
    RasterModule *module = Module();
    // The stack is fixed: a push beyond it is refused instead of overrunning.
    if (module->contextIndex + 1 >= vnRASTERCONTEXTSTACKSIZE)
    {
        _vnErrorRecord(vnIDCORE, vnERRORARGRANGE);
        return nullptr;
    }
    // The driver switches first, so a refusal leaves the stack and its index as they were.
    if (!Standard(vnSTANDARDSETRASTERCONTEXT, nullptr, raster, 0))
        return nullptr;
    module->contextStack[++module->contextIndex] = raster;
    return raster;
}

VnRaster *VnRasterPopContext()
{
    RasterModule *module = Module();
    // The bottom entry stays: popping it would leave no current context.
    if (module->contextIndex <= 0)
    {
        _vnErrorRecord(vnIDCORE, vnERRORARGRANGE);
        return nullptr;
    }
    // The index drops before the driver call so that the entry beneath is the one handed over. The
    // result is the raster taken off, not the new current one.
    VnRaster *popped = module->contextStack[module->contextIndex--];
    if (!Standard(vnSTANDARDSETRASTERCONTEXT, nullptr, module->contextStack[module->contextIndex], 0))
        return nullptr;
    return popped;
}

VnRaster *VnRasterShowRaster(VnRaster *raster, void *window, VnUInt32 flags)
{
    // This runs before the driver is asked, so the resource arena moves on a frame even when the
    // show fails.
    _vnResourcesNextFrame();
    if (!Standard(vnSTANDARDRASTERSHOWRASTER, raster, window, static_cast<VnInt32>(flags)))
        return nullptr;
    return raster;
}

// ---- Module ----------------------------------------------------------------------

VnInt32 _vnRasterModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(RasterModule)); }

void *_vnRasterModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    moduleOffset = offset;
    RasterModule *module = Module();
    std::memset(module, 0, sizeof(RasterModule));
    const size_t recordSize = static_cast<size_t>(vnRasterTKList.sizeOfStruct);
    module->bottomRaster = static_cast<VnRaster *>(vnCalloc(1, recordSize, kRasterListHint));
    if (!module->bottomRaster)
        return nullptr;
    InitCore(module->bottomRaster, 0, 0, 0);
    module->bottomRaster->flags = vnRASTERDONTALLOCATE;
    _vnPluginRegistryInitObject(&vnRasterTKList, module->bottomRaster);
    module->contextStack[0] = module->bottomRaster;
    module->contextIndex = 0;
    module->rasterFreeList = _vnFreeListCreateAndPreallocate(vnRasterTKList.sizeOfStruct, 128, 4, 1,
                                                             &module->freeListRecord, kRasterListHint);
    // Undoes the bottom raster, the one thing built so far, and clears its pointer so that a later
    // close would not free it again.
    if (!module->rasterFreeList)
    {
        _vnPluginRegistryDeInitObject(&vnRasterTKList, module->bottomRaster);
        vnFree(module->bottomRaster);
        module->bottomRaster = nullptr;
        return nullptr;
    }
    ++openCount;
    return instance;
}

void *_vnRasterModuleClose(void *instance, VnInt32, VnInt32)
{
    RasterModule *module = Module();
    // The stack's rasters (the bottom one and any still pushed) are freed
    // below: neither the stack nor the driver's copy may name them afterwards.
    Standard(vnSTANDARDSETRASTERCONTEXT, nullptr, nullptr, 0);
    std::memset(module->contextStack, 0, sizeof(module->contextStack));
    module->contextIndex = 0;
    if (module->rasterFreeList)
    {
        VnFreeListDestroy(module->rasterFreeList);
        module->rasterFreeList = nullptr;
    }
    if (module->bottomRaster)
    {
        // The bottom raster has its own allocation, so it goes through vnFree and not through the
        // free list.
        _vnPluginRegistryDeInitObject(&vnRasterTKList, module->bottomRaster);
        vnFree(module->bottomRaster);
        module->bottomRaster = nullptr;
    }
    --openCount;
    return instance;
}

VnInt32 _vnRasterModuleGetOpenCount() { return openCount; }
