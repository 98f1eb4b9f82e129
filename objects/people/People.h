// The standing people of a level and of the job and mission packs: a person
// at each marker model of a folder, standing (the bums of kinds 0 and 2 now
// and then play their extra move), knocked down by the player's vehicle or
// shot, lying 30 s and back on its feet only unseen.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "objects/people/Person.h"

class PEOPLE : public PERSON
{
  public:
    ACTOR *otherActor = nullptr; // the extra move (kinds 0 and 2), else null
    float otherTimer = 0.0f;
    int32_t kind = 0;
    int32_t listIndex = -1;

    explicit PEOPLE(SCENE *owner);
    ~PEOPLE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    void PostUpdate() override {}

    // The actors of the kind from `actorFolder`, stood upright 1.0 below the
    // marker model of `markerPath`. 1, or 0 (the marker freed on every path).
    int32_t Create(const char *actorFolder, const char *markerPath, int32_t kind);

    // The family, in creation order.
    static PtrArray<PEOPLE *> &Family();

  private:
    void DeleteActors();
    void SeeView();
};

// The level's standing people: one of each kind in turn (0 to 16) at every
// marker of "<folder>Pedestrians\". The family list is emptied first. 1, or
// 0 when there is no marker.
int32_t CreatePEOPLEs(SCENE *scene, const char *objectsFolder);
// The packs, each from "<level folder>Objects\..." (the list kept):
// hot-dog customers (kinds 8 and 4 in turn), the parade's spectators (every
// kind but the cop), a robbery's passers-by (every kind), the lesson's
// hookers and the payback's cops.
int32_t CreateHotDogPEOPLEs(SCENE *scene, const char *levelFolder);
int32_t CreateMGPackPEOPLEs(SCENE *scene, const char *levelFolder);
int32_t CreateDCPackPEOPLEs(SCENE *scene, const char *levelFolder);
int32_t CreateKillerHookerPEOPLEs(SCENE *scene, const char *levelFolder);
int32_t CreateKillerPEOPLEs(SCENE *scene, const char *levelFolder);

// The kind after `kind` when one was made, for the loaders' sequences.
int32_t NextPeopleKind(int32_t kind);        // 0..16, round
int32_t NextMGPackKind(int32_t kind);        // 0, 2..16, round
int32_t NextHotDogKind(int32_t kind);        // 8, 4, 8, ...
int32_t NextKillerHookerKind(int32_t kind);  // 11, 13, 16, 3, 5, 6, 11, ...
