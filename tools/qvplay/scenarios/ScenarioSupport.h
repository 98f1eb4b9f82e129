// What the vehicle scenarios share: their printed and logged lines, the
// level they run on, the game mode's physics ticks, the physics kit's
// messages in the log, and the first mode they are built on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/InteractionMode.h"
#include "objects/CurrentModeView.h"

class MANAGER;
class OBJECT;
class SCENE;
class SEMI;
struct VnMatrix;

// "<prefix>: <text>" on stdout and in the game log.
void ScenarioSay(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The level folder (ending in a separator) under `levels` (ending in one):
// `preferred` when it holds `marker` (a path below the level with '/'),
// else the first level that does, else `preferred`.
std::string FindScenarioLevel(const std::string &levels, const std::string &preferred, const char *marker);
// As the game mode steps the physics: a 0.01 s tick whenever time is owed,
// at most six a frame (the rest dropped).
void ScenarioTicks(SCENE *scene, float *accumulator, float dt);
// Whether the game log holds a physics-kit message.
bool LogHasKarmaMessage();
// The distance of two points across the ground (x and z).
float GroundDistance(const float a[3], const float b[3]);
// Open ground inside the corner of the level's highway loop, outside the
// town, where the drive scenarios circle (x, z); false without the track.
bool HighwayYard(const std::string &level, float yard[2]);
// The change from heading `from` to `to` (degrees), within -180..180.
float HeadingChange(float from, float to);
// The steering axis (-1..1) that turns a vehicle at the matrix toward the
// point (x, z) across the ground, 1.5 per radian off its nose.
float SteerAxisToward(const VnMatrix *vehicle, float x, float z);

// A vehicle scenario as a first mode: the level it runs on ("--level NAME"
// on its command line, else Level4; any level holding the file it needs
// serves), its own scene with its vehicle (the tractor, or the car of
// `drive --vehicle car`) as the player's vehicle of the current-mode view,
// and the checks that failed.
class VehicleScenario : public InteractionMode, public CurrentModeView
{
  public:
    ~VehicleScenario() override;

    // Lets the vehicle and the scene go.
    int32_t OnDeactivate() override;
    // Draws the own scene.
    int32_t PreRender(float dt) override;

    OBJECT *PlayerVehicle() override;
    VnFrame *PlayerFrame() override;
    int32_t PlayerVelocity(float velocity[3]) override;
    int32_t PlayerShown() override;

    // 0 when every check held, 1 otherwise (also before the run ends).
    int32_t ExitCode() const { return finished && failures.empty() ? 0 : 1; }
    int32_t Finished() const { return finished; }
    const std::vector<std::string> &Failures() const { return failures; }

  protected:
    // `name` starts the scenario's lines ("drive").
    VehicleScenario(MANAGER *manager, const char *name, int argc, char **argv);
    // Finds the level holding `marker` (a path below it with '/'), names the
    // vehicle's folder (`vehicle` under the Models folder's Trucks) and the
    // cars' track folder, and loads the level into the own scene, which
    // becomes the current view. The level's traffic (city and highway cars,
    // trams, parked cars) loads only `withTraffic`: the vehicles' own shows
    // run on the town's empty streets. False, the run ended with the failure,
    // when the level could not be loaded.
    bool LoadLevel(const char *marker, const char *vehicle = "Truck", bool withTraffic = false);
    // The player's vehicle: the tractor unless a scenario drives another.
    virtual OBJECT *Vehicle() const;
    // Deletes the scenario's vehicle; the tractor unless overridden.
    virtual void DeleteVehicle();
    // One frame of a driven run at `time` seconds: the mode's engine start
    // (1 s in, held 5 s), `drive` once the engine runs, the physics ticks
    // and the scene's update with the tractor as its target.
    void DriveFrame(float dt, float time, float *accumulator, const std::function<void()> &drive);
    // The tractor at the level's start (false, the run ended, when it could
    // not be made), and a frame of driving it along the straight line z =
    // `laneZ` toward +x at up to `mph`.
    bool MakeTruckAtStart();
    void DriveAlongLane(float laneZ, float mph);
    // A failed check, printed and logged.
    void Fail(const std::string &why);
    // A failure that ends the run.
    void Stop(const std::string &why);
    // The run's end: a physics-kit message in the log fails it, and the
    // last line says whether every check held.
    void EndRun();

    const char *const name;
    std::string levelName = "Level4";
    std::string level, truck;
    SCENE *ownScene = nullptr;
    SEMI *semi = nullptr;
    int32_t finished = 0;
    std::vector<std::string> failures;
};
