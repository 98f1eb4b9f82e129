// The sun's, the lens flare's and the skid marks' textures under
// Textures/particles/: 64 x 64 RGBA pictures.
#include <algorithm>
#include <cmath>

#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
constexpr int32_t kSize = 64;

// Alpha over the picture by the distance from its centre as a share of its
// half-size (f), white throughout.
template <typename A> Picture WhiteByRadius(A alpha)
{
    Picture p = MakePicture(kSize, kSize);
    const float c = 0.5f * float(kSize);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
        {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float f = std::sqrt(dx * dx + dy * dy) / c;
            p.Set(x, y, 255, 255, 255, uint8_t(std::clamp(alpha(f), 0.0f, 1.0f) * 255.0f + 0.5f));
        }
    return p;
}

// A rise from 0 at a to 1 at b.
float Ramp(float f, float a, float b)
{
    return (f - a) / (b - a);
}

Picture Sun()
{
    return WhiteByRadius([](float f) { return f < 0.8f ? 1.0f : 1.0f - Ramp(f, 0.8f, 1.0f); });
}

Picture SunRing()
{
    // Nothing inside 0.6 of the radius; a thin band from there to 0.78.
    return WhiteByRadius(
        [](float f)
        {
            if (f < 0.6f || f > 0.78f)
                return 0.0f;
            return std::min(Ramp(f, 0.6f, 0.66f), 1.0f - Ramp(f, 0.72f, 0.78f));
        });
}

Picture SunCircle()
{
    return WhiteByRadius([](float f) { return 1.0f - f * f; });
}

Picture SunFlood()
{
    // A wide faint glow; the centre's 8 x 8 texels opaque, so that the
    // flood's vertex colour shows there as it is.
    Picture p =
        WhiteByRadius([](float f) { return f < 1.0f ? 0.5f * (1.0f - f) * (1.0f - f) : 0.0f; });
    const int32_t m = kSize / 2 - 4;
    p.Fill(m, m, m + 8, m + 8, 255, 255, 255, 255);
    return p;
}

// Black; the rows run across a mark (v across a segment's quad): opaque over
// the middle half, soft toward the two long edges, alike along the mark.
Picture SkidMark()
{
    Picture p = MakePicture(kSize, kSize);
    for (int32_t y = 0; y < kSize; ++y)
    {
        const float v = (float(y) + 0.5f) / float(kSize);
        const float edge = std::min(v, 1.0f - v); // 0 at an edge, 0.5 in the middle
        const float a = edge >= 0.25f ? 1.0f : edge / 0.25f;
        for (int32_t x = 0; x < kSize; ++x)
            p.Set(x, y, 0, 0, 0, uint8_t(a * 255.0f + 0.5f));
    }
    return p;
}
} // namespace

bool WriteLightTextures(Tree &tree)
{
    const struct
    {
        const char *name;
        Picture picture;
    } textures[] = {{"sun", Sun()},
                    {"sunring", SunRing()},
                    {"suncircle", SunCircle()},
                    {"sunflood", SunFlood()},
                    {"skidmark", SkidMark()}};
    for (const auto &t : textures)
        if (!WritePicture(tree, std::string("Data/Textures/particles/") + t.name + ".png",
                          t.picture))
            return false;
    return true;
}
} // namespace qvdata
