// Kind 40: exhaust puffs that go from white to blue and shrink, emitted
// while the exhaust source's switch is on.
#pragma once

#include "effects/ExhaustParticle.h"

class BlueExhaustParticle : public TintedExhaustParticle
{
  public:
    explicit BlueExhaustParticle(SCENE *scene);
    int32_t Render() override;
};
