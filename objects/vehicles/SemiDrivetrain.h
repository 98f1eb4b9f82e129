// The tractor unit's drivetrain: two ranges of gears (2 to 7 and 8 to 13),
// the cruise control's speed cap, a trailer's load, fuel only while moving.
#pragma once

#include "objects/vehicles/Drivetrain.h"

class SEMI;

class SEMIDRIVETRAIN : public DRIVETRAIN
{
  public:
    SEMI *Tractor = nullptr;

    SEMIDRIVETRAIN(VEHICLE *owner, SEMI *tractor, uint32_t automatic);
    void SetEngine(float pistonPush, float torque, float maxRPM, float peakRPM, float idleTorque, float finalDrive,
                   float topSpeed) override;
    void Update(float dt) override;
    float Accelerate(float input, float dt, int32_t analog) override;
    float Coast(float dt) override;
    float ComputeTorque() override;
};
