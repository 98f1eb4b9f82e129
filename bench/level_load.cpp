// Loading the generated sample level's files through the engine's readers
// against fread of the same bytes into memory, in the same run: the world
// (world.bsp: sectors, plane tree, collision trees), the level's texture
// dictionary (World.txd) and every model clump of the tree (the level's
// props, the sky box, the tractor unit, the trailer and the skinned driver),
// each group alone (args 0, 1, 2) and the three together (arg 3); the
// largest model alone, read over and over; and every generated level on its
// own (BM_EngineReadLevel/<name>): its dictionary, its world and every model
// clump of its folder (its placements and objects), as a mode's level load
// reads them.
//
// As the scene loads a level, the world and the models are read with the
// level's dictionary current, so that their materials find their textures
// there (alone: the dictionary read once, outside the timing; together: read
// first and made current, as the scene does).
//
// The engine runs as the game starts it (the manager in the tree's System
// folder, every plug-in attached) on the recording backend, so the readers'
// own work is measured, not the GL driver's texture uploads. The files sit
// in the page cache on both sides; one thread on both sides. Without
// arguments each benchmark runs five times, the sides interleaved at random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/LevelFiles.h"
#include "tools/stream_file.h"
#include "platform/d3d9/d3d9log.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

namespace
{
enum Kind : int
{
    kWorld,
    kDictionary,
    kClumps,
    kAll // the three groups above together: the level's load
};

struct File
{
    Kind kind;
    std::string path;
};

// A level's own files in the scene's order: the dictionary, the world, then
// the clumps below its folder.
struct Level
{
    std::string name;
    std::vector<File> files;
    uint64_t bytes = 0;
};

struct Files
{
    std::vector<File> group[4];
    uint64_t bytes[4] = {};
    size_t largest = 0;
    std::vector<Level> levels;
};

// The clumps below `folder`, sorted so that every run reads them in one order.
std::vector<File> ClumpsBelow(const std::string &folder)
{
    std::vector<File> clumps;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".dff")
            clumps.push_back({kClumps, e.path().string()});
    std::sort(clumps.begin(), clumps.end(), [](const File &a, const File &b) { return a.path < b.path; });
    return clumps;
}

const Files &TheFiles()
{
    static const Files files = []
    {
        Files f;
        const benchinstall::Sample &sample = benchinstall::TheSample();
        if (!sample.ok)
            return f;
        const std::string level = sample.Path(std::string("Data/Levels/") + qvdata::kLevelName);
        f.group[kWorld].push_back({kWorld, level + "/world.bsp"});
        f.group[kDictionary].push_back({kDictionary, level + "/World.txd"});
        f.group[kClumps] = ClumpsBelow(sample.Path("Data"));
        // The scene's order: the dictionary, then the world, then the models.
        for (int k : {kDictionary, kWorld, kClumps})
            for (const File &file : f.group[k])
            {
                const size_t size = size_t(std::filesystem::file_size(file.path));
                f.bytes[k] += size;
                f.bytes[kAll] += size;
                f.largest = std::max(f.largest, size);
                f.group[kAll].push_back(file);
            }
        for (const auto &e : std::filesystem::directory_iterator(sample.Path("Data/Levels")))
        {
            const std::string folder = e.path().string();
            if (!std::filesystem::exists(folder + "/world.bsp") || !std::filesystem::exists(folder + "/World.txd"))
                continue;
            Level l{e.path().filename().string(), {{kDictionary, folder + "/World.txd"}, {kWorld, folder + "/world.bsp"}}};
            const std::vector<File> clumps = ClumpsBelow(folder);
            l.files.insert(l.files.end(), clumps.begin(), clumps.end());
            for (const File &file : l.files)
            {
                const size_t size = size_t(std::filesystem::file_size(file.path));
                l.bytes += size;
                f.largest = std::max(f.largest, size);
            }
            f.levels.push_back(std::move(l));
        }
        std::sort(f.levels.begin(), f.levels.end(), [](const Level &a, const Level &b) { return a.name < b.name; });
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

VnTexDictionary *ReadDictionary(const std::string &path)
{
    return QvReadStreamFile<VnTexDictionary>(path, vnCHUNKTEXDICTIONARY, VnTexDictionaryStreamRead);
}

// Reads every file of a group through its reader, a dictionary made current
// for what follows; false when one fails. The objects are destroyed outside
// the timing, the current dictionary put back.
bool ReadGroup(benchmark::State &state, const std::vector<File> &files)
{
    VnTexDictionary *current = VnTexDictionaryGetCurrent();
    std::vector<void *> made;
    bool ok = true;
    for (const File &f : files)
    {
        void *object = nullptr;
        if (f.kind == kWorld)
        {
            WorldFileResult result;
            object = LoadWorldFile(f.path.c_str(), &result);
        }
        else if (f.kind == kDictionary)
        {
            object = ReadDictionary(f.path);
            if (object)
                VnTexDictionarySetCurrent(static_cast<VnTexDictionary *>(object));
        }
        else
            object = LoadClumpFile(f.path.c_str());
        ok = ok && object;
        made.push_back(object);
    }
    state.PauseTiming();
    VnTexDictionarySetCurrent(current);
    for (size_t i = 0; i < made.size(); ++i)
        if (made[i] && files[i].kind == kWorld)
            VpWorldDestroy(static_cast<VpWorld *>(made[i]));
        else if (made[i] && files[i].kind == kDictionary)
            VnTexDictionaryDestroy(static_cast<VnTexDictionary *>(made[i]));
        else if (made[i])
            VpClumpDestroy(static_cast<VpClump *>(made[i]));
    state.ResumeTiming();
    return ok;
}

// Every file of `group` through its reader, over and over, with the
// dictionary `levelTextures` current (read once, outside the timing) when
// given; the group's own dictionary comes first otherwise.
void EngineReadEach(benchmark::State &state, const std::vector<File> &group, uint64_t bytes, const File *levelTextures)
{
    if (!EngineReady() || group.empty())
    {
        state.SkipWithError("the sample tree or the engine is missing");
        return;
    }
    VnTexDictionary *textures = levelTextures ? ReadDictionary(levelTextures->path) : nullptr;
    if (levelTextures && !textures)
    {
        state.SkipWithError("the level's dictionary did not load");
        return;
    }
    if (textures)
        VnTexDictionarySetCurrent(textures);
    for (auto _ : state)
        if (!ReadGroup(state, group))
        {
            state.SkipWithError("a file did not load");
            break;
        }
    if (textures)
    {
        VnTexDictionarySetCurrent(nullptr);
        VnTexDictionaryDestroy(textures);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_EngineRead(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    const Files &files = TheFiles();
    const bool alone = kind == kWorld || kind == kClumps;
    if (alone && files.group[kDictionary].empty())
    {
        state.SkipWithError("the level's dictionary is missing");
        return;
    }
    EngineReadEach(state, files.group[kind], files.bytes[kind], alone ? &files.group[kDictionary].front() : nullptr);
}
BENCHMARK(BM_EngineRead)
    ->Arg(kWorld)
    ->Arg(kDictionary)
    ->Arg(kClumps)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond);

// Baseline: the files' bytes read into one buffer.
void FreadEach(benchmark::State &state, const std::vector<File> &group, uint64_t bytes)
{
    std::vector<char> buffer(TheFiles().largest + 1);
    for (auto _ : state)
        for (const File &file : group)
        {
            std::FILE *f = std::fopen(file.path.c_str(), "rb");
            if (!f)
            {
                state.SkipWithError("a file did not open");
                return;
            }
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_FreadSameBytes(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    FreadEach(state, TheFiles().group[kind], TheFiles().bytes[kind]);
}
BENCHMARK(BM_FreadSameBytes)
    ->Arg(kWorld)
    ->Arg(kDictionary)
    ->Arg(kClumps)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond);
// The largest model alone, read over and over (its file in the page cache
// and its bytes in the processor's caches): what one model costs beyond the
// bare read when nothing else competes for the caches.
const File *LargestClump()
{
    const Files &files = TheFiles();
    const File *largest = nullptr;
    uintmax_t size = 0;
    for (const File &f : files.group[kClumps])
        if (std::filesystem::file_size(f.path) > size)
        {
            size = std::filesystem::file_size(f.path);
            largest = &f;
        }
    return largest;
}

void BM_EngineReadLargestModel(benchmark::State &state)
{
    const File *file = LargestClump();
    const Files &files = TheFiles();
    VnTexDictionary *levelTextures = EngineReady() && file && !files.group[kDictionary].empty()
                                         ? ReadDictionary(files.group[kDictionary].front().path)
                                         : nullptr;
    if (!levelTextures)
    {
        state.SkipWithError("the sample tree or the engine is missing");
        return;
    }
    VnTexDictionarySetCurrent(levelTextures);
    const std::vector<File> one = {*file};
    for (auto _ : state)
        if (!ReadGroup(state, one))
        {
            state.SkipWithError("the model did not load");
            break;
        }
    VnTexDictionarySetCurrent(nullptr);
    VnTexDictionaryDestroy(levelTextures);
    state.SetLabel(std::filesystem::path(file->path).filename().string());
}
BENCHMARK(BM_EngineReadLargestModel)->Unit(benchmark::kMicrosecond);

void BM_FreadLargestModel(benchmark::State &state)
{
    const File *file = LargestClump();
    if (!file)
    {
        state.SkipWithError("the sample tree is missing");
        return;
    }
    std::vector<char> buffer(TheFiles().largest + 1);
    for (auto _ : state)
    {
        std::FILE *f = std::fopen(file->path.c_str(), "rb");
        if (!f)
        {
            state.SkipWithError("the model did not open");
            return;
        }
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_FreadLargestModel)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Reader time / fread time: how many times the bare read the reader takes.
    std::vector<imagebench::RatioPair> pairs = {{"BM_EngineRead/0", "BM_FreadSameBytes/0"},
                                                {"BM_EngineRead/1", "BM_FreadSameBytes/1"},
                                                {"BM_EngineRead/2", "BM_FreadSameBytes/2"},
                                                {"BM_EngineRead/3", "BM_FreadSameBytes/3"},
                                                {"BM_EngineReadLargestModel", "BM_FreadLargestModel"}};
    // Each level's load (the generator runs here, before any engine starts).
    for (const Level &l : TheFiles().levels)
    {
        const std::string engine = "BM_EngineReadLevel/" + l.name, baseline = "BM_FreadLevel/" + l.name;
        benchmark::RegisterBenchmark(engine.c_str(), [&l](benchmark::State &state)
                                     { EngineReadEach(state, l.files, l.bytes, nullptr); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(baseline.c_str(), [&l](benchmark::State &state)
                                     { FreadEach(state, l.files, l.bytes); })
            ->Unit(benchmark::kMillisecond);
        pairs.push_back({engine, baseline});
    }
    const int result = imagebench::RunRepeatedWithRatios(argc, argv, pairs);
    const Files &files = TheFiles();
    for (const Level &l : files.levels)
        std::printf("%s: World.txd, world.bsp and %zu clumps, %llu bytes\n", l.name.c_str(), l.files.size() - 2,
                    static_cast<unsigned long long>(l.bytes));
    std::printf("0 world.bsp %llu bytes, 1 World.txd %llu bytes, 2 %zu clumps %llu bytes, 3 all "
                "%llu bytes\n",
                static_cast<unsigned long long>(files.bytes[kWorld]),
                static_cast<unsigned long long>(files.bytes[kDictionary]),
                files.group[kClumps].size(), static_cast<unsigned long long>(files.bytes[kClumps]),
                static_cast<unsigned long long>(files.bytes[kAll]));
    delete g_manager;
    g_manager = nullptr;
    return result;
}
