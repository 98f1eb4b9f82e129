// What one frame of 36 walking pedestrians costs (HOOKER::Update, each with
// its ground query and, while running, its wall query) on the generated
// town, against the same number of bare vertical line queries
// (VpCollisionWorldForAllIntersections with ClosestTriangleCallback) at the
// pedestrians' places on the same world, one thread each. A stand-in truck
// stands on the first straight beside the wall track, so that some of them
// run while the frames go by. The counters give the pedestrians timed and
// those found running at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/Object.h"
#include "framework/ProjectPoint.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/people/Pedestrian.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kFrame = 0.1f;
constexpr int kFrames = 100;
constexpr size_t kWalkers = 36;

MANAGER *Manager()
{
    static MANAGER *manager = benchinstall::StartManager(false, nullptr);
    return manager;
}

// The level's three tracks twice over in a folder of their own: 36 walkers.
std::string TrackFolder()
{
    namespace fs = std::filesystem;
    const std::string root = benchinstall::TheSample().tree.root;
    const std::string from = root + "/Data/Levels/" + qvdata::kLevelName + "/Objects/Pedestrians/";
    const std::string to = root + "/BenchPeople/Pedestrians/";
    std::error_code error;
    fs::create_directories(to, error);
    for (int i = 0; i < 6; ++i)
        fs::copy_file(from + "Walk" + std::to_string(i % 3) + ".spl", to + "Walk" + std::to_string(i) + ".spl",
                      fs::copy_options::overwrite_existing, error);
    return error ? std::string() : root + "\\BenchPeople\\";
}

class TruckView : public CurrentModeView
{
  public:
    OBJECT *PlayerVehicle() override { return truck; }
    OBJECT *truck = nullptr;
};

void Frames(benchmark::State &state, bool people)
{
    if (!Manager())
    {
        state.SkipWithError("the manager did not start on the sample tree");
        return;
    }
    static const std::string folder = TrackFolder();
    SCENE scene;
    if (folder.empty() || !scene.Create(benchinstall::TheSample().LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1))
    {
        state.SkipWithError("the scene or the tracks did not load");
        return;
    }
    const float eye[3] = {144.0f, 400.0f, 100.0f}, at[3] = {0.0f, -1.0f, 0.0f};
    const float rect[4] = {1000.0f, -1000.0f, 1000.0f, -1000.0f};
    for (int k = 0; k < 3; ++k)
        scene.eyePoint[k] = eye[k], scene.cameraAt[k] = at[k];
    for (int k = 0; k < 4; ++k)
        scene.viewRect[k] = rect[k];
    CreatePedestrians(&scene, folder.c_str());
    std::vector<HOOKER *> walkers;
    for (int32_t i = 0; i < AllObjects().count; ++i)
        if (AllObjects().data[i]->IsA(HOOKER::GetStaticType()))
            walkers.push_back(static_cast<HOOKER *>(AllObjects().data[i]));
    if (walkers.size() != kWalkers)
    {
        state.SkipWithError("not 36 walkers");
        scene.Destroy();
        return;
    }
    // The truck on the lane of the first straight, heading +x.
    TruckView view;
    VnFrame *truckFrame = VnFrameCreate();
    view.truck = new OBJECT(&scene);
    view.truck->frame = truckFrame;
    VnMatrix *m = VnFrameGetMatrix(truckFrame);
    VnMatrixSetIdentity(m);
    m->right = {0.0f, 0.0f, -1.0f};
    m->at = {1.0f, 0.0f, 0.0f};
    const VnV3d w0 = VnFrameGetMatrix(walkers[6]->frame)->pos;
    m->pos = {w0.x, w0.y, 69.0f};
    VnMatrixUpdate(m);
    for (int k = 0; k < 3; ++k)
        view.truck->boxMax[k] = 0.5f, view.truck->boxMin[k] = -0.5f;
    SetCurrentView(&view);
    std::vector<VnV3d> places;
    for (HOOKER *w : walkers)
        places.push_back(VnFrameGetMatrix(w->frame)->pos);
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
        {
            if (people)
                for (HOOKER *w : walkers)
                    w->Update(kFrame);
            else
                for (const VnV3d &p : places)
                {
                    NearestTriangle best = {64.0f, {}, {}};
                    VpIntersection is = {};
                    is.type = vpINTERSECTLINE;
                    is.shape.line.start = {p.x, p.y + 0.2f, p.z};
                    is.shape.line.end = {p.x, p.y - 7.8f, p.z};
                    VpCollisionWorldForAllIntersections(scene.world, &is, ClosestTriangleCallback, &best);
                    benchmark::DoNotOptimize(best.distance);
                }
        }
    int running = 0;
    for (HOOKER *w : walkers)
        running += w->running || w->returning || w->waitTimer > 0.0f ? 1 : 0;
    state.counters["walkers"] = double(walkers.size());
    state.counters["off_the_track"] = people ? running : 0;
    SetCurrentView(nullptr);
    scene.Destroy();
    VnFrameDestroy(truckFrame);
}

void BM_PedestrianFrames(benchmark::State &state) { Frames(state, true); }
void BM_GroundQueries(benchmark::State &state) { Frames(state, false); }
void Runs(benchmark::internal::Benchmark *b) { b->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond); }
BENCHMARK(BM_PedestrianFrames)->Apply(Runs);
BENCHMARK(BM_GroundQueries)->Apply(Runs);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string runs = "/iterations:1/repeats:5";
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_PedestrianFrames" + runs, "BM_GroundQueries" + runs}},
                                                 {"walkers", "off_the_track"});
    delete g_manager;
    g_manager = nullptr;
    return result;
}
