// Debug wire shapes: what they hand to immediate-mode 3D, captured by
// pipelines that stand in for the engine's transform and render stages.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/DebugShapes.h"
#include "tests/framework/im3d_capture.h"
#include "tests/vnsdk/core_test_engine.h"

namespace
{
using im3dcapture::Draw;
// Calls the debug shape functions and inspects the vertices, indices, colours and matrix they
// submit, without looking at pixels. The capture is installed after the engine fixture's SetUp and
// removed before its TearDown; in between, draws land in g_draws, which refers to the capture's
// own list, newest last. Setting g_refuseTransform makes the transform stage fail, to show that a
// shape then submits nothing.
std::vector<Draw> &g_draws = im3dcapture::Capture::Draws();
bool &g_refuseTransform = im3dcapture::Capture::RefuseTransform();

class DebugShapes : public coretest::StartedEngine
{
  protected:
    im3dcapture::Capture capture;
    void SetUp() override
    {
        StartedEngine::SetUp();
        ASSERT_TRUE(capture.Install());
    }
    void TearDown() override
    {
        capture.Remove();
        StartedEngine::TearDown();
    }
};

// Only the axes are set; {} leaves the position at zero.
VnMatrix Identity()
{
    VnMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    return m;
}

// As A, R, G, B this is 0xC8FF8010: 200 is C8, 128 is 80 and 16 is 10.
const VnRGBA kOrange = {255, 128, 16, 200};
} // namespace

TEST_F(DebugShapes, BoxCornersByBitsAndTwelveEdges)
{
    VnMatrix m = Identity();
    // Full edge lengths, centred on the matrix: the corners lie at plus and minus 1, 2 and 3.
    const float size[3] = {2, 4, 6};
    DrawDebugBox(&m, size, kOrange);
    ASSERT_EQ(g_draws.size(), 1u);
    const Draw &d = g_draws[0];
    EXPECT_EQ(d.primType, 1u);
    EXPECT_TRUE(d.hasMatrix);
    EXPECT_EQ(d.flags & vnIM3DTRANSFORMNOALPHA, vnIM3DTRANSFORMNOALPHA);
    ASSERT_EQ(d.vertices.size(), 8u);
    // Bit 0 of the corner number picks the side in x, bit 1 in y and bit 2 in z; corner 5 (101) is
    // at 1, -2, 3.
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(d.vertices[k].objVertex.x, k & 1 ? 1.0f : -1.0f);
        EXPECT_EQ(d.vertices[k].objVertex.y, k & 2 ? 2.0f : -2.0f);
        EXPECT_EQ(d.vertices[k].objVertex.z, k & 4 ? 3.0f : -3.0f);
        EXPECT_EQ(d.vertices[k].color, 0xC8FF8010u);
    }
    // Twelve pairs whose ends differ in a single bit: four edges at low z, four at high z, then k
    // to k + 4 between them.
    const std::vector<VnUInt16> edges = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    EXPECT_EQ(d.indices, edges);

    // Edge lengths from two corners in any order; bounds in world space.
    const float box[6] = {5, 1, 3, 1, 2, -3};
    // The differences are 4, 1 and 6 whatever their sign, so the half sizes are 2, 0.5 and 3.
    DrawDebugBoxCorners(&m, box, kOrange);
    EXPECT_EQ(g_draws.back().vertices[7].objVertex.x, 2.0f);
    EXPECT_EQ(g_draws.back().vertices[7].objVertex.y, 0.5f);
    EXPECT_EQ(g_draws.back().vertices[7].objVertex.z, 3.0f);
    // The two corners are used as they stand, unsorted: vertex 0 has the first corner's x, 5, and
    // vertex 7 the second one's z, -3.
    DrawDebugBounds(box, kOrange);
    EXPECT_FALSE(g_draws.back().hasMatrix);
    EXPECT_EQ(g_draws.back().vertices[0].objVertex.x, 5.0f);
    EXPECT_EQ(g_draws.back().vertices[7].objVertex.z, -3.0f);
}

TEST_F(DebugShapes, SphereCirclesAroundThePositionWhateverTheRotation)
{
    VnMatrix m = {};
    m.right = {0, 1, 0};
    m.up = {0, 0, 1};
    m.at = {1, 0, 0};
    m.pos = {10, 20, 30};
    DrawDebugSphere(&m, 2.0f, kOrange);
    ASSERT_EQ(g_draws.size(), 1u);
    const Draw &d = g_draws[0];
    EXPECT_EQ(d.primType, 2u);
    EXPECT_FALSE(d.hasMatrix);
    // Three circles of 101 points each, the last repeating the first; they are already in world
    // space, hence no matrix.
    ASSERT_EQ(d.vertices.size(), 303u);
    for (const VnIm3DVertex &v : d.vertices)
    {
        const float dx = v.objVertex.x - 10, dy = v.objVertex.y - 20, dz = v.objVertex.z - 30;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f, 1e-4f);
    }
    // Each circle closes on its first point.
    EXPECT_NEAR(d.vertices[100].objVertex.x, d.vertices[0].objVertex.x, 1e-4f);
    EXPECT_NEAR(d.vertices[100].objVertex.y, d.vertices[0].objVertex.y, 1e-4f);
}

TEST_F(DebugShapes, CylinderAlongTheMatrixZ)
{
    VnMatrix m = Identity();
    DrawDebugCylinder(&m, 1.5f, 4.0f, kOrange);
    ASSERT_EQ(g_draws.size(), 1u);
    const Draw &d = g_draws[0];
    EXPECT_TRUE(d.hasMatrix);
    for (const VnIm3DVertex &v : d.vertices)
    {
        EXPECT_NEAR(std::hypot(v.objVertex.x, v.objVertex.y), 1.5f, 1e-4f);
        // Length 4 is centred on the matrix, so the ends are at -2 and 2; points halfway along are
        // allowed as well.
        EXPECT_TRUE(std::fabs(v.objVertex.z) == 2.0f || v.objVertex.z == 0.0f);
    }
}

TEST_F(DebugShapes, AxesAndSplineColours)
{
    VnMatrix m = Identity();
    m.pos = {1, 1, 1};
    DrawDebugAxes(&m);
    ASSERT_EQ(g_draws.size(), 1u);
    const std::vector<VnIm3DVertex> &a = g_draws[0].vertices;
    ASSERT_EQ(a.size(), 6u);
    // Odd vertices are the tips, one unit from the position at 1, in the order y, z, x: blue,
    // green, red.
    EXPECT_EQ(a[1].objVertex.y, 2.0f);
    EXPECT_EQ(a[1].color, 0xFF0000FFu);
    EXPECT_EQ(a[3].objVertex.z, 2.0f);
    EXPECT_EQ(a[3].color, 0xFF00FF00u);
    EXPECT_EQ(a[5].objVertex.x, 2.0f);
    EXPECT_EQ(a[5].color, 0xFFFF0000u);

    VnV3d points[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    VpSpline spline = {};
    spline.numCtrlPoints = 3;
    spline.ctrlPoints = points;
    DrawDebugSpline(&spline, kOrange);
    const std::vector<VnIm3DVertex> &s = g_draws.back().vertices;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].color, 0xC81080FFu); // red and blue exchanged on even points
    EXPECT_EQ(s[1].color, 0xC8FF8010u);
    EXPECT_EQ(s[2].objVertex.x, 2.0f);

    g_draws.clear();
    DrawDebugSpline(nullptr, kOrange);
    DrawDebugAxes(nullptr);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(DebugShapes, NothingIsDrawnWhenTheTransformIsRefused)
{
    g_refuseTransform = true;
    VnMatrix m = Identity();
    const float size[3] = {1, 1, 1};
    DrawDebugBox(&m, size, kOrange);
    DrawDebugSphere(&m, 1.0f, kOrange);
    EXPECT_TRUE(g_draws.empty());
    coretest::TakeError();
}
