// What the level's loose props cost the scene's physics step (SCENE::Step)
// on the generated town, one thread each:
//  - 50 cones on the street, in view and awake (woken by their own update),
//    against the same scene without props and 50 raw boxes made on the kit
//    layer with the cones' sizes, masses, materials and poses, awake too;
//  - 200 cones out of sight and asleep against the scene without props
//    (sleeping props should add little to the step).
// Each benchmark loads its scene, times the steps alone and counts the
// bodies still awake at the end, so that both sides of a pair show they did
// the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "objects/props/PointObject.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 300;
constexpr int kAwakeProps = 50;
constexpr int kSleepingProps = 200;
constexpr float kLane = 72.0f;

// Placement files "Points/coneN.dff" in their own objects folder under the
// sample tree: a grid of `count` along the x street from x = 100, 3 apart.
std::string WriteCones(const std::string &relative, int count)
{
    qvdata::Tree tree = benchinstall::TheSample().tree;
    for (int n = 0; n < count; ++n)
    {
        const float x = 100.0f + 3.0f * float(n % 25), z = kLane - 6.0f + 3.0f * float(n / 25);
        const std::string file = relative + "/Points/cone" + std::to_string(n) + ".dff";
        if (!qvdata::WritePlacementClump(tree, file, qvdata::PlacementMatrix(x, qvdata::GroundHeight(x, z), z, 0)))
            return std::string();
    }
    return tree.root + "\\" + relative + "\\";
}

// The scene's view from behind the cones along +x (or away along -x), over
// the whole town.
void Look(SCENE &scene, bool atCones)
{
    const float eye[3] = {90.0f, 3.0f, kLane}, at[3] = {atCones ? 1.0f : -1.0f, 0.0f, 0.0f};
    const float rect[4] = {1000.0f, -1000.0f, 1000.0f, -1000.0f};
    for (int k = 0; k < 3; ++k)
    {
        scene.eyePoint[k] = eye[k];
        scene.cameraAt[k] = at[k];
    }
    for (int k = 0; k < 4; ++k)
        scene.viewRect[k] = rect[k];
}

MANAGER *Manager()
{
    static MANAGER *manager = benchinstall::StartManager(false, nullptr);
    return manager;
}

// A box body on the kit layer, as the props' own are made.
struct RawBox
{
    MdtBodyID body = nullptr;
    McdGeometryID box = nullptr;
    McdModelID model = nullptr;
};

struct BoxShape
{
    float dims[3], mass, pos[3];
    MstMaterialID material;
};
std::vector<BoxShape> g_coneShapes; // from the props' run, for the raw side

RawBox MakeRawBox(ScenePhysics &p, const BoxShape &s)
{
    RawBox r;
    r.body = MdtBodyCreate(p.physicsWorld);
    r.box = McdBoxCreate(p.framework, s.dims[0], s.dims[1], s.dims[2]);
    r.model = McdModelCreate(r.box);
    McdModelSetBody(r.model, r.body);
    McdModelSetMaterial(r.model, s.material);
    McdSpaceInsertModel(p.space, r.model);
    MdtBodySetMass(r.body, s.mass);
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(s.mass, s.dims[0], s.dims[1], s.dims[2], inertia);
    MdtBodySetInertiaTensor(r.body, inertia);
    MdtBodySetPosition(r.body, s.pos[0], s.pos[1], s.pos[2]);
    MdtBodyEnable(r.body);
    return r;
}

void DestroyRawBox(RawBox &r)
{
    McdSpaceRemoveModel(r.model);
    McdModelDestroy(r.model);
    McdGeometryDestroy(r.box);
    MdtBodyDestroy(r.body);
}

enum class Side
{
    AwakeProps,
    RawBoxes,
    SleepingProps,
    Empty
};

void StepScene(benchmark::State &state, Side side)
{
    if (!Manager())
    {
        state.SkipWithError("the manager did not start on the sample tree");
        return;
    }
    static const std::string awakeFolder = WriteCones("BenchProps/Awake", kAwakeProps);
    static const std::string sleepingFolder = WriteCones("BenchProps/Sleeping", kSleepingProps);
    if (awakeFolder.empty() || sleepingFolder.empty())
    {
        state.SkipWithError("the cones' placements were not written");
        return;
    }
    const std::string level = benchinstall::TheSample().LevelFolder();
    SCENE scene;
    if (!scene.Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 1))
    {
        state.SkipWithError("the scene did not load");
        return;
    }
    std::vector<RawBox> raw;
    std::vector<POINTOBJECT *> props;
    if (side == Side::AwakeProps || side == Side::SleepingProps)
    {
        const bool awake = side == Side::AwakeProps;
        CreatePointObjects(&scene, (awake ? awakeFolder : sleepingFolder).c_str());
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (AllObjects().data[i]->IsA(POINTOBJECT::GetStaticType()))
                props.push_back(static_cast<POINTOBJECT *>(AllObjects().data[i]));
        Look(scene, awake);
        for (POINTOBJECT *o : props)
            o->Update(kStep);
        if (awake)
        {
            g_coneShapes.clear();
            for (POINTOBJECT *o : props)
                g_coneShapes.push_back({{o->dims[0], o->dims[1], o->dims[2]},
                                        o->mass,
                                        {o->startMatrix.pos.x, o->startMatrix.pos.y, o->startMatrix.pos.z},
                                        o->model ? McdModelGetMaterial(o->model) : 0});
        }
    }
    else if (side == Side::RawBoxes)
        for (const BoxShape &s : g_coneShapes)
            raw.push_back(MakeRawBox(scene.physics, s));
    const size_t bodies = props.size() + raw.size();
    const size_t wanted = side == Side::AwakeProps || side == Side::RawBoxes ? size_t(kAwakeProps)
                          : side == Side::SleepingProps                      ? size_t(kSleepingProps)
                                                                             : 0;
    if (bodies != wanted)
    {
        state.SkipWithError("the scene does not hold the bodies wanted (the awake props' run comes first)");
        for (RawBox &r : raw)
            DestroyRawBox(r);
        scene.Destroy();
        return;
    }
    auto enabled = [&]
    {
        int n = 0;
        for (POINTOBJECT *o : props)
            n += o->body && MdtBodyIsEnabled(o->body) ? 1 : 0;
        for (RawBox &r : raw)
            n += MdtBodyIsEnabled(r.body) ? 1 : 0;
        return n;
    };
    state.counters["awake_at_start"] = enabled();
    for (auto _ : state)
        for (int s = 0; s < kSteps; ++s)
            scene.Step(kStep);
    state.counters["awake_at_end"] = enabled();
    for (RawBox &r : raw)
        DestroyRawBox(r);
    scene.Destroy();
}

void BM_StepAwakeProps(benchmark::State &state) { StepScene(state, Side::AwakeProps); }
void BM_StepRawBoxes(benchmark::State &state) { StepScene(state, Side::RawBoxes); }
void BM_StepSleepingProps(benchmark::State &state) { StepScene(state, Side::SleepingProps); }
void BM_StepEmpty(benchmark::State &state) { StepScene(state, Side::Empty); }
// Each run loads its own scene: a fixed count of runs of kSteps steps.
void Runs(benchmark::internal::Benchmark *b) { b->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond); }
BENCHMARK(BM_StepAwakeProps)->Apply(Runs);
BENCHMARK(BM_StepRawBoxes)->Apply(Runs);
BENCHMARK(BM_StepSleepingProps)->Apply(Runs);
BENCHMARK(BM_StepEmpty)->Apply(Runs);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string runs = "/iterations:1/repeats:5";
    const int result = imagebench::RunWithRatios(argc, argv,
                                                 {{"BM_StepAwakeProps" + runs, "BM_StepRawBoxes" + runs},
                                                  {"BM_StepSleepingProps" + runs, "BM_StepEmpty" + runs}},
                                                 {"awake_at_start", "awake_at_end"});
    delete g_manager;
    g_manager = nullptr;
    return result;
}
