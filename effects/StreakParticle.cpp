/*
 * Fills one new record so that the origin trails the position, by 0.6 units at speed 10; previous
 * starts equal to position.
 */
#include "effects/StreakParticle.h"

ParticleRecord *StreakParticle::EmitStreak(const VnV3d &at, float life, const VnV3d &velocity)
{
    ParticleRecord *p = NewRecord();
    if (!p)
        return nullptr;
    p->origin = at;
    p->life = p->lifeAtBirth = life;
    p->velocity = velocity;
    p->position = {at.x + velocity.x * 0.06f, at.y + velocity.y * 0.06f, at.z + velocity.z * 0.06f};
    p->previous = p->position;
    p->alpha = alphaBirth;
    p->size = sizeBirth;
    return p;
}
