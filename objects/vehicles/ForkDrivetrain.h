// The forklift's drivetrain: the tractor's rules with the fork's load in
// place of a trailer, no cruise, no ranges and no shifting.
#pragma once

#include "objects/vehicles/Drivetrain.h"

class FORKDRIVETRAIN : public DRIVETRAIN
{
  public:
    // The owner's load flag (set while the fork carries something).
    const uint32_t *LoadFlag = nullptr;

    FORKDRIVETRAIN(VEHICLE *owner, const uint32_t *loadFlag, uint32_t automatic);
    void Update(float dt) override;
    float Accelerate(float input, float dt, int32_t analog) override;
    float Coast(float dt) override;
    float ComputeTorque() override;
};
