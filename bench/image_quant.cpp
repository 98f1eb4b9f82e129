// Quantising a 256x256 photograph-like image to 256 colours: the engine's
// quantiser against libimagequant, time and PSNR side by side; the time
// ratio and both PSNRs are printed after the runs. libimagequant is pinned
// to one OpenMP thread, as the engine runs on one.
#include <benchmark/benchmark.h>
#include <libimagequant.h>

#include <cmath>
#include <vector>

#include "bench/image_bench_engine.h"
#include "bench/image_bench_ratio.h"
#include "vnsdk/driver/common/palquant.h"

namespace
{
// Reduces the same picture to at most 256 colours with two quantisers and scores each result by
// its distance from the source. Each benchmark leaves the indices and palette of its last pass in
// buffers outside the loop, so the scoring is not timed. The score compares red, green and blue
// but not alpha, and expects one index byte per pixel with no padding between rows.
double Psnr(const VnImage *image, const std::vector<VnUInt8> &indices, const VnRGBA *palette)
{
    double sum = 0;
    const size_t n = static_cast<size_t>(image->width) * image->height;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
        {
            const VnRGBA &p = reinterpret_cast<const VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride)[x];
            const VnRGBA &q = palette[indices[static_cast<size_t>(y) * image->width + x]];
            const double d[3] = {double(p.red) - q.red, double(p.green) - q.green, double(p.blue) - q.blue};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    const double mse = sum / (3.0 * n);
    // A mean squared error of 65.025 gives 30 dB; an exact match would divide by zero, so it gets
    // a fixed 99.
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void BM_EngineQuantiser(benchmark::State &state)
{
    imagebench::StartEngine();
    VnPalQuantSetColorBits(7);
    VnImage *image = imagebench::Photo(256);
    std::vector<VnUInt8> indices(256 * 256);
    VnRGBA palette[256];
    static VnPalQuantizer quant;
    for (auto _ : state)
    {
        _vnPalQuantInit(&quant);
        _vnPalQuantAddImage(&quant, image, 1.0f);
        // The match below receives the quantiser, not this array; the array is kept for Psnr.
        _vnPalQuantResolvePalette(palette, 256, &quant);
        _vnPalQuantMatchImage(indices.data(), 256, 8, 0, &quant, image);
        _vnPalQuantTerm(&quant);
    }
    state.counters["PSNR"] = Psnr(image, indices, palette);
    VnImageDestroy(image);
}
BENCHMARK(BM_EngineQuantiser)->Unit(benchmark::kMillisecond);

void BM_LibImageQuantBaseline(benchmark::State &state)
{
    imagebench::StartEngine();
    VnImage *image = imagebench::Photo(256);
    std::vector<VnUInt8> indices(256 * 256);
    VnRGBA palette[256] = {};
    for (auto _ : state)
    {
        liq_attr *attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        liq_set_speed(attr, 10);
        // No stride is passed, so the rows must lie 1024 bytes apart without padding. The library
        // reads these pixels in place, so the image has to outlive li.
        liq_image *li = liq_image_create_rgba(attr, image->pixels, 256, 256, 0);
        liq_result *result = nullptr;
        if (liq_image_quantize(li, attr, &result) == LIQ_OK)
        {
            // Set before remapping, as it affects how the indices are written; 0 turns dithering
            // off.
            liq_set_dithering_level(result, 0);
            liq_write_remapped_image(result, li, indices.data(), indices.size());
            // Fetched after remapping, which may still adjust the colours, and copied out because
            // the palette belongs to result and goes with it.
            const liq_palette *p = liq_get_palette(result);
            for (unsigned i = 0; i < p->count; ++i)
                palette[i] = {p->entries[i].r, p->entries[i].g, p->entries[i].b, p->entries[i].a};
            liq_result_destroy(result);
        }
        liq_image_destroy(li);
        liq_attr_destroy(attr);
    }
    state.counters["PSNR"] = Psnr(image, indices, palette);
    VnImageDestroy(image);
}
BENCHMARK(BM_LibImageQuantBaseline)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Runs first because it may replace the process, which then enters main again with the
    // variable set.
    imagebench::PinOpenMpToOneThread(argv);
    return imagebench::RunWithRatios(argc, argv, {{"BM_EngineQuantiser", "BM_LibImageQuantBaseline"}}, {"PSNR"});
}
