// The scenario "motorcycle": the generated motorcycle built with
// CreateVehicle as the player's at its street start in the town, ridden as
// the game mode's actions would: up to 20 mph, a lean into a left curve
// (the drawn lean angle printed), a wheelie on the boost key (the pitch
// printed), a stop, and a side push that tips it over: the crash, the
// fade, and upright again 3.0 s later. It fails on a check that does not
// hold, a NaN or a physics-kit message.
#pragma once

#include <cstdint>

#include "tools/qvplay/scenarios/ForkliftScenario.h"

class MOTORCYCLE;

class MotorcycleScenario : public MiniVehicleScenario
{
  public:
    MotorcycleScenario(MANAGER *manager, int argc, char **argv);
    ~MotorcycleScenario() override;
    int32_t OnActivate() override;

  private:
    void Drive(float dt) override;
    bool Step(float dt) override;
    // Throttle while below the speed.
    void Hold(float mph);
    MOTORCYCLE *bike = nullptr;
    float maxLean = 0, startPitch = 0, maxPitch = -90, crashAt = -1, crashFor = 0;
    float maxRamp = 0;
};

InteractionMode *CreateMotorcycleScenario(MANAGER *manager, int argc, char **argv);
