/*
 * Lays a flat square scorch on the ground facing up, using the decal base class for placement and
 * lifetime.
 */
#include "effects/ScorchDecalParticle.h"

#include "framework/base/Log.h"

ScorchDecalParticle::ScorchDecalParticle(SCENE *scene) : DecalParticle(scene, 20.0f, true) {}

int32_t ScorchDecalParticle::Emit13(const VnV3d *centre)
{
    // Without a centre nothing is laid.
    if (!centre)
        return 0;
    const float s = halfSize;
    // The B+ corner lies half a unit above its ground.
    return Lay(*centre, {0, -1, 0}, {s, 0, 0}, {0, 0, s}, 0.5f) ? 1 : 0;
}

void ScorchDecalParticle::LogGrowth(int32_t oldCapacity, int32_t count)
{
    Log("settign verts MaxParticleNumber=%i,ParticleNumber=%i", int(oldCapacity), int(count));
}
