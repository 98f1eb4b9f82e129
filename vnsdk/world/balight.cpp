// Lights: the light module and its free list, creation, colour, radius and
// cone angle.
#include "vnsdk/world/balight.h"

#include <cmath>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Creates, destroys and edits lights whose memory comes from a free list kept in the engine
// instance. Registration hands Open and Close to the engine; until Open has built the list,
// VpLightCreate records an error and returns null. A new light is zeroed, given its defaults and
// then passed to the plug-in constructors of lightTKList. VpLightDestroy and Close share Release,
// so both take a light down in the same order.
constexpr VnUInt32 kListHint = 0x40012;
constexpr VnUInt32 kLightHint = 0x30012;

VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;

VpLightGlobals *Block(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpLightGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}

VnFreeList *FreeList() { return openCount > 0 ? Block(vnInstance, moduleOffset)->lightFreeList : nullptr; }

// The sync callback of a new light: it does no work and hands the object back.
VnObjectHasFrame *DefaultSync(VnObjectHasFrame *object) { return object; }

// What every destroyed light goes through, also those left at close.
void Release(VpLight *light)
{
    // Plug-in destructors run while the light is still attached to its frame. The entry itself is
    // not freed here, because Close calls this while walking the list.
    _vnPluginRegistryDeInitObject(&lightTKList, light);
    _vnObjectHasFrameReleaseFrame(light);
}

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpLightGlobals *g = Block(instance, offset);
    // Entries get the size the registry holds at this moment, and VpLightCreate clears
    // sizeOfStruct bytes of one, so the registry must not grow once the list exists.
    g->lightFreeList = VnFreeListCreateAndPreallocate(lightTKList.sizeOfStruct, 32, 4, 1, nullptr, kListHint);
    if (!g->lightFreeList)
        return nullptr;
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpLightGlobals *g = Block(instance, offset);
    if (g->lightFreeList)
    {
        // Lights still in use live in the list's memory, so they are released before the list is
        // destroyed.
        VnFreeListForAllUsed(g->lightFreeList, [](void *entry, void *) { Release(static_cast<VpLight *>(entry)); },
                             nullptr);
        VnFreeListDestroy(g->lightFreeList);
    }
    g->lightFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// The comparison is exact and ignores alpha: (0.5, 0.5, 0.5) is grey, (0.5, 0.5, 0.4) is not.
bool IsGrey(const VnRGBAReal &c) { return c.red == c.green && c.red == c.blue; }
} // namespace

VnPluginRegistry lightTKList = {sizeof(VpLight), sizeof(VpLight), 0, nullptr, nullptr};

VnBool _vpLightModuleRegister()
{
    return VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpLightGlobals)), vpIDLIGHTMODULE, Open, Close) >=
           0;
}

VnInt32 _vpLightModuleGetOpenCount() { return openCount; }

VpLight *VpLightCreate(VnUInt8 type)
{
    VnFreeList *list = FreeList();
    if (!list)
    {
        _vpErrorRecord(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *light = static_cast<VpLight *>(vnFreeListAlloc(list, kLightHint));
    if (!light)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, lightTKList.sizeOfStruct));
        return nullptr;
    }
    std::memset(static_cast<void *>(light), 0, static_cast<size_t>(lightTKList.sizeOfStruct));
    light->object.object.type = vpLIGHT;
    light->object.object.subType = type;
    light->object.object.flags = vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD;
    vnLLLinkInitialize(&light->object.lFrame);
    light->object.sync = DefaultSync;
    light->color = {1.0f, 1.0f, 1.0f, 1.0f};
    // White is grey: the flag follows the colour from the start.
    light->object.object.privateFlags = vpLIGHTPRIVATENOCHROMA;
    vnLinkListInitialize(&light->WorldSectorsInLight);
    vnLLLinkInitialize(&light->inWorld);
    // One behind the engine's counter, so a new light does not carry the current value.
    light->lightFrame = static_cast<VnUInt16>(vnInstance->lightFrame - 1);
    if (!_vnPluginRegistryInitObject(&lightTKList, light))
    {
        vnFreeListFree(list, light);
        return nullptr;
    }
    return light;
}

VnBool VpLightDestroy(VpLight *light)
{
    Release(light);
    vnFreeListFree(FreeList(), light);
    return 1;
}

VpLight *VpLightSetRadius(VpLight *light, VnReal radius)
{
    // Stored before the frame is told, so work done on that update reads the new radius. A light
    // without a frame just keeps the value.
    light->radius = radius;
    if (VnFrame *frame = VpLightGetFrame(light))
        VnFrameUpdateObjects(frame);
    return light;
}

VpLight *VpLightSetColor(VpLight *light, const VnRGBAReal *color)
{
    light->color = *color;
    if (IsGrey(*color))
        light->object.object.privateFlags |= vpLIGHTPRIVATENOCHROMA;
    else
        light->object.object.privateFlags &= static_cast<VnUInt8>(~vpLIGHTPRIVATENOCHROMA);
    return light;
}

VnReal VpLightGetConeAngle(const VpLight *light)
{
    // The light stores the negated cosine: -0.5 gives 0.5 and an angle of about 1.047. The zero of
    // a new light gives pi/2. Rounding can push the cosine just past 1 or -1, where acos would
    // return NaN, hence the two limits.
    const VnReal cosine = -light->minusCosAngle;
    if (cosine >= 1.0f)
        return 0.0f;
    if (cosine <= -1.0f)
        return 3.1415927f;
    return std::acos(cosine);
}

VnInt32 VpLightRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&lightTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VpLightRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&lightTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VpLightGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&lightTKList, pluginID); }
