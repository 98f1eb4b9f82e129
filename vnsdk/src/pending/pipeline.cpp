// Placeholder for the pipeline module until its code lands: no data block; open
// and close only count. Delete this file when the module provides
// _vnPipelineModuleGetBlockSize, _vnPipelineModuleOpen and _vnPipelineModuleClose itself.
#include "vnsdk/src/bamodules.h"

namespace
{
VnInt32 openCount = 0;
} // namespace

VnInt32 _vnPipelineModuleGetBlockSize() { return 0; }

void *_vnPipelineModuleOpen(void *instance, VnInt32, VnInt32)
{
    ++openCount;
    return instance;
}

void *_vnPipelineModuleClose(void *instance, VnInt32, VnInt32)
{
    --openCount;
    return instance;
}
