// A vehicle's engine and gearbox: throttle into engine speed, engine speed
// into wheel torque through a 14-entry gear table and the final drive,
// automatic shifting, fuel, the car's nitro and engine damage. It knows no
// physics bodies: the vehicle's drive step feeds it speeds and applies its
// torque. Speeds in mph, engine speeds in revolutions per second.
#pragma once

#include <cstdint>

class VEHICLE;

constexpr int32_t kGearCount = 14;
constexpr int32_t kGearReverse = 0, kGearNeutral = 1, kGearFirst = 2;

class DRIVETRAIN
{
  public:
    VEHICLE *Owner = nullptr;
    uint32_t EngineStopped = 0;
    float Damage = 0.0f;
    uint32_t Automatic = 1;
    float Throttle = 0.13f;
    float EngineTorque = 0.0f;
    float WheelTorque = 0.0f;
    float DriveTorque = 0.0f;
    float TuneLevel = 1.0f;
    float AxleSpeed = 0.0f;
    float TorqueBase = 0.0f;
    float PeakRPM = 0.0f;
    float PeakRPMBase = 0.0f;
    float TopSpeed = 0.0f;
    float TopMPH = 0.0f;
    int32_t Gear = kGearNeutral;
    float RevLimit = 0.78f;
    float FrictionScale = 20.0f;
    float TuneFactor = 40.0f;
    uint32_t Exploded = 0;
    uint32_t BoostSurface = 0;
    float EngineRPM = 0.0f;
    float RPMFeedback = 0.0f;
    float MPH = 0.0f;
    float KPH = 0.0f;
    float GroundMPH = 0.0f;
    float ThrottleRate = 5.0f;
    float IdleThrottle = 0.13f;
    float PistonPush = 0.0f;
    float ThrottleFall = 0.5f;
    float MaxRPM = 0.0f;
    float IdleRPM = 0.0f;
    float Torque = 0.0f;
    float TorqueSpan = 0.0f;
    float GearRatio[kGearCount] = {};
    float EngineFriction[kGearCount] = {};
    float GearChange[kGearCount] = {};
    float FinalDrive = 0.0f;
    float FinalDriveBase = 0.0f;
    float TorqueBaseValue = 0.0f;
    uint32_t NitroRequest = 0;
    uint32_t NitroCooling = 0;
    float NitroTime = 0.0f;
    float NitroCooldown = 0.0f;
    uint32_t HighRange = 0;
    float Fuel = 1000.0f;
    float FuelCapacity = 1000.0f;
    float FuelRate = 1.0f;

    DRIVETRAIN(VEHICLE *owner, uint32_t automatic);
    virtual ~DRIVETRAIN();
    DRIVETRAIN(const DRIVETRAIN &) = delete;
    DRIVETRAIN &operator=(const DRIVETRAIN &) = delete;

    virtual void SetEngine(float pistonPush, float torque, float maxRPM, float peakRPM, float idleTorque,
                           float finalDrive, float topSpeed);
    virtual void Reset(uint32_t engineStopped);
    virtual void Update(float dt);
    virtual float Accelerate(float input, float dt, int32_t analog);
    virtual float Coast(float dt);
    virtual void SetSpeed(float metresPerSecond);
    virtual void SetGroundSpeed(float metresPerSecond);
    virtual float ComputeTorque();
    virtual void ComputeEngineSpeed(float wheelTerm, float scale);

    void Tune(float level);
    void RequestNitro();
    void AddDamage(float amount, void *other);
    // The tractor's range switch: GearUp takes the high range at gear 8,
    // GearDown the low range at gear 7 (not in reverse), matching the engine.
    void SelectHighRange();
    void SelectLowRange();

  protected:
    // The engine's speed under throttle (the common steps of every variant):
    // the throttle, the rev rise or fall, the rev limit, the road's feedback
    // and the torque.
    void Rev(float input, float dt, int32_t analog, float top, float power, float nitro);
    // The engine matched to the new gear after a shift.
    void MatchEngine(int32_t gear);
    // Coasting to a stop in first or in reverse: neutral at idle.
    void SelectNeutral();
    float ClampThrottle(float value) const;
    float AbsRatio() const;
    // Fuel burnt this step in a gear (neutral or not).
    void BurnFuel(float dt, bool neutralToo);
    // Whether the driven wheels (third and fourth) are all grounded / one spins.
    void DrivenWheels(bool *grounded, bool *spinning) const;
    // The rules of the heavy vehicles (tractor, forklift): their friction
    // scale and power with and without a load, the cruise cap (0 none), the
    // two ranges' shifting when `shifts`.
    float HeavyAccelerate(float input, float dt, int32_t analog, bool loaded, float cruise, bool shifts);
    float HeavyCoast(float dt, bool shifts);
    // The tenth of the wheel torque below 25 mph in the high range.
    void HighRangeCut();
};

// a / b, 0 when b is 0 or not finite (values from data).
float SafeDivide(float a, float b);
