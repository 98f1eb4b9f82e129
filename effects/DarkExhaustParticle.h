// Kind 41: dark exhaust puffs that go from grey to black and shrink.
#pragma once

#include "effects/ExhaustParticle.h"

class DarkExhaustParticle : public TintedExhaustParticle
{
  public:
    explicit DarkExhaustParticle(SCENE *scene);
    // Drawn grey from its red.
    int32_t Render() override;
};
