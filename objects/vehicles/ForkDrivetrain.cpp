/*
 * Runs the forklift's engine on the shared DRIVETRAIN rules: acceleration reads the owner's load
 * flag afresh on each call, with a null pointer counting as unloaded, and HighRangeCut follows the
 * base torque.
 */
#include "objects/vehicles/ForkDrivetrain.h"

FORKDRIVETRAIN::FORKDRIVETRAIN(VEHICLE *owner, const uint32_t *loadFlag, uint32_t automatic)
    : DRIVETRAIN(owner, automatic), LoadFlag(loadFlag)
{
    IdleThrottle = Throttle = 0.05f;
}

void FORKDRIVETRAIN::Update(float dt)
{
    BurnFuel(dt, true);
}

float FORKDRIVETRAIN::Accelerate(float input, float dt, int32_t analog)
{
    return HeavyAccelerate(input, dt, analog, LoadFlag && *LoadFlag, 0.0f, false);
}

float FORKDRIVETRAIN::Coast(float dt)
{
    return HeavyCoast(dt, false);
}

float FORKDRIVETRAIN::ComputeTorque()
{
    DRIVETRAIN::ComputeTorque();
    HighRangeCut();
    return EngineTorque;
}
