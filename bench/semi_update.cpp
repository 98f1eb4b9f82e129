// The tractor unit's frame update (SEMI::Update: its frames brought to the
// seven bodies, six ground probes through the level's world, the falling
// and roll-over watches, the sounds, the drivetrain's frame step, the 17
// body parts summed and the air brakes) against the copy of the seven body
// poses into their frames alone. One thread each; the truck stands on the
// generated town's street at Start0 with its engine running, the physics
// not stepped, so both sides see the same poses every time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "bench/vehicle_tick.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

namespace
{
using namespace vehiclebench;
constexpr const char *kMissing = "the tractor could not be built on the sample tree";

struct Standing
{
    SCENE *scene = nullptr;
    SEMI *semi = nullptr;
    bool ok = false;
};

Standing &Truck()
{
    static Standing s = []
    {
        Standing r;
        r.scene = TownScene();
        if (!r.scene)
            return r;
        const std::string level = benchinstall::TheSample().LevelFolder();
        r.semi = new SEMI(r.scene);
        const std::string truck = benchinstall::TheSample().Path(qvdata::kTractorFolder);
        if (!r.semi->Create(level.c_str(), truck.c_str(), 1, 0, nullptr))
            return r;
        r.semi->Drivetrain->Reset(0);
        // Settled on its wheels.
        for (int i = 0; i < 90; ++i)
            r.scene->Step(0.01f);
        r.semi->Update(1.0f / 30.0f);
        std::printf("tractor on its wheels: %d of %d grounded, %s\n",
                    [&] {
                        int n = 0;
                        for (int32_t w = 0; w < r.semi->WheelCount; ++w)
                            n += r.semi->Wheels[w]->Grounded ? 1 : 0;
                        return n;
                    }(),
                    r.semi->WheelCount, g_soundSystem ? "with sounds" : "without a sound system");
        r.ok = true;
        return r;
    }();
    return s;
}

void BM_SemiUpdate(benchmark::State &state)
{
    Standing &s = Truck();
    if (!Ready(state, s.ok, kMissing))
        return;
    for (auto _ : state)
        s.semi->Update(1.0f / 30.0f);
}
BENCHMARK(BM_SemiUpdate)->Unit(benchmark::kMicrosecond);

void BM_CopyBodyPoses(benchmark::State &state)
{
    Standing &s = Truck();
    if (!Ready(state, s.ok, kMissing))
        return;
    for (auto _ : state)
        CopyBodyPoses(s.semi, s.semi->WheelCount);
}
BENCHMARK(BM_CopyBodyPoses)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The update's time over the plain copy of its poses.
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_SemiUpdate", "BM_CopyBodyPoses"}});
    Standing &s = Truck();
    delete s.semi;
    s.semi = nullptr;
    ReleaseTown(s.scene);
    return result;
}
