// Kind 2: sand in the colour of the ground under the wheel, spreading up to 0.3.
#pragma once

#include "effects/WheelSprayParticle.h"

class SandParticle : public WheelSprayParticle
{
  public:
    explicit SandParticle(SCENE *scene);
};
