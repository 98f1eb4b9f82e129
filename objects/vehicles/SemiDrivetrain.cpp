/*
 * Fits the shared drivetrain to the tractor: the overrides pass the hitch and cruise state into
 * the heavy-vehicle routines, burn fuel only on the move, and run the high-range cut after the
 * base torque.
 */
#include "objects/vehicles/SemiDrivetrain.h"

#include <cmath>

#include "objects/vehicles/Semi.h"

SEMIDRIVETRAIN::SEMIDRIVETRAIN(VEHICLE *owner, SEMI *tractor, uint32_t automatic)
    : DRIVETRAIN(owner, automatic), Tractor(tractor)
{
    IdleThrottle = Throttle = 0.05f;
}

void SEMIDRIVETRAIN::SetEngine(float pistonPush, float torque, float maxRPM, float peakRPM, float idleTorque,
                               float finalDrive, float topSpeed)
{
    DRIVETRAIN::SetEngine(pistonPush, torque, maxRPM, peakRPM, idleTorque, finalDrive, topSpeed);
    FuelRate = 0.7f;
}

void SEMIDRIVETRAIN::Update(float dt)
{
    if (Gear != kGearNeutral && std::fabs(MPH) > 1.0f)
        BurnFuel(dt, false);
}

float SEMIDRIVETRAIN::Accelerate(float input, float dt, int32_t analog)
{
    const bool hitched = Tractor && Tractor->Hitched;
    // Zero is passed while cruise is off, so an engaged cruise set to 0 becomes 0.001 to stay
    // distinct.
    const float cruise = Tractor && Tractor->CruiseOn ? std::fmax(Tractor->CruiseSpeed, 0.001f) : 0.0f;
    return HeavyAccelerate(input, dt, analog, hitched, cruise, true);
}

float SEMIDRIVETRAIN::Coast(float dt)
{
    return HeavyCoast(dt, true);
}

float SEMIDRIVETRAIN::ComputeTorque()
{
    DRIVETRAIN::ComputeTorque();
    // The member is returned, so a change the cut makes to it reaches the caller.
    HighRangeCut();
    return EngineTorque;
}
