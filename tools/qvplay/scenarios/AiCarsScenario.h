// The scenario "traffic": a stand-in first mode with the generated tractor
// as the player's vehicle driving itself along the cars track (Spline0)
// under AutoDrive, held to 15 mph (`--truck-stands` leaves it at its start),
// and two computer-driven cars on their own tracks (car 1 on Spline1, the
// ring road's inner lane the other way round; car 2 on Spline2, the
// highway deck), in 1/30 s frames of 0.01 s ticks, the engines started 1 s
// in, each car held to a speed its track's bends allow. For `--seconds N`
// (180 by default) it prints each car's lap times,
// the lead check's hold-backs, its stuck, tilt and flip recoveries and its
// largest distance from its track. The last 20 s (`--replay N`) are
// recorded as the cars' replay frames and played back twice: as recorded
// (the largest position error must be 0) and at t = 0.5 from each frame
// before (at most half the frame's travel). It fails on a NaN, a
// physics-kit message, a car more than 30 from its track for over 5 s or a
// replay error above its bound, and ends with "traffic: all checks held"
// or "traffic: checks failed".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "vnsdk/src/plcore/bamatrix.h"

class CAR;
struct VpLight;
struct VnFrame;

class AiCarsScenario : public VehicleScenario
{
  public:
    AiCarsScenario(MANAGER *manager, int argc, char **argv);
    ~AiCarsScenario() override;

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t Update(float dt) override;

  private:
    struct Watch
    {
        CAR *car = nullptr;
        int32_t laps = 0, previousPoint = 0;
        float lapStart = -1.0f, worstOff = 0.0f, offFor = 0.0f;
        std::vector<float> lapTimes;
        // The recorded positions, frame by frame.
        std::vector<VnV3d> recorded;
    };
    void Drive(float dt);
    void Measure(Watch &w, float dt);
    void Report();
    void Replay();
    // The nearest distance from the car to a point of its track.
    static float OffTrack(const CAR *car);
    void Finish();

    float seconds = 180.0f, replaySeconds = 20.0f;
    float clock = 0.0f, accumulator = 0.0f;
    uint32_t recordedFrames = 0;
    int32_t frames = 0;
    int32_t truckDrives = 1;
    int32_t truckLaps = 0, truckPrevious = 0, truckTravel = 0;
    Watch cars[2];
    FILE *replay = nullptr;
    VpLight *lights[2] = {};
    VnFrame *lightFrames[2] = {};
};

InteractionMode *CreateAiCarsScenario(MANAGER *manager, int argc, char **argv);
