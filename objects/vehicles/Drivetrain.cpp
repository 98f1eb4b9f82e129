/*
 * Moves the throttle and engine speed one step at a time and derives the wheel torque from them.
 * An accelerate or coast step changes the revs, adds the road's feedback, clamps the result and
 * recomputes torque and axle speed; an automatic shift then uses that axle speed to match the
 * engine to its new gear. Road speed comes in from outside and decides headroom and shifts. The
 * frame update burns fuel and runs the nitro timers. SetEngine must come before Tune, which scales
 * the base values saved there.
 */
#include "objects/vehicles/Drivetrain.h"

#include <cmath>

#include "framework/Soundsystem.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wheel.h"

// A divisor smaller than 1e-12 counts as zero, and a quotient that overflows or is not a number
// also gives 0, so bad data cannot spread into the engine state.
float SafeDivide(float a, float b)
{
    if (!std::isfinite(b) || std::fabs(b) < 1.0e-12f)
        return 0.0f;
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

DRIVETRAIN::DRIVETRAIN(VEHICLE *owner, uint32_t automatic) : Owner(owner), Automatic(automatic) {}

DRIVETRAIN::~DRIVETRAIN()
{
    Throttle = 0.0f;
    EngineTorque = 0.0f;
    EngineRPM = 0.0f;
}

void DRIVETRAIN::SetEngine(float pistonPush, float torque, float maxRPM, float peakRPM, float, float finalDrive,
                           float topSpeed)
{
    PistonPush = pistonPush;
    Torque = TorqueBaseValue = torque;
    // Torque is split into a fixed 45% and a span that grows with the revs: 100 gives base 45 and
    // span 55, which meet at 100 at the peak. The gear tables are not touched here.
    TorqueBase = 0.45f * torque;
    TorqueSpan = torque - 0.45f * torque;
    MaxRPM = maxRPM;
    IdleRPM = 0.1f * maxRPM;
    PeakRPM = PeakRPMBase = peakRPM;
    FinalDrive = FinalDriveBase = finalDrive;
    DriveTorque = torque * finalDrive;
    TopSpeed = topSpeed;
    Throttle = IdleThrottle = ThrottleFall = 0.1f;
    ThrottleRate = 0.2f;
    EngineTorque = WheelTorque = EngineRPM = Damage = TopMPH = 0.0f;
    Exploded = BoostSurface = HighRange = 0;
    NitroRequest = NitroCooling = 0;
    NitroTime = NitroCooldown = 0.0f;
    Gear = kGearFirst;
    EngineStopped = 1;
    RevLimit = 0.78f;
    FrictionScale = 20.0f;
    TuneFactor = 40.0f;
    Fuel = FuelCapacity = 1000.0f;
    FuelRate = 1.0f;
}

// Puts the running state back to idle in first gear; fuel and tuning are kept.
void DRIVETRAIN::Reset(uint32_t engineStopped)
{
    Throttle = IdleThrottle;
    EngineRPM = IdleRPM;
    Gear = kGearFirst;
    EngineStopped = engineStopped;
    EngineTorque = WheelTorque = Damage = 0.0f;
    NitroRequest = NitroCooling = 0;
    NitroTime = NitroCooldown = 0.0f;
    HighRange = 0;
}

float DRIVETRAIN::ClampThrottle(float value) const
{
    // fmax drops a NaN, so an invalid value ends up as the idle throttle.
    return std::fmin(1.0f, std::fmax(IdleThrottle, value));
}

float DRIVETRAIN::AbsRatio() const
{
    return std::fabs(GearRatio[Gear]);
}

void DRIVETRAIN::BurnFuel(float dt, bool neutralToo)
{
    // Burn grows with the share of maximum revs and with the gear ratio: half revs, FuelRate 1 and
    // ratio 3 use 1.5 units a second. Neutral burns a tenth of the load, and only if asked to.
    const float load = SafeDivide(EngineRPM, MaxRPM) * FuelRate;
    if (Gear == kGearNeutral)
    {
        if (neutralToo)
            Fuel -= load * dt * 0.1f;
    }
    else
        Fuel -= load * AbsRatio() * dt;
    if (Fuel < 0.0f || !std::isfinite(Fuel))
        Fuel = 0.0f;
}

void DRIVETRAIN::Update(float dt)
{
    BurnFuel(dt, true);
    if (EngineStopped)
        MPH = 0.0f;
    if (NitroRequest)
    {
        NitroTime += dt;
        if (Owner)
            Owner->Lamps.boostActive = 1;
        // Over 5 s of nitro forces a full 5 s of cooling. Letting go earlier cools for as long as
        // it was used, so 2 s of nitro costs 2 s.
        if (NitroTime > 5.0f)
        {
            NitroCooling = 1;
            NitroTime = 0.0f;
            NitroCooldown = 5.0f;
            NitroRequest = 0;
        }
    }
    else
    {
        if (NitroTime != 0.0f)
        {
            NitroCooling = 1;
            NitroCooldown = NitroTime;
            NitroTime = 0.0f;
        }
        if (Owner)
            Owner->Lamps.boostActive = 0;
    }
    if (NitroCooling)
    {
        NitroCooldown -= dt;
        if (NitroCooldown <= 0.0f)
        {
            NitroCooling = 0;
            NitroCooldown = 0.0f;
        }
    }
    // A request lasts for one update. It must be renewed before the next one, or the run ends and
    // cooling begins.
    NitroRequest = 0;
}

void DRIVETRAIN::DrivenWheels(bool *grounded, bool *spinning) const
{
    *grounded = true;
    *spinning = false;
    const bool motorcycle = Owner && Owner->typeCode == kObjectMotorcycle;
    // A motorcycle is driven by wheel 1 alone, other vehicles by wheels 2 and 3. A missing wheel
    // or owner counts as not grounded.
    const int first = motorcycle ? 1 : 2, last = motorcycle ? 1 : 3;
    for (int i = first; i <= last; ++i)
    {
        const WHEEL *w = Owner && i < Owner->WheelCount ? Owner->Wheels[i] : nullptr;
        if (!w || !w->Grounded)
            *grounded = false;
        if (w && w->Spin)
            *spinning = true;
    }
}

void DRIVETRAIN::Rev(float input, float dt, int32_t analog, float top, float power, float nitro)
{
    bool grounded = false, spinning = false;
    DrivenWheels(&grounded, &spinning);
    // The share of top speed still to gain: 30 mph of 120 leaves 0.75. Reversing makes MPH
    // negative, and the clamp holds the result at 1.
    const float headroom = std::fmin(1.0f, std::fmax(0.0f, 1.0f - SafeDivide(MPH, top)));
    if (!analog)
    {
        // A digital input ramps the throttle, and at top speed the throttle just holds; an analog
        // input sets it directly.
        if (MPH < top)
            Throttle += input * ThrottleRate * dt;
        Throttle = ClampThrottle(Throttle);
    }
    else
        Throttle = ClampThrottle(input);
    const float t = analog ? Throttle : 1.0f;
    const float friction = EngineFriction[Gear] * FrictionScale * dt;
    if (Gear == kGearNeutral)
        EngineRPM += power * t * dt * 3.0f;
    // With grip, the rise fades as top speed nears. Off the ground it does not fade, and nitro
    // counts there. Spinning wheels or top speed let friction pull the revs down.
    if (grounded && MPH < top && !spinning)
        EngineRPM += headroom * power * dt;
    else if (!grounded && !spinning && MPH < top)
        EngineRPM += (power + nitro) * t * dt;
    else
        EngineRPM -= friction;
    // Analog revs may not stay above the throttle's share: at half throttle with MaxRPM 100, revs
    // over 50 lose the friction once more.
    if (analog && EngineRPM > MaxRPM * Throttle)
        EngineRPM -= friction;
    if (EngineRPM > RevLimit * MaxRPM)
        EngineRPM = RevLimit * MaxRPM;
    // The feedback comes after the rev limit, so the road can push the engine past it, up to
    // MaxRPM.
    EngineRPM += dt * RPMFeedback;
    EngineRPM = std::fmin(MaxRPM, std::fmax(IdleRPM, EngineRPM));
    ComputeTorque();
}

void DRIVETRAIN::SelectNeutral()
{
    Gear = kGearNeutral;
    EngineRPM = IdleRPM;
    Throttle = std::fmax(IdleThrottle, SafeDivide(IdleRPM, MaxRPM));
}

void DRIVETRAIN::MatchEngine(int32_t gear)
{
    Gear = gear;
    // AxleSpeed still comes from the old gear, so the revs change by the ratio of the two gears:
    // 60 in ratio 3 with final drive 2 is axle speed 10, and ratio 1.5 then gives 30.
    EngineRPM = GearRatio[gear] * FinalDrive * AxleSpeed;
    Throttle = ClampThrottle(SafeDivide(EngineRPM, MaxRPM));
}

float DRIVETRAIN::Accelerate(float input, float dt, int32_t analog)
{
    if (Fuel <= 0.0f)
        return Coast(dt);
    if (EngineStopped)
        Gear = kGearNeutral;
    // The car's upgrades and a mode's speed limit (never the motorcycle's).
    float top = TopSpeed, power = PistonPush;
    if (Owner && Owner->typeCode != kObjectMotorcycle)
    {
        if (Owner->SpeedBonus)
            top += 20.0f, power += 5.0f;
        // The override replaces the whole top speed, including the bonus just added, while the
        // bonus power stays.
        if (Owner->TopSpeedOverride)
            top = Owner->UpgradedTopSpeed;
    }
    Rev(input, dt, analog, top, power, NitroRequest ? 20.0f : 0.0f);
    if (Automatic && !EngineStopped)
    {
        // With gear 3 changing at 60 mph, the shift up comes above 60 and the shift down below 30.
        // Gear 2 goes up again above 40, and that gap stops the box from hunting.
        const float threshold = GearChange[Gear] + (HighRange ? GearChange[6] : 0.0f);
        if (MPH > threshold)
        {
            if (Gear >= 2 && Gear <= 4)
                MatchEngine(Gear + 1);
        }
        else if (Gear >= 3 && MPH < 0.5f * threshold)
            MatchEngine(Gear - 1);
    }
    return EngineRPM;
}

float DRIVETRAIN::Coast(float dt)
{
    if (EngineStopped)
        Gear = kGearNeutral;
    Throttle = std::fmax(IdleThrottle, Throttle - dt * ThrottleFall);
    EngineRPM -= EngineFriction[Gear] * (MPH >= 5.0f ? 20.0f : 30.0f) * dt;
    EngineRPM += dt * RPMFeedback;
    EngineRPM = std::fmin(MaxRPM, std::fmax(IdleRPM, EngineRPM));
    ComputeTorque();
    if (Automatic && !EngineStopped)
    {
        // Coasting holds a gear longer than driving does: with a threshold of 60, the shift down
        // waits until below 24 mph instead of 30.
        const float threshold = GearChange[Gear] + (HighRange ? GearChange[6] : 0.0f);
        if (MPH >= 0.8f * threshold)
        {
            if ((Gear == kGearFirst && MPH < 5.0f) || (Gear == kGearReverse && MPH > -5.0f))
                SelectNeutral();
        }
        else if (Gear >= 3 && MPH < 0.4f * threshold)
            MatchEngine(Gear - 1);
    }
    return EngineRPM;
}

void DRIVETRAIN::SetSpeed(float v)
{
    KPH = v * 3.6f;
    MPH = v * 2.2369363f;
    // Speed keeps its sign, so reversing never raises the record.
    TopMPH = std::fmax(TopMPH, MPH);
}

void DRIVETRAIN::SetGroundSpeed(float v)
{
    GroundMPH = v * 2.2369363f;
}

float DRIVETRAIN::ComputeTorque()
{
    // The factor climbs evenly to 1 at PeakRPM, then drops to the falling line: with peak 60 and
    // maximum 100 it is 1 at 60, about 0.7 just above and 0.5 at 100.
    const float factor = EngineRPM > PeakRPM ? 1.0f - 0.5f * SafeDivide(EngineRPM, MaxRPM)
                                             : SafeDivide(EngineRPM, PeakRPM);
    EngineTorque = factor * TorqueSpan + TorqueBase;
    WheelTorque = EngineTorque * FinalDrive * AbsRatio();
    // Neutral has no axle speed, and MatchEngine relies on this value, so it must be fresh before
    // a shift.
    AxleSpeed = Gear == kGearNeutral ? 0.0f : SafeDivide(SafeDivide(EngineRPM, AbsRatio()), FinalDrive);
    return EngineTorque;
}

// Leaves a rate that the next step multiplies by dt. The gear ratio keeps its sign here, unlike in
// the torque.
void DRIVETRAIN::ComputeEngineSpeed(float wheelTerm, float scale)
{
    if (Gear == kGearNeutral)
        RPMFeedback = 0.0f;
    else
        RPMFeedback = SafeDivide(SafeDivide(0.31830987f, GearRatio[Gear]) * wheelTerm * scale, FinalDrive);
}

void DRIVETRAIN::Tune(float level)
{
    struct Band
    {
        float torque, torqueBase, peakAdd, finalDrive, tuneLevel, tuneFactor, friction, revLimit;
        float change[4];
    };
    static const Band kLow = {0.6f, 0.4f, -18.0f, 1.5f, 0.0f, 50.0f, 30.0f, 0.74f, {40, 60, 90, 160}};
    static const Band kStandard = {1.0f, 0.45f, 0.0f, 1.0f, 1.0f, 40.0f, 20.0f, 0.78f, {40, 60, 90, 160}};
    static const Band kHigh = {2.0f, 1.0f, 18.0f, 1.0f, 2.0f, 8.0f, 20.0f, 0.85f, {30, 50, 80, 160}};
    // Levels from 0.75 to 1.25, both included, are standard; lower ones are low and higher ones
    // high.
    const Band &b = level < 0.1f ? kLow : level > 2.0f ? kHigh : level < 0.75f ? kLow : level > 1.25f ? kHigh : kStandard;
    // Scaled from the saved bases, so repeated tuning does not build up. A base of 100 tuned high
    // gives torque 200, TorqueBase 100 and span 100.
    Torque = b.torque * TorqueBaseValue;
    TorqueBase = b.torqueBase * TorqueBaseValue;
    PeakRPM = PeakRPMBase + b.peakAdd;
    FinalDrive = b.finalDrive * FinalDriveBase;
    TuneLevel = b.tuneLevel;
    TuneFactor = b.tuneFactor;
    FrictionScale = b.friction;
    RevLimit = b.revLimit;
    for (int g = 0; g < 4; ++g)
        GearChange[2 + g] = b.change[g];
    TorqueSpan = Torque - TorqueBase;
    DriveTorque = FinalDrive * Torque;
}

void DRIVETRAIN::RequestNitro()
{
    if (!NitroCooling)
        NitroRequest = 1;
}

void DRIVETRAIN::AddDamage(float amount, void *)
{
    Damage += amount;
    if (Damage > 100.0f && Owner)
        Owner->Lamps.damaged = 1;
    // Exploded makes the sound and particles happen once, however much damage follows.
    if (Damage > 400.0f && !Exploded)
    {
        if (Owner && g_soundSystem)
            g_soundSystem->Play(Owner->ExplosionSound(), nullptr);
        if (Owner)
            EffectParticleEmit10(Owner->clump, nullptr, 31, nullptr);
        Exploded = 1;
    }
}

void DRIVETRAIN::SelectHighRange()
{
    // Without this return, a repeated call would throw a higher gear back to 8.
    if (HighRange)
        return;
    HighRange = 1;
    MatchEngine(8);
}

void DRIVETRAIN::SelectLowRange()
{
    if (!HighRange)
        return;
    HighRange = 0;
    if (Gear != kGearReverse)
        MatchEngine(7);
}

float DRIVETRAIN::HeavyAccelerate(float input, float dt, int32_t analog, bool loaded, float cruise, bool shifts)
{
    if (Fuel <= 0.0f)
        return Coast(dt);
    if (EngineStopped)
        Gear = kGearNeutral;
    // Written at each call, so the friction scale from Tune does not last here.
    FrictionScale = loaded ? 40.0f : 25.0f;
    // Each gear may run 5 mph past its own change speed, so the shift point can be reached. A
    // cruise speed above 0 overrides this, even in reverse.
    float top = GearChange[Gear] + 5.0f, power = PistonPush;
    if (Gear == kGearReverse)
    {
        top = 25.0f;
        power = 5.0f;
    }
    if (loaded)
        power = Gear == kGearReverse || HighRange ? 2.0f : 5.0f;
    if (cruise > 0.0f)
        top = cruise;
    Rev(input, dt, analog, top, power, NitroRequest ? 20.0f : 0.0f);
    if (!shifts || !Automatic || EngineStopped)
        return EngineRPM;
    if (Gear == kGearReverse || MPH < 20.0f)
        HighRange = 0;
    // A load brings shifts forward: a change speed of 40 becomes 36 up and 18 down. Gears 2 to 7
    // and 8 to 13 are separate, so shifting up never crosses from 7 into 8.
    const float threshold = GearChange[Gear] * (loaded ? 0.9f : 1.0f);
    const int32_t lowest = HighRange ? 8 : 2, highest = HighRange ? 13 : 7;
    if (MPH > threshold)
    {
        if (Gear >= lowest && Gear < highest)
            MatchEngine(Gear + 1);
    }
    else if (Gear >= lowest + 1 && MPH < 0.5f * threshold)
        MatchEngine(Gear - 1);
    return EngineRPM;
}

float DRIVETRAIN::HeavyCoast(float dt, bool shifts)
{
    if (EngineStopped)
        Gear = kGearNeutral;
    Throttle = std::fmax(IdleThrottle, Throttle - dt * ThrottleFall);
    EngineRPM -= EngineFriction[Gear] * (MPH >= 5.0f ? 5.0f : 10.0f) * dt;
    EngineRPM += dt * RPMFeedback;
    EngineRPM = std::fmin(MaxRPM, std::fmax(IdleRPM, EngineRPM));
    ComputeTorque();
    if (!shifts || !Automatic || EngineStopped)
        return EngineRPM;
    if (Gear == kGearReverse || MPH < 20.0f)
        HighRange = 0;
    const float threshold = GearChange[Gear];
    if (MPH >= 0.8f * threshold)
    {
        if ((Gear == kGearFirst && MPH < 5.0f) || (Gear == kGearReverse && MPH > -5.0f))
        {
            SelectNeutral();
            HighRange = 0;
        }
    }
    else if (Gear >= 3 && MPH < 0.4f * threshold)
    {
        // The revs are kept here rather than matched to the new gear; the throttle is set from
        // them. Dropping from 8 to 7 also leaves the high range.
        Gear -= 1;
        Throttle = std::fmin(1.0f, std::fmax(IdleThrottle, SafeDivide(EngineRPM, MaxRPM)));
        if (Gear < 8)
            HighRange = 0;
    }
    return EngineRPM;
}

void DRIVETRAIN::HighRangeCut()
{
    // Scales WheelTorque in place, so it belongs after ComputeTorque and once for each result; a
    // second call would leave a hundredth.
    if (HighRange && MPH < 25.0f)
        WheelTorque *= 0.1f;
}
