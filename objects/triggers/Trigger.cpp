/*
 * Runs the numbered invisible triggers that fire when the player comes near. CreateTriggers gives
 * each file number a fixed position in the store, and Update turns that position into the reported
 * id. A trigger is active as soon as it is loaded; after one report it switches itself off and
 * waits for SetActive.
 */
#include "objects/triggers/Trigger.h"

#include <cstdio>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_triggerType("TRIGGER", nullptr, OBJECT::GetStaticType());

void HideAll(VpClump *clump)
{
    if (clump)
        VpClumpForAllAtomics(clump, HideAtomicCallback, nullptr);
}

OBJECT *MakeGenericTrigger(SCENE *scene, const char *path, int32_t number)
{
    TRIGGER *trigger = new TRIGGER(scene);
    trigger->index = number;
    // The position is taken before the model is loaded. If the store refuses it, index goes back
    // to -1 and the test below skips Create.
    if (!TRIGGER::Store().Place(number, trigger))
        trigger->index = -1;
    if (trigger->index >= 0 && trigger->Create(path))
    {
        trigger->typeCode = TRIGGER::kTypeCode;
        return trigger;
    }
    delete trigger; // its position holds null again
    return nullptr;
}
} // namespace

TriggerStore<TRIGGER> &TRIGGER::Store()
{
    static TriggerStore<TRIGGER> store(true);
    return store;
}

TRIGGER::TRIGGER(SCENE *owner) : OBJECT(owner) {}

TRIGGER::~TRIGGER()
{
    if (clump)
        Destroy();
    clump = nullptr;
    visible = shown = 0;
    Log("Destroyed Trigger Object %i", arrayIndex);
    Store().Remove(this);
}

TypeInfo *TRIGGER::GetStaticType() { return &g_triggerType; }
TypeInfo *TRIGGER::GetType() const { return &g_triggerType; }

int32_t TRIGGER::Create(const char *path)
{
    if (!LoadOwnClump(this, path))
        return 0;
    // Hiding affects drawing only: the clump stays in the world, and Update tests its first atomic
    // directly.
    HideAll(clump);
    AddToUpdateList(1);
    Log("Created Trigger %s", path);
    return 1;
}

int32_t TRIGGER::Update(float dt)
{
    CurrentModeView *view = CurrentView();
    OBJECT *player = CurrentPlayer();
    if (!active || !player || !player->frame)
        return 1;
    float centre[3];
    FramePosition(player->frame, centre);
    // The distance is measured from the origin of the player's frame, not from its box.
    if (!SphereTouchesAtomic(GetFirstAtomic(clump), centre, kGenericTriggerReach))
        return 1;
    // Trigger7.dff reports 107. The switch-off follows the report, so arming this same trigger
    // from inside OnTrigger would be undone.
    view->OnTrigger(dt, 1, 0, kGenericTriggerFirstId + index);
    SwitchClump(this, 0, 0);
    return 1;
}

void TRIGGER::SetActive(int32_t on) { SwitchClump(this, on, 0); }

int32_t TRIGGER::LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded)
{
    if (!record)
        return 0;
    // These are taken over before the model is loaded, so they stay changed even when 0 is
    // returned.
    serial = record->serial;
    typeCode = record->typeCode;
    if (!alreadyLoaded)
    {
        char path[kObjectNameSize];
        if (!ObjectRecordModelPath(scene ? scene->levelFolder : nullptr, record, path, sizeof path))
        {
            Log("Loading Object %i type %i: refused model %s", serial, typeCode, record->name);
            return 0;
        }
        Log("Loading Object %i type %i %s", serial, typeCode, path);
        if (!LoadOwnClump(this, path))
            return 0;
        // The atomics are shown while CreateAtomicEffects runs; HideAll below hides them again,
        // also for a model that was already loaded.
        VpClumpForAllAtomics(clump, ShowAtomicCallback, nullptr);
        CreateAtomicEffects(nullptr);
    }
    else
    {
        std::snprintf(name, sizeof name, "%s", record->name);
        Log("Loading Object %i type %i %s", serial, typeCode, name);
    }
    HideAll(clump);
    return 1;
}

int32_t CreateTriggers(SCENE *scene, const char *objectsFolder)
{
    TRIGGER::Store().Reset();
    Log("Loading Trigger Objects");
    char folder[kObjectNameSize];
    if (!BuildTriggerPath(folder, sizeof folder, objectsFolder, "Triggers\\", "CreateTriggers"))
        return 1;
    // Every number keeps its position, so that ids follow the file numbers.
    TRIGGER::Store().Place(kGenericTriggers - 1, nullptr);
    // A missing number does not end the run: its trigger is deleted, its position stays null and
    // the next number is tried.
    LoadNumbered(scene, folder, "Trigger", 0, kGenericTriggers - 1, MakeGenericTrigger);
    bool any = false;
    for (int32_t i = 0; i < kGenericTriggers; ++i)
        any = any || TRIGGER::Store().Fetch(i);
    // When no file loaded, the store is emptied rather than left holding twenty nulls.
    if (!any)
        TRIGGER::Store().Reset();
    return 1;
}
