// The table of scenarios: one line each.
#include <cstring>

#include "tools/qvplay/scenarios/AiCarsScenario.h"
#include "tools/qvplay/scenarios/BlockerScenario.h"
#include "tools/qvplay/scenarios/CarrierScenario.h"
#include "tools/qvplay/scenarios/DriveScenario.h"
#include "tools/qvplay/scenarios/ForkliftScenario.h"
#include "tools/qvplay/scenarios/HitchScenario.h"
#include "tools/qvplay/scenarios/IdleScenario.h"
#include "tools/qvplay/scenarios/MotorcycleScenario.h"
#include "tools/qvplay/scenarios/PoliceScenario.h"
#include "tools/qvplay/scenarios/Scenarios.h"
#include "tools/qvplay/scenarios/TractorScenario.h"
#include "tools/qvplay/scenarios/TrafficScenario.h"

namespace
{
// Each entry holds the name matched on lookup, the factory and a help text that also lists the
// scenario's options. The name is what selects a scenario, and it can differ from the factory's:
// "citytraffic" runs CreateTrafficScenario, while "traffic" runs CreateAiCarsScenario. Names must
// stay unique, since a second entry with the same name would never be found.
const ScenarioEntry kScenarios[] = {
    {"idle", CreateIdleScenario,
     "a plain screen with one button; logs every input with its key-mapper action (--smoothing N: the mouse's "
     "smoothing divisor, as the modes set it after a command)"},
    {"drive", CreateDriveScenario,
     "the generated tractor on the level's highway deck and in a yard: throttle, gears, brakes, lock and cruise; "
     "--vehicle car: the generated car from the town's start: sag, throttle, gears, brakes and lock"},
    {"hitch", CreateHitchScenario,
     "the tractor backs onto the box trailer, hauls it round the town, unhitches and jackknifes (--level NAME)"},
    {"carrier", CreateCarrierScenario,
     "the tractor hitches the car carrier and drops its five cars a second apart, printing each released car and "
     "the ramp's tilt (--on-track: a police car behind runs into a dropped car; --level NAME)"},
    {"blocker", CreateBlockerScenario,
     "the tractor drives at the two mobile road blockers of Objects/CopBlockers: each slides 80% of the way to its "
     "target, the truck shoves one aside, Remove takes both out (--level NAME)"},
    {"autodrive", CreateAutoDriveScenario,
     "the tractor drives itself three laps of the cars track, then backs off a barrier in its lane (--level NAME)"},
    {"crash", CreateCrashScenario,
     "the tractor at 40 mph into a building front: dented parts, sounds, sparks, damage, the bumper (--level NAME)"},
    {"rollover", CreateRolloverScenario,
     "the tractor on its roof, on its side under AutoDrive and fallen 600 below its start (--level NAME)"},
    {"citytraffic", CreateTrafficScenario,
     "the tractor idles in the yard beside the ring, drives up to its kerb and backs off, with the level's traffic "
     "(--idle S, --level NAME)"},
    {"traffic", CreateAiCarsScenario,
     "the tractor under AutoDrive with two computer-driven cars on their tracks: laps, hold-backs, recoveries, "
     "then their replay (--seconds N, --replay N, --level NAME)"},
    {"forklift", CreateForkliftScenario,
     "the forklift built by CreateVehicle in the yard: a figure of eight, the fork up and down, an actor on it"},
    {"motorcycle", CreateMotorcycleScenario,
     "the motorcycle built by CreateVehicle on a street: riding, the lean, the wheelie, a side push and its crash"},
    {"police", CreatePoliceScenario,
     "the tractor passes the parked Cop0 above 55 mph and stops: provocation, chase, arrest (--road-block: the "
     "blocker pulls out across the road; --on-track: Cop1 chases on the track and flanks; --level NAME)"},
};
} // namespace

// Returns a pointer into the static table, so the result stays valid for the whole program and
// must not be freed. The match is exact and case-sensitive: "police" finds its entry, "Police"
// does not.
const ScenarioEntry *FindScenario(const char *name)
{
    // The null test comes before strcmp, which must not be given a null pointer; a null name
    // therefore runs through the table and ends as not found.
    for (const ScenarioEntry &entry : kScenarios)
        if (name && !std::strcmp(entry.name, name))
            return &entry;
    // An unknown name yields null, so callers have to check the result before using the entry.
    return nullptr;
}

// Hands out the table's first entry and writes its length to count, which must not be null. The
// length comes from the array's size, so a new line in the table is counted without further edits.
const ScenarioEntry *AllScenarios(size_t *count)
{
    *count = sizeof kScenarios / sizeof kScenarios[0];
    return kScenarios;
}
