/*
 * Throws a burst of debris out of a clump's bounding box and then ages, drops and draws the
 * pieces. Emit11 measures the clump, fills up to 30 records and brings the draw count up to date.
 * Update changes those records in place, and Render reads back only what the earlier steps left in
 * them.
 */
#include "effects/BalconyDebrisParticle.h"

#include <cmath>

#include "effects/EffectVectors.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

using namespace effectvec;

namespace
{
constexpr int32_t kPieces = 30;
constexpr float kOpaqueUntil = 0.4f;
constexpr float kFall = 5.0f;
constexpr float kCarrySpeed = 10.0f;

// Gives a fraction in hundredths, from 0.00 to 0.99, so a box's upper edge is never quite reached.
float Step() { return float(WinRand() % 100) * 0.01f; }
} // namespace

BalconyDebrisParticle::BalconyDebrisParticle(SCENE *scene) : Particle(scene, "balcony")
{
    SetConstants({255, 0, 0.1f, 0.0f, 1.0f, 3.0f, {0, 0, 0}, {0, 0, 0}});
}

int32_t BalconyDebrisParticle::BuildBuffers() { return BuildAtlasQuadBuffers(); }

int32_t BalconyDebrisParticle::Emit11(VpClump *clump)
{
    VnFrame *frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!frame)
        return 0;
    float v[3] = {0, 0, 0};
    if (CurrentModeView *view = CurrentView())
        view->PlayerVelocity(v);
    const VnV3d velocity = {v[0], v[1], v[2]};
    const bool carry = Length(velocity) > kCarrySpeed;
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    // With no atomic measured the box collapses to zero, so the offsets below vanish and every
    // piece starts exactly at the frame's position.
    if (!bounds.started)
        lower[0] = lower[1] = lower[2] = upper[0] = upper[1] = upper[2] = 0.0f;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    LogVector("Clumppos =", m->pos.x, m->pos.y, m->pos.z, 2);
    const VnV3d o = Scale(m->at, 0.5f * (upper[0] - lower[0]));
    for (int32_t i = 0; i < kPieces; ++i)
    {
        ParticleRecord *p = NewRecord();
        // Running out of records only shortens the burst; the pieces already made stay and the
        // call still returns 1.
        if (!p)
            break;
        const float x = lower[0] + Step() * (upper[0] - lower[0]);
        const float z = lower[2] + Step() * (upper[2] - lower[2]);
        p->position = Add(Add({x, 0.5f * (lower[1] + upper[1]), z}, m->pos), o);
        // Columns 2 and 3 both show the third picture.
        const int32_t column = WinRand() % 4;
        p->atlasColumn = uint8_t(column > 2 ? 2 : column);
        p->size = sizeBirth;
        p->basis = uint8_t(WinRand() % 7);
        p->life = p->lifeAtBirth = RandomStep(shortestLife, longestLife);
        VnV3d d = {Step() - 0.5f, 0.0f, Step() - 0.5f};
        // Both steps can come out as 0.5, which leaves no direction to normalise; such a piece
        // then leaves along the clump's at axis alone.
        if (!Normalise(d, &d))
            d = {0, 0, 0};
        d.x *= Step() + 0.5f;
        d.y *= Step() + 0.5f;
        d.z *= Step() + 0.5f;
        d = Add(d, m->at);
        if (carry)
            d = Add(d, Scale(velocity, 0.5f));
        p->velocity = d;
        p->alpha = 255;
    }
    drawCount = live.count;
    GrowBuffers();
    return 1;
}

int32_t BalconyDebrisParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        // Scaled so that the fade joins the opaque stretch without a jump: a life of 0.2 gives
        // 637.5 * 0.2, cut to 127.
        p->alpha = p->life >= kOpaqueUntil ? 255 : uint8_t(int32_t(255.0f / kOpaqueUntil * p->life));
        p->velocity.y -= kFall * dt;
        p->position = Add(p->position, Scale(p->velocity, dt));
    });
    return 1;
}

int32_t BalconyDebrisParticle::Render()
{
    return RenderBillboards(-1, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 255, 255, 255); });
}
