// The town's level files damaged under a whole level load: the free drive's
// activation on the generated town (its world, dictionary, settings, every
// family of objects, the truck) and then frames of the mode, each case in a
// child process with a time limit, with the file deleted, cut to half its
// length and filled with noise. A world that cannot be read, or the truck's
// track, ends the activation with its log line; any other file gives its
// own log line (a deleted one of a listed folder is simply not there) and
// the level still loads and runs its frames. Never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/GameHooks.h"
#include "framework/Hooks.h"
#include "framework/base/Log.h"
#include "modes/GameMode.h"
#include "tests/game/modes/game_mode_support.h"
#include "tests/tools/damage_support.h"

namespace
{
namespace fs = std::filesystem;

using damagetest::Damage;

// The child's outcomes.
constexpr int kLoadedAndRan = 0, kActivationFailed = 4;
constexpr unsigned kSecondsPerCase = 120;
constexpr int kFrames = 30;

struct Case
{
    const char *folder;   // below the level's folder ("" for the level's own)
    const char *suffix;   // the first file of the folder (sorted) ending so
    bool activationFails; // the activation must fail: the level has no world, the truck no track
    // A fragment the log holds afterwards, per damage (null: none asked for).
    const char *logLine[3];
};

std::string FirstFile(const std::string &folder, const std::string &suffix)
{
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(folder))
    {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

class DamagedLevel : public gamemodetest::ModeLevel
{
  protected:
    void ReleaseMode() override {}

    // The free drive's activation and kFrames frames in a child; its
    // outcome, or what went wrong.
    std::string Run(int *outcome)
    {
        return damagetest::RunInChild(
            kSecondsPerCase,
            []
            {
                LogInit();
                // The game's hooks and every family's loader, as the program
                // fills them (in the child only: the other tests keep theirs).
                FillGameHooks(Hooks());
                GAMEMODE *mode = new GAMEMODE(g_manager, 0, kModeActive);
                if (mode->OnActivate() != 1)
                    return kActivationFailed;
                for (int i = 0; i < kFrames; ++i)
                    mode->Update(1.0f / 30.0f);
                mode->OnDeactivate();
                return kLoadedAndRan;
            },
            outcome);
    }
};

TEST_F(DamagedLevel, EachLevelFileDeletedCutOrNoiseLoadsWithItsLogLineOrFailsCleanly)
{
    const std::string level =
        qvdatatest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName);
    const Case cases[] = {
        {"",
         "world.bsp",
         true,
         {"OnActivate: Could not load world", "OnActivate: Could not load world",
          "OnActivate: Could not load world"}},
        {"",
         "World.txd",
         false,
         {"No level textures read from", "No level textures read from",
          "No level textures read from"}},
        // A text settings file of noise reads as one without the keys.
        {"", "Level.dat", false, {"Level.dat not found: default fog", nullptr, nullptr}},
        // A deleted model of a folder is no longer listed: nothing to load.
        {"Objects", ".dff", false, {nullptr, "Could not read model", "Could not read model"}},
        {"Objects/Points",
         ".dff",
         false,
         {nullptr, "Failed to create point", "Failed to create point"}},
        {"Objects/UrbanCars",
         ".spl",
         false,
         {nullptr, "Could not find track", "Could not find chunk"}},
        {"Objects/UrbanCars",
         ".dff",
         false,
         {nullptr, "STATICCAR::Could not load point", "STATICCAR::Could not load point"}},
        {"Objects/InterstateCars",
         ".spl",
         false,
         {nullptr, "Could not find track", "Could not find chunk"}},
        // The truck's own track: the truck cannot be made, nor the job.
        {"Objects/Cars",
         "Spline0.spl",
         true,
         {"OnActivate: Could not create car 0", "OnActivate: Could not create car 0",
          "OnActivate: Could not create car 0"}},
        {"Objects/Coronas",
         ".dff",
         false,
         {"CreateCoronaObjects:Could not find any Models", "Could not read Corona Object",
          "Could not read Corona Object"}},
        {"Objects/Triggers",
         ".dff",
         false,
         {nullptr, "Could not read trigger model", "Could not read trigger model"}},
    };
    for (const Case &c : cases)
    {
        const std::string folder = std::string(c.folder).empty() ? level : level + "/" + c.folder;
        const std::string file = FirstFile(folder, c.suffix);
        ASSERT_FALSE(file.empty()) << folder << " holds no " << c.suffix;
        const std::vector<uint8_t> original = qvdatatest::ReadFile(file);
        for (Damage damage : {Damage::Deleted, Damage::Truncated, Damage::Noise})
        {
            const std::string what =
                file.substr(level.size()) + " " + damagetest::kDamageNames[int(damage)];
            damagetest::Damaged(file, damage, original);
            int outcome = -1;
            const std::string fault = Run(&outcome);
            damagetest::WriteBytes(file, original);
            EXPECT_EQ(fault, "") << what;
            const std::string log = ReadLog();
            EXPECT_EQ(outcome, c.activationFails ? kActivationFailed : kLoadedAndRan)
                << what << "\n"
                << log;
            const char *line = c.logLine[int(damage)];
            if (line)
                EXPECT_NE(log.find(line), std::string::npos)
                    << what << ": no \"" << line << "\" in\n"
                    << log;
        }
    }
}
} // namespace
