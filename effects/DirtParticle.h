// Kind 3: dirt, drawn black whatever the ground looks like, spreading up to 0.3.
#pragma once

#include "effects/WheelSprayParticle.h"

class DirtParticle : public WheelSprayParticle
{
  public:
    explicit DirtParticle(SCENE *scene);
};
