// The test card, seen working with the logo: the shot shows the logo's
// badge and letters at the lower left of the 800 x 600 view, and the scene
// everywhere else. The material-effects scene gives the same tiles on
// devices without pixel shaders or with fewer texture stages.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win_test_support.h"
#include "tools/testcard_matfx.h"
#include "vnsdk/src/plcore/bavector.h"

namespace
{
// With `out` the card's standard output goes into that file.
int RunCard(const std::vector<std::string> &args, const std::string &out = "")
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!out.empty() && !freopen(out.c_str(), "w", stdout))
            _exit(126);
        std::vector<char *> argv;
        static std::string tool = "tools/qvtestcard";
        argv.push_back(tool.data());
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A BMP of 24 or 32 bits a pixel, bottom-up; pixels as r, g, b.
struct Shot
{
    int width = 0, height = 0, bytesPerPixel = 0;
    size_t offset = 0;
    std::vector<uint8_t> bytes;
    bool Load(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        const auto u32 = [this](size_t at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        offset = u32(10);
        width = int(u32(18));
        height = int(u32(22));
        bytesPerPixel = (bytes[28] | bytes[29] << 8) / 8;
        return (bytesPerPixel == 3 || bytesPerPixel == 4) && width > 0 && height > 0 &&
               offset + size_t(height) * Stride() <= bytes.size();
    }
    size_t Stride() const { return (size_t(width) * size_t(bytesPerPixel) + 3) & ~size_t(3); }
    std::array<int, 3> At(int x, int y) const
    {
        const uint8_t *p = bytes.data() + offset + size_t(height - 1 - y) * Stride() + size_t(x) * size_t(bytesPerPixel);
        return {p[2], p[1], p[0]};
    }
};

TEST(TestCardTool, ShowsTheLogoAtTheLowerLeft)
{
    wintest::TempDir dir;
    const std::string with = dir / "logo.bmp", without = dir / "plain.bmp";
    ASSERT_EQ(RunCard({"--logo", "--frames", "2", "--shot", with}), 0);
    ASSERT_EQ(RunCard({"--frames", "2", "--shot", without}), 0);
    Shot a, b;
    ASSERT_TRUE(a.Load(with));
    ASSERT_TRUE(b.Load(without));
    ASSERT_EQ(a.width, 800);
    ASSERT_EQ(a.height, 600);
    // Inside the badge (80 x 40 at 16, 536), left of the letters: the dark
    // blue badge over the green ground.
    const auto badge = a.At(20, 556), ground = b.At(20, 556);
    EXPECT_GT(badge[2], badge[1]);
    EXPECT_GT(badge[2], badge[0]);
    EXPECT_GT(ground[1], ground[2]);
    // Some pixel of the letters is near white.
    int white = 0;
    for (int y = 536; y < 576; ++y)
        for (int x = 16; x < 96; ++x)
        {
            const auto p = a.At(x, y);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(white, 20);
    // Beyond the badge the two shots agree.
    EXPECT_EQ(a.At(120, 556), b.At(120, 556));
    EXPECT_EQ(a.At(400, 300), b.At(400, 300));
    EXPECT_EQ(a.At(56, 520), b.At(56, 520));
}

// Per tile of the matfx scene, over its interior (a margin off each cell
// edge): the largest channel difference and how many pixels differ by more
// than `tolerance` in some channel.
struct TileDifference
{
    int largest = 0, beyond = 0;
};
std::vector<TileDifference> CompareTiles(const Shot &a, const Shot &b, int tolerance)
{
    constexpr int kMargin = 6;
    std::vector<TileDifference> out(kMatfxTileColumns * kMatfxTileRows);
    for (int tile = 0; tile < static_cast<int>(out.size()); ++tile)
    {
        const int x0 = (tile % kMatfxTileColumns) * kMatfxTileWidth, y0 = (tile / kMatfxTileColumns) * kMatfxTileHeight;
        for (int y = y0 + kMargin; y < y0 + kMatfxTileHeight - kMargin; ++y)
            for (int x = x0 + kMargin; x < x0 + kMatfxTileWidth - kMargin; ++x)
            {
                const auto p = a.At(x, y), q = b.At(x, y);
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(p[c] - q[c]));
                out[tile].largest = std::max(out[tile].largest, d);
                out[tile].beyond += d > tolerance;
            }
    }
    return out;
}

TEST(TestCardTool, MatfxTilesAgreeWithoutPixelShadersAndWithFewerStages)
{
    wintest::TempDir dir;
    const std::string full = dir / "full.bmp";
    ASSERT_EQ(RunCard({"--scene", "matfx", "--frames", "2", "--shot", full}), 0);
    Shot reference;
    ASSERT_TRUE(reference.Load(full));
    ASSERT_EQ(reference.width, 800);
    ASSERT_EQ(reference.height, 600);
    // The scene is there: the unlit tile draws black, every other tile
    // centre shows its object, not the clear colour.
    const std::array<int, 3> clear = {120, 160, 210}, black = {0, 0, 0};
    for (int tile = 0; tile < kMatfxTileColumns * kMatfxTileRows; ++tile)
    {
        const auto centre = reference.At((tile % kMatfxTileColumns) * kMatfxTileWidth + kMatfxTileWidth / 2,
                                         (tile / kMatfxTileColumns) * kMatfxTileHeight + kMatfxTileHeight / 2);
        EXPECT_NE(centre, clear) << "tile " << tile;
        if (tile == 14)
        {
            EXPECT_EQ(centre, black);
        }
    }
    // Pixel shaders off: environment maps and bump maps take their
    // fixed-function passes, and the figure is skinned on the CPU. Two
    // stages: the (5, 6) dual texture takes two passes. One stage and no
    // pixel shaders: every effect takes its passes. No vertex shaders: the
    // figure is skinned on the CPU. Each gives the same tiles within 4/255,
    // but for a few pixels on an object's outline, where a later pass drawn
    // with another vertex program may cover a pixel the first did not.
    const std::vector<std::vector<std::string>> weaker = {{"--caps", "ps=0"},
                                                          {"--caps", "stages=2"},
                                                          {"--caps", "ps=0", "--caps", "stages=1"},
                                                          {"--caps", "vs=0"}};
    constexpr int kOutlinePixels = 8;
    for (const std::vector<std::string> &caps : weaker)
    {
        std::string name;
        for (const std::string &c : caps)
            name += c == "--caps" ? "" : c + " ";
        SCOPED_TRACE(name);
        const std::string path = dir / "weaker.bmp";
        std::vector<std::string> args = {"--scene", "matfx", "--frames", "2", "--shot", path};
        args.insert(args.end(), caps.begin(), caps.end());
        ASSERT_EQ(RunCard(args), 0);
        Shot shot;
        ASSERT_TRUE(shot.Load(path));
        const std::vector<TileDifference> d = CompareTiles(reference, shot, 4);
        for (size_t tile = 0; tile < d.size(); ++tile)
            EXPECT_LE(d[tile].beyond, kOutlinePixels)
                << "tile " << tile << ": largest difference " << d[tile].largest << "/255";
    }
}
TEST(TestCardTool, EffectsSceneDrawsATyreSmokePuffCentredOnTheViewAndARedBeaconCoronaBesideIt)
{
    wintest::TempDir dir;
    const std::string path = dir / "effects.bmp", out = dir / "effects.txt";
    ASSERT_EQ(RunCard({"--scene", "effects", "--frames", "2", "--shot", path}, out), 0);
    std::ifstream text(out);
    const std::string printed((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    float life = 0.0f;
    int alpha = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(), "qvtestcard: effects puff life %f alpha %d", &life, &alpha), 2) << printed;
    // Born with its life, no time passed: alpha 128 x life / longest life.
    EXPECT_EQ(alpha, int(128.0f * life));
    Shot shot;
    ASSERT_TRUE(shot.Load(path));
    // Grey 112 over white at alpha a through the texture's white centre.
    const int centre = 255 - 143 * alpha / 255;
    for (int c : shot.At(400, 300))
        EXPECT_NEAR(c, centre, 2);
    // Half-edge 0.5 at 10 units is 40 pixels: the disc is still there at
    // 30 pixels out, and gone at 45, alike in every direction.
    const int offsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto &o : offsets)
    {
        EXPECT_LT(shot.At(400 + 30 * o[0], 300 + 30 * o[1])[0], 250) << o[0] << "," << o[1];
        EXPECT_EQ(shot.At(400 + 45 * o[0], 300 + 45 * o[1]), (std::array<int, 3>{255, 255, 255}))
            << o[0] << "," << o[1];
    }
    // The beacon 30 units away over black: a 40 px square, added at 0.4 of
    // its colour (255, 15, 15) where the corona texture is white, black
    // beyond it.
    int bx = 0, by = 0;
    const size_t at = printed.find("qvtestcard: effects beacon at ");
    ASSERT_NE(at, std::string::npos) << printed;
    ASSERT_EQ(std::sscanf(printed.c_str() + at, "qvtestcard: effects beacon at %d,%d", &bx, &by), 2);
    const std::array<int, 3> beacon = shot.At(bx, by);
    EXPECT_NEAR(beacon[0], 102, 2);
    EXPECT_NEAR(beacon[1], 6, 2);
    EXPECT_NEAR(beacon[2], 6, 2);
    for (const auto &o : offsets)
    {
        EXPECT_GT(shot.At(bx + 19 * o[0], by + 19 * o[1])[0], 0) << o[0] << "," << o[1];
        EXPECT_EQ(shot.At(bx + 22 * o[0], by + 22 * o[1]), (std::array<int, 3>{0, 0, 0})) << o[0] << "," << o[1];
    }
}
} // namespace

namespace
{
// A decal's four corners as the scene prints them (A+, A-, B+, B-).
struct DecalCorners
{
    VnV3d c[4];
};
bool ReadCorners(const std::string &printed, const char *what, DecalCorners *out)
{
    const std::string key = std::string("qvtestcard: ") + what + " decal ";
    const size_t at = printed.find(key);
    if (at == std::string::npos)
        return false;
    float f[12];
    if (std::sscanf(printed.c_str() + at + key.size(), "%f %f %f %f %f %f %f %f %f %f %f %f", &f[0], &f[1], &f[2],
                    &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11]) != 12)
        return false;
    for (int i = 0; i < 4; ++i)
        out->c[i] = {f[3 * i], f[3 * i + 1], f[3 * i + 2]};
    return true;
}
// Where the scene's camera (at the origin, looking along +z, the view
// window 0.5 across 800 pixels) shows a point.
std::array<float, 2> Shown(const VnV3d &p) { return {400.0f - 800.0f * p.x / p.z, 300.0f - 800.0f * p.y / p.z}; }
// The pixel a fraction f of the way from the shown centre to a shown corner.
std::array<int, 3> Toward(const Shot &shot, const VnV3d &centre, const VnV3d &corner, float f)
{
    const std::array<float, 2> c = Shown(centre), k = Shown(corner);
    return shot.At(int(std::lround(c[0] + f * (k[0] - c[0]))), int(std::lround(c[1] + f * (k[1] - c[1]))));
}

TEST(TestCardTool, DecalsSceneLaysAScorchOnTheGroundAndARedBulletHoleOnTheWall)
{
    wintest::TempDir dir;
    const std::string path = dir / "decals.bmp", out = dir / "decals.txt";
    ASSERT_EQ(RunCard({"--scene", "decals", "--frames", "2", "--shot", path}, out), 0);
    std::ifstream text(out);
    const std::string printed((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    Shot shot;
    ASSERT_TRUE(shot.Load(path));
    const std::array<int, 3> ground = {128, 128, 128};

    // The scorch: the blast 1 above the floor (y -2) 10 ahead; each corner
    // found 0.1 above the floor 2.5 along the ground's axes, B+ half a unit
    // higher again.
    DecalCorners scorch;
    ASSERT_TRUE(ReadCorners(printed, "scorch", &scorch)) << printed;
    const VnV3d wantScorch[4] = {{2.5f, -1.9f, 10}, {-2.5f, -1.9f, 10}, {0, -1.4f, 12.5f}, {0, -1.9f, 7.5f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(scorch.c[i].x, wantScorch[i].x, 1e-3) << i;
        EXPECT_NEAR(scorch.c[i].y, wantScorch[i].y, 1e-3) << i;
        EXPECT_NEAR(scorch.c[i].z, wantScorch[i].z, 1e-3) << i;
    }
    // Black where the texture is opaque, fading out toward the corners,
    // the ground's grey beyond them.
    const VnV3d centre = {0, -1.9f, 10};
    for (int c : Toward(shot, centre, centre, 0))
        EXPECT_NEAR(c, 0, 2);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_LT(Toward(shot, centre, scorch.c[i], 0.5f)[0], 100) << i;
        EXPECT_EQ(Toward(shot, centre, scorch.c[i], 1.1f), ground) << i;
    }

    // The bullet hole: the shot straight ahead met the wall at z 5 and the
    // decal lies 0.1 before it, a square of half-size 0.1 in the wall's
    // plane, drawn in the shot's colour.
    DecalCorners hole;
    ASSERT_TRUE(ReadCorners(printed, "impact", &hole)) << printed;
    const VnV3d at = {-1.75f, 0.25f, 4.9f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(hole.c[i].z, 4.9f, 1e-3) << i;
        const float dx = hole.c[i].x - at.x, dy = hole.c[i].y - at.y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.1f, 1e-3) << i;
    }
    const std::array<int, 3> red = Toward(shot, at, at, 0);
    EXPECT_NEAR(red[0], 192, 2);
    EXPECT_NEAR(red[1], 0, 2);
    EXPECT_NEAR(red[2], 0, 2);
    for (int i = 0; i < 4; ++i)
    {
        const std::array<int, 3> half = Toward(shot, at, hole.c[i], 0.5f);
        EXPECT_GT(half[0], half[1] + 60) << i;
        EXPECT_EQ(Toward(shot, at, hole.c[i], 1.2f), ground) << i;
    }
}

TEST(TestCardTool, StampSceneShowsEachStripOfTheShatteredStampWhereItsPictureWas)
{
    wintest::TempDir dir;
    const std::string path = dir / "stamp.bmp", out = dir / "stamp.txt";
    ASSERT_EQ(RunCard({"--scene", "stamp", "--frames", "2", "--shot", path}, out), 0);
    std::ifstream text(out);
    Shot shot;
    ASSERT_TRUE(shot.Load(path));
    // 256 x 128 pixels at 0.0007 a pixel: W 0.1792, H 0.0896, hung 0.02
    // beyond the near clip (0.5) and 0.07 up; the view window is 0.5 across
    // 800 pixels, the camera's right axis pointing to the screen's left.
    const float W = 0.1792f, depth = 0.5f + 0.02f;
    std::string line;
    int strips = 0;
    while (std::getline(text, line))
    {
        int strip = 0, x = 0, y = 0, bar = 0, r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), "qvtestcard: stamp strip %d at %d,%d bar %d colour %d %d %d", &strip, &x, &y,
                        &bar, &r, &g, &b) != 7)
            continue;
        ++strips;
        EXPECT_EQ(bar, 15 - strip);
        const float across = (2.0f * float(strip) / 16.0f - 1.0f) * W;
        EXPECT_NEAR(x, 400.0f - 800.0f * across / depth, 1.0f) << strip;
        EXPECT_NEAR(y, 300.0f - 800.0f * 0.07f / depth, 1.0f) << strip;
        const std::array<int, 3> seen = shot.At(x, y);
        EXPECT_NEAR(seen[0], r, 3) << strip;
        EXPECT_NEAR(seen[1], g, 3) << strip;
        EXPECT_NEAR(seen[2], b, 3) << strip;
    }
    EXPECT_EQ(strips, 16);
}
} // namespace
