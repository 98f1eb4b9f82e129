// Kind 44: yellow-to-red puffs that ride on a torch's frame, slide along its
// at axis and shrink.
#pragma once

#include "effects/Particle.h"

class TorchSmokeParticle : public Particle
{
  public:
    explicit TorchSmokeParticle(SCENE *scene);

    // One puff, 1 + value times as fast (the torches' phases 0, 1, 2).
    int32_t Emit15(VnFrame *frame, float value) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
