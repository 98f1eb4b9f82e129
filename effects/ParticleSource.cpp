/*
 * Turns the records of two lists into particle emissions. ParticleSourcesProcess walks the
 * attached records, ageing them and emitting at their frames, then removes the ones that walk
 * marked as expired, and last lets the fixed records near the camera emit. Both lists own their
 * records: a record handed to ParticleSourceAppend is deleted by the append that fails, by a
 * removal pass or by ParticleSourcesDestroyAll. EffectsForgetOwner cuts an owner out of the lists
 * and out of the other effects, so that no record keeps pointers into it.
 */
#include "effects/ParticleSource.h"

#include <cmath>

#include "effects/DynamicLights.h"
#include "effects/Particle.h"
#include "effects/Coronas.h"
#include "effects/Shadows.h"
#include "effects/SkidMarks.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

PtrArray<ParticleSource *> AttachedSources(6);
PtrArray<ParticleSource *> FixedSources(6);

namespace
{
// Pointers to an owner's words read as 0 when missing.
bool On(const int32_t *word) { return word && *word != 0; }

// The frame must not be null: its world matrix is read straight away.
VnV3d FramePosition(VnFrame *frame) { return VnFrameGetWorldMatrix(frame)->pos; }

// Nothing of the world within 100 units straight above the point.
bool OpenSky(SCENE *scene, const VnV3d &from)
{
    VpWorld *world = scene ? scene->world : nullptr;
    // Without a world there is nothing to hit, so the sky counts as open and the rain goes on.
    if (!world)
        return true;
    struct Hit
    {
        int32_t any;
    } hit = {0};
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = from;
    is.shape.line.end = {from.x, from.y + 100.0f, from.z};
    VpCollisionWorldForAllIntersections(
        world, &is,
        [](VpIntersection *i, VpWorldSector *, VpCollisionTriangle *, VnReal distance, void *data) {
            // The distance is a fraction of the 100-unit line: a roof 25 units up gives 0.25 and
            // blocks the sky, while a hit exactly at the far end (1.0) does not.
            if (distance >= 0.0f && distance < 1.0f)
                static_cast<Hit *>(data)->any = 1;
            // Returning the intersection keeps the walk going; later triangles can only set the
            // flag again.
            return i;
        },
        &hit);
    return !hit.any;
}

// Where the rain test casts from: the player vehicle, else the camera.
bool RainPoint(SCENE *scene, VnV3d *out)
{
    CurrentModeView *view = CurrentView();
    VnFrame *frame = view ? view->PlayerFrame() : nullptr;
    if (!frame && scene && scene->camera)
        frame = VnCameraGetFrame(scene->camera);
    // With neither frame the output stays unwritten, and the caller skips the rain.
    if (!frame)
        return false;
    *out = FramePosition(frame);
    return true;
}

// Run-over blood is thrown along the player vehicle's motion.
float BloodDirection(VnV3d *direction)
{
    CurrentModeView *view = CurrentView();
    float v[3] = {0, 0, 0};
    // On this and the next early return the direction is left as it was, so the blood keeps the
    // last one stored in its record.
    if (!view || !view->PlayerVehicle())
        return 1.0f;
    view->PlayerVelocity(v);
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN speed fails it too; the finite check stops an
    // infinite one before the division.
    if (!(speed > 1e-6f) || !std::isfinite(speed))
        return 1.0f;
    // The upward 0.35 is added to the unit vector, so the tilt does not depend on speed. A
    // velocity of (20, 0, 0) gives (1, 0.35, 0), scaled back to about (0.94, 0.33, 0). The length
    // cannot reach 0: even a fall straight down leaves 0.65.
    VnV3d d = {v[0] / speed, v[1] / speed + 0.35f, v[2] / speed};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    *direction = {d.x / l, d.y / l, d.z / l};
    // A speed of 20 gives a scale of 3; standing still would give 1, the same as the early
    // returns.
    return speed * 0.1f + 1.0f;
}

// One attached record's period; true when it is to be removed.
bool ProcessAttached(SCENE *scene, ParticleSource *s, float dt, float timer)
{
    const float period = kParticleEmissionPeriod;
    // Taken from the life of all attached types, but only types 32 and 48 test it.
    s->life -= period + dt;
    bool remove = false;
    if (s->type == 32)
    {
        s->life -= period + timer;
        // A missing alive word does not end type 32; only a word that reads 0 does.
        remove = s->life < 0.0f || (s->alive && *s->alive == 0);
        // Emission does not depend on the removal flag, so the record still emits in the call that
        // ends it.
        if (s->frame)
        {
            const VnMatrix *m = VnFrameGetWorldMatrix(s->frame);
            const VnV3d p = {m->pos.x + m->up.x * s->upOffset, m->pos.y + m->up.y * s->upOffset,
                             m->pos.z + m->up.z * s->upOffset};
            ParticleEmit6(&s->direction, &p, 32, 1.0f);
        }
    }
    else if (s->type == 48)
    {
        s->life -= period + timer;
        // Without its alive word the record has nothing to watch: it ends.
        remove = s->life < 0.0f || (s->switchA && *s->switchA == 0) || !s->alive;
        // The flag is already set when the alive word is missing, so the word can be read below.
        // While it reads 0 the stored direction is refreshed from the player vehicle; afterwards
        // the last direction is used with a scale of 1. The kind emitted is 32, not 48.
        if (!remove && s->frame)
        {
            const VnV3d p = FramePosition(s->frame);
            const float scale = *s->alive == 0 ? BloodDirection(&s->direction) : 1.0f;
            ParticleEmit6(&s->direction, &p, 32, scale);
        }
    }
    else if (!s->alive || *s->alive != 0)
    {
        // For these types an alive word of 0 only silences the main emission; the record stays and
        // resumes when the word changes. An amount of -35 gives a strength of 35 / 70 = 0.5, a
        // missing one gives 1.
        if (s->type == 39)
            // The engine speed is signed; its strength is the magnitude.
            ParticleEmit15(s->frame, 39, s->amount ? std::fabs(*s->amount) / 70.0f : 1.0f);
        else if (s->type == 33)
        {
            VnV3d from;
            // The sky is tested above the player or the camera, not above the source's own frame,
            // so one roof over the player stops every rain source.
            if (RainPoint(scene, &from) && OpenSky(scene, from))
            {
                const float amount = s->amount ? *s->amount : 0.0f;
                ParticleEmit1(s->frame, 0, &s->direction, amount, 33);
                ParticleEmit1(s->frame, 0, &s->direction, amount, 34);
            }
        }
        else if (!s->frame || s->value != kSourceNoValue)
            ParticleEmit15(s->frame, s->type, s->value);
        else
            ParticleEmit18(s->frame, s->type);
    }
    // The switched kinds come on top of the main emission. They do not look at the alive word or
    // the removal flag, so they can run while the main emission is silent.
    if (s->frame)
    {
        if (On(s->switchA))
            ParticleEmit18(s->frame, s->kindA);
        if (On(s->switchB))
            ParticleEmit18(s->frame, s->kindB);
    }
    return remove;
}

void ProcessFixed(ParticleSource *s, float cameraX, float cameraZ)
{
    // The square is open at its edges: with the camera at x = 50, a source at 149 is in range and
    // one at 150 is not.
    s->inRange = cameraX - 100.0f < s->rangeX && s->rangeX < cameraX + 100.0f && cameraZ - 100.0f < s->rangeZ &&
                         s->rangeZ < cameraZ + 100.0f
                     ? 1
                     : 0;
    if (!s->inRange)
        return;
    if (s->type == 36)
        ParticleEmit13(&s->position, 36);
    else if (s->type == 38)
    {
        // A missing switch reads as off, so a type 38 source without one emits nothing.
        if (On(s->switchA))
            ParticleEmit14(&s->matrix, 38);
    }
    else
        ParticleEmit14(&s->matrix, s->type);
}

// Removes the flagged records in one pass, order kept.
template <typename F> void RemoveWhere(PtrArray<ParticleSource *> &list, F doomed)
{
    // The kept index never overtakes i, so each write lands on a slot already read. The predicate
    // runs once per record, before the delete, and may therefore have side effects on it.
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        ParticleSource *s = list.data[i];
        if (doomed(s))
            delete s;
        else
            list.data[kept++] = s;
    }
    // Only the count shrinks; the slots behind it still hold old pointers and must not be read.
    list.count = kept;
}

void FreeList(PtrArray<ParticleSource *> &list)
{
    for (int32_t i = list.count - 1; i >= 0; --i)
        delete list.data[i];
    list.RemoveAll();
}
} // namespace

int32_t ParticleSourceAppend(PtrArray<ParticleSource *> &list, ParticleSource *source)
{
    if (!source)
        return 0;
    // A negative result means the list did not take the record. It is deleted here, so the caller
    // must not touch the pointer after a 0.
    if (list.Add(source) < 0)
    {
        delete source;
        return 0;
    }
    return 1;
}

void ParticleSourcesProcess(SCENE *scene, float dt)
{
    // Read once, so that all records of this walk are aged by the same value.
    const float timer = ParticleEmissionTimer;
    bool anyExpired = false;
    // Records are only marked here; deleting them during the walk would shift the indices.
    for (int32_t i = AttachedSources.count - 1; i >= 0; --i)
    {
        ParticleSource *s = AttachedSources.data[i];
        s->expired = ProcessAttached(scene, s, dt, timer) ? 1 : 0;
        anyExpired = anyExpired || s->expired;
    }
    // The expired go after the walk, in one pass.
    if (anyExpired)
        RemoveWhere(AttachedSources, [](const ParticleSource *s) { return s->expired != 0; });

    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    // Without a camera the fixed sources do not run and keep their last range flag.
    if (!camera)
        return;
    const VnV3d c = FramePosition(camera);
    for (int32_t i = FixedSources.count - 1; i >= 0; --i)
        ProcessFixed(FixedSources.data[i], c.x, c.z);
}

int32_t AddBloodSource(VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone, const void *owner)
{
    auto *s = new ParticleSource;
    s->type = kBloodSourceType;
    s->life = life;
    s->spare = 1;
    s->value = kSourceNoValue;
    // As switch A this word both drives kind 47 and ends the record when it reads 0. Switch B
    // stays null, so kind B is not emitted.
    s->switchA = shown;
    s->kindA = s->kindB = kBloodKind;
    // The field is used in reverse here: 0 means the death is not done yet. A null pointer ends
    // the record at its first processing.
    s->alive = deathDone;
    s->frame = frame;
    s->owner = owner;
    return ParticleSourceAppend(AttachedSources, s);
}

void ParticleSourcesDestroyAll()
{
    FreeList(AttachedSources);
    FreeList(FixedSources);
}

void EffectsForgetOwner(const void *key)
{
    if (!key)
        return;
    // The records that point at the owner's clumps and frames end first.
    for (int32_t k = 0; k < ParticleKinds.count; ++k)
        if (Particle *kind = ParticleKinds.data[k])
            kind->ForgetOwner(key);
    auto forgetFrame = [](const VnFrame *frame) {
        for (int32_t k = 0; k < ParticleKinds.count; ++k)
            if (Particle *kind = ParticleKinds.data[k])
                kind->ForgetFrame(frame);
    };
    for (PtrArray<ParticleSource *> *list : {&AttachedSources, &FixedSources})
        RemoveWhere(*list, [&](const ParticleSource *s) {
            // The frame is forgotten while the record still exists, because RemoveWhere deletes it
            // as soon as this returns true.
            if (s->owner != key)
                return false;
            forgetFrame(s->frame);
            return true;
        });
    forgetFrame(static_cast<const VnFrame *>(key));
    // The lights and skid wheels that hang on the owner's frames.
    if (TheDynamicLights)
        TheDynamicLights->ForgetOwner(key);
    if (TheSkidMarks)
        TheSkidMarks->ForgetOwner(key);
    if (TheCoronas)
        TheCoronas->ForgetOwner(key);
    if (TheShadows)
        TheShadows->ForgetOwner(key);
}

const float *ParticleFindGroundPoint(const VnV3d *point)
{
    Particle *kind = ParticleKindAt(38);
    return kind && point ? kind->GroundPoint(point) : nullptr;
}
