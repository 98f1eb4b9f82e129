#include "objects/people/Officer.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/base/Log.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_officerType("OFFICER", nullptr, OBJECT::GetStaticType());

// The actors' cache slots: standing, dying, running.
constexpr int32_t kIdleSlot = 0, kDeathSlot = 1, kRunSlot = 3;
constexpr float kOfficerMass = 82.0f;
constexpr float kHeadingToRadians = 0.017477222f;

} // namespace

void OFFICER::PutInWorld(ACTOR *a, bool on)
{
    if (!a)
        return;
    if (on)
    {
        a->Show();
        a->AddToWorld();
    }
    else
    {
        a->Hide();
        a->RemoveFromWorld();
    }
    a->SetAnimating(on ? 1 : 0);
}

OFFICER::OFFICER(SCENE *owner) : OBJECT(owner)
{
    VnMatrixSetIdentity(&spawnMatrix);
    VnMatrixSetIdentity(&matrix);
}

OFFICER::~OFFICER()
{
    DeleteActors();
    Log("Destroyed OFFICER Object %i", arrayIndex);
}

TypeInfo *OFFICER::GetStaticType() { return &g_officerType; }
TypeInfo *OFFICER::GetType() const { return &g_officerType; }

void OFFICER::DeleteActors()
{
    // The clumps are the actors': the object forgets them first.
    clump = nullptr;
    frame = nullptr;
    currentActor = nullptr;
    for (ACTOR **a : {&idleActor, &runActor, &deathActor})
    {
        delete *a;
        *a = nullptr;
    }
}

int32_t OFFICER::Destroy()
{
    DeleteActors();
    return 1;
}

ACTOR *OFFICER::BuildActor(const char *actorFolder, const char *model, int32_t slot, bool loop)
{
    ACTOR *actor = new ACTOR(scene);
    CachedModel *cached = GetCachedModelInFolder(model, actorFolder);
    if (!cached || !actor->CreateFromClone(actorFolder, cached->clump))
    {
        Log("Could not Create Actor %s", model);
        delete actor;
        return nullptr;
    }
    char anim[256];
    std::snprintf(anim, sizeof anim, "%s.anm", model);
    VtAnimAnimation *a = GetCachedModelAnim(cached, anim, slot);
    if (!a || !actor->AddAnim(a))
    {
        Log("Could not add idle %s", model);
        return actor;
    }
    actor->PlayAnim(0);
    if (loop)
        actor->SetLoop(1);
    else
        actor->PlayOnce();
    return actor;
}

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
    idleActor = BuildActor(people, "Cop_Idle", kIdleSlot, true);
    runActor = BuildActor(people, "Cop_Run", kRunSlot, true);
    deathActor = BuildActor(people, "Cop_Death", kDeathSlot, false);
    mass = kOfficerMass;
    if (!idleActor || !idleActor->clump)
    {
        Log("No Clump");
        return 0;
    }
    PutInWorld(idleActor, true);
    currentActor = idleActor;
    clump = idleActor->clump;
    frame = VpClumpGetFrame(clump);

    target.Id = idleActor->clump;
    target.AltId = runActor ? runActor->clump : nullptr;
    target.ReportClump = deathActor ? deathActor->clump : nullptr;
    target.Hit = 0;
    target.Value = &visible;
    if (!g_personTargets.Add(&target))
        Log("ERROR::OFFICER:The gun sight's person list is full");
    EmptyBox(boundsMin, boundsMax);
    AtomicBounds bounds = {boundsMin, boundsMax, 0};
    VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    for (int k = 0; k < 3; ++k)
        dims[k] = bounds.started ? std::fabs(boundsMax[k] - boundsMin[k]) : 0.0f;
    created = visible = active = 1;
    engaged = 0;
    Log("Prepping Object");

    // Beside the car: one unit ahead and one to the side, upright at the
    // car's heading, on the ground under its middle.
    VnFrame *carFrame = car->clump ? VpClumpGetFrame(car->clump) : car->frame;
    if (frame && carFrame)
    {
        const VnMatrix &c = *VnFrameGetMatrix(carFrame);
        const float h = GetHeadingDegrees(&c) * kHeadingToRadians;
        VnMatrix *m = VnFrameGetMatrix(frame);
        m->right = {std::cos(h), 0.0f, -std::sin(h)};
        m->up = {0.0f, 1.0f, 0.0f};
        m->at = {std::sin(h), 0.0f, std::cos(h)};
        m->pos = {c.pos.x + c.at.x + c.right.x, c.pos.y + c.at.y + c.right.y - 1.0f, c.pos.z + c.at.z + c.right.z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
        spawnMatrix = matrix = *m;
    }
    AddToUpdateList(1);
    Log("OFFICER Created");
    return 1;
}

void OFFICER::Enable(int32_t flag)
{
    visible = 1;
    active = 1;
    engaged = flag ? 1 : 0;
}

void OFFICER::ShowActor(ACTOR *actor)
{
    if (!actor || actor == currentActor)
        return;
    VnFrame *old = frame;
    PutInWorld(currentActor, false);
    currentActor = actor;
    PutInWorld(actor, true);
    clump = actor->clump;
    frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (old && frame && old != frame)
    {
        *VnFrameGetMatrix(frame) = *VnFrameGetMatrix(old);
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
    }
}

void OFFICER::PostUpdate()
{
    if (!frame)
        return;
    *VnFrameGetMatrix(frame) = spawnMatrix;
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
}
