// The generic trigger of a level: invisible geometry ("Trigger<n>.dff" of
// the level's Triggers folder, n = 0..19) that reports OnTrigger(dt, 1, 0,
// 100 + n) once when the player's vehicle comes within 1.5 of one of its
// triangles, and then leaves the world until a mission arms it again.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

constexpr int32_t kGenericTriggers = 20;
constexpr int32_t kGenericTriggerFirstId = 100;
constexpr float kGenericTriggerReach = 1.5f;

class TRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectTrigger;
    // The file number: the position in the store and the id less 100.
    int32_t index = -1;

    explicit TRIGGER(SCENE *scene);
    ~TRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;
    int32_t LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded) override;
    void SetActive(int32_t on);

    // One position per file number; a number whose file failed holds null.
    static TriggerStore<TRIGGER> &Store();
};

// "<objects folder>Triggers\Trigger<i>.dff", i = 0..19. 1.
int32_t CreateTriggers(SCENE *scene, const char *objectsFolder);
