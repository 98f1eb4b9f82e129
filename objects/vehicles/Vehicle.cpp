/*
 * Holds what the driveable vehicle classes share: loading and measuring a model, building wheels,
 * turning control calls into stored levels, and finding the body's place on a spline track. The
 * public control operations are empty here, while the Do bodies write a level field and its bit in
 * MoveBits and shift the automatic gearbox. LoadModel has to run before CreateWheels, because the
 * wheels are looked up by name in the clump it loads. Teardown is split: Destroy handles the
 * clump, DestroyWheelsAndDrivetrain and DestroyChassisBodies the rest. The track methods measure
 * from BodyPosition, which BodyFromMatrix fills.
 */
#include "objects/vehicles/Vehicle.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/vehicles/ForkDrivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/SemiDrivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/VehicleSteering.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_vehicleType("VEHICLE", nullptr, OBJECT::GetStaticType());

// The position in this array is the wheel index CreateWheels hands to ReplaceWheel and
// WHEEL::Create, so reordering the names would move wheels to other corners.
const char *const kFourWheels[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};

void LogVector(const char *label, const float v[3])
{
    Log("%s%f %f %f", label, double(v[0]), double(v[1]), double(v[2]));
}
} // namespace

int32_t TrackPointAhead(int32_t point, int32_t ahead, int32_t count)
{
    // Also keeps the remainder below from dividing by zero.
    if (count <= 0)
        return 0;
    const int32_t p = (point + ahead) % count;
    // The C++ remainder keeps the sign of the sum, so a negative one is moved up by count: point
    // 1, ahead -3, count 10 gives -2, then 8. Going forward, 8 and 5 give 13, then 3.
    return p < 0 ? p + count : p;
}

VEHICLE::VEHICLE(SCENE *owner) : OBJECT(owner)
{
    typeCode = kObjectVehicle;
    familyCode = kObjectVehicle;
    // The lamp record holds the address of shown, not its value, so later changes to shown are
    // visible through it.
    Lamps.shown = &shown;
    VnMatrixSetIdentity(&TrackFrame);
    VnMatrixSetIdentity(&TargetFrame);
    Clock.Set(0.0);
}

VEHICLE::~VEHICLE()
{
    // Virtual calls in a destructor stop at this class anyway; the qualified name makes it plain
    // that no derived Destroy runs here.
    if (clump)
        VEHICLE::Destroy();
    visible = shown = 0;
}

TypeInfo *VEHICLE::GetStaticType() { return &g_vehicleType; }
TypeInfo *VEHICLE::GetType() const { return &g_vehicleType; }

// Takes over a clump loaded elsewhere, which Destroy will later destroy. The result is 1 only when
// the clump yields a frame, but the flags are set either way.
int32_t VEHICLE::CreateFromClump(VpClump *fromClump, int32_t isVisible, int32_t isShown)
{
    clump = fromClump;
    frame = clump ? VpClumpGetFrame(clump) : nullptr;
    visible = isVisible;
    shown = isShown;
    active = 1;
    return frame ? 1 : 0;
}

int32_t VEHICLE::Init(int32_t isVisible, int32_t isShown)
{
    visible = isVisible;
    shown = isShown;
    clump = nullptr;
    frame = nullptr;
    active = 0;
    return 1;
}

// Only drops the pointers; releasing the clump is the work of Destroy. ResetBlastTimer is virtual
// and empty in this class.
int32_t VEHICLE::Reset()
{
    clump = nullptr;
    frame = nullptr;
    visible = shown = active = 0;
    ResetBlastTimer();
    return 1;
}

int32_t VEHICLE::Destroy()
{
    if (clump)
    {
        // The clump leaves its world before it is destroyed, so that the world does not keep a
        // pointer to a dead clump.
        if (scene)
            if (VpWorld *w = VpClumpGetWorld(clump))
                VpWorldRemoveClump(w, clump);
        VpClumpDestroy(clump);
    }
    clump = nullptr;
    frame = nullptr;
    visible = shown = 0;
    return 1;
}

// Walks all kMaxWheels slots, not just WheelCount, and nulls each through the reference, so a
// second call does nothing. Lamps.engineRPM points into the drivetrain and must be cleared with
// it, or SoundSourceOf would hand out a dangling address.
void VEHICLE::DestroyWheelsAndDrivetrain()
{
    for (WHEEL *&w : Wheels)
    {
        delete w;
        w = nullptr;
    }
    delete Drivetrain;
    Drivetrain = nullptr;
    Lamps.engineRPM = nullptr;
}

// The model goes first because it was built on the geometry and the body, then the geometries,
// then the body. The box ids come in by address so that the caller's own variables are zeroed too;
// an id that is already null is passed over.
void VEHICLE::DestroyChassisBodies(std::initializer_list<McdGeometryID *> boxes)
{
    if (model)
    {
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
    }
    if (geometry)
        McdGeometryDestroy(geometry);
    for (McdGeometryID *g : boxes)
    {
        if (*g)
            McdGeometryDestroy(*g);
        *g = nullptr;
    }
    if (body)
        MdtBodyDestroy(body);
    model = nullptr;
    geometry = nullptr;
    body = nullptr;
    bodyInSpace = 0;
}

// Hands out the RPM pointer itself, so the source follows the engine without being refilled. It is
// null until LoadModel has made the drivetrain, and a source filled earlier goes stale once the
// drivetrain is deleted.
void VEHICLE::SoundSourceOf(SoundSource *source) const
{
    source->value = Lamps.engineRPM;
    source->frame = Lamps.frame;
    source->fullVolume = 1;
}

void VEHICLE::BodyFromMatrix(const VnMatrix *m)
{
    BodyPosition[0] = m->pos.x;
    BodyPosition[1] = m->pos.y;
    BodyPosition[2] = m->pos.z;
    for (int k = 0; k < 3; ++k)
    {
        // Indexing from the x member relies on x, y and z lying next to each other in the vector
        // type.
        BodyAt[k] = (&m->at.x)[k];
        BodyUp[k] = (&m->up.x)[k];
        BodyRight[k] = (&m->right.x)[k];
    }
}

// Returns 1 only for a clump with a frame and at least one measured vertex. A failure partway
// leaves what was already made in the members, for the teardown methods to release.
int32_t VEHICLE::LoadModel(const char *file)
{
    // An existing drivetrain is kept on a later load. The derived class must have set typeCode
    // before this point, since it alone picks the drivetrain class.
    if (!Drivetrain)
    {
        if (typeCode == kObjectSemi)
            Drivetrain = new (std::nothrow) SEMIDRIVETRAIN(this, dynamic_cast<SEMI *>(this), 1);
        else if (typeCode == kObjectForklift)
            Drivetrain = new (std::nothrow) FORKDRIVETRAIN(this, LoadFlag(), 1);
        else
            Drivetrain = new (std::nothrow) DRIVETRAIN(this, 1);
    }
    if (!Drivetrain)
    {
        LogError("ERROR::VEHICLE:LoadModel: Could not allocate the drivetrain");
        return 0;
    }
    Lamps.engineRPM = &Drivetrain->EngineRPM;
    Log("Loading Clump %s", file);
    clump = LoadClumpFile(file);
    if (!clump)
        return 0;
    Log("Loaded Clump %s", file);
    VpClumpForAllAtomics(clump, PrepVehicleAtomicCallback, nullptr);
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    Log("Added Car to World");
    frame = VpClumpGetFrame(clump);
    if (!frame)
        return 0;
    VnMatrix *m = VnFrameGetMatrix(frame);
    // The model is put at the spare matrix's position before it is measured; the update calls
    // follow because pos is written directly into the frame's matrix.
    m->pos = spareMatrix.pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);

    float lower[3], upper[3];
    EmptyBox(lower, upper);
    // The record points at lower and upper, so each callback widens the same box in place; started
    // remains 0 until there is something to measure.
    AtomicBounds bounds = {lower, upper, 0};
    if (VpAtomic *body = FindAtomicByName(clump, "MainBody"))
    {
        AtomicBoundsCallback(body, &bounds);
        // dims is taken before the tyres join the box, so it describes the body alone, while
        // boxMin, boxMax and HalfHeight include the tyres. A body 1.2 high with tyres reaching 0.3
        // below it gives dims[1] = 1.2 but HalfHeight = 0.75.
        for (int k = 0; k < 3; ++k)
            dims[k] = std::fabs(upper[k] - lower[k]);
        for (const char *name : kFourWheels)
            if (VpAtomic *tire = FindAtomicByName(clump, name))
                AtomicBoundsCallback(tire, &bounds);
        LogVector("V BBOX INF ", lower);
        LogVector("V BBOX SUP ", upper);
    }
    else
    {
        // Without a MainBody atomic the whole clump is measured, and dims then equals the full
        // box.
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
        for (int k = 0; k < 3; ++k)
            dims[k] = std::fabs(upper[k] - lower[k]);
    }
    if (!bounds.started)
    {
        LogError("ERROR::VEHICLE:LoadModel: %s has no vertices", file);
        return 0;
    }
    for (int k = 0; k < 3; ++k)
    {
        boxMin[k] = lower[k];
        boxMax[k] = upper[k];
    }
    HalfHeight = 0.5f * std::fabs(upper[1] - lower[1]);
    LogVector("Vehicle Dims ", dims);
    return 1;
}

// Fills the first four slots and stops at the first failure; wheels made before it stay in their
// slots until DestroyWheelsAndDrivetrain.
int32_t VEHICLE::CreateWheels(int32_t skidFlag)
{
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = ReplaceWheel(&Wheels[i], this, i);
        if (!w)
            return 0;
        if (!w->Create(FindAtomicByName(clump, kFourWheels[i]), i, skidFlag))
            return 0;
    }
    return 1;
}

int32_t VEHICLE::CreateVehicle(const char *, const char *, int32_t isVisible, int32_t isShown)
{
    visible = isVisible;
    shown = isShown;
    clump = nullptr;
    frame = nullptr;
    active = 0;
    return 1;
}

int32_t VEHICLE::Spare(int32_t) { return 1; }
int32_t VEHICLE::ResetAt(int32_t, int32_t, const VnMatrix *) { return 0; }
// DoForward and DoReverse call BrakeRamp and ReleaseBrake through the virtual table, so a derived
// class gets braking from them only if it overrides these empty versions.
void VEHICLE::Forward(float) {}
void VEHICLE::StopForward() {}
void VEHICLE::Throttle(float) {}
void VEHICLE::Reverse(float) {}
void VEHICLE::StopReverse() {}
void VEHICLE::ReverseThrottle(float) {}
void VEHICLE::BrakeRamp(float) {}
void VEHICLE::ReleaseBrake() {}
void VEHICLE::FullBrake() {}
void VEHICLE::ReleaseBrake2() {}
void VEHICLE::BrakeAxis(float) {}
void VEHICLE::SteerKey(float) {}
void VEHICLE::StopSteerKey() {}
void VEHICLE::SteerAxis(float) {}
void VEHICLE::UseBoost() {}
void VEHICLE::GearDown() {}
void VEHICLE::GearUp() {}
void VEHICLE::Hide() {}
void VEHICLE::Show() {}

void VEHICLE::ClearControls()
{
    DigitalThrottle = BrakeLevel = DigitalSteer = AnalogThrottle = AnalogBrake = AnalogSteer = 0.0f;
    RollAmount = PitchAmount = 0.0f;
    FullBrakeFlag = 0;
    MoveBits = 0;
}

// ---- The shared control bodies ---------------------------------------------------

void VEHICLE::DoForward(float amount)
{
    CancelCruise();
    DRIVETRAIN *d = Drivetrain;
    if (d && d->Automatic)
    {
        // MPH is negative when rolling backwards. At -25 in reverse the forward key brakes and
        // returns without touching the throttle; at -8 it goes on and selects first gear.
        if (d->Gear == kGearReverse && d->MPH < -10.0f)
        {
            BrakeRamp(2.0f * amount);
            return;
        }
        ReleaseBrake();
        // Leaving reverse or neutral restarts the engine values from idle; a forward gear already
        // engaged is left alone.
        if (d->Gear == kGearReverse || d->Gear == kGearNeutral)
        {
            d->EngineRPM = d->IdleRPM;
            d->Throttle = d->IdleThrottle;
            d->Gear = kGearFirst;
        }
    }
    DigitalThrottle = amount;
    MoveBits |= kMoveDigitalThrottle;
}

void VEHICLE::DoStopForward()
{
    ReleaseBrake();
    DigitalThrottle = 0.0f;
    MoveBits &= ~kMoveDigitalThrottle;
}

void VEHICLE::DoThrottle(float value)
{
    // Small stick values do not cancel the cruise, yet they are still stored below.
    if (value > 0.15f)
        CancelCruise();
    MoveBits |= kMoveAnalogThrottle;
    AnalogThrottle = std::fabs(value);
    // The stored level has no sign, so direction comes from the gear. Unlike DoForward, this
    // shifts whatever the speed.
    if (Drivetrain && Drivetrain->Automatic &&
        (Drivetrain->Gear == kGearReverse || Drivetrain->Gear == kGearNeutral))
        Drivetrain->Gear = kGearFirst;
}

void VEHICLE::DoReverse(float amount)
{
    CancelCruise();
    DRIVETRAIN *d = Drivetrain;
    // With a manual gearbox, or no drivetrain, the reverse key is simply the brake.
    if (!d || !d->Automatic)
    {
        BrakeRamp(2.0f * amount);
        return;
    }
    // Still rolling forward: at 30 mph the key brakes, at 0.5 mph it engages reverse.
    if (d->MPH > 1.0f)
    {
        BrakeRamp(2.0f * amount);
        return;
    }
    ReleaseBrake();
    // Idle values are set only on the change into reverse, so holding the key does not pull the
    // revs down on each call.
    if (d->Gear != kGearReverse)
    {
        d->EngineRPM = d->IdleRPM;
        d->Throttle = d->IdleThrottle;
    }
    MoveBits |= kMoveDigitalThrottle;
    DigitalThrottle = amount;
    d->Gear = kGearReverse;
}

void VEHICLE::DoStopReverse()
{
    ReleaseBrake();
    // In manual the reverse key only braked, so a throttle bit set then belongs to the forward key
    // and must survive.
    if (Drivetrain && Drivetrain->Automatic)
        MoveBits &= ~kMoveDigitalThrottle;
}

void VEHICLE::DoReverseThrottle(float value)
{
    MoveBits |= kMoveAnalogThrottle;
    AnalogThrottle = std::fabs(value);
    if (Drivetrain && Drivetrain->Automatic)
        Drivetrain->Gear = kGearReverse;
}

void VEHICLE::DoBrakeRamp()
{
    CancelCruise();
    MoveBits |= kMoveBrake;
    // Rises by the frame time per call and is held at full: at 0.02 a call, 50 calls go from 0 to
    // 1.
    BrakeLevel = std::fmin(1.0f, BrakeLevel + frameTime);
}

void VEHICLE::DoReleaseBrake()
{
    MoveBits &= ~kMoveBrake;
    BrakeLevel = 0.0f;
    AnalogBrake = 0.0f;
}

void VEHICLE::DoFullBrake()
{
    CancelCruise();
    FullBrakeFlag = 1;
    MoveBits |= kMoveBrake;
    BrakeLevel = 1.0f;
}

void VEHICLE::DoBrakeAxis(float value)
{
    // Brake values run negative, and unlike the throttle the sign is kept in AnalogBrake.
    if (value < -0.15f)
        CancelCruise();
    MoveBits |= kMoveAnalogBrake;
    AnalogBrake = value;
}

void VEHICLE::DoSteerKey(float direction)
{
    MoveBits |= kMoveDigitalSteer;
    DigitalSteer = direction;
}

void VEHICLE::DoStopSteerKey()
{
    DigitalSteer = 0.0f;
    MoveBits &= ~kMoveDigitalSteer;
}

void VEHICLE::DoSteerAxis(float value)
{
    // Dead zone: 0.04 counts as centred and drops the analog bit, while 0.06 is stored as it is,
    // without rescaling.
    if (std::fabs(value) <= 0.05f)
    {
        AnalogSteer = 0.0f;
        MoveBits &= ~kMoveAnalogSteer;
        return;
    }
    AnalogSteer = value;
    MoveBits |= kMoveAnalogSteer;
}

// ---- Track ------------------------------------------------------------------------

void VEHICLE::GetTrackPoint(int32_t index, VnMatrix *matrix) const
{
    // Identity comes first so that the caller gets a usable matrix even without a track.
    VnMatrixSetIdentity(matrix);
    if (!TrackSpline || TrackPointCount <= 0)
        return;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    // The index becomes a fraction of the path, point 5 of 20 giving 0.25. This call supplies the
    // orientation; the position is then replaced by the control point, which a smoothed path need
    // not pass through.
    VpSplineFindPosition(TrackSpline, vpSPLINEPATHSMOOTH, float(index) / float(TrackPointCount), &up, matrix);
    VnV3d p;
    if (VpSplineGetControlPoint(TrackSpline, index, &p))
        matrix->pos = p;
}

// Does not test TrackSpline itself; both track progress methods do so before calling it.
float VEHICLE::DistanceToTrackPoint(int32_t i) const
{
    VnV3d p = {};
    VpSplineGetControlPoint(TrackSpline, i, &p);
    const float dx = BodyPosition[0] - p.x, dy = BodyPosition[1] - p.y, dz = BodyPosition[2] - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void VEHICLE::ForwardTrackProgress()
{
    // Saved before the early return, so without a track both fields hold the same point.
    PreviousTrackPoint = TrackPoint;
    if (!TrackSpline || TrackPointCount <= 0)
        return;
    auto distance = [&](int32_t i) { return DistanceToTrackPoint(i); };
    TrackPoint = VehicleSteering::ForwardNearest(TrackPoint, TrackPointCount, distance);
    TrackDistance = distance(TrackPoint);
    GetTrackPoint(TrackPoint, &TrackFrame);
    TrackPosition = float(TrackPoint);
}

void VEHICLE::UpdateTrackProgress(float)
{
    PreviousTrackPoint = TrackPoint;
    if (!TrackSpline || TrackPointCount <= 0)
        return;
    auto distanceTo = [&](int32_t i) { return DistanceToTrackPoint(i); };
    // An index left out of range, as after a change to a shorter track, restarts at 0 before it is
    // used.
    if (TrackPoint < 0 || TrackPoint >= TrackPointCount)
        TrackPoint = 0;
    TrackDistance = distanceTo(TrackPoint);
    for (int32_t i = 0; i < TrackPointCount; ++i)
    {
        const float d = distanceTo(i);
        // The strict comparison lets the present point win a tie: with distances 7, 4, 4 and
        // TrackPoint 2, the scan stays on 2 and does not jump to 1.
        if (d < TrackDistance)
        {
            TrackPoint = i;
            TrackDistance = d;
        }
    }
    GetTrackPoint(TrackPoint, &TrackFrame);
    TrackPosition = float(TrackPoint);
}
