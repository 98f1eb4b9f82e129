// The default callbacks of the all-in-one atomic node.
#pragma once

#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

// Global lights of the current world that light atomics (directional ones
// only with normals), then, with normals, the local lights of the sectors
// the atomic is tied to whose range reaches its bounding sphere.
void _vpD3D9AtomicDefaultLightingCallBack(void *atomic);
// Fills the vertex streams: a fresh build lays out one static stream, or a
// dynamic stream of the changing elements and a static one of the rest; a
// refresh rewrites only what the geometry's lock flags name.
VnBool _vpD3D9AtomicDefaultInstanceCallBack(void *atomic, VpD3D9InstanceHeader *header,
                                            VnBool reinstance);
// Refreshes instanced data in place when it is out of date.
VnBool _vpD3D9AtomicDefaultReinstanceCallBack(void *atomic, VnResEntry *entry,
                                              VpD3D9AllInOneInstanceCallBack instanceCallBack);
// Whether lit normals drawn with `m` need renormalising: neither identity
// nor orthonormal, and some axis's squared length outside 0.9 .. 1.1.
VnBool _vpD3D9MatrixNeedsNormalisation(const VnMatrix *m);
