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

// The stretch of track one highway car drives: from `start` it drives until
// `lastDrivePoint` and, hidden, waits at `segmentEnd`.
struct InterstateStretch
{
    int32_t start;
    int32_t lastDrivePoint;
    int32_t segmentEnd;
};
// The stretch of car `slot` (0..37) on a track of numPoints points whose
// data file gives `trackEnd`. An end beyond the track's last usable point
// (numPoints - 5) is held to it, and one below 0 to 0 (the car keeps to its
// start), each with a log line.
InterstateStretch InterstateStretchOf(int32_t trackEnd, int32_t numPoints, int32_t slot, int32_t trackNumber);
// The "End" of section "Spline<number>" of an InterstateCars.dat (0 when
// missing).
int32_t ReadInterstateTrackEnd(const char *datPath, int32_t number);

extern float InterstateActivationDistance;
extern float InterstatePhysicsDistance;

int32_t CreateInterstateCars(SCENE *scene, const char *levelFolder);
