// Kind 36: the flicker of a street lamp, two small yellow-to-red quads at
// the lamp each emission period while it is near the camera, each gone
// within 0.2 s.
#pragma once

#include "effects/Particle.h"

class LampGlowParticle : public Particle
{
  public:
    explicit LampGlowParticle(SCENE *scene);

    int32_t Emit13(const VnV3d *position) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
