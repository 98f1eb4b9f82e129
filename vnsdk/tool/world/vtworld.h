// The world toolkit: queries over a world that the engine itself does not
// answer.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VpWorld;

constexpr VnInt32 vtIDWORLDTOOLKIT = 0x185;

// The number of world sectors of `world`; -1 with the error recorded for a
// null world.
VnInt32 VtWorldGetNumWorldSectors(VpWorld *world);
