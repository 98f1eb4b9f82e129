/*
 * Builds, places, resets and tears down the four-wheeled car, and takes its throttle, gear, boost
 * and air controls. Create finds the track first, because the start place may be a share of it,
 * then loads the model, wheels, upgrades, data file and chassis in that order, and joins the step,
 * update and pre-render lists once they have succeeded. The controls mostly leave bits in MoveBits
 * and amounts beside them. ResetAt and Teleport move the physics bodies when there are any;
 * without them ResetAt writes the model's frame directly. Destroy undoes Create and also copes
 * with a car whose creation stopped halfway.
 */
#include "objects/vehicles/Car.h"

#include <cmath>
#include <initializer_list>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/AlphaAtomics.h"
#include "framework/CamFunctions.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

// The order must follow CarSound, because LoadSounds uses one index for both the file name here
// and the slot in Sounds.
const char *const kCarSoundFiles[kCarSoundCount] = {
    "horn.wav",     "",            "skiddir2.smx", "skidgra2.smx", "skidsand.smx", "sand.smx",
    "dirt2.smx",    "gravel2.smx", "burnout.smx",  "nitro.smx",    "carcar.smx",   "cawobig2.smx",
    "cawomed2.smx", "objbump.smx", "skid.smx",     "bigboom.smx",  "sirlong.smx",  "sirshort.smx"};

namespace
{
TypeInfo g_carType("CAR", nullptr, VEHICLE::GetStaticType());

// The car's degree-to-radian factor for headings.
constexpr float kHeadingToRadians = 0.017477222f;
// Create looks these atomics up by name and registers the ones it finds as alpha atomics; a model
// without one of them is still accepted.
const char *const kWindows[] = {"WinL", "WinR", "WinF", "WinB"};

void LogRow(const char *label, const VnV3d &v)
{
    Log("%s%f %f %f", label, double(v.x), double(v.y), double(v.z));
}

// The nearest ground on the vertical line from `above` over to `below`
// under the point, within `reach`; the line's lower end without a hit.
float GroundOnLine(VpWorld *world, const float p[3], float above, float below, float reach)
{
    // The probe starts with its best distance at reach, so a best still at reach afterwards means
    // nothing was hit and the lower end is returned.
    TriangleProbe probe = {{p[0], p[1] + above, p[2]}, reach, {p[0], p[1] - below, p[2]}, {0, 1, 0}, -1};
    const float end[3] = {p[0], p[1] - below, p[2]};
    ProbeLine(world, end, &probe);
    return probe.best < reach ? probe.point[1] : p[1] - below;
}
} // namespace

// Goes by the type code, so a null object or any other code gives false. Test with this before
// casting an OBJECT to CAR.
bool IsCarObject(const OBJECT *object)
{
    return object && (object->typeCode == kObjectCar || object->typeCode == kObjectZandorCop);
}

// Lamps keeps a pointer to this car's own shown flag, so the object must stay at its address.
// StartMatrix starts as identity, which is what PlaceStart leaves when it finds no other start.
CAR::CAR(SCENE *owner) : VEHICLE(owner)
{
    typeCode = kObjectCar;
    Lamps.shown = &shown;
    Lamps.headlights = Lamps.fogLight = 1;
    VnMatrixSetIdentity(&StartMatrix);
    for (CarCheckpoint &c : Checkpoints)
        for (GameClock &g : c.clocks)
            g.Set(0.0);
    for (GameClock &g : CheckpointClocks)
        g.Set(0.0);
    for (GameClock &g : CheckpointTimes)
        g.Set(0.0);
}

// The call is qualified because the derived part is already gone here. Destroy nulls the clump and
// the spline, which keeps an already destroyed car from being torn down again on their account.
CAR::~CAR()
{
    // A creation that failed before its model still holds its track and drivetrain.
    if (clump || TrackSpline || Drivetrain)
        CAR::Destroy();
}

TypeInfo *CAR::GetStaticType() { return &g_carType; }
TypeInfo *CAR::GetType() const { return &g_carType; }

// Returns 0 in all cases, so a failing step of Create can log and fail in one return statement.
int32_t CAR::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogClassError("CAR", format, args);
    va_end(args);
    return 0;
}

// ---- Creation -------------------------------------------------------------------------

int32_t CAR::LoadTrack()
{
    // Three names are tried in order and the first that opens wins. Car 3 tries Spline3 and falls
    // back to Spline0; an object with type code 14 tries Spline0 first, then Spline3.
    TrackSpline = nullptr;
    TrackShared = 0;
    char names[3][2048];
    std::snprintf(names[0], sizeof names[0], "%sSpline%i.spl", CarTrackFolder, typeCode == 14 ? 0 : CarIndex);
    std::snprintf(names[1], sizeof names[1], "%sSpline%i.spl", CarTrackFolder, CarIndex);
    std::snprintf(names[2], sizeof names[2], "%sSpline0.spl", CarTrackFolder);
    VnStream *stream = nullptr;
    const char *opened = names[2];
    for (const char *n : names)
    {
        stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, n);
        if (stream)
        {
            opened = n;
            break;
        }
    }
    if (!stream)
    {
        Log("Could not open stream %s", names[2]);
        return 0;
    }
    // The stream only proved that the file exists. It is closed before LoadSplineFile opens the
    // same file by name.
    VnStreamClose(stream, nullptr);
    TrackSpline = LoadSplineFile(opened);
    if (!TrackSpline)
        return 0;
    Log("Found Track");
    TrackPointCount = VpSplineGetNumControlPoints(TrackSpline);
    return 1;
}

// A shared spline belongs to someone else, so only the pointer is dropped. The point count goes to
// 0 with it, so that nothing indexes a track that is gone.
void CAR::DestroyTrack()
{
    if (TrackSpline && !TrackShared)
        VpSplineDestroy(TrackSpline);
    TrackSpline = nullptr;
    TrackPointCount = 0;
    Log("Destroyed Track");
}

// Fills StartMatrix and then drops it onto the ground. A fraction of 0.25 on a track of 400 points
// starts at point 100; exactly -1 means no fraction was given. If the start clump can't be loaded,
// the matrix keeps what it held and the call still succeeds; a clump without a frame makes it
// fail.
int32_t CAR::PlaceStart(float trackFraction, const VnMatrix *startMatrix)
{
    VnMatrix &m = StartMatrix;
    if (trackFraction != -1.0f)
        GetTrackPoint(int32_t(trackFraction * float(TrackPointCount)), &m);
    else if (startMatrix)
        m = *startMatrix;
    else
    {
        char path[2048];
        VpClump *start = nullptr;
        if (std::snprintf(path, sizeof path, "%sStart%i.dff", CarTrackFolder, CarIndex) < int(sizeof path))
            start = LoadClumpFile(path);
        if (start)
        {
            VnFrame *f = VpClumpGetFrame(start);
            // Copied by value, since the frame's matrix goes away with the clump.
            if (f)
                m = *VnFrameGetMatrix(f);
            // The clump is ours either way.
            VpClumpDestroy(start);
            if (!f)
                return 0;
        }
    }
    VpWorld *world = scene->trapWorld ? scene->trapWorld : scene->world;
    const float p[3] = {m.pos.x, m.pos.y, m.pos.z};
    // Searches from 0.5 above the start to 9.5 below it. A start at height 20 with no ground
    // between 20.5 and 10.5 is put at 10.5.
    m.pos.y = GroundOnLine(world, p, 0.5f, 9.5f, 100.0f);
    LogRow("Start pos ", m.pos);
    LogRow("Start at ", m.at);
    LogRow("Start right ", m.right);
    LogRow("Start up ", m.up);
    return 1;
}

// The engine sound is loaded for any car, the other slots up to the explosion only for a
// player-driven one, and the sirens only for police. The engine name is read before the sound
// system is checked, so it is set even when there is no sound.
void CAR::LoadSounds()
{
    GetPrivateProfileString("Sound", "EngineSoundName", "manowar", EngineSoundName, sizeof EngineSoundName,
                            DataPath);
    if (!g_soundSystem)
        return;
    SoundSource source;
    SoundSourceOf(&source);
    Sounds[kCarEngine] = g_soundSystem->LoadEngineSound(EngineSoundName, &source);
    if (playerDriven)
        for (int32_t i = 0; i <= kCarExplosion; ++i)
            if (i != kCarEngine)
                Sounds[i] = g_soundSystem->LoadSound(kCarSoundFiles[i], kSoundVehicle, &source);
    if (IsPolice)
        for (int32_t i : {int32_t(kCarExplosion), int32_t(kCarSirenLong), int32_t(kCarSirenShort)})
        {
            // A police car driven by the player already got its explosion sound from the loop
            // above; it is released before the slot is overwritten, or it would leak.
            if (Sounds[i])
                g_soundSystem->DestroySound(Sounds[i]);
            Sounds[i] = g_soundSystem->LoadSound(kCarSoundFiles[i], kSoundVehicle, &source);
        }
}

// Clears the checkpoint clocks and flags and spreads the points along the track. Create passes
// true to read the time limits; ResetAt passes false and keeps the limits read then.
void CAR::InitCheckpoints(bool readLimits)
{
    for (int32_t i = 0; i < 5; ++i)
    {
        CarCheckpoint &c = Checkpoints[i];
        for (GameClock &g : c.clocks)
            g.Set(0.0);
        for (uint32_t &f : c.flags)
            f = 0;
        // The first four points lie at 20, 40, 60 and 80 % of the track and the fifth at its
        // start: 500 points give 100, 200, 300, 400 and 0. TrackPointCount must therefore be set
        // before this runs.
        c.point = i < 4 ? int32_t(float(TrackPointCount) * float(i + 1) * 0.2f) : 0;
        if (readLimits)
        {
            char key[16];
            // The fifth checkpoint, at the track's start, reads the key Check0; the others read
            // Check1 to Check4. A missing key gives 45.
            std::snprintf(key, sizeof key, "Check%i", i < 4 ? i + 1 : 0);
            c.timeLimit = float(int32_t(GetPrivateProfileInt("CheckPoints", key, 45, scene->levelDat)));
        }
    }
    // Starts from the limit of the checkpoint at the track's start, so it has to follow the loop
    // that may read that limit.
    CheckpointClocks[0].Set(Checkpoints[4].timeLimit);
    CheckpointClocks[1].Set(0.0);
    CheckpointClocks[2].Set(1000.0);
    CheckpointClocks[3].Set(0.0);
    for (GameClock &g : CheckpointTimes)
        g.Set(0.0);
}

int32_t CAR::Create(const char *, const char *carFolder, int32_t carIndex, int32_t isPlayer,
                    const CarUpgradeRecord *upgrades, int32_t simpleCar, float trackFraction,
                    const VnMatrix *startMatrix)
{
    SimpleCar = simpleCar ? 1 : 0;
    playerDriven = isPlayer;
    // The choices must be taken before SetupUpgrades below passes them on.
    TakeChoices(upgrades);

    Log("Creating Car %i Object %i", CarIndex, arrayIndex);
    std::snprintf(name, sizeof name, "%s", carFolder ? carFolder : "");
    std::snprintf(folder, sizeof folder, "%s", name);
    SpeedBonus = TopSpeedOverride = 0;
    visible = shown = 0;
    ClearControls();
    Touching = ContactThisStep = CrashLatch = LandscapeHitLatch = 0;
    CarIndex = carIndex;
    if (!scene || !scene->world)
        return Error("Create: Invalid Scene->GetWorld() or camera");
    if (!LoadTrack())
        return 0;
    std::snprintf(DataPath, sizeof DataPath, "%s\\Car.dat", name);
    RideHeight = 1.0f;
    if (!PlaceStart(trackFraction, startMatrix))
        return 0;
    // Decided by the folder name alone: "cop" or "Cop" anywhere in the path makes it a police car.
    // It has to be known before LoadSounds and the police set-up further down.
    IsPolice = (std::strstr(name, "cop") || std::strstr(name, "Cop")) ? 1 : 0;
    CrashCount = 0;
    Wrecked = 0;
    CrashCooldown = 0.0f;
    OnGround = 0;

    char modelPath[2048];
    if (std::snprintf(modelPath, sizeof modelPath, "%s\\Car.dff", name) >= int(sizeof modelPath))
        return Error("Could not load models");
    Log("Loading Model %s", modelPath);
    spareMatrix = StartMatrix;
    if (!LoadModel(modelPath))
        return Error("Could not load models");
    // PlaceStart left the matrix at ground level; the body sits RideHeight above that. spareMatrix
    // is then set again so that it holds the raised place too.
    StartMatrix.pos.y += RideHeight;
    spareMatrix = StartMatrix;
    BodyFromMatrix(&StartMatrix);
    PlaceFrameAt(frame, StartMatrix);

    if (!CreateWheels(1))
        return Error("Could not load wheels");
    Log("Car pos %f %f %f", double(BodyPosition[0]), double(BodyPosition[1]), double(BodyPosition[2]));

    SetupUpgrades(TireChoice, BlowerChoice, WingChoice, MufflerChoice, AirChoice, NitroChoice);
    for (const char *window : kWindows)
        if (VpAtomic *a = FindAtomicByName(clump, window))
            RegisterAlphaAtomic(a);

    // The data file is read before Tune and before ApplyUpgradeValues, which changes values the
    // file supplied; the other way round, the read would overwrite the upgrades.
    if (!VehicleData::Read(this, VehicleKind::Car))
        return Error("Could not load Dat");
    Drivetrain->Tune(1.0f);
    ApplyUpgradeValues();

    if (!BuildChassis())
        return Error("Could not create Karma");
    // Tells ResetAt that the bodies are already enabled, so it skips its enabling step.
    PhysicsBuilt = 1;

    Lamps.isPlayerCar = isPlayer ? 1 : 0;
    // Points into the drivetrain, so it is valid only as long as that drivetrain lives.
    Lamps.engineRPM = &Drivetrain->EngineRPM;
    Lamps.frame = frame;
    EffectCoronaCreate(clump, &Lamps);
    // At detail 2 the player's car gets a dynamic shadow and other cars a box shadow; at detail 1
    // only the player's car gets one, a box.
    const int32_t detail = EffectShadowDetail();
    const float box[2][3] = {{boxMax[0], boxMax[1], boxMax[2]}, {boxMin[0], boxMin[1], boxMin[2]}};
    if (detail == 2 && playerDriven)
        EffectAddDynamicShadow(clump, &shown, 1.0f);
    else if (detail == 2 || (detail == 1 && playerDriven))
        EffectAddBoxShadow(clump, box, &shown, 1.0f);
    LoadSounds();

    TrackNumber = CarIndex;
    PoliceLightCountdown = PoliceLightPeriod = 0.5f;
    EngineSoundOn = 1;
    TrackLookAhead = TrackPoint = 0;
    TrackDistance = 1000.0f;
    UpdateTrackProgress(1.0f);
    // Counted from TrackPoint, so it comes after the progress update, ten points further along the
    // track.
    TrackLookAhead = TrackPointAhead(TrackPoint, 10, TrackPointCount);
    frameTime = 1.0f;
    PhysicsDebug = 0;
    InitCheckpoints(true);
    Lap = 0;
    if (IsPolice)
    {
        Drivetrain->EngineStopped = 0;
        Drivetrain->EngineRPM = 0.0f;
        Drivetrain->Throttle = 0.0f;
        MoveBits = 0;
    }
    Log("Created Car %i Object %i using track %i", CarIndex, arrayIndex, TrackNumber);

    Show();
    visible = active = 1;
    // The failing returns of this method all lie above, so a half-built car is not put on the
    // lists here.
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    target.Id = clump;
    target.AltId = nullptr;
    target.ReportClump = nullptr;
    target.Value = nullptr;
    target.Hit = 0;
    target.HitFlag = nullptr;
    // A full list is only logged: the car works, but the gun sight can't pick it. Destroy takes
    // the target out again.
    if (!g_vehicleTargets.Add(&target))
        Log("ERROR::CAR:The gun sight's vehicle list is full; car %i is no target", CarIndex);
    return 1;
}

// ---- Destruction ------------------------------------------------------------------------

int32_t CAR::Destroy()
{
    // The gun sight and the effects let go of the car first, while its clump and frame still
    // exist; sounds, track, wheels, chassis and model follow.
    Log("Destroying Car %i Object %i", CarIndex, arrayIndex);
    CamFunctions::RemoveTarget(&target);
    EffectForgetOwner(this);
    for (Sound *&s : Sounds)
    {
        if (s && g_soundSystem)
            g_soundSystem->DestroySound(s);
        // Cleared even without a sound system, so no stale pointer stays in the slot.
        s = nullptr;
    }
    if (g_soundSystem && frame)
        g_soundSystem->DestroyPosition(frame);
    if (IsPolice)
    {
        Log("Destroying coplight in car class");
        EffectRemoveObjectLights(&Lamps);
    }
    DestroyTrack();
    if (clump)
    {
        // Detached frames go back under the model before it is freed with them.
        for (int32_t set = 1; set < 6; ++set)
            for (int32_t k = 0; k < 4; ++k)
                if (TireHome[set][k] && TireSets[set].parts[k])
                {
                    VnFrame *f = VpAtomicGetFrame(TireSets[set].parts[k]);
                    if (f && VnFrameGetParent(f) != TireHome[set][k])
                    {
                        VnFrameAddChild(TireHome[set][k], f);
                        *VnFrameGetMatrix(f) = TireRest[set][k];
                        VnMatrixUpdate(VnFrameGetMatrix(f));
                    }
                    // Forgetting the home makes a second pass skip this tyre.
                    TireHome[set][k] = nullptr;
                }
        for (WHEEL *w : Wheels)
            if (w && w->Detached)
                w->Reattach();
        DestroyWheelsAndDrivetrain();
        DestroyChassis();
        VEHICLE::Destroy();
    }
    // Covers a car that got its drivetrain but no model. After the branch above it runs a second
    // time, so it must stay harmless when there is nothing left to free.
    DestroyWheelsAndDrivetrain();
    clump = nullptr;
    frame = nullptr;
    Log("Destroyed Car %i Object %i", CarIndex, arrayIndex);
    return 1;
}

// ---- Controls -------------------------------------------------------------------------

void CAR::Forward(float amount)
{
    // With a manual gearbox, or no drivetrain, this only records the throttle. An automatic one
    // rolling backwards in reverse at 12 mph brakes first; at 5 mph it releases the brake and goes
    // straight into first.
    DRIVETRAIN *d = Drivetrain;
    if (!d || !d->Automatic)
    {
        DigitalThrottle = amount;
        MoveBits |= kMoveDigitalThrottle;
        return;
    }
    if (d->Gear == kGearReverse && d->MPH < -10.0f)
    {
        BrakeRamp(2.0f * amount);
        return;
    }
    ReleaseBrake();
    if (d->Gear < kGearFirst)
        d->Gear = kGearFirst;
    MoveBits |= kMoveDigitalThrottle;
    DigitalThrottle = amount;
}

void CAR::UseBoost()
{
    if (Drivetrain)
        Drivetrain->RequestNitro();
}

namespace
{
// The engine brought to the speed of the gear at the present axle speed.
void MatchGear(DRIVETRAIN *d, int32_t gear)
{
    // The engine speed follows from the gearing: ratio 2, final drive 4 and axle speed 100 give
    // 800. The throttle is that speed's share of MaxRPM, held between IdleThrottle and 1, so 3000
    // of 6000 gives 0.5.
    d->EngineRPM = d->GearRatio[gear] * d->FinalDrive * d->AxleSpeed;
    d->Throttle = std::fmin(1.0f, std::fmax(d->IdleThrottle, SafeDivide(d->EngineRPM, d->MaxRPM)));
}
} // namespace

// Works only with a manual gearbox and stops at reverse. The engine is matched after the shift,
// and only if the new gear is a forward one.
void CAR::GearDown()
{
    DRIVETRAIN *d = Drivetrain;
    if (!d || d->Automatic || d->Gear <= kGearReverse)
        return;
    d->Gear -= 1;
    if (d->Gear >= kGearFirst)
        MatchGear(d, d->Gear);
}

void CAR::GearUp()
{
    DRIVETRAIN *d = Drivetrain;
    // The car's gear table ends at fifth: the gears above it have no ratio.
    if (!d || d->Automatic || d->Gear >= kCarTopGear)
        return;
    // Matched to the gear about to be engaged, before Gear changes. Coming from below first, the
    // engine speed is left alone.
    if (d->Gear >= kGearFirst)
        MatchGear(d, d->Gear + 1);
    d->Gear += 1;
}

// The reference axis is taken only when the bit was clear. Repeated calls while the control is
// held change the amount but keep the turn counted so far.
void CAR::StartAirControl(uint32_t bit, float amount)
{
    const bool pitch = bit == kMovePitchControl;
    if (!(MoveBits & bit))
    {
        (pitch ? PitchTurned : RollTurned) = 0.0f;
        for (int k = 0; k < 3; ++k)
            (pitch ? PitchReference : RollReference)[k] = (pitch ? BodyAt : BodyRight)[k];
    }
    MoveBits |= bit;
    (pitch ? PitchAmount : RollAmount) = amount;
}

// Any bit other than pitch is handled as roll. The reference and the turned angle stay as they are
// until the next start replaces them.
void CAR::StopAirControl(uint32_t bit)
{
    (bit == kMovePitchControl ? PitchAmount : RollAmount) = 0.0f;
    MoveBits &= ~bit;
}

// The cooldown is compared with exactly 0, so whatever counts it down must end on 0 or no further
// hit is counted. MPH is negative in reverse, so only forward speed reaches the 55 mph limit.
void CAR::CountCrash()
{
    if (IsPolice || CrashCooldown != 0.0f || !Drivetrain)
        return;
    if (!Drivetrain->EngineStopped && Drivetrain->MPH >= 55.0f && !Wrecked)
    {
        CrashCount = CrashCount < 6 ? CrashCount + 1 : 6;
        if (CrashCount == 6)
        {
            Drivetrain->EngineStopped = 1;
            Wrecked = 1;
        }
        CrashCooldown = 1.0f;
    }
}

// ---- Showing and placing ----------------------------------------------------------------

void CAR::Hide()
{
    // Only takes the clump out of its world; it isn't freed, and Show can add it again.
    if (clump)
        if (VpWorld *w = VpClumpGetWorld(clump))
            VpWorldRemoveClump(w, clump);
    shown = 0;
}

void CAR::Show()
{
    // A clump that is already in a world is not added twice, so Show may be called on a visible
    // car, as ResetAt does.
    if (clump && scene && scene->world && !VpClumpGetWorld(clump))
        VpWorldAddClump(scene->world, clump);
    // Set before the upgrade setters below, because they hide their kind while the car counts as
    // hidden.
    shown = 1;
    if (GhostCar && DriverAtomic)
        VpAtomicSetFlags(DriverAtomic, 0);
    if (!SimpleCar)
    {
        SetTires(TireChoice);
        SetBlower(BlowerChoice);
        SetWing(WingChoice);
        SetMuffler(MufflerChoice);
        SetAirKit(AirChoice);
        SetNitro(NitroChoice);
    }
}

// The matrix wins over the track point, and a track point of -1 falls back to StartMatrix. Fails
// only when the car has no frame.
int32_t CAR::ResetAt(int32_t trackPoint, int32_t engineStopped, const VnMatrix *matrix)
{
    if (!frame)
        return 0;
    float place[3] = {StartMatrix.pos.x, StartMatrix.pos.y, StartMatrix.pos.z};
    VnMatrix trackFrame;
    if (matrix)
        place[0] = matrix->pos.x, place[1] = matrix->pos.y, place[2] = matrix->pos.z;
    else if (trackPoint != -1)
    {
        GetTrackPoint(trackPoint, &trackFrame);
        place[0] = trackFrame.pos.x, place[1] = trackFrame.pos.y, place[2] = trackFrame.pos.z;
    }
    if (!PhysicsBuilt)
    {
        // Only what exists is enabled: a car rebuilt from a record has no bodies.
        PhysicsBuilt = 1;
        if (body)
            MdtBodyEnable(body);
        for (WHEEL *w : Wheels)
        {
            if (w && w->Joint)
                MdtConstraintEnable(MdtCarWheelQuaConstraint(w->Joint));
            if (w && w->Body)
                MdtBodyEnable(w->Body);
        }
        BackOnTrack(-1);
    }
    OnGround = 0;
    Show();
    shown = 1;

    // A track point supplies the place only; the heading then stays that of StartMatrix.
    float h = GetHeadingDegrees(&StartMatrix);
    if (matrix)
        h = GetHeadingDegrees(matrix);
    // A turn about the vertical axis takes half the angle in its quaternion, scalar first: a
    // heading of 90 degrees gives about (0.71, 0, 0.71, 0).
    const float half = 0.5f * h * kHeadingToRadians;
    if (body)
    {
        const MeVector4 q = {std::cos(half), 0.0f, std::sin(half), 0.0f};
        SeatVehicleBodies(body, Wheels, 4, place, q, true);
    }
    else
    {
        // Without physics the frame is the car: upright at the heading.
        const float a = 2.0f * half;
        VnMatrix *m = VnFrameGetMatrix(frame);
        // Heading 0 faces along +z and 90 along +x. The fields are written directly, so the matrix
        // and the frame's objects have to be updated afterwards.
        m->at = {std::sin(a), 0.0f, std::cos(a)};
        m->up = {0.0f, 1.0f, 0.0f};
        m->right = {std::cos(a), 0.0f, -std::sin(a)};
        m->pos = {place[0], place[1], place[2]};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
        BodyFromMatrix(m);
    }
    InitCheckpoints(false);
    Lap = 0;
    if (Drivetrain)
        Drivetrain->Reset(engineStopped ? 1 : 0);
    MoveBits &= ~(kMoveRollControl | kMovePitchControl);
    PitchTurned = RollTurned = 0.0f;
    // The bodies were just seated, so the model is brought to them now instead of showing the old
    // place until a later update.
    if (body)
        FramesFromBodies(false);
    UpdateTrackProgress(1.0f);
    CrashCount = 0;
    Wrecked = 0;
    ClearControls();
    SteerAngle = 0.0f;
    SpeedBonus = TopSpeedOverride = 0;
    return 1;
}

// Sets positions and orientations only and writes no velocity, so the car keeps moving as it did.
// It does nothing for a car without a body.
void CAR::Teleport(const VnMatrix *matrix)
{
    if (!body || !matrix)
        return;
    const float half = 0.5f * GetHeadingDegrees(matrix) * kHeadingToRadians;
    MdtBodySetQuaternion(body, std::cos(half), 0.0f, std::sin(half), 0.0f);
    MdtBodySetPosition(body, matrix->pos.x, matrix->pos.y, matrix->pos.z);
    MeVector4 q;
    // Read back from the chassis so that the wheels get exactly the orientation it holds.
    MdtBodyGetQuaternion(body, q);
    for (WHEEL *w : Wheels)
    {
        if (!w || !w->Body)
            continue;
        const float *r = w->RestPosition;
        MdtBodySetQuaternion(w->Body, q[0], q[1], q[2], q[3]);
        // The wheel's rest offset is turned by the matrix's axes and added to its place: an offset
        // of (1, -0.5, 2) at (10, 0, 5) with unturned axes gives (11, -0.5, 7). The chassis takes
        // only the heading, so pass an upright matrix to keep the wheels in line with it. Moving
        // the chassis alone would tear at the wheel joints.
        MdtBodySetPosition(w->Body, matrix->pos.x + r[0] * matrix->right.x + r[1] * matrix->up.x + r[2] * matrix->at.x,
                           matrix->pos.y + r[0] * matrix->right.y + r[1] * matrix->up.y + r[2] * matrix->at.y,
                           matrix->pos.z + r[0] * matrix->right.z + r[1] * matrix->up.z + r[2] * matrix->at.z);
    }
}
