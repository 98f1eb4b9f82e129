/*
 * Emits bursts of ten streaks, steps them under a strong fall and draws them red. Each update also
 * samples a few drops for contact with the world and turns a hit into a decal.
 */
#include "effects/BloodParticle.h"

#include "platform/win/winapi.h"

BloodParticle::BloodParticle(SCENE *scene) : StreakParticle(scene, "spark")
{
    SetConstants({255, 0, 0.01f, 0.0f, 0.5f, 0.7f, {0, 0, 0}, {0, 0, 0}});
}

int32_t BloodParticle::Emit6(const VnV3d *direction, const VnV3d *position, float scale)
{
    if (!direction || !position)
        return 0;
    const float along[3] = {direction->x, direction->y, direction->z};
    for (int32_t i = 0; i < 10; ++i)
    {
        const float life = RandomLife();
        const VnV3d j = Unit(RandomSteps({0.01f, 0.0125f, 0.01f}, 0.5f), {0, 1, 0});
        float v[3] = {j.x * 0.25f, j.y * 0.25f, j.z * 0.25f};
        for (int k = 0; k < 3; ++k)
            v[k] += (2.0f + float(WinRand() % 100) * 0.02f) * scale * along[k];
        EmitStreak(*position, life, {v[0], v[1], v[2]});
    }
    EndBurst();
    return 1;
}

int32_t BloodParticle::Update(float dt)
{
    StepDrops(dt, 10.0f, 0.0f, [&](ParticleRecord *p, float) {
        // Now and then a drop looks whether it went through the world.
        VnV3d n;
        // True for 96 to 99, so about 4 drops in 100 pay for a line test in one update.
        if (WinRand() % 100 > 95 && LineHit(&p->origin, &p->position, &n))
        {
            const VnV3d into = {-n.x, -n.y, -n.z};
            // One normal's length off the drop's origin, on the side the decal is projected from.
            const VnV3d before = {p->origin.x + n.x, p->origin.y + n.y, p->origin.z + n.z};
            const VnRGBA red = {192, 0, 0, 128};
            ParticleEmit0(&into, &before, &red, 30.0f * sizeBirth, 28);
            p->life = 0.0f; // freed with the dead
            --drawCount;
        }
    });
    return 1;
}

int32_t BloodParticle::Render()
{
    auto colour = [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, 0, 0); };
    return RenderStreaks(sizeBirth, 1, &ParticleRecord::origin, colour, colour);
}
