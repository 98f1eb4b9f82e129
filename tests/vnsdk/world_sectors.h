// The sectors of a world in the order the world visits them, for the world
// tests and benchmarks.
#pragma once

#include <vector>

#include "vnsdk/world/baworld.h"

namespace worldtest
{
inline std::vector<VpWorldSector *> SectorsOf(VpWorld *world)
{
    std::vector<VpWorldSector *> out;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d)
        {
            static_cast<std::vector<VpWorldSector *> *>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}
} // namespace worldtest
