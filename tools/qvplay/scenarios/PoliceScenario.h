// The scenario "police": the stand-in first mode of the vehicle scenarios
// with the level's police loaded as a game mode loads them (parked, with
// their officers; --on-track: on the tanker bomb's police track of
// Objects\CopStart, point for point the truck's) and set pursuing, and the
// mode's arrest rule: "busted" once a police car's Caught is set while the
// truck is below 1.0 mph. The tractor alone, steered along a line or its
// track in 1/30 s frames of 0.01 s ticks:
// - default: from the highway deck down the ramp it passes Cop0 at more
//   than 55 mph along the street in front of it (the provocation is
//   printed), rolls on at 45 mph until 265 beyond the car, stops up the far
//   ramp and waits up to 15 s for the arrest (less once the car has stood
//   beside the truck for 3 s); either way the closest approach of the car
//   to the truck is printed, across the ground and as the arrest measures
//   it (to the truck's origin, height and all);
// - --road-block: it comes at RoadBlock0 along its street at more than 55
//   mph and brakes; the blocker pulls out for 1 s and stands across the road;
// - --on-track: from 25 track points before Cop1 it drives its track at
//   25 mph past Cop1 (the only car set
//   pursuing), which chases it and is given a FlankDelay of 3 s once it
//   does, then flanks.
// Once a second it prints the watched car's distance, Chasing, Closing,
// Flanking, the siren it plays and its light flags. It fails on a missed
// expectation, a NaN and a physics-kit message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "vnsdk/src/plcore/bavector.h"

class MANAGER;
class ZANDORCOP;

class PoliceScenario : public VehicleScenario
{
  public:
    PoliceScenario(MANAGER *manager, int argc, char **argv);

    int32_t OnActivate() override;
    int32_t Update(float dt) override;

  private:
    enum class Run
    {
        Parked,
        RoadBlock,
        OnTrack
    };
    enum class Phase
    {
        Approach,
        Stop,
        Wait,
        Done
    };
    // The police car that stands nearest the start file's place, and that
    // place (false: no such file or car).
    bool Watch(const char *file);
    // The truck toward the point `ahead` along the path from its nearest
    // point; the path closed when it is the truck's track.
    void Steer(float ahead);
    // The path's point nearest p across the ground.
    size_t Nearest(const VnV3d &p) const;
    void Drive();
    // 25 mph along the track, 10 through its bends.
    void KeepTrackSpeed();
    void Check();
    void Print();
    void Next(Phase next);
    Run run = Run::Parked;
    Phase phase = Phase::Approach;
    ZANDORCOP *watched = nullptr;
    VnV3d post = {};
    std::vector<VnV3d> path;
    bool closedPath = false;
    float time = 0, phaseTime = 0, accumulator = 0, printTime = 0;
    float closest = 1e30f, closestAim = 1e30f, standing = 0, standSince = -1;
    int32_t provoked = 0, busted = 0, chaseSeen = 0;
};

InteractionMode *CreatePoliceScenario(MANAGER *manager, int argc, char **argv);
