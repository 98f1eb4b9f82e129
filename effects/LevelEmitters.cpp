/*
 * Turns scene events and level objects into particle emissions. A shot at the world emits at once,
 * while blood, rain and level emitters become heap-allocated sources: those that follow a frame go
 * to the attached list, those that stay put to the fixed list. Sources keep raw pointers to
 * frames, flags and levels, so what they point at has to last as long as they do.
 */
#include "effects/LevelEmitters.h"

#include <new>

#include "effects/EffectOwner.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
VnV3d V(const float p[3]) { return {p[0], p[1], p[2]}; }

ParticleSource *NewSource(int32_t type, const void *owner)
{
    ParticleSource *s = new (std::nothrow) ParticleSource();
    if (!s)
        return nullptr;
    s->type = type;
    s->owner = owner;
    s->value = kSourceNoValue;
    return s;
}
} // namespace

void GunShotWorld(SCENE *, const float point[3], const float normal[3])
{
    if (!point || !normal)
        return;
    const VnV3d at = V(point), n = V(normal);
    ParticleEmit12(&at, 8, 60.0f);
    // Emit0 takes a direction into the surface and a point in front of it, so the normal is turned
    // round and the point pulled back half a unit.
    const VnV3d into = {-n.x, -n.y, -n.z};
    const VnV3d before = {at.x + 0.5f * n.x, at.y + 0.5f * n.y, at.z + 0.5f * n.z};
    const VnRGBA black = {0, 0, 0, 255};
    ParticleEmit0(&into, &before, &black, 0.1f, 28);
}

void GunShotPerson(SCENE *, VnFrame *frame, const float point[3], const float direction[3], void *value)
{
    if (!frame || !point || !direction)
        return;
    // The person, so that its going takes the blood with it.
    const void *owner = ObjectOfFrame(frame);
    ParticleSource *s = NewSource(32, owner ? owner : frame);
    if (!s)
        return;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    s->frame = frame;
    s->life = 10.0f;
    // Projecting on the up axis keeps only the hit's height: 1.2 up and 0.3 to the side of an
    // upright frame gives 1.2.
    s->upOffset = (point[0] - m->pos.x) * m->up.x + (point[1] - m->pos.y) * m->up.y + (point[2] - m->pos.z) * m->up.z;
    s->direction = V(direction);
    // The address is kept, not the value, so clearing the word later still reaches the source.
    s->alive = static_cast<const int32_t *>(value);
    s->kindA = s->kindB = 47;
    s->spare = 1;
    ParticleSourceAppend(AttachedSources, s);
}

void StartRain(SCENE *scene)
{
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    if (!camera)
    {
        Log("Rain: no camera, no rain");
        return;
    }
    // A second sky box with rain replaces the first one's source.
    int32_t kept = 0;
    // Slides the remaining sources down over the removed ones, which keeps their order.
    for (int32_t i = 0; i < AttachedSources.count; ++i)
    {
        ParticleSource *old = AttachedSources.data[i];
        if (old->type == 33 && old->owner == scene)
            delete old;
        else
            AttachedSources.data[kept++] = old;
    }
    AttachedSources.count = kept;
    ParticleSource *s = NewSource(33, scene);
    if (!s)
        return;
    s->frame = camera;
    // The fog fade's level is the rain's rate: it rises to 6 as the fog
    // sets in.
    s->amount = &scene->fadeLevel;
    s->direction = Particle::Unit({0.2f, -0.99f, 0.2f}, {0, -1, 0});
    ParticleSourceAppend(AttachedSources, s);
}

void AddLevelEmitter(int32_t kind, VpAtomic *atomic, OBJECT *owner, int32_t phase)
{
    VnFrame *frame = atomic ? VpAtomicGetFrame(atomic) : nullptr;
    if (!frame || !owner)
        return;
    ParticleSource *s = NewSource(kind, owner);
    if (!s)
        return;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    // This kind rides on its frame, so it returns before the position is copied; the others take a
    // snapshot of the matrix as it is now.
    if (kind == 44)
    {
        s->frame = frame;
        s->value = float(phase);
        ParticleSourceAppend(AttachedSources, s);
        return;
    }
    s->matrix = *m;
    s->position = m->pos;
    if (kind == 38)
    {
        // A hydrant sprays once it has been knocked, while it shows.
        s->switchA = &owner->hitFlag;
        s->alive = &owner->shown;
        // With no ground point the atomic's own position stays.
        if (const float *g = ParticleFindGroundPoint(&m->pos))
            s->position = {g[0], g[1], g[2]};
    }
    s->rangeX = s->position.x;
    s->rangeZ = s->position.z;
    ParticleSourceAppend(FixedSources, s);
}
