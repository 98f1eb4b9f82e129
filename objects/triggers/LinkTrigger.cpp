/*
 * Makes the links that carry the player from one area to another, some of them shown as a save
 * point. For each level number, Create loads the link geometry, takes the arrival matrix and
 * measures the trigger box, and only then lets CreateSavePoint replace the geometry with the
 * animated save model. From then on saveActor decides which way SetActive works, while Update
 * passes the link's level to the mode. Other code reaches links by target level through
 * SetActiveForLevel and GetArrivalMatrix.
 */
#include "objects/triggers/LinkTrigger.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_linkType("LINKTRIGGER", nullptr, OBJECT::GetStaticType());

// The save model's disk, ring and glow.
constexpr int32_t kSaveAlphaAtomics = 3;

// "<folder><file><n>.dff" loaded; null when missing or the path does not fit.
VpClump *LoadNumberedClump(const char *folder, const char *file, int32_t n)
{
    char path[kObjectNameSize];
    const int written = std::snprintf(path, sizeof path, "%s%s%i.dff", folder, file, n);
    if (written < 0 || size_t(written) >= sizeof path)
        return nullptr;
    return LoadClump(path);
}

// Walks the store in order and skips empty places; of several links to one level the earliest
// wins, and null means there is none.
LINKTRIGGER *FirstTo(int32_t level)
{
    TriggerStore<LINKTRIGGER> &store = LINKTRIGGER::Store();
    for (int32_t i = 0; i < store.Count(); ++i)
    {
        LINKTRIGGER *link = store.Fetch(i);
        if (link && link->level == level)
            return link;
    }
    return nullptr;
}
} // namespace

TriggerStore<LINKTRIGGER> &LINKTRIGGER::Store()
{
    static TriggerStore<LINKTRIGGER> store;
    return store;
}

LINKTRIGGER::LINKTRIGGER(SCENE *owner) : OBJECT(owner)
{
    index = Store().Add(this);
    // A defined value until Create has read the real one.
    VnMatrixSetIdentity(&arrivalMatrix);
}

LINKTRIGGER::~LINKTRIGGER()
{
    ReleaseMarker(this, saveActor, "LINKTRIGGER");
    Store().Remove(this);
}

TypeInfo *LINKTRIGGER::GetStaticType() { return &g_linkType; }
TypeInfo *LINKTRIGGER::GetType() const { return &g_linkType; }

int32_t LINKTRIGGER::Create(const char *folderName, const char *fileName, int32_t toLevel)
{
    level = toLevel;
    // Twice the usual size, as it takes a folder and a file name together.
    char path[2 * kObjectNameSize];
    std::snprintf(path, sizeof path, "%s%s.dff", folderName, fileName);
    clump = LoadClump(path);
    if (!clump)
    {
        Log("ERROR: Could not create clump %s", path);
        return 0;
    }
    // The name and the folder change places here; the log lines show it.
    std::snprintf(name, sizeof name, "%s", folderName);
    std::snprintf(folder, sizeof folder, "%s", fileName);
    frame = VpClumpGetFrame(clump);
    // The "Start" file is optional: without it the player arrives at the link's own placement.
    if (VpClump *arrival = LoadNumberedClump(folderName, "Start", level))
    {
        arrivalMatrix = *VnFrameGetMatrix(VpClumpGetFrame(arrival));
        VpClumpDestroy(arrival);
    }
    else
        arrivalMatrix = *VnFrameGetMatrix(frame);
    visible = 1; // the atomic-flag word
    shown = active = 0;
    VpClumpForAllAtomics(clump, HideAtomicCallback, nullptr);
    // The box is the link geometry's in the world, whatever is shown later.
    SetActive(1);
    // The record refers to this object's own corners, so the pass over the atomics writes the box
    // straight into them. It has to run before CreateSavePoint, which destroys this geometry.
    WorldBoundsRecord record = {boxMax, boxMin, 0};
    VnFrameUpdateObjects(frame);
    VpClumpForAllAtomics(clump, AtomicWorldBoundsCallback, &record);
    LogTriggerBox(boxMax, boxMin);
    SetActive(0);
    lastMatrix = *VnFrameGetMatrix(frame);
    // Also optional; without a "Save" file the link geometry itself remains what is switched.
    if (VpClump *placement = LoadNumberedClump(folderName, "Save", level))
    {
        CreateSavePoint(placement);
        VpClumpDestroy(placement);
    }
    AddToUpdateList(1);
    Log("Created LINKTRIGGER %s", name);
    return 1;
}

// Reads the placement's matrix and leaves the clump to the caller to destroy. The trigger box is
// not measured again, so the player still has to meet the old geometry's box and not the save
// model's.
void LINKTRIGGER::CreateSavePoint(VpClump *placement)
{
    // The save model is drawn and switched in place of the link geometry.
    OBJECT::Destroy();
    visible = 1;
    saveActor = new ACTOR(scene);
    char models[kObjectNameSize];
    // Without a manager the folder becomes ".\", the current one.
    const int n = std::snprintf(models, sizeof models, "%s\\", g_manager ? g_manager->modelsFolder : ".");
    cachedModel = n > 0 && size_t(n) < sizeof models ? GetCachedModelInFolder("Save", models) : nullptr;
    if (cachedModel && saveActor->CreateFromClone(models, cachedModel->clump))
    {
        if (saveActor->LoadIdleAnim("Save.anm") && saveActor->clump)
        {
            // Registered only once they stay: the list keeps their addresses.
            for (int32_t i = 0; i < kSaveAlphaAtomics; ++i)
                if (VpAtomic *atomic = GetAtomicByIndex(saveActor->clump, i))
                    RegisterAlphaAtomic(atomic);
            // Borrowed from the actor, which owns the model from here on.
            clump = saveActor->clump;
            frame = VpClumpGetFrame(clump);
            startMatrix = *VnFrameGetMatrix(VpClumpGetFrame(placement));
            *VnFrameGetMatrix(frame) = startMatrix;
            VnMatrixUpdate(VnFrameGetMatrix(frame));
            VnFrameUpdateObjects(frame);
            lastMatrix = startMatrix;
            return;
        }
    }
    Log("Could not create save point %sSave%i.dff", name, level);
    // With saveActor null again, SetActive goes back to its clump branch.
    delete saveActor;
    saveActor = nullptr;
}

// With a save point the actor is animated, shown and put into the world as one step, and taken out
// the same way; otherwise the plain clump is switched.
void LINKTRIGGER::SetActive(int32_t on)
{
    if (saveActor)
    {
        if (on)
        {
            saveActor->PlayIdleAnim();
            saveActor->Show();
            saveActor->AddToWorld();
            saveActor->SetAnimating(1);
        }
        else
        {
            saveActor->Hide();
            saveActor->RemoveFromWorld();
            saveActor->SetAnimating(0);
        }
        // Any non-zero argument is stored as 1.
        active = shown = on ? 1 : 0;
    }
    else
        SwitchClump(this, on, 1);
}

int32_t LINKTRIGGER::Update(float dt)
{
    // Nothing here switches the link off, so the call repeats while the marker is met, until
    // SetActive(0) comes from elsewhere.
    if (MarkerMet(this, saveActor, dt))
        CurrentView()->SetArea(dt, level);
    return 1;
}

void LINKTRIGGER::SetActiveForLevel(int32_t toLevel, int32_t on)
{
    // Only the first link to that level is switched; with none, nothing happens.
    if (LINKTRIGGER *link = FirstTo(toLevel))
        link->SetActive(on);
}

const VnMatrix *LINKTRIGGER::GetArrivalMatrix(int32_t toLevel)
{
    LINKTRIGGER *link = FirstTo(toLevel);
    // Points into the link itself, so it is good only while that link lives; callers must expect
    // null.
    return link ? &link->arrivalMatrix : nullptr;
}

int32_t CreateLinkTriggers(SCENE *scene, const char *levelFolder)
{
    LINKTRIGGER::Store().Reset();
    Log("Loading LINKTRIGGER Objects");
    char folder[kObjectNameSize];
    if (!BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Links\\", "CreateLinkTriggers"))
        return 1;
    // Every number is tried, so a missing file leaves a gap and does not end the loading.
    for (int32_t n = 0; n < kLinkLevels; ++n)
    {
        char fileName[16];
        // "Level", up to ten digits and the terminator make 16 bytes, so no number counted here is
        // cut off.
        std::snprintf(fileName, sizeof fileName, "Level%i", n);
        auto *link = new LINKTRIGGER(scene);
        if (link->Create(folder, fileName, n))
            link->typeCode = LINKTRIGGER::kTypeCode;
        else
            delete link;
    }
    return 1;
}
