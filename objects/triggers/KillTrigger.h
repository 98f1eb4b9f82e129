// A target marker of the missions, in three looks by the file's name in a
// level's "Objects\Special\": "CrossA*.dff" (kind 0), "CrossB*.dff" (kind 1)
// and "CrossC*.dff" (kind 2, the gun icon). It starts on and reports
// OnTrigger(dt, 1, 0, 666 + kind) once when the player's box meets its box,
// then switches itself off. Its SetActive is the switch the drive and clue
// markers share.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

constexpr int32_t kKillTriggerFirstId = 666;

class KILLTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectKillTrigger;
    ACTOR *markerActor = nullptr;
    int32_t kind = 0;

    explicit KILLTRIGGER(SCENE *scene);
    ~KILLTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::Create;
    int32_t Create(const char *path, int32_t kind);
    int32_t Update(float dt) override;
    void SetActive(int32_t on);

    // Only markers that were made stand in it.
    static TriggerStore<KILLTRIGGER> &Store();
};

// The CrossA, CrossB and CrossC files of "<level>Objects\Special\", in that
// order, into an emptied store. 1.
int32_t CreateKillTriggers(SCENE *scene, const char *levelFolder);
