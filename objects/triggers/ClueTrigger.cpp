/*
 * Creates the marker object for one numbered clue and reports it under an id made from that
 * number. The marker's loading, reporting, switching and release go through shared marker helpers.
 * Current points to the clue made by the last successful load and is cleared when that object is
 * destroyed.
 */
#include "objects/triggers/ClueTrigger.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"

namespace
{
TypeInfo g_clueType("CLUETRIGGER", nullptr, OBJECT::GetStaticType());

const MarkerLook kClueLook = {"CluePoint.dff", "CluePoint.anm", false, 0.0f};
} // namespace

CLUETRIGGER *CLUETRIGGER::Current = nullptr;

CLUETRIGGER::CLUETRIGGER(SCENE *owner) : OBJECT(owner) {}

CLUETRIGGER::~CLUETRIGGER()
{
    ReleaseMarker(this, markerActor, "CLUETRIGGER");
    // The test keeps the destruction of another clue from clearing the current one.
    if (Current == this)
        Current = nullptr;
}

TypeInfo *CLUETRIGGER::GetStaticType() { return &g_clueType; }
TypeInfo *CLUETRIGGER::GetType() const { return &g_clueType; }

int32_t CLUETRIGGER::Create(int32_t number)
{
    clueNumber = number;
    const int n = std::snprintf(name, sizeof name, "%s\\Clues\\Clue%i.dff", g_manager ? g_manager->levelsFolder : ".",
                                number);
    // A cut-off path could name a different file, so it is refused.
    if (n < 0 || size_t(n) >= sizeof name)
    {
        Log("CLUETRIGGER path too long: Clue%i", number);
        return 0;
    }
    if (!CreateMarker(this, markerActor, name, kClueLook))
        return 0;
    visible = shown = active = 1;
    // The clue starts switched off.
    SetActive(0);
    Log("Created CLUETRIGGER %s", name);
    return 1;
}

int32_t CLUETRIGGER::Update(float dt)
{
    // Adding the number gives each clue an id of its own.
    ReportMarkerOnce(this, markerActor, dt, kClueTriggerFirstId + clueNumber);
    return 1;
}

void CLUETRIGGER::SetActive(int32_t on) { SwitchMarker(this, markerActor, on); }

int32_t CreateClueTriggers(SCENE *scene, int32_t clueNumber)
{
    // Cleared first, so a failed load leaves null here and not the previous clue.
    CLUETRIGGER::Current = nullptr;
    Log("Loading CLUETRIGGER Objects");
    auto *clue = new CLUETRIGGER(scene);
    if (!clue->Create(clueNumber))
    {
        delete clue;
        return 0;
    }
    clue->typeCode = CLUETRIGGER::kTypeCode;
    CLUETRIGGER::Current = clue;
    return 1;
}
