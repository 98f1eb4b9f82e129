// The generated level read back by the engine: the dictionary, the world
// with its plane tree and sectors (each with a collision tree), the roads
// found by downward line probes, and the traffic track; the plane chunk
// checked against hand-built bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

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
        return Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/" + file);
    }
    void Load()
    {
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
};

TEST_F(QvdataLevel, DictionaryAndWorldReadWithTheirSectorsMaterialsAndTrees)
{
    Load();
    for (int k = 0; k < qvdata::kSurfaceKinds; ++k)
        EXPECT_NE(VnTexDictionaryFindNamedTexture(dict, qvdata::SurfaceTextureName(qvdata::SurfaceKind(k))),
                  nullptr);
    ASSERT_EQ(world->matList.numMaterials, qvdata::kSurfaceKinds);
    for (int k = 0; k < qvdata::kSurfaceKinds; ++k)
    {
        const VnTexture *t = world->matList.materials[k]->texture;
        ASSERT_NE(t, nullptr) << k;
        EXPECT_STREQ(t->name, qvdata::SurfaceTextureName(qvdata::SurfaceKind(k)));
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
            const float c = i * qvdata::kPitch + 4.0f; // on a lane, off the centre marking
            for (const auto &xz : {std::pair<float, float>{c, s}, std::pair<float, float>{s, c}})
            {
                const float h = Probe(xz.first, xz.second);
                ASSERT_FALSE(std::isnan(h)) << xz.first << " " << xz.second;
                EXPECT_NEAR(h, qvdata::GroundHeight(xz.first, xz.second), 0.35f) << xz.first << " " << xz.second;
                ++probes;
            }
        }
    EXPECT_GT(probes, 300);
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
    record.u32(0x00020000).u32(0x00010007);                              // v0 v1 | v2 material
    const worldtest::Bytes body = worldtest::Chunk()
                                      .chunk(vnCHUNKSTRUCT, record.v)
                                      .chunk(vnCHUNKEXTENSION, {9, 9})
                                      .v;
    EXPECT_EQ(qvdata::WorldSectorChunk(v, t, {9, 9}), worldtest::Chunk().chunk(vpCHUNKWORLDSECTOR, body).v);
}
} // namespace
