// The spline plug-in: paths through their points, wrapping and clamping,
// eased sampling, frames, the weight tables and the .spl chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_test_engine.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "world_test_engine.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;

class SplineTest : public coretest::StartedEngine
{
protected:
    // ASSERT_TRUE leaves only this function when it fails, so a failed attach is recorded here
    // while the caller carries on.
    void RegisterPlugins() override { ASSERT_TRUE(VpSplinePluginAttach()); }
};

// A wobbly track of n points, not evenly spaced.
std::vector<VnV3d> Track(int n)
{
    // Point i sits on an ellipse at angle 2 pi i / n, shifted by i % 3 in x and by -(i % 2) in z.
    // For n = 4, point 0 is (10, 0, 0) and point 1 is about (1, -2, 6). The loop stops before a
    // full turn, so the first point is not repeated and a closed spline gets no doubled point at
    // its seam.
    std::vector<VnV3d> q;
    for (int i = 0; i < n; ++i)
    {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        q.push_back({10.0f * std::cos(a) + static_cast<float>(i % 3), 2.0f * std::sin(3.0f * a),
                     7.0f * std::sin(a) - static_cast<float>(i % 2)});
    }
    return q;
}

VnV3d At(const VpSpline *s, float t, VnInt32 mode = vpSPLINEPATHSMOOTH, const VnV3d *up = nullptr)
{
    // The result of the call below is dropped, so the matrix is zeroed first: if the call wrote
    // nothing, the caller would compare against the origin and not against stack garbage.
    VnMatrix m;
    std::memset(&m, 0, sizeof(m));
    VpSplineFindPosition(s, mode, t, up, &m);
    return m.pos;
}

float Distance(const VnV3d &a, const VnV3d &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(SplineTest, OpenAndClosedSplinesPassThroughTheirPoints)
{
    struct Case
    {
        VnInt32 type;
        int n;
        // The checks below multiply this by ten, so 1e-4 allows a distance of 0.001 and 0.05
        // allows 0.5.
        float tolerance;
    };
    // Up to 10 points the weights solve the system exactly; beyond, the
    // 10-point window leaves a small error.
    const Case cases[] = {{vpSPLINEOPEN, 4, 1e-4f},  {vpSPLINEOPEN, 5, 1e-4f},   {vpSPLINEOPEN, 7, 1e-4f},
                          {vpSPLINEOPEN, 10, 1e-4f}, {vpSPLINEOPEN, 40, 0.05f},  {vpSPLINECLOSED, 3, 1e-4f},
                          {vpSPLINECLOSED, 4, 1e-4f}, {vpSPLINECLOSED, 9, 1e-4f}, {vpSPLINECLOSED, 10, 1e-4f},
                          {vpSPLINECLOSED, 40, 0.05f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " n " << c.n);
        const std::vector<VnV3d> q = Track(c.n);
        VpSpline *s = VpSplineCreate(c.n, c.type, q.data());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(VpSplineGetNumControlPoints(s), c.n);
        // An open path has one segment fewer than points, while a closed one has an extra segment
        // back to the start. Point k therefore lies at k / segments: with 5 points, point 2 is at
        // 0.5 on the open path and at 0.4 on the closed one.
        const int segments = c.type == vpSPLINEOPEN ? c.n - 1 : c.n;
        for (int k = 0; k < c.n; ++k)
            EXPECT_LT(Distance(At(s, static_cast<float>(k) / static_cast<float>(segments)), q[k]),
                      c.tolerance * 10.0f)
                << "point " << k;
        // For the open path this repeats the loop's last step. For the closed one the loop ends at
        // (n - 1) / n, so the return to the first point at t = 1 is tested only here.
        if (c.type == vpSPLINEOPEN)
            EXPECT_LT(Distance(At(s, 1.0f), q[c.n - 1]), c.tolerance * 10.0f);
        else
            EXPECT_LT(Distance(At(s, 1.0f), q[0]), c.tolerance * 10.0f);
        VnV3d p;
        ASSERT_EQ(VpSplineGetControlPoint(s, c.n - 1, &p), &p);
        // Exact equality on purpose: the getter must hand back the point as it was given, not a
        // position evaluated on the curve.
        EXPECT_EQ(p.x, q[c.n - 1].x);
        EXPECT_TRUE(VpSplineDestroy(s));
    }
}

TEST_F(SplineTest, ClosedWrapsAndOpenClampsBeyondTheEnds)
{
    const std::vector<VnV3d> q = Track(6);
    VpSpline *closed = VpSplineCreate(6, vpSPLINECLOSED, q.data());
    VpSpline *open = VpSplineCreate(6, vpSPLINEOPEN, q.data());
    ASSERT_TRUE(closed && open);
    const VnV3d quarter = At(closed, 0.25f);
    // Whole turns drop out, so 1.25 and 3.25 both land on 0.25. A negative parameter is expected
    // to count by its magnitude: -0.25 also lands on 0.25, not on 0.75 as counting backwards from
    // the end would give.
    EXPECT_LT(Distance(At(closed, 1.25f), quarter), 1e-4f);
    EXPECT_LT(Distance(At(closed, -0.25f), quarter), 1e-4f);
    EXPECT_LT(Distance(At(closed, 3.25f), quarter), 1e-4f);
    // Past the end an open path stays at its last point.
    for (float t : {1.5f, 7.0f, 1e30f, 0.99999994f})
        EXPECT_LT(Distance(At(open, t), q[5]), 1e-3f) << t;
    // Every ordered comparison with NaN is false, so a range check can let it through to an index
    // computation. The open path has to settle on its first point.
    EXPECT_LT(Distance(At(open, std::nanf("")), q[0]), 1e-4f);
    VpSplineDestroy(closed);
    VpSplineDestroy(open);
}

TEST_F(SplineTest, EasedModeSamplesTheEasedParameter)
{
    const std::vector<VnV3d> q = Track(8);
    VpSpline *s = VpSplineCreate(8, vpSPLINEOPEN, q.data());
    ASSERT_NE(s, nullptr);
    // Each pair is a raw parameter and its eased value. They fit 2 t^2 in the first half and 1 - 2
    // (1 - t)^2 in the second: 0.25 gives 0.125 and 0.75 gives 0.875. The middle and the end stay
    // where they are.
    const float pairs[][2] = {{0.25f, 0.125f}, {0.75f, 0.875f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    for (const auto &p : pairs)
        EXPECT_LT(Distance(At(s, p[0], vpSPLINEPATHNICEENDS), At(s, p[1])), 1e-4f) << p[0];
    VpSplineDestroy(s);
}

TEST_F(SplineTest, FrameFollowsTheTangentAndTheGivenUp)
{
    // A straight line along x: no curvature, so the length is 0 and up
    // falls back to y.
    const std::vector<VnV3d> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    VpSpline *s = VpSplineCreate(5, vpSPLINEOPEN, line.data());
    ASSERT_NE(s, nullptr);
    VnMatrix m;
    std::memset(&m, 0, sizeof(m));
    // Parameter 0.4 over 4 segments is 1.6, so the position must fall between points 1 and 2. The
    // two checks on x pin down just that segment, not the exact spot within it.
    EXPECT_NEAR(VpSplineFindPosition(s, vpSPLINEPATHSMOOTH, 0.4f, nullptr, &m), 0.0f, 1e-4f);
    EXPECT_GT(m.pos.x, 1.0f);
    EXPECT_LT(m.pos.x, 2.0f);
    EXPECT_NEAR(m.at.x, 1.0f, 1e-3f);
    EXPECT_NEAR(m.up.y, 1.0f, 1e-3f);
    // The sign fixes the handedness of the frame: right is up cross at, and y cross x is -z.
    EXPECT_NEAR(m.right.z, -1.0f, 1e-3f);
    VpSplineDestroy(s);

    // A curved track with a tilted up vector: the frame is orthonormal and
    // up leans the way it was asked.
    const std::vector<VnV3d> q = Track(12);
    s = VpSplineCreate(12, vpSPLINECLOSED, q.data());
    ASSERT_NE(s, nullptr);
    // This vector is neither of unit length nor square to the tangent, so it can't be copied into
    // the frame. The checks below hold only if it is made perpendicular to the tangent and
    // normalised.
    const VnV3d up = {0.3f, 5.0f, 0.0f};
    EXPECT_GT(VpSplineFindPosition(s, vpSPLINEPATHSMOOTH, 0.3f, &up, &m), 0.0f);
    EXPECT_NEAR(VnV3dDotProduct(&m.at, &m.up), 0.0f, 1e-3f);
    EXPECT_NEAR(VnV3dDotProduct(&m.at, &m.right), 0.0f, 1e-3f);
    EXPECT_NEAR(VnV3dDotProduct(&m.up, &m.right), 0.0f, 1e-3f);
    EXPECT_NEAR(VnV3dLength(&m.up), 1.0f, 1e-3f);
    EXPECT_GT(m.up.y, 0.5f);
    EXPECT_TRUE(m.flags & vnMATRIXTYPEORTHOGONAL);
    VpSplineDestroy(s);
}

TEST_F(SplineTest, WeightMatricesInvertTheOpenSystem)
{
    // The range runs from the smallest open spline that is accepted, 4 points, to the widest
    // window that is solved exactly, 10 points.
    for (int n = 4; n <= 10; ++n)
    {
        const VnReal *m = _vpSplineWeightMatrix(n);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                // (M A)_ij with A: 4 on the diagonal, 1 beside, 2 at the ends.
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                {
                    double a = k == j ? 4.0 : (k == j - 1 || k == j + 1) ? 1.0 : 0.0;
                    // The first and last rows have a single neighbour, which counts double. For n
                    // = 4 the rows of A are 4 2 0 0, 1 4 1 0, 0 1 4 1 and 0 0 2 4.
                    if ((k == 0 && j == 1) || (k == n - 1 && j == n - 2))
                        a = 2.0;
                    // The table is stored row by row. Summing in double keeps the test's own
                    // rounding well below the 1e-4 allowed, so what is measured is the error of
                    // the table.
                    sum += m[i * n + k] * a;
                }
                // The product is 6 times the identity because A leaves out the factor 1/6 of the
                // cubic B-spline weights 1/6, 4/6 and 1/6 at a knot.
                EXPECT_NEAR(sum, i == j ? 6.0 : 0.0, 1e-4) << n << " " << i << " " << j;
            }
    }
    // This piece of the basis climbs from 1/6 to 4/6 over one segment. Index 256 is the far end of
    // the segment, so the table needs at least 257 entries.
    const VnReal *b1 = _vpSplineBasisTable(1);
    ASSERT_NE(b1, nullptr);
    EXPECT_FLOAT_EQ(b1[0], 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(b1[256], 4.0f / 6.0f);
}

TEST_F(SplineTest, BadArgumentsAreRefused)
{
    const std::vector<VnV3d> q = Track(4);
    struct Case
    {
        int n;
        VnInt32 type;
        VnError error;
    };
    // The code depends on the path taken: too few points for an open spline is reported as a null
    // argument under plug-in 0, while too few for a closed one, or an unknown type, is the
    // plug-in's own bad-type error. Counts 3 and 2 lie just below the smallest accepted, 4 and 3.
    const Case cases[] = {{3, vpSPLINEOPEN, {0, vnERRORNULLARG}},
                          {2, vpSPLINECLOSED, {static_cast<VnInt32>(vpIDSPLINEPLUGIN), vpERRORSPLINEBADTYPE}},
                          {0, vpSPLINECLOSED, {static_cast<VnInt32>(vpIDSPLINEPLUGIN), vpERRORSPLINEBADTYPE}},
                          {-5, vpSPLINEOPEN, {0, vnERRORNULLARG}},
                          {4, 3, {static_cast<VnInt32>(vpIDSPLINEPLUGIN), vpERRORSPLINEBADTYPE}}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(VpSplineCreate(c.n, c.type, q.data()), nullptr) << c.n << " " << c.type;
        const VnError e = coretest::TakeError();
        EXPECT_EQ(e.pluginID, c.error.pluginID);
        EXPECT_EQ(e.errorCode, c.error.errorCode);
    }
    VpSpline *s = VpSplineCreate(4, vpSPLINEOPEN, q.data());
    ASSERT_NE(s, nullptr);
    VnV3d p;
    // Valid indices are 0 to 3, so 4 and -1 are the nearest ones outside at either end.
    EXPECT_EQ(VpSplineGetControlPoint(s, 4, &p), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORARGRANGE);
    EXPECT_EQ(VpSplineGetControlPoint(s, -1, &p), nullptr);
    coretest::TakeError();
    VnMatrix m;
    // Failure is -1 because 0 is a valid result, as the straight line shows.
    EXPECT_EQ(VpSplineFindPosition(s, 12, 0.5f, nullptr, &m), -1.0f);
    EXPECT_EQ(coretest::TakeError().errorCode, vpERRORSPLINEBADTYPE);
    VpSplineDestroy(s);
}

// The body is a 32-byte name, the count, the type and 12 bytes for each point, so 4 points make 88
// bytes. The count written and the points supplied are separate arguments so that a test can make
// them disagree.
Bytes SplineBody(const std::string &name, VnInt32 count, VnInt32 type, int pointsGiven)
{
    Chunk c;
    Bytes n(32, 0);
    // A shorter name is padded with zeros; one of 32 or more fills the field and leaves no
    // terminator.
    std::memcpy(n.data(), name.data(), name.size() < 32 ? name.size() : 32);
    c.bytes(n).u32(static_cast<VnUInt32>(count)).u32(static_cast<VnUInt32>(type));
    for (int i = 0; i < pointsGiven; ++i)
        c.f32(static_cast<float>(i)).f32(static_cast<float>(i * i)).f32(1.0f);
    return c.v;
}

VpSpline *ReadSpline(const Bytes &body)
{
    return worldtest::ReadChunk(Chunk().chunk(vpCHUNKSPLINE, body).v, vpCHUNKSPLINE,
                                [](VnStream *st) { return VpSplineStreamRead(st); });
}

TEST_F(SplineTest, ChunkRoundTripsAndBadChunksAreRefused)
{
    const std::vector<VnV3d> q = Track(9);
    VpSpline *s = VpSplineCreate(9, vpSPLINECLOSED, q.data());
    ASSERT_NE(s, nullptr);
    VpSplineSetName(s, "tram line 4");
    const Bytes bytes = worldtest::Written([s](VnStream *st) { return VpSplineStreamWrite(s, st) != nullptr; });
    // The 12 bytes are the chunk header, which the size function leaves out.
    ASSERT_EQ(bytes.size(), 12u + VpSplineStreamGetSize(s));
    VpSpline *back = worldtest::ReadChunk(bytes, vpCHUNKSPLINE, [](VnStream *st) { return VpSplineStreamRead(st); });
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(VpSplineGetName(back), "tram line 4");
    EXPECT_EQ(back->splineType, vpSPLINECLOSED);
    ASSERT_EQ(VpSplineGetNumControlPoints(back), 9);
    for (int i = 0; i < 9; ++i)
    {
        VnV3d p;
        VpSplineGetControlPoint(back, i, &p);
        EXPECT_EQ(std::memcmp(&p, &q[i], sizeof(p)), 0);
    }
    // 0.37 of 9 segments is 3.33, which lies between points, so this also covers whatever the
    // reader works out from the points it loaded.
    EXPECT_LT(Distance(At(back, 0.37f), At(s, 0.37f)), 1e-6f);
    VpSplineDestroy(back);
    VpSplineDestroy(s);

    // A name filling all 32 bytes comes back terminated.
    VpSpline *named = ReadSpline(SplineBody(std::string(32, 'x'), 4, vpSPLINEOPEN, 4));
    ASSERT_NE(named, nullptr);
    // The terminator takes the place of the 32nd character.
    EXPECT_EQ(std::string(VpSplineGetName(named)), std::string(31, 'x'));
    VpSplineDestroy(named);

    struct Bad
    {
        const char *what;
        Bytes body;
    };
    // Each body breaks one rule. The huge count times 12 bytes doesn't fit in 32 bits and would
    // wrap to -12, so a size check made after a 32-bit multiplication could pass. The 20-byte body
    // ends inside the 40 bytes that come before the points.
    const Bad bad[] = {{"more points than the chunk holds", SplineBody("a", 10, vpSPLINEOPEN, 3)},
                       {"negative count", SplineBody("a", -4, vpSPLINEOPEN, 4)},
                       {"huge count", SplineBody("a", 0x7FFFFFFF, vpSPLINEOPEN, 4)},
                       {"cut in the header", Bytes(20, 0)},
                       {"too few for an open spline", SplineBody("a", 3, vpSPLINEOPEN, 3)},
                       {"unknown type", SplineBody("a", 4, 7, 4)}};
    for (const Bad &b : bad)
    {
        EXPECT_EQ(ReadSpline(b.body), nullptr) << b.what;
        EXPECT_NE(coretest::TakeError().errorCode, 0) << b.what;
    }
}
} // namespace
