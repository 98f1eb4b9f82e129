/*
 * Projects a point onto a triangle and measures how far it moved. The point first drops along the
 * normal onto the triangle's plane; then the three edges are tested in a flat view of that plane,
 * and a point outside is pulled to an edge line or a corner. The line-query callback runs this on
 * a triangle it is handed and keeps the smallest squared move in the caller's NearestTriangle.
 */
#include "framework/ProjectPoint.h"

#include <cmath>

namespace
{

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Copy(float out[3], const float in[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// The corner two outside edges share: edges 0,1 -> 1; 1,2 -> 2; 0,2 -> 0.
int SharedCorner(int first, int second)
{
    if (first + second == 1)
        return 1;
    if (first + second == 3)
        return 2;
    return 0;
}

// Moves p onto the line through a and b, along the in-plane edge normal.
void ProjectOntoEdge(const float a[3], const float b[3], const float normal[3], float p[3])
{
    const float edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // The cross product of edge and normal lies in the plane at right angles to the edge. Dividing
    // by its squared length below means that neither vector has to be of unit length here.
    const float m[3] = {edge[1] * normal[2] - edge[2] * normal[1],
                        edge[2] * normal[0] - edge[0] * normal[2],
                        edge[0] * normal[1] - edge[1] * normal[0]};
    const float mm = Dot(m, m);
    if (!(mm > 0.0f))
    {
        // A zero-length edge (or a zero normal) has no line to project on:
        // the edge is the point a.
        Copy(p, a);
        return;
    }
    const float t = (Dot(a, m) - Dot(p, m)) / mm;
    p[0] += m[0] * t;
    p[1] += m[1] * t;
    p[2] += m[2] * t;
}

} // namespace

float ProjectPointOnTriangle(const float *const triangle[3], const float normal[3], float point[3])
{
    float input[3];
    Copy(input, point);

    const float d = Dot(normal, triangle[0]) - Dot(normal, point);
    point[0] += d * normal[0];
    point[1] += d * normal[1];
    point[2] += d * normal[2];

    const float nx = std::fabs(normal[0]);
    const float ny = std::fabs(normal[1]);
    const float nz = std::fabs(normal[2]);
    int u;
    int v;
    // Drops the axis on which the normal is largest, so the flat view of the triangle cannot
    // collapse to a line. A normal of (0, 0, 1) gives u = 0 and v = 1, the x and y axes.
    if (nz > ny)
    {
        v = 1;
        u = nz > nx ? 0 : 2;
    }
    else
    {
        v = 2;
        u = ny > nx ? 0 : 1;
    }

    const float *c0 = triangle[0];
    const float *c1 = triangle[1];
    const float *c2 = triangle[2];
    // The same formula as e below with the third corner as the point, so its sign is the inside
    // sign for either winding. For corners (0,0,0), (1,0,0), (0,1,0) and point (0.25,-1,2), s is
    // -1 and edge 0 gives +1: outside, moved to (0.25,0,0), squared distance 1 + 4 = 5.
    const float s = (c1[v] - c0[v]) * (c2[u] - c0[u]) - (c2[v] - c0[v]) * (c1[u] - c0[u]);
    const bool sNegative = std::signbit(s);

    int movedEdge = -1;
    for (int k = 0; k < 3; ++k)
    {
        const float *a = triangle[k];
        const float *b = triangle[(k + 1) % 3];
        const float e = (b[v] - a[v]) * (point[u] - a[u]) - (b[u] - a[u]) * (point[v] - a[v]);
        if (std::signbit(e) == sNegative)
            continue;
        // The first failed edge moves the point, and the later edges test the moved point. A
        // second failure ends at the corner the two edges share.
        if (movedEdge < 0)
        {
            ProjectOntoEdge(a, b, normal, point);
            movedEdge = k;
            continue;
        }
        Copy(point, triangle[SharedCorner(movedEdge, k)]);
        break;
    }

    if (movedEdge < 0)
        return d * d;
    const float delta[3] = {point[0] - input[0], point[1] - input[1], point[2] - input[2]};
    return Dot(delta, delta);
}

#include "vnsdk/plugin/collis/vpcollis.h"

VpIntersection *ClosestTriangleCallback(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *triangle, float,
                                        void *data)
{
    NearestTriangle *best = static_cast<NearestTriangle *>(data);
    if (!is || !triangle || !best)
        return is;
    float point[3] = {is->shape.line.start.x, is->shape.line.start.y, is->shape.line.start.z};
    const float *corners[3] = {&triangle->vertices[0]->x, &triangle->vertices[1]->x, &triangle->vertices[2]->x};
    const float normal[3] = {triangle->normal.x, triangle->normal.y, triangle->normal.z};
    const float d = ProjectPointOnTriangle(corners, normal, point);
    // Strictly less, so of two equally near triangles the first reported stays.
    if (d < best->distance)
    {
        best->distance = d;
        for (int k = 0; k < 3; ++k)
            best->point[k] = point[k], best->normal[k] = normal[k];
    }
    return is;
}
