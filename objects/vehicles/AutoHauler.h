// The car carrier: a semi-trailer with two decks, side rails and a rear ramp
// that tilts, carrying six cars. Five of them are hauled cars that DropCar
// lets go one by one onto the road behind it; the sixth is only drawn in its
// model. It couples, steps and takes cargo damage as the trailer does, with
// its own hitch rule (no ground search: the height comes from HitchHeight),
// its own tipping rules, and the shared delayed blast that fires in its
// update when SharedBlastTimer runs out.
#pragma once

#include <cstdint>

#include "objects/vehicles/Trailer.h"

class HAULEDCAR;

constexpr int32_t kCarrierSlots = 6;
// Slots 0 to 4 carry a hauled car; slot 5 is part of the model.
constexpr int32_t kCarrierDroppable = 5;
// The ramp's tilt at its end, in degrees.
constexpr float kCarrierRampDegrees = 18.0f;

struct CarSlot
{
    VpAtomic *CollisionAtomic = nullptr; // its frame is the car's mount point
    VpAtomic *CarAtomic = nullptr;
    VpAtomic *TireAtomics[4] = {}; // front left, front right, back left, back right
    float Box[2][3] = {{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f},
                       {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}}; // maximum, minimum
    uint32_t Loaded = 0;
    float Dims[3] = {};
    HAULEDCAR *Car = nullptr; // null for slot 5
};

class AUTOHAULER : public TRAILER
{
  public:
    McdGeometryID UpperDeckBox = nullptr;
    MeMatrix4 UpperDeckTransform = {};
    McdGeometryID RailBoxA = nullptr;
    MeMatrix4 RailTransformA = {};
    McdGeometryID RailBoxB = nullptr;
    MeMatrix4 RailTransformB = {};
    // Made but not in the aggregate: only the debug view draws it.
    McdGeometryID RampBox = nullptr;
    MeMatrix4 RampTransform = {};
    CarSlot CarSlots[kCarrierSlots];
    VpAtomic *RampAtomic = nullptr;
    float RampAngle = 0.0f;
    // 1.0 when the ramp starts to tilt, counting down to 0.
    float RampTimer = 0.0f;

    explicit AUTOHAULER(SCENE *owner);
    ~AUTOHAULER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    int32_t PreRender(float dt) override;
    int32_t Create(const char *folder, const VnMatrix *matrix, int32_t ignored) override;
    int32_t CreateWheels(int32_t flag) override;
    int32_t BuildChassis() override;
    int32_t Hitch(SEMI *tractor, int32_t takeOrientation) override;

    // Lets the next loaded car go; 1 always (also when none is left).
    int32_t DropCar(float ignored);

    // The carrier's tipping and jackknifing rule: the cargo damage it adds
    // from a, u and r (as the trailer measures them) and whether it unhitches.
    static float TippingRule(float a, float u, float r, bool *unhitch);

    // The names of a slot's six atomics: collision, car, then the four tyres.
    static const char *const SlotAtomicNames[kCarrierSlots][6];

  private:
    int32_t LoadCarSlots();
    // The shared blast when its timer runs out this frame.
    void SharedBlast(float dt);
    void TiltRamp(float dt);
};
