// Box-filter resampling of a 256x256 image to 100x100 and 512x512, against
// a plain nearest-neighbour loop over the same pixels.
#include <benchmark/benchmark.h>

#include "bench/image_bench_engine.h"

namespace
{
void BM_Resample(benchmark::State &state)
{
    imagebench::StartEngine();
    const int size = static_cast<int>(state.range(0));
    VnImage *source = imagebench::Photo(256);
    VnImage *dest = VnImageCreate(size, size, 32);
    VnImageAllocatePixels(dest);
    for (auto _ : state)
        benchmark::DoNotOptimize(VnImageResample(dest, source));
    VnImageDestroy(dest);
    VnImageDestroy(source);
}
BENCHMARK(BM_Resample)->Arg(100)->Arg(512);

void BM_PlainLoopBaseline(benchmark::State &state)
{
    imagebench::StartEngine();
    const int size = static_cast<int>(state.range(0));
    VnImage *source = imagebench::Photo(256);
    VnImage *dest = VnImageCreate(size, size, 32);
    VnImageAllocatePixels(dest);
    for (auto _ : state)
    {
        for (int y = 0; y < size; ++y)
        {
            const VnRGBA *in = reinterpret_cast<const VnRGBA *>(source->pixels + static_cast<size_t>(y * 256 / size) * source->stride);
            VnRGBA *out = reinterpret_cast<VnRGBA *>(dest->pixels + static_cast<size_t>(y) * dest->stride);
            for (int x = 0; x < size; ++x)
                out[x] = in[x * 256 / size];
        }
        benchmark::DoNotOptimize(dest->pixels);
    }
    VnImageDestroy(dest);
    VnImageDestroy(source);
}
BENCHMARK(BM_PlainLoopBaseline)->Arg(100)->Arg(512);
} // namespace

BENCHMARK_MAIN();
