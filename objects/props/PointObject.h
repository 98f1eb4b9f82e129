// A loose prop of a level (a hydrant, a cone, a bin, a hot-dog stand): set
// upright on the ground at its placement with a box body that sleeps until
// the prop comes into view, is knocked about by the vehicles while seen and
// goes home upright and at rest when it leaves the view.
#pragma once

#include <cstdint>

#include "framework/Object.h"

constexpr float kPointDefaultMass = 5.0f;
// Above this the mass is scaled by the scene's mass scale.
constexpr float kPointScaledMass = 10.0f;
// The ground is looked for from 0.5 above the placement down 10.0.
constexpr float kPointGroundAbove = 0.5f;
constexpr float kPointDampingPerSpeed = 0.0025f;

class POINTOBJECT : public OBJECT
{
  public:
    explicit POINTOBJECT(SCENE *scene);
    ~POINTOBJECT() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // The placement's path, the model's name ("hydrant") and its folder. 1 / 0.
    int32_t CreatePhysical(const char *path, const char *modelName, const char *placementFolder);
    int32_t Update(float dt) override;
    void OnHit(float amount, OBJECT *other) override;
    void PostUpdate() override;
    // A replay's object record: the record's name is the placement's path
    // (below the level folder), its folder the cached model's name. With
    // `alreadyLoaded` 0 the prop is made anew as a clone of that model at the
    // placement (no body: a replay moves it); then it takes the record's
    // matrix. 1 / 0.
    int32_t LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded) override;
    // One replay frame: the prop comes into or leaves the view as in Update,
    // then its frame takes the recorded matrix (or moves toward it by t).
    // The bytes read (kReplayFrameSize when whole).
    int32_t ReplayPlay(FILE *file, uint32_t frameNumber, int32_t interpolate, float t) override;

  private:
    using OBJECT::CreatePhysical;
    // Steps 2 of the update: the prop comes into or leaves the view.
    void WatchView();
    void GoHome();
    // Velocities, forces and pose of the body back at the start matrix.
    void RestBodyAtStart();
    bool IsHydrant() const;
    float halfHeight = 0.0f;
};

// Every "<objects folder>Points\*.dff". 1.
int32_t CreatePointObjects(SCENE *scene, const char *objectsFolder);
// Every "<level folder>Objects\HotDog\Stand\*.dff". 1.
int32_t CreateHotDogStands(SCENE *scene, const char *levelFolder);
