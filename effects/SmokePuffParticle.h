// Kind 26: a plain rising puff of smoke, white turning grey; stepped and
// drawn as kind 43.
#pragma once

#include "effects/ChimneySmokeParticle.h"

class SmokePuffParticle : public ChimneySmokeParticle
{
  public:
    explicit SmokePuffParticle(SCENE *scene);

    int32_t Emit14(const VnMatrix *) override { return 0; }
    int32_t Emit13(const VnV3d *position) override;
};
