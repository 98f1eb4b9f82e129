// The collision lines the sun's flare and the skid marks cast through a
// world.
#pragma once

#include "vnsdk/src/plcore/bavector.h"

struct VpWorld;

// The fraction along from..to of the nearest hit, or `none` without one (or
// without a world).
float EffectLineNearest(VpWorld *world, const VnV3d &from, const VnV3d &to, float none);
// Whether the line meets the world at all; stops at the first hit.
bool EffectLineHits(VpWorld *world, const VnV3d &from, const VnV3d &to);
