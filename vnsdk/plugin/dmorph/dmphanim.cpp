// Delta-morph animations: the frames of every target's weight, read from
// .dma files.
#include <cmath>
#include <cstring>

#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Loads a delta-morph animation from a stream into memory and frees it again. The public reader
// opens the named stream, finds the animation chunk and hands over to the chunk reader, which
// checks the target count and each frame count against the bytes left before allocating for them.
// It then fills one frame array per non-empty target. A failure after the first allocation records
// an error and destroys what was built, so a caller gets either a complete animation or null.
constexpr VnUInt32 kAnimationHint = 0x3001E;
constexpr VnUInt32 kFramesHint = 0x30122;
constexpr VnUInt32 kFrameBytes = 20;

void Refuse(VnInt32 code) { _vnErrorRecord(static_cast<VnInt32>(vpIDDMORPHPLUGIN), code); }

// Returns a null pointer type so that it can end a comma expression: the error is recorded first,
// then the half-read animation is freed, then null is returned.
std::nullptr_t Fail(VpDMorphAnimation *animation)
{
    VpDMorphAnimationDestroy(animation);
    return nullptr;
}

// A frame the interpolation can use: a finite duration of at least 0 (0:
// no reciprocal) and a next frame of the same target or -1.
bool Usable(VpDMorphFrame &f, VnUInt32 numFrames)
{
    if (!std::isfinite(f.duration) || f.duration < 0 || f.next < -1 || f.next >= static_cast<VnInt32>(numFrames))
        return false;
    // A finite reciprocal from the stream is kept for a positive duration. A non-finite one is
    // worked out again, so a duration of 4 gives 0.25, and a duration of 0 gives 0 without
    // dividing.
    if (f.duration == 0 || !std::isfinite(f.recipDuration))
        f.recipDuration = f.duration > 0 ? 1 / f.duration : 0;
    return true;
}
} // namespace

VpDMorphAnimation *_vpDMorphAnimationStreamRead(VnStream *stream)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    VnUInt32 head[4];
    if (length < 16 || !VnStreamReadInt32(stream, head, 16))
        return Refuse(_vnerror(vnERRORSHORTREAD, 16)), nullptr;
    if (head[0] > vpDMORPHANIMATIONMAXVERSION)
        return Refuse(vnERRORCHUNKVERSION), nullptr;
    VnUInt32 left = _vnStreamBytesPresent(stream, length - 16);
    const VnUInt32 count = head[2];
    // Each target holds at least its frame count.
    if (VnUInt64(count) * 4 > left)
        return Refuse(_vnerror(vnERRORSHORTREAD, length)), nullptr;
    const size_t bytes = sizeof(VpDMorphAnimation) + count * sizeof(VpDMorphAnimationTarget);
    auto *raw = static_cast<VnUInt8 *>(vnMalloc(bytes, kAnimationHint));
    if (!raw)
        return Refuse(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes))), nullptr;
    // Zeroed before any target is read, so destroying a partly filled animation meets null frame
    // pointers and not garbage.
    std::memset(raw, 0, bytes);
    auto *animation = reinterpret_cast<VpDMorphAnimation *>(raw);
    animation->numTargets = count;
    animation->targets = reinterpret_cast<VpDMorphAnimationTarget *>(raw + sizeof(VpDMorphAnimation));
    for (VnUInt32 i = 0; i < count; ++i)
    {
        VnUInt32 frames = 0;
        if (left < 4 || !VnStreamReadInt32(stream, &frames, 4))
            return Refuse(_vnerror(vnERRORSHORTREAD, 4)), Fail(animation);
        left -= 4;
        // Multiplied in 64 bits because a huge count would wrap in 32. Once this passes, the byte
        // count subtracted below fits in 32 bits.
        if (VnUInt64(frames) * kFrameBytes > left)
            return Refuse(_vnerror(vnERRORSHORTREAD, left)), Fail(animation);
        if (frames == 0)
            continue;
        auto *f = static_cast<VpDMorphFrame *>(vnMalloc(frames * sizeof(VpDMorphFrame), kFramesHint));
        if (!f)
            return Refuse(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(frames * sizeof(VpDMorphFrame)))),
                   Fail(animation);
        // Stored before the frames are read, so that a failure in the loop below still frees this
        // array.
        animation->targets[i] = {frames, f};
        for (VnUInt32 k = 0; k < frames; ++k)
        {
            VnUInt32 w[5];
            if (!VnStreamReadInt32(stream, w, kFrameBytes))
                return Refuse(_vnerror(vnERRORSHORTREAD, kFrameBytes)), Fail(animation);
            std::memcpy(&f[k], w, 16);
            f[k].next = static_cast<VnInt32>(w[4]);
            if (!Usable(f[k], frames))
                return Refuse(vnERRORARGRANGE), Fail(animation);
        }
        left -= frames * kFrameBytes;
    }
    return animation;
}

VpDMorphAnimation *VpDMorphAnimationRead(const char *name)
{
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, name);
    if (!stream)
        return nullptr;
    VpDMorphAnimation *animation = VnStreamFindChunk(stream, vpCHUNKDMORPHANIMATION, nullptr, nullptr)
                                       ? _vpDMorphAnimationStreamRead(stream)
                                       : nullptr;
    VnStreamClose(stream, nullptr);
    return animation;
}

VnBool VpDMorphAnimationDestroy(VpDMorphAnimation *animation)
{
    if (!animation)
        return 0;
    // The frame arrays are separate allocations, but the target array shares the animation's
    // block, so the frames must go first.
    for (VnUInt32 i = 0; i < animation->numTargets; ++i)
        vnFree(animation->targets[i].frames);
    vnFree(animation);
    return 0;
}
