/*
 * Adds two short-lived billboards per call at a point, then fades and reddens them as they grow.
 * Their sizes and lives are drawn at random at birth.
 */
#include "effects/LampGlowParticle.h"

#include "platform/win/winapi.h"

namespace
{
constexpr float kLongest = 0.2f;
}

LampGlowParticle::LampGlowParticle(SCENE *scene) : Particle(scene, "lamp")
{
    SetConstants({255, 0, 0.08f, 1.0f, 0.1f, kLongest, {0, 0, 0}, {0, 0, 0}});
    perEmission = 2;
}

int32_t LampGlowParticle::Emit13(const VnV3d *position)
{
    if (!position)
        return 0;
    for (int32_t i = 0; i < perEmission; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->position = *position;
        p->frame = nullptr;
        p->basis = 3;
        // The factor runs from 1 to 2.98, so sizes lie between 0.08 and about 0.238.
        p->size = sizeBirth * (1.0f + float(WinRand() % 100) * 0.02f);
        p->life = p->lifeAtBirth = RandomLife();
        p->velocity = {0, 0, 0};
        p->alpha = 255;
        p->green = 255;
    }
    drawCount = live.count;
    GrowBuffers();
    return 1;
}

int32_t LampGlowParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        // Measured against the longest life, not the record's own: with 0.1 s left alpha and green
        // are 127, even for a quad born with little more.
        const float t = p->life / kLongest;
        p->alpha = uint8_t(int32_t(255.0f * t));
        p->green = uint8_t(int32_t(255.0f * t));
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t LampGlowParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, p->green, 0); });
}
