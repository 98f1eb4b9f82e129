// A whole visit of the front end in the real program on a generated tree, as
// a player makes it: the splash's two pictures, the start menu, the name
// entry, two profiles, the options with training switched on, the credits,
// and EXIT. Every screen is looked at in the frame the program presented
// (with QV_MENU_SHOTS=<folder> in the environment each is also written there
// as menu-<name>.png); the game's own screenshot keys are pressed on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/install_support.h"
#include "menus/PlayerProfile.h"
#include "tests/tools/frontend_run.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
using frontendrun::ProgramRun;

constexpr uint8_t kEscape = 1, kEnter = 28, kRight = 205, kDown = 208, kPrintScreen = 183, kF12 = 88;
constexpr uint8_t kA = 30, kL = 38, kI = 23, kC = 46, kE = 18, kB = 48, kO = 24;

struct Rgb
{
    int r, g, b;
};
struct Spot
{
    int x, y;
    Rgb colour;
};

// One screen as presented: the spots that must hold the generated picture's
// colours (within the display's 16-bit rounding).
struct Shot
{
    std::string name;
    std::vector<Spot> spots;
    std::vector<Rgb> seen = {};
    bool taken = false;
};

bool Near(const Rgb &a, const Rgb &b)
{
    return std::abs(a.r - b.r) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.b - b.b) <= 10;
}

// Reads the top mode's camera raster, as the last frame presented it.
void Take(Shot &shot)
{
    VnCamera *camera = ModeCamera(g_manager ? g_manager->GetTopMode() : nullptr);
    VnRaster *raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
        return;
    VnImage *image = VnImageCreate(VnRasterGetWidth(raster), VnRasterGetHeight(raster), 32);
    if (image && VnImageAllocatePixels(image) && VnImageSetFromRaster(image, raster))
    {
        shot.taken = true;
        for (const Spot &s : shot.spots)
        {
            const VnRGBA &p = reinterpret_cast<const VnRGBA *>(image->pixels + s.y * image->stride)[s.x];
            shot.seen.push_back({p.red, p.green, p.blue});
        }
        if (const char *folder = std::getenv("QV_MENU_SHOTS"))
            VtPNGImageWrite(image, (std::string(folder) + "/menu-" + shot.name + ".png").c_str());
    }
    if (image)
        VnImageDestroy(image);
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(QvFrontEndTour, SplashStartMenuTwoProfilesOptionsCreditsAndExit)
{
    ProgramRun run("qv_tour");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    const Rgb ink = {240, 240, 240}, gold = {250, 200, 60}, dark = {25, 25, 28}, paper = {235, 228, 205};
    std::vector<Shot> shots = {
        {"title", {{4, 4, {20, 30, 90}}, {257, 37, ink}}},
        {"info", {{4, 4, {20, 80, 40}}}},
        {"start", {{4, 4, {90, 30, 30}}, {10, 430, dark}}},
        {"name-entry", {{4, 4, {60, 50, 30}}, {273, 196, gold}, {80, 370, paper}}},
        {"profiles", {{4, 4, {60, 50, 30}}, {80, 370, paper}, {700, 300, dark}}},
        {"options", {{4, 4, {30, 60, 90}}, {540, 540, gold}, {700, 560, {30, 60, 90}}}},
        {"credits", {{4, 4, {70, 20, 70}}}},
    };
    auto shoot = [&](size_t i) { run.Do([&shots, i] { Take(shots[i]); }); };

    run.Wait(8);
    shoot(0);
    run.Key(kEnter); // to the information screen
    run.Wait(4);
    shoot(1);
    run.Key(kEnter);
    run.WaitFor("STARTMENU");
    run.Wait(4);
    shoot(2);
    run.Key(kPrintScreen); // Save\screen0.bmp
    run.Key(kEnter);       // PLAY: an empty Save folder opens the name entry
    run.WaitFor("MAINMENU");
    run.Keys({kA, kL, kI, kC, kE});
    run.Wait(4);
    shoot(3);
    run.Key(kEnter);          // ALICE.prf
    run.Click(440, 550);      // NEW
    run.Keys({kB, kO, kB});
    run.Key(kEnter);          // BOB.prf
    run.Wait(4);
    shoot(4);
    run.Key(kPrintScreen); // Save\screen1.bmp
    run.Key(kEscape);      // back to the start menu
    run.WaitFor("STARTMENU");
    run.Key(kRight);
    run.Key(kEnter); // OPTIONS
    run.WaitFor("OPTIONS");
    run.Keys({kDown, kDown, kDown, kDown, kDown});
    run.Key(kRight); // training on
    run.Wait(4);
    shoot(5);
    run.Key(kF12); // Save\screen2.bmp
    run.Key(kEscape);
    run.WaitFor("STARTMENU");
    run.Keys({kRight, kRight});
    run.Key(kEnter); // CREDITS
    run.WaitFor("CREDITS");
    run.Wait(4);
    shoot(6);
    run.Key(kEnter); // any key leaves
    run.WaitFor("STARTMENU");
    run.Keys({kEscape, kEscape}); // EXIT
    const int code = run.Start();

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(code, 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
    // The screens' own lines, in the order the visit met them.
    const char *const lines[] = {"Load Splash",
                                 "Activating Start Menu",
                                 "Start Menu Activated",
                                 "Pushing Main Menu",
                                 "Created Player Profile ",
                                 "Activating Main Menu",
                                 "Saved Player Profile ",
                                 "Created Player Profile ",
                                 "Saved Player Profile ",
                                 "Activating Start Menu",
                                 "Chaining to Options",
                                 "Activating Options Menu",
                                 "Options Menu Activated",
                                 "Deactivate Level",
                                 "Chaining to Credits",
                                 "Credits Activated",
                                 "Deactivate Main",
                                 "Activating Start Menu",
                                 "Deactivate Start",
                                 "*****Closing Down*****",
                                 "Saved Player Profile ",
                                 "Exiting Quorvane at "};
    size_t at = 0;
    for (const char *line : lines)
    {
        at = frontendrun::After(log, line, at);
        ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "\n" << log;
        ++at;
    }
    for (const Shot &shot : shots)
    {
        ASSERT_TRUE(shot.taken) << shot.name;
        ASSERT_EQ(shot.seen.size(), shot.spots.size());
        for (size_t i = 0; i < shot.spots.size(); ++i)
            EXPECT_TRUE(Near(shot.seen[i], shot.spots[i].colour))
                << shot.name << " at " << shot.spots[i].x << "," << shot.spots[i].y << ": " << shot.seen[i].r << " "
                << shot.seen[i].g << " " << shot.seen[i].b;
    }
    // The game's own screenshots.
    const std::string save = run.tree.Path("Save/");
    const struct
    {
        const char *file;
        Spot spot;
    } keyShots[] = {{"screen0.bmp", {4, 4, {90, 30, 30}}},
                    {"screen1.bmp", {4, 4, {60, 50, 30}}},
                    {"screen2.bmp", {540, 540, gold}}};
    for (const auto &k : keyShots)
    {
        const std::string bmp = wintest::ReadFile(save + k.file);
        const installtest::Rgb p = installtest::PixelAt(bmp, k.spot.x, k.spot.y);
        EXPECT_TRUE(Near({p.r, p.g, p.b}, k.spot.colour)) << k.file << ": " << p.r << " " << p.g << " " << p.b;
    }
    // Both profiles, byte for byte as a new profile with its name and the
    // money of an installation that had not trained when they were made.
    for (const char *name : {"ALICE", "BOB"})
    {
        const std::vector<uint8_t> b = ReadBytes(save + name + ".prf");
        ASSERT_EQ(b.size(), kProfileSize) << name;
        EXPECT_EQ(U32(b, 0), kProfileMagic);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[260])), name);
        EXPECT_EQ(U32(b, 272), 120000u);
        EXPECT_EQ(U32(b, 292), 0xFFFFFFFFu);
        EXPECT_EQ(U32(b, 324), 1u);
        for (size_t at : {428, 432, 468, 472, 508, 512, 612, 616})
            EXPECT_EQ(U32(b, at), 1u) << name << " " << at;
    }
    const std::string ini = run.Ini();
    EXPECT_NE(ini.find("HasTrained=1"), std::string::npos) << ini;
}
} // namespace
