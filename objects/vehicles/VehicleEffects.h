// The effects the vehicles (and the objects and modes that land before
// their effect) call, as one table that only effects/EffectHooks fills:
// the layers below effects/ never include it. Each call goes through a
// caller here: an empty entry logs once and is skipped; an empty emission
// tick counts every frame as a tick.
#pragma once

#include <cstdint>

struct VnFrame;
struct VnMatrix;
struct VpClump;
struct VnRaster;

// The lamp and state block a vehicle fills and hands to CoronaCreate; its
// first two words are also the source of the vehicle's 3D sounds.
struct LampRecord
{
    const float *engineRPM = nullptr; // the drivetrain's engine speed
    VnFrame *frame = nullptr;         // the vehicle's (chassis) frame
    const int32_t *shown = nullptr;   // the object's shown flag
    int32_t idle = 0;
    int32_t boostActive = 0; // the nitro runs
    int32_t exhaust[2] = {};
    int32_t damaged = 0; // engine damage above 100
    int32_t spare = 0;
    int32_t reverse = 0;
    int32_t brake = 0;
    int32_t headlights = 0; // set to 1 by the vehicles' creation
    int32_t fogLight = 0;   // likewise
    int32_t redBeacon = 0, blueBeacon = 0; // police lights
    int32_t spare2 = 0;
    int32_t isPlayerCar = 0;
};

struct VehicleEffects
{
    int32_t (*coronaCreate)(VpClump *clump, LampRecord *lamps);
    // Removes and frees every corona on the frame; 1 when it removed one.
    int32_t (*removeCoronas)(VnFrame *frame);
    void (*removeObjectLights)(LampRecord *lamps);
    int32_t (*skidMarksAddWheel)(VnFrame *wheelFrame, VnFrame *vehicleFrame, int32_t *skid, int32_t *surface,
                                 int32_t *material);
    void (*addDynamicShadow)(VpClump *clump, int32_t *shown, float strength);
    // box: upper corner then lower corner.
    void (*addBoxShadow)(VpClump *clump, const float box[2][3], int32_t *shown, float strength);
    // 0, 1 or 2: the kind of shadow a tractor gets.
    int32_t (*shadowDetail)();
    void (*particleEmit4)(VnFrame *frame, const VnMatrix *previous, int32_t kind);
    // A wheel's surface sprays (kinds 1 to 5; Emit2 with the ground's
    // material) and its water splash.
    void (*particleEmit2)(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel, int32_t material);
    void (*particleEmit3)(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel);
    void (*particleEmitSplash)(int32_t kind, VnFrame *frame, const VnMatrix *previous, int32_t wheel);
    void (*particleEmit10)(VpClump *first, VpClump *second, int32_t kind, int32_t *flag);
    void (*particleEmit12)(const float position[3], int32_t kind, float value);
    // An explosion of the kind at the position (a wreck's delayed blast).
    void (*particleEmit13)(const float position[3], int32_t kind);
    // A burst of the kind from a clump's box (a falling balcony's debris).
    void (*particleEmit11)(VpClump *clump, int32_t kind);
    // 1 in a frame in which the emission countdown has run out.
    int32_t (*emissionTick)();
    // Forgets every effect bound to the owner's records (its lamps, wheels
    // and shadow flags), before the owner frees them.
    void (*forgetOwner)(const void *owner);
    // Of the game modes: the coronas' frame step, and a finished result
    // stamp's raster shattered on a particle kind.
    void (*updateCoronas)(float dt);
    void (*particleEmit17)(VnRaster *raster, int32_t kind);
    // Before a stamp's texture is freed: the shattered pieces showing it go.
    void (*stampShatterForget)(const VnRaster *raster);
    // Of the delivery route: the lens flare started along a direction
    // toward the sun.
    void (*startLensFlare)(const float direction[3]);
    // Of the people: the run-over blood on a person's frame for `life`
    // seconds, while its shown word is set; thrown along the player's
    // motion while its death word is 0. The record is the owner's.
    void (*addBloodSource)(VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone,
                           const void *owner);
};

// The one table, all entries empty until effects/ fills it.
VehicleEffects &VehicleEffectTable();
void ResetVehicleEffects();

int32_t EffectCoronaCreate(VpClump *clump, LampRecord *lamps);
int32_t EffectRemoveCoronas(VnFrame *frame);
void EffectRemoveObjectLights(LampRecord *lamps);
int32_t EffectSkidMarksAddWheel(VnFrame *wheelFrame, VnFrame *vehicleFrame, int32_t *skid, int32_t *surface,
                                int32_t *material);
void EffectAddDynamicShadow(VpClump *clump, int32_t *shown, float strength);
void EffectAddBoxShadow(VpClump *clump, const float box[2][3], int32_t *shown, float strength);
// 0 (no shadow) while the entry is empty.
int32_t EffectShadowDetail();
void EffectParticleEmit4(VnFrame *frame, const VnMatrix *previous, int32_t kind);
void EffectParticleEmit2(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel, int32_t material);
void EffectParticleEmit3(VnFrame *frame, const VnMatrix *previous, int32_t kind, int32_t wheel);
void EffectParticleEmitSplash(int32_t kind, VnFrame *frame, const VnMatrix *previous, int32_t wheel);
void EffectParticleEmit10(VpClump *first, VpClump *second, int32_t kind, int32_t *flag);
void EffectParticleEmit12(const float position[3], int32_t kind, float value);
void EffectParticleEmit13(const float position[3], int32_t kind);
void EffectParticleEmit11(VpClump *clump, int32_t kind);
int32_t EffectEmissionTick();
void EffectForgetOwner(const void *owner);
void EffectUpdateCoronas(float dt);
void EffectParticleEmit17(VnRaster *raster, int32_t kind);
void EffectStampShatterForget(const VnRaster *raster);
void EffectStartLensFlare(const float direction[3]);
void EffectAddBloodSource(VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone,
                          const void *owner);
