// Kind 38: the jet of water drops a knocked hydrant shoots up, drawn as
// streaks; the drops gather at the jet's foot instead of falling through.
#pragma once

#include "effects/StreakParticle.h"

class HydrantSprayParticle : public StreakParticle
{
  public:
    explicit HydrantSprayParticle(SCENE *scene);

    // Ten drops from the matrix's position.
    int32_t Emit14(const VnMatrix *matrix) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
