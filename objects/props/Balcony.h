// The balcony people: a balcony full of people over a street, left, centre
// or right on a building front, in design A or B. It stands as a still
// model until the player's truck drives into the space under it; then it
// falls: the still model goes, the shared fall animation of its kind plays
// at its place at 1.5 times with a burst of debris and a crash, and the
// wreck stays for the rest of the level. Each kind (side and design) has one
// fall actor, shared: a second balcony of the kind falling cuts the first
// one's fall short to its wreck.
#pragma once

#include <cstdint>

#include "framework/Object.h"

class ACTOR;

enum BalconySide : int32_t
{
    kBalconyLeft = 0,
    kBalconyCentre = 1,
    kBalconyRight = 2,
};
enum BalconySet : int32_t
{
    kBalconyDesignA = 0,
    kBalconyDesignB = 1,
};
constexpr int32_t kBalconySides = 3, kBalconySets = 2;
constexpr float kBalconyMass = 5.0f;
// The fall plays this much faster than its file; the truck's first touch
// hits this hard.
constexpr float kBalconyFallSpeed = 1.5f, kBalconyTouch = 100.0f;

// "LBalcA", "CBalcB", ...: the stem of a kind's models; null outside.
const char *BalconyStem(int32_t side, int32_t set);

class BALCONY : public OBJECT
{
  public:
    VpClump *endClump = nullptr, *startClump = nullptr; // the balcony's own copies
    int32_t set = 0, side = 0;
    int32_t falling = 0;
    ACTOR *fallActor = nullptr; // shared by the kind
    VnMatrix fallMatrix;
    VnMatrix spawnMatrix;
    // The hit box's two corners in world space (not ordered per axis).
    float boundsMin[3] = {}, boundsMax[3] = {};

    explicit BALCONY(SCENE *owner);
    ~BALCONY() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // Its copies and its current clump let go of; the shared actor is
    // never its to destroy.
    int32_t Destroy() override;
    int32_t Update(float dt) override;
    int32_t Animate(float) override { return 1; }
    // hitCount grows by the amount (truncated); at 100 the balcony falls
    // (counted once as a hit-and-wreck).
    void OnHit(float amount, OBJECT *other) override;
    void PostUpdate() override {}

    // The marker of `markerPath` gives the placement; the models of the
    // side and design. 1, or 0 (nothing kept).
    int32_t Create(const char *markerPath, int32_t side, int32_t set);

  private:
    // The wreck shown at the placement, the fall over.
    void ShowWreck();
    // Puts the current clump into the scene's world or takes it out.
    void PutClump(bool in);
    void ReleaseClumps();
};

// The hit box of a placement (right R, up U, at F, position P) by side.
void BalconyHitBox(int32_t side, const VnMatrix &place, float boundsMin[3], float boundsMax[3]);
// Where the fall actor is put: h + 180 degrees about the vertical, then -90
// about x before it, at the placement's position.
void BalconyFallMatrix(const VnMatrix &place, VnMatrix *out);

// The shared fall actor of a kind and the balcony that last started it.
ACTOR *BalconyFallActor(int32_t side, int32_t set);
BALCONY *BalconyFallOwner(int32_t side, int32_t set);

// The level's balconies: the fall actors of design A, the markers
// "<folder>Balcony\RBalcA*.dff", "LBalcA*", "CBalcA*", the actors of design
// B, "RBalcB*", "LBalcB*", "CBalcB*", then the same six in "Balcony2\". The
// first pattern without a file ends the loading. 1.
int32_t CreateBalconies(SCENE *scene, const char *objectsFolder);
// Deletes the six fall actors (after the objects that showed them).
void DestroyBalconyActors();
