/*
 * Gives the chimney-smoke base fixed constants and asks it for one puff per call; a null position
 * returns 0.
 */
#include "effects/SmokePuffParticle.h"

SmokePuffParticle::SmokePuffParticle(SCENE *scene)
    : ChimneySmokeParticle(scene, {255, 0, 0.2f, 1.5f, 1.25f, 1.5f, {-0.2f, 0.5f, -0.2f}, {0.2f, 2.0f, 0.2f}}, 255,
                           0.0f, 0.05f)
{
}

int32_t SmokePuffParticle::Emit13(const VnV3d *position) { return position && EmitPuff(*position, {0, 0, 0}) ? 1 : 0; }
