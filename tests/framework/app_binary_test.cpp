// The real program started and shut down on a minimal installation made in
// a scratch folder, headless: from its System folder, from outside it
// through the registry's installation path, and the shell demo (the whole
// program with a loading-screen mode in its first-mode hook).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install_support.h"
#include "platform/win_test_support.h"

namespace
{
using installtest::ProgramPath;
using installtest::RunProgram;
using installtest::PixelAt;
using installtest::Rgb;

class QvProgram : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    std::string system;

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        system = dir / "Game/System";
        ASSERT_TRUE(installtest::MakeInstallation(dir));
    }
    std::string Log() const { return wintest::ReadFile(system + "/Quorvane.log"); }
};

void ExpectCleanRun(const std::string &log)
{
    EXPECT_EQ(log.find("Started Quorvane at "), log.find('\n') + 1) << log;
    EXPECT_NE(log.find("Starting Message Loop"), std::string::npos) << log;
    EXPECT_NE(log.find("*****Closing Down*****"), std::string::npos) << log;
    const size_t exit = log.find("Exiting Quorvane at ");
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_NE(log.find(" with 0 errors.\n", exit), std::string::npos) << log;
    EXPECT_NE(log.find("Duration was 0 hours 0 minutes ", exit), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(QvProgram, StartsAndShutsDownInItsSystemFolder)
{
    ASSERT_TRUE(wintest::WriteFile(system + "/Quorvane.ini",
                                   "[Display]\nDriver=0\nMode=5\nWindowed=1\nDetail=1\n\n[Options]\nMusicOn=1\n"
                                   "SoundOn=1\nGamma=1.0\nMouse=75\n"));
    // The game starts at its splash screen and ends on a termination request.
    EXPECT_EQ(installtest::RunUntilLogLine(system, system, "Load Splash"), 0);
    const std::string log = Log();
    ExpectCleanRun(log);
    EXPECT_NE(log.find("Load Splash"), std::string::npos);
    const std::string ini = wintest::ReadFile(system + "/Quorvane.ini");
    EXPECT_NE(ini.find("Detail=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Mouse=75\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Gamma=1.0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Windowed=1\n"), std::string::npos) << ini;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Game/Save"));
    EXPECT_TRUE(std::filesystem::exists(system + "/Karma.log"));
}

TEST_F(QvProgram, StartsFromElsewhereThroughTheRegistry)
{
    std::filesystem::create_directories(dir / "config/quorvane");
    ASSERT_TRUE(wintest::WriteFile(dir / "config/quorvane/registry.ini",
                                   "[HKEY_LOCAL_MACHINE\\Software\\Trevanne\\Quorvane Dovu]\nPath=" +
                                       (dir / "Game/") + "\n"));
    EXPECT_EQ(installtest::RunUntilLogLine(dir.Path(), system, "Load Splash", "XDG_CONFIG_HOME='" + (dir / "config") + "'"),
              0);
    // The settings file was made with its defaults in System, and the log is there.
    EXPECT_NE(Log().find("\\Quorvane.ini File Created With Default Settings"), std::string::npos);
    ExpectCleanRun(Log());
    EXPECT_FALSE(std::filesystem::exists(dir / "Quorvane.log"));
}

TEST_F(QvProgram, AFailedStartUpEndsWithItsExitCode)
{
    // No Data folder beside System: the manager cannot set its paths.
    std::filesystem::remove_all(dir / "Game/Data");
    EXPECT_EQ(RunProgram(system), -1);
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR::MANAGER:Init: Could not set game paths"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR::Could not Initialize Rendering Components"), std::string::npos) << log;
    EXPECT_NE(log.find(" with 2 errors.\n"), std::string::npos) << log;

    // No video driver can open the window: its message box and exit code 1.
    EXPECT_EQ(RunProgram(system, "SDL_VIDEODRIVER=no-such-driver"), 1);
    EXPECT_NE(Log().find("Starting Framework test"), std::string::npos);
    EXPECT_EQ(Log().find("Application Window Created"), std::string::npos);
}

TEST_F(QvProgram, ShellDemoRunsItsLoadingScreenAndEndsOnEscape)
{
    const std::string demo = ProgramPath("tools/qvshelldemo");
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    EXPECT_EQ(RunProgram(system, "", demo, "--scripted"), 0);
    const std::string log = Log();
    ExpectCleanRun(log);
    EXPECT_NE(log.find("Exit Called"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not show raster"), std::string::npos) << log;

    const std::string shot = wintest::ReadFile(dir / "Game/Save/screen0.bmp");
    ASSERT_EQ(shot.substr(0, 2), "BM") << log;
    // The orange picture fills the screen; the bar is full: red from x 200
    // to 600, 25 to 45 pixels above the bottom edge.
    const Rgb picture = PixelAt(shot, 400, 300);
    EXPECT_NEAR(picture.r, 240, 8);
    EXPECT_NEAR(picture.g, 160, 8);
    EXPECT_NEAR(picture.b, 32, 8);
    for (int x : {205, 400, 595})
    {
        const Rgb bar = PixelAt(shot, x, 565);
        EXPECT_GT(bar.r, 200) << x;
        EXPECT_LT(bar.g, 40) << x;
        EXPECT_LT(bar.b, 40) << x;
    }
    EXPECT_NEAR(PixelAt(shot, 100, 565).r, 240, 8);
}
} // namespace
