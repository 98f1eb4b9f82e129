// The game modes' test level: the generated town of seed 1 with the truck
// choice 0 on Level4, the mode loaders empty, and the 2D toolkit and image
// formats the HUD needs. A fixture deletes its mode in ReleaseMode, before
// the level goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "modes/GameMode.h"
#include "menus/MenuServices.h"
#include "modes/ModeLoaders.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"

namespace gamemodetest
{
class ModeLevel : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        ResetModeLoaders();
        g_jobNumber = 4;
        g_truckChoice = 0;
        GAMEMODE::s_tickAccumulator = 0.0f;
        // The HUD's paths and brushes live in the 2D toolkit the program opens.
        // The program's image formats, so that the scene starts its 2D half.
        VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
        Vt2dOpen(nullptr); // without a camera: the modules open, the device waits
    }
    void TearDown() override
    {
        ReleaseMode();
        ResetModeLoaders();
        delete g_keyMapper;
        g_keyMapper = nullptr;
        Vt2dClose();
        GeneratedLevel::TearDown();
    }
    virtual void ReleaseMode() = 0;
};

// A job mode's test level: the loaders filled, a first start of the job,
// and a new profile `name` with $1000 in play. A fixture deletes its mode
// in ReleaseMode, before the profile and the level go.
class JobLevel : public ModeLevel
{
  protected:
    JobLevel(int32_t job, int32_t area, const char *name) : firstJob(job), firstArea(area), profileName(name) {}
    void SetUp() override
    {
        ModeLevel::SetUp();
        FillModeLoaders();
        g_jobNumber = firstJob;
        g_previousArea = -1;
        g_currentArea = firstArea;
        profile.reset(CreatePlayerProfile());
        std::snprintf(profile->name, sizeof profile->name, "%s", profileName);
        profile->money = 1000;
        SetCurrentProfile(profile.get());
    }
    void TearDown() override
    {
        ModeLevel::TearDown();
        SetCurrentProfile(nullptr);
    }
    std::unique_ptr<PlayerProfile> profile;

    // The saved profile's file as it lies in the save folder, and its
    // little-endian fields at a byte offset (0 past the end).
    std::vector<char> SavedProfile() const
    {
        std::string path = std::string(g_manager->saveFolder) + "/" + profileName + ".prf";
        for (char &c : path)
            if (c == '\\')
                c = '/';
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    template <typename T> static T At(const std::vector<char> &bytes, size_t offset)
    {
        T v{};
        if (offset + sizeof v <= bytes.size())
            std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }

  private:
    int32_t firstJob, firstArea;
    const char *profileName;
};
} // namespace gamemodetest
