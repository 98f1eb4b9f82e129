/*
 * Runs the fuel stops: it counts the player's wheels on the pad and turns the changes into camera,
 * sound and mode calls. Create clones the shared model at the placement and picks out its two
 * atomics by position. Update keeps two separate states: inZone follows all the tested wheels and
 * governs the camera, while announced follows the front wheels and governs the fuel offer. Both
 * are edge flags, so what they guard happens on a change and not on each frame.
 */
#include "objects/triggers/GasTrigger.h"

#include <cstdio>

#include "framework/CamFunctions.h"
#include "framework/LevelFiles.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_gasType("GASTRIGGER", nullptr, OBJECT::GetStaticType());

constexpr int32_t kTestedWheels = 4;
constexpr int32_t kFrontWheels = 2;
} // namespace

// So 7 gives 12, while 5 and 10 come back unchanged.
int32_t ForwardDriveCamera(int32_t camera) { return camera >= 6 && camera <= 9 ? camera + 5 : camera; }

TriggerStore<GASTRIGGER> &GASTRIGGER::Store()
{
    static TriggerStore<GASTRIGGER> store;
    return store;
}

GASTRIGGER::GASTRIGGER(SCENE *owner) : OBJECT(owner) { index = Store().Add(this); }

GASTRIGGER::~GASTRIGGER()
{
    // Unlike a marker's clump, this one is the object's own clone and is destroyed here; the two
    // atomics are part of it.
    if (clump)
        Destroy();
    clump = nullptr;
    hiddenAtomic = zoneAtomic = nullptr;
    visible = shown = 0;
    Log("Destroyed GASTRIGGER Object %i", arrayIndex);
    Store().Remove(this);
}

TypeInfo *GASTRIGGER::GetStaticType() { return &g_gasType; }
TypeInfo *GASTRIGGER::GetType() const { return &g_gasType; }

int32_t GASTRIGGER::Create(const char *path)
{
    inZone = 0;
    if (index < 0)
    {
        Log("Could not store GASTRIGGER %s", path);
        return 0;
    }
    VpClump *placement = LoadClump(path);
    if (!placement)
        return 0;
    std::snprintf(name, sizeof name, "%s", path);
    cachedModel = TriggersModelFolder(folder, sizeof folder) ? GetCachedModelInFolder("GasStop", folder) : nullptr;
    // A clone, because it is moved and partly hidden below while the cached model serves the other
    // stops.
    clump = cachedModel ? VpClumpClone(cachedModel->clump) : nullptr;
    if (!clump)
    {
        VpClumpDestroy(placement);
        return 0;
    }
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    startMatrix = *VnFrameGetMatrix(VpClumpGetFrame(placement));
    PlaceFrameAt(frame, startMatrix);
    VpClumpDestroy(placement);
    lastMatrix = startMatrix;
    visible = shown = active = 1;
    announced = 0;
    VpClumpForAllAtomics(clump, ShowAtomicCallback, nullptr);
    const float position[3] = {startMatrix.pos.x, startMatrix.pos.y, startMatrix.pos.z};
    LocalBoxAtPosition(clump, position, boxMax, boxMin);
    LogTriggerBox(boxMax, boxMin);
    hiddenAtomic = GetAtomicByIndex(clump, 0);
    zoneAtomic = GetAtomicByIndex(clump, 1);
    // Has to follow the pass that shows all atomics, which would otherwise bring this one back.
    if (hiddenAtomic)
        HideAtomicCallback(hiddenAtomic, nullptr);
    AddToUpdateList(1);
    Log("Created GASTRIGGER %s", path);
    return 1;
}

int32_t GASTRIGGER::Update(float)
{
    CurrentModeView *view = CurrentView();
    VEHICLE *vehicle = CurrentPlayerVehicle();
    // Without a vehicle the two flags keep their values until the next test.
    if (!active || !vehicle)
        return 1;
    int32_t touching = 0, front = 0;
    // A model without a second atomic skips the loop, so both counts stay 0 and the stop never
    // reacts.
    for (int32_t i = 0; i < kTestedWheels && zoneAtomic; ++i)
    {
        const WHEEL *wheel = vehicle->Wheels[i];
        if (!WheelOnAtomic(wheel, zoneAtomic))
            continue;
        ++touching;
        // Wheels 0 and 1 are the front pair, so each front wheel counts in both totals.
        if (i < kFrontWheels)
            ++front;
    }
    // True only on the first frame of contact, so the camera change and the ding come once per
    // visit.
    if (touching >= 1 && !inZone)
    {
        inZone = 1;
        if (g_camFunctions)
        {
            // Stored before the station camera takes over, with a reverse view already turned into
            // its forward one.
            if (scene)
                g_camFunctions->LastDriveCam = static_cast<int16_t>(ForwardDriveCamera(scene->cameraMode));
            g_camFunctions->TriggerCamera(kGasStationCamera);
        }
        view->PlayDing();
    }
    else if (touching == 0 && inZone)
    {
        inZone = 0;
        view->RestoreDriveCamera();
    }
    if (front >= 1)
    {
        // The offer is renewed on each frame with a front wheel on the pad until the mode says it
        // is at the station.
        if (!view->AtGasStation())
        {
            view->SetMessageLine(0, "Filling up tank");
            view->SetMessageLine(1, "");
            view->SetMessageLine(2, "");
            view->ShowMessage(-1.0f);
            view->EnterGasStation();
            announced = 1;
        }
        inZone = 1;
    }
    else if (announced)
    {
        announced = 0;
        // A truck that rolls off before the mode took it in has nothing to leave.
        if (view->AtGasStation())
            view->LeaveGasStation();
    }
    return 1;
}

int32_t CreateGASTRIGGERs(SCENE *scene, const char *levelFolder)
{
    GASTRIGGER::Store().Reset();
    Log("Loading GASTRIGGER Objects");
    char folder[kObjectNameSize];
    if (BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Gas\\", "CreateGASTRIGGERs"))
        LoadEveryModel(scene, folder, "CreateGASTRIGGERs", MakeTrigger<GASTRIGGER>);
    return 1;
}
