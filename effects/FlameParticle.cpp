/*
 * Emits pairs of flames along a matrix's up axis, then fades, slows and grows them. Alpha and
 * green are kept equal throughout, so one fade both thins a flame and turns it from yellow to red.
 */
#include "effects/FlameParticle.h"

#include "platform/win/winapi.h"

FlameParticle::FlameParticle(SCENE *scene) : Particle(scene, "flame")
{
    SetConstants({255, 0, 0.1f, 1.0f, 0.25f, 0.5f, {-0.5f, 0.25f, -0.5f}, {0.5f, 0.5f, 0.5f}});
}

int32_t FlameParticle::Emit14(const VnMatrix *matrix)
{
    if (!matrix)
        return 0;
    // Sent before the loop, so the smoke is asked for even when no flame record is left.
    ParticleEmit14(matrix, 43);
    for (int32_t i = 0; i < 2; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->position = matrix->pos;
        p->basis = uint8_t(WinRand() % 7);
        p->size = sizeBirth;
        p->life = p->lifeAtBirth = RandomLife();
        const VnV3d v = RandomVelocity();
        // With up = (0, 1, 0) the random rise of 0.25 to 0.5 becomes 5.25 to 5.5.
        p->velocity = {v.x + 5.0f * matrix->up.x, v.y + 5.0f * matrix->up.y, v.z + 5.0f * matrix->up.z};
        p->alpha = p->green = alphaBirth;
    }
    return 1;
}

int32_t FlameParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = p->green = uint8_t(Fade(255, 0, t));
        // The flames slow by a step per update, whatever the frame time.
        p->velocity.y -= 0.1f;
        Move(p, dt);
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t FlameParticle::RenderFire(Particle &kind)
{
    return kind.RenderBillboards(-1, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, p->green, 0); });
}

int32_t FlameParticle::Render() { return RenderFire(*this); }
