// The policeman on foot who belongs to a parked police car: three actors
// of the People models (standing, running, dying), one shown at a time,
// standing beside his car until it sets off with him inside. The police
// car reaches him only through this header; his reactions to the truck
// (running aside, being run over, being shot) come with the people family.
#pragma once

#include <cstdint>

#include "framework/Object.h"

class ACTOR;

class OFFICER : public OBJECT
{
  public:
    // Set by Enable: he stands engaged (on foot) beside the car.
    int32_t engaged = 0;
    OBJECT *policeCar = nullptr;
    int32_t running = 0;
    float runTime = 0.0f;
    float runDirection[3] = {};
    ACTOR *currentActor = nullptr;
    ACTOR *idleActor = nullptr;
    ACTOR *runActor = nullptr;
    ACTOR *deathActor = nullptr;
    VnMatrix spawnMatrix;
    VnMatrix matrix;
    float boundsMax[3] = {}, boundsMin[3] = {};

    explicit OFFICER(SCENE *owner);
    ~OFFICER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Animate(float) override { return 1; }
    int32_t PreRender(float) override { return 1; }
    void OnHit(float, OBJECT *) override {}
    // The shown actor back at the place he was put.
    void PostUpdate() override;

    // Builds his actors ("Cop_Idle", "Cop_Run", "Cop_Death" of the Models
    // folder's People) and stands him beside the car; `levelFolder` becomes
    // his name. 1, or 0 without a car or without his standing clump.
    int32_t Create(OBJECT *car, const char *levelFolder);
    // Shown and active; engaged when `flag` is non-zero.
    void Enable(int32_t flag);
    // Makes the actor the shown one at his place (nothing when it is so).
    void ShowActor(ACTOR *actor);
    // A knocked-down or shot officer (damaged or wrecked) cannot drive off
    // or get out.
    bool Broken() const { return damaged || wrecked; }
    // An actor shown, in the world and animating, or hidden, out of it and still.
    static void PutInWorld(ACTOR *actor, bool on);

  private:
    void DeleteActors();
    // One actor of the People folder, its animation in `slot`, looping or
    // played once; null (after its log line) when it could not be made.
    ACTOR *BuildActor(const char *folder, const char *model, int32_t slot, bool loop);
};
