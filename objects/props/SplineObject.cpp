/*
 * Moves models along splines read from files. CreatePhysical loads the spline, the model and the
 * sound in that order; a failure on the way returns 0, and the half-built object is deleted
 * through the destructor, which calls Destroy. Update places the model from the current position,
 * handles the sound, then advances the position for the next call. The position counts control
 * points and is kept from 0 up to, but not including, pointCount.
 */
#include "objects/props/SplineObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/props/PropFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_splineType("SPLINEOBJECT", nullptr, OBJECT::GetStaticType());
constexpr VnInt32 kSplineFollowMode = 10;
} // namespace

SPLINEOBJECT::SPLINEOBJECT(SCENE *owner) : OBJECT(owner) {}

// Destroy copes with a partly built object, as it tests each pointer first, and with a second
// call, as it clears them afterwards.
SPLINEOBJECT::~SPLINEOBJECT() { Destroy(); }

TypeInfo *SPLINEOBJECT::GetStaticType() { return &g_splineType; }
TypeInfo *SPLINEOBJECT::GetType() const { return &g_splineType; }

int32_t SPLINEOBJECT::CreatePhysical(const char *path, const char *base, const char *fileName)
{
    if (!path || !base || !fileName)
        return 0;
    spline = LoadSplineFile(path);
    if (!spline)
        return 0;
    const VnInt32 points = VpSplineGetNumControlPoints(spline);
    // A count of zero would break the remainder below and the division in Update.
    if (points <= 0)
        return 0;
    pointCount = float(points);
    // Starts on a whole control point, from 0 to points - 1.
    position = float(std::rand() % points);

    if (!PropPath(name, sizeof name, "%s.dff", base))
        return 0;
    std::snprintf(folder, sizeof folder, "%s", name);
    clump = LoadClump(name);
    if (!clump)
        return 0;
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    visible = shown = active = 1;

    char soundName[kObjectNameSize], soundFile[kObjectNameSize];
    // The digits are dropped, so "Train1.spl" and "Train2.spl" both ask for "train.smx".
    PropModelName(fileName, soundName, sizeof soundName);
    if (PropPath(soundFile, sizeof soundFile, "%s.smx", soundName))
    {
        Log("LOAD SOUND %s", soundFile);
        // A missing sound is no failure: Update and Destroy test the pointer before using it.
        sound = g_soundSystem ? g_soundSystem->LoadPositionalSound(soundFile) : nullptr;
    }
    Log("Prepping Object");
    OBJECT::Step(0.0f);
    AddToUpdateList(1);
    return 1;
}

int32_t SPLINEOBJECT::Destroy()
{
    if (spline)
        VpSplineDestroy(spline);
    spline = nullptr;
    // The sound is the object's own: stopped and freed with it.
    if (sound && g_soundSystem)
    {
        g_soundSystem->Stop(sound);
        g_soundSystem->DestroySound(sound);
    }
    sound = nullptr;
    if (clump)
    {
        // The clump is taken out of its world before it is destroyed, so the world keeps no
        // pointer to it.
        if (VpClumpGetWorld(clump))
            VpWorldRemoveClump(VpClumpGetWorld(clump), clump);
        VpClumpDestroy(clump);
    }
    clump = nullptr;
    // The frame came from the clump, so its pointer is dropped together with it.
    frame = nullptr;
    return 1;
}

int32_t SPLINEOBJECT::Update(float dt)
{
    if (!active || !frame || !spline || !(pointCount > 0.0f))
        return 1;
    VnMatrix *m = VnFrameGetMatrix(frame);
    // Must be read before the spline call, which writes the new pose into this same matrix.
    lastPosition[0] = m->pos.x, lastPosition[1] = m->pos.y, lastPosition[2] = m->pos.z;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    // The spline takes a fraction of its length: position 30 of 120 points is passed as 0.25.
    VpSplineFindPosition(spline, kSplineFollowMode, position / pointCount, &up, m);
    if (sound && g_soundSystem)
    {
        if (IsInView())
            g_soundSystem->PlayAt(sound, frame);
        else
            g_soundSystem->Stop(sound);
    }
    // The matrix was written directly, so the matrix and then the frame must be told of the
    // change, or the model could be drawn at its old place.
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    lastMatrix = *m;
    // Advancing after the placement lets the first update show the start point. A dt of 0.5 adds 2
    // points, and a non-finite dt adds nothing.
    if (std::isfinite(dt))
        position += dt * kSplinePointsPerSecond;
    // Subtracting keeps the part beyond the end: with 120 points, 121.5 becomes 1.5. This covers
    // one lap; the test below handles larger steps.
    if (position >= pointCount)
        position -= pointCount;
    // A very long frame or a bad step must not leave the spline's range.
    if (!(position >= 0.0f && position < pointCount))
        position = std::fmod(std::fabs(std::isfinite(position) ? position : 0.0f), pointCount);
    return 1;
}

namespace
{
void MakeSplineObject(SCENE *scene, const char *, const char *fileName, const char *path)
{
    char base[kObjectNameSize];
    PropBase(path, base, sizeof base);
    auto *object = new SPLINEOBJECT(scene);
    // The type code 0 tells KeepIfCreated to leave the object's typeCode as it is.
    if (!KeepIfCreated(object, object->CreatePhysical(path, base, fileName), 0))
        Log("Failed to create spline object %s", path);
}
} // namespace

int32_t CreateSplineObjects(SCENE *scene, const char *objectsFolder)
{
    Log("Loading Spline Objects");
    return LoadPropFolder(scene, objectsFolder, "SplineObjects\\", ".spl", "CreateSplineObjects", "Splines",
                          MakeSplineObject);
}
