// The kinds drawn as short streaks between two points of each particle
// (sparks, blood, rain, hydrant drops): the bursts' common birth and the
// streak drawing, both written once here.
#pragma once

#include "effects/Particle.h"

class StreakParticle : public Particle
{
  public:
    StreakParticle(SCENE *scene, const char *textureName) : Particle(scene, textureName) {}

  protected:
    // A drop at `at` with its origin there, thrown on by 0.06 s of its
    // velocity (the lead time); null past the live cap.
    ParticleRecord *EmitStreak(const VnV3d &at, float life, const VnV3d &velocity);
    // The drops' common step: the origin takes the last position, the alpha
    // fades, the drop falls (per second and per update) and moves; `then`
    // runs on it with t = life / longest life.
    template <typename F> void StepDrops(float dt, float fallPerSecond, float fallPerUpdate, F then);
    // One quad per particle from end A to end B, `halfWidth` along the
    // camera's fixed right and up axes: A - R + U, A + R + U, B + R - U,
    // B - R - U. Of the particle's position and its other end, A is the one
    // whose direction to the camera has the smaller `axis` component (1 y,
    // 2 z); on a tie the other end. `colourA` and `colourB` colour the two
    // corners at each end.
    template <typename CA, typename CB>
    int32_t RenderStreaks(float halfWidth, int32_t axis, VnV3d ParticleRecord::*other, CA colourA, CB colourB);
};

template <typename F> void StreakParticle::StepDrops(float dt, float fallPerSecond, float fallPerUpdate, F then)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->origin = p->position;
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        p->velocity.y -= fallPerSecond * dt + fallPerUpdate;
        Move(p, dt);
        then(p, t);
    });
}

template <typename CA, typename CB>
int32_t StreakParticle::RenderStreaks(float halfWidth, int32_t axis, VnV3d ParticleRecord::*other, CA colourA,
                                      CB colourB)
{
    const VnMatrix *camera = CameraMatrix();
    const VnV3d eye = camera ? camera->pos : VnV3d{0, 0, 0};
    const BillboardBasis &b = BillboardBases[3];
    const VnV3d r = {b.right.x * halfWidth, b.right.y * halfWidth, b.right.z * halfWidth};
    const VnV3d u = {b.up.x * halfWidth, b.up.y * halfWidth, b.up.z * halfWidth};
    auto toEye = [&](const VnV3d &p) {
        const VnV3d d = Unit({eye.x - p.x, eye.y - p.y, eye.z - p.z}, {0, 0, 0});
        return axis == 2 ? d.z : d.y;
    };
    return RenderQuads([&](const ParticleRecord *p, VnIm3DVertex *v) {
        const VnV3d &second = p->*other;
        const bool positionFirst = toEye(p->position) < toEye(second);
        const VnV3d &a = positionFirst ? p->position : second;
        const VnV3d &e = positionFirst ? second : p->position;
        v[0].objVertex = {a.x - r.x + u.x, a.y - r.y + u.y, a.z - r.z + u.z};
        v[1].objVertex = {a.x + r.x + u.x, a.y + r.y + u.y, a.z + r.z + u.z};
        v[2].objVertex = {e.x + r.x - u.x, e.y + r.y - u.y, e.z + r.z - u.z};
        v[3].objVertex = {e.x - r.x - u.x, e.y - r.y - u.y, e.z - r.z - u.z};
        v[0].color = v[1].color = colourA(p);
        v[2].color = v[3].color = colourB(p);
    });
}
