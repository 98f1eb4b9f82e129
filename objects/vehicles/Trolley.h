// Trams: one per track of the level's Objects\Trolleys folder, circling for
// ever at a slow pace whether the player sees them or not; near the player
// their body is moved by the track. The gun blows them up; nothing dents
// them.
#pragma once

#include <cstdint>

#include "objects/vehicles/TrafficTrack.h"

class TROLLEY : public TrafficVehicle
{
  public:
    explicit TROLLEY(SCENE *owner);
    ~TROLLEY() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Update(float dt) override;
    void OnHit(float, OBJECT *) override {}
    int32_t Create(const char *trackFile, int32_t number);
    void ResetBody(int32_t toStart) override;
    static PtrArray<TROLLEY *> &Instances();
};

extern float TramActivationDistance;
extern float TramPhysicsDistance;

int32_t CreateTROLLEYs(SCENE *scene, const char *levelFolder);
