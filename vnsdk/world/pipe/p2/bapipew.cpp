// The world's default pipelines and the slots that hold them.
#include "vnsdk/world/pipe/p2/bapipew.h"

#include "vnsdk/src/plcore/bastubs.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

namespace
{
// Keeps, for atomics and for world sectors, the pipeline in use beside the one the module made
// itself. Passing null as a default copies the own pointer at that moment, so the own slot has to
// be filled first. Creation makes the atomic pipeline before the sector one and stops at the first
// failure.
VxPipeline *currentAtomic = nullptr;
VxPipeline *currentSector = nullptr;
VxPipeline *ownAtomic = nullptr;
VxPipeline *ownSector = nullptr;
} // namespace

void VpAtomicSetDefaultPipeline(VxPipeline *pipeline)
{
    currentAtomic = pipeline ? pipeline : ownAtomic;
}
VxPipeline *VpAtomicGetDefaultPipeline()
{
    return currentAtomic;
}
void VpWorldSetDefaultSectorPipeline(VxPipeline *pipeline)
{
    currentSector = pipeline ? pipeline : ownSector;
}
VxPipeline *VpWorldGetDefaultSectorPipeline()
{
    return currentSector;
}

VxPipeline *_vpAtomicGetOwnPipeline()
{
    return ownAtomic;
}
void _vpAtomicSetOwnPipeline(VxPipeline *pipeline)
{
    // The current default is not touched: it keeps an earlier own pointer until the default is set
    // again.
    ownAtomic = pipeline;
}
VxPipeline *_vpWorldGetOwnSectorPipeline()
{
    return ownSector;
}
void _vpWorldSetOwnSectorPipeline(VxPipeline *pipeline)
{
    ownSector = pipeline;
}

VnBool _vpWorldCreateDefaultPipelines()
{
    // The platform hooks around creation have no work on this platform.
    if (ReturnTrue0<VnBool>() && _vpD3D9CreateDefaultAtomicPipeline() &&
        _vpD3D9CreateDefaultWorldSectorPipeline())
        return 1;
    // Also reached when only the first creation was tried, so both destroy calls run even for a
    // pipeline that was not made.
    _vpWorldDestroyDefaultPipelines();
    NoOp();
    return 0;
}

void _vpWorldDestroyDefaultPipelines()
{
    _vpD3D9DestroyDefaultWorldSectorPipeline();
    _vpD3D9DestroyDefaultAtomicPipeline();
}
