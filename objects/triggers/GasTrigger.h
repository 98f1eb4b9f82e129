// A fuel stop: the shared "GasStop" model (atomic 0 a canopy never drawn,
// atomic 1 the pad) at the placement of a level's "Objects\Gas\" file. Any
// of the player's first four wheels on the pad gives the gas-station camera
// and a ding; a front wheel on it offers fuel (EnterGasStation) until the
// mode takes the truck in; rolling off tells the mode once.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

struct VpAtomic;

constexpr int32_t kGasStationCamera = 15;

class GASTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectGasTrigger;
    int32_t index = -1;
    // Some wheel touched the pad at the last test: the station camera is on.
    uint32_t inZone = 0;
    VpAtomic *hiddenAtomic = nullptr;
    VpAtomic *zoneAtomic = nullptr;
    // EnterGasStation called and LeaveGasStation not yet.
    uint32_t announced = 0;

    explicit GASTRIGGER(SCENE *scene);
    ~GASTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;

    static TriggerStore<GASTRIGGER> &Store();
};

// The drive camera a trigger's camera returns to: the reverse views 6..9
// become the forward views 11..14; others stay.
int32_t ForwardDriveCamera(int32_t camera);

// Every "<level folder>Objects\Gas\*.dff", into an emptied store. 1.
int32_t CreateGASTRIGGERs(SCENE *scene, const char *levelFolder);
