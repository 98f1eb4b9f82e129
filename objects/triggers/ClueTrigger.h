// The clue marker of a mission: "CluePoint.dff" with its loop at the
// placement "<levels>\Clues\Clue<n>.dff". It starts off; switched on (with
// the kill markers' switch), it reports OnTrigger(dt, 1, 0, 1000 + n) once
// when the player's box meets its box, then switches itself off.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

constexpr int32_t kClueTriggerFirstId = 1000;

class CLUETRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectClueTrigger;
    ACTOR *markerActor = nullptr;
    int32_t clueNumber = 0;
    // The clue of the last load, null when none was made or it has gone. An
    // earlier clue stays in the level until the scene ends.
    static CLUETRIGGER *Current;

    explicit CLUETRIGGER(SCENE *scene);
    ~CLUETRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::Create;
    int32_t Create(int32_t clueNumber);
    int32_t Update(float dt) override;
    void SetActive(int32_t on);
};

// One clue marker as CLUETRIGGER::Current: 1, or 0 when it could not be made
// (Current then null).
int32_t CreateClueTriggers(SCENE *scene, int32_t clueNumber);
