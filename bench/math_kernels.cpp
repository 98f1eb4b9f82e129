// Transform kernels against a plain loop, and one synchronisation pass over a
// 1,000-frame hierarchy. Compare the items/s of each kernel with the plain
// loop's in the same run; the program prints each one's time over the loop's.
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <cmath>
#include <vector>

#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Declared ahead because the block holds this function's address while the function's body copies
// the block.
VnInt32 BenchDeviceSystem(VnInt32 request, void *out, void *, VnInt32);

const VnDevice kBlock = {1.0f, BenchDeviceSystem, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};

// Returns 1 for a handled request and 0 for the rest. Only the engine block request writes to out,
// which must then point to a VnDevice.
VnInt32 BenchDeviceSystem(VnInt32 request, void *out, void *, VnInt32)
{
    switch (request)
    {
    case vnDEVICEOPEN:
    case vnDEVICECLOSE:
    case vnDEVICESTART:
    case vnDEVICESTOP: return 1;
    case vnDEVICEGETENGINEBLOCK: *static_cast<VnDevice *>(out) = kBlock; return 1;
    default: return 0;
    }
}

// One engine for the whole run, started on a device that answers the basics.
struct Engine
{
    Engine()
    {
        // The device block has to be in place before the engine is initialised and opened on it.
        _vnEngineSetDeviceBlock(&kBlock);
        static int window = 0;
        // The chain stops at the first step that fails and leaves ok false, so the processor
        // set-up below runs only on a started engine.
        ok = VnEngineInit(nullptr, 0, 1 << 16) && VnEngineOpen(&window) && VnEngineStart();
        if (ok)
        {
            _vnCPUTestFeatures();
            _vnCPUProcessorStart();
        }
    }
    // Runs the teardown only after a complete start: the engine is stopped first, then the
    // processor code, then it is closed and terminated.
    ~Engine()
    {
        if (!ok)
            return;
        VnEngineStop();
        _vnCPUProcessorStop();
        VnEngineClose();
        VnEngineTerm();
    }
    bool ok = false;
};

// Built on the first call and destroyed at program exit, so benchmarks that never ask for it do
// not start it.
Engine &TheEngine()
{
    static Engine engine;
    return engine;
}

constexpr int kPoints = 100000;

// Each benchmark makes its own set before its loop, with the same values every time, so the
// transforms get identical input and the filling is not timed.
struct Points
{
    std::vector<VnV3d> in, out;
    // 16 bytes is the alignment that aligned SSE loads require.
    alignas(16) VnMatrix m;
    Points() : in(kPoints), out(kPoints)
    {
        for (int i = 0; i < kPoints; ++i)
            in[i] = {std::sin(i * 0.1f), std::cos(i * 0.2f), i * 0.001f};
        VnMatrixSetIdentity(&m);
        const VnV3d axis = {1, 2, 3};
        VnMatrixRotate(&m, &axis, 30, vnCOMBINEREPLACE);
        // Set after the rotation, because the replacing combine would overwrite an earlier
        // translation.
        m.pos = {1, 2, 3};
    }
};

void PlainLoop(benchmark::State &state)
{
    Points p;
    for (auto _ : state)
    {
        const VnMatrix &m = p.m;
        for (int i = 0; i < kPoints; ++i)
        {
            const VnV3d v = p.in[i];
            // Row-vector form: the point's coordinates weight right, up and at, then pos is added.
            // Point 0 is (0, 1, 0), so its result is up + (1, 2, 3).
            p.out[i] = {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x + m.pos.x,
                        v.x * m.right.y + v.y * m.up.y + v.z * m.at.y + m.pos.y,
                        v.x * m.right.z + v.y * m.up.z + v.z * m.at.z + m.pos.z};
        }
        benchmark::DoNotOptimize(p.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(PlainLoop)->Name("TransformPoints/baseline_plain_loop");

// The same loop and item count as the plain one, with a single call for the whole array in place
// of the per-point arithmetic.
void RunPoints(benchmark::State &state, VnV3dTransformPointsFunction transform)
{
    Points p;
    for (auto _ : state)
    {
        transform(p.out.data(), p.in.data(), kPoints, &p.m);
        benchmark::DoNotOptimize(p.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Through the engine's entry point, to whichever kernel start installed.
void ThroughEngine(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *m)
{
    VnV3dTransformPoints(out, in, count, m);
}

void Installed(benchmark::State &state)
{
    // The entry point relies on what engine start installed, so the benchmark is skipped when
    // start failed.
    if (!TheEngine().ok)
    {
        state.SkipWithError("engine did not start");
        return;
    }
    RunPoints(state, ThroughEngine);
}
BENCHMARK(Installed)->Name("TransformPoints/installed_kernel");

// The kernel is a template argument, which gives each one its own function to register; it is
// called directly, not through the engine.
template <VnV3dTransformPointsFunction F>
void Family(benchmark::State &state)
{
    RunPoints(state, F);
}
BENCHMARK(Family<_vnX87V3dTransformPoints>)->Name("TransformPoints/x87");
BENCHMARK(Family<_vnSSEV3dTransformPoints>)->Name("TransformPoints/sse_paired");
BENCHMARK(Family<_vnSSEV3dTransformPointsSplit>)->Name("TransformPoints/sse_split");

// A root with 10 chains of 10 frames, each frame with 9 leaves: 1,000 frames.
VnFrame *BuildHierarchy()
{
    VnFrame *root = VnFrameCreate();
    int made = 1;
    // A null root skips the building and is returned as it is.
    for (int c = 0; c < 10 && root; ++c)
    {
        VnFrame *parent = root;
        for (int d = 0; d < 10; ++d)
        {
            VnFrame *f = VnFrameCreate();
            VnFrameAddChild(parent, f);
            f->modelling.pos = {1, 0, 0};
            VnMatrixUpdate(&f->modelling);  // no longer the identity
            ++made;
            // The limit trims the last chain frame: 99 full groups and the root make 991, that
            // frame makes 992, and 8 leaves instead of 9 reach exactly 1,000.
            for (int l = 0; l < 9 && made < 1000; ++l, ++made)
                VnFrameAddChild(f, VnFrameCreate());
            // The next frame hangs under this one, so a chain is 10 levels deep and a change at
            // the root reaches its far end.
            parent = f;
        }
    }
    return root;
}

// The baseline: every world matrix rebuilt by a plain recursion.
void PlainRebuild(VnFrame *frame, const VnMatrix *parentWorld)
{
    // Must come before the children, whose own products read this frame's finished ltm. It writes
    // ltm directly, without the engine's dirty tracking.
    _vnMatrixMultiplyPlain(&frame->ltm, &frame->modelling, parentWorld);
    for (VnFrame *c = frame->child; c; c = c->next)
        PlainRebuild(c, &frame->ltm);
}

void PlainHierarchy(benchmark::State &state)
{
    if (!TheEngine().ok)
    {
        state.SkipWithError("engine did not start");
        return;
    }
    VnFrame *root = BuildHierarchy();
    VnMatrix id;
    VnMatrixSetIdentity(&id);
    const VnV3d axis = {0, 1, 0};
    for (auto _ : state)
    {
        // One more degree at the root each iteration changes the world matrices below it, so both
        // hierarchy benchmarks start a pass from the same kind of change.
        VnMatrixRotate(&root->modelling, &axis, 1.0f, vnCOMBINEPOSTCONCAT);
        PlainRebuild(root, &id);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // The loop above never synchronises, so updates still pending from building the tree are run
    // here, untimed, while its frames exist.
    _vnFrameSyncDirty();
    VnFrameDestroyHierarchy(root);
}
BENCHMARK(PlainHierarchy)->Name("FrameSync/baseline_plain_recursion");

void SyncHierarchy(benchmark::State &state)
{
    if (!TheEngine().ok)
    {
        state.SkipWithError("engine did not start");
        return;
    }
    VnFrame *root = BuildHierarchy();
    const VnV3d axis = {0, 1, 0};
    for (auto _ : state)
    {
        VnMatrixRotate(&root->modelling, &axis, 1.0f, vnCOMBINEPOSTCONCAT);
        // The rotation only edits the matrix; this call reports the root as changed so that the
        // sync pass picks up the tree. Both calls count in the measured time.
        VnFrameUpdateObjects(root);
        _vnFrameSyncDirty();
    }
    // Matches the 1,000 frames built, so items are frames here and in the baseline.
    state.SetItemsProcessed(state.iterations() * 1000);
    VnFrameDestroyHierarchy(root);
}
BENCHMARK(SyncHierarchy)->Name("FrameSync/1000_frames");
} // namespace

int main(int argc, char **argv)
{
    // Each pair names a benchmark and its baseline; the strings must match the registered names
    // exactly.
    return imagebench::RunWithRatios(argc, argv,
                                     {{"TransformPoints/installed_kernel", "TransformPoints/baseline_plain_loop"},
                                      {"TransformPoints/x87", "TransformPoints/baseline_plain_loop"},
                                      {"TransformPoints/sse_paired", "TransformPoints/baseline_plain_loop"},
                                      {"TransformPoints/sse_split", "TransformPoints/baseline_plain_loop"},
                                      {"FrameSync/1000_frames", "FrameSync/baseline_plain_recursion"}});
}
