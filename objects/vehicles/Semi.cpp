/*
 * Builds a truck tractor from its model and data files, gives it a Karma chassis, wheels and hitch
 * joint, and drives it tick by tick. Create runs the setup in a fixed order, since the physics
 * needs the start pose, the wheels and the data values that earlier steps supply. In each tick
 * Step updates the track position and DriveStep turns the control bits and levels into engine,
 * steering and wheel motor settings, then adds a push that keeps the truck on its wheels. Ground
 * contacts come in through WheelContact, and the next DriveStep reads their marks on the wheels.
 * Destroy takes everything down, letting go of shared joints and registered pointers before their
 * owners are freed.
 */
#include "objects/vehicles/Semi.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

// LoadSounds files these by position into Sounds, so the order must match the kSemi sound indices
// used there and in DriveStep.
const char *const kSemiSoundFiles[kSemiSoundCount] = {
    "horn.wav",        "",                "skiddir2.smx", "skidgra2.smx",    "skidsand.smx", "sand.smx",
    "dirt2.smx",       "gravel2.smx",     "burnout.smx",  "glass.smx",       "rifle.smx",    "camerasnap.wav",
    "bigboom.smx",     "airbrakeset.wav", "airbrakerel.wav", "hitch.wav",    "unhitch.wav",  "nogas.wav",
    "backup.smx",      "carcar.smx",      "cawobig2.smx", "cawomed2.smx",    "objbump.smx",  "skid.smx"};

namespace
{
TypeInfo g_semiType("SEMI", nullptr, VEHICLE::GetStaticType());

// Even indices are the left side and odd ones the right, and index i - 2 is the wheel ahead on the
// same side. BuildWheel relies on this, and the code below treats 0 and 1 as the steered pair and
// 2 upward as the driven ones.
const char *const kWheelNames[kMaxWheels] = {"TireLF", "TireRF", "TireLB", "TireRB",
                                             "TireLC", "TireRC", "TireLD", "TireRD"};
// Whole, dented and broken atomics by part slot. The windscreen's three
// spare slots bind nothing: binding its atomics again would redraw a broken
// windscreen whole on every Show.
const char *const kPartNames[SEMI::kPartCount][3] = {
    {"Bumper", "H_Bumper", "X_Bumper"}, {"WinF", "H_WinF", "X_WinF"},     {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},        {nullptr, nullptr, nullptr},      {"GuardL", "H_GuardL", "X_GuardL"},
    {"GuardR", "H_Guard_R", "X_GuardR"}, {"DamLA", "H_DamLA", "X_DamLA"}, {"DamLB", "H_DamLB", "X_DamLB"},
    {"DamRA", "H_DamRA", "X_DamRA"},    {"DamRB", "H_DamRB", "X_DamRB"},  {"DamA", "H_DamA", "X_DamA"},
    {"DamB", "H_DamB", "X_DamB"},       {"DamC", "H_DamC", "X_DamC"},     {"DamD", "H_DamD", "X_DamD"},
    {"TankL", "H_TankL", "X_TankL"},    {"TankR", "H_TankR", "X_TankR"}};
// Create registers these atomics for alpha drawing and skips names the model lacks. The dented and
// broken windscreens are listed too, so that they are covered when they replace the whole one.
const char *const kGlassNames[] = {"WinL", "WinR", "WinF", "X_WinF", "H_WinF", "WinB"};

void LogRow(const char *label, const VnV3d &v)
{
    Log("%s%f %f %f", label, double(v.x), double(v.y), double(v.z));
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
} // namespace

SEMI::SEMI(SCENE *owner) : VEHICLE(owner)
{
    typeCode = kObjectSemi;
}

SEMI::~SEMI()
{
    // The qualified call states that this class's Destroy runs: a derived class's part is already
    // gone by now. Pointers cleared by an earlier Destroy are skipped.
    SEMI::Destroy();
}

TypeInfo *SEMI::GetStaticType() { return &g_semiType; }
TypeInfo *SEMI::GetType() const { return &g_semiType; }

// Returns 0 whatever it logs, so that a failing step can log and report failure in one return
// statement.
int32_t SEMI::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError("SEMI", format, args);
    va_end(args);
    return 0;
}

// ---- Creation -------------------------------------------------------------------------

int32_t SEMI::Create(const char *levelFolder, const char *truckFolder, int32_t isPlayer, int32_t startIndex,
                     const VnMatrix *startMatrix)
{
    Log("Creating Car Object %i", arrayIndex);
    playerDriven = isPlayer;
    std::snprintf(name, sizeof name, "%s", truckFolder ? truckFolder : "");
    std::snprintf(folder, sizeof folder, "%s", name);
    visible = shown = active = 1;
    MoveBits = 0;
    DigitalThrottle = BrakeLevel = DigitalSteer = AnalogThrottle = AnalogBrake = AnalogSteer = 0.0f;
    Touching = 0;
    RecoverTime = StuckTime = 0.0f;
    ObjectHitLatch = 0;
    if (!scene || !scene->world)
        return Error("Create: Invalid Scene->GetWorld() or camera");
    if (!LoadTrack(levelFolder ? levelFolder : ""))
        return 0;
    if (!PlaceAtStart(levelFolder ? levelFolder : "", startIndex, startMatrix))
        return 0;

    std::snprintf(DataPath, sizeof DataPath, "%s\\Car.dat", name);
    char model[2048];
    // A model path too long for the buffer counts as a load failure instead of opening a truncated
    // name.
    if (std::snprintf(model, sizeof model, "%s\\Car.dff", name) >= int(sizeof model) || !LoadModel(model))
        return Error("Could not load models");
    // PlaceAtStart left the position at ground level; half the model's height lifts its centre so
    // that the body does not start sunk into the road. The body axes and the frame are then set
    // from this same pose, from which BuildChassis places the physics body.
    spareMatrix.pos.y += HalfHeight;
    BodyPosition[0] = spareMatrix.pos.x;
    BodyPosition[1] = spareMatrix.pos.y;
    BodyPosition[2] = spareMatrix.pos.z;
    for (int k = 0; k < 3; ++k)
    {
        // Reads the three axis components as an array, which relies on x, y and z lying next to
        // each other in the vector.
        BodyAt[k] = (&spareMatrix.at.x)[k];
        BodyUp[k] = (&spareMatrix.up.x)[k];
        BodyRight[k] = (&spareMatrix.right.x)[k];
    }
    PlaceFrameAt(frame, spareMatrix);

    // Parts of the folder name switch on special models: "Duke" gets an animated driver made from
    // the truck's own clump, "Mixer" a drum, and "doo" goes without coronas.
    if (std::strstr(name, "Duke"))
    {
        char actorFolder[2048];
        std::snprintf(actorFolder, sizeof actorFolder, "%s\\", name);
        Driver = new (std::nothrow) ACTOR(scene);
        if (!Driver)
            return Error("Could not allocate Actor");
        if (!Driver->CreateFromClump(actorFolder, clump))
            return Error("Could not create Actor");
        if (!Driver->LoadAnim("car.anm"))
            return Error("Could not create idle anim");
        Driver->PlayAnim(0);
        Driver->Show();
        Driver->AddToWorld();
        Driver->SetAnimating(1);
    }
    if (!CreateWheels(1))
        return Error("Could not load wheels");
    Log("Car pos %f %f %f", double(BodyPosition[0]), double(BodyPosition[1]), double(BodyPosition[2]));
    if (!VehicleData::Read(this, VehicleKind::Tractor))
        return Error("Could not load Dat");
    if (!CreateHitch())
        return Error("Could not find hitch");
    for (const char *glass : kGlassNames)
        if (VpAtomic *a = FindAtomicByName(clump, glass))
            RegisterAlphaAtomic(a);
    if (!BuildChassis())
        return Error("Could not create Karma");
    SetClumpAtomicFlags(clump, 5);
    CreateParts();
    Lamps.isPlayerCar = playerDriven ? 1 : 0;
    if (std::strstr(name, "Mixer"))
    {
        IsMixer = 1;
        DrumAtomic = FindAtomicByName(clump, "Tank");
        DrumAngle = 0.0f;
    }
    // Lamps keeps a pointer into the drivetrain, not a copy of the value, so the drivetrain must
    // exist by now and must not be replaced while the lamps use it.
    Lamps.engineRPM = &Drivetrain->EngineRPM;
    Lamps.frame = frame;
    if (!std::strstr(name, "doo"))
        EffectCoronaCreate(clump, &Lamps);
    const int32_t detail = EffectShadowDetail();
    // Detail 2 gives the player's truck a dynamic shadow. A truck that is not the player's gets
    // the box shadow at that level, as all trucks do at other levels except 0, which gives none.
    if (detail == 2 && playerDriven)
        EffectAddDynamicShadow(clump, &shown, 1.0f);
    else if (detail != 0)
    {
        const float box[2][3] = {{boxMax[0], boxMax[1], boxMax[2]}, {boxMin[0], boxMin[1], boxMin[2]}};
        EffectAddBoxShadow(clump, box, &shown, 1.0f);
    }
    LoadSounds();
    AutoDrive = AutoBoost = 0;
    TrackNumber = TrackLookAhead = TrackPoint = 0;
    UpdateTrackProgress(0.0f);
    frameTime = 1.0f;
    PhysicsDebug = 0;
    Clock.Set(0.0);
    Hitched = 0;
    Trailer = nullptr;
    Lamps.headlights = Lamps.fogLight = 1;
    Log("Created Car Object %i using track %i", arrayIndex, TrackNumber);
    Show();
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    return 1;
}

// Fills spareMatrix with the start pose, its height taken from the ground below. A given matrix
// keeps its tilt; a pose read from a file is reduced to its heading. If neither start file loads,
// the truck stands at the origin unturned, which still counts as success; only a loaded clump
// without a frame returns 0.
int32_t SEMI::PlaceAtStart(const char *levelFolder, int32_t startIndex, const VnMatrix *startMatrix)
{
    VnMatrix &m = spareMatrix;
    VnMatrixSetIdentity(&m);
    bool found = startMatrix != nullptr;
    if (startMatrix)
        m = *startMatrix;
    else
    {
        char path[2048];
        VpClump *start = nullptr;
        // An empty CarTrackFolder would make the path relative to the working directory, so it is
        // passed over and the level's own Start0.dff is tried.
        if (std::snprintf(path, sizeof path, "%sStart%i.dff", CarTrackFolder, startIndex) < int(sizeof path) &&
            CarTrackFolder[0])
            start = LoadClumpFile(path);
        if (!start && std::snprintf(path, sizeof path, "%sObjects\\Cars\\Start0.dff", levelFolder) < int(sizeof path))
            start = LoadClumpFile(path);
        if (start)
        {
            VnFrame *f = VpClumpGetFrame(start);
            if (!f)
            {
                VpClumpDestroy(start);
                return 0;
            }
            m = *VnFrameGetMatrix(f);
            VpClumpDestroy(start);
            found = true;
        }
    }
    if (found)
    {
        LogRow("Start at ", m.at);
        LogRow("Start right ", m.right);
        LogRow("Start up ", m.up);
    }
    if (!startMatrix)
    {
        // Replacing the matrix with a pure rotation about the vertical wipes its position, so that
        // is saved and put back. The heading is read from the old matrix while the arguments are
        // evaluated, before it is overwritten.
        const VnV3d pos = m.pos;
        const VnV3d up = {0.0f, 1.0f, 0.0f};
        VnMatrixRotate(&m, &up, GetHeadingDegrees(&m), vnCOMBINEREPLACE);
        m.pos = pos;
        VnMatrixUpdate(&m);
    }
    const float at[3] = {m.pos.x, m.pos.y, m.pos.z};
    m.pos.y = GroundBelowPoint(scene ? scene->world : nullptr, at);
    LogRow("Start pos ", m.pos);
    return 1;
}

// The track is required: without a spline this returns 0 and Create stops. TrackPointCount is set
// on success and bounds the look-ahead in Step.
int32_t SEMI::LoadTrack(const char *levelFolder)
{
    TrackSpline = nullptr;
    char path[2048];
    if (std::snprintf(path, sizeof path, "%sObjects\\Cars\\Spline0.spl", levelFolder) >= int(sizeof path))
    {
        Log("Could not open stream %s", levelFolder);
        return 0;
    }
    TrackSpline = LoadSplineFile(path);
    if (!TrackSpline)
        return 0;
    Log("Found Track");
    TrackPointCount = VpSplineGetNumControlPoints(TrackSpline);
    return 1;
}

void SEMI::DestroyTrack()
{
    if (!TrackSpline)
        return;
    VpSplineDestroy(TrackSpline);
    TrackSpline = nullptr;
    TrackPointCount = 0;
    Log("Destroyed Track");
}

// Makes a wheel for each named atomic up to the first missing name. With TireLF to TireRB present,
// TireLC missing and TireRC present, the count is 4 and TireRC is skipped. At least 4 are required
// because the chassis, the steering and DriveStep index the first four directly.
int32_t SEMI::CreateWheels(int32_t skidFlag)
{
    WheelCount = 0;
    // The run of wheels from "TireLF" must be unbroken: the loops run over
    // Wheels[0] .. Wheels[WheelCount - 1].
    bool gap = false;
    for (int32_t i = 0; i < kMaxWheels; ++i)
    {
        VpAtomic *atomic = FindAtomicByName(clump, kWheelNames[i]);
        if (!atomic)
        {
            gap = true;
            continue;
        }
        if (gap)
        {
            Log("ERROR::SEMI:Wheel %s skipped: it follows a gap in the run of wheels", kWheelNames[i]);
            continue;
        }
        WHEEL *w = ReplaceWheel(&Wheels[i], this, i);
        if (!w)
            return 0;
        if (!w->Create(atomic, i, skidFlag))
            return 0;
        WheelCount += 1;
    }
    if (WheelCount < 4)
    {
        Log("ERROR::SEMI:Only %i wheels in an unbroken run from TireLF; 4 are needed", WheelCount);
        return 0;
    }
    return 1;
}

// Makes an empty frame at the model's Hitch atomic, shifted by the HitchZ and HitchY data values,
// and hangs it under the truck's frame so that it moves along. A model without that atomic fails
// here.
int32_t SEMI::CreateHitch()
{
    HitchAtomic = FindAtomicByName(clump, "Hitch");
    VnFrame *hf = HitchAtomic ? VpAtomicGetFrame(HitchAtomic) : nullptr;
    if (!hf)
        return 0;
    HitchFrame = VnFrameCreate();
    if (!HitchFrame)
        return 0;
    VnMatrix *m = VnFrameGetMatrix(HitchFrame);
    VnMatrixSetIdentity(m);
    m->pos = VnFrameGetMatrix(hf)->pos;
    m->pos.z += VehicleData::Value(DataPath, "Chassis", "HitchZ", "0.0");
    m->pos.y += VehicleData::Value(DataPath, "Chassis", "HitchY", "0.0");
    VnMatrixUpdate(m);
    VnFrameAddChild(frame, HitchFrame);
    VnFrameUpdateObjects(HitchFrame);
    return 1;
}

void SEMI::LoadSounds()
{
    // The engine name is read before the sound system is checked, so EngineSoundName is filled
    // even when there is no sound.
    GetPrivateProfileString("Sound", "EngineSoundName", "manowar", EngineSoundName, sizeof EngineSoundName,
                            DataPath);
    const char *engine = EngineSoundName;
    if (!g_soundSystem)
        return;
    SoundSource source;
    SoundSourceOf(&source);
    const bool player = playerDriven != 0;
    for (int32_t i = 0; i < kSemiSoundCount; ++i)
    {
        if (i == kSemiEngine)
        {
            Sounds[i] = g_soundSystem->LoadEngineSound(engine, &source);
            continue;
        }
        // Vehicles other than the player's load just the engine and the sounds from kSemiCarCar
        // on; their other slots are left as they are.
        if (!player && i < kSemiCarCar)
            continue;
        Sounds[i] = g_soundSystem->LoadSound(kSemiSoundFiles[i], kSoundVehicle, &source);
    }
}

// Gives one wheel its contact material, body and joint. It must run in index order, after the
// chassis body is placed: from the third wheel on, the radius measurement takes the wheel two
// places before it, and the joint ties the wheel to the chassis.
int32_t SEMI::BuildWheel(int32_t i, float load)
{
    ScenePhysics &ph = scene->physics;
    WHEEL *w = Wheels[i];
    w->Mass = WheelMass;
    if (!w->MeasureRadius(i < 2 ? nullptr : Wheels[i - 2], 6.28319f))
    {
        Log("ERROR::SEMI:Wheel %i has no radius", i);
        return 0;
    }
    // The wheel gets a material of its own, so its contact settings against the ground belong to
    // it alone. A negative material number means that none was available, and the build stops.
    w->Material = MeBridgeGetNewMaterial(ph.bridge);
    MdtContactParamsID p = w->Material >= 0 ? MeBridgeGetContactParams(ph.bridge, ph.groundMaterial, w->Material)
                                            : nullptr;
    if (!p)
        return 0;
    MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
    MdtContactParamsSetPrimaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSecondaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | 0x3C);
    MdtContactParamsSetSoftness(p, WheelSoftness);
    MdtContactParamsSetMaxAdhesiveForce(p, 100.0f);
    MdtContactParamsSetPrimarySlip(p, 1.0e-5f);
    MdtContactParamsSetSecondarySlip(p, 1.0e-5f);
    MeBridgeSetPairCallback(ph.bridge, ph.groundMaterial, w->Material, FilterCloseContacts);
    MeBridgeSetContactCallback(ph.bridge, ph.groundMaterial, w->Material, WheelContact);

    if (!w->BuildBody(ph, body, model, Wheels, i))
        return 0;
    const VnV3d &wp = VnFrameGetWorldMatrix(w->Frame)->pos;
    Log("Wheel pos %f %f %f", double(wp.x), double(wp.y), double(wp.z));

    Log("Create Joint");
    w->Joint = MdtCarWheelCreate(ph.physicsWorld);
    if (!w->Joint)
        return 0;
    MdtCarWheelSetBodies(w->Joint, body, w->Body);
    // The axes are given in world space. The start pose serves here because the chassis body was
    // placed from the frame that Create set to that same pose.
    const MeVector3 up = {spareMatrix.up.x, spareMatrix.up.y, spareMatrix.up.z};
    const MeVector3 right = {spareMatrix.right.x, spareMatrix.right.y, spareMatrix.right.z};
    MdtCarWheelSetSteeringAndHingeAxes(w->Joint, up, right);
    MdtCarWheelSetPosition(w->Joint, wp.x, wp.y, wp.z);
    if (i >= 2)
    {
        // Wheels behind the front pair are locked straight ahead; WheelMotors later moves the
        // steering lock of wheels 0 and 1 only.
        MdtCarWheelSetSteeringLock(w->Joint, 0.0f, 1.0e9f);
        MdtCarWheelSetOptions(w->Joint, kMdtCarWheelOptionNoSteering);
    }
    if (!w->SetSuspension(ph.gravity, load, 0.0f, 0.6f, 0.7f, 0.2f, 0.3f, i < 2 ? 0.5f : 0.6f))
        return 0;
    MdtConstraintEnable(w->Joint);
    w->FinishBuild();
    return 1;
}

// Builds the collision model from a chassis box and a roof box, attaches it to a rigid body at the
// frame's pose, then adds the wheels and the hitch joint. The wheels must already exist, since
// their rest positions give the wheel base before BuildWheel is called. Box sizes and offsets come
// from the data file, with defaults for missing entries.
int32_t SEMI::BuildChassis()
{
    ScenePhysics &ph = scene->physics;
    if (!ph.physicsWorld || !ph.bridge || !ph.space || WheelCount < 4)
        return 0;
    // The chassis-contact callbacks come with the tractor's contacts; the
    // wheels register theirs below.
    body = MdtBodyCreate(ph.physicsWorld);
    if (!body)
        return 0;
    const float cx = VehicleData::Value(DataPath, "Chassis", "X", "0.0");
    const float cy = VehicleData::Value(DataPath, "Chassis", "Y", "-0.05");
    const float cz = VehicleData::Value(DataPath, "Chassis", "Z", "-0.15");
    const float cdx = VehicleData::Value(DataPath, "Chassis", "DimsX", "1.73");
    const float cdy = VehicleData::Value(DataPath, "Chassis", "DimsY", "0.57");
    const float cdz = VehicleData::Value(DataPath, "Chassis", "DimsZ", "3.4");
    const float rx = VehicleData::Value(DataPath, "Roof", "X", "0.0");
    const float ry = VehicleData::Value(DataPath, "Roof", "Y", "0.3");
    const float rz = VehicleData::Value(DataPath, "Roof", "Z", "-0.6");
    const float rdx = VehicleData::Value(DataPath, "Roof", "DimsX", "1.5");
    const float rdy = VehicleData::Value(DataPath, "Roof", "DimsY", "0.5");
    const float rdz = VehicleData::Value(DataPath, "Roof", "DimsZ", "1.0");
    const float chassisDims[3] = {cdx, cdy, cdz}, roofDims[3] = {rdx, rdy, rdz};
    for (int k = 0; k < 3; ++k)
    {
        ChassisDims[k] = chassisDims[k];
        RoofDims[k] = roofDims[k];
    }
    geometry = McdAggregateCreate(ph.framework, 2);
    ChassisBox = McdBoxCreate(ph.framework, cdx, cdy, cdz);
    RoofBox = McdBoxCreate(ph.framework, rdx, rdy, rdz);
    TranslationTransform(ChassisTransform, cx, cy, cz);
    TranslationTransform(RoofTransform, rx, ry, rz);
    if (!geometry || !ChassisBox || !RoofBox || McdAggregateAddElement(geometry, ChassisBox, ChassisTransform) < 0 ||
        McdAggregateAddElement(geometry, RoofBox, RoofTransform) < 0)
        return Error("Failed to create Model");
    model = McdModelCreate(geometry);
    if (!model)
        return Error("Failed to create Model");
    McdModelSetBody(model, body);
    McdModelSetMaterial(model, ph.tractorMaterial);
    // One registration per material pair serves every tractor of the scene.
    MeBridgeSetContactCallback(ph.bridge, ph.tractorMaterial, ph.groundMaterial, GroundContact);
    MeBridgeSetContactCallback(ph.bridge, ph.tractorMaterial, ph.carMaterial, CarContact);
    for (MstMaterialID m : {ph.lightObjectMaterial, ph.mediumObjectMaterial, ph.heavyObjectMaterial,
                            ph.trafficCarMaterial})
        MeBridgeSetContactCallback(ph.bridge, ph.tractorMaterial, m, ObjectContact);
    PlaceBody(body, VnFrameGetMatrix(frame));
    MdtBodyEnable(body);
    McdSpaceInsertModel(ph.space, model);
    bodyInSpace = 1;
    MdtBodySetMass(body, mass);
    CentreOfMass[0] = VehicleData::Value(DataPath, "Chassis", "CoMX", "0.0");
    CentreOfMass[1] = VehicleData::Value(DataPath, "Chassis", "CoMY", "-0.65");
    CentreOfMass[2] = VehicleData::Value(DataPath, "Chassis", "CoMZ", "0.05");
    MdtBodySetCenterOfMassRelativePosition(body, CentreOfMass);
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    // The body carries the SEMI here while wheel bodies carry a WHEEL, so a contact callback must
    // know which kind of body it was registered for before it casts.
    MdtBodySetUserData(body, this);
    Log("Chassis Built");
    WheelBase = std::fabs(Wheels[0]->RestPosition[2] - Wheels[2]->RestPosition[2]);
    Log("SUSP_BASE %f", double(WheelBase));
    // AxleOffset is how far the midpoint between the axles lies from the model's origin. With the
    // front axle at 1.5 and the rear at -2.5, the base is 4 and the offset 2.5 - 2 = 0.5.
    AxleOffset = std::fabs(Wheels[2]->RestPosition[2]) - WheelBase / 2.0f;
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(mass, dims[0], dims[1], dims[2], inertia);
    for (int r = 0; r < 3; ++r)
        Log("Ixyz %i %f %f %f", r, double(inertia[r][0]), double(inertia[r][1]), double(inertia[r][2]));
    MdtBodySetInertiaTensor(body, inertia);
    // This one load goes into the suspension setup of every wheel: a quarter of the mass, shifted
    // by the axle offset and the mass centre. With a base of 4, an offset of 0.5 and a centre at
    // 0.05 it is mass * (0.25 + 0.55 / 2) = 0.525 * mass. The check below refuses a zero base and
    // a load that is not positive and finite, as bad data can give.
    const float load = mass * (0.25f + SafeDivide(AxleOffset + CentreOfMass[2], 0.5f * WheelBase));
    if (!(WheelBase > 0.0f) || !(load > 0.0f) || !std::isfinite(load))
    {
        Log("ERROR::SEMI:Wheel base %f gives the wheels a load of %f", double(WheelBase), double(load));
        return 0;
    }
    for (int32_t i = 0; i < WheelCount; ++i)
        if (!BuildWheel(i, load))
            return 0;
    HitchJoint = MdtConfigurableJointCreate(ph.physicsWorld);
    if (!HitchJoint)
        return 0;
    Log("Joint limits %i", int(MdtConfigurableJointGetLockMask(HitchJoint)));
    Log("Swing Soft Stiff %.2f", double(MdtConfigurableJointGetSwingSoftStiffness(HitchJoint)));
    Log("Swing Soft Damp %.2f", double(MdtConfigurableJointGetSwingSoftDamping(HitchJoint)));
    return 1;
}

// Finds the wheel through the first of the two models that has a body and passes the contact on to
// it. The cast holds only for wheel bodies, so this must be registered for wheel and ground
// material pairs alone. Without a wheel or a contact it returns 1 and does nothing.
int SEMI::WheelContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact)
{
    MdtBodyID b = pair ? McdModelGetBody(pair->model1) : nullptr;
    if (!b && pair)
        b = McdModelGetBody(pair->model2);
    auto *wheel = b ? static_cast<WHEEL *>(MdtBodyGetUserData(b)) : nullptr;
    if (!wheel || !contact)
        return 1;
    return wheel->OnGroundContact(pair, contact, dynamicsContact);
}

// ---- Destruction ------------------------------------------------------------------------

void SEMI::DestroyChassis()
{
    // The joint goes first, since it may still refer to the chassis body that is destroyed after
    // it.
    if (HitchJoint)
        MdtConstraintDestroy(HitchJoint);
    HitchJoint = nullptr;
    DestroyChassisBodies({&ChassisBox, &RoofBox});
}

// Releases the truck in an order set by who points at whom. Pointers to sounds, track, hitch frame
// and driver are cleared as they go, so the destructor can call this again.
int32_t SEMI::Destroy()
{
    Log("Destroying Car Object %i", arrayIndex);
    // A hauled trailer lets go of the joint before it is freed.
    if (Trailer)
        Trailer->Unhitch();
    // The coronas and shadows made in Create were given the addresses of Lamps and shown, so they
    // must forget this truck before its memory goes.
    EffectForgetOwner(this);
    for (Sound *&s : Sounds)
    {
        if (s && g_soundSystem)
            g_soundSystem->DestroySound(s);
        s = nullptr;
    }
    DestroyTrack();
    if (HitchFrame)
    {
        VnFrameRemoveChild(HitchFrame);
        VnFrameDestroy(HitchFrame);
        HitchFrame = nullptr;
    }
    if (Driver)
    {
        Driver->Destroy();
        delete Driver;
        Driver = nullptr;
    }
    // The wheel frames go back under the model before it is freed with them.
    for (WHEEL *w : Wheels)
        if (w && w->Detached)
            w->Reattach();
    DestroyWheelsAndDrivetrain();
    DestroyChassis();
    VEHICLE::Destroy();
    Log("Destroyed Car Object %i", arrayIndex);
    return 1;
}

// ---- Controls -------------------------------------------------------------------------

void SEMI::UseBoost()
{
    // Switches cruise on at the present speed. While CruiseOn is set, DriveStep keeps calling
    // Accelerate even when no throttle bit is set.
    CruiseOn = 1;
    CruiseSpeed = Drivetrain ? Drivetrain->MPH : 0.0f;
}

void SEMI::ToggleCruise()
{
    if (CruiseOn)
        CruiseOn = 0;
    else
        UseBoost();
}

void SEMI::GearUp()
{
    if (Drivetrain)
        Drivetrain->SelectHighRange();
}

void SEMI::GearDown()
{
    if (Drivetrain)
        Drivetrain->SelectLowRange();
}

void SEMI::Hide()
{
    SetClumpAtomicFlags(clump, 0);
    shown = 0;
}

void SEMI::Show()
{
    // The flags go to the clump as a whole without regard to damage, so the parts are refreshed
    // afterwards to bring back their own state.
    SetClumpAtomicFlags(clump, 5);
    for (CarPart &part : Parts)
        part.Refresh();
    shown = 1;
}

// ---- Body parts ---------------------------------------------------------------------------

void SEMI::CreateParts()
{
    TotalDamage = 0.0f;
    HasParts = 0;
    for (int32_t i = 0; i < kPartCount; ++i)
    {
        Parts[i].Bind(clump, i, kPartNames[i], this);
        HasParts |= Parts[i].Found;
    }
}

// Gives the damage of a hit to the nearest part within 0.5 units of the point; a hit further from
// all of them does nothing. Hits are also ignored when NoDamage is set or the engine has stopped.
void SEMI::HitParts(const float point[3], const float impulse[3], float amount)
{
    if (NoDamage || !Drivetrain || Drivetrain->EngineStopped)
        return;
    const float m = std::sqrt(Dot3(impulse, impulse));
    // Written as a negation so that a NaN impulse is dropped along with those under 500. Above
    // that the damage scales with the impulse up to full at 5000: 500 gives a tenth and 2500 a
    // half.
    if (!(m >= 500.0f))
        return;
    amount *= std::fmin(m * 0.0002f, 1.0f);
    CarPart *nearest = nullptr;
    float best = 0.5f;
    for (CarPart &part : Parts)
    {
        if (!part.Found)
            continue;
        // Starting best at 0.5 makes it both the range limit and the running minimum. On a tie the
        // part in the lower slot wins.
        const float d = part.DistanceTo(point);
        if (d < best)
        {
            best = d;
            nearest = &part;
        }
    }
    if (nearest)
        nearest->AddDamage(amount, m);
}

void SEMI::RepairParts()
{
    for (CarPart &part : Parts)
        part.Repair();
    TotalDamage = 0.0f;
}

// ---- Per tick -----------------------------------------------------------------------------

int32_t SEMI::Step(float dt)
{
    // FrameTravel below a quarter of dt means moving slower than 0.25 units per second, which is
    // marked as touching something.
    if (0.25f * dt > FrameTravel)
        Touching = 1;
    UpdateTrackProgress(dt);
    TrackLookAhead = TrackPointAhead(TrackPoint, 20, TrackPointCount);
    frameTime = dt;
    return DriveStep(dt);
}

// Moves the steering lock toward its target by no more than 1.8 times the limit per call, so the
// wheels do not jump. From 0 toward 0.5 with a limit of 0.1 the first step gives 0.18.
float SEMI::SteeringLockStep(float present, float target, float limit)
{
    const float most = 1.8f * std::fabs(limit);
    return present + std::fmax(-most, std::fmin(most, target - present));
}

// Works out SteerAngle and its present limit in radians; WheelAngleMax is in degrees. It must run
// before WheelMotors, which turns both into joint angles.
void SEMI::SteerStep(float dt)
{
    const float full = WheelAngleMax * kDegToRad;
    if (!(MoveBits & kMoveSteerBits))
    {
        if (SteerAngle != 0.0f && playerDriven)
        {
            // With no steering input the player's wheels run back to the centre, from full lock in
            // about half a second. The test against 0.01 comes after the step, so it also catches
            // one that passed the centre. Other drivers' wheels are centred at once.
            const float back = WheelAngleMax * 0.0349544f * dt;
            if (SteerAngle > 0.0f)
            {
                SteerAngle -= back;
                if (SteerAngle < 0.01f)
                    SteerAngle = 0.0f;
            }
            else
            {
                SteerAngle += back;
                if (SteerAngle > -0.01f)
                    SteerAngle = 0.0f;
            }
        }
        else
        {
            SteerAngle = 0.0f;
            AnalogSteer = 0.0f;
            SteerLimit = full;
        }
        return;
    }
    const float mph = Drivetrain ? Drivetrain->MPH : 0.0f;
    // The digital lock shrinks with speed: full at 0 mph, 0.625 of it at 100 and a quarter at 200.
    const float s = (1.0f - mph * 0.005f) * 0.75f + 0.25f;
    // Steering against the present angle drops it to zero first, so the wheels answer at once
    // instead of unwinding.
    if ((SteerAngle > 0.0f && DigitalSteer < 0.0f) || (SteerAngle < 0.0f && DigitalSteer > 0.0f))
        SteerAngle = 0.0f;
    SteerLimit = full * s;
    const float ratio = SafeDivide(SteerAngle, SteerLimit);
    // Digital steering starts gently and quickens with the square of the lock already used, with
    // 0.15 as the floor so that it can leave the centre. At half lock the factor is 0.25.
    const float k = std::fmax(0.15f, ratio * ratio);
    if (MoveBits & kMoveDigitalSteer)
        SteerAngle += k * SteerSpeed * 1.04863f * DigitalSteer * dt;
    else
    {
        const float v = AnalogSteer;
        // Squares the stick value but keeps its sign, for finer control near the centre: half
        // travel gives a quarter of the lock.
        SteerAngle = v * std::fabs(v) * full;
        SteerLimit = full;
    }
    SteerAngle = std::fmax(-SteerLimit, std::fmin(SteerLimit, SteerAngle));
}

// Sets the hinge motor of each wheel, then steers the front pair. A motor gets a speed and the
// largest force it may use to reach it, so speed 0 with a force acts as a brake, and force 0
// leaves the wheel free to roll.
void SEMI::WheelMotors(int32_t)
{
    DRIVETRAIN *d = Drivetrain;
    const bool throttle = MoveBits & kMoveThrottleBits;
    const float mph = d->MPH;
    // The torque share halves with a trailer hitched, and drops to a twentieth in high range below
    // 20 mph, so pulling away in that range is weak. A torque of 800 gives 400, then 200 hitched,
    // then 10 in high range.
    float share = std::fabs(d->WheelTorque) * 0.5f;
    if (Hitched)
        share *= 0.5f;
    if (d->HighRange && mph < 20.0f)
        share *= 0.05f;
    float speed = std::fabs(d->AxleSpeed) * 6.28319f;
    if (d->EngineRPM <= 1.1f * d->IdleRPM)
        speed *= 0.1f;
    const bool held = d->EngineStopped || Parked;
    const float hitchScale = Hitched ? 0.25f : 1.0f;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        float motorSpeed = 0.0f, force = 0.0f;
        if (i >= 2)
        {
            // The first case that fits wins: a stopped or parked truck is held before the brakes
            // are looked at, and the brakes come before the drive. With a trailer the brakes work
            // at a quarter of their force, except under a full brake, which takes five times the
            // force instead.
            if (held)
                force = 1000.0f;
            else if (MoveBits & kMoveBrake)
                force = BrakeStrength * BrakeLevel * (FullBrakeFlag ? 5.0f : hitchScale);
            else if (MoveBits & kMoveAnalogBrake)
                force = BrakeStrength * AnalogBrake * hitchScale;
            else if (d->Automatic && !throttle && d->Gear > kGearNeutral && mph < 0.0f)
                force = 1000.0f;
            else if (d->Automatic && !throttle && std::fabs(mph) < 10.0f)
                force = 100.0f;
            else if (d->Gear > kGearNeutral)
            {
                const bool boosted = AutoDrive && AutoBoost;
                motorSpeed = boosted ? speed * 1.1f : speed;
                force = boosted ? share * 3.0f : share;
            }
            else if (d->Gear == kGearReverse)
            {
                motorSpeed = -speed;
                force = share;
            }
            else if (mph > 1.0f)
                force = share * 0.01f;
            else if (!throttle && std::fabs(mph) < 1.0f)
                force = 1.0e12f;
        }
        else
        {
            // The front wheels brake but are not driven. A full brake passes them by, so it acts
            // through the rear wheels. At a near standstill without throttle a huge force at speed
            // 0 keeps the truck from creeping.
            if (held)
                force = 1000.0f;
            else if ((MoveBits & kMoveBrake) && !FullBrakeFlag)
                force = BrakeStrength * BrakeLevel * hitchScale;
            else if (MoveBits & kMoveAnalogBrake)
                force = BrakeStrength * AnalogBrake * hitchScale;
            else if (!throttle && std::fabs(mph) < 1.0f)
                force = 1.0e12f;
        }
        MdtCarWheelSetHingeMotor(w->Joint, motorSpeed, std::fabs(force));
    }
    // The front pair steers toward the Ackermann angles of SteerAngle.
    const float limit = SteerLimit * kDegToRad;
    const float t = std::tan(SteerAngle);
    const float k = SafeDivide(2.0f * AxleOffset, WheelBase) * t * limit;
    for (int32_t i = 0; i < 2; ++i)
    {
        const float target = std::atan2(t, i == 0 ? 1.0f - k : 1.0f + k);
        const float present = MdtCarWheelGetSteeringAngle(Wheels[i]->Joint);
        MdtCarWheelSetSteeringLock(Wheels[i]->Joint, SteeringLockStep(present, target, limit), 1.0e12f);
    }
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        // The grips start each tick at full, and Stabilise may lower SideGrip afterwards, so it
        // has to run later. Touched is cleared here, after DriveStep has read it, so that the
        // contacts before the next tick can set it again.
        w->Grip = 1.0f;
        w->SideGrip = 1.0f;
        w->Skid = 0;
        w->Spin = 0;
        w->Slack = std::fmax(1.0f - w->Grip, 0.1f);
        w->Touched = 0;
    }
}

// Applies DragForce toward a point Q near the mass centre, along the line from a point C above it.
// With Q straight above the centre of a level truck the push is straight down; moving Q leans it
// against slides, braking and lifted wheels. v is the body's velocity in world space.
void SEMI::Stabilise(int32_t grounded, const float v[3])
{
    const VnMatrix *R = VnFrameGetMatrix(frame);
    MeVector3 m;
    MdtBodyGetCenterOfMassRelativePosition(body, m);
    auto toWorld = [&](const float q[3], float out[3]) {
        out[0] = R->pos.x + q[0] * R->right.x + q[1] * R->up.x + q[2] * R->at.x;
        out[1] = R->pos.y + q[0] * R->right.y + q[1] * R->up.y + q[2] * R->at.y;
        out[2] = R->pos.z + q[0] * R->right.z + q[1] * R->up.z + q[2] * R->at.z;
    };
    float C[3];
    toWorld(m, C);
    // C lies 2 units up in world space but Q starts 1 unit up along the truck's own axis, so on a
    // tilted truck the line between them leans even before the shifts below.
    C[1] += 2.0f;
    float Q[3] = {m[0], m[1] + 1.0f, m[2]};
    const DRIVETRAIN *d = Drivetrain;
    const float a[3] = {R->at.x, R->at.y, R->at.z}, right[3] = {R->right.x, R->right.y, R->right.z};
    if (d->Gear != kGearNeutral && grounded == 4)
    {
        const float va = Dot3(v, a);
        // Sideways speed relative to forward speed, times 10 and held within -1 to 1. Below 1 unit
        // per second the divisor is 1, so a standing truck does not divide by zero.
        float lateral = Dot3(v, right) * 10.0f / (std::fabs(va) < 1.0f ? 1.0f : va);
        lateral = std::fmax(-1.0f, std::fmin(1.0f, lateral));
        const float s = 0.75f * lateral;
        Q[0] -= s;
        // Between 0.25 and 1. Sliding at 0.5 while moving at 20 gives a lateral of 0.25, s of
        // 0.1875 and a factor of 0.8125: the rear pair takes it, while the front pair keeps full
        // grip until the factor falls to 0.8.
        const float gripFactor = 1.0f - std::fabs(s);
        if (d->Gear != kGearReverse)
            for (int32_t i = 2; i < 4 && i < WheelCount; ++i)
                Wheels[i]->SideGrip = gripFactor;
        for (int32_t i = 0; i < 2; ++i)
            Wheels[i]->SideGrip = gripFactor <= 0.8f ? gripFactor : 1.0f;
        if (Parked || !playerDriven)
            for (int32_t i = 0; i < 4 && i < WheelCount; ++i)
                Wheels[i]->SideGrip = 1.0f;
        // Reads back the motor force that WheelMotors set earlier in this tick. Scaled by gear and
        // drive torque, it moves Q along the truck: backward under power in a forward gear and
        // forward under braking, with both directions swapped in reverse.
        float f = SafeDivide(MdtCarWheelGetHingeMotorMaxForce(Wheels[3]->Joint), d->GearRatio[d->Gear] * d->DriveTorque);
        const bool braking = MoveBits & kMoveBrakeBits;
        if (d->Gear == kGearReverse)
        {
            f *= 0.25f;
            Q[2] += braking ? -f : f;
        }
        else
            Q[2] += braking ? 0.25f * f : -2.0f * f;
    }
    else if (d->Gear != kGearNeutral && grounded < WheelCount)
    {
        // With wheels in the air the push goes to the mean rest position of those wheels, pressing
        // them down. Fewer grounded wheels than WheelCount means n is at least 1.
        float sum[3] = {};
        int32_t n = 0;
        for (int32_t i = 0; i < WheelCount; ++i)
            if (!Wheels[i]->Grounded)
            {
                for (int k = 0; k < 3; ++k)
                    sum[k] += Wheels[i]->RestPosition[k];
                ++n;
            }
        for (int k = 0; k < 3; ++k)
            Q[k] = sum[k] / float(n);
    }
    float P[3];
    toWorld(Q, P);
    for (int k = 0; k < 3; ++k)
        PushPoint[k] = P[k];
    float dir[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    const float len = std::sqrt(Dot3(dir, dir));
    if (!(len > 0.0f))
        return;
    MdtBodyAddForceAtPosition(body, DragForce * dir[0] / len, DragForce * dir[1] / len, DragForce * dir[2] / len,
                              P[0], P[1], P[2]);
}

// Runs one tick of driving and returns 1 even when a part it needs is absent. The numbered order
// matters: the wheel motors need this tick's engine and steering results, and the stabilising push
// needs the motor forces.
int32_t SEMI::DriveStep(float dt)
{
    DRIVETRAIN *d = Drivetrain;
    if (!body || !d || !frame || WheelCount < 4)
        return 1;
    // 1. The wheels stay within their suspension travel.
    MdtBodyEnable(body);
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        MdtBodyEnable(Wheels[i]->Body);
        ClampWheelTravel(body, Wheels[i]);
    }
    // 2. The engine.
    if ((MoveBits & kMoveDigitalThrottle) || CruiseOn)
        d->Accelerate(DigitalThrottle, dt, 0);
    else if (MoveBits & kMoveAnalogThrottle)
        d->Accelerate(AnalogThrottle, dt, 1);
    else
        d->Coast(dt);
    // 3. The fuel.
    OutOfFuel = d->Fuel <= 0.0f ? 1 : 0;
    // This comes before WheelMotors, so a dry tank brakes in the same tick. The notice and the
    // sounds are handled on the change only; OutOfFuelNoticed remembers it until there is fuel
    // again.
    if (OutOfFuel)
        FullBrake();
    if (OutOfFuel && !OutOfFuelNoticed)
    {
        if (CurrentModeView *view = CurrentView())
            view->OutOfFuelNotice();
        if (g_soundSystem)
        {
            g_soundSystem->SetVolumeScale(Sounds[kSemiEngine], 0.0f);
            g_soundSystem->Play(Sounds[kSemiNoGas], nullptr);
        }
        OutOfFuelNoticed = 1;
    }
    else if (!OutOfFuel && OutOfFuelNoticed)
    {
        if (g_soundSystem)
        {
            g_soundSystem->SetVolumeScale(Sounds[kSemiEngine], 1.0f);
            g_soundSystem->Stop(Sounds[kSemiNoGas]);
        }
        OutOfFuelNoticed = 0;
    }
    // 4. The steering angle.
    SteerStep(dt);
    // 5. The wheels: a wheel no contact touched this tick is in the air.
    int32_t grounded = 0;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        // Touched holds the contacts since WheelMotors last cleared it, so this loop must come
        // before that call.
        if (!w->Touched)
            w->Grounded = 0;
        grounded += w->Grounded ? 1 : 0;
        MeVector3 hinge;
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtBodySetFastSpinAxis(w->Body, hinge[0], hinge[1], hinge[2]);
    }
    WheelMotors(grounded);
    // 6. The road's feedback and the speeds.
    const VnMatrix *R = VnFrameGetMatrix(frame);
    // The slope enters as a torque on the engine, negative when the nose points up. With gravity
    // 10, mass 4000, at.y 0.1 and radius 0.5 it is -250.
    d->ComputeEngineSpeed(std::fabs(scene->physics.gravity) * mass * -0.25f * R->at.y * Wheels[2]->Radius * 0.5f, dt);
    MeVector3 v;
    MdtBodyGetLinearVelocity(body, v);
    const float a[3] = {R->at.x, R->at.y, R->at.z};
    const float va = Dot3(v, a), speed = std::sqrt(Dot3(v, v));
    d->SetSpeed(va < 0.0f ? -speed : speed);
    d->SetGroundSpeed(va);
    d->SetSpeed(va);
    // 7. Damping.
    MdtBodySetAngularDamping(body, Parked ? 20.0f : 5.0f);
    // In the air, or standing still without throttle, the tick ends here: there is no stabilising
    // push, and linear damping keeps the value last set.
    if (grounded == 0 || (std::fabs(d->MPH) <= 0.5f && !(MoveBits & kMoveThrottleBits)))
        return 1;
    // With at least 3 wheels down the damping grows with speed, 0.05 at 20 units per second, which
    // acts like air drag; a parked truck gets a strong fixed value.
    if (grounded > 2)
        MdtBodySetLinearDamping(body, Parked ? 20.0f : speed * 0.0025f);
    // 8. The stabilising push.
    Stabilise(grounded, v);
    return 1;
}
