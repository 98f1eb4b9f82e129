// Actors: animated characters and props. A clump loaded from an actor
// folder (by default its "actor.dff"), the node hierarchy found on its
// frames, an optional idle animation and a list of further animations (".anm"
// files of the same folder), played one at a time: once, looping, holding the
// first or last frame, backwards, or queued to take over at the next wrap.
// An actor can be made shootable through its person-target record. Also the
// hierarchy helpers the scene, the modes and the objects use on animated
// clumps that are not actors.
#pragma once

#include <cstdint>

#include "framework/CamFunctions.h"
#include "framework/base/PtrArray.h"

class SCENE;
class ACTOR;
struct VpClump;
struct VpHAnimHierarchy;
struct VtAnimAnimation;

constexpr int32_t kActorPathSize = 1024;
// currentIndex / queuedIndex values.
constexpr int32_t kActorIdle = -1;
constexpr int32_t kActorNone = -2;

class ACTOR
{
  public:
    int32_t visible = 0;
    int32_t manualStart = 0;
    int32_t appearDone = 0;
    int32_t appearing = 0;
    float appearTime = 0.0f;
    char folder[kActorPathSize] = {};
    char fileName[kActorPathSize] = {};
    SCENE *owner = nullptr;
    VpClump *clump = nullptr;
    VpHAnimHierarchy *hierarchy = nullptr;
    VtAnimAnimation *currentAnim = nullptr;
    VtAnimAnimation *idleAnim = nullptr;
    int32_t currentIndex = kActorNone;
    PtrArray<VtAnimAnimation *> anims;
    int32_t inWorld = 0;
    int32_t animating = 0;
    int32_t idlePlaying = 0;
    int32_t holdLast = 0;
    int32_t holdFirst = 0;
    int32_t playOnce = 0;
    int32_t loop = 0;
    int32_t clumpNotOwned = 0;
    int32_t animsShared = 0;
    int32_t queuedIndex = kActorNone;
    int32_t switchPending = 0;
    int32_t reverse = 0;
    int32_t noHierarchy = 0;
    // The shooting missions': set by the gun sight, cleared by Update, which
    // after a second plays animation 0 once and raises deathPending for the
    // owner; deathBySwap is the owner's (a death model swapped in).
    int32_t hit = 0;
    float hitTime = 0.0f;
    int32_t hitRunning = 0;
    int32_t deathPending = 0;
    int32_t deathBySwap = 0;
    // The actor's person-target record: its clump, no second clump, no
    // clump of its own to report, `hit` raised on a shot, the actor handed on.
    GunTarget target;

    explicit ACTOR(SCENE *scene);
    ~ACTOR();
    ACTOR(const ACTOR &) = delete;
    ACTOR &operator=(const ACTOR &) = delete;

    int32_t Create(const char *folder, const char *file, int32_t noHierarchy);
    int32_t CreateFromClump(const char *folder, VpClump *clump);
    int32_t CreateFromClone(const char *folder, VpClump *clump);
    int32_t Destroy();
    int32_t LoadAnim(const char *file);
    int32_t AddAnim(VtAnimAnimation *animation);
    int32_t LoadIdleAnim(const char *file);
    int32_t PlayAnim(int32_t index);
    int32_t PlayIdleAnim();
    int32_t SetAnimTime(float fraction);
    int32_t RestartAnim();
    int32_t Update(float dt);
    int32_t SetAnimating(int32_t on);
    int32_t SetMatrix(const float matrix[16]);
    int32_t Hide();
    int32_t Show();
    int32_t AddToWorld();
    int32_t RemoveFromWorld();
    int32_t SetLoop(int32_t on);
    int32_t PlayOnce();
    int32_t HoldFirstFrame();
    int32_t QueueAnim(int32_t index);
    int32_t ClearQueuedAnim();

    // The wrap of the current animation (the interpolator's loop callback).
    void OnWrap();

  private:
    int32_t SetNames(const char *folder, const char *file);
    void Prepare(int32_t noHierarchy);
    int32_t ReadAnim(const char *file, VtAnimAnimation **out);
    void Pose();
    void SetTime(float time);
    int32_t SetShown(int32_t on);
};

// The hierarchy of the clump's root frame, else the first found depth-first
// below it; skinned atomics are bound to it and it updates its frames'
// matrices. Null when the clump has none.
VpHAnimHierarchy *SetupClumpHierarchy(VpClump *clump);
// Starts the animation on the hierarchy from time 0; with `doneFlag`, the flag
// is set to 1 at every wrap. 0 when the animation does not fit.
int32_t StartHierarchyAnim(VpHAnimHierarchy *hierarchy, VtAnimAnimation *animation, int32_t *doneFlag);
// Advances by dt x speed (backwards for a negative product) unless doneFlag
// is set.
int32_t AdvanceHierarchyAnim(VpHAnimHierarchy *hierarchy, float dt, float speed, int32_t *doneFlag);
