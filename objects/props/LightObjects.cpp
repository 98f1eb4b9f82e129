/*
 * Loads three kinds of small level files through the shared folder loader. A light file gives up
 * its first light, which gets a frame of its own and goes into a list that DestroyLightObjects
 * later empties; the rest of the file is thrown away. Corona and smoker files share
 * ScanEffectFile, which puts the clump into the world and passes it to the scene's EFFECTHOLDER,
 * the owner from then on.
 */
#include "objects/props/LightObjects.h"

#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "framework/base/Type.h"
#include "objects/props/EffectHolder.h"
#include "objects/props/PropFiles.h"
#include "framework/Object.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_lightType("LIGHTOBJECT", nullptr, OBJECT::GetStaticType());

// Returning null ends the walk, so the first light is the one kept; without a light the caller's
// pointer stays null.
VpLight *TakeFirstLight(VpLight *light, void *data)
{
    *static_cast<VpLight **>(data) = light;
    return nullptr;
}

// The light is unhooked from the world and from its frame before either is destroyed, so neither
// is left pointing at freed memory.
void FreeLight(VpLight *light)
{
    if (VpLightGetWorld(light))
        VpWorldRemoveLight(VpLightGetWorld(light), light);
    if (VnFrame *f = VpLightGetFrame(light))
    {
        VpLightSetFrame(light, nullptr);
        VnFrameDestroy(f);
    }
    VpLightDestroy(light);
}

// The sun's file only gives the sun its direction (a case-sensitive test).
void MakeLight(SCENE *scene, const char *, const char *fileName, const char *path)
{
    // The test matches anywhere in the name: "Sunset.dff" is skipped too, while "sun.dff" is
    // loaded as a light.
    if (!std::strstr(fileName, "Sun"))
        CreateLightObject(scene, path);
}

void MakeCorona(SCENE *scene, const char *, const char *, const char *path) { CreateCoronaObject(scene, path); }
void MakeSmoker(SCENE *scene, const char *, const char *, const char *path) { CreateSmokerObject(scene, path); }
} // namespace

PtrArray<VpLight *> &LightObjects()
{
    static PtrArray<VpLight *> lights;
    return lights;
}

int32_t CreateLightObject(SCENE *scene, const char *path)
{
    VpClump *clump = LoadClump(path);
    if (!clump)
        return 0;
    VpLight *light = nullptr;
    VpClumpForAllLights(clump, TakeFirstLight, &light);
    VnFrame *placed = VpClumpGetFrame(clump);
    // The clump's frame dies with the clump, so a light that outlives it needs its own. A null
    // here means either no light or no frame; the light is then still the clump's and goes with
    // it.
    VnFrame *own = light ? VnFrameCreate() : nullptr;
    if (!own)
    {
        VpClumpDestroy(clump);
        return 0;
    }
    // The light must leave the clump before the clump is destroyed below, or it would be freed
    // along with it.
    VpClumpRemoveLight(clump, light);
    VpLightSetFrame(light, nullptr);
    VpLightSetFrame(light, own);
    if (placed)
        *VnFrameGetMatrix(own) = *VnFrameGetMatrix(placed);
    if (scene && scene->world)
        VpWorldAddLight(scene->world, light);
    // The matrix was written directly, so the frame and the light attached to it have to be told
    // about the new placement.
    VnMatrixUpdate(VnFrameGetMatrix(own));
    VnFrameUpdateObjects(own);
    VpClumpDestroy(clump);
    VpLightSetFlags(light, 1);
    if (!LightObjects().Add(light))
    {
        // An unlisted light would never be freed.
        Log("Could not list Light Object %s", path);
        FreeLight(light);
        return 0;
    }
    Log("Created Light Object %s", path);
    return 1;
}

int32_t CreateLightObjects(SCENE *scene, const char *levelFolder)
{
    Log("Loading Light Objects %sLights\\*.dff", levelFolder ? levelFolder : "");
    LoadPropFolder(scene, levelFolder, "Lights\\", ".dff", "CreateLightObjects", "Models", MakeLight);
    return 1;
}

int32_t DestroyLightObjects()
{
    PtrArray<VpLight *> &lights = LightObjects();
    while (lights.count > 0)
    {
        // The entry is removed before the light is freed, and a null entry is simply dropped.
        VpLight *light = lights.data[0];
        lights.RemoveAt(0);
        if (light)
            FreeLight(light);
    }
    return 1;
}

namespace
{
// A corona or smoker file: its clump in the world for the effect scan,
// then kept by the scene's holder.
int32_t ScanEffectFile(SCENE *scene, const char *path, const char *kind, bool logPosition)
{
    VpClump *clump = LoadClump(path);
    if (!clump)
    {
        Log("Could not read %s Object %s", kind, path);
        return 0;
    }
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    VnFrame *f = VpClumpGetFrame(clump);
    if (f && logPosition)
    {
        const VnMatrix *m = VnFrameGetWorldMatrix(f);
        LogVector("Corona Pos ", m->pos.x, m->pos.y, m->pos.z, 2);
    }
    // Nothing is freed here on failure, because Scan has already destroyed the clump it could not
    // keep.
    if (!EFFECTHOLDER::Of(scene)->Scan(clump, path))
        return 0;
    Log("Created %s Object %s", kind, path);
    return 1;
}
} // namespace

int32_t CreateCoronaObject(SCENE *scene, const char *path) { return ScanEffectFile(scene, path, "Corona", true); }

int32_t CreateCoronaObjects(SCENE *scene, const char *levelFolder)
{
    Log("Loading Corona Objects");
    LoadPropFolder(scene, levelFolder, "Objects\\Coronas\\", ".dff", "CreateCoronaObjects", "Models", MakeCorona);
    return 1;
}

int32_t CreateSmokerObject(SCENE *scene, const char *path) { return ScanEffectFile(scene, path, "Smoker", false); }

int32_t CreateSmokerObjects(SCENE *scene, const char *levelFolder)
{
    Log("Loading Smoker Objects");
    LoadPropFolder(scene, levelFolder, "Objects\\Smokers\\", ".dff", "CreateSmokerObjects", "Models", MakeSmoker);
    return 1;
}
