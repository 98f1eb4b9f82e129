// The burnt look of a wreck and its undoing. BlackenClump dulls a clump's
// textured materials to a fifth of their light and turns their environment
// maps off; RezzClump brings full light back (not the environment maps).
//
// Clones of a cached model share their geometries and materials, so before
// changing anything both functions give the clump's atomics geometries and
// materials of their own: charring one car of a model leaves the other cars
// of that model as they were.
#pragma once

#include <cstdint>

struct VpClump;

int32_t BlackenClump(VpClump *clump);
// Logs "rezz".
int32_t RezzClump(VpClump *clump);
// A wreck's further clump, darkened for good: its textured materials get
// no effect, ambient and diffuse 0.2 and specular 0.
int32_t DarkenClumpForGood(VpClump *clump);
