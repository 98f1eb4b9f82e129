/*
 * Throws 30 streaks in random directions from one point, then drops and fades them. Blue follows
 * the share of life left, which turns white into yellow. The protected constructor lets a derived
 * kind reuse all this with other constants.
 */
#include "effects/ImpactSparkParticle.h"

ImpactSparkParticle::ImpactSparkParticle(SCENE *scene, const ParticleConstants &constants)
    : StreakParticle(scene, "spark")
{
    SetConstants(constants);
}

ImpactSparkParticle::ImpactSparkParticle(SCENE *scene)
    : ImpactSparkParticle(scene, {255, 0, 0.01f, 0.0f, 0.5f, 1.0f, {0, 0, 0}, {0, 0, 0}})
{
}

int32_t ImpactSparkParticle::Emit12(const VnV3d *position, float strength)
{
    if (!position || !IsInFrontOfCamera(position))
        return 0;
    // Strength 15 gives a speed of 2.5, and 60 gives about 3.74.
    const float speed = ((strength - 15.0f) * 0.011f + 1.0f) * 2.5f;
    for (int32_t i = 0; i < 30; ++i)
    {
        const float life = RandomLife();
        // Each axis runs from -1 to 0.98; a draw of no length becomes straight up.
        const VnV3d d = Unit(RandomSteps({0.02f, 0.02f, 0.02f}, 1.0f), {0, 1, 0});
        if (ParticleRecord *p = EmitStreak(*position, life, {speed * d.x, speed * d.y, speed * d.z}))
            p->blue = 255;
    }
    EndBurst();
    return 1;
}

int32_t ImpactSparkParticle::Update(float dt)
{
    // The sparks drop by a step per update, whatever the frame time.
    StepDrops(dt, 0.0f, 0.2f, [](ParticleRecord *p, float t) { p->blue = uint8_t(int32_t(255.0f * t)); });
    return 1;
}

int32_t ImpactSparkParticle::Render()
{
    auto colour = [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, 255, p->blue); };
    return RenderStreaks(sizeBirth, 1, &ParticleRecord::origin, colour, colour);
}
