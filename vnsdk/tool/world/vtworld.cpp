// The world toolkit.
#include "vnsdk/tool/world/vtworld.h"

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/world/baworld.h"

namespace
{
// `data` is the caller's running count, raised in place by one per sector; a null argument is
// recorded and leaves it unchanged.
VpWorldSector *CountSector(VpWorldSector *sector, void *data)
{
    auto *count = static_cast<VnInt32 *>(data);
    if (!sector || !count)
    {
        _vnErrorRecord(vtIDWORLDTOOLKIT, vnERRORNULLARG);
        return nullptr;
    }
    ++*count;
    return sector;
}
} // namespace

VnInt32 VtWorldGetNumWorldSectors(VpWorld *world)
{
    if (!world)
    {
        _vnErrorRecord(vtIDWORLDTOOLKIT, vnERRORNULLARG);
        // Keeps the failure apart from a world with 0 sectors.
        return -1;
    }
    VnInt32 count = 0;
    VpWorldForAllWorldSectors(world, CountSector, &count);
    return count;
}
