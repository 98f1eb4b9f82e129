// An exit to another level: the invisible box of a level's
// "Objects\Links\Level<n>.dff". While on, it reports SetArea(dt, n) on every frame the
// player's box meets it. "Start<n>.dff" beside it places the rig arriving
// from level n (the link's own placement without it); "Save<n>.dff" puts
// the turning "Save" model there, which is then what is drawn and switched.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;

constexpr int32_t kLinkLevels = 8;

class LINKTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectLinkTrigger;
    int32_t index = -1;
    // The level the link leads to, 0..7.
    int32_t level = 0;
    // Where the rig stands when it arrives from `level`.
    VnMatrix arrivalMatrix;
    ACTOR *saveActor = nullptr;

    explicit LINKTRIGGER(SCENE *scene);
    ~LINKTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::Create;
    int32_t Create(const char *folder, const char *name, int32_t level);
    int32_t Update(float dt) override;
    void SetActive(int32_t on);

    // The first link of the store that leads to `level` is switched; none:
    // nothing happens.
    static void SetActiveForLevel(int32_t level, int32_t on);
    // The arrival matrix of the first link to `level`, null when there is
    // none. It lives in the link: copy it before the scene ends.
    static const VnMatrix *GetArrivalMatrix(int32_t level);

    static TriggerStore<LINKTRIGGER> &Store();

  private:
    void CreateSavePoint(VpClump *placement);
};

// "Level<n>" of "<level>Objects\Links\" for n = 0..7, into an emptied store. 1.
int32_t CreateLinkTriggers(SCENE *scene, const char *levelFolder);
