// Kind 5: brown sludge flung along the wheel's travel, the rear wheels' the widest.
#pragma once

#include "effects/WheelSprayParticle.h"

class SludgeParticle : public WheelSprayParticle
{
  public:
    explicit SludgeParticle(SCENE *scene);
};
