// What a wreck throws and leaves. Kind 19: charred fragments flying out,
// each dragging a trail of fire (kind 25, one puff per fragment per step).
// Kind 24: the dark smoke rising from a wreck. Kinds 18 (bright metal
// scrap) and 20 to 22 (steam, radiator steam and engine flames riding on
// a vehicle's frame) are made with the others; nothing in the game emits
// into them yet.
#pragma once

#include "effects/Particle.h"

class WreckDebrisParticle : public Particle
{
  public:
    explicit WreckDebrisParticle(SCENE *scene);

    // Eight fragments from a point.
    int32_t Emit13(const VnV3d *position) override;
    // Four fragments half a unit out of the frame's origin, to its front,
    // back, right and left (0 without a frame).
    int32_t Emit18(VnFrame *frame) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
    int32_t BuildBuffers() override { return BuildAtlasQuadBuffers(); }

  private:
    // One fragment at the point, its velocity, size, life and look drawn.
    ParticleRecord *Fragment(const VnV3d &at);
};

class DebrisFireParticle : public Particle
{
  public:
    explicit DebrisFireParticle(SCENE *scene);

    int32_t Emit13(const VnV3d *position) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

    // When a puff turns from yellow-orange fading to red into red dying to
    // black: this share of its life at birth is left.
    static constexpr float kSwitchShare = 0.4f;
};

class WreckSmokeParticle : public Particle
{
  public:
    explicit WreckSmokeParticle(SCENE *scene);

    int32_t Emit13(const VnV3d *position) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};

class MetalScrapParticle : public Particle
{
  public:
    explicit MetalScrapParticle(SCENE *scene);

    // 10 to 14 pieces, none behind the camera.
    int32_t Emit13(const VnV3d *position) override;
    int32_t Update(float dt) override;
    int32_t Render() override { return RenderSpinningGrey(255); }
    int32_t BuildBuffers() override { return BuildAtlasQuadBuffers(); }
};

// The puffs that ride on a frame (0 without one): kind 20 one steam puff,
// kind 21 one radiator puff that breaks free for its last 0.3 s, kind 22
// five flames.
class SteamParticle : public Particle
{
  public:
    explicit SteamParticle(SCENE *scene) : SteamParticle(scene, "radiator", 0) {}

    int32_t Emit18(VnFrame *frame) override;
    int32_t Update(float dt) override;
    int32_t Render() override { return RenderSpinningGrey(grey); }

  protected:
    SteamParticle(SCENE *scene, const char *textureName, uint8_t grey);
    // Alpha, gravity, the offset carried on; the rider sits at the frame
    // plus its offset.
    void Ride(ParticleRecord *p, float dt, float gravity);

    uint8_t grey;
};

class RadiatorSteamParticle : public SteamParticle
{
  public:
    explicit RadiatorSteamParticle(SCENE *scene);

    int32_t Emit18(VnFrame *frame) override;
    int32_t Update(float dt) override;
};

class EngineFlameParticle : public SteamParticle
{
  public:
    explicit EngineFlameParticle(SCENE *scene);

    int32_t Emit18(VnFrame *frame) override;
    int32_t Update(float dt) override;
    int32_t Render() override;
};
