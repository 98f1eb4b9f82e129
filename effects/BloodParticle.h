// Kind 32: blood, red streaks thrown along a direction that fall fast; a
// drop that meets the world leaves a dark red decal (kind 28) there.
#pragma once

#include "effects/StreakParticle.h"

class BloodParticle : public StreakParticle
{
  public:
    explicit BloodParticle(SCENE *scene);

    // Ten drops, thrown `scale` times harder along the direction.
    int32_t Emit6(const VnV3d *direction, const VnV3d *position, float scale) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
