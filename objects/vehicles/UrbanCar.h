// City traffic: ten cars on every closed track of the level's
// Objects\UrbanCars folder, in the world only near the player, free physics
// bodies closer still, dented by bumps and wrecked by the gun sight.
#pragma once

#include <cstdint>

#include "objects/vehicles/TrafficTrack.h"

class URBANCAR : public TrafficVehicle
{
  public:
    explicit URBANCAR(SCENE *owner);
    ~URBANCAR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Update(float dt) override;
    void OnHit(float amount, OBJECT *other) override;
    // The first argument is not read. 1 / 0 after its log line.
    int32_t Create(int32_t unused, const char *trackFile, int32_t number, int32_t slotOnTrack, int32_t modelNumber);
    void ResetBody(int32_t toStart) override;

    // With 0 every car leaves the world and the physics space; the value
    // becomes the traffic switch.
    static void ReleaseAllBodies(int32_t on);
    static PtrArray<URBANCAR *> &Instances();

    // The slot's name in the level's car list ("NULL" when it gives none).
    char listedCar[32] = "NULL";

  private:
    // Leaving the world: jumps ahead when the player is near its start,
    // else back to its start with its intact model.
    void Leave();
    // Back on the track after the body: at the track point nearest the
    // body, searching ahead of where the car left the track.
    void RejoinTrack();
};

extern float UrbanActivationDistance;
extern float UrbanPhysicsDistance;
extern int32_t UrbanTrafficOn;

// Ten cars per track file; 1 when the folder holds a track, else 0.
int32_t CreateUrbanCars(SCENE *scene, const char *levelFolder);

// The car list "UrbanCars.dat" of the city traffic: section "UrbanCars<track>"
// names each slot's car as "Car0" to "Car9". The names are kept for the
// maintainers and nothing else: the cars take their models from the loader's
// rotating number.
constexpr int32_t kUrbanListSlots = 10;
constexpr int32_t kUrbanListName = 32; // with its terminator
struct UrbanCarList
{
    char car[kUrbanListSlots][kUrbanListName];
};
// Reads the track's names from the file; a missing file, section or key reads
// "NULL". A name of 32 characters or more, or one that is not a plain name
// in its folder (a separator, a drive, "." or ".."), is logged and read as
// "NULL". The count of names the file gave that were taken.
int32_t ReadUrbanCarList(const char *datPath, int32_t trackNumber, UrbanCarList *out);

// Swaps the object to its damaged clump: the base leaves its world, the
// damaged one joins the owner's world and becomes the object's clump and
// frame (its matrix copied from the base when `copyMatrix`).
void ShowDamagedClump(OBJECT *object, VpClump *base, VpClump *damagedModel, bool copyMatrix);
// Collision damage of the traffic: whole numbers up to the limit of 100;
// 1 when this hit reached it.
int32_t AddTrafficDamage(OBJECT *object, float amount);
