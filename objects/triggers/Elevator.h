// The scripted lift of a mission level: the first model of the level's
// "Objects\Elevators\" that loads. The mission starts and stops it; it
// moves straight up or down at 1.0 a second in legs of 58 s, reversing after
// each, and after its third leg runs the fourth by itself. Four of its
// atomics mark where the mission's people stand in it: they are not drawn,
// and their frames move with the lift.
#pragma once

#include <cstdint>

#include "framework/Object.h"

struct VnFrame;

constexpr float kElevatorLeg = 58.0f;
constexpr float kElevatorSpeed = 1.0f;

class ELEVATOR : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectElevator;
    uint32_t moving = 0;
    // Seconds left of the current leg.
    float legTimer = kElevatorLeg;
    // +1 up, -1 down.
    float direction = 1.0f;
    // Legs finished since the last reset.
    int32_t legCount = 0;
    // The frames of the atomics named "Witness", "WitnessB", "FBIGUY" and
    // "VADA" (by their frame's first user-data string, exact case). A name
    // the model lacks leaves its frame null: the missions must check.
    VnFrame *witnessFrame = nullptr;
    VnFrame *witnessBFrame = nullptr;
    VnFrame *fbiGuyFrame = nullptr;
    VnFrame *vadaFrame = nullptr;
    // The level's lift, null when none was made or it has gone.
    static ELEVATOR *Current;

    explicit ELEVATOR(SCENE *scene);
    ~ELEVATOR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;
    // Back to the placement, stopped, going up, no legs counted; the time
    // left of the leg stays.
    void ResetElevator();
    void StartElevator();
    void StopElevator();
};

// The first "<level>Objects\Elevators\*.dff" that makes a lift becomes
// ELEVATOR::Current. 1.
int32_t CreateELEVATORs(SCENE *scene, const char *levelFolder);
