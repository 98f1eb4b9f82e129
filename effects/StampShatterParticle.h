// A finished result stamp breaking up in front of the camera. Kind 15 cuts
// the picture into 32 tiles (16 strips by 2 rows) that hang still for a
// moment, then drift, spin slowly, fall and fade; kind 14 (nothing in the
// game emits it) cuts it into 64 triangles that fly at once. The pieces are
// placed on the camera of every frame, so the stamp stays on the screen.
//
// The kinds do not own the stamp's raster: the mode keeps it while pieces
// live, and a mode that frees its stamp textures first calls
// StampShatterForget, which drops the pieces that show that raster.
#pragma once

#include "effects/Particle.h"

// The pieces of both kinds, laid out in the camera's view plane.
class ViewPlaneParticle : public Particle
{
  public:
    ViewPlaneParticle(SCENE *scene, float pixelSize, int32_t corners);

    // The raster's pieces; 0 (nothing emitted) without a raster.
    int32_t Emit17(VnRaster *raster) override;
    int32_t Update(float dt) override;
    // The pieces on this frame's camera (an update of 0), then drawn.
    int32_t Render() override;

    // Drops every piece that shows the raster.
    void Forget(const VnRaster *stamp);

    const float pixelSize; // world units per pixel
    const int32_t corners; // 4 a tile, 3 a triangle

  protected:
    // The pieces of a picture 2W across and 2H down.
    virtual void Cut(float W, float H) = 0;
    // Alpha and motion of a living piece.
    virtual void Age(ParticleRecord *p, float dt) = 0;
};

class StampShatterParticle : public ViewPlaneParticle
{
  public:
    explicit StampShatterParticle(SCENE *scene);

    static constexpr int32_t kStrips = 16, kRows = 2;
    // Tile r * kRows + c: its four corners' texture coordinates.
    ParticleRecord templates[kStrips * kRows] = {};

  protected:
    void Cut(float W, float H) override;
    void Age(ParticleRecord *p, float dt) override;
};

class StampBurstParticle : public ViewPlaneParticle
{
  public:
    explicit StampBurstParticle(SCENE *scene);

    static constexpr int32_t kCellsAcross = 8, kCellsDown = 4;

  protected:
    void Cut(float W, float H) override;
    void Age(ParticleRecord *p, float dt) override;
};

// Drops the stamp kinds' pieces that show the raster.
void StampShatterForget(const VnRaster *raster);
