// Plug-in registries.
#include "vnsdk/src/plcore/batkreg.h"

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Gates registration and the close. While it is set, entryList owns the entry records; the
// registries belong to their callers, and only pointers to them are kept here.
bool moduleOpen = false;
VnFreeList *entryList = nullptr;
// Every registry that received an entry, so that the close can return each to
// its core size.
VnPluginRegistry **registries = nullptr;
VnInt32 numRegistries = 0;

// The defaults return a non-null object, which _vnPluginRegistryInitObject takes as success. Their
// addresses also mark entries without a callback, so the object loops can pass over them.
void *DefaultObjectCB(void *object, VnInt32, VnInt32) { return object; }
void *DefaultCopyCB(void *dst, const void *, VnInt32, VnInt32) { return dst; }

// Rounds up to the block alignment, which must be a power of two for the mask to work. With 8, 13
// becomes 16 and 16 stays 16.
VnInt32 RoundBlock(VnInt32 v) { return (v + vnPLUGINBLOCKALIGN - 1) & ~(vnPLUGINBLOCKALIGN - 1); }

// Keeps each registry in the array once, however many plug-ins it receives.
bool Remember(VnPluginRegistry *reg)
{
    for (VnInt32 i = 0; i < numRegistries; ++i)
        if (registries[i] == reg)
            return true;
    // The result goes to a separate pointer so that a failed growth leaves the old array and its
    // count in use.
    void *grown = vnRealloc(registries, sizeof(*registries) * (numRegistries + 1), 0x1040000);
    if (!grown)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(*registries) * (numRegistries + 1)));
        return false;
    }
    registries = static_cast<VnPluginRegistry **>(grown);
    registries[numRegistries++] = reg;
    return true;
}
} // namespace

VnPluginRegEntry *_vnPluginRegistryFindEntry(const VnPluginRegistry *reg, VnUInt32 pluginID)
{
    for (VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
        if (e->pluginID == pluginID)
            return e;
    return nullptr;
}

VnInt32 _vnPluginRegistryOpen()
{
    // Opens are not counted: a repeated open changes nothing, and a single close shuts the module.
    if (moduleOpen)
        return 1;
    entryList = VnFreeListCreate(sizeof(VnPluginRegEntry), 64, 4, vnMEMHINTGLOBAL);
    if (!entryList)
        return 0;
    registries = nullptr;
    numRegistries = 0;
    moduleOpen = true;
    return 1;
}

VnInt32 _vnPluginRegistryClose()
{
    if (!moduleOpen)
        return 1;
    for (VnInt32 i = 0; i < numRegistries; ++i)
    {
        VnPluginRegistry *reg = registries[i];
        VnPluginRegEntry *e = reg->firstRegEntry;
        while (e)
        {
            // Read before the free, since the record must not be used afterwards.
            VnPluginRegEntry *next = e->nextRegEntry;
            vnFreeListFree(entryList, e);
            e = next;
        }
        reg->firstRegEntry = reg->lastRegEntry = nullptr;
        // Offsets start again behind the core after a reopen, so those handed out earlier no
        // longer hold. The size limit is kept.
        reg->sizeOfStruct = reg->origSizeOfStruct;
    }
    vnFree(registries);
    registries = nullptr;
    numRegistries = 0;
    // Only now, when the loop has handed back the entries that the registries held.
    VnFreeListDestroy(entryList);
    entryList = nullptr;
    moduleOpen = false;
    return 1;
}

VnBool _vnPluginRegistryIsOpen() { return moduleOpen; }

VnInt32 _vnPluginRegistryAddPlugin(VnPluginRegistry *reg, VnInt32 size, VnUInt32 pluginID,
                                   VnPluginObjectConstructor constructCB, VnPluginObjectDestructor destructCB,
                                   VnPluginObjectCopy copyCB)
{
    // Failures answer -1, as 0 or more is an offset. A size of 0 is accepted and gives an entry
    // with callbacks but no data.
    if (!moduleOpen || !reg || size < 0)
        return -1;
    // Adding a block changes the object size, and an object allocated at the old size would have
    // no room for it.
    if (VnEngineGetOpenCount() > 0)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORPLUGINREGISTER));
        return -1;
    }
    // A duplicate id records an error yet returns the existing offset; the first registration's
    // size and callbacks stay as they are.
    if (VnPluginRegEntry *existing = _vnPluginRegistryFindEntry(reg, pluginID))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORPLUGINREGISTER));
        return existing->offset;
    }
    // With 8-byte alignment, an object of 20 bytes and a request for 10 give offset 24 and a new
    // size of 24 + 16 = 40.
    const VnInt64 offset = RoundBlock(reg->sizeOfStruct);
    const VnInt64 newSize = offset + RoundBlock(size);
    if (newSize > 0x7FFFFFFF || (reg->maxSizeOfStruct && newSize > reg->maxSizeOfStruct))
        return -1;
    // Done before the entry is linked, so that a registry holding entries is always known to the
    // close. If the allocation below fails, the registry is remembered but unchanged.
    if (!Remember(reg))
        return -1;
    VnPluginRegEntry *e = static_cast<VnPluginRegEntry *>(vnFreeListAlloc(entryList, vnMEMHINTGLOBAL));
    if (!e)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnPluginRegEntry)));
        return -1;
    }
    // Zeroing leaves the stream, always and rights callbacks null, which the chunk code tests for,
    // and ends the list at this entry.
    std::memset(e, 0, sizeof(*e));
    e->offset = static_cast<VnInt32>(offset);
    e->size = size;
    e->pluginID = pluginID;
    e->constructCB = constructCB ? constructCB : DefaultObjectCB;
    e->destructCB = destructCB ? destructCB : DefaultObjectCB;
    e->copyCB = copyCB ? copyCB : DefaultCopyCB;
    e->parentRegistry = reg;
    // Appending at the tail makes registration order the order of construction, copying and
    // writing.
    e->prevRegEntry = reg->lastRegEntry;
    if (reg->lastRegEntry)
        reg->lastRegEntry->nextRegEntry = e;
    else
        reg->firstRegEntry = e;
    reg->lastRegEntry = e;
    reg->sizeOfStruct = static_cast<VnInt32>(newSize);
    return e->offset;
}

VnInt32 _vnPluginRegistryGetPluginOffset(const VnPluginRegistry *reg, VnUInt32 pluginID)
{
    const VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, pluginID);
    return e ? e->offset : -1;
}

const VnPluginRegistry *_vnPluginRegistryInitObject(const VnPluginRegistry *reg, void *object)
{
    for (VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
    {
        // Most entries have no constructor: the default is not called.
        if (e->constructCB == DefaultObjectCB || e->constructCB(object, e->offset, e->size))
            continue;
        // Undoes the blocks already built, newest first. If the third of three constructors fails,
        // the second block is destroyed, then the first; the failed one is not.
        for (VnPluginRegEntry *u = e->prevRegEntry; u; u = u->prevRegEntry)
            u->destructCB(object, u->offset, u->size);
        return nullptr;
    }
    return reg;
}

const VnPluginRegistry *_vnPluginRegistryDeInitObject(const VnPluginRegistry *reg, void *object)
{
    // Runs backwards, so a block is destroyed before those registered ahead of it. The
    // destructors' results are ignored.
    for (VnPluginRegEntry *e = reg->lastRegEntry; e; e = e->prevRegEntry)
        if (e->destructCB != DefaultObjectCB)
            e->destructCB(object, e->offset, e->size);
    return reg;
}

const VnPluginRegistry *_vnPluginRegistryCopyObject(const VnPluginRegistry *reg, void *dstObject,
                                                    const void *srcObject)
{
    for (VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
        e->copyCB(dstObject, srcObject, e->offset, e->size);
    return reg;
}

VnInt32 _vnPluginRegistryAddPluginStream(VnPluginRegistry *reg, VnUInt32 pluginID,
                                         VnPluginDataChunkReadCallBack readCB,
                                         VnPluginDataChunkWriteCallBack writeCB,
                                         VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    // The plug-in must have been added first; otherwise the answer is -1. A later call replaces
    // all three callbacks, and null clears one.
    VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, pluginID);
    if (!e)
        return -1;
    e->readCB = readCB;
    e->writeCB = writeCB;
    e->getSizeCB = getSizeCB;
    return e->offset;
}

VnInt32 _vnPluginRegistryAddPluginStreamAlwaysCallBack(VnPluginRegistry *reg, VnUInt32 pluginID,
                                                       VnPluginDataChunkAlwaysCallBack alwaysCB)
{
    VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, pluginID);
    if (!e)
        return -1;
    e->alwaysCB = alwaysCB;
    return e->offset;
}

VnInt32 _vnPluginRegistryAddPluginStreamRightsCallBack(VnPluginRegistry *reg, VnUInt32 pluginID,
                                                       VnPluginDataChunkRightsCallBack rightsCB)
{
    VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, pluginID);
    if (!e)
        return -1;
    // Consulted by _vnPluginRegistryInvokeRights; the chunk reader and writer do not look at it.
    e->rightsCB = rightsCB;
    return e->offset;
}
