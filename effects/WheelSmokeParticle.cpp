/*
 * Emits one smoke puff a call behind a wheel, mixing a random velocity with the wheel's recent
 * travel, and leaves the stepping to the base class.
 */
#include "effects/WheelSmokeParticle.h"

#include "vnsdk/src/baframe.h"

WheelSmokeParticle::WheelSmokeParticle(SCENE *scene) : Particle(scene, "smoke")
{
    SetConstants({128, 0, 0.5f, 1.25f, 0.5f, 1.0f, {-2.0f, 0.5f, -2.0f}, {2.0f, 1.0f, 2.0f}});
    speedInherit = 10.0f;
    greyBirth = greyDeath = 112;
}

int32_t WheelSmokeParticle::Emit4(VnFrame *wheelFrame, const VnMatrix *wheelMatrix)
{
    if (!wheelFrame)
        return 0;
    ParticleRecord *p = NewRecord();
    if (!p)
        return 0;
    const VnV3d at = VnFrameGetWorldMatrix(wheelFrame)->pos;
    const VnV3d was = wheelMatrix ? wheelMatrix->pos : at;
    p->size = sizeBirth;
    // Birth and death greys are equal, so the puff has one grey for life.
    p->grey = p->greyBirth = p->greyDeath = uint8_t(greyBirth);
    p->alpha = alphaBirth;
    p->life = p->lifeAtBirth = RandomLife();
    const VnV3d v = RandomVelocity();
    // Travel of 0.2 since the saved matrix adds 2 to the velocity at a factor of 10; without a
    // saved matrix the travel is zero.
    p->velocity = {v.x + speedInherit * (at.x - was.x), v.y + speedInherit * (at.y - was.y),
                   v.z + speedInherit * (at.z - was.z)};
    p->position = {at.x, at.y - 0.35f, at.z};
    return 1;
}

// Life, alpha, drift and spread; no gravity, no rise.
int32_t WheelSmokeParticle::Update(float dt) { return Particle::Update(dt); }

int32_t WheelSmokeParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->grey, p->grey, p->grey); });
}
