// 2D toolkit fonts (.met metric files of the three kinds: listed glyph
// boxes, boxes found in the image, outlines), read by name from the font
// folder as the game reads them (the input is written there, beside the
// pictures its seeds name). A font read is measured, shown with 8- and
// 16-bit strings, and destroyed.
#include <cstring>
#include <string>

#include "tests/fuzz/toolkit_seeds.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
// A 32-bit picture of the font folder, white but for black separator
// pixels where `black` says.
template <typename Black> void WritePicture(const char *name, VnInt32 width, VnInt32 height, Black black)
{
    VnImage *image = VnImageCreate(width, height, 32);
    if (!image || !VnImageAllocatePixels(image))
        qvfuzz::Fail("a font picture could not be made");
    for (VnInt32 y = 0; y < height; ++y)
    {
        VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnInt32 x = 0; x < width; ++x)
            row[x] = black(x, y) ? VnRGBA{0, 0, 0, 255} : VnRGBA{255, 255, 255, 255};
    }
    const std::string path = qvfuzz::WorkPath(name);
    const bool written = VtBMPImageWrite(image, path.c_str()) != nullptr;
    VnImageDestroy(image);
    if (!written)
        qvfuzz::Fail("a font picture could not be written");
}

void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    WritePicture("f1.bmp", 64, 64, [](int, int) { return false; });
    WritePicture("mf1.bmp", 64, 64, [](int x, int) { return x % 2 == 0; });
    // Rows of cells 16 high, divided by black pixels in each row's top line.
    WritePicture("p0.bmp", 64, 32, [](int x, int y) {
        return (y == 0 && (x == 0 || x == 10 || x == 25 || x == 26)) || (y == 16 && (x == 0 || x == 12 || x == 13));
    });
    qvfuzz::Open2dToolkit();
    const std::string folder = qvfuzz::WorkDir() + "/";
    Vt2dFontSetPath(folder.c_str());
}

bool Run(const uint8_t *data, size_t size)
{
    qvfuzz::WriteFile(qvfuzz::WorkPath("input.met"), data, size);
    Vt2dFont *font = Vt2dFontRead("input");
    if (!font)
        return false;
    // 8-bit strings, or 16-bit codes ending with a 16-bit zero.
    static const char narrow[] = "AB C\xE9-";
    static const char wide[] = {0x41, 0x00, 0x41, 0x01, 0x20, 0x00, 0x00, 0x00};
    const char *text = font->flags & vt2dFONTWIDECODES ? wide : narrow;
    Vt2dFontGetStringWidth(font, text, 12.0f);
    Vt2dFontGetHeight(font);
    Vt2dFontSetIntergapSpacing(font, 0.1f);
    VnV2d anchor = {100.0f, 200.0f};
    Vt2dFontShow(font, text, 12.0f, &anchor, nullptr);
    return Vt2dFontDestroy(font) != 0;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const char *const texts[][2] = {
        {"boxes", "METRICS1\nf1.bmp\n012\n65 0 0 8 16\n0x42 8 0 24 16\n-5 0 0 8 16\n67 0 16 8 16\nnot a glyph\n"},
        {"boxes-mask-wide", "METRICS1\r\nf1.bmp mf1.bmp\r\n8\r\n65 0 0 8 16\r\n0x141 24 0 40 16\r\n"},
        {"grid", "METRICS2\np0.bmp\n10\nAB\n\xC3\xA9 and the rest of the line\n"},
        {"outline", "METRICS3\nTest Outline\n A\nbegin\nmoveto 0 0\nlineto 0.25 1\nlineto 0.5 0\nclosepath\n"
                    "moveto 0.75 0\nend\n B\nbegin\nmoveto 0 0\ncurveto 0 1 0.5 1 0.5 0\nlineto 0.5 0\n"
                    "moveto 0.625 0\nend\n  \nbegin\nmoveto 0.3 0\nend\n"},
        {"outline-empty", "METRICS3\n\n"},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"fonts", true, nullptr, AfterStart, Run, MakeSeeds};
