/*
 * Holds what the kinds of people on foot share: the table of their models, the building and
 * swapping of actors, the gun-sight target, upright placing, and the way from a fall to getting up
 * again. One actor is current at a time, and `clump` and `frame` are taken from it. Fall sets
 * `damaged`, Die turns that into `wrecked` with a rest timer, WaitToComeBack runs the timer down,
 * and the derived class calls ComeBack when the view allows it. The free functions at the end find
 * ground and walls with line tests and go through the model files of a folder.
 */
#include "objects/people/Person.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/ProjectPoint.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/triggers/TriggerBase.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wreck.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// The program's degrees-to-radians factor.
constexpr float kHeadingToRadians = 0.017477222f;

// A generic row: "Idle", "Death", "Walk" and "Run" of the folder.
constexpr PersonModels Generic(const char *folder, int32_t male)
{
    // The two null pointers are the extra move, which generic people do not have.
    return {folder, "Idle", "Idle.anm", "Death", "Death.anm", nullptr, nullptr, "Walk", "Walk.anm", "Run", "Run.anm",
            male};
}
// A hooker row: the one model "Hooker<n>" with its numbered files.
#define QV_HOOKER(n)                                                                                                   \
    PersonModels                                                                                                       \
    {                                                                                                                  \
        "Hookers", "Hooker" #n, "Idle" #n ".anm", "Hooker" #n, "Death" #n ".anm", nullptr, nullptr, "Hooker" #n,        \
            "Walk" #n ".anm", "Hooker" #n, "Run" #n ".anm", 0                                                          \
    }

// The index is the kind, and the loaders' sequences count on it, so rows must keep their places.
// The number given to QV_HOOKER is that of its files, not the kind: kind 6 uses number 4 and kind
// 16 number 0.
const PersonModels kKinds[kPersonKinds] = {
    {"People", "Bum01_Idle", "Bum01_Idle.anm", "Bum01_Death", "Bum01_Death.anm", "Bum01_Other", "Bum01_Other.anm",
     nullptr, nullptr, nullptr, nullptr, 1},
    {"People", "Cop_Idle", "Cop_Idle.anm", "Cop_Death", "Cop_Death.anm", nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 1},
    {"People", "SaxBum_Idle", "SaxBum_Idle.anm", "SaxBum_Death", "SaxBum_Death.anm", "SaxBum_Other",
     "SaxBum_Other.anm", nullptr, nullptr, nullptr, nullptr, 1},
    QV_HOOKER(3),
    Generic("Normal1", 1),
    QV_HOOKER(5),
    QV_HOOKER(4),
    Generic("Bum3", 1),
    Generic("Normal2", 1),
    Generic("Normal3", 0),
    Generic("Bum4", 1),
    QV_HOOKER(1),
    Generic("Bum2", 1),
    QV_HOOKER(2),
    Generic("Bum5", 1),
    Generic("Normal4", 0),
    QV_HOOKER(0),
};
#undef QV_HOOKER

void UpdateFrame(VnFrame *frame)
{
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
}
} // namespace

int32_t PersonKindModels(int32_t kind, PersonModels *out)
{
    if (kind < 0 || kind >= kPersonKinds || !out)
        return 0;
    *out = kKinds[kind];
    return 1;
}

void PersonActorFolder(int32_t kind, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    // Cleared first, so that an unknown kind leaves an empty string and not the caller's old
    // contents.
    out[0] = 0;
    if (kind >= 0 && kind < kPersonKinds)
        std::snprintf(out, size, "%s\\%s\\", g_manager ? g_manager->modelsFolder : "", kKinds[kind].folder);
}

PERSON::PERSON(SCENE *owner) : OBJECT(owner)
{
    VnMatrixSetIdentity(&spawnMatrix);
    VnMatrixSetIdentity(&matrix);
}

void PERSON::PutInWorld(ACTOR *a, bool on)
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
    // Showing, being in the world and animating are switched together; Update in the derived
    // classes advances only an actor that is animating.
    a->SetAnimating(on ? 1 : 0);
}

bool PERSON::AtEnd(const ACTOR *a)
{
    // A missing actor counts as finished. Die depends on this: it neither waits for a death that
    // cannot play nor calls Update on a null actor.
    if (!a || !a->clump || !a->currentAnim)
        return true;
    return a->holdLast || a->holdFirst;
}

ACTOR *PERSON::BuildActor(const char *actorFolder, const char *model, const char *anim, int32_t slot, bool loop,
                          const char *what)
{
    if (!model)
        return nullptr;
    ACTOR *actor = new ACTOR(scene);
    CachedModel *cached = GetCachedModelInFolder(model, actorFolder);
    if (!cached || !actor->CreateFromClone(actorFolder, cached->clump) || !actor->clump)
    {
        Log("Could not Create Actor %s", model);
        delete actor;
        return nullptr;
    }
    VtAnimAnimation *a = anim ? GetCachedModelAnim(cached, anim, slot) : nullptr;
    if (!a || !actor->AddAnim(a))
    {
        Log("Could not add %s %s", what, model);
        // A missing animation is not fatal: the actor is returned all the same and can be shown as
        // a still figure. Only a missing model gives null.
        return actor;
    }
    actor->PlayAnim(0);
    if (loop)
        actor->SetLoop(1);
    else
        actor->PlayOnce();
    return actor;
}

int32_t PERSON::TakeLook(ACTOR *actor)
{
    mass = kPersonMass;
    if (!actor || !actor->clump)
    {
        Log("No Clump");
        return 0;
    }
    // Done directly and not through ShowActor, because there is no earlier frame whose place would
    // have to be taken over.
    PutInWorld(actor, true);
    currentActor = actor;
    clump = actor->clump;
    frame = VpClumpGetFrame(clump);
    return 1;
}

void PERSON::EnterTarget(VpClump *id, VpClump *alt, VpClump *report)
{
    target.Id = id;
    target.AltId = alt;
    target.ReportClump = report;
    target.Hit = 0;
    // The target holds the address of this person's `shown`, so it must be taken off the sight
    // before the person goes; ReleaseActors does that.
    target.Value = &shown;
    if (!g_personTargets.Add(&target))
        Log("ERROR::%s:The gun sight's person list is full", GetType()->name);
    TakeBounds();
}

void PERSON::TakeBounds()
{
    // The box over the shown clump, in its own space.
    EmptyBox(boundsMin, boundsMax);
    AtomicBounds bounds = {boundsMin, boundsMax, 0};
    if (clump)
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    for (int k = 0; k < 3; ++k)
    {
        // Without any atomic the box shrinks to a point at the origin instead of keeping the
        // values EmptyBox gave it.
        if (!bounds.started)
            boundsMin[k] = boundsMax[k] = 0.0f;
        dims[k] = std::fabs(boundsMax[k] - boundsMin[k]);
    }
    // Agrees with TakeLook, which has already put the actor into the world; from here on the view
    // tests switch `shown`.
    created = shown = active = 1;
    Log("Prepping Object");
}

VpClump *PERSON::OpenMarker(const char *nameText, const char *markerPath, const char *what)
{
    if (!markerPath)
        return nullptr;
    std::snprintf(name, sizeof name, "%s", nameText ? nameText : "");
    std::snprintf(folder, sizeof folder, "%s", markerPath);
    VpClump *marker = LoadClump(markerPath, 1, 0);
    if (!marker)
        return nullptr;
    Log("Creating %s", what);
    char textures[kManagerFolder + 4];
    std::snprintf(textures, sizeof textures, "%s\\", g_manager ? g_manager->texturesFolder : "");
    VnImageSetPath(textures);
    return marker;
}

int32_t PERSON::StandAtMarker(VpClump *marker, const char *what)
{
    if (VnFrame *markerFrame = marker ? VpClumpGetFrame(marker) : nullptr)
    {
        const VnMatrix at = *VnFrameGetMatrix(markerFrame);
        // The feet go 1.0 below the marker's origin: a marker at height 3 puts the person at 2.
        const float position[3] = {at.pos.x, at.pos.y - 1.0f, at.pos.z};
        PlaceUpright(at, position);
    }
    if (marker)
        VpClumpDestroy(marker);
    // Taken after the placing, so that the spawn place is the upright one. Without a marker frame
    // the person stays where the clump stood.
    if (frame)
        spawnMatrix = matrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("%s Created", what);
    return 1;
}

void PERSON::PlaceUpright(const VnMatrix &from, const float position[3])
{
    if (!frame)
        return;
    // Only the heading of `from` is kept; tilt and scale are dropped. Heading 0 gives right (1, 0,
    // 0) and at (0, 0, 1); 90 degrees gives, very nearly, right (0, 0, -1) and at (1, 0, 0).
    const float h = GetHeadingDegrees(&from) * kHeadingToRadians;
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->right = {std::cos(h), 0.0f, -std::sin(h)};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {std::sin(h), 0.0f, std::cos(h)};
    m->pos = {position[0], position[1], position[2]};
    UpdateFrame(frame);
}

bool PERSON::FaceUpright(const float facing[3], const float position[3])
{
    const float l = std::sqrt(facing[0] * facing[0] + facing[2] * facing[2]);
    // Without a horizontal direction nothing is written, not even the position, so a caller has to
    // hand in a facing that has a length.
    if (!(l > 1e-6f) || !std::isfinite(l))
        return false;
    VnMatrix along;
    VnMatrixSetIdentity(&along);
    along.at = {facing[0] / l, 0.0f, facing[2] / l};
    PlaceUpright(along, position);
    return true;
}

bool PERSON::TouchesPlayer(const OBJECT *vehicle) const
{
    float theirs[6], ours[6];
    if (!frame || !PlayerBox(vehicle, theirs))
        return false;
    float line[2][3];
    for (int k = 0; k < 3; ++k)
    {
        // The box is the one TakeBounds measured, whichever actor is now on show. Its two opposite
        // corners pass through the frame's matrix as the ends of a line, the upper corner first.
        line[0][k] = boundsMax[k];
        line[1][k] = boundsMin[k];
    }
    TransformLine(line, VnFrameGetMatrix(frame));
    for (int k = 0; k < 3; ++k)
    {
        ours[k] = line[0][k];
        ours[k + 3] = line[1][k];
    }
    return BoxesOverlap(theirs, ours) != 0;
}

void PERSON::PlayVoice(int32_t isMale)
{
    if (CurrentModeView *view = CurrentView())
        view->PlayPedestrianVoice(frame, isMale);
}

void PERSON::CountHit(int32_t rewardHits) { CountWreck(rewardHits, 1); }

void PERSON::AddBlood(float life, VnFrame *at)
{
    // The effect gets the addresses of two members, with this person as its owner; ReleaseActors
    // names the same owner to have them forgotten.
    EffectAddBloodSource(at ? at : frame, life, &shown, &deathDone, this);
}

bool PERSON::WaitToComeBack(float dt)
{
    if (!(respawnTimer > 0.0f))
        return false;
    respawnTimer -= dt;
    // Ends at exactly 0, because the view tests compare the timer with 0. The frame that gets
    // there still answers true, so the person's other steps resume one frame later.
    if (respawnTimer < 0.0f)
        respawnTimer = 0.0f;
    return true;
}

void PERSON::Fall(int32_t rewardHits)
{
    // A second blow during the fall neither restarts the animation nor counts toward the reward
    // again.
    const bool dying = damaged && currentActor == deathActor;
    damaged = 1;
    if (dying)
        return;
    ShowActor(deathActor);
    if (deathActor)
        deathActor->PlayOnce();
    CountHit(rewardHits);
}

void PERSON::TakeShot(int32_t isMale)
{
    // target.Hit stays set after the shot; hitReported, cleared only by ComeBack, is what makes
    // one hit count once.
    if (!target.Hit || hitReported)
        return;
    Fall(1);
    hitReported = 1;
    PlayVoice(isMale);
}

void PERSON::Die(float dt, int32_t isMale, float bloodLife, VnFrame *bloodAt, bool lies)
{
    if (!damaged)
        return;
    // Reached by a person who was run over: Fall leaves hitReported at 0, so the voice and the
    // blood are started here, once. A shot person already had the voice in TakeShot.
    if (!hitReported && !target.Hit)
    {
        hitReported = 1;
        PlayVoice(isMale);
        AddBlood(bloodLife, bloodAt);
    }
    if (AtEnd(deathActor))
        deathDone = 1;
    else
        deathActor->Update(dt * kPersonDeathSpeed);
    // Asked again because the Update above may just have reached the end. `damaged` gives way to
    // `wrecked`, which stops further calls of Die and starts the rest.
    if (lies && AtEnd(deathActor))
    {
        damaged = 0;
        wrecked = 1;
        respawnTimer = kPersonRespawnSeconds;
    }
}

void PERSON::ComeBack()
{
    damaged = wrecked = 0;
    respawnTimer = 0.0f;
    // Both must go together: with hitReported cleared and target.Hit still set, the next TakeShot
    // would knock the person down again.
    deathDone = hitReported = 0;
    target.Hit = 0;
    if (currentActor)
        currentActor->ClearQueuedAnim();
    if (deathActor)
    {
        deathActor->RestartAnim();
        // Played once again from its start: the next death runs its length.
        deathActor->PlayOnce();
    }
    // ShowActor carries the matrix over from the actor shown so far, so the person stands up where
    // the fallen one lay.
    ShowActor(idleActor);
}

void PERSON::ShowCurrent(bool on)
{
    if (!currentActor || !currentActor->clump)
        return;
    // The clump itself is asked whether it is in a world, so repeated calls with the same value do
    // nothing.
    const bool inWorld = VpClumpGetWorld(currentActor->clump) != nullptr;
    if (on != inWorld)
        PutInWorld(currentActor, on);
}

void PERSON::ShowActor(ACTOR *actor)
{
    // A repeated call is free, which lets Move name its actor every frame; if an actor was never
    // built, the present one stays on show.
    if (!actor || actor == currentActor)
        return;
    if (!actor->clump)
    {
        Log("%s: an actor without a clump is not shown", GetType()->name);
        return;
    }
    VnFrame *old = frame;
    PutInWorld(currentActor, false);
    currentActor = actor;
    PutInWorld(actor, true);
    clump = actor->clump;
    frame = VpClumpGetFrame(clump);
    // Each actor's clump has its own frame; without this copy the new actor would appear wherever
    // its frame was last left.
    if (old && frame && old != frame)
    {
        *VnFrameGetMatrix(frame) = *VnFrameGetMatrix(old);
        UpdateFrame(frame);
    }
}

void PERSON::ReleaseActors(ACTOR **const *actors, int32_t count)
{
    // Nothing may keep pointing into the clumps that go: the blood on the
    // frames, the target naming them.
    HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(this));
    CamFunctions::RemoveTarget(&target);
    clump = nullptr;
    frame = nullptr;
    currentActor = nullptr;
    // `actors` holds the addresses of the owner's pointers, so they can be nulled here and a
    // second release does nothing. Actors that were never built are null, which delete accepts.
    for (int32_t i = 0; i < count; ++i)
    {
        delete *actors[i];
        *actors[i] = nullptr;
    }
}

namespace
{
VpWorld *GroundWorld(SCENE *scene)
{
    if (!scene)
        return nullptr;
    // The trap world, where the scene has one, stands in for the ordinary world in ground tests;
    // wall tests use the world they are given.
    return scene->trapWorld ? scene->trapWorld : scene->world;
}
} // namespace

float PersonGroundHeight(SCENE *scene, const float p[3], float above, float below, float best)
{
    VpWorld *world = GroundWorld(scene);
    // With p at height 2, above 0.2 and below 7.8, the line runs from 2.2 down to -5.8. Starting a
    // little above the feet still finds ground that has risen slightly.
    const float low = p[1] - below;
    if (!world)
        return low;
    NearestTriangle nearest = {best, {}, {}};
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = {p[0], p[1] + above, p[2]};
    is.shape.line.end = {p[0], low, p[2]};
    VpCollisionWorldForAllIntersections(world, &is, ClosestTriangleCallback, &nearest);
    // A distance still at `best` means that no triangle was met; the height is then the lower end
    // of the line.
    return nearest.distance < best ? nearest.point[1] : low;
}

bool PersonLineBlocked(VpWorld *world, const float from[3], const float to[3])
{
    if (!world)
        return false;
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A step of no length, or one with a NaN in it, cannot be blocked.
    if (!(length2 > 0.0f))
        return false;
    NearestTriangle nearest = {length2, {}, {}};
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = {from[0], from[1], from[2]};
    is.shape.line.end = {to[0], to[1], to[2]};
    VpCollisionWorldForAllIntersections(world, &is, ClosestTriangleCallback, &nearest);
    // The search starts from the squared length of the step, so only a triangle that brought the
    // distance below it counts as a wall.
    return nearest.distance < length2;
}

int32_t ForEachPersonFile(const char *folder, const char *filePattern, const char *loader,
                          void (*each)(const char *path, void *user), void *user)
{
    char pattern[kObjectNameSize];
    // snprintf returns the length it needed, so a result of at least the buffer's size means the
    // pattern was cut short.
    if (std::snprintf(pattern, sizeof pattern, "%s%s", folder ? folder : "", filePattern) >= int(sizeof pattern))
    {
        Log("%s: folder too long", loader ? loader : "people");
        return 0;
    }
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        if (loader)
            Log("%s:Could not find any Models at %s", loader, pattern);
        return 0;
    }
    do
    {
        char path[kObjectNameSize];
        // A name that leaves the folder or makes the path too long is skipped; `continue` goes to
        // the loop's condition, so the next file is still fetched.
        if (!NameStaysInFolder(found.cFileName) ||
            std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", found.cFileName) >= int(sizeof path))
            continue;
        // `path` lives only for this round of the loop, so the callee has to copy what it wants to
        // keep.
        each(path, user);
    } while (FindNextFile(search, &found));
    FindClose(search);
    // Tells that the pattern matched something, not that `each` made anything of it.
    return 1;
}
