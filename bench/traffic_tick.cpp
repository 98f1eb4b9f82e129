// One tick of the town with its city traffic physical: the tractor with the
// sample's box trailer hitched cruising on the highway deck (the tractor
// tick's rig) and every city car of the town's tracks with its body enabled
// (the physics distance raised past the town), launched along its lane.
// The tick is the kit's world step and the objects' step (SCENE::Step), then
// the objects' frame update (UpdateObjects). The baseline is the same bodies
// on raw ODE in the same run: the rig's composite chassis, spheres on
// hinge-2 joints and ball + angular motor hitch, a box per car, the level's
// triangle mesh, a near callback of at most 8 contacts with fixed surfaces
// and ODE's world step. One thread each; every 1000 ticks both sides go back
// to the same state (outside the timing). Printed: the tick against raw ODE,
// the kit's step alone against raw ODE, and the kit's step against the
// whole tick (one less that is the objects' share).
#include "bench/image_bench_ratio.h"
#include "bench/tractor_rig.h"
#include "objects/vehicles/UrbanCar.h"

namespace
{
using namespace tractorrig;

// The player's vehicle the traffic measures its distances to.
class TruckView : public CurrentModeView
{
  public:
    VnFrame *PlayerFrame() override { return truck ? truck->frame : nullptr; }
    SEMI *truck = nullptr;
};

struct Traffic
{
    KitRig *kit = nullptr;
    TruckView view;
    std::vector<URBANCAR *> cars;
    std::vector<BodyState> launched;
    bool ok = false;

    void Restore()
    {
        kit->Restore();
        for (size_t i = 0; i < cars.size(); ++i)
            Load(cars[i]->body, launched[i]);
        UpdateObjects(0.0f);
    }
};

Traffic &Town()
{
    static Traffic t = []
    {
        Traffic r;
        r.kit = &KitWithTrailer();
        if (!r.kit->ok)
            return r;
        r.view.truck = r.kit->semi;
        SetCurrentView(&r.view);
        UrbanTrafficOn = 1;
        if (!CreateUrbanCars(r.kit->scene, benchinstall::TheSample().LevelFolder().c_str()))
            return r;
        UrbanActivationDistance = UrbanPhysicsDistance = 1.0e6f;
        // In the world, then physical and launched at 10 along the lane.
        UpdateObjects(kTick);
        UpdateObjects(kTick);
        for (int32_t i = 0; i < URBANCAR::Instances().count; ++i)
        {
            URBANCAR *car = URBANCAR::Instances().data[i];
            if (!car->bodyInSpace || !car->body)
                return r;
            r.cars.push_back(car);
            r.launched.push_back(Save(car->body));
        }
        // The rig's own snapshot taken again with the cars' first update done.
        r.kit->Restore();
        std::printf("%zu city cars physical beside the tractor and its trailer\n", r.cars.size());
        r.ok = !r.cars.empty();
        return r;
    }();
    return t;
}

void TrafficTick(Traffic &t)
{
    t.kit->scene->Step(kTick);
    UpdateObjects(kTick);
}

void BM_TrafficTick(benchmark::State &state)
{
    RunTicks(state, Town(), "the town's traffic could not be made physical", TrafficTick);
}
BENCHMARK(BM_TrafficTick)->Unit(benchmark::kMicrosecond);

void BM_TrafficKitStep(benchmark::State &state)
{
    RunTicks(state, Town(), "the town's traffic could not be made physical",
             [](Traffic &t) { t.kit->scene->Step(kTick); });
}
BENCHMARK(BM_TrafficKitStep)->Unit(benchmark::kMicrosecond);

// The rig on raw ODE with a box body per car, of the car's mass, inertia
// and box (its bounds, 1.25 times as high, as the car's body has it).
RawRig MakeRawTraffic()
{
    Traffic &t = Town();
    if (!t.ok)
        return RawRig();
    RawRig r = MakeRaw();
    if (!r.ok)
        return r;
    MeMatrix4 identity = {};
    for (int a = 0; a < 4; ++a)
        identity[a][a] = 1.0f;
    for (size_t i = 0; i < t.cars.size(); ++i)
    {
        const URBANCAR *car = t.cars[i];
        dBodyID b = r.Body(car->body);
        const float scale[3] = {1.0f, 1.25f, 1.0f};
        float dims[3];
        for (int k = 0; k < 3; ++k)
            dims[k] = std::fmax(std::fabs(car->boxMax[k] - car->boxMin[k]) * scale[k], 0.01f);
        r.Box(b, r.bodies.size() - 1, dims, identity);
        r.saved.push_back(t.launched[i]);
    }
    r.Restore();
    return r;
}

void BM_RawOdeTrafficTick(benchmark::State &state)
{
    static RawRig rig = MakeRawTraffic();
    RunTicks(state, rig, "the raw rig has no traffic to copy", RawTick);
}
BENCHMARK(BM_RawOdeTrafficTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The tick and the kit's step over raw ODE; the kit's step over the tick
    // (the objects' share of the tick is one less that ratio).
    const int result = imagebench::RunWithRatios(argc, argv,
                                                 {{"BM_TrafficTick", "BM_RawOdeTrafficTick"},
                                                  {"BM_TrafficKitStep", "BM_RawOdeTrafficTick"},
                                                  {"BM_TrafficKitStep", "BM_TrafficTick"}});
    SetCurrentView(nullptr);
    for (URBANCAR *car : Town().cars)
        delete car;
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    ReleaseTown(k.scene);
    return result;
}
