// Reading a 256x256 RGBA PNG through the toolkit (engine streams and
// allocator) against plain libpng on a FILE; the time ratio is printed
// after the runs.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/image_bench_engine.h"
#include "bench/image_bench_ratio.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
// Writes one generated picture to a temporary PNG on first use, then times two ways of decoding
// that same file. Both benchmarks fetch the path before their loops, so making the file is never
// timed, whichever runs first. The toolkit side builds and destroys an image each pass, while the
// baseline decodes into one buffer it keeps.
const std::string &File()
{
    static std::string path;
    if (path.empty())
    {
        char pattern[] = "/tmp/qv-bench-png-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        path = pattern;
        imagebench::StartEngine();
        VnImage *image = imagebench::Photo(256);
        VtPNGImageWrite(image, path.c_str());
        VnImageDestroy(image);
        // Registered after path was constructed, so it runs before path is destroyed and the name
        // is still readable.
        std::atexit([] { std::remove(File().c_str()); });
    }
    return path;
}

void BM_ToolkitRead(benchmark::State &state)
{
    const std::string &path = File();
    for (auto _ : state)
    {
        VnImage *image = VtPNGImageRead(path.c_str());
        benchmark::DoNotOptimize(image);
        VnImageDestroy(image);
    }
}
BENCHMARK(BM_ToolkitRead)->Unit(benchmark::kMicrosecond);

void BM_PlainLibpngBaseline(benchmark::State &state)
{
    const std::string &path = File();
    std::vector<png_byte> pixels(256 * 256 * 4);
    std::vector<png_bytep> rows(256);
    // Row y starts at byte y * 1024, which fits 8-bit RGBA rows; no transforms are requested
    // below, so the file's own format decides the row size.
    for (int y = 0; y < 256; ++y)
        rows[y] = pixels.data() + y * 256 * 4;
    for (auto _ : state)
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back here with a nonzero value, which skips the
        // decode and goes on to the cleanup.
        if (!setjmp(png_jmpbuf(png)))
        {
            png_init_io(png, f);
            png_read_info(png, info);
            png_read_update_info(png, info);
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PlainLibpngBaseline)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Results are looked up by these exact names; a pair with a name that did not run prints no
    // ratio.
    return imagebench::RunWithRatios(argc, argv, {{"BM_ToolkitRead", "BM_PlainLibpngBaseline"}});
}
