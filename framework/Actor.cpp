/*
 * Gives a clump animation, visibility and a place in the world, and offers free functions that
 * drive a bare hierarchy the same way. A Create call stores the folder, obtains the clump and runs
 * Prepare; only then can animations be read from that folder and played by index. Update advances
 * the hierarchy's interpolator, whose loop callback merely raises flags through OnWrap, and Update
 * acts on them once the time step is done. Two flags steer the cleanup in Destroy: clumpNotOwned
 * protects a borrowed clump, and animsShared protects borrowed animations.
 */
#include "framework/Actor.h"

#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr const char *kDefaultFile = "actor.dff";
constexpr float kAppearSeconds = 1.0f;
constexpr float kHitSeconds = 1.0f;
constexpr VnInt32 kHierarchyUpdatesFrames =
    vpHANIMHIERARCHYUPDATEMODELLINGMATRICES | vpHANIMHIERARCHYUPDATELTMS;

// Searches depth first and keeps the first hierarchy met. A null return stops the walk over the
// siblings, and the result is handed up the same way, so each outer level stops too. The caller
// must start with a null pointer, or the search ends before it looks.
VnFrame *FindHierarchy(VnFrame *frame, void *data)
{
    VpHAnimHierarchy **found = static_cast<VpHAnimHierarchy **>(data);
    if (*found)
        return nullptr;
    if ((*found = VpHAnimFrameGetHierarchy(frame)) != nullptr)
        return nullptr;
    VnFrameForAllChildren(frame, FindHierarchy, data);
    return *found ? nullptr : frame;
}

// Atomics without skin data pass through untouched, so a clump may mix skinned and rigid parts.
VpAtomic *BindSkin(VpAtomic *atomic, void *data)
{
    if (VpAtomicGetGeometry(atomic) && VpSkinGeometryGetSkin(VpAtomicGetGeometry(atomic)))
        VpSkinAtomicSetHAnimHierarchy(atomic, static_cast<VpHAnimHierarchy *>(data));
    return atomic;
}

// Showing sets both the render and the collision test bits; hiding clears only the render bit and
// leaves the other as it was.
VpAtomic *SetRender(VpAtomic *atomic, void *data)
{
    const bool on = *static_cast<const int32_t *>(data) != 0;
    VnUInt8 flags = VpAtomicGetFlags(atomic);
    flags = on ? VnUInt8(flags | vpATOMICRENDER | vpATOMICCOLLISIONTEST) : VnUInt8(flags & ~vpATOMICRENDER);
    VpAtomicSetFlags(atomic, flags);
    return atomic;
}

VtAnimInterpolator *SetDoneFlag(VtAnimInterpolator *interp, void *data)
{
    *static_cast<int32_t *>(data) = 1;
    return interp;
}

VtAnimInterpolator *ActorWrap(VtAnimInterpolator *interp, void *data)
{
    static_cast<ACTOR *>(data)->OnWrap();
    return interp;
}

void UpdateMatrices(VpHAnimHierarchy *h)
{
    VpHAnimHierarchyAttach(h);
    VpHAnimHierarchyUpdateMatrices(h);
}
} // namespace

// Looks at the root frame before its children. The result is null without a clump, a frame or a
// hierarchy, and the playing methods then refuse to run.
VpHAnimHierarchy *SetupClumpHierarchy(VpClump *clump)
{
    VnFrame *root = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!root)
        return nullptr;
    VpHAnimHierarchy *h = VpHAnimFrameGetHierarchy(root);
    if (!h)
        VnFrameForAllChildren(root, FindHierarchy, &h);
    if (!h)
        return nullptr;
    VpClumpForAllAtomics(clump, BindSkin, h);
    h->flags |= kHierarchyUpdatesFrames;
    return h;
}

// The flag's address stays with the interpolator, so it must live until another start replaces it.
// It is not cleared here: while it is nonzero, AdvanceHierarchyAnim leaves the time alone.
int32_t StartHierarchyAnim(VpHAnimHierarchy *hierarchy, VtAnimAnimation *animation, int32_t *doneFlag)
{
    if (!hierarchy || !hierarchy->interpolator || !animation)
        return 0;
    if (!VtAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, animation))
        return 0;
    // Without a flag no callback of an earlier start stays behind.
    VtAnimInterpolatorSetAnimLoopCallBack(hierarchy->interpolator, doneFlag ? SetDoneFlag : nullptr, doneFlag);
    UpdateMatrices(hierarchy);
    return 1;
}

int32_t AdvanceHierarchyAnim(VpHAnimHierarchy *hierarchy, float dt, float speed, int32_t *doneFlag)
{
    if (!hierarchy || !hierarchy->interpolator)
        return 0;
    if (doneFlag && *doneFlag)
        return 1;
    VtAnimInterpolator *interp = hierarchy->interpolator;
    const float x = dt * speed;
    // The subtracting call takes a positive amount, hence the sign change: dt 0.1 at speed -2
    // steps back by 0.2.
    if (x < 0.0f)
        VtAnimInterpolatorSubAnimTime(interp, -x);
    else if (!interp->nextFrame && interp->currentAnim)
    {
        // Setting the animation again starts it over, so the time is taken first and put back with
        // the step added: 2.0 and a step of 0.5 resume at 2.5.
        const float t = interp->currentTime + x;
        VtAnimInterpolatorSetCurrentAnim(interp, interp->currentAnim);
        VtAnimInterpolatorSetCurrentTime(interp, t);
    }
    else
        VtAnimInterpolatorAddAnimTime(interp, x);
    // The callback may have raised the flag during the step just made. The matrices are then left
    // alone, so the pose from before the wrap stays on show.
    if (!(doneFlag && *doneFlag))
        UpdateMatrices(hierarchy);
    return 1;
}

ACTOR::ACTOR(SCENE *scene) : owner(scene), anims(kPtrArrayGrowShift) {}

ACTOR::~ACTOR()
{
    if (clump)
        Destroy();
    // The target lists must not keep a record that is going.
    CamFunctions::RemoveTarget(&target);
    anims.RemoveAll();
}

// Folder and file are later joined with nothing between them, so the folder must bring its own
// separator. snprintf returns the length it wanted, so a result as large as the buffer means the
// name was cut. On failure both names are emptied, leaving no half-set path.
int32_t ACTOR::SetNames(const char *dir, const char *file)
{
    const char *name = file ? file : kDefaultFile;
    if (!NameStaysInFolder(name))
    {
        folder[0] = fileName[0] = '\0';
        LogError("ACTOR: the actor's file %s is not a plain name", name);
        return 0;
    }
    if (!dir || std::snprintf(folder, sizeof folder, "%s", dir) >= int(sizeof folder) ||
        std::snprintf(fileName, sizeof fileName, "%s", name) >= int(sizeof fileName))
    {
        folder[0] = fileName[0] = '\0';
        LogError("ACTOR: the actor's folder or file name is too long");
        return 0;
    }
    return 1;
}

// Needs the clump, the ownership flag and the folder already set. The target record points into
// this actor, at its hit flag and folder text, so those addresses must hold for as long as a
// target list keeps it.
void ACTOR::Prepare(int32_t withoutHierarchy)
{
    visible = inWorld = animating = idlePlaying = appearing = 0;
    appearTime = 0.0f;
    manualStart = appearDone = 0;
    hit = hitRunning = deathPending = deathBySwap = 0;
    hitTime = 0.0f;
    noHierarchy = withoutHierarchy;
    hierarchy = noHierarchy ? nullptr : SetupClumpHierarchy(clump);
    target = GunTarget();
    target.Id = clump;
    target.HitFlag = &hit;
    target.Value = this;
    target.Name = folder;
    Hide();
    RemoveFromWorld();
    SetAnimating(0);
    loop = playOnce = holdLast = holdFirst = switchPending = reverse = 0;
    currentIndex = queuedIndex = kActorNone;
    currentAnim = nullptr;
}

int32_t ACTOR::Create(const char *dir, const char *file, int32_t withoutHierarchy)
{
    // The old clump goes before the new names are checked, so a failed call leaves the actor empty
    // rather than unchanged.
    if (clump)
        Destroy();
    if (!SetNames(dir, file))
        return 0;
    char path[2 * kActorPathSize];
    std::snprintf(path, sizeof path, "%s%s", folder, fileName);
    Log("Loading Actor %s", path);
    clump = LoadClumpFile(path);
    if (!clump)
        return 0;
    clumpNotOwned = 0;
    Prepare(withoutHierarchy);
    return 1;
}

// A null clump is refused before anything is destroyed, so the actor keeps what it had. No file is
// read; the default name only fills the field.
int32_t ACTOR::CreateFromClump(const char *dir, VpClump *given)
{
    if (!given)
        return 0;
    if (clump)
        Destroy();
    if (!SetNames(dir, nullptr))
        return 0;
    clump = given;
    clumpNotOwned = 1; // set first: the clump stays in its owner's world
    Prepare(0);
    return 1;
}

int32_t ACTOR::CreateFromClone(const char *dir, VpClump *source)
{
    if (!source)
        return 0;
    if (clump)
        Destroy();
    if (!SetNames(dir, nullptr))
        return 0;
    clump = VpClumpClone(source);
    if (!clump)
        return 0;
    // The copy belongs to the actor and is destroyed with it, whereas the source stays with its
    // owner.
    clumpNotOwned = 0;
    Prepare(0);
    if (owner)
        owner->PreInstanceClump(clump);
    return 1;
}

int32_t ACTOR::Destroy()
{
    if (!clump)
        return 1;
    VtAnimInterpolator *interp = hierarchy ? hierarchy->interpolator : nullptr;
    // The interpolator may outlive the actor (a clump of somebody else's):
    // it must not call back into it, nor play an animation freed here.
    if (interp && interp->animLoopCallBackData == this)
        VtAnimInterpolatorSetAnimLoopCallBack(interp, nullptr, nullptr);
    if (!animsShared)
    {
        // Needed only for a borrowed clump, as an owned one is destroyed below. The lookup has to
        // come before the list is emptied, and an animation the actor did not bring is left
        // playing.
        if (interp && clumpNotOwned && interp->currentAnim &&
            (interp->currentAnim == idleAnim || anims.Find(interp->currentAnim, 0) >= 0))
        {
            interp->currentAnim = nullptr;
            interp->nextFrame = nullptr;
        }
        if (idleAnim)
            VtAnimAnimationDestroy(idleAnim);
        while (anims.count > 0)
            if (VtAnimAnimation *a = anims.Extract(anims.count - 1))
                VtAnimAnimationDestroy(a);
    }
    anims.RemoveAll();
    idleAnim = nullptr;
    currentAnim = nullptr;
    if (!clumpNotOwned)
    {
        // The clump leaves its world before it is destroyed, so the world keeps no pointer to
        // freed memory.
        if (VpWorld *w = VpClumpGetWorld(clump))
            VpWorldRemoveClump(w, clump);
        VpClumpDestroy(clump);
    }
    clump = nullptr;
    hierarchy = nullptr;
    target = GunTarget();
    inWorld = animating = visible = idlePlaying = 0;
    return 1;
}

// The output is nulled first, so a failed read never leaves an old pointer behind. On success the
// caller owns the animation.
int32_t ACTOR::ReadAnim(const char *file, VtAnimAnimation **out)
{
    *out = nullptr;
    if (noHierarchy || !file)
        return 0;
    // A name from data stays in the actor's folder.
    if (!NameStaysInFolder(file))
    {
        Log("Could not load Anim %s: not a plain name", file);
        return 0;
    }
    char path[2 * kActorPathSize + 8];
    if (std::snprintf(path, sizeof path, "%s%s", folder, file) >= int(sizeof path) ||
        !(*out = VtAnimAnimationRead(path)))
    {
        Log("Could not load Anim %s", path);
        return 0;
    }
    return 1;
}

int32_t ACTOR::LoadAnim(const char *file)
{
    VtAnimAnimation *a = nullptr;
    if (!ReadAnim(file, &a))
        return 0;
    // Nobody else holds the animation yet, so it is freed here when the list cannot take it.
    if (!anims.Add(a))
    {
        VtAnimAnimationDestroy(a);
        return 0;
    }
    return 1;
}

int32_t ACTOR::AddAnim(VtAnimAnimation *animation)
{
    if (!animation || !anims.Add(animation))
        return 0;
    // The flag covers the whole actor, not this one entry: from now on Destroy frees neither the
    // list's animations nor the idle one.
    animsShared = 1;
    return 1;
}

int32_t ACTOR::LoadIdleAnim(const char *file)
{
    // The new animation is read before the old one is released, so a failed read keeps the current
    // idle animation.
    VtAnimAnimation *a = nullptr;
    if (!ReadAnim(file, &a))
        return 0;
    if (idleAnim && !animsShared)
        VtAnimAnimationDestroy(idleAnim);
    idleAnim = a;
    return 1;
}

void ACTOR::Pose()
{
    if (hierarchy)
        UpdateMatrices(hierarchy);
}

// Moves only the interpolator; the frames follow when Pose is called afterwards.
void ACTOR::SetTime(float time)
{
    if (hierarchy && hierarchy->interpolator && hierarchy->interpolator->currentAnim)
        VtAnimInterpolatorSetCurrentTime(hierarchy->interpolator, time);
}

// Clears the loop, once and hold flags, so SetLoop, PlayOnce or HoldFirstFrame must be called
// after it, not before. A refused index or start leaves the current animation and its flags as
// they were.
int32_t ACTOR::PlayAnim(int32_t index)
{
    if (noHierarchy || !hierarchy || !hierarchy->interpolator)
        return 0;
    if (index == kActorIdle)
        return PlayIdleAnim();
    // An index the list does not hold is refused, never clamped.
    if (index < 0 || index >= anims.count || !anims[index])
        return 0;
    VtAnimAnimation *anim = anims[index];
    if (!VtAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, anim))
        return 0;
    currentAnim = anim;
    VtAnimInterpolatorSetAnimLoopCallBack(hierarchy->interpolator, ActorWrap, this);
    Pose();
    idlePlaying = holdLast = holdFirst = playOnce = loop = 0;
    currentIndex = index;
    return 1;
}

// Unlike PlayAnim it turns looping on by itself, so the idle animation repeats without a SetLoop
// call.
int32_t ACTOR::PlayIdleAnim()
{
    if (noHierarchy || !hierarchy || !hierarchy->interpolator || !idleAnim)
        return 0;
    if (!VtAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, idleAnim))
        return 0;
    currentAnim = idleAnim;
    Pose();
    holdLast = holdFirst = playOnce = 0;
    idlePlaying = 1;
    loop = 1;
    currentIndex = kActorIdle;
    return 1;
}

// The fraction is a share of the duration and is not clamped: 0.25 of a 4 s animation is 1 s.
int32_t ACTOR::SetAnimTime(float fraction)
{
    if (noHierarchy || !currentAnim)
        return 0;
    SetTime(fraction * currentAnim->duration);
    Pose();
    return 1;
}

// Only the time goes back to zero; the loop, once and hold flags keep their values.
int32_t ACTOR::RestartAnim()
{
    if (noHierarchy || !currentAnim || !hierarchy)
        return 0;
    VtAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, currentAnim);
    SetTime(0.0f);
    Pose();
    return 1;
}

// Called from inside the interpolator's own time step, so it only takes notes. Starting another
// animation here would swap it under the step in progress.
void ACTOR::OnWrap()
{
    if (playOnce)
        holdLast = 1;
    if (queuedIndex != kActorNone)
        switchPending = 1;
}

// Timers come first, then one playback step, then a queued switch. An actor without a hierarchy or
// interpolator returns before the timers, so its appear delay and hits do not advance.
int32_t ACTOR::Update(float dt)
{
    if (noHierarchy || !hierarchy || !hierarchy->interpolator)
        return 0;
    VtAnimInterpolator *interp = hierarchy->interpolator;

    // The appear delay.
    if (appearing)
    {
        // With no animation loaded and no manual start, the actor stays hidden and the delay does
        // not begin to count.
        if (anims.count == 0 && !manualStart)
            Hide();
        else
        {
            appearTime += dt;
            if (appearTime > kAppearSeconds)
            {
                if (manualStart)
                    appearDone = 1;
                else
                {
                    PlayAnim(0);
                    PlayOnce();
                }
                appearing = 0;
            }
        }
    }

    // A hit: a second later animation 0 plays once and the owner hears of it.
    if (hit)
    {
        // The flag is consumed, and another hit during the wait restarts it: hits at 0 and 0.6 s
        // start the animation just after 1.6 s.
        hit = 0;
        hitRunning = 1;
        hitTime = 0.0f;
    }
    if (hitRunning)
    {
        hitTime += dt;
        if (hitTime > kHitSeconds)
        {
            hitRunning = 0;
            PlayAnim(0);
            PlayOnce();
            // Raised as the animation starts, not when it ends.
            deathPending = 1;
        }
    }

    // The interpolator is checked as well, because another actor on the same clump may have
    // cleared its animation in Destroy.
    if (!currentAnim || !interp->currentAnim)
        return 1;
    // The order of these branches is the priority: a held end beats a held start, which beats
    // playing backwards, which beats playing forwards.
    if (holdLast)
    {
        // The last frame shown is the end it ran to.
        SetTime(reverse ? 0.0f : currentAnim->duration);
        Pose();
    }
    else if (holdFirst)
    {
        SetTime(0.0f);
        Pose();
    }
    else if (reverse)
    {
        // Backwards every frame: stepping back leaves no next keyframe, so
        // the forward test below would turn it round again.
        VtAnimInterpolatorSubAnimTime(interp, dt);
        if (holdLast)
            SetTime(0.0f);
        Pose();
    }
    else if (interp->nextFrame)
    {
        // The wrap callback can raise holdLast during this call. With a 2 s animation at 1.95 and
        // a step of 0.1, the time would come round to about 0.05; the line below puts it at 2
        // instead.
        VtAnimInterpolatorAddAnimTime(interp, dt);
        if (holdLast) // a play-once animation wrapped: its end is shown
            SetTime(currentAnim->duration);
        Pose();
    }
    else if (loop)
    {
        // With no next keyframe the animation is set again and the time carried over. Without
        // looping neither branch runs, and the last pose stays.
        const float t = interp->currentTime + dt;
        VtAnimInterpolatorSetCurrentAnim(interp, currentAnim);
        SetTime(t);
        Pose();
    }
    if (switchPending)
    {
        // The index must be used before ClearQueuedAnim wipes it, and looping is turned on last
        // because both calls clear it. A queued animation therefore always loops.
        PlayAnim(queuedIndex);
        ClearQueuedAnim();
        loop = 1;
        SetTime(0.0f);
        Pose();
    }
    return 1;
}

int32_t ACTOR::SetAnimating(int32_t on)
{
    animating = on;
    return 1;
}

int32_t ACTOR::SetMatrix(const float matrix[16])
{
    VnFrame *frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (!frame || !matrix)
        return 0;
    // Each axis takes three of its four floats; entries 3, 7, 11 and 15 are ignored. The fields
    // are written directly, so the two update calls must follow for the matrix and frame to take
    // notice.
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->right = {matrix[0], matrix[1], matrix[2]};
    m->up = {matrix[4], matrix[5], matrix[6]};
    m->at = {matrix[8], matrix[9], matrix[10]};
    m->pos = {matrix[12], matrix[13], matrix[14]};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    return 1;
}

int32_t ACTOR::SetShown(int32_t on)
{
    if (clump)
        VpClumpForAllAtomics(clump, SetRender, &on);
    visible = on;
    return 1;
}

int32_t ACTOR::Hide() { return SetShown(0); }

int32_t ACTOR::Show() { return SetShown(1); }

int32_t ACTOR::AddToWorld()
{
    if (!clump || !owner || !owner->world)
        return 0;
    // A clump that is already in a world stays in that one and still counts as added.
    if (!VpClumpGetWorld(clump))
        VpWorldAddClump(owner->world, clump);
    inWorld = 1;
    return 1;
}

// A borrowed clump stays in its owner's world; only the actor's own flag drops.
int32_t ACTOR::RemoveFromWorld()
{
    if (clump && !clumpNotOwned)
        if (VpWorld *w = VpClumpGetWorld(clump))
            VpWorldRemoveClump(w, clump);
    inWorld = 0;
    return 1;
}

int32_t ACTOR::SetLoop(int32_t on)
{
    loop = on;
    return 1;
}

// Clearing holdLast lets the animation run again after an earlier one was held at its end.
int32_t ACTOR::PlayOnce()
{
    playOnce = 1;
    holdLast = 0;
    loop = 0;
    return 1;
}

int32_t ACTOR::HoldFirstFrame()
{
    holdFirst = 1;
    loop = 0;
    return 1;
}

// The index is not checked until PlayAnim gets it at the switch. The current animation's loop,
// once and hold flags are dropped, so it runs on to its wrap, where the switch is made.
int32_t ACTOR::QueueAnim(int32_t index)
{
    ClearQueuedAnim();
    queuedIndex = index;
    return 1;
}

// Playback flags go along with the queue, so any wanted for the current animation must be set
// again afterwards.
int32_t ACTOR::ClearQueuedAnim()
{
    queuedIndex = kActorNone;
    switchPending = holdLast = holdFirst = playOnce = loop = 0;
    return 1;
}
