// The front end in the real program on a generated tree, driven by scripted
// keys and clicks at a fixed frame time: the splash's timings, the start
// menu's keys, the main menu's profiles and name entry, the options and the
// credits, and shut-down from a menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/base/Log.h"
#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "menus/Options.h"
#include "menus/StartMenu.h"
#include "tests/tools/frontend_run.h"

namespace
{
using frontendrun::ProgramRun;

constexpr uint8_t kEscape = 1, kEnter = 28, kBackspace = 14, kDelete = 211, kLeft = 203, kRight = 205, kDown = 208;
constexpr uint8_t kA = 30, kB = 48, kC = 46, kD = 32, kE = 18, kF = 33, kG = 34, kH = 35, kI = 23;
constexpr uint8_t kV = 47, kZ = 44, kU = 22;

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

MAINMENU *Main() { return static_cast<MAINMENU *>(g_mainMenu); }
STARTMENU *Start() { return static_cast<STARTMENU *>(g_startMenu); }

// Past the splash with a key in each phase.
void SkipSplash(ProgramRun &run)
{
    run.Wait(2);
    run.Key(kEscape);
    run.Key(kEscape);
    run.WaitFor("STARTMENU");
}

void ExitFromStartMenu(ProgramRun &run)
{
    run.WaitFor("STARTMENU");
    run.Key(kEscape);
    run.Key(kEscape);
}

void ExpectCleanExit(const ProgramRun &run, int code)
{
    EXPECT_FALSE(run.timedOut) << run.Log();
    EXPECT_EQ(code, 0);
    EXPECT_NE(run.Log().find(" with 0 errors.\n"), std::string::npos) << run.Log();
}

TEST(QvFrontEnd, TheSplashShowsTitleThenInformationThenTheStartMenu)
{
    const struct
    {
        const char *what;
        int32_t atFrame; // the frame the input's release reaches the splash, 0 none
        bool click;
        double startMenuAt;
    } cases[] = {{"no input", 0, false, 23.0}, {"a key at 1.0 s", 17, false, 11.0}, {"a click at 1.0 s", 17, true, 21.0}};
    for (const auto &c : cases)
    {
        ProgramRun run(std::string("qv_splash_") + std::to_string(c.atFrame) + (c.click ? "c" : "k"));
        ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
        double seen = -1.0;
        bool titleFirst = false;
        run.Then([&] {
            titleFirst = g_splash && std::string(g_splash->name) == "SPLASH" && ProgramRun::TopName() == "SPLASH";
            return true;
        });
        run.Then([&] {
            if (c.atFrame && run.frame == c.atFrame - 1)
                c.click ? DiScriptMouseButton(0, 1) : DiScriptKey(kEnter, 1);
            if (c.atFrame && run.frame == c.atFrame)
                c.click ? DiScriptMouseButton(0, 0) : DiScriptKey(kEnter, 0);
            if (ProgramRun::TopName() != "STARTMENU")
                return false;
            seen = run.Now();
            return true;
        });
        ExitFromStartMenu(run);
        const int code = run.Start();
        EXPECT_TRUE(titleFirst) << run.Log().substr(0, 3000);
        EXPECT_DOUBLE_EQ(seen, c.startMenuAt) << c.what;
        ExpectCleanExit(run, code);
        const std::string log = run.Log();
        EXPECT_NE(log.find("Load Splash"), std::string::npos);
        EXPECT_LT(log.find("Load Splash"), log.find("Activating Start Menu"));
    }
}

TEST(QvFrontEnd, TheStartMenusKeysAndClicks)
{
    ProgramRun run("qv_startmenu");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    std::vector<int32_t> selections;
    auto note = [&] { selections.push_back(Start()->selectedButton); };
    SkipSplash(run);
    run.Do(note);
    run.Key(kLeft);
    run.Do(note); // 0 -> 3
    run.Key(kRight);
    run.Do(note); // 3 -> 0
    run.Key(kRight);
    run.Key(kRight);
    run.Do(note); // 2
    // A click outside every button runs nothing; one on PLAY pushes the main menu.
    run.Click(100, 100);
    run.Do([&] { selections.push_back(ProgramRun::TopName() == "STARTMENU" ? 1 : 0); });
    run.Click(250, 420);
    run.WaitFor("MAINMENU");
    run.Key(kEscape); // leaves the name entry's menu without a name
    // Enter on a fresh start menu chooses PLAY.
    run.WaitFor("STARTMENU");
    run.Key(kEnter);
    run.WaitFor("MAINMENU");
    run.Key(kEscape);
    ExitFromStartMenu(run);
    const int code = run.Start();
    EXPECT_EQ(selections, (std::vector<int32_t>{0, 3, 0, 2, 1}));
    ExpectCleanExit(run, code);
    const std::string log = run.Log();
    size_t at = log.find("Pushing Main Menu");
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(frontendrun::After(log, "Pushing Main Menu", at + 1), std::string::npos);
    // The nameless record of the name entry was never saved.
    EXPECT_TRUE(std::filesystem::is_empty(run.tree.Path("Save"))) << log;
}

TEST(QvFrontEnd, NameEntryKeepsEightLettersNamesVezudAndRefusesATakenName)
{
    ProgramRun run("qv_names");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    bool startedInNameEntry = false;
    std::string typed, afterBackspace, afterDelete, note;
    int32_t entryAfterRefusal = -1;
    SkipSplash(run);
    run.Key(kEnter);
    run.WaitFor("MAINMENU");
    run.Do([&] { startedInNameEntry = Main()->nameEntry == 1 && Main()->profiles.size() == 1; });
    run.Keys({kA, kB, kC, kD, kE, kF, kG, kH, kI});
    run.Do([&] { typed = Main()->Selected()->name; });
    // Backspace takes the letter before the cursor (at the eighth cell),
    // Delete the one under it.
    run.Keys({kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace});
    run.Do([&] { afterBackspace = Main()->Selected()->name; });
    run.Key(kDelete);
    run.Do([&] { afterDelete = Main()->Selected()->name; });
    run.Key(kEnter); // empty: "Vezud"
    // A second profile typed "VEZUD" is refused and stays in the name entry.
    run.Click(440, 550); // NEW
    run.Keys({kV, kE, kZ, kU, kD});
    run.Key(kEnter);
    run.Do([&] {
        entryAfterRefusal = Main()->nameEntry;
        note = Main()->note;
    });
    run.Keys({kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kZ});
    run.Key(kEnter);
    run.Key(kEscape);
    ExitFromStartMenu(run);
    const int code = run.Start();
    EXPECT_TRUE(startedInNameEntry);
    EXPECT_EQ(typed, "ABCDEFGI"); // the ninth letter replaced the eighth
    EXPECT_EQ(afterBackspace, "I");
    EXPECT_EQ(afterDelete, "");
    EXPECT_EQ(entryAfterRefusal, 1);
    EXPECT_EQ(note, "VEZUD is taken");
    ExpectCleanExit(run, code);
    const std::string save = run.tree.Path("Save/");
    EXPECT_EQ(ReadBytes(save + "Vezud.prf").size(), kProfileSize);
    EXPECT_EQ(ReadBytes(save + "Z.prf").size(), kProfileSize);
    EXPECT_FALSE(std::filesystem::exists(save + "VEZUD.prf"));
    EXPECT_NE(run.Log().find("Name VEZUD is taken by another profile"), std::string::npos);
}

// Eleven profiles: ten listed, the eleventh kept and written back unchanged
// at shut-down; a duplicate name is not listed and its file left alone.
TEST(QvFrontEnd, ElevenProfilesListTenAndShutDownSavesThemAll)
{
    ProgramRun run("qv_eleven");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < 12; ++i)
    {
        PlayerProfile p;
        p.magic = kProfileMagic;
        std::snprintf(p.name, sizeof p.name, i < 11 ? "P%02d" : "p00", i);
        p.money = 1000 + i;
        p.reserved[7] = static_cast<uint8_t>(i);
        std::vector<uint8_t> b(kProfileSize);
        p.ToBytes(b.data());
        const std::string path = run.tree.Path("Save/") + (i < 11 ? std::string(p.name) : "twin") + ".prf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), kProfileSize);
        files.push_back(b);
    }
    size_t loaded = 0;
    std::vector<std::string> labels;
    int32_t enabled = 0;
    SkipSplash(run);
    run.Key(kEnter);
    run.WaitFor("MAINMENU");
    run.Do([&] {
        loaded = Main()->profiles.size();
        for (int32_t id = kMainFirstEntry; id < kMainFirstEntry + kMainEntries; ++id)
        {
            const auto *b = static_cast<const TButton *>(Main()->buttons.Find(id));
            labels.push_back(b ? b->label : "?");
            enabled += b && b->enabled;
        }
    });
    // Shut down from the main menu itself: the quit message.
    run.Do([] { PostQuitMessage(0); });
    const int code = run.Start();
    ExpectCleanExit(run, code);
    EXPECT_EQ(loaded, 11u);
    EXPECT_EQ(enabled, 10);
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0], "P00");
    EXPECT_EQ(labels[9], "P09");
    EXPECT_EQ(labels[10], "");
    for (int i = 0; i < 11; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "P%02d.prf", i);
        EXPECT_EQ(ReadBytes(run.tree.Path("Save/") + name), files[size_t(i)]) << name;
    }
    EXPECT_EQ(ReadBytes(run.tree.Path("Save/twin.prf")), files[11]);
    const std::string log = run.Log();
    EXPECT_NE(log.find("twin.prf bears the name of another; not listed"), std::string::npos) << log;
    EXPECT_NE(log.find("Saved Player Profile"), std::string::npos);
}

TEST(QvFrontEnd, DeletingTheOnlyProfileDeletesItsFileAndOpensTheNameEntry)
{
    ProgramRun run("qv_delete");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    int32_t nameEntry = -1;
    size_t count = 0;
    bool fileGone = false;
    bool currentCleared = false;
    SkipSplash(run);
    run.Key(kEnter);
    run.WaitFor("MAINMENU");
    run.Keys({kA, kB});
    run.Key(kEnter);
    run.Click(250, 250);  // the "Stromboli Brothers" newspaper: AB becomes the current profile
    run.Click(680, 550);  // BACK with a newspaper open: back to the list
    run.Click(560, 550);  // DELETE
    run.Do([&] {
        nameEntry = Main()->nameEntry;
        count = Main()->profiles.size();
        fileGone = !std::filesystem::exists(run.tree.Path("Save/AB.prf"));
        currentCleared = CurrentProfile() == nullptr;
    });
    run.Key(kEscape);
    ExitFromStartMenu(run);
    const int code = run.Start();
    ExpectCleanExit(run, code);
    EXPECT_EQ(nameEntry, 1);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(fileGone);
    EXPECT_TRUE(currentCleared);
    EXPECT_TRUE(std::filesystem::is_empty(run.tree.Path("Save")));
}

TEST(QvFrontEnd, OptionsWriteTrainingOnLeavingAndShowItNextTime)
{
    ProgramRun run("qv_options");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    std::vector<std::string> trained;
    std::vector<int32_t> shown;
    SkipSplash(run);
    for (int pass = 0; pass < 2; ++pass)
    {
        run.Key(kRight); // OPTIONS
        run.Key(kEnter);
        run.WaitFor("OPTIONS");
        run.Do([&] { shown.push_back(static_cast<OPTIONS *>(g_options)->training); });
        run.Keys({kDown, kDown, kDown, kDown, kDown}); // the training switch
        run.Key(kRight);
        run.Key(kEscape);
        run.WaitFor("STARTMENU");
        run.Do([&] {
            char value[8];
            GetPrivateProfileString("Options", "HasTrained", "", value, sizeof value, GetIniFilePath());
            trained.push_back(value);
        });
        // The start menu comes back with PLAY selected.
    }
    // Enter on a fresh activation leaves at once (the selection is EXIT).
    run.Key(kRight);
    run.Key(kEnter);
    run.WaitFor("OPTIONS");
    run.Key(kEnter);
    run.WaitFor("STARTMENU");
    ExitFromStartMenu(run);
    // A fresh tree has no HasTrained: the switch starts off.
    const int code = run.Start();
    ExpectCleanExit(run, code);
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(trained, (std::vector<std::string>{"1", "0"}));
    EXPECT_NE(run.Ini().find("Detail="), std::string::npos);
    EXPECT_NE(run.Ini().find("SoundVolume="), std::string::npos);
}

TEST(QvFrontEnd, CreditsLeaveOnAnyKeyAndOnTheExitButton)
{
    ProgramRun run("qv_credits");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    SkipSplash(run);
    for (int pass = 0; pass < 2; ++pass)
    {
        run.Keys({kRight, kRight}); // CREDITS
        run.Key(kEnter);
        run.WaitFor("CREDITS");
        if (pass == 0)
            run.Key(kA);
        else
            run.Click(140, 560);
        run.WaitFor("STARTMENU");
    }
    ExitFromStartMenu(run);
    const int code = run.Start();
    ExpectCleanExit(run, code);
    const std::string log = run.Log();
    size_t at = log.find("Credits Activated");
    ASSERT_NE(at, std::string::npos);
    at = frontendrun::After(log, "Activating Start Menu", at);
    at = frontendrun::After(log, "Credits Activated", at);
    EXPECT_NE(frontendrun::After(log, "Activating Start Menu", at), std::string::npos) << log;
}
} // namespace
