// Kind 39: the exhaust puffs that leave a vehicle's pipe backwards and ride
// with it, grey and growing. The tinted variants (kinds 40 and 41) build on
// its riders.
#pragma once

#include "effects/Particle.h"
#include "vnsdk/src/baframe.h"

class ExhaustParticle : public Particle
{
  public:
    ExhaustParticle(SCENE *scene, const ParticleConstants &constants);
    explicit ExhaustParticle(SCENE *scene);

    // One puff at the frame; value below 1 gives a bigger, darker puff.
    int32_t Emit15(VnFrame *frame, float value) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

  protected:
    // A puff at the frame with the kind's size and life, offset zero,
    // thrown out backwards along the frame's at-axis; null without a frame.
    ParticleRecord *EmitRider(VnFrame *frame);
    // Life, alpha, rise, ride and growth of every puff; `colour` sets a
    // survivor's colour from t.
    template <typename C> void StepRiders(float dt, C colour);
};

// The exhaust kinds emitted by a source's switch: one plain emission, red
// and green fading from the colour at birth to the colour at death.
class TintedExhaustParticle : public ExhaustParticle
{
  public:
    TintedExhaustParticle(SCENE *scene, const ParticleConstants &constants, const uint16_t birth[3],
                          const uint16_t death[3]);

    int32_t Emit15(VnFrame *, float) override { return 0; }
    int32_t Emit18(VnFrame *frame) override;
    int32_t Update(float dt) override;
};

template <typename C> void ExhaustParticle::StepRiders(float dt, C colour)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        colour(p, t);
        // The smoke rises by a step per update, whatever the frame time.
        p->velocity.y += 0.02f;
        p->offset.x += p->velocity.x * dt;
        p->offset.y += p->velocity.y * dt;
        p->offset.z += p->velocity.z * dt;
        const VnV3d base = p->frame ? VnFrameGetWorldMatrix(p->frame)->pos : VnV3d{0, 0, 0};
        p->position = {base.x + p->offset.x, base.y + p->offset.y, base.z + p->offset.z};
        p->size *= 1.0f + growth * dt;
    });
}
