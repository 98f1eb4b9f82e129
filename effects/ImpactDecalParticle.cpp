/*
 * Lays a coloured square across a given direction. Two cross products give the square's axes, and
 * the decal base finds the surface and keeps the record.
 */
#include "effects/ImpactDecalParticle.h"

#include <cmath>

#include "framework/base/Log.h"

ImpactDecalParticle::ImpactDecalParticle(SCENE *scene) : DecalParticle(scene, 15.0f, false) {}

namespace
{
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

int32_t ImpactDecalParticle::Emit0(const VnV3d *direction, const VnV3d *point, const VnRGBA *colour, float size)
{
    if (!direction || !point || !std::isfinite(size))
        return 0;
    const VnV3d &d = *direction;
    const VnV3d t1 = Cross(d, {0, 1, 0});
    // Straight down or up there is no side to turn the square by.
    if (t1.x * t1.x + t1.y * t1.y + t1.z * t1.z == 0.0f)
        return 0;
    const VnV3d u1 = Unit(t1, {1, 0, 0});
    // For d = (0, 0, 1), t2 is (0, 1, 0) and t3 is (-1, 0, 0). Both are at right angles to d and
    // of unit length when d is, so `size` becomes the half-side.
    const VnV3d t2 = Cross(u1, d), t3 = Cross(d, t2);
    const VnV3d a = {size * t2.x, size * t2.y, size * t2.z}, b = {size * t3.x, size * t3.y, size * t3.z};
    DecalRecord *r = Lay(*point, d, a, b, 0.0f);
    if (!r)
        return 0;
    // A null colour leaves the record as Lay made it.
    if (colour)
    {
        r->red = colour->red;
        r->green = colour->green;
        r->blue = colour->blue;
    }
    drawCount = decals.count;
    FollowCount(false);
    return 1;
}

void ImpactDecalParticle::LogGrowth(int32_t, int32_t count) { Log("Setting %i verts", int(count)); }
