// The intersection toolkit's triangle tests: the line test's tolerances and
// one-sidedness, the sphere test's steps, the box test's outcodes, edges and
// diagonal.
#include <gtest/gtest.h>

#include <cmath>

#include "vnsdk/tool/intsec/vtintsec.h"

namespace
{
// The unit right triangle in z = 0, its front towards +z.
const VnV3d kV0 = {0, 0, 0}, kV1 = {1, 0, 0}, kV2 = {0, 1, 0};

// The line runs from start to end, and the distance is compared only for a hit.
struct LineCase
{
    const char *name;
    VnV3d start, end;
    bool hit;
    float distance;
};

TEST(IntersectionLine, EdgesEndpointsAndBackFaces)
{
    // The distance is a fraction of the segment, not a length: from z = 3 to z = -1 the face is
    // met after 3 of 4 units, so 0.75. Both ends count, as 0 and 1. Being 4e-6 outside an edge
    // still hits, while 1e-3 does not.
    const LineCase cases[] = {
        {"through the face", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.5f},
        {"the same line from behind", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, false, 0},
        {"distance is t over det", {0.25f, 0.25f, 3}, {0.25f, 0.25f, -1}, true, 0.75f},
        {"through an edge", {0.5f, 0, 1}, {0.5f, 0, -1}, true, 0.5f},
        {"through the hypotenuse", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, 0.5f},
        {"through a vertex", {1, 0, 1}, {1, 0, -1}, true, 0.5f},
        {"within the edge tolerance", {0.5f, -4e-6f, 1}, {0.5f, -4e-6f, -1}, true, 0.5f},
        {"outside the edge", {0.5f, -1e-3f, 1}, {0.5f, -1e-3f, -1}, false, 0},
        {"starting on the face", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, true, 0},
        {"ending on the face", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, true, 1},
        {"stopping short", {0.25f, 0.25f, 2}, {0.25f, 0.25f, 1}, false, 0},
        {"parallel to the face", {-1, 0.25f, 0.5f}, {2, 0.25f, 0.5f}, false, 0},
        {"of no length", {0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, false, 0},
    };
    for (const LineCase &c : cases)
    {
        // The function takes the start and the whole way to the end, not a unit direction; that
        // makes 1 the end point.
        const VnV3d delta = {c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        // A value no hit can produce, so the last check shows that a miss leaves the output alone.
        VnReal distance = -7;
        EXPECT_EQ(VtIntersectionLineTriangle(&c.start, &delta, &kV0, &kV1, &kV2, &distance), c.hit) << c.name;
        if (c.hit)
            EXPECT_NEAR(distance, c.distance, 1e-6f) << c.name;
        else
            EXPECT_EQ(distance, -7) << c.name;
    }
    // Degenerate triangles are never hit.
    const VnV3d start = {0.25f, 0, 1}, delta = {0, 0, -2}, mid = {0.5f, 0, 0};
    VnReal distance;
    // The three corners lie on the x axis and the line crosses the axis between them at x = 0.25,
    // so only the missing area can cause the refusal.
    EXPECT_FALSE(VtIntersectionLineTriangle(&start, &delta, &kV0, &mid, &kV1, &distance));
}

// The distance is measured to the triangle's plane and is negative behind it.
struct SphereCase
{
    const char *name;
    VnV3d centre;
    float radius;
    bool hit;
    float distance; // checked on a hit
};

TEST(IntersectionSphere, PlaneVerticesAndEdges)
{
    // A plane exactly one radius away still counts. For the last two cases the centre (1, 1, 0)
    // lies 0.707 from the hypotenuse and 1 from the nearest vertices, so radius 0.6 misses and 0.8
    // touches the edge alone. At (-0.8, -0.8, 0) the nearest vertex is 1.13 away, although each
    // axis alone is within the radius.
    const SphereCase cases[] = {
        {"in front, across the face", {0.25f, 0.25f, 0.5f}, 1, true, 0.5f},
        {"behind, across the face", {0.25f, 0.25f, -0.5f}, 1, true, -0.5f},
        {"plane exactly r away", {0.25f, 0.25f, 1}, 1, true, 1},
        {"plane beyond r", {0.25f, 0.25f, 1.01f}, 1, false, 0},
        {"holding a vertex", {1.5f, 0, 0.1f}, 0.6f, true, 0.1f},
        {"beyond the box on x", {-1, -1, 0}, 1, false, 0},
        {"nearest vertex outside, edges away", {-0.8f, -0.8f, 0}, 1, false, 0},
        {"beyond the hypotenuse, line missed", {1, 1, 0}, 0.6f, false, 0},
        {"beyond the hypotenuse, edge reached", {1, 1, 0}, 0.8f, true, 0},
    };
    for (const SphereCase &c : cases)
    {
        const VnSphere s = {c.centre, c.radius};
        // Far from unit length, so a normal that was never written would be noticed.
        VnV3d normal = {9, 9, 9};
        VnReal distance = -7;
        EXPECT_EQ(VtIntersectionSphereTriangle(&s, &kV0, &kV1, &kV2, &normal, &distance), c.hit) << c.name;
        if (!c.hit)
            continue;
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.name;
        // The normal points to the front side even when the sphere is behind; the sign of the
        // distance tells the sides apart.
        EXPECT_NEAR(normal.z, 1, 1e-3f) << c.name;
    }
    // The normal is written even when the plane test refuses (a tilted
    // triangle, so that the box test lets the sphere pass).
    const VnV3d t0 = {1, 0, 0}, t1 = {0, 1, 0}, t2 = {0, 0, 1};
    // The plane is x + y + z = 1 and lies 2 / sqrt(3) = 1.15 from this centre, well beyond the
    // radius of 0.5. The centre is a corner of the triangle's bounding box, so the box test alone
    // would let it through.
    const VnSphere far = {{1, 1, 1}, 0.5f};
    VnV3d normal = {9, 9, 9};
    VnReal distance = -7;
    EXPECT_FALSE(VtIntersectionSphereTriangle(&far, &t0, &t1, &t2, &normal, &distance));
    EXPECT_NEAR(normal.x, 1 / std::sqrt(3.0f), 1e-3f);
    EXPECT_NEAR(normal.z, 1 / std::sqrt(3.0f), 1e-3f);
    // Unlike the normal, the distance is written only for a hit.
    EXPECT_EQ(distance, -7);
    // A degenerate triangle inside the sphere does not touch it.
    const VnSphere big = {{0, 0, 0}, 5};
    const VnV3d mid = {0.5f, 0, 0};
    // With radius 5 the sphere holds all three points, so it is their lying on one line that makes
    // the test refuse.
    EXPECT_FALSE(VtIntersectionSphereTriangle(&big, &kV0, &mid, &kV1, &normal, &distance));
}

struct BoxCase
{
    const char *name;
    VnV3d v0, v1, v2;
    bool hit;
};

TEST(IntersectionBox, OutcodesEdgesAndDiagonal)
{
    // The upper corner comes first in this type, then the lower one.
    const VnBBox box = {{1, 1, 1}, {0, 0, 0}};
    // The plane x + y + z = 2.9 passes just inside the corner (1, 1, 1), whose sum is 3, while 3.5
    // passes outside. No vertex or edge of the 2.9 triangle meets the box, so only the diagonal
    // finds it. Touching a face counts as a hit, and unlike the line and sphere tests this one
    // accepts triangles without area; it also takes a reversed face.
    const BoxCase cases[] = {
        {"a vertex on a face", {1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 1.5f, 0.5f}, true},
        {"a vertex inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"wholly beyond x", {1.5f, 0, 0}, {2, 1, 0}, {3, 0, 1}, false},
        {"an edge through the box", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {0.5f, 5, 5}, true},
        {"a large face through the middle", {-10, -10, 0.5f}, {10, -10, 0.5f}, {0, 10, 0.5f}, true},
        {"a face cutting a corner", {2.9f, 0, 0}, {0, 2.9f, 0}, {0, 0, 2.9f}, true},
        {"a face past the corner", {3.5f, 0, 0}, {0, 3.5f, 0}, {0, 0, 3.5f}, false},
        {"a degenerate triangle through the box", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, true},
        {"the same face reversed", {0, 10, 0.5f}, {10, -10, 0.5f}, {-10, -10, 0.5f}, true},
        {"a large face whose side runs across the box corner to corner", {-10, 0.5f, -10}, {10, 0.5f, 10},
         {10, 0.5f, -10}, true},
        {"a large face beside the box", {-10, 1.5f, -10}, {10, 1.5f, 10}, {10, 1.5f, -10}, false},
    };
    for (const BoxCase &c : cases)
        EXPECT_EQ(VtIntersectionBBoxTriangle(&box, &c.v0, &c.v1, &c.v2), c.hit) << c.name;
}
} // namespace
