/*
 * Builds the level's rail stoppers and, while one is switched on, tells the current mode when the
 * player stands on it or touches it. CreateRailTriggers has the numbered files tried by
 * MakeRailTrigger, whose Create loads a clump by one of two routes, measures a world box for the
 * whole and one for each part, and then takes the clump out of the world. From then on SetActive
 * decides whether Update does anything. Update has three branches: stop mode, a car, and other
 * vehicles. The boxes are measured once, in Create, so moving the clump later would leave them
 * behind.
 */
#include "objects/triggers/RailTrigger.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_railType("RAILTRIGGER", nullptr, OBJECT::GetStaticType());

// How far the trigger box reaches above and below the stopper.
constexpr float kRailReach = 1.0f;
constexpr int32_t kWheelsOnIt = 4;
constexpr int32_t kTrailerWheelsTested = 4;
constexpr int32_t kTrailerWheelsToStop = 2;
constexpr float kStillMph = 0.5f;

// Carries two of Create's arguments through the untyped user pointer of LoadUntilSecondMiss.
// MakeRailTrigger casts it back, so both ends must agree on this type.
struct RailFlags
{
    int32_t placement;
    uint32_t wheelTest;
};

int32_t MakeRailTrigger(SCENE *scene, const char *folder, const char *name, const void *user)
{
    const auto *flags = static_cast<const RailFlags *>(user);
    auto *trigger = new RAILTRIGGER(scene);
    if (trigger->Create(folder, name, flags->placement, flags->wheelTest))
    {
        trigger->typeCode = RAILTRIGGER::kTypeCode;
        return 1;
    }
    // The constructor has already put the trigger in the store. Deleting it runs the destructor,
    // which takes it out again and releases what a failed Create left behind.
    delete trigger;
    return 0;
}

// The world box of one atomic (max corner, then min corner); 0 for none.
int32_t AtomicBox(VpAtomic *atomic, float box[6])
{
    if (!atomic)
        return 0;
    // The record writes straight into the caller's array. For an atomic without vertices started
    // stays 0 and the array is left as it was.
    WorldBoundsRecord record = {box, box + 3, 0};
    AtomicWorldBoundsCallback(atomic, &record);
    return record.started;
}

SEMI *HitchedSemi(OBJECT *player)
{
    // Both tests come before the cast. Whether a trailer is hitched is left to the callers, which
    // look at Hitched and Trailer themselves.
    if (!player || player->typeCode != kObjectSemi || !player->IsA(SEMI::GetStaticType()))
        return nullptr;
    return static_cast<SEMI *>(player);
}
} // namespace

int32_t PointInBox(const float a[3], const float b[3], const float point[3])
{
    for (int k = 0; k < 3; ++k)
    {
        const float low = a[k] < b[k] ? a[k] : b[k];
        const float high = a[k] < b[k] ? b[k] : a[k];
        // Negated so that a NaN coordinate counts as outside. With corners 5 and -1 on an axis,
        // low is -1 and high is 5: a point at 5 is inside, one at 5.1 is not.
        if (!(point[k] >= low && point[k] <= high))
            return 0;
    }
    return 1;
}

TriggerStore<RAILTRIGGER> &RAILTRIGGER::Store()
{
    static TriggerStore<RAILTRIGGER> store;
    return store;
}

RAILTRIGGER::RAILTRIGGER(SCENE *owner) : OBJECT(owner) { index = Store().Add(this); }

RAILTRIGGER::~RAILTRIGGER()
{
    // The parts point into the clump that ReleaseMarker is about to free, so they are dropped
    // first.
    partA = partB = partC = nullptr;
    ReleaseMarker(this, actor, "RAILTRIGGER");
    Store().Remove(this);
}

TypeInfo *RAILTRIGGER::GetStaticType() { return &g_railType; }
TypeInfo *RAILTRIGGER::GetType() const { return &g_railType; }

int32_t RAILTRIGGER::CreateOwnModel(const char *folderName, const char *fileName)
{
    // The name and the folder change places here; the log lines show it.
    std::snprintf(name, sizeof name, "%s", folderName);
    std::snprintf(folder, sizeof folder, "%s", fileName);
    char model[kObjectNameSize], anim[kObjectNameSize];
    std::snprintf(model, sizeof model, "%s.dff", fileName);
    std::snprintf(anim, sizeof anim, "%s.anm", fileName);
    actor = new ACTOR(scene);
    if (!actor->Create(folderName, model, 0))
    {
        Log("ERROR: Could not create actor %s %s", folderName, model);
        return 0;
    }
    if (!actor->LoadAnim(anim))
    {
        // A stopper without its animation stands as a plain model.
        delete actor;
        // With actor null, Update skips the animation and SetActive switches the bare clump. The
        // actor's clump went with it, so the model is read again below.
        actor = nullptr;
        Log("ERROR: Could not create anim %s %s", folderName, anim);
        char path[2 * kObjectNameSize];
        std::snprintf(path, sizeof path, "%s%s.dff", folderName, fileName);
        clump = LoadClump(path);
    }
    else
        clump = actor->clump;
    if (!clump)
        return 0;
    frame = VpClumpGetFrame(clump);
    startMatrix = *VnFrameGetMatrix(frame);
    return 1;
}

int32_t RAILTRIGGER::CreatePlaced(const char *folderName, const char *fileName)
{
    const int n = std::snprintf(name, sizeof name, "%s%s.dff", folderName, fileName);
    // n is the length the whole path needs. If it does not fit, name holds a cut-off path, which
    // must not be loaded.
    VpClump *placement = n > 0 && size_t(n) < sizeof name ? LoadClump(name) : nullptr;
    if (!placement)
    {
        Log("Could not load positional %s", name);
        return 0;
    }
    // The placement is only read for its matrix: it goes on every path.
    struct PlacementGuard
    {
        VpClump *clump;
        ~PlacementGuard() { VpClumpDestroy(clump); }
    } guard{placement};
    actor = new ACTOR(scene);
    if (!TriggersModelFolder(folder, sizeof folder))
        return 0;
    // The cached model is shared, so it is cloned: each stopper writes its own placement into its
    // frame below.
    cachedModel = GetCachedModelInFolder("Stopper", folder);
    VpClump *shared = cachedModel ? cachedModel->clump : nullptr;
    if (!actor->CreateFromClone(folder, shared))
    {
        Log("ERROR: Could not create actor %s %s", folder, "Stopper");
        return 0;
    }
    // Without its animation the barrier stands still, made afresh.
    if (!actor->LoadAnim("Stopper.anm") && !actor->CreateFromClone(folder, shared))
    {
        Log("ERROR: Could not create actor %s %s", folder, "Stopper");
        return 0;
    }
    clump = actor->clump;
    if (!clump)
        return 0;
    frame = VpClumpGetFrame(clump);
    startMatrix = *VnFrameGetMatrix(VpClumpGetFrame(placement));
    *VnFrameGetMatrix(frame) = startMatrix;
    return 1;
}

int32_t RAILTRIGGER::Create(const char *folderName, const char *fileName, int32_t placement, uint32_t wheelTest)
{
    wheelTestKind = wheelTest;
    if (!(placement ? CreatePlaced(folderName, fileName) : CreateOwnModel(folderName, fileName)))
        return 0;
    // The placed route has just written the frame's matrix directly. The frame has to be brought
    // up to date before the boxes are measured, because the bounds callback reads world matrices.
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
    lastMatrix = *VnFrameGetMatrix(frame);
    if (scene && scene->world && !VpClumpGetWorld(clump))
        VpWorldAddClump(scene->world, clump);
    visible = 1; // the atomic-flag word
    shown = active = 0;
    float box[6] = {};
    WorldBoundsRecord record = {box, box + 3, 0};
    VpClumpForAllAtomics(clump, AtomicWorldBoundsCallback, &record);
    for (int k = 0; k < 3; ++k)
    {
        boxMax[k] = box[k];
        boxMin[k] = box[k + 3];
    }
    // Only the height grows: a stopper from y 0 to 4 gets a box from -1 to 5. The part boxes
    // measured below keep their true size.
    boxMax[1] += kRailReach;
    boxMin[1] -= kRailReach;
    LogTriggerBox(boxMax, boxMin);
    if (VpClumpGetNumAtomics(clump) < 3)
    {
        partA = GetAtomicByIndex(clump, 1);
        partB = GetAtomicByIndex(clump, 0);
    }
    else
    {
        // With exactly three atomics there is no atomic 3: A stays absent.
        partA = GetAtomicByIndex(clump, 3);
        partB = GetAtomicByIndex(clump, 2);
        partC = GetAtomicByIndex(clump, 0);
    }
    // An absent part leaves its box at zero. PartsTouched skips it by the null pointer, not by the
    // box.
    AtomicBox(partA, partABox);
    AtomicBox(partB, partBBox);
    AtomicBox(partC, partCBox);
    stopped = 0;
    // The trigger starts switched off and outside the world; SetActive puts the clump back in.
    if (VpWorld *in = VpClumpGetWorld(clump))
        VpWorldRemoveClump(in, clump);
    AddToUpdateList(1);
    Log("Created RAILTRIGGER %s", folderName);
    return 1;
}

void RAILTRIGGER::SetActive(int32_t on)
{
    if (actor)
        SwitchMarker(this, actor, on);
    else
        SwitchClump(this, on, 1);
    // Switching either way clears the latch, so the trailer has to come to rest on the trigger
    // again.
    stopped = 0;
}

int32_t RAILTRIGGER::PartsTouched(OBJECT *player) const
{
    float boxes[2][6];
    // count is both the number of boxes filled and the next free slot: if the player gives no box,
    // the trailer's goes into slot 0.
    int32_t count = PlayerBox(player, boxes[0]);
    SEMI *semi = HitchedSemi(player);
    if (semi && semi->Hitched && semi->Trailer && PlayerBox(semi->Trailer, boxes[count]))
        ++count;
    const struct
    {
        const VpAtomic *part;
        const float *box;
    } parts[] = {{partA, partABox}, {partB, partBBox}, {partC, partCBox}};
    for (int32_t i = 0; i < count; ++i)
        for (const auto &p : parts)
            if (p.part && BoxesOverlap(p.box, boxes[i]))
                return 1;
    return 0;
}

int32_t RAILTRIGGER::WheelInBox(const WHEEL *wheel, bool engineTest) const
{
    // A missing wheel counts as 0, so callers can add up slots that may be empty. The test below
    // takes the wheel's centre alone; its radius plays no part.
    if (!wheel || !wheel->Frame)
        return 0;
    float at[3];
    FramePosition(wheel->Frame, at);
    if (!engineTest)
        return PointInBox(boxMax, boxMin, at);
    VnBBox box;
    box.sup = {boxMax[0], boxMax[1], boxMax[2]};
    box.inf = {boxMin[0], boxMin[1], boxMin[2]};
    const VnV3d point = {at[0], at[1], at[2]};
    return VnBBoxContainsPoint(&box, &point) ? 1 : 0;
}

int32_t RAILTRIGGER::Update(float dt)
{
    if (!active)
        return 1;
    if (actor)
        actor->Update(dt);
    OBJECT *player = CurrentPlayer();
    if (!player)
        return 1;
    // A non-null player came from the current view, so the view is used below without a test of
    // its own.
    CurrentModeView *view = CurrentView();
    if (stopMode)
    {
        SEMI *semi = HitchedSemi(player);
        if (!semi)
            return 1;
        const int32_t touch = PartsTouched(player);
        if (semi->Hitched && semi->Trailer)
        {
            int32_t onIt = 0;
            for (int32_t i = 0; i < kTrailerWheelsTested; ++i)
                onIt += WheelInBox(ReadTrailerWheel(semi->Trailer, i), true);
            const float mph = semi->Drivetrain ? semi->Drivetrain->MPH : 0.0f;
            // The sign of the speed is ignored: two wheels in the box at -0.3 mph set the latch,
            // at 0.5 mph they do not. Once set, it holds after the trailer is unhitched or moved.
            if (onIt >= kTrailerWheelsToStop && std::fabs(mph) < kStillMph)
                stopped = 1;
        }
        if (stopped || touch)
            view->OnTrigger(dt, int32_t(stopped), touch, index);
        return 1;
    }
    float playerBox[6], box[6];
    if (player->typeCode == kObjectCar)
    {
        // A car is tested against the whole trigger box with its added height, not against the
        // parts, and its wheels are not counted.
        ObjectBox(this, box);
        if (PlayerBox(player, playerBox) && BoxesOverlap(box, playerBox))
            view->OnTrigger(dt, 1, 0, index);
        return 1;
    }
    const int32_t touch = PartsTouched(player);
    int32_t onIt = 0;
    if (VEHICLE *vehicle = CurrentPlayerVehicle())
    {
        const int32_t wheels = vehicle->WheelCount < kMaxWheels ? vehicle->WheelCount : kMaxWheels;
        for (int32_t i = 0; i < wheels; ++i)
            onIt += WheelInBox(vehicle->Wheels[i], wheelTestKind != 0);
    }
    // Three wheels in the box and a touched part report wheels 0, touch 1; four wheels and no
    // touch report 1, 0.
    if (onIt >= kWheelsOnIt || touch)
        view->OnTrigger(dt, onIt >= kWheelsOnIt ? 1 : 0, touch, index);
    return 1;
}

int32_t CreateRailTriggers(SCENE *scene, const char *levelFolder, int32_t placement, uint32_t wheelTest)
{
    RAILTRIGGER::Store().Reset();
    Log("Loading RAILTRIGGER Objects");
    char folder[kObjectNameSize];
    const RailFlags flags = {placement, wheelTest};
    if (BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Rails\\", "CreateRailTriggers"))
        LoadUntilSecondMiss(scene, folder, "Stopper", MakeRailTrigger, &flags);
    return 1;
}
