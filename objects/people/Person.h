// What every person of a level shares: several actors (standing, dying and
// the moves of its class), exactly one shown at a time; the kind table that
// names their models; placement upright at a marker; the person as a gun
// target; being knocked down by the player's vehicle or shot, the voice,
// the blood and the counted hit; and hiding outside the view.
//
// The words the police car and the gun sight read: `shown` is the person's
// visible flag (the blood's switch and the target's value), `damaged` is set
// while it is being knocked down (its death plays) and `wrecked` while it
// lies dead.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "framework/base/PtrArray.h"

class ACTOR;
struct VpWorld;

// The kinds of person: 0 to 16.
constexpr int32_t kPersonKinds = 17;

// One row of the kind table. A hooker row names one model for every move
// and numbered animation files; a generic row the models "Idle", "Death",
// "Walk" and "Run" with their own files; the bums of kinds 0, 1 and 2 their
// own models of the People folder.
struct PersonModels
{
    const char *folder;                      // under the Models folder: "People", "Hookers", ...
    const char *idle, *idleAnim;             // standing
    const char *death, *deathAnim;           // dying
    const char *other, *otherAnim;           // the extra move; null when none
    const char *walk, *walkAnim;             // walking; null when none
    const char *run, *runAnim;               // running; null when none
    int32_t male;                            // selects the voice
};
// The models of a kind; 0 outside 0..16.
int32_t PersonKindModels(int32_t kind, PersonModels *out);
// "<Models folder>\<folder>\": the actor folder of a kind ("" outside).
void PersonActorFolder(int32_t kind, char *out, size_t size);

// The actors' cache slots.
constexpr int32_t kPersonIdleSlot = 0, kPersonDeathSlot = 1, kPersonOtherSlot = 2, kPersonWalkSlot = 2,
                  kPersonRunSlot = 3, kPersonMoneySlot = 4;
constexpr float kPersonMass = 82.0f;
// A dead person lies this long before it may come back.
constexpr float kPersonRespawnSeconds = 30.0f;
// The dying actor plays this much faster than its file.
constexpr float kPersonDeathSpeed = 1.5f;

class PERSON : public OBJECT
{
  public:
    ACTOR *currentActor = nullptr;
    ACTOR *idleActor = nullptr;
    ACTOR *deathActor = nullptr;
    VnMatrix spawnMatrix;
    // The frame's matrix at the start of the frame.
    VnMatrix matrix;
    float boundsMax[3] = {}, boundsMin[3] = {};
    int32_t male = 1;
    float respawnTimer = 0.0f;

    explicit PERSON(SCENE *owner);
    int32_t Animate(float) override { return 1; }
    int32_t PreRender(float) override { return 1; }
    void OnHit(float, OBJECT *) override {}

    // Makes the actor the shown one at the person's place: the shown one
    // hidden, out of the world and still, the new one shown, in and
    // animating, the object's clump and frame its own. Nothing when it is
    // shown already; refused (one line) for an actor without a clump.
    virtual void ShowActor(ACTOR *actor);
    // An actor shown, in the world and animating, or hidden, out of it and still.
    static void PutInWorld(ACTOR *actor, bool on);
    // Its animation has reached its end (holds its last or first frame).
    // An actor that cannot play (none, no clump, no animation) is at its end.
    static bool AtEnd(const ACTOR *actor);

  protected:
    // One actor of the folder: the cached model, a clone of it, the
    // animation in its slot, looping or played once. A failure logs
    // "Could not allocate Actor", "Could not Create Actor" or
    // "Could not add <what>" with the model; the actor without an
    // animation is still given back, one without a clump is not.
    ACTOR *BuildActor(const char *actorFolder, const char *model, const char *anim, int32_t slot, bool loop,
                      const char *what);
    // The actor shown as the person's look (the standing one unless said):
    // in the world and animating, clump, frame and mass. 0 after "No Clump".
    int32_t TakeStandingLook() { return TakeLook(idleActor); }
    int32_t TakeLook(ACTOR *actor);
    // The target filled (its value the shown flag) and put on the gun
    // sight's person list; then TakeBounds.
    void EnterTarget(VpClump *id, VpClump *alt, VpClump *report);
    // The box over the shown clump in its own space, the dimensions, and
    // the created, shown and active flags set ("Prepping Object").
    void TakeBounds();
    // The marker's file as a clump, its name and path kept in `name` and
    // `folder` first; "Creating <what>" and the textures' image path. Null
    // (nothing logged) when the path is null or the marker cannot be read.
    VpClump *OpenMarker(const char *nameText, const char *markerPath, const char *what);
    // Upright at the marker's heading 1.0 below it; the marker destroyed,
    // spawnMatrix and matrix taken, the update list joined, "<what>
    // Created". 1.
    int32_t StandAtMarker(VpClump *marker, const char *what);
    // The frame's matrix replaced by an upright turn of the heading of
    // `from` about the vertical, at `position`; the frame updated.
    void PlaceUpright(const VnMatrix &from, const float position[3]);
    // The same facing along `facing` (its horizontal part); false, nothing
    // changed, when it has none.
    bool FaceUpright(const float facing[3], const float position[3]);
    // The person's box and the player's vehicle's, each turned by its own
    // frame, overlap.
    bool TouchesPlayer(const OBJECT *vehicle) const;
    // The death's voice at the person's frame; the hit counted; the blood
    // spray of `life` seconds on `at` (the person's frame when null).
    void PlayVoice(int32_t isMale);
    static void CountHit(int32_t rewardHits);
    void AddBlood(float life, VnFrame *at = nullptr);
    // The frame's shared steps of dying. The wait of the dead: true while
    // the timer runs (counted down, never below 0).
    bool WaitToComeBack(float dt);
    // Knocked down or shot: the dying actor shown and played once, the hit
    // counted (`rewardHits` on the reward counter); a person already dying
    // is not counted again.
    void Fall(int32_t rewardHits);
    // A shot seen: the fall, the voice at once, no blood.
    void TakeShot(int32_t isMale);
    // While dying: a knock-down's voice and `bloodLife` seconds of blood on
    // `bloodAt` on the frame after the impact; the dying actor advanced at
    // 1.5 times. With `lies`, a death at its end turns dead for 30 s.
    void Die(float dt, int32_t isMale, float bloodLife, VnFrame *bloodAt, bool lies);
    // Up again: flags, timers and the target's hit cleared, the dying
    // animation back at its start, the standing actor shown.
    void ComeBack();
    // The shown actor's clump into the world and animating, or out of it.
    void ShowCurrent(bool on);
    // Every actor given freed, the object's clump and frame forgotten first;
    // the effects and the target let go of the person before.
    void ReleaseActors(ACTOR **const *actors, int32_t count);
};

// The ground below a point: a vertical line from `above` over to `below`
// under it against the scene's trap world (its world when it has none); the
// nearest point found, else the line's lower end. The height.
float PersonGroundHeight(SCENE *scene, const float position[3], float above, float below, float best);
// A line from `from` to `to` meets a triangle of the world nearer than its
// length (squared): the run is blocked.
bool PersonLineBlocked(VpWorld *world, const float from[3], const float to[3]);

// Puts a person at the end of its family list: its place, -1 when the list
// cannot grow.
template <class T> int32_t JoinFamily(PtrArray<T *> &family, T *person) { return family.Add(person) - 1; }
// Takes a person out of its family list; the ones behind it move up a place.
template <class T> void LeaveFamily(PtrArray<T *> &family, T *person)
{
    for (int32_t i = 0; i < family.count; ++i)
        if (family.data[i] == person)
        {
            family.RemoveAt(i);
            for (int32_t j = i; j < family.count; ++j)
                family.data[j]->listIndex = j;
            return;
        }
}

// Every match of "<folder><filePattern>" in the listing's order, each as
// "<folder><match>"; "<loader>:Could not find any Models at <pattern>" and 0
// when there is none (no line with a null loader), else 1.
int32_t ForEachPersonFile(const char *folder, const char *filePattern, const char *loader,
                          void (*each)(const char *path, void *user), void *user);
