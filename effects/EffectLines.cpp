/*
 * Casts a line through a world's collision triangles and reduces the hits to the nearest fraction
 * or to a yes or no. Both queries share Cast and differ in the callback they pass.
 */
#include "effects/EffectLines.h"

#include "vnsdk/plugin/collis/vpcollis.h"

namespace
{
VpIntersection *KeepNearest(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *,
                            VnReal distance, void *data)
{
    // `best` starts at the caller's `none`, which must be above 0 for a hit to count. With none =
    // 1, hits at 0.7 and 0.3 leave 0.3 in either order.
    float *best = static_cast<float *>(data);
    if (distance >= 0.0f && distance < *best)
        *best = distance;
    return is;
}

VpIntersection *StopAtHit(VpIntersection *, VpWorldSector *, VpCollisionTriangle *, VnReal,
                          void *data)
{
    *static_cast<bool *>(data) = true;
    // Null ends the search; KeepNearest returns the intersection to go on.
    return nullptr;
}

void Cast(VpWorld *world, const VnV3d &from, const VnV3d &to,
          VpIntersectionCallBackWorldTriangle callback, void *data)
{
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = from;
    is.shape.line.end = to;
    VpCollisionWorldForAllIntersections(world, &is, callback, data);
}
} // namespace

float EffectLineNearest(VpWorld *world, const VnV3d &from, const VnV3d &to, float none)
{
    float best = none;
    if (world)
        Cast(world, from, to, KeepNearest, &best);
    return best;
}

bool EffectLineHits(VpWorld *world, const VnV3d &from, const VnV3d &to)
{
    bool hit = false;
    if (world)
        Cast(world, from, to, StopAtHit, &hit);
    return hit;
}
