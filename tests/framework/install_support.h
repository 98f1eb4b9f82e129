// Programs of the build started in a folder, pixels of the BMP files they
// write, and a minimal installation made in a scratch folder: Game\System
// (empty) and Game\Data with the menu sounds and the three menu songs, so
// that a start-up finds every file it loads.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sound_test_support.h"
#include "platform/win_test_support.h"

namespace installtest
{
// A program of the build, beside this test program.
inline std::string ProgramPath(const char *name = "quorvane")
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    return (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path() / name)
        .string();
}

// The exit code of the program started in the folder, -1000 when it did not
// end normally.
inline int RunProgram(const std::string &folder, const std::string &environment = "",
                      const std::string &program = ProgramPath(), const std::string &arguments = "")
{
    const std::string command = "cd '" + folder + "' && " + environment + " '" + program + "' " +
                                arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
}

inline uint32_t Get32(const std::string &s, size_t at)
{
    if (at + 4 > s.size())
        return 0;
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

struct Rgb
{
    int r = -1, g = -1, b = -1;
};
// A pixel (top-left origin) of a bottom-up 24- or 32-bit BMP.
inline Rgb PixelAt(const std::string &bmp, int x, int y)
{
    const uint32_t offset = Get32(bmp, 10), width = Get32(bmp, 18), height = Get32(bmp, 22);
    const uint32_t bpp = Get32(bmp, 28) & 0xFFFF;
    if ((bpp != 24 && bpp != 32) || static_cast<uint32_t>(y) >= height)
        return {};
    const uint32_t row = (width * (bpp / 8) + 3) & ~3u;
    const size_t at = offset + static_cast<size_t>(height - 1 - static_cast<uint32_t>(y)) * row +
                      static_cast<size_t>(x) * (bpp / 8);
    if (at + 3 > bmp.size())
        return {};
    return {static_cast<uint8_t>(bmp[at + 2]), static_cast<uint8_t>(bmp[at + 1]),
            static_cast<uint8_t>(bmp[at])};
}

// A 24-bit BMP of one colour.
inline std::string SolidBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    auto put = [](std::string &s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    std::string s = "BM";
    put(s, 54 + row * static_cast<uint32_t>(h), 4);
    put(s, 0, 4);
    put(s, 54, 4);
    put(s, 40, 4);
    put(s, static_cast<uint32_t>(w), 4);
    put(s, static_cast<uint32_t>(h), 4);
    put(s, 1, 2);
    put(s, 24, 2);
    for (int i = 0; i < 6; ++i)
        put(s, 0, 4);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            s += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
        s.append(row - static_cast<uint32_t>(w) * 3, '\0');
    }
    return s;
}

// Starts the program in the folder, waits until its log in that folder holds
// `line` (at most `seconds`), then asks it to end as a termination signal
// does. Its exit code, -1000 when it did not end normally or the line never
// came.
inline int RunUntilLogLine(const std::string &folder, const std::string &logFolder, const std::string &line,
                           const std::string &environment = "", int seconds = 120)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const std::string command = "cd '" + folder + "' && exec env " + environment + " '" + ProgramPath() + "' 2>/dev/null";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    bool seen = false;
    for (int i = 0; i < seconds * 10 && !seen; ++i)
    {
        usleep(100000);
        seen = wintest::ReadFile(logFolder + "/Quorvane.log").find(line) != std::string::npos;
        int status = 0;
        if (!seen && waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!seen)
        return -1000;
    return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
}

// 1 when every folder and file was made.
inline bool MakeInstallation(const wintest::TempDir &dir)
{
    for (const char *d : {"Game/System", "Game/Data/Sounds/Menu", "Game/Data/Sounds/Stations",
                          "Game/Data/Textures", "Game/Data/Textures/Cursors"})
        std::filesystem::create_directories(dir / d);
    // The menus show the mouse cursor.
    if (!wintest::WriteFile(dir / "Game/Data/Textures/Cursors/cursor0.bmp", SolidBmp(16, 16, 255, 255, 255)))
        return false;
    for (const char *f : {"Menu/Click-On.wav", "Menu/Click-Off.wav", "Menu/over.wav",
                          "Stations/song0.wav", "Stations/song1.wav", "Stations/song2.wav"})
        if (!soundtest::WriteTone(dir / (std::string("Game/Data/Sounds/") + f), 440.0f, 0.05f))
            return false;
    return wintest::WriteFile(dir / "Game/Data/Sounds/Menu/Over.smx",
                              "smx 1\nvolume 0.5\nlayer 1000 over.wav\n");
}
} // namespace installtest

namespace installtest
{
// A copy at `target` of the sample tree the generator program writes (its
// default seed). The program runs once per test process, into a folder of
// its own that is removed at exit; every caller gets a copy, since the
// programs a test starts change their tree, and copying is many times faster
// than generating again. False when the generator or the copy failed.
inline bool CopyOfGeneratedTree(const std::string &target)
{
    struct Made
    {
        std::string root;
        bool ok = false;
        Made()
        {
            root = (std::filesystem::temp_directory_path() / ("qvdata_made_" + std::to_string(getpid()))).string();
            std::filesystem::remove_all(root);
            ok = RunProgram(std::filesystem::temp_directory_path().string(), "", ProgramPath("tools/qvdata"),
                            "'" + root + "'") == 0;
        }
        ~Made() { std::filesystem::remove_all(root); }
    };
    static Made made;
    if (!made.ok)
        return false;
    std::error_code error;
    std::filesystem::remove_all(target, error);
    std::filesystem::copy(made.root, target, std::filesystem::copy_options::recursive, error);
    return !error;
}
} // namespace installtest
