// The player's truck: a tractor unit with up to eight wheels that can pull
// a trailer. Its creation loads the model, wheels, data file, hitch,
// physics bodies, sounds and effects from the truck folder; its drive step
// turns the controls into physics every tick; its update brings the model's
// frames to the bodies every frame.
#pragma once

#include <cstdint>

#include "objects/vehicles/CarPart.h"
#include "objects/vehicles/Vehicle.h"

class ACTOR;
class TRAILER;

// The tractor's sounds, by slot of VEHICLE::Sounds.
enum SemiSound : int32_t
{
    kSemiHorn,
    kSemiEngine,
    kSemiSkidDirt,
    kSemiSkidGravel,
    kSemiSkidSand,
    kSemiSand,
    kSemiDirt,
    kSemiGravel,
    kSemiBurnout,
    kSemiGlass,
    kSemiRifle,
    kSemiCameraSnap,
    kSemiExplosion,
    kSemiAirBrakeSet,
    kSemiAirBrakeRelease,
    kSemiHitch,
    kSemiUnhitch,
    kSemiNoGas,
    kSemiBackup,
    kSemiCarCar,
    kSemiCrashBig,
    kSemiCrashMedium,
    kSemiObjectBump,
    kSemiSkid,
    kSemiSoundCount
};
// The files of the sounds above (the engine's name comes from the data file).
extern const char *const kSemiSoundFiles[kSemiSoundCount];

class SEMI : public VEHICLE
{
  public:
    McdGeometryID RoofBox = nullptr, ChassisBox = nullptr;
    MeMatrix4 ChassisTransform = {}, RoofTransform = {};
    float ChassisDims[3] = {}, RoofDims[3] = {}; // full lengths, for the debug view
    float CentreOfMass[3] = {};
    float PushPoint[3] = {};
    MdtConfigurableJointID HitchJoint = nullptr;
    VpAtomic *HitchAtomic = nullptr;
    VnFrame *HitchFrame = nullptr;
    TRAILER *Trailer = nullptr;
    uint32_t Hitched = 0;
    uint32_t AutoDrive = 0;
    // With AutoDrive: the driven wheels push three times as hard and turn
    // 1.1 times as fast.
    uint32_t AutoBoost = 0;
    ACTOR *Driver = nullptr;
    float CruiseSpeed = 0.0f;
    uint32_t CruiseOn = 0;
    uint32_t NoDamage = 0;
    uint32_t IsMixer = 0;
    VpAtomic *DrumAtomic = nullptr;
    float DrumAngle = 0.0f;
    uint32_t BrakeWasOn = 0;
    float TotalDamage = 0.0f;
    uint32_t HasParts = 0;
    uint32_t ObjectHitLatch = 0;
    static constexpr int32_t kPartCount = 17;
    CarPart Parts[kPartCount];

    explicit SEMI(SCENE *owner);
    ~SEMI() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    // While PhysicsDebug is set: the chassis and roof boxes, the centre of
    // mass, the push point, the frame and hitch positions, the bounds, the
    // track and the wheels as wire shapes.
    int32_t PreRender(float dt) override;
    int32_t CreateWheels(int32_t skidFlag) override;
    void Forward(float amount) override { DoForward(amount); }
    void StopForward() override { DoStopForward(); }
    void Throttle(float value) override { DoThrottle(value); }
    void Reverse(float amount) override { DoReverse(amount); }
    void StopReverse() override { DoStopReverse(); }
    void ReverseThrottle(float value) override { DoReverseThrottle(value); }
    void BrakeRamp(float) override { DoBrakeRamp(); }
    void ReleaseBrake() override { DoReleaseBrake(); }
    void FullBrake() override { DoFullBrake(); }
    void ReleaseBrake2() override { DoReleaseBrake(); }
    void BrakeAxis(float value) override { DoBrakeAxis(value); }
    void SteerKey(float direction) override { DoSteerKey(direction); }
    void StopSteerKey() override { DoStopSteerKey(); }
    void SteerAxis(float value) override { DoSteerAxis(value); }
    void UseBoost() override;
    void GearDown() override;
    void GearUp() override;
    void Hide() override;
    void Show() override;
    Sound *ExplosionSound() override { return Sounds[kSemiExplosion]; }

    virtual int32_t Create(const char *levelFolder, const char *truckFolder, int32_t isPlayer, int32_t startIndex,
                           const VnMatrix *startMatrix);
    virtual int32_t DriveStep(float dt);

    void ToggleCruise();
    // Placed anew, upright at its heading and at rest: where it is (-1) or
    // at the track point.
    void PlaceAtTrackPoint(int32_t index);
    // The chassis at rest at p with the orientation q, each wheel at rest at
    // its rest place turned with it, with the orientation q.
    void SeatChassis(const float p[3], const MeVector4 q);
    // Dropped onto the ground at the matrix, else the track point, else
    // (-1) the start placement, at rest with its controls clear; a hitched
    // trailer follows at its distance, a given one is hitched.
    int32_t DropAtTrackPoint(int32_t index, uint32_t engineStopped, const VnMatrix *matrix, TRAILER *trailer);
    // The computer driving: toward the track frame ahead (a 3 degree dead
    // band, full throttle to 80 mph, braking above 90) or a point (to 140),
    // with the stuck recovery and the tilt watch.
    void DriveToward(const VnMatrix *target, float dt, int32_t ignored);
    void DriveTowardPoint(const VnMatrix *target, float dt);
    // The computer takes the wheel: full throttle, the steering keys let
    // go, the track progress brought up to date with the target 20 points
    // on, and the autopilot flag set (with the boost when asked).
    void StartAutoDrive(float dt, uint32_t boost = 0);
    // Binds the body parts the model has; HasParts when any.
    void CreateParts();
    // Damage from a hit at the point with the impulse: the part with a
    // vertex nearest the point (within 0.5) takes amount x min(|impulse| /
    // 5000, 1); impulses below 500 do nothing.
    void HitParts(const float point[3], const float impulse[3], float amount);
    // Every part whole again (before a job is retried).
    void RepairParts();
    int32_t BuildChassis();
    int32_t LoadTrack(const char *levelFolder);
    void DestroyTrack();
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The chassis contact callbacks the chassis builder registers: with the
    // ground, with other vehicles, with objects and traffic cars.
    static int GroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int CarContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int ObjectContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    // The slot of the crash sound of a ground hit at the impact speed, -1
    // (no sound, no sparks) at 15 or less.
    static int32_t CrashSound(float impact);
    // What an object of the type code gets on its first hit in a frame; 0: no call.
    static float OnHitAmount(int32_t typeCode);
    // The wheel-ground contact callback the chassis builder registers.
    static int WheelContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    // The front wheels' steering target this tick: the lock moves toward the
    // Ackermann angle by at most 1.8 L (L the limit x the degree factor).
    static float SteeringLockStep(float present, float target, float limit);

  protected:
    void CancelCruise() override { CruiseOn = 0; }

  private:
    int32_t PlaceAtStart(const char *levelFolder, int32_t startIndex, const VnMatrix *startMatrix);
    int32_t CreateHitch();
    int32_t BuildWheel(int32_t i, float load);
    void LoadSounds();
    void SteerStep(float dt);
    void WheelMotors(int32_t grounded);
    void Stabilise(int32_t grounded, const float v[3]);
    void FrameFromBodies();
    int32_t ProbeGround();
    void WatchFalling(int32_t grounded, float dt);
    void AirBrakeSounds();
    void DestroyChassis();
};
