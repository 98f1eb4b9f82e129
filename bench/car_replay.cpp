// The car's replay frames: ReplayRecord of 32 cars over 600 frames into a
// file, and ReplayPlay of them back, against fwrite and fread of the same
// 572-byte records; and a computer-driven car's frame update (CAR::Update:
// its frames brought to the bodies, four ground probes, the track work and
// law A, the sounds, the drivetrain's frame step) against the copy of its
// five body poses alone. One thread each; the cars stand on the generated
// town at their start clumps, the physics not stepped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "bench/vehicle_tick.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/CarReplay.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr int kCars = 32, kFrames = 600;
// Each record on file is an 8-byte header followed by the car's frame. At 572 bytes a record, one
// pass of 600 frames and 32 cars moves 19,200 records, or 10,982,400 bytes.
constexpr size_t kRecord = 8 + kCarReplayFrameSize;

using namespace vehiclebench;
constexpr const char *kMissing = "the cars could not be built on the sample tree";

// When building fails, ok stays false and whatever was made so far stays in the other fields, so
// main can still release it.
struct Cars
{
    SCENE *scene = nullptr;
    CAR *driven = nullptr;
    std::vector<CAR *> replayed;
    bool ok = false;
};

// Builds on the first call and hands back the same object afterwards. The benchmarks call it ahead
// of their loops, so the building is not timed.
Cars &Rig()
{
    static Cars c = []
    {
        Cars r;
        r.scene = TownScene();
        if (!r.scene)
            return r;
        const std::string folder = benchinstall::TheSample().Path(qvdata::kCarFolders[0]);
        r.driven = new CAR(r.scene);
        if (!r.driven->Create(nullptr, folder.c_str(), 1, 0, nullptr, 0, -1.0f, nullptr))
            return r;
        r.driven->Drivetrain->EngineStopped = 0;
        // 60 steps of 0.01 give 0.6 s of simulated time before the first update; the timed updates
        // start from the poses reached here.
        for (int i = 0; i < 60; ++i)
            r.scene->Step(0.01f);
        r.driven->Update(1.0f / 30.0f);
        // The replayed cars are rebuilt from records, as a replay builds them.
        for (int i = 0; i < kCars; ++i)
        {
            // Zeroed for each car, so fields not set below reach LoadFromRecord as zero. Serials
            // run from 1000 to 1031, and the 4-unit spacing along x puts the last car 124 units
            // from the first.
            ObjectRecord record = {};
            record.serial = 1000 + i;
            record.typeCode = kObjectCar;
            std::snprintf(record.name, sizeof record.name, "%s", folder.c_str());
            record.matrix = r.driven->StartMatrix;
            record.matrix.pos.x += 4.0f * float(i);
            CAR *car = new CAR(r.scene);
            // Stored before loading, so a car whose load fails is still in the list main deletes.
            r.replayed.push_back(car);
            if (!car->LoadFromRecord(&record, 0, 0))
                return r;
        }
        r.ok = true;
        return r;
    }();
    return c;
}

void BM_CarReplayRecord(benchmark::State &state)
{
    Cars &c = Rig();
    if (!Ready(state, c.ok, kMissing))
        return;
    FILE *file = std::tmpfile();
    for (auto _ : state)
    {
        // Each pass overwrites the same bytes from the start, so the temporary file does not grow
        // with the iteration count.
        std::rewind(file);
        for (uint32_t n = 0; n < kFrames; ++n)
            for (CAR *car : c.replayed)
                car->ReplayRecord(file, n);
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(BM_CarReplayRecord)->Unit(benchmark::kMillisecond);

void BM_FwriteRecords(benchmark::State &state)
{
    FILE *file = std::tmpfile();
    std::vector<uint8_t> bytes(kRecord, 1);
    for (auto _ : state)
    {
        std::rewind(file);
        for (int n = 0; n < kFrames; ++n)
            for (int i = 0; i < kCars; ++i)
                std::fwrite(bytes.data(), 1, kRecord, file);
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(BM_FwriteRecords)->Unit(benchmark::kMillisecond);

// Gives both reading benchmarks the same contents: frames outside, cars inside, the order in which
// BM_CarReplayPlay hands the records back to the cars. The file comes back open and positioned at
// its end, so the caller rewinds before reading and closes it.
FILE *RecordedFile(Cars &c)
{
    FILE *file = std::tmpfile();
    for (uint32_t n = 0; n < kFrames; ++n)
        for (CAR *car : c.replayed)
            car->ReplayRecord(file, n);
    return file;
}

void BM_CarReplayPlay(benchmark::State &state)
{
    Cars &c = Rig();
    if (!Ready(state, c.ok, kMissing))
        return;
    FILE *file = RecordedFile(c);
    uint8_t header[8];
    for (auto _ : state)
    {
        std::rewind(file);
        for (uint32_t n = 0; n < kFrames; ++n)
            for (CAR *car : c.replayed)
            {
                // The 8 header bytes are consumed here because ReplayPlay is handed the file
                // positioned at the car's frame.
                if (std::fread(header, 1, 8, file) != 8)
                    break;
                car->ReplayPlay(file, n, 0, 0.0f);
            }
    }
    std::fclose(file);
}
BENCHMARK(BM_CarReplayPlay)->Unit(benchmark::kMillisecond);

void BM_FreadRecords(benchmark::State &state)
{
    Cars &c = Rig();
    if (!Ready(state, c.ok, kMissing))
        return;
    FILE *file = RecordedFile(c);
    std::vector<uint8_t> bytes(kRecord);
    for (auto _ : state)
    {
        std::rewind(file);
        for (int n = 0; n < kFrames; ++n)
            for (int i = 0; i < kCars; ++i)
            {
                if (std::fread(bytes.data(), 1, kRecord, file) != kRecord)
                    break;
                benchmark::DoNotOptimize(bytes.data());
            }
    }
    std::fclose(file);
}
BENCHMARK(BM_FreadRecords)->Unit(benchmark::kMillisecond);

void BM_AiCarUpdate(benchmark::State &state)
{
    Cars &c = Rig();
    if (!Ready(state, c.ok, kMissing))
        return;
    for (auto _ : state)
        c.driven->Update(1.0f / 30.0f);
}
BENCHMARK(BM_AiCarUpdate)->Unit(benchmark::kMicrosecond);

void BM_CopyCarPoses(benchmark::State &state)
{
    Cars &c = Rig();
    if (!Ready(state, c.ok, kMissing))
        return;
    for (auto _ : state)
        CopyBodyPoses(c.driven, 4);
}
BENCHMARK(BM_CopyCarPoses)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // The final 0 keeps a value already set in the environment. Both calls come before Rig() first
    // builds the town.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const int result = imagebench::RunWithRatios(argc, argv,
                                                 {{"BM_CarReplayRecord", "BM_FwriteRecords"},
                                                  {"BM_CarReplayPlay", "BM_FreadRecords"},
                                                  {"BM_AiCarUpdate", "BM_CopyCarPoses"}});
    // Under a filter that ran no car benchmark, this call builds the rig just to take it down. The
    // cars go before the town because they were created in its scene.
    Cars &c = Rig();
    for (CAR *car : c.replayed)
        delete car;
    c.replayed.clear();
    delete c.driven;
    c.driven = nullptr;
    ReleaseTown(c.scene);
    return result;
}
