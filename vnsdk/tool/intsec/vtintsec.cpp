// Intersection toolkit.
#include "vnsdk/tool/intsec/vtintsec.h"

#include <cmath>

namespace
{
VnReal Axis(const VnV3d &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

VnV3d Sub(const VnV3d &a, const VnV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
VnReal Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Whether the triangle (relative to the centre) lies wholly beyond the
// sphere's box on one axis. Signs are read from the sign bits, so -0.0 counts
// as negative.
bool BeyondBox(const VnV3d &a, const VnV3d &b, const VnV3d &c, VnReal r)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const VnReal p[3] = {Axis(a, axis), Axis(b, axis), Axis(c, axis)};
        const int negative = std::signbit(p[0]) + std::signbit(p[1]) + std::signbit(p[2]);
        if (negative == 0 && !std::signbit(p[0] - r) && !std::signbit(p[1] - r) && !std::signbit(p[2] - r))
            return true;
        if (negative == 3 && std::signbit(p[0] + r) && std::signbit(p[1] + r) && std::signbit(p[2] + r))
            return true;
    }
    return false;
}

// Rejects an edge P-Q whose line misses the sphere while the centre lies on
// the far side of the edge from the third vertex R.
bool EdgeSeparates(const VnV3d &p, const VnV3d &q, const VnV3d &r3, VnReal r2)
{
    const VnV3d e = Sub(q, p);
    const VnReal ee = Dot(e, e);
    if (!(ee > 0.0f))
        return false;
    const VnReal k = Dot(e, p) / ee;
    const VnV3d f = {p.x - e.x * k, p.y - e.y * k, p.z - e.z * k};
    const VnReal ff = Dot(f, f);
    return ff > r2 && ff < Dot(f, r3);
}

VnUInt32 Outcode(const VnV3d &v, const VnBBox &box)
{
    VnUInt32 code = 0;
    if (v.x > box.sup.x)
        code |= 0x01;
    else if (v.x < box.inf.x)
        code |= 0x02;
    if (v.y > box.sup.y)
        code |= 0x04;
    else if (v.y < box.inf.y)
        code |= 0x08;
    if (v.z > box.sup.z)
        code |= 0x10;
    else if (v.z < box.inf.z)
        code |= 0x20;
    return code;
}

// Whether the edge p + s (q - p) crosses the face of `bit` within the box on
// the other two axes, its rim included: an edge that enters the box through
// one of the box's own edges (a large triangle whose side runs across the
// box corner to corner) crosses it too. Compared without a division: both
// sides are multiplied by the edge's delta on the face's axis (inequalities
// reversed when it is negative); the ends lie on either side of the face, so
// that delta is not 0.
bool EdgeCrossesFace(const VnV3d &p, const VnV3d &q, const VnBBox &box, VnUInt32 bit)
{
    int axis = 0;
    while ((0x03u << (2 * axis) & bit) == 0)
        ++axis;
    const bool upper = (bit & (0x15u)) != 0;
    const VnV3d delta = Sub(q, p);
    const VnReal d = Axis(delta, axis);
    const VnReal plane = upper ? Axis(box.sup, axis) : Axis(box.inf, axis);
    const VnReal along = plane - Axis(p, axis); // the crossing is at along / d
    for (int other = 0; other < 3; ++other)
    {
        if (other == axis)
            continue;
        const VnReal lo = (Axis(box.inf, other) - Axis(p, other)) * d;
        const VnReal hi = (Axis(box.sup, other) - Axis(p, other)) * d;
        const VnReal x = along * Axis(delta, other);
        if (d > 0 ? !(lo <= x && x <= hi) : !(hi <= x && x <= lo))
            return false;
    }
    return true;
}

// Whether the box diagonal most nearly along the normal meets the triangle,
// its edges included (a box that the triangle's side crosses through its
// middle). A degenerate triangle, or a diagonal in its plane, meets nothing
// here: its edges are tested on their own.
bool DiagonalCrosses(const VnBBox &box, const VnV3d &v0, const VnV3d &v1, const VnV3d &v2)
{
    const VnV3d e1 = Sub(v1, v0), e2 = Sub(v2, v0);
    const VnV3d n = Cross(e1, e2);
    const bool sx = std::signbit(n.x);
    VnV3d corner = {box.inf.x, box.inf.y, box.inf.z};
    VnV3d diagonal = {box.sup.x - box.inf.x, box.sup.y - box.inf.y, box.sup.z - box.inf.z};
    if (std::signbit(n.y) != sx)
    {
        corner.y = box.sup.y;
        diagonal.y = box.inf.y - box.sup.y;
    }
    if (std::signbit(n.z) != sx)
    {
        corner.z = box.sup.z;
        diagonal.z = box.inf.z - box.sup.z;
    }
    const VnV3d s = Sub(corner, v0);
    const VnReal den = -Dot(diagonal, n);
    const VnReal num = Dot(s, n);
    if (den == 0 || (den > 0 ? !(0 <= num && num <= den) : !(den <= num && num <= 0)))
        return false;
    const VnV3d w = Cross(s, diagonal);
    const VnReal u = Dot(w, e2);
    const VnReal v = -Dot(w, e1);
    if (den > 0)
        return 0 <= u && u <= den && 0 <= v && u + v <= den;
    return den <= u && u <= 0 && v <= 0 && u + v >= den;
}
} // namespace

VnBool VtIntersectionLineTriangle(const VnV3d *start, const VnV3d *delta, const VnV3d *v0, const VnV3d *v1,
                                  const VnV3d *v2, VnReal *distance)
{
    const VnV3d e1 = Sub(*v1, *v0), e2 = Sub(*v2, *v0);
    const VnV3d p = Cross(*delta, e2);
    const VnReal det = Dot(e1, p);
    if (!(det > 1e-8f))
        return 0;
    const VnReal eps = 1e-5f * det;
    const VnV3d s = Sub(*start, *v0);
    const VnReal u = Dot(s, p);
    if (u < -eps || u > det + eps)
        return 0;
    const VnV3d q = Cross(s, e1);
    const VnReal v = Dot(*delta, q);
    if (v < -eps || u + v > det + eps)
        return 0;
    const VnReal t = Dot(e2, q);
    if (t < -eps || t > det + eps)
        return 0;
    *distance = t / det;
    return 1;
}

VnBool VtIntersectionSphereTriangle(const VnSphere *sphere, const VnV3d *v0, const VnV3d *v1, const VnV3d *v2,
                                    VnV3d *normal, VnReal *distance)
{
    const VnReal r = sphere->radius;
    const VnV3d a = Sub(*v0, sphere->center), b = Sub(*v1, sphere->center), c = Sub(*v2, sphere->center);
    if (BeyondBox(a, b, c, r))
        return 0;
    VnV3d n = Cross(Sub(*v1, *v0), Sub(*v2, *v0));
    *normal = n;
    const VnReal length2 = Dot(n, n);
    if (!(length2 > 0.0f))
        return 0;
    const VnReal k = _vnInvSqrt(length2);
    n = {n.x * k, n.y * k, n.z * k};
    *normal = n;
    const VnReal d = Dot(n, a);
    if (d < -r || d > r)
        return 0;
    *distance = -d;
    const VnReal r2 = r * r;
    const VnReal A = Dot(a, a), B = Dot(b, b), C = Dot(c, c);
    if (A <= r2 || B <= r2 || C <= r2)
        return 1;
    // The nearest vertex: when both edges leaving it run away from the
    // centre it is the triangle's nearest point, and it lies outside.
    const VnV3d *p = &a, *q1 = &b, *q2 = &c;
    VnReal pp = A;
    if (B <= A && B <= C)
        p = &b, q1 = &a, q2 = &c, pp = B;
    else if ((B <= A && C < B) || (A < B && C < A))
        p = &c, q1 = &a, q2 = &b, pp = C;
    if (Dot(*q1, *p) > pp && Dot(*q2, *p) > pp)
        return 0;
    if (EdgeSeparates(a, b, c, r2) || EdgeSeparates(b, c, a, r2) || EdgeSeparates(c, a, b, r2))
        return 0;
    return 1;
}

VnBool VtIntersectionBBoxTriangle(const VnBBox *box, const VnV3d *v0, const VnV3d *v1, const VnV3d *v2)
{
    const VnUInt32 c0 = Outcode(*v0, *box), c1 = Outcode(*v1, *box), c2 = Outcode(*v2, *box);
    if (c0 == 0 || c1 == 0 || c2 == 0)
        return 1;
    if (c0 & c1 & c2)
        return 0;
    const struct
    {
        const VnV3d *p, *q;
        VnUInt32 cp, cq;
    } edges[3] = {{v0, v1, c0, c1}, {v0, v2, c0, c2}, {v1, v2, c1, c2}};
    for (const auto &e : edges)
    {
        if (e.cp & e.cq)
            continue;
        const VnUInt32 cross = e.cp ^ e.cq;
        for (VnUInt32 bit = 0x01; bit <= 0x20; bit <<= 1)
            if ((cross & bit) && EdgeCrossesFace(*e.p, *e.q, *box, bit))
                return 1;
    }
    return DiagonalCrosses(*box, *v0, *v1, *v2);
}
