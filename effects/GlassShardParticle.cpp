/*
 * Breaks a pane into a grid of 64 spinning shards, lets them fall and draws each as a single
 * triangle. The matrix gives the pane's corner, its plane through right and up, and the direction
 * of the throw through at.
 */
#include "effects/GlassShardParticle.h"

#include "platform/win/winapi.h"

namespace
{
constexpr uint8_t kGlassAlpha = 92;
constexpr float kFadeTime = 0.4f;
} // namespace

GlassShardParticle::GlassShardParticle(SCENE *scene) : Particle(scene, "blank")
{
    SetConstants({kGlassAlpha, 0, 0.2f, 0.0f, 2.0f, 2.0f, {-20.0f, 2.0f, -20.0f}, {20.0f, 12.0f, 20.0f}});
}

int32_t GlassShardParticle::Emit14(const VnMatrix *m)
{
    if (!m)
        return 0;
    // RandomVelocity draws from this range, so it has to be in place before the loop.
    velocityMax = {20.0f, 12.0f, 20.0f};
    velocityMin = {-20.0f, 2.0f, -20.0f};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            ParticleRecord *p = NewRecord();
            if (!p)
                return 1;
            // The grid covers 0 to 3.5 along right and 0.5 to 4 along up.
            const float a = 0.5f * float(i), b = 0.5f * float(j + 1);
            p->position = {m->pos.x + a * m->right.x + b * m->up.x, m->pos.y + a * m->right.y + b * m->up.y,
                           m->pos.z + a * m->right.z + b * m->up.z};
            p->size = sizeBirth;
            p->basis = uint8_t(WinRand() % 7);
            p->life = p->lifeAtBirth = longestLife;
            p->alpha = kGlassAlpha;
            const VnV3d v = RandomVelocity();
            // With at = (0, 0, 1) the z speed lies between -40 and 0, so no shard flies forward
            // along at.
            p->velocity = {v.x - 20.0f * m->at.x, v.y - 20.0f * m->at.y, v.z - 20.0f * m->at.z};
        }
    return 1;
}

int32_t GlassShardParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        // Alpha holds at 92 until 0.4 s are left, then falls in line with the life: 46 at 0.2 s.
        if (p->life < kFadeTime)
            p->alpha = uint8_t(int32_t(float(kGlassAlpha) * p->life / kFadeTime));
        p->velocity.y -= 5.5f * dt;
        Move(p, dt);
    });
    return 1;
}

int32_t GlassShardParticle::Render()
{
    return RenderShapes(3, [](const ParticleRecord *p, VnIm3DVertex *v) {
        // The first three corners of the shard's spinning billboard.
        VnV3d corners[4];
        BillboardCorners(BillboardBases[p->basis % 7], p->size, p->position, corners);
        for (int k = 0; k < 3; ++k)
            v[k].objVertex = corners[k];
        v[0].color = v[1].color = v[2].color = ParticleColour(p->alpha, 255, 255, 255);
    });
}
