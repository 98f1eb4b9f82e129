/*
 * Lets vehicle code ask for lamps, shadows, particles and other effects through one table of
 * function pointers, whether or not anything has filled it. Each wrapper passes its arguments on
 * unchanged to its entry. Most wrappers with a result go through Call, which reports an empty
 * entry and returns a fallback, and most void ones through HookCall. Three wrappers test their
 * entry themselves and stay silent, because an empty entry is an ordinary state for them.
 */
#include "objects/vehicles/VehicleEffects.h"

#include "framework/Hooks.h"

namespace
{
VehicleEffects g_effects = {};

// Calls a filled entry; an empty one is logged once and its fallback
// returned.
template <typename R, typename F, typename... A> R Call(F entry, const char *name, R fallback, A... args)
{
    // Callers name the result type, and the entry and argument types are deduced. Arguments travel
    // by value, so an array arrives as a pointer to the caller's data.
    if (entry)
        return entry(args...);
    HookMissing(name, "skipped");
    return fallback;
}
} // namespace

// Returns a reference, so an entry assigned through it takes effect from the next wrapper call.
VehicleEffects &VehicleEffectTable() { return g_effects; }
// Overwrites the whole table at once; entries have to be set again before effects work.
void ResetVehicleEffects() { g_effects = {}; }

int32_t EffectCoronaCreate(VpClump *clump, LampRecord *lamps)
{
    // The fallback 0 is indistinguishable from an entry that itself returns 0.
    return Call<int32_t>(g_effects.coronaCreate, "VehicleEffects.coronaCreate", 0, clump, lamps);
}
int32_t EffectRemoveCoronas(VnFrame *frame)
{
    return Call<int32_t>(g_effects.removeCoronas, "VehicleEffects.removeCoronas", 0, frame);
}
void EffectRemoveObjectLights(LampRecord *lamps)
{
    HookCall(g_effects.removeObjectLights, "VehicleEffects.removeObjectLights", lamps);
}
int32_t EffectSkidMarksAddWheel(VnFrame *wheelFrame, VnFrame *vehicleFrame, int32_t *skid, int32_t *surface,
                                int32_t *material)
{
    // skid, surface and material go on as pointers into the caller's data, not as values.
    return Call<int32_t>(g_effects.skidMarksAddWheel, "VehicleEffects.skidMarksAddWheel", 0, wheelFrame,
                         vehicleFrame, skid, surface, material);
}
void EffectAddDynamicShadow(VpClump *clump, int32_t *shown, float strength)
{
    HookCall(g_effects.addDynamicShadow, "VehicleEffects.addDynamicShadow", clump, shown, strength);
}
void EffectAddBoxShadow(VpClump *clump, const float box[2][3], int32_t *shown, float strength)
{
    // The box decays to a pointer to its rows of three floats; nothing is copied here.
    HookCall(g_effects.addBoxShadow, "VehicleEffects.addBoxShadow", clump, box, shown, strength);
}
int32_t EffectShadowDetail()
{
    // With no entry the shadow detail reads as 0.
    return Call<int32_t>(g_effects.shadowDetail, "VehicleEffects.shadowDetail", 0);
}
void EffectParticleEmit4(VnFrame *frame, const VnMatrix *previous, int32_t kind)
{
    HookCall(g_effects.particleEmit4, "VehicleEffects.particleEmit4", frame, previous, kind);
}
void EffectParticleEmit2(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel, int32_t material)
{
    HookCall(g_effects.particleEmit2, "VehicleEffects.particleEmit2", frame, previous, kind, wheel, material);
}
void EffectParticleEmit3(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel)
{
    HookCall(g_effects.particleEmit3, "VehicleEffects.particleEmit3", frame, previous, kind, wheel);
}
void EffectParticleEmitSplash(int32_t kind, VnFrame *frame, const VnMatrix *previous, int32_t wheel)
{
    // kind comes before the frame here, unlike the numbered emitters that take a frame, so take
    // care when swapping one call for another.
    HookCall(g_effects.particleEmitSplash, "VehicleEffects.particleEmitSplash", kind, frame, previous, wheel);
}
void EffectParticleEmit10(VpClump *first, VpClump *second, int32_t kind, int32_t *flag)
{
    HookCall(g_effects.particleEmit10, "VehicleEffects.particleEmit10", first, second, kind, flag);
}
void EffectParticleEmit12(const float position[3], int32_t kind, float value)
{
    HookCall(g_effects.particleEmit12, "VehicleEffects.particleEmit12", position, kind, value);
}
void EffectParticleEmit13(const float position[3], int32_t kind)
{
    HookCall(g_effects.particleEmit13, "VehicleEffects.particleEmit13", position, kind);
}
void EffectParticleEmit11(VpClump *clump, int32_t kind)
{
    HookCall(g_effects.particleEmit11, "VehicleEffects.particleEmit11", clump, kind);
}
void EffectUpdateCoronas(float dt) { HookCall(g_effects.updateCoronas, "VehicleEffects.updateCoronas", dt); }
void EffectParticleEmit17(VnRaster *raster, int32_t kind)
{
    HookCall(g_effects.particleEmit17, "VehicleEffects.particleEmit17", raster, kind);
}
void EffectStampShatterForget(const VnRaster *raster)
{
    // Nothing shows a stamp while no effect can have been made.
    if (g_effects.stampShatterForget)
        g_effects.stampShatterForget(raster);
}
void EffectStartLensFlare(const float direction[3])
{
    HookCall(g_effects.startLensFlare, "VehicleEffects.startLensFlare", direction);
}
void EffectAddBloodSource(VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone,
                          const void *owner)
{
    // shown and deathDone are passed as addresses, which lets the entry read the values themselves
    // and not a snapshot.
    HookCall(g_effects.addBloodSource, "VehicleEffects.addBloodSource", frame, life, shown, deathDone, owner);
}
// The fallback is 1, not the 0 used by the other wrappers with a result, so code that emits only
// on a nonzero tick still runs.
int32_t EffectEmissionTick()
{
    // Without the particle system every frame is an emission frame.
    return g_effects.emissionTick ? g_effects.emissionTick() : 1;
}
// The owner is an untyped address, like the one EffectAddBloodSource takes, and is only handed on,
// not read through.
void EffectForgetOwner(const void *owner)
{
    // Nothing to forget while no effect can have been bound.
    if (g_effects.forgetOwner)
        g_effects.forgetOwner(owner);
}
