// A drive-to marker of the jobs and missions: the shared bobbing "DTrigger"
// marker at the placement of a level's "Objects\DTriggers\DTrigger<i>.dff".
// It starts off; switched on, it reports OnTrigger(dt, 1, 0, 8 + index) once
// when the player's box meets its box, and switches itself off.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

constexpr int32_t kDriveTriggerFirstId = 8;

class DRIVETRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectDriveTrigger;
    ACTOR *markerActor = nullptr;
    // The position in the store: the id is 8 + index.
    int32_t index = -1;

    explicit DRIVETRIGGER(SCENE *scene);
    ~DRIVETRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::CreatePositional;
    // "<folder><name>.dff" as the placement. 1 / 0.
    int32_t CreatePositional(const char *folder, const char *name);
    int32_t Update(float dt) override;
    // The kill markers' switch.
    void SetActive(int32_t on);

    static TriggerStore<DRIVETRIGGER> &Store();
};

// "<level>Objects\DTriggers\DTrigger<i>" for i = 0, 1, ... until the second
// failure in a row, into an emptied store. 1.
int32_t CreateDriveTriggers(SCENE *scene, const char *levelFolder);
