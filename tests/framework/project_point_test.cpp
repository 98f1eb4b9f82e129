/*
 * Checks the projection of a point onto a triangle: the point is moved in place and the squared
 * distance it moved is returned. A small wrapper turns value types into the pointers the function
 * takes. The main test runs one table of cases three times with the axes moved round, so the same
 * expectations hold for each working plane. The others cover exact corners, a tilted plane and an
 * edge without length.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/ProjectPoint.h"

namespace
{

struct V3
{
    float c[3];
};

// Moves the components round by `shift` places, so one case can be tried in
// each of the three axis planes (each picks another working plane).
V3 Rotate(V3 v, int shift)
{
    V3 out;
    // With shift 1, x goes to y, y to z and z to x, so the y = 0 triangle becomes one in the z = 0
    // plane.
    for (int i = 0; i < 3; ++i)
        out.c[(i + shift) % 3] = v.c[i];
    return out;
}

float Project(const V3 corners[3], V3 normal, V3 &point)
{
    const float *tri[3] = {corners[0].c, corners[1].c, corners[2].c};
    return ProjectPointOnTriangle(tri, normal.c, point.c);
}

} // namespace

TEST(ProjectPointOnTriangle, MovesThePointOntoTheTriangleInEveryAxisPlane)
{
    // Triangle in the y = 0 plane, corners (0,0,0), (4,0,0), (0,0,4).
    const V3 corners[3] = {{{0, 0, 0}}, {{4, 0, 0}}, {{0, 0, 4}}};
    const V3 up = {{0, 1, 0}};
    struct Case
    {
        const char *what;
        V3 point;
        V3 expected;
        // Squared: from (2, 1, -1) to (2, 0, 0) is 1 + 1 = 2.
        float distance2;
    } cases[] = {
        {"inside: straight down onto the plane", {{1, 3, 1}}, {{1, 0, 1}}, 9.0f},
        {"inside, below the plane", {{1, -2, 2}}, {{1, 0, 2}}, 4.0f},
        {"beside edge 0 within its length", {{2, 1, -1}}, {{2, 0, 0}}, 2.0f},
        {"beyond corner 0, outside edges 0 and 2", {{-1, 0, -1}}, {{0, 0, 0}}, 2.0f},
        {"beyond corner 1, outside edges 0 and 1", {{6, 0, -1}}, {{4, 0, 0}}, 5.0f},
        {"beyond corner 2, outside edges 1 and 2", {{-1, 0, 6}}, {{0, 0, 4}}, 5.0f},
        {"outside edge 1 only", {{3, 2, 3}}, {{2, 0, 2}}, 6.0f},
        {"outside only the last edge", {{-1, 0, 2}}, {{0, 0, 2}}, 1.0f},
        {"outside only the last edge, past its end", {{-1, 0, 4.5f}}, {{0, 0, 4.5f}}, 1.0f},
    };
    for (int shift = 0; shift < 3; ++shift)
    {
        V3 tri[3];
        for (int i = 0; i < 3; ++i)
            tri[i] = Rotate(corners[i], shift);
        for (const Case &c : cases)
        {
            V3 p = Rotate(c.point, shift);
            const V3 want = Rotate(c.expected, shift);
            EXPECT_NEAR(Project(tri, Rotate(up, shift), p), c.distance2, 1e-5f)
                << c.what << " @" << shift;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(p.c[i], want.c[i], 1e-5f) << c.what << " @" << shift << " axis " << i;
        }
    }
}

// Compared without tolerance, so the corner's own values must come back, free of rounding.
TEST(ProjectPointOnTriangle, CornerResultIsExact)
{
    const V3 tri[3] = {{{1.5f, 2, 0.25f}}, {{7, 2, 0.25f}}, {{1.5f, 2, 9}}};
    V3 p = {{-3, 5, -2}};
    Project(tri, V3{{0, 1, 0}}, p);
    EXPECT_EQ(p.c[0], 1.5f);
    EXPECT_EQ(p.c[1], 2.0f);
    EXPECT_EQ(p.c[2], 0.25f);
}

TEST(ProjectPointOnTriangle, TiltedTriangleEndsOnItsPlane)
{
    const float k = 1.0f / std::sqrt(2.0f);
    // Plane x = y through the triangle (0,0,0), (2,2,0), (0,0,2).
    const V3 tri[3] = {{{0, 0, 0}}, {{2, 2, 0}}, {{0, 0, 2}}};
    const V3 normal = {{k, -k, 0}};
    V3 p = {{1.5f, 0.5f, 0.5f}};
    // The point is k off the plane, so it moves by (-0.5, 0.5, 0), and the squared distance is
    // 0.5.
    const float d2 = Project(tri, normal, p);
    EXPECT_NEAR(p.c[0], 1.0f, 1e-5f);
    EXPECT_NEAR(p.c[1], 1.0f, 1e-5f);
    EXPECT_NEAR(p.c[2], 0.5f, 1e-5f);
    EXPECT_NEAR(d2, 0.5f, 1e-5f);
}

// Corners 0 and 1 coincide, so dividing by that edge's length would give NaN. Only finite results
// are asked for, not a certain point.
TEST(ProjectPointOnTriangle, ZeroLengthEdgeGivesAFiniteResult)
{
    const V3 tri[3] = {{{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 4}}};
    V3 p = {{3, 1, -2}};
    const float d2 = Project(tri, V3{{0, 1, 0}}, p);
    EXPECT_TRUE(std::isfinite(d2));
    for (float c : p.c)
        EXPECT_TRUE(std::isfinite(c));
}
