// The files the game writes (a profile, the settings, the key bindings, the
// default settings and camera files) survive a kill at any instant of their
// save: a child process saves and is killed with SIGKILL at each step of the
// replacement, and at random instants while it saves in a loop; the file then
// holds the old content or the new one, byte for byte, never a mix, never
// nothing, and the next save in the parent still works.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "framework/CamFunctions.h"
#include "framework/KeyMapper.h"
#include "framework/base/Log.h"
#include "menu_fixture.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"

namespace
{
using menutest::Bytes;
using menutest::ReadBytes;

// The content of a file; none when it is missing.
std::optional<Bytes> Content(const std::string &path)
{
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return ReadBytes(path);
}

WinReplaceStep g_killAt = WinReplaceStep::Created;

void KillAtStep(WinReplaceStep step)
{
    if (step == g_killAt)
        raise(SIGKILL);
}

// Runs `body` in a child process and waits for it; true when SIGKILL ended it.
bool KilledChild(const std::function<void()> &body, int killAfterMicroseconds = -1)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        body();
        _exit(0);
    }
    if (pid < 0)
        return false;
    if (killAfterMicroseconds >= 0)
    {
        usleep(static_cast<useconds_t>(killAfterMicroseconds));
        kill(pid, SIGKILL);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class QvSaveSurvivesKill : public menutest::SaveFolder
{
  protected:
    // One writer: the file it writes and a save of version 0 (the old
    // content; for the files made only when missing, the file removed) or
    // version 1 (the new content).
    struct Writer
    {
        const char *name;
        std::string file;
        std::function<void(int)> save;
    };

    std::unique_ptr<PlayerProfile> profile;
    KEYMAPPER keys;

    void SetUp() override
    {
        menutest::SaveFolder::SetUp();
        profile.reset(CreatePlayerProfile());
        std::snprintf(profile->name, sizeof profile->name, "KILL");
        ASSERT_EQ(keys.SetFolder((dir.Path() + "/").c_str()), 1);
        keys.DefaultAllBindings();
    }
    void TearDown() override
    {
        WinSetReplaceStepHook(nullptr);
        menutest::SaveFolder::TearDown();
    }

    std::vector<Writer> Writers()
    {
        const std::string root = dir.Path();
        auto removeOr = [](const std::string &file, int version, const std::function<void()> &make)
        {
            if (version == 0)
                std::filesystem::remove(file);
            else
                make();
        };
        return {
            {"profile", Prf("KILL.prf"),
             [this](int version)
             {
                 profile->money = version ? 123456 : 7;
                 profile->jobsDone = version ? 9 : 0;
                 SavePlayerProfile(profile.get());
             }},
            {"settings", root + "/Quorvane.ini",
             [](int version)
             {
                 WritePrivateProfileString("Options", "MusicVolume", version ? "0.75" : "0.25",
                                           GetIniFilePath());
             }},
            {"bindings", root + "/Key.dat",
             [this](int version)
             {
                 keys.Bind(1, 36, version ? 15 : 16, 1.0f, 0);
                 keys.SaveBindings(1);
             }},
            {"default settings", root + "/Quorvane.ini",
             [=](int version)
             { removeOr(root + "/Quorvane.ini", version, [] { InitIniFile(); }); }},
            {"default cameras", root + "/camera.ini",
             [=](int version)
             {
                 removeOr(root + "/camera.ini", version,
                          [=] { WriteDefaultCameraIni((root + "\\camera.ini").c_str()); });
             }},
        };
    }

    // The two contents of a writer's file, made in this process; the file
    // is left at the old one.
    static std::pair<std::optional<Bytes>, std::optional<Bytes>> Versions(const Writer &w)
    {
        w.save(0);
        w.save(1);
        const std::optional<Bytes> newer = Content(w.file);
        w.save(0);
        return {Content(w.file), newer};
    }
};

TEST_F(QvSaveSurvivesKill, AKillAtEachStepLeavesTheOldFileUntilTheRenameAndTheNewOneAfter)
{
    const struct
    {
        WinReplaceStep step;
        bool renamed;
    } steps[] = {
        {WinReplaceStep::Created, false}, {WinReplaceStep::Written, false},
        {WinReplaceStep::Synced, false},  {WinReplaceStep::Closed, false},
        {WinReplaceStep::Renamed, true},  {WinReplaceStep::FolderSynced, true},
    };
    for (const Writer &w : Writers())
    {
        const auto [older, newer] = Versions(w);
        ASSERT_TRUE(newer) << w.name;
        ASSERT_NE(older, newer) << w.name;
        for (const auto &s : steps)
        {
            ASSERT_EQ(Content(w.file), older) << w.name;
            g_killAt = s.step;
            EXPECT_TRUE(KilledChild(
                [&w]
                {
                    WinSetReplaceStepHook(KillAtStep);
                    w.save(1);
                }))
                << w.name << " step " << int(s.step);
            EXPECT_EQ(Content(w.file), s.renamed ? newer : older)
                << w.name << " step " << int(s.step);
            // The temporary file a kill left does not stand in the next
            // saves' way, and they leave none behind.
            w.save(1);
            EXPECT_EQ(Content(w.file), newer) << w.name << " step " << int(s.step);
            w.save(0);
            EXPECT_EQ(Content(w.file), older) << w.name << " step " << int(s.step);
            EXPECT_FALSE(std::filesystem::exists(w.file + ".tmp"))
                << w.name << " step " << int(s.step);
        }
    }
}

TEST_F(QvSaveSurvivesKill, AKillAtAnyInstantOfSavesInALoopLeavesOneWholeVersion)
{
    std::mt19937 random(20261218);
    for (const Writer &w : Writers())
    {
        const auto [older, newer] = Versions(w);
        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < 30; ++round)
        {
            const int after = std::uniform_int_distribution<int>(0, 20000)(random);
            ASSERT_TRUE(KilledChild(
                [&w]
                {
                    for (int i = 1;; ++i)
                        w.save(i % 2);
                },
                after))
                << w.name;
            const std::optional<Bytes> now = Content(w.file);
            ASSERT_TRUE(now == older || now == newer)
                << w.name << " killed after " << after << " us";
            (now == older ? sawOld : sawNew) += 1;
        }
        // Each whole version was seen at a kill at least once: the kills
        // fell while the child was saving.
        EXPECT_GT(sawOld, 0) << w.name;
        EXPECT_GT(sawNew, 0) << w.name;
    }
}

TEST_F(QvSaveSurvivesKill, AReplacementKeepsThePermissionsAndGoesThroughTheStepsInOrder)
{
    static std::vector<WinReplaceStep> seen;
    seen.clear();
    WinSetReplaceStepHook([](WinReplaceStep step) { seen.push_back(step); });
    const std::string file = dir.Path() + "/Mode.dat";
    ASSERT_EQ(WinReplaceFile(file.c_str(), "old", 3), 1);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(WinReplaceFile(file.c_str(), "new!", 4), 1);
    WinSetReplaceStepHook(nullptr);
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Content(file), (Bytes{'n', 'e', 'w', '!'}));
    const std::vector<WinReplaceStep> once = {
        WinReplaceStep::Created, WinReplaceStep::Written, WinReplaceStep::Synced,
        WinReplaceStep::Closed,  WinReplaceStep::Renamed, WinReplaceStep::FolderSynced};
    std::vector<WinReplaceStep> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(seen, twice);
    // Nothing to write into: no file and no temporary file appear.
    EXPECT_EQ(WinReplaceFile((dir.Path() + "/nofolder/x.dat").c_str(), "x", 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/nofolder"));
}
} // namespace
