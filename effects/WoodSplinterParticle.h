// Kind 11: a burst of splinters and smaller chips driven along a matrix's
// at-axis; opaque until the last 0.4 s of their two seconds.
#pragma once

#include "effects/Particle.h"

class WoodSplinterParticle : public Particle
{
  public:
    explicit WoodSplinterParticle(SCENE *scene);

    // 10 to 14 splinters and twice as many chips; `speed` drives the chips
    // ten times harder than the splinters.
    int32_t Emit7(const VnMatrix *matrix, const VnV3d *position, float speed) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
