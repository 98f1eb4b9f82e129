/*
 * Connects the effects layer to the layers below it by filling the framework's hook table, the
 * particle set-up's companion slots and the vehicles' effect table. Functions whose signature fits
 * go in by address; the others are wrapped in captureless lambdas that drop an argument, supply
 * one or convert a position. The function only stores entries: no effect starts until a caller
 * goes through one of the tables, so the tables must be filled before the first such call.
 */
#include "effects/EffectHooks.h"

#include "effects/Coronas.h"
#include "effects/DynamicLights.h"
#include "effects/LevelEmitters.h"
#include "effects/Mirror.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/Shadows.h"
#include "effects/Reflection.h"
#include "effects/SkidMarks.h"
#include "effects/StampShatterParticle.h"
#include "effects/Sun.h"
#include "effects/SunRings.h"
#include "framework/Hooks.h"
#include "framework/Object.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/world/baclump.h"
#include "objects/vehicles/VehicleEffects.h"

// `hooks` belongs to the caller, but the companion slots and the vehicles' table are shared by the
// whole program. A second call with another GameHooks therefore fills the new table and writes the
// same entries into the shared ones again.
void FillEffectHooks(GameHooks &hooks)
{
    // The particle system and the owners' forgetting.
    hooks.particleSetup = [](SCENE *scene) { ParticleSetup(scene); };
    hooks.particleUpdateAll = [](SCENE *scene, float dt) { ParticleUpdateAll(scene, dt); };
    hooks.renderEffects = [] { RenderEffects(); };
    hooks.particleDestroyAll = [] { ParticleDestroyAll(); };
    hooks.forgetEffectOwner = EffectsForgetOwner;
    // The companions the particle set-up makes beside the kinds (a live one
    // keeps its object).
    auto companion = [](int slot, void *(*create)(SCENE *), void (*update)(void *, SCENE *, float),
                        void (*render)(void *), void (*destroy)(void *)) {
        // The slot is taken by reference and only these four entries are written; working on a
        // copy would leave the shared array unfilled.
        ParticleCompanion &c = ParticleCompanions[slot];
        c.create = create;
        c.update = update;
        c.render = render;
        c.destroy = destroy;
    };
    // The render entry is null because the lights sit in the scene's world and have nothing of
    // their own to draw.
    companion(kCompanionLights, DynamicLightsCreate, DynamicLightsUpdate, nullptr, DynamicLightsDestroy);
    companion(kCompanionSunRings, SunRingsCreate, SunRingsUpdate, SunRingsRender, SunRingsDestroy);
    companion(kCompanionSkidMarks, SkidMarksCreate, SkidMarksUpdate, SkidMarksRender, SkidMarksDestroy);
    // No update entry: the coronas are stepped through vehicles.updateCoronas further down, and an
    // update here as well would step them twice.
    companion(kCompanionCoronas, CoronasCreate, nullptr, CoronasRender, CoronasDestroy);

    // The sun, its ambient lights and the start of the lens flare.
    hooks.createSun = [](SCENE *) { CreateSun(); };
    hooks.igniteSun = [](SCENE *scene) { IgniteSun(scene); };
    // The hook has no float to hand on, so the second argument of UpdateSun is fixed at 0.
    hooks.updateSun = [](SCENE *, const VnMatrix *target) { UpdateSun(target, 0.0f); };
    hooks.destroySun = [] { DestroySun(); };

    // Shots, blood, rain and the level's tagged emitters.
    hooks.gunShotWorld = GunShotWorld;
    hooks.gunShotPerson = GunShotPerson;
    hooks.startRain = StartRain;
    hooks.addLevelEmitter = AddLevelEmitter;

    // The vehicles' particles: tyre smoke, wreck smoke and sparks, the
    // emission countdown, and forgetting an owner's records.
    VehicleEffects &vehicles = VehicleEffectTable();
    // The lambda has no return statement, so the table's entry yields nothing, whatever the
    // emitter returns.
    vehicles.particleEmit4 = [](VnFrame *frame, const VnMatrix *previous, int32_t kind) {
        ParticleEmit4(frame, previous, kind);
    };
    vehicles.particleEmit2 = [](VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel,
                                int32_t material) { ParticleEmit2(frame, previous, kind, wheel, material); };
    vehicles.particleEmit3 = [](VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel) {
        ParticleEmit3(frame, previous, kind, wheel);
    };
    // The kind comes before the frame here, unlike in the two wheel entries above; callers must
    // keep to this order.
    vehicles.particleEmitSplash = [](int32_t kind, VnFrame *frame, const VnMatrix *previous, int32_t wheel) {
        ParticleEmitSplash(kind, frame, previous, wheel);
    };
    vehicles.particleEmit10 = [](VpClump *first, VpClump *second, int32_t kind, int32_t *flag) {
        ParticleEmit10(first, second, kind, flag);
    };
    // The table carries positions as three plain floats, which must be readable since they are
    // copied before the call. The VnV3d lives only until the lambda returns, so its address must
    // not be kept.
    vehicles.particleEmit12 = [](const float position[3], int32_t kind, float value) {
        const VnV3d at = {position[0], position[1], position[2]};
        ParticleEmit12(&at, kind, value);
    };
    vehicles.particleEmit13 = [](const float position[3], int32_t kind) {
        const VnV3d at = {position[0], position[1], position[2]};
        ParticleEmit13(&at, kind);
    };
    vehicles.particleEmit11 = [](VpClump *clump, int32_t kind) { ParticleEmit11(clump, kind); };
    vehicles.particleEmit17 = [](VnRaster *raster, int32_t kind) { ParticleEmit17(raster, kind); };
    vehicles.stampShatterForget = StampShatterForget;
    vehicles.emissionTick = ParticleEmissionTick;
    // The same function as hooks.forgetEffectOwner, so an owner forgotten through either table is
    // treated alike.
    vehicles.forgetOwner = EffectsForgetOwner;
    // Skid marks of every wheel, the police beacons' lights, the route's flare.
    vehicles.skidMarksAddWheel = SkidMarksAddWheel;
    vehicles.removeObjectLights = RemoveObjectLights;
    vehicles.startLensFlare = StartLensFlare;
    vehicles.addBloodSource = [](VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone,
                                 const void *owner) { AddBloodSource(frame, life, shown, deathDone, owner); };

    // Coronas: the level's from the object scan (the group word follows the
    // entry in its frame's array), the vehicles' lamps, the modes' step.
    hooks.createWorldCoronas = [](VpAtomic *atomic, int32_t *shown, const char *entry, const char *,
                                  OBJECT *owner) {
        // The fourth argument is ignored; the group word is looked up from the atomic and the
        // entry instead.
        CreateWorldCoronas(atomic, shown, entry, CoronaGroupWord(atomic, entry), owner);
    };
    vehicles.coronaCreate = CoronaCreate;
    vehicles.removeCoronas = RemoveCoronas;
    vehicles.updateCoronas = [](float dt) { UpdateCoronas(dt); };

    // Shadows along the sun frame (its default direction without a sun).
    hooks.createShadows = [](SCENE *scene) { CreateShadows(scene); };
    // The sun's matrix is asked for at each update and not once while filling, so the shadows
    // follow a sun that is made, moved or destroyed later.
    hooks.updateShadows = [](SCENE *, float) { UpdateShadows(SunFrameMatrix()); };
    hooks.renderShadows = [](SCENE *) { RenderShadows(); };
    hooks.destroyShadows = [] { DestroyShadows(); };
    vehicles.addDynamicShadow = [](VpClump *clump, int32_t *shown, float strength) {
        AddDynamicShadow(clump, shown, strength);
    };
    vehicles.addBoxShadow = [](VpClump *clump, const float box[2][3], int32_t *shown, float strength) {
        AddBoxShadow(clump, box, shown, strength);
    };
    // Read at the time of the call, so a later change of ShadowDetail is seen without filling the
    // table again. hooks.mirrorShown reads MirrorVisible in the same way.
    vehicles.shadowDetail = [] { return ShadowDetail; };

    // The rear-view mirrors and the reflection list.
    hooks.createMirror = [](SCENE *scene) {
        // One hook covers both steps, in this order: the mirror is created first, then set up with
        // the scene.
        CreateMirror();
        InitMirror(scene);
    };
    hooks.renderMirror = [](SCENE *, VpClump *target, float dt, int32_t show) { RenderMirror(target, dt, show); };
    hooks.drawMirror = [](SCENE *) { DrawMirror(); };
    hooks.destroyMirror = [] { DestroyMirror(); };
    hooks.mirrorShown = [] { return MirrorVisible; };
    hooks.createReflection = [](SCENE *) { CreateReflection(); };
    hooks.updateReflection = [](SCENE *) { UpdateReflection(); };
    hooks.destroyReflection = [] { DestroyReflection(); };
}
