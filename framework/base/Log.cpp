/*
 * Writes the game and physics logs and settles which settings file is in use. LogInit must run
 * first: it builds the paths, truncates both logs, checks or creates the settings file and notes
 * the start time that LogExit later subtracts. Messages are formatted into a fixed buffer and
 * appended by opening and closing the log for each write. The paths, the logging switch, the error
 * count and the replaceable clock and file opener are plain globals shared by these functions,
 * with no locking.
 */
#include "framework/base/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/win/winapi.h"

namespace
{

constexpr const char *kTitle = "Quorvane";
constexpr const char *kLogName = "\\Quorvane.log";
constexpr const char *kKarmaLogName = "\\Karma.log";
constexpr const char *kIniName = "\\Quorvane.ini";
constexpr size_t kPathSize = 1024;
constexpr size_t kLineSize = 2048;

// Must stay an array: CreateDefaultIni takes its length with sizeof, less one for the terminating
// zero, and a pointer would give the wrong size.
constexpr const char kDefaultIni[] = "[Display]\n"
                                     "Driver=0\n"
                                     "Mode=5\n"
                                     "Windowed=0\n"
                                     "Detail=2\n"
                                     "\n"
                                     "[Player]\n"
                                     "Default=0\n"
                                     "\n"
                                     "[Options]\n"
                                     "VideosOn=1\n"
                                     "MusicOn=1\n"
                                     "SoundOn=1\n"
                                     "MusicVolume=0.50\n"
                                     "SoundVolume=0.50\n"
                                     "Gamma=1.0\n"
                                     "Mouse=50\n";

char g_logPath[kPathSize];
char g_karmaLogPath[kPathSize];
char g_iniPath[kPathSize];
// Until LogInit sets a path, a message is dropped by the empty-path test in the append functions.
// LogError still counts it, but LogInit resets the count.
bool g_loggingOn = true; // on before the logs are opened
int g_errorCount = 0;
long long g_startTime = 0;
LogClockFunc g_clock = nullptr;
LogOpenFunc g_open = nullptr;

FILE *OpenFile(const char *path, const char *mode)
{
    return g_open ? g_open(path, mode) : WinFopen(path, mode);
}

long long Now()
{
    return g_clock ? g_clock() : static_cast<long long>(std::time(nullptr));
}

struct tm LocalTime(long long when)
{
    const time_t t = static_cast<time_t>(when);
    struct tm out;
    // With all fields zero the callers print 0:0 1/0/1900, since they add 1 to the month and 1900
    // to the year.
    if (!localtime_r(&t, &out))
        std::memset(&out, 0, sizeof(out));
    return out;
}

// Current directory + name; false (and an empty path) when it does not fit.
bool BuildPath(char *out, const char *name)
{
    out[0] = '\0';
    char dir[kPathSize];
    const uint32_t n = GetCurrentDirectory(sizeof(dir), dir);
    // 0 means failure, and a value at or above the buffer size means that the directory didn't
    // fit. The names appended here bring their own leading backslash.
    if (n == 0 || n >= sizeof(dir))
        return false;
    const int written = std::snprintf(out, kPathSize, "%s%s", dir, name);
    if (written < 0 || size_t(written) >= kPathSize)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Creates or truncates a log file; false when it cannot be made.
bool CreateEmpty(const char *path)
{
    if (path[0] == '\0')
        return false;
    FILE *f = OpenFile(path, "w+");
    if (!f)
        return false;
    return std::fclose(f) == 0;
}

void AppendLine(const char *path, const char *text)
{
    if (path[0] == '\0')
        return;
    // Closing after each line hands it to the system at once, so the lines written so far are not
    // lost in a buffer if the game ends abruptly.
    FILE *f = OpenFile(path, "a+");
    if (!f)
        return;
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
}

void AppendRaw(const char *path, const char *text)
{
    if (path[0] == '\0')
        return;
    FILE *f = OpenFile(path, "a+");
    if (!f)
        return;
    std::fputs(text, f);
    std::fclose(f);
}

void LogFormatted(const char *format, va_list args)
{
    char line[kLineSize];
    // Longer messages are cut to 2047 characters. The result is passed on as text and never as a
    // format, so a percent sign in it does no harm.
    std::vsnprintf(line, sizeof(line), format, args);
    AppendLine(g_logPath, line);
}

void WriteStartLine()
{
    g_startTime = Now();
    const struct tm t = LocalTime(g_startTime);
    char line[256];
    std::snprintf(line, sizeof(line), "Started %s at %d:%d %d/%d/%d \n", kTitle, t.tm_hour,
                  t.tm_min, t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    AppendRaw(g_logPath, line);
}

// Writes the default content through a temporary file renamed into place,
// so that an interrupted write never leaves a half settings file.
bool CreateDefaultIni(const char *path) { return WinReplaceFile(path, kDefaultIni, sizeof(kDefaultIni) - 1) != 0; }

// From here on the settings are read from, and saved to, this file.
int UseIni(const char *path, const char *how)
{
    std::snprintf(g_iniPath, sizeof(g_iniPath), "%s", path);
    Log("%s %s", kIniName, how);
    return 1;
}

int IniUnavailable()
{
    Log("%s file could not be opened- Using DefaultSettings", kIniName);
    return 0;
}

} // namespace

void LogInit()
{
    g_errorCount = 0;
    g_iniPath[0] = '\0';
    g_loggingOn = true;
    // If either log can't be made, logging is switched off and the function returns before the
    // settings file is looked at, so GetIniFilePath stays empty.
    if (!BuildPath(g_logPath, kLogName) || !CreateEmpty(g_logPath))
    {
        g_loggingOn = false;
        return;
    }
    if (!BuildPath(g_karmaLogPath, kKarmaLogName) || !CreateEmpty(g_karmaLogPath))
    {
        g_loggingOn = false;
        return;
    }
    g_loggingOn = true;
    // Runs after the logs are open because it reports its result through Log; that line therefore
    // stands above the start line. A failure here ends the process.
    if (!InitIniFile())
    {
        Log("ERROR::Could not Initialize INI File");
        std::exit(-1);
    }
    WriteStartLine();
}

int InitIniFile()
{
    char path[kPathSize];
    g_iniPath[0] = '\0';
    if (!BuildPath(path, kIniName))
        return IniUnavailable();
    if (WinFileExists(path))
    {
        if (!WinFileIsReadOnly(path))
        {
            // Opening for update proves that the file can be both read and written without
            // changing its content; "w+" here would wipe the player's settings.
            if (FILE *f = OpenFile(path, "r+"))
            {
                std::fclose(f);
                return UseIni(path, "File Verified");
            }
        }
        // A file that cannot be opened for update cannot be created anew
        // either (and is never replaced): the settings are unavailable,
        // which ends the start-up.
        return IniUnavailable();
    }
    // The default file is written by WinReplaceFile, so an opener set with SetLogFileOpen has no
    // part in creating it.
    if (!CreateDefaultIni(path))
        return IniUnavailable();
    return UseIni(path, "File Created With Default Settings");
}

void Log(const char *format, ...)
{
    if (!g_loggingOn)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(format, args);
    va_end(args);
}

void LogError(const char *format, ...)
{
    if (!g_loggingOn)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(format, args);
    va_end(args);
    ++g_errorCount;
}

void LogOwnedError(const char *owner, const char *format, va_list args)
{
    if (!g_loggingOn)
        return;
    char text[kLineSize];
    // The text is formatted first and then passed to LogError as an argument, which adds the
    // owner's prefix and counts the error once.
    std::vsnprintf(text, sizeof text, format, args);
    LogError("ERROR::%s:%s", owner, text);
}

void LogExit()
{
    if (!g_loggingOn)
        return;
    const long long end = Now();
    const struct tm t = LocalTime(end);
    const long long elapsed = end - g_startTime;
    // For 7384 seconds this gives 7384 / 3600 = 2 hours, 123 % 60 = 3 minutes and 7384 % 60 = 4
    // seconds.
    const int hours = int(elapsed / 3600);
    const int minutes = int(elapsed / 60 % 60);
    const int seconds = int(elapsed % 60);
    char line[512];
    const int n = std::snprintf(line, sizeof(line),
                                "Exiting %s at %d:%d %d/%d/%d with %i errors.\n"
                                "Duration was %d hours %d minutes %d seconds\n",
                                kTitle, t.tm_hour, t.tm_min, t.tm_mon + 1, t.tm_mday,
                                t.tm_year + 1900, g_errorCount, hours, minutes, seconds);
    if (n > 0)
        AppendRaw(g_logPath, line);
}

void LogVector(const char *name, float x, float y, float z, int decimals)
{
    if (decimals == 4)
        Log("%s X%.4f Y%.4f Z%.4f", name, x, y, z);
    else if (decimals == 6)
        Log("%s X%.6f Y%.6f Z%.6f", name, x, y, z);
    else if (decimals > 6)
        Log("%s X%f Y%f Z%f", name, x, y, z);
    else
        Log("%s X%.2f Y%.2f Z%.2f", name, x, y, z);
}

void LogVectorShort(const char *name, float x, float y, float z)
{
    Log("%s X%.2f Y%.2f Z%.2f", name, x, y, z);
}

void LogKarmaMessage(int level, const char *message, va_list args)
{
    (void)level;
    (void)args;
    if (!g_loggingOn)
        return;
    char text[kLineSize];
    // The message is copied through "%s" because it may contain percent signs that have no
    // matching arguments. A null message becomes an empty line, and it still counts as an error
    // through LogError.
    std::snprintf(text, sizeof(text), "%s", message ? message : "");
    AppendLine(g_karmaLogPath, text);
    LogError("KARMA::%s", text);
}

const char *GetIniFilePath()
{
    return g_iniPath;
}

int GetLogErrorCount()
{
    return g_errorCount;
}

void SetLogClock(LogClockFunc clock)
{
    g_clock = clock;
}

void SetLogFileOpen(LogOpenFunc open)
{
    // Takes effect from the next open, as no log file is held open between writes.
    g_open = open;
}
