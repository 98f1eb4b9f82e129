/*
 * Turns one hit into a burst of streaks. The size of the strength sets the count passed to
 * BurstCount (5 at 15, 10.5 at 115), and its sign picks the way they fly.
 */
#include "effects/SparkParticle.h"

#include <cmath>


SparkParticle::SparkParticle(SCENE *scene)
    : ImpactSparkParticle(scene, {255, 0, 0.01f, 0.0f, 0.5f, 0.7f, {0, 0, 0}, {0, 0, 0}})
{
}

int32_t SparkParticle::Emit6(const VnV3d *direction, const VnV3d *position, float strength)
{
    if (!direction || !position || !IsInFrontOfCamera(position))
        return 0;
    // A very hard strength gives the most sparks, not a wrapped count.
    const int32_t count = BurstCount(((std::fabs(strength) - 15.0f) * 0.011f + 1.0f) * 10.0f * 0.5f);
    VnV3d d = Unit({direction->x, direction->y + 0.3f, direction->z}, {0, 1, 0});
    // The 0.3 lift is already in d, so a positive strength turns it downward too; zero or less
    // keeps d.
    if (strength > 0.0f)
        d = {-d.x, -d.y, -d.z};
    for (int32_t i = 0; i < count; ++i)
    {
        const float life = RandomLife();
        const VnV3d j = RandomSteps({0.02f, 0.02f, 0.02f}, 1.0f);
        if (ParticleRecord *p = EmitStreak(*position, life, {d.x + j.x, d.y + j.y, d.z + j.z}))
            p->blue = 255;
    }
    EndBurst();
    return 1;
}
