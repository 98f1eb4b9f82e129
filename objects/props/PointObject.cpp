/*
 * Runs the street props that stand still until something knocks them about. CreatePhysical places
 * a prop upright on the ground and gives it a box body that starts disabled. Update then calls
 * WatchView, which puts the clump into the world or takes it out as the prop enters or leaves
 * view, wakes the body while the prop is seen and copies the body's pose to the frame. startMatrix
 * is the shared home pose to which GoHome and PostUpdate return the prop. LoadRecord and
 * ReplayPlay serve replays, where the recorded matrix sets the pose.
 */
#include "objects/props/PointObject.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/props/PropFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_pointType("POINTOBJECT", nullptr, OBJECT::GetStaticType());
// Degrees to radians as the props turn their heading quaternion.
constexpr float kHeadingRadians = 0.017477222f;

void LogStart(const VnMatrix &m) { Log("Point Start  X%.2f Y%.2f Z%.2f", double(m.pos.x), double(m.pos.y), double(m.pos.z)); }

// Fills the caller's box as well as returning half its height: a y range of 0.2 to 1.8 gives 0.8.
// A clump without vertices gives 0.
float HalfHeight(VpClump *clump, float boxMax[3], float boxMin[3])
{
    EmptyBox(boxMin, boxMax);
    AtomicBounds bounds = {boxMin, boxMax, 0};
    VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    return bounds.started ? std::fabs(boxMax[1] - boxMin[1]) * 0.5f : 0.0f;
}

// The start matrix stands on the ground below it.
void DropToGround(SCENE *scene, VnMatrix *start, float halfHeight)
{
    // The search starts a little above the marker, so a marker sunk slightly into the road still
    // finds the surface.
    const float above[3] = {start->pos.x, start->pos.y + kPointGroundAbove, start->pos.z};
    // The prop's origin ends half its height above the ground: ground at 2.0 and a half height of
    // 0.8 give y 2.8. Without a world the ground is taken to be 10 below the raised point.
    start->pos.y = (scene && scene->world ? GroundBelowPoint(scene->world, above) : above[1] - 10.0f) + halfHeight;
}
} // namespace

POINTOBJECT::POINTOBJECT(SCENE *owner) : OBJECT(owner) {}

POINTOBJECT::~POINTOBJECT() { Log("Destroyed Point Object %i", arrayIndex); }

TypeInfo *POINTOBJECT::GetStaticType() { return &g_pointType; }
TypeInfo *POINTOBJECT::GetType() const { return &g_pointType; }

// Works on a lower-case copy, so the case of the name does not matter. The name holds the whole
// path of the placement file, so a folder called "hydrant" matches as well.
bool POINTOBJECT::IsHydrant() const
{
    char lower[kObjectNameSize];
    std::snprintf(lower, sizeof lower, "%s", name);
    for (char *c = lower; *c; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    return std::strstr(lower, "hydrant") != nullptr;
}

// The file at path gives the placement, and the cached model of modelName gives the look. Without
// a cached model the placement file serves as both. On failure it returns 0, and a clump already
// stored stays with the object for its destructor.
int32_t POINTOBJECT::CreatePhysical(const char *path, const char *modelName, const char *)
{
    cachedModel = GetCachedModel(modelName);
    std::snprintf(name, sizeof name, "%s", path);
    std::snprintf(folder, sizeof folder, "%s", modelName);
    VpClump *placement = LoadClump(path);
    if (!placement)
    {
        Log("No pClump");
        return 0;
    }
    VnFrame *placed = VpClumpGetFrame(placement);
    if (!cachedModel)
    {
        Log("Point No Model");
        // The placement clump becomes the prop's own model here, so this branch must not destroy
        // it.
        clump = placement;
        if (!placed)
        {
            Log("No Point Frame");
            return 0; // the destructor frees the clump it holds
        }
        halfHeight = HalfHeight(clump, boxMax, boxMin);
        startMatrix = *VnFrameGetMatrix(placed);
        DropToGround(scene, &startMatrix, halfHeight);
        LogStart(startMatrix);
    }
    else
    {
        // The prop gets its own clone, since the cached clump serves other props too.
        clump = VpClumpClone(cachedModel->clump);
        if (!clump || !placed)
        {
            if (clump)
                Log("No Model Frame");
            else
                Log("Point clone failed %s", path);
            VpClumpDestroy(placement);
            return 0;
        }
        halfHeight = HalfHeight(clump, boxMax, boxMin);
        Log("Point Use Model %s%s.dff", cachedModel->folder, cachedModel->name);
        // Upright at the placement's heading, whatever its tilt.
        const VnMatrix *p = VnFrameGetMatrix(placed);
        const float heading = GetHeadingDegrees(p);
        const VnV3d up = {0.0f, 1.0f, 0.0f};
        VnMatrixSetIdentity(&startMatrix);
        VnMatrixRotate(&startMatrix, &up, heading, 0);
        startMatrix.pos = p->pos;
        VnMatrixUpdate(&startMatrix);
        LogStart(startMatrix);
        DropToGround(scene, &startMatrix, halfHeight);
        // Only now can the placement go: p points into its frame and was read up to the copy of
        // the position.
        VpClumpDestroy(placement);
        if (scene)
            scene->PreInstanceClump(clump);
    }
    frame = VpClumpGetFrame(clump);
    if (!frame)
    {
        Log("No Point Frame");
        return 0;
    }
    PlaceFrameAt(frame, startMatrix);

    visible = 1;
    // The clump is not in the world yet; WatchView adds it once the prop comes into view.
    shown = 0;
    active = 1;
    mass = GetUserDataFloat(clump, "mass", kPointDefaultMass);
    // Written as a negated test so that a NaN from the file also ends up as 1, which a plain "less
    // than 1" would let through.
    if (!(mass >= 1.0f))
        mass = 1.0f;
    // Only props heavier than the limit are scaled, and only by a finite, positive factor, so the
    // mass handed to the body stays usable.
    if (mass > kPointScaledMass && scene && std::isfinite(scene->physics.massScale) && scene->physics.massScale > 0.0f)
        mass *= scene->physics.massScale;
    Log("Mass set to %.2f", double(mass));

    // The body is made after the frame is placed and the mass settled.
    if (!CreateBoxBody(1, nullptr) || !body)
    {
        Log("Physics Create Failed");
        return 0;
    }
    Log("Created Physics");
    // Asleep: a disabled body costs the kit nothing; the frozen model stays
    // where the prop stands.
    MdtBodyDisable(body);
    bodyInSpace = 0;
    if (model)
        McdSpaceFreezeModel(model);

    CreateAtomicEffects(nullptr);
    lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Point Object %i %s", arrayIndex, path);
    return 1;
}

// Clears the speeds, forces and impulses before setting the pose, so that nothing left over from a
// hit pushes the prop once its body is enabled again.
void POINTOBJECT::RestBodyAtStart()
{
    if (!body)
        return;
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    MdtBodyResetForces(body);
    MdtBodyResetImpulses(body);
    MeMatrix3 rotation;
    MatrixToKarma(rotation, &startMatrix);
    MdtBodySetOrientation(body, rotation);
    const float h = GetHeadingDegrees(&startMatrix) * kHeadingRadians;
    // The turn about the vertical in half-angle form, w first: a heading of 90 degrees gives w and
    // y of about 0.71, with x and z zero.
    MdtBodySetQuaternion(body, std::cos(h / 2), 0.0f, std::sin(h / 2), 0.0f);
    MdtBodySetPosition(body, startMatrix.pos.x, startMatrix.pos.y, startMatrix.pos.z);
}

// Puts both the body and the visible frame back to the start, then disables the body and freezes
// the model. With bodyInSpace at 0, Update wakes the body again the next time the prop is seen.
void POINTOBJECT::GoHome()
{
    RestBodyAtStart();
    if (frame)
    {
        *VnFrameGetMatrix(frame) = startMatrix;
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
    }
    if (body)
        MdtBodyDisable(body);
    if (model)
        McdSpaceFreezeModel(model);
    bodyInSpace = 0;
}

// Acts only on a change between shown and out of view, so calling it every frame is cheap. A prop
// knocked over and then left behind is set upright out of sight.
void POINTOBJECT::WatchView()
{
    const int32_t inView = IsInView();
    if (!shown && inView)
    {
        shown = 1;
        // LoadRecord may have put the clump into the world already, so it is added only if it is
        // in none.
        if (scene && scene->world && clump && !VpClumpGetWorld(clump))
            VpWorldAddClump(scene->world, clump);
    }
    else if (shown && !inView)
    {
        // Leaving view also forgets the hit and stops the hydrant's sound, which OnHit started.
        hitFlag = 0;
        CurrentModeView *view = CurrentView();
        Sound *sound = view ? view->HydrantSound() : nullptr;
        if (sound && g_soundSystem && IsHydrant())
            g_soundSystem->Stop(sound);
        shown = 0;
        if (clump && VpClumpGetWorld(clump))
            VpWorldRemoveClump(VpClumpGetWorld(clump), clump);
        // A prop whose body was never woken has nothing to undo.
        if (bodyInSpace)
            GoHome();
    }
}

int32_t POINTOBJECT::Update(float)
{
    if (!active || !frame)
        return 1;
    // Saved before anything below moves the frame, so it holds the pose from before this update.
    lastMatrix = *VnFrameGetMatrix(frame);
    WatchView();
    if (shown && body)
    {
        const int32_t inView = IsInView();
        // WatchView has just set shown, so a prop coming into view is drawn and woken in the same
        // update. The model is unfrozen before the body is enabled.
        if (!bodyInSpace && inView)
        {
            if (model)
                McdSpaceUnfreezeModel(model);
            MdtBodyEnable(body);
            bodyInSpace = 1;
        }
        else if (bodyInSpace && !inView)
        {
            if (!MdtBodyIsEnabled(body) && model)
                McdSpaceFreezeModel(model);
            bodyInSpace = 0;
        }
    }
    if (!dead && !deathDone && shown && bodyInSpace && body)
    {
        // The physics has put the body to rest, so the frame keeps its last pose and there is
        // nothing to copy.
        if (!MdtBodyIsEnabled(body))
            return 0;
        // From here the body leads and the frame follows; the update calls pass the new pose on to
        // the attached objects.
        BodyToMatrix(VnFrameGetMatrix(frame), body);
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
        MeVector3 v;
        MdtBodyGetLinearVelocity(body, v);
        const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Damping grows with speed, so twice the speed gives twice the damping and a hard-hit prop
        // is slowed more strongly. A speed that is not finite gives no damping instead of
        // spreading into the body.
        MdtBodySetLinearDamping(body, std::isfinite(speed) ? speed * kPointDampingPerSpeed : 0.0f);
    }
    return 1;
}

// The strength of the hit is ignored. The flag stays set until WatchView sees the prop leave view.
void POINTOBJECT::OnHit(float, OBJECT *)
{
    hitFlag = 1;
    CurrentModeView *view = CurrentView();
    Sound *sound = view ? view->HydrantSound() : nullptr;
    if (sound && g_soundSystem && frame && IsHydrant())
        g_soundSystem->PlayAt(sound, frame);
}

// Returns body and frame to the start as GoHome does, but leaves the body enabled or disabled as
// it was. lastMatrix follows, so the jump does not look like movement.
void POINTOBJECT::PostUpdate()
{
    RestBodyAtStart();
    if (frame)
    {
        *VnFrameGetMatrix(frame) = startMatrix;
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
    }
    lastMatrix = startMatrix;
}

// The record's name is the placement file and its folder is the name of the cached model, matching
// what CreatePhysical stores. With alreadyLoaded set, the present clump and startMatrix are used
// as they are. No body is made here.
int32_t POINTOBJECT::LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded)
{
    if (!record)
        return 0;
    serial = record->serial;
    typeCode = record->typeCode;
    std::snprintf(name, sizeof name, "%s", record->name);
    std::snprintf(folder, sizeof folder, "%s", record->folder);
    Log("Loading Point Object %i type %i %s %s", serial, typeCode, name, folder);
    if (!alreadyLoaded)
    {
        cachedModel = GetCachedModel(folder);
        // The clone and the placement are both obtained before the old clump is touched, so a
        // failure leaves the prop with the model it had.
        VpClump *clone = cachedModel ? VpClumpClone(cachedModel->clump) : nullptr;
        if (!clone)
        {
            Log("Could not load %s", folder);
            return 0;
        }
        // The placement a replay names must lie inside the level.
        const char *level = scene ? scene->levelFolder : "";
        VpClump *placement = level[0] && FolderIsBelow(name, level) ? LoadClump(name) : nullptr;
        VnFrame *placed = placement ? VpClumpGetFrame(placement) : nullptr;
        if (!placed)
        {
            Log("Could not load %s", name);
            if (placement)
                VpClumpDestroy(placement);
            VpClumpDestroy(clone);
            return 0;
        }
        startMatrix = *VnFrameGetMatrix(placed);
        LogStart(startMatrix);
        VpClumpDestroy(placement);
        if (clump)
            Destroy(); // a record loaded over a prop replaces its model
        clump = clone;
        if (scene && scene->world)
            VpWorldAddClump(scene->world, clump);
        CreateAtomicEffects(nullptr);
    }
    frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!frame)
        return 0;
    VnMatrix *m = VnFrameGetMatrix(frame);
    *m = startMatrix;
    visible = 1;
    shown = 0;
    active = 1;
    mass = kPointDefaultMass;
    // lastMatrix takes the start pose; only afterwards do the record's rows overwrite the frame's
    // matrix.
    lastMatrix = *m;
    TakeRecordRows(m, record->matrix);
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    Log("Created Point Object %i %s", arrayIndex, name);
    return 1;
}

int32_t POINTOBJECT::ReplayPlay(FILE *file, uint32_t frameNumber, int32_t interpolate, float t)
{
    if (!frame || !file)
        return 0;
    // The view check runs here as it does in Update, so the clump still enters and leaves the
    // world during a replay. It comes before the base class plays the recorded pose, which
    // therefore has the last word over a return home.
    WatchView();
    return OBJECT::ReplayPlay(file, frameNumber, interpolate, t);
}

namespace
{
void MakePoint(SCENE *scene, const char *folder, const char *fileName, const char *path)
{
    char modelName[kCachedModelNameSize];
    // The model name is derived from the placement's file name, which is how many placements can
    // share one cached model.
    PropModelName(fileName, modelName, sizeof modelName);
    auto *point = new POINTOBJECT(scene);
    if (!KeepIfCreated(point, point->CreatePhysical(path, modelName, folder), kObjectPoint))
        Log("Failed to create point %s", path);
}
} // namespace

int32_t CreatePointObjects(SCENE *scene, const char *objectsFolder)
{
    Log("Loading Point Objects");
    LoadPropFolder(scene, objectsFolder, "Points\\", ".dff", "CreatePointObjects", "Models", MakePoint);
    return 1;
}

int32_t CreateHotDogStands(SCENE *scene, const char *levelFolder)
{
    Log("Loading Point Objects");
    // The stands go through the same maker as the other points, so they become POINTOBJECTs with
    // the same type code and behaviour; only the folder differs.
    LoadPropFolder(scene, levelFolder, "Objects\\HotDog\\Stand\\", ".dff", "CreatePointObjects", "Models", MakePoint);
    return 1;
}
