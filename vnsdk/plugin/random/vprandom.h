// The random-number plug-in: one additive lagged-Fibonacci generator in the
// engine instance, seeded with a fixed value whenever the engine starts.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vpIDRANDOMPLUGIN = 0x10C;
constexpr VnInt32 vpRANDOMSTATEWORDS = 31;

// The module block.
struct VpRandomGlobals
{
    VnUInt32 *state;
    VnUInt32 *front;
    VnUInt32 *rear;
    VnUInt32 *end;
};

VnBool VpRandomPluginAttach();
// 0 .. 2^31 - 1.
VnUInt32 VpRandomNext();
// The module block while the engine runs, else null.
VpRandomGlobals *_vpRandomGetGlobals();
