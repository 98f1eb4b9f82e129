// One physics tick of the tractor unit cruising at 30 mph on the generated
// town's highway deck (SCENE::Step(0.01): the kit's world step with the
// wheels' contact callbacks, then the tractor's drive step) against the
// same seven bodies, geometries and six hinge-2 joints on raw ODE: the
// world's ERP and CFM, the joints' suspension, stops and motors, the level's
// triangle mesh and the contact surfaces the kit gives the pairs. One
// thread each. Every 1000 ticks both sides go back to the same cruising
// state (outside the timing), so the rig stays on the straight.
#include "bench/image_bench_ratio.h"
#include "bench/tractor_rig.h"

namespace
{
using namespace tractorrig;

void BM_TractorTick(benchmark::State &state)
{
    RunTicks(state, Kit(), "the tractor could not be built on the sample tree",
             [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_TractorTick)->Unit(benchmark::kMicrosecond);

void BM_RawOdeTractorTick(benchmark::State &state)
{
    RunTicks(state, Raw(), "the raw rig has no tractor to copy", RawTick);
}
BENCHMARK(BM_RawOdeTractorTick)->Unit(benchmark::kMicrosecond);

void BM_TractorTrailerTick(benchmark::State &state)
{
    RunTicks(state, KitWithTrailer(), "the trailer could not be hitched", [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_TractorTrailerTick)->Unit(benchmark::kMicrosecond);

void BM_RawOdeTractorTrailerTick(benchmark::State &state)
{
    KitWithTrailer();
    static RawRig rig = MakeRaw();
    RunTicks(state, rig, "the raw rig has no trailer to copy", RawTick);
}
BENCHMARK(BM_RawOdeTractorTrailerTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // raw ODE time / the game's tick: below 1, how many times the raw step the tick takes.
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_TractorTick", "BM_RawOdeTractorTick"}, {"BM_TractorTrailerTick", "BM_RawOdeTractorTrailerTick"}});
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    ReleaseTown(k.scene);
    return result;
}
