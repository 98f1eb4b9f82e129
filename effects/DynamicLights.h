// Coloured point lights that follow an object's frame and enter and leave
// the world with one of the object's own switches (the police beacons).
// Made with the particle kinds, stepped by the particle update and torn
// down with them; reached through TheDynamicLights, null outside a level.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/plcore/bacolor.h"

class SCENE;
struct VnFrame;
struct VpLight;
struct LampRecord;

struct DynamicLight
{
    int32_t Switched = 0;
    int32_t *Switch = nullptr;   // the owner's flag: in the world while non-zero
    VnFrame *OwnFrame = nullptr; // lights made here hang on the owner's frame
    VpLight *Light = nullptr;
    VnRGBAReal Colour = {0, 0, 0, 0};
    float TimeLeft = 0, RadiusScale = 0, Rate = 0; // a timed light's
};

class DynamicLights
{
  public:
    explicit DynamicLights(SCENE *scene);
    virtual ~DynamicLights();
    DynamicLights(const DynamicLights &) = delete;
    DynamicLights &operator=(const DynamicLights &) = delete;

    virtual int32_t Nothing();
    // A point light on `frame` (radius 15, lighting the world and atomics)
    // that is in the scene's world while *lightSwitch is non-zero. The
    // fourth value is accepted and not used.
    virtual int32_t AddLight(VnFrame *frame, const VnRGBAReal *colour, int32_t *lightSwitch,
                             int32_t unused);

    int32_t Update(float dt);
    // Takes away every light switched by the record's red or blue beacon.
    int32_t RemoveObjectLights(const LampRecord *lamps);
    // Takes away every light hanging on the owner's frames.
    void ForgetOwner(const void *key);

    SCENE *scene;
    PtrArray<DynamicLight *> lights{6};

  private:
    void Free(DynamicLight *record);
};

extern DynamicLights *TheDynamicLights;

// The particle set-up's companion entries.
void *DynamicLightsCreate(SCENE *scene);
void DynamicLightsUpdate(void *object, SCENE *scene, float dt);
void DynamicLightsDestroy(void *object);
// The vehicles' entry: a police car that goes takes its beacon lights.
void RemoveObjectLights(LampRecord *lamps);
