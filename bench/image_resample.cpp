// Box-filter resampling of a 256x256 image to 100x100 and 512x512, against
// a plain nearest-neighbour loop over the same pixels; the speed ratios are
// printed after the runs.
#include <benchmark/benchmark.h>

#include "bench/image_bench_engine.h"
#include "bench/image_bench_ratio.h"

namespace
{
// The 256x256 source and a destination of the benchmark's size.
struct Pair
{
    VnImage *source;
    VnImage *dest;
    int size;

    explicit Pair(const benchmark::State &state) : size(static_cast<int>(state.range(0)))
    {
        imagebench::StartEngine();
        source = imagebench::Photo(256);
        dest = VnImageCreate(size, size, 32);
        VnImageAllocatePixels(dest);
    }
    ~Pair()
    {
        VnImageDestroy(dest);
        VnImageDestroy(source);
    }
};

void BM_Resample(benchmark::State &state)
{
    Pair images(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(VnImageResample(images.dest, images.source));
}
BENCHMARK(BM_Resample)->Arg(100)->Arg(512);

void BM_PlainLoopBaseline(benchmark::State &state)
{
    Pair images(state);
    const int size = images.size;
    const VnImage *source = images.source;
    VnImage *dest = images.dest;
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
}
BENCHMARK(BM_PlainLoopBaseline)->Arg(100)->Arg(512);
} // namespace

int main(int argc, char **argv)
{
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_Resample/100", "BM_PlainLoopBaseline/100"},
                                      {"BM_Resample/512", "BM_PlainLoopBaseline/512"}});
}
