// Placeholder for the immediate-mode 3D module until its code lands: no data block; open
// and close only count. Delete this file when the module provides
// _vnIm3DModuleGetBlockSize, _vnIm3DModuleOpen and _vnIm3DModuleClose itself.
#include "vnsdk/src/bamodules.h"

namespace
{
VnInt32 openCount = 0;
} // namespace

VnInt32 _vnIm3DModuleGetBlockSize() { return 0; }

void *_vnIm3DModuleOpen(void *instance, VnInt32, VnInt32)
{
    ++openCount;
    return instance;
}

void *_vnIm3DModuleClose(void *instance, VnInt32, VnInt32)
{
    --openCount;
    return instance;
}
