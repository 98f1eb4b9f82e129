// Kind 13: a window blown out, a pane of 64 small translucent triangles
// that fly out of the glass, fan out and fall. Kinds 12, 16 and 17 (glass
// flakes, small glass, paint chips) belong to the same family but no entry
// point reaches their emit operations: they are made and stepped over
// empty lists.
#pragma once

#include "effects/Particle.h"

class GlassShardParticle : public Particle
{
  public:
    explicit GlassShardParticle(SCENE *scene);

    // A 4 by 4 pane half a unit above the matrix's position, along its
    // right and up axes, thrown along -at.
    int32_t Emit14(const VnMatrix *matrix) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
    int32_t BuildBuffers() override { return BuildShardBuffers(); }
};

class GlassFlakeParticle : public Particle
{
  public:
    explicit GlassFlakeParticle(SCENE *scene) : Particle(scene, "glassg") {}
    int32_t Render() override { return RenderSpinningGrey(); }
};

class SmallGlassParticle : public Particle
{
  public:
    explicit SmallGlassParticle(SCENE *scene) : Particle(scene, "blank") {}
    int32_t Render() override { return RenderSpinningGrey(255); }
};

class PaintChipParticle : public Particle
{
  public:
    explicit PaintChipParticle(SCENE *scene) : Particle(scene, "blank") {}
    int32_t Render() override { return RenderSpinningGrey(); }
};
