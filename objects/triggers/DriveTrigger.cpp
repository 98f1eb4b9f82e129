/*
 * Makes the drive-to markers of a level and reports each one's first meeting with the player under
 * an id of its own. CreateDriveTriggers hands MakeDriveTrigger to the folder loader, which builds
 * one object per numbered file; loading, placing, switching and testing go through the marker
 * helpers shared with the other triggers. The constructor's store position fixes the id, so the
 * order of construction matters.
 */
#include "objects/triggers/DriveTrigger.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"

namespace
{
TypeInfo g_driveType("DRIVETRIGGER", nullptr, OBJECT::GetStaticType());

// The null stands where the kill markers name a model of their own; false and 0.0 leave out the
// extra box height that event markers ask for.
const MarkerLook kDriveLook = {nullptr, "DTrigger.anm", false, 0.0f};

// The 0 counts as a miss for the loader; the delete also takes the failed marker out of the store.
int32_t MakeDriveTrigger(SCENE *scene, const char *folder, const char *name, const void *)
{
    auto *trigger = new DRIVETRIGGER(scene);
    if (trigger->CreatePositional(folder, name))
    {
        trigger->typeCode = DRIVETRIGGER::kTypeCode;
        return 1;
    }
    delete trigger;
    return 0;
}
} // namespace

TriggerStore<DRIVETRIGGER> &DRIVETRIGGER::Store()
{
    static TriggerStore<DRIVETRIGGER> store;
    return store;
}

DRIVETRIGGER::DRIVETRIGGER(SCENE *owner) : OBJECT(owner) { index = Store().Add(this); }

DRIVETRIGGER::~DRIVETRIGGER()
{
    ReleaseMarker(this, markerActor, "DRIVETRIGGER");
    Store().Remove(this);
}

TypeInfo *DRIVETRIGGER::GetStaticType() { return &g_driveType; }
TypeInfo *DRIVETRIGGER::GetType() const { return &g_driveType; }

int32_t DRIVETRIGGER::CreatePositional(const char *folderName, const char *fileName)
{
    const int n = std::snprintf(name, sizeof name, "%s%s.dff", folderName, fileName);
    // snprintf returns the length the full path needs, so a value of sizeof name or more means it
    // was cut off.
    if (n < 0 || size_t(n) >= sizeof name)
    {
        Log("DRIVETRIGGER path too long: %s", fileName);
        return 0;
    }
    if (!CreateMarker(this, markerActor, name, kDriveLook))
        return 0;
    // Flagged on first, then put off through the common switch, so the marker leaves Create off.
    visible = shown = active = 1;
    SetActive(0);
    Log("Created DRIVETRIGGER %s", name);
    return 1;
}

int32_t DRIVETRIGGER::Update(float dt)
{
    // The marker at position 3 reports 11.
    ReportMarkerOnce(this, markerActor, dt, kDriveTriggerFirstId + index);
    return 1;
}

void DRIVETRIGGER::SetActive(int32_t on) { SwitchMarker(this, markerActor, on); }

int32_t CreateDriveTriggers(SCENE *scene, const char *levelFolder)
{
    DRIVETRIGGER::Store().Reset();
    Log("Loading DRIVETRIGGER Objects");
    char folder[kObjectNameSize];
    if (BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\DTriggers\\", "CreateDriveTriggers"))
        LoadUntilSecondMiss(scene, folder, "DTrigger", MakeDriveTrigger, nullptr);
    return 1;
}
