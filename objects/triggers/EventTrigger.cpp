/*
 * Sets up the event boxes of a level and offers each meeting with the player to the mode. Create
 * builds the marker through the shared helper and switches it on at once; Update asks the mode and
 * lets its answer decide whether the marker stays on. The mode knows an event only by its store
 * position, which the constructor assigns.
 */
#include "objects/triggers/EventTrigger.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"

namespace
{
TypeInfo g_eventType("EVENTTRIGGER", nullptr, OBJECT::GetStaticType());

// The box reaches as far above and below the marker as a drop's does.
const MarkerLook kEventLook = {nullptr, "DTrigger.anm", true, 1.0f};
} // namespace

TriggerStore<EVENTTRIGGER> &EVENTTRIGGER::Store()
{
    static TriggerStore<EVENTTRIGGER> store;
    return store;
}

EVENTTRIGGER::EVENTTRIGGER(SCENE *owner) : OBJECT(owner) { index = Store().Add(this); }

EVENTTRIGGER::~EVENTTRIGGER()
{
    ReleaseMarker(this, markerActor, "EVENTTRIGGER");
    Store().Remove(this);
}

TypeInfo *EVENTTRIGGER::GetStaticType() { return &g_eventType; }
TypeInfo *EVENTTRIGGER::GetType() const { return &g_eventType; }

int32_t EVENTTRIGGER::Create(const char *path)
{
    std::snprintf(name, sizeof name, "%s", path);
    if (!CreateMarker(this, markerActor, path, kEventLook))
        return 0;
    visible = 1;
    shown = active = 0;
    // The flags start at 0 and the common switch turns the marker on, actor included.
    SetActive(1);
    Log("Created EVENTTRIGGER %s", path);
    return 1;
}

int32_t EVENTTRIGGER::Update(float dt)
{
    // The mode is asked only when the marker was met, as the right side of && runs last; a zero
    // answer leaves the marker on to ask again.
    if (MarkerMet(this, markerActor, dt) && CurrentView()->OnEventTrigger(index))
        SetActive(0);
    return 1;
}

void EVENTTRIGGER::SetActive(int32_t on) { SwitchMarker(this, markerActor, on); }

int32_t CreateEventTriggers(SCENE *scene, const char *levelFolder)
{
    EVENTTRIGGER::Store().Reset();
    Log("Loading EventTrigger Objects");
    char folder[kObjectNameSize];
    if (BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Events\\", "CreateEventTriggers"))
        LoadEveryModel(scene, folder, "CreateEventTriggers", MakeTrigger<EVENTTRIGGER>);
    return 1;
}
