/*
 * Moves pedestrians along spline tracks and gives them four ways to behave: walking, running
 * aside, waiting and going back. Update first runs the steps shared through PERSON (rest, shot,
 * death, view), and only a shown, unhurt walker goes on to the fright test, Move and the touch of
 * the player's vehicle. Move starts from `matrix`, which Update has just copied from the frame,
 * and writes the new place back into the frame. CreatePedestrians hands every track file to
 * MakeTrackPedestrians, which spreads walkers along it.
 */
#include "objects/people/Pedestrian.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_hookerType("HOOKER", nullptr, OBJECT::GetStaticType());

constexpr float kPedestrianBloodSeconds = 10.0f;
// The wall test runs this far above the feet, the ground test from this
// far above down to kGroundBelow under them.
constexpr float kWallLift = 0.2f, kGroundAbove = 0.2f, kGroundBelow = 7.8f, kGroundBest = 64.0f;
constexpr int32_t kPedestriansPerTrack = 6;
// Kinds 0 to 2 have no walk or run model in the table of kinds, so the deal starts here and comes
// back here after the last kind.
constexpr int32_t kFirstWalkingKind = 3;

const VnV3d kUp = {0.0f, 1.0f, 0.0f};

// The unit vector of (x, 0, z); false (out untouched) when it has no length.
bool Horizontal(const float v[3], float out[3])
{
    const float l = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    // Written as a negated comparison so that a NaN length fails as well; an infinite one is
    // turned away by isfinite.
    if (!(l > 1e-6f) || !std::isfinite(l))
        return false;
    out[0] = v[0] / l;
    out[1] = 0.0f;
    out[2] = v[2] / l;
    return true;
}

// The unit vector from a to b, or zero when they meet.
void Toward(const float a[3], const float b[3], float out[3])
{
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = l > 1e-6f && std::isfinite(l) ? d[k] / l : 0.0f;
}
} // namespace

HOOKER::HOOKER(SCENE *owner) : PERSON(owner) {}

HOOKER::~HOOKER()
{
    DeleteActors();
    Log("Destroyed HOOKER Object %i", arrayIndex);
}

TypeInfo *HOOKER::GetStaticType() { return &g_hookerType; }
TypeInfo *HOOKER::GetType() const { return &g_hookerType; }

void HOOKER::DeleteActors()
{
    ACTOR **const actors[] = {&idleActor, &runActor, &walkActor, &deathActor};
    ReleaseActors(actors, 4);
    if (spline)
        VpSplineDestroy(spline);
    // Destroy and the destructor both come through here, so the pointer must be null for the
    // second pass.
    spline = nullptr;
}

int32_t HOOKER::Destroy()
{
    DeleteActors();
    return 1;
}

void HOOKER::ShowActor(ACTOR *actor)
{
    PERSON::ShowActor(actor);
    // A walker swaps between four actors, each with its own clump, so the sight's target has to
    // follow the one on show.
    if (currentActor)
        target.Id = currentActor->clump;
}

int32_t HOOKER::Create(const char *actorFolder, const char *splinePath, int32_t index, int32_t kind)
{
    if (!splinePath)
        return 0;
    std::snprintf(name, sizeof name, "%s", actorFolder ? actorFolder : "");
    std::snprintf(folder, sizeof folder, "%s", splinePath);
    spline = LoadSplineFile(splinePath);
    if (!spline)
        return 0;
    Log("Creating HOOKER");
    pointCount = float(VpSplineGetNumControlPoints(spline));
    // In control points: on a track of 12, index 0 starts at 0, index 1 at 2 and index 5 at 10.
    splinePos = pointCount * (1.0f / 6.0f) * float(index);
    // Move relies on 0 <= splinePos < pointCount. An index beyond the sixth, or a track without
    // points, would break that and starts at 0 instead.
    if (!(splinePos >= 0.0f && splinePos < pointCount))
        splinePos = 0.0f;
    char textures[kManagerFolder + 4];
    std::snprintf(textures, sizeof textures, "%s\\", g_manager ? g_manager->texturesFolder : "");
    VnImageSetPath(textures);

    PersonModels models = {};
    if (kind >= kFirstWalkingKind && PersonKindModels(kind, &models))
    {
        male = models.male;
        idleActor = BuildActor(name, models.idle, models.idleAnim, kPersonIdleSlot, true, "idle");
        deathActor = BuildActor(name, models.death, models.deathAnim, kPersonDeathSlot, false, "death");
        walkActor = BuildActor(name, models.walk, models.walkAnim, kPersonWalkSlot, true, "Walk");
        runActor = BuildActor(name, models.run, models.runAnim, kPersonRunSlot, true, "Run");
    }
    if (!TakeStandingLook())
        return 0;
    // EnterTarget also measures the bounding box from the clump, so the standing look has to be
    // taken first.
    EnterTarget(currentActor->clump, nullptr, deathActor ? deathActor->clump : nullptr);

    VnMatrix *m = VnFrameGetMatrix(frame);
    VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, pointCount > 0.0f ? splinePos / pointCount : 0.0f, &kUp, m);
    // Gives the way back a goal even when the walker takes fright before its first step along the
    // track.
    leavePoint[0] = m->pos.x;
    leavePoint[1] = m->pos.y;
    leavePoint[2] = m->pos.z;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    spawnMatrix = matrix = *m;
    AddToUpdateList(1);
    Log("HOOKER Created");
    return 1;
}

void HOOKER::SeeView()
{
    const bool inView = IsInView() != 0;
    if (!shown && inView)
    {
        shown = 1;
        // Someone whose rest has run out in plain view stays down, because this function acts only
        // on a change of view; getting up waits for the next change.
        if (wrecked && respawnTimer == 0.0f)
            ComeBack();
        if (currentActor && currentActor->clump && !VpClumpGetWorld(currentActor->clump))
        {
            // Back where it was placed; a walker takes up its track at once.
            *VnFrameGetMatrix(frame) = spawnMatrix;
            VnMatrixUpdate(VnFrameGetMatrix(frame));
            VnFrameUpdateObjects(frame);
            ShowCurrent(true);
        }
    }
    else if (shown && !inView)
    {
        shown = 0;
        if (wrecked && respawnTimer == 0.0f)
            ComeBack();
        ShowCurrent(false);
    }
}

void HOOKER::StartRun(OBJECT *vehicle)
{
    const VnMatrix *v = VnFrameGetMatrix(vehicle->frame);
    const float right[3] = {v->right.x, 0.0f, v->right.z};
    float direction[3];
    // A vehicle lying on its side has no horizontal right-vector: no run.
    if (!Horizontal(right, direction))
        return;
    const VnMatrix *m = VnFrameGetMatrix(frame);
    // The sign of this dot product is the side of the vehicle the walker is on. With a
    // right-vector of (1, 0, 0), the vehicle at x = 10 and the walker at x = 7, it is -3 and the
    // run goes toward -x, away from the vehicle's line.
    const float side = (m->pos.x - v->pos.x) * direction[0] + (m->pos.z - v->pos.z) * direction[2];
    const float sign = side < 0.0f ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k)
        runDirection[k] = direction[k] * sign;
    runTime = 0.0f;
    running = 1;
    // A walker on its way back can be frightened again; leavePoint is kept, since only walking
    // rewrites it.
    returning = 0;
}

void HOOKER::StopRun(const float at[3])
{
    running = 0;
    returning = 1;
    // The way back is aimed once, here; Move follows this direction without correcting it.
    Toward(at, leavePoint, runDirection);
    runTime = 0.0f;
    ShowActor(idleActor);
    waitTimer = kPedestrianWaitSeconds;
}

void HOOKER::Move(float dt)
{
    const float start[3] = {matrix.pos.x, matrix.pos.y, matrix.pos.z};
    float next[3] = {start[0], start[1], start[2]};
    // Tested before the other states: StopRun has already set `returning`, yet the walker first
    // stands out its 3 seconds.
    if (waitTimer > 0.0f)
    {
        ShowActor(idleActor);
        waitTimer -= dt;
        // Must end at exactly 0, because Update compares the timer with 0 before letting the
        // walker take fright.
        if (waitTimer < 0.0f)
            waitTimer = 0.0f;
    }
    else if (!running && !returning)
    {
        ShowActor(walkActor);
        // Renewed on each walking frame, so that a later run leads back to the last place on the
        // track.
        for (int k = 0; k < 3; ++k)
            leavePoint[k] = start[k];
        VnMatrix p0, p1;
        const float t0 = splinePos / pointCount;
        // One control point ahead, wrapped round the closed track: with 12 points and splinePos
        // 11.5, t1 is 12.5 / 12 = 1.042 and becomes 0.042.
        float t1 = (splinePos + 1.0f) / pointCount;
        if (t1 > 1.0f)
            t1 -= 1.0f;
        VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, t0, &kUp, &p0);
        VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, t1, &kUp, &p1);
        const float along[3] = {p1.pos.x - p0.pos.x, p1.pos.y - p0.pos.y, p1.pos.z - p0.pos.z};
        // Two points in one place keep the facing it had.
        Horizontal(along, facing);
        // The walker stands at t0; the point ahead serves only for the facing.
        next[0] = p0.pos.x;
        next[1] = p0.pos.y;
        next[2] = p0.pos.z;
        // The rate is in control points, not units of length: at 0.4 a second, one point takes 2.5
        // s.
        splinePos += kPedestrianWalkRate * dt;
        if (splinePos >= pointCount)
            splinePos -= pointCount;
    }
    else if (returning)
    {
        ShowActor(walkActor);
        const float dx = start[0] - leavePoint[0], dy = start[1] - leavePoint[1], dz = start[2] - leavePoint[2];
        // Less than one unit away counts as arrived. With both flags at 0 the next frame walks on
        // from splinePos, which stood still during the run.
        if (dx * dx + dy * dy + dz * dz < 1.0f)
        {
            for (int k = 0; k < 3; ++k)
                next[k] = leavePoint[k];
            returning = 0;
        }
        else
            for (int k = 0; k < 3; ++k)
                next[k] = start[k] + runDirection[k] * kPedestrianReturnSpeed * dt;
        Horizontal(runDirection, facing);
    }
    else
    {
        for (int k = 0; k < 3; ++k)
            next[k] = start[k] + runDirection[k] * kPedestrianRunSpeed * dt;
        Horizontal(runDirection, facing);
        runTime += dt;
        ShowActor(runActor);
        // At 8 units a second for 2 seconds, an undisturbed run covers about 16 units.
        if (runTime > kPedestrianRunSeconds)
            StopRun(next);
    }

    // A wall in the way of the run: back at the start of the frame, waiting.
    if (running && scene)
    {
        const float from[3] = {start[0], start[1] + kWallLift, start[2]};
        const float to[3] = {next[0], next[1] + kWallLift, next[2]};
        if (PersonLineBlocked(scene->world, from, to))
        {
            for (int k = 0; k < 3; ++k)
                next[k] = start[k];
            StopRun(start);
            // StopRun has turned runDirection toward leavePoint, so the walker now faces away from
            // the run while it waits.
            Horizontal(runDirection, facing);
        }
    }
    next[1] = PersonGroundHeight(scene, next, kGroundAbove, kGroundBelow, kGroundBest);
    FaceUpright(facing, next);
}

int32_t HOOKER::Update(float dt)
{
    if (WaitToComeBack(dt) || !active || !frame)
        return 1;
    TakeShot(male);
    matrix = *VnFrameGetMatrix(frame);
    Die(dt, male, kPedestrianBloodSeconds, nullptr, true);
    SeeView();
    // Out of view nothing advances: the place on the track, the run and the wait all stand still
    // until the walker is shown again.
    if (damaged || wrecked || !shown)
        return 1;
    CurrentModeView *view = CurrentView();
    OBJECT *vehicle = view ? view->PlayerVehicle() : nullptr;
    // Comes before Move so that the run begins in the same frame. A walker already running or
    // still waiting is not frightened anew.
    if (vehicle && vehicle->frame && !running && waitTimer == 0.0f)
    {
        const VnMatrix *v = VnFrameGetMatrix(vehicle->frame);
        const float at[3] = {v->pos.x, v->pos.y, v->pos.z};
        if (IsNear(at, kPedestrianFrightRadius))
            StartRun(vehicle);
    }
    if (!spline || !(pointCount > 0.0f))
        return 1;
    Move(dt);
    if (!vehicle)
        return 1;
    // Move has already written the new place into the frame, so the boxes are compared where the
    // walker now stands.
    if (TouchesPlayer(vehicle))
        Fall(1);
    if (currentActor && currentActor->animating)
        currentActor->Update(dt);
    return 1;
}

// ---- The loader -----------------------------------------------------------------------

namespace
{
// Passed through the file loop's user pointer, so `kind` carries over from track to track.
struct PedestrianLoad
{
    SCENE *scene;
    int32_t kind;
};

void MakeTrackPedestrians(const char *path, void *user)
{
    auto *load = static_cast<PedestrianLoad *>(user);
    for (int32_t i = 0; i < kPedestriansPerTrack; ++i)
    {
        HOOKER *walker = new HOOKER(load->scene);
        char actorFolder[kManagerFolder + 32];
        PersonActorFolder(load->kind, actorFolder, sizeof actorFolder);
        if (walker->Create(actorFolder, path, i, load->kind))
        {
            walker->typeCode = kObjectHooker;
            // When every Create succeeds, the first track gets kinds 3 to 8, the second 9 to 14
            // and the third 15, 16, 3, 4, 5 and 6.
            load->kind = load->kind >= kPersonKinds - 1 ? kFirstWalkingKind : load->kind + 1;
        }
        else
            delete walker; // the next index of the track is tried all the same
    }
}
} // namespace

int32_t CreatePedestrians(SCENE *scene, const char *objectsFolder)
{
    if (!scene || !objectsFolder)
        return 0;
    Log("Loading Pedestrians");
    char where[kObjectNameSize];
    if (std::snprintf(where, sizeof where, "%sPedestrians\\", objectsFolder) >= int(sizeof where))
        return 0;
    PedestrianLoad load = {scene, kFirstWalkingKind};
    return ForEachPersonFile(where, "*.spl", "CreatePedestrians", MakeTrackPedestrians, &load);
}
