// Box-filter resampling of a 256x256 image to 100x100 and 512x512, against
// a plain box filter over the same pixels (each destination pixel the
// coverage-weighted mean of the source pixels under it, rows then columns,
// in floats); the time ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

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

// The source pixels under destination pixel i of n over a source of m, with
// the share of each that the pixel covers.
struct Tap
{
    int first;
    std::vector<float> weights;
};

std::vector<Tap> BoxTaps(int n, int m)
{
    std::vector<Tap> taps(static_cast<size_t>(n));
    const double scale = static_cast<double>(m) / n;
    for (int i = 0; i < n; ++i)
    {
        const double from = i * scale, to = (i + 1) * scale;
        Tap &t = taps[static_cast<size_t>(i)];
        t.first = static_cast<int>(from);
        const int last = std::min(m - 1, static_cast<int>(to - 1e-9));
        for (int s = t.first; s <= last; ++s)
            t.weights.push_back(static_cast<float>((std::min(to, s + 1.0) - std::max(from, static_cast<double>(s))) / scale));
    }
    return taps;
}

void BM_PlainBoxBaseline(benchmark::State &state)
{
    Pair images(state);
    const int size = images.size;
    const VnImage *source = images.source;
    VnImage *dest = images.dest;
    const std::vector<Tap> taps = BoxTaps(size, 256);
    std::vector<float> rows(static_cast<size_t>(256) * size * 4);  // source rows, destination columns
    for (auto _ : state)
    {
        for (int y = 0; y < 256; ++y)
        {
            const VnRGBA *in = reinterpret_cast<const VnRGBA *>(source->pixels + static_cast<size_t>(y) * source->stride);
            float *out = &rows[static_cast<size_t>(y) * size * 4];
            for (int x = 0; x < size; ++x)
            {
                float acc[4] = {0, 0, 0, 0};
                const Tap &t = taps[static_cast<size_t>(x)];
                for (size_t k = 0; k < t.weights.size(); ++k)
                {
                    const VnRGBA &p = in[t.first + static_cast<int>(k)];
                    acc[0] += p.red * t.weights[k];
                    acc[1] += p.green * t.weights[k];
                    acc[2] += p.blue * t.weights[k];
                    acc[3] += p.alpha * t.weights[k];
                }
                std::copy(acc, acc + 4, out + x * 4);
            }
        }
        for (int y = 0; y < size; ++y)
        {
            VnRGBA *out = reinterpret_cast<VnRGBA *>(dest->pixels + static_cast<size_t>(y) * dest->stride);
            const Tap &t = taps[static_cast<size_t>(y)];
            for (int x = 0; x < size; ++x)
            {
                float acc[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < t.weights.size(); ++k)
                {
                    const float *p = &rows[(static_cast<size_t>(t.first) + k) * size * 4 + static_cast<size_t>(x) * 4];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += p[c] * t.weights[k];
                }
                out[x] = {static_cast<VnUInt8>(acc[0] + 0.5f), static_cast<VnUInt8>(acc[1] + 0.5f),
                          static_cast<VnUInt8>(acc[2] + 0.5f), static_cast<VnUInt8>(acc[3] + 0.5f)};
            }
        }
        benchmark::DoNotOptimize(dest->pixels);
    }
    // The same work: the engine's result over these pixels differs by at
    // most this much in any channel.
    VnImage *engine = VnImageCreate(size, size, 32);
    VnImageAllocatePixels(engine);
    VnImageResample(engine, source);
    int worst = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size * 4; ++x)
        {
            const int a = engine->pixels[static_cast<size_t>(y) * engine->stride + x];
            const int b = dest->pixels[static_cast<size_t>(y) * dest->stride + x];
            worst = std::max(worst, a > b ? a - b : b - a);
        }
    VnImageDestroy(engine);
    state.counters["max_diff_vs_engine"] = worst;
}
BENCHMARK(BM_PlainBoxBaseline)->Arg(100)->Arg(512);
} // namespace

int main(int argc, char **argv)
{
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_Resample/100", "BM_PlainBoxBaseline/100"},
                                      {"BM_Resample/512", "BM_PlainBoxBaseline/512"}});
}
