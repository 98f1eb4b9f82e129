// Kind 0: the tyre smoke of a skidding wheel: grey puffs that keep part of
// the wheel's motion and spread as they fade.
#pragma once

#include "effects/Particle.h"

class WheelSmokeParticle : public Particle
{
  public:
    explicit WheelSmokeParticle(SCENE *scene);

    // One puff just under the wheel; the wheel's motion since its saved
    // matrix goes into the puff.
    int32_t Emit4(VnFrame *wheelFrame, const VnMatrix *wheelMatrix) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
