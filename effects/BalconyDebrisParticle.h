// Kind 35: a burst of 30 tumbling pieces the balcony people release from a
// balcony, each showing one of the texture's three pictures; they fall,
// carry half the player's speed when the player drives fast, and fade over
// their last 0.4 s.
#pragma once

#include "effects/Particle.h"

class BalconyDebrisParticle : public Particle
{
  public:
    explicit BalconyDebrisParticle(SCENE *scene);

    int32_t Emit11(VpClump *clump) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
    int32_t BuildBuffers() override;
};
