// Kind 7: a flat grey ring lying on the ground that grows as it fades.
#pragma once

#include "effects/Particle.h"

class ShockwaveParticle : public Particle
{
  public:
    explicit ShockwaveParticle(SCENE *scene);

    // One ring a hundredth above the point.
    int32_t Emit13(const VnV3d *position) override;
    int32_t Render() override;
};
