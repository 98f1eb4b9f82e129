// Placeholder for the texture module until its code lands: no data block; open
// and close only count. Delete this file when the module provides
// _vnTextureModuleGetBlockSize, _vnTextureModuleOpen and _vnTextureModuleClose itself.
#include "vnsdk/src/bamodules.h"

namespace
{
VnInt32 openCount = 0;
} // namespace

VnInt32 _vnTextureModuleGetBlockSize() { return 0; }

void *_vnTextureModuleOpen(void *instance, VnInt32, VnInt32)
{
    ++openCount;
    return instance;
}

void *_vnTextureModuleClose(void *instance, VnInt32, VnInt32)
{
    --openCount;
    return instance;
}
