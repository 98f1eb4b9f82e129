/*
 * Throws a wood chip from a given point with random velocity, spin and life, then lets it fall and
 * fade. The matrix and speed that Emit7 receives play no part here.
 */
#include "effects/WoodChipParticle.h"

#include "platform/win/winapi.h"

WoodChipParticle::WoodChipParticle(SCENE *scene) : Particle(scene, "wood")
{
    SetConstants({255, 0, 0.1f, 0.0f, 1.0f, 2.0f, {-1, 3, -1}, {1, 6, 1}});
}

int32_t WoodChipParticle::Emit7(const VnMatrix *, const VnV3d *position, float)
{
    if (!position)
        return 0;
    // Always one chip.
    const int32_t count = int32_t(float(WinRand() % 100) * 0.005f + 1.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->position = *position;
        p->basis = uint8_t(WinRand() % 7);
        p->size = sizeBirth;
        p->life = p->lifeAtBirth = RandomLife();
        p->velocity = RandomVelocity();
        p->alpha = alphaBirth;
    }
    return 1;
}

int32_t WoodChipParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        // Taken whole at each update rather than scaled by dt, so the fall depends on the update
        // rate.
        p->velocity.y -= 0.25f;
        Move(p, dt);
    });
    return 1;
}

int32_t WoodChipParticle::Render() { return RenderSpinningGrey(); }
