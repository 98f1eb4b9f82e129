/*
 * Drops streaks from the top of a box that moves with the camera. Emit1 gives each streak an
 * offset from the box centre, Update moves the offset and adds the camera's current centre, and
 * Render draws from the position to the point stored in origin. Because offsets are kept rather
 * than world positions, the rain travels with the camera.
 */
#include "effects/RainParticle.h"

#include "framework/Scene.h"
#include "platform/win/winapi.h"

RainParticle::RainParticle(SCENE *scene) : StreakParticle(scene, "rain")
{
    SetConstants({128, 92, 0.007f, 0.0f, 1.0f, 1.0f, {0, 0, 0}, {0, 0, 0}});
}

VnV3d RainParticle::BoxCentre() const
{
    const VnMatrix *m = CameraMatrix();
    if (!m)
        return {0, 10, 0};
    // Only the level part of the view direction is used, unscaled: looking 60 degrees down brings
    // the box from 12 units ahead to 6.
    const float ahead = scene && scene->cameraMode == 3 ? 15.0f : 12.0f;
    return {m->pos.x + m->at.x * ahead, m->pos.y + 10.0f, m->pos.z + m->at.z * ahead};
}

int32_t RainParticle::Emit1(VnFrame *, int32_t, const VnV3d *direction, float amount)
{
    const int32_t count = BurstCount(10.0f * amount);
    const VnV3d d = direction ? *direction : VnV3d{0, -1, 0};
    const VnV3d c = BoxCentre();
    for (int32_t i = 0; i < count; ++i)
    {
        ParticleRecord *p = NewRecord();
        // When no record is to be had the rest of the burst is dropped, and the call still returns
        // 1.
        if (!p)
            break;
        // The remainder is 0 to 99, so offsets run from -10 to 9.8 in steps of 0.2.
        p->offset.x = float(WinRand() % 100) * 0.2f - 10.0f;
        p->offset.y = 0.0f;
        p->offset.z = float(WinRand() % 100) * 0.2f - 10.0f;
        p->life = p->lifeAtBirth = longestLife;
        p->velocity = {d.x * 15.0f, d.y * 15.0f, d.z * 15.0f};
        p->alpha = alphaBirth;
        p->position = {c.x + p->offset.x, c.y, c.z + p->offset.z};
        // A tenth of a second at speed 15 makes a streak 1.5 units long for a unit direction.
        p->origin = {p->position.x + p->velocity.x * 0.1f, p->position.y + p->velocity.y * 0.1f,
                     p->position.z + p->velocity.z * 0.1f};
    }
    return 1;
}

int32_t RainParticle::Update(float dt)
{
    const VnV3d c = BoxCentre();
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        p->offset.x += p->velocity.x * dt;
        p->offset.y += p->velocity.y * dt;
        p->offset.z += p->velocity.z * dt;
        p->position = {c.x + p->offset.x, c.y + p->offset.y, c.z + p->offset.z};
        // The far end a tenth of a second ahead.
        p->origin = {p->position.x + p->velocity.x * 0.1f, p->position.y + p->velocity.y * 0.1f,
                     p->position.z + p->velocity.z * 0.1f};
    });
    return 1;
}

int32_t RainParticle::Render()
{
    return RenderStreaks(
        sizeBirth, 1, &ParticleRecord::origin, [](const ParticleRecord *) { return ParticleColour(0, 192, 192, 192); },
        [](const ParticleRecord *) { return ParticleColour(128, 192, 192, 192); });
}
