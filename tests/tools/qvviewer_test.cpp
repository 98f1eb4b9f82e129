// The level viewer end to end, headless: the whole program with the viewer's
// mode writes its town, flies the route for a few seconds, drops its props
// through the physics and saves the last frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win_test_support.h"
#include "tests/framework/install_support.h"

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
};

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

TEST_F(Viewer, FliesTheRouteOverItsTownAndTheDroppedPropsComeToRestOnTheRoad)
{
    const std::string shot = dir / "last.bmp";
    ASSERT_EQ(Run("--frames 75 --shot '" + shot + "'"), 0) << Log();
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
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
    const std::string tree = dir / "Generated";
    ASSERT_EQ(installtest::RunProgram(dir.Path(), "", installtest::ProgramPath("tools/qvdata"),
                                      "'" + tree + "'"),
              0);
    const std::string shot = dir / "town.bmp";
    ASSERT_EQ(
        installtest::RunProgram(tree + "/System", "", viewer, "--frames 150 --shot '" + shot + "'"),
        0);
    const std::string log = wintest::ReadFile(tree + "/System/Quorvane.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Viewer: level " + tree + "/Data\\Levels\\Town\\"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Viewer: route Traffic\\"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded Skybox Day"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not find hierarchy"), std::string::npos) << log;
    // On the highway deck, some 4 units over the ground.
    const std::vector<double> heights = RestHeights(log);
    ASSERT_EQ(heights.size(), 3u) << log;
    for (double h : heights)
    {
        EXPECT_GT(h, 3.0) << log;
        EXPECT_LT(h, 6.0) << log;
    }
    // Along the deck: sky above, the road ahead and below, grass beside it
    // and the brick of a block to the right.
    const std::string bmp = wintest::ReadFile(shot);
    ASSERT_EQ(bmp.substr(0, 2), "BM") << log;
    EXPECT_TRUE(Sky(PixelAt(bmp, 400, 60)));
    EXPECT_TRUE(Road(PixelAt(bmp, 330, 560)));
    EXPECT_TRUE(Grass(PixelAt(bmp, 750, 400)));
    const Rgb brick = PixelAt(bmp, 700, 220);
    EXPECT_TRUE(brick.r > brick.g + 25 && brick.r > brick.b + 25)
        << brick.r << " " << brick.g << " " << brick.b;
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
}
} // namespace
