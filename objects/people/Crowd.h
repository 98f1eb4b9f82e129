// Scenery made of people: a whole group animated as one clump at a marker of
// the level's Crowds folder: spectators on the ground, spectators on
// balconies, or the street band, whose music starts each time it comes back
// into view. A crowd is drawn and animated only while in view and resumes
// where it stopped; it has no death, no gun target, no reaction to the truck.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "objects/people/Person.h"

// The kinds: the ground spectators, the balcony spectators, and (any other
// value) the band.
enum CrowdKind : int32_t
{
    kCrowdGround = 0,
    kCrowdBalcony = 1,
    kCrowdBand = 2,
};
// The model (and "<model>.anm") of a kind.
const char *CrowdModel(int32_t kind);

class CROWD : public PERSON
{
  public:
    ACTOR *actor = nullptr;
    int32_t listIndex = -1;

    explicit CROWD(SCENE *owner);
    ~CROWD() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    void PostUpdate() override {}

    // The kind's model of "<Models>\Crowds\", looping, upright 1.0 below the
    // marker. 1, or 0 (the marker freed on every path).
    int32_t Create(const char *markerPath, int32_t kind);
    // Its cached model is the band's.
    bool IsBand() const;

    static PtrArray<CROWD *> &Family();

  private:
    void DeleteActor();
};

// The crowds of "<folder>Crowds\": GrndPeep*.dff (ground), BalcPeep*.dff
// (balcony), BandPeep*.dff (band), in that order; a pattern without files is
// passed over silently. The family list is emptied first. 1.
int32_t CreateCROWDs(SCENE *scene, const char *objectsFolder);
