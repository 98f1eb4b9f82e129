/*
 * Keeps point lights that hang on frames and are switched by integers owned elsewhere. AddLight
 * makes the light and its record, and Update then puts the light in the world or takes it out as
 * the switch changes. The records own their lights but only borrow the switches, so lights must be
 * removed before the switch or frame they use goes away; RemoveObjectLights and ForgetOwner do
 * that by switch and by frame.
 */
#include "effects/DynamicLights.h"

#include <new>

#include "effects/EffectCompanion.h"
#include "effects/EffectOwner.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/VehicleEffects.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

DynamicLights *TheDynamicLights = nullptr;

namespace
{
constexpr float kLightRadius = 15.0f;

// Takes the light out of its world, its clump and off its frame, and
// destroys it.
void DestroyLight(VpLight *light)
{
    if (!light)
        return;
    // World, clump and frame must let go before the destroy, or they would keep a pointer to a
    // freed light.
    if (VpWorld *w = VpLightGetWorld(light))
        VpWorldRemoveLight(w, light);
    if (VpClump *c = VpLightGetClump(light))
        VpClumpRemoveLight(c, light);
    VpLightSetFrame(light, nullptr);
    VpLightDestroy(light);
}

// Removes (and frees, through `free`) every record that `match` picks,
// from the last to the first.
template <typename M, typename F>
void RemoveWhere(PtrArray<DynamicLight *> &lights, M match, F free)
{
    // Going backwards keeps the indices still to be visited valid after a removal. Null entries
    // reach match too, so it has to test for them.
    for (int32_t i = lights.count - 1; i >= 0; --i)
    {
        DynamicLight *d = lights.data[i];
        if (!match(d))
            continue;
        // Out of the list first, so the list never holds a freed record.
        lights.RemoveAt(i);
        free(d);
    }
}
} // namespace

DynamicLights::DynamicLights(SCENE *s) : scene(s) {}

DynamicLights::~DynamicLights()
{
    while (lights.count > 0)
    {
        DynamicLight *d = lights.Extract(0);
        if (!d)
            continue;
        // Taken out of the world here so that the result can be logged; DestroyLight then finds no
        // world and skips that step.
        if (d->Light && VpLightGetWorld(d->Light))
        {
            Log("Removing light from world");
            Log(VpWorldRemoveLight(VpLightGetWorld(d->Light), d->Light)
                    ? "Light removed successfully"
                    : "invalid light");
        }
        else if (!d->Light)
            Log("invalid light");
        Log("NULLing frame");
        // A light of no clump is destroyed as well: left alone it would leak
        // and could stay lit in the world.
        DestroyLight(d->Light);
        d->Light = nullptr;
        if (d->OwnFrame)
            VnFrameDestroy(d->OwnFrame);
        delete d;
    }
    Log("Dynamic light destroy complete");
    lights.RemoveAll();
}

int32_t DynamicLights::Nothing()
{
    return 1;
}

int32_t DynamicLights::AddLight(VnFrame *frame, const VnRGBAReal *colour, int32_t *lightSwitch,
                                int32_t)
{
    if (!frame || !colour)
    {
        Log("DynamicLights: a light needs a frame and a colour");
        return 0;
    }
    DynamicLight *d = new (std::nothrow) DynamicLight();
    // Without a record no light is made, so the one test below covers both failures, and deleting
    // a null record is harmless.
    VpLight *light = d ? VpLightCreate(vpLIGHTPOINT) : nullptr;
    if (!light)
    {
        Log("DynamicLights: no light could be made");
        delete d;
        return 0;
    }
    d->Switched = 1;
    // Only the pointer is kept, so later changes of the switch are seen by Update.
    d->Switch = lightSwitch;
    d->Colour = *colour;
    d->Light = light;
    VpLightSetColor(light, colour);
    VpLightSetFrame(light, frame);
    VpLightSetFlags(light, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
    VpLightSetRadius(light, kLightRadius);
    // Marks the frame as changed so that the newly attached light takes up its position.
    VnFrameUpdateObjects(frame);
    if (lights.Add(d) == 0)
    {
        DestroyLight(light);
        delete d;
        return 0;
    }
    // A light whose switch is off starts outside the world, and Update adds it once the switch
    // turns on.
    if (lightSwitch && *lightSwitch && scene && scene->world)
        VpWorldAddLight(scene->world, light);
    return 1;
}

int32_t DynamicLights::Update(float)
{
    VpWorld *world = scene ? scene->world : nullptr;
    for (int32_t i = lights.count - 1; i >= 0; --i)
    {
        DynamicLight *d = lights.data[i];
        if (!d || !d->Light || !d->Switched)
            continue;
        // A null switch counts as off, so such a light stays out of the world.
        const bool on = d->Switch && *d->Switch;
        VpWorld *in = VpLightGetWorld(d->Light);
        // The world is touched only when the switch and the light's present state differ, so a
        // steady light is not added twice.
        if (on && !in && world)
            VpWorldAddLight(world, d->Light);
        else if (!on && in)
            VpWorldRemoveLight(in, d->Light);
    }
    return 1;
}

void DynamicLights::Free(DynamicLight *d)
{
    if (!d)
        return;
    // The light goes before its frame, since DestroyLight still has to detach it from that frame.
    DestroyLight(d->Light);
    if (d->OwnFrame)
        VnFrameDestroy(d->OwnFrame);
    delete d;
}

int32_t DynamicLights::RemoveObjectLights(const LampRecord *lamps)
{
    if (!lamps)
        return 1;
    // Every record is looked at: a light left behind would keep its switch
    // pointing into the car that goes.
    const int32_t *red = &lamps->redBeacon, *blue = &lamps->blueBeacon;
    RemoveWhere(
        lights, [&](const DynamicLight *d) { return d && (d->Switch == red || d->Switch == blue); },
        [this](DynamicLight *d) { Free(d); });
    return 1;
}

void DynamicLights::ForgetOwner(const void *key)
{
    if (!key)
        return;
    // Matches through the light's frame, so it also finds lights with no switch; the frames must
    // still exist when this runs.
    RemoveWhere(
        lights,
        [&](const DynamicLight *d)
        { return d && d->Light && FrameBelongsTo(VpLightGetFrame(d->Light), key); },
        [this](DynamicLight *d) { Free(d); });
}

void *DynamicLightsCreate(SCENE *scene)
{
    return MakeCompanion(TheDynamicLights, scene);
}

void DynamicLightsUpdate(void *object, SCENE *, float dt)
{
    if (object)
        static_cast<DynamicLights *>(object)->Update(dt);
}

void DynamicLightsDestroy(void *object)
{
    FreeCompanion(TheDynamicLights, object);
}

void RemoveObjectLights(LampRecord *lamps)
{
    if (TheDynamicLights)
        TheDynamicLights->RemoveObjectLights(lamps);
}
