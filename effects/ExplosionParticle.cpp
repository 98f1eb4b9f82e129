/*
 * Sets up, emits, steps and draws the three kinds that make up a blast. SetUp gives a kind its
 * constants only when its texture was read, and the emitters test the texture again before they
 * make a record. The two fire kinds share EmitInFront for the batch, Thrown for the velocities and
 * FireColour for drawing, and differ in the lambdas they pass. The flash makes a single record and
 * relies on the inherited step.
 */
#include "effects/ExplosionParticle.h"

#include "framework/base/Log.h"
#include "platform/win/winapi.h"

namespace
{
float R() { return float(WinRand() % 100); }

// Each component of the unit direction times its own factor a + b r.
VnV3d Thrown(VnV3d d, float a, float b)
{
    // Each axis draws its own factor, so the direction is bent as well as the speed varied. With a
    // = 9 and b = 0.09, r = 0 gives 9 and r = 99 gives 17.91.
    const VnV3d u = Particle::Unit(d, {0, 1, 0});
    const float fx = a + b * R(), fy = a + b * R(), fz = a + b * R();
    return {u.x * fx, u.y * fy, u.z * fz};
}

VnUInt32 FireColour(const ParticleRecord *p) { return ParticleColour(p->alpha, 255, p->green, 0); }

// The kind's constants, or all of them zero (with the error logged when
// given) when its texture could not be read.
void SetUp(Particle *kind, const char *missing, const ParticleConstants &constants, uint8_t perEmission)
{
    if (!kind->texture)
    {
        if (missing)
            LogError("%s", missing);
        // perEmission keeps its value on this path; it is the texture test in the emitters that
        // stops the kind.
        kind->SetConstants({});
        return;
    }
    kind->SetConstants(constants);
    kind->perEmission = perEmission;
}

// The kind's particles of one emission, each made by `make` (none behind
// the camera or without the kind's texture).
template <typename F> int32_t EmitInFront(Particle *kind, const VnV3d *position, F make)
{
    // The order matters: the position is known to be non-null before the camera test gets it.
    if (!kind->texture || !position || !kind->IsInFrontOfCamera(position))
        return 0;
    for (int i = 0; i < kind->perEmission; ++i)
    {
        ParticleRecord *p = kind->NewRecord();
        // Running out of records ends the batch early, and the result is still 1, even if none was
        // made.
        if (!p)
            break;
        make(p);
    }
    return 1;
}
} // namespace

// ---- Kind 29 ----

FireballParticle::FireballParticle(SCENE *scene) : Particle(scene, "burnout")
{
    SetUp(this, "No explosion texture found, or error loading explosion texture",
          {128, 0, 0.6f, 3.0f, 1.0f, 2.0f, {0, 0, 0}, {0, 0, 0}}, 20);
}

int32_t FireballParticle::Emit12(const VnV3d *position, float strength)
{
    return EmitInFront(this, position, [&](ParticleRecord *p) {
        p->size = sizeBirth * strength;
        p->basis = uint8_t(WinRand() % 7);
        p->life = p->lifeAtBirth = 1.0f + R() * 0.01f;
        const float dx = R() * 0.0175f - 1.0f, dy = R() * 0.02f + 0.25f, dz = R() * 0.0175f - 1.0f;
        const VnV3d v = Thrown({dx, dy, dz}, 3.0f * strength, 0.03f * strength);
        p->velocity = v;
        // v already contains the strength, so the starting distance grows with its square:
        // strength 2 begins four times as far out as strength 1.
        const float k = 0.1f * strength;
        p->position = {position->x + k * v.x, position->y + k * v.y, position->z + k * v.z};
        p->alpha = alphaBirth;
        p->green = 200;
    });
}

int32_t FireballParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->size *= 1.0f + growth * dt;
        // t is the life left over the longest life of 2 s, so a fireball with 1 s left has alpha
        // 64 and green 100.
        p->alpha = uint8_t(int32_t(128.0f * t));
        p->green = uint8_t(int32_t(200.0f * t));
        // These factors apply once per update without dt. After ten updates the rise is about 1.63
        // times as fast and the sideways speed about 0.6 of what it was.
        p->velocity.y *= 1.05f;
        p->velocity.x *= 0.95f;
        p->velocity.z *= 0.95f;
        Move(p, dt);
    });
    return 1;
}

int32_t FireballParticle::Render() { return RenderBillboards(-1, FireColour); }

// ---- Kind 30 ----

BigExplosionParticle::BigExplosionParticle(SCENE *scene) : Particle(scene, "smoke")
{
    SetUp(this, "No BigExplosion texture found, or error loading BigExplosion texture",
          {255, 64, 1.0f, 0.4f, 0.75f, 1.5f, {0, 0, 0}, {0, 0, 0}}, 15);
}

namespace
{
// The puff's alpha and green for t = life / longest life.
void BigExplosionLook(ParticleRecord *p, float t)
{
    // t must stay within 0 to 1 for the sum to fit a byte: alpha goes from 255 down to 64, and
    // green from 200 down to 0.
    p->alpha = uint8_t(int32_t(191.0f * t) + 64);
    p->green = uint8_t(int32_t(200.0f * t));
}
} // namespace

int32_t BigExplosionParticle::Emit13(const VnV3d *position)
{
    return EmitInFront(this, position, [&](ParticleRecord *p) {
        p->size = sizeBirth;
        p->life = p->lifeAtBirth = 0.75f + R() * 0.0075f;
        // Sideways the range is -3 to 2.94 but upwards only 0 to 0.99, which keeps most directions
        // nearly flat.
        const float dx = R() * 0.06f - 3.0f, dy = R() * 0.01f, dz = R() * 0.06f - 3.0f;
        const VnV3d v = Thrown({dx, dy, dz}, 9.0f, 0.09f);
        p->velocity = v;
        p->position = {position->x + 0.1f * v.x, position->y + 0.1f * v.y, position->z + 0.1f * v.z};
        p->basis = 3;
        // Using the step's own function at birth avoids a jump at the first update: a life of 0.75
        // s out of 1.5 starts at alpha 159 and green 100.
        BigExplosionLook(p, p->life / longestLife);
    });
}

int32_t BigExplosionParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->size *= 1.0f + growth * dt;
        BigExplosionLook(p, t);
        p->size *= 1.0f + growth * dt;
        p->velocity.y *= 1.01f;
        // Each update keeps 70 percent of the sideways speed, so about 17 percent is left after
        // five.
        p->velocity.x *= 0.7f;
        p->velocity.z *= 0.7f;
        Move(p, dt);
    });
    return 1;
}

int32_t BigExplosionParticle::Render() { return RenderBillboards(3, FireColour); }

// ---- Kind 23 ----

BlastFlashParticle::BlastFlashParticle(SCENE *scene) : Particle(scene, "shockwave")
{
    SetUp(this, nullptr, {128, 0, 0.5f, 20.0f, 1.2f, 1.2f, {0, 0, 0}, {0, 0, 0}}, 1);
}

int32_t BlastFlashParticle::Emit13(const VnV3d *position)
{
    ParticleRecord *p = texture && position ? NewRecord() : nullptr;
    if (!p)
        return 0;
    p->position = *position;
    p->size = sizeBirth;
    // Starting at exactly the longest life lets the inherited fade begin at full alpha, 128; with
    // 0.6 s left it is 64.
    p->life = p->lifeAtBirth = longestLife;
    p->alpha = alphaBirth;
    p->basis = 3;
    return 1;
}

// The common step is kind 7's: alpha 128 x life / 1.2, size x (1 + 20 dt),
// no motion.

int32_t BlastFlashParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, 255, 255); });
}
