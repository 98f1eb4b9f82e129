// The decal kinds (27 scorch, 28 impact): flat patches laid on the level's
// surfaces, each corner found by a short collision line so that the patch
// follows what it lies on. They keep their own list of decals; the live
// list stays empty.
#pragma once

#include "effects/Particle.h"

struct DecalRecord
{
    uint8_t red, green, blue, alpha;
    float life;
    VnV3d aPlus, bPlus, bMinus, aMinus;
};

class DecalParticle : public Particle
{
  public:
    DecalParticle(SCENE *scene, float life, bool black);
    ~DecalParticle() override;

    // Ages every decal; the last 5 s fade it out.
    int32_t Update(float dt) override;
    int32_t Render() override;
    int32_t Clear() override;

    PtrArray<DecalRecord *> decals{6};
    float halfSize = 2.5f;
    float decalLife;

  protected:
    // The four probes along `direction` from the centre's four offsets;
    // null (and nothing kept) when one finds nothing within 2 units or the
    // kind holds as many decals as it can draw.
    DecalRecord *Lay(const VnV3d &centre, const VnV3d &direction, const VnV3d &sideA, const VnV3d &sideB,
                     float liftB);
    // The buffers follow the draw count; the step logs the growth, each
    // kind in its own words.
    virtual void LogGrowth(int32_t oldCapacity, int32_t count) = 0;
    void FollowCount(bool logged);

  private:
    bool drawnBlack;
    int32_t capLogged = 0;
};
