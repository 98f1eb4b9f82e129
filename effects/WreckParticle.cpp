/*
 * Runs wrecks and building blasts as timed records that draw nothing themselves and emit other
 * kinds of particles instead. The Emit methods fill a record, and each Update counts its life down
 * and acts when it passes fixed thresholds. A building blast hands its clump to kind 31 at once
 * and keeps only delayed points, each of which becomes a kind 31 wreck of its own when its time is
 * up. Wreck records borrow their clump, frame and flag pointers and read them on later updates, so
 * ForgetOwner has to be called before any of those goes away.
 */
#include "effects/WreckParticle.h"

#include "effects/BurntClump.h"
#include "effects/EffectOwner.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr float kClumpWreckLife = 120.0f;
constexpr float kPointWreckLife = 20.0f;
// The burst comes once a quarter of a second has gone, the big explosions
// only in the first 0.3 s.
constexpr float kBurstAt = 119.75f;
// Both thresholds are life left, counted down from 120. With steps of 0.125 s the life reads
// 119.875, then 119.75, where the burst fires, then 119.625, where smoke takes over from the
// explosions. A point wreck starts at 20, already under kBurstAt, so its burst comes in its first
// step.
constexpr float kExplodeAbove = 119.7f;

constexpr int32_t kScorchKind = 27;
constexpr int32_t kDebrisKind = 19;
constexpr int32_t kSmokeKind = 24;
constexpr int32_t kBigExplosionKind = 30;
constexpr int32_t kWreckKind = 31;
constexpr int32_t kGlassKind = 13;

VnV3d Along(const VnV3d &p, float a, const VnV3d &r, float b, const VnV3d &at)
{
    return {p.x + a * r.x + b * at.x, p.y + a * r.y + b * at.y, p.z + a * r.z + b * at.z};
}
} // namespace

RezzParticle::RezzParticle(SCENE *scene) : Particle(scene, nullptr) {}

ParticleRecord *RezzParticle::NewWreck(float life)
{
    drawCount = 0;
    ParticleRecord *p = NewRecord();
    if (!p)
        return nullptr;
    p->life = p->lifeAtBirth = life;
    // Armed here and cleared in Step, so the burst happens once per wreck however long it lives.
    p->burstPending = 1;
    return p;
}

int32_t RezzParticle::Emit10(VpClump *clump, VpClump *secondClump, int32_t *ownerFlag)
{
    VnFrame *frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!frame)
    {
        Log("RezzParticle: no clump on a frame to wreck");
        return 0;
    }
    ParticleRecord *p = NewWreck(kClumpWreckLife);
    if (!p)
        return 0;
    p->clump = clump;
    p->secondClump = secondClump;
    p->frame = frame;
    p->ownerFlag = ownerFlag;
    // Step reads the frame's matrix afresh each time, so a wreck on a frame follows it; the stored
    // position only steers wrecks without a frame.
    p->position = VnFrameGetWorldMatrix(frame)->pos;
    return 1;
}

int32_t RezzParticle::Emit18(VnFrame *frame)
{
    if (!frame)
        return 0;
    ParticleRecord *p = NewWreck(kClumpWreckLife);
    if (!p)
        return 0;
    p->frame = frame;
    p->position = VnFrameGetWorldMatrix(frame)->pos;
    return 1;
}

int32_t RezzParticle::Emit13(const VnV3d *point)
{
    if (!point)
        return 0;
    ParticleRecord *p = NewWreck(kPointWreckLife);
    if (!p)
        return 0;
    p->position = *point;
    return 1;
}

// Checks run in a fixed order: the owner's flag, the burst, then expiry and smoke. The first two
// do not wait for an emission tick. On true, Update removes and frees the record.
bool RezzParticle::Step(ParticleRecord *p, float dt, bool emission)
{
    if (p->ownerFlag && *p->ownerFlag == 0)
    {
        // The clump gets its look back here too, since the record goes and nothing later would
        // restore it.
        if (p->clump)
        {
            Log("Rezzing clump");
            RezzClump(p->clump);
        }
        return true;
    }
    p->life -= dt;
    if (p->life <= kBurstAt && p->burstPending)
    {
        if (p->frame)
        {
            const VnV3d at = VnFrameGetWorldMatrix(p->frame)->pos;
            ParticleEmit13(&at, kScorchKind);
            // The second clump is never passed to RezzClump, so its darkening outlasts the wreck.
            if (p->secondClump)
                DarkenClumpForGood(p->secondClump);
            if (p->clump)
                BlackenClump(p->clump);
            ParticleEmit18(p->frame, kDebrisKind);
        }
        else
            ParticleEmit13(&p->position, kDebrisKind);
        p->burstPending = 0;
    }
    // Expiry is tested after this return, so a record whose life has run out stays in the list,
    // with its life below zero, until the next emission tick.
    if (!emission)
        return false;
    if (p->life <= 0.0f)
    {
        if (p->frame && p->clump)
            RezzClump(p->clump);
        return true;
    }
    if (p->frame)
    {
        const VnMatrix *m = VnFrameGetWorldMatrix(p->frame);
        if (p->life > kExplodeAbove)
        {
            const VnV3d at = m->pos;
            ParticleEmit13(&at, kBigExplosionKind);
            return false;
        }
        // A clump wreck gives five puffs per tick, four at the offsets and one at the frame's
        // origin; a wreck of a bare frame gives only the last. The offset {-1, 2} lands at pos -
        // right + 2 * at.
        if (p->clump)
            for (const float(&o)[2] : smokeOffsets)
            {
                const VnV3d puff = Along(m->pos, o[0], m->right, o[1], m->at);
                ParticleEmit13(&puff, kSmokeKind);
            }
        const VnV3d at = m->pos;
        ParticleEmit13(&at, kSmokeKind);
        return false;
    }
    if (p->life > kExplodeAbove)
    {
        ParticleEmit13(&p->position, kBigExplosionKind);
        return false;
    }
    // A point has no axes to spread the smoke along, so four puffs are scattered around it at
    // random.
    for (int k = 0; k < 4; ++k)
    {
        const VnV3d o = RandomSteps({0.005f, 0.005f, 0.005f}, 0.25f);
        const VnV3d puff = {p->position.x + o.x, p->position.y + o.y, p->position.z + o.z};
        ParticleEmit13(&puff, kSmokeKind);
    }
    return false;
}

int32_t RezzParticle::Update(float dt)
{
    // Asked once before the loop, so every wreck in this update gets the same answer.
    const bool emission = ParticleEmissionTick() != 0;
    for (int32_t i = live.count - 1; i >= 0; --i)
    {
        // The emissions below never reach this kind, so the list holds.
        ParticleRecord *p = live.data[i];
        if (!Step(p, dt, emission))
            continue;
        live.RemoveAt(i);
        FreeRecord(p);
    }
    drawCount = 0;
    return 1;
}

// The key is compared purely as an address, and may be a clump, something a frame belongs to, or
// the owner flag itself. No clump is restored here, because it may already be on its way out.
void RezzParticle::ForgetOwner(const void *key)
{
    if (!key)
        return;
    auto belongs = [key](const VpClump *c) {
        return c && (static_cast<const void *>(c) == key || FrameBelongsTo(VpClumpGetFrame(c), key));
    };
    for (int32_t i = live.count - 1; i >= 0; --i)
    {
        ParticleRecord *p = live.data[i];
        if (belongs(p->secondClump))
            p->secondClump = nullptr;
        const bool gone = belongs(p->clump) || FrameBelongsTo(p->frame, key) ||
                          static_cast<const void *>(p->ownerFlag) == key;
        if (!gone)
            continue;
        live.RemoveAt(i);
        FreeRecord(p);
    }
}

// ---- Kind 37 ----

BuildingBlastParticle::BuildingBlastParticle(SCENE *scene) : Particle(scene, nullptr) {}

namespace
{
// A remainder of 0 gives -0.5 and 99 gives 0.49, in steps of 0.01.
float Jitter() { return float(WinRand() % 100) * 0.01f - 0.5f; }

// Every component has its own draw, so the shift is not a straight move along an axis. With up (0,
// 1, 0) and right (1, 0, 0), x and y each move by up to half a unit and z stays.
void JitterPoint(VnV3d *q, const VnV3d &up, const VnV3d &right)
{
    q->x += Jitter() * up.x;
    q->y += Jitter() * up.y;
    q->z += Jitter() * up.z;
    q->x += Jitter() * right.x;
    q->y += Jitter() * right.y;
    q->z += Jitter() * right.z;
}
} // namespace

int32_t BuildingBlastParticle::Emit11(VpClump *clump)
{
    VnFrame *frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!frame)
    {
        Log("BuildingBlastParticle: no building clump on a frame");
        return 0;
    }
    // The null flag means no owner word can end this wreck early; it runs out its life or goes
    // through ForgetOwner.
    ParticleEmit10(clump, nullptr, kWreckKind, nullptr);
    const VnMatrix m = *VnFrameGetWorldMatrix(frame);
    Log("BUILDING OFFSETS**");
    drawCount = 0;
    const VnV3d base = {m.pos.x + m.at.x, m.pos.y + m.at.y, m.pos.z + m.at.z};
    // Each step is two longer than the last and turns the other way: 5, -7, 9, -11 and so on. From
    // -3 the side offsets become 2, -5, 4, -7, 6, -9, 8, -11, so the blasts jump from side to side
    // and spread outwards.
    float side = -3.0f, step = -3.0f, sign = 1.0f, delay = 0.3f;
    for (int k = 0; k < 8; ++k)
    {
        step = ((step < 0 ? -step : step) + 2.0f) * sign;
        sign = -sign;
        side += step;
        const VnV3d q = {base.x + side * m.right.x, base.y + side * m.right.y, base.z + side * m.right.z};
        VnMatrix pane = m;
        pane.pos = q;
        const VnV3d points[2] = {q, {q.x + 5 * m.up.x, q.y + 5 * m.up.y, q.z + 5 * m.up.z}};
        // Either record can be null when none is to be had; the other point and the glass still go
        // ahead.
        ParticleRecord *records[2] = {NewRecord(), NewRecord()};
        for (int i = 0; i < 2; ++i)
            if (records[i])
            {
                records[i]->position = points[i];
                records[i]->life = records[i]->lifeAtBirth = delay;
            }
        delay += 0.5f;
        for (ParticleRecord *r : records)
            if (r)
                JitterPoint(&r->position, m.up, m.right);
        // The glass breaks now, at the point before jitter, while the wrecks of this step wait for
        // their delay.
        ParticleEmit14(&pane, kGlassKind);
        ParticleEmit14(&pane, kGlassKind);
    }
    return 1;
}

int32_t BuildingBlastParticle::Update(float dt)
{
    for (int32_t i = live.count - 1; i >= 0; --i)
    {
        ParticleRecord *p = live.data[i];
        p->life -= dt;
        if (p->life > 0.0f)
            continue;
        // Copied out first, because the record is freed before the wreck is emitted from its
        // position.
        const VnV3d at = p->position;
        live.RemoveAt(i);
        FreeRecord(p);
        ParticleEmit13(&at, kWreckKind);
    }
    drawCount = 0;
    return 1;
}
