/*
 * Builds and runs a car carrier: a trailer whose model holds several car slots, some of which own
 * a car that can be dropped on the road. Creation loads the model first, since the wheels, the
 * chassis, the slots and the hitch point are all found or measured from it, and joins the per-tick
 * and per-frame lists last. Each physics tick the trailer's rig is stepped; each frame the model
 * follows the bodies, the ramp tilts, a pending blast counts down and the tipping rules add cargo
 * damage or unhitch. Dropping a car hands the slot over from the carrier's own atomics to the car
 * object, and the drop from slot 3 starts the ramp.
 */
#include "objects/vehicles/AutoHauler.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "framework/DebugShapes.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/HauledCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "objects/vehicles/Wreck.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_autoHaulerType("AUTOHAULER", nullptr, TRAILER::GetStaticType());

constexpr int32_t kBlastKind = 23;
constexpr float kBlastShake = 2.0f;
// The ramp box leans by this many radians about x.
constexpr float kRampLean = 0.31459f;

// A lean about x, then a place. The rows are the turned axes and row 3 the position, so a positive
// angle lifts the -z end: with 0.31459 the sine is about 0.309, and a point 1 unit towards -z
// comes out 0.309 higher.
void RotatedTransform(MeMatrix4 m, float angleX, float x, float y, float z)
{
    TranslationTransform(m, x, y, z);
    const float c = std::cos(angleX), s = std::sin(angleX);
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
}
} // namespace

// The column order is relied on by LoadCarSlots: collision atomic, car body, then four tyres. The
// last row's tyre names follow another pattern, so the names cannot be built from the slot letter.
const char *const AUTOHAULER::SlotAtomicNames[kCarrierSlots][6] = {
    {"C_CarA", "CarA", "CATireFL", "CATireFR", "CATireBL", "CATireBR"},
    {"C_CarB", "CarB", "CBTireFL", "CBTireFR", "CBTireBL", "CBTireBR"},
    {"C_CarC", "CarC", "CCTireFL", "CCTireFR", "CCTireBL", "CCTireBR"},
    {"C_CarD", "CarD", "CDTireFL", "CDTireFR", "CDTireBL", "CDTireBR"},
    {"C_CarE", "CarE", "CETireFL", "CETireFR", "CETireBL", "CETireBR"},
    {"C_CarF", "CarF", "TireLF", "TireRF", "TireLB", "TireRB"},
};

AUTOHAULER::AUTOHAULER(SCENE *owner) : TRAILER(owner)
{
    ErrorTag = "AUTOHAULER";
    typeCode = kObjectAutoHauler;
}

AUTOHAULER::~AUTOHAULER()
{
    // A Create that failed before the model was loaded leaves no clump, and then only the
    // unhitching is needed. A Destroy that already ran leaves the clump null too, so nothing is
    // freed twice.
    Unhitch();
    if (clump)
        AUTOHAULER::Destroy();
}

TypeInfo *AUTOHAULER::GetStaticType() { return &g_autoHaulerType; }
TypeInfo *AUTOHAULER::GetType() const { return &g_autoHaulerType; }

// ---- Creation ----------------------------------------------------------------------------

int32_t AUTOHAULER::Create(const char *carrierFolder, const VnMatrix *matrix, int32_t)
{
    // A negative timer means no blast is pending; SharedBlast does nothing until a value of zero
    // or more is put here.
    SharedBlastTimer = -1.0f;
    LastExplodingFrame = nullptr;
    if (!TakePlacement(carrierFolder, matrix))
        return 0;
    const char *path = carrierFolder ? carrierFolder : "";
    char file[2048];
    // snprintf returns the length the whole path needs, so 2047 still fits with its terminator and
    // 2048 or more means the path was cut.
    if (std::snprintf(file, sizeof file, "%s\\Trailer.dff", path) >= int(sizeof file))
        return Error("Create: the folder path is too long for its model");
    clump = LoadClumpFile(file);
    if (!clump)
        return 0;
    VpClumpForAllAtomics(clump, PrepVehicleAtomicCallback, nullptr);
    frame = VpClumpGetFrame(clump);
    if (!frame)
        return Error("Create: the model has no frame");
    PlaceFrameAt(frame, spareMatrix);
    VpWorldAddClump(scene->world, clump);

    FindBodyAndHitch();
    RampAtomic = FindAtomicByName(clump, "TRamp");
    if (!RampAtomic)
        return Error("Could not find %s", "TRamp");
    RampAngle = 0.0f;
    RampTimer = 0.0f;
    // From here on a failure leaves a partly built carrier behind; the clump is already set, so
    // the destructor cleans it up through Destroy.
    if (!CreateWheels(1) || !BuildChassis())
        return 0;
    Log("Loading Cars");
    if (!LoadCarSlots())
        return 0;

    // The data file's values are only the fallback for a model without a hitch frame;
    // FindBodyAndHitch has to run before this so that HitchFrame is known.
    HitchOffset = VehicleData::Value(DataFile, "Hitch", "Z", "4.5");
    HitchHeight = VehicleData::Value(DataFile, "Hitch", "Y", "0.55");
    if (HitchFrame)
    {
        // Read from the frame's own matrix, not its world matrix, so that the offset stays
        // relative to the parent frame wherever the carrier was placed.
        HitchOffset = VnFrameGetMatrix(HitchFrame)->pos.z;
        HitchHeight = VnFrameGetMatrix(HitchFrame)->pos.y;
        Log("Hitch O%.2f H%.2f", double(HitchOffset), double(HitchHeight));
    }

    Coronas.frame = frame;
    Coronas.shown = &shown;
    EffectCoronaCreate(clump, &Coronas);
    EffectAddDynamicShadow(clump, &shown, 1.0f);
    CargoDamage = 0.0f;
    CargoDamagedThisFrame = 0;
    // The lists are joined only after every step above has succeeded, so this Create never enters
    // a half-built carrier in them.
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    return 1;
}

// Anything short of four wheels counts as failure.
int32_t AUTOHAULER::CreateWheels(int32_t flag) { return MakeWheels(4, flag) == 4 ? 1 : 0; }

int32_t AUTOHAULER::BuildChassis()
{
    float standHeight = 1.6f;
    if (!MeasureChassis(1.15f, &standHeight))
        return 0;
    ScenePhysics &ph = scene->physics;
    const float Y = VehicleData::Value(DataFile, "Chassis", "Y", "1.6");
    const float dx = dims[0], dy = dims[1], dz = dims[2];

    body = MdtBodyCreate(ph.physicsWorld);
    geometry = body ? McdAggregateCreate(ph.framework, 6) : nullptr;
    // Covers both failures, since the geometry is left null when the body could not be made.
    if (!geometry)
        return Error("Failed to create geometry");
    // All sizes are shares of the measured model. With a width of 2 the rails are 0.1 thick and
    // centred at x = 1.1 and -1.1, the side edges of the 2.2 wide lower deck. Along z the rails
    // and the lower deck run from -0.4 to 0.5 of the length.
    RailBoxA = McdBoxCreate(ph.framework, 0.05f * dx, dy, 0.9f * dz);
    TranslationTransform(RailTransformA, 0.55f * dx, Y + 1.3f, 0.05f * dz);
    RailBoxB = McdBoxCreate(ph.framework, 0.05f * dx, dy, 0.9f * dz);
    TranslationTransform(RailTransformB, -0.55f * dx, Y + 1.3f, 0.05f * dz);
    ChassisBox = McdBoxCreate(ph.framework, 1.1f * dx, 0.05f * dy, 0.9f * dz);
    TranslationTransform(ChassisBoxTransform, 0.0f, Y, 0.05f * dz);
    // Shorter than the lower deck: 0.6 of the length centred at 0.15 runs from -0.15 to 0.45,
    // which leaves the rear open above.
    UpperDeckBox = McdBoxCreate(ph.framework, 1.1f * dx, 0.05f * dy, 0.6f * dz);
    TranslationTransform(UpperDeckTransform, 0.0f, Y + 1.4f, 0.15f * dz);
    RampBox = McdBoxCreate(ph.framework, 1.1f * dx, 0.05f * dy, 0.55f * dz);
    RotatedTransform(RampTransform, kRampLean, 0.0f, Y + 0.3f, -0.4f * dz);
    StandBox = McdBoxCreate(ph.framework, 2.0f, standHeight, 1.0f);
    // Centred half its height down, so the stand reaches from the body's origin to standHeight
    // below it. PreRender gets the height back from this offset.
    TranslationTransform(StandTransform, 0.0f, -standHeight * 0.5f, 0.25f * dz);
    // The null tests come first, so no box is added unless all exist. McdAggregateAddElement
    // returns the element's index, so each comparison catches a failure and also pins the order: a
    // box added earlier in the chain would shift the numbers and fail the check.
    if (!RailBoxA || !RailBoxB || !ChassisBox || !UpperDeckBox || !RampBox || !StandBox ||
        McdAggregateAddElement(geometry, RailBoxA, RailTransformA) != 0 ||
        McdAggregateAddElement(geometry, RailBoxB, RailTransformB) != 1 ||
        McdAggregateAddElement(geometry, ChassisBox, ChassisBoxTransform) != 2 ||
        McdAggregateAddElement(geometry, UpperDeckBox, UpperDeckTransform) != 3 ||
        McdAggregateAddElement(geometry, StandBox, StandTransform) != 4)
        return Error("Failed to create geometry");
    mass = 300.0f;
    // No contact callbacks of its own: where a trailer of the scene has
    // registered the trailer material's, they serve the carrier too.
    if (!FinishChassisBody())
        return 0;
    Log("AUTOHAULER Built");
    return RigWheels(2000.0f, 900.0f, 4.0f, kMdtFrictionModelBox);
}

int32_t AUTOHAULER::LoadCarSlots()
{
    for (int32_t i = 0; i < kCarrierSlots; ++i)
    {
        CarSlot &slot = CarSlots[i];
        slot.Loaded = 1;
        VpAtomic *found[6] = {};
        for (int32_t k = 0; k < 6; ++k)
        {
            // A single missing atomic fails the whole carrier, so after a successful Create every
            // slot has all six pointers.
            found[k] = FindAtomicByName(clump, SlotAtomicNames[i][k]);
            if (!found[k])
                return Error("Could not find %s", SlotAtomicNames[i][k]);
        }
        slot.CollisionAtomic = found[0];
        slot.CarAtomic = found[1];
        for (int32_t k = 0; k < 4; ++k)
            slot.TireAtomics[k] = found[2 + k];
        // Row 0 is the maximum corner and row 1 the minimum, the same for every slot; the
        // differences give dimensions of 1.5 by 1.0 by 4.0.
        const float box[2][3] = {{0.75f, 0.5f, 2.0f}, {-0.75f, -0.5f, -2.0f}};
        for (int32_t k = 0; k < 3; ++k)
        {
            slot.Box[0][k] = box[0][k];
            slot.Box[1][k] = box[1][k];
            slot.Dims[k] = box[0][k] - box[1][k];
        }
        // Slots past the droppable ones are scenery: they count as loaded but keep a null Car,
        // which DropCar never picks.
        if (i < kCarrierDroppable)
        {
            slot.Car = new (std::nothrow) HAULEDCAR(scene);
            if (!slot.Car)
                return Error("Could not allocate car %i", i);
            char path[2048];
            if (std::snprintf(path, sizeof path, "%s\\Car%i.dff", folder, i) >= int(sizeof path))
                return Error("Create: the folder path is too long for car %i", i);
            Log("Loading HC %s", path);
            if (!slot.Car->Create(folder, path, VpAtomicGetFrame(slot.CollisionAtomic), this))
                return Error("Could not create car %s", path);
        }
        Log("Car Dims %.2f %.2f %.2f", double(slot.Dims[0]), double(slot.Dims[1]), double(slot.Dims[2]));
    }
    // The callback belongs to the pair of materials, not to one car, so one registration after the
    // loop serves all the hauled cars.
    ScenePhysics &ph = scene->physics;
    if (ph.bridge)
        MeBridgeSetContactCallback(ph.bridge, ph.hauledCarMaterial, ph.carMaterial, HAULEDCAR::PoliceDamageContact);
    return 1;
}

// ---- Destruction ---------------------------------------------------------------------------

int32_t AUTOHAULER::Destroy()
{
    if (!clump)
    {
        clump = nullptr;
        return 1;
    }
    // Uncoupled while the body still exists; the wheels and the chassis go next, and the model
    // they were built from goes last.
    Unhitch();
    EffectForgetOwner(this);
    DestroyWheels();
    DestroyChassis();
    // Any of these may be null after a BuildChassis that stopped midway. They are cleared so that
    // no stale handle is left for a later Destroy.
    for (McdGeometryID *g : {&UpperDeckBox, &RailBoxA, &RailBoxB, &RampBox})
    {
        if (*g)
            McdGeometryDestroy(*g);
        *g = nullptr;
    }
    // A clump whose Create failed before it was added has no world to be taken out of.
    if (VpWorld *w = VpClumpGetWorld(clump))
        VpWorldRemoveClump(w, clump);
    VpClumpDestroy(clump);
    clump = nullptr;
    // The frame and the atomics went with the clump, so every pointer into it is dropped.
    frame = nullptr;
    HitchAtomic = MainBodyAtomic = RampAtomic = nullptr;
    HitchFrame = nullptr;
    // The hauled cars are the scene's objects: they stay, and may already
    // be gone, so they are not touched here.
    for (CarSlot &slot : CarSlots)
        slot = CarSlot();
    return 1;
}

// ---- Dropping ------------------------------------------------------------------------------

int32_t AUTOHAULER::DropCar(float)
{
    // The lowest slot that is loaded and has a car goes first: with slots 0 and 1 dropped, the
    // next call takes slot 2. With none left the call does nothing and still returns 1.
    int32_t i = 0;
    while (i < kCarrierDroppable && !(CarSlots[i].Loaded == 1 && CarSlots[i].Car))
        ++i;
    if (i == kCarrierDroppable)
        return 1;
    CarSlot &slot = CarSlots[i];
    HAULEDCAR *car = slot.Car;
    SetClumpAtomicFlags(car->clump, 5);
    car->Release();
    slot.Loaded = 0;
    for (VpAtomic *a : {slot.CollisionAtomic, slot.CarAtomic, slot.TireAtomics[0], slot.TireAtomics[1],
                        slot.TireAtomics[2], slot.TireAtomics[3]})
        if (a)
            VpAtomicSetFlags(a, 0);
    // The dropped car starts amid the rig, so its contacts with the carrier's wheels, and with the
    // tractor when there is one, are switched off.
    for (int32_t w = 0; w < WheelCount && w < 4; ++w)
        if (Wheels[w])
            McdSpaceDisablePair(car->model, Wheels[w]->Model);
    if (Tractor)
        McdSpaceDisablePair(car->model, Tractor->model);
    Log("Dropped car %i", i);
    // As the lowest slot goes first, no slot before this one still has a car to drop. The timer
    // gives TiltRamp one second of movement.
    if (i == 3)
        RampTimer = 1.0f;
    return 1;
}

// ---- Hitching, per tick and per frame ------------------------------------------------------

int32_t AUTOHAULER::Hitch(SEMI *tractor, int32_t takeOrientation) { return Couple(tractor, takeOrientation, false); }

int32_t AUTOHAULER::Step(float)
{
    // The damping is set after the rig's step and again on every tick, so this value is the one in
    // force when Step returns.
    const int32_t r = StepRig(false);
    if (body)
        MdtBodySetAngularDamping(body, 5.0f);
    return r;
}

// Returns the damage to add and only raises the flag; Update does the unhitching.
float AUTOHAULER::TippingRule(float a, float u, float r, bool *unhitch)
{
    return TippingRules(a, u, r, 25.0f, 25.0f, unhitch);
}

void AUTOHAULER::SharedBlast(float dt)
{
    if (!(SharedBlastTimer >= 0.0f))
        return;
    // Fires once, on the frame that takes the timer below zero: from 0.05 with frames of 0.03 it
    // goes to 0.02, then to -0.01 and fires. The negative rest keeps later calls out. A timer of
    // exactly zero waits one more frame.
    SharedBlastTimer -= dt;
    if (SharedBlastTimer >= 0.0f)
        return;
    if (scene)
        scene->cameraShakeTime = kBlastShake;
    // The timer may run out with no blast frame armed: the shake and the
    // sound still come, only the explosion has no place to be drawn.
    if (LastExplodingFrame)
    {
        const VnV3d &p = VnFrameGetWorldMatrix(LastExplodingFrame)->pos;
        const float at[3] = {p.x, p.y, p.z};
        EffectParticleEmit13(at, kBlastKind);
    }
    else
        Log("Shared blast without a frame: no explosion drawn");
    // Without a mode, a sound or a sound system the blast stays silent.
    CurrentModeView *view = CurrentView();
    Sound *boom = view ? view->ExplosionSound() : nullptr;
    if (boom && g_soundSystem)
        g_soundSystem->Play(boom, this);
}

void AUTOHAULER::TiltRamp(float dt)
{
    if (!(RampTimer > 0.0f))
        return;
    // Clamped at zero so that the last step lands on the full angle: a timer of 0.75 gives a
    // quarter of kCarrierRampDegrees, 0 gives all of it, and then the test above ends the
    // movement.
    RampTimer = std::fmax(0.0f, RampTimer - dt);
    RampAngle = (1.0f - RampTimer) * kCarrierRampDegrees;
    VnFrame *f = RampAtomic ? VpAtomicGetFrame(RampAtomic) : nullptr;
    if (!f)
        return;
    VnMatrix *m = VnFrameGetMatrix(f);
    // Position and heading are read before the rotation below replaces the matrix, which would
    // lose both.
    const VnV3d pos = m->pos, right = {1.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    const float heading = GetHeadingDegrees(m);
    // The tilt is rebuilt from zero each frame instead of added to the last one, so no error
    // builds up. It comes before the heading so that the ramp leans about its own side axis and
    // not the parent's.
    VnMatrixRotate(m, &right, -RampAngle, vnCOMBINEREPLACE);
    VnMatrixRotate(m, &up, heading, vnCOMBINEPOSTCONCAT);
    m->pos = pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(f);
}

int32_t AUTOHAULER::Update(float dt)
{
    // Cleared every frame as the trailer clears it: otherwise the first
    // ground damage of a scene that also holds a trailer would be the last.
    CargoDamagedThisFrame = 0;
    frameTime = dt;
    // Runs ahead of the body test, so a pending blast still goes off when the carrier has no body.
    SharedBlast(dt);
    if (!body || !frame)
        return 1;
    // The frames take the bodies' new places before the ramp and the tipping rules work on them.
    FramesFromBodies();
    TiltRamp(dt);
    float a, u, r;
    // The three values are filled in only when this returns true, so they must not be read outside
    // this branch.
    if (HitchedFrame(dt, &a, &u, &r))
    {
        bool unhitch = false;
        CargoDamage += TippingRule(a, u, r, &unhitch);
        if (unhitch)
            Unhitch();
    }
    // Cleared last, unlike CargoDamagedThisFrame, so a hit noted since the last frame stays
    // readable throughout this call.
    HitThisFrame = 0;
    return 1;
}

int32_t AUTOHAULER::PreRender(float)
{
    if (!DebugDraw || !body || !geometry)
        return 1;
    VnMatrix chassis;
    BodyToMatrix(&chassis, body);
    const VnRGBA cyan = {0, 196, 196, 255}, yellow = {196, 196, 0, 255}, red = {255, 0, 0, 255};
    const float dx = dims[0], dy = dims[1], dz = dims[2];
    // These sizes repeat the ones in BuildChassis and must be changed together with them. The
    // stand's height is taken back from its transform: an offset of -0.8 gives 1.6.
    const float rail[3] = {0.05f * dx, dy, 0.9f * dz}, lower[3] = {1.1f * dx, 0.05f * dy, 0.9f * dz},
                upper[3] = {1.1f * dx, 0.05f * dy, 0.6f * dz}, ramp[3] = {1.1f * dx, 0.05f * dy, 0.55f * dz},
                stand[3] = {2.0f, -2.0f * StandTransform[3][1], 1.0f};
    DrawAggregateBox(&chassis, RailTransformA, rail, cyan);
    DrawAggregateBox(&chassis, RailTransformB, rail, cyan);
    DrawAggregateBox(&chassis, ChassisBoxTransform, lower, cyan);
    DrawAggregateBox(&chassis, UpperDeckTransform, upper, cyan);
    DrawAggregateBox(&chassis, RampTransform, ramp, yellow);
    // The stand is drawn only while the carrier is uncoupled.
    if (!Hitched)
        DrawAggregateBox(&chassis, StandTransform, stand, cyan);
    const float cube[3] = {0.25f, 0.25f, 0.25f};
    VnMatrix at = *VnFrameGetMatrix(frame);
    DrawDebugBox(&at, cube, yellow);
    DrawWheelSpheres();
    for (const CarSlot &slot : CarSlots)
    {
        // A dropped slot is skipped, so its red box disappears with the car.
        VnFrame *f = slot.Loaded && slot.CollisionAtomic ? VpAtomicGetFrame(slot.CollisionAtomic) : nullptr;
        if (!f)
            continue;
        VnMatrix m = *VnFrameGetWorldMatrix(f);
        const float box[6] = {slot.Box[0][0], slot.Box[0][1], slot.Box[0][2],
                              slot.Box[1][0], slot.Box[1][1], slot.Box[1][2]};
        DrawDebugBoxCorners(&m, box, red);
    }
    return 1;
}
