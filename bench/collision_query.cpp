// Collision queries over a 50k-triangle terrain world (four sectors with
// trees from the builder): 2 m sphere queries and 10 m down-lines through the
// plug-in, against brute force over every triangle with the same
// intersection tests, in the same run on one thread. Before the runs every
// query's hit set is compared with brute force's; the counters give the hits
// of one pass over the queries on both sides.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "tests/vnsdk/world_sectors.h"
#include "platform/d3d9/d3d9record.h"
#include "tests/vnsdk/collision_world.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/tool/intsec/vtintsec.h"

namespace
{
constexpr int kSide = 158;          // 158 x 158 quads: 49,928 triangles
// 500 / 158 gives quads about 3.16 units wide, so the grid covers 0 to 500 on both axes.
constexpr float kCell = 500.0f / kSide;
constexpr int kQueries = 200;

// The three waves add up to at most 8 either way. Terrain vertices and query positions both use
// this function, so changing it moves them together.
float Height(float x, float y) { return 4 * std::sin(x * 0.05f) + 3 * std::cos(y * 0.07f) + std::sin((x + y) * 0.2f); }

struct Scene
{
    VpWorld *world = nullptr;
    std::vector<VpWorldSector *> sectors;
    std::vector<VpIntersection> spheres, lines;
};

// Splits each quad along the diagonal from (i + 1, j) to (i, j + 1). Both triangles share that
// edge and wind counter-clockwise seen from +z; 2 x 158 x 158 makes the 49,928.
std::vector<colltest::Tri> Terrain()
{
    std::vector<colltest::Tri> tris;
    auto p = [](int i, int j) {
        const float x = kCell * static_cast<float>(i), y = kCell * static_cast<float>(j);
        return VnV3d{x, y, Height(x, y)};
    };
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
        {
            tris.push_back({{p(i, j), p(i + 1, j), p(i, j + 1)}});
            tris.push_back({{p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)}});
        }
    return tris;
}

using Hits = std::vector<std::pair<const VpWorldSector *, VnInt32>>;

// Records the sector with the triangle's index, the same key BruteForce stores, so the two lists
// can be compared directly. It hands the intersection back rather than null because the comparison
// needs all hits, not just the first.
VpIntersection *Gather(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *t, VnReal, void *data)
{
    static_cast<Hits *>(data)->push_back({sector, t->index});
    return is;
}

// The query is copied by value because the plug-in takes a non-const pointer; the scene's stored
// queries stay the same for the next pass.
void EngineQuery(const Scene &s, VpIntersection is, Hits &hits)
{
    VpCollisionWorldForAllIntersections(s.world, &is, Gather, &hits);
}

void BruteForce(const Scene &s, const VpIntersection &is, Hits &hits)
{
    // The line test wants a start and a vector to the end, about {0, 0, -10} for the down-lines.
    // The sphere branch ignores it.
    const VnV3d delta = {is.shape.line.end.x - is.shape.line.start.x, is.shape.line.end.y - is.shape.line.start.y,
                         is.shape.line.end.z - is.shape.line.start.z};
    for (const VpWorldSector *sector : s.sectors)
        for (VnInt32 t = 0; t < sector->numTriangles; ++t)
        {
            const VpTriangle &tri = sector->triangles[t];
            const VnV3d *v0 = &sector->vertices[tri.vertIndex[0]], *v1 = &sector->vertices[tri.vertIndex[1]],
                        *v2 = &sector->vertices[tri.vertIndex[2]];
            VnReal d;
            VnV3d n;
            // Only the yes or no matters here; the distance and normal are outputs the tests
            // require and are dropped.
            const bool hit = is.type == vpINTERSECTLINE ? VtIntersectionLineTriangle(&is.shape.line.start, &delta, v0, v1, v2, &d)
                                                        : VtIntersectionSphereTriangle(&is.shape.sphere, v0, v1, v2, &n, &d);
            if (hit)
                hits.push_back({sector, t});
        }
}

// Builds the scene on the first call and returns the same one afterwards. A failed load or a
// mismatch ends the process, so callers never check the result.
Scene &Fixture()
{
    static Scene scene;
    static bool ready = false;
    if (ready)
        return scene;
    ready = true;
    // The engine must be running with both plug-ins attached before the world is read and its
    // sector trees are built.
    benchengine::StartRecordingEngine(
        1 << 16, [] { return VpWorldPluginAttach() && VpCollisionPluginAttach(); });
    scene.world = colltest::ReadWorld(colltest::WorldChunk(Terrain(), 2));
    if (!scene.world || !colltest::BuildSectorTrees(scene.world, 8))
    {
        std::fprintf(stderr, "the terrain world did not load\n");
        std::exit(1);
    }
    scene.sectors = worldtest::SectorsOf(scene.world);
    // The fixed seed repeats the same queries on each run, which keeps timings and hit counts
    // comparable between runs.
    std::mt19937 rng(3);
    // Staying 5 units from the border keeps the 2-unit spheres wholly over the terrain.
    std::uniform_real_distribution<float> at(5, 495);
    for (int q = 0; q < kQueries; ++q)
    {
        const float x = at(rng), y = at(rng), h = Height(x, y);
        VpIntersection sphere = {};
        sphere.type = vpINTERSECTSPHERE;
        sphere.shape.sphere = {{x, y, h + 0.5f}, 2};
        scene.spheres.push_back(sphere);
        VpIntersection line = {};
        line.type = vpINTERSECTLINE;
        // The flat triangles stray a little from the Height curve, so the line reaches 5 units to
        // either side of it to be sure to cross them.
        line.shape.line = {{x, y, h + 5}, {x, y, h - 5}};
        scene.lines.push_back(line);
    }
    // Equal hit sets, query by query.
    int equal = 0, total = 0;
    for (const auto *set : {&scene.spheres, &scene.lines})
        for (const VpIntersection &is : *set)
        {
            Hits a, b;
            EngineQuery(scene, is, a);
            BruteForce(scene, is, b);
            // The tree and the plain loop may find triangles in different orders, so both lists
            // are sorted first. Duplicates are kept: a triangle reported twice on one side makes
            // the query unequal.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            equal += a == b;
            ++total;
        }
    std::printf("equal hit sets: %d of %d queries (%zu sectors, %d triangles)\n", equal, total, scene.sectors.size(),
                2 * kSide * kSide);
    if (equal != total)
        std::exit(1);
    return scene;
}

// Both sides share this loop, so the harness costs the same for each and the ratio reflects the
// queries.
void Run(benchmark::State &state, bool engine, bool spheres)
{
    const Scene &s = Fixture();
    const std::vector<VpIntersection> &queries = spheres ? s.spheres : s.lines;
    Hits hits;
    // clear() keeps the capacity, so once the list has grown to fit one pass, later passes
    // allocate nothing for it.
    hits.reserve(4096);
    size_t found = 0;
    for (auto _ : state)
    {
        hits.clear();
        for (const VpIntersection &is : queries)
            engine ? EngineQuery(s, is, hits) : BruteForce(s, is, hits);
        // Hits pile up over all queries of a pass and are cleared at the next, so this is one
        // pass's total however many iterations run.
        found = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}

void BM_SphereQuery(benchmark::State &state) { Run(state, true, true); }
void BM_SphereBruteForce(benchmark::State &state) { Run(state, false, true); }
void BM_LineQuery(benchmark::State &state) { Run(state, true, false); }
void BM_LineBruteForce(benchmark::State &state) { Run(state, false, false); }
BENCHMARK(BM_SphereQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereBruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineBruteForce)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Setup and the brute-force comparison happen here, before a benchmark is timed.
    Fixture();
    // The pairs are matched by name, so renaming a benchmark function means changing its string
    // here too.
    return imagebench::RunWithRatios(
        argc, argv, {{"BM_SphereQuery", "BM_SphereBruteForce"}, {"BM_LineQuery", "BM_LineBruteForce"}}, {"hits"});
}
