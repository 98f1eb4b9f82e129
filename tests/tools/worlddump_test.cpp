// The world dump, seen working: the demo model and level are written by the
// engine's writers, loaded again and walked; a second run over the written
// files tells the same story.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/win_test_support.h"

namespace
{
std::string RunDump(const std::string &args, int *status)
{
    std::string out;
    FILE *p = popen(("tools/worlddump " + args + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

// The dump without the lines that name the files.
std::string Body(const std::string &dump)
{
    return std::regex_replace(dump, std::regex("(model|level) [^:]*:"), "$1:");
}

TEST(WorldDumpTool, WritesLoadsAndWalksTheDemo)
{
    wintest::TempDir dir;
    int status = -1;
    const std::string demo = RunDump("--demo " + dir.Path(), &status);
    ASSERT_EQ(status, 0) << demo;
    EXPECT_NE(demo.find(": 4 frames, 3 atomics, 1 lights, 0 cameras"), std::string::npos) << demo;
    EXPECT_NE(demo.find(": 64 sectors, 1 materials"), std::string::npos) << demo;
    // Every sector once in the tree, eight frames on the path, and the
    // model's copies drawn somewhere along it.
    EXPECT_NE(demo.find("sector 63:"), std::string::npos);
    int frames = 0, drawn = 0;
    const std::regex line("frame \\d+: eye .*: (\\d+) sectors in view \\[[0-9 ]*\\], (\\d+) drawn, (\\d+) atomics drawn");
    for (std::sregex_iterator it(demo.begin(), demo.end(), line), end; it != end; ++it)
    {
        ++frames;
        EXPECT_EQ((*it)[1], (*it)[2]);
        drawn += std::stoi((*it)[3]);
    }
    EXPECT_EQ(frames, 8);
    EXPECT_GT(drawn, 0);

    const std::string again = RunDump(dir / "demo.dff " + dir / "demo.bsp", &status);
    ASSERT_EQ(status, 0) << again;
    EXPECT_EQ(Body(again), Body(demo));
}
} // namespace
