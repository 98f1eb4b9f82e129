/*
 * Emits flat, ground-level quads through the shared Particle record pool and hands their corner
 * layout to RenderQuads.
 */
#include "effects/ShockwaveParticle.h"

ShockwaveParticle::ShockwaveParticle(SCENE *scene) : Particle(scene, "shockwave")
{
    SetConstants({255, 128, 1.3f, 1.5f, 1.0f, 2.0f, {0, 0, 0}, {0, 0, 0}});
}

int32_t ShockwaveParticle::Emit13(const VnV3d *position)
{
    // A null position takes no record and reports 0, the same as when NewRecord has none to give.
    ParticleRecord *p = position ? NewRecord() : nullptr;
    if (!p)
        return 0;
    p->position = {position->x, position->y + 0.01f, position->z};
    p->size = sizeBirth;
    p->life = p->lifeAtBirth = RandomLife();
    p->alpha = alphaBirth;
    p->grey = p->greyBirth = p->greyDeath = 127;
    return 1;
}

// The common step fades it from 255 to 128 and grows it; it does not move.

int32_t ShockwaveParticle::Render()
{
    return RenderQuads([](const ParticleRecord *p, VnIm3DVertex *v) {
        const VnV3d &c = p->position;
        const float s = p->size;
        // Size is half the side, so a size of 1.5 spans 3 units; all corners share one y, which
        // keeps the quad level.
        v[0].objVertex = {c.x + s, c.y, c.z + s};
        v[1].objVertex = {c.x + s, c.y, c.z - s};
        v[2].objVertex = {c.x - s, c.y, c.z - s};
        v[3].objVertex = {c.x - s, c.y, c.z + s};
        v[0].color = v[1].color = v[2].color = v[3].color = ParticleColour(p->alpha, 127, 127, 127);
    });
}
