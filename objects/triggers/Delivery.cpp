/*
 * Builds the drop markers of a delivery job and tells the mode when the player's box meets one.
 * CreateDeliveryTriggers empties the store and loads the numbered files; each constructor takes a
 * store position before Create clones the marker, places it and fixes its box in the world. Update
 * then only compares that stored box with the player's, and SetActive decides whether it runs at
 * all. The store position doubles as the drop number the mode receives, so it has to exist before
 * Create goes on.
 */
#include "objects/triggers/Delivery.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/ModelCache.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_deliveryType("DELIVERY", nullptr, OBJECT::GetStaticType());

// How far the drop's box reaches above and below the marker model.
constexpr float kDropReach = 1.0f;
} // namespace

TriggerStore<DELIVERY> &DELIVERY::Store()
{
    static TriggerStore<DELIVERY> store;
    return store;
}

DELIVERY::DELIVERY(SCENE *owner) : OBJECT(owner) { index = Store().Add(this); }

DELIVERY::~DELIVERY()
{
    // The clump is the marker's: the actor frees it.
    delete markerActor;
    markerActor = nullptr;
    // These still point into the model that went with the actor, so they are cleared before the
    // base destructor runs.
    clump = nullptr;
    frame = nullptr;
    visible = shown = 0;
    Log("Destroyed DELIVERY Object %i", arrayIndex);
    Store().Remove(this);
}

TypeInfo *DELIVERY::GetStaticType() { return &g_deliveryType; }
TypeInfo *DELIVERY::GetType() const { return &g_deliveryType; }

int32_t DELIVERY::Create(const char *path)
{
    std::snprintf(name, sizeof name, "%s", path);
    if (index < 0)
    {
        // A drop without a position would report another drop's number.
        Log("Could not store DELIVERY %s", path);
        return 0;
    }
    // The placement is read only for its frame's matrix and belongs to this method: each return
    // below has to destroy it first.
    VpClump *placement = LoadClump(path);
    if (!placement)
    {
        Log("Could not load positional %s", path);
        return 0;
    }
    markerActor = new ACTOR(scene);
    if (!TriggersModelFolder(folder, sizeof folder))
    {
        VpClumpDestroy(placement);
        return 0;
    }
    cachedModel = GetCachedModelInFolder("DTrigger", folder);
    if (!cachedModel || !markerActor->CreateFromClone(folder, cachedModel->clump))
    {
        Log("ERROR: Could not create actor %s", path);
        VpClumpDestroy(placement);
        return 0;
    }
    if (!markerActor->LoadAnim("DTrigger.anm"))
    {
        Log("ERROR: Could not create anim %s", path);
        VpClumpDestroy(placement);
        return 0;
    }
    clump = markerActor->clump;
    if (!clump)
    {
        VpClumpDestroy(placement);
        return 0;
    }
    frame = VpClumpGetFrame(clump);
    // Copied by value, because the next line destroys the clump that holds the matrix.
    startMatrix = *VnFrameGetMatrix(VpClumpGetFrame(placement));
    VpClumpDestroy(placement);
    PlaceFrameAt(frame, startMatrix);
    lastMatrix = startMatrix;
    visible = 1; // the atomic-flag word
    // A new drop is off, and Update does nothing for it until SetActive(1).
    shown = active = 0;
    const float position[3] = {startMatrix.pos.x, startMatrix.pos.y, startMatrix.pos.z};
    // The box is worked out once, here; moving the marker's frame later would not move it.
    LocalBoxAtPosition(clump, position, boxMax, boxMin);
    // The box reaches 1.0 above and below the marker, so that a trailer
    // passing over a low marker still meets it.
    // (Equal heights: the min corner gains and the max corner loses.)
    if (boxMax[1] > boxMin[1])
    {
        // Heights 2.0 and 0.5 become 3.0 and -0.5, a box 3.5 tall in place of 1.5.
        boxMax[1] += kDropReach;
        boxMin[1] -= kDropReach;
    }
    else
    {
        // With the corners the other way round the signs swap too: boxMin 2.0 and boxMax 0.5
        // become 3.0 and -0.5.
        boxMin[1] += kDropReach;
        boxMax[1] -= kDropReach;
    }
    LogTriggerBox(boxMax, boxMin);
    AddToUpdateList(1);
    Log("Created DELIVERY %s", path);
    return 1;
}

int32_t DELIVERY::Update(float dt)
{
    if (!active)
        return 1;
    // Animated before the player test, so the marker keeps moving on frames without a player box.
    if (markerActor)
        markerActor->Update(dt);
    float player[6];
    if (!PlayerBox(CurrentPlayer(), player))
        return 1;
    // Max corner in the first three floats, min corner in the last three.
    const float box[6] = {boxMax[0], boxMax[1], boxMax[2], boxMin[0], boxMin[1], boxMin[2]};
    if (BoxesOverlap(box, player))
        CurrentView()->OnTrigger(dt, 1, 1, index);
    return 1;
}

void DELIVERY::SetActive(int32_t on) { SwitchMarker(this, markerActor, on); }

int32_t CreateDeliveryTriggers(SCENE *scene, const char *folder)
{
    DELIVERY::Store().Reset();
    Log("Loading DeliveryTrigger Objects");
    LoadNumbered(scene, folder, "Drop", 0, kDropFiles - 1, MakeTrigger<DELIVERY>);
    return 1;
}
