// The level viewer end to end, headless: the whole program with the viewer's
// mode writes its town, flies the route for a few seconds, drops its props
// through the physics and saves the last frame; on the generated tree it also
// follows the tractor unit with the scene's cameras, the driver beside it and
// the debug overlay on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win_test_support.h"
#include "tests/framework/install_support.h"
#include "tools/qvdata/qvdata.h"

namespace
{
using installtest::PixelAt;
using installtest::Rgb;

class Viewer : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    std::string system;
    std::string viewer = installtest::ProgramPath("tools/qvviewer");

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(viewer)) << viewer;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        system = dir / "Game/System";
        ASSERT_TRUE(installtest::MakeInstallation(dir));
    }
    int Run(const std::string &arguments)
    {
        return installtest::RunProgram(system, "", viewer, arguments);
    }
    std::string Log() const { return wintest::ReadFile(system + "/Quorvane.log"); }
    // The sample tree made by the generator; its path.
    std::string Generate()
    {
        const std::string tree = dir / "Generated";
        EXPECT_TRUE(installtest::CopyOfGeneratedTree(tree)) << tree;
        return tree;
    }
    // The viewer started in the tree's System folder, and the log it wrote.
    int RunOn(const std::string &tree, const std::string &arguments, std::string *log)
    {
        const int code = installtest::RunProgram(tree + "/System", "", viewer, arguments);
        *log = wintest::ReadFile(tree + "/System/Quorvane.log");
        return code;
    }
};

void ExpectCleanRun(const std::string &log)
{
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
}

// The heights the log gives for the props that came to rest.
std::vector<double> RestHeights(const std::string &log)
{
    std::vector<double> heights;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t at = line.find(" at rest at height ");
        double h = 0, t = 0;
        if (line.rfind("Viewer: prop ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at, " at rest at height %lf after %lf s", &h, &t) == 2)
            heights.push_back(h);
    }
    return heights;
}

// The three props rest on the generated town's highway deck, some 4 units
// over the ground.
void ExpectPropsOnTheDeck(const std::string &log)
{
    const std::vector<double> heights = RestHeights(log);
    EXPECT_EQ(heights.size(), 3u) << log;
    for (double h : heights)
    {
        EXPECT_GT(h, 3.0) << log;
        EXPECT_LT(h, 6.0) << log;
    }
}

bool Sky(const Rgb &p)
{
    return p.b > 170 && p.b > p.r + 30 && p.b > p.g + 10;
}
bool Road(const Rgb &p)
{
    return p.r >= 0 && p.r < 110 && p.g < 110 && p.b < 120 && std::abs(p.r - p.b) < 30;
}
bool Grass(const Rgb &p)
{
    return p.g > p.r + 15 && p.g > p.b + 15;
}

// Sky at the top middle, road and grass where the frame shows them.
void ExpectSkyRoadAndGrass(const std::string &bmp, int roadX, int roadY, int grassX, int grassY)
{
    EXPECT_TRUE(Sky(PixelAt(bmp, 400, 60)));
    EXPECT_TRUE(Road(PixelAt(bmp, roadX, roadY)));
    EXPECT_TRUE(Grass(PixelAt(bmp, grassX, grassY)));
}

// The box of the pixels that pass, {x0, y0, x1, y1}; x0 > x1 without one.
template <typename Pass> std::array<int, 4> Bounds(const std::string &bmp, Pass pass)
{
    std::array<int, 4> box = {800, 600, -1, -1};
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (pass(PixelAt(bmp, x, y)))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                       std::max(box[3], y)};
    return box;
}
template <typename Pass> int Count(const std::string &bmp, const std::array<int, 4> &box, Pass pass)
{
    int n = 0;
    for (int y = box[1]; y <= box[3]; ++y)
        for (int x = box[0]; x <= box[2]; ++x)
            n += pass(PixelAt(bmp, x, y)) ? 1 : 0;
    return n;
}

// The "Viewer: camera <name> (<number>)" lines' names, in their order.
std::vector<std::string> CamerasShown(const std::string &log)
{
    std::vector<std::string> names;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        char name[32] = {};
        int number = 0;
        if (std::sscanf(line.c_str(), "Viewer: camera %31s (%d)", name, &number) == 2)
            names.push_back(name);
    }
    return names;
}

TEST_F(Viewer, FliesTheRouteOverItsTownAndTheDroppedPropsComeToRestOnTheRoad)
{
    const std::string shot = dir / "last.bmp";
    ASSERT_EQ(Run("--frames 75 --shot '" + shot + "'"), 0) << Log();
    const std::string log = Log();
    ExpectCleanRun(log);
    EXPECT_EQ(log.find("Could not show raster"), std::string::npos);
    EXPECT_NE(log.find("Loaded Skybox Viewer"), std::string::npos);
    EXPECT_EQ(log.find("Could not find hierarchy"), std::string::npos);
    EXPECT_EQ(log.find("Could not load Anim"), std::string::npos);
    EXPECT_NE(log.find("FONT::Loaded Font viewer"), std::string::npos);
    // The scene's own lines, in their order, from its creation to its end.
    size_t at = 0;
    for (const char *line :
         {"Scene create", "Loaded Level ", "No PVS Data Found in World", "Loading Objects",
          "Setting upcam data", "setup ok ", "Loaded Skybox Viewer", "Destroy Alphas",
          "Destroy Objects", "Destroying Level", "Destroy Sky Box", "Destroyed Skybox",
          "Destroying World", "Scene Destroyed"})
    {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        at = found == std::string::npos ? at : found;
    }

    // Three props fell 8 to 11 units and rest on the road (its surface 0.05
    // up): the crates' centres 0.6 above it, the barrier's 0.25 to 1.0.
    const std::vector<double> heights = RestHeights(log);
    ASSERT_EQ(heights.size(), 3u) << log;
    for (double h : heights)
    {
        EXPECT_GT(h, 0.25) << log;
        EXPECT_LT(h, 1.1) << log;
    }

    // Looking east along the south road, a little down: sky above the
    // horizon, the road below the middle (beside its centre line), grass to
    // the left of it.
    const std::string bmp = wintest::ReadFile(shot);
    ASSERT_EQ(bmp.substr(0, 2), "BM") << log;
    for (int x : {100, 400})
        EXPECT_TRUE(Sky(PixelAt(bmp, x, 60)))
            << x << ": " << PixelAt(bmp, x, 60).r << " " << PixelAt(bmp, x, 60).g << " "
            << PixelAt(bmp, x, 60).b;
    for (int y : {450, 560})
    {
        const Rgb p = PixelAt(bmp, 330, y);
        EXPECT_TRUE(Road(p)) << y << ": " << p.r << " " << p.g << " " << p.b;
    }
    const Rgb grass = PixelAt(bmp, 40, 400);
    EXPECT_TRUE(Grass(grass)) << grass.r << " " << grass.g << " " << grass.b;
    // The frame rate's outlined text stands over the sky at the top left.
    int marked = 0;
    for (int y = 14; y < 44; ++y)
        for (int x = 10; x < 130; ++x)
            marked += !Sky(PixelAt(bmp, x, y));
    EXPECT_GT(marked, 100);
    EXPECT_TRUE(Sky(PixelAt(bmp, 200, 30)));
}

TEST_F(Viewer, FliesTheGeneratedTownsTrafficRouteAndItsPropsLandOnTheRoad)
{
    const std::string tree = Generate();
    const std::string shot = dir / "town.bmp";
    std::string log;
    ASSERT_EQ(RunOn(tree, "--frames 150 --shot '" + shot + "'", &log), 0) << log;
    ExpectCleanRun(log);
    EXPECT_NE(log.find("Viewer: level " + tree + "/Data\\Levels\\Level4\\"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Viewer: route Traffic\\"), std::string::npos) << log;
    // The level's plain objects stand in it, and the dropped props are its
    // crates and barrier.
    EXPECT_NE(log.find("Viewer: " + std::to_string(qvdata::LevelObjects().size()) + " base objects loaded"),
              std::string::npos)
        << log;
    for (const char *prop : {"Objects\\crate", "Objects\\barrier"})
        EXPECT_NE(log.find(prop), std::string::npos) << prop << "\n" << log;
    EXPECT_NE(log.find("Loaded Skybox Day"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not find hierarchy"), std::string::npos) << log;
    ExpectPropsOnTheDeck(log);
    // Along the deck: sky above, the road ahead and below, grass beside it
    // and the brick of a block to the right.
    const std::string bmp = wintest::ReadFile(shot);
    ASSERT_EQ(bmp.substr(0, 2), "BM") << log;
    ExpectSkyRoadAndGrass(bmp, 330, 560, 750, 400);
    const Rgb brick = PixelAt(bmp, 700, 220);
    EXPECT_TRUE(brick.r > brick.g + 25 && brick.r > brick.b + 25)
        << brick.r << " " << brick.g << " " << brick.b;
}

TEST_F(Viewer, FollowsTheGeneratedRigThroughTheDriveTrailerAndReverseCamerasWithTheOverlayOn)
{
    const std::string tree = Generate();
    // Four seconds a camera: 300 frames end behind the reverse camera,
    // which looks back from before the cab at the rig and the driver.
    const std::string shot = dir / "rig.bmp";
    std::string log;
    ASSERT_EQ(RunOn(tree, "--frames 300 --cycle-cameras 4 --debug --shot '" + shot + "'", &log), 0)
        << log;
    ExpectCleanRun(log);
    for (const char *line : {"Viewer: tractor unit Truck", "Viewer: trailer BoxTrailer",
                             "Viewer: actor Driver with 2 animations and Idle",
                             "Viewer: the driver waves", "Viewer: view follow", "Viewer: radio "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::vector<std::string> expected = {"drive", "trailer", "reverse"};
    EXPECT_EQ(CamerasShown(log), expected) << log;
    ExpectPropsOnTheDeck(log);

    const std::string bmp = wintest::ReadFile(shot);
    ASSERT_EQ(bmp.substr(0, 2), "BM") << log;
    ExpectSkyRoadAndGrass(bmp, 300, 560, 60, 420);
    // The town's blocks stand on the horizon at the left.
    const int blocks = Count(bmp, {20, 170, 150, 230},
                             [](const Rgb &p) { return !Sky(p) && !Grass(p) && !Road(p); });
    EXPECT_GT(blocks, 131 * 61 / 2);
    // The overlay's wire boxes: cyan over the vehicles' parts, magenta round
    // the driver; inside them the cab's red paint and the driver's orange
    // coat and blue trousers.
    const auto cyan = Bounds(bmp, [](const Rgb &p) { return p.r < 60 && p.g > 200 && p.b > 200; });
    const auto magenta =
        Bounds(bmp, [](const Rgb &p) { return p.r > 200 && p.g < 60 && p.b > 200; });
    ASSERT_LT(cyan[0], cyan[2]);
    ASSERT_LT(magenta[0], magenta[2]);
    EXPECT_GT(Count(bmp, cyan,
                    [](const Rgb &p) { return p.r > 120 && p.r > p.g + 80 && p.r > p.b + 80; }),
              2000);
    EXPECT_GT(Count(bmp, magenta, [](const Rgb &p) { return p.r > p.g + 15 && p.g > p.b + 15; }),
              50);
    EXPECT_GT(Count(bmp, magenta,
                    [](const Rgb &p) { return p.b > p.r + 10 && p.b > p.g + 8 && p.r < 90; }),
              50);
    // The driver stands beside the rig, not in it.
    EXPECT_TRUE(magenta[2] < cyan[0] || magenta[0] > cyan[2]) << magenta[0] << " " << cyan[0];
}

TEST_F(Viewer, BackingInTheCabSeatSlidesTheRearViewMirrorsInShowingTheSkyBehind)
{
    const std::string tree = Generate();
    // The frames' colour (48, 48, 52) as the 16-bit screen keeps it.
    const auto frameColour = [](const Rgb &p) {
        return std::abs(p.r - 48) <= 8 && std::abs(p.g - 48) <= 8 && std::abs(p.b - 52) <= 8;
    };
    for (int frames : {45, 10})
    {
        const std::string shot = dir / ("mirror" + std::to_string(frames) + ".bmp");
        std::string log;
        ASSERT_EQ(RunOn(tree, "--effects --follow-camera 5 --frames " + std::to_string(frames) + " --shot '" +
                                  shot + "'",
                        &log),
                  0)
            << log;
        ExpectCleanRun(log);
        EXPECT_EQ(log.find("Mirror background texture not loaded"), std::string::npos) << log;
        EXPECT_EQ(log.find("Error rendering world mirror cam"), std::string::npos) << log;
        const std::string bmp = wintest::ReadFile(shot);
        ASSERT_EQ(bmp.substr(0, 2), "BM") << log;
        if (frames == 45)
        {
            // Fully open: the frames at both edges, the sky behind in the
            // top quarter of each image, the road ahead between them.
            EXPECT_TRUE(frameColour(PixelAt(bmp, 10, 300)));
            EXPECT_TRUE(frameColour(PixelAt(bmp, 790, 300)));
            EXPECT_TRUE(Sky(PixelAt(bmp, 66, 190)));
            EXPECT_TRUE(Sky(PixelAt(bmp, 734, 190)));
            EXPECT_TRUE(Road(PixelAt(bmp, 400, 500)));
        }
        else
        {
            // A third of a second in, the left image still ends short of
            // x 90 and the scene shows beside it.
            EXPECT_TRUE(frameColour(PixelAt(bmp, 89, 300)));
            EXPECT_FALSE(frameColour(PixelAt(bmp, 100, 300)));
            EXPECT_TRUE(Sky(PixelAt(bmp, 100, 200)));
        }
    }
}

TEST_F(Viewer, ClonesOfTheDriverStandBehindItAndRunCleanly)
{
    const std::string tree = Generate();
    std::string log;
    ASSERT_EQ(RunOn(tree, "--frames 30 --cycle-cameras 1 --clone-driver 2", &log), 0) << log;
    ExpectCleanRun(log);
    EXPECT_NE(log.find("Viewer: actor Driver with 2 animations and Idle"), std::string::npos) << log;
    EXPECT_NE(log.find("Viewer: 2 clones of the actor Driver"), std::string::npos) << log;
}

TEST_F(Viewer, WithoutModelsTheCamerasFollowTheRigsPlaceAndWithoutSoundTheRadioStaysOff)
{
    ASSERT_EQ(Run("--frames 100 --cycle-cameras 1 --debug"), 0) << Log();
    const std::string log = Log();
    ExpectCleanRun(log);
    for (const char *line :
         {"Viewer: no tractor unit under ", "Viewer: no trailer under ", "Viewer: no actor under "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::vector<std::string> shown = CamerasShown(log);
    for (const char *name : {"drive", "trailer", "reverse"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name << "\n" << log;
    EXPECT_EQ(RestHeights(log).size(), 3u) << log;
    // The installation's songs lie in no station folder: "RADIO OFF" alone.
    EXPECT_NE(log.find("Viewer: no radio station to play"), std::string::npos) << log;

    // Without a sound device the radio stays off and the viewer runs on.
    ASSERT_EQ(installtest::RunProgram(system, "ALSOFT_DRIVERS=nosuchdriver", viewer,
                                      "--frames 30 --cycle-cameras 1"),
              0)
        << Log();
    EXPECT_NE(Log().find("Viewer: no sound, the radio stays off"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Viewer: camera drive"), std::string::npos) << Log();
}

TEST_F(Viewer, AGivenLevelWithoutRouteIsCircledAndItsPropsLand)
{
    // The viewer's own town, copied elsewhere, has no route file.
    ASSERT_EQ(Run("--frames 1"), 0) << Log();
    std::filesystem::copy(dir / "Game/Data/Levels/Viewer", dir / "Elsewhere");
    ASSERT_EQ(Run("--level '" + (dir / "Elsewhere") + "' --frames 60"), 0) << Log();
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Viewer: level " + (dir / "Elsewhere")), std::string::npos) << log;
    EXPECT_EQ(RestHeights(log).size(), 3u) << log;
}

TEST_F(Viewer, ALevelFolderWithoutAWorldEndsWithItsErrorAndBadArgumentsWithUsage)
{
    std::filesystem::create_directories(dir / "Empty");
    EXPECT_NE(Run("--level '" + (dir / "Empty") + "' --frames 5"), 0);
    EXPECT_NE(Log().find("ERROR::SCENE:LoadLevel: Could not create World"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("ERROR::VIEWER:Could not load the level"), std::string::npos) << Log();
    EXPECT_EQ(Run("--shot x.bmp"), 2); // a shot needs a frame count
    EXPECT_EQ(Run("--frames 0"), 2);
    for (const char *bad : {"--cycle-cameras 0", "--cycle-cameras x", "--cycle-cameras", "--clone-driver 9",
                            "--clone-driver x", "--clone-driver", "--eye 1,2,3", "--eye 1,2,3,4,5,x",
                            "--eye 1,2,3,4,5,6,7", "--eye nan,0,0,0,0,1", "--eye"})
        EXPECT_EQ(Run(std::string(bad) + " --frames 5"), 2) << bad;
}
} // namespace
