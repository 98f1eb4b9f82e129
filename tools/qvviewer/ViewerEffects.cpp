/*
 * Feeds the level's particle, lamp, shadow and skid-mark systems from one rig and toggles the
 * global lens flare. Attach and AttachLamps hand out pointers into the RigEffects object itself
 * (engine speed, skid flag, lamp records), so the object has to stay at one address while they are
 * in use. Update then changes those values and emits the wheel smoke from matrices kept between
 * steps. Detach undoes the registrations and has to run while the clumps and wheel frames still
 * exist. ShootAhead stands apart and uses only the scene's camera and the global effects.
 */
#include "tools/qvviewer/ViewerEffects.h"

#include <cmath>

#include "effects/Coronas.h"
#include "effects/DecalParticle.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/Shadows.h"
#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "vnsdk/src/bacamera.h"
#include "effects/SkidMarks.h"
#include "effects/Sun.h"
#include "effects/SunRings.h"
#include "framework/base/Log.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace viewer
{
namespace
{
// A kind the level has not loaded counts as 0, so the log lines need no checks of their own.
int Live(int kind)
{
    const Particle *k = ParticleKindAt(kind);
    return k ? k->live.count : 0;
}
} // namespace

void ShootAhead(SCENE *scene)
{
    Particle *sparks = ParticleKindAt(8);
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    // Without sparks, a camera or the hook, it returns before anything is logged.
    if (!sparks || !camera || !Hooks().gunShotWorld)
        return;
    const VnMatrix *m = VnFrameGetWorldMatrix(camera);
    const VnV3d from = m->pos;
    // With the camera at (10, 2, 5) looking along (0, 0, 1), the line ends at (10, 2, 305).
    const VnV3d to = {from.x + 300.0f * m->at.x, from.y + 300.0f * m->at.y, from.z + 300.0f * m->at.z};
    VnV3d normal, point;
    if (!sparks->LineHit(&from, &to, &normal, &point))
    {
        Log("Viewer: the shot met nothing");
        return;
    }
    const float at[3] = {point.x, point.y, point.z}, n[3] = {normal.x, normal.y, normal.z};
    Hooks().gunShotWorld(scene, at, n);
    // The cast gives null both for a missing kind and for one of another class; the log then shows
    // 0 holes. The counts are totals of what is live after the shot, not this shot's share.
    const DecalParticle *holes = dynamic_cast<DecalParticle *>(ParticleKindAt(28));
    Log("Viewer: shot the world at (%.1f, %.1f, %.1f): %i sparks, %i bullet holes", double(point.x),
        double(point.y), double(point.z), Live(8), holes ? int(holes->decals.count) : 0);
    Log("Viewer: %i smoke puffs, %i flames, %i torch puffs, %i hydrant drops, %i rain streaks", Live(43), Live(42),
        Live(44), Live(38), Live(33));
}

bool RigEffects::Attach(VpClump *tractor)
{
    VpAtomic *stack = Particle::FindAtomicByName(tractor, "Exhaust");
    VnFrame *pipe = stack ? VpAtomicGetFrame(stack) : nullptr;
    wheelCount = 0;
    // Wheels that are missing are skipped and the found ones packed from index 0. The list must
    // not outgrow kRearWheels, since nothing checks the index.
    for (const char *name : {"TireLB", "TireRB", "TireLC", "TireRC"})
        if (VpAtomic *a = Particle::FindAtomicByName(tractor, name))
            if (VnFrame *f = VpAtomicGetFrame(a))
            {
                wheels[wheelCount] = f;
                // Seeds the previous matrix, so the first Update has a real one to emit from.
                saved[wheelCount] = *VnFrameGetWorldMatrix(f);
                ++wheelCount;
                SkidMarksAddWheel(f, f, &skidFlag, &surface, &material);
            }
    // Checked only after the wheels, so a tractor without a stack still leaves skid marks and
    // smoke though Attach returns false.
    if (!pipe)
    {
        Log("Viewer: the tractor has no exhaust stack");
        return false;
    }
    ParticleSource *s = new ParticleSource();
    s->type = 39;
    s->frame = pipe;
    s->amount = &engineSpeed;
    s->owner = tractor;
    Log("Viewer: exhaust on the stack, %i rear wheels", wheelCount);
    return ParticleSourceAppend(AttachedSources, s) != 0;
}

void RigEffects::AttachLamps(VpClump *tractor, VpClump *trailer, bool night, int32_t shadows)
{
    VpClump *clumps[2] = {tractor, trailer};
    ShadowDetail = shadows;
    for (int i = 0; i < 2; ++i)
    {
        VpClump *c = clumps[i];
        if (!c)
            continue;
        // Remembered for Detach, which makes the effects forget the clump but does not destroy it.
        lampClumps[i] = c;
        LampRecord &l = lamps[i];
        l = LampRecord();
        l.frame = VpClumpGetFrame(c);
        l.shown = &shown;
        l.engineRPM = &engineSpeed;
        l.headlights = l.fogLight = night ? 1 : 0;
        l.brake = 1;
        CoronaCreate(c, &l);
        // Detail 2 gives only the tractor a dynamic shadow; the trailer gets a box shadow then,
        // and both do at any other nonzero detail.
        if (shadows == 2 && i == 0)
            AddDynamicShadow(c, &shown, 1.0f);
        else if (shadows != 0)
            AddBoxShadow(c, nullptr, &shown, 1.0f);
    }
    Log("Viewer: lamps on the rig, %s, shadow detail %i", night ? "night" : "day", int(shadows));
}

bool RigEffects::Wreck(SCENE *scene, VpClump *tractor, VpClump *trailer, const char *storefrontPath)
{
    VnFrame *frame = tractor ? VpClumpGetFrame(tractor) : nullptr;
    // A nonzero wreckOwner marks the wreck as done; Detach clears it.
    if (!frame || wreckOwner)
        return false;
    wreckOwner = 1;
    ParticleEmit10(tractor, trailer, 31, &wreckOwner);
    const VnMatrix m = *VnFrameGetWorldMatrix(frame);
    ParticleEmit13(&m.pos, 23);
    Log("Viewer: the tractor is wrecked at (%.1f, %.1f, %.1f)", double(m.pos.x), double(m.pos.y), double(m.pos.z));
    storefront = storefrontPath ? LoadClump(storefrontPath) : nullptr;
    VnFrame *front = storefront ? VpClumpGetFrame(storefront) : nullptr;
    if (!front)
    {
        Log("Viewer: no storefront at %s", storefrontPath ? storefrontPath : "(none)");
        // A clump that loaded but has no frame is destroyed here. The result is still true,
        // because the tractor has already been wrecked.
        if (storefront)
            VpClumpDestroy(storefront);
        storefront = nullptr;
        return true;
    }
    // Upright, its front turned back to the tractor, on the tractor's ground.
    VnMatrix *place = VnFrameGetMatrix(front);
    // Only the heading counts. A tractor facing (0.3, y, 0.4) has l = 0.5, so the storefront faces
    // (-0.6, 0, -0.8) and stands at an offset of (18, -1, 24). One pointing straight up or down
    // has l = 0 and falls back to (0, 0, -1).
    const float ax = m.at.x, az = m.at.z, l = std::sqrt(ax * ax + az * az);
    const VnV3d at = l > 0.0f ? VnV3d{-ax / l, 0, -az / l} : VnV3d{0, 0, -1};
    place->at = at;
    place->up = {0, 1, 0};
    place->right = {at.z, 0, -at.x};
    place->pos = {m.pos.x - 30.0f * at.x, m.pos.y - 1.0f, m.pos.z - 30.0f * at.z};
    // The matrix was written field by field through its pointer, so the matrix and then the frame
    // are updated before the clump joins the world.
    VnMatrixUpdate(place);
    VnFrameUpdateObjects(front);
    if (scene && scene->world)
        VpWorldAddClump(scene->world, storefront);
    storefrontScene = scene;
    ParticleEmit11(storefront, 37);
    Log("Viewer: the storefront blows up at (%.1f, %.1f, %.1f)", double(place->pos.x), double(place->pos.y),
        double(place->pos.z));
    return true;
}

void RigEffects::Detach()
{
    // The wreck ends with the viewer; the storefront goes with it.
    wreckOwner = 0;
    if (storefront)
    {
        // The effects let go of the storefront first, then the world does, and only then is it
        // destroyed, so neither is left holding a dead clump.
        EffectsForgetOwner(storefront);
        if (storefrontScene && storefrontScene->world)
            VpWorldRemoveClump(storefrontScene->world, storefront);
        VpClumpDestroy(storefront);
    }
    storefront = nullptr;
    storefrontScene = nullptr;
    for (VpClump *&c : lampClumps)
    {
        if (c)
            EffectsForgetOwner(c);
        c = nullptr;
    }
    for (int i = 0; i < wheelCount; ++i)
        if (TheSkidMarks)
            TheSkidMarks->ForgetOwner(wheels[i]);
    wheelCount = 0;
}

int RigEffects::SkidMarkSegments() const { return TheSkidMarks ? TheSkidMarks->segments.count : 0; }

bool RigEffects::ToggleLensFlare(const VnMatrix &camera, bool *on, float *degreesOff, float sun[2])
{
    // A flare that is off counts as available only if this method turned it off. On false, none of
    // the outputs is written.
    if (!TheSunRings || !TheSun || (!LensFlareOn && !flareTurnedOff))
        return false;
    // Records the state before the flip: from on, flareTurnedOff becomes true and LensFlareOn 0;
    // the next call finds 0, clears the flag and sets 1.
    flareTurnedOff = LensFlareOn != 0;
    LensFlareOn = flareTurnedOff ? 0 : 1;
    *on = LensFlareOn != 0;
    const VnV3d &s = TheSun->SunDir, &a = camera.at;
    // The cosine of the angle, divided by both lengths so neither vector need be unit. It is
    // clamped below because rounding just past 1 would make acos return NaN.
    const float dot = (s.x * a.x + s.y * a.y + s.z * a.z) /
                      std::sqrt((s.x * s.x + s.y * s.y + s.z * s.z) * (a.x * a.x + a.y * a.y + a.z * a.z));
    sun[0] = TheSunRings->sunX;
    sun[1] = TheSunRings->sunY;
    *degreesOff = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot))) * 57.29578f;
    return true;
}

int RigEffects::TyreSmoke() const
{
    const Particle *smoke = ParticleKindAt(0);
    return smoke ? smoke->live.count : 0;
}

void RigEffects::Update(float dt)
{
    time += dt;
    // Idle and revving in turn, once every eight seconds.
    engineSpeed = 40.0f + 35.0f * std::sin(time * 0.785f);
    // Asked once per step, so all wheels share the same answer.
    const bool tick = ParticleEmissionTick() != 0;
    for (int i = 0; i < wheelCount; ++i)
    {
        if (skidding && tick)
            ParticleEmit4(wheels[i], &saved[i], 0);
        // Stored on every step, skidding or not, so that smoke starting later begins from the last
        // step's place and not from an old one.
        saved[i] = *VnFrameGetWorldMatrix(wheels[i]);
    }
    // The flare's own view of the sun, as a script waits for it: on screen
    // and not behind the world.
    if (TheSunRings && LensFlareOn && TheSunRings->WasVisible != sunSeen)
    {
        // The first reading is only stored; later changes are logged.
        if (sunSeen >= 0)
            Log("Viewer: the sun %s, the flare at %.2f", TheSunRings->WasVisible ? "in sight" : "out of sight",
                double(TheSunRings->Intensity));
        sunSeen = TheSunRings->WasVisible;
    }
}
} // namespace viewer
