// 2D toolkit text on the recording backend (CPU only): showing 2,000 glyphs
// of a bitmap font against writing the same quads straight into
// immediate-mode 3D batches of 64, in the same run and on one thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/image_bench_ratio.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
// Times the toolkit's string drawing against hand-written quads that carry the same glyphs. One
// shared Setup starts the engine, writes a small bitmap font to a temporary folder, reads it back
// and holds the 50-character string. Both benchmarks draw that string 2000 / 50 = 40 times per
// iteration, so their times compare directly. The hand-written side looks up its glyphs and fills
// its index table before the timed loop, leaving vertex writing and batch submission inside it.
// The main function passes the two names on as a ratio pair.
constexpr int kGlyphs = 2000;
constexpr int kLine = 50;  // characters a string

// The engine started with the toolkit open on an 800 x 600 camera and one
// METRICS1 font of the 26 capitals, built in a temporary folder.
struct Setup
{
    VnCamera *camera = nullptr;
    Vt2dFont *font = nullptr;
    std::string text;
    std::string folder;

    Setup()
    {
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        VnEngineInit(nullptr, 0, 1 << 16);
        HWND window = nullptr;
        VnEngineOpen(&window);
        VnEngineStart();
        D3d9LogEnable(0);
        camera = VnCameraCreate();
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        Vt2dOpen(camera);
        Vt2dDeviceSetMetric(0, 0, 800, 600);
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array. The
        // slash added below lets file names be appended directly.
        char pattern[] = "/tmp/qvbench2dXXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/";
        VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
        VnImage *image = VnImageCreate(256, 64, 32);
        VnImageAllocatePixels(image);
        // Rows start at y * stride rather than at a multiple of the width, so padding at a row's
        // end does no harm.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x] = {255, 255, 255, 255};
        VtBMPImageWrite(image, (folder + "bench.bmp").c_str());
        VnImageDestroy(image);
        std::string met = "METRICS1\nbench.bmp\n4\n";
        // Each line gives a character code, then left, top, right and bottom, for cells 16 wide
        // and 32 high, 16 to a row. Q is g = 16, so it starts the second row: "81 0 32 12 64". The
        // box is 12 wide, which leaves 4 pixels between neighbours.
        for (int g = 0; g < 26; ++g)
            met += std::to_string('A' + g) + " " + std::to_string((g % 16) * 16) + " " + std::to_string((g / 16) * 32) +
                   " " + std::to_string((g % 16) * 16 + 12) + " " + std::to_string((g / 16) * 32 + 32) + "\n";
        FILE *f = std::fopen((folder + "bench.met").c_str(), "wb");
        std::fwrite(met.data(), 1, met.size(), f);
        std::fclose(f);
        // The path has to be set, and both files closed on disk, before the font is read by its
        // bare name.
        Vt2dFontSetPath(folder.c_str());
        font = Vt2dFontRead("bench");
        // Steps of 7 share no factor with 26, so the string runs through all the capitals before
        // repeating: A, H, O, V, C and so on.
        for (int i = 0; i < kLine; ++i)
            text += static_cast<char>('A' + (i * 7) % 26);
    }
    // Teardown mirrors the constructor: the font goes before the toolkit, the raster is detached
    // from the camera before either is destroyed, and the engine calls run in reverse. rmdir
    // removes only an empty folder, so both files are unlinked first.
    ~Setup()
    {
        Vt2dFontDestroy(font);
        Vt2dClose();
        VnRaster *fb = camera->frameBuffer;
        camera->frameBuffer = nullptr;
        VnRasterDestroy(fb);
        VnCameraDestroy(camera);
        VnEngineStop();
        VnEngineClose();
        VnEngineTerm();
        unlink((folder + "bench.bmp").c_str());
        unlink((folder + "bench.met").c_str());
        rmdir(folder.c_str());
    }
};

Setup &TheSetup()
{
    // Built on the first call and destroyed at program exit, so the engine starts only if a
    // benchmark body runs, and then once for both.
    static Setup setup;
    return setup;
}

void BM_FontShow(benchmark::State &state)
{
    Setup &s = TheSetup();
    if (!s.font)
    {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state)
        for (int line = 0; line < kGlyphs / kLine; ++line)
        {
            // A fresh anchor for each string, from y = 10 to y = 49, since the call takes its
            // address.
            VnV2d anchor = {10, 10.0f + line};
            Vt2dFontShow(s.font, s.text.c_str(), 12, &anchor, nullptr);
        }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_FontShow)->Unit(benchmark::kMicrosecond);

// The same quads, laid out by hand from the font's glyphs, into the same
// batches: the work the show does beyond writing vertices is what differs.
void BM_QuadsStraightIntoIm3D(benchmark::State &state)
{
    Setup &s = TheSetup();
    if (!s.font)
    {
        state.SkipWithError("no font");
        return;
    }
    static VnIm3DVertex buffer[256];
    static VnUInt16 indices[64 * 6];
    // Corners 0 to 3 are bottom left, top left, bottom right and top right; the two triangles
    // share the diagonal from 0 to 3. For k = 1 the indices are 4, 6, 7, 4, 7, 5, and the highest
    // of all is 255, the last vertex in the buffer.
    for (int k = 0; k < 64; ++k)
    {
        const VnUInt16 b = static_cast<VnUInt16>(4 * k);
        const VnUInt16 quad[6] = {b, VnUInt16(b + 2), VnUInt16(b + 3), b, VnUInt16(b + 3), VnUInt16(b + 1)};
        for (int j = 0; j < 6; ++j)
            indices[6 * k + j] = quad[j];
    }
    const Vt2dGlyph *glyphs[kLine];
    for (int i = 0; i < kLine; ++i)
        glyphs[i] = _vt2dFontGetGlyph(s.font, s.text[i]);
    VnMatrix *world = _vt2dCTMGetWorldMatrix();
    const VnMatrix matrix = *world;
    for (auto _ : state)
        for (int line = 0; line < kGlyphs / kLine; ++line)
        {
            VnMatrix m = matrix;
            // Set once for each string from its first glyph, as the font names a single bitmap.
            VnRenderStateSet(vnRSTEXTURERASTER, glyphs[0]->raster);
            int quads = 0;
            float pen = 0;
            for (int i = 0; i < kLine; ++i)
            {
                // Tested before the write, so a quad can't run past the 256 vertices.
                if (quads == 64)
                {
                    VnIm3DTransform(buffer, 256, &m, 5);
                    VnIm3DRenderIndexedPrimitive(3, indices, 384);
                    VnIm3DEnd();
                    quads = 0;
                }
                const Vt2dGlyph *g = glyphs[i];
                VnIm3DVertex *q = buffer + 4 * quads++;
                const float a = g->advance;
                // Quads are one unit high and as wide as the advance, with vBottom at y = 0 and
                // vTop at y = 1.
                q[0] = {{pen, 0, 1}, {0, 0, 0}, 0xFFFFFFFFu, g->uLeft, g->vBottom};
                q[1] = {{pen, 1, 1}, {0, 0, 0}, 0xFFFFFFFFu, g->uLeft, g->vTop};
                q[2] = {{pen + a, 0, 1}, {0, 0, 0}, 0xFFFFFFFFu, g->uRight, g->vBottom};
                q[3] = {{pen + a, 1, 1}, {0, 0, 0}, 0xFFFFFFFFu, g->uRight, g->vTop};
                pen += a;
            }
            // At least one quad is pending here, because a full batch is sent only when another
            // glyph follows. A string of 50 sends 200 vertices and 300 indices.
            VnIm3DTransform(buffer, static_cast<VnUInt32>(4 * quads), &m, 5);
            VnIm3DRenderIndexedPrimitive(3, indices, static_cast<VnUInt32>(6 * quads));
            VnIm3DEnd();
        }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_QuadsStraightIntoIm3D)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Pairs are matched by name, so renaming a benchmark means changing its string here too.
    return imagebench::RunWithRatios(argc, argv, {{"BM_FontShow", "BM_QuadsStraightIntoIm3D"}});
}
