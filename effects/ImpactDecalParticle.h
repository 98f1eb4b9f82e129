// Kind 28: a small coloured decal where a shot or a blood drop meets a
// surface (black bullet holes, dark red blood), for 15 s.
#pragma once

#include "effects/DecalParticle.h"

class ImpactDecalParticle : public DecalParticle
{
  public:
    explicit ImpactDecalParticle(SCENE *scene);

    // `direction` points into the surface, `point` lies in front of it; a
    // square of half-size `size` across the direction. 0 and nothing for a
    // vertical direction or a corner that finds no surface.
    int32_t Emit0(const VnV3d *direction, const VnV3d *point, const VnRGBA *colour, float size) override;

  protected:
    void LogGrowth(int32_t oldCapacity, int32_t count) override;
};
