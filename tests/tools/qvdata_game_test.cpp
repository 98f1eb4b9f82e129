// The whole program on a generated tree: the shell demo (the game's start-up
// with a loading-screen mode) starts in the tree's System folder, loads the
// seven fonts of Fonts.ini and the cursor, verifies camera.ini, and ends
// with no error.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/qvdata_support.h"

namespace
{
int RunIn(const std::string &folder, const std::string &tool)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execl(tool.c_str(), tool.c_str(), "--scripted", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(QvdataGame, TheProgramStartsOnTheTreeWithItsFontsCursorAndCameras)
{
    // A tree of its own: the demo adds its loading picture to the tree it runs on.
    qvdatatest::Generated tree("qvdata_game", 1);
    ASSERT_TRUE(tree.ok) << tree.tree.error;
    const std::string tool = std::filesystem::absolute("tools/qvshelldemo").string();
    ASSERT_EQ(RunIn(tree.Path("System"), tool), 0);
    std::ifstream in(tree.Path("System/Quorvane.log"));
    std::stringstream s;
    s << in.rdbuf();
    const std::string log = s.str();
    EXPECT_EQ(Count(log, "FONT::Loaded Font "), qvdata::kFontCount) << log;
    EXPECT_EQ(Count(log, "No Font"), 0);
    EXPECT_EQ(Count(log, "LoadCursor"), 0);
    EXPECT_EQ(Count(log, "camera.ini File Verified"), 1);
    EXPECT_EQ(Count(log, "with 0 errors."), 1) << log;
}
} // namespace
