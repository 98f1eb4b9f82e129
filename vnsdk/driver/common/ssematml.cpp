// SSE transform kernels: the matrix rows live in SSE registers (aligned
// loads when the matrix sits on a 16-byte boundary), and each result is
// x*right + y*up + z*at (+ pos), summed in that order like the other
// families.
#include <xmmintrin.h>

#include <cstdint>

#include "vnsdk/driver/common/cpuext.h"

namespace
{
// Multiplies three-float vectors by a matrix held in SSE registers. Each exported function is a
// call to Run with two compile-time switches: whether the pos row is added, and whether x and y
// are stored together or one by one. Run loads the matrix once, then computes and stores one
// vector at a time; both stores write exactly 12 bytes, so the element after the last is never
// touched.
struct Rows
{
    __m128 right, up, at, pos;
};

inline Rows Load(const VnMatrix *m)
{
    const float *p = &m->right.x;
    // _mm_load_ps faults on an address that is not a multiple of 16, so other matrices take the
    // unaligned loads.
    if ((reinterpret_cast<std::uintptr_t>(p) & 15) == 0)
        return {_mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), _mm_load_ps(p + 12)};
    return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)};
}

template <bool Point>
inline __m128 Apply(const Rows &r, const VnV3d *in)
{
    // Reading the components singly keeps to the vector's 12 bytes; a four-float load would run
    // past the last element.
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    __m128 t = _mm_mul_ps(x, r.right);
    t = _mm_add_ps(t, _mm_mul_ps(y, r.up));
    t = _mm_add_ps(t, _mm_mul_ps(z, r.at));
    if (Point)
        t = _mm_add_ps(t, r.pos);
    return t;
}

inline void StorePaired(VnV3d *out, __m128 t)
{
    _mm_storel_pi(reinterpret_cast<__m64 *>(out), t);
    // movehl brings lane 2, which holds z, down to lane 0, the only lane store_ss writes.
    _mm_store_ss(&out->z, _mm_movehl_ps(t, t));
}

inline void StoreSplit(VnV3d *out, __m128 t)
{
    _mm_store_ss(&out->x, t);
    _mm_store_ss(&out->y, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&out->z, _mm_movehl_ps(t, t));
}

template <bool Point, bool Paired>
inline void Run(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    const Rows r = Load(m);
    for (VnInt32 i = 0; i < count; ++i)
    {
        // The result is complete in a register before the store, so out may equal in.
        const __m128 t = Apply<Point>(r, &in[i]);
        if (Paired)
            StorePaired(&out[i], t);
        else
            StoreSplit(&out[i], t);
    }
}
} // namespace

void _vnSSEV3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Run<true, true>(out, in, 1, m); }
void _vnSSEV3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    Run<true, true>(out, in, count, m);
}
void _vnSSEV3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Run<false, true>(out, in, 1, m); }
void _vnSSEV3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    Run<false, true>(out, in, count, m);
}
void _vnSSEV3dTransformPointSplit(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Run<true, false>(out, in, 1, m); }
void _vnSSEV3dTransformPointsSplit(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    Run<true, false>(out, in, count, m);
}
void _vnSSEV3dTransformVectorSplit(VnV3d *out, const VnV3d *in, const VnMatrix *m) { Run<false, false>(out, in, 1, m); }
void _vnSSEV3dTransformVectorsSplit(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    Run<false, false>(out, in, count, m);
}
