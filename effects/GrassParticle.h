// Kind 1: grass blades thrown up by a wheel on grass, falling fast.
#pragma once

#include "effects/WheelSprayParticle.h"

class GrassParticle : public WheelSprayParticle
{
  public:
    explicit GrassParticle(SCENE *scene);
};
