// Kind 8: the sparks thrown where a shot or a hard knock meets something,
// white streaks turning yellow as they fade. Kind 9 shares their step and
// drawing.
#pragma once

#include "effects/StreakParticle.h"

class ImpactSparkParticle : public StreakParticle
{
  public:
    explicit ImpactSparkParticle(SCENE *scene);

    // 30 sparks in all directions, faster the harder the strength; 0 and
    // none when the point is behind the camera.
    int32_t Emit12(const VnV3d *position, float strength) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

  protected:
    ImpactSparkParticle(SCENE *scene, const ParticleConstants &constants);
};
