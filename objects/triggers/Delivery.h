// A drop point of a delivery job: a bobbing marker (the shared "DTrigger"
// model and its animation) at the placement of a "Drop<i>.dff" file. While
// switched on it reports OnTrigger(dt, 1, 1, index) on every frame the
// player's box overlaps its box; the mode switches it off when it takes the
// delivery.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

constexpr int32_t kDropFiles = 16;

class DELIVERY : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectDelivery;
    // The position in the store: the drop number reported.
    int32_t index = -1;
    ACTOR *markerActor = nullptr;

    explicit DELIVERY(SCENE *scene);
    ~DELIVERY() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;
    void SetActive(int32_t on);

    static TriggerStore<DELIVERY> &Store();
};

// "<folder>Drop<i>.dff", i = 0..15, into an emptied store. 1.
int32_t CreateDeliveryTriggers(SCENE *scene, const char *folder);
