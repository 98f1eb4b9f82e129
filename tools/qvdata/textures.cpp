// Pictures: the level's surface textures painted from noise and pattern,
// the paint's environment map, the gun sight's overlays, the cursor, the
// loading screens and a few menu pictures, written through the engine's BMP
// and PNG writers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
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

const char *const kEnvTextureName = "envsky";
const char *const kPaintTextureName = "paint";

Picture PaintPaint()
{
    Picture p = MakePicture(kPaintTextureSize, kPaintTextureSize);
    p.Fill(0, 0, kPaintTextureSize, kPaintTextureSize, 250, 250, 250);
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

Picture PaintEnvironment()
{
    // A sphere map: pixel (u, v) is the reflection off a mirrored ball at
    // normal (u, -v, sqrt(1 - u^2 - v^2)) of a view down -z, whose up
    // component picks sky (blue above a pale horizon) or ground.
    const int32_t size = kEnvTextureSize;
    Picture p = MakePicture(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float u = (2.0f * float(x) + 1.0f) / float(size) - 1.0f;
            const float v = (2.0f * float(y) + 1.0f) / float(size) - 1.0f;
            const float nz = std::sqrt(std::max(0.0f, 1.0f - u * u - v * v));
            const float up = std::clamp(2.0f * nz * -v, -1.0f, 1.0f); // the reflection's y
            if (up >= 0.0f)
            {
                const float f = std::sqrt(up);
                p.Set(x, y, Clamp(205 - 135 * f), Clamp(218 - 98 * f), Clamp(232 - 22 * f));
            }
            else
            {
                const float f = std::min(1.0f, -4.0f * up);
                p.Set(x, y, Clamp(118 - 50 * f), Clamp(112 - 46 * f), Clamp(100 - 40 * f));
            }
        }
    return p;
}

VnTexture *PictureTexture(const Picture &p, const char *name)
{
    VnImage *image = VnImageCreate(p.width, p.height, 32);
    VnTexture *texture = nullptr;
    if (image && VnImageAllocatePixels(image))
    {
        for (int32_t y = 0; y < p.height; ++y)
            std::memcpy(image->pixels + size_t(y) * size_t(image->stride), &p.rgba[size_t(y) * p.width * 4],
                        size_t(p.width) * 4);
        VnInt32 w = 0, h = 0, d = 0, f = 0;
        if (VnImageFindRasterFormat(image, vnRASTERTYPETEXTURE, &w, &h, &d, &f))
            if (VnRaster *raster = VnRasterCreate(w, h, d, f))
            {
                if (VnRasterSetFromImage(raster, image) && (texture = VnTextureCreate(raster)))
                    VnTextureSetName(texture, name);
                else
                    VnRasterDestroy(raster);
            }
    }
    if (image)
        VnImageDestroy(image);
    return texture;
}

namespace
{
// ---- The gun sight's overlays -----------------------------------------------------
// Drawn over the whole screen from the top-left 800 x 600 of a 1024 x 1024
// texture (the icons at their own size, centred); clear where the view shows.

constexpr int32_t kScreenW = 800, kScreenH = 600;
constexpr float kScreenCX = kScreenW / 2.0f, kScreenCY = kScreenH / 2.0f;

// Alpha of a line `half` wide about `at`, its edge a pixel soft.
float Band(float distance, float at, float half)
{
    return std::clamp(half + 0.5f - std::fabs(distance - at), 0.0f, 1.0f);
}

// Lays colour (r, g, b) with coverage `a` (0..1) over the pixel.
void Cover(Picture &p, int32_t x, int32_t y, float a, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha = 255)
{
    if (a <= 0.0f)
        return;
    uint8_t *c = p.At(x, y);
    const float over = a * float(alpha) / 255.0f, under = float(c[3]) / 255.0f * (1.0f - over);
    const float out = over + under;
    const uint8_t rgb[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
        c[k] = Clamp((float(rgb[k]) * over + float(c[k]) * under) / out);
    c[3] = Clamp(255.0f * out);
}

Picture ClearPicture(int32_t size)
{
    Picture p = MakePicture(size, size);
    std::fill(p.rgba.begin(), p.rgba.end(), uint8_t(0));
    return p;
}

// A clear picture `size` square whose pixels in its top-left `w` x `h` are
// painted by paint(picture, x, y, dx, dy, d): dx and dy the distances of the
// pixel's centre from (cx, cy) across and down, d its distance.
template <typename Paint>
Picture PaintAbout(int32_t size, int32_t w, int32_t h, float cx, float cy, Paint paint)
{
    Picture p = ClearPicture(size);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const float dx = std::fabs(float(x) + 0.5f - cx), dy = std::fabs(float(y) + 0.5f - cy);
            paint(p, x, y, dx, dy, std::hypot(dx, dy));
        }
    return p;
}

// A rifle scope: black round the lens, a rim, a cross hair with a gap at
// the centre and ticks along it, and a small range ring.
Picture PaintCrosshairs()
{
    const float lens = 280.0f;
    return PaintAbout(kOverlaySize, kScreenW, kScreenH, kScreenCX, kScreenCY,
                      [lens](Picture &p, int32_t x, int32_t y, float dx, float dy, float d) {
                          Cover(p, x, y, std::clamp(d - lens, 0.0f, 1.0f), 0, 0, 0);
                          Cover(p, x, y, Band(d, lens, 3.0f), 20, 20, 20);
                          if (d < lens && d > 14.0f)
                          {
                              Cover(p, x, y, std::clamp(1.5f - dx, 0.0f, 1.0f), 10, 10, 10, 230);
                              Cover(p, x, y, std::clamp(1.5f - dy, 0.0f, 1.0f), 10, 10, 10, 230);
                              // Ticks every 40 pixels, 12 long, across each arm.
                              const bool tickX = dy > 20.0f && std::fmod(dy, 40.0f) < 2.0f && dx < 6.0f;
                              const bool tickY = dx > 20.0f && std::fmod(dx, 40.0f) < 2.0f && dy < 6.0f;
                              if (tickX || tickY)
                                  Cover(p, x, y, 1.0f, 10, 10, 10, 230);
                          }
                          Cover(p, x, y, Band(d, 60.0f, 0.75f), 200, 30, 30, 200);
                      });
}

// White marks `arm` long and `thick` wide in the corners of (x0, y0)-(x1, y1).
void Corners(Picture &p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t arm, int32_t thick, uint8_t alpha)
{
    const uint8_t w = 240;
    for (const bool left : {true, false})
        for (const bool top : {true, false})
        {
            const int32_t hx = left ? x0 : x1 - arm, vx = left ? x0 : x1 - thick;
            const int32_t hy = top ? y0 : y1 - thick, vy = top ? y0 : y1 - arm;
            p.Fill(hx, hy, hx + arm, hy + thick, w, w, w, alpha);
            p.Fill(vx, vy, vx + thick, vy + arm, w, w, w, alpha);
        }
}

// A camera's finder: corner marks round the picture, a focus box and a
// centre cross, and a red recording light.
Picture PaintSnapshot()
{
    Picture p = ClearPicture(kOverlaySize);
    const uint8_t w = 240;
    Corners(p, 60, 45, kScreenW - 60, kScreenH - 45, 70, 4, 220);
    Corners(p, 360, 270, 440, 330, 14, 2, 200); // the focus box
    p.Fill(392, 299, 408, 301, w, w, w, 200);
    p.Fill(399, 292, 401, 308, w, w, w, 200);
    for (int32_t y = 60; y < 92; ++y)
        for (int32_t x = 684; x < 716; ++x)
        {
            const float d = std::hypot(float(x) + 0.5f - 700.0f, float(y) + 0.5f - 76.0f);
            Cover(p, x, y, std::clamp(10.5f - d, 0.0f, 1.0f), 230, 30, 30);
        }
    return p;
}

// Locked on: a red ring with four marks pointing in and a centre dot.
Picture PaintLockedOn()
{
    const float c = kIconSize / 2.0f;
    return PaintAbout(kIconSize, kIconSize, kIconSize, c, c,
                      [](Picture &p, int32_t x, int32_t y, float dx, float dy, float d) {
                          Cover(p, x, y, Band(d, 27.0f, 1.5f), 235, 30, 30);
                          if ((dx < 1.5f && dy > 14.0f && dy < 27.0f) || (dy < 1.5f && dx > 14.0f && dx < 27.0f))
                              Cover(p, x, y, 1.0f, 235, 30, 30);
                          Cover(p, x, y, std::clamp(3.5f - d, 0.0f, 1.0f), 235, 30, 30);
                      });
}

// In range: a thinner green ring broken at the four quarters.
Picture PaintInRange()
{
    const float c = kIconSize / 2.0f;
    return PaintAbout(kIconSize, kIconSize, kIconSize, c, c,
                      [](Picture &p, int32_t x, int32_t y, float dx, float dy, float d) {
                          if (dx > 5.0f && dy > 5.0f)
                              Cover(p, x, y, Band(d, 22.0f, 1.0f), 60, 230, 60);
                      });
}

// The rear-view mirrors' frames: the two frame pictures (u 0..0.2363 and
// 0.7637..1 of the top 0.53125) in one plain opaque colour, so that the
// frames' pixels are exact; clear elsewhere.
Picture PaintMirror()
{
    Picture p = ClearPicture(kMirrorSize);
    p.Fill(0, 0, 61, 136, 48, 48, 52);
    p.Fill(195, 0, kMirrorSize, 136, 48, 48, 52);
    return p;
}
} // namespace

const std::vector<Overlay> &Overlays()
{
    static const std::vector<Overlay> overlays = {{"crosshairs", kOverlaySize, PaintCrosshairs},
                                                  {"snapshot", kOverlaySize, PaintSnapshot},
                                                  {"lockedon", kIconSize, PaintLockedOn},
                                                  {"inrange", kIconSize, PaintInRange},
                                                  {"mirror", kMirrorSize, PaintMirror}};
    return overlays;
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
    if (!WritePicture(tree, "Data/Textures/Cursors/cursor0.png", Cursor()) ||
        !WritePicture(tree, std::string("Data/Textures/") + kEnvTextureName + ".png", PaintEnvironment()) ||
        !WritePicture(tree, std::string("Data/Textures/") + kPaintTextureName + ".png", PaintPaint()))
        return false;
    for (const Overlay &o : Overlays())
        if (!WritePicture(tree, std::string("Data/Textures/particles/") + o.name + ".png", o.paint()))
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
