// Loading the generated sample level's files through the engine's readers
// against fread of the same bytes into memory, in the same run: the world
// (world.bsp: sectors, plane tree, collision trees), the level's texture
// dictionary (World.txd) and every model clump of the tree (the level's
// props, the sky box, the tractor unit, the trailer and the skinned driver).
//
// The engine runs as the game starts it (the manager in the tree's System
// folder, every plug-in attached) on the recording backend, so the readers'
// own work is measured, not the GL driver's texture uploads. The files sit
// in the page cache on both sides; one thread on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/LevelFiles.h"
#include "platform/d3d9/d3d9log.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

namespace
{
enum Kind : int
{
    kWorld,
    kDictionary,
    kClumps
};

struct Files
{
    std::vector<std::string> paths[3];
    uint64_t bytes[3] = {};
    size_t largest = 0;
};

const Files &TheFiles()
{
    static const Files files = []
    {
        Files f;
        const benchinstall::Sample &sample = benchinstall::TheSample();
        if (!sample.ok)
            return f;
        const std::string level = sample.Path(std::string("Data/Levels/") + qvdata::kLevelName);
        f.paths[kWorld].push_back(level + "/world.bsp");
        f.paths[kDictionary].push_back(level + "/World.txd");
        for (const auto &e : std::filesystem::recursive_directory_iterator(sample.Path("Data")))
            if (e.is_regular_file() && e.path().extension() == ".dff")
                f.paths[kClumps].push_back(e.path().string());
        for (int k = 0; k < 3; ++k)
            for (const std::string &p : f.paths[k])
            {
                const size_t size = size_t(std::filesystem::file_size(p));
                f.bytes[k] += size;
                f.largest = std::max(f.largest, size);
            }
        return f;
    }();
    return files;
}

// The engine as the game starts it, on the recording backend, without a mode.
bool EngineReady()
{
    static const bool ready = []
    {
        if (!benchinstall::StartManager(false, nullptr))
            return false;
        D3d9LogEnable(0);
        return true;
    }();
    return ready;
}

VnTexDictionary *ReadDictionary(const char *path)
{
    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path);
    if (!s)
        return nullptr;
    VnTexDictionary *dictionary = VnStreamFindChunk(s, vnCHUNKTEXDICTIONARY, nullptr, nullptr)
                                      ? VnTexDictionaryStreamRead(s)
                                      : nullptr;
    VnStreamClose(s, nullptr);
    return dictionary;
}

// Reads every file of a kind through its reader; false when one fails.
// The objects are destroyed outside the timing.
bool ReadKind(benchmark::State &state, Kind kind, const std::vector<std::string> &paths)
{
    std::vector<void *> made;
    bool ok = true;
    for (const std::string &p : paths)
    {
        void *object = nullptr;
        if (kind == kWorld)
        {
            WorldFileResult result;
            object = LoadWorldFile(p.c_str(), &result);
        }
        else if (kind == kDictionary)
            object = ReadDictionary(p.c_str());
        else
            object = LoadClumpFile(p.c_str());
        ok = ok && object;
        made.push_back(object);
    }
    state.PauseTiming();
    for (void *object : made)
        if (object && kind == kWorld)
            VpWorldDestroy(static_cast<VpWorld *>(object));
        else if (object && kind == kDictionary)
            VnTexDictionaryDestroy(static_cast<VnTexDictionary *>(object));
        else if (object)
            VpClumpDestroy(static_cast<VpClump *>(object));
    state.ResumeTiming();
    return ok;
}

void BM_EngineRead(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    const Files &files = TheFiles();
    if (!EngineReady() || files.paths[kind].empty())
    {
        state.SkipWithError("the sample tree or the engine is missing");
        return;
    }
    for (auto _ : state)
        if (!ReadKind(state, kind, files.paths[kind]))
        {
            state.SkipWithError("a file did not load");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.bytes[kind]));
}
BENCHMARK(BM_EngineRead)
    ->Arg(kWorld)
    ->Arg(kDictionary)
    ->Arg(kClumps)
    ->Unit(benchmark::kMillisecond);

// Baseline: the same files' bytes read into one buffer.
void BM_FreadSameBytes(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    const Files &files = TheFiles();
    std::vector<char> buffer(files.largest + 1);
    for (auto _ : state)
        for (const std::string &p : files.paths[kind])
        {
            std::FILE *f = std::fopen(p.c_str(), "rb");
            if (!f)
            {
                state.SkipWithError("a file did not open");
                return;
            }
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.bytes[kind]));
}
BENCHMARK(BM_FreadSameBytes)
    ->Arg(kWorld)
    ->Arg(kDictionary)
    ->Arg(kClumps)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // fread time / reader time: below 1, how many times the bare read the reader takes.
    const int result = imagebench::RunWithRatios(argc, argv,
                                                 {{"BM_EngineRead/0", "BM_FreadSameBytes/0"},
                                                  {"BM_EngineRead/1", "BM_FreadSameBytes/1"},
                                                  {"BM_EngineRead/2", "BM_FreadSameBytes/2"}});
    const Files &files = TheFiles();
    std::printf("world.bsp %llu bytes, World.txd %llu bytes, %zu clumps %llu bytes (0 world, 1 "
                "dictionary, 2 clumps)\n",
                static_cast<unsigned long long>(files.bytes[kWorld]),
                static_cast<unsigned long long>(files.bytes[kDictionary]),
                files.paths[kClumps].size(), static_cast<unsigned long long>(files.bytes[kClumps]));
    delete g_manager;
    g_manager = nullptr;
    return result;
}
