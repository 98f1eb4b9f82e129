/*
 * Checks the program's log, its companion physics log and the settings file that start-up verifies
 * or creates. Every fixture test runs in its own temporary current directory, so the relative file
 * names land there and the results are read back as plain text. The clock and the file opener can
 * be replaced through hooks, which gives fixed times and failing opens; both are put back after
 * each test. Start-up truncates the log and resets the error count, so the log has to be read
 * before the next start. Starts that end the program are run as gtest death tests, in a child
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/base/Log.h"
#include "platform/win/winapi.h"

namespace
{

// Compared character for character with the created file, so a change to the defaults has to be
// made here as well.
const char kDefaultIni[] = "[Display]\nDriver=0\nMode=5\nWindowed=0\nDetail=2\n\n"
                           "[Player]\nDefault=0\n\n"
                           "[Options]\nVideosOn=1\nMusicOn=1\nSoundOn=1\nMusicVolume=0."
                           "50\nSoundVolume=0.50\nGamma=1.0\nMouse=50\n";

// Binary mode shows line endings as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &name, const std::string &text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// Matches whole lines. The added newline lets the first line match too, and a last line without
// its newline is not found.
bool HasLine(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Fixed local times for the start and exit lines.
long long g_times[2];
int g_nextTime = 0;
// The first call gives the start time and all later calls the end time, so the code may ask again
// without running off the array. g_nextTime must be set back to 0 before each run.
long long FixedClock()
{
    return g_times[g_nextTime < 1 ? g_nextTime++ : 1];
}
long long LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets the library work out daylight saving for the date, so the local time comes back as the
    // hour given.
    t.tm_isdst = -1;
    return static_cast<long long>(mktime(&t));
}

// Opens of the settings file that fail, as they do for a file the user may
// not write or read; every other open goes to the real file.
bool g_failSettingsUpdate = false;
// Kept apart from the update flag, so a file that can be read but not updated can be imitated as
// well as one that allows neither.
bool g_failSettingsRead = false;
FILE *SettingsOpenThatFails(const char *path, const char *mode)
{
    const std::string p = path;
    const std::string name = "Quorvane.ini";
    // Compares just the end of the path, so the folder in front of the name does not matter.
    const bool settings =
        p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0;
    const std::string m = mode;
    // Modes are matched exactly, so opening the settings in another mode, such as one that creates
    // the file, still reaches the real function. A wrongly replaced file would therefore show up
    // in its contents.
    if (settings && ((m == "r+" && g_failSettingsUpdate) || (m == "r" && g_failSettingsRead)))
        return nullptr;
    return WinFopen(path, mode);
}

// Turns a variable argument list into the va_list that the log function takes, as a physics
// library's message callback would be called.
void KarmaMessage(const char *message, ...)
{
    va_list args;
    va_start(args, message);
    LogKarmaMessage(2, message, args);
    va_end(args);
}

// A class's error reporter, as SCENE::Error and the others format through
// the log.
void OwnedError(const char *owner, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError(owner, format, args);
    va_end(args);
}

// Runs each test in a fresh temporary start folder.
class LogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
        // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/qv-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // Both hooks belong to the whole process, and a replacement left in place would reach the
        // next test.
        SetLogClock(nullptr);
        SetLogFileOpen(nullptr);
        // Leaves the folder before it is deleted, so that the process is not left in a directory
        // that no longer exists.
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
    }
    char oldDir[4096];
    std::string dir;
};

} // namespace

TEST_F(LogTest, CreatesTheDefaultSettingsOnceAndThenLeavesThemAlone)
{
    LogInit();
    EXPECT_EQ(ReadFile("Quorvane.ini"), kDefaultIni);
    EXPECT_EQ(ReadFile("Karma.log"), "");
    EXPECT_TRUE(
        HasLine(ReadFile("Quorvane.log"), "\\Quorvane.ini File Created With Default Settings"));
    const std::string path = GetIniFilePath();
    // The name with its leading backslash is 13 characters long.
    EXPECT_EQ(path.substr(path.size() - 13), "\\Quorvane.ini");
    EXPECT_FALSE(std::filesystem::exists("Quorvane.ini.tmp"));

    // Different line endings and missing sections would give away a rewrite or a merge with the
    // defaults.
    const std::string edited = "[Display]\r\nDetail=0\r\n";
    WriteFile("Quorvane.ini", edited);
    Log("from the first run");
    LogInit();
    EXPECT_EQ(ReadFile("Quorvane.ini"), edited);
    const std::string log = ReadFile("Quorvane.log");
    // rfind with position 0 can match just at the start, so this tests that the log begins with
    // these lines.
    EXPECT_EQ(log.rfind("\\Quorvane.ini File Verified\nStarted Quorvane at ", 0), 0u) << log;
    EXPECT_EQ(log.find("first run"), std::string::npos); // truncated at each start
}

TEST_F(LogTest, StartExitAndDurationLines)
{
    struct Case
    {
        long long start, end;
        const char *startLine, *exitLines;
    } cases[] = {
        {LocalSeconds(2024, 6, 14, 10, 59, 50), LocalSeconds(2024, 6, 14, 11, 0, 10),
         "Started Quorvane at 10:59 6/14/2024 \n",
         "Exiting Quorvane at 11:0 6/14/2024 with 0 errors.\nDuration was 0 hours 0 minutes 20 "
         "seconds\n"},
        {LocalSeconds(2023, 12, 31, 23, 30, 0), LocalSeconds(2024, 1, 1, 1, 15, 30),
         "Started Quorvane at 23:30 12/31/2023 \n",
         "Exiting Quorvane at 1:15 1/1/2024 with 0 errors.\nDuration was 1 hours 45 minutes 30 "
         "seconds\n"},
    };
    // The first case crosses an hour: 10:59:50 to 11:00:10 is 20 seconds. The second crosses
    // midnight and the year: 23:30:00 to 1:15:30 is 1 hour, 45 minutes and 30 seconds. Minutes are
    // printed without a leading zero, so 11:00 reads 11:0.
    for (const Case &c : cases)
    {
        g_times[0] = c.start;
        g_times[1] = c.end;
        g_nextTime = 0;
        SetLogClock(FixedClock);
        // The expected text begins with the line for a created file, so settings left by the
        // previous case must go first.
        std::filesystem::remove("Quorvane.ini");
        LogInit();
        LogExit();
        EXPECT_EQ(ReadFile("Quorvane.log"),
                  std::string("\\Quorvane.ini File Created With Default Settings\n") + c.startLine +
                      c.exitLines);
    }
}

TEST_F(LogTest, ErrorsAndPhysicsMessagesAreCountedAndKeptVerbatim)
{
    LogInit();
    Log("not an error");
    LogError("first %d", 1);
    LogError("second");
    LogError("%s", "third");
    KarmaMessage("body %s has %n a NaN", "ignored"); // the text is data, not a format
    // The inserted text itself contains %s, which must come out unchanged and not be formatted a
    // second time.
    OwnedError("SCENE", "Could not load %s (%d)", "%s.bsp", 3);
    // Three LogError calls, one physics message and one owned error; the plain Log line does not
    // count.
    EXPECT_EQ(GetLogErrorCount(), 5);
    EXPECT_EQ(ReadFile("Karma.log"), "body %s has %n a NaN\n");
    LogExit();
    const std::string log = ReadFile("Quorvane.log");
    EXPECT_TRUE(HasLine(log, "first 1"));
    EXPECT_TRUE(HasLine(log, "KARMA::body %s has %n a NaN"));
    EXPECT_TRUE(HasLine(log, "ERROR::SCENE:Could not load %s.bsp (3)"));
    EXPECT_NE(log.find(" with 5 errors.\n"), std::string::npos) << log;
    LogInit(); // a new run starts counting from zero
    EXPECT_EQ(GetLogErrorCount(), 0);
}

TEST_F(LogTest, LongLinesAreCutTo2047Characters)
{
    LogInit();
    const std::string longText(3000, 'q');
    Log("%s", longText.c_str());
    KarmaMessage(longText.c_str());
    OwnedError("MANAGER", "%s", longText.c_str());
    const std::string cut(2047, 'q');
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"), cut));
    EXPECT_EQ(ReadFile("Karma.log"), cut + "\n");
    // The limit includes the prefix: 7 characters of KARMA:: leave 2040 for the text, and the 15
    // of ERROR::MANAGER: below leave 2032. The physics log has no prefix and keeps all 2047.
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"), "KARMA::" + std::string(2040, 'q')));
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"), "ERROR::MANAGER:" + std::string(2032, 'q')));
}

TEST_F(LogTest, VectorLinesPickTheirPrecision)
{
    LogInit();
    struct Case
    {
        int decimals;
        const char *line;
    } cases[] = {
        {4, "pos X1.5000 Y-2.2500 Z0.1250"},
        {5, "pos X1.50 Y-2.25 Z0.12"},
        {6, "pos X1.500000 Y-2.250000 Z0.125000"},
        {8, "pos X1.500000 Y-2.250000 Z0.125000"},
        {0, "pos X1.50 Y-2.25 Z0.12"},
    };
    // 4 gives four decimals, 6 and 8 give six, and 5 and 0 give two. With two decimals 0.125
    // prints as 0.12, because it is an exact tie and rounds to the even digit.
    for (const Case &c : cases)
        LogVector("pos", 1.5f, -2.25f, 0.125f, c.decimals);
    LogVectorShort("short", 3.0f, 0.0f, -1.0f);
    const std::string log = ReadFile("Quorvane.log");
    for (const Case &c : cases)
        EXPECT_TRUE(HasLine(log, c.line)) << c.decimals;
    EXPECT_TRUE(HasLine(log, "short X3.00 Y0.00 Z-1.00"));
    EXPECT_EQ(GetLogErrorCount(), 0);
}

TEST_F(LogTest, LogThatCannotBeCreatedSwitchesLoggingOff)
{
    // A directory with the log's name makes opening the log for writing fail, whatever the user's
    // rights.
    std::filesystem::create_directory("Quorvane.log");
    LogInit();
    LogError("lost");
    // With logging off an error is neither written nor counted, and start-up goes no further: no
    // settings file or physics log appears.
    EXPECT_EQ(GetLogErrorCount(), 0);
    EXPECT_STREQ(GetIniFilePath(), "");
    EXPECT_FALSE(std::filesystem::exists("Quorvane.ini"));
    EXPECT_FALSE(std::filesystem::exists("Karma.log"));
}

TEST_F(LogTest, SettingsThatCanNeitherBeReadNorCreatedEndTheProgram)
{
    std::filesystem::create_directory("Quorvane.ini"); // no file, and none can be made
    // The exit happens in a child process, so the test goes on. What the child wrote stays on
    // disk, and the log can be read here.
    EXPECT_EXIT(LogInit(), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"),
                        "\\Quorvane.ini file could not be opened- Using DefaultSettings"));
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"), "ERROR::Could not Initialize INI File"));
}

TEST_F(LogTest, SettingsThatCannotBeOpenedForUpdateAreNeverReplaced)
{
    // Neither a file that fails to open for update nor a read-only one is
    // created anew: the start-up ends, and the file is as it was.
    const std::string settings = "[Display]\nDetail=1\n";
    WriteFile("Quorvane.ini", settings);
    // Flags and hook must be set before the death test, since the child process starts with the
    // state it finds here.
    g_failSettingsUpdate = true;
    g_failSettingsRead = false;
    SetLogFileOpen(SettingsOpenThatFails);
    EXPECT_EXIT(LogInit(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadFile("Quorvane.ini"), settings);
    std::string log = ReadFile("Quorvane.log");
    EXPECT_TRUE(HasLine(log, "\\Quorvane.ini file could not be opened- Using DefaultSettings"));
    EXPECT_TRUE(HasLine(log, "ERROR::Could not Initialize INI File"));

    // Second round on the same file, now with reading refused too. The log is read again below
    // because the new start has rewritten it.
    g_failSettingsRead = true; // can be neither read nor written
    EXPECT_EXIT(LogInit(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadFile("Quorvane.ini"), settings);
    log = ReadFile("Quorvane.log");
    EXPECT_TRUE(HasLine(log, "\\Quorvane.ini file could not be opened- Using DefaultSettings"));
    EXPECT_TRUE(HasLine(log, "ERROR::Could not Initialize INI File"));
}

TEST_F(LogTest, AReadOnlySettingsFileEndsTheStartUpUntouched)
{
    const std::string settings = "[Display]\nDetail=1\n";
    WriteFile("Quorvane.ini", settings);
    // Here the real open fails on the file's own permissions, with no replaced opener involved.
    ASSERT_EQ(chmod("Quorvane.ini", 0444), 0);
    EXPECT_EXIT(LogInit(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadFile("Quorvane.ini"), settings);
    EXPECT_TRUE(HasLine(ReadFile("Quorvane.log"),
                        "\\Quorvane.ini file could not be opened- Using DefaultSettings"));
    chmod("Quorvane.ini", 0644);
}
