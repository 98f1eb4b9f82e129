// Vectors and the table-driven square roots.
#include "vnsdk/src/plcore/bavector.h"

#include <bit>
#include <cmath>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace
{
// Computes vector lengths and normals through two lookup tables of roots, and sends point and
// vector transforms through four function pointers. Opening the module builds both tables,
// installs the plain kernels in the engine instance's block and makes Globals() non-null; from
// then on the root functions and transforms work from that block. While the module is closed the
// same calls fall back to std::sqrt and the plain kernels, so root results may then differ in
// their low bits. Replacement kernels can be set once the module is open.
constexpr VnUInt32 kTableHint = 0x40401;
constexpr size_t kTableBytes = vnSQRTTABLESIZE * sizeof(VnUInt32);

VnInt32 moduleOffset = 0;
VnInt32 openCount = 0;

// openCount marks the block as usable. moduleOffset keeps its last value after a close, so it
// cannot serve as the test.
VnVectorGlobals *Globals() { return openCount ? VnEngineGetModuleData<VnVectorGlobals>(moduleOffset) : nullptr; }

VnUInt32 Bits(VnReal f) { return std::bit_cast<VnUInt32>(f); }

VnReal Real(VnUInt32 b) { return std::bit_cast<VnReal>(b); }

// Entries 2048..4095 hold [1, 2), entries 0..2047 hold [2, 4); x steps by
// one unit of the 12th mantissa bit.
void BuildTables(VnUInt32 *sqrtTable, VnUInt32 *invTable)
{
    // 2048 steps of 4096 add 0x800000, exactly one exponent step, so the first half of the loop
    // walks [1, 2) and the second half [2, 4).
    VnUInt32 x = Bits(1.0f);
    for (VnInt32 n = 0; n < vnSQRTTABLESIZE; ++n, x += 4096)
    {
        const bool firstOctave = n < 2048;
        // The lookup index is the lowest exponent bit followed by the top 11 mantissa bits. 1.0f
        // is 0x3F800000 and gives 0x800, so [1, 2) must sit in the upper half; 2.0f is 0x40000000
        // and gives 0.
        const VnInt32 index = firstOctave ? n + 2048 : n - 2048;
        const double v = static_cast<double>(Real(x));
        const VnUInt32 s = Bits(static_cast<VnReal>(std::sqrt(v)));
        const VnUInt32 r = Bits(static_cast<VnReal>(1.0 / std::sqrt(v)));
        // Takes off the exponent part that _vnSqrt adds back: (bits >> 1) & 0x3FC00000 is
        // 0x1FC00000 in [1, 2) and 0x20000000 in [2, 4). These constants and the mask in the
        // lookup must change together.
        sqrtTable[index] = s - (firstOctave ? 0x1FC00000u : 0x20000000u);
        // _vnInvSqrt halves the complemented bits, which swaps the two constants: ~0x3F800000 >>
        // 1, masked, is 0x20000000.
        invTable[index] = r - (firstOctave ? 0x20000000u : 0x1FC00000u);
    }
}

void InstallDefaults(VnVectorGlobals *g)
{
    g->transformPoint = _vnV3dTransformPointPlain;
    g->transformPoints = _vnV3dTransformPointsPlain;
    g->transformVector = _vnV3dTransformVectorPlain;
    g->transformVectors = _vnV3dTransformVectorsPlain;
}

// out = in.x right + in.y up + in.z at (+ pos); the order of the additions
// is the one every kernel family keeps, so that all give the same bits.
inline VnV3d Apply(const VnV3d &in, const VnMatrix *m, bool point)
{
    VnV3d r;
    r.x = in.x * m->right.x + in.y * m->up.x + in.z * m->at.x;
    r.y = in.x * m->right.y + in.y * m->up.y + in.z * m->at.y;
    r.z = in.x * m->right.z + in.y * m->up.z + in.z * m->at.z;
    if (point)
    {
        r.x += m->pos.x;
        r.y += m->pos.y;
        r.z += m->pos.z;
    }
    return r;
}
} // namespace

const VnVectorGlobals *_vnVectorGetGlobals() { return Globals(); }

VnInt32 _vnVectorModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnVectorGlobals)); }

void *_vnVectorModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    VnVectorGlobals *g = reinterpret_cast<VnVectorGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    g->sqrtTable = static_cast<VnUInt32 *>(vnMalloc(kTableBytes, kTableHint));
    g->invSqrtTable = g->sqrtTable ? static_cast<VnUInt32 *>(vnMalloc(kTableBytes, kTableHint)) : nullptr;
    // One test covers both allocations, since the second is not tried when the first fails.
    if (!g->invSqrtTable)
    {
        vnFree(g->sqrtTable);
        g->sqrtTable = nullptr;
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, kTableBytes));
        return nullptr;
    }
    BuildTables(g->sqrtTable, g->invSqrtTable);
    InstallDefaults(g);
    // Set after the tables and kernels are ready, so that a failed open leaves the module state
    // untouched.
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *_vnVectorModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    VnVectorGlobals *g = reinterpret_cast<VnVectorGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    vnFree(g->sqrtTable);
    vnFree(g->invSqrtTable);
    g->sqrtTable = g->invSqrtTable = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

VnReal _vnSqrt(VnReal value)
{
    const VnUInt32 b = Bits(value);
    // Masking the sign bit makes -0.0f count as zero too. Zero needs its own answer because the
    // table holds roots of values from 1 up.
    if ((b & 0x7FFFFFFFu) == 0)
        return 0.0f;
    const VnVectorGlobals *g = Globals();
    if (!g)
        return std::sqrt(value);
    // Adding half a table step rounds to the nearest entry. A carry out of the mantissa moves into
    // the exponent, and as both the index and the exponent part come from t, they stay in step.
    const VnUInt32 t = b + 2048;
    // For 4.0f (0x40800000) the index is 2048, whose entry is 0x1FC00000; adding 0x20400000 gives
    // 0x40000000, which is 2.0f.
    return Real(g->sqrtTable[(t >> 12) & 0xFFF] + ((t >> 1) & 0x3FC00000u));
}

VnReal _vnInvSqrt(VnReal value)
{
    const VnUInt32 b = Bits(value);
    // Answering 0 here also covers the closed module, where 1.0f / std::sqrt(0.0f) would give
    // infinity.
    if ((b & 0x7FFFFFFFu) == 0)
        return 0.0f;
    const VnVectorGlobals *g = Globals();
    if (!g)
        return 1.0f / std::sqrt(value);
    const VnUInt32 t = b + 2048;
    // For 4.0f the entry at 2048 is 0x1F800000 and the complemented exponent part is 0x1F800000,
    // which add up to 0x3F000000, or 0.5f.
    return Real(g->invSqrtTable[(t >> 12) & 0xFFF] + ((~t >> 1) & 0x3FC00000u));
}

VnReal VnV3dLength(const VnV3d *v) { return _vnSqrt(VnV3dDotProduct(v, v)); }

VnReal VnV2dLength(const VnV2d *v) { return _vnSqrt(v->x * v->x + v->y * v->y); }

VnReal VnV3dNormalize(VnV3d *out, const VnV3d *in)
{
    // Both roots come from this one value, taken before out is written, so out may be the same
    // vector as in.
    const VnReal squared = VnV3dDotProduct(in, in);
    const VnReal length = _vnSqrt(squared);
    // A zero vector stays zero: the inverse table answers 0 for 0, never NaN.
    VnV3dScale(out, in, _vnInvSqrt(squared));
    // Tiny vectors land here as well: a component of 1e-30 squares to less than a float can hold
    // and becomes 0. The negated test also catches a NaN from std::sqrt while the module is
    // closed.
    if (!(length > 0.0f))
    {
        *out = {0.0f, 0.0f, 0.0f};
        _vnErrorRecord(vnIDCORE, vnERRORZEROVECTOR);
        return 0.0f;
    }
    return length;
}

VnReal VnV2dNormalize(VnV2d *out, const VnV2d *in)
{
    const VnReal squared = in->x * in->x + in->y * in->y;
    const VnReal length = _vnSqrt(squared);
    const VnReal k = _vnInvSqrt(squared);
    *out = {in->x * k, in->y * k};
    if (!(length > 0.0f))
    {
        *out = {0.0f, 0.0f};
        _vnErrorRecord(vnIDCORE, vnERRORZEROVECTOR);
        return 0.0f;
    }
    return length;
}

VnReal _vnV3dNormalizeFast(VnV3d *out, const VnV3d *in)
{
    const VnReal k = _vnInvSqrt(VnV3dDotProduct(in, in));
    VnV3dScale(out, in, k);
    return k;
}

void _vnV3dTransformPointPlain(VnV3d *out, const VnV3d *in, const VnMatrix *matrix)
{
    *out = Apply(*in, matrix, true);
}

void _vnV3dTransformPointsPlain(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix)
{
    // Each result is complete before it is stored, so transforming an array in place works. An out
    // that starts partway into in would overwrite elements not yet read.
    for (VnInt32 i = 0; i < count; ++i)
        out[i] = Apply(in[i], matrix, true);
}

void _vnV3dTransformVectorPlain(VnV3d *out, const VnV3d *in, const VnMatrix *matrix)
{
    *out = Apply(*in, matrix, false);
}

void _vnV3dTransformVectorsPlain(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix)
{
    for (VnInt32 i = 0; i < count; ++i)
        out[i] = Apply(in[i], matrix, false);
}

VnV3d *VnV3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *matrix)
{
    const VnVectorGlobals *g = Globals();
    (g ? g->transformPoint : _vnV3dTransformPointPlain)(out, in, matrix);
    return out;
}

VnV3d *VnV3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix)
{
    // Keeps the kernels' rule of a count of at least 1, so a replacement need not check it.
    if (count <= 0)
        return out;
    const VnVectorGlobals *g = Globals();
    (g ? g->transformPoints : _vnV3dTransformPointsPlain)(out, in, count, matrix);
    return out;
}

VnV3d *VnV3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *matrix)
{
    const VnVectorGlobals *g = Globals();
    (g ? g->transformVector : _vnV3dTransformVectorPlain)(out, in, matrix);
    return out;
}

VnV3d *VnV3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix)
{
    if (count <= 0)
        return out;
    const VnVectorGlobals *g = Globals();
    (g ? g->transformVectors : _vnV3dTransformVectorsPlain)(out, in, count, matrix);
    return out;
}

void _vnV3dSetTransformFunctions(VnV3dTransformPointFunction point, VnV3dTransformPointsFunction points,
                                 VnV3dTransformVectorFunction vector, VnV3dTransformVectorsFunction vectors)
{
    VnVectorGlobals *g = Globals();
    // While the module is closed there is nowhere to keep the pointers and the call has no effect.
    // A later open installs the defaults.
    if (!g)
        return;
    g->transformPoint = point ? point : _vnV3dTransformPointPlain;
    g->transformPoints = points ? points : _vnV3dTransformPointsPlain;
    g->transformVector = vector ? vector : _vnV3dTransformVectorPlain;
    g->transformVectors = vectors ? vectors : _vnV3dTransformVectorsPlain;
}
