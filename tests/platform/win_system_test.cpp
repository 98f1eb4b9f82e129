/*
 * Exercises a Windows-style layer from the outside: registry strings kept in a text file, random
 * numbers, clocks, environment variables and the message box. Each test sets up its surroundings,
 * calls the layer, then checks return codes, files or captured stderr. The registry calls find
 * their file through XDG_CONFIG_HOME or HOME, so the EnvGuard objects have to exist before the
 * first call and outlive the last one. The random generator keeps one state for the process, so
 * its tests either seed it first or start a new process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/winapi.h"
#include "platform/win_test_support.h"

using wintest::EnvGuard;
using wintest::ReadFile;
using wintest::TempDir;

namespace
{

const char kGameKey[] = "HKEY_LOCAL_MACHINE\\Software\\Trevanne\\Quorvane Dovu";

TEST(WinRegistry, ValuesLiveInTheConfigFolder)
{
    // Declared before the guard, so it is destroyed after it: the variable is put back first, then
    // the folder goes.
    TempDir dir;
    const std::string config = dir / "config";
    EnvGuard xdg("XDG_CONFIG_HOME", config.c_str());
    char out[64];
    EXPECT_EQ(WinRegistryGetString(kGameKey, "Path", out, sizeof(out)), 0);

    // Set creates the folders and the file.
    ASSERT_EQ(WinRegistrySetString(kGameKey, "Path", "/opt/quorvane/"), 1);
    const std::string file = config + "/quorvane/registry.ini";
    EXPECT_EQ(ReadFile(file), std::string("[") + kGameKey + "]\nPath=/opt/quorvane/\n");

    // Value names match in any case, and so do key names below, although the file keeps the
    // spelling given to Set.
    ASSERT_EQ(WinRegistryGetString(kGameKey, "path", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/opt/quorvane/");
    const std::string otherCase = "hkey_local_machine\\SOFTWARE\\Trevanne\\Quorvane Dovu";
    EXPECT_EQ(WinRegistryGetString(otherCase.c_str(), "Path", out, sizeof(out)), 1);
    EXPECT_EQ(WinRegistryGetString(kGameKey, "Version", out, sizeof(out)), 0);
    // A path that does not fit is refused, not cut.
    EXPECT_EQ(WinRegistryGetString(kGameKey, "Path", out, 14), 0);
    // "/opt/quorvane/" has 14 characters and the terminator makes 15, the smallest size that
    // succeeds.
    EXPECT_EQ(WinRegistryGetString(kGameKey, "Path", out, 15), 1);

    // A second Set on the same name replaces the value; the read below has to give the new one.
    ASSERT_EQ(WinRegistrySetString(kGameKey, "Path", "/srv/game/"), 1);
    ASSERT_EQ(WinRegistryGetString(kGameKey, "Path", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/srv/game/");
}

TEST(WinRegistry, FallsBackToHomeConfig)
{
    TempDir dir;
    EnvGuard xdg("XDG_CONFIG_HOME", nullptr);
    EnvGuard home("HOME", dir.Path().c_str());
    ASSERT_EQ(WinRegistrySetString(kGameKey, "Path", "/g/"), 1);
    // ReadFile returns the text "<missing>" for a file it cannot open, so this checks only that
    // the file exists.
    EXPECT_NE(ReadFile(dir / ".config/quorvane/registry.ini"), "<missing>");

    // With neither variable set there is no place for the file, and both calls return 0. This
    // guard saved the temporary HOME and is destroyed first, so the outer guard still restores the
    // real one.
    EnvGuard noHome("HOME", nullptr);
    char out[16];
    EXPECT_EQ(WinRegistryGetString(kGameKey, "Path", out, sizeof(out)), 0);
    EXPECT_EQ(WinRegistrySetString(kGameKey, "Path", "/g/"), 0);
}

TEST(WinRandom, ClassicSequence)
{
    const int fromOne[] = {41, 18467, 6334, 26500, 19169};
    const int fromZero[] = {38, 7719, 21238, 2437, 8855};
    WinSrand(1);
    for (int v : fromOne)
        EXPECT_EQ(WinRand(), v);
    WinSrand(0);
    for (int v : fromZero)
        EXPECT_EQ(WinRand(), v);
    // The largest seed, to check that results stay within 0 and WIN_RAND_MAX.
    WinSrand(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i)
    {
        const int v = WinRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, WIN_RAND_MAX);
    }
}

// The generator's state is process-wide, so the start of the sequence is
// checked in a fresh copy of the test program.
TEST(WinRandomDeathTest, StartsFromSeedOne)
{
    // The threadsafe style runs the program again for the child. The fast style only forks, and
    // the child would inherit whatever seed earlier tests left.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = WinRand() == 41 && WinRand() == 18467 && WinRand() == 6334;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(WinClock, CountersAdvanceTogether)
{
    int64_t frequency = 0;
    ASSERT_EQ(QueryPerformanceFrequency(&frequency), 1);
    // The frame timer reads the frequency through its low 32 bits.
    EXPECT_GT(frequency, 0);
    EXPECT_LE(frequency, int64_t(UINT32_MAX));
    int64_t c0 = 0, c1 = 0;
    ASSERT_EQ(QueryPerformanceCounter(&c0), 1);
    // The start comes from timeGetTime and the end from GetTickCount, so the difference only makes
    // sense if both count milliseconds from one origin.
    const uint32_t t0 = timeGetTime();
    Sleep(20);
    ASSERT_EQ(QueryPerformanceCounter(&c1), 1);
    const uint32_t t1 = GetTickCount();
    // One millisecond less than the sleep allows for rounding. At a frequency of 1000000 the next
    // check asks for 19000 counts.
    EXPECT_GE(t1 - t0, 19u);
    EXPECT_GE(c1 - c0, frequency * 19 / 1000);
    EXPECT_EQ(QueryPerformanceCounter(nullptr), 0);
}

TEST(WinEnvironment, GetSetAndBufferSizes)
{
    EnvGuard guard("QV_WIN_TEST_VAR", nullptr);
    char buf[8];
    EXPECT_EQ(GetEnvironmentVariable("QV_WIN_TEST_VAR", buf, sizeof(buf)), 0u);
    ASSERT_EQ(SetEnvironmentVariable("QV_WIN_TEST_VAR", "0"), 1);
    // On success the result is the length without the terminator.
    EXPECT_EQ(GetEnvironmentVariable("QV_WIN_TEST_VAR", buf, sizeof(buf)), 1u);
    EXPECT_STREQ(buf, "0");
    ASSERT_EQ(SetEnvironmentVariable("QV_WIN_TEST_VAR", "12345678"), 1);
    // Eight characters and a terminator need 9 bytes, one more than buf holds, so the result is
    // the needed size.
    EXPECT_EQ(GetEnvironmentVariable("QV_WIN_TEST_VAR", buf, sizeof(buf)), 9u); // size needed
    ASSERT_EQ(SetEnvironmentVariable("QV_WIN_TEST_VAR", nullptr), 1);
    EXPECT_EQ(GetEnvironmentVariable("QV_WIN_TEST_VAR", buf, sizeof(buf)), 0u);
    // A name cannot hold '=', which separates name and value in the environment.
    EXPECT_EQ(SetEnvironmentVariable("A=B", "1"), 0);
    EXPECT_EQ(CoInitialize(nullptr), 0);
    CoUninitialize();
}

TEST(WinMessageBox, HeadlessGoesToStderr)
{
    // Two ways to go without a window: the offscreen driver alone, then QV_NO_MESSAGEBOX with a
    // driver name that is not headless.
    const char *drivers[] = {"offscreen", nullptr};
    for (const char *driver : drivers)
    {
        EnvGuard video("SDL_VIDEODRIVER", driver ? driver : "x11");
        EnvGuard force("QV_NO_MESSAGEBOX", driver ? nullptr : "1");
        testing::internal::CaptureStderr();
        // The "%s" must come out unchanged, which fails if the text is ever used as a format
        // string.
        EXPECT_EQ(MessageBox(nullptr, "Could not create window. 100%s", "** ERROR **",
                             MB_OK | MB_ICONERROR | MB_SYSTEMMODAL),
                  IDOK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "** ERROR **: Could not create window. 100%s\n");
    }
}

} // namespace
