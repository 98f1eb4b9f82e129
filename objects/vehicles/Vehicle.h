// The base of every vehicle a driver steers through the physics kit (the
// tractor unit, the car and police car, the forklift, the motorcycle): its
// model loading, its wheel records and drivetrain, the control operations
// the game modes call, the control word they fill for the drive step, and
// the vehicle's place on a spline track. The base is never driven: its
// control operations do nothing.
#pragma once

#include <initializer_list>

#include <cstdint>

#include "framework/GameClock.h"
#include "framework/Object.h"
#include "objects/vehicles/VehicleEffects.h"

class DRIVETRAIN;
class WHEEL;
struct Sound;
struct VpSpline;

// MoveBits.
constexpr uint32_t kMoveAnalogThrottle = 0x01;
constexpr uint32_t kMoveDigitalThrottle = 0x02;
constexpr uint32_t kMoveAnalogSteer = 0x04;
constexpr uint32_t kMoveDigitalSteer = 0x08;
constexpr uint32_t kMoveBrake = 0x40;
constexpr uint32_t kMoveAnalogBrake = 0x80;
constexpr uint32_t kMoveThrottleBits = kMoveAnalogThrottle | kMoveDigitalThrottle;
constexpr uint32_t kMoveSteerBits = kMoveAnalogSteer | kMoveDigitalSteer;
constexpr uint32_t kMoveBrakeBits = kMoveBrake | kMoveAnalogBrake;

constexpr int32_t kMaxWheels = 8;
constexpr int32_t kVehicleSounds = 36;
// The program's degrees-to-radians factor.
constexpr float kDegToRad = 0.0174772f;

// One axle's suspension values of the data file.
struct AxleSuspension
{
    float spring = 2.0f;
    float top = 0.6f, rest = 0.2f, bottom = 0.2f, damp = 0.9f, soft = 0.5f;
};

class VEHICLE : public OBJECT
{
  public:
    char DataPath[2048] = {};
    uint32_t OutOfFuel = 0, OutOfFuelNoticed = 0;
    LampRecord Lamps;
    char EngineSoundName[32] = {};
    int32_t WheelCount = 4;
    uint32_t WheelsGrounded = 0, WheelsGroundedBefore = 0;
    uint32_t MoveBits = 0;
    uint32_t OnGround = 0;
    float HalfHeight = 0.0f;
    float DigitalThrottle = 0.0f;
    float BrakeLevel = 0.0f;
    float DigitalSteer = 0.0f;
    float AnalogThrottle = 0.0f;
    float AnalogBrake = 0.0f;
    float AnalogSteer = 0.0f;
    float RollAmount = 0.0f, PitchAmount = 0.0f;
    uint32_t FullBrakeFlag = 0;
    uint32_t Touching = 0;
    uint32_t HitBehind = 0;
    uint32_t Parked = 0;
    // Written by the modes while they hold the controls.
    uint32_t ControlsLocked = 0;
    float SteerAngle = 0.0f;
    float UpsideDownTime = 0.0f;
    float WheelAngleMax = 30.0f;
    float SteerLimit = 0.0f;
    uint32_t RecoverForward = 0;
    float ContactPoint[3] = {};
    float FrameTravel = 0.0f;
    float RecoverTime = 0.0f, StuckTime = 0.0f;
    DRIVETRAIN *Drivetrain = nullptr;
    WHEEL *Wheels[kMaxWheels] = {};
    // Chassis values of the data file.
    float SteerSpeed = 1.0f;
    float WheelMass = 1.3f;
    float WheelSoftness = 0.00001f;
    AxleSuspension FrontSuspension, RearSuspension;
    float DragForce = 100.0f;
    float BrakeStrength = 350.0f;
    float AxleOffset = 0.0f, WheelBase = 0.0f;
    // The car's upgrades (speed bonus: +20 mph top and +5 power; override:
    // the upgraded top speed), 0 on every other vehicle.
    uint32_t SpeedBonus = 0;
    uint32_t TopSpeedOverride = 0;
    float UpgradedTopSpeed = 0.0f;
    int32_t TrackNumber = 0;
    VpSpline *TrackSpline = nullptr;
    int32_t TrackPointCount = 0;
    int32_t TrackPoint = 0;
    int32_t PreviousTrackPoint = 0;
    VnMatrix TrackFrame;
    float TrackDistance = 0.0f;
    float TrackPosition = 0.0f;
    int32_t TrackLookAhead = 0;
    VnMatrix TargetFrame;
    float BodyPosition[3] = {};
    float PreviousPosition[3] = {};
    float BodyAt[3] = {0, 0, 1}, BodyUp[3] = {0, 1, 0}, BodyRight[3] = {1, 0, 0};
    Sound *Sounds[kVehicleSounds] = {};
    uint32_t PhysicsDebug = 0;
    GameClock Clock;
    float FlipTime = 0.0f;

    explicit VEHICLE(SCENE *owner);
    ~VEHICLE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t CreateFromClump(VpClump *fromClump, int32_t isVisible, int32_t isShown) override;
    int32_t Init(int32_t isVisible, int32_t isShown) override;
    int32_t Reset() override;
    int32_t Destroy() override;

    virtual int32_t LoadModel(const char *file);
    virtual int32_t CreateWheels(int32_t skidFlag);
    virtual int32_t CreateVehicle(const char *a, const char *b, int32_t isVisible, int32_t isShown);
    virtual int32_t Spare(int32_t);
    virtual int32_t ResetAt(int32_t a, int32_t b, const VnMatrix *c);
    virtual void Forward(float amount);
    virtual void StopForward();
    virtual void Throttle(float value);
    virtual void Reverse(float amount);
    virtual void StopReverse();
    virtual void ReverseThrottle(float value);
    virtual void BrakeRamp(float amount);
    virtual void ReleaseBrake();
    virtual void FullBrake();
    virtual void ReleaseBrake2();
    virtual void BrakeAxis(float value);
    virtual void SteerKey(float direction);
    virtual void StopSteerKey();
    virtual void SteerAxis(float value);
    virtual void UseBoost();
    virtual void GearDown();
    virtual void GearUp();
    virtual void Hide();
    virtual void Show();
    // The police car's blast timer (Reset sets it to -1); nothing here.
    virtual void ResetBlastTimer() {}
    // A bump from the tractor; a police car not in pursuit is knocked out.
    virtual void KnockOut() {}
    // The forklift's load flag its drivetrain reads; null for others.
    virtual const uint32_t *LoadFlag() const { return nullptr; }
    // The vehicle's explosion sound (null when it has none).
    virtual Sound *ExplosionSound() { return nullptr; }

    void ClearControls();
    void GetTrackPoint(int32_t index, VnMatrix *matrix) const;
    void UpdateTrackProgress(float dt);
    // The track point nearest ahead of the present one (the computer's
    // driving), with its distance and frame.
    void ForwardTrackProgress();
    // The distance from the body to the track's control point.
    float DistanceToTrackPoint(int32_t index) const;
    // The wheels and the drivetrain deleted (their physics freed).
    void DestroyWheelsAndDrivetrain();
    // The chassis's collision model (out of the space), its geometry, the
    // box geometries it was built from and its body destroyed.
    void DestroyChassisBodies(std::initializer_list<McdGeometryID *> boxes);
    // The sound source of the vehicle's 3D sounds: the first two lamp words.
    void SoundSourceOf(struct SoundSource *source) const;
    // BodyPosition and the body axes from the matrix's rows.
    void BodyFromMatrix(const VnMatrix *m);

  protected:
    // The control bodies every driveable class shares; CancelCruise is the
    // tractor's (the others have no cruise).
    virtual void CancelCruise() {}
    void DoForward(float amount);
    void DoStopForward();
    void DoThrottle(float value);
    void DoReverse(float amount);
    void DoStopReverse();
    void DoReverseThrottle(float value);
    void DoBrakeRamp();
    void DoReleaseBrake();
    void DoFullBrake();
    void DoBrakeAxis(float value);
    void DoSteerKey(float direction);
    void DoStopSteerKey();
    void DoSteerAxis(float value);
};

// The look-ahead point `ahead` points past `point` on a closed track of
// `count` points (wrapped by the remainder); 0 on an empty track.
int32_t TrackPointAhead(int32_t point, int32_t ahead, int32_t count);
