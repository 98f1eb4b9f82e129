// Matrices with type flags.
#include "vnsdk/src/plcore/bamatrix.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Builds, combines, inverts and repairs matrices of three axis rows and a position. They apply to
// row vectors, so a product of a and b means a first, then b. Each matrix carries flags that say
// what is known of it; multiplying, transforming and inverting take shortcuts on them, so a flag
// that no longer holds gives wrong results. VnMatrixOptimize works the flags out again from the
// values. The module's block holds the free list, the multiply kernel and the tolerances; while
// the module is closed the arithmetic uses built-in defaults, but VnMatrixCreate fails.
constexpr VnUInt32 kListHint = 0x4000D;
constexpr VnUInt32 kMatrixHint = 0x3000D;
constexpr VnReal kDegToRad = 0.017453292f;
constexpr VnReal kDefaultTolerance = 0.01f;

VnInt32 moduleOffset = 0;
VnInt32 openCount = 0;

// Null while the module is closed, because moduleOffset then names no usable block. Callers have
// to handle that case.
VnMatrixGlobals *Globals() { return openCount ? VnEngineGetModuleData<VnMatrixGlobals>(moduleOffset) : nullptr; }

bool IsIdentity(const VnMatrix *m)
{
    const VnMatrixGlobals *g = Globals();
    const VnUInt32 mask = g ? g->identityMask : vnMATRIXINTERNALIDENTITY;
    return (m->flags & mask) != 0;
}

VnMatrixMultiplyFunction MultiplyKernel()
{
    const VnMatrixGlobals *g = Globals();
    return g ? g->multiply : _vnMatrixMultiplyPlain;
}

bool ValidCombine(VnInt32 combine)
{
    if (combine >= vnCOMBINEREPLACE && combine <= vnCOMBINEPOSTCONCAT)
        return true;
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARGRANGE, "Invalid combination type"));
    return false;
}

// matrix = first then second, through the multiply kernel; flags are the
// AND of both.
void Concat(VnMatrix *matrix, const VnMatrix *first, const VnMatrix *second)
{
    // The local result means that the kernel never gets an output that is also one of its inputs
    // on this path, though matrix is usually first or second.
    VnMatrix result;
    VnMatrixMultiply(&result, first, second);
    *matrix = result;
}

// Applies the three axis rows only. A caller that transforms a point has to add the position
// itself, as _vnMatrixMultiplyPlain does.
VnV3d RowTimes(const VnV3d &v, const VnMatrix *m)
{
    VnV3d r;
    r.x = v.x * m->right.x + v.y * m->up.x + v.z * m->at.x;
    r.y = v.x * m->right.y + v.y * m->up.y + v.z * m->at.y;
    r.z = v.x * m->right.z + v.y * m->up.z + v.z * m->at.z;
    return r;
}

VnReal SquaredLength(const VnV3d &v) { return VnV3dDotProduct(&v, &v); }

VnReal Sq(VnReal v) { return v * v; }
} // namespace

const VnMatrixGlobals *_vnMatrixGetGlobals() { return Globals(); }

VnInt32 _vnMatrixModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnMatrixGlobals)); }

void *_vnMatrixModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    VnMatrixGlobals *g = reinterpret_cast<VnMatrixGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    g->matrixFreeList = VnFreeListCreateAndPreallocate(sizeof(VnMatrix), 256, 4, 1, nullptr, kListHint);
    // Failing before openCount is raised leaves this open uncounted, so it needs no matching
    // close.
    if (!g->matrixFreeList)
        return nullptr;
    g->identityMask = vnMATRIXINTERNALIDENTITY;
    g->multiply = _vnMatrixMultiplyPlain;
    g->tolerance = {kDefaultTolerance, kDefaultTolerance, kDefaultTolerance};
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *_vnMatrixModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    VnMatrixGlobals *g = reinterpret_cast<VnMatrixGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    if (g->matrixFreeList)
        VnFreeListDestroy(g->matrixFreeList);
    g->matrixFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

void _vnMatrixMultiplyPlain(VnMatrix *out, const VnMatrix *a, const VnMatrix *b)
{
    // All four rows are worked out before the first store, so out may be a or b.
    const VnV3d right = RowTimes(a->right, b);
    const VnV3d up = RowTimes(a->up, b);
    const VnV3d at = RowTimes(a->at, b);
    VnV3d pos = RowTimes(a->pos, b);
    pos.x += b->pos.x;
    pos.y += b->pos.y;
    pos.z += b->pos.z;
    out->right = right;
    out->up = up;
    out->at = at;
    out->pos = pos;
}

// Null puts the plain kernel back. The call has no effect while the module is closed, and opening
// the module sets the plain kernel again.
void _vnMatrixSetMultiplyFunction(VnMatrixMultiplyFunction function)
{
    VnMatrixGlobals *g = Globals();
    if (g)
        g->multiply = function ? function : _vnMatrixMultiplyPlain;
}

VnMatrix *VnMatrixSetIdentity(VnMatrix *m)
{
    std::memset(m, 0, sizeof *m);
    m->right.x = m->up.y = m->at.z = 1.0f;
    m->flags = vnMATRIXTYPEMASK;
    return m;
}

VnMatrix *VnMatrixCopy(VnMatrix *dst, const VnMatrix *src)
{
    *dst = *src;
    return dst;
}

VnMatrix *VnMatrixCreate()
{
    VnMatrixGlobals *g = Globals();
    if (!g)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    VnMatrix *m = static_cast<VnMatrix *>(vnFreeListAlloc(g->matrixFreeList, kMatrixHint));
    if (!m)
        return nullptr;
    return VnMatrixSetIdentity(m);
}

// Null, or a call while the module is closed, frees nothing and still returns 1.
VnBool VnMatrixDestroy(VnMatrix *matrix)
{
    VnMatrixGlobals *g = Globals();
    if (g && matrix)
        vnFreeListFree(g->matrixFreeList, matrix);
    return 1;
}

// Code that writes the rows directly needs this call afterwards, since later operations pick their
// shortcuts from the flags and not from the values.
void VnMatrixUpdate(VnMatrix *matrix) { matrix->flags &= ~vnMATRIXTYPEMASK; }

VnMatrix *VnMatrixMultiply(VnMatrix *dst, const VnMatrix *a, const VnMatrix *b)
{
    if (IsIdentity(a))
        return VnMatrixCopy(dst, b);
    if (IsIdentity(b))
        return VnMatrixCopy(dst, a);
    MultiplyKernel()(dst, a, b);
    // The flags are read after the kernel has run, so with dst equal to a or b a kernel must leave
    // them alone, as the plain one does.
    dst->flags = a->flags & b->flags;
    return dst;
}

VnMatrix *VnMatrixRotate(VnMatrix *matrix, const VnV3d *axis, VnReal angleDegrees, VnInt32 combine)
{
    if (!ValidCombine(combine))
        return nullptr;
    VnV3d n;
    // The formulas below hold for a unit axis only; the caller may pass any non-zero length.
    VnV3dScale(&n, axis, _vnInvSqrt(VnV3dDotProduct(axis, axis)));
    const VnReal radians = angleDegrees * kDegToRad;
    const VnReal c = 1.0f - std::cos(radians);
    const VnReal s = std::sin(radians);
    const VnReal x = n.x, y = n.y, z = n.z;

    VnMatrix r;
    std::memset(&r, 0, sizeof r);
    // A quarter turn about z has c = 1 and s = 1, which gives right = (0, 1, 0), up = (-1, 0, 0)
    // and at = (0, 0, 1): x turns towards y. The position stays zero from the memset.
    r.right = {1.0f - (1.0f - x * x) * c, x * y * c + z * s, z * x * c - y * s};
    r.up = {x * y * c - z * s, 1.0f - (1.0f - y * y) * c, y * z * c + x * s};
    r.at = {z * x * c + y * s, y * z * c - x * s, 1.0f - (1.0f - z * z) * c};
    r.flags = vnMATRIXTYPEORTHONORMAL;

    if (combine == vnCOMBINEREPLACE || IsIdentity(matrix))
    {
        // The old flags must be picked up before the assignment below overwrites them along with
        // the rows.
        const VnUInt32 flags = combine == vnCOMBINEREPLACE ? vnMATRIXTYPEORTHONORMAL : matrix->flags & 3;
        *matrix = r;
        matrix->flags = flags;
        return matrix;
    }
    const VnUInt32 flags = matrix->flags & 3;
    if (combine == vnCOMBINEPRECONCAT)
        Concat(matrix, &r, matrix);
    else
        Concat(matrix, matrix, &r);
    // Concat has stored the AND of both flag sets; the low two bits that the matrix had before
    // replace it.
    matrix->flags = flags;
    return matrix;
}

VnMatrix *VnMatrixScale(VnMatrix *matrix, const VnV3d *scale, VnInt32 combine)
{
    if (!ValidCombine(combine))
        return nullptr;
    if (combine == vnCOMBINEREPLACE)
    {
        VnMatrixSetIdentity(matrix);
        matrix->right.x = scale->x;
        matrix->up.y = scale->y;
        matrix->at.z = scale->z;
    }
    else if (combine == vnCOMBINEPRECONCAT)
    {
        // Scaling first stretches the axis rows and leaves the position alone. With a scale of 2
        // in x, a position of (3, 0, 0) stays as it is.
        VnV3dScale(&matrix->right, &matrix->right, scale->x);
        VnV3dScale(&matrix->up, &matrix->up, scale->y);
        VnV3dScale(&matrix->at, &matrix->at, scale->z);
    }
    else
    {
        // Scaling last multiplies the columns, position included: with 2 in x, a position of (3,
        // 0, 0) becomes (6, 0, 0).
        for (VnV3d *row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos})
            *row = {row->x * scale->x, row->y * scale->y, row->z * scale->z};
    }
    matrix->flags &= ~vnMATRIXTYPEMASK;
    return matrix;
}

VnMatrix *VnMatrixTranslate(VnMatrix *matrix, const VnV3d *t, VnInt32 combine)
{
    if (!ValidCombine(combine))
        return nullptr;
    if (combine == vnCOMBINEREPLACE)
    {
        VnMatrixSetIdentity(matrix);
        matrix->pos = *t;
        matrix->flags = vnMATRIXTYPEORTHONORMAL;
        return matrix;
    }
    if (combine == vnCOMBINEPRECONCAT)
    {
        // A translation that comes first is still turned and scaled by the matrix, so it goes
        // through the axis rows. After a quarter turn about z, (1, 0, 0) moves the position by (0,
        // 1, 0).
        VnV3d d = RowTimes(*t, matrix);
        VnV3dAdd(&matrix->pos, &matrix->pos, &d);
    }
    else
        VnV3dAdd(&matrix->pos, &matrix->pos, t);
    // The axis rows have not changed, so what the flags say about them still holds; only the
    // identity claim goes.
    matrix->flags &= ~vnMATRIXINTERNALIDENTITY;
    return matrix;
}

VnMatrix *VnMatrixTransform(VnMatrix *matrix, const VnMatrix *transform, VnInt32 combine)
{
    if (!ValidCombine(combine))
        return nullptr;
    if (combine == vnCOMBINEREPLACE)
        return VnMatrixCopy(matrix, transform);
    // Pre tests the transform first, post the matrix: when both are the
    // identity, pre keeps the matrix's flags and post takes the transform's.
    const bool pre = combine == vnCOMBINEPRECONCAT;
    if (pre && IsIdentity(transform))
        return matrix;
    if (IsIdentity(matrix))
        return VnMatrixCopy(matrix, transform);
    if (IsIdentity(transform))
        return matrix;
    if (pre)
        Concat(matrix, transform, matrix);
    else
        Concat(matrix, matrix, transform);
    return matrix;
}

VnReal _vnMatrixDeterminant(const VnMatrix *m)
{
    // The triple product right . (up x at); the position has no part in it.
    VnV3d c;
    VnV3dCrossProduct(&c, &m->up, &m->at);
    return VnV3dDotProduct(&m->right, &c);
}

VnMatrix *VnMatrixInvert(VnMatrix *dst, const VnMatrix *src)
{
    if (IsIdentity(src))
        return VnMatrixCopy(dst, src);
    const VnMatrix s = *src;  // dst may be src
    if ((s.flags & vnMATRIXTYPEORTHONORMAL) == vnMATRIXTYPEORTHONORMAL)
    {
        // With unit rows at right angles the transpose is the inverse, so no division is needed.
        // The new position is the old one, negated and measured along each old axis.
        dst->right = {s.right.x, s.up.x, s.at.x};
        dst->up = {s.right.y, s.up.y, s.at.y};
        dst->at = {s.right.z, s.up.z, s.at.z};
        dst->pos = {-VnV3dDotProduct(&s.pos, &s.right), -VnV3dDotProduct(&s.pos, &s.up),
                    -VnV3dDotProduct(&s.pos, &s.at)};
        dst->flags = vnMATRIXTYPEORTHONORMAL;
        return dst;
    }
    const VnReal det = _vnMatrixDeterminant(&s);
    VnUInt32 detBits;
    std::memcpy(&detBits, &det, sizeof detBits);
    // A singular matrix yields its adjugate rather than infinities.
    const VnReal k = detBits == 0 ? 1.0f : 1.0f / det;
    // The rows below are the adjugate times k. Scaling by 2 on all axes gives a determinant of 8,
    // k = 0.125 and right.x = 4 * 0.125 = 0.5.
    const VnV3d &r = s.right, &u = s.up, &a = s.at;
    dst->right = {(u.y * a.z - u.z * a.y) * k, (r.z * a.y - r.y * a.z) * k, (r.y * u.z - r.z * u.y) * k};
    dst->up = {(u.z * a.x - u.x * a.z) * k, (r.x * a.z - r.z * a.x) * k, (r.z * u.x - r.x * u.z) * k};
    dst->at = {(u.x * a.y - u.y * a.x) * k, (r.y * a.x - r.x * a.y) * k, (r.x * u.y - r.y * u.x) * k};
    // This uses the inverted rows, so dst's axes must be stored first. In the scale example a
    // position of (4, 0, 0) becomes (-2, 0, 0).
    const VnV3d p = RowTimes(s.pos, dst);
    VnV3dNegate(&dst->pos, &p);
    dst->flags = 0;
    return dst;
}

VnMatrix *_vnMatrixOrthoNormalize(VnMatrix *dst, const VnMatrix *src)
{
    VnV3d right = src->right, up = src->up, at = src->at;
    const VnReal kR = _vnV3dNormalizeFast(&right, &right);
    const VnReal kU = _vnV3dNormalizeFast(&up, &up);
    const VnReal kA = _vnV3dNormalizeFast(&at, &at);

    enum Keep { RightUp, UpAt, AtRight } keep;
    // A row whose normalising gave no positive result has no usable direction, so it is the one
    // rebuilt from the other two.
    if (kR <= 0.0f)
        keep = UpAt;
    else if (kU <= 0.0f)
        keep = AtRight;
    else if (kA <= 0.0f)
        keep = RightUp;
    else
    {
        // The pair closest to a right angle is kept and the remaining row is rebuilt. For right
        // (1, 0, 0), up (0.6, 0.8, 0) and at (0, 0, 1), dUR is 0.6 and the others are 0, so at and
        // right stay and up becomes (0, 1, 0).
        const VnReal dAU = std::fabs(VnV3dDotProduct(&at, &up));
        const VnReal dAR = std::fabs(VnV3dDotProduct(&at, &right));
        const VnReal dUR = std::fabs(VnV3dDotProduct(&up, &right));
        if (dAR <= dAU)
            keep = dAR < dUR ? AtRight : RightUp;
        else
            keep = dAU < dUR ? UpAt : RightUp;
    }
    // (P, Q): third = normalise(P x Q), then Q = normalise(third x P).
    VnV3d *p = &right, *q = &up, *third = &at;
    if (keep == UpAt)
        p = &up, q = &at, third = &right;
    else if (keep == AtRight)
        p = &at, q = &right, third = &up;
    // The pairs are in cyclic order, so the result is right-handed whichever pair is kept, and a
    // mirrored input loses its mirroring. P keeps its direction; Q is adjusted to be square to it.
    VnV3dCrossProduct(third, p, q);
    _vnV3dNormalizeFast(third, third);
    VnV3dCrossProduct(q, third, p);
    _vnV3dNormalizeFast(q, q);

    const VnV3d pos = src->pos;
    dst->right = right;
    dst->up = up;
    dst->at = at;
    dst->pos = pos;
    dst->flags = (dst->flags & ~vnMATRIXINTERNALIDENTITY) | vnMATRIXTYPEORTHONORMAL;
    return dst;
}

VnMatrix *VnMatrixOrthoNormalize(VnMatrix *dst, const VnMatrix *src) { return _vnMatrixOrthoNormalize(dst, src); }

VnReal _vnMatrixNormalError(const VnMatrix *m)
{
    // Squared lengths avoid square roots. Three rows of length 1.02 give about 0.005 and pass the
    // default tolerance of 0.01; at 1.03 the sum is about 0.011 and fails.
    return Sq(SquaredLength(m->right) - 1.0f) + Sq(SquaredLength(m->up) - 1.0f) + Sq(SquaredLength(m->at) - 1.0f);
}

VnReal _vnMatrixOrthogonalError(const VnMatrix *m)
{
    // The dot products are not divided by the row lengths, so long rows make the same slant count
    // for more.
    return Sq(VnV3dDotProduct(&m->right, &m->up)) + Sq(VnV3dDotProduct(&m->right, &m->at)) +
           Sq(VnV3dDotProduct(&m->up, &m->at));
}

VnReal _vnMatrixIdentityError(const VnMatrix *m)
{
    return Sq(m->right.x - 1.0f) + Sq(m->right.y) + Sq(m->right.z) + Sq(m->up.x) + Sq(m->up.y - 1.0f) +
           Sq(m->up.z) + Sq(m->at.x) + Sq(m->at.y) + Sq(m->at.z - 1.0f) + SquaredLength(m->pos);
}

VnMatrix *VnMatrixOptimize(VnMatrix *matrix, const VnReal *tolerances)
{
    const VnMatrixGlobals *g = Globals();
    VnMatrixTolerance t = g ? g->tolerance : VnMatrixTolerance{kDefaultTolerance, kDefaultTolerance, kDefaultTolerance};
    if (tolerances)
        t = {tolerances[0], tolerances[1], tolerances[2]};
    // Written as "<=" so that a NaN error fails every test.
    const bool normal = _vnMatrixNormalError(matrix) <= t.normal;
    const bool orthogonal = _vnMatrixOrthogonalError(matrix) <= t.orthogonal;
    // The identity flag is set only together with the other two, even if its own tolerance is
    // wide.
    const bool identity = normal && orthogonal && _vnMatrixIdentityError(matrix) <= t.identity;
    // Flags outside the type mask are carried over; the type flags are rebuilt from the tests
    // alone, whatever they said before.
    VnUInt32 flags = matrix->flags & ~vnMATRIXTYPEMASK;
    if (normal)
        flags |= vnMATRIXTYPENORMAL;
    if (orthogonal)
        flags |= vnMATRIXTYPEORTHOGONAL;
    if (identity)
        flags |= vnMATRIXINTERNALIDENTITY;
    matrix->flags = flags;
    return matrix;
}
