#include "effects/EffectHooks.h"

#include "effects/Mirror.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/Reflection.h"
#include "framework/Hooks.h"
#include "objects/vehicles/VehicleEffects.h"

void FillEffectHooks(GameHooks &hooks)
{
    // The particle system and the owners' forgetting.
    hooks.particleSetup = [](SCENE *scene) { ParticleSetup(scene); };
    hooks.particleUpdateAll = [](SCENE *scene, float dt) { ParticleUpdateAll(scene, dt); };
    hooks.renderEffects = [] { RenderEffects(); };
    hooks.particleDestroyAll = [] { ParticleDestroyAll(); };
    hooks.forgetEffectOwner = EffectsForgetOwner;

    // The vehicles' particles: tyre smoke, wreck smoke and sparks, the
    // emission countdown, and forgetting an owner's records.
    VehicleEffects &vehicles = VehicleEffectTable();
    vehicles.particleEmit4 = [](VnFrame *frame, const VnMatrix *previous, int32_t kind) {
        ParticleEmit4(frame, previous, kind);
    };
    vehicles.particleEmit10 = [](VpClump *first, VpClump *second, int32_t kind, int32_t *flag) {
        ParticleEmit10(first, second, kind, flag);
    };
    vehicles.particleEmit12 = [](const float position[3], int32_t kind, float value) {
        const VnV3d at = {position[0], position[1], position[2]};
        ParticleEmit12(&at, kind, value);
    };
    vehicles.emissionTick = ParticleEmissionTick;
    vehicles.forgetOwner = EffectsForgetOwner;

    // The rear-view mirrors and the reflection list.
    hooks.createMirror = [](SCENE *scene) {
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
