// Highway traffic: 38 cars on every track of the level's
// Objects\InterstateCars folder, each driving its own stretch at twice the
// city speed and jumping back to its start near the end of the stretch the
// data file gives. The first bump frees a car as a physics body.
#pragma once

#include <cstdint>

#include "objects/vehicles/TrafficTrack.h"

class INTERSTATECAR : public TrafficVehicle
{
  public:
    explicit INTERSTATECAR(SCENE *owner);
    ~INTERSTATECAR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Update(float dt) override;
    void OnHit(float amount, OBJECT *other) override;
    // trackEnd: the track's "End" of the data file. 1 / 0.
    int32_t Create(int32_t trackEnd, const char *trackFile, int32_t number, int32_t slotOnTrack, int32_t modelNumber);
    void ResetBody(int32_t toStart) override;
    static PtrArray<INTERSTATECAR *> &Instances();

    int32_t segmentEnd = 0;
    int32_t lastDrivePoint = 0;

  private:
    void BackToStart();
};

extern float InterstateActivationDistance;
extern float InterstatePhysicsDistance;

int32_t CreateInterstateCars(SCENE *scene, const char *levelFolder);
