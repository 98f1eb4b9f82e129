/*
 * Runs an officer who belongs to a police car: he is placed beside it and flees across the
 * player's heading when the player comes near or the car is hit. Create builds the idle, run and
 * death actors and leaves him disengaged until Enable. Each Update deals with shots and dying
 * first, then visibility, then the player, and calls Run while a flight lasts. The spawn matrix
 * taken in Create serves PostUpdate as the place to return to and Run as the point to face when
 * blocked.
 */
#include "objects/people/Officer.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_officerType("OFFICER", nullptr, OBJECT::GetStaticType());

constexpr float kOfficerBloodSeconds = 10.0f;
constexpr float kGroundAbove = 2.0f, kGroundBelow = 8.0f, kGroundBest = 100.0f;
// The wall test runs this far above his feet: at their height the line
// would meet the ground he stands on wherever it is not one plane.
constexpr float kWallLift = 0.2f;

void Cross(const VnV3d &a, const VnV3d &b, VnV3d *out)
{
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

OFFICER::OFFICER(SCENE *owner) : PERSON(owner) {}

OFFICER::~OFFICER()
{
    DeleteActors();
    Log("Destroyed OFFICER Object %i", arrayIndex);
}

TypeInfo *OFFICER::GetStaticType() { return &g_officerType; }
TypeInfo *OFFICER::GetType() const { return &g_officerType; }

void OFFICER::DeleteActors()
{
    ACTOR **const actors[] = {&idleActor, &runActor, &deathActor};
    ReleaseActors(actors, 3);
}

int32_t OFFICER::Destroy()
{
    DeleteActors();
    return 1;
}

// Returns 0 without a car or when the standing look fails. The run and death actors may be
// missing: their clumps are then passed on as null.
int32_t OFFICER::Create(OBJECT *car, const char *levelFolder)
{
    policeCar = car;
    if (!car)
    {
        Log(" NO Target");
        return 0;
    }
    std::snprintf(name, sizeof name, "%s", levelFolder ? levelFolder : "");
    std::snprintf(folder, sizeof folder, "%s", name);
    char path[kManagerFolder + 16];
    if (g_manager)
    {
        std::snprintf(path, sizeof path, "%s\\", g_manager->texturesFolder);
        VnImageSetPath(path);
    }
    Log("Creating OFFICER");
    char people[kManagerFolder + 16];
    std::snprintf(people, sizeof people, "%s\\People\\", g_manager ? g_manager->modelsFolder : "");
    idleActor = BuildActor(people, "Cop_Idle", "Cop_Idle.anm", kPersonIdleSlot, true, "idle");
    runActor = BuildActor(people, "Cop_Run", "Cop_Run.anm", kPersonRunSlot, true, "idle");
    deathActor = BuildActor(people, "Cop_Death", "Cop_Death.anm", kPersonDeathSlot, false, "idle");
    if (!TakeStandingLook())
        return 0;
    EnterTarget(idleActor->clump, runActor ? runActor->clump : nullptr, deathActor ? deathActor->clump : nullptr);
    engaged = 0;

    // Beside the car: one unit ahead and one to the side, upright at the
    // car's heading, 1.0 lower.
    VnFrame *carFrame = car->clump ? VpClumpGetFrame(car->clump) : car->frame;
    // With the car at (10, 5, 20), heading (0, 0, 1) and right (1, 0, 0), he stands at (11, 4,
    // 21). Without a car frame he is not moved, and his present matrix becomes the spawn matrix.
    if (carFrame)
    {
        const VnMatrix c = *VnFrameGetMatrix(carFrame);
        const float at[3] = {c.pos.x + c.at.x + c.right.x, c.pos.y + c.at.y + c.right.y - 1.0f,
                             c.pos.z + c.at.z + c.right.z};
        PlaceUpright(c, at);
    }
    spawnMatrix = matrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("OFFICER Created");
    return 1;
}

// Any non-zero flag is stored as 1. While engaged is 0, Update stops after SeeView, so he neither
// looks for the player nor animates.
void OFFICER::Enable(int32_t flag)
{
    shown = 1;
    active = 1;
    engaged = flag ? 1 : 0;
}

// Only the frame goes back to the spawn place; the matrix member follows when the next Update
// reads the frame.
void OFFICER::PostUpdate()
{
    if (!frame)
        return;
    PlaceFrameAt(frame, spawnMatrix);
}

void OFFICER::SeeView()
{
    const bool inView = IsInView() != 0;
    if (shown && !inView)
    {
        shown = 0;
        // Up at once, unseen.
        if (damaged)
            ComeBack();
        ShowCurrent(false);
    }
    else if (!shown && inView)
    {
        shown = 1;
        // One riding in his car stays out of sight.
        if (engaged)
            ShowCurrent(true);
    }
}

// Moves him one step along runDirection, which Update fixed when the flight began. In the frame
// where the time runs out he turns idle but still takes that step.
void OFFICER::Run(float dt)
{
    const float start[3] = {matrix.pos.x, matrix.pos.y, matrix.pos.z};
    float next[3];
    for (int k = 0; k < 3; ++k)
        next[k] = start[k] + runDirection[k] * kOfficerRunSpeed * dt;
    float facing[3] = {runDirection[0], 0.0f, runDirection[2]};
    runTime += dt;
    ShowActor(runActor);
    if (runTime > kOfficerRunSeconds)
    {
        running = 0;
        runTime = 0.0f;
        ShowActor(idleActor);
    }
    VpWorld *world = scene ? (scene->trapWorld ? scene->trapWorld : scene->world) : nullptr;
    const float from[3] = {start[0], start[1] + kWallLift, start[2]};
    const float to[3] = {next[0], next[1] + kWallLift, next[2]};
    // When blocked he keeps his old position, turns towards his spawn point and ends the flight
    // early.
    if (running && PersonLineBlocked(world, from, to))
    {
        for (int k = 0; k < 3; ++k)
            next[k] = start[k];
        facing[0] = spawnMatrix.pos.x - start[0];
        facing[2] = spawnMatrix.pos.z - start[2];
        running = 0;
        runTime = 0.0f;
        ShowActor(idleActor);
    }
    // The height is looked up last, once x and z are final, so it belongs to the place where he
    // really ends up.
    next[1] = PersonGroundHeight(scene, next, kGroundAbove, kGroundBelow, kGroundBest);
    // Square to the truck he runs on the spot, facing as he was.
    if (!FaceUpright(facing, next))
    {
        VnMatrix *m = VnFrameGetMatrix(frame);
        m->pos = {next[0], next[1], next[2]};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
    }
}

int32_t OFFICER::Update(float dt)
{
    if (!frame)
        return 1;
    TakeShot(1);
    // Run and the code below work from this copy, so it must be refreshed before them.
    matrix = *VnFrameGetMatrix(frame);
    // Lying until he leaves the view.
    Die(dt, 1, kOfficerBloodSeconds, deathActor && deathActor->clump ? VpClumpGetFrame(deathActor->clump) : frame,
        false);
    if (wrecked)
        return 1;
    SeeView();
    // This test has to follow SeeView: a damaged officer gets up only there, once out of view.
    if (damaged || wrecked || !shown || !engaged)
        return 1;
    CurrentModeView *view = CurrentView();
    OBJECT *vehicle = view ? view->PlayerVehicle() : nullptr;
    if (!vehicle || !vehicle->frame)
        return 1;
    const VnMatrix *v = VnFrameGetMatrix(vehicle->frame);
    const float at[3] = {v->pos.x, v->pos.y, v->pos.z};
    // A hit on his car sets him running at any distance from the player.
    const bool carHit = policeCar && (policeCar->damaged || policeCar->wrecked);
    if (IsNear(at, kOfficerReach) || carHit)
    {
        if (TouchesPlayer(vehicle))
        {
            Fall(kOfficerRunOverReward);
            running = 0;
            return 1;
        }
        // The direction is chosen once per flight; a new one is taken only after running has been
        // cleared.
        if (!running)
        {
            // Across the truck's heading, on the side he faces.
            VnV3d a, d;
            // Example with the truck's right (1, 0, 0) and heading (0, 0, 1): if he faces (0, 0,
            // -1), a is (0, 1, 0) and d is (1, 0, 0), so he runs towards +x. If he faces (0, 0, 1)
            // the signs flip and he runs towards -x.
            Cross(v->right, VnFrameGetMatrix(frame)->at, &a);
            Cross(a, v->at, &d);
            const float l = std::sqrt(d.x * d.x + d.z * d.z);
            // If he faces exactly along the truck's right, d is zero; the check avoids dividing by
            // that length and leaves a zero direction.
            const bool some = l > 1e-6f && std::isfinite(l);
            runDirection[0] = some ? d.x / l : 0.0f;
            runDirection[1] = 0.0f;
            runDirection[2] = some ? d.z / l : 0.0f;
            runTime = 0.0f;
            running = 1;
        }
    }
    if (running)
        Run(dt);
    if (currentActor && currentActor->animating)
        currentActor->Update(dt);
    return 1;
}
