// The real program started and shut down on a minimal installation made in
// a scratch folder, headless: from its System folder, and from outside it
// through the registry's installation path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "install_support.h"
#include "platform/win_test_support.h"

namespace
{
std::string ProgramPath()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    return (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path() / "quorvane").string();
}

// The exit code of the program started in the folder, -1000 when it did not
// end normally.
int RunProgram(const std::string &folder, const std::string &environment = "")
{
    const std::string command = "cd '" + folder + "' && " + environment + " '" + ProgramPath() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
}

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
    EXPECT_EQ(RunProgram(system), 0);
    const std::string log = Log();
    ExpectCleanRun(log);
    EXPECT_NE(log.find("MANAGER::Init: no first mode, nothing to run"), std::string::npos);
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
    EXPECT_EQ(RunProgram(dir.Path(), "XDG_CONFIG_HOME='" + (dir / "config") + "'"), 0);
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
}
} // namespace
