// Kind 43: grey smoke rising along a chimney's up axis, lightening as it
// fades and spreading. Kind 26's plain puffs share its step and drawing.
#pragma once

#include "effects/Particle.h"

class ChimneySmokeParticle : public Particle
{
  public:
    explicit ChimneySmokeParticle(SCENE *scene);

    // One puff at the matrix's position, pushed along its up axis.
    int32_t Emit14(const VnMatrix *matrix) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

  protected:
    ChimneySmokeParticle(SCENE *scene, const ParticleConstants &constants, uint16_t greyAtBirth,
                         float fallPerSecond, float fallPerUpdate);
    // A puff at `at` with a velocity in the box plus `push`.
    ParticleRecord *EmitPuff(const VnV3d &at, const VnV3d &push);

  private:
    float fallPerSecond, fallPerUpdate;
};
