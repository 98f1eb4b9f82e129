// Kind 10: single wood chips thrown up from a point, fading over their life.
#pragma once

#include "effects/Particle.h"

class WoodChipParticle : public Particle
{
  public:
    explicit WoodChipParticle(SCENE *scene);

    int32_t Emit7(const VnMatrix *matrix, const VnV3d *position, float speed) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
