// The 2D toolkit's paths, graphics state, brushes, stroke and fill on the
// recording backend; what reaches immediate-mode 3D is captured.
#include <cmath>

#include "vt2d_test_support.h"

namespace
{
using vt2dtest::Apply;
using vt2dtest::Draw;
using vt2dtest::Draws;

// Path tests on the toolkit fixture. The helpers read one record's points, count the records
// linked through next, and check captured vertices. Tests that inspect Draws() call Capture()
// first, and those with coordinates in pixels call UseMetric() first.
class Vt2dPaths : public vt2dtest::Toolkit<rastertest::WindowedEngine>
{
protected:
    // Copies the points of one record, not of the whole chain, so a test may go on changing the
    // path. An empty record gives n = 0 and so an empty vector.
    static std::vector<Vt2dPathPoint> Points(const Vt2dPath *record)
    {
        VnInt32 n = 0;
        const Vt2dPathPoint *p = _vt2dPathGetPoints(record, &n);
        return std::vector<Vt2dPathPoint>(p, p + n);
    }
    // Walks next from the given record to the null that ends the chain, so a null path counts as
    // 0.
    static int Records(const Vt2dPath *path)
    {
        int n = 0;
        for (; path; path = path->next)
            ++n;
        return n;
    }
    // A division by a zero length would show up here as a NaN or an infinity in the vertex
    // positions.
    static void ExpectFinite(const Draw &d)
    {
        for (const VnIm3DVertex &v : d.vertices)
        {
            EXPECT_TRUE(std::isfinite(v.objVertex.x) && std::isfinite(v.objVertex.y));
        }
    }
};

TEST_F(Vt2dPaths, ShapesHaveTheirPointsRecordsAndJoins)
{
    Vt2dPath *rect = Vt2dPathRect(Vt2dPathCreate(), 0, 0, 100, 50);
    ASSERT_EQ(Records(rect), 1);
    const std::vector<Vt2dPathPoint> r = Points(rect);
    // Four corners, and the first one again as the end of the closing line.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(rect->closed);
    EXPECT_TRUE(rect->flat);
    EXPECT_EQ(r[4].x, 0.0f);
    EXPECT_EQ(r[4].kind, vt2dPATHLINE);
    // The length is summed along the path, so the last point holds the whole way round: 100 + 50 +
    // 100 + 50 = 300.
    EXPECT_FLOAT_EQ(r[4].length, 300.0f);
    // Miters at every corner; the ends joined by the closepath.
    const float joins[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    // A join is the offset from the point to the stroke's outer edge for a half width of 1. At the
    // first corner the outward normals (0, -1) and (-1, 0) add up to (-1, -1). Points 0 and 4 are
    // the same corner and must agree, or the closed outline would not meet itself.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(r[i].joinX, joins[i][0]) << i;
        EXPECT_FLOAT_EQ(r[i].joinY, joins[i][1]) << i;
    }

    // The oval's last curve ends on its first point: the closepath adds none.
    Vt2dPath *oval = Vt2dPathOval(Vt2dPathCreate(), 10, 10, 40, 20);
    // One starting point and three points for each of four curves: 1 + 4 x 3 = 13.
    EXPECT_EQ(Points(oval).size(), 13u);
    EXPECT_FALSE(oval->flat);
    EXPECT_TRUE(oval->closed);

    // A moveto after points begins a new record; empty keeps one empty record.
    Vt2dPath *two = Vt2dPathCreate();
    Vt2dPathLineto(Vt2dPathMoveto(two, 0, 0), 5, 0);
    Vt2dPathLineto(Vt2dPathMoveto(two, 0, 9), 5, 9);
    EXPECT_EQ(Records(two), 2);
    // The head record keeps the pointer to the last one, which is where further points go. With
    // two records that is the head's next.
    EXPECT_EQ(two->tail, two->next);
    Vt2dPathEmpty(two);
    EXPECT_EQ(Records(two), 1);
    EXPECT_TRUE(Points(two).empty());

    // Lone points go; locking keeps the points.
    Vt2dPath *lone = Vt2dPathCreate();
    Vt2dPathMoveto(lone, 1, 1);
    Vt2dPathLineto(Vt2dPathMoveto(lone, 2, 2), 3, 3);
    Vt2dPathMoveto(lone, 4, 4);
    // The head is itself a lone point and is dropped, so the returned path has to replace the old
    // pointer. Only the record from (2, 2) to (3, 3) is left.
    lone = _vt2dPathLock(_vt2dPathRemoveLonePoints(lone));
    ASSERT_EQ(Records(lone), 1);
    EXPECT_EQ(lone->count, 2);
    // With one record left the tail must point back at it and not at a removed one.
    EXPECT_EQ(lone->tail, lone);
    EXPECT_EQ(Points(lone)[1].x, 3.0f);

    for (Vt2dPath *p : {rect, oval, two, lone})
        EXPECT_TRUE(Vt2dPathDestroy(p));
}

// A segment of zero length has no direction, and a turn of 180 degrees has no finite miter. Each
// case builds a path with one of these, then checks the joins, the stroke and the fill for finite
// numbers.
TEST_F(Vt2dPaths, DegenerateSegmentsKeepJoinsFinite)
{
    struct Case
    {
        const char *what;
        std::vector<VnV2d> points;
    };
    const Case cases[] = {
        {"repeated points", {{10, 10}, {10, 10}, {50, 10}, {50, 10}, {50, 40}}},
        {"turning straight back", {{0, 0}, {10, 0}, {0, 0}}},
        {"zero length", {{5, 5}, {5, 5}}},
    };
    Capture();
    UseMetric();
    Vt2dBrush *brush = Vt2dBrushCreate();
    // Four different colours, so that the checks after the loop can tell which corner of the
    // gradient a vertex took.
    const VnRGBA a = {255, 0, 0, 255}, b = {0, 255, 0, 255}, c = {0, 0, 255, 255}, d = {9, 9, 9, 9};
    Vt2dBrushSetRGBA(brush, &a, &b, &c, &d);
    for (const Case &k : cases)
    {
        Vt2dPath *path = Vt2dPathCreate();
        Vt2dPathMoveto(path, k.points[0].x, k.points[0].y);
        for (size_t i = 1; i < k.points.size(); ++i)
            Vt2dPathLineto(path, k.points[i].x, k.points[i].y);
        // The joins are checked before the stroke and the fill, so a bad join is reported for the
        // path itself and not just for what was drawn from it.
        for (const Vt2dPathPoint &p : Points(path))
        {
            EXPECT_TRUE(std::isfinite(p.joinX) && std::isfinite(p.joinY)) << k.what;
        }
        // Cleared for each case, so after the loop the list holds the batches of the last case
        // alone, the path of zero length.
        Draws().clear();
        Vt2dPathStroke(path, brush);
        // The fill needs a closed path, since an open one draws nothing. The stroke above has
        // already covered the open form.
        Vt2dPathClosepath(path);
        Vt2dPathFill(path, brush);
        for (const Draw &dr : Draws())
            ExpectFinite(dr);
        Vt2dPathDestroy(path);
    }
    // A path of length 0 takes the gradient's start colours.
    ASSERT_FALSE(Draws().empty());
    // The stroke runs before the fill, so its first pair is looked at here. The two vertices lie
    // on opposite sides of the line and take the colours d and a.
    EXPECT_EQ(Draws()[0].vertices[0].color, VnRGBAToARGB(d));
    EXPECT_EQ(Draws()[0].vertices[1].color, VnRGBAToARGB(a));
    Vt2dBrushDestroy(brush);
}

TEST_F(Vt2dPaths, CurvesFlattenToHalfADevicePixel)
{
    UseMetric();
    // The tolerance is a squared distance: half a pixel is 0.5 units under this metric, and 0.5 x
    // 0.5 = 0.25.
    EXPECT_NEAR(_vt2dGStateGetTolerance(), 0.25f, 1e-4f);
    struct Case
    {
        const char *what;
        float p[8];
        size_t lines;
    };
    // The two extremes: control points on a straight line need a single line, while a curve
    // without any extent still gives 128.
    const Case cases[] = {
        {"straight", {0, 0, 10, 0, 20, 0, 30, 0}, 1},
        {"all points in one place", {7, 7, 7, 7, 7, 7, 7, 7}, 128},
    };
    for (const Case &c : cases)
    {
        Vt2dPath *path = Vt2dPathCreate();
        Vt2dPathCurveto(Vt2dPathMoveto(path, c.p[0], c.p[1]), c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7]);
        // The flattened points go into a path of their own and the source keeps its curves, so
        // both have to be destroyed.
        Vt2dPath *flat = _vt2dPathFlatten(Vt2dPathCreate(), path);
        const std::vector<Vt2dPathPoint> out = Points(flat);
        // The moveto gives one point and each line one more, so the cases expect 2 and 129 points.
        EXPECT_EQ(out.size(), c.lines + 1) << c.what;
        // Compared exactly: the last point must be the curve's own end, or the next segment would
        // start beside it.
        EXPECT_EQ(out.back().x, c.p[6]) << c.what;
        Vt2dPathDestroy(flat);
        Vt2dPathDestroy(path);
    }
    // A 200-pixel circle: every flattened point on it, every chord within tolerance.
    Vt2dPath *oval = Vt2dPathOval(Vt2dPathCreate(), 300, 200, 200, 200);
    Vt2dPath *flat = _vt2dPathFlatten(Vt2dPathCreate(), oval);
    const std::vector<Vt2dPathPoint> out = Points(flat);
    EXPECT_GT(out.size(), 16u);
    EXPECT_TRUE(flat->closed);
    for (size_t i = 1; i < out.size(); ++i)
    {
        // The oval's box starts at (300, 200) and is 200 wide and high, so its centre is (400,
        // 300) and its radius 100. This is the chord's midpoint relative to that centre.
        const float mx = (out[i].x + out[i - 1].x) / 2 - 400, my = (out[i].y + out[i - 1].y) / 2 - 300;
        EXPECT_NEAR(std::hypot(out[i].x - 400, out[i].y - 300), 100.0f, 0.1f);
        // A chord's midpoint is where it lies furthest inside the circle. Half a pixel of
        // tolerance and the 0.1 allowed above leave 100 - 0.5 - 0.1 = 99.4.
        EXPECT_GT(std::hypot(mx, my), 99.4f) << i;
    }
    Vt2dPathDestroy(flat);
    Vt2dPathDestroy(oval);
}

TEST_F(Vt2dPaths, StrokedRectangleCornersAndTheMetric)
{
    Capture();
    UseMetric();
    // A depth other than 1 shows whether the depth reaches both the vertices' z and the scale of
    // the matrix.
    ASSERT_TRUE(Vt2dDeviceSetLayerDepth(0.25f));
    Vt2dPath *rect = Vt2dPathRect(Vt2dPathCreate(), 100, 200, 100, 50);
    EXPECT_EQ(Vt2dPathStroke(rect, nullptr), rect);
    ASSERT_EQ(Draws().size(), 1u);
    const Draw &d = Draws()[0];
    EXPECT_EQ(d.type, 4u);
    EXPECT_EQ(d.flags & vnIM3DTRANSFORMUV, 0u);
    // Five points, the closing one included, give a pair of vertices each.
    ASSERT_EQ(d.vertices.size(), 10u);
    ASSERT_EQ(d.indices.size(), 10u);
    // Each point is moved by its join times the half width of 0.5. The corner (100, 200) with the
    // join (-1, -1) gives (99.5, 199.5) outside and (100.5, 200.5) inside.
    const float inner[5][2] = {{100.5f, 200.5f}, {199.5f, 200.5f}, {199.5f, 249.5f}, {100.5f, 249.5f}, {100.5f, 200.5f}};
    const float outer[5][2] = {{99.5f, 199.5f}, {200.5f, 199.5f}, {200.5f, 250.5f}, {99.5f, 250.5f}, {99.5f, 199.5f}};
    for (int i = 0; i < 5; ++i)
    {
        // Even vertices form the inner edge and odd ones the outer edge. The positions are still
        // in path units, as the matrix is handed over separately.
        EXPECT_FLOAT_EQ(d.vertices[2 * i].objVertex.x, inner[i][0]) << i;
        EXPECT_FLOAT_EQ(d.vertices[2 * i].objVertex.y, inner[i][1]) << i;
        EXPECT_FLOAT_EQ(d.vertices[2 * i + 1].objVertex.x, outer[i][0]) << i;
        EXPECT_FLOAT_EQ(d.vertices[2 * i + 1].objVertex.y, outer[i][1]) << i;
        EXPECT_EQ(d.vertices[2 * i].objVertex.z, 0.25f);
        EXPECT_EQ(d.vertices[2 * i].color, 0xFFFFFFFFu);  // no brush: flat white
        EXPECT_EQ(d.indices[2 * i + 1], 2 * i + 1);
    }
    // One pixel a unit, origin at the view's lower-left corner (camera +x is
    // the view's left), on the plane at the layer depth.
    const VnV3d corners[][2] = {{{0, 0, 0.25f}, {0.25f, -0.25f, 0.25f}},
                                {{800, 600, 0.25f}, {-0.25f, 0.25f, 0.25f}},
                                {{400, 300, 0.25f}, {0, 0, 0.25f}}};
    for (const auto &c : corners)
    {
        // In perspective the view's half size is the view window times the depth, here 1 x 0.25.
        // So x becomes (1 - 2x / 800) x 0.25, which takes 0 to 0.25, 400 to 0 and 800 to -0.25.
        const VnV3d p = Apply(d.matrix, c[0]);
        EXPECT_NEAR(p.x, c[1].x, 1e-5f);
        EXPECT_NEAR(p.y, c[1].y, 1e-5f);
        EXPECT_NEAR(p.z, c[1].z, 1e-5f);
    }
    VnV2d xstep, ystep, origin;
    // The step is the size of one device pixel in path units: 800 units over 800 pixels make 1.
    ASSERT_TRUE(Vt2dDeviceGetStep(&xstep, &ystep, &origin));
    EXPECT_NEAR(xstep.x, 1.0f, 1e-4f);
    EXPECT_NEAR(ystep.y, 1.0f, 1e-4f);
    EXPECT_NEAR(origin.x, 0.0f, 1e-3f);

    // A parallel camera: the layer keeps the view's own size at any depth.
    VnCameraSetProjection(camera, vnPARALLEL);
    // The camera is bound and the metric set again after the change of projection, so the matrix
    // read below is one for the parallel view.
    ASSERT_TRUE(Vt2dDeviceSetCamera(camera));
    UseMetric();
    const VnV3d corner = Apply(*_vt2dCTMGetWorldMatrix(), {800, 600, 0.25f});
    EXPECT_NEAR(corner.x, -1.0f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    // The layer now spans the full view and not a quarter of it, so a pixel's step counts 0.25 in
    // place of 1. The tolerance is a square and shrinks by 0.25 x 0.25.
    EXPECT_NEAR(_vt2dGStateGetTolerance(), 0.25f * 0.25f * 0.25f, 1e-5f);
    VnCameraSetProjection(camera, vnPERSPECTIVE);
    ASSERT_TRUE(Vt2dDeviceSetCamera(camera));

    // Unbound, nothing is drawn; an open path is not filled.
    Draws().clear();
    Vt2dDeviceSetCamera(nullptr);
    Vt2dPathStroke(rect, nullptr);
    Vt2dPathFill(rect, nullptr);
    EXPECT_TRUE(Draws().empty());
    ASSERT_TRUE(Vt2dDeviceSetCamera(camera));
    Vt2dPath *open = Vt2dPathLineto(Vt2dPathMoveto(Vt2dPathCreate(), 0, 0), 50, 50);
    // Three points could enclose an area, so only the lack of a closepath keeps this path from
    // being filled.
    Vt2dPathLineto(open, 0, 50);
    Vt2dPathFill(open, nullptr);
    EXPECT_TRUE(Draws().empty());
    Vt2dPathDestroy(open);
    Vt2dPathDestroy(rect);
}

// A camera record may change the view window of the camera the toolkit draws
// with at any frame, and the HUD binds the toolkit to a camera of its own: the
// metric keeps spanning the view it is drawn in.
TEST_F(Vt2dPaths, TheMetricFollowsTheViewWindowAndTheRasterOfTheCameraItDrawsWith)
{
    // The metric is set once for the whole test. Every later change of window or camera must show
    // in the matrix without setting it again.
    UseMetric();
    ASSERT_TRUE(Vt2dDeviceSetLayerDepth(0.25f));
    // Checks two opposite corners and the middle of the 800 x 600 metric against the window times
    // the depth. A window of 0.4 x 0.6 puts (0, 0) at (0.1, -0.15).
    const auto expectCorners = [](VnV2d window, const char *what)
    {
        SCOPED_TRACE(what);
        const VnMatrix *m = _vt2dCTMGetWorldMatrix();
        ASSERT_NE(m, nullptr);
        const float d = 0.25f;
        const VnV3d corners[][2] = {{{0, 0, d}, {window.x * d, -window.y * d, d}},
                                    {{800, 600, d}, {-window.x * d, window.y * d, d}},
                                    {{400, 300, d}, {0, 0, d}}};
        for (const auto &c : corners)
        {
            const VnV3d p = Apply(*m, c[0]);
            EXPECT_NEAR(p.x, c[1].x, 1e-5f) << c[0].x;
            EXPECT_NEAR(p.y, c[1].y, 1e-5f) << c[0].x;
        }
    };
    const struct
    {
        VnV2d window;
        const char *what;
    } windows[] = {{{0.5f, 0.375f}, "the screen's shape"}, {{0.4f, 0.6f}, "taller than wide"},
                   {{1.2f, 0.3f}, "a wide record"}};
    for (const auto &w : windows)
    {
        // Neither Vt2dDeviceSetCamera nor the metric call follows, so the matrix has to pick up
        // the new window when it is read.
        VnCameraSetViewWindow(camera, &w.window);
        expectCorners(w.window, w.what);
    }

    // Another camera with a raster of half the size: the metric spans it.
    VnCamera *hud = VnCameraCreate();
    VnFrame *hudFrame = VnFrameCreate();
    ASSERT_TRUE(hud && hudFrame);
    VnCameraSetFrame(hud, hudFrame);
    hud->frameBuffer = VnRasterCreate(400, 300, 0, vnRASTERTYPECAMERA);
    ASSERT_NE(hud->frameBuffer, nullptr);
    const VnV2d hudWindow = {0.5f, 0.5f};
    VnCameraSetViewWindow(hud, &hudWindow);
    ASSERT_TRUE(Vt2dDeviceSetCamera(hud));
    expectCorners(hudWindow, "the HUD camera");
    VnV2d xstep, ystep;
    ASSERT_TRUE(Vt2dDeviceGetStep(&xstep, &ystep, nullptr));
    // The metric still spans 800 x 600 units, now over 400 x 300 pixels, so a pixel is 2 units
    // wide and high.
    EXPECT_NEAR(xstep.x, 2.0f, 1e-4f);
    EXPECT_NEAR(ystep.y, 2.0f, 1e-4f);
    ASSERT_TRUE(Vt2dDeviceSetCamera(camera));
    // The game camera still has the window that the loop set last.
    expectCorners(windows[2].window, "back on the game camera");
    VnRaster *r = hud->frameBuffer;
    // The raster is taken off the camera before either is destroyed, so the camera is not left
    // holding a destroyed frame buffer.
    hud->frameBuffer = nullptr;
    VnRasterDestroy(r);
    VnCameraSetFrame(hud, nullptr);
    VnCameraDestroy(hud);
    VnFrameDestroy(hudFrame);
}

TEST_F(Vt2dPaths, LongStrokesAndFillsSplitIntoBatchesThatRepeatTheJoiningPair)
{
    Capture();
    UseMetric();
    // 300 points, one moveto and 299 linetos. The height switches between 0 and 10, so every inner
    // point is a real corner.
    Vt2dPath *zigzag = Vt2dPathMoveto(Vt2dPathCreate(), 0, 0);
    for (int i = 1; i < 300; ++i)
        Vt2dPathLineto(zigzag, 2.0f * i, (i & 1) ? 10.0f : 0.0f);
    Vt2dPath *polygon = Vt2dPathCreate();
    for (int i = 0; i < 299; ++i)
    {
        // 299 corners on a circle; the closepath adds the first again, which makes the 300 points
        // asserted below.
        const float a = 2.0f * 3.14159265f * i / 299;
        if (i == 0)
            Vt2dPathMoveto(polygon, 400 + 100 * std::cos(a), 300 + 100 * std::sin(a));
        else
            Vt2dPathLineto(polygon, 400 + 100 * std::cos(a), 300 + 100 * std::sin(a));
    }
    Vt2dPathClosepath(polygon);
    struct Case
    {
        const char *what;
        Vt2dPath *path;
        bool fill;
        size_t vertices;  // every pair once
    };
    // The stroke makes two vertices for each point, 600 in all, while the fill makes one, 300 in
    // all. Both are more than one batch of 256 can take.
    const Case cases[] = {{"stroke", zigzag, false, 600}, {"fill", polygon, true, 300}};
    for (const Case &c : cases)
    {
        ASSERT_EQ(Points(c.path).size(), 300u) << c.what;
        Draws().clear();
        if (c.fill)
            Vt2dPathFill(c.path, nullptr);
        else
            Vt2dPathStroke(c.path, nullptr);
        ASSERT_GE(Draws().size(), 2u) << c.what;
        size_t total = 0;
        for (size_t k = 0; k < Draws().size(); ++k)
        {
            const Draw &d = Draws()[k];
            EXPECT_LE(d.vertices.size(), 256u) << c.what;
            EXPECT_EQ(d.vertices.size() % 2, 0u) << c.what;
            EXPECT_EQ(d.indices.size(), d.vertices.size()) << c.what;
            // Every batch after the first begins with two repeated vertices, which are left out of
            // the sum. Full batches would split the stroke as 256 + 254 + 90 = 600.
            total += d.vertices.size() - (k ? 2 : 0);
            if (k == 0)
                continue;
            // The strip goes on from the last pair of the batch before.
            const Draw &prev = Draws()[k - 1];
            for (int j = 0; j < 2; ++j)
            {
                EXPECT_EQ(d.vertices[j].objVertex.x, prev.vertices[prev.vertices.size() - 2 + j].objVertex.x);
                EXPECT_EQ(d.vertices[j].objVertex.y, prev.vertices[prev.vertices.size() - 2 + j].objVertex.y);
            }
        }
        EXPECT_EQ(total, c.vertices) << c.what;
    }
    Vt2dPathDestroy(zigzag);
    Vt2dPathDestroy(polygon);
}

TEST_F(Vt2dPaths, TransformationStackAndLayerDepth)
{
    // The stack holds 32 matrices, the one at the bottom included: 31 pushes fit and the next is
    // refused. In the same way 31 pops succeed, and the bottom matrix cannot be popped.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(Vt2dCTMPush()) << i;
    EXPECT_FALSE(Vt2dCTMPush());
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(Vt2dCTMPop()) << i;
    EXPECT_FALSE(Vt2dCTMPop());

    // Translate, then scale: the scaling is about the translated origin.
    ASSERT_TRUE(Vt2dCTMPush());
    Vt2dCTMTranslate(100, 50);
    Vt2dCTMScale(2, 3);
    VnV3d p = Apply(*Vt2dCTMRead(), {10, 10, 0});
    // The point is scaled first and then moved: 10 x 2 + 100 = 120 and 10 x 3 + 50 = 80.
    EXPECT_FLOAT_EQ(p.x, 120.0f);
    EXPECT_FLOAT_EQ(p.y, 80.0f);
    Vt2dCTMRotate(90);
    p = Apply(*Vt2dCTMRead(), {1, 0, 0});
    // The newest operation acts on the point first: the rotation takes (1, 0) to (0, 1), the
    // scaling makes it (0, 3) and the translation (100, 53).
    EXPECT_NEAR(p.x, 100.0f, 1e-4f);
    EXPECT_NEAR(p.y, 53.0f, 1e-4f);
    ASSERT_TRUE(Vt2dCTMPop());
    p = Apply(*Vt2dCTMRead(), {10, 10, 0});
    EXPECT_FLOAT_EQ(p.x, 10.0f);

    for (float bad : {0.0f, -1.0f})
        EXPECT_FALSE(Vt2dDeviceSetLayerDepth(bad)) << bad;
    // The refused depths must leave the earlier value, the default of 1, in place.
    EXPECT_EQ(Vt2dDeviceGetLayerDepth(), 1.0f);
    EXPECT_TRUE(Vt2dDeviceSetLayerDepth(1.1f));
    // A metric of zero width cannot be mapped to the view, so it is refused.
    EXPECT_FALSE(Vt2dDeviceSetMetric(0, 0, 0, 600));

    // Opened again on a camera without a frame buffer: open but unbound, and
    // bound later; the state starts afresh.
    VnCamera *bare = VnCameraCreate();
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(Vt2dOpen(bare));
    EXPECT_EQ(Vt2dDeviceGetCamera(), nullptr);
    EXPECT_EQ(_vt2dCTMGetWorldMatrix(), nullptr);
    Vt2dPath *path = Vt2dPathCreate();
    // Making a path works while no camera is bound, which shows that the toolkit itself is open
    // although Vt2dOpen returned false.
    EXPECT_NE(path, nullptr);
    Vt2dPathDestroy(path);
    EXPECT_TRUE(Vt2dDeviceSetCamera(camera));
    // The 1.1 set earlier is gone, since opening again reset the state.
    EXPECT_EQ(Vt2dDeviceGetLayerDepth(), 1.0f);
    EXPECT_NE(_vt2dCTMGetWorldMatrix(), nullptr);
    // Destroyed only once the toolkit is bound to the other camera.
    VnCameraDestroy(bare);
}

TEST_F(Vt2dPaths, BrushesFlagsReferencesAndColours)
{
    Vt2dBrush *brush = Vt2dBrushCreate();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->flags, 0u);
    EXPECT_EQ(brush->halfWidth, 0.5f);
    const VnRGBA red = {255, 0, 0, 255}, blue = {0, 0, 255, 128};
    Vt2dBrushSetRGBA(brush, &red, &red, &red, &red);
    // Four equal colours need no interpolation, so the gradient flag stays clear. One differing
    // corner sets it.
    EXPECT_EQ(brush->flags & vt2dBRUSHGRADIENT, 0u);
    Vt2dBrushSetRGBA(brush, &red, &blue, &red, &red);
    EXPECT_EQ(brush->flags & vt2dBRUSHGRADIENT, vt2dBRUSHGRADIENT);
    // The delta is the second colour minus the first, kept with its sign: blue 255 - 0 = 255 and
    // red 0 - 255 = -255.
    EXPECT_EQ(brush->delta1.b, 255.0f);
    EXPECT_EQ(brush->delta1.r, -255.0f);

    // A texture sets the coordinates flag; coordinates all equal clear it.
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    VnTexture *texture = VnTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    Vt2dBrushSetTexture(brush, texture);
    // One reference belongs to the test and one to the brush.
    EXPECT_EQ(VnTextureGetRefCount(texture), 2);
    EXPECT_EQ(brush->flags & vt2dBRUSHTEXCOORDS, vt2dBRUSHTEXCOORDS);
    const VnV2d uv = {0.5f, 0.5f};
    Vt2dBrushSetUV(brush, &uv, &uv, &uv, &uv);
    EXPECT_EQ(brush->flags & vt2dBRUSHTEXCOORDS, 0u);

    // Gradient fill: corner 1 at the box's lower left, corner 0 + delta 0 at its upper right.
    Capture();
    UseMetric();
    const VnRGBA c1 = {10, 20, 30, 40}, c2 = {50, 60, 70, 80}, c3 = {90, 100, 110, 120}, c4 = {130, 140, 150, 160};
    // Gives up the brush's reference, so that the test's own is the last one when the texture is
    // destroyed at the end.
    Vt2dBrushSetTexture(brush, nullptr);
    Vt2dBrushSetRGBA(brush, &c1, &c2, &c3, &c4);
    Vt2dPath *rect = Vt2dPathRect(Vt2dPathCreate(), 0, 0, 10, 10);
    Vt2dPathFill(rect, brush);
    ASSERT_EQ(Draws().size(), 1u);
    for (const VnIm3DVertex &v : Draws()[0].vertices)
    {
        // The box runs from 0 to 10 in path units, so a coordinate above 0 means the right or the
        // upper side. The four colours go round from the lower left: c1, c2, then c3 at the upper
        // right and c4.
        const bool right = v.objVertex.x > 0, top = v.objVertex.y > 0;
        const VnRGBA &want = top ? (right ? c3 : c4) : (right ? c2 : c1);
        EXPECT_EQ(v.color, VnRGBAToARGB(want)) << v.objVertex.x << "," << v.objVertex.y;
    }
    Vt2dPathDestroy(rect);

    // Two references: the first destroy keeps the brush.
    brush->refCount = 2;
    EXPECT_FALSE(Vt2dBrushDestroy(brush));
    EXPECT_TRUE(Vt2dBrushDestroy(brush));
    EXPECT_TRUE(VnTextureDestroy(texture));
}

TEST_F(Vt2dPaths, FlatStrokeAndFillReachTheDevice)
{
    UseMetric();
    VnCameraBeginUpdate(camera);
    // The sum of both kinds of draw call is compared, so the test does not depend on which one the
    // device layer picks.
    const size_t before = D3d9LogCountOf("DrawPrimitive") + D3d9LogCountOf("DrawIndexedPrimitive");
    Vt2dPath *rect = Vt2dPathRect(Vt2dPathCreate(), 10, 10, 100, 50);
    Vt2dPathFill(rect, nullptr);
    Vt2dPathStroke(rect, nullptr);
    VnCameraEndUpdate(camera);
    // One call for the fill and one for the stroke. Capture() is not used here, so the batches go
    // down the normal pipelines.
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive") + D3d9LogCountOf("DrawIndexedPrimitive"), before + 2);
    Vt2dPathDestroy(rect);
    Vt2dShape *shape = Vt2dShapeCreate();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->type, vt2dOBJECTSHAPE);
    EXPECT_EQ(shape->tag, 666);
    EXPECT_NE(Vt2dShapeGetPath(shape), nullptr);
    EXPECT_TRUE(Vt2dShapeDestroy(shape));
}
} // namespace
