// What the level viewer shows on its route: the installation's tractor unit
// with its trailer hitched behind ("Hitch" over "THitch"), creeping forward
// or backing along the route within a few metres of its home, and the
// driver actor standing beside the cab's home place, idling and waving now
// and then. Parts the installation lacks are logged and left out; the rig's
// frame still moves, so the cameras have something to follow. Also the
// route helpers the viewer's flights share.
#pragma once

#include <string>
#include <vector>

#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
class OBJECT;
class ACTOR;
struct VpSpline;
struct VnFrame;
struct VpLight;
struct VpWorld;

namespace viewer
{
// The point of the closed route at t (wrapped into 0..1).
VnV3d RoutePoint(const VpSpline *spline, float t);
// The route's length, measured over 200 chords.
float RouteLength(const VpSpline *spline);
// A matrix at the position looking along the heading and pitch (radians;
// pitch up positive), its up vector as vertical as the pitch allows.
void Aim(VnMatrix *m, const VnV3d &pos, float heading, float pitch);
// A sun from high on one side and a fainter fill from low on the other, that
// light the models of the world (the level's own lights land later); made
// into the two slots when they are empty, and taken out and freed again.
void AddModelLights(VpWorld *world, VpLight *lights[2], VnFrame *lightFrames[2]);
void RemoveModelLights(VpWorld *world, VpLight *lights[2], VnFrame *lightFrames[2]);

class Rig
{
  public:
    // How far the rig may creep from its home along the route (metres).
    static constexpr float kTravel = 12.0f;

    Rig() = default;
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Loads the first tractor unit under the Models folder's Trucks, the
    // first trailer under Trailers and the first actor folder under Actors
    // (the folder ends in a separator), and places them `home` metres along
    // the route. The scene owns the vehicles' objects; the actor is the rig's.
    void Create(SCENE *scene, const std::string &modelsFolder, const VpSpline *route,
                float routeLength, float home);
    // Before the scene goes: the driver and the lights are in its world.
    void Destroy();

    // Moves by speed x dt metres along the route (backwards for a negative
    // speed), held between home and home + kTravel.
    void Drive(float speed, float dt);
    // Places the vehicles after the rig's travel and runs the driver's
    // animations.
    void Update(float dt);
    // Wire boxes over the vehicles' parts and the driver, axes at the
    // tractor, the hitch and the trailer: into the open camera update.
    void DrawDebug() const;

    // The tractor's frame as the cameras follow it.
    const VnMatrix &Matrix() const { return tractorMatrix; }
    // The model folders' names: the cab and trailer cameras go by them.
    const char *CabName() const { return cabName.c_str(); }
    const char *TrailerName() const { return trailerName.c_str(); }
    bool HasTractor() const { return tractor != nullptr; }
    // The tractor unit's object (null without one): the player's vehicle of
    // the viewer's mode.
    OBJECT *Tractor() const { return tractor; }
    bool HasTrailer() const { return trailer != nullptr; }
    OBJECT *Trailer() const { return trailer; }
    bool HasDriver() const { return driver != nullptr; }
    size_t DriverClones() const { return clones.size(); }

    // Clones of the driver to stand beside it; set before Create.
    int32_t driverClones = 0;

  private:
    // The first model of the first folder under modelsFolder\folder, an
    // object of the scene; null (logged) without one.
    OBJECT *LoadVehicle(const std::string &modelsFolder, const char *folder, const char *kind,
                        std::string *name);
    void LoadTractor(const std::string &modelsFolder);
    void LoadTrailer(const std::string &modelsFolder);
    void LoadDriver(const std::string &modelsFolder);
    // Loads the folder's animations into `actor` (Idle as its idle one) and
    // starts it idling; the index of Wave (or of the first), -1 without any.
    int LoadAnimations(ACTOR *actor, const std::string &folder, const std::string &name);
    void CloneDriver(const std::string &folder, const std::string &name);
    void PlaceTractor();
    // The matrix, standing on the route facing along it, leant to the road
    // under the tractor's wheels and lifted onto them.
    void StandOnRoad(VnMatrix *m) const;
    void PlaceTrailer();
    void PlaceDriver();
    void AnimateDriver(float dt);
    void AddLights();
    void RemoveLights();
    // The road's height under (x, z), found from `above` down; `fallback`
    // when nothing is hit.
    float Ground(float x, float z, float above, float fallback) const;
    // The matrix of a frame standing on the route `along` metres from its
    // start, facing along it.
    VnMatrix OnRoute(float along) const;

    SCENE *scene = nullptr;
    const VpSpline *route = nullptr;
    float routeLength = 1.0f;
    float home = 0.0f;
    float offset = 0.0f; // metres from home
    // The offset the vehicles were last placed at; negative before the
    // first placing. A rig standing still is not placed again.
    float placedOffset = -1.0f;
    VnMatrix tractorMatrix = {};
    OBJECT *tractor = nullptr;
    OBJECT *trailer = nullptr;
    ACTOR *driver = nullptr;
    std::vector<ACTOR *> clones;
    std::string cabName, trailerName;
    // The hitch in the tractor's frame, the kingpin in the trailer's, and the
    // kingpin's distance ahead of the trailer's axles.
    VnV3d hitch = {0.0f, 1.7f, -4.0f};
    VnV3d kingpin = {0.0f, 1.2f, 5.5f};
    float kingpinToAxles = 10.0f;
    // The tractor's front axle and the middle of its rear ones on the left,
    // in its frame.
    VnV3d frontWheel = {0.0f, 0.0f, 1.8f}, rearWheel = {0.85f, 0.0f, -2.45f};
    // How far the tractor's origin stands above the road: its model's
    // lowest point (a tyre's) lies that far below it, less the tyre's squash.
    float tractorLift = 0.0f;
    // Likewise of the trailer's origin.
    float trailerLift = 0.0f;
    // Two directional lights for the lit models (the driver): no ambient
    // light, which would brighten every lit model, the sky box too.
    VpLight *lights[2] = {};
    VnFrame *lightFrames[2] = {};
    float idleTime = 0.0f;
    int waveIndex = -1; // the driver's Wave animation, -1 without one
};
} // namespace viewer
