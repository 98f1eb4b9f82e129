// World linkage on a level of 64 x 64 = 4096 sectors, each against brute
// force from the same run:
// - the frustum walk: a camera moved to one of 64 poses and synchronised
//   (its planes, then its sector list through the plane tree), against the
//   same camera outside the world synchronised (planes only) and then every
//   sector's box tested against the six planes;
// - re-tying 1000 moving atomics: every atomic's frame moved and
//   synchronised in the world (ties through the tree), against the same
//   atomics outside the world moved and synchronised, then each one's box
//   tested against every sector's box.
// The counters are the sectors in view and the ties per pass on each side
// (the walk also leaves out sectors whose tree box the frustum's own box
// does not reach, so it may count a few fewer).
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "tests/vnsdk/world_sectors.h"
#include "platform/d3d9/d3d9record.h"
#include "tools/gridworld.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr int kSide = 64;
constexpr float kCell = 16.0f;
constexpr int kPoses = 64;
constexpr int kAtomics = 1000;

struct Pose
{
    VnV3d pos;
    float yaw, pitch;
};

struct Mover
{
    VpClump *clump = nullptr;
    std::vector<VpAtomic *> atomics;
    std::vector<VnV3d> home;
};

struct Fixture
{
    VpWorld *world = nullptr;
    std::vector<VpWorldSector *> sectors;
    VnCamera *inWorld = nullptr, *outside = nullptr;
    std::vector<Pose> poses;
    Mover tied, free;
};

void Aim(VnFrame *f, const Pose &p)
{
    VnMatrix &m = f->modelling;
    m.at = {std::sin(p.yaw) * std::cos(p.pitch), std::sin(p.pitch), std::cos(p.yaw) * std::cos(p.pitch)};
    m.right = {std::cos(p.yaw), 0, -std::sin(p.yaw)};
    m.up = {m.at.y * m.right.z - m.at.z * m.right.y, m.at.z * m.right.x - m.at.x * m.right.z,
            m.at.x * m.right.y - m.at.y * m.right.x};
    m.pos = p.pos;
    m.flags = 0;
    VnFrameUpdateObjects(f);
}

VnCamera *MakeCamera()
{
    VnCamera *c = VnCameraCreate();
    VnCameraSetFrame(c, VnFrameCreate());
    const VnV2d window = {0.5f, 0.375f};
    VnCameraSetViewWindow(c, &window);
    VnCameraSetNearClipPlane(c, 0.5f);
    VnCameraSetFarClipPlane(c, 300.0f);
    return c;
}

// Both movers start from the same places.
Mover MakeMover()
{
    std::mt19937 rng(11);
    Mover m;
    std::uniform_real_distribution<float> across(-kSide * kCell / 2 + 8, kSide * kCell / 2 - 8);
    m.clump = VpClumpCreate();
    for (int i = 0; i < kAtomics; ++i)
    {
        VpAtomic *a = VpAtomicCreate();
        VnFrame *f = VnFrameCreate();
        const VnV3d at = {across(rng), 1, across(rng)};
        f->modelling.pos = at;
        VpAtomicSetFrame(a, f);
        a->boundingSphere = {{0, 0, 0}, 3.0f};
        a->interpolator.flags &= ~vpINTERPOLATORDIRTYSPHERE;
        VpClumpAddAtomic(m.clump, a);
        m.atomics.push_back(a);
        m.home.push_back(at);
    }
    return m;
}

Fixture &Get()
{
    static Fixture fx;
    static bool ready = false;
    if (ready)
        return fx;
    ready = true;
    benchengine::StartRecordingEngine(1 << 20, [] { return VpWorldPluginAttach() != 0; });
    fx.world = gridworld::Read(gridworld::WorldBytes(kSide, kCell));
    if (!fx.world)
    {
        std::fprintf(stderr, "the level did not read\n");
        std::exit(1);
    }
    fx.sectors = worldtest::SectorsOf(fx.world);
    fx.inWorld = MakeCamera();
    fx.outside = MakeCamera();
    VpWorldAddCamera(fx.world, fx.inWorld);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-kSide * kCell / 2, kSide * kCell / 2), turn(-3.14159f, 3.14159f),
        tilt(-0.4f, 0.1f);
    for (int i = 0; i < kPoses; ++i)
        fx.poses.push_back({{across(rng), 6, across(rng)}, turn(rng), tilt(rng)});
    fx.tied = MakeMover();
    fx.free = MakeMover();
    VpWorldAddClump(fx.world, fx.tied.clump);
    _vnFrameSyncDirty();
    return fx;
}

bool Outside(const VnCamera *c, const VnBBox &box)
{
    const VnV3d corners[2] = {box.sup, box.inf};
    for (const VnFrustumPlane &p : c->frustumPlanes)
    {
        const VnV3d pt = {corners[p.closestX].x, corners[p.closestY].y, corners[p.closestZ].z};
        if (VnV3dDotProduct(&p.plane.normal, &pt) - p.plane.distance > 0)
            return true;
    }
    return false;
}

int InView(VnCamera *c)
{
    int n = 0;
    VnCameraForAllSectorsInFrustum(
        c, [](VpWorldSector *s, void *d) { return ++*static_cast<int *>(d), s; }, &n);
    return n;
}

void BM_FrustumWalk(benchmark::State &state)
{
    Fixture &fx = Get();
    size_t i = 0;
    long seen = 0, passes = 0;
    for (auto _ : state)
    {
        Aim(VnCameraGetFrame(fx.inWorld), fx.poses[i++ % kPoses]);
        _vnFrameSyncDirty();
        seen += InView(fx.inWorld);
        ++passes;
    }
    state.counters["sectors"] = static_cast<double>(seen) / static_cast<double>(passes);
}
BENCHMARK(BM_FrustumWalk)->Unit(benchmark::kMicrosecond);

void BM_FrustumBruteForce(benchmark::State &state)
{
    Fixture &fx = Get();
    std::vector<VpWorldSector *> list;
    list.reserve(fx.sectors.size());
    size_t i = 0;
    long seen = 0, passes = 0;
    for (auto _ : state)
    {
        Aim(VnCameraGetFrame(fx.outside), fx.poses[i++ % kPoses]);
        _vnFrameSyncDirty();
        list.clear();
        for (VpWorldSector *s : fx.sectors)
            if (!Outside(fx.outside, s->tsBBox))
                list.push_back(s);
        benchmark::DoNotOptimize(list.data());
        seen += static_cast<long>(list.size());
        ++passes;
    }
    state.counters["sectors"] = static_cast<double>(seen) / static_cast<double>(passes);
}
BENCHMARK(BM_FrustumBruteForce)->Unit(benchmark::kMicrosecond);

// Every atomic a little further round its own small circle.
void Move(Mover &m, long step)
{
    const float a = 0.05f * static_cast<float>(step);
    for (size_t k = 0; k < m.atomics.size(); ++k)
    {
        VnFrame *f = VpAtomicGetFrame(m.atomics[k]);
        const float phase = a + 0.1f * static_cast<float>(k);
        f->modelling.pos = {m.home[k].x + 6 * std::cos(phase), 1, m.home[k].z + 6 * std::sin(phase)};
        VnFrameUpdateObjects(f);
    }
    _vnFrameSyncDirty();
}

void BM_RetieMovingAtomics(benchmark::State &state)
{
    Fixture &fx = Get();
    long step = 0;
    for (auto _ : state)
        Move(fx.tied, ++step);
    // Counted at one fixed step on both sides.
    Move(fx.tied, 0);
    long ties = 0;
    for (VpAtomic *a : fx.tied.atomics)
        for (VnLLLink *l = a->llWorldSectorsInAtomic.link.next; l != &a->llWorldSectorsInAtomic.link; l = l->next)
            ++ties;
    state.counters["ties"] = static_cast<double>(ties);
}
BENCHMARK(BM_RetieMovingAtomics)->Unit(benchmark::kMicrosecond);

// Every atomic's box against every sector's box.
void TieByBruteForce(Mover &m, const std::vector<VpWorldSector *> &sectors,
                     std::vector<std::pair<const VpAtomic *, const VpWorldSector *>> &ties)
{
    ties.clear();
    for (VpAtomic *a : m.atomics)
    {
        const VnSphere *s = VpAtomicGetWorldBoundingSphere(a);
        const VnBBox box = {{s->center.x + s->radius, s->center.y + s->radius, s->center.z + s->radius},
                            {s->center.x - s->radius, s->center.y - s->radius, s->center.z - s->radius}};
        for (const VpWorldSector *sector : sectors)
        {
            const VnBBox &b = sector->tsBBox;
            if (box.inf.x < b.sup.x && box.sup.x > b.inf.x && box.inf.y < b.sup.y && box.sup.y > b.inf.y &&
                box.inf.z < b.sup.z && box.sup.z > b.inf.z)
                ties.push_back({a, sector});
        }
    }
}

void BM_RetieBruteForce(benchmark::State &state)
{
    Fixture &fx = Get();
    std::vector<std::pair<const VpAtomic *, const VpWorldSector *>> ties;
    ties.reserve(8 * kAtomics);
    long step = 0;
    for (auto _ : state)
    {
        Move(fx.free, ++step);
        TieByBruteForce(fx.free, fx.sectors, ties);
        benchmark::DoNotOptimize(ties.data());
    }
    Move(fx.free, 0);
    TieByBruteForce(fx.free, fx.sectors, ties);
    state.counters["ties"] = static_cast<double>(ties.size());
}
BENCHMARK(BM_RetieBruteForce)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Engine time / baseline time (below 1: the engine's walk is faster).
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_FrustumWalk", "BM_FrustumBruteForce"},
                                      {"BM_RetieMovingAtomics", "BM_RetieBruteForce"}},
                                     {"sectors", "ties"});
}
