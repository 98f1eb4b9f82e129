/*
 * Runs balconies that stand whole, fall once they have taken enough hits and stay as a wreck. Each
 * owns a start and an end clump, while the falling actor is shared by its kind through `g_fall`,
 * whose owner is the balcony that started it last; `clump` and `frame` point at whichever of the
 * three is current. Update hides and shows by view, turns contact with the player's vehicle into
 * OnHit, and follows the fall until ShowWreck. CreateBalconies must make the actors before the
 * balconies that borrow them, and DestroyBalconyActors cuts those links before freeing the actors.
 */
#include "objects/props/Balcony.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/people/Person.h"
#include "objects/triggers/TriggerBase.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wreck.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_balconyType("BALCONY", nullptr, OBJECT::GetStaticType());

// The debris particle kind.
constexpr int32_t kDebrisKind = 35;

// The shared fall actor of each kind, and the balcony that last started it.
struct FallSlot
{
    ACTOR *actor;
    BALCONY *owner;
};
// Indexed by set first and side second, like `kStems`, although the functions take the side first.
FallSlot g_fall[kBalconySets][kBalconySides] = {};

const char *const kStems[kBalconySets][kBalconySides] = {{"LBalcA", "CBalcA", "RBalcA"},
                                                         {"LBalcB", "CBalcB", "RBalcB"}};

bool ValidKind(int32_t side, int32_t set)
{
    return side >= 0 && side < kBalconySides && set >= 0 && set < kBalconySets;
}

// "<Models>\Balcony\".
void ModelFolder(char *out, size_t size)
{
    std::snprintf(out, size, "%s\\Balcony\\", g_manager ? g_manager->modelsFolder : "");
}

// The balcony's own copy of a cached model of the folder; null when missing.
VpClump *CopyOf(const char *stem, const char *suffix)
{
    char folder[kManagerFolder + 16], name[64];
    ModelFolder(folder, sizeof folder);
    std::snprintf(name, sizeof name, "%s%s", stem, suffix);
    CachedModel *cached = GetCachedModelInFolder(name, folder);
    // Cloned so that a balcony can move and destroy its copy while the cached clump stays for the
    // next one.
    return cached && cached->clump ? VpClumpClone(cached->clump) : nullptr;
}

// The pointer is taken by reference and cleared, so a second call on the same field does nothing;
// the clump leaves its world before it is destroyed.
void DestroyClump(VpClump *&clump)
{
    if (!clump)
        return;
    if (VpWorld *w = VpClumpGetWorld(clump))
        VpWorldRemoveClump(w, clump);
    VpClumpDestroy(clump);
    clump = nullptr;
}

void UpdateFrame(VnFrame *frame)
{
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
}

// Four rows of four: the position lands in out[12] to out[14] and the last column reads 0, 0, 0,
// 1.
void PackMatrix(const VnMatrix &m, float out[16])
{
    const VnV3d rows[4] = {m.right, m.up, m.at, m.pos};
    for (int r = 0; r < 4; ++r)
    {
        out[r * 4 + 0] = rows[r].x;
        out[r * 4 + 1] = rows[r].y;
        out[r * 4 + 2] = rows[r].z;
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// A kind's fall actor: its model and its animation of the folder; the
// failures logged, the actor kept (without a clump it shows nothing).
void MakeFallActor(SCENE *scene, int32_t side, int32_t set)
{
    FallSlot &slot = g_fall[set][side];
    // Made once per level: the balconies already made point at it.
    if (slot.actor)
        return;
    // The slot is filled before the loading, so a failed load is not tried again for this kind. An
    // actor without a clump makes OnHit go straight to the wreck; one without an animation counts
    // as at its end, so Update ends the fall at its next call.
    slot = {new ACTOR(scene), nullptr};
    const char *stem = kStems[set][side];
    char folder[kManagerFolder + 16], file[64];
    ModelFolder(folder, sizeof folder);
    std::snprintf(file, sizeof file, "%s.dff", stem);
    if (!slot.actor->Create(folder, file, 0) || !slot.actor->clump)
    {
        Log("Could not Create Actor %s", stem);
        return;
    }
    std::snprintf(file, sizeof file, "%s.anm", stem);
    if (!slot.actor->LoadAnim(file))
        Log("Could not add idle %s", stem);
}
} // namespace

const char *BalconyStem(int32_t side, int32_t set) { return ValidKind(side, set) ? kStems[set][side] : nullptr; }

ACTOR *BalconyFallActor(int32_t side, int32_t set) { return ValidKind(side, set) ? g_fall[set][side].actor : nullptr; }
BALCONY *BalconyFallOwner(int32_t side, int32_t set)
{
    return ValidKind(side, set) ? g_fall[set][side].owner : nullptr;
}

// Adds steps along the marker's own axes to its position, giving two opposite corners. With an
// unturned marker at the origin, side 2 gives (0.75, -3.75, 1.0) and (1.5, 2.0, 1.5); turned half
// round about the vertical, it gives (-0.75, -3.75, -1.0) and (-1.5, 2.0, -1.5), so `lo` may
// exceed `hi`.
void BalconyHitBox(int32_t side, const VnMatrix &place, float lo[3], float hi[3])
{
    // Across the front (R), from the marker's height 3.75 down to 2 up (U),
    // 1.0 to 1.5 out into the street (F). The left box's corners are not
    // ordered per axis; the box test takes either order.
    static const float across[kBalconySides][2] = {{-0.75f, -1.5f}, {-0.25f, 0.25f}, {0.75f, 1.5f}};
    const float *a = across[side >= 0 && side < kBalconySides ? side : 0];
    const float steps[2][3] = {{a[0], -3.75f, 1.0f}, {a[1], 2.0f, 1.5f}};
    const VnV3d p = place.pos, r = place.right, u = place.up, f = place.at;
    float *corners[2] = {lo, hi};
    for (int c = 0; c < 2; ++c)
    {
        const float *s = steps[c];
        corners[c][0] = p.x + s[0] * r.x + s[1] * u.x + s[2] * f.x;
        corners[c][1] = p.y + s[0] * r.y + s[1] * u.y + s[2] * f.y;
        corners[c][2] = p.z + s[0] * r.z + s[1] * u.z + s[2] * f.z;
    }
}

// Keeps only the marker's heading and position and drops its tilt. A heading of 30 becomes a turn
// of 210 about the vertical; the -90 tilt is combined in front of it and so acts about the model's
// own x axis.
void BalconyFallMatrix(const VnMatrix &place, VnMatrix *out)
{
    const float h = GetHeadingDegrees(&place);
    const VnV3d yAxis = {0.0f, 1.0f, 0.0f}, xAxis = {1.0f, 0.0f, 0.0f};
    VnMatrixSetIdentity(out);
    VnMatrixRotate(out, &yAxis, h + 180.0f, vnCOMBINEREPLACE);
    VnMatrixRotate(out, &xAxis, -90.0f, vnCOMBINEPRECONCAT);
    out->pos = place.pos;
    VnMatrixUpdate(out);
}

BALCONY::BALCONY(SCENE *owner) : OBJECT(owner)
{
    mass = kBalconyMass;
    VnMatrixSetIdentity(&fallMatrix);
    VnMatrixSetIdentity(&spawnMatrix);
}

BALCONY::~BALCONY()
{
    ReleaseClumps();
    visible = shown = created = 0;
    Log("Destroyed Balcony %i", arrayIndex);
}

TypeInfo *BALCONY::GetStaticType() { return &g_balconyType; }
TypeInfo *BALCONY::GetType() const { return &g_balconyType; }

void BALCONY::ReleaseClumps()
{
    // Nothing may point into the copies that go.
    HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(this));
    // Without this a slot would keep pointing at a balcony that is gone. The shared actor itself
    // stays for the others of the kind.
    for (auto &slot : g_fall)
        for (FallSlot &s : slot)
            if (s.owner == this)
                s.owner = nullptr;
    // The current clump is one of the copies or the shared actor's: never
    // destroyed as the object's own.
    clump = nullptr;
    frame = nullptr;
    DestroyClump(startClump);
    DestroyClump(endClump);
    falling = 0;
}

int32_t BALCONY::Destroy()
{
    ReleaseClumps();
    shown = visible = active = 0;
    return 1;
}

int32_t BALCONY::Create(const char *markerPath, int32_t whichSide, int32_t whichSet)
{
    side = whichSide;
    set = whichSet;
    VpClump *marker = markerPath ? LoadClump(markerPath, 1, 0) : nullptr;
    if (!marker)
    {
        LogError("Failed to Load pClump %s", markerPath ? markerPath : "(none)");
        return 0;
    }
    // The marker serves only for its matrix; without a frame `spawnMatrix` keeps the identity from
    // the constructor.
    if (VnFrame *markerFrame = VpClumpGetFrame(marker))
        spawnMatrix = *VnFrameGetMatrix(markerFrame);
    VpClumpDestroy(marker);
    BalconyFallMatrix(spawnMatrix, &fallMatrix);
    BalconyHitBox(side, spawnMatrix, boundsMin, boundsMax);
    if (const char *stem = BalconyStem(side, set))
    {
        startClump = CopyOf(stem, "Start");
        endClump = CopyOf(stem, "End");
        // Borrowed, not owned, and read just once: the kind's actor must exist by now, or this
        // balcony will skip the fall when it breaks.
        fallActor = g_fall[set][side].actor;
    }
    const VnV3d p = spawnMatrix.pos;
    LogVector("Point Start ", p.x, p.y, p.z, 2);
    LogVector("Inf ", boundsMin[0], boundsMin[1], boundsMin[2], 2);
    LogVector("Sup ", boundsMax[0], boundsMax[1], boundsMax[2], 2);
    if (!startClump || !endClump || !scene || !scene->world)
    {
        // The copy that was made goes too.
        DestroyClump(startClump);
        DestroyClump(endClump);
        fallActor = nullptr;
        return 0;
    }
    clump = startClump;
    std::snprintf(name, sizeof name, "%s", markerPath);
    std::snprintf(folder, sizeof folder, "%s", markerPath);
    // Only the start copy enters the world now; ShowWreck adds the end copy later.
    VpWorldAddClump(scene->world, startClump);
    frame = VpClumpGetFrame(startClump);
    *VnFrameGetMatrix(frame) = spawnMatrix;
    UpdateFrame(frame);
    created = visible = shown = active = 1;
    touching = 0;
    CreateAtomicEffects(nullptr);
    lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
    scene->PreInstanceClump(startClump);
    scene->PreInstanceClump(endClump);
    Log("Created Staged Object %i %s", arrayIndex, name);
    return 1;
}

void BALCONY::ShowWreck()
{
    falling = 0;
    clump = endClump;
    frame = endClump ? VpClumpGetFrame(endClump) : nullptr;
    if (!frame)
        return;
    if (!VpClumpGetWorld(endClump) && scene && scene->world)
        VpWorldAddClump(scene->world, endClump);
    *VnFrameGetMatrix(frame) = spawnMatrix;
    UpdateFrame(frame);
    // The wreck is now in the world, so the flag must agree; if it is out of view, the next Update
    // takes it out again.
    shown = 1;
}

void BALCONY::OnHit(float amount, OBJECT *)
{
    // The fraction is dropped at each hit: 40 and 30.7 give 70, and a positive amount below 1 adds
    // nothing.
    hitCount = int32_t(std::trunc(float(hitCount) + amount));
    if (hitCount < 100)
        return;
    CountWreck(0, 1);
    wrecked = 1;
    hitCount = 100;
    if (startClump)
        if (VpWorld *w = VpClumpGetWorld(startClump))
            VpWorldRemoveClump(w, startClump);
    if (!fallActor || !fallActor->clump)
    {
        // A kind whose fall could not be made goes straight to its wreck.
        ShowWreck();
        return;
    }
    // Takes the actor even from a balcony of the kind that is still falling; that one sees the
    // changed owner in its next Update and shows its wreck.
    g_fall[set][side].owner = this;
    falling = 1;
    clump = fallActor->clump;
    frame = VpClumpGetFrame(clump);
    fallActor->PlayAnim(0);
    // The shared actor may still stand at the end of an earlier fall, which AtEnd would take for
    // the end of this one.
    fallActor->RestartAnim();
    fallActor->PlayOnce();
    PERSON::PutInWorld(fallActor, true);
    float m[16];
    PackMatrix(fallMatrix, m);
    fallActor->SetMatrix(m);
    EffectParticleEmit11(clump, kDebrisKind);
    CurrentModeView *view = CurrentView();
    Sound *crash = view ? view->BalconySound() : nullptr;
    if (crash && g_soundSystem)
        g_soundSystem->PlayAt(crash, frame);
}

void BALCONY::PutClump(bool in)
{
    if (!clump)
        return;
    if (fallActor && clump == fallActor->clump)
    {
        // Out of the world only: the fall goes on unseen.
        if (in)
            fallActor->AddToWorld();
        else
            fallActor->RemoveFromWorld();
        return;
    }
    VpWorld *w = VpClumpGetWorld(clump);
    if (in && !w && scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    else if (!in && w)
        VpWorldRemoveClump(w, clump);
}

int32_t BALCONY::Update(float dt)
{
    if (!frame)
        return 1;
    // Another balcony of the kind has taken the fall actor: this one goes
    // to its wreck before it could touch the actor's world.
    if (wrecked && falling && g_fall[set][side].owner != this)
    {
        ShowWreck();
        return 1;
    }
    const bool inView = IsInView() != 0;
    if (shown && !inView)
    {
        shown = 0;
        PutClump(false);
    }
    else if (!shown && inView)
    {
        shown = 1;
        PutClump(true);
    }
    if (wrecked)
    {
        if (!falling)
            return 1;
        // The end is tested before this frame's advance, so the last pose remains for one frame
        // before the wreck replaces it.
        if (PERSON::AtEnd(fallActor))
        {
            PERSON::PutInWorld(fallActor, false);
            ShowWreck();
        }
        if (fallActor)
            fallActor->Update(dt * kBalconyFallSpeed);
        return 1;
    }
    // A balcony out of view is not tested against the vehicle, and `touching` keeps its last
    // value.
    if (!shown)
        return 1;
    CurrentModeView *view = CurrentView();
    OBJECT *vehicle = view ? view->PlayerVehicle() : nullptr;
    float theirs[6];
    if (!vehicle || !PlayerBox(vehicle, theirs))
        return 1;
    const float ours[6] = {boundsMin[0], boundsMin[1], boundsMin[2], boundsMax[0], boundsMax[1], boundsMax[2]};
    if (BoxesOverlap(theirs, ours))
    {
        // One contact counts once, however long it lasts; the boxes must part before the next hit.
        if (!touching)
            OnHit(kBalconyTouch, nullptr);
        touching = 1;
    }
    else
        touching = 0;
    return 1;
}

// ---- The loader ----------------------------------------------------------------------

namespace
{
struct Pattern
{
    const char *folder; // "Balcony" or "Balcony2"
    int32_t side, set;
};

// One balcony per file of the pattern; false when it has none.
bool LoadPattern(SCENE *scene, const char *objectsFolder, const Pattern &p)
{
    char pattern[kObjectNameSize];
    const char *stem = kStems[p.set][p.side];
    if (std::snprintf(pattern, sizeof pattern, "%s%s\\%s*.dff", objectsFolder, p.folder, stem) >=
        int(sizeof pattern))
        return false;
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        Log("CreateCameraBoxes:Could not find any Models at %s", pattern);
        return false;
    }
    do
    {
        char path[kObjectNameSize];
        // In a do-while loop `continue` goes to the condition, so a skipped name still moves on to
        // the next file.
        if (!NameStaysInFolder(found.cFileName) ||
            std::snprintf(path, sizeof path, "%s%s\\%s", objectsFolder, p.folder, found.cFileName) >=
                int(sizeof path))
            continue;
        auto *balcony = new BALCONY(scene);
        if (balcony->Create(path, p.side, p.set))
            balcony->typeCode = kObjectBalcony;
        else
        {
            delete balcony;
            Log("Failed to create point %s", path);
        }
    } while (FindNextFile(search, &found));
    FindClose(search);
    // True means that the pattern matched a file, even if no balcony could be made from it.
    return true;
}
} // namespace

int32_t CreateBalconies(SCENE *scene, const char *objectsFolder)
{
    Log("Loading Balcony");
    if (!scene || !objectsFolder)
        return 1;
    static const Pattern kPatterns[] = {
        {"Balcony", kBalconyRight, kBalconyDesignA},  {"Balcony", kBalconyLeft, kBalconyDesignA},
        {"Balcony", kBalconyCentre, kBalconyDesignA}, {"Balcony", kBalconyRight, kBalconyDesignB},
        {"Balcony", kBalconyLeft, kBalconyDesignB},   {"Balcony", kBalconyCentre, kBalconyDesignB},
        {"Balcony2", kBalconyRight, kBalconyDesignA}, {"Balcony2", kBalconyLeft, kBalconyDesignA},
        {"Balcony2", kBalconyCentre, kBalconyDesignA}, {"Balcony2", kBalconyRight, kBalconyDesignB},
        {"Balcony2", kBalconyLeft, kBalconyDesignB},  {"Balcony2", kBalconyCentre, kBalconyDesignB},
    };
    // The actors in their making order: left, right, centre.
    static const int32_t kActorOrder[kBalconySides] = {kBalconyLeft, kBalconyRight, kBalconyCentre};
    for (size_t i = 0; i < sizeof kPatterns / sizeof kPatterns[0]; ++i)
    {
        // Entries 0 to 2 are design A and 3 to 5 design B, so each design's actors are made just
        // before its first balconies; the six Balcony2 entries reuse them. If one of the first
        // three patterns finds nothing, loading ends before design B's actors are made.
        if (i == 0 || i == 3)
            for (int32_t side : kActorOrder)
                MakeFallActor(scene, side, kPatterns[i].set);
        // The first pattern without a file ends the loading.
        if (!LoadPattern(scene, objectsFolder, kPatterns[i]))
            return 1;
    }
    return 1;
}

void DestroyBalconyActors()
{
    // A balcony still showing its kind's actor lets go of it first.
    for (int32_t i = 0; i < AllObjects().count; ++i)
    {
        OBJECT *o = AllObjects().data[i];
        if (!o || !o->IsA(BALCONY::GetStaticType()))
            continue;
        auto *b = static_cast<BALCONY *>(o);
        // Only a balcony whose current clump is the actor's loses its clump and frame; those
        // standing or wrecked keep their own copy.
        if (b->fallActor && b->clump == b->fallActor->clump)
        {
            b->clump = nullptr;
            b->frame = nullptr;
            b->falling = 0;
        }
        // Cleared for every balcony, so a later hit goes straight to the wreck.
        b->fallActor = nullptr;
    }
    for (auto &slot : g_fall)
        for (FallSlot &s : slot)
        {
            delete s.actor;
            // An empty slot lets MakeFallActor build the actor anew for the next level.
            s = {nullptr, nullptr};
        }
}
