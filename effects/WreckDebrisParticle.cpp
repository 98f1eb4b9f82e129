/*
 * Holds the particle kinds of a wrecked or damaged car: thrown metal, the fire and smoke puffs,
 * and the steam and flames that ride on a frame. Debris fragments feed the fire kind, dropping a
 * puff at each update. The fire and smoke kinds share NewPuff and StepPuffs, while the steam
 * family keeps an offset from its frame and rebuilds the position from it. Records come from
 * NewRecord, and a null result ends or skips the emission.
 */
#include "effects/WreckDebrisParticle.h"

#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Whole numbers from 0 to 99, so the ranges built on it stop just short of their round upper end.
float R() { return float(WinRand() % 100); }

constexpr int32_t kFireKind = 25;
// The box the fire and smoke puffs drift in.
constexpr VnV3d kPuffMin = {-0.75f, 0.25f, -0.75f}, kPuffMax = {0.75f, 1.0f, 0.75f};
constexpr float kPuffGravity = 0.0005f;

// Drops the fraction and then keeps the low eight bits: 254.9 gives 254, but 300 would wrap to 44.
// Callers have to keep the value within 0 to 255.
uint8_t Trunc(float x) { return uint8_t(int32_t(x)); }

// Steps a puff that remembers its life at birth; `step` gets t = life /
// life at birth.
template <typename F> void StepPuffs(Particle *kind, float dt, F step)
{
    kind->StepRecords(dt, [&](ParticleRecord *p, float) {
        // The guard gives a record without a birth life a share of 0, and so alpha 0, instead of a
        // division by zero.
        const float t = p->lifeAtBirth > 0.0f ? p->life / p->lifeAtBirth : 0.0f;
        p->alpha = Trunc(192.0f * t);
        step(p, t);
        // Taken whole at each update, not scaled by dt.
        p->velocity.y -= kPuffGravity;
        Particle::Move(p, dt);
    });
}

// Sets what fire and smoke have in common; colour and alpha are left to the caller. The life falls
// between 1.25 and 1.4975 s, so StepPuffs has a birth life to divide by.
ParticleRecord *NewPuff(Particle *kind, const VnV3d &at)
{
    ParticleRecord *p = kind->NewRecord();
    if (!p)
        return nullptr;
    p->position = at;
    p->size = kind->sizeBirth;
    p->life = p->lifeAtBirth = 1.25f + 0.0025f * R();
    p->velocity = kind->RandomVelocity();
    p->basis = 3;
    return p;
}
} // namespace

// ---- Kind 19 ----

WreckDebrisParticle::WreckDebrisParticle(SCENE *scene) : Particle(scene, "metals")
{
    SetConstants({255, 0, 0.4f, 0.0f, 1.0f, 3.97f, {0, 0, 0}, {0, 0, 0}});
}

ParticleRecord *WreckDebrisParticle::Fragment(const VnV3d &at)
{
    ParticleRecord *p = NewRecord();
    if (!p)
        return nullptr;
    const VnV3d d = Unit({R() * 0.01f - 0.5f, R() * 0.01f, R() * 0.01f - 0.5f}, {0, 1, 0});
    // Each axis gets its own factor from 2 to 9.92, which bends the direction as well as setting
    // the speed. The y part of d is never negative, so no fragment starts downward.
    const float fx = 2.0f + 0.08f * R(), fy = 2.0f + 0.08f * R(), fz = 2.0f + 0.08f * R();
    p->velocity = {d.x * fx, d.y * fy, d.z * fz};
    p->position = at;
    // Sizes run from the full birth size down to 0.406 of it.
    p->size = sizeBirth * (1.0f - 0.006f * R());
    p->life = p->lifeAtBirth = 1.0f + 0.03f * R();
    p->basis = uint8_t(WinRand() % 7);
    // Four columns drawn, the last two both the third picture.
    const int32_t column = WinRand() % 4;
    p->atlasColumn = uint8_t(column > 2 ? 2 : column);
    p->alpha = alphaBirth;
    return p;
}

int32_t WreckDebrisParticle::Emit13(const VnV3d *position)
{
    if (!position)
        return 0;
    for (int i = 0; i < 8; ++i)
    {
        // Fragment puts the piece at the point itself; its velocity is known only afterwards, so
        // the place is corrected here.
        ParticleRecord *p = Fragment(*position);
        if (!p)
            break;
        // Thrown half its velocity out of the point.
        p->position = {position->x + 0.5f * p->velocity.x, position->y + 0.5f * p->velocity.y,
                       position->z + 0.5f * p->velocity.z};
    }
    return 1;
}

int32_t WreckDebrisParticle::Emit18(VnFrame *frame)
{
    if (!frame)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    // Ahead, behind and to both sides, each with the same lift. A level at axis of (0, 0, 1)
    // becomes about (0, 0.243, 0.970), and half of that is the birth offset. The velocity is still
    // Fragment's random one.
    const VnV3d d0 = Unit({m->at.x, 0.25f, m->at.z}, {0, 1, 0});
    const VnV3d d2 = Unit({m->right.x, 0.25f, m->right.z}, {0, 1, 0});
    const VnV3d ways[4] = {d0, {-d0.x, d0.y, -d0.z}, d2, {-d2.x, d2.y, -d2.z}};
    const VnV3d o = m->pos;
    for (const VnV3d &d : ways)
        Fragment({o.x + 0.5f * d.x, o.y + 0.5f * d.y, o.z + 0.5f * d.z});
    return 1;
}

int32_t WreckDebrisParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        // Opaque until 0.6 s remain, then linear: at 0.3 s alpha is 127.
        p->alpha = p->life >= 0.6f ? 255 : Trunc(255.0f * p->life / 0.6f);
        p->velocity.y -= 2.0f * dt;
        Move(p, dt);
        // Called after the move, so the puff is born at the fragment's new place. One puff per
        // fragment and update makes the trail's density follow the update rate.
        ParticleEmit13(&p->position, kFireKind);
    });
    return 1;
}

int32_t WreckDebrisParticle::Render()
{
    // Drawn black; only alpha changes over the life.
    return RenderBillboards(-1, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 0, 0, 0); });
}

// ---- Kind 25 ----

DebrisFireParticle::DebrisFireParticle(SCENE *scene) : Particle(scene, "radiator")
{
    SetConstants({192, 0, 0.25f, 1.2f, 1.25f, 1.4975f, kPuffMin, kPuffMax});
}

int32_t DebrisFireParticle::Emit13(const VnV3d *position)
{
    ParticleRecord *p = position ? NewPuff(this, *position) : nullptr;
    if (!p)
        return 0;
    p->red = 255;
    p->green = 192;
    p->blue = 0;
    p->alpha = alphaBirth;
    return 1;
}

int32_t DebrisFireParticle::Update(float dt)
{
    StepPuffs(this, dt, [&](ParticleRecord *p, float) {
        // Life counts down, so the first branch is the early phase. Both T and lifeAtBirth - T are
        // divisors, so kSwitchShare must lie strictly between 0 and 1.
        const float T = kSwitchShare * p->lifeAtBirth;
        if (p->life > T)
        {
            p->red = 255;
            p->blue = 0;
            // Green runs from 192 at birth to 0 at T. If T were 0.5 and the birth life 1.25, a
            // life of 0.875 would give 96. At the switch both branches give pure red, so the
            // colour does not jump.
            p->green = Trunc((p->life - T) * 192.0f / (p->lifeAtBirth - T));
        }
        else
        {
            p->red = Trunc(255.0f * p->life / T);
            p->green = 0;
            p->blue = 0;
        }
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t DebrisFireParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->red, p->green, p->blue); });
}

// ---- Kind 24 ----

WreckSmokeParticle::WreckSmokeParticle(SCENE *scene) : Particle(scene, "radiator")
{
    SetConstants({192, 0, 0.25f, 0.5f, 1.25f, 1.4975f, kPuffMin, kPuffMax});
}

int32_t WreckSmokeParticle::Emit13(const VnV3d *position)
{
    ParticleRecord *p = position ? NewPuff(this, *position) : nullptr;
    if (!p)
        return 0;
    p->grey = 62;
    p->alpha = alphaBirth;
    return 1;
}

int32_t WreckSmokeParticle::Update(float dt)
{
    StepPuffs(this, dt, [&](ParticleRecord *p, float t) {
        // Grey and alpha fall together: at half life the puff has grey 31 and alpha 96.
        p->grey = Trunc(62.0f * t);
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t WreckSmokeParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->grey, p->grey, p->grey); });
}

// ---- Kind 18 ----

MetalScrapParticle::MetalScrapParticle(SCENE *scene) : Particle(scene, "metals")
{
    SetConstants({255, 0, 0.1f, 0.0f, 2.0f, 2.0f, {-3.0f, 3.5f, -3.0f}, {3.0f, 6.0f, 3.0f}});
}

int32_t MetalScrapParticle::Emit13(const VnV3d *position)
{
    // A burst out of the camera's view is skipped altogether and takes no records.
    if (!position || !IsInFrontOfCamera(position))
        return 0;
    // Gives 10 to 14 pieces: the largest draw makes 14.95, which truncates to 14.
    const int32_t n = int32_t(10.0f * (1.0f + 0.005f * R()));
    for (int32_t i = 0; i < n; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->position = *position;
        p->size = sizeBirth * (1.0f - 0.006f * R());
        p->basis = uint8_t(WinRand() % 7);
        p->atlasColumn = uint8_t(WinRand() % 3);
        p->life = p->lifeAtBirth = longestLife;
        p->alpha = alphaBirth;
        p->velocity = RandomVelocity();
    }
    return 1;
}

int32_t MetalScrapParticle::Update(float dt) { return UpdateFallingPieces(dt); }

// ---- Kinds 20 to 22 ----

namespace
{
VnV3d FramePoint(VnFrame *frame) { return VnFrameGetWorldMatrix(frame)->pos; }
} // namespace

SteamParticle::SteamParticle(SCENE *scene, const char *textureName, uint8_t g) : Particle(scene, textureName), grey(g)
{
    // Derived constructors run after this one and overwrite single values, so these stand wherever
    // they do not.
    SetConstants({255, 0, 0.3f, 1.5f, 0.5f, 1.0f, {-0.5f, 0.75f, -0.5f}, {0.5f, 1.5f, 0.5f}});
}

int32_t SteamParticle::Emit18(VnFrame *frame)
{
    ParticleRecord *p = frame ? NewRecord() : nullptr;
    if (!p)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    p->frame = frame;
    p->offset = {0, 0, 0};
    p->position = m->pos;
    p->size = sizeBirth;
    p->life = p->lifeAtBirth = 0.5f + 0.005f * R();
    const VnV3d v = RandomVelocity();
    // Adds a push along the frame's up axis, so steam leaves a tilted vehicle at a tilt.
    p->velocity = {v.x + 1.5f * m->up.x, v.y + 1.5f * m->up.y, v.z + 1.5f * m->up.z};
    p->alpha = alphaBirth;
    return 1;
}

void SteamParticle::Ride(ParticleRecord *p, float dt, float gravity)
{
    // Alpha follows the seconds left, not the share of life, so a shorter-lived puff is fainter
    // from its first step. The emitters here give lives below 1 s, which keeps the product under
    // 255.
    p->alpha = Trunc(255.0f * p->life);
    p->velocity.y -= gravity;
    p->offset.x += p->velocity.x * dt;
    p->offset.y += p->velocity.y * dt;
    p->offset.z += p->velocity.z * dt;
    // A rider whose frame went on stays where it was: its offset is then
    // its place.
    const VnV3d base = p->frame ? FramePoint(p->frame) : VnV3d{0, 0, 0};
    // The offset is added in world axes, so the puff follows the frame's movement but does not
    // swing round when it turns. The position is rebuilt at each step; a lasting shift has to go
    // into the offset.
    p->position = {base.x + p->offset.x, base.y + p->offset.y, base.z + p->offset.z};
}

int32_t SteamParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        Ride(p, dt, 0.1f);
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

RadiatorSteamParticle::RadiatorSteamParticle(SCENE *scene) : SteamParticle(scene, "radiator", 32)
{
    growth = 1.7f;
}

int32_t RadiatorSteamParticle::Emit18(VnFrame *frame)
{
    ParticleRecord *p = frame ? NewRecord() : nullptr;
    if (!p)
        return 0;
    p->frame = frame;
    p->position = FramePoint(frame);
    p->size = sizeBirth * (1.0f - 0.003f * R());
    // Scatters x and z between -0.158 and 0.04 around the frame.
    p->offset = {0.04f - 0.002f * R(), 0.0f, 0.04f - 0.002f * R()};
    p->life = p->lifeAtBirth = 0.8f + 0.002f * R();
    // Picks one side at random; Update turns this x into motion along the frame's right axis.
    const float x = WinRand() % 2 ? 2.0f : -2.0f;
    p->velocity = {x, RandomStep(0.75f, 1.5f), RandomStep(-0.5f, 0.5f)};
    p->alpha = alphaBirth;
    return 1;
}

int32_t RadiatorSteamParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        p->alpha = Trunc(255.0f * p->life);
        p->velocity.y -= 0.05f;
        p->offset.x += p->velocity.x * dt;
        p->offset.y += p->velocity.y * dt;
        p->offset.z += p->velocity.z * dt;
        // While at least 0.3 s remain the puff is tied to the frame; after that it drifts free
        // from its last place. A puff born with 0.8 s rides for about 0.5 s.
        if (p->life >= 0.3f && p->frame)
        {
            // Out of the radiator behind the frame's front, blown sideways.
            const VnMatrix *m = VnFrameGetWorldMatrix(p->frame);
            const VnV3d &o = p->offset;
            // Unlike Ride, this turns the offset with the frame: x goes along right and z along
            // at, while y stays world height. The birthplace is shifted back by 0.75.
            p->position = {m->pos.x - 0.75f * m->at.x + o.x * m->right.x + o.z * m->at.x,
                           m->pos.y - 0.75f * m->at.y + o.x * m->right.y + o.z * m->at.y + o.y,
                           m->pos.z - 0.75f * m->at.z + o.x * m->right.z + o.z * m->at.z};
        }
        else
            Move(p, dt);
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

EngineFlameParticle::EngineFlameParticle(SCENE *scene) : SteamParticle(scene, "flame", 0)
{
    shortestLife = 0.3f;
    longestLife = 0.4f;
    velocityMin = {-0.5f, 2.0f, -0.5f};
    velocityMax = {0.5f, 4.0f, 0.5f};
    sizeBirth = 0.1f;
}

namespace
{
// As the explosion kinds fade theirs: 200 at the longest life.
uint8_t FlameGreen(float life, float longest) { return longest > 0.0f ? Trunc(200.0f * life / longest) : 0; }
} // namespace

int32_t EngineFlameParticle::Emit18(VnFrame *frame)
{
    if (!frame)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    for (int i = 0; i < 5; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        p->frame = frame;
        // Half a unit behind the frame along its at axis, with a little scatter in x and z. The
        // axis is read once at birth, so a later turn of the frame does not carry the flame round.
        p->offset = {-0.5f * m->at.x + 0.06f - 0.003f * R(), -0.5f * m->at.y, -0.5f * m->at.z + 0.06f - 0.003f * R()};
        p->position = {m->pos.x + p->offset.x, m->pos.y + p->offset.y, m->pos.z + p->offset.z};
        p->size = sizeBirth * (1.0f - 0.003f * R());
        p->life = p->lifeAtBirth = 0.3f + 0.001f * R();
        p->velocity = RandomVelocity();
        p->alpha = alphaBirth;
        p->green = FlameGreen(p->life, longestLife);
    }
    return 1;
}

int32_t EngineFlameParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        // Ride sets alpha from the remaining life, so a flame born with 0.3 s starts at no more
        // than 76.
        Ride(p, dt, 0.1f);
        p->green = FlameGreen(p->life, longestLife);
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t EngineFlameParticle::Render()
{
    // Red stays at 255 and blue at 0, so the falling green takes the flame from orange to red.
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, p->green, 0); });
}
