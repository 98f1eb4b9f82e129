// The mission vehicles a driver sits on: the forklift, with rear-wheel
// steering, a fork that moves between three heights, a seated driver who
// leans with the steering and an actor carried on the fork; and (Motorcycle.h)
// the motorcycle built on the same design. MINIVEHICLE holds what the two
// share: the two-box chassis, the start placement, the low-detail clump,
// the sounds, the chassis and tyre contact rules, the placing anew and the
// per-frame bookkeeping. It has no class record of its own: the forklift's
// and the motorcycle's records name VEHICLE as their parent.
#pragma once

#include <cstdint>

#include "objects/vehicles/Car.h"
#include "objects/vehicles/Vehicle.h"

class ACTOR;
struct VpAtomic;
struct VpClump;

// The effect of a surface kind under a grounded wheel at a particle tick.
enum class SprayCall : int32_t
{
    None,
    Emit2,
    Emit3,
    Splash
};
struct SurfaceEffect
{
    SprayCall call;
    int32_t particleKind; // of Emit2 and Emit3
    bool smoke;           // kind 0: tyre smoke from a skidding wheel
};
// What a wheel on surface kind 0 to 6 emits; kinds outside give kind 0's.
SurfaceEffect SurfaceEffectOf(int32_t kind);
// The skid sound (slot of the car's sound table) by the count of grounded
// wheels on kinds 1, 2 and 3: sand (2) before dirt (1) before gravel (3).
int32_t SkidSoundFor(const int32_t counted[4]);
// The rolling sound where no skid plays; -1 for none.
int32_t RollSoundFor(const int32_t counted[4]);

class MINIVEHICLE : public VEHICLE
{
  public:
    ACTOR *DriverActor = nullptr;
    McdGeometryID RoofBox = nullptr, ChassisBox = nullptr;
    float CentreOfMass[3] = {};
    MeMatrix4 RoofOffset = {}, ChassisOffset = {};
    float ChassisDims[3] = {}, RoofDims[3] = {};
    // The debug view's push point (the forklift's stabiliser writes it).
    float PushPoint[3] = {};
    VpClump *LodClump = nullptr;
    uint32_t HasLod = 0, LodShown = 0;
    uint32_t IsPlayerCar = 0;
    uint32_t WheelsLocked = 0;
    // The start transform CreateVehicle found (ResetAt(-1) returns to it).
    VnMatrix StartMatrix;
    Sound *SkidSound = nullptr;
    Sound *RollSound = nullptr;
    // The steered wheels' commanded angle: the kit's lock holds an angle,
    // and a wheel without trail that the ground turns would drag a lock
    // stepped from its present reading.
    float SteerLock = 0.0f;

    ~MINIVEHICLE() override;

    int32_t Destroy() override;
    int32_t Step(float dt) override;
    int32_t PreRender(float dt) override;
    int32_t ResetAt(int32_t trackPoint, int32_t ignored, const VnMatrix *transform) override;
    void StopForward() override { DoStopForward(); }
    void BrakeRamp(float) override { DoBrakeRamp(); }
    void ReleaseBrake() override { DoReleaseBrake(); }
    void FullBrake() override { DoFullBrake(); }
    void ReleaseBrake2() override { DoReleaseBrake(); }
    void StopSteerKey() override { DoStopSteerKey(); }
    void UseBoost() override;
    void GearDown() override {}
    void GearUp() override {}
    void Hide() override;
    void Show() override;

    virtual int32_t DriveStep(float dt) = 0;
    // Upright at its heading, at rest: where it is (-1; on the nearest
    // track point when more than 100 above it) or at the track point.
    virtual void PlaceAtTrackPoint(int32_t index);

    // The position PlaceAtTrackPoint(-1) uses: the body's, or the track
    // point's when the body lies more than 100 above it.
    static void UprightPosition(const float body[3], const float track[3], float out[3]);
    // The speed factor of the steering limit, never below 0.01.
    static float SteerFactor(float mph);
    // The digital steering step from `angle` toward the limit.
    static float DigitalSteerStep(float angle, float limit, float steerSpeed, float digital, float dt);
    // Whether a chassis or wheel contact this far apart is kept.
    static bool KeptSeparation(float separation) { return separation <= 0.01f; }
    // The hit sound of an impact strength (slot of the car's table), -1 at 15 or less.
    static int32_t HitSound(float impact);

    // The chassis contacts every body of the car material meets.
    static int ChassisVehicleContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int ChassisObjectContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);

  protected:
    MINIVEHICLE(SCENE *owner, int32_t code, const char *tag);
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The owner scene, the track, the start placement from the clump `start`
    // (else "Start0.dff" of the level) lifted `lift` above the ground, and
    // the model; 1, or 0 after the line of what failed.
    int32_t BeginCreate(const char *levelFolder, const char *folderName, int32_t isPlayer, const char *start,
                        float lift);
    // The driver actor of the clump with its idle animation and the others
    // in order; `texts` the failure texts of each.
    int32_t MakeDriver(const char *idle, const char *const *anims, int32_t count, const char *const *texts);
    // The wheels of the named atomics, indices 0 to count - 1; 1 or 0.
    int32_t NamedWheels(const char *const *names, int32_t count, int32_t skidFlag);
    // The drive step's opening: the bodies awake, each wheel within its
    // travel, the drivetrain run by the throttle bits; false without the
    // bodies. `coasting` says the drivetrain coasted.
    bool DriveStart(float dt, bool *coasting);
    // The two boxes, the body at the matrix, its mass and inertia; 1 or 0.
    int32_t BuildBody(const VnMatrix &place);
    // The body's heading alone, from the matrix.
    void UprightAtHeading(const VnMatrix &m);
    // The wheel's own material against the ground with the tyre callback.
    int32_t WheelMaterial(int32_t i, MstContactCallback callback);
    // The car-wheel joint of wheel i on the axes, its steering held when
    // `held`; the suspension set by the caller.
    int32_t WheelJoint(int32_t i, const float up[3], const float hinge[3], bool held);
    // Low-detail clump, coronas, shadow, sounds, track members and clock.
    void FinishCreate();
    void LoadSounds();
    // The clump frame and wheel frames at their bodies (the wheels keep
    // their previous matrices when `wheels`).
    void FramesFromBodies(bool wheels);
    // ContactPoint and FrameTravel, the idle lamp.
    void TrackContact();
    // Tyre smoke, the grounded count at a particle tick; `extra` says
    // whether the surface sprays may run (the forklift always).
    int32_t WheelEffects(bool sprays, bool smokeEveryFrame, int32_t counted[4]);
    // Skid, burnout and rolling sounds over the wheels; `burnoutWheel` gives
    // the intensity.
    void SkidSounds(int32_t burnoutWheel);
    // A computer's vehicle shown inside the view and hidden outside it.
    void SwitchView();
    // The per-frame end: lamps, flags and the analog bits.
    void EndFrame();
    void RegisterChassisContacts(MstContactCallback ground);
    // The drivetrain's speeds from the chassis motion (the gravity term with
    // wheel `radiusWheel`'s radius).
    void DrivetrainFeedback(int32_t radiusWheel, float dt, float v[3], float at[3]);
    // The steering angle when no steering bit is set (the player's returns
    // slowly); true when the player's angle is returning.
    void SteerRelease(float dt);
    // The rear-drive motor of a wheel by the first rule that holds.
    void DriveMotor(bool crashed, float idleScale, float *speed, float *force) const;
    // Front brake force.
    float BrakeMotor(bool crashed, bool fullBrakeAllowed) const;
    // The slip estimate of one grounded wheel; `drives` for a driven wheel.
    void WheelSlip(int32_t i, bool drives);
    // The wheel contact's common steps; 0 drops, 1 keeps, 2 goes on with
    // the normal n and the wheel.
    static int WheelContactStart(McdModelPair *pair, McdContact *contact, MdtContactID dc, class WHEEL **wheel,
                                 float n[3]);
    // The common chassis steps: the separation and first-contact tests; 0
    // drops, 1 keeps, 2 goes on.
    static int ChassisContactStart(McdModelPair *pair, McdContact *contact, MdtContactID dc, bool tests);
    static void SlopeFriction(MdtContactID dc);

    const char *const tag;
};

class FORKLIFT : public MINIVEHICLE
{
  public:
    VpAtomic *ForkAtomic = nullptr;
    int32_t ForkPosition = 0;
    int32_t ForkTarget = 0;
    float ForkBlend = 0.0f;
    VnMatrix ForkFrames[3];
    ACTOR *ForkActor = nullptr;
    uint32_t ForkActorAttached = 0;

    explicit FORKLIFT(SCENE *owner);
    ~FORKLIFT() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Update(float dt) override;
    int32_t CreateWheels(int32_t skidFlag) override;
    int32_t CreateVehicle(const char *levelFolder, const char *folderName, int32_t isPlayer,
                          int32_t startIndex) override;
    void Forward(float amount) override { DoForward(amount); }
    void Throttle(float value) override { DoThrottle(value); }
    void Reverse(float amount) override { DoReverse(amount); }
    void StopReverse() override { DoStopReverse(); }
    void ReverseThrottle(float value) override { DoReverseThrottle(value); }
    void BrakeAxis(float value) override { DoBrakeAxis(value); }
    // Negated: the rear wheels steer.
    void SteerKey(float direction) override { DoSteerKey(-direction); }
    void SteerAxis(float value) override;
    const uint32_t *LoadFlag() const override { return &ForkActorAttached; }
    int32_t DriveStep(float dt) override;

    // The fork's next height: 0 -> 1 -> 2 -> 0, from the height it is at.
    void MoveFork();
    // The actor rides on the fork from now on (a forklift not yet created
    // takes none).
    void AttachForkActor(ACTOR *actor);
    // The fork frame's matrix at the present blend.
    void MoveForkFrame(float dt);

    static int ChassisGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    // The grips of a forklift tyre contact: slips and coefficients by the
    // tilt t of the hinge to the normal n's height.
    static void TyreParams(float g, float t, float tiltAllowance, float tiltThreshold, float grip, float sideGrip,
                           float normalY, float *slip, float *primary, float *secondary, bool *touching);
    // The stabiliser's lengthwise shift of its push point from the rear
    // motor's force over (gear ratio x drive torque); 0 when that is 0.
    static float LengthwiseShift(float motorForce, float ratio, float driveTorque, bool reverse, bool braking);

  private:
    int32_t BuildChassis();
    void SteerStep(float dt);
    void WheelCommands();
    void Stabilise(int32_t grounded, const float v[3]);
};
