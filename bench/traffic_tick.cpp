// One tick of the town with its traffic physical: the tractor with the
// sample's box trailer hitched cruising on the highway deck (the tractor
// tick's rig), every city car of the town's tracks and the first highway
// cars (30 cars in all) with their bodies enabled (the physics distances
// raised past the town), launched along their lanes, and the town's loose
// props (Objects\Points) with their box bodies, all in view (the scene's eye
// high above their streets), so in the space, asleep once at rest.
// The tick is the kit's world step and the objects' step (SCENE::Step), then
// the objects' frame update (UpdateObjects). The baseline is the same bodies
// on raw ODE in the same run: the rig's composite chassis, spheres on
// hinge-2 joints and ball + angular motor hitch, a box per car and per prop
// (ODE's own sleeping on for the props, the kit's like it), the level's
// triangle mesh, a near callback of at most 8 contacts with fixed surfaces
// and ODE's world step. One thread each; every 1000 ticks both sides go back
// to the same state (outside the timing). Printed: the tick against raw ODE,
// the kit's step alone against raw ODE, and the kit's step against the
// whole tick (one less that is the objects' share).
#include "bench/image_bench_ratio.h"
#include "bench/tractor_rig.h"
#include "objects/props/PointObject.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/UrbanCar.h"

namespace
{
using namespace tractorrig;

// The traffic cars of one tick: the town's 20 city cars and 10 highway cars.
constexpr size_t kTrafficCars = 30;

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
    std::vector<OBJECT *> cars, props;
    std::vector<BodyState> launched; // the cars', then the props'
    bool ok = false;

    void Restore()
    {
        kit->Restore();
        for (size_t i = 0; i < cars.size(); ++i)
            Load(cars[i]->body, launched[i]);
        for (size_t i = 0; i < props.size(); ++i)
            Load(props[i]->body, launched[cars.size() + i]);
        UpdateObjects(0.0f);
    }
    // The objects of `list` with their bodies in the world, in `into`, with
    // their states; false when one has none.
    template <class List> bool Keep(const List &list, size_t most, std::vector<OBJECT *> &into)
    {
        for (int32_t i = 0; i < list.count && into.size() < most; ++i)
        {
            OBJECT *o = list.data[i];
            if (!o->bodyInSpace || !o->body)
                return false;
            into.push_back(o);
            launched.push_back(Save(o->body));
        }
        return true;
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
        const std::string level = benchinstall::TheSample().LevelFolder();
        if (!CreateUrbanCars(r.kit->scene, level.c_str()) || !CreateInterstateCars(r.kit->scene, level.c_str()) ||
            !CreatePointObjects(r.kit->scene, (level + "Objects\\").c_str()))
            return r;
        // The highway cars past the first that make up the thirty are let go.
        PtrArray<INTERSTATECAR *> &highway = INTERSTATECAR::Instances();
        while (highway.count > 0 && size_t(URBANCAR::Instances().count + highway.count) > kTrafficCars)
            delete highway.data[highway.count - 1];
        UrbanActivationDistance = UrbanPhysicsDistance = 1.0e6f;
        InterstateActivationDistance = InterstatePhysicsDistance = 1.0e6f;
        // The view from high above the props' streets, straight down, so
        // that every prop is in view and its body in the space.
        SCENE *scene = r.kit->scene;
        const float eye[3] = {122.0f, 300.0f, 90.0f}, down[3] = {0.0f, -1.0f, 0.0f};
        const float everywhere[4] = {1.0e6f, -1.0e6f, 1.0e6f, -1.0e6f};
        std::copy(eye, eye + 3, scene->eyePoint);
        std::copy(down, down + 3, scene->cameraAt);
        std::copy(everywhere, everywhere + 4, scene->viewRect);
        // In the world, then physical and launched at 10 along the lane.
        UpdateObjects(kTick);
        UpdateObjects(kTick);
        PtrArray<OBJECT *> points;
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (AllObjects().data[i]->IsA(POINTOBJECT::GetStaticType()) && AllObjects().data[i]->body)
                points.Add(AllObjects().data[i]);
        if (!r.Keep(URBANCAR::Instances(), kTrafficCars, r.cars) || !r.Keep(highway, kTrafficCars, r.cars) ||
            !r.Keep(points, size_t(points.count), r.props))
            return r;
        // The rig's own snapshot taken again with the objects' first update done.
        r.kit->Restore();
        size_t asleep = 0;
        for (OBJECT *p : r.props)
            asleep += MdtBodyIsEnabled(p->body) ? 0 : 1;
        std::printf("%zu traffic cars (%d city, %d highway) physical beside the tractor and its trailer; %zu "
                    "props in view, %zu of them asleep\n",
                    r.cars.size(), URBANCAR::Instances().count, highway.count, r.props.size(), asleep);
        r.ok = r.cars.size() == kTrafficCars;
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
// and box (its bounds, 1.25 times as high, as the car's body has it), and
// per prop (its box, with ODE's sleeping on, disabled when the kit's body
// sleeps at the start).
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
    std::vector<OBJECT *> all = t.cars;
    all.insert(all.end(), t.props.begin(), t.props.end());
    for (size_t i = 0; i < all.size(); ++i)
    {
        const OBJECT *o = all[i];
        dBodyID b = r.Body(o->body);
        const bool prop = i >= t.cars.size();
        const float scale[3] = {1.0f, prop ? 1.0f : 1.25f, 1.0f};
        float dims[3];
        for (int k = 0; k < 3; ++k)
            dims[k] = prop ? std::fmax(o->dims[k], 0.01f)
                           : std::fmax(std::fabs(o->boxMax[k] - o->boxMin[k]) * scale[k], 0.01f);
        r.Box(b, r.bodies.size() - 1, dims, identity);
        if (prop)
            dBodySetAutoDisableFlag(b, 1);
        if (prop && !MdtBodyIsEnabled(o->body))
            dBodyDisable(b);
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
    for (OBJECT *o : Town().cars)
        delete o;
    for (OBJECT *o : Town().props)
        delete o;
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    ReleaseTown(k.scene);
    return result;
}
