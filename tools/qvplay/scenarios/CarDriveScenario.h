// The scenario "drive --vehicle car": a stand-in first mode that builds the
// generated car at the town's start clump and drives it as the game mode's
// actions would, in 1/30 s frames of 0.01 s ticks: the sag at rest, full
// throttle through the automatic gears, the ramp brake and the hand brake
// from 30 mph, the hand brake's yaw with the wheel turned at 30 mph and full
// left lock at 10 mph on a crossing. It prints what it measured and fails on
// a NaN, a physics-kit message, a wheel outside its travel, a skipped gear
// or a car that is not upright at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;
class CAR;

class CarDriveScenario : public VehicleScenario
{
  public:
    CarDriveScenario(MANAGER *manager, int argc, char **argv);
    ~CarDriveScenario() override;

    int32_t OnActivate() override;
    int32_t Update(float dt) override;

  private:
    enum class Phase
    {
        Throttle,
        RampBrake,
        HandBrake,
        HandYaw,
        Circle,
        Done
    };
    bool Place(Phase next);
    void Drive();
    void Measure(float dt);
    void EndPhase();
    void Check();
    OBJECT *Vehicle() const override;
    void DeleteVehicle() override;
    CAR *car = nullptr;
    Phase phase = Phase::Throttle;
    float phaseTime = 0, accumulator = 0;
    float mark[3] = {}, markTime = 0, heading = 0, turned = 0, steerTime = 0, rampDistance = 0;
    float timeTo[2] = {-1, -1};
    int32_t previousGear = 0, braking = 0, sagSaid = 0;
};

InteractionMode *CreateCarDriveScenario(MANAGER *manager, int argc, char **argv);
