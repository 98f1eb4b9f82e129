// Parked cars: one at every frame-only point clump of the level's
// Objects\UrbanCars folder, in the city cars' models. A parked car shows
// while it is in view, can be pushed about near the player and keeps its
// new place, is wrecked by three gun hits, and parks again on PostUpdate.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wreck.h"

class STATICCAR : public OBJECT, public WreckWords
{
  public:
    explicit STATICCAR(SCENE *owner);
    ~STATICCAR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Update(float dt) override;
    void OnHit(float amount, OBJECT *other) override;
    // Parks the car again: intact model at its start, out of the world;
    // its damage values and flags are kept.
    void PostUpdate() override;
    // 1 / 0 after its log line.
    int32_t Create(const char *pointFile, int32_t modelNumber);

    VpClump *damagedClump = nullptr, *baseClump = nullptr; // owned
    float rideHeight = 0.0f;
    LampRecord lampRecord;
};

// The class record of a parked police car that nothing builds.
TypeInfo *StaticCopType();

// A parked car per point file; always 1.
int32_t CreateSTATICCARs(SCENE *scene, const char *levelFolder);
