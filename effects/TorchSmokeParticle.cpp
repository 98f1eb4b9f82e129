/*
 * Emits puffs tied to a torch's frame and steps them as offsets from it. Emit15 stores the frame
 * in the record, Update rebuilds the position from that frame's present matrix, and drawing is
 * shared with FlameParticle.
 */
#include "effects/TorchSmokeParticle.h"

#include <cmath>

#include "effects/FlameParticle.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"

TorchSmokeParticle::TorchSmokeParticle(SCENE *scene) : Particle(scene, "smoke")
{
    SetConstants({255, 0, 0.5f, -0.125f, 1.25f, 1.5f, {0, 0, 0}, {0, 0, 0}});
}

int32_t TorchSmokeParticle::Emit15(VnFrame *frame, float value)
{
    if (!frame)
        return 0;
    ParticleRecord *p = NewRecord();
    if (!p)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    // Values 0, 1 and 2 give factors 1, 2 and 3; a NaN or infinite value counts as 0 so that it
    // cannot spoil the velocity.
    const float k = 1.0f + (std::isfinite(value) ? value : 0.0f);
    p->frame = frame;
    lastFrame = frame;
    p->size = sizeBirth;
    p->basis = uint8_t(WinRand() % 7);
    p->life = p->lifeAtBirth = RandomLife();
    p->offset = {0, 0, 0};
    p->velocity.x = -0.5f + 0.015f * float(WinRand() % 100);
    p->velocity.y = 1.0f - 0.005f * float(WinRand() % 100);
    p->velocity.z = 0.5f + 0.005f * float(WinRand() % 100);
    p->velocity = {p->velocity.x * k - m->at.x, p->velocity.y * k - m->at.y, p->velocity.z * k - m->at.z};
    p->red = 255;
    p->alpha = p->green = alphaBirth;
    p->origin = p->position = m->pos;
    return 1;
}

int32_t TorchSmokeParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        // Alpha and green share one value, so with red at 255 the puff turns from yellow to red as
        // it fades.
        p->alpha = p->green = uint8_t(Fade(255, 0, t));
        p->offset.x += p->velocity.x * dt;
        p->offset.y += p->velocity.y * dt;
        p->offset.z += p->velocity.z * dt;
        // The puff slides along the torch's present at axis; one whose
        // torch has gone stays where it is.
        if (p->frame)
        {
            const VnMatrix *m = VnFrameGetWorldMatrix(p->frame);
            // Only offset.z, the distance along the axis, enters the drawn position.
            p->position = {m->pos.x + p->offset.z * m->at.x, m->pos.y + p->offset.z * m->at.y,
                           m->pos.z + p->offset.z * m->at.z};
        }
        // Growth is negative for this kind, so the factor is below 1.
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t TorchSmokeParticle::Render() { return FlameParticle::RenderFire(*this); }
