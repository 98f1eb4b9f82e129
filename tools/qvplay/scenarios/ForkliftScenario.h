// The scenarios "forklift" and "motorcycle" (MotorcycleScenario.h): stand-in
// first modes that build a mission vehicle with CreateVehicle as the
// player's at its start clump in the town and drive it as the game mode's
// actions would, in 1/30 s frames of 0.01 s ticks, through a list of
// timed phases. MiniVehicleScenario holds what the two share: the vehicle,
// the engine started a second in, the ticks, the NaN watch and the phase
// clock. "forklift" drives a figure of eight in the yard (the heading
// change printed against the key's side), lifts and lowers the fork
// (its height printed each second) and carries an actor on it.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class ACTOR;
class FORKLIFT;
class MINIVEHICLE;

class MiniVehicleScenario : public VehicleScenario
{
  public:
    ~MiniVehicleScenario() override;
    int32_t Update(float dt) override;

  protected:
    MiniVehicleScenario(MANAGER *manager, const char *name, int argc, char **argv);
    // The vehicle made on the loaded level built at that start as the
    // player's; false after the failure.
    bool Build(MINIVEHICLE *made, int32_t startIndex);
    OBJECT *Vehicle() const override;
    void DeleteVehicle() override;
    // The phase's controls before the ticks, and its checks after the
    // update; Step returns false when the run is over.
    virtual void Drive(float dt) = 0;
    virtual bool Step(float dt) = 0;
    // The next phase, its clock at 0.
    void Next(int32_t next);
    // The vehicle's heading (degrees).
    float Heading() const;
    MINIVEHICLE *vehicle = nullptr;
    int32_t phase = 0;
    float time = 0, phaseTime = 0, accumulator = 0, printTime = 0;
};

class ForkliftScenario : public MiniVehicleScenario
{
  public:
    ForkliftScenario(MANAGER *manager, int argc, char **argv);
    ~ForkliftScenario() override;
    int32_t OnActivate() override;
    int32_t OnDeactivate() override;

  private:
    void Drive(float dt) override;
    bool Step(float dt) override;
    // The fork frame's height above its lowest place.
    float ForkHeight() const;
    FORKLIFT *fork = nullptr;
    ACTOR *rider = nullptr;
    float startHeading = 0, mark[3] = {}, right[3] = {}, maxRide = 0;
    int32_t moves = 0;
};

InteractionMode *CreateForkliftScenario(MANAGER *manager, int argc, char **argv);
