// A scratch Save folder with a manager that points at it and a settings file
// in the current directory, for the profile and menu tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "platform/win_test_support.h"

namespace menutest
{
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, so callers check the size before reading
// values from it.
inline Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file already at the path; its folder must exist.
inline bool WriteBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Reads little-endian whatever the host's byte order. There is no range check: at + 4 must not
// exceed the size.
inline uint32_t U32At(const Bytes &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline float F32At(const Bytes &b, size_t at)
{
    // The bits are copied with memcpy because reading them through a cast pointer would break C++
    // aliasing rules.
    const uint32_t bits = U32At(b, at);
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The files of the Save folder, sorted.
inline std::vector<std::string> SaveFiles(const std::string &save)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(save))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so tests could not compare the list without this.
    std::sort(names.begin(), names.end());
    return names;
}

class SaveFolder : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    std::string save;
    char oldDir[4096] = {};
    MANAGER *manager = nullptr;

    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        save = dir / "Save";
        std::filesystem::create_directories(save);
        // Comes before LogInit, because Log() reads the log file from this folder.
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        LogInit();
        manager = new MANAGER();
        g_manager = manager;
        std::snprintf(manager->saveFolder, sizeof manager->saveFolder, "%s", save.c_str());
    }
    void TearDown() override
    {
        // g_manager is cleared only after the delete, so it is still set while the destructor
        // runs.
        delete manager;
        g_manager = nullptr;
        // Leaves the scratch folder before dir, a member, is destroyed after TearDown.
        EXPECT_EQ(chdir(oldDir), 0);
    }
    void SetTrained(const char *value)
    {
        WritePrivateProfileString("Options", "HasTrained", value, GetIniFilePath());
    }
    std::string Log() const { return wintest::ReadFile(dir / "Quorvane.log"); }
    std::string Prf(const std::string &name) const { return save + "/" + name; }
};
} // namespace menutest
