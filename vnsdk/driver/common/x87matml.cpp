// x87 kernels and the x87 control-word routines. The kernels work in the
// x87 unit's extended format and round every product and sum to single
// precision, which gives exactly the bits of the single-precision SSE and
// plain kernels (an extended result rounded again to 24 bits is the correctly
// rounded single result for products and sums of singles).
#include "vnsdk/driver/common/cpuext.h"

namespace
{
constexpr VnUInt16 kPrecisionField = 0x0300;
constexpr VnUInt16 kExceptionMasks = 0x003F;

// The working word and the saved word, in 32-bit slots.
VnUInt32 workingWord = 0;
VnUInt32 savedWord = 0;
// A stop after a failed start has no word to go back to: loading the empty
// slot would unmask every x87 exception.
bool haveSavedWord = false;

typedef long double X87;

inline VnReal Mul(VnReal a, VnReal b) { return static_cast<VnReal>(static_cast<X87>(a) * static_cast<X87>(b)); }
inline VnReal Add(VnReal a, VnReal b) { return static_cast<VnReal>(static_cast<X87>(a) + static_cast<X87>(b)); }

inline VnReal Component(const VnV3d &v, VnReal r, VnReal u, VnReal a)
{
    return Add(Add(Mul(v.x, r), Mul(v.y, u)), Mul(v.z, a));
}

inline void Transform(VnV3d *out, const VnV3d *in, const VnMatrix *m, bool point)
{
    const VnV3d v = *in;  // read whole before any store: out may be in
    VnReal x = Component(v, m->right.x, m->up.x, m->at.x);
    VnReal y = Component(v, m->right.y, m->up.y, m->at.y);
    VnReal z = Component(v, m->right.z, m->up.z, m->at.z);
    if (point)
    {
        x = Add(x, m->pos.x);
        y = Add(y, m->pos.y);
        z = Add(z, m->pos.z);
    }
    out->x = x;
    out->y = y;
    out->z = z;
}

void ForceSingle(bool save)
{
    VnUInt16 word = _vnProcessorGetControlWord();
    if (save)
    {
        savedWord = word;
        haveSavedWord = true;
    }
    word = static_cast<VnUInt16>((word & ~kPrecisionField) | kExceptionMasks);
    workingWord = word;
    _vnProcessorSetControlWord(word);
}
} // namespace

VnUInt16 _vnProcessorGetControlWord()
{
    VnUInt16 word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void _vnProcessorSetControlWord(VnUInt16 word) { asm volatile("fldcw %0" : : "m"(word)); }

void _vnProcessorForceSinglePrecision() { ForceSingle(true); }

void _vnProcessorReapplySinglePrecision() { ForceSingle(false); }

void _vnProcessorRestorePrecision()
{
    if (!haveSavedWord)
        return;
    _vnProcessorSetControlWord(static_cast<VnUInt16>(savedWord));
    haveSavedWord = false;
}

void _vnX87V3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Transform(out, in, m, true); }

void _vnX87V3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    for (VnInt32 i = 0; i < count; ++i)
        Transform(&out[i], &in[i], m, true);
}

void _vnX87V3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Transform(out, in, m, false); }

void _vnX87V3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    for (VnInt32 i = 0; i < count; ++i)
        Transform(&out[i], &in[i], m, false);
}

void _vnX87MatrixMultiply(VnMatrix *out, const VnMatrix *a, const VnMatrix *b)
{
    VnMatrix r;
    Transform(&r.right, &a->right, b, false);
    Transform(&r.up, &a->up, b, false);
    Transform(&r.at, &a->at, b, false);
    Transform(&r.pos, &a->pos, b, true);
    out->right = r.right;
    out->up = r.up;
    out->at = r.at;
    out->pos = r.pos;
}
