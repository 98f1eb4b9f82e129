// The generated level read back by the engine: the dictionary, the world
// with its plane tree and sectors (each with a collision tree), the roads
// found by downward line probes, and the traffic track; the plane chunk
// checked against hand-built bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/batextur.h"

namespace
{
using qvdatatest::Sample;

class QvdataLevel : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VpCollisionPluginAttach());
        ASSERT_TRUE(VpSplinePluginAttach());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }
    void TearDown() override
    {
        if (world)
            VpWorldDestroy(world);
        VnTexDictionarySetCurrent(nullptr);
        if (dict)
            VnTexDictionaryDestroy(dict);
        WorldEngine::TearDown();
    }
    std::string Level(const char *file) const
    {
        return Sample().Path(std::string("Data/Levels/") + level + "/" + file);
    }
    void Load(const char *levelName = qvdata::kLevelName)
    {
        level = levelName;
        dict = worldtest::ReadChunk(qvdatatest::ReadFile(Level("World.txd")), vnCHUNKTEXDICTIONARY,
                                    [](VnStream *s) { return VnTexDictionaryStreamRead(s); });
        ASSERT_NE(dict, nullptr);
        VnTexDictionarySetCurrent(dict);
        world = worldtest::ReadChunk(qvdatatest::ReadFile(Level("world.bsp")), vpCHUNKWORLD,
                                     [](VnStream *s) { return VpWorldStreamRead(s); });
        ASSERT_NE(world, nullptr);
    }
    // The height of the highest triangle under (x, z), or NAN.
    float Probe(float x, float z)
    {
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line = {{x, 100.0f, z}, {x, -100.0f, z}};
        float nearest = 2.0f;
        VpCollisionWorldForAllIntersections(
            world, &is,
            [](VpIntersection *i, VpWorldSector *, VpCollisionTriangle *, VnReal d, void *data) {
                float *n = static_cast<float *>(data);
                *n = std::min(*n, d);
                return i;
            },
            &nearest);
        return nearest > 1.0f ? NAN : 100.0f - 200.0f * nearest;
    }
    VnTexDictionary *dict = nullptr;
    VpWorld *world = nullptr;
    const char *level = qvdata::kLevelName;
};

TEST_F(QvdataLevel, DictionaryAndWorldReadWithTheirSectorsMaterialsAndTrees)
{
    Load();
    // A texture per surface kind and the vehicles' environment map and paint.
    for (int k = 0; k < qvdata::kSurfaceKinds; ++k)
        EXPECT_NE(VnTexDictionaryFindNamedTexture(dict, qvdata::SurfaceTextureName(qvdata::SurfaceKind(k))),
                  nullptr);
    EXPECT_NE(VnTexDictionaryFindNamedTexture(dict, qvdata::kEnvTextureName), nullptr);
    EXPECT_NE(VnTexDictionaryFindNamedTexture(dict, qvdata::kPaintTextureName), nullptr);
    int textures = 0;
    VnTexDictionaryForAllTextures(
        dict,
        [](VnTexture *t, void *n) {
            ++*static_cast<int *>(n);
            return t;
        },
        &textures);
    EXPECT_EQ(textures, qvdata::kSurfaceKinds + 2);
    ASSERT_EQ(world->matList.numMaterials, qvdata::kSurfaceKinds);
    for (int k = 0; k < qvdata::kSurfaceKinds; ++k)
    {
        const VpMaterial *m = world->matList.materials[k];
        const VnTexture *t = m->texture;
        ASSERT_NE(t, nullptr) << k;
        EXPECT_STREQ(t->name, qvdata::SurfaceTextureName(qvdata::SurfaceKind(k)));
        // Lit in full, as every generated material.
        EXPECT_EQ(m->surfaceProps.ambient, 1.0f) << k;
        EXPECT_EQ(m->surfaceProps.diffuse, 1.0f) << k;
    }
    struct Count
    {
        int sectors = 0, trees = 0, oversized = 0;
        std::set<int> materials;
    } c;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d) {
            Count *c = static_cast<Count *>(d);
            ++c->sectors;
            c->trees += VpCollisionWorldSectorGetTree(s) != nullptr;
            c->oversized += s->numTriangles > qvdata::kSectorTriangles;
            for (int i = 0; i < s->numTriangles; ++i)
                c->materials.insert(s->triangles[i].matIndex);
            return s;
        },
        &c);
    EXPECT_GE(c.sectors, 8);
    EXPECT_EQ(c.trees, c.sectors);
    EXPECT_EQ(c.oversized, 0);
    EXPECT_EQ(int(c.materials.size()), qvdata::kSurfaceKinds); // every surface kind is used
    EXPECT_NE(world->rootSector->type, vpSECTORATOMIC);      // a plane tree, not one sector
}

TEST_F(QvdataLevel, ADownwardProbeOverEveryStreetFindsTheRoad)
{
    Load();
    int probes = 0;
    for (int i = 0; i <= qvdata::kBlocks; ++i)
        for (float s = -qvdata::kHalfStreet + 2.0f; s < qvdata::kBlocks * qvdata::kPitch + qvdata::kHalfStreet;
             s += 5.0f)
        {
            // On both lanes, off the centre marking, out to the kerbs.
            for (const float lane : {-7.8f, -4.0f, 4.0f, 7.8f})
            {
                const float c = i * qvdata::kPitch + lane;
                for (const auto &xz : {std::pair<float, float>{c, s}, std::pair<float, float>{s, c}})
                {
                    const float h = Probe(xz.first, xz.second);
                    ASSERT_FALSE(std::isnan(h)) << xz.first << " " << xz.second;
                    EXPECT_NEAR(h, qvdata::GroundHeight(xz.first, xz.second), 0.35f)
                        << xz.first << " " << xz.second;
                    ++probes;
                }
            }
        }
    EXPECT_GT(probes, 1200);
    // The highway deck stands above the ground beside the town.
    const float x = -qvdata::kHalfStreet - qvdata::kHighwayOffset, z = 100.0f;
    EXPECT_NEAR(Probe(x, z), qvdata::GroundHeight(x, z) + qvdata::kHighwayLift, 0.3f);
    // Halfway up each ramp, half the lift.
    const float mid = (qvdata::kBlocks / 2) * qvdata::kPitch, half = 0.5f * (qvdata::kHighwayOffset - qvdata::kHighwayHalfWidth);
    const float lo = -qvdata::kHalfStreet - half, hi = qvdata::kBlocks * qvdata::kPitch + qvdata::kHalfStreet + half;
    for (const auto &xz : {std::pair<float, float>{lo, mid}, {hi, mid}, {mid, lo}, {mid, hi}})
        EXPECT_NEAR(Probe(xz.first, xz.second), qvdata::GroundHeight(xz.first, xz.second) + 0.5f * qvdata::kHighwayLift,
                    0.3f)
            << xz.first << " " << xz.second;
}

// The world's triangles with their surface kinds, and the triangles that
// use each edge (by the exact positions of its ends).
struct Mesh
{
    using Point = std::array<uint32_t, 3>;
    using Edge = std::pair<Point, Point>; // the lesser end first
    struct Triangle
    {
        VnV3d v[3];
        int kind;
        VnV3d Centre() const
        {
            return {(v[0].x + v[1].x + v[2].x) / 3, (v[0].y + v[1].y + v[2].y) / 3, (v[0].z + v[1].z + v[2].z) / 3};
        }
    };
    struct Use
    {
        int count = 0, turn = 0; // triangles on the edge; +1 a triangle going lesser to greater end, -1 back
    };
    std::vector<Triangle> triangles;

    explicit Mesh(VpWorld *world)
    {
        VpWorldForAllWorldSectors(
            world,
            [](VpWorldSector *s, void *d) {
                for (int i = 0; i < s->numTriangles; ++i)
                {
                    const VpTriangle &t = s->triangles[i];
                    static_cast<Mesh *>(d)->triangles.push_back(
                        {{s->vertices[t.vertIndex[0]], s->vertices[t.vertIndex[1]], s->vertices[t.vertIndex[2]]},
                         s->matListWindowBase + t.matIndex});
                }
                return s;
            },
            this);
    }
    static Point Key(const VnV3d &p)
    {
        Point k;
        std::memcpy(k.data(), &p, sizeof k);
        return k;
    }
    // The edges of the triangles that `pick` accepts.
    template <typename Pick> std::map<Edge, Use> Edges(Pick pick) const
    {
        std::map<Edge, Use> edges;
        for (const Triangle &t : triangles)
            if (pick(t))
                for (int c = 0; c < 3; ++c)
                {
                    const Point a = Key(t.v[c]), b = Key(t.v[(c + 1) % 3]);
                    Use &u = edges[a < b ? Edge{a, b} : Edge{b, a}];
                    ++u.count;
                    u.turn += a < b ? 1 : -1;
                }
        return edges;
    }
    static VnV3d Position(const Point &k)
    {
        VnV3d p;
        std::memcpy(&p, k.data(), sizeof p);
        return p;
    }
    static std::string Text(const Edge &e)
    {
        const VnV3d a = Position(e.first), b = Position(e.second);
        char text[160];
        std::snprintf(text, sizeof text, "(%g %g %g)-(%g %g %g)", a.x, a.y, a.z, b.x, b.y, b.z);
        return text;
    }
};

bool InTown(float c) { return c > qvdata::kTownMin && c < qvdata::kTownMax; }

// The construction quarter: the town's streets over 3 x 3 blocks with no
// highway, the road under every site of its two route folders, its start,
// track and gas stop.
TEST_F(QvdataLevel, TheConstructionQuarterHasItsStreetsSitesAndGasStopButNoHighway)
{
    const qvdata::TownPlan &quarter = qvdata::ConstructionQuarter();
    Load(quarter.level);
    int sites = 0;
    for (const qvdata::RoutePlan &plan : qvdata::RoutePlans())
    {
        if (plan.town != &quarter)
            continue;
        ++sites;
        for (const auto &d : plan.drops)
        {
            const float h = Probe(d[0], d[1]);
            ASSERT_FALSE(std::isnan(h)) << plan.folder << " " << d[0] << " " << d[1];
            EXPECT_NEAR(h, qvdata::GroundHeight(d[0], d[1]), 0.05f) << plan.folder << " " << d[1];
        }
        for (const char *file : {"TrailerPoint0.dff", "Drop4.dff"})
        {
            const std::string path = std::string("Objects/") + plan.folder + "/" + file;
            EXPECT_FALSE(qvdatatest::ReadFile(Level(path.c_str())).empty()) << path;
        }
    }
    EXPECT_EQ(sites, 2);
    for (const char *file : {"Objects/Cars/Start0.dff", "Objects/Cars/Spline0.spl", "Objects/Gas/Gas0.dff"})
        EXPECT_FALSE(qvdatatest::ReadFile(Level(file)).empty()) << file;
    // The last street is the fourth; beyond it and where the main town's
    // highway runs the ground lies bare.
    const float far = qvdata::TownMax(quarter) + 20.0f;
    EXPECT_NEAR(Probe(far, 100.0f), qvdata::GroundHeight(far, 100.0f), 0.05f);
    const float x = -qvdata::kHalfStreet - qvdata::kHighwayOffset;
    EXPECT_NEAR(Probe(x, 100.0f), qvdata::GroundHeight(x, 100.0f), 0.05f);
    // A lawn of the middle block, above the road by the kerb.
    EXPECT_NEAR(Probe(108.0f, 108.0f), qvdata::GroundHeight(108.0f, 108.0f) + qvdata::kKerbHeight, 0.05f);
}

TEST_F(QvdataLevel, TheHotelDistrictsTowerStandsOverItsElevatorAndThePlatformSeesItsWholeRise)
{
    using namespace qvdata;
    Load(kHotelLevel);
    // The tower: its roof over the elevator's whole rise.
    const float cx = 0.5f * (kHotelX0 + kHotelX1), cz = 0.5f * (kHotelZ0 + kHotelZ1);
    const float roof = Probe(cx, cz);
    ASSERT_FALSE(std::isnan(roof));
    EXPECT_GE(roof - GroundHeight(cx, cz), 60.0f);
    // The parking deck's block is open lawn.
    for (const auto &p : {std::array<float, 2>{kDeckX0 + 5.0f, kDeckZ0 + 5.0f}, {kDeckX1 - 5.0f, kPlatformZ},
                          {170.0f, 190.0f}})
        EXPECT_NEAR(Probe(p[0], p[1]), GroundHeight(p[0], p[1]) + kKerbHeight, 0.05f) << p[0] << " " << p[1];
    // From the platform the elevator lies 60 to 90 m off on the left of a
    // truck heading north (its -x), and no wall stands between the scope's
    // eye and the car anywhere on its 58 m rise.
    const float dx = kElevatorX - kPlatformX, dz = kElevatorZ - kPlatformZ;
    const float distance = std::sqrt(dx * dx + dz * dz);
    EXPECT_GE(distance, 60.0f);
    EXPECT_LE(distance, 90.0f);
    EXPECT_GT(-dx / distance, std::cos(45.0f * 3.14159265f / 180.0f));
    const float eye = GroundHeight(kPlatformX, kPlatformZ) + 2.6f;
    for (float rise : {1.5f, 20.0f, 40.0f, 58.0f})
    {
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line = {{kPlatformX - 1.2f, eye, kPlatformZ},
                         {kElevatorX, GroundHeight(kElevatorX, kElevatorZ) + rise, kElevatorZ}};
        int hits = 0;
        VpCollisionWorldForAllIntersections(
            world, &is,
            [](VpIntersection *i, VpWorldSector *, VpCollisionTriangle *, VnReal, void *data) {
                ++*static_cast<int *>(data);
                return i;
            },
            &hits);
        EXPECT_EQ(hits, 0) << "at " << rise << " m";
    }
    // The files the sniper job and the final mission read there.
    for (const char *file :
         {"Objects/Cars/Start0.dff", "Objects/Cars/Start1.dff", "Objects/Cars/Start2.dff", "Objects/Cars/Start3.dff",
          "Objects/Cars/Spline0.spl", "Objects/Cars/Spline1.spl", "Objects/Links/Level1.dff", "Objects/Links/Start1.dff",
          "Objects/Links/Level3.dff", "Objects/Links/Start3.dff", "Objects/Rails/Stopper0.dff",
          "Objects/Rails/Stopper1.dff", "Objects/Triggers/Trigger0.dff", "Objects/Triggers/Trigger1.dff",
          "Objects/Elevators/Elevator.dff", "Objects/DTriggers/DTrigger0.dff"})
        EXPECT_FALSE(qvdatatest::ReadFile(Level(file)).empty()) << file;
}

TEST_F(QvdataLevel, RoadsKerbsAndSidewalksShareEveryEdgeLeavingNoCrack)
{
    // The street level of the town: roads, kerbs, sidewalks, lawns and the
    // yard. A closed surface: each edge inside the town lies between two
    // triangles that go round it in opposite directions; only the town's
    // edge is open.
    Load();
    const Mesh mesh(world);
    int kerbs = 0, picked = 0;
    const auto edges = mesh.Edges([&](const Mesh::Triangle &t) {
        const bool street = t.kind == qvdata::kAsphalt || t.kind == qvdata::kConcrete || t.kind == qvdata::kKerb ||
                            t.kind == qvdata::kGrass;
        const VnV3d c = t.Centre();
        if (!street || !InTown(c.x) || !InTown(c.z))
            return false;
        kerbs += t.kind == qvdata::kKerb;
        ++picked;
        return true;
    });
    auto onTownEdge = [](const VnV3d &p) {
        return p.x == qvdata::kTownMin || p.x == qvdata::kTownMax || p.z == qvdata::kTownMin ||
               p.z == qvdata::kTownMax;
    };
    int open = 0, cracks = 0;
    std::string first;
    for (const auto &[edge, use] : edges)
    {
        const bool border = onTownEdge(Mesh::Position(edge.first)) && onTownEdge(Mesh::Position(edge.second));
        if (border && use.count == 1)
            ++open;
        else if (use.count != 2 || use.turn != 0)
        {
            if (cracks++ < 5)
                first += Mesh::Text(edge) + " used " + std::to_string(use.count) + "\n";
        }
    }
    EXPECT_EQ(cracks, 0) << first;
    EXPECT_GT(open, 4 * 30);
    EXPECT_GT(kerbs, 16 * 4 * 7 * 2); // round every block
    EXPECT_GT(picked, 5000);
}

TEST_F(QvdataLevel, RampsJoinTheStreetAndTheDeckEdgeToEdge)
{
    // The highway deck and its ramps: every edge of theirs lies between two
    // triangles, but along the deck's outer and inner edges and the ramps'
    // sides; where a ramp leaves its street and meets the deck, street and
    // ramp and deck share their edges.
    Load();
    const Mesh mesh(world);
    const auto all = mesh.Edges([](const Mesh::Triangle &) { return true; });
    const float lo = qvdata::kTownMin - qvdata::kHighwayOffset, hi = qvdata::kTownMax + qvdata::kHighwayOffset;
    const float w = qvdata::kHighwayHalfWidth, mid = (qvdata::kBlocks / 2) * qvdata::kPitch;
    auto deckOrRamp = [&](const Mesh::Triangle &t) {
        const VnV3d c = t.Centre();
        const bool deck = t.kind == qvdata::kRoadLines && c.y > qvdata::GroundHeight(c.x, c.z) + 2.0f;
        const bool ramp = t.kind == qvdata::kAsphalt && (!InTown(c.x) || !InTown(c.z));
        return deck || ramp;
    };
    // An edge along a line of constant `axis` coordinate `at`, with its ends
    // between `from` and `to` on the other axis.
    auto along = [](const VnV3d &a, const VnV3d &b, int axis, float at, float from, float to) {
        const float ca = axis ? a.z : a.x, cb = axis ? b.z : b.x, oa = axis ? a.x : a.z, ob = axis ? b.x : b.z;
        return ca == at && cb == at && std::min(oa, ob) >= from && std::max(oa, ob) <= to;
    };
    auto free = [&](const Mesh::Edge &e) {
        const VnV3d a = Mesh::Position(e.first), b = Mesh::Position(e.second);
        for (int axis = 0; axis < 2; ++axis)
        {
            for (const float outer : {lo - w, hi + w})
                if (along(a, b, axis, outer, lo - w, hi + w))
                    return true;
            // The inner edge, but where the ramp of that side meets it.
            for (const float inner : {lo + w, hi - w})
                if (along(a, b, axis, inner, lo + w, hi - w) &&
                    !(along(a, b, axis, inner, mid - qvdata::kHalfStreet, mid + qvdata::kHalfStreet)))
                    return true;
            for (const float side : {mid - qvdata::kHalfStreet, mid + qvdata::kHalfStreet})
                if (along(a, b, axis, side, lo + w, qvdata::kTownMin) ||
                    along(a, b, axis, side, qvdata::kTownMax, hi - w))
                    return true;
        }
        return false;
    };
    int checked = 0, unjoined = 0;
    std::string first;
    for (const auto &[edge, use] : mesh.Edges(deckOrRamp))
    {
        if (free(edge))
            continue;
        ++checked;
        if (all.at(edge).count < 2 && unjoined++ < 5)
            first += Mesh::Text(edge) + "\n";
    }
    EXPECT_EQ(unjoined, 0) << first;
    EXPECT_GT(checked, 500);
}

TEST_F(QvdataLevel, TrafficTracksReadWithEveryPointOnTheirRoad)
{
    Load();
    const struct
    {
        const char *file;
        std::vector<std::array<float, 3>> points;
    } tracks[] = {{"Traffic/ring.spl", qvdata::TrafficPoints()}, {"Traffic/highway.spl", qvdata::HighwayPoints()}};
    for (const auto &track : tracks)
    {
        VpSpline *spline = worldtest::ReadChunk(qvdatatest::ReadFile(Level(track.file)), vpCHUNKSPLINE,
                                                [](VnStream *s) { return VpSplineStreamRead(s); });
        ASSERT_NE(spline, nullptr) << track.file;
        ASSERT_GE(track.points.size(), 40u) << track.file;
        EXPECT_EQ(spline->splineType, vpSPLINECLOSED);
        for (size_t i = 0; i < track.points.size(); ++i)
        {
            EXPECT_FLOAT_EQ(spline->userPoints[i].x, track.points[i][0]);
            EXPECT_FLOAT_EQ(spline->userPoints[i].z, track.points[i][2]);
            // Half a metre above the road under it.
            EXPECT_NEAR(Probe(track.points[i][0], track.points[i][2]), track.points[i][1] - 0.5f, 0.3f)
                << track.file << " " << i;
        }
        VpSplineDestroy(spline);
    }
}

TEST_F(QvdataLevel, PlaneSectorChunkIsTheBytesTheReaderExpects)
{
    const worldtest::Bytes body = worldtest::Chunk().u32(8).f32(2.5f).u32(1).u32(0).f32(3.0f).f32(2.0f).v;
    const worldtest::Bytes expected =
        worldtest::Chunk().chunk(vpCHUNKPLANESECTOR, worldtest::Chunk().chunk(vnCHUNKSTRUCT, body).v).v;
    EXPECT_EQ(qvdata::PlaneSectorHead(8, 2.5f, true, false, 3.0f, 2.0f), expected);
    EXPECT_EQ(qvdata::Chunk(0x16, {1, 2}), worldtest::Chunk().chunk(0x16, {1, 2}).v);
}

TEST_F(QvdataLevel, WorldSectorChunkIsTheBytesTheReaderExpects)
{
    const std::vector<qvdata::SectorVertex> v = {{{0, 1, 2}, {0, 1, 0}, {0.5f, 1}, 200},
                                                 {{4, -1, 2}, {0, -1, 0}, {1, 0}, 255},
                                                 {{0, 3, -6}, {1, 0, 0}, {0, 0}, 0}};
    const std::vector<VpTriangle> t = {{{2, 0, 1}, 7}};
    worldtest::Chunk record;
    record.u32(0).u32(1).u32(3).f32(0).f32(-1).f32(-6).f32(4).f32(3).f32(2).u32(0).u32(0);
    record.f32(0).f32(1).f32(2).f32(4).f32(-1).f32(2).f32(0).f32(3).f32(-6);
    record.u32(0x007F00).u32(0x008100).u32(0x00007F);                  // normals: 127 and -127 as bytes
    record.u32(0xFFC8C8C8).u32(0xFFFFFFFF).u32(0xFF000000);              // prelit
    record.f32(0.5f).f32(1).f32(1).f32(0).f32(0).f32(0);                 // texture set
    record.u16(2).u16(0).u16(1).u16(7);                                  // v0 v1 v2 material
    const worldtest::Bytes body = worldtest::Chunk()
                                      .chunk(vnCHUNKSTRUCT, record.v)
                                      .chunk(vnCHUNKEXTENSION, {9, 9})
                                      .v;
    EXPECT_EQ(qvdata::WorldSectorChunk(v, t, {9, 9}), worldtest::Chunk().chunk(vpCHUNKWORLDSECTOR, body).v);
}
} // namespace
