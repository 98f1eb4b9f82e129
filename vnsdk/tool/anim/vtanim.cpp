// The animation toolkit.
#include "vnsdk/tool/anim/vtanim.h"

#include <cmath>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
constexpr VnUInt32 kHint = 0x3001B;
constexpr VnInt32 kHeaderBytes = 20; // version, type, count, flags, duration
// Far beyond any real animation; keeps every size below 2^31.
constexpr VnInt32 kMaxFrames = 0x7FFFFFFF / 1024;

// Only the first numSchemes entries count. Animations point straight into this table, so an entry
// must not move while an animation uses it.
VtAnimInterpolatorInfo schemes[vtANIMMAXSCHEMES];
VnInt32 numSchemes = 0;

// Resetting the count is enough to forget the schemes; they have to be registered again before
// animations can be created or read.
void *Close(void *instance, VnInt32, VnInt32)
{
    numSchemes = 0;
    return instance;
}
void *Open(void *instance, VnInt32, VnInt32)
{
    return instance;
}

void NoMemory()
{
    _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), _vnerror(vnERRORMEMORY));
}

// n may equal numFrames: that address, one past the last keyframe, serves as the end mark for
// InsideFrames and nextFrame.
VnUInt8 *Frame(const VtAnimAnimation *anim, VnInt32 n)
{
    return static_cast<VnUInt8 *>(VtAnimAnimationGetFrame(anim, n));
}
VtAnimKeyFrameHeader *Key(void *frame)
{
    return static_cast<VtAnimKeyFrameHeader *>(frame);
}
// The step between nodes is the current scheme's size, so a pointer obtained here is stale once an
// animation of another scheme is set.
VtAnimInterpFrameHeader *Interp(VtAnimInterpolator *interp, VnInt32 n)
{
    return static_cast<VtAnimInterpFrameHeader *>(VtAnimInterpolatorGetInterpFrame(interp, n));
}

// The range is half open, so a nextFrame that has moved past the last keyframe counts as outside
// and ends the loop in BringInFrames.
bool InsideFrames(const VtAnimAnimation *anim, const void *frame)
{
    const VnUInt8 *p = static_cast<const VnUInt8 *>(frame);
    return p >= Frame(anim, 0) && p < Frame(anim, anim->numFrames);
}

// A duration of 0 or less (or not a number) leaves nothing to play: the
// start pose stands.
bool Still(const VtAnimAnimation *anim)
{
    return !(anim->duration > 0.0f);
}

// Expects the keyframe pairs to be up to date already. The result goes into the same record that
// holds the pair.
void Interpolate(VtAnimInterpolator *interp)
{
    void *custom = interp->currentAnim->customData;
    for (VnInt32 i = 0; i < interp->numNodes; ++i)
    {
        VtAnimInterpFrameHeader *f = Interp(interp, i);
        interp->interpolate(f, f->keyFrame1, f->keyFrame2, interp->currentTime, custom);
    }
}

// Runs after the time and pose are updated, so callbacks see the finished step. The timed callback
// comes before the loop one, and each runs at most once per call however many loops were passed.
void RunCallBacks(VtAnimInterpolator *interp, bool fire, bool looped)
{
    if (fire && interp->animCallBack && !interp->animCallBack(interp, interp->animCallBackData))
        interp->animCallBack = nullptr;
    if (looped && interp->animLoopCallBack &&
        !interp->animLoopCallBack(interp, interp->animLoopCallBackData))
        interp->animLoopCallBack = nullptr;
}

// Brings in every keyframe whose predecessor's time has been reached.
void BringInFrames(VtAnimInterpolator *interp)
{
    const VtAnimAnimation *anim = interp->currentAnim;
    const VnInt32 size = interp->currentAnimKeyFrameSize;
    VnInt32 node = 0;
    while (interp->nextFrame && InsideFrames(anim, interp->nextFrame))
    {
        // A predecessor outside the array counts as none; such a keyframe matches no node and is
        // skipped.
        void *prev = Key(interp->nextFrame)->prevFrame;
        if (prev && !InsideFrames(anim, prev))
            prev = nullptr;
        // Stopping at the first keyframe that is not yet due relies on the array being ordered by
        // predecessor time. For a node with keys at 0, 1 and 2, the key at 2 comes in once the
        // time reaches 1, making the pair 1 and 2.
        if (prev && Key(prev)->time > interp->currentTime)
            break;
        // The node waiting for this keyframe's predecessor; the search goes on
        // from where the last one stopped and gives up after one round.
        VnInt32 found = -1;
        for (VnInt32 k = 0; prev && k < interp->numNodes; ++k)
        {
            // With three nodes and a start at 2 the order is 2, 0, 1.
            const VnInt32 n = (node + k) % interp->numNodes;
            if (Interp(interp, n)->keyFrame2 == prev)
            {
                found = n;
                break;
            }
        }
        if (found >= 0)
        {
            VtAnimInterpFrameHeader *f = Interp(interp, found);
            // The pair moves up by one: the old second keyframe becomes the first.
            f->keyFrame1 = f->keyFrame2;
            f->keyFrame2 = interp->nextFrame;
            node = found;
        }
        // A keyframe no node waits for is passed over.
        interp->nextFrame = static_cast<VnUInt8 *>(interp->nextFrame) + size;
    }
}
} // namespace

// A registration result of zero or less counts as failure.
VnBool VtAnimInitialize()
{
    return VnEngineRegisterPlugin(0, vtIDANIMTOOLKIT, Open, Close) > 0;
}

// A full table is reported before a duplicate, so registering a known type again when all places
// are taken gives the table-full error.
VnBool VtAnimRegisterInterpolationScheme(const VtAnimInterpolatorInfo *info)
{
    if (numSchemes >= vtANIMMAXSCHEMES)
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), vtANIMERRORTABLEFULL);
        return 0;
    }
    if (VtAnimGetInterpolatorInfo(info->typeID))
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), vtANIMERRORSCHEMETAKEN);
        return 0;
    }
    schemes[numSchemes++] = *info;
    return 1;
}

// The result points into the table itself and is not the caller's to free.
VtAnimInterpolatorInfo *VtAnimGetInterpolatorInfo(VnInt32 typeID)
{
    for (VnInt32 i = 0; i < numSchemes; ++i)
        if (schemes[i].typeID == typeID)
            return &schemes[i];
    return nullptr;
}

// Header, keyframes and custom data share one block. Ten keyframes of 36 bytes take 360, so the
// custom data starts 360 bytes after the header.
VtAnimAnimation *VtAnimAnimationCreate(VnInt32 typeID, VnInt32 numFrames, VnInt32 flags,
                                       VnReal duration)
{
    VtAnimInterpolatorInfo *info = VtAnimGetInterpolatorInfo(typeID);
    if (!info)
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), vtANIMERRORUNKNOWNSCHEME);
        return nullptr;
    }
    // Negative sizes must be refused before the casts to size_t below, which would turn them into
    // huge values.
    if (numFrames < 0 || numFrames > kMaxFrames || info->animKeyFrameSize < 0 ||
        info->customDataSize < 0)
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), _vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    const size_t keys =
        static_cast<size_t>(info->animKeyFrameSize) * static_cast<size_t>(numFrames);
    const size_t total = sizeof(VtAnimAnimation) + keys + static_cast<size_t>(info->customDataSize);
    auto *anim = static_cast<VtAnimAnimation *>(vnMalloc(total, kHint));
    if (!anim)
    {
        NoMemory();
        return nullptr;
    }
    // Every keyframe starts at time 0 with no predecessor; whoever fills the animation has to link
    // them.
    std::memset(static_cast<void *>(anim), 0, total);
    anim->interpInfo = info;
    anim->numFrames = numFrames;
    anim->flags = flags;
    anim->duration = duration;
    anim->keyFrames = anim + 1;
    anim->customData =
        info->customDataSize >= 1 ? static_cast<VnUInt8 *>(anim->keyFrames) + keys : nullptr;
    return anim;
}

// One free releases the keyframes and custom data too. An interpolator keeps only a pointer to its
// animation, so it must not be advanced on this one afterwards.
VnBool VtAnimAnimationDestroy(VtAnimAnimation *anim)
{
    vnFree(anim);
    return 1;
}

VtAnimAnimation *VtAnimAnimationStreamRead(VnStream *stream, VnUInt32 length)
{
    // The sizes below are checked against this count, not against the announced length.
    const VnUInt32 present = _vnStreamBytesPresent(stream, length);
    VnInt32 head[4];
    VnReal duration;
    if (present < static_cast<VnUInt32>(kHeaderBytes) || !VnStreamReadInt32(stream, head, 16) ||
        !VnStreamReadReal(stream, &duration, 4) || head[0] != vtANIMSTREAMVERSION)
        return nullptr;
    const VtAnimInterpolatorInfo *info = VtAnimGetInterpolatorInfo(head[1]);
    if (!info)
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), vtANIMERRORUNKNOWNSCHEME);
        return nullptr;
    }
    // The keyframes must be in the chunk before room is made for them.
    const VnInt32 numFrames = head[2];
    // Cannot wrap below zero, since at least the header's 20 bytes are present. A count above the
    // remaining bytes is refused at once: 1000 keyframes cannot fit in 500 bytes.
    const VnUInt32 body = present - static_cast<VnUInt32>(kHeaderBytes);
    if (numFrames < 0 || numFrames > kMaxFrames || static_cast<VnUInt32>(numFrames) > body)
        return nullptr;
    // A stand-alone header without keyframes, used only to ask the scheme for its streamed size. A
    // scheme's streamGetSize must therefore work from the scheme and keyframe count alone.
    VtAnimAnimation probe = {};
    probe.interpInfo = const_cast<VtAnimInterpolatorInfo *>(info);
    probe.numFrames = numFrames;
    const VnInt32 streamed = info->streamGetSize(&probe);
    if (streamed < 0 || static_cast<VnUInt32>(streamed) > body)
        return nullptr;
    VtAnimAnimation *anim = VtAnimAnimationCreate(head[1], numFrames, head[3], duration);
    if (!anim)
        return nullptr;
    // The scheme fills in the keyframes; if it fails, the half-filled animation is freed here.
    if (!info->streamRead(stream, anim))
    {
        VtAnimAnimationDestroy(anim);
        return nullptr;
    }
    return anim;
}

VtAnimAnimation *VtAnimAnimationRead(const char *fileName)
{
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, fileName);
    if (!stream)
        return nullptr;
    VnUInt32 length = 0;
    VtAnimAnimation *anim = nullptr;
    if (VnStreamFindChunk(stream, vtCHUNKANIMANIMATION, &length, nullptr))
        anim = VtAnimAnimationStreamRead(stream, length);
    // Reached whether or not the chunk was found or could be read.
    VnStreamClose(stream, nullptr);
    return anim;
}

VnInt32 VtAnimAnimationStreamGetSize(const VtAnimAnimation *anim)
{
    return kHeaderBytes + anim->interpInfo->streamGetSize(anim);
}

const VtAnimAnimation *VtAnimAnimationStreamWrite(const VtAnimAnimation *anim, VnStream *stream)
{
    const VnInt32 head[4] = {vtANIMSTREAMVERSION, anim->interpInfo->typeID, anim->numFrames,
                             anim->flags};
    // The size goes into the chunk header before the body, so a scheme's streamGetSize must match
    // exactly what its streamWrite puts out.
    const VnUInt32 size = static_cast<VnUInt32>(VtAnimAnimationStreamGetSize(anim));
    if (!_vnStreamWriteVersionedChunkHeader(stream, vtCHUNKANIMANIMATION, size) ||
        !VnStreamWriteInt32(stream, head, 16) || !VnStreamWriteReal(stream, &anim->duration, 4) ||
        !anim->interpInfo->streamWrite(anim, stream))
        return nullptr;
    return anim;
}

VnBool VtAnimAnimationWrite(const VtAnimAnimation *anim, const char *fileName)
{
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, fileName);
    if (!stream)
        return 0;
    const bool ok = VtAnimAnimationStreamWrite(anim, stream) != nullptr;
    // The close stands first so that it also runs after a failed write, and its own failure makes
    // the result 0.
    return VnStreamClose(stream, nullptr) && ok;
}

VtAnimInterpolator *VtAnimInterpolatorCreate(VnInt32 numNodes, VnInt32 maxInterpKeyFrameSize)
{
    const VnInt32 minRoom = static_cast<VnInt32>(sizeof(VtAnimInterpFrameHeader));
    // A node's room must at least hold the two keyframe pointers. Dividing instead of multiplying
    // tests the total without overflowing.
    if (numNodes < 0 || maxInterpKeyFrameSize < minRoom || maxInterpKeyFrameSize > 0x10000 ||
        numNodes > 0x7FFFFFFF / maxInterpKeyFrameSize)
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), _vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    // Room per node keeps pointer alignment.
    const VnInt32 room = (maxInterpKeyFrameSize + 7) & ~7;
    const size_t total =
        sizeof(VtAnimInterpolator) + static_cast<size_t>(numNodes) * static_cast<size_t>(room);
    auto *interp = static_cast<VtAnimInterpolator *>(vnMalloc(total, kHint));
    if (!interp)
    {
        NoMemory();
        return nullptr;
    }
    // Cleared: nodes without an animation apply as the identity.
    std::memset(static_cast<void *>(interp), 0, total);
    interp->animCallBackTime = -1.0f;
    // The rounded room is the limit later animations are checked against: a request for 36 bytes
    // gives 40, so a scheme needing 40 still fits.
    interp->maxInterpKeyFrameSize = room;
    interp->currentInterpKeyFrameSize = room;
    interp->currentAnimKeyFrameSize = -1;
    interp->numNodes = numNodes;
    // Starts out as its own parent.
    interp->parentInterpolator = interp;
    return interp;
}

// The current animation is not freed with it.
VnBool VtAnimInterpolatorDestroy(VtAnimInterpolator *interp)
{
    vnFree(interp);
    return 1;
}

// Rewinds to time 0 as well as changing the animation, so the playing functions call it to
// restart. The first n keyframes are the nodes' starting ones, the next n their second ones, and
// the rest are brought in as time passes. Callbacks stay as they are.
VnBool VtAnimInterpolatorSetCurrentAnim(VtAnimInterpolator *interp, VtAnimAnimation *anim)
{
    const VtAnimInterpolatorInfo *info = anim ? anim->interpInfo : nullptr;
    // Halving the count avoids overflow in twice the nodes: for 3 nodes, 5 keyframes give 2 and
    // are refused, while 6 give 3 and pass.
    if (!info || anim->numFrames / 2 < interp->numNodes ||
        info->interpKeyFrameSize > interp->maxInterpKeyFrameSize ||
        info->interpKeyFrameSize < static_cast<VnInt32>(sizeof(VtAnimInterpFrameHeader)) ||
        info->animKeyFrameSize < static_cast<VnInt32>(sizeof(VtAnimKeyFrameHeader)))
    {
        _vnErrorRecord(static_cast<VnInt32>(vtIDANIMTOOLKIT), _vnerror(vnERRORARGRANGE));
        return 0;
    }
    interp->currentAnim = anim;
    interp->currentTime = 0.0f;
    // Must be set before the loops below, because Interp steps by this size.
    interp->currentInterpKeyFrameSize = info->interpKeyFrameSize;
    interp->currentAnimKeyFrameSize = info->animKeyFrameSize;
    interp->apply = info->apply;
    interp->blend = info->blend;
    interp->interpolate = info->interpolate;
    interp->add = info->add;
    const VnInt32 n = interp->numNodes;
    for (VnInt32 i = 0; i < n; ++i)
        info->interpolate(Interp(interp, i), Frame(anim, i), Frame(anim, n + i), 0.0f,
                          anim->customData);
    // The pairs are stored after interpolating, so that nothing a scheme writes to its output
    // record can replace them.
    for (VnInt32 i = 0; i < n; ++i)
    {
        Interp(interp, i)->keyFrame1 = Frame(anim, i);
        Interp(interp, i)->keyFrame2 = Frame(anim, n + i);
    }
    // With exactly 2n keyframes this is the end of the array. It is still not null, so the next
    // advance goes on instead of restarting.
    interp->nextFrame = Frame(anim, 2 * n);
    return 1;
}

void VtAnimInterpolatorSetAnimLoopCallBack(VtAnimInterpolator *interp, VtAnimCallBack callback,
                                           void *data)
{
    interp->animLoopCallBack = callback;
    interp->animLoopCallBackData = data;
}

// Steps that are zero, negative or not a number change nothing, and the result is 1 in every case.
VnBool VtAnimInterpolatorAddAnimTime(VtAnimInterpolator *interp, VnReal dt)
{
    VtAnimAnimation *anim = interp->currentAnim;
    if (!(dt > 0.0f) || !anim)
        return 1;
    if (Still(anim))
    {
        // A null nextFrame is what stepping backward leaves behind.
        if (!interp->nextFrame)
            VtAnimInterpolatorSetCurrentAnim(interp, anim);
        return 1;
    }
    const VnReal cb = interp->animCallBackTime;
    // The start of the step is excluded and its end included, so adjoining steps do not fire
    // twice: with a callback at 1.0, a step from 0.5 to 1.0 fires and the one from 1.0 to 1.5 does
    // not.
    bool fire = interp->currentTime < cb && cb <= interp->currentTime + dt;
    bool looped = false;
    VnReal t = interp->currentTime + dt;
    const VnReal d = anim->duration;
    // Landing exactly on the duration is not a loop; the end pose is shown.
    if (t > d)
    {
        looped = true;
        // Subtracting the duration until t is at most one duration: the
        // first subtraction gives the largest time passed, and the remainder
        // is taken at once so that a long step cannot spin.
        fire = fire || t - d >= cb;
        // With a duration of 2, a time of 5 leaves 1. A time of 4 leaves 0, which is turned into 2
        // so that a whole number of rounds stops at the end, not the start.
        VnReal r = std::fmod(t, d);
        if (r == 0.0f)
            r = d;
        t = r > d ? d : r;
        // This sets the time to 0, so t is stored only afterwards; BringInFrames then catches up
        // from the first pairs.
        VtAnimInterpolatorSetCurrentAnim(interp, anim);
        interp->currentTime = t;
    }
    else if (!interp->nextFrame)
    {
        // After a backward step the place in the array is unknown, so the keyframes are replayed
        // from the start up to t.
        VtAnimInterpolatorSetCurrentAnim(interp, anim);
        interp->currentTime = t;
    }
    else
        interp->currentTime = t;
    // Pairs first, then the pose that is computed from them.
    BringInFrames(interp);
    Interpolate(interp);
    RunCallBacks(interp, fire, looped);
    return 1;
}

// dt is the positive amount to go back.
VnBool VtAnimInterpolatorSubAnimTime(VtAnimInterpolator *interp, VnReal dt)
{
    VtAnimAnimation *anim = interp->currentAnim;
    if (!anim)
        return 1;
    if (Still(anim))
    {
        VtAnimInterpolatorSetCurrentAnim(interp, anim);
        interp->nextFrame = nullptr;
        return 1;
    }
    const VnReal cb = interp->animCallBackTime;
    // Mirrors the forward test: the starting time is excluded and the time reached is included.
    bool fire = interp->currentTime > cb && interp->currentTime - dt <= cb;
    bool looped = false;
    VnReal t = interp->currentTime - dt;
    interp->currentTime = t;
    if (t >= 0.0f)
    {
        // Each node walks back along its own chain of predecessors, so no search through the array
        // is needed.
        for (VnInt32 i = 0; i < interp->numNodes; ++i)
        {
            VtAnimInterpFrameHeader *f = Interp(interp, i);
            // Previous keyframes lie earlier in the array (the reader checks
            // it), so walking back ends at the first keyframe at the latest.
            while (t < Key(f->keyFrame1)->time)
            {
                void *prev = Key(f->keyFrame1)->prevFrame;
                // Requiring a strictly earlier address makes the walk end even if the links form a
                // circle. The node then keeps its earliest pair.
                if (!prev || !InsideFrames(anim, prev) || prev >= f->keyFrame1)
                    break;
                f->keyFrame2 = f->keyFrame1;
                f->keyFrame1 = prev;
            }
            interp->interpolate(f, f->keyFrame1, f->keyFrame2, t, anim->customData);
        }
        // The pairs no longer match any place in the forward order. The pose just computed stands,
        // and the next advance replays from the start.
        interp->nextFrame = nullptr;
    }
    else
    {
        const VnReal d = anim->duration;
        // With a duration of 2, going back 3 from 0.5 gives -2.5, a remainder of -0.5 and a new
        // time of 1.5.
        VnReal r = std::fmod(t, d);
        if (r < 0.0f)
            r += d;
        // Adding the duration to a tiny negative remainder can round to the duration itself, which
        // is taken as the start.
        if (!(r < d))
            r = 0.0f;
        VtAnimInterpolatorSetCurrentAnim(interp, anim);
        // Playing forward from 0 rebuilds the pairs and leaves nextFrame usable. r is below the
        // duration, so this cannot loop, but it runs the timed callback itself when that time lies
        // between 0 and r. For r = 0 it returns at once and the start pose stands.
        VtAnimInterpolatorAddAnimTime(interp, r);
        looped = true;
        // Covers callback times after the landing point, passed on the way down from the end:
        // landing at 1.5 fires one set at 1.8.
        fire = fire || interp->currentTime < cb;
    }
    RunCallBacks(interp, fire, looped);
    return 1;
}

// Moves by the difference, so callbacks fire and times outside the animation wrap just as in
// normal play. Going from 1.0 to 0.25 steps back by 0.75; an unchanged time does nothing.
VnBool VtAnimInterpolatorSetCurrentTime(VtAnimInterpolator *interp, VnReal time)
{
    const VnReal delta = time - interp->currentTime;
    if (delta < 0.0f)
        return VtAnimInterpolatorSubAnimTime(interp, -delta);
    return VtAnimInterpolatorAddAnimTime(interp, delta);
}
