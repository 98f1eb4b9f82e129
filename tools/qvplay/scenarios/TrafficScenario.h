// The scenario "citytraffic": the stand-in first mode of the vehicle
// scenarios with the level's objects loaded at detail 2. The tractor idles
// in the yard beside the outer ring (3 s, --idle S; the city cars in the
// world, on their tracks), drives up to the ring's kerb and waits there
// until a passing car has turned physical, backs off again and idles. Once a second it prints,
// per track, the cars in the world, the cars physical, the cars waiting, the
// longest wait and the smallest gap between track-driven cars. It fails on a
// wait beyond 10 s, two track-driven cars of one track within 4.0 for over
// 1 s, an undamaged car still physical at the first update after the truck
// is 30 or more away, a tram out of range not advancing 4 points a second,
// and a NaN.
#pragma once

#include <cstdint>
#include <map>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;
class TrafficVehicle;

class TrafficScenario : public VehicleScenario
{
  public:
    TrafficScenario(MANAGER *manager, int argc, char **argv);

    int32_t OnActivate() override;
    int32_t Update(float dt) override;

  private:
    enum class Phase
    {
        Idle,
        Approach,
        Near,
        Back,
        Rest,
        Done
    };
    void Drive();
    void Check(float dt);
    void Print();
    void Next(Phase next);
    Phase phase = Phase::Idle;
    float time = 0, phaseTime = 0, accumulator = 0, printTime = 0, idle = 3.0f;
    // Per car: seconds two track-driven cars of its track stood within 4.0,
    // and whether it was 30 or more from the truck at the last check.
    std::map<const TrafficVehicle *, float> closeTime;
    std::map<const TrafficVehicle *, bool> wasFar;
    float tramMark = -1.0f, tramClock = 0.0f;
    int32_t physicalSeen = 0, enteredSeen = 0;
};

InteractionMode *CreateTrafficScenario(MANAGER *manager, int argc, char **argv);
