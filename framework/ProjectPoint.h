// Moves a point onto the nearest spot of a triangle found by a cheap planar
// test. Used on the triangles the engine's collision queries report.
#pragma once

// triangle: the three corners (f32[3] each) in the order the engine reports
// them; normal: the triangle's unit normal, used as given; point: read and
// overwritten with the result. Returns the squared distance the point moved.
float ProjectPointOnTriangle(const float *const triangle[3], const float normal[3], float point[3]);

struct VpIntersection;
struct VpWorldSector;
struct VpCollisionTriangle;

// The nearest world triangle to a point: what ClosestTriangleCallback keeps.
// Callers start `distance` at their reach squared (400.0 for a trailer's
// start) and read `point` afterwards.
struct NearestTriangle
{
    float distance;
    float point[3];  // the query point projected onto the nearest triangle
    float normal[3]; // that triangle's normal
};
// Callback of the world's line query: the line's start point moved onto the
// triangle; when it moved less than the best so far, that triangle becomes
// the best. Gives the intersection back so that the query goes on over every
// triangle the line crosses.
VpIntersection *ClosestTriangleCallback(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *triangle,
                                        float distance, void *best);
