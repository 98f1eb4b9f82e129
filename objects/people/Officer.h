// The policeman on foot who belongs to a parked police car: three actors
// of the People models (standing, running, dying), one shown at a time,
// standing beside his car until it sets off with him inside. While engaged
// he runs aside from the player's truck when it comes near, is run over when
// its box touches his, and can be shot; a fallen officer gets up as soon as
// he is out of view. The police car reaches him only through this header.
#pragma once

#include <cstdint>

#include "objects/people/Person.h"

class OFFICER : public PERSON
{
  public:
    // Set by Enable: he stands engaged (on foot) beside the car.
    int32_t engaged = 0;
    OBJECT *policeCar = nullptr;
    int32_t running = 0;
    float runTime = 0.0f;
    float runDirection[3] = {};
    ACTOR *runActor = nullptr;

    explicit OFFICER(SCENE *owner);
    ~OFFICER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    // The shown actor back at the place he was put.
    void PostUpdate() override;

    // Builds his actors ("Cop_Idle", "Cop_Run", "Cop_Death" of the Models
    // folder's People) and stands him beside the car; `levelFolder` becomes
    // his name. 1, or 0 without a car or without his standing clump.
    int32_t Create(OBJECT *car, const char *levelFolder);
    // Shown and active; engaged when `flag` is non-zero.
    void Enable(int32_t flag);
    // A knocked-down or shot officer (damaged or wrecked) cannot drive off
    // or get out.
    bool Broken() const { return damaged || wrecked; }

  private:
    void DeleteActors();
    void SeeView();
    // One frame of the run: the new place, a wall's stop, the ground.
    void Run(float dt);
};

// How near the truck makes him react, and his run.
constexpr float kOfficerReach = 10.0f, kOfficerRunSpeed = 8.0f, kOfficerRunSeconds = 2.0f;
// A run-over officer adds this to the reward counter (a shot one 1).
constexpr int32_t kOfficerRunOverReward = 2;
