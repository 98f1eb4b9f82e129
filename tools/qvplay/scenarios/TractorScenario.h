// The scenarios "autodrive", "crash" and "rollover": stand-in first modes
// that build the generated tractor on the level and show its update,
// contacts, body damage and recoveries at work, in 1/30 s frames of 0.01 s
// ticks, the engine started 1 s in. Each prints what it measured, logs
// "<name>: all checks held" or "<name>: checks failed" and ends.
//  - autodrive: three laps of the cars track from Start0 under AutoDrive
//    (lap times, mean and top speed, the largest distance from the track,
//    the stuck and tilt recoveries, none expected; `--laps N` for fewer);
//    then a barrier in the lane: it stops the truck, barely moves, and
//    after 2 s stuck the truck backs off for 2 s and sets off again (the
//    computer's driving has no way round it: it meets it again).
//  - crash: from the yard at 40 mph into a building front: the parts
//    dented and broken, the sounds by name, the sparks, TotalDamage; then
//    the camera looks at the front bumper ("crash: camera on the bumper")
//    for a screenshot.
//  - rollover: tipped onto its roof it is upright about 1 s later; on its
//    side under AutoDrive after 2 s; dropped 600 below its start it is back
//    at Start0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;
class OBJECT;
class SCENE;
class SEMI;
struct McdModel;
struct McdGeometry;
struct VpLight;
struct VnFrame;

enum class TractorShow
{
    AutoDrive,
    Crash,
    Rollover
};

constexpr float kAutoDriveHoldMph = 25.0f;

class TractorScenario : public VehicleScenario
{
  public:
    TractorScenario(MANAGER *manager, TractorShow show, int argc, char **argv);
    ~TractorScenario() override;

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t Update(float dt) override;

    void AddCollisionPenalty(OBJECT *object, const float position[3], int32_t flag) override;

  private:
    void Say(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void Next(int32_t phase);
    bool StartMatrix(VnMatrix *start);
    void Chase();
    void LookAt(const float eye[3], const float target[3]);
    // The show's own steps: before the ticks (controls), after the frame
    // (measures and the next phase).
    void AutoDriveFrame(float dt);
    void CrashFrame(float dt);
    void RolloverFrame(float dt);
    void PlaceBarrier();
    void RemoveBarrier();
    float OffTrack() const;
    // The truck turned about its at axis by `degrees`, dropped onto the road
    // where it stands, from a little above it.
    void Tip(float degrees);
    // Every body of the truck moved up by dy.
    void Lift(float dy);

    TractorShow show;
    OBJECT *barrier = nullptr;
    McdGeometry *barrierBox = nullptr;
    McdModel *barrierModel = nullptr;
    VpLight *lights[2] = {};
    VnFrame *lightFrames[2] = {};
    int32_t phase = 0, penalties = 0;
    float clock = 0, phaseTime = 0, accumulator = 0;
    // autodrive
    // The speed the show holds the truck to under AutoDrive (`--hold-mph`).
    float holdMph = kAutoDriveHoldMph;
    // Where the truck passed each track point in its laps (x, z, 1 once passed).
    std::vector<std::array<float, 3>> lineAt;
    int32_t lapCount = 3, laps = 0, previousPoint = 0, stuck = 0, tilts = 0, touchedFrames = 0, barrierPoint = 0;
    float lapStart = 0, lapDistance = 0, topMph = 0, worstOff = 0, previousUpside = 0, previousRecover = 0;
    float recoverTime = 0, barrierAt[3] = {}, lapTimes[3] = {}, lapMeans[3] = {};
    float lastPos[3] = {};
    // crash
    float impactMph = 0, wallX = 0, crashAt = -1;
    // rollover
    float tippedAt = 0;
};

InteractionMode *CreateAutoDriveScenario(MANAGER *manager, int argc, char **argv);
InteractionMode *CreateCrashScenario(MANAGER *manager, int argc, char **argv);
InteractionMode *CreateRolloverScenario(MANAGER *manager, int argc, char **argv);
