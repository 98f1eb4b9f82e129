// The level's small lighting and effect files, which keep no object of
// their own: each "Lights" file's first light placed in the scene's world
// as a free light (listed, so that the level's end removes it), and the
// corona and smoker files scanned for their effects through the scene's
// effect holder.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"

class SCENE;
struct VpLight;

// The lights made by CreateLightObject, owned through this list.
PtrArray<VpLight *> &LightObjects();

// Every "<level folder>Lights\*.dff" whose name holds no "Sun". 1.
int32_t CreateLightObjects(SCENE *scene, const char *levelFolder);
// The file's first light as a free light of the scene's world. 1 / 0.
int32_t CreateLightObject(SCENE *scene, const char *path);
// Takes every listed light out of its world and frees it with its frame. 1.
int32_t DestroyLightObjects();

// Every "<level folder>Objects\Coronas\*.dff". 1.
int32_t CreateCoronaObjects(SCENE *scene, const char *levelFolder);
int32_t CreateCoronaObject(SCENE *scene, const char *path);
// Every "<level folder>Objects\Smokers\*.dff". 1.
int32_t CreateSmokerObjects(SCENE *scene, const char *levelFolder);
int32_t CreateSmokerObject(SCENE *scene, const char *path);
