/*
 * Shoots ten drops per emission up from a matrix's position and steps them under a constant pull.
 * Each step saves the old position before moving, since the streaks are drawn back to it. The
 * height a drop was born at is its floor.
 */
#include "effects/HydrantSprayParticle.h"

HydrantSprayParticle::HydrantSprayParticle(SCENE *scene) : StreakParticle(scene, "burnout")
{
    SetConstants({255, 0, 0.03f, 0.0f, 1.0f, 2.0f, {-0.5f, 8.0f, -0.5f}, {0.5f, 12.0f, 0.5f}});
}

int32_t HydrantSprayParticle::Emit14(const VnMatrix *matrix)
{
    if (!matrix)
        return 0;
    for (int32_t i = 0; i < 10; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->origin = p->position = p->previous = matrix->pos;
        p->life = p->lifeAtBirth = RandomLife();
        p->velocity = RandomVelocity();
        // A tenth of a second's sideways head start spreads the drops, while `previous` stays at
        // the origin.
        p->position.x += 0.1f * p->velocity.x;
        p->position.z += 0.1f * p->velocity.z;
        // A life of 1.5 s out of the longest 2 s starts at alpha 191.
        p->alpha = uint8_t(Fade(255, 0, p->life / longestLife));
    }
    if (live.count > capacity)
        EndBurst();
    return 1;
}

int32_t HydrantSprayParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->previous = p->position;
        p->alpha = uint8_t(Fade(255, 0, t));
        p->velocity.y -= 14.5f * dt;
        Move(p, dt);
        if (p->position.y < p->origin.y)
            p->position.y = p->origin.y;
    });
    return 1;
}

int32_t HydrantSprayParticle::Render()
{
    auto colour = [](const ParticleRecord *p) { return ParticleColour(p->alpha, 220, 220, 230); };
    return RenderStreaks(sizeBirth, 2, &ParticleRecord::previous, colour, colour);
}
