/*
 * Emits single smoke puffs and lets them fade, change grey, slow their rise and swell. The
 * protected constructor and EmitPuff let a derived kind supply its own constants, starting grey
 * and push while sharing Update and Render.
 */
#include "effects/ChimneySmokeParticle.h"

#include "platform/win/winapi.h"

namespace
{
const ParticleConstants kChimney = {255, 0, 0.2f, 1.5f, 1.5f, 2.0f, {-0.2f, 0.5f, -0.2f}, {0.2f, 2.0f, 0.2f}};
}

ChimneySmokeParticle::ChimneySmokeParticle(SCENE *scene, const ParticleConstants &constants, uint16_t greyAtBirth,
                                           float perSecond, float perUpdate)
    : Particle(scene, "smoke"), fallPerSecond(perSecond), fallPerUpdate(perUpdate)
{
    SetConstants(constants);
    greyBirth = greyAtBirth;
    greyDeath = 192;
}

// The grey goes from 128 towards 192 as a puff fades.
ChimneySmokeParticle::ChimneySmokeParticle(SCENE *scene) : ChimneySmokeParticle(scene, kChimney, 128, 0.5f, 0.0f) {}

ParticleRecord *ChimneySmokeParticle::EmitPuff(const VnV3d &at, const VnV3d &push)
{
    ParticleRecord *p = NewRecord();
    if (!p)
        return nullptr;
    p->position = at;
    p->basis = uint8_t(WinRand() % 7);
    p->size = sizeBirth;
    p->life = p->lifeAtBirth = RandomLife();
    const VnV3d v = RandomVelocity();
    // The random part comes from the constants' velocity box; the push is added unscaled.
    p->velocity = {v.x + push.x, v.y + push.y, v.z + push.z};
    p->alpha = alphaBirth;
    p->grey = uint8_t(greyBirth);
    return p;
}

int32_t ChimneySmokeParticle::Emit14(const VnMatrix *matrix)
{
    return matrix && EmitPuff(matrix->pos, matrix->up) ? 1 : 0;
}

int32_t ChimneySmokeParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        p->grey = uint8_t(Fade(greyBirth, greyDeath, t));
        // The first term follows elapsed time, while the second is taken once per call whatever dt
        // is. At 0.5 per second and a dt of 0.02 the rise loses 0.01.
        p->velocity.y -= fallPerSecond * dt + fallPerUpdate;
        Move(p, dt);
        // Growth compounds: a growth of 1.5 with a dt of 0.02 multiplies the size by 1.03 in each
        // update.
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t ChimneySmokeParticle::Render()
{
    return RenderBillboards(-1, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->grey, p->grey, p->grey); });
}
