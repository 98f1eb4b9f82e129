// Kind 6: the splash of a wheel in water, born at the water surface.
#pragma once

#include "effects/WheelSprayParticle.h"

class WaterSprayParticle : public WheelSprayParticle
{
  public:
    explicit WaterSprayParticle(SCENE *scene);
};
