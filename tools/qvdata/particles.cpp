// The particle kinds' textures under Textures/particles/: 64 x 64 RGBA
// pictures (the two atlases 128 x 32), each opaque white over its centre
// 8 x 8 texels so that a particle's centre pixel shows its vertex colour.
#include <algorithm>
#include <cmath>

#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
enum class Shape
{
    SoftDisc, // alpha from 255 in the middle to 0 at the rim
    Dot,      // a small disc
    Ring,
    Streak,   // a vertical streak
    Blank,    // opaque white
    Shard,    // a glass sliver
    Blade,    // a grass blade
    Chip,     // a wood chip
    Atlas,    // three 32 x 32 pictures side by side
};

struct ParticleTexture
{
    const char *name;
    Shape shape;
    uint8_t tint[3]; // the colour away from the white centre
};

const ParticleTexture kTextures[] = {
    {"smoke", Shape::SoftDisc, {235, 235, 235}},    {"grassblade", Shape::Blade, {70, 150, 50}},
    {"sand", Shape::SoftDisc, {220, 200, 150}},     {"dirt", Shape::SoftDisc, {120, 90, 60}},
    {"gravel", Shape::SoftDisc, {150, 145, 140}},   {"sludge", Shape::SoftDisc, {90, 80, 50}},
    {"water", Shape::SoftDisc, {200, 220, 255}},    {"shockwave", Shape::Ring, {255, 240, 200}},
    {"spark", Shape::Dot, {255, 220, 120}},         {"wood", Shape::Chip, {160, 110, 60}},
    {"glassg", Shape::Shard, {200, 230, 240}},      {"blank", Shape::Blank, {255, 255, 255}},
    {"metals", Shape::Atlas, {150, 150, 160}},      {"radiator", Shape::SoftDisc, {240, 240, 240}},
    {"flame", Shape::SoftDisc, {255, 180, 60}},     {"decal", Shape::SoftDisc, {255, 255, 255}},
    {"burnout", Shape::SoftDisc, {230, 230, 230}},  {"rain", Shape::Streak, {210, 220, 255}},
    {"droplet", Shape::SoftDisc, {210, 225, 255}},  {"balcony", Shape::Atlas, {170, 120, 90}},
    {"lamp", Shape::SoftDisc, {255, 240, 190}},     {"exhaust", Shape::SoftDisc, {230, 230, 230}},
};

// Alpha of a texel at distance d from the centre of a disc of radius r.
uint8_t Soft(float d, float r)
{
    const float f = d / r;
    return f >= 1.0f ? 0 : uint8_t(255.0f * (1.0f - f * f));
}

// One 64 x 64 picture (or a 32 x 32 atlas cell at x0).
void Paint(Picture &p, int32_t x0, int32_t size, Shape shape, const uint8_t tint[3])
{
    const float c = 0.5f * float(size), r = 0.5f * float(size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            uint8_t a = 0;
            switch (shape)
            {
            case Shape::SoftDisc:
                a = Soft(d, r);
                break;
            case Shape::Dot:
                a = Soft(d, 0.3f * r);
                break;
            case Shape::Ring:
                a = std::fabs(d - 0.75f * r) < 0.12f * r ? 255 : 0;
                break;
            case Shape::Streak:
                a = std::fabs(dx) < 0.12f * r ? uint8_t(255.0f * (1.0f - std::fabs(dy) / r)) : 0;
                break;
            case Shape::Blank:
                a = 255;
                break;
            case Shape::Shard: // a sliver leaning right, widening downwards
                a = std::fabs(dx - 0.3f * dy) < 0.1f * r + 0.15f * (dy + r) ? (d < r ? 255 : 0) : 0;
                break;
            case Shape::Blade:
                a = std::fabs(dx) < 0.08f * r + 0.1f * (dy + r) * 0.5f && d < r ? 255 : 0;
                break;
            case Shape::Chip:
            case Shape::Atlas:
                a = std::fabs(dx) < 0.7f * r && std::fabs(dy) < 0.4f * r ? 255 : 0;
                break;
            }
            p.Set(x0 + x, y, tint[0], tint[1], tint[2], a);
        }
    // The white centre.
    const int32_t m = size / 2 - 4;
    p.Fill(x0 + m, m, x0 + m + 8, m + 8, 255, 255, 255, 255);
}

Picture ParticlePicture(const ParticleTexture &t)
{
    if (t.shape != Shape::Atlas)
    {
        Picture p = MakePicture(64, 64);
        Paint(p, 0, 64, t.shape, t.tint);
        return p;
    }
    // Cells at u 0..0.25, 0.26..0.5 and 0.51..0.75: texels 0, 33 and 65.
    Picture p = MakePicture(128, 32);
    p.Fill(0, 0, 128, 32, 0, 0, 0, 0);
    const int32_t cells[3] = {0, 33, 65};
    for (int32_t i = 0; i < 3; ++i)
    {
        const uint8_t tint[3] = {uint8_t(t.tint[0] - 30 * i), uint8_t(t.tint[1] - 20 * i), uint8_t(t.tint[2])};
        Paint(p, cells[i], 32, t.shape, tint);
    }
    return p;
}
} // namespace

const std::vector<std::string> &ParticleTextureNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const ParticleTexture &t : kTextures)
            n.push_back(t.name);
        return n;
    }();
    return names;
}

namespace
{
// The corona's glow: white, its strength falling from the middle to the
// rim (it is drawn additively), opaque white over its centre 4 x 4 texels;
// and the glow's strength as grey, the mask the corona reads with it.
Picture CoronaPicture(bool mask)
{
    Picture p = MakePicture(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            const float dx = float(x) + 0.5f - 32.0f, dy = float(y) + 0.5f - 32.0f;
            const uint8_t a = Soft(std::sqrt(dx * dx + dy * dy), 32.0f);
            if (mask)
                p.Set(x, y, a, a, a, 255);
            else
                p.Set(x, y, a, a, a, a);
        }
    p.Fill(30, 30, 34, 34, 255, 255, 255, 255);
    return p;
}

// The box shadow: black, opaque in the middle, its alpha falling to 0
// over the outer eighth on every side.
Picture ShadowRectPicture()
{
    Picture p = MakePicture(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            const int32_t edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
            const uint8_t a = edge >= 8 ? 255 : uint8_t(255 * edge / 8);
            p.Set(x, y, 0, 0, 0, a);
        }
    return p;
}
} // namespace

bool WriteParticleTextures(Tree &tree)
{
    for (const ParticleTexture &t : kTextures)
        if (!WritePicture(tree, std::string("Data/Textures/particles/") + t.name + ".png", ParticlePicture(t)))
            return false;
    return WritePicture(tree, "Data/Textures/particles/corona.png", CoronaPicture(false)) &&
           WritePicture(tree, "Data/Textures/particles/coronam.png", CoronaPicture(true)) &&
           WritePicture(tree, "Data/Textures/particles/shadowrect.png", ShadowRectPicture());
}
} // namespace qvdata
