// Damaging a file of a generated tree for the tests that try the game's
// loaders on it (deleted, cut to half its length, filled with noise), and
// running a load in a child process with a time limit, so that a crash or
// a hang is reported for its file and damage and the other cases still run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace damagetest
{
enum class Damage
{
    Deleted,
    Truncated,
    Noise,
};
inline const char *const kDamageNames[] = {"deleted", "truncated", "noise"};

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The file at `path` (whose bytes were `original`) damaged so.
inline void Damaged(const std::string &path, Damage damage, const std::vector<uint8_t> &original)
{
    if (damage == Damage::Deleted)
    {
        std::filesystem::remove(path);
        return;
    }
    std::vector<uint8_t> bytes = original;
    if (damage == Damage::Truncated)
        bytes.resize(bytes.size() / 2);
    else
    {
        std::mt19937 random(static_cast<uint32_t>(original.size()));
        bytes.resize(std::max<size_t>(bytes.size(), 64));
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(random());
    }
    WriteBytes(path, bytes);
}

// Runs `child()` (which returns the child's exit code) in a forked child
// with an alarm of `seconds`; its exit code in *code. Empty when it ended
// by itself, else what went wrong.
template <class Child> std::string RunInChild(unsigned seconds, Child child, int *code)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        alarm(seconds);
        _exit(child());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "the child did not run";
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM
                   ? "it hung"
                   : "it died of signal " + std::to_string(WTERMSIG(status));
    *code = WEXITSTATUS(status);
    return {};
}
} // namespace damagetest
