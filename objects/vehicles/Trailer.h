// The semi-trailer the tractor unit hauls: a chassis of a box and the
// landing legs on up to six wheels, loaded from a trailer folder
// ("Trailer.dff", "Trailer.dat"), with a hitch point, the cargo atomics the
// game modes hide as cargo is delivered, the special trailers' extra model
// and door actor, and the cargo damage the modes pay by. The coupling is the
// tractor's own configurable joint: the trailer configures, enables and
// disables it, and records the pairing in both objects.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/physics/physkit.h"

class ACTOR;
class SEMI;
class WHEEL;
struct McdContact;
struct McdModelPair;
struct VpAtomic;
struct VpClump;
struct VpWorld;
struct VnFrame;
struct VnMatrix;
struct VnRGBA;

constexpr int32_t kTrailerCargoSlots = 22;
constexpr int32_t kTrailerWheels = 6;
// The hitch point answers within this distance of the tractor's.
constexpr float kTrailerHitchReach = 2.0f;

class TRAILER : public OBJECT
{
  public:
    VpAtomic *CargoAtomics[kTrailerCargoSlots] = {};
    uint32_t CargoVisible[kTrailerCargoSlots] = {};
    uint32_t NoCargoDamage = 0;
    int32_t WheelCount = 4;
    float HalfHeight = 2.0f;
    ACTOR *Actor = nullptr;
    LampRecord Coronas;
    // The lamp record's reverse and brake words.
    int32_t &Reversing = Coronas.reverse;
    int32_t &Braking = Coronas.brake;
    McdGeometryID ChassisBox = nullptr;
    McdGeometryID StandBox = nullptr;
    MeMatrix4 ChassisBoxTransform = {};
    MeMatrix4 StandTransform = {};
    WHEEL *Wheels[kTrailerWheels] = {};
    VpAtomic *MainBodyAtomic = nullptr;
    SEMI *Tractor = nullptr;
    uint32_t Hitched = 0;
    VpAtomic *HitchAtomic = nullptr;
    VnFrame *HitchFrame = nullptr;
    float HitchOffset = 0.0f;
    float HitchHeight = 0.0f;
    float HitchTimer = 0.0f;
    char DataFile[1024] = {};
    float WheelMass = 4.0f;
    float WheelSoftness = 0.0001f;
    float HalfTrack = 0.5f;
    float Wheelbase = 0.5f;
    // damping, limit softness, upper limit, lower limit (positive), rest offset
    float SuspensionA[5] = {1500.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    float SuspensionB[5] = {1500.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    float StiffnessA = 2800.0f, StiffnessB = 2800.0f;
    float CargoDamage = 0.0f;
    uint32_t CargoDamagedThisFrame = 0;
    uint32_t DebugDraw = 0;
    uint32_t HitThisFrame = 0;
    VpClump *ExtraClump = nullptr;

    explicit TRAILER(SCENE *owner);
    ~TRAILER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    int32_t PreRender(float dt) override;

    virtual int32_t Create(const char *trailerFolder, const VnMatrix *matrix, int32_t ignored);
    virtual int32_t CreateWheels(int32_t flag);
    virtual int32_t BuildChassis();
    virtual int32_t Hitch(SEMI *tractor, int32_t takeOrientation);
    virtual int32_t Unhitch();
    virtual void Hide();
    virtual void Show();
    virtual void ResetMotion(int32_t ignored);
    virtual int32_t ResetAt(int32_t ignored, int32_t ignored2, const VnMatrix *matrix);
    virtual void AddCargoDamage(const float position[3], const float force[3]);

    // 1 when the hitch point lies within 2.0 of the point.
    int32_t IsNearHitch(const float point[3]) const;
    // The hitch point: the frame's position moved HitchOffset along its at-vector.
    void HitchPoint(float out[3]) const;

    // The three per-contact callbacks the chassis builder registers.
    static int ObjectContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int GroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int WheelContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);

    // The hinge motor's brake force this tick for a hitched trailer.
    float HitchedBrakeForce() const;
    // The cargo damage the frame's tipping and jackknifing rule adds, from
    // a = T.at.S.at, u = T.up.S.up and r = T.right.Y.right.
    static float TippingDamage(float a, float u, float r);
    // The rules behind it, first that applies: a < 0.1 100 (severe), u < 0.1
    // `onItsSide`, r < 0.65 100 (severe), u < 0.5 (1 - |u|) x `perUnit`,
    // r < 0.85 (1 - |r|) x `perUnit`, else 0.
    static float TippingRules(float a, float u, float r, float onItsSide, float perUnit, bool *severe);
    // The last component of a folder path ("...\Beer" or ".../Beer/" -> "Beer").
    static void FolderLeaf(const char *folder, char *out, int32_t size);

  protected:
    // "ERROR::<ErrorTag>:<text>", the text as data; returns 0.
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    const char *ErrorTag = "TRAILER";
    // Puts wheel i's suspension on its joint.
    void SetWheelSuspension(int32_t i);
    // The name tests of the special trailers look at the folder's leaf.
    bool LeafContains(const char *text) const;
    // The height of the ground under the point (the landscape's world), or
    // 10.0 below it when nothing is hit.
    float GroundHeight(const float at[3]) const;
    // The world the physics landscape was built from (the trap world when
    // the level has one): ground lines and surface probes test it.
    VpWorld *LandscapeWorld() const;
    // box and dims from the bounds of one atomic, or of all when null; 0
    // when they have no vertices.
    int32_t TakeBounds(VpAtomic *only);

    // Create's first steps: the placement matrix (identity when null), the
    // hitch timer, names, folder, data file path and flags; 0 without a world.
    int32_t TakePlacement(const char *trailerFolder, const VnMatrix *matrix);
    // MainBodyAtomic, HitchAtomic and HitchFrame from the model's names.
    void FindBodyAndHitch();
    // The first `count` wheels of the trailers' names, made in order until
    // one fails; how many were made (WheelCount).
    int32_t MakeWheels(int32_t count, int32_t flag);
    // The chassis builder's measures: the model's and the main body's bounds
    // logged, dims from the main body (x times `widthScale`, y from [Chassis]
    // "DimsY"), the stand's height from [Stand] "Y"; 0 without physics or
    // a main body with extent.
    int32_t MeasureChassis(float widthScale, float *standHeight);
    // The chassis model over `geometry` with the trailer material, in the
    // space, and the body of `mass` placed at the placement matrix at rest.
    int32_t FinishChassisBody();
    // The wheel values (both axles' damping and stiffness, the wheel mass)
    // and every wheel's body, material (its ground friction model) and joint.
    int32_t RigWheels(float damping, float stiffness, float wheelMass, int32_t frictionModel);
    // The physics tick: the brake on the wheels (their fast-spin axis set
    // when asked and hitched) and the coupling's axes.
    int32_t StepRig(bool fastSpinAxis);
    // Hitching; without `groundSearch` the height comes from HitchHeight
    // over the tractor's hitch instead of the ground under the trailer.
    int32_t Couple(SEMI *tractor, int32_t takeOrientation, bool groundSearch);
    // The stand's index in the chassis aggregate, -1 while it is out.
    int32_t StandElement() const;
    // A hitched frame's lamps and hitch timer, and the tipping measures a,
    // u and r; false when not hitched.
    bool HitchedFrame(float dt, float *a, float *u, float *r);
    // The frames follow the bodies.
    void FramesFromBodies();
    // The debug view's wire box of an aggregate element at its relative
    // place on the matrix, and the wheels' spheres.
    static void DrawAggregateBox(const VnMatrix *m, const MeMatrix4 rel, const float size[3], const VnRGBA &c);
    void DrawWheelSpheres() const;
    void DestroyWheels();
    void DestroyChassis();

  private:
    // Every wheel at rest in its place: p + rest turned by R, orientation q.
    void SeatWheels(const float p[3], const VnMatrix *R, const MeVector4 q);
    void SetGroundPairParams(float friction, float slip);
    char Leaf[256] = {};
};

// The heading quaternion (w, x, y, z) of h degrees about the world up axis,
// with the program's degree factor.
void HeadingQuaternion(float degrees, MeVector4 out);
