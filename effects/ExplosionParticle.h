// The visible blast of an explosion. Kind 29: twenty fireballs thrown up
// and out with a strength (nothing in the game emits them). Kind 30:
// fifteen big puffs shooting out almost flat, slowing hard and billowing,
// orange fading to red. Kind 23: one white flash that swells fast and fades
// within 1.2 s (kind 7's step). Kinds 29 and 30 emit nothing behind the
// camera; a kind whose texture could not be read emits nothing at all.
#pragma once

#include "effects/Particle.h"

class FireballParticle : public Particle
{
  public:
    explicit FireballParticle(SCENE *scene);

    int32_t Emit12(const VnV3d *position, float strength) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};

class BigExplosionParticle : public Particle
{
  public:
    explicit BigExplosionParticle(SCENE *scene);

    int32_t Emit13(const VnV3d *position) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};

class BlastFlashParticle : public Particle
{
  public:
    explicit BlastFlashParticle(SCENE *scene);

    // One flash at the point, in front of the camera or not.
    int32_t Emit13(const VnV3d *position) override;
    int32_t Render() override;
};
