// The colour module has no data: it only counts its opens.
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/bamodules.h"

namespace
{
VnInt32 moduleOpenCount = 0;
} // namespace

VnInt32 _vnColorModuleGetBlockSize() { return 0; }

void *_vnColorModuleOpen(void *instance, VnInt32, VnInt32)
{
    ++moduleOpenCount;
    return instance;
}

void *_vnColorModuleClose(void *instance, VnInt32, VnInt32)
{
    if (moduleOpenCount > 0)
        --moduleOpenCount;
    return instance;
}

VnInt32 _vnColorModuleGetOpenCount() { return moduleOpenCount; }
