// Kind 9: a spray of sparks thrown back along a direction, more of them the
// harder the strength; stepped and drawn as kind 8.
#pragma once

#include "effects/ImpactSparkParticle.h"

class SparkParticle : public ImpactSparkParticle
{
  public:
    explicit SparkParticle(SCENE *scene);

    int32_t Emit12(const VnV3d *, float) override { return 0; }
    // Up to 127 sparks; 0 and none behind the camera.
    int32_t Emit6(const VnV3d *direction, const VnV3d *position, float strength) override;
};
