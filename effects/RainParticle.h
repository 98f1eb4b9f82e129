// Kind 33: rain, streaks falling through a 20 x 20 box that travels with
// the camera, 12 units ahead of it (15 in the cab view) and 10 above.
#pragma once

#include "effects/StreakParticle.h"

class RainParticle : public StreakParticle
{
  public:
    explicit RainParticle(SCENE *scene);

    // Ten streaks for each unit of the amount, at most 127 a period.
    int32_t Emit1(VnFrame *frame, int32_t zero, const VnV3d *direction, float amount) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

    // The middle of the rain box's floor (the camera's height + 10).
    VnV3d BoxCentre() const;
};
