// Kind 4: small grey stones thrown sideways off a wheel on gravel.
#pragma once

#include "effects/WheelSprayParticle.h"

class GravelParticle : public WheelSprayParticle
{
  public:
    explicit GravelParticle(SCENE *scene);
};
