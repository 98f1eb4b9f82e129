// The scenario "drive": a stand-in first mode that builds the tractor on
// the level and drives it as the game mode's actions would (held keys
// repeat every frame), in 1/30 s frames of 0.01 s ticks: full throttle
// through the low range, the high range on GearUp at 40 mph, a ramp brake
// and a hand brake from 30 mph, full left lock at 10 mph in the yard and
// the cruise control at 30 mph. It prints what it measured and fails on a
// skipped gear, a gear past 7 without GearUp, a hand brake no shorter than
// the ramp brake, a right turn on the left key, cruise drift above 2 mph, a
// NaN or a physics-kit message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;

struct DriveShift
{
    float time, mph;
    int32_t gear;
};

// What the scenario measured.
struct DriveReport
{
    float timeTo[3] = {-1, -1, -1}; // 20, 30 and 40 mph, from full throttle
    std::vector<DriveShift> shifts; // of the low-range run, then of the high-range run
    float lowTop = 0, highTop = 0;  // mph
    float rampDistance = 0, rampTime = 0, handDistance = 0, handTime = 0;
    float circleRadius = 0, yawRate = 0; // m, degrees a second (positive: to the left)
    float cruiseError = 0;               // mph
};

class DriveScenario : public VehicleScenario
{
  public:
    DriveScenario(MANAGER *manager, int argc, char **argv);

    int32_t OnActivate() override;
    int32_t Update(float dt) override;

    const DriveReport &Report() const { return report; }

  private:
    enum class Phase
    {
        LowRange,
        HighRange,
        RampBrake,
        HandBrake,
        Circle,
        Cruise,
        Done
    };
    bool Place(Phase next);
    void Drive(float dt);
    void Measure(float dt);
    void EndPhase();
    Phase phase = Phase::LowRange;
    float phaseTime = 0, accumulator = 0, throttleTime = -1;
    float highway[2][3] = {}, yard[3] = {}, straightLength = 0;
    float mark[3] = {}, markTime = 0, heading = 0, turned = 0, steerTime = 0;
    int32_t previousGear = 1, braking = 0, gearUpDone = 0;
    DriveReport report;
};

InteractionMode *CreateDriveScenario(MANAGER *manager, int argc, char **argv);
