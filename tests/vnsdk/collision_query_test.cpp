// Collision queries: world triangles through the sector trees (against
// brute force with the intersection toolkit), the walk order and stopping,
// atomics of a world each reported once, and the triangles of one atomic.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/vnsdk/collision_world.h"
#include "tests/vnsdk/plugin_test_engine.h"
#include "tests/vnsdk/world_sectors.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/tool/intsec/vtintsec.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using colltest::Tri;
using worldtest::SectorsOf;

using CollisionQuery = worldtest::PluginEngine<VpCollisionPluginAttach>;

// A hit as (sector number, triangle index) and its distance.
struct Hit
{
    // Position in the list of sectors the test holds, since pointers would give no repeatable
    // order. Hits on a single geometry use 0.
    int sector;
    VnInt32 index;
    // For a line this is a fraction of its length, for a sphere the distance over the radius. Box
    // hits from the brute force leave it at 0.
    float distance;
    // Orders by sector and then by triangle, the order in which BruteForce produces its hits.
    bool operator<(const Hit &o) const { return sector != o.sector ? sector < o.sector : index < o.index; }
    // Distance is left out, because two ways of computing it may differ by rounding. Tests compare
    // it separately with a tolerance.
    bool operator==(const Hit &o) const { return sector == o.sector && index == o.index; }
};

// Handed to the callback through its data pointer, and carries the hits out of the walk.
struct Collect
{
    const std::vector<VpWorldSector *> *sectors;
    std::vector<Hit> hits;
    // A count of hits is never -1, so the default lets the walk run to its end.
    int stopAfter = -1; // null returned on this call
};

// Records one reported triangle and checks it against the sector's own arrays. Returning null
// tells the walk to stop, which happens on call number stopAfter.
VpIntersection *CollectTriangle(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *t, VnReal distance,
                                void *data)
{
    auto *c = static_cast<Collect *>(data);
    // A sector missing from the list would get the list's size as its number, which no expected
    // hit has.
    const int n = static_cast<int>(std::find(c->sectors->begin(), c->sectors->end(), sector) - c->sectors->begin());
    c->hits.push_back({n, t->index, distance});
    // What the callback is given agrees with the sector's arrays.
    const VpTriangle &tri = sector->triangles[t->index];
    EXPECT_EQ(t->vertices[0], &sector->vertices[tri.vertIndex[0]]);
    EXPECT_EQ(t->vertices[2], &sector->vertices[tri.vertIndex[2]]);
    EXPECT_EQ(t->point.x, t->vertices[0]->x);
    return static_cast<int>(c->hits.size()) == c->stopAfter ? nullptr : is;
}

// The walk must return the world even when the callback stops it early, so null is not a sign of
// stopping.
std::vector<Hit> Query(VpWorld *world, const std::vector<VpWorldSector *> &sectors, VpIntersection is,
                       int stopAfter = -1)
{
    Collect c{&sectors, {}, stopAfter};
    EXPECT_EQ(VpCollisionWorldForAllIntersections(world, &is, CollectTriangle, &c), world);
    return c.hits;
}

// Every triangle of every sector through the toolkit's test.
std::vector<Hit> BruteForce(const std::vector<VpWorldSector *> &sectors, const VpIntersection &is)
{
    // Uses no tree at all, which makes it the reference for the tree walk. Its hits come out
    // already sorted by sector and triangle.
    std::vector<Hit> out;
    for (size_t s = 0; s < sectors.size(); ++s)
    {
        const VpWorldSector *sector = sectors[s];
        for (VnInt32 t = 0; t < sector->numTriangles; ++t)
        {
            const VpTriangle &tri = sector->triangles[t];
            const VnV3d *v0 = &sector->vertices[tri.vertIndex[0]], *v1 = &sector->vertices[tri.vertIndex[1]],
                        *v2 = &sector->vertices[tri.vertIndex[2]];
            VnReal d = 0;
            VnV3d n;
            bool hit = false;
            if (is.type == vpINTERSECTLINE)
            {
                // The toolkit takes a start and a delta rather than two end points, so the
                // distance it gives is a fraction of the line.
                const VnV3d delta = {is.shape.line.end.x - is.shape.line.start.x,
                                     is.shape.line.end.y - is.shape.line.start.y,
                                     is.shape.line.end.z - is.shape.line.start.z};
                hit = VtIntersectionLineTriangle(&is.shape.line.start, &delta, v0, v1, v2, &d);
            }
            else if (is.type == vpINTERSECTSPHERE)
            {
                hit = VtIntersectionSphereTriangle(&is.shape.sphere, v0, v1, v2, &n, &d);
                // The toolkit gives a sphere's distance in world units, while the queries report
                // it in radii.
                d /= is.shape.sphere.radius;
            }
            else
                hit = VtIntersectionBBoxTriangle(&is.shape.box, v0, v1, v2);
            if (hit)
                out.push_back({static_cast<int>(s), t, d});
        }
    }
    return out;
}

// Small triangles, each corner within 2.5 of its centre on every axis, spread over a region 100 x
// 100 x 20. The fixed seed gives the same set on every run.
std::vector<Tri> RandomTriangles(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(-50, 50), z(-10, 10), off(-2.5f, 2.5f);
    std::vector<Tri> tris(static_cast<size_t>(n));
    for (Tri &t : tris)
    {
        const VnV3d c = {x(rng), x(rng), z(rng)};
        for (VnV3d &v : t.v)
            v = {c.x + off(rng), c.y + off(rng), c.z + off(rng)};
    }
    return tris;
}

// Runs 10000 random queries, lines, spheres and boxes in turn, over 5000 triangles in four
// sectors. The tree walk must find the same triangles as the brute force, each once and at the
// same distance.
TEST_F(CollisionQuery, SectorTreesReportWhatBruteForceFinds)
{
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(RandomTriangles(5000, 11), 2));
    ASSERT_NE(world, nullptr);
    const auto sectors = SectorsOf(world);
    ASSERT_EQ(sectors.size(), 4u);
    ASSERT_TRUE(colltest::BuildSectorTrees(world, 8));

    std::mt19937 rng(12);
    std::uniform_real_distribution<float> at(-60, 60), atZ(-15, 15), unit(-1, 1), length(1, 60), radius(0.2f, 12),
        half(0.2f, 10);
    // Counted for each query type, so the end of the test can show that none of them passed by
    // never hitting, or by always hitting.
    int reported[3] = {}, untouched[3] = {};
    for (int q = 0; q < 10000; ++q)
    {
        VpIntersection is = {};
        const VnV3d c = {at(rng), at(rng), atZ(rng)};
        switch (q % 3)
        {
        case 0:
        {
            is.type = vpINTERSECTLINE;
            VnV3d d = {unit(rng), unit(rng), unit(rng)};
            // Scales the random direction to the chosen length. The tiny term keeps the division
            // finite if all three parts come out as zero.
            const float k = length(rng) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + 1e-12f);
            is.shape.line = {c, {c.x + k * d.x, c.y + k * d.y, c.z + k * d.z}};
            break;
        }
        case 1:
            is.type = vpINTERSECTSPHERE;
            is.shape.sphere = {c, radius(rng)};
            break;
        default:
        {
            is.type = vpINTERSECTBOX;
            const VnV3d h = {half(rng), half(rng), half(rng)};
            // The upper corner comes first in a box, then the lower one.
            is.shape.box = {{c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y - h.y, c.z - h.z}};
            break;
        }
        }
        std::vector<Hit> got = Query(world, sectors, is), want = BruteForce(sectors, is);
        // The walk reports in tree order, so its hits are sorted to line up with the brute force.
        std::sort(got.begin(), got.end());
        // After sorting, two reports of the same triangle stand next to each other.
        ASSERT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "query " << q << " reported a triangle twice";
        ASSERT_EQ(got.size(), want.size()) << "query " << q << " of type " << is.type;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ(got[i], want[i]) << "query " << q;
            ASSERT_NEAR(got[i].distance, want[i].distance, 1e-4f) << "query " << q;
        }
        (got.empty() ? untouched : reported)[q % 3] += 1;
    }
    // The queries reach both sides: many hit something, many nothing (lines
    // are one-sided).
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_GT(reported[k], 200) << k;
        EXPECT_GT(untouched[k], 200) << k;
    }
    VpWorldDestroy(world);
}

// Four big triangles facing +z, one a sector, at z = 4, 3, 2, 1 and centred
// on x = -3, -1, 1, 3; all of them cover x = 0, y = 0.2.
std::vector<Tri> Stack()
{
    std::vector<Tri> tris;
    for (int i = 0; i < 4; ++i)
    {
        // i = 0 gives x = -3 and z = 4, and i = 3 gives x = 3 and z = 1. At y = 0.2 each triangle
        // is still 4.8 wide to either side, more than the 3 needed to reach x = 0.
        const float x = -3.0f + 2.0f * static_cast<float>(i), z = 4.0f - static_cast<float>(i);
        tris.push_back({{{x - 10, -5, z}, {x + 10, -5, z}, {x, 5, z}}});
    }
    return tris;
}

// The stack's triangles are flat in z, so any corner gives the height.
float HeightOf(VpWorldSector *s, const Hit &h) { return s->vertices[s->triangles[h.index].vertIndex[0]].z; }

TEST_F(CollisionQuery, WalksNearestTheStartFirstAndStopsWhenTheCallbackSaysSo)
{
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(Stack(), 2));
    ASSERT_NE(world, nullptr);
    const auto sectors = SectorsOf(world);
    ASSERT_EQ(sectors.size(), 4u);
    VpIntersection down = {};
    down.type = vpINTERSECTLINE;
    down.shape.line = {{0, 0.2f, 10}, {0, 0.2f, 0}};
    VpIntersection sphere = {};
    sphere.type = vpINTERSECTSPHERE;
    sphere.shape.sphere = {{0, 0.2f, 2.5f}, 3};
    VpIntersection box = {};
    box.type = vpINTERSECTBOX;
    box.shape.box = {{1, 1, 5}, {-1, -1, 0}};
    VpIntersection point = {};
    point.type = vpINTERSECTPOINT;
    point.shape.point = {0, 0.2f, 2};

    // Sectors without trees report no triangles.
    for (const VpIntersection &is : {down, sphere, box, point})
        EXPECT_TRUE(Query(world, sectors, is).empty()) << is.type;
    ASSERT_TRUE(colltest::BuildSectorTrees(world, 4));
    // The point lies on the triangle at z = 2, yet sector triangles are not reported for point
    // queries even when the trees exist.
    EXPECT_TRUE(Query(world, sectors, point).empty());

    // Planes on x: the line has no x extent and takes the right side first;
    // planes on z: the line runs down and takes the upper side first.
    const std::vector<Hit> hits = Query(world, sectors, down);
    ASSERT_EQ(hits.size(), 4u);
    std::vector<float> heights, distances;
    for (const Hit &h : hits)
    {
        heights.push_back(HeightOf(sectors[static_cast<size_t>(h.sector)], h));
        distances.push_back(h.distance);
    }
    // The right half holds the triangles at z = 2 and 1, the left half those at 4 and 3. Right
    // comes first, and within each half the upper one, so the order is not simply by distance.
    EXPECT_EQ(heights, (std::vector<float>{2, 1, 4, 3}));
    // The line runs from z = 10 to 0, so the triangle at z = 2 is met at 8 / 10 of it and the one
    // at z = 4 at 6 / 10.
    EXPECT_NEAR(distances[0], 0.8f, 1e-6f);
    EXPECT_NEAR(distances[2], 0.6f, 1e-6f);
    // Seen from below, nothing.
    VpIntersection up = down;
    // The reversed line meets the same triangles from behind, where they do not count.
    std::swap(up.shape.line.start, up.shape.line.end);
    EXPECT_TRUE(Query(world, sectors, up).empty());

    for (const VpIntersection &is : {down, sphere, box})
    {
        // At least three hits without a stop make the single hit below a proof that the walk ended
        // early.
        EXPECT_GE(Query(world, sectors, is).size(), 3u) << is.type;
        EXPECT_EQ(Query(world, sectors, is, 1).size(), 1u) << is.type;
    }
    // A sphere's distance: the centre's height over the plane by the radius.
    for (const Hit &h : Query(world, sectors, sphere))
        EXPECT_NEAR(h.distance, (2.5f - HeightOf(sectors[static_cast<size_t>(h.sector)], h)) / 3, 1e-3f);
    VpWorldDestroy(world);
}

// A box inside a flat triangle far larger than it (the ground under a
// vehicle): no corner and no edge of the triangle is in the box, it only
// crosses it. A box beside the plane reports nothing.
TEST_F(CollisionQuery, ABoxInsideATriangleLargerThanItFindsTheTriangle)
{
    // The two triangles form a square of 100 x 100 at y = 0, split along the diagonal x = z. The
    // first covers the side where x is larger, the second the side where z is larger.
    const std::vector<Tri> ground = {{{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}},
                                     {{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}}};
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(ground, 0));
    ASSERT_NE(world, nullptr);
    const auto sectors = SectorsOf(world);
    ASSERT_TRUE(colltest::BuildSectorTrees(world, 4));
    VpIntersection is = {};
    is.type = vpINTERSECTBOX;
    struct Case
    {
        VnBBox box;
        size_t hits;
    };
    const Case cases[] = {
        {{{11, 1, -9}, {9, -1, -11}}, 1},      // under the first triangle only
        {{{-9, 1, 11}, {-11, -1, 9}}, 1},      // under the second only
        {{{1, 1, 1}, {-1, -1, -1}}, 2},        // across the shared edge
        {{{11, 0.5f, -9}, {9, 0.1f, -11}}, 0}, // above the ground
        {{{11, 3, -9}, {9, -20, -11}}, 1},     // reaching far below it
    };
    for (const Case &c : cases)
    {
        is.shape.box = c.box;
        // The tree query and the toolkit test are both held to a count worked out by hand, since
        // comparing them only with each other would miss a mistake they share.
        EXPECT_EQ(Query(world, sectors, is).size(), c.hits) << c.box.inf.x << "," << c.box.inf.z;
        EXPECT_EQ(BruteForce(sectors, is).size(), c.hits);
    }
    VpWorldDestroy(world);
}

// ---- Atomics of a world ----------------------------------------------------------------

struct Placed
{
    // The clump and its atomic share one frame, which is reached through the clump when it is time
    // to clean up.
    VpClump *clump;
    VpAtomic *atomic;
};

// Puts an atomic without geometry into the world, with a bounding sphere set by hand. The caller
// must run _vnFrameSyncDirty before querying, so that the positions and the ties to sectors are up
// to date.
Placed Place(VpWorld *world, const VnV3d &at, float radius, VnUInt8 flags)
{
    VpClump *clump = VpClumpCreate();
    VnFrame *frame = VnFrameCreate();
    frame->modelling.pos = at;
    VpClumpSetFrame(clump, frame);
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetFrame(atomic, frame);
    atomic->boundingSphere = {{0, 0, 0}, radius};
    // The sphere was set by hand, so it must not stay marked as needing to be worked out again.
    atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYSPHERE;
    VpAtomicSetFlags(atomic, flags);
    VpClumpAddAtomic(clump, atomic);
    VpWorldAddClump(world, clump);
    return {clump, atomic};
}

// The clump takes its frames with it.
void Remove(VpWorld *world, Placed p)
{
    // The clump leaves the world before it is destroyed, so no sector keeps a tie to a dead
    // atomic.
    VpWorldRemoveClump(world, p.clump);
    VpClumpDestroy(p.clump);
}

// The counterpart of Collect for whole atomics, with the same rule for stopAfter.
struct Seen
{
    std::vector<VpAtomic *> atomics;
    std::vector<float> distances;
    int stopAfter = -1;
};

// The sector is ignored on purpose: an atomic may be tied to several, and a second report would
// show up as an extra entry.
VpIntersection *SeeAtomic(VpIntersection *is, VpWorldSector *, VpAtomic *atomic, VnReal distance, void *data)
{
    auto *s = static_cast<Seen *>(data);
    s->atomics.push_back(atomic);
    s->distances.push_back(distance);
    return static_cast<int>(s->atomics.size()) == s->stopAfter ? nullptr : is;
}

// As with triangles, the world is the expected result whether or not the callback stopped the
// walk.
Seen Atomics(VpWorld *world, VpIntersection is, int stopAfter = -1)
{
    Seen s;
    s.stopAfter = stopAfter;
    EXPECT_EQ(VpWorldForAllAtomicIntersections(world, &is, SeeAtomic, &s), world);
    return s;
}

int TieCount(VpAtomic *a)
{
    int n = 0;
    // The list is circular and its head belongs to the atomic, so the walk ends on coming back to
    // the head. An empty list gives 0.
    for (VnLLLink *l = a->llWorldSectorsInAtomic.link.next; l != &a->llWorldSectorsInAtomic.link; l = l->next)
        ++n;
    return n;
}

TEST_F(CollisionQuery, AtomicsOfAWorldAreReportedOnceAndOnlyWithTheCollisionFlag)
{
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(Stack(), 2));
    ASSERT_NE(world, nullptr);
    const VnUInt8 both = vpATOMICCOLLISIONTEST | vpATOMICRENDER;
    // This sphere reaches from z = 1.7 to 4.1 and so touches several sectors, which is what makes
    // reporting it once worth testing.
    const Placed spanning = Place(world, {0, 0, 2.9f}, 1.2f, both);
    // Same place and size but without the collision flag, so it must be missing from every result
    // below.
    const Placed hidden = Place(world, {0, 0, 2.9f}, 1.2f, vpATOMICRENDER);
    const Placed near = Place(world, {0, 0, 1.4f}, 0.5f, both);
    const Placed far = Place(world, {4, 4, 1.5f}, 0.5f, both);
    _vnFrameSyncDirty();
    // Without several ties, a walk that reported an atomic once for each sector would still pass.
    ASSERT_EQ(TieCount(spanning.atomic), 3);

    using Set = std::vector<VpAtomic *>;
    auto sorted = [](Set s) {
        std::sort(s.begin(), s.end());
        return s;
    };
    VpIntersection line = {};
    line.type = vpINTERSECTLINE;
    line.shape.line = {{0, 0, 10}, {0, 0, 0}};
    const Seen onLine = Atomics(world, line);
    EXPECT_EQ(sorted(onLine.atomics), sorted({spanning.atomic, near.atomic}));
    // The distance is where the line passes nearest the centre, not where it enters the sphere:
    // (10 - 2.9) / 10 = 0.71 and (10 - 1.4) / 10 = 0.86.
    for (size_t i = 0; i < onLine.atomics.size(); ++i)
        EXPECT_NEAR(onLine.distances[i], onLine.atomics[i] == spanning.atomic ? 0.71f : 0.86f, 1e-5f);
    EXPECT_EQ(Atomics(world, line, 1).atomics.size(), 1u);

    VpIntersection sphere = {};
    sphere.type = vpINTERSECTSPHERE;
    sphere.shape.sphere = {{0, 0, 3.5f}, 0.3f};
    // The centres are 0.6 apart against radii adding up to 1.5. For near they are 2.1 apart
    // against 0.8, so it is not reported.
    EXPECT_EQ(Atomics(world, sphere).atomics, Set{spanning.atomic});
    VpIntersection box = {};
    box.type = vpINTERSECTBOX;
    box.shape.box = {{5, 5, 5}, {-5, -5, 0}};
    // The box also takes in far, which the line along the z axis passes by.
    EXPECT_EQ(sorted(Atomics(world, box).atomics), sorted({spanning.atomic, near.atomic, far.atomic}));

    // A point: the atomics whose sphere holds it, at |c - p| / r.
    VpIntersection point = {};
    point.type = vpINTERSECTPOINT;
    point.shape.point = {0, 0, 2.3f};
    const Seen atPoint = Atomics(world, point);
    ASSERT_EQ(atPoint.atomics, Set{spanning.atomic});
    // The point is 0.6 from the centre, half the radius of 1.2. It is 0.9 from the centre of near,
    // whose radius is only 0.5.
    EXPECT_NEAR(atPoint.distances[0], 0.6f / 1.2f, 1e-5f);
    // A line of no length is that point (not every atomic the walk reaches,
    // at a distance of 0 / 0).
    VpIntersection still = line;
    still.shape.line = {{0, 0, 2.3f}, {0, 0, 2.3f}};
    const Seen atStill = Atomics(world, still);
    ASSERT_EQ(atStill.atomics, Set{spanning.atomic});
    EXPECT_NEAR(atStill.distances[0], 0.5f, 1e-5f);

    // An atomic as the query: its own sphere, never itself.
    VpIntersection self = {};
    self.type = vpINTERSECTATOMIC;
    // The sphere of near reaches up to z = 1.9 and that of spanning down to 1.7, so the two
    // overlap.
    self.shape.atomic = near.atomic;
    EXPECT_EQ(Atomics(world, self).atomics, Set{spanning.atomic});

    // The clumps have to go before the world they stand in.
    for (Placed p : {spanning, hidden, near, far})
        Remove(world, p);
    VpWorldDestroy(world);
}

// ---- Triangles of one atomic -------------------------------------------------------------

VpIntersection *CollectGeometry(VpIntersection *is, VpCollisionTriangle *t, VnReal distance, void *data)
{
    // One geometry has no sectors, so all hits share number 0 and sort by triangle index alone.
    static_cast<std::vector<Hit> *>(data)->push_back({0, t->index, distance});
    return is;
}

// Sorted, because a tree walk and a plain pass over the triangles report in different orders. The
// atomic comes back as the result even when nothing was hit.
std::vector<Hit> AtomicHits(VpAtomic *a, VpIntersection is)
{
    std::vector<Hit> hits;
    EXPECT_EQ(VpAtomicForAllIntersections(a, &is, CollectGeometry, &hits), a);
    std::sort(hits.begin(), hits.end());
    return hits;
}

using colltest::GeometryOf;

TEST_F(CollisionQuery, AtomicTrianglesWithATreeMatchEveryTriangleTested)
{
    // The same triangles with a tree and without one, under one frame.
    const std::vector<Tri> tris = RandomTriangles(5000, 21);
    // Both geometries come from the same list, so a triangle has the same index in each and hits
    // can be compared directly.
    VpGeometry *g = GeometryOf(tris), *plain = GeometryOf(tris);
    ASSERT_TRUE(g && plain);
    // Only the first geometry gets a tree. The second stays without one and serves as the
    // reference.
    ASSERT_EQ(VpCollisionGeometryBuildData(g, 6), g);
    VpAtomic *a = VpAtomicCreate(), *b = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    VpAtomicSetGeometry(b, plain, 0);
    VnFrame *frame = VnFrameCreate();
    const VnV3d axis = {0.3f, 1, 0.2f};
    VnMatrixRotate(&frame->modelling, &axis, 35, vnCOMBINEREPLACE);
    const VnV3d move = {100, -20, 5};
    // Applied after the rotation, so the triangles turn about their own origin and are then moved.
    // Queries are given in world space and must be carried through this matrix.
    VnMatrixTranslate(&frame->modelling, &move, vnCOMBINEPOSTCONCAT);
    VpAtomicSetFrame(a, frame);
    VpAtomicSetFrame(b, frame);
    _vnFrameSyncDirty();

    std::mt19937 rng(22);
    std::uniform_real_distribution<float> at(-60, 60), unit(-1, 1), radius(0.2f, 12);
    int hit = 0;
    for (int q = 0; q < 2000; ++q)
    {
        VpIntersection is = {};
        // Centred on the moved geometry, as otherwise nearly every query would miss.
        const VnV3d c = {move.x + at(rng), move.y + at(rng), move.z + at(rng) / 4};
        if (q % 2 == 0)
        {
            is.type = vpINTERSECTLINE;
            is.shape.line = {c, {c.x + 40 * unit(rng), c.y + 40 * unit(rng), c.z + 40 * unit(rng)}};
        }
        else
        {
            is.type = vpINTERSECTSPHERE;
            is.shape.sphere = {c, radius(rng)};
        }
        const std::vector<Hit> want = AtomicHits(b, is), got = AtomicHits(a, is);
        ASSERT_EQ(got.size(), want.size()) << "query " << q;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ(got[i], want[i]) << "query " << q;
            ASSERT_NEAR(got[i].distance, want[i].distance, 1e-4f) << "query " << q;
        }
        hit += !got.empty();
    }
    // Guards against a test that passes because both atomics report nothing.
    EXPECT_GT(hit, 300);
    // Points and boxes ask nothing of an atomic.
    VpIntersection box = {};
    box.type = vpINTERSECTBOX;
    // The box holds the whole geometry, so an empty result means that the query type is not
    // handled and not that it missed.
    box.shape.box = {{1e4f, 1e4f, 1e4f}, {-1e4f, -1e4f, -1e4f}};
    EXPECT_TRUE(AtomicHits(a, box).empty());
    // The atomics go first, since they still refer to the frame and the geometries.
    VpAtomicDestroy(a);
    VpAtomicDestroy(b);
    VnFrameDestroy(frame);
    VpGeometryDestroy(g);
    VpGeometryDestroy(plain);
}

// The atomic is given two morph targets and a position half-way between them, and is then queried
// by line and by sphere. A hit has to come from the interpolated triangle and not from either
// stored one.
TEST_F(CollisionQuery, MorphedGeometriesAreTestedAtTheInterpolatedPositions)
{
    // Target 1 lies 2 above target 0; half-way the triangle is at z = 1.
    VpGeometry *g = GeometryOf({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, 2);
    ASSERT_NE(g, nullptr);
    for (int k = 0; k < 3; ++k)
        g->morphTarget[1].verts[k] = {g->morphTarget[0].verts[k].x, g->morphTarget[0].verts[k].y, 2};
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    a->interpolator.startMorphTarget = 0;
    a->interpolator.endMorphTarget = 1;
    a->interpolator.time = 2;
    // Must be the reciprocal of time. Position 1 times 0.5 gives a weight of 0.5, so z = 0 + 0.5 *
    // 2 = 1.
    a->interpolator.recipTime = 0.5f;
    a->interpolator.position = 1;
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    // Runs from z = 1.5 down to 0.5 and so crosses z = 1 exactly half-way, at distance 0.5.
    is.shape.line = {{0.25f, 0.25f, 1.5f}, {0.25f, 0.25f, 0.5f}};
    // A height the triangle cannot have, so the check below also fails if the callback is never
    // called.
    float z = -1;
    VpAtomicForAllIntersections(
        a, &is,
        [](VpIntersection *i, VpCollisionTriangle *t, VnReal d, void *data) {
            EXPECT_NEAR(d, 0.5f, 1e-6f);
            *static_cast<float *>(data) = t->point.z;
            return i;
        },
        &z);
    EXPECT_EQ(z, 1);
    // This line crosses z = 0, where target 0 lies, but starts below z = 1. A hit would mean that
    // the uninterpolated positions were used.
    is.shape.line = {{0.25f, 0.25f, 0.4f}, {0.25f, 0.25f, -1}};
    EXPECT_TRUE(AtomicHits(a, is).empty());
    // A sphere by the interpolated plane, distance over the radius.
    is.type = vpINTERSECTSPHERE;
    is.shape.sphere = {{0.25f, 0.25f, 1.5f}, 2};
    const auto hits = AtomicHits(a, is);
    ASSERT_EQ(hits.size(), 1u);
    // The centre is 0.5 above the interpolated plane, and 0.5 / 2 = 0.25.
    EXPECT_NEAR(hits[0].distance, 0.25f, 1e-5f);
    // Targets outside the geometry's fall back to the first.
    a->interpolator.endMorphTarget = 7;
    // The geometry has only targets 0 and 1. With the end taken as target 0 the triangle lies at z
    // = 0, and the centre at 1.5 is still within the radius of 2.
    EXPECT_TRUE(AtomicHits(a, is).size() == 1u);
    VpAtomicDestroy(a);
    VpGeometryDestroy(g);
}
} // namespace
