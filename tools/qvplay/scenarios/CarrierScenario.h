// The scenario "carrier": the stand-in first mode of the vehicle scenarios
// with the tractor at the town's start hitching the car carrier of
// Trailers/Auto straight away (the hitch rule's height, no ground search)
// and hauling it east along its lane at 12 mph in 1/30 s frames of 0.01 s
// ticks. From 3 s it drops a car every second, five in all, and prints each
// released car's position, heading and speed (it must start at rest with the
// carrier's heading); in the second after the fourth drop it prints the
// ramp's angle every frame, which must end at 18.0.
// --on-track: a police car starts 22 behind the truck on the lane and chases
// the carrier's back at up to 30 mph (driven by the scenario: its own pursuit
// follows the level's police track); the first car dropped in its way must
// leave it printed wrecked, waiting and no longer flanking.
// It fails on a missed expectation, a NaN and a physics-kit message.
#pragma once

#include <cstdint>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class AUTOHAULER;
class MANAGER;
class ZANDORCOP;

class CarrierScenario : public VehicleScenario
{
  public:
    CarrierScenario(MANAGER *manager, int argc, char **argv);
    ~CarrierScenario() override;

    int32_t OnActivate() override;
    // Lets the police car, the hauled cars and the carrier go, then the tractor and the scene.
    int32_t OnDeactivate() override;
    int32_t Update(float dt) override;

  private:
    void Drive();
    void Drop();
    void Chase();
    void WatchRamp();
    AUTOHAULER *carrier = nullptr;
    ZANDORCOP *cop = nullptr;
    bool onTrack = false;
    float time = 0, accumulator = 0, nextDrop = 3.0f, rampWatch = -1.0f;
    int32_t drops = 0, wreckSeen = 0;
    float laneZ = 0, endTime = 12.0f;
};

InteractionMode *CreateCarrierScenario(MANAGER *manager, int argc, char **argv);
