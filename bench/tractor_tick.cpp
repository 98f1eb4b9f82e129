// One physics tick of the tractor unit cruising at 30 mph on the generated
// town's highway deck (SCENE::Step(0.01): the kit's world step with the
// wheels' contact callbacks, then the tractor's drive step) against the
// same seven bodies, geometries and six hinge-2 joints on raw ODE: the
// world's ERP and CFM, the joints' suspension, stops and motors, the level's
// triangle mesh and the contact surfaces the kit gives the pairs. One
// thread each. Every 1000 ticks both sides go back to the same cruising
// state (outside the timing), so the rig stays on the straight. The same
// tick with the chassis scraping along a wall is measured against the
// plain one.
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

// A wall of the level's ground material along the cruising tractor's right
// (its frame's -x: the x axis points to the left), reaching 3 cm into its
// chassis box, and the wheel turned a little toward it: the chassis scrapes along it, so that the ground contact callback
// (the normal velocity taken out, the touch and crash-sound watch) runs in
// the tick. The share of ticks in which the tractor touched is reported.
struct ScrapingWall
{
    McdGeometryID box = nullptr;
    McdModelID model = nullptr;
    alignas(16) MeMatrix4 transform = {};

    // Along the tractor's right as its chassis body stands now.
    explicit ScrapingWall(KitRig &k)
    {
        ScenePhysics &ph = k.scene->physics;
        VnMatrix t;
        BodyToMatrix(&t, k.semi->body);
        const float half = 0.5f * k.semi->ChassisDims[0];
        const float thick = 0.5f, length = 300.0f, into = 0.03f;
        const float side = -(half + 0.5f * thick - into), ahead = 0.5f * length - 20.0f;
        box = McdBoxCreate(ph.framework, thick, 3.0f, length);
        model = McdModelCreate(box);
        McdModelSetMaterial(model, ph.groundMaterial);
        const VnV3d axes[3] = {t.right, t.up, t.at};
        for (int r = 0; r < 3; ++r)
        {
            transform[r][0] = axes[r].x;
            transform[r][1] = axes[r].y;
            transform[r][2] = axes[r].z;
        }
        transform[3][0] = t.pos.x + side * t.right.x + ahead * t.at.x;
        transform[3][1] = t.pos.y + 0.5f;
        transform[3][2] = t.pos.z + side * t.right.z + ahead * t.at.z;
        transform[3][3] = 1.0f;
        McdModelSetTransformPtr(model, &transform);
        McdSpaceInsertModel(ph.space, model);
        McdSpaceUpdateModel(model); // a model without a body stands where its transform says once told
    }
    ~ScrapingWall()
    {
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
        McdGeometryDestroy(box);
    }
};

void BM_TractorScrapingTick(benchmark::State &state)
{
    KitRig &k = Kit();
    if (!k.ok)
    {
        state.SkipWithError("the tractor could not be built on the sample tree");
        return;
    }
    k.Restore();
    int touching = 0, ticks = 0;
    {
        const ScrapingWall wall(k);
        RunTicks(state, k, "",
             [&](KitRig &r)
             {
                 r.semi->SteerAxis(0.05f);
                 r.semi->Touching = 0;
                 r.scene->Step(kTick);
                 touching += r.semi->Touching ? 1 : 0;
                 ++ticks;
             });
    }
    k.semi->SteerAxis(0.0f);
    if (ticks > 0)
        state.counters["touching"] = double(touching) / double(ticks);
}
BENCHMARK(BM_TractorScrapingTick)->Unit(benchmark::kMicrosecond);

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
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_TractorTick", "BM_RawOdeTractorTick"}, {"BM_TractorScrapingTick", "BM_TractorTick"}, {"BM_TractorTrailerTick", "BM_RawOdeTractorTrailerTick"}});
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    ReleaseTown(k.scene);
    return result;
}
