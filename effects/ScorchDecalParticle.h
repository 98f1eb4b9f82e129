// Kind 27: the big black scorch laid on the ground under a wreck, for 20 s.
#pragma once

#include "effects/DecalParticle.h"

class ScorchDecalParticle : public DecalParticle
{
  public:
    explicit ScorchDecalParticle(SCENE *scene);

    // 1 when laid: ground within 2 units under all four corners, 2.5 each
    // way along x and z from the centre.
    int32_t Emit13(const VnV3d *centre) override;

  protected:
    void LogGrowth(int32_t oldCapacity, int32_t count) override;
};
