// Kinds 1 to 6: what a rolling wheel throws up from the surface under it
// (grass, sand, dirt, gravel, sludge, water), one particle a call. The six
// differ only in their row of constants; the birth, the step and the
// drawing are written once here.
#pragma once

#include "effects/Particle.h"

// The water surface height of the levels: water spray is born there.
constexpr float kWaterSurfaceHeight = 190.86f;

struct SprayRow
{
    const char *texture;
    int32_t emitOperation;   // 2 (with the material under the wheel) or 3
    ParticleConstants constants;
    float motion;            // times the wheel's travel since its saved matrix
    float sidePush;          // times the wheel's side sign along its right axis
    float indexPush;         // times the wheel's index along its right axis
    float jitter;            // birth point moved along the right axis by up to this
    bool waterLevel;         // born at the water surface, else 0.45 under the wheel
    float fallPerSecond, fallPerUpdate;
    float drawnSize;         // the kind's size, or the particle's when 0 or less
    bool sizeCapped;         // grows up to 0.3
    int32_t colour;          // 0 the row's, 1 sampled from the ground, 2 black
    uint8_t rgb[3];
    bool spins;              // a random basis, else the fixed basis 3
};

class WheelSprayParticle : public Particle
{
  public:
    WheelSprayParticle(SCENE *scene, const SprayRow &row);

    int32_t Emit2(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex,
                  int32_t materialIndex) override;
    int32_t Emit3(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex) override;
    int32_t Update(float dt) override;
    int32_t Render() override;

    const SprayRow &row;

  private:
    int32_t Spray(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex, int32_t materialIndex);
};
