/*
 * Creates the target markers of a mission in three looks and reports each one once.
 * CreateKillTriggers runs one file pattern per kind, and the kind then selects both the model in
 * kKillLooks and the id sent to the mode. Unlike the other triggers here, a marker enters the
 * store only after Create succeeded, so store order is the order of successful loads.
 */
#include "objects/triggers/KillTrigger.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"

namespace
{
TypeInfo g_killType("KILLTRIGGER", nullptr, OBJECT::GetStaticType());

const MarkerLook kKillLooks[3] = {
    {"CrossA.dff", "CrossA.anm", false, 0.0f},
    {"CrossB.dff", "CrossB.anm", false, 0.0f},
    {"GunIcon.dff", "GunIcon.anm", false, 0.0f},
};

// The loader's callback has no room for a kind, so it is a template argument and each pattern gets
// a function of its own.
template <int32_t Kind> OBJECT *MakeKillTrigger(SCENE *scene, const char *path, int32_t)
{
    auto *trigger = new KILLTRIGGER(scene);
    if (trigger->Create(path, Kind))
    {
        trigger->typeCode = KILLTRIGGER::kTypeCode;
        KILLTRIGGER::Store().Add(trigger);
        return trigger;
    }
    delete trigger;
    return nullptr;
}
} // namespace

TriggerStore<KILLTRIGGER> &KILLTRIGGER::Store()
{
    static TriggerStore<KILLTRIGGER> store;
    return store;
}

KILLTRIGGER::KILLTRIGGER(SCENE *owner) : OBJECT(owner) {}

KILLTRIGGER::~KILLTRIGGER()
{
    ReleaseMarker(this, markerActor, "KILLTRIGGER");
    Store().Remove(this);
}

TypeInfo *KILLTRIGGER::GetStaticType() { return &g_killType; }
TypeInfo *KILLTRIGGER::GetType() const { return &g_killType; }

int32_t KILLTRIGGER::Create(const char *path, int32_t markerKind)
{
    std::snprintf(name, sizeof name, "%s", path);
    kind = markerKind;
    // A kind other than 0 or 1 falls to the last look, which keeps the index inside the array.
    const MarkerLook &look = kKillLooks[kind == 0 ? 0 : (kind == 1 ? 1 : 2)];
    if (!CreateMarker(this, markerActor, path, look))
        return 0;
    visible = shown = active = 1;
    SetActive(1);
    Log("Created KILLTRIGGER %s", path);
    return 1;
}

int32_t KILLTRIGGER::Update(float dt)
{
    // The id follows the kind and not the marker: each CrossB marker reports 667.
    ReportMarkerOnce(this, markerActor, dt, kKillTriggerFirstId + kind);
    return 1;
}

void KILLTRIGGER::SetActive(int32_t on) { SwitchMarker(this, markerActor, on); }

int32_t CreateKillTriggers(SCENE *scene, const char *levelFolder)
{
    KILLTRIGGER::Store().Reset();
    Log("Loading KillTrigger Objects");
    char folder[kObjectNameSize];
    if (!BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Special\\", "CreateKillTriggers"))
        return 1;
    // One pass per kind, so all CrossA markers stand before the CrossB ones in the store.
    LoadMatches(scene, folder, "CrossA*.dff", "CreateKillTriggers", MakeKillTrigger<0>, false);
    LoadMatches(scene, folder, "CrossB*.dff", "CreateKillTriggers", MakeKillTrigger<1>, false);
    LoadMatches(scene, folder, "CrossC*.dff", "CreateKillTriggers", MakeKillTrigger<2>, false);
    return 1;
}
