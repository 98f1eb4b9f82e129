// The settings file "Quorvane.ini" in the start folder: verified (or made)
// at start-up, its settings read as the game reads them, one saved and
// read back.
#include <cstdio>
#include <cstring>

#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
struct Setting
{
    const char *section;
    const char *key;
};

constexpr Setting kSettings[] = {
    {"Display", "Driver"},     {"Display", "Mode"},        {"Display", "Windowed"},    {"Display", "Detail"},
    {"Player", "Default"},     {"Options", "VideosOn"},    {"Options", "MusicOn"},     {"Options", "SoundOn"},
    {"Options", "MusicVolume"}, {"Options", "SoundVolume"}, {"Options", "Gamma"},      {"Options", "Mouse"},
};

bool Run(const uint8_t *data, size_t size)
{
    qvfuzz::WriteFile(qvfuzz::WorkPath("Quorvane.ini"), data, size);
    if (!InitIniFile())
        return false;
    const char *file = GetIniFilePath();
    if (!file[0])
        return false;
    int found = 0;
    for (const Setting &s : kSettings)
    {
        char value[32];
        GetPrivateProfileString(s.section, s.key, "", value, sizeof value, file);
        found += value[0] != '\0';
        GetPrivateProfileInt(s.section, s.key, 0, file);
    }
    if (WritePrivateProfileString("Options", "MusicVolume", "0.75", file))
    {
        char value[32];
        GetPrivateProfileString("Options", "MusicVolume", "", value, sizeof value, file);
        if (std::strcmp(value, "0.75") != 0)
            qvfuzz::Fail("a saved setting does not read back");
    }
    return found == static_cast<int>(sizeof kSettings / sizeof kSettings[0]);
}

// The file start-up makes when there is none, and one the game has saved.
void MakeSeeds(qvfuzz::Seeds &out)
{
    const std::string path = qvfuzz::WorkPath("Quorvane.ini");
    std::remove(path.c_str());
    if (!InitIniFile())
        return;
    out.push_back({"default", qvfuzz::ReadFile(path)});
    WritePrivateProfileString("Display", "Windowed", "1", path.c_str());
    WritePrivateProfileString("Options", "Gamma", "1.4", path.c_str());
    out.push_back({"saved", qvfuzz::ReadFile(path)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"settings_file", false, nullptr, nullptr, Run, MakeSeeds};
