// The standard keyframe scheme (type 1): a rotation quaternion and a
// translation per keyframe, interpolated spherically and linearly.
#pragma once

#include "vnsdk/tool/anim/vtanim.h"

constexpr VnInt32 vpHANIMSTDKEYFRAMETYPEID = 1;
// Bytes of one keyframe in an .anm stream: time, quaternion, translation,
// and the byte offset of the previous keyframe.
constexpr VnInt32 vpHANIMSTDKEYFRAMESTREAMSIZE = 36;

struct VpHAnimQuat
{
    VnReal x, y, z, w;
};

struct VpHAnimStdKeyFrame
{
    VpHAnimStdKeyFrame *prevFrame;
    VnReal time;
    VpHAnimQuat q;
    VnV3d t;
};

struct VpHAnimInterpFrame
{
    VpHAnimStdKeyFrame *keyFrame1;
    VpHAnimStdKeyFrame *keyFrame2;
    VpHAnimQuat q;
    VnV3d t;
};

// The matrix of a quaternion (not necessarily of unit length) and a
// translation, flags 3.
inline void VpHAnimQuatToMatrix(VnMatrix *m, const VpHAnimQuat &q, const VnV3d &t)
{
    const VnReal x = q.x, y = q.y, z = q.z, w = q.w;
    m->right = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    m->up = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    m->at = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
    m->pos = t;
    m->flags = 3;
    m->pad1 = m->pad2 = m->pad3 = 0;
}

// Spherical interpolation; negates q2 in place when it lies in the other
// hemisphere from q1.
VpHAnimQuat _vpHAnimSlerp(const VpHAnimQuat &q1, VpHAnimQuat *q2, VnReal f);

void VpHAnimKeyFrameApply(VnMatrix *out, void *interpFrame);
void VpHAnimKeyFrameBlend(void *out, void *in1, void *in2, VnReal alpha);
void VpHAnimKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, VnReal time,
                                void *customData);
void VpHAnimKeyFrameAdd(void *out, void *in1, void *in2);
void VpHAnimKeyFrameMulRecip(void *frame, void *start);
VtAnimAnimation *VpHAnimKeyFrameStreamRead(VnStream *stream, VtAnimAnimation *animation);
VnBool VpHAnimKeyFrameStreamWrite(const VtAnimAnimation *animation, VnStream *stream);
VnInt32 VpHAnimKeyFrameStreamGetSize(const VtAnimAnimation *animation);

// The scheme's record as the plug-in registers it.
const VtAnimInterpolatorInfo *_vpHAnimStdKeyFrameInfo();
