// The scenario "hitch": a stand-in first mode that builds the tractor at the
// town's start and the box trailer at its trailer point, and plays a driver
// through the game mode's actions in 1/30 s frames of 0.01 s ticks: it
// reverses onto the trailer and hitches it (the modes' hitch action: the
// first trailer whose IsNearHitch answers at the tractor's hitch frame),
// hauls it 60 s round the ring road (the steering a look-ahead on the cars'
// track through SteerAxis), brakes and unhitches, hitches again and backs on
// full lock until the rig jackknifes. Once a second it prints the speed, the
// hitch gap, a (the headings' cosine), r (the roll's cosine) and the cargo
// damage; it fails when the gap, r or the damage leave their bounds while
// hauling, when the parked trailer creeps, when the jackknife does not add
// its 100, on a NaN and on a physics-kit message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;
class TRAILER;
struct VpSpline;

// What the scenario measured.
struct HitchReport
{
    float hitchGap = -1;                 // at the first hitch
    float maxGap = 0, minR = 1, minA = 1; // while hauling
    float haulDamage = 0;                // cargo damage after the haul
    float parkedCreep = -1;              // how far the parked trailer moved along the ground in 5 s
    int32_t standElements = 0;           // of the chassis aggregate after unhitching
    float jackknifeAdded = -1;           // damage added in the frame the rig jackknifed
    float maxRoll = 0, maxPitch = 0;     // degrees between trailer and tractor while hauling
};

class HitchScenario : public VehicleScenario
{
  public:
    HitchScenario(MANAGER *manager, int argc, char **argv);
    ~HitchScenario() override;

    int32_t OnActivate() override;
    // Lets the trailers go, then the tractor and the scene.
    int32_t OnDeactivate() override;
    int32_t Update(float dt) override;

    const HitchReport &Report() const { return report; }

  private:
    enum class Phase
    {
        Reverse,
        Haul,
        Brake,
        Parked,
        Jackknife,
        Done
    };
    void DeleteTrailers();
    // The modes' hitch action: unhitch when hitched, else hitch the first
    // trailer near the tractor's hitch. 1 when it coupled or uncoupled.
    int32_t HitchAction();
    void Steer();
    void Step();
    void Next(Phase next);
    float Gap() const;
    void Angles(float *a, float *r, float *roll, float *pitch) const;
    std::string trailerFolder;
    TRAILER *trailers[1] = {};
    VpSpline *ring = nullptr; // the traffic's ring road, steered along
    Phase phase = Phase::Reverse;
    float time = 0, phaseTime = 0, accumulator = 0, printTime = 0;
    float mark[3] = {};
    HitchReport report;
};

InteractionMode *CreateHitchScenario(MANAGER *manager, int argc, char **argv);
