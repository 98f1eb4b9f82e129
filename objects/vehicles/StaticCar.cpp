/*
 * Stands parked cars at the points given by a level's model files. CreateSTATICCARs makes one car
 * per file, and Create reads the file for placement only, then clones an intact and a damaged
 * model and gives the car a box body. Update puts the car into the drawn world while it is in view
 * and lets the models follow the body when the player is near. Hits add up until the damaged model
 * takes over. The placement kept in spareMatrix is what PostUpdate returns the car to.
 */
#include "objects/vehicles/StaticCar.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/TrafficTrack.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_staticCarType("STATICCAR", nullptr, OBJECT::GetStaticType());
TypeInfo g_staticCopType("STATICCOP", nullptr, OBJECT::GetStaticType());

constexpr int32_t kUrbanModels = 24;
constexpr float kFollowDistance = 15.0f;
constexpr float kParkedMass = 25.0f;
const float kBodyScale[3] = {1.0f, 1.25f, 1.0f};
constexpr WreckRule kParkedGun = {150.0f, 1};

// Does nothing for a null clump or one that is in no world, so callers need not check first.
void OutOfWorld(VpClump *c)
{
    if (c)
        if (VpWorld *w = VpClumpGetWorld(c))
            VpWorldRemoveClump(w, c);
}

// "%s\UrbanCars\" under the Models folder.
void ModelFolder(char *out, size_t size)
{
    std::snprintf(out, size, "%s\\UrbanCars\\", g_manager ? g_manager->modelsFolder : "");
}

// Each car gets its own copy, which it can move and destroy without touching the cached model.
// Null when the model cannot be had.
VpClump *Clone(const char *folder, const char *modelName)
{
    CachedModel *cached = GetCachedModelInFolder(modelName, folder);
    return cached && cached->clump ? VpClumpClone(cached->clump) : nullptr;
}

// A missing view, player or frame and a distance that is not finite all give infinity, so the
// caller's test for nearness simply fails.
float PlayerDistance(VnFrame *f)
{
    CurrentModeView *view = CurrentView();
    VnFrame *player = view ? view->PlayerFrame() : nullptr;
    if (!player || !f)
        return INFINITY;
    const VnV3d &a = VnFrameGetWorldMatrix(player)->pos, &b = VnFrameGetMatrix(f)->pos;
    const float d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    return std::isfinite(d) ? d : INFINITY;
}
} // namespace

TypeInfo *StaticCopType() { return &g_staticCopType; }

STATICCAR::STATICCAR(SCENE *owner) : OBJECT(owner)
{
    mass = 5.0f;
    lampRecord.shown = &shown;
}

STATICCAR::~STATICCAR() { DestroyOwnedClumps(this, baseClump, damagedClump); }

TypeInfo *STATICCAR::GetStaticType() { return &g_staticCarType; }
TypeInfo *STATICCAR::GetType() const { return &g_staticCarType; }

// Returns 0 on failure, and the caller must then delete the car. The point clump is destroyed on
// every path once loaded; a model already cloned stays in its member for the destructor.
int32_t STATICCAR::Create(const char *pointFile, int32_t modelNumber)
{
    lampRecord.headlights = lampRecord.fogLight = 1;
    lampRecord.shown = &shown;
    Log("Loading Static Car %s", pointFile ? pointFile : "");
    VpClump *point = pointFile ? LoadClump(pointFile) : nullptr;
    if (!point)
    {
        LogError("STATICCAR::Could not load point %s", pointFile ? pointFile : "");
        return 0;
    }
    char models[kObjectNameSize], modelName[32];
    ModelFolder(models, sizeof models);
    // The base model names the car, the damaged one its folder field.
    struct
    {
        const char *label, *what, *stem;
        VpClump **into;
        char *field;
        size_t size;
    } const kModels[2] = {{"Base", "base", "Urban", &baseClump, name, sizeof name},
                          {"Damaged", "damaged", "UrbanD", &damagedClump, folder, sizeof folder}};
    for (const auto &m : kModels)
    {
        // Model number 3 gives Urban3 for the intact model and UrbanD3 for the damaged one.
        std::snprintf(modelName, sizeof modelName, "%s%i", m.stem, modelNumber);
        Log("Loading %s %s%s", m.label, models, modelName);
        *m.into = Clone(models, modelName);
        if (!*m.into)
        {
            LogError("STATICCAR::Could not load %s %s%s", m.what, models, modelName);
            VpClumpDestroy(point);
            return 0;
        }
        std::snprintf(m.field, m.size, "%s", modelName);
    }
    clump = baseClump;

    rideHeight = TrafficRideHeight(clump);
    PrepareTrafficClump(baseClump);
    PrepareTrafficClump(damagedClump);

    VnFrame *placed = VpClumpGetFrame(point);
    if (!placed)
    {
        Log("No Point Frame");
        VpClumpDestroy(point);
        return 0;
    }
    spareMatrix = *VnFrameGetMatrix(placed);
    VpClumpDestroy(point);
    {
        // Reduces the point's matrix to heading and position, so a tilted or scaled point still
        // gives an upright car. The position is read first because setting the identity wipes it.
        const float heading = GetHeadingDegrees(&spareMatrix);
        const VnV3d pos = spareMatrix.pos, up = {0.0f, 1.0f, 0.0f};
        VnMatrixSetIdentity(&spareMatrix);
        VnMatrixRotate(&spareMatrix, &up, heading, 0);
        spareMatrix.pos = pos;
        VnMatrixUpdate(&spareMatrix);
    }
    {
        // Starting half a unit up lets a point lying on the ground, or slightly under it, still
        // find that ground.
        const float above[3] = {spareMatrix.pos.x, spareMatrix.pos.y + 0.5f, spareMatrix.pos.z};
        VpWorld *w = scene ? (scene->trapWorld ? scene->trapWorld : scene->world) : nullptr;
        // Ground at 1.8 and a ride height of 0.6 put the car at 2.4. Without a world, a point at
        // height 2 gives 2.5 - 10 = -7.5 plus the ride height.
        spareMatrix.pos.y = (w ? GroundBelowPoint(w, above) : above[1] - 10.0f) + rideHeight;
    }
    LogVector("Point Start ", spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z, 2);
    // Both models get the same placement, so that changing to the damaged one does not make the
    // car jump.
    for (VpClump *c : {baseClump, damagedClump})
        if (VnFrame *f = VpClumpGetFrame(c))
        {
            *VnFrameGetMatrix(f) = spareMatrix;
            VnMatrixUpdate(VnFrameGetMatrix(f));
            VnFrameUpdateObjects(f);
        }
    frame = VpClumpGetFrame(baseClump);

    visible = active = 1;
    shown = 0;
    mass = GetUserDataFloat(clump, "mass", 5.0f);
    if (!(mass >= 1.0f))
        mass = 1.0f;
    // No scene, or a scale that is zero, negative or not finite, counts as 1. With a scale of 2
    // the parked mass set below is 50.
    const float scale = scene && std::isfinite(scene->physics.massScale) && scene->physics.massScale > 0.0f
                            ? scene->physics.massScale
                            : 1.0f;
    if (mass > 2.0f)
        mass *= scale;
    Log("Mass set to %.2f", double(mass));
    mass = kParkedMass * scale;

    CreateBoxBody(0, kBodyScale);
    if (model && scene && scene->physics.space)
    {
        // The car starts at rest, so its collision model is put into the space and then marked as
        // not moving.
        McdSpaceInsertModel(scene->physics.space, model);
        McdSpaceFreezeModel(model);
    }
    bodyInSpace = 0;
    lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);

    AppendVehicleTarget(this, baseClump, damagedClump);
    if (scene)
    {
        scene->PreInstanceClump(baseClump);
        scene->PreInstanceClump(damagedClump);
    }
    Log("Created Static Car Object %i %s", arrayIndex, name);
    return 1;
}

int32_t STATICCAR::Update(float dt)
{
    if (!active)
        return 1;
    UpdateWreck(this, this, kParkedGun, dt, baseClump, damagedClump);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);

    const int32_t inView = IsInView();
    if (shown && !inView)
    {
        shown = 0;
        OutOfWorld(clump);
        // A car leaving the view while near the player is stopped where it stands, so it does not
        // go on sliding unseen. Its model is frozen only if the body is already disabled, since an
        // enabled body may still move.
        if (bodyInSpace && body)
        {
            MdtBodySetLinearVelocity(body, 0, 0, 0);
            MdtBodySetAngularVelocity(body, 0, 0, 0);
            MdtBodyResetForces(body);
            MdtBodyResetImpulses(body);
            if (!MdtBodyIsEnabled(body) && model)
                McdSpaceFreezeModel(model);
        }
        bodyInSpace = 0;
    }
    else if (!shown && inView)
    {
        shown = 1;
        // The world check keeps a clump that is already in a world from being added a second time.
        if (clump && scene && scene->world && !VpClumpGetWorld(clump))
            VpWorldAddClump(scene->world, clump);
        if (body)
            MdtBodyEnable(body);
    }

    if (shown)
    {
        // bodyInSpace decides whether the drawn models follow the body below. It is set nearer
        // than 15 and cleared from 15 outward, and leaving the view clears it too.
        if (PlayerDistance(frame) < kFollowDistance)
            bodyInSpace = 1;
        else if (bodyInSpace)
        {
            if (body && !MdtBodyIsEnabled(body) && model)
                McdSpaceFreezeModel(model);
            bodyInSpace = 0;
        }
    }

    // Damaged and wrecked cars are left out, as is a body at rest, whose matrix would not change.
    // Both models are moved together so that they stay in the same place.
    if (!damaged && !wrecked && shown && bodyInSpace && clump && body && MdtBodyIsEnabled(body))
    {
        VnMatrix m = *VnFrameGetMatrix(frame);
        BodyToMatrix(&m, body);
        // A body whose position has become NaN or infinite leaves the models at their last good
        // place.
        if (std::isfinite(m.pos.x) && std::isfinite(m.pos.y) && std::isfinite(m.pos.z))
            for (VpClump *c : {baseClump, damagedClump})
                if (VnFrame *f = VpClumpGetFrame(c))
                {
                    *VnFrameGetMatrix(f) = m;
                    VnMatrixUpdate(VnFrameGetMatrix(f));
                    VnFrameUpdateObjects(f);
                }
    }
    return 1;
}

// The model changes only when AddTrafficDamage reports so; smaller hits just add to the damage.
void STATICCAR::OnHit(float amount, OBJECT *)
{
    if (AddTrafficDamage(this, amount))
        ShowDamagedClump(this, baseClump, damagedClump, false);
}

// Brings the car back to its start: the body at rest on spareMatrix, both models out of the world
// and the intact one current. With shown at 0, the next Update that finds the active car in view
// adds it to the world again.
void STATICCAR::PostUpdate()
{
    if (body)
    {
        MdtBodySetLinearVelocity(body, 0, 0, 0);
        MdtBodySetAngularVelocity(body, 0, 0, 0);
        MdtBodySetPosition(body, spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z);
        MeMatrix3 r;
        MatrixToKarma(r, &spareMatrix);
        MdtBodySetOrientation(body, r);
        const float h = GetHeadingDegrees(&spareMatrix) * kTrafficDegreesToRadians;
        // A turn about the y axis as w, x, y, z from half the heading: 90 degrees gives about
        // (0.707, 0, 0.707, 0). It agrees with the matrix set above because spareMatrix holds no
        // tilt.
        MdtBodySetQuaternion(body, std::cos(h / 2), 0.0f, std::sin(h / 2), 0.0f);
        MdtBodyResetForces(body);
        MdtBodyResetImpulses(body);
    }
    OutOfWorld(baseClump);
    OutOfWorld(damagedClump);
    clump = baseClump;
    shown = 0;
    // The frame must follow the clump back to the intact model before the start matrix is written
    // through it.
    frame = baseClump ? VpClumpGetFrame(baseClump) : nullptr;
    if (frame)
    {
        *VnFrameGetMatrix(frame) = spareMatrix;
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
    }
    lastMatrix = spareMatrix;
}

int32_t CreateSTATICCARs(SCENE *scene, const char *levelFolder)
{
    Log("Loading Static Cars");
    const char *level = levelFolder ? levelFolder : "";
    char pattern[kObjectNameSize];
    // The folder is joined without a separator, so levelFolder has to end with one.
    std::snprintf(pattern, sizeof pattern, "%sObjects\\UrbanCars\\*.dff", level);
    const std::vector<std::string> files = ListFolderFiles(pattern);
    if (files.empty())
    {
        Log("CreateSTATICCARs:Could not find any Models at %s", pattern);
        return 1;
    }
    int32_t model = 0;
    for (const std::string &file : files)
    {
        char path[kObjectNameSize];
        // snprintf returns the length it needed, so a path that would have been cut short is
        // skipped rather than loaded under a wrong name.
        if (std::snprintf(path, sizeof path, "%sObjects\\UrbanCars\\%s", level, file.c_str()) >= int(sizeof path))
            continue;
        auto *car = new STATICCAR(scene);
        if (!car->Create(path, model))
        {
            delete car;
            Log("Failed to create point %s", path);
            // Takes the failed car back out of the object count.
            DecrementObjectCount();
            continue;
        }
        car->typeCode = kObjectStaticCar;
        // Moves on only after a success, so a failed point's number goes to the next car. Numbers
        // run from 0 to 23 and wrap, so the 25th car made is model 0 again.
        model = (model + 1) % kUrbanModels;
    }
    return 1;
}
