// The spline plug-in.
#include "vnsdk/plugin/spline/vpspline.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Builds cubic B-spline paths that run through given points, evaluates a position and frame along
// them, and streams them. Open fills shared tables on the first engine start, and the last Close
// frees them; creating or evaluating a spline without them fails. VpSplineCreate solves for
// control points that make the curve meet the caller's points and keeps a copy of those points.
// VpSplineFindPosition blends four neighbouring control points with the tabulated weights. Streams
// carry the caller's points, not the solved ones, so reading goes through VpSplineCreate again.
constexpr VnUInt32 kSplineHint = 0x3000c;
constexpr VnUInt32 kBasisHint = 0x40102;
constexpr VnUInt32 kMatrixHint = 0x30102;
constexpr VnUInt32 kReadHint = 0x10102;
// Samples at i / 256 for i = 0 to 256. The extra entry lets Lerp read j + 1 when j is 255.
constexpr VnInt32 kTableEntries = 257;
// Four weights each for position, first derivative and second derivative, in that order.
constexpr VnInt32 kTables = 12;
constexpr VnInt32 kMinMatrix = 4;
// Up to 10 points are solved as one whole system. Longer splines solve each point from 10
// neighbours, which bounds the table size and the work per point.
constexpr VnInt32 kMaxWindow = 10;
// Far beyond any track; keeps every size computation inside 32 bits.
constexpr VnInt32 kMaxPoints = 1 << 24;

// Process-wide tables, made by the first open and freed by the last close.
VnReal *basis = nullptr;
// Indexed directly by matrix size, so entries below kMinMatrix stay null.
VnReal *matrices[kMaxWindow + 1] = {};
VnInt32 openCount = 0;

void Record(VnInt32 code) { _vnErrorRecord(static_cast<VnInt32>(vpIDSPLINEPLUGIN), code); }

// s_0, s_1, then s_k = 4 s_(k-1) - s_(k-2).
void Sequence(double *s, VnInt32 count, double s0, double s1)
{
    for (VnInt32 k = 0; k < count; ++k)
        s[k] = k == 0 ? s0 : k == 1 ? s1 : 4.0 * s[k - 1] - s[k - 2];
}

// Flips the sign of s_from, s_(from-2), ... down to index 0.
void FlipAlternate(double *s, VnInt32 from)
{
    for (VnInt32 k = from; k >= 0; k -= 2)
        s[k] = -s[k];
}

// Table 0 weights the last of the four control points and table 3 the first. At t = 0 tables 0 to
// 3 hold 0, 1/6, 2/3 and 1/6, the same 1-4-1 pattern that the control point solvers invert. Tables
// 4 to 7 and 8 to 11 are their first and second derivatives in t, kept in the same order.
void FillBasis(VnReal *table)
{
    for (VnInt32 i = 0; i < kTableEntries; ++i)
    {
        const double t = i / 256.0, t2 = t * t, t3 = t2 * t, u = 1.0 - t;
        const double values[kTables] = {t3 / 6.0,
                                        (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0,
                                        (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0,
                                        u * u * u / 6.0,
                                        t2 / 2.0,
                                        (-3.0 * t2 + 2.0 * t + 1.0) / 2.0,
                                        (3.0 * t2 - 4.0 * t) / 2.0,
                                        -u * u / 2.0,
                                        t,
                                        1.0 - 3.0 * t,
                                        3.0 * t - 2.0,
                                        1.0 - t};
        for (VnInt32 k = 0; k < kTables; ++k)
            table[k * kTableEntries + i] = static_cast<VnReal>(values[k]);
    }
}

// 6 x the inverse of the n x n system that ties the control points of an
// open spline to the points it passes (4 on the diagonal, 1 beside it, 2 at
// the two ends where the mirrored end points fold in), in closed form.
bool FillWeights(VnReal *m, VnInt32 n)
{
    double *seq = static_cast<double *>(vnMalloc(2 * sizeof(double) * n, kMatrixHint));
    if (!seq)
        return false;
    // For n = 4, a is 1, 4, 15, 56, so d is 15, and c becomes -1, 2, -7, 26 after the flip. Column
    // 0 is then 26/15, -7/15, 2/15, -1/15.
    double *a = seq, *c = seq + n;
    Sequence(a, n, 1.0, 4.0);
    Sequence(c, n, 1.0, 2.0);
    FlipAlternate(c, n - 2);
    const double d = a[n - 2];
    const double sign = n % 2 ? 2.0 : -2.0;
    for (VnInt32 i = 0; i < n; ++i)
    {
        m[i * n] = static_cast<VnReal>(c[n - 1 - i] / d);
        for (VnInt32 j = 1; j <= i; ++j)
            m[i * n + j] = static_cast<VnReal>(sign * c[j] * c[n - 1 - i] / d);
    }
    // The loop's formula gives twice the right value in this corner (52/15 for n = 4), so it is
    // overwritten with the opposite corner, 26/15.
    m[(n - 1) * n + (n - 1)] = m[0];
    // The inverse is unchanged by a half turn, so the upper triangle is copied from the lower one,
    // which must be complete by now. For n = 4 row 0 becomes 26/15, -14/15, 4/15, -1/15, which
    // sums to 1.
    for (VnInt32 i = 0; i < n; ++i)
        for (VnInt32 j = i + 1; j < n; ++j)
            m[i * n + j] = m[(n - 1 - i) * n + (n - 1 - j)];
    vnFree(seq);
    return true;
}

// Pointers are reset to null because a null basis is how the other functions recognise that the
// tables are absent, and because Open may run again.
void FreeTables()
{
    for (VnInt32 n = kMaxWindow; n >= kMinMatrix; --n)
    {
        vnFree(matrices[n]);
        matrices[n] = nullptr;
    }
    vnFree(basis);
    basis = nullptr;
}

// Counts nested opens and builds the tables on the first one. A failure takes the count back and
// returns null, so a later open tries again from the start.
void *Open(void *instance, VnInt32, VnInt32)
{
    if (openCount++ > 0)
        return instance;
    basis = static_cast<VnReal *>(vnMalloc(sizeof(VnReal) * kTables * kTableEntries, kBasisHint));
    if (!basis)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnReal) * kTables * kTableEntries));
        Record(vpERRORSPLINETABLES);
        --openCount;
        return nullptr;
    }
    FillBasis(basis);
    for (VnInt32 n = kMinMatrix; n <= kMaxWindow; ++n)
    {
        matrices[n] = static_cast<VnReal *>(vnMalloc(sizeof(VnReal) * n * n, kMatrixHint));
        if (!matrices[n] || !FillWeights(matrices[n], n))
        {
            // Releases the basis and any matrices already built, including one that was allocated
            // but could not be filled.
            FreeTables();
            Record(vpERRORSPLINETABLES);
            --openCount;
            return nullptr;
        }
    }
    return instance;
}

// The count is tested first so that a surplus Close cannot drive it below zero.
void *Close(void *instance, VnInt32, VnInt32)
{
    if (openCount > 0 && --openCount == 0)
        FreeTables();
    return instance;
}

void WeightedSum(VnV3d *out, const VnReal *weights, const VnV3d *points, VnInt32 count)
{
    VnV3d sum = {0.0f, 0.0f, 0.0f};
    for (VnInt32 k = 0; k < count; ++k)
    {
        sum.x += weights[k] * points[k].x;
        sum.y += weights[k] * points[k].y;
        sum.z += weights[k] * points[k].z;
    }
    *out = sum;
}

// Solves the open system, writing point i's control point to p[i + 1]; p must have room for n + 2.
// Up to 10 points the solution is exact apart from rounding. Beyond that the weights are cut off
// at the window, so the curve meets the points only very closely.
bool OpenControlPoints(VnV3d *p, const VnV3d *q, VnInt32 n)
{
    const VnInt32 w = n < kMaxWindow ? n : kMaxWindow;
    const VnReal *m = matrices[w];
    if (!m)
    {
        Record(vpERRORSPLINETABLES);
        return false;
    }
    const VnInt32 h = w / 2;
    for (VnInt32 i = 0; i < n; ++i)
    {
        // The first and last h points use their own matrix rows over the first or last w points,
        // and those between use the centre row on a sliding window. With n = 12, w is 10 and h is
        // 5: points 0 to 4 use rows 0 to 4, points 5 and 6 use row 5 from q[0] and q[1], and
        // points 7 to 11 use rows 5 to 9 from q[2].
        if (i < h)
            WeightedSum(&p[i + 1], m + i * w, q, w);
        else if (i < n - h)
            WeightedSum(&p[i + 1], m + h * w, q + (i - h), w);
        else
            WeightedSum(&p[i + 1], m + (w - (n - i)) * w, q + (n - w), w);
    }
    // The end control points mirror their inner neighbours, as the 2s at the ends of the solved
    // system assume. They copy finished results, so this has to follow the loop.
    p[0] = p[2];
    p[n + 1] = p[n - 1];
    return true;
}

// The cyclic system has a circulant inverse: one row of weights over the
// offsets -(ceil(w/2) - 1) .. +w/2 serves every point.
bool ClosedControlPoints(VnV3d *p, const VnV3d *q, VnInt32 n)
{
    const VnInt32 w = n < kMaxWindow ? n : kMaxWindow;
    const VnInt32 h = w / 2;
    double *seq = static_cast<double *>(vnMalloc(2 * sizeof(double) * (h + 1), kMatrixHint));
    if (!seq)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, 2 * sizeof(double) * (h + 1)));
        return false;
    }
    // Each sequence gets h + 1 slots, the larger need of the two branches; the even case fills
    // just h of s.
    double *s = seq, *r = seq + h + 1;
    double scale;
    // For w = 4, s ends in 4 and r becomes 1, -2, 7, giving weights 7/4 at offset 0, -1/2 at
    // offsets 1 and -1, and 1/4 at offset 2. For w = 3 they are 5/3 and twice -1/3. Both sets sum
    // to 1.
    if (w % 2 == 0)
    {
        Sequence(s, h, 1.0, 4.0);
        scale = 1.0 / s[h - 1];
        Sequence(r, h + 1, 1.0, 2.0);
    }
    else
    {
        Sequence(s, h + 1, 1.0, 3.0);
        scale = 1.0 / s[h];
        Sequence(r, h + 1, 1.0, 5.0);
    }
    FlipAlternate(r, h - 1);
    VnReal weights[kMaxWindow];
    VnInt32 offsets[kMaxWindow];
    VnInt32 count = 0;
    weights[count] = static_cast<VnReal>(scale * r[h]);
    offsets[count++] = 0;
    for (VnInt32 k = 1; k <= h; ++k)
    {
        weights[count] = static_cast<VnReal>(scale * r[h - k]);
        offsets[count++] = k;
    }
    // Stops one short of h when w is even, since the farthest point would otherwise be counted
    // from both sides. In total exactly w weights are stored, which fits the arrays.
    for (VnInt32 k = 1; k <= (w + 1) / 2 - 1; ++k)
    {
        weights[count] = static_cast<VnReal>(scale * r[h - k]);
        offsets[count++] = -k;
    }
    vnFree(seq);
    for (VnInt32 i = 0; i < n; ++i)
    {
        VnV3d sum = {0.0f, 0.0f, 0.0f};
        for (VnInt32 k = 0; k < count; ++k)
        {
            // % keeps the sign of its left operand, hence the added n: for n = 5, i = 0 and offset
            // -1, -1 becomes 4.
            const VnV3d &src = q[((i + offsets[k]) % n + n) % n];
            sum.x += weights[k] * src.x;
            sum.y += weights[k] * src.y;
            sum.z += weights[k] * src.z;
        }
        p[i + 1] = sum;
    }
    // Repeating the last control point in front and the first two behind lets the final segment
    // run back into the start without a special case in evaluation.
    p[0] = p[n];
    p[n + 1] = p[1];
    p[n + 2] = p[2];
    return true;
}

// j must lie in 0 to 255 and f in 0 to 1. j = 255 with f = 1 reaches the final sample, t = 1.
VnReal Lerp(VnInt32 table, VnInt32 j, VnReal f)
{
    const VnReal *t = basis + table * kTableEntries;
    return t[j] + (t[j + 1] - t[j]) * f;
}

// Weights come in descending order because the highest-numbered table belongs to the earliest
// control point.
void Combine(VnV3d *out, const VnV3d *p, VnReal w3, VnReal w2, VnReal w1, VnReal w0)
{
    *out = {w3 * p[0].x + w2 * p[1].x + w1 * p[2].x + w0 * p[3].x,
            w3 * p[0].y + w2 * p[1].y + w1 * p[2].y + w0 * p[3].y,
            w3 * p[0].z + w2 * p[1].z + w1 * p[2].z + w0 * p[3].z};
}

// Normalises in place; a vector without length becomes `fallback`.
void NormalizeOr(VnV3d *v, const VnV3d &fallback)
{
    if (_vnV3dNormalizeFast(v, v) == 0.0f)
        *v = fallback;
}
} // namespace

// Registration alone builds nothing; the tables appear when the engine calls Open.
VnBool VpSplinePluginAttach()
{
    return VnEngineRegisterPlugin(0, vpIDSPLINEPLUGIN, Open, Close) >= 0;
}

// Returns kTableEntries values owned by the plug-in, or null for a bad index or when the tables
// are not built. The pointer dies with the last Close.
const VnReal *_vpSplineBasisTable(VnInt32 which)
{
    return basis && which >= 0 && which < kTables ? basis + which * kTableEntries : nullptr;
}

// The range is tested before indexing; inside it the result is still null until Open has
// succeeded.
const VnReal *_vpSplineWeightMatrix(VnInt32 n) { return n >= kMinMatrix && n <= kMaxWindow ? matrices[n] : nullptr; }

// Returns a spline the caller frees with VpSplineDestroy, or null with an error recorded. The
// points are copied, so the caller's array may go afterwards. Negative counts fall to the
// minimum-count tests below.
VpSpline *VpSplineCreate(VnInt32 numPoints, VnInt32 type, const VnV3d *points)
{
    if (type != vpSPLINEOPEN && type != vpSPLINECLOSED)
    {
        Record(vpERRORSPLINEBADTYPE);
        return nullptr;
    }
    if (!points || numPoints > kMaxPoints)
    {
        Record(vnERRORNULLARG);
        return nullptr;
    }
    if (type == vpSPLINEOPEN && numPoints < 4)
    {
        Record(vnERRORNULLARG);
        return nullptr;
    }
    // The closed weights need at least two terms of their sequences.
    if (type == vpSPLINECLOSED && numPoints < 3)
    {
        Record(vpERRORSPLINEBADTYPE);
        return nullptr;
    }
    if (!basis)
    {
        Record(vpERRORSPLINETABLES);
        return nullptr;
    }
    // Two extra control points for the mirrored ends of an open spline, three for the wrap of a
    // closed one.
    const VnInt32 stored = numPoints + (type == vpSPLINEOPEN ? 2 : 3);
    // The control points sit in the same block, right behind the structure, so ctrlPoints must not
    // be freed on its own.
    const size_t size = sizeof(VpSpline) + sizeof(VnV3d) * static_cast<size_t>(stored);
    VpSpline *spline = static_cast<VpSpline *>(vnMalloc(size, kSplineHint));
    if (!spline)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, size));
        return nullptr;
    }
    std::memset(spline, 0, sizeof(VpSpline));
    spline->object.type = vpSPLINEOBJECTTYPE;
    spline->numCtrlPoints = stored;
    spline->splineType = type;
    spline->ctrlPoints = reinterpret_cast<VnV3d *>(spline + 1);
    const bool made = type == vpSPLINEOPEN ? OpenControlPoints(spline->ctrlPoints, points, numPoints)
                                           : ClosedControlPoints(spline->ctrlPoints, points, numPoints);
    if (!made)
    {
        vnFree(spline);
        return nullptr;
    }
    // The solved control points differ from the points given, so the originals are kept for
    // VpSplineGetControlPoint and for streaming.
    const size_t copySize = sizeof(VnV3d) * static_cast<size_t>(numPoints);
    spline->userPoints = static_cast<VnV3d *>(vnMalloc(copySize, kSplineHint));
    if (!spline->userPoints)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, copySize));
        vnFree(spline);
        return nullptr;
    }
    std::memcpy(spline->userPoints, points, copySize);
    return spline;
}

// Frees the separate allocations before the block that holds their pointers. Returns 0 for null.
VnBool VpSplineDestroy(VpSpline *spline)
{
    if (!spline)
        return 0;
    vnFree(spline->userPoints);
    vnFree(spline->reserved);
    vnFree(spline);
    return 1;
}

// Counts the caller's points, not the stored ones: a closed spline made from 5 points stores 8 and
// reports 5.
VnInt32 VpSplineGetNumControlPoints(const VpSpline *spline)
{
    if (spline->splineType == vpSPLINEOPEN)
        return spline->numCtrlPoints - 2;
    if (spline->splineType == vpSPLINECLOSED)
        return spline->numCtrlPoints - 3;
    Record(vpERRORSPLINEBADTYPE);
    return 0;
}

// Gives back the point passed at creation, not the solved control point. An unknown spline type
// counts as 0 points, so any n is then rejected.
VnV3d *VpSplineGetControlPoint(const VpSpline *spline, VnInt32 n, VnV3d *out)
{
    if (n < 0 || n >= VpSplineGetNumControlPoints(spline))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARGRANGE, "control point out of range"));
        return nullptr;
    }
    *out = spline->userPoints[n];
    return out;
}

// Fills out with a frame at t along the path: at follows the tangent and pos lies on the curve.
// Returns the length of the second derivative crossed with the unit tangent, which is 0 where the
// path does not bend, or -1 on an error with out untouched.
VnReal VpSplineFindPosition(const VpSpline *spline, VnInt32 mode, VnReal t, const VnV3d *up, VnMatrix *out)
{
    if (mode != vpSPLINEPATHSMOOTH && mode != vpSPLINEPATHNICEENDS)
    {
        Record(vpERRORSPLINEBADTYPE);
        return -1.0f;
    }
    if (!basis)
    {
        Record(vpERRORSPLINETABLES);
        return -1.0f;
    }
    // A negative t mirrors to its positive value: -0.25 is treated as 0.25.
    t = std::fabs(t);
    if (!(t <= std::numeric_limits<VnReal>::max()))
        t = 0.0f;   // NaN or infinite: the start
    if (t > 1.0f)
        // A closed path wraps; an open one ends at its last point.
        t = spline->splineType == vpSPLINECLOSED ? t - std::floor(t) : 1.0f;
    // Eases in and out: 0.25 becomes 0.125 and 0.75 becomes 0.875. Both halves meet at 0.5, and
    // the rate of change is 0 at either end.
    if (mode == vpSPLINEPATHNICEENDS)
        t = t <= 0.5f ? 2.0f * t * t : 4.0f * t - 2.0f * t * t - 1.0f;

    const VnInt32 lastSegment = spline->numCtrlPoints - 4;
    // These starting values describe the end of the last segment, so t = 1 needs no computation
    // and reads the final table entry.
    VnInt32 s = lastSegment, j = 255;
    VnReal f = 1.0f;
    if (t != 1.0f)
    {
        // With 5 open points there are 7 control points and 4 segments. t = 0.6 gives x = 2.4, so
        // s = 2, y = 102.4, j = 102 and f about 0.4.
        const VnReal x = static_cast<VnReal>(spline->numCtrlPoints - 3) * t;
        s = static_cast<VnInt32>(x);
        const VnReal y = (x - static_cast<VnReal>(s)) * 256.0f;
        j = static_cast<VnInt32>(y);
        f = y - static_cast<VnReal>(j);
        // Rounding just below 1 may land on the end of the last segment.
        if (s > lastSegment)
        {
            s = lastSegment;
            j = 255;
            f = 1.0f;
        }
        else if (j > 255)
        {
            j = 255;
            f = 1.0f;
        }
    }
    const VnV3d *p = spline->ctrlPoints + s;
    VnV3d pos, tangent, accel;
    Combine(&pos, p, Lerp(3, j, f), Lerp(2, j, f), Lerp(1, j, f), Lerp(0, j, f));
    Combine(&tangent, p, Lerp(7, j, f), Lerp(6, j, f), Lerp(5, j, f), Lerp(4, j, f));
    Combine(&accel, p, Lerp(11, j, f), Lerp(10, j, f), Lerp(9, j, f), Lerp(8, j, f));

    const VnV3d xAxis = {1.0f, 0.0f, 0.0f}, yAxis = {0.0f, 1.0f, 0.0f}, zAxis = {0.0f, 0.0f, 1.0f};
    out->pos = pos;
    out->at = tangent;
    // At t = 0 of an open spline the mirrored control points cancel in the tangent, so this
    // fallback supplies the z axis.
    NormalizeOr(&out->at, zAxis);
    VnV3d c;
    VnV3dCrossProduct(&c, &accel, &out->at);
    // Taken before c is normalised, because it is both the return value and the test for a usable
    // direction.
    const VnReal length = VnV3dLength(&c);
    if (length > 0.0f)
        _vnV3dNormalizeFast(&c, &c);
    if (up)
    {
        out->up = *up;
        NormalizeOr(&out->up, yAxis);
    }
    else
        out->up = length > 0.0f ? c : yAxis;
    VnV3dCrossProduct(&out->right, &out->up, &out->at);
    NormalizeOr(&out->right, xAxis);
    // A caller's up is a hint that need not be perpendicular to at, so it is rebuilt from at and
    // right. c is perpendicular to at already and skips this.
    if (up)
    {
        VnV3dCrossProduct(&out->up, &out->at, &out->right);
        NormalizeOr(&out->up, yAxis);
    }
    // Classified once filled, so that the flags describe what it now holds.
    VnMatrixOptimize(out, nullptr);
    return length;
}

// Points into the spline itself, so it is valid until VpSplineDestroy and changes with
// VpSplineSetName.
const char *VpSplineGetName(const VpSpline *spline) { return spline->name; }

// Names too long are cut to leave a final zero, and null clears the name. The buffer is wiped
// before name is read, so name must not point into it.
VpSpline *VpSplineSetName(VpSpline *spline, const char *name)
{
    // Zero-padded, so that the name is written as it is held.
    std::memset(spline->name, 0, sizeof(spline->name));
    if (name)
        std::memcpy(spline->name, name, strnlen(name, sizeof(spline->name) - 1));
    return spline;
}

// Expects the stream just past the chunk header: name, count, type, then 12 bytes a point. Returns
// a new spline owned by the caller, or null.
VpSpline *VpSplineStreamRead(VnStream *stream)
{
    char name[vpSPLINENAMELENGTH];
    VnInt32 header[2];
    if (VnStreamRead(stream, name, sizeof(name)) != sizeof(name) ||
        !VnStreamReadInt32(stream, header, sizeof(header)))
    {
        _vnErrorRecord(vnIDCORE, vnERRORSHORTREAD);
        return nullptr;
    }
    name[vpSPLINENAMELENGTH - 1] = '\0';
    const VnInt32 count = header[0];
    const VnInt64 left = _vnStreamBytesLeft(stream);
    // Checks the count against the remaining bytes before allocating, so a damaged count cannot
    // request a huge buffer. A negative left skips that comparison.
    if (count <= 0 || count > kMaxPoints || (left >= 0 && static_cast<VnInt64>(count) * 12 > left))
    {
        _vnErrorRecord(vnIDCORE, vnERRORSHORTREAD);
        return nullptr;
    }
    const VnUInt32 bytes = static_cast<VnUInt32>(count) * 12u;
    VnV3d *points = static_cast<VnV3d *>(vnMalloc(sizeof(VnV3d) * static_cast<size_t>(count), kReadHint));
    if (!points)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
        return nullptr;
    }
    VpSpline *spline = nullptr;
    // VpSplineCreate validates the type and minimum count read from the stream. It copies the
    // points, so the temporary buffer is freed on success and failure alike.
    if (!VnStreamReadReal(stream, &points[0].x, bytes))
        _vnErrorRecord(vnIDCORE, vnERRORSHORTREAD);
    else if ((spline = VpSplineCreate(count, header[1], points)) != nullptr)
        VpSplineSetName(spline, name);
    vnFree(points);
    return spline;
}

// Must agree with what VpSplineStreamWrite puts after the chunk header, since that function
// announces this size.
VnUInt32 VpSplineStreamGetSize(const VpSpline *spline)
{
    return vpSPLINECHUNKHEADER + 12u * static_cast<VnUInt32>(VpSplineGetNumControlPoints(spline));
}

const VpSpline *VpSplineStreamWrite(const VpSpline *spline, VnStream *stream)
{
    const VnInt32 count = VpSplineGetNumControlPoints(spline);
    const VnInt32 header[2] = {count, spline->splineType};
    // The order matches VpSplineStreamRead. The first failed write stops the chain and returns
    // null, and earlier writes are not undone.
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKSPLINE, VpSplineStreamGetSize(spline)) ||
        !VnStreamWrite(stream, spline->name, sizeof(spline->name)) || !VnStreamWriteInt32(stream, header, sizeof(header)) ||
        !VnStreamWriteReal(stream, &spline->userPoints[0].x, 12u * static_cast<VnUInt32>(count)))
        return nullptr;
    return spline;
}
