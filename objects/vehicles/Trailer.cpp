/*
 * Builds a trailer from its folder's model and Trailer.dat, simulates it as a chassis body on
 * jointed wheels, and couples it to a tractor. Create fills the placement, drops the model on the
 * ground and then makes wheels, chassis and cargo in that order, since each step uses the results
 * before it. StepRig sets brakes and joint axes on the bodies, and Update later copies the bodies
 * into the visible frames and adds up cargo damage. Couple and Unhitch keep the links on both
 * vehicles in agreement. The folder's name decides which extras a trailer gets.
 */
#include "objects/vehicles/Trailer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/Actor.h"
#include "framework/DebugShapes.h"
#include "framework/LevelFiles.h"
#include "framework/ProjectPoint.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_trailerType("TRAILER", nullptr, OBJECT::GetStaticType());

// The program's degrees-to-radians factor, as the heading quaternions use it.
constexpr float kHeadingFactor = 0.017477222f;

// Ordered by axle, left before right: 0 and 1 are the first axle, 2 and 3 the second, 4 and 5 the
// third. SetWheelSuspension and RigWheels depend on this order.
const char *const kTrailerWheelNames[kTrailerWheels] = {"TTireLA", "TTireRA", "TTireLB",
                                                        "TTireRB", "TTireLC", "TTireRC"};
// The position in this list is the cargo slot the part is stored in.
const char *const kProduce2Names[7] = {"PCabbage", "PCherry", "PMelon", "POranges",
                                       "PStraw",   "PCherry01", "PCabbage01"};

struct AtomicIndexSearch
{
    int32_t wanted;
    int32_t seen;
    VpAtomic *found;
};
// Counts atomics as they are visited and returns null at the wanted one, which ends the iteration.
// The count is compared before it is raised, so 0 picks the first.
VpAtomic *AtomicByIndexCallback(VpAtomic *atomic, void *data)
{
    auto *s = static_cast<AtomicIndexSearch *>(data);
    if (s->seen++ == s->wanted)
    {
        s->found = atomic;
        return nullptr;
    }
    return atomic;
}
// The n-th atomic of the clump (0 the first), or null.
VpAtomic *AtomicByIndex(VpClump *clump, int32_t n)
{
    AtomicIndexSearch s = {n, 0, nullptr};
    if (clump)
        VpClumpForAllAtomics(clump, AtomicByIndexCallback, &s);
    return s.found;
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The body's position + p.x right + p.y up + p.z at of the matrix.
void PointOn(const float p[3], const VnMatrix *R, const float rest[3], float out[3])
{
    out[0] = p[0] + rest[0] * R->right.x + rest[1] * R->up.x + rest[2] * R->at.x;
    out[1] = p[1] + rest[0] * R->right.y + rest[1] * R->up.y + rest[2] * R->at.y;
    out[2] = p[2] + rest[0] * R->right.z + rest[1] * R->up.z + rest[2] * R->at.z;
}

} // namespace

// The scalar part comes first and the turn is about the y axis: 180 degrees gives about (-0.002,
// 0, 1, 0). Pitch and roll cannot be expressed, so bodies set with this stand level.
void HeadingQuaternion(float degrees, MeVector4 out)
{
    const float h = degrees * kHeadingFactor;
    out[0] = std::cos(h * 0.5f);
    out[1] = 0.0f;
    out[2] = std::sin(h * 0.5f);
    out[3] = 0.0f;
}

TRAILER::TRAILER(SCENE *owner) : OBJECT(owner)
{
    typeCode = kObjectTrailer;
    frameTime = 1.0f;
}

TRAILER::~TRAILER()
{
    // Runs even when no model was loaded, so that no tractor keeps a pointer to a trailer that is
    // gone.
    Unhitch();
    if (clump)
        TRAILER::Destroy();
}

TypeInfo *TRAILER::GetStaticType() { return &g_trailerType; }
TypeInfo *TRAILER::GetType() const { return &g_trailerType; }

// The result is 0 on every call, so a creation step can log and fail in one return statement.
int32_t TRAILER::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError(ErrorTag, format, args);
    va_end(args);
    return 0;
}

// Trailing separators are skipped before the last name is cut out: "Objects\\Trailers\\Flat2\\"
// gives "Flat2". A null path gives an empty text, a long name is cut to the buffer, and a size of
// 0 or less leaves the buffer untouched.
void TRAILER::FolderLeaf(const char *path, char *out, int32_t size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    if (!path)
        return;
    size_t end = std::strlen(path);
    while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/'))
        --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/')
        --start;
    std::snprintf(out, size_t(size), "%.*s", int(end - start), path + start);
}

// The ground search prefers the trap world and falls back to the visible one.
VpWorld *TRAILER::LandscapeWorld() const
{
    if (!scene)
        return nullptr;
    return scene->trapWorld ? scene->trapWorld : scene->world;
}

// Measures one atomic or, with null, the whole clump. Create calls it for the whole model and
// MeasureChassis later for the main body alone, so boxMin, boxMax and dims change meaning between
// the two. If no vertices are found the fields keep their values.
int32_t TRAILER::TakeBounds(VpAtomic *only)
{
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    if (only)
        AtomicBoundsCallback(only, &bounds);
    else
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    if (!bounds.started)
        return 0;
    for (int k = 0; k < 3; ++k)
    {
        boxMax[k] = upper[k];
        boxMin[k] = lower[k];
        dims[k] = std::fabs(upper[k] - lower[k]);
    }
    return 1;
}

// A case-sensitive search anywhere in the name, so "Flat2" also matches "Flat20".
bool TRAILER::LeafContains(const char *text) const { return std::strstr(Leaf, text) != nullptr; }

float TRAILER::GroundHeight(const float at[3]) const { return GroundBelowPoint(LandscapeWorld(), at); }

// ---- Creation ----------------------------------------------------------------------------

int32_t TRAILER::TakePlacement(const char *trailerFolder, const VnMatrix *matrix)
{
    if (matrix)
        spareMatrix = *matrix;
    else
        VnMatrixSetIdentity(&spareMatrix);
    HitchTimer = 0.0f;
    DebugDraw = 0;
    const char *path = trailerFolder ? trailerFolder : "";
    std::snprintf(name, sizeof name, "%s", path);
    std::snprintf(folder, sizeof folder, "%s", path);
    // LeafContains reads this text, so it has to be filled before any of the special cases in
    // Create and Update are asked for.
    FolderLeaf(path, Leaf, int32_t(sizeof Leaf));
    // snprintf returns the length the full path would need, so a result as large as the buffer
    // means it was cut. The cut path is emptied so that it cannot be read as a data file.
    if (std::snprintf(DataFile, sizeof DataFile, "%s\\Trailer.dat", path) >= int(sizeof DataFile))
    {
        DataFile[0] = 0;
        return Error("Create: the folder path is too long for its data file");
    }
    visible = shown = active = 1;
    if (!scene || !scene->world)
        return Error("Create: Invalid Scene->GetWorld()");
    return 1;
}

// The names are tried in order and the first one found is kept, because later rounds see the
// pointer set. A model with none of them uses its first atomic. The hitch may be missing, and then
// both its pointers are null.
void TRAILER::FindBodyAndHitch()
{
    for (const char *body : {"TMainBody", "TTrailer", "TTray"})
        if (!MainBodyAtomic)
            MainBodyAtomic = FindAtomicByName(clump, body);
    if (!MainBodyAtomic)
        MainBodyAtomic = AtomicByIndex(clump, 0);
    HitchAtomic = FindAtomicByName(clump, "Hitch");
    if (!HitchAtomic)
        HitchAtomic = FindAtomicByName(clump, "THitch");
    HitchFrame = HitchAtomic ? VpAtomicGetFrame(HitchAtomic) : nullptr;
}

// A failing step returns 0 without undoing the earlier ones. What was made stays in the members,
// and Destroy or the destructor frees it once the clump is loaded.
int32_t TRAILER::Create(const char *trailerFolder, const VnMatrix *matrix, int32_t)
{
    if (!TakePlacement(trailerFolder, matrix))
        return 0;
    const char *path = trailerFolder ? trailerFolder : "";

    // The model.
    char file[2048];
    if (std::snprintf(file, sizeof file, "%s\\Trailer.dff", path) >= int(sizeof file))
        return 0;
    clump = LoadClumpFile(file);
    if (!clump)
        return 0;
    VpClumpForAllAtomics(clump, PrepVehicleAtomicCallback, nullptr);
    VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    if (!frame)
        return Error("Create: the model has no frame");

    // The bounds, and the drop onto the ground below the placement.
    if (!TakeBounds(nullptr))
        return Error("Create: the model has no vertices");
    // Taken here because MeasureChassis replaces dims with the size of the main body. Couple and
    // the drop below need the half height of the whole model.
    HalfHeight = dims[1] * 0.5f;
    const float start[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
    // Puts the model's origin half its height above the ground: ground at 10 and a model 3 high
    // give y = 11.5. The frame, the chassis body and the wheel joints all use this corrected
    // matrix.
    spareMatrix.pos.y = GroundHeight(start) + HalfHeight;
    PlaceFrameAt(frame, spareMatrix);

    // The named parts and the hitch.
    FindBodyAndHitch();
    // The data file gives a correction, and the hitch part's own position is added to it. A part
    // at z = 5.2 with Z = 0.3 gives 5.5. Without the part the file's values stand alone.
    HitchOffset = VehicleData::Value(DataFile, "Hitch", "Z", "0.0");
    HitchHeight = VehicleData::Value(DataFile, "Hitch", "Y", "0.0");
    if (HitchFrame)
    {
        HitchOffset += VnFrameGetMatrix(HitchFrame)->pos.z;
        HitchHeight += VnFrameGetMatrix(HitchFrame)->pos.y;
        Log("Hitch O%.2f H%.2f", double(HitchOffset), double(HitchHeight));
    }

    // The wheels come before the chassis because BuildChassis ends by rigging them and fails with
    // fewer than two.
    if (!CreateWheels(1))
        return 0;
    if (!BuildChassis())
        return 0;

    // The special trailers' second model.
    char extra[2048];
    const char *extraFile = LeafContains("MGTrailer") ? "Float.dff" : LeafContains("TRTrailer") ? "Tractor.dff" : nullptr;
    // The second model is optional: if it cannot be loaded, ExtraClump stays null and creation
    // goes on.
    if (extraFile && std::snprintf(extra, sizeof extra, "%s\\%s", path, extraFile) < int(sizeof extra))
    {
        ExtraClump = LoadClumpFile(extra);
        if (ExtraClump)
        {
            VpWorldAddClump(scene->world, ExtraClump);
            if (LeafContains("TRTrailer"))
                VpClumpForAllAtomics(ExtraClump, PrepAtomicCallback, nullptr);
        }
    }

    // The cargo.
    for (int32_t i = 0; i < kTrailerCargoSlots; ++i)
    {
        CargoAtomics[i] = nullptr;
        CargoVisible[i] = 1;
    }
    // Slots not filled below stay null, here 0 and 2 among others, so code that walks the slots
    // has to test each pointer.
    if (LeafContains("Flat2"))
    {
        CargoAtomics[1] = FindAtomicByName(clump, "PFooting");
        CargoAtomics[3] = FindAtomicByName(clump, "PPipe");
        CargoAtomics[4] = FindAtomicByName(clump, "PCable");
    }
    else if (LeafContains("Produce2"))
    {
        for (int32_t i = 0; i < 7; ++i)
            CargoAtomics[i] = FindAtomicByName(clump, kProduce2Names[i]);
    }
    else if (LeafContains("Produce3"))
    {
        for (int32_t i = 0; i < kTrailerCargoSlots; ++i)
            CargoAtomics[i] = AtomicByIndex(clump, i + 18);
    }

    // The doors.
    if (LeafContains("Beer") || LeafContains("Box1"))
    {
        // The actor animates the trailer's own clump, which is why Destroy removes the actor
        // before it frees the clump.
        char actorFolder[2048];
        std::snprintf(actorFolder, sizeof actorFolder, "%s\\", path);
        Actor = new (std::nothrow) ACTOR(scene);
        if (!Actor)
            return Error("Could not allocate Actor");
        if (!Actor->CreateFromClump(actorFolder, clump))
            return Error("Could not create Actor");
        if (!Actor->LoadAnim("Trailer.anm"))
            return Error("Could not create start anim");
        // The animation is started and then held on its first frame, so the parts stand still in
        // their starting pose. ResetAt repeats the same calls.
        Actor->PlayAnim(0);
        Actor->HoldFirstFrame();
        Actor->Show();
        Actor->AddToWorld();
        Actor->SetAnimating(1);
    }

    // The coronas keep pointers to this trailer's frame and shown flag, so both must be set before
    // they are made. Destroy calls EffectForgetOwner before the frame goes.
    Coronas.frame = frame;
    Coronas.shown = &shown;
    EffectCoronaCreate(clump, &Coronas);
    // 2 gives a dynamic shadow, 1 a box shadow, and other values none.
    const int32_t detail = EffectShadowDetail();
    if (detail == 2)
        EffectAddDynamicShadow(clump, &shown, 1.0f);
    else if (detail == 1)
    {
        // The upper corner comes first. BuildChassis has replaced the bounds by now, so this is
        // the box of the main body and not of the whole model.
        const float box[2][3] = {{boxMax[0], boxMax[1], boxMax[2]}, {boxMin[0], boxMin[1], boxMin[2]}};
        EffectAddBoxShadow(clump, box, &shown, 1.0f);
    }
    Show();
    CargoDamage = 0.0f;
    // The lists are joined last, so a trailer whose creation failed is not stepped or drawn
    // through them.
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    CargoDamagedThisFrame = 0;
    frameTime = 1.0f;
    return 1;
}

// Two wheels, one axle, are enough; a trailer with fewer fails.
int32_t TRAILER::CreateWheels(int32_t flag) { return MakeWheels(kTrailerWheels, flag) >= 2 ? 1 : 0; }

// Stops at the first wheel that cannot be made, so wheels 0 to WheelCount - 1 have no gap. A wheel
// that failed stays in the array uncounted, and DestroyWheels, which walks the whole array,
// deletes it.
int32_t TRAILER::MakeWheels(int32_t count, int32_t flag)
{
    WheelCount = 0;
    for (int32_t i = 0; i < count && i < kTrailerWheels; ++i)
    {
        WHEEL *w = ReplaceWheel(&Wheels[i], nullptr, i);
        if (!w)
            break;
        VpAtomic *atomic = clump ? FindAtomicByName(clump, kTrailerWheelNames[i]) : nullptr;
        if (!w->Create(atomic, i, flag))
            break;
        w->Scene = scene;
        WheelCount += 1;
    }
    return WheelCount;
}

// The first axle uses set A, both axles behind it set B. The lower travel limit is stored positive
// and negated here: with RigWheels' values as BuildChassis passes them, each wheel gets stiffness
// 2800, damping 1500 and limits of -1 and 1.
void TRAILER::SetWheelSuspension(int32_t i)
{
    const float *s = i < 2 ? SuspensionA : SuspensionB;
    const float k = i < 2 ? StiffnessA : StiffnessB;
    MdtCarWheelSetSuspension(Wheels[i]->Joint, k, s[0], s[1], -s[3], s[2], s[4]);
}

// Settles the size of the chassis box. The main body is measured, widthScale is applied to dims
// but not to boxMin and boxMax, and the data file may replace the height.
int32_t TRAILER::MeasureChassis(float widthScale, float *standHeight)
{
    ScenePhysics &ph = scene->physics;
    if (!ph.physicsWorld || !ph.bridge || !ph.space || !ph.framework)
        return Error("Failed to create geometry");
    {
        // Local variables, so that logging the whole model does not disturb the members.
        float lower[3], upper[3];
        EmptyBox(lower, upper);
        AtomicBounds bounds = {lower, upper, 0};
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
        Log("sInf %.2f %.2f %.2f", double(lower[0]), double(lower[1]), double(lower[2]));
        Log("sSup %.2f %.2f %.2f", double(upper[0]), double(upper[1]), double(upper[2]));
        Log("sDims %.2f %.2f %.2f", double(upper[0] - lower[0]), double(upper[1] - lower[1]),
            double(upper[2] - lower[2]));
    }
    if (!MainBodyAtomic || !TakeBounds(MainBodyAtomic))
        return Error("Failed to create geometry");
    dims[0] *= widthScale;
    char dimsY[16];
    // The data reader takes its default as text, so a measured height of 2.346 comes back as 2.35
    // when the file has no entry.
    std::snprintf(dimsY, sizeof dimsY, "%.2f", double(dims[1]));
    dims[1] = VehicleData::Value(DataFile, "Chassis", "DimsY", dimsY);
    Log("Inf %.2f %.2f %.2f", double(boxMin[0]), double(boxMin[1]), double(boxMin[2]));
    Log("Sup %.2f %.2f %.2f", double(boxMax[0]), double(boxMax[1]), double(boxMax[2]));
    Log("Dims %.2f %.2f %.2f", double(dims[0]), double(dims[1]), double(dims[2]));
    // Negated comparisons also reject NaN, so no box is made with a size that is zero, negative or
    // undefined.
    if (!(dims[0] > 0.0f) || !(dims[1] > 0.0f) || !(dims[2] > 0.0f))
        return Error("Failed to create geometry");
    *standHeight = VehicleData::Value(DataFile, "Stand", "Y", "1.6");
    if (!(*standHeight > 0.0f))
    {
        Log("Trailer stand height %.2f refused: 1.6 taken", double(*standHeight));
        *standHeight = 1.6f;
    }
    return 1;
}

// Each piece is stored in a member as soon as it exists, so after a failure DestroyChassis can
// free what was made.
int32_t TRAILER::BuildChassis()
{
    float standHeight = 1.6f;
    if (!MeasureChassis(1.0f, &standHeight))
        return 0;
    ScenePhysics &ph = scene->physics;
    body = MdtBodyCreate(ph.physicsWorld);
    // Left null when the body could not be made, so the one test below covers both failures.
    geometry = body ? McdAggregateCreate(ph.framework, 2) : nullptr;
    if (!geometry)
        return Error("Failed to create geometry");
    ChassisBox = McdBoxCreate(ph.framework, dims[0], dims[1], dims[2]);
    const float cy = VehicleData::Value(DataFile, "Chassis", "Y", "1.6");
    const float cz = VehicleData::Value(DataFile, "Chassis", "Z", "0.0");
    const float cx = VehicleData::Value(DataFile, "Chassis", "X", "0.0");
    TranslationTransform(ChassisBoxTransform, cx, cy, cz);
    // The support on which an unhitched trailer rests. It is centred half its height below the
    // body's origin and halfway to the hitch: a height of 1.6 spans 0 to -1.6, and a hitch at 5.5
    // puts it at z = 2.75.
    StandBox = McdBoxCreate(ph.framework, 2.0f, standHeight, 0.6f);
    TranslationTransform(StandTransform, 0.0f, -standHeight * 0.5f, HitchOffset * 0.5f);
    // Adding an element returns its index, so the chassis has to be 0 and the stand 1; any other
    // value is a failure.
    if (!ChassisBox || !StandBox || McdAggregateAddElement(geometry, ChassisBox, ChassisBoxTransform) != 0 ||
        McdAggregateAddElement(geometry, StandBox, StandTransform) != 1)
        return Error("Failed to create geometry");
    // Set before the body is finished, since the body's mass and inertia and the wheels' mass, a
    // tenth of it, all come from this value.
    mass = 300.0f;

    // One registration per material pair serves every trailer of the scene.
    MeBridgeSetContactCallback(ph.bridge, ph.trailerMaterial, ph.groundMaterial, GroundContact);
    for (MstMaterialID m : {ph.mediumObjectMaterial, ph.heavyObjectMaterial, ph.lightObjectMaterial,
                            ph.trafficCarMaterial})
        MeBridgeSetContactCallback(ph.bridge, ph.trailerMaterial, m, ObjectContact);
    if (!FinishChassisBody())
        return 0;
    Log("Trailer Built");
    return RigWheels(1500.0f, 2800.0f, mass * 0.1f, kMdtFrictionModelNormalForce);
}

int32_t TRAILER::FinishChassisBody()
{
    ScenePhysics &ph = scene->physics;
    model = McdModelCreate(geometry);
    if (!model)
        return Error("Failed to create Model");
    // The model is tied to the body and given its material before it enters the space, so it takes
    // part in collisions with both already set.
    McdModelSetBody(model, body);
    McdModelSetMaterial(model, ph.trailerMaterial);
    McdSpaceInsertModel(ph.space, model);
    bodyInSpace = 1;
    MdtBodyEnable(body);
    PlaceBody(body, &spareMatrix);
    MdtBodySetMass(body, mass);
    // The inertia of a solid sphere, 0.4 m r squared, with the chassis width as radius: a width of
    // 2.5 and a mass of 300 give 750. The same value holds for every axis.
    MdtBodySetSphericalInertia(body, dims[0] * dims[0] * mass * 0.4f);
    // Lies 0.65 below the body's origin, while the chassis box sits 1.6 above it by default. A low
    // centre of mass makes the trailer harder to tip over.
    const MeVector3 com = {0.0f, -0.65f, 0.05f};
    MdtBodySetCenterOfMassRelativePosition(body, com);
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    // Lets code that has only the body find its trailer again.
    MdtBodySetUserData(body, this);
    return 1;
}

// Needs the chassis body and its collision model, as both are handed to each wheel. A wheel that
// fails ends the rigging with 0 and leaves the earlier wheels in place for DestroyWheels.
int32_t TRAILER::RigWheels(float damping, float stiffness, float wheelMass, int32_t frictionModel)
{
    ScenePhysics &ph = scene->physics;
    if (WheelCount < 2 || !Wheels[0] || !Wheels[1])
        return Error("Failed to create geometry");
    // Distance between the first two axles. A trailer with a single axle keeps the value it had.
    if (WheelCount >= 3)
        Wheelbase = std::fabs(Wheels[0]->RestPosition[2] - Wheels[2]->RestPosition[2]);
    Log("SUSP_BASE %f", double(Wheelbase));
    // Half the distance between the first left and right wheel: x of -1.1 and 1.1 gives 1.1.
    HalfTrack = std::fabs(Wheels[1]->RestPosition[0] - Wheels[0]->RestPosition[0]) * 0.5f;
    for (float *s : {SuspensionA, SuspensionB})
    {
        s[0] = damping;
        s[1] = s[2] = s[3] = 1.0f;
        s[4] = 0.0f;
    }
    StiffnessA = StiffnessB = stiffness;
    WheelMass = wheelMass;
    WheelSoftness = 0.0001f;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        w->Mass = WheelMass;
        VpAtomicUpdateBoundingSphere(w->Atomic);
        // The radius comes from the bounding sphere, which has to be refreshed first. It is
        // reduced a little, as the sphere reaches past the tread: 0.52 gives about 0.50 and a
        // circumference of about 3.14.
        w->Radius = w->Atomic->boundingSphere.radius * 0.96f;
        w->Circumference = w->Radius * 6.2831855f;
        Log("Wheel %i radius %f", i, double(w->Radius));
        if (!(w->Radius > 0.0f) || !std::isfinite(w->Radius))
            return Error("Wheel %i has no radius", i);

        // Each wheel gets a material of its own, so its contact parameters with the ground can
        // differ from those of the others. A negative number means none was left.
        w->Material = MeBridgeGetNewMaterial(ph.bridge);
        MdtContactParamsID p =
            w->Material >= 0 ? MeBridgeGetContactParams(ph.bridge, ph.groundMaterial, w->Material) : nullptr;
        if (!p)
            return Error("Wheel %i has no material", i);
        MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
        MdtContactParamsSetPrimaryFrictionModel(p, frictionModel);
        MdtContactParamsSetSecondaryFrictionModel(p, frictionModel);
        MdtContactParamsSetSoftness(p, WheelSoftness);
        MdtContactParamsSetPrimarySlip(p, 0.00001f);
        MdtContactParamsSetSecondarySlip(p, 0.00001f);
        // The bits are added to the options already set, not put in their place.
        MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | 0x34);
        MeBridgeSetPairCallback(ph.bridge, w->Material, ph.groundMaterial, FilterCloseContacts);
        MeBridgeSetContactCallback(ph.bridge, w->Material, ph.groundMaterial, WheelContact);

        if (!w->BuildBody(ph, body, model, Wheels, i))
            return Error("Wheel %i could not be made", i);
        // Read from the wheel's frame in the world, which is valid because Create placed the
        // model's frame before the wheels are rigged.
        const VnV3d wp = VnFrameGetWorldMatrix(w->Frame)->pos;
        Log("Wheel pos %.2f %.2f %.2f", double(wp.x), double(wp.y), double(wp.z));

        Log("Create Joint");
        w->Joint = MdtCarWheelCreate(ph.physicsWorld);
        if (!w->Joint)
            return 0;
        MdtCarWheelSetBodies(w->Joint, body, w->Body);
        // The joint axes come from the placement matrix, so the chassis body must still stand at
        // that placement when the wheels are attached.
        const MeVector3 up = {spareMatrix.up.x, spareMatrix.up.y, spareMatrix.up.z};
        const MeVector3 right = {spareMatrix.right.x, spareMatrix.right.y, spareMatrix.right.z};
        MdtCarWheelSetSteeringAndHingeAxes(w->Joint, up, right);
        MdtCarWheelSetPosition(w->Joint, wp.x, wp.y, wp.z);
        // The steering axis is locked at angle 0 and steering is switched off, because a trailer's
        // wheels only roll.
        MdtCarWheelSetSteeringLock(w->Joint, 0.0f, 1.0e9f);
        MdtCarWheelSetOptions(w->Joint, kMdtCarWheelOptionNoSteering);
        SetWheelSuspension(i);
        MdtConstraintEnable(w->Joint);

        w->FinishBuild();
    }
    return 1;
}

// ---- Destruction, hiding and showing -------------------------------------------------------

void TRAILER::DestroyWheels()
{
    // The wheels' physics goes with them (no callback reaches a freed record);
    // their frames go back under the model before it is freed.
    for (WHEEL *&w : Wheels)
    {
        if (w && w->Detached)
            w->Reattach();
        delete w;
        w = nullptr;
    }
    WheelCount = 0;
}

// Taken apart from the outside in: the model leaves the space before it is destroyed, then the
// geometry, then the boxes, and the body last. The wheels have to be gone already, as their joints
// hold this body.
void TRAILER::DestroyChassis()
{
    if (model)
    {
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
    }
    model = nullptr;
    bodyInSpace = 0;
    // The stand is out of the aggregate while hitched: each box goes on its own.
    if (geometry)
        McdGeometryDestroy(geometry);
    geometry = nullptr;
    if (ChassisBox)
        McdGeometryDestroy(ChassisBox);
    if (StandBox)
        McdGeometryDestroy(StandBox);
    ChassisBox = StandBox = nullptr;
    if (body)
        MdtBodyDestroy(body);
    body = nullptr;
}

int32_t TRAILER::Destroy()
{
    // The clump is the first thing Create makes, so without it there is nothing to free. This also
    // makes a second call harmless.
    if (!clump)
    {
        clump = nullptr;
        return 1;
    }
    // The tractor's joint must not hold a body about to go.
    Unhitch();
    EffectForgetOwner(this);
    if (ExtraClump)
    {
        if (VpWorld *w = VpClumpGetWorld(ExtraClump))
            VpWorldRemoveClump(w, ExtraClump);
        VpClumpDestroy(ExtraClump);
        ExtraClump = nullptr;
    }
    if (Actor)
    {
        Actor->Destroy();
        delete Actor;
        Actor = nullptr;
    }
    // Wheels go before the chassis, because their joints refer to the chassis body, and before the
    // clump, because their frames return to it.
    DestroyWheels();
    DestroyChassis();
    if (VpWorld *w = VpClumpGetWorld(clump))
        VpWorldRemoveClump(w, clump);
    VpClumpDestroy(clump);
    clump = nullptr;
    frame = nullptr;
    HitchAtomic = MainBodyAtomic = nullptr;
    HitchFrame = nullptr;
    // The atomics belonged to the clump just destroyed, so the pointers are dropped and not freed.
    for (VpAtomic *&a : CargoAtomics)
        a = nullptr;
    return 1;
}

void TRAILER::Hide()
{
    SetClumpAtomicFlags(clump, 0);
    SetClumpAtomicFlags(ExtraClump, 0);
    // The coronas and shadows were given the address of this flag, so they follow it without a
    // call.
    shown = 0;
}

// Every atomic is switched on first and the cargo marked as gone is switched off afterwards; the
// other order would bring lost cargo back.
void TRAILER::Show()
{
    SetClumpAtomicFlags(clump, 5);
    SetClumpAtomicFlags(ExtraClump, 5);
    for (int32_t i = 0; i < 10; ++i)
        if (!CargoVisible[i] && CargoAtomics[i])
            VpAtomicSetFlags(CargoAtomics[i], 0);
    shown = 1;
}

// ---- Hitching ------------------------------------------------------------------------------

void TRAILER::HitchPoint(float out[3]) const
{
    // Moves along the trailer's forward axis only, and HitchHeight is not part of it. At (10, 1,
    // 20) facing +z with an offset of 5.5 the point is (10, 1, 25.5).
    const VnMatrix *M = VnFrameGetMatrix(frame);
    out[0] = M->pos.x + HitchOffset * M->at.x;
    out[1] = M->pos.y + HitchOffset * M->at.y;
    out[2] = M->pos.z + HitchOffset * M->at.z;
}

int32_t TRAILER::IsNearHitch(const float point[3]) const
{
    if (!frame)
        return 0;
    float h[3];
    HitchPoint(h);
    const float d[3] = {h[0] - point[0], h[1] - point[1], h[2] - point[2]};
    // Compares squares, which saves a root. A point exactly at the reach still counts as near.
    return Dot3(d, d) <= kTrailerHitchReach * kTrailerHitchReach ? 1 : 0;
}

// The values belong to the pair of ground and trailer material, not to one trailer, so a change
// holds for every trailer of the scene.
void TRAILER::SetGroundPairParams(float friction, float slip)
{
    ScenePhysics &ph = scene->physics;
    MdtContactParamsID p = ph.bridge ? MeBridgeGetContactParams(ph.bridge, ph.groundMaterial, ph.trailerMaterial)
                                     : nullptr;
    if (!p)
        return;
    MdtContactParamsSetPrimaryFriction(p, friction);
    MdtContactParamsSetSecondaryFriction(p, friction);
    MdtContactParamsSetPrimarySlip(p, slip);
    MdtContactParamsSetSecondarySlip(p, slip);
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | 0x30);
}

// From the placement matrix itself, not from the chassis body as
// SeatWheelBodies does: the body's frame is not quite the matrix once its
// orientation has been set after its position, and seated from the body the
// parked trailer settles 0.11 m in 5 s in place of 0.02.
void TRAILER::SeatWheels(const float p[3], const VnMatrix *R, const MeVector4 q)
{
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Body)
            continue;
        ZeroBodyMotion(w->Body);
        MdtBodySetQuaternion(w->Body, q[0], q[1], q[2], q[3]);
        float at[3];
        // RestPosition is in the trailer's axes. Rest (-1.1, -0.9, -3) on an unturned trailer at
        // (10, 2, 0) puts the wheel at (8.9, 1.1, -3).
        PointOn(p, R, w->RestPosition, at);
        MdtBodySetPosition(w->Body, at[0], at[1], at[2]);
    }
}

int32_t TRAILER::Hitch(SEMI *tractor, int32_t takeOrientation) { return Couple(tractor, takeOrientation, true); }

// The index is searched each time, because removing and adding the stand can change it. -1 also
// tells that the stand is out of the aggregate, as it is while hitched.
int32_t TRAILER::StandElement() const
{
    const int32_t n = geometry && StandBox ? McdAggregateGetElementCount(geometry) : 0;
    for (int32_t i = 0; i < n; ++i)
        if (McdAggregateGetElement(geometry, i) == StandBox)
            return i;
    return -1;
}

// Moves the trailer to the tractor, never the other way round, then ties both bodies together with
// the tractor's joint. With groundSearch the height comes from the ground below, otherwise from
// the height of the tractor's hitch.
int32_t TRAILER::Couple(SEMI *tractor, int32_t takeOrientation, bool groundSearch)
{
    // A trailer that is already coupled reports success and stays with its tractor, whichever
    // tractor was passed.
    if (Hitched || Tractor)
        return 1;
    if (!tractor)
        return 0;
    if (tractor->Hitched || tractor->Trailer)
    {
        Log("Hitch refused: the tractor already hauls a trailer");
        return 0;
    }
    // All refusals come before the first change, so a refused call leaves both vehicles as they
    // were.
    if (!tractor->HitchJoint || !tractor->HitchFrame || !tractor->body || !tractor->frame || !body || !frame)
    {
        Log("Hitch refused: the tractor or the trailer has no hitch");
        return 0;
    }
    Tractor = tractor;
    const int32_t stand = StandElement();
    // The stand reaches down to where the trailer is propped up, so it is taken out of the
    // collision shape before the trailer is hauled.
    if (stand >= 0)
        McdAggregateRemoveElement(geometry, stand);
    const VnMatrix H = *VnFrameGetWorldMatrix(tractor->HitchFrame);
    VnMatrix *F = VnFrameGetMatrix(frame);
    // The orientation has to be settled first, because the position below is worked out along the
    // trailer's forward axis.
    if (takeOrientation)
        *F = *VnFrameGetMatrix(tractor->frame);
    // Places the origin so that the hitch point falls on the tractor's hitch. With the tractor's
    // hitch at z = 25.5, an offset of 5.5 and the trailer facing +z, the origin goes to 20.
    F->pos.x = H.pos.x - HitchOffset * F->at.x;
    F->pos.z = H.pos.z - HitchOffset * F->at.z;
    if (groundSearch)
    {
        const float start[3] = {F->pos.x, F->pos.y, F->pos.z};
        F->pos.y = GroundHeight(start) + HalfHeight;
    }
    else
        F->pos.y = H.pos.y - HitchOffset * F->at.y + HitchHeight;
    VnMatrixUpdate(F);
    VnFrameUpdateObjects(frame);

    // The bodies follow the new frame with all motion cleared, so no speed from before the move
    // pulls on the joint when it is enabled.
    ZeroBodyMotion(body);
    PlaceBody(body, F);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(F), q);
    const float p[3] = {F->pos.x, F->pos.y, F->pos.z};
    SeatWheels(p, F, q);

    MdtConfigurableJointID j = tractor->HitchJoint;
    const VnMatrix *S = VnFrameGetMatrix(tractor->frame);
    MdtConfigurableJointSetLockMask(j, 0x706);
    MdtConfigurableJointSetBodies(j, tractor->body, body);
    MdtConfigurableJointSetPosition(j, H.pos.x, H.pos.y, H.pos.z);
    const MeVector3 up = {S->up.x, S->up.y, S->up.z}, at = {S->at.x, S->at.y, S->at.z};
    // Axes and reference rotation are taken from the tractor. They hold only for its present
    // attitude, so StepRig sets them again on each step.
    MdtConfigurableJointSetAxes(j, up, at);
    MdtConfigurableJointSetSoftOptions(j, 3);
    MdtConfigurableJointSetSwingSoftness(j, 0.0001f, 0.01f);
    MdtConfigurableJointSetTwistSoftness(j, 0.0001f, 0.01f);
    MeVector4 reference;
    MdtBodyGetQuaternion(tractor->body, reference);
    MdtConfigurableJointSetReferenceQuaternion(j, reference);
    // Enabled last, when bodies, position, axes and softness are all in place.
    MdtConstraintEnable(j);

    // These three links and Tractor must change together; Unhitch clears the same four.
    Hitched = 1;
    tractor->Trailer = this;
    tractor->Hitched = 1;
    // Counts down to 0 in HitchedFrame.
    HitchTimer = 2.0f;
    // Lower friction and more slip against the ground while hauled. Unhitch sets 10000 and 0.0001
    // again for a trailer that has to stand still.
    SetGroundPairParams(5000.0f, 0.1f);
    return 1;
}

// The joint is only disabled, since it belongs to the tractor and serves the next hitching. The
// call does nothing when not hitched, so Destroy and the destructor can both make it.
int32_t TRAILER::Unhitch()
{
    if (!Hitched || !Tractor)
        return 1;
    if (Tractor->HitchJoint)
        MdtConstraintDisable(Tractor->HitchJoint);
    // Added only if it is missing, so the stand is never in the aggregate twice.
    if (geometry && StandBox && StandElement() < 0)
        McdAggregateAddElement(geometry, StandBox, StandTransform);
    Hitched = 0;
    Tractor->Hitched = 0;
    Tractor->Trailer = nullptr;
    Tractor = nullptr;
    // A trailer may have no scene, and the parameters are reached through it.
    if (scene)
        SetGroundPairParams(10000.0f, 0.0001f);
    return 1;
}

// The chassis stays where it is with its full orientation, while the wheels are seated around it
// again with the heading alone. The visible frames change at the next Update.
void TRAILER::ResetMotion(int32_t)
{
    if (!body)
        return;
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    VnMatrix R;
    BodyToMatrix(&R, body);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&R), q);
    const float p[3] = {R.pos.x, R.pos.y, R.pos.z};
    SeatWheels(p, &R, q);
}

int32_t TRAILER::ResetAt(int32_t, int32_t, const VnMatrix *matrix)
{
    if (Actor)
    {
        Actor->ClearQueuedAnim();
        Actor->PlayAnim(0);
        Actor->HoldFirstFrame();
        Actor->Show();
        Actor->AddToWorld();
        Actor->SetAnimating(1);
    }
    // Done before Show, which hides each cargo part whose flag is 0.
    for (int32_t i = 0; i < 10; ++i)
        CargoVisible[i] = 1;
    // Without a matrix the trailer goes back to where it was created. The hitch links are not
    // touched here.
    const VnMatrix M = matrix ? *matrix : spareMatrix;
    Show();
    shown = 1;
    if (!body || !frame)
        return 1;
    ZeroBodyMotion(body);
    PlaceBody(body, &M);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(&M), q);
    const float p[3] = {M.pos.x, M.pos.y, M.pos.z};
    SeatWheels(p, &M, q);
    // Brings the model to the new place at once, without waiting for the next Update.
    FramesFromBodies();
    return 1;
}

// ---- Per tick and per frame ---------------------------------------------------------------

float TRAILER::HitchedBrakeForce() const
{
    // Call only while hitched, as Tractor is not tested here. A stopped engine wins over the
    // pedals. Otherwise the trailer gets half the tractor's force: strength 4000 at level 0.5
    // gives 1000. With FullBrakeFlag set the digital brake is passed over and the analog one may
    // still apply.
    const SEMI *t = Tractor;
    if (t->Drivetrain && t->Drivetrain->EngineStopped)
        return 1000.0f;
    if ((t->MoveBits & kMoveBrake) && !t->FullBrakeFlag)
        return t->BrakeStrength * t->BrakeLevel * 0.5f;
    if (t->MoveBits & kMoveAnalogBrake)
        return t->BrakeStrength * t->AnalogBrake * 0.5f;
    return 0.0f;
}

int32_t TRAILER::Step(float) { return StepRig(true); }

int32_t TRAILER::StepRig(bool fastSpinAxis)
{
    if (!body)
        return 1;
    // Enabled on each step, so the simulation does not leave a resting trailer asleep.
    MdtBodyEnable(body);
    const bool hitched = Hitched && Tractor;
    // An unhitched trailer has its brakes on.
    const float brake = hitched ? HitchedBrakeForce() : 1000.0f;
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Body || !w->Joint)
            continue;
        MdtBodyEnable(w->Body);
        ClampWheelTravel(body, w);
        // The wheels turn with the trailer, so the axis they spin about has to be given again on
        // each step.
        if (hitched && fastSpinAxis)
        {
            MeVector3 hinge;
            MdtCarWheelGetHingeAxis(w->Joint, hinge);
            MdtBodySetFastSpinAxis(w->Body, hinge[0], hinge[1], hinge[2]);
        }
        // A motor that aims at speed 0 acts as a brake, and its largest force is the braking
        // force. With 0 the wheel rolls freely.
        MdtCarWheelSetHingeMotor(w->Joint, 0.0f, brake);
    }
    if (hitched && Tractor->HitchJoint && Tractor->frame && Tractor->body)
    {
        const VnMatrix *S = VnFrameGetMatrix(Tractor->frame);
        const MeVector3 up = {S->up.x, S->up.y, S->up.z}, at = {S->at.x, S->at.y, S->at.z};
        MdtConfigurableJointSetAxes(Tractor->HitchJoint, up, at);
        MeVector4 q;
        MdtBodyGetQuaternion(Tractor->body, q);
        MdtConfigurableJointSetReferenceQuaternion(Tractor->HitchJoint, q);
        const MeVector3 zero = {0, 0, 0};
        MdtConfigurableJointSetReferenceVector(Tractor->HitchJoint, zero);
    }
    return 1;
}

// Body and frame must exist; the callers test them. This is the one direction from simulation to
// picture, so changes made to these frames elsewhere last only until the next call.
void TRAILER::FramesFromBodies()
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    for (int32_t i = 0; i < WheelCount; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Body || !w->Frame)
            continue;
        // Kept before the frame is overwritten, so that the wheel's previous place is still known.
        w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
        VnMatrix *wm = VnFrameGetMatrix(w->Frame);
        // The body's world placement goes into the frame's own matrix, which is right for a wheel
        // frame that hangs under no parent.
        BodyToMatrix(wm, w->Body);
        VnMatrixUpdate(wm);
        VnFrameUpdateObjects(w->Frame);
    }
}

float TRAILER::TippingRules(float a, float u, float r, float onItsSide, float perUnit, bool *severe)
{
    *severe = a < 0.1f || (u >= 0.1f && r < 0.65f);
    if (*severe)
        return 100.0f;
    if (u < 0.1f)
        return onItsSide;
    if (u < 0.5f)
        return (1.0f - std::fabs(u)) * perUnit;
    if (r < 0.85f)
        return (1.0f - std::fabs(r)) * perUnit;
    return 0.0f;
}

float TRAILER::TippingDamage(float a, float u, float r)
{
    bool severe = false;
    return TippingRules(a, u, r, 10.0f, 15.0f, &severe);
}

// Fills the three measures of how the trailer lies; they are left unset when the result is false.
// a compares its direction with the tractor's and falls towards 0 in a sharp fold, u compares the
// up axes, and r compares its right axis with a level one of the same heading.
bool TRAILER::HitchedFrame(float dt, float *a, float *u, float *r)
{
    if (!Hitched || !Tractor || !Tractor->frame || !frame)
        return false;
    HitchTimer = std::fmax(0.0f, HitchTimer - dt);
    Reversing = Tractor->Drivetrain && Tractor->Drivetrain->Gear == kGearReverse ? 1 : 0;
    Braking = (Tractor->MoveBits & kMoveBrakeBits) ? 1 : 0;
    const VnMatrix *T = VnFrameGetMatrix(frame);
    const VnMatrix *S = VnFrameGetMatrix(Tractor->frame);
    *a = T->at.x * S->at.x + T->at.y * S->at.y + T->at.z * S->at.z;
    *u = T->up.x * S->up.x + T->up.y * S->up.y + T->up.z * S->up.z;
    VnMatrix Y;
    const VnV3d worldUp = {0.0f, 1.0f, 0.0f};
    // Holds the heading alone, so r measures roll: a level or pitched trailer gives 1, a roll of
    // 60 degrees gives 0.5.
    VnMatrixRotate(&Y, &worldUp, GetHeadingDegrees(T), vnCOMBINEREPLACE);
    *r = T->right.x * Y.right.x + T->right.y * Y.right.y + T->right.z * Y.right.z;
    return true;
}

// The frames are brought up to date first, since the second model and the damage test both read
// them. CargoDamagedThisFrame is cleared at the start and HitThisFrame at the end, so a hit noted
// since the last call stays visible until this one is done.
int32_t TRAILER::Update(float dt)
{
    CargoDamagedThisFrame = 0;
    frameTime = dt;
    if (!body || !frame)
        return 1;
    FramesFromBodies();
    const VnMatrix *T = VnFrameGetMatrix(frame);
    if (ExtraClump)
    {
        VnFrame *ef = VpClumpGetFrame(ExtraClump);
        if (ef)
        {
            // Taken afresh from the trailer on each call, so the offsets below do not add up over
            // time.
            VnMatrix *e = VnFrameGetMatrix(ef);
            *e = *T;
            if (LeafContains("MGTrailer"))
            {
                // The load sits 0.6 to the right and 1.0 forward in the trailer's axes, but the
                // 3.8 of height is along the world's y axis.
                e->pos.x += 0.6f * T->right.x + 1.0f * T->at.x;
                e->pos.y += 0.6f * T->right.y + 1.0f * T->at.y + 3.8f;
                e->pos.z += 0.6f * T->right.z + 1.0f * T->at.z;
            }
            if (LeafContains("TRTrailer"))
            {
                e->pos.x += 0.8f * T->right.x;
                e->pos.y += 0.8f * T->right.y - 0.1f;
                e->pos.z += 0.8f * T->right.z;
            }
            VnMatrixUpdate(e);
            VnFrameUpdateObjects(ef);
        }
    }
    float a, u, r;
    // a, u and r hold values only when HitchedFrame returns true. The damage is added once per
    // call and is not scaled by dt.
    if (HitchedFrame(dt, &a, &u, &r))
        CargoDamage += TippingDamage(a, u, r);
    // The animation runs at half speed.
    if (Actor)
        Actor->Update(dt * 0.5f);
    HitThisFrame = 0;
    return 1;
}

// Uses only the translation row of rel. The box takes the rotation of m, so an element that is
// turned inside the aggregate would be drawn unturned.
void TRAILER::DrawAggregateBox(const VnMatrix *m, const MeMatrix4 rel, const float size[3], const VnRGBA &c)
{
    VnMatrix w = *m;
    const float off[3] = {rel[3][0], rel[3][1], rel[3][2]};
    float p[3];
    const float pos[3] = {m->pos.x, m->pos.y, m->pos.z};
    PointOn(pos, m, off, p);
    w.pos = {p[0], p[1], p[2]};
    DrawDebugBox(&w, size, c);
}

void TRAILER::DrawWheelSpheres() const
{
    const VnRGBA wheel = {0, 255, 255, 255};
    for (int32_t i = 0; i < WheelCount; ++i)
        if (Wheels[i] && Wheels[i]->Body)
        {
            VnMatrix wm;
            BodyToMatrix(&wm, Wheels[i]->Body);
            DrawDebugSphere(&wm, Wheels[i]->Radius, wheel);
        }
}

int32_t TRAILER::PreRender(float)
{
    if (!DebugDraw || !body || !geometry)
        return 1;
    const VnMatrix *F = VnFrameGetMatrix(frame);
    VnMatrix chassis;
    BodyToMatrix(&chassis, body);
    const VnRGBA cyan = {0, 196, 196, 255}, yellow = {196, 196, 0, 255}, red = {255, 0, 0, 255};
    auto boxAt = [](const VnMatrix *m, const MeMatrix4 rel, const float size[3], const VnRGBA &c) {
        DrawAggregateBox(m, rel, size, c);
    };
    // Cyan is drawn from the physics body and yellow from the visible frame. Where the two boxes
    // part, body and picture disagree.
    boxAt(&chassis, ChassisBoxTransform, dims, cyan);
    boxAt(F, ChassisBoxTransform, dims, yellow);
    const float cube[3] = {0.25f, 0.25f, 0.25f};
    VnMatrix point = chassis;
    MeVector3 com;
    MdtBodyGetCenterOfMassPosition(body, com);
    // Only the position is replaced; the small cube keeps the rotation of the chassis.
    point.pos = {com[0], com[1], com[2]};
    DrawDebugBox(&point, cube, cyan);
    {
        VnMatrix at = *F;
        DrawDebugBox(&at, cube, yellow);
    }
    if (HitchFrame)
    {
        point.pos = VnFrameGetWorldMatrix(HitchFrame)->pos;
        DrawDebugBox(&point, cube, red);
    }
    // While hitched the stand is out of the collision shape, so it is not drawn.
    if (!Hitched && StandBox)
    {
        // The height is worked back from the stand's offset of minus half its height: an offset of
        // -0.8 gives 1.6. Width and length repeat the constants in BuildChassis and must be
        // changed with them.
        const float stand[3] = {2.0f, -2.0f * StandTransform[3][1], 0.6f};
        boxAt(&chassis, StandTransform, stand, cyan);
    }
    DrawWheelSpheres();
    return 1;
}
