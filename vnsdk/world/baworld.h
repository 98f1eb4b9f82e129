// The world plug-in: registers the world-side engine modules and the
// extensions of the world objects.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

// Registers the modules of materials, meshes, geometry, atomics and clumps
// and lights in that order, then the extensions of the world objects. Call
// before the engine is opened. 0 when any registration fails.
VnBool VpWorldPluginAttach();
