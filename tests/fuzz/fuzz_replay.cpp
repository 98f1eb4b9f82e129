// Runs a target without libFuzzer, in any build: over its seeds (each of
// which its reader must accept) and over input files or folders of them
// (the regression inputs kept beside the target), with the same checks.
//   fuzzreplay_<name> [--seeds] [FILE|DIR]...
//   fuzzreplay_<name> --write-seeds DIR
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace
{
int RunSeeds()
{
    qvfuzz::Seeds seeds;
    qvfuzz::kTarget.seeds(seeds);
    int refused = 0;
    for (const qvfuzz::Seed &seed : seeds)
        if (!qvfuzz::RunOne(seed.bytes.data(), seed.bytes.size()))
        {
            std::fprintf(stderr, "fuzz %s: seed %s was refused by its reader\n", qvfuzz::kTarget.name,
                         seed.name.c_str());
            ++refused;
        }
    std::printf("fuzz %s: %zu seeds run\n", qvfuzz::kTarget.name, seeds.size());
    return seeds.empty() || refused ? 1 : 0;
}

void RunFile(const std::filesystem::path &path, int *count)
{
    const qvfuzz::Bytes bytes = qvfuzz::ReadFile(path.string());
    qvfuzz::RunOne(bytes.data(), bytes.size());
    ++*count;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0)
        return qvfuzz::WriteSeeds(argv[2]);
    // Plain targets run in their work folder: names given are taken from here.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code error;
        args.push_back(std::strcmp(argv[i], "--seeds") == 0 ? argv[i]
                                                             : std::filesystem::absolute(argv[i], error).string());
    }
    qvfuzz::Prepare();
    int failed = 0;
    int files = 0;
    for (const std::string &arg : args)
    {
        if (arg == "--seeds")
        {
            failed |= RunSeeds();
            continue;
        }
        const std::filesystem::path path(arg);
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
        {
            std::vector<std::filesystem::path> inputs;
            for (const auto &entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            std::sort(inputs.begin(), inputs.end());
            for (const auto &input : inputs)
                RunFile(input, &files);
        }
        else if (std::filesystem::is_regular_file(path, error))
            RunFile(path, &files);
    }
    if (files)
        std::printf("fuzz %s: %d inputs run\n", qvfuzz::kTarget.name, files);
    return failed;
}
