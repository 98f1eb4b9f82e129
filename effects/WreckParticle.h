// Kind 31: a burning wreck. A quarter of a second after the blast the
// clump is charred, debris flies and a scorch is laid; big explosions go
// off for the first 0.3 s, then the wreck smokes until its life is out and
// the clump gets its look back. Clump and frame wrecks live 120 s, point
// wrecks 20 s. Kind 37: a building blown up, its front going off in a
// zig-zag chain of delayed point wrecks with glass. Neither draws anything.
//
// A wreck points at its clumps and frame without owning them: when their
// owner is forgotten (EffectsForgetOwner with the clump, a frame the wreck
// hangs on, or the object that holds them) the wreck ends at once without
// touching the clump, and a further clump that goes is simply let go.
#pragma once

#include "effects/Particle.h"

class RezzParticle : public Particle
{
  public:
    explicit RezzParticle(SCENE *scene);

    // A 120-s wreck of the clump (0 without one); while `ownerFlag` is
    // set and its word reads 0 the wreck is over.
    int32_t Emit10(VpClump *clump, VpClump *secondClump, int32_t *ownerFlag) override;
    // A 120-s wreck of a frame: no clump to char.
    int32_t Emit18(VnFrame *frame) override;
    // A 20-s wreck at a point.
    int32_t Emit13(const VnV3d *point) override;
    int32_t Update(float dt) override;

    void ForgetFrame(const VnFrame *) override {}
    void ForgetOwner(const void *key) override;

    // The smoke offsets of a clump wreck: (across, along) in units of the
    // frame's right and at axes.
    float smokeOffsets[4][2] = {{-1, 2}, {1, 1}, {0.5f, 0}, {0, -1}};

  private:
    ParticleRecord *NewWreck(float life);
    // 1 when the record is done and goes.
    bool Step(ParticleRecord *p, float dt, bool emission);
};

class BuildingBlastParticle : public Particle
{
  public:
    explicit BuildingBlastParticle(SCENE *scene);

    // The building becomes a wreck and its front is set to go off in
    // eight steps of two point wrecks, 0.3 to 3.8 s after, with two glass
    // bursts per step.
    int32_t Emit11(VpClump *clump) override;
    int32_t Update(float dt) override;
};
