// The walking pedestrians of a level: six to a track of the level's
// Pedestrians folder, spread over it at sixths, the kinds 3 to 16 dealt in
// turn. A pedestrian walks its track, runs aside when the player's vehicle
// comes within reach, waits, walks back to where it left the track and goes
// on; it dies and comes back like every person.
#pragma once

#include <cstdint>

#include "objects/people/Person.h"

struct VpSpline;

class HOOKER : public PERSON
{
  public:
    ACTOR *runActor = nullptr;
    ACTOR *walkActor = nullptr;
    float leavePoint[3] = {};
    VpSpline *spline = nullptr;
    float splinePos = 0.0f; // in control points, 0 <= splinePos < pointCount
    float pointCount = 0.0f;
    int32_t running = 0, returning = 0;
    float runTime = 0.0f;
    float runDirection[3] = {};
    float waitTimer = 0.0f;

    explicit HOOKER(SCENE *owner);
    ~HOOKER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    void PostUpdate() override {}

    // The track of `splinePath`, the pedestrian `index` (0..5) of it, of the
    // kind (3..16) from `actorFolder`. 1 / 0.
    int32_t Create(const char *actorFolder, const char *splinePath, int32_t index, int32_t kind);
    // The shown actor, which the gun sight aims at.
    void ShowActor(ACTOR *actor) override;

  private:
    void DeleteActors();
    void SeeView();
    // One frame of the walk, the run, the wait and the way back: the new
    // position, the facing kept where it has none.
    void Move(float dt);
    void StartRun(OBJECT *vehicle);
    void StopRun(const float at[3]);
    float facing[3] = {0.0f, 0.0f, 1.0f};
};

// The pedestrians of every track "<folder>Pedestrians\*.spl". 1, or 0 when
// there is none.
int32_t CreatePedestrians(SCENE *scene, const char *objectsFolder);

// How far from the player's vehicle a walking pedestrian takes fright, how
// fast and long it runs, waits and walks back.
constexpr float kPedestrianFrightRadius = 8.0f, kPedestrianRunSpeed = 8.0f, kPedestrianRunSeconds = 2.0f,
                kPedestrianWaitSeconds = 3.0f, kPedestrianWalkRate = 0.4f, kPedestrianReturnSpeed = 1.0f;
