// The sample-data generator's run over the whole tree against writing the
// same number of bytes, in as many files, with fwrite: how far the painting,
// synthesis, encoding and chunk building put it above the bare cost of its
// output.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "tools/qvdata/qvdata.h"

namespace
{
std::string Scratch(const char *name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()))).string();
}

// Bytes and files of one run, measured once.
struct Size
{
    uint64_t bytes = 0;
    int32_t files = 0;
};

const Size &TreeSize()
{
    static const Size size = [] {
        qvdata::Tree tree;
        tree.root = Scratch("qvdata_bench_size");
        Size s;
        if (qvdata::GenerateTree(tree))
            s = {tree.bytes, tree.files};
        std::filesystem::remove_all(tree.root);
        return s;
    }();
    return size;
}

void BM_GenerateTree(benchmark::State &state)
{
    const std::string root = Scratch("qvdata_bench_tree");
    for (auto _ : state)
    {
        qvdata::Tree tree;
        tree.root = root;
        if (!qvdata::GenerateTree(tree))
            state.SkipWithError(tree.error.c_str());
        benchmark::ClobberMemory();
    }
    std::filesystem::remove_all(root);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TreeSize().bytes));
}
BENCHMARK(BM_GenerateTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FwriteSameBytes(benchmark::State &state)
{
    const Size size = TreeSize();
    const std::string root = Scratch("qvdata_bench_fwrite");
    std::filesystem::create_directories(root);
    const int32_t files = size.files > 0 ? size.files : 1;
    const std::vector<uint8_t> chunk(size_t(size.bytes / uint64_t(files)) + 1, 0x5A);
    for (auto _ : state)
        for (int32_t i = 0; i < files; ++i)
        {
            const std::string path = root + "/f" + std::to_string(i);
            std::FILE *f = std::fopen(path.c_str(), "wb");
            if (!f)
            {
                state.SkipWithError("cannot write");
                break;
            }
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            std::fclose(f);
        }
    std::filesystem::remove_all(root);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size.bytes));
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    // Generator time / fwrite time: how many times the bare output the
    // generator takes.
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_GenerateTree/real_time", "BM_FwriteSameBytes/real_time"}});
    std::printf("tree: %d files, %llu bytes\n", TreeSize().files, static_cast<unsigned long long>(TreeSize().bytes));
    return result;
}
