// Software DXT1 and DXT5 decoding (the DDS reader's path when the device has
// no compressed formats) against libsquish's decompression of the same
// blocks, in MB of decoded RGBA per second, with the ratios printed after
// the runs. libsquish is pinned to one OpenMP thread, as the engine runs on
// one. The colours are compared only where both decoders follow the same
// rules: texels that take an end-point colour (index 0 or 1), compared as the
// stored 5:6:5 value (the engine widens by shifting, the peer by repeating
// the top bits), and end-point alphas; interpolated values are rounded
// differently by design.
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

// The end-point texels (and DXT5 end-point alphas) on which the two decoders
// agree.
void CompareEndPoints(int blockBytes)
{
    const std::vector<VnUInt8> blocks = MakeBlocks(blockBytes);
    std::vector<VnRGBA> engine(static_cast<size_t>(kSide) * kSide);
    std::vector<squish::u8> peer(static_cast<size_t>(kSide) * kSide * 4);
    if (blockBytes == 8)
        _vnD3D9DecompressDXT1(kSide, kSide, engine.data(), blocks.data());
    else
        _vnD3D9DecompressDXT5(kSide, kSide, engine.data(), blocks.data());
    squish::DecompressImage(peer.data(), kSide, kSide, blocks.data(), blockBytes == 8 ? squish::kDxt1 : squish::kDxt5);
    long compared = 0, equal = 0;
    const int perRow = kSide / 4;
    for (int by = 0; by < perRow; ++by)
        for (int bx = 0; bx < perRow; ++bx)
        {
            const VnUInt8 *b = &blocks[static_cast<size_t>(by * perRow + bx) * static_cast<size_t>(blockBytes)];
            const VnUInt8 *colour = blockBytes == 8 ? b : b + 8;
            const VnUInt32 indices = colour[4] | colour[5] << 8 | colour[6] << 16 | static_cast<VnUInt32>(colour[7]) << 24;
            const VnUInt64 alphaBits = blockBytes == 8 ? 0 : (static_cast<VnUInt64>(b[2]) | static_cast<VnUInt64>(b[3]) << 8 |
                                                               static_cast<VnUInt64>(b[4]) << 16 | static_cast<VnUInt64>(b[5]) << 24 |
                                                               static_cast<VnUInt64>(b[6]) << 32 | static_cast<VnUInt64>(b[7]) << 40);
            for (int t = 0; t < 16; ++t)
            {
                const size_t at = static_cast<size_t>(by * 4 + t / 4) * kSide + static_cast<size_t>(bx * 4 + t % 4);
                const VnRGBA &e = engine[at];
                const squish::u8 *q = &peer[at * 4];
                if (((indices >> (2 * t)) & 3) < 2)
                {
                    ++compared;
                    equal += (e.red >> 3) == (q[0] >> 3) && (e.green >> 2) == (q[1] >> 2) && (e.blue >> 3) == (q[2] >> 3);
                }
                if (blockBytes == 16 && ((alphaBits >> (3 * t)) & 7) < 2)
                {
                    ++compared;
                    equal += e.alpha == q[3];
                }
            }
        }
    std::printf("DXT%d end-point texels equal in both decoders: %ld of %ld\n", blockBytes == 8 ? 1 : 5, equal,
                compared);
}

} // namespace

int main(int argc, char **argv)
{
    imagebench::PinOpenMpToOneThread(argv);
    CompareEndPoints(8);
    CompareEndPoints(16);
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_EngineDXT1", "BM_SquishDXT1"}, {"BM_EngineDXT5", "BM_SquishDXT5"}});
}
