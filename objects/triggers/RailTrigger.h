// A railway-crossing stopper, also the goal zone of the long haul and the
// obstacle course: "<level>Objects\Rails\Stopper<i>.dff", either a stopper
// model of its own (animated by a "Stopper<i>.anm" beside it, else a plain
// clump) or a placement of the shared animated "Stopper" model. While on,
// it reports OnTrigger(dt, wheels, touch, index) on every frame in which
// four wheels of the player's vehicle stand in its box (wheels) or the
// rig's box meets one of the barrier's parts (touch); in stop mode the
// wheels flag is the trailer's latched stop; a car reports (dt, 1, 0, index)
// while its box meets the trigger's.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/triggers/TriggerBase.h"

class ACTOR;
class WHEEL;

// 1 when on each axis the point lies between the two corners' values,
// bounds included, the corners in either order.
int32_t PointInBox(const float a[3], const float b[3], const float point[3]);

class RAILTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectRailTrigger;
    // The barrier's parts: with fewer than 3 atomics A is atomic 1 and B
    // atomic 0; with 3 or more A is atomic 3 (none with exactly 3), B atomic
    // 2 and C atomic 0. An absent part has no box and is not tested.
    VpAtomic *partA = nullptr;
    VpAtomic *partB = nullptr;
    VpAtomic *partC = nullptr;
    ACTOR *actor = nullptr;
    // World boxes of the parts: max corner then min corner.
    float partCBox[6] = {};
    float partABox[6] = {};
    float partBBox[6] = {};
    int32_t index = -1;
    // Stop mode: the trailer has stood on the trigger with the rig at rest;
    // cleared by SetActive.
    uint32_t stopped = 0;
    // Set by the modes: the trailer-drop test replaces the wheels test.
    uint32_t stopMode = 0;
    // 0: the wheels tested with PointInBox; else with the engine's box test.
    uint32_t wheelTestKind = 0;

    explicit RAILTRIGGER(SCENE *scene);
    ~RAILTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::Create;
    // "<folder><name>.dff": the placement (placement 1) or the model itself
    // (placement 0). 1 / 0.
    int32_t Create(const char *folder, const char *name, int32_t placement, uint32_t wheelTest);
    int32_t Update(float dt) override;
    void SetActive(int32_t on);

    static TriggerStore<RAILTRIGGER> &Store();

  private:
    int32_t CreateOwnModel(const char *folder, const char *name);
    int32_t CreatePlaced(const char *folder, const char *name);
    // The rig's box (and the hitched trailer's) against the part boxes.
    int32_t PartsTouched(OBJECT *player) const;
    int32_t WheelInBox(const WHEEL *wheel, bool engineTest) const;
};

// "Stopper<i>" of "<level>Objects\Rails\" for i = 0, 1, ... until the second
// failure in a row, into an emptied store; the flags go to every Create. 1.
int32_t CreateRailTriggers(SCENE *scene, const char *levelFolder, int32_t placement, uint32_t wheelTest);
