// Kind 42: flames licking up along a source's up axis, yellow turning red;
// every emission also sends a puff of smoke into kind 43. Kind 44's torch
// puffs are drawn in the same colours.
#pragma once

#include "effects/Particle.h"

class FlameParticle : public Particle
{
  public:
    explicit FlameParticle(SCENE *scene);

    // A puff into kind 43, then two flames at the matrix's position.
    int32_t Emit14(const VnMatrix *matrix) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

    // Each particle's own basis and size, red 255, its green, blue 0.
    static int32_t RenderFire(Particle &kind);
};
