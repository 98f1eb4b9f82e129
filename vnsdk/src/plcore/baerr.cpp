// The error slot lives in the error module's block of the engine instance
// while the module is open (engine started). Before Start and after Stop the
// instance is the static base record, which has no module blocks, so errors
// of those phases go to a process-wide fallback slot.
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/bamodules.h"

#include "vnsdk/src/badevice.h"

namespace
{
constexpr VnError kEmpty = {0, vnERRORCORE};

VnError fallbackSlot = kEmpty;
VnInt32 errorModuleOffset = -1;
VnInt32 errorModuleOpenCount = 0;

VnError *ActiveSlot()
{
    if (errorModuleOpenCount > 0 && errorModuleOffset >= 0 && vnInstance)
        return VnEngineGetModuleData<VnError>(errorModuleOffset);
    return &fallbackSlot;
}

bool IsEmpty(const VnError *slot)
{
    return slot->pluginID == kEmpty.pluginID && slot->errorCode == kEmpty.errorCode;
}
} // namespace

VnInt32 _vnerror(VnInt32 code, ...) { return code; }

VnError *VnErrorSet(VnError *error)
{
    VnError *slot = ActiveSlot();
    if (!IsEmpty(slot))
        return error;
    slot->errorCode = error->errorCode;
    slot->pluginID = (error->errorCode & vnERRORCORE) ? 0 : error->pluginID;
    return error;
}

VnError *VnErrorGet(VnError *out)
{
    VnError *slot = ActiveSlot();
    *out = *slot;
    *slot = kEmpty;
    return out;
}

void _vnErrorRecord(VnInt32 pluginId, VnInt32 code)
{
    VnError e = {pluginId, code};
    VnErrorSet(&e);
}

VnInt32 _vnErrorModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnError)); }

void *_vnErrorModuleOpen(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    errorModuleOffset = offset;
    VnError *slot = reinterpret_cast<VnError *>(static_cast<VnUInt8 *>(instance) + offset);
    *slot = kEmpty;
    ++errorModuleOpenCount;
    return instance;
}

void *_vnErrorModuleClose(void *instance, VnInt32 /*offset*/, VnInt32 /*size*/)
{
    if (errorModuleOpenCount > 0)
        --errorModuleOpenCount;
    return instance;
}

VnInt32 _vnErrorModuleGetOpenCount() { return errorModuleOpenCount; }
