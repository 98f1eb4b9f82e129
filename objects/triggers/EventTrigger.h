// A cut-scene event box: the shared "DTrigger" marker at the placement of
// one of a level's "Objects\Events\*.dff" files, its box reaching 1.0 above
// and below the marker. It starts on and asks OnEventTrigger(index) on every
// frame of the overlap until the mode takes the event (a non-zero answer);
// then it switches itself off.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

class EVENTTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectEventTrigger;
    // The position in the store, in the folder listing's order.
    int32_t index = -1;
    ACTOR *markerActor = nullptr;

    explicit EVENTTRIGGER(SCENE *scene);
    ~EVENTTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;
    // The drops' switch.
    void SetActive(int32_t on);

    static TriggerStore<EVENTTRIGGER> &Store();
};

// Every "<level>Objects\Events\*.dff", into an emptied store. 1.
int32_t CreateEventTriggers(SCENE *scene, const char *levelFolder);
