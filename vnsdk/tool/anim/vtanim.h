// The animation toolkit: keyframe animations played independently of what
// they animate. Keyframe schemes say how large their keyframes are and how
// to interpolate, blend, apply and stream them; an animation is a flat array
// of one scheme's keyframes (read from .anm files); an interpolator plays an
// animation over a fixed number of nodes, keeping per node the two keyframes
// around the current time and the interpolated result.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnStream;
struct VtAnimAnimation;
struct VtAnimInterpolator;

constexpr VnUInt32 vtIDANIMTOOLKIT = 0x1B7;
constexpr VnUInt32 vtCHUNKANIMANIMATION = 0x1B;
constexpr VnInt32 vtANIMSTREAMVERSION = 0x100;
constexpr VnInt32 vtANIMMAXSCHEMES = 16;

// Error codes of the toolkit (plug-in id 0x1B7).
constexpr VnInt32 vtANIMERRORSCHEMETAKEN = 0;
constexpr VnInt32 vtANIMERRORTABLEFULL = 1;
constexpr VnInt32 vtANIMERRORUNKNOWNSCHEME = 2;

// Every keyframe of every scheme begins with these.
struct VtAnimKeyFrameHeader
{
    void *prevFrame; // previous keyframe of the same node, in the animation's array
    VnReal time;     // seconds
};

// Every interpolated keyframe begins with these.
struct VtAnimInterpFrameHeader
{
    void *keyFrame1; // at or before the current time
    void *keyFrame2; // the next one
};

typedef void (*VtAnimKeyFrameApplyCallBack)(VnMatrix *out, void *interpFrame);
typedef void (*VtAnimKeyFrameBlendCallBack)(void *out, void *in1, void *in2, VnReal alpha);
typedef void (*VtAnimKeyFrameInterpolateCallBack)(void *out, void *keyFrame1, void *keyFrame2,
                                                  VnReal time, void *customData);
typedef void (*VtAnimKeyFrameAddCallBack)(void *out, void *in1, void *in2);
typedef void (*VtAnimKeyFrameMulRecipCallBack)(void *frame, void *start);
typedef VtAnimAnimation *(*VtAnimKeyFrameStreamReadCallBack)(VnStream *stream,
                                                             VtAnimAnimation *animation);
typedef VnBool (*VtAnimKeyFrameStreamWriteCallBack)(const VtAnimAnimation *animation,
                                                    VnStream *stream);
typedef VnInt32 (*VtAnimKeyFrameStreamGetSizeCallBack)(const VtAnimAnimation *animation);

// A keyframe scheme; the toolkit keeps a copy in its table.
struct VtAnimInterpolatorInfo
{
    VnInt32 typeID;
    VnInt32 interpKeyFrameSize; // bytes per interpolated keyframe (in memory)
    VnInt32 animKeyFrameSize;   // bytes per keyframe in an animation (in memory)
    VtAnimKeyFrameApplyCallBack apply;
    VtAnimKeyFrameBlendCallBack blend;
    VtAnimKeyFrameInterpolateCallBack interpolate;
    VtAnimKeyFrameAddCallBack add;
    VtAnimKeyFrameMulRecipCallBack mulRecip;
    VtAnimKeyFrameStreamReadCallBack streamRead;
    VtAnimKeyFrameStreamWriteCallBack streamWrite;
    VtAnimKeyFrameStreamGetSizeCallBack streamGetSize;
    VnInt32 customDataSize;
};

// One allocation: this header, the keyframes, then the custom data.
struct VtAnimAnimation
{
    VtAnimInterpolatorInfo *interpInfo;
    VnInt32 numFrames;
    VnInt32 flags;
    VnReal duration;
    void *keyFrames;
    void *customData; // null when the scheme has none
};

// The interpolator returns itself to stay, or null to be removed.
typedef VtAnimInterpolator *(*VtAnimCallBack)(VtAnimInterpolator *interp, void *data);

// One allocation: this header, then numNodes x maxInterpKeyFrameSize bytes.
struct VtAnimInterpolator
{
    VtAnimAnimation *currentAnim;
    VnReal currentTime;
    // The next keyframe to bring in when playing forward; null makes the
    // next advance restart from the beginning.
    void *nextFrame;
    VtAnimCallBack animCallBack;
    void *animCallBackData;
    VnReal animCallBackTime; // -1.0: none
    VtAnimCallBack animLoopCallBack;
    void *animLoopCallBackData;
    VnInt32 maxInterpKeyFrameSize;
    VnInt32 currentInterpKeyFrameSize;
    VnInt32 currentAnimKeyFrameSize; // -1 before the first animation
    VnInt32 numNodes;
    VnInt32 isSubInterpolator;
    VnInt32 offsetInParent;
    VtAnimInterpolator *parentInterpolator;
    VtAnimKeyFrameApplyCallBack apply;
    VtAnimKeyFrameBlendCallBack blend;
    VtAnimKeyFrameInterpolateCallBack interpolate;
    VtAnimKeyFrameAddCallBack add;
};

VnBool VtAnimInitialize();
VnBool VtAnimRegisterInterpolationScheme(const VtAnimInterpolatorInfo *info);
// The registered scheme of that type, or null.
VtAnimInterpolatorInfo *VtAnimGetInterpolatorInfo(VnInt32 typeID);

// An animation of `numFrames` zeroed keyframes of a registered scheme (for
// writers and tests); null with {0x1B7, 2} for an unknown scheme.
VtAnimAnimation *VtAnimAnimationCreate(VnInt32 typeID, VnInt32 numFrames, VnInt32 flags,
                                       VnReal duration);
VnBool VtAnimAnimationDestroy(VtAnimAnimation *anim);
// Keyframe n of the animation (no bound check: n < numFrames).
inline void *VtAnimAnimationGetFrame(const VtAnimAnimation *anim, VnInt32 n)
{
    return static_cast<VnUInt8 *>(anim->keyFrames) +
           static_cast<size_t>(n) * anim->interpInfo->animKeyFrameSize;
}
VtAnimAnimation *VtAnimAnimationRead(const char *fileName);
VnBool VtAnimAnimationWrite(const VtAnimAnimation *anim, const char *fileName);
// The body of chunk 0x1B: the stream is past the chunk header, which
// announced `length` bytes.
VtAnimAnimation *VtAnimAnimationStreamRead(VnStream *stream, VnUInt32 length);
// The whole chunk, header included.
const VtAnimAnimation *VtAnimAnimationStreamWrite(const VtAnimAnimation *anim, VnStream *stream);
// Bytes of the chunk's body.
VnInt32 VtAnimAnimationStreamGetSize(const VtAnimAnimation *anim);

VtAnimInterpolator *VtAnimInterpolatorCreate(VnInt32 numNodes, VnInt32 maxInterpKeyFrameSize);
VnBool VtAnimInterpolatorDestroy(VtAnimInterpolator *interp);
// 0 (the old animation kept) when the animation has fewer keyframes than
// twice the nodes or its scheme's keyframes do not fit the room.
VnBool VtAnimInterpolatorSetCurrentAnim(VtAnimInterpolator *interp, VtAnimAnimation *anim);
void VtAnimInterpolatorSetAnimLoopCallBack(VtAnimInterpolator *interp, VtAnimCallBack callback,
                                           void *data);
VnBool VtAnimInterpolatorAddAnimTime(VtAnimInterpolator *interp, VnReal time);
VnBool VtAnimInterpolatorSubAnimTime(VtAnimInterpolator *interp, VnReal time);
VnBool VtAnimInterpolatorSetCurrentTime(VtAnimInterpolator *interp, VnReal time);

// The interpolated keyframe of node n.
inline void *VtAnimInterpolatorGetInterpFrame(VtAnimInterpolator *interp, VnInt32 n)
{
    return reinterpret_cast<VnUInt8 *>(interp + 1) +
           static_cast<size_t>(n) * interp->currentInterpKeyFrameSize;
}
