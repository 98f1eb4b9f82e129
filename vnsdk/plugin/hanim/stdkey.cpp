// The standard keyframe scheme.
#include "vnsdk/plugin/hanim/stdkey.h"

#include <cmath>

#include "vnsdk/src/plcore/babinary.h"

namespace
{
// sin x by its Taylor series up to the x^13 term.
VnReal TaylorSin(VnReal x)
{
    // The slerp below passes angles from 0 to pi/2. At pi/2 the first term left out, x^15/15!, is
    // about 7e-10, below what a float sum near 1 can hold.
    const VnReal x2 = x * x;
    VnReal term = x;
    VnReal sum = x;
    for (int k = 1; k <= 6; ++k)
    {
        // Each term is made from the last one: k = 1 turns x into -x^3/6, k = 2 turns that into
        // x^5/120.
        term *= -x2 / static_cast<VnReal>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

VpHAnimQuat Mul(const VpHAnimQuat &a, const VpHAnimQuat &b)
{
    // The quaternion product a * b, which does not commute: with VpHAnimQuatToMatrix it rotates by
    // b first, then by a.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

VpHAnimStdKeyFrame *Key(void *p)
{
    return static_cast<VpHAnimStdKeyFrame *>(p);
}
VpHAnimInterpFrame *In(void *p)
{
    return static_cast<VpHAnimInterpFrame *>(p);
}

// The entries are positional. Both sizes are those in memory, which differ from the 36 bytes a
// keyframe takes in a stream.
const VtAnimInterpolatorInfo kInfo = {vpHANIMSTDKEYFRAMETYPEID,
                                      static_cast<VnInt32>(sizeof(VpHAnimInterpFrame)),
                                      static_cast<VnInt32>(sizeof(VpHAnimStdKeyFrame)),
                                      VpHAnimKeyFrameApply,
                                      VpHAnimKeyFrameBlend,
                                      VpHAnimKeyFrameInterpolate,
                                      VpHAnimKeyFrameAdd,
                                      VpHAnimKeyFrameMulRecip,
                                      VpHAnimKeyFrameStreamRead,
                                      VpHAnimKeyFrameStreamWrite,
                                      VpHAnimKeyFrameStreamGetSize,
                                      0};
} // namespace

VpHAnimQuat _vpHAnimSlerp(const VpHAnimQuat &q1, VpHAnimQuat *q2, VnReal f)
{
    // For unit quaternions this is the cosine of the angle between them. q and -q are the same
    // rotation, so a negative value means the negated q2 is nearer.
    VnReal d = q1.x * q2->x + q1.y * q2->y + q1.z * q2->z + q1.w * q2->w;
    if (d < 0.0f)
    {
        // The stored keyframe changes, so later steps stay in one hemisphere.
        d = -d;
        *q2 = {-q2->x, -q2->y, -q2->z, -q2->w};
    }
    // Plain linear weights serve nearly equal rotations, where the sine in the divisor would
    // approach zero and rounding could push d above 1, outside the domain of acos.
    VnReal w1 = 1.0f - f, w2 = f;
    if (d < 0.999f)
    {
        // With d = 0.5 and f = 0.5, theta is 1.047 and both weights are 0.5 / 0.866 = 0.577, not
        // 0.5, which keeps the result at unit length.
        const VnReal theta = std::acos(d);
        const VnReal s = TaylorSin(theta);
        w1 = TaylorSin((1.0f - f) * theta) / s;
        w2 = TaylorSin(f * theta) / s;
    }
    return {w1 * q1.x + w2 * q2->x, w1 * q1.y + w2 * q2->y, w1 * q1.z + w2 * q2->z,
            w1 * q1.w + w2 * q2->w};
}

void VpHAnimKeyFrameApply(VnMatrix *out, void *interpFrame)
{
    const VpHAnimInterpFrame *f = In(interpFrame);
    VpHAnimQuatToMatrix(out, f->q, f->t);
}

void VpHAnimKeyFrameBlend(void *out, void *in1, void *in2, VnReal alpha)
{
    VpHAnimInterpFrame *o = In(out);
    const VpHAnimInterpFrame *a = In(in1);
    VpHAnimInterpFrame *b = In(in2);
    // The slerp may negate the rotation in in2. The keyframe pointers of out are left as they
    // were.
    o->q = _vpHAnimSlerp(a->q, &b->q, alpha);
    o->t = {a->t.x + (b->t.x - a->t.x) * alpha, a->t.y + (b->t.y - a->t.y) * alpha,
            a->t.z + (b->t.z - a->t.z) * alpha};
}

void VpHAnimKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, VnReal time, void *)
{
    VpHAnimInterpFrame *o = In(out);
    const VpHAnimStdKeyFrame *k1 = Key(keyFrame1);
    VpHAnimStdKeyFrame *k2 = Key(keyFrame2);
    // Keyframes at one time give the first of them.
    const VnReal span = k2->time - k1->time;
    // Keyframes at 1.0 and 3.0 give f = 0.25 for time 1.5. The factor is not clamped, so a time
    // outside the pair extrapolates.
    const VnReal f = span != 0.0f ? (time - k1->time) / span : 0.0f;
    o->t = {k1->t.x + (k2->t.x - k1->t.x) * f, k1->t.y + (k2->t.y - k1->t.y) * f,
            k1->t.z + (k2->t.z - k1->t.z) * f};
    // This can negate the rotation in the second keyframe itself, so the keyframes must be
    // writable.
    o->q = _vpHAnimSlerp(k1->q, &k2->q, f);
}

void VpHAnimKeyFrameAdd(void *out, void *in1, void *in2)
{
    const VpHAnimInterpFrame *a = In(in1);
    const VpHAnimInterpFrame *b = In(in2);
    // Both results are complete before out is written, so out may be either input.
    const VpHAnimQuat q = Mul(a->q, b->q);
    const VnV3d t = {a->t.x + b->t.x, a->t.y + b->t.y, a->t.z + b->t.z};
    In(out)->q = q;
    In(out)->t = t;
}

void VpHAnimKeyFrameMulRecip(void *frame, void *start)
{
    VpHAnimStdKeyFrame *k = Key(frame);
    const VpHAnimStdKeyFrame *s = Key(start);
    // Dividing the conjugate by the squared length gives the inverse for any non-zero length: (0,
    // 0, 0, 2) has the inverse (0, 0, 0, 0.5).
    const VnReal len2 = s->q.x * s->q.x + s->q.y * s->q.y + s->q.z * s->q.z + s->q.w * s->q.w;
    // A zero start rotation has no inverse: the rotation is kept.
    if (len2 > 0.0f)
    {
        const VpHAnimQuat inv = {-s->q.x / len2, -s->q.y / len2, -s->q.z / len2, s->q.w / len2};
        k->q = Mul(inv, k->q);
    }
    // Time and prevFrame stay. Multiplying the start rotation on the left and adding its
    // translation restores the keyframe, which is the order of VpHAnimKeyFrameAdd with the start
    // first.
    k->t = {k->t.x - s->t.x, k->t.y - s->t.y, k->t.z - s->t.z};
}

VtAnimAnimation *VpHAnimKeyFrameStreamRead(VnStream *stream, VtAnimAnimation *animation)
{
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(animation->keyFrames);
    for (VnInt32 i = 0; i < animation->numFrames; ++i)
    {
        VnReal v[8];
        VnInt32 offset;
        if (!VnStreamReadReal(stream, v, 32) || !VnStreamReadInt32(stream, &offset, 4))
            return nullptr;
        // The previous keyframe must be a whole keyframe earlier in the
        // array (the first keyframe may name itself).
        const VnUInt32 bytes = static_cast<VnUInt32>(offset);
        // Offset 72 names keyframe 2, while 40 is refused for its remainder. The index is needed
        // because keyframes in memory have another size than in the stream.
        const VnUInt32 index = bytes / vpHANIMSTDKEYFRAMESTREAMSIZE;
        if (bytes % vpHANIMSTDKEYFRAMESTREAMSIZE != 0 ||
            (index >= static_cast<VnUInt32>(i) && index != 0))
            return nullptr;
        VpHAnimStdKeyFrame &k = frames[i];
        // The links point into this array, so it must not be moved afterwards without rebuilding
        // them.
        k.prevFrame = &frames[index];
        k.time = v[0];
        k.q = {v[1], v[2], v[3], v[4]};
        k.t = {v[5], v[6], v[7]};
    }
    return animation;
}

VnBool VpHAnimKeyFrameStreamWrite(const VtAnimAnimation *animation, VnStream *stream)
{
    const auto *frames = static_cast<const VpHAnimStdKeyFrame *>(animation->keyFrames);
    for (VnInt32 i = 0; i < animation->numFrames; ++i)
    {
        const VpHAnimStdKeyFrame &k = frames[i];
        const VnReal v[8] = {k.time, k.q.x, k.q.y, k.q.z, k.q.w, k.t.x, k.t.y, k.t.z};
        // A null link is written as 0, which reads back as a link to the first keyframe.
        const VnInt32 offset =
            k.prevFrame ? static_cast<VnInt32>(k.prevFrame - frames) * vpHANIMSTDKEYFRAMESTREAMSIZE
                        : 0;
        if (!VnStreamWriteReal(stream, v, 32) || !VnStreamWriteInt32(stream, &offset, 4))
            return 0;
    }
    return 1;
}

VnInt32 VpHAnimKeyFrameStreamGetSize(const VtAnimAnimation *animation)
{
    return vpHANIMSTDKEYFRAMESTREAMSIZE * animation->numFrames;
}

const VtAnimInterpolatorInfo *_vpHAnimStdKeyFrameInfo()
{
    return &kInfo;
}
