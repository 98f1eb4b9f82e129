// Pictures: the level's surface textures painted from noise and pattern,
// the cursor, the loading screens and a few menu pictures, written through
// the engine's BMP and PNG writers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/tool/png/vtpng.h"

namespace qvdata
{
namespace
{
uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Grey noise in [-1, 1] a texel.
void Speckle(Picture &p, Rng &rng, float amount)
{
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
        {
            uint8_t *c = p.At(x, y);
            const float n = rng.Range(-1.0f, 1.0f) * amount;
            for (int k = 0; k < 3; ++k)
                c[k] = Clamp(c[k] + n);
        }
}

void PaintBrick(Picture &p, Rng &rng)
{
    p.Fill(0, 0, p.width, p.height, 190, 185, 175); // mortar
    const int32_t rowH = p.height / 8, brickW = p.width / 4;
    for (int32_t row = 0; row < 8; ++row)
    {
        const int32_t shift = (row & 1) ? brickW / 2 : 0;
        for (int32_t b = -1; b < 5; ++b)
        {
            const int32_t x0 = b * brickW + shift + 1, y0 = row * rowH + 1;
            const float tone = rng.Range(-18.0f, 18.0f);
            p.Fill(std::max(x0, 0), y0, std::min(x0 + brickW - 2, p.width), y0 + rowH - 2, Clamp(150 + tone),
                   Clamp(62 + tone * 0.5f), Clamp(45 + tone * 0.4f));
        }
    }
    Speckle(p, rng, 10.0f);
}

// A facade tile: a wall with one window, lit or dark.
void PaintGlass(Picture &p, Rng &rng)
{
    p.Fill(0, 0, p.width, p.height, 120, 118, 112);
    const int32_t m = p.width / 8;
    const bool lit = rng.Below(3) == 0;
    for (int32_t y = m; y < p.height - m; ++y)
        for (int32_t x = m; x < p.width - m; ++x)
        {
            const float f = static_cast<float>(y) / static_cast<float>(p.height);
            if (lit)
                p.Set(x, y, Clamp(230 - 30 * f), Clamp(210 - 30 * f), 140);
            else
                p.Set(x, y, Clamp(60 + 60 * f), Clamp(90 + 60 * f), Clamp(130 + 70 * f));
        }
    // Mullions.
    p.Fill(p.width / 2 - 1, m, p.width / 2 + 1, p.height - m, 90, 90, 90);
    p.Fill(m, p.height / 2 - 1, p.width - m, p.height / 2 + 1, 90, 90, 90);
    Speckle(p, rng, 4.0f);
}

void PaintRoadLines(Picture &p, Rng &rng)
{
    p.Fill(0, 0, p.width, p.height, 58, 58, 62);
    Speckle(p, rng, 14.0f);
    // A dashed centre line down v and solid edge lines: the lane markings.
    const int32_t w = std::max(2, p.width / 32);
    for (int32_t y = 0; y < p.height; ++y)
    {
        if ((y / (p.height / 4)) % 2 == 0)
            p.Fill(p.width / 2 - w / 2, y, p.width / 2 + (w + 1) / 2, y + 1, 235, 235, 225);
        p.Fill(w, y, 2 * w, y + 1, 235, 235, 225);
        p.Fill(p.width - 2 * w, y, p.width - w, y + 1, 235, 235, 225);
    }
}
} // namespace

void Picture::Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    uint8_t *c = At(x, y);
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}

void Picture::Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (int32_t y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x)
            Set(x, y, r, g, b, a);
}

Picture MakePicture(int32_t width, int32_t height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(size_t(width) * size_t(height) * 4, 255);
    return p;
}

const char *SurfaceTextureName(SurfaceKind kind)
{
    static const char *const names[kSurfaceKinds] = {"asphalt", "concrete", "brick", "glass",
                                                     "grass",   "roadline", "kerb",  "roof"};
    return kind >= 0 && kind < kSurfaceKinds ? names[kind] : "";
}

Picture PaintSurface(SurfaceKind kind, Rng &rng)
{
    Picture p = MakePicture(64, 64);
    switch (kind)
    {
    case kAsphalt:
        p.Fill(0, 0, 64, 64, 62, 62, 66);
        Speckle(p, rng, 16.0f);
        break;
    case kConcrete:
        p.Fill(0, 0, 64, 64, 168, 166, 158);
        Speckle(p, rng, 9.0f);
        // Slab joints: the sidewalk's squares.
        p.Fill(0, 0, 64, 1, 120, 118, 112);
        p.Fill(0, 0, 1, 64, 120, 118, 112);
        break;
    case kBrick: PaintBrick(p, rng); break;
    case kGlass: PaintGlass(p, rng); break;
    case kGrass:
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
            {
                const float n = rng.Range(-1.0f, 1.0f);
                p.Set(x, y, Clamp(60 + 20 * n), Clamp(120 + 35 * n), Clamp(40 + 10 * n));
            }
        break;
    case kRoadLines: PaintRoadLines(p, rng); break;
    case kKerb:
        for (int32_t x = 0; x < 64; ++x)
        {
            const bool red = (x / 16) % 2 == 0;
            p.Fill(x, 0, x + 1, 64, red ? 180 : 225, red ? 40 : 225, red ? 40 : 225);
        }
        Speckle(p, rng, 6.0f);
        break;
    case kRoof:
        p.Fill(0, 0, 64, 64, 80, 78, 84);
        Speckle(p, rng, 12.0f);
        break;
    default: break;
    }
    return p;
}

bool WritePicture(Tree &tree, const std::string &relative, const Picture &picture)
{
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos && !MakeFolder(tree, relative.substr(0, slash)))
        return false;
    VnImage *image = VnImageCreate(picture.width, picture.height, 32);
    if (!image || !VnImageAllocatePixels(image))
    {
        if (image)
            VnImageDestroy(image);
        return tree.Fail("no image for " + relative);
    }
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(image->pixels + size_t(y) * size_t(image->stride), &picture.rgba[size_t(y) * picture.width * 4],
                    size_t(picture.width) * 4);
    const std::string path = tree.Path(relative);
    const bool png = relative.size() > 4 && relative.compare(relative.size() - 4, 4, ".png") == 0;
    VnImage *written = png ? VtPNGImageWrite(image, path.c_str()) : VtBMPImageWrite(image, path.c_str());
    VnImageDestroy(image);
    if (!written)
        return tree.Fail("the image writer failed on " + path);
    return CountFile(tree, relative);
}

namespace
{
// A full-screen picture: a vertical gradient with a darker band, the
// loading screens' and menus' backdrop.
Picture Backdrop(int32_t w, int32_t h, const uint8_t top[3], const uint8_t bottom[3])
{
    Picture p = MakePicture(w, h);
    for (int32_t y = 0; y < h; ++y)
    {
        const float f = static_cast<float>(y) / static_cast<float>(h - 1);
        const uint8_t r = Clamp(top[0] + (bottom[0] - top[0]) * f), g = Clamp(top[1] + (bottom[1] - top[1]) * f),
                      b = Clamp(top[2] + (bottom[2] - top[2]) * f);
        p.Fill(0, y, w, y + 1, r, g, b);
    }
    p.Fill(0, h * 3 / 4, w, h * 3 / 4 + h / 20, 30, 30, 34);
    return p;
}

// An arrow pointing up-left, opaque where drawn, clear elsewhere.
Picture Cursor()
{
    Picture p = MakePicture(32, 32);
    p.Fill(0, 0, 32, 32, 0, 0, 0, 0);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x <= y / 2 + y / 4 && x < 18; ++x)
        {
            const bool edge = x == 0 || x == y / 2 + y / 4 || y == 23;
            p.Set(x, y, edge ? 0 : 255, edge ? 0 : 255, edge ? 0 : 255, 255);
        }
    return p;
}

// A button face: a rounded-looking bar with a light top edge.
Picture Button(const uint8_t face[3])
{
    Picture p = MakePicture(128, 32);
    p.Fill(0, 0, 128, 32, face[0], face[1], face[2]);
    p.Fill(0, 0, 128, 2, 250, 250, 250);
    p.Fill(0, 30, 128, 32, 20, 20, 20);
    return p;
}
} // namespace

bool WritePictures(Tree &tree)
{
    Rng rng = Rng(tree.seed).Fork("textures");
    for (int32_t k = 0; k < kSurfaceKinds; ++k)
    {
        const SurfaceKind kind = static_cast<SurfaceKind>(k);
        if (!WritePicture(tree, std::string("Data/Textures/") + SurfaceTextureName(kind) + ".png",
                          PaintSurface(kind, rng)))
            return false;
    }
    if (!WritePicture(tree, "Data/Textures/Cursors/cursor0.png", Cursor()))
        return false;
    const uint8_t dusk[3] = {40, 60, 120}, road[3] = {200, 150, 90}, night[3] = {10, 10, 30}, steel[3] = {90, 100, 110};
    for (const char *name : {"Training", "Killa", "Loading"})
        if (!WritePicture(tree, std::string("Data/Textures/Loads/") + name + ".png", Backdrop(800, 600, dusk, road)))
            return false;
    const uint8_t blue[3] = {40, 70, 140}, red[3] = {150, 40, 40};
    return WritePicture(tree, "Data/Textures/Menu/Main/background.png", Backdrop(800, 600, night, steel)) &&
           WritePicture(tree, "Data/Textures/Menu/Main/button.png", Button(blue)) &&
           WritePicture(tree, "Data/Textures/Menu/Main/buttonover.png", Button(red));
}
} // namespace qvdata
