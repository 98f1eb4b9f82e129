// The roadside hookers of a story job: each stands soliciting at a marker of
// the level's Hookers folder; switched on by the job, she hands over her
// money once, when the player's truck stops beside her: she turns to her
// standing pose, her sound plays at her and the current mode gets her
// report (entered 1, kind 0, her place in the family list).
//
// The job sets `damaged` and `wrecked` when she has been run over or shot;
// then she does nothing more. She is never hidden by herself.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "objects/people/Person.h"

// She pays when the truck stands within this of her, slower than this.
constexpr float kWhoreReach = 3.0f, kWhorePayMph = 1.0f;
// The figures 0 to 5 are dealt in turn.
constexpr int32_t kWhoreFigures = 6;

class WHORE : public PERSON
{
  public:
    ACTOR *moneyActor = nullptr; // soliciting, looped
    int32_t unpaid = 1;
    int32_t available = 0;
    int32_t listIndex = -1;
    int32_t figure = 0; // the model number, 0..5

    explicit WHORE(SCENE *owner);
    ~WHORE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    void PostUpdate() override {}

    // Figure `number` ("Hooker<n>" with "Idle<n>", "Money<n>" and
    // "Death<n>.anm") of `actorFolder`, upright 1.0 below the marker,
    // soliciting. 1, or 0 (the marker freed on every path).
    int32_t Create(const char *actorFolder, const char *markerPath, int32_t number);
    // Shown and active; she pays only while `on` is non-zero.
    void EnableWhore(int32_t on);

    // The family, in creation order: the job's hooker k is entry k.
    static PtrArray<WHORE *> &Family();

  private:
    void DeleteActors();
    // The truck's drivetrain reads under 1 mph (either way) within reach.
    bool TruckStopsBeside(OBJECT *vehicle) const;
};

// The hookers of "<level folder>Objects\Hookers\*.dff", figures 0 to 5 in
// turn (a failed one leaves its figure to the next). The family list is
// emptied first. 1, or 0 when there is no marker.
int32_t CreateWHOREs(SCENE *scene, const char *levelFolder);
// The hookers of the level now loaded (the job's gauge).
int32_t WhoreCount();
