// Software DXT1 and DXT5 decoding (the DDS reader's path when the device has
// no compressed formats) against libsquish's decompression of the same
// blocks, in MB of decoded RGBA per second, with the ratios printed after
// the runs.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <vector>

#include "bench/image_bench_ratio.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"

namespace
{
constexpr int kSide = 512;

// Blocks with varied end points and indices, both colour modes included.
std::vector<VnUInt8> MakeBlocks(int blockBytes)
{
    const size_t count = static_cast<size_t>(kSide / 4) * (kSide / 4);
    std::vector<VnUInt8> blocks(count * static_cast<size_t>(blockBytes));
    VnUInt32 seed = 0x12345678;
    for (VnUInt8 &b : blocks)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<VnUInt8>(seed >> 24);
    }
    return blocks;
}

void SetDecodedBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide * 4);
}

void BM_EngineDXT1(benchmark::State &state)
{
    const std::vector<VnUInt8> blocks = MakeBlocks(8);
    std::vector<VnRGBA> out(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(_vnD3D9DecompressDXT1(kSide, kSide, out.data(), blocks.data()));
        benchmark::ClobberMemory();
    }
    SetDecodedBytes(state);
}
BENCHMARK(BM_EngineDXT1);

void BM_SquishDXT1(benchmark::State &state)
{
    const std::vector<VnUInt8> blocks = MakeBlocks(8);
    std::vector<squish::u8> out(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(out.data(), kSide, kSide, blocks.data(), squish::kDxt1);
        benchmark::ClobberMemory();
    }
    SetDecodedBytes(state);
}
BENCHMARK(BM_SquishDXT1);

void BM_EngineDXT5(benchmark::State &state)
{
    const std::vector<VnUInt8> blocks = MakeBlocks(16);
    std::vector<VnRGBA> out(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state)
    {
        _vnD3D9DecompressDXT5(kSide, kSide, out.data(), blocks.data());
        benchmark::ClobberMemory();
    }
    SetDecodedBytes(state);
}
BENCHMARK(BM_EngineDXT5);

void BM_SquishDXT5(benchmark::State &state)
{
    const std::vector<VnUInt8> blocks = MakeBlocks(16);
    std::vector<squish::u8> out(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(out.data(), kSide, kSide, blocks.data(), squish::kDxt5);
        benchmark::ClobberMemory();
    }
    SetDecodedBytes(state);
}
BENCHMARK(BM_SquishDXT5);

} // namespace

int main(int argc, char **argv)
{
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_EngineDXT1", "BM_SquishDXT1"}, {"BM_EngineDXT5", "BM_SquishDXT5"}});
}
