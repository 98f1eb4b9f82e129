// Kind 34: raindrops on the view, seen in the cab view (camera mode 3)
// only: each sits where it landed on a plane 1.8 ahead of the camera.
#pragma once

#include "effects/Particle.h"

class DropletParticle : public Particle
{
  public:
    explicit DropletParticle(SCENE *scene);

    // A drop about one period in four; out of the cab view every drop goes
    // and 0 is returned.
    int32_t Emit1(VnFrame *frame, int32_t zero, const VnV3d *direction, float amount) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
