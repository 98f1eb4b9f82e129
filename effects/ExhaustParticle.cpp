/*
 * Emits, steps and draws puffs that leave a pipe and travel with its frame. EmitRider fills the
 * part of a record that both classes need, after which Emit15 sets size and grey and Emit18 sets a
 * tint. Each Update hands StepRiders a small function for the colour, while movement, alpha and
 * growth stay common.
 */
#include "effects/ExhaustParticle.h"

#include <cmath>

ExhaustParticle::ExhaustParticle(SCENE *scene, const ParticleConstants &constants) : Particle(scene, "exhaust")
{
    SetConstants(constants);
    // Emit15 copies these into puffs of strength 1 or more, which lighten from 32 to 127 as they
    // age.
    greyBirth = 32;
    greyDeath = 127;
}

ExhaustParticle::ExhaustParticle(SCENE *scene)
    : ExhaustParticle(scene, {128, 0, 0.1f, 3.0f, 0.25f, 0.55f, {-0.25f, -0.1f, -0.25f}, {0.25f, 0.1f, 0.25f}})
{
}

ParticleRecord *ExhaustParticle::EmitRider(VnFrame *frame)
{
    if (!frame)
        return nullptr;
    ParticleRecord *p = NewRecord();
    if (!p)
        return nullptr;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    lastFrame = frame;
    p->frame = frame;
    // StepRiders adds this offset to the frame's current position at every step, so it starts at
    // zero and the position set below only serves until the first step.
    p->offset = {0, 0, 0};
    p->position = m->pos;
    p->size = sizeBirth;
    p->life = p->lifeAtBirth = RandomLife();
    const VnV3d v = RandomVelocity();
    // The pipe points along its at-axis: the smoke leaves backwards.
    p->velocity = {v.x - 2.0f * m->at.x, v.y - 2.0f * m->at.y, v.z - 2.0f * m->at.z};
    p->alpha = alphaBirth;
    p->red = p->green = p->blue = 255;
    return p;
}

int32_t ExhaustParticle::Emit15(VnFrame *frame, float value)
{
    ParticleRecord *p = EmitRider(frame);
    if (!p)
        return 0;
    // A strength is never negative; an idle engine makes the biggest puffs.
    const float v = std::isfinite(value) && value > 0.0f ? value : 0.0f;
    // NaN and infinity have become 0 by now. A value of 0.5 gives size 0.15 and a grey rising from
    // 0 to 32; 0 gives size 0.2 and a puff that stays black.
    if (v < 1.0f)
    {
        p->size = 0.1f * (2.0f - v);
        p->greyBirth = 0;
        p->greyDeath = uint8_t(int32_t(v * 64.0f));
    }
    else
    {
        p->size = 0.1f;
        p->greyBirth = uint8_t(greyBirth);
        p->greyDeath = uint8_t(greyDeath);
    }
    p->grey = p->greyBirth;
    return 1;
}

int32_t ExhaustParticle::Update(float dt)
{
    // The ends of the fade come from the record, since Emit15 may give each puff its own.
    StepRiders(dt, [](ParticleRecord *p, float t) { p->grey = uint8_t(Fade(p->greyBirth, p->greyDeath, t)); });
    return 1;
}

int32_t ExhaustParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->grey, p->grey, p->grey); });
}

TintedExhaustParticle::TintedExhaustParticle(SCENE *scene, const ParticleConstants &constants,
                                             const uint16_t birth[3], const uint16_t death[3])
    : ExhaustParticle(scene, constants)
{
    for (int k = 0; k < 3; ++k)
    {
        colourBirth[k] = birth[k];
        colourDeath[k] = death[k];
    }
}

int32_t TintedExhaustParticle::Emit18(VnFrame *frame)
{
    ParticleRecord *p = EmitRider(frame);
    if (!p)
        return 0;
    p->red = uint8_t(colourBirth[0]);
    p->green = uint8_t(colourBirth[1]);
    p->blue = uint8_t(colourBirth[2]);
    return 1;
}

int32_t TintedExhaustParticle::Update(float dt)
{
    // Here the ends come from the kind, so its puffs share one fade; blue keeps its value from
    // birth.
    StepRiders(dt, [&](ParticleRecord *p, float t) {
        p->red = uint8_t(Fade(colourBirth[0], colourDeath[0], t));
        p->green = uint8_t(Fade(colourBirth[1], colourDeath[1], t));
    });
    return 1;
}
