// The forklift's creation, chassis, contacts and fork, and what it shares
// with the motorcycle (MINIVEHICLE): the start placement, the two-box
// chassis body, the low-detail clump, the sounds, the placing anew, the
// chassis contacts with vehicles and objects, the showing and hiding.
#include "objects/vehicles/Forklift.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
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
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_forkliftType("FORKLIFT", nullptr, VEHICLE::GetStaticType());

// The order is relied on: slots 0 and 1 are the front pair, 2 and 3 the back pair, and slot i - 2
// is the front wheel on the same side. BuildChassis picks suspension and steering by these
// indices.
const char *const kForkWheels[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};
// The optional parts Show hides again, by the first string of their
// geometry's user data.
const char *const kOptionalMarks[] = {"u_", "x_", "h_", "c_", "X_", "H_", "C_", "Plate", "Plow", "Turbo", "Fin", "Mud"};

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// Scales v to unit length. A length of 1e-9 or less, NaN or infinity gives the X axis and false
// instead; the negated comparison is what catches NaN. The callers below ignore the result and
// count on getting a unit vector either way.
bool Normalise(float v[3])
{
    const float l = std::sqrt(Dot3(v, v));
    if (!(l > 1e-9f) || !std::isfinite(l))
    {
        v[0] = 1.0f, v[1] = v[2] = 0.0f;
        return false;
    }
    for (int k = 0; k < 3; ++k)
        v[k] /= l;
    return true;
}
// Finds the object behind a collision model through its body's user data, which BuildBody sets to
// the vehicle. The cast is unchecked, and a wheel's body holds a WHEEL there, so use this for
// chassis and object models only. A missing model or body gives null.
OBJECT *BodyObject(McdModelID model)
{
    MdtBodyID b = model ? McdModelGetBody(model) : nullptr;
    return b ? static_cast<OBJECT *>(MdtBodyGetUserData(b)) : nullptr;
}
VEHICLE *AsVehicle(OBJECT *o) { return o && o->familyCode == kObjectVehicle ? static_cast<VEHICLE *>(o) : nullptr; }
void LogRow(const char *label, const VnV3d &v) { Log("%s%f %f %f", label, double(v.x), double(v.y), double(v.z)); }

// Clears the flags of an atomic whose geometry carries one of the optional marks. Just the first
// string of each string array is looked at, and strstr matches anywhere in it, so "arc_1" is
// hidden by "c_". The atomic is returned on every path, matched or not.
VpAtomic *HideOptionalCallback(VpAtomic *atomic, void *)
{
    if (!VpAtomicGetFrame(atomic))
    {
        Log("No Frame");
        return atomic;
    }
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    const VnInt32 arrays = g ? VpUserDataGetArrayCount(vpUSERDATAGEOMETRY, g) : 0;
    for (VnInt32 a = 0; a < arrays; ++a)
    {
        const VpUserDataArray *array = VpUserDataGetArray(vpUSERDATAGEOMETRY, g, a);
        if (!array || array->format != vpUSERDATASTRING || VpUserDataArrayGetNumElements(array) < 1)
            continue;
        const char *first = VpUserDataArrayGetString(array, 0);
        if (!first)
            continue;
        for (const char *mark : kOptionalMarks)
            if (std::strstr(first, mark))
            {
                VpAtomicSetFlags(atomic, 0);
                return atomic;
            }
    }
    return atomic;
}
} // namespace

// ---- Shared rules -------------------------------------------------------------------------

SurfaceEffect SurfaceEffectOf(int32_t kind)
{
    static const SurfaceEffect kEffects[7] = {
        {SprayCall::None, 0, true},  {SprayCall::Emit2, 3, false}, {SprayCall::Emit2, 2, false},
        {SprayCall::Emit3, 4, false}, {SprayCall::Emit2, 1, false}, {SprayCall::Splash, 0, false},
        {SprayCall::Emit3, 5, false},
    };
    // A kind outside 0 to 6 gets the first entry, the one with SprayCall::None, so an unknown
    // surface emits no spray.
    return kind >= 0 && kind < 7 ? kEffects[kind] : kEffects[0];
}

// Picks the skid sound by a fixed priority: index 2, then 1, then 3, each needing a count of at
// least two. With counts {0, 2, 2, 0} sand wins over dirt; {1, 1, 1, 1} reaches no threshold and
// falls through to the plain skid.
int32_t SkidSoundFor(const int32_t counted[4])
{
    if (counted[2] >= 2)
        return kCarSkidSand;
    if (counted[1] >= 2)
        return kCarSkidDirt;
    if (counted[3] >= 2)
        return kCarSkidGravel;
    return kCarSkid;
}

// Uses the same priority and the same threshold of two as SkidSoundFor, but has no default sound:
// -1 means nothing to play, so test for it before using the result as an index.
int32_t RollSoundFor(const int32_t counted[4])
{
    if (counted[2] > 1)
        return kCarSand;
    if (counted[1] > 1)
        return kCarDirt;
    if (counted[3] > 1)
        return kCarGravel;
    return -1;
}

// Shrinks the steering limit as speed rises, in a straight line: 1.0 at 0 mph, 0.625 at 100 mph,
// 0.25 at 200 mph. A speed that is not finite gives the full factor of 1.
float MINIVEHICLE::SteerFactor(float mph)
{
    const float f = (1.0f - mph * 0.005f) * 0.75f + 0.25f;
    // Past about 267 mph the factor would reach 0 and turn the limit round.
    return std::isfinite(f) ? std::fmax(f, 0.01f) : 1.0f;
}

float MINIVEHICLE::DigitalSteerStep(float angle, float limit, float steerSpeed, float digital, float dt)
{
    const float ratio = SafeDivide(angle, limit);
    const float r = std::fmax(ratio * ratio, 0.15f);
    return angle + r * steerSpeed * 1.0486333f * digital * dt;
}

int32_t MINIVEHICLE::HitSound(float impact) { return CrashSoundFor(impact, kCarCrashBig, kCarCrashMedium, kCarObjectBump); }

// Takes the whole track position, not just its height, once the body is more than 100 units above
// the track; at exactly 100, or below the track, the body's own position is kept.
void MINIVEHICLE::UprightPosition(const float body[3], const float track[3], float out[3])
{
    const bool high = body[1] - track[1] > 100.0f;
    for (int k = 0; k < 3; ++k)
        out[k] = high ? track[k] : body[k];
}

// ---- Construction and creation ----------------------------------------------------------

MINIVEHICLE::MINIVEHICLE(SCENE *owner, int32_t code, const char *classTag) : VEHICLE(owner), tag(classTag)
{
    WheelAngleMax = 30.0f;
    SteerLimit = 30.0f;
    FrontSuspension.spring = RearSuspension.spring = 1000.0f;
    WheelMass = 1.8f;
    WheelSoftness = 0.0001f;
    AxleOffset = 2.0f;
    WheelBase = 3.0f;
    frameTime = 1.0f;
    typeCode = code;
    // The lamps keep a pointer to this object's shown field, so Hide and Show reach them without a
    // further call, and the lamps must not outlive the vehicle.
    Lamps.shown = &shown;
    Lamps.headlights = Lamps.fogLight = 1;
    // BeginCreate overwrites this only when a start clump loads; the identity gives it a usable
    // start placement when neither start file can be read.
    VnMatrixSetIdentity(&StartMatrix);
}

MINIVEHICLE::~MINIVEHICLE()
{
    // The call names MINIVEHICLE::Destroy because the derived part is already gone when this
    // destructor runs, so no override could be reached. It is skipped when none of the tested
    // members is held.
    if (clump || TrackSpline || Drivetrain || LodClump || DriverActor)
        MINIVEHICLE::Destroy();
}

// Logs under the class tag and returns 0, the failure value of the creation methods, so that a
// caller can write "return Error(...)" in one statement.
int32_t MINIVEHICLE::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogClassError(tag, format, args);
    va_end(args);
    return 0;
}

// Does the first half of creation: the track spline, the start placement, then the model. The
// order counts, since the body fields are filled from StartMatrix after its height has been
// corrected. A failure returns 0 and leaves what was already loaded in the members, for Destroy to
// release.
int32_t MINIVEHICLE::BeginCreate(const char *levelFolder, const char *folderName, int32_t isPlayer,
                                 const char *start, float lift)
{
    Log("Creating Car Object %i", arrayIndex);
    playerDriven = isPlayer;
    std::snprintf(name, sizeof name, "%s", folderName ? folderName : "");
    std::snprintf(folder, sizeof folder, "%s", name);
    ClearControls();
    Touching = HitBehind = 0;
    visible = shown = active = 1;
    if (!scene || !scene->world)
        return Error("Create: Invalid Scene->GetWorld() or camera");
    const char *level = levelFolder ? levelFolder : "";
    char path[2048];
    // snprintf returns the length the full text would need, so a result of the buffer size or more
    // means the path was cut short and must not be opened.
    if (std::snprintf(path, sizeof path, "%sObjects\\Cars\\Spline0.spl", level) >= int(sizeof path))
        return 0;
    TrackSpline = LoadSplineFile(path);
    if (!TrackSpline)
        return 0;
    Log("Found Track");
    TrackPointCount = VpSplineGetNumControlPoints(TrackSpline);

    // The caller's start file is tried first; if it is null or does not load, Start0.dff of the
    // same level is used.
    VpClump *startClump = start ? LoadClumpFile(start) : nullptr;
    if (!startClump && std::snprintf(path, sizeof path, "%sObjects\\Cars\\Start0.dff", level) < int(sizeof path))
        startClump = LoadClumpFile(path);
    if (startClump)
    {
        VnFrame *f = VpClumpGetFrame(startClump);
        // The matrix belongs to the clump's frame, so it is copied out before the clump is
        // destroyed. After that f is only compared with null, not followed.
        if (f)
            StartMatrix = *VnFrameGetMatrix(f);
        VpClumpDestroy(startClump);
        if (!f)
            return Error("The start clump has no frame");
        VpWorld *world = scene->trapWorld ? scene->trapWorld : scene->world;
        const VnV3d p = StartMatrix.pos;
        // The probe runs from 2 units above the start point to 18 below. That is 20 units, and the
        // starting best of 400 is 20 squared, because best holds a squared distance.
        TriangleProbe probe = {{p.x, p.y + 2.0f, p.z}, 400.0f, {p.x, p.y - 18.0f, p.z}, {0, 1, 0}, -1};
        const float end[3] = {p.x, p.y - 18.0f, p.z};
        ProbeLine(world, end, &probe);
        // A hit places the start at the ground height plus lift; without one the lower end of the
        // probe stands in for the ground. With p.y 10 and lift 2, ground at 9.5 gives 11.5, and no
        // ground gives -6.
        StartMatrix.pos.y = (probe.best < 400.0f ? probe.point[1] : p.y - 18.0f) + lift;
        LogRow("Start pos ", StartMatrix.pos);
        LogRow("Start at ", StartMatrix.at);
        LogRow("Start right ", StartMatrix.right);
        LogRow("Start up ", StartMatrix.up);
    }
    spareMatrix = StartMatrix;
    BodyFromMatrix(&StartMatrix);

    std::snprintf(DataPath, sizeof DataPath, "%s\\Car.dat", name);
    char model[2048];
    if (std::snprintf(model, sizeof model, "%s\\Car.dff", name) >= int(sizeof model) || !LoadModel(model))
        return Error("Could not load models");
    return 1;
}

// Builds the driver from the vehicle's own clump, so the model must be loaded first. texts needs
// count + 1 entries: texts[0] is the message for the idle animation and texts[i + 1] the one for
// anims[i]. On failure the actor stays in DriverActor, where Destroy deletes it.
int32_t MINIVEHICLE::MakeDriver(const char *idle, const char *const *anims, int32_t count, const char *const *texts)
{
    char actorFolder[2048];
    std::snprintf(actorFolder, sizeof actorFolder, "%s\\", name);
    DriverActor = new (std::nothrow) ACTOR(scene);
    if (!DriverActor)
        return Error("Could not allocate Actor");
    if (!DriverActor->CreateFromClump(actorFolder, clump))
        return Error("Could not create Actor");
    if (!DriverActor->LoadIdleAnim(idle))
        return Error("%s", texts[0]);
    for (int32_t i = 0; i < count; ++i)
        if (!DriverActor->LoadAnim(anims[i]))
            return Error("%s", texts[i + 1]);
    DriverActor->AddToWorld();
    DriverActor->Show();
    return 1;
}

// Carries over only the heading of the matrix, so the body stands level whatever pitch or roll m
// has. The position is left alone.
void MINIVEHICLE::UprightAtHeading(const VnMatrix &m)
{
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&m), q);
    MdtBodySetQuaternion(body, q[0], q[1], q[2], q[3]);
}

// Creates the rigid body and one collision model made of two boxes, chassis and roof, with sizes
// and offsets read from the data file at DataPath or from the defaults here. Pieces made before a
// failure stay in the members, so that Destroy can hand them on for release.
int32_t MINIVEHICLE::BuildBody(const VnMatrix &place)
{
    ScenePhysics &ph = scene->physics;
    body = MdtBodyCreate(ph.physicsWorld);
    geometry = body ? McdAggregateCreate(ph.framework, 2) : nullptr;
    if (!geometry)
        return 0;
    auto key = [&](const char *section, const char *k, const char *def) {
        return VehicleData::Value(DataPath, section, k, def);
    };
    const char *const sections[2] = {"Chassis", "Roof"};
    const char *const defaults[2][6] = {{"0.0", "-0.05", "-0.15", "1.73", "0.57", "3.4"},
                                        {"0.0", "0.3", "-0.6", "1.5", "0.5", "1.0"}};
    McdGeometryID *boxes[2] = {&ChassisBox, &RoofBox};
    MeMatrix4 *offsets[2] = {&ChassisOffset, &RoofOffset};
    float *dimsOut[2] = {ChassisDims, RoofDims};
    const char *const keys[6] = {"X", "Y", "Z", "DimsX", "DimsY", "DimsZ"};
    for (int s = 0; s < 2; ++s)
    {
        // The six values follow the order of keys: 0 to 2 are the box's offset from the body, 3 to
        // 5 its dimensions.
        float v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = key(sections[s], keys[k], defaults[s][k]);
        *boxes[s] = McdBoxCreate(ph.framework, v[3], v[4], v[5]);
        TranslationTransform(*offsets[s], v[0], v[1], v[2]);
        for (int k = 0; k < 3; ++k)
            dimsOut[s][k] = v[3 + k];
        if (!*boxes[s] || McdAggregateAddElement(geometry, *boxes[s], *offsets[s]) < 0)
            return Error("Failed to create Model");
    }
    model = McdModelCreate(geometry);
    if (!model)
        return Error("Failed to create Model");
    McdModelSetBody(model, body);
    McdModelSetMaterial(model, ph.carMaterial);
    McdSpaceInsertModel(ph.space, model);
    bodyInSpace = 1;
    MdtBodyEnable(body);
    PlaceBody(body, &place);
    MdtBodySetMass(body, mass);
    const float r = dims[0];
    // This is the inertia of a solid sphere, two fifths of mass times radius squared, with dims[0]
    // as the radius: mass 1000 and 1.5 give 900. BuildChassis replaces it with a box tensor for
    // the forklift.
    MdtBodySetSphericalInertia(body, 0.4f * mass * r * r);
    CentreOfMass[0] = key("Chassis", "CoMX", "0.0");
    CentreOfMass[1] = key("Chassis", "CoMY", "-0.65");
    CentreOfMass[2] = key("Chassis", "CoMZ", "0.05");
    // The push point starts out equal to the centre of mass.
    for (int k = 0; k < 3; ++k)
        PushPoint[k] = CentreOfMass[k];
    MdtBodySetCenterOfMassRelativePosition(body, CentreOfMass);
    ZeroBodyMotion(body);
    // This is the identity rotation, with the scalar part first. It discards the orientation
    // PlaceBody has just set, which is why CreateVehicle calls UprightAtHeading once the chassis
    // is complete.
    MdtBodySetQuaternion(body, 1.0f, 0.0f, 0.0f, 0.0f);
    // The contact callbacks receive only models and bodies; this pointer is how BodyObject gets
    // back to the vehicle.
    MdtBodySetUserData(body, this);
    Log("Chassis Built");
    return 1;
}

// Gives the wheel a material of its own, paired with the ground, so that its contact parameters
// are separate from those of the other wheels. The wheel's body is built last, which makes this a
// precondition of WheelJoint. A material that cannot be had returns 0.
int32_t MINIVEHICLE::WheelMaterial(int32_t i, MstContactCallback callback)
{
    ScenePhysics &ph = scene->physics;
    WHEEL *w = Wheels[i];
    w->Material = MeBridgeGetNewMaterial(ph.bridge);
    MdtContactParamsID p = w->Material >= 0 ? MeBridgeGetContactParams(ph.bridge, ph.groundMaterial, w->Material)
                                            : nullptr;
    if (!p)
        return 0;
    MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
    MdtContactParamsSetPrimaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSecondaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSoftness(p, WheelSoftness);
    MdtContactParamsSetPrimarySlip(p, 1.0e-5f);
    MdtContactParamsSetSecondarySlip(p, 1.0e-5f);
    MdtContactParamsSetMaxAdhesiveForce(p, 100.0f);
    // The bits of 0x3C are added to the options already set, instead of replacing them.
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | 0x3C);
    MeBridgeSetPairCallback(ph.bridge, ph.groundMaterial, w->Material, FilterCloseContacts);
    MeBridgeSetContactCallback(ph.bridge, ph.groundMaterial, w->Material, callback);
    return w->BuildBody(ph, body, model, Wheels, i);
}

// Joins the wheel to the chassis at the world position of the wheel's frame. Both bodies must
// exist already, so WheelMaterial has to succeed for this wheel first. A held wheel gets both the
// steering lock at 0 and the option that turns steering off.
int32_t MINIVEHICLE::WheelJoint(int32_t i, const float up[3], const float hinge[3], bool held)
{
    WHEEL *w = Wheels[i];
    const VnV3d &wp = VnFrameGetWorldMatrix(w->Frame)->pos;
    Log("Wheel pos %f %f %f", double(wp.x), double(wp.y), double(wp.z));
    Log("Create Joint");
    w->Joint = MdtCarWheelCreate(scene->physics.physicsWorld);
    if (!w->Joint)
        return 0;
    MdtCarWheelSetBodies(w->Joint, body, w->Body);
    const MeVector3 s = {up[0], up[1], up[2]}, h = {hinge[0], hinge[1], hinge[2]};
    MdtCarWheelSetSteeringAndHingeAxes(w->Joint, s, h);
    MdtCarWheelSetPosition(w->Joint, wp.x, wp.y, wp.z);
    if (held)
    {
        MdtCarWheelSetSteeringLock(w->Joint, 0.0f, 1.0e9f);
        MdtCarWheelSetOptions(w->Joint, kMdtCarWheelOptionNoSteering);
    }
    return 1;
}

// Only the ground callback varies by vehicle kind and is passed in. The other two are shared, and
// tell forklift from motorcycle by typeCode when a contact comes.
void MINIVEHICLE::RegisterChassisContacts(MstContactCallback ground)
{
    ScenePhysics &ph = scene->physics;
    // The last vehicle built serves every body of the car material.
    MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, ph.groundMaterial, ground);
    MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, ph.carMaterial, ChassisVehicleContact);
    for (MstMaterialID m : {ph.heavyObjectMaterial, ph.mediumObjectMaterial})
        MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, m, ChassisObjectContact);
}

// Reads the engine sound's name even when there is no sound system, then loads the sounds. Slots
// from kCarCarCar to kCarSkid are loaded for any vehicle, the earlier ones only for the player's.
// The engine has its own loader, and the nitro slot is passed over, so code that plays a slot may
// find it unloaded.
void MINIVEHICLE::LoadSounds()
{
    GetPrivateProfileString("Sound", "EngineSoundName", "manowar", EngineSoundName, sizeof EngineSoundName,
                            DataPath);
    if (!g_soundSystem)
        return;
    SoundSource source;
    SoundSourceOf(&source);
    Sounds[kCarEngine] = g_soundSystem->LoadEngineSound(EngineSoundName, &source);
    for (int32_t i = 0; i <= kCarSkid; ++i)
    {
        const bool everyone = i >= kCarCarCar;
        if (i == kCarEngine || i == kCarNitro || (!everyone && !playerDriven))
            continue;
        Sounds[i] = g_soundSystem->LoadSound(kCarSoundFiles[i], kSoundVehicle, &source);
    }
}

// Finishes what both vehicle kinds share once the body is built. Drivetrain must exist by now,
// since the lamps keep a pointer to its EngineRPM, and boxMin, boxMax and the clump must be ready
// for the shadow.
void MINIVEHICLE::FinishCreate()
{
    LodShown = 0;
    IsPlayerCar = playerDriven ? 1 : 0;
    Lamps.isPlayerCar = int32_t(IsPlayerCar);
    if (!IsPlayerCar)
    {
        char path[2048];
        std::snprintf(path, sizeof path, "%s\\LOD.dff", name);
        LodClump = LoadClumpFile(path);
        HasLod = LodClump ? 1 : 0;
        if (LodClump)
        {
            // Nothing places the low-detail model yet: it stays hidden
            // rather than standing at the world's origin.
            SetClumpAtomicFlags(LodClump, 0);
            VpWorldAddClump(scene->world, LodClump);
        }
    }
    Lamps.engineRPM = &Drivetrain->EngineRPM;
    Lamps.frame = frame;
    EffectCoronaCreate(clump, &Lamps);
    if (g_detailLevel > 0)
    {
        // Detail level 0 gives no shadow. The dynamic shadow needs level 2 and the player's
        // vehicle; any other case gets the box shadow. Both receive a pointer to shown.
        if (g_detailLevel == 2 && playerDriven)
            EffectAddDynamicShadow(clump, &shown, 1.0f);
        else
        {
            const float box[2][3] = {{boxMax[0], boxMax[1], boxMax[2]}, {boxMin[0], boxMin[1], boxMin[2]}};
            EffectAddBoxShadow(clump, box, &shown, 1.0f);
        }
    }
    LoadSounds();
    TrackNumber = 0;
    TrackDistance = 1000.0f;
    UpdateTrackProgress(1.0f);
    // This reads TrackPoint, so it follows UpdateTrackProgress, and looks 10 points on from there.
    TrackLookAhead = TrackPointAhead(TrackPoint, 10, TrackPointCount);
    frameTime = 1.0f;
    PhysicsDebug = 0;
    Clock.Set(0.0);
}

// ---- Destruction --------------------------------------------------------------------------

int32_t MINIVEHICLE::Destroy()
{
    // Teardown runs from the dependants inward: effects, sounds, track, low-detail clump, driver,
    // wheels, chassis, and the base class last. Members are set to null as they go, and each step
    // tests what it releases, so a vehicle whose creation stopped halfway can be destroyed too.
    Log("Destroying Car Object %i", arrayIndex);
    EffectForgetOwner(this);
    for (Sound *&s : Sounds)
    {
        if (s && g_soundSystem)
            g_soundSystem->DestroySound(s);
        s = nullptr;
    }
    // These two are only cleared, not destroyed on their own like the entries of Sounds.
    SkidSound = RollSound = nullptr;
    if (TrackSpline)
    {
        VpSplineDestroy(TrackSpline);
        Log("Destroyed Track");
    }
    TrackSpline = nullptr;
    TrackPointCount = 0;
    if (LodClump)
    {
        // A clump that was added to a world is taken out of it before it is destroyed, so the
        // world does not keep a dangling entry.
        if (VpWorld *w = VpClumpGetWorld(LodClump))
            VpWorldRemoveClump(w, LodClump);
        VpClumpDestroy(LodClump);
    }
    LodClump = nullptr;
    HasLod = 0;
    delete DriverActor;
    DriverActor = nullptr;
    // Detached wheels are put back first, so that DestroyWheelsAndDrivetrain meets them all in the
    // attached state.
    for (WHEEL *w : Wheels)
        if (w && w->Detached)
            w->Reattach();
    DestroyWheelsAndDrivetrain();
    DestroyChassisBodies({&ChassisBox, &RoofBox});
    // The sound position is looked up by the frame pointer, so it is released while the vehicle
    // still holds its frame, before the base class is torn down.
    if (g_soundSystem && frame)
        g_soundSystem->DestroyPosition(frame);
    VEHICLE::Destroy();
    Log("Destroyed Car Object %i", arrayIndex);
    return 1;
}

// ---- Controls, showing and placing ------------------------------------------------------

void MINIVEHICLE::UseBoost()
{
    if (Drivetrain)
        Drivetrain->RequestNitro();
}

// Hides both models and clears shown, which the lamps and the shadow read through their pointers.
void MINIVEHICLE::Hide()
{
    if (LodClump)
        SetClumpAtomicFlags(LodClump, 0);
    SetClumpAtomicFlags(clump, 0);
    shown = 0;
}

void MINIVEHICLE::Show()
{
    if (clump)
    {
        // The flags are set on the whole clump first, which also brings up the optional parts; the
        // callback then hides those again. The reverse order would leave them visible. The
        // low-detail clump is not touched.
        SetClumpAtomicFlags(clump, 5);
        VpClumpForAllAtomics(clump, HideOptionalCallback, nullptr);
    }
    shown = 1;
}

// Moves the vehicle but keeps its present heading, levelled. Index -1 means stay in place, except
// that UprightPosition brings a body far above the track back to TrackFrame; any other index takes
// that track point's position.
void MINIVEHICLE::PlaceAtTrackPoint(int32_t index)
{
    if (!body)
        return;
    VnMatrix M;
    BodyToMatrix(&M, body);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&M), q);
    float p[3];
    if (index == -1)
        UprightPosition(BodyPosition, &TrackFrame.pos.x, p);
    else
    {
        VnMatrix T;
        GetTrackPoint(index, &T);
        p[0] = T.pos.x, p[1] = T.pos.y, p[2] = T.pos.z;
    }
    SeatVehicleBodies(body, Wheels, WheelCount, p, q, false);
}

// Puts the vehicle back into a fresh state at a chosen place. A transform wins over trackPoint;
// without one, -1 means the start placement and other values a track point. It returns 0 before
// changing anything if the body, frame or drivetrain is missing.
int32_t MINIVEHICLE::ResetAt(int32_t trackPoint, int32_t, const VnMatrix *transform)
{
    if (!body || !frame || !Drivetrain)
        return 0;
    float p[3];
    if (transform)
        p[0] = transform->pos.x, p[1] = transform->pos.y, p[2] = transform->pos.z;
    else if (trackPoint == -1)
        p[0] = StartMatrix.pos.x, p[1] = StartMatrix.pos.y, p[2] = StartMatrix.pos.z;
    else
    {
        VnMatrix T;
        GetTrackPoint(trackPoint, &T);
        p[0] = T.pos.x, p[1] = T.pos.y, p[2] = T.pos.z;
    }
    LodShown = 0;
    SteerLock = 0.0f;
    Show();
    if (transform)
        PlaceBody(body, transform);
    VnMatrix M;
    BodyToMatrix(&M, body);
    MeVector4 q;
    // Without a transform the heading is the one the body has now, even when the position comes
    // from the start matrix or the track.
    HeadingQuaternion(GetHeadingDegrees(transform ? transform : &M), q);
    SeatVehicleBodies(body, Wheels, WheelCount, p, q, false);
    Drivetrain->Reset(0);
    Clock.Set(0.0);
    FramesFromBodies(true);
    const VnMatrix &axes = transform ? *transform : StartMatrix;
    for (int k = 0; k < 3; ++k)
    {
        // Written after FramesFromBodies, so that these values are the ones left standing.
        // Indexing from &axes.at.x relies on x, y and z lying next to each other as floats.
        BodyPosition[k] = p[k];
        BodyAt[k] = (&axes.at.x)[k];
        BodyUp[k] = (&axes.up.x)[k];
    }
    ClearControls();
    return 1;
}

// ---- Contacts ---------------------------------------------------------------------------------

int MINIVEHICLE::ChassisContactStart(McdModelPair *pair, McdContact *contact, MdtContactID dc, bool tests)
{
    if (!contact || !dc)
        return 1;
    if (tests && !KeptSeparation(contact->separation))
        return 0;
    const bool first = pair && pair->contacts == contact;
    if (tests && !first && pair && pair->contactCount > 0)
    {
        MeVector3 n;
        MdtContactGetNormal(dc, n);
        const float a[3] = {pair->contacts[0].normal[0], pair->contacts[0].normal[1], pair->contacts[0].normal[2]};
        const float b[3] = {n[0], n[1], n[2]};
        // For unit vectors a dot product above 0.5 means less than 60 degrees apart, so a further
        // contact facing much the same way as the pair's first adds nothing and is dropped.
        if (Dot3(a, b) > 0.5f)
            return 0;
    }
    if (tests && (first || (contact->dims >> 8) == 2))
    {
        MeVector3 n, p;
        MdtContactGetNormal(dc, n);
        MdtContactGetPosition(dc, p);
        const MeReal depth = MdtContactGetPenetration(dc);
        // The normal is stored back in the contact record because the test above reads
        // pair->contacts[0].normal when the pair's later contacts arrive.
        for (int k = 0; k < 3; ++k)
            contact->normal[k] = n[k];
        MdtContactSetNormal(dc, n);
        MdtContactSetPosition(dc, p);
        MdtContactSetPenetration(dc, depth);
    }
    return 2;
}

// Sets strong friction with its primary direction along the slope. up x n lies level across the
// slope, and -n crossed with it points downhill: n = (0.6, 0.8, 0) gives (0.8, -0.6, 0). On flat
// ground the cross product is zero, and the X axis from Normalise serves, which still lies in the
// contact plane.
void MINIVEHICLE::SlopeFriction(MdtContactID dc)
{
    MeVector3 normal;
    MdtContactGetNormal(dc, normal);
    const float n[3] = {normal[0], normal[1], normal[2]}, up[3] = {0.0f, 1.0f, 0.0f};
    const float minus[3] = {-n[0], -n[1], -n[2]};
    float side[3], dir[3];
    Cross3(up, n, side);
    Cross3(minus, side, dir);
    Normalise(dir);
    const MeVector3 d = {dir[0], dir[1], dir[2]};
    MdtContactSetPrimaryDirection(dc, d);
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimaryFriction(p, 100.0f);
    MdtContactParamsSetSecondaryFriction(p, 100.0f);
    MdtContactParamsSetPrimarySlip(p, 1.1f);
    MdtContactParamsSetSecondarySlip(p, 1.1f);
}

// Handles chassis against chassis; unless both bodies belong to vehicles, the contact is accepted
// with no further effect. One sound is played, from the first vehicle's set, while Touching is set
// on both.
int MINIVEHICLE::ChassisVehicleContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    VEHICLE *a = AsVehicle(pair ? BodyObject(pair->model1) : nullptr);
    VEHICLE *b = AsVehicle(pair ? BodyObject(pair->model2) : nullptr);
    if (!a || !b)
        return 1;
    // The motorcycle's rules leave out the tests and the slope friction;
    // the vehicle built last decides for every chassis.
    const bool forklift = a->typeCode != kObjectMotorcycle && b->typeCode != kObjectMotorcycle;
    const int r = ChassisContactStart(pair, contact, dc, forklift);
    if (r != 2)
        return r;
    if (forklift)
        SlopeFriction(dc);
    MeVector3 n, position;
    MdtContactGetNormal(dc, n);
    MdtContactGetPosition(dc, position);
    const float p[3] = {position[0], position[1], position[2]};
    float amount = 0.0f;
    if (g_soundSystem)
        g_soundSystem->PlayIfIdle(a->Sounds[kCarCarCar], p, &amount);
    const float minus[3] = {-n[0], -n[1], -n[2]};
    for (VEHICLE *v : {a, b})
    {
        v->Touching = 1;
        if (Dot3(v->BodyAt, minus) < 0.0f)
            v->HitBehind = 1;
    }
    return 1;
}

// The vehicle may be on either side of the pair, so both are tried, the first being preferred.
// Both models need an object behind them, or the contact is left as it is.
int MINIVEHICLE::ChassisObjectContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    OBJECT *a = pair ? BodyObject(pair->model1) : nullptr, *b = pair ? BodyObject(pair->model2) : nullptr;
    VEHICLE *v = AsVehicle(a) ? AsVehicle(a) : AsVehicle(b);
    if (!v || !a || !b)
        return 1;
    const bool forklift = v->typeCode != kObjectMotorcycle;
    const int r = ChassisContactStart(pair, contact, dc, forklift);
    if (r != 2)
        return r;
    if (forklift)
        SlopeFriction(dc);
    MeVector3 position;
    MdtContactGetPosition(dc, position);
    const float p[3] = {position[0], position[1], position[2]};
    float amount = 10.0f;
    if (g_soundSystem)
        g_soundSystem->PlayIfIdle(v->Sounds[kCarObjectBump], p, &amount);
    return 1;
}

// The wheel counterpart of ChassisContactStart, with the same three answers. wheel and n are both
// filled in only when it returns 2, so callers must not use them otherwise.
int MINIVEHICLE::WheelContactStart(McdModelPair *pair, McdContact *contact, MdtContactID dc, WHEEL **wheel,
                                   float n[3])
{
    if (!contact || !dc)
        return 1;
    if (!KeptSeparation(contact->separation))
        return 0;
    // The first model that has a body is taken to be the wheel. The ground is a model without a
    // body, so when it comes first the second model is used.
    MdtBodyID b = pair ? McdModelGetBody(pair->model1) : nullptr;
    if (!b && pair)
        b = McdModelGetBody(pair->model2);
    *wheel = b ? static_cast<WHEEL *>(MdtBodyGetUserData(b)) : nullptr;
    if (!*wheel)
        return 1;
    MeVector3 normal;
    MdtContactGetNormal(dc, normal);
    const bool first = pair && pair->contacts == contact;
    if (!first && pair && pair->contactCount > 0)
    {
        const float a[3] = {pair->contacts[0].normal[0], pair->contacts[0].normal[1], pair->contacts[0].normal[2]};
        const float c[3] = {normal[0], normal[1], normal[2]};
        if (Dot3(a, c) > 0.5f)
            return 0;
    }
    (*wheel)->Separation = contact->separation;
    if (first || (contact->dims >> 8) == 2)
        for (int k = 0; k < 3; ++k)
            contact->normal[k] = normal[k];
    for (int k = 0; k < 3; ++k)
        n[k] = normal[k];
    return 2;
}

// ---- The forklift -----------------------------------------------------------------------------

FORKLIFT::FORKLIFT(SCENE *owner) : MINIVEHICLE(owner, kObjectForklift, "FORKLIFT")
{
    for (VnMatrix &m : ForkFrames)
        VnMatrixSetIdentity(&m);
}

// The fork actor is only borrowed: the pointer is dropped without deleting it. The rest is
// released by the base destructor, which runs next.
FORKLIFT::~FORKLIFT() { ForkActor = nullptr; }

TypeInfo *FORKLIFT::GetStaticType() { return &g_forkliftType; }
TypeInfo *FORKLIFT::GetType() const { return &g_forkliftType; }

// The forklift steers with its rear wheels, as BuildChassis holds wheels 0 and 1 straight. A rear
// wheel turns the vehicle the opposite way from a front wheel at the same angle, hence the minus
// sign.
void FORKLIFT::SteerAxis(float value) { DoSteerAxis(-value); }

// Fills wheel slot i from the atomic called names[i], so the order of names decides which index
// each wheel has later on. The first wheel that cannot be made ends the loop with 0, and reporting
// is left to the caller.
int32_t MINIVEHICLE::NamedWheels(const char *const *names, int32_t count, int32_t skidFlag)
{
    WheelCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        WHEEL *w = ReplaceWheel(&Wheels[i], this, i);
        if (!w || !w->Create(FindAtomicByName(clump, names[i]), i, skidFlag))
            return 0;
    }
    return 1;
}

int32_t FORKLIFT::CreateWheels(int32_t skidFlag) { return NamedWheels(kForkWheels, 4, skidFlag); }

// Runs the whole creation in a fixed order: model and start placement, wheels, driver, data file,
// fork, chassis, then the shared finish. The vehicle joins the step, update and pre-render lists
// at the very end, so this method does not register one whose creation failed.
int32_t FORKLIFT::CreateVehicle(const char *levelFolder, const char *folderName, int32_t isPlayer,
                                int32_t startIndex)
{
    char start[2048];
    std::snprintf(start, sizeof start, "%sObjects\\Cars\\Start%i.dff", levelFolder ? levelFolder : "", startIndex);
    if (!BeginCreate(levelFolder, folderName, isPlayer, start, 2.0f))
        return 0;
    if (!CreateWheels(1))
        return Error("Could not load wheels");
    Log("Car pos %f %f %f", double(BodyPosition[0]), double(BodyPosition[1]), double(BodyPosition[2]));
    static const char *const kAnims[2] = {"car_left.anm", "car_right.anm"};
    static const char *const kTexts[3] = {"Could not create idle anim", "Could not create left anim",
                                          "Could not create right anim"};
    if (!MakeDriver("car_idle.anm", kAnims, 2, kTexts))
        return 0;
    std::snprintf(DataPath, sizeof DataPath, "%s\\car.dat", name);
    if (!VehicleData::Read(this, VehicleKind::Forklift))
        return Error("Could not load Dat");

    ForkAtomic = FindAtomicByName(clump, "ForkHand");
    VnFrame *fork = ForkAtomic ? VpAtomicGetFrame(ForkAtomic) : nullptr;
    if (!fork)
        return Error("Could not find Forklift Atomic");
    ForkPosition = ForkTarget = 0;
    const VnMatrix &m = *VnFrameGetMatrix(fork);
    // The three fork positions are the modelled one and two raised along the fork's own up axis,
    // so a tilted mast is followed. With up (0, 1, 0) and a height of 0.3 they lie at 0.3, 0.8 and
    // 1.8.
    const float lifts[3] = {0.0f, 0.5f, 1.5f};
    const char *const labels[3] = {"ForkPos0 ", "ForkPos1 ", "ForkPos2 "};
    for (int i = 0; i < 3; ++i)
    {
        ForkFrames[i] = m;
        ForkFrames[i].pos.x += lifts[i] * m.up.x;
        ForkFrames[i].pos.y += lifts[i] * m.up.y;
        ForkFrames[i].pos.z += lifts[i] * m.up.z;
        LogRow(labels[i], ForkFrames[i].pos);
    }
    ForkBlend = 0.0f;

    if (!BuildChassis())
        return Error("Could not create Karma");
    FinishCreate();
    // BuildBody left the body with no rotation; this turns it to the heading of the start
    // placement.
    UprightAtHeading(StartMatrix);
    if (DriverActor)
    {
        DriverActor->PlayIdleAnim();
        DriverActor->SetLoop(1);
        DriverActor->SetAnimating(1);
    }
    Log("Created Car Object %i using track %i", arrayIndex, TrackNumber);
    Show();
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    return 1;
}

// Builds the physics side: callbacks, body, then material, body and joint for each wheel. All four
// wheels must already have an atomic and a frame, which is checked before anything is created.
int32_t FORKLIFT::BuildChassis()
{
    ScenePhysics &ph = scene->physics;
    if (!ph.physicsWorld || !ph.bridge || !ph.space)
        return 0;
    for (int32_t i = 0; i < 4; ++i)
        if (!Wheels[i] || !Wheels[i]->Atomic || !Wheels[i]->Frame)
            return 0;
    RegisterChassisContacts(ChassisGroundContact);
    VnMatrix place = StartMatrix;
    place.pos = {BodyPosition[0], BodyPosition[1], BodyPosition[2]};
    if (!BuildBody(place))
        return 0;
    WheelBase = std::fabs(Wheels[0]->RestPosition[2] - Wheels[2]->RestPosition[2]);
    Log("SUSP_BASE %f", double(WheelBase));
    // AxleOffset is how far the rear axle lies beyond half the wheelbase. Rest positions of 1.0 in
    // front and -1.2 behind give a wheelbase of 2.2 and an offset of 0.1; axles equally far from
    // the origin give 0.
    AxleOffset = std::fabs(Wheels[2]->RestPosition[2]) - 0.5f * WheelBase;
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(mass, dims[0], dims[1], dims[2], inertia);
    for (int r = 0; r < 3; ++r)
        Log("Ixyz %i %f %f %f", r, double(inertia[r][0]), double(inertia[r][1]), double(inertia[r][2]));
    Log("Ixyz 3 0.000000 0.000000 0.000000");
    MdtBodySetInertiaTensor(body, inertia);
    const float up[3] = {0.0f, 1.0f, 0.0f}, hinge[3] = {1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        w->Mass = WheelMass;
        // A rear wheel is handed the front wheel of its side, which this ascending loop has
        // already measured; front wheels get null. The last argument is two pi, a full turn in
        // radians.
        if (!w->MeasureRadius(i < 2 ? nullptr : Wheels[i - 2], 6.2831855f))
            return Error("Wheel %i has no radius", i);
        if (!WheelMaterial(i, WheelGroundContact))
            return 0;
        // The front wheels only brake: their steering is held.
        if (!WheelJoint(i, up, hinge, i < 2))
            return 0;
        const AxleSuspension &s = i < 2 ? FrontSuspension : RearSuspension;
        // bottom is negated while top is passed as it is, so the data gives the lower limit as a
        // positive distance. The joint is enabled only after its axes, position and suspension are
        // set.
        MdtCarWheelSetSuspension(w->Joint, s.spring, s.damp, s.soft, -s.bottom, s.top, s.rest);
        MdtConstraintEnable(w->Joint);
        w->FinishBuild();
    }
    return 1;
}

// Steps the fork through 0, 1, 2 and back to 0. The next target is worked out from ForkPosition,
// which changes only when a move is complete, so a second call during a move chooses the same
// target again.
void FORKLIFT::MoveFork()
{
    ForkTarget = ForkPosition == 0 ? 1 : ForkPosition == 1 ? 2 : 0;
    Log("Move Fork %i", ForkTarget);
}

void FORKLIFT::AttachForkActor(ACTOR *actor)
{
    if (!DriverActor)
        return;
    ForkActor = actor;
    ForkActorAttached = 1;
}

// Advances a fork move by dt. ForkBlend runs from 0 to 1 by adding dt, so a move takes the same
// time whatever its height: the drop from 2 to 0 is as long as the rise from 0 to 1.
void FORKLIFT::MoveForkFrame(float dt)
{
    if (ForkPosition == ForkTarget)
        return;
    ForkBlend = std::fmin(1.0f, ForkBlend + dt);
    const int32_t from = ForkPosition >= 0 && ForkPosition < 3 ? ForkPosition : 0;
    const int32_t to = ForkTarget >= 0 && ForkTarget < 3 ? ForkTarget : 0;
    VnFrame *fork = ForkAtomic ? VpAtomicGetFrame(ForkAtomic) : nullptr;
    if (fork)
    {
        VnMatrix *m = VnFrameGetMatrix(fork);
        *m = ForkFrames[from];
        m->pos.x += ForkBlend * (ForkFrames[to].pos.x - ForkFrames[from].pos.x);
        m->pos.y += ForkBlend * (ForkFrames[to].pos.y - ForkFrames[from].pos.y);
        m->pos.z += ForkBlend * (ForkFrames[to].pos.z - ForkFrames[from].pos.z);
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(fork);
    }
    // The clamp to 1 above makes the fork end exactly on the target frame. The blend goes back to
    // 0 here so that the next move starts from its beginning.
    if (ForkBlend >= 1.0f)
    {
        ForkBlend = 0.0f;
        ForkPosition = ForkTarget;
    }
}

// Handles the forklift's chassis on the ground: slope friction, loss of the speed along the
// contact normal, and a sound with particles graded by speed.
int FORKLIFT::ChassisGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    const int r = ChassisContactStart(pair, contact, dc, true);
    if (r != 2)
        return r;
    OBJECT *o = pair ? BodyObject(pair->model1) : nullptr;
    if (!o && pair)
        o = BodyObject(pair->model2);
    VEHICLE *v = AsVehicle(o);
    if (!v)
        return 1;
    SlopeFriction(dc);
    MeVector3 normal, position;
    MdtContactGetNormal(dc, normal);
    MdtContactGetPosition(dc, position);
    const float n[3] = {normal[0], normal[1], normal[2]}, p[3] = {position[0], position[1], position[2]};
    float s = 1.2f * std::sqrt(Dot3(v->velocity, v->velocity));
    if (v->body)
    {
        MeVector3 vel;
        MdtBodyGetLinearVelocity(v->body, vel);
        // Takes away the part of the velocity along the normal so the chassis slides instead of
        // bouncing: (3, -4, 0) on flat ground becomes (3, 0, 0). A result that is not finite is
        // left out, so it cannot spread into the body.
        const float vn = vel[0] * n[0] + vel[1] * n[1] + vel[2] * n[2];
        if (std::isfinite(vn))
            MdtBodySetLinearVelocity(v->body, vel[0] - vn * n[0], vel[1] - vn * n[1], vel[2] - vn * n[2]);
    }
    const int32_t sound = HitSound(s);
    // A negative result means the hit is too slight to report, which skips the particles as well
    // as the sound.
    if (sound >= 0)
    {
        if (g_soundSystem)
            g_soundSystem->PlayIfIdle(v->Sounds[sound], p, &s);
        EffectParticleEmit12(p, 8, s);
    }
    v->Touching = 1;
    const float minus[3] = {-n[0], -n[1], -n[2]};
    // HitBehind is set when the vehicle's forward axis and the contact normal point to the same
    // side. This callback only sets the flag and does not clear it.
    if (Dot3(v->BodyAt, minus) < 0.0f)
        v->HitBehind = 1;
    return 1;
}

// Works out a tyre's slip and friction from g, the surface friction, and t, the angle between
// hinge and ground normal, which is a quarter turn for an upright wheel. Ground steeper than about
// 45 degrees (normalY below 0.7) sets g to 0 and so gives an upright wheel no friction.
void FORKLIFT::TyreParams(float g, float t, float tiltAllowance, float tiltThreshold, float grip, float sideGrip,
                          float normalY, float *slip, float *primary, float *secondary, bool *touching)
{
    if (normalY < 0.7f)
        g = 0.0f;
    *touching = false;
    // A wheel tilted by more than half the allowance counts as touching and gets a flat 0.1
    // friction, whatever g is. With an allowance of 0.6 the limit is about 1.271, so t = 1.2 is
    // tilted.
    if (t < 1.5707964f - 0.5f * tiltAllowance)
    {
        *slip = t - tiltThreshold <= 0.0f ? 2.0f : 0.00001f;
        *touching = true;
        *primary = *secondary = 0.1f;
        return;
    }
    *slip = 0.00001f;
    *primary = g * std::fmin(1.0f, std::fmax(0.35f, grip));
    *secondary = g * sideGrip * 1.5f;
}

// Sets the friction of one wheel contact: it finds the wheel, probes the ground for a surface and
// a better normal, derives the rolling direction, and passes the result of TyreParams to the
// contact.
int FORKLIFT::WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    WHEEL *w = nullptr;
    float n[3];
    const int r = WheelContactStart(pair, contact, dc, &w, n);
    if (r != 2)
        return r;
    float c[3] = {0, 0, 0};
    if (w->Frame)
    {
        const VnV3d &wp = VnFrameGetWorldMatrix(w->Frame)->pos;
        c[0] = wp.x, c[1] = wp.y, c[2] = wp.z;
    }
    MeVector3 position;
    MdtContactGetPosition(dc, position);
    const float d[3] = {position[0] - c[0], position[1] - c[1], position[2] - c[2]};
    const float L2 = Dot3(d, d);
    float h[3] = {1, 0, 0}, s[3] = {0, 1, 0};
    if (w->Joint)
    {
        MeVector3 hinge, steer;
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtCarWheelGetSteeringAxis(w->Joint, steer);
        for (int k = 0; k < 3; ++k)
            h[k] = hinge[k], s[k] = steer[k];
    }
    // The ground probe: the nearest world triangle under the wheel centre.
    VEHICLE *v = w->Vehicle;
    if (v && v->scene && v->scene->world && L2 > 0.0f)
    {
        // Distances are squared here. The line goes 5 percent past the contact and the limit is a
        // hair above L2, so a triangle lying right at the contact point is still found.
        TriangleProbe probe = {{c[0], c[1], c[2]}, L2 * 1.0001f, {c[0], c[1], c[2]}, {0, 1, 0}, -1};
        const float end[3] = {c[0] + 1.05f * d[0], c[1] + 1.05f * d[1], c[2] + 1.05f * d[2]};
        ProbeLine(v->scene->world, end, &probe);
        if (probe.best < L2 * 1.0001f && std::isfinite(probe.normal[1]))
        {
            // Only ground flat enough to drive on changes the wheel's surface and material; on a
            // steeper triangle the earlier ones stay. The normal is taken from the triangle in
            // both cases.
            if (probe.normal[1] >= 0.7f)
            {
                w->Surface = 0;
                w->GroundMaterial = probe.material;
            }
            for (int k = 0; k < 3; ++k)
                n[k] = probe.normal[k];
        }
    }
    float a[3], b[3], dir[3];
    // Turns the wheel's axes into its rolling line in the ground plane: with hinge X, steering
    // axis Y and a normal straight up the result is (0, 0, -1). The primary friction then acts
    // along the roll and the secondary one across it.
    Cross3(h, s, a);
    Cross3(a, n, b);
    const float minus[3] = {-n[0], -n[1], -n[2]};
    Cross3(minus, b, dir);
    Normalise(dir);
    const MeVector3 primaryDir = {dir[0], dir[1], dir[2]};
    MdtContactSetPrimaryDirection(dc, primaryDir);
    w->Touched = 1;
    const int32_t surface = w->Surface >= 0 && w->Surface < kSurfaceCount ? w->Surface : 0;
    float g = v && v->scene ? v->scene->physics.surfaces[surface].friction : 1.0f;
    // The rear wheels, index 2 and 3, get a tenth more friction: surface 1.0 and tyre quality 0.9
    // give 0.99.
    if (w->Index > 1)
        g *= 1.1f;
    g *= w->TireQuality;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN, so it is clamped first.
    const float t = std::acos(std::fmin(1.0f, std::fmax(-1.0f, Dot3(h, n))));
    float slip, primary, secondary;
    bool touching;
    TyreParams(g, t, w->RadialAngle, w->FrictionCutOff, w->Grip, w->SideGrip, n[1], &slip, &primary, &secondary,
               &touching);
    if (touching && v)
        v->Touching = 1;
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimarySlip(p, slip);
    MdtContactParamsSetSecondarySlip(p, slip);
    MdtContactParamsSetPrimaryFrictionCoefficient(p, std::isfinite(primary) ? primary : 0.0f);
    MdtContactParamsSetSecondaryFrictionCoefficient(p, std::isfinite(secondary) ? secondary : 0.0f);
    return 1;
}
