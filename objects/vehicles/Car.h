// The four-wheeled physics car: the player's car when a car is chosen, the
// computer-driven cars of the missions and the base of the police car. Its
// creation loads the model, wheels, data file, a compound chassis of a box,
// two end cylinders and a roof on four wheel joints, sounds, checkpoints and
// bolt-on upgrades; its drive step turns the controls into wheel motors,
// steering, grip and one stabilising push every tick.
#pragma once

#include <cstdint>

#include "framework/GameClock.h"
#include "objects/vehicles/Vehicle.h"

struct VpAtomic;
struct VnFrame;

// The car's sounds, by slot of VEHICLE::Sounds.
enum CarSound : int32_t
{
    kCarHorn,
    kCarEngine,
    kCarSkidDirt,
    kCarSkidGravel,
    kCarSkidSand,
    kCarSand,
    kCarDirt,
    kCarGravel,
    kCarBurnout,
    kCarNitro,
    kCarCarCar,
    kCarCrashBig,
    kCarCrashMedium,
    kCarObjectBump,
    kCarSkid,
    kCarExplosion,
    kCarSirenLong,
    kCarSirenShort,
    kCarSoundCount
};
// The files of the sounds above (the engine's name comes from the data file).
extern const char *const kCarSoundFiles[kCarSoundCount];

// MoveBits of the air control.
constexpr uint32_t kMoveRollControl = 0x100;
constexpr uint32_t kMovePitchControl = 0x200;
// The car's gear table runs from reverse (0) to fifth (6).
constexpr int32_t kCarTopGear = 6;

// The nine words of an upgrade record the car reads (the record is the
// caller's and is not kept beyond the car's life).
struct CarUpgradeRecord
{
    int32_t tire;
    int32_t blower;
    int32_t wing;
    float spring;
    float steerSpeed;
    float brakeStrength;
    int32_t muffler;
    int32_t air;
    int32_t nitro;
};

// One choice of a bolt-on kind: the atomics it draws (null past the last).
struct UpgradeEntry
{
    uint32_t shown = 0;
    VpAtomic *parts[4] = {};
};

struct CarCheckpoint
{
    GameClock clocks[7];
    int32_t point = 0;
    uint32_t flags[7] = {};
    float timeLimit = 45.0f;
};

class CAR : public VEHICLE
{
  public:
    McdGeometryID FrontBumper = nullptr, RearBumper = nullptr, RoofBox = nullptr, ChassisBox = nullptr;
    float CentreOfMass[3] = {};
    float PushPoint[3] = {};
    // Relative transforms of the box, front and rear cylinder and roof.
    MeMatrix4 ShapeTransforms[4] = {};
    int32_t CarIndex = 0;
    VpAtomic *DriverAtomic = nullptr;
    const CarUpgradeRecord *UpgradeRecord = nullptr;
    uint32_t SimpleCar = 0;
    uint32_t EngineSoundOn = 0;
    uint32_t TrackShared = 0;
    float PoliceLightCountdown = 0.0f, PoliceLightPeriod = 0.0f;
    uint32_t GhostCar = 0;
    uint32_t Wrecked = 0;
    uint32_t IsPolice = 0;
    float CrashCooldown = 0.0f;
    UpgradeEntry TireSets[6], Wings[6], Blowers[6], NitroKit[2], Muffler[2], AirKit[2];
    int32_t TireChoice = 0, BlowerChoice = 0, WingChoice = 0, MufflerChoice = 0, AirChoice = 0, NitroChoice = 0;
    uint32_t HasUpgrades = 0;
    // The engine sound's volume the nitro setter chose: 1 full, 0 80 %.
    uint32_t EngineFullVolume = 1;
    float PitchReference[3] = {}, RollReference[3] = {};
    float PitchTurned = 0.0f, RollTurned = 0.0f;
    uint32_t ContactThisStep = 0;
    CarCheckpoint Checkpoints[5];
    GameClock CheckpointClocks[4];
    GameClock CheckpointTimes[7];
    int32_t Lap = 1;
    int32_t CrashCount = 0;
    uint32_t CrashLatch = 0, LandscapeHitLatch = 0;
    uint32_t PhysicsBuilt = 0;
    // The start matrix Create placed the car by (ResetAt's start).
    VnMatrix StartMatrix;
    // Per wheel: the engine speed when its skid began (117 while it grips).
    float SkidStart[4] = {117.0f, 117.0f, 117.0f, 117.0f};
    // Wheels that were within 2.0 of the ground at the last update.
    int32_t WheelsNearGround = 0;
    float RideHeight = 1.0f;
    // Set by the game modes: all four wheels held by the full motor brake.
    uint32_t WheelsLocked = 0;
    // The tyre sets' frames, detached at set-up: their parents and places.
    VnFrame *TireHome[6][4] = {};
    VnMatrix TireRest[6][4] = {};
    // The edges of the chassis box and the roof (the debug drawing's).
    float ChassisDims[3] = {}, RoofDims[3] = {};
    // The skid sound that played last (stopped when another starts).
    Sound *SkidSound = nullptr;
    // What the track work counted: lead-check hold-backs, stuck, tilt and
    // flip recoveries.
    int32_t HoldBacks = 0, StuckRecoveries = 0, TiltRecoveries = 0, FlipRecoveries = 0;

    explicit CAR(SCENE *owner);
    ~CAR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    int32_t ResetAt(int32_t trackPoint, int32_t engineStopped, const VnMatrix *matrix) override;
    void Forward(float amount) override;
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
    Sound *ExplosionSound() override { return Sounds[kCarExplosion]; }
    int32_t LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded) override;
    int32_t Animate(float dt) override;
    int32_t PreRender(float dt) override;
    int32_t ReplayRecord(FILE *file, uint32_t frameNumber) override;
    int32_t ReplayPlay(FILE *file, uint32_t frameNumber, int32_t interpolate, float t) override;

    // carIndex picks the start clump and the track; trackFraction (not -1)
    // starts at that share of the track, else startMatrix, else the start
    // clump. 1, or 0 after the line of what failed.
    virtual int32_t Create(const char *ignored, const char *carFolder, int32_t carIndex, int32_t isPlayer,
                           const CarUpgradeRecord *upgrades, int32_t simpleCar, float trackFraction,
                           const VnMatrix *startMatrix);
    virtual int32_t BuildChassis();
    virtual int32_t DriveStep(float dt);
    virtual void PitchControl(float amount) { StartAirControl(kMovePitchControl, amount); }
    virtual void StopPitchControl() { StopAirControl(kMovePitchControl); }
    virtual void RollControl(float amount) { StartAirControl(kMoveRollControl, amount); }
    virtual void StopRollControl() { StopAirControl(kMoveRollControl); }
    virtual void DestroyTrack();
    // A car rebuilt from an object record (a ghost: see-through, its driver
    // hidden); no physics. 1, or 0 when its model or a wheel is missing.
    virtual int32_t LoadFromRecord(const ObjectRecord *record, int32_t skipModel, int32_t ghost);
    // Upright at its heading where it is (-1; on the nearest track point
    // when more than 100 above it) or on the track point, at rest.
    virtual void BackOnTrack(int32_t trackPoint);
    // The track frame at the look-ahead point, steered for by law B.
    virtual void DriveAlongTrack(float dt);
    // Law B: toward any matrix, with the tilt watch.
    virtual void DriveTowardPoint(const VnMatrix *matrix, float dt);
    // Tilted past 45 degrees (or on its roof) for over 2 s: back on the track.
    void TiltWatch(float dt);
    // Law A: toward the matrix; unless `holdBack`, lifts off above 50 mph
    // when far ahead of the player's vehicle.
    virtual void DriveToward(const VnMatrix *matrix, float dt, int32_t holdBack);

    int32_t LoadTrack();
    // The vehicle part of the frame update (steps 1 to 10: the model at
    // its bodies, ground, effects, sounds, lamps, drivetrain and wheels);
    // `police` keeps the police car's rules: always drawn, no ground line,
    // no flip timer, the engine heard unseen, skid sounds on every full car,
    // the brake lamp by the brake bits alone.
    void VehicleFrame(float dt, bool police);
    // Moves the car (a mission's toll gate) keeping its velocity.
    void Teleport(const VnMatrix *matrix);
    // A heavy hit by a police car: the sixth at 55 mph or more wrecks the
    // engine; 1 s between counted hits; never a police car.
    void CountCrash();
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // The upgrade kinds: find their atomics, then choose.
    void SetupTires();
    void SetupWings();
    void SetupBlowers();
    void SetupMuffler();
    void SetupNitroKit();
    void SetupAirKit();
    void SetTires(int32_t choice);
    void SetWing(int32_t choice);
    void SetBlower(int32_t choice);
    void SetMuffler(int32_t choice);
    void SetNitro(int32_t choice);
    void SetAirKit(int32_t choice);
    // Every kind's atomics found, then the given choices shown.
    void SetupUpgrades(int32_t tires, int32_t blower, int32_t wing, int32_t muffler, int32_t air, int32_t nitro);
    // The upgrade record's changes to the data file's values (after they
    // were read); nothing without a record.
    void ApplyUpgradeValues();
    // The record's choices kept (a choice outside its kind's table is 0).
    void TakeChoices(const CarUpgradeRecord *upgrades);

    // The chassis contacts every body of the car material meets, and the
    // wheels' contacts with the ground and with hauled cars.
    static int LandscapeContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int CarContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int PropContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int TrafficContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int WheelCarContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    // The slot of the scrape sound at impact s (1.2 x speed); -1 at 15 or less.
    static int32_t CrashSound(float impact);
    // What an object of the type code gets when the car hits it; 0: no call.
    static float PropHitAmount(int32_t typeCode);
    // Speed-sensitive steering: the share of the full lock at the speed.
    static float SteerScale(float mph);
    // The rear wheels' motor (speed, force) by the first rule that holds.
    void RearMotor(float *speed, float *force) const;
    // The slip estimate of the drive step: each wheel's grips and skid
    // flags from its motion, its contact flag cleared.
    void TyreSlip();

  private:
    // The air control of the bit: its reference axis taken when it starts.
    void StartAirControl(uint32_t bit, float amount);
    void StopAirControl(uint32_t bit);
    // A chosen entry of the kind shown (a hidden car hides the kind and
    // keeps its choice); 0 when the choice is outside the table.
    int32_t SetKind(const char *kind, UpgradeEntry *table, int32_t entries, int32_t choice, int32_t *stored);
    int32_t PlaceStart(float trackFraction, const VnMatrix *startMatrix);
    // The player's car (its sounds, its fall-out check, its track progress).
    bool PlayersCar() const { return playerDriven || Lamps.isPlayerCar; }
    // The track work of the frame: law A along the track, or the progress.
    void TrackWork(float dt);
    // Steering, recovery and driving by the law; 1 when the law drove.
    void SteerBy(const VnMatrix *target, float dt, const struct SteeringLaw &law, int32_t holdBack);
    // The lead check: far from the player's vehicle and ahead of it.
    bool FarAhead() const;
    // Tyre smoke of a grounded, skidding wheel.
    void TyreSmoke(int32_t i, int32_t detail);
    void SkidSounds();
    int32_t LoadRecordWheel(int32_t i);
    void LoadSounds();
    void InitCheckpoints(bool readLimits);
    int32_t BuildWheel(int32_t i);
    void SteerStep(float dt);
    void WheelCommands();
    void Stabilise(int32_t grounded, const float v[3]);
    void AirControl();
    // The chassis frame and the wheels' frames at their bodies' poses; with
    // `frameUpdate` the wheels keep their previous matrices and never show
    // more than 0.1 above their rest.
    void FramesFromBodies(bool frameUpdate);
    // The chosen tyre set's atomic of wheel i follows the wheel's frame.
    void FollowWheel(int32_t i);
    void ProbeWheels();
    void DestroyChassis();
    void ShowChosen(UpgradeEntry *table, int32_t entries, int32_t choice);
    void HideKind(UpgradeEntry *table, int32_t entries);
    void SetPairKind(UpgradeEntry *table, int32_t choice);
};

// Whether the object is a car or police car (its car-only members exist).
bool IsCarObject(const OBJECT *object);
