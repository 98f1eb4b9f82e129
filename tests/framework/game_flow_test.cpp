/*
 * Sends flow codes to GameFlowExecute over a real manager and mode stack, with hooks that supply
 * recording modes in place of game modes and clip players. A test starts from a menu at the bottom
 * of the stack, brings a picker or a running job on top, sends a code and then looks at the stack,
 * the job and area globals, the profile, the clip's arguments and the log. The hooks are free
 * functions, so what they record lives in globals that SetUp resets. A result of 0 means the flow
 * failed; 1 and 3 let it go on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "mode_support.h"
#include "platform/win/winapi.h"

namespace
{
using modetest::Journal;
using modetest::RecordingMode;

// The mode gets only the raw address of the flag, while this record shares its ownership, so a
// test can still read the flag after the mode is gone. The list must therefore outlive the modes:
// it is cleared in SetUp, after the previous TearDown.
struct Made
{
    std::string tag;
    uint32_t flags;
    std::shared_ptr<bool> deleted;
};

Journal g_flowJournal;
std::vector<Made> g_made;
std::string g_lastClip;
// -1 and -99 mean that no clip was set. Chain needs the odder value because -1 is one that the
// flow really passes.
int32_t g_lastUnskippable = -1, g_lastChain = -99;
int32_t g_refuseActivation = 0;

// The flow owns the mode returned here and deletes it; the tests keep just the record in g_made.
RecordingMode *Make(const std::string &tag, uint32_t flags)
{
    auto *mode = new RecordingMode(&g_flowJournal, tag, flags);
    auto flag = std::make_shared<bool>(false);
    mode->deleted = flag.get();
    mode->activateResult = g_refuseActivation ? 0 : 1;
    g_made.push_back({tag, flags, flag});
    return mode;
}

// The kind's name becomes the tag, so the table can compare what was started as text.
InteractionMode *MakeGameMode(GameModeKind kind, MANAGER *, int32_t, uint32_t flags)
{
    return Make(GameModeKindName(kind), flags);
}
InteractionMode *MakeClipPlayer(MANAGER *, int32_t, uint32_t flags) { return Make("CLIP", flags); }
void SetClip(InteractionMode *, const char *path, int32_t unskippable, int32_t chain)
{
    g_lastClip = path;
    g_lastUnskippable = unskippable;
    g_lastChain = chain;
}

// An in-memory profile whose starting values make changes visible: newspaper begins at 7 so that a
// reset to 0 shows, and Save only counts its calls. The two video flags differ, so the log lines
// tell them apart.
class Profile : public FlowProfile
{
  public:
    int32_t career = kCareerStory, seen1 = 0, seen2 = 1, jailed = 0, newspaper = 7, saves = 0;
    int32_t CareerKind() const override { return career; }
    int32_t StoryVideoSeen(int32_t which) const override { return which == 1 ? seen1 : seen2; }
    void SetCareerKind(int32_t kind) override { career = kind; }
    void SetNewspaperChoice(int32_t choice) override { newspaper = choice; }
    void SetJailed(int32_t j) override { jailed = j; }
    int32_t Save() override { return ++saves; }
    int32_t NewspaperChoice() const override { return newspaper; }
    void AddHits(int32_t) override {}
    void AddRewardHits(int32_t) override {}
    int32_t RewardHits() const override { return 0; }
};
// Null stands for no profile at all, which some tests set on purpose.
Profile *g_profile = nullptr;
FlowProfile *CurrentProfile() { return g_profile; }

class QvGameFlow : public ::testing::Test
{
  protected:
    std::filesystem::path dir;
    char oldDir[4096] = {};
    Profile profile;
    // The stack borrows the menu and the picker and the flow must not delete them. They are
    // fixture members, so they go after TearDown has destroyed the manager.
    std::unique_ptr<RecordingMode> menu;
    // The menu screen that asks for the next job (its Update returned 12).
    std::unique_ptr<RecordingMode> picker;

    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        // Process id and test name keep tests that run side by side out of each other's log and
        // settings.
        dir = std::filesystem::temp_directory_path() /
              ("qv_flow_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The log is read back from this folder, so it is opened only after the change of
        // directory.
        LogInit();
        ResetHooks();
        Hooks().createGameMode = MakeGameMode;
        Hooks().createClipPlayer = MakeClipPlayer;
        Hooks().setClip = SetClip;
        Hooks().currentProfile = CurrentProfile;
        g_profile = &profile;
        g_made.clear();
        g_flowJournal.calls.clear();
        g_refuseActivation = 0;
        // The job, truck and area numbers are globals that the flow changes, so they would carry
        // over from the test before.
        g_jobNumber = g_truckChoice = g_truckSubChoice = 0;
        g_previousArea = g_currentArea = 0;
        ASSERT_EQ(CreateSystemObjects(), 1);
        // A fixed folder makes the full clip paths predictable in the checks below.
        std::snprintf(g_manager->videoFolder, sizeof g_manager->videoFolder, "%s", "..\\Video");
        menu = std::make_unique<RecordingMode>(&g_flowJournal, "MENU", kModeActive);
        ASSERT_EQ(g_manager->PushMode(menu.get()), 1);
        picker = std::make_unique<RecordingMode>(&g_flowJournal, "PICK", kModeActive);
    }
    // Code 12 from the picker pushed over the menu.
    int32_t NextJobFromPicker()
    {
        // The flow pops the mode that sent the code, so something other than the menu has to be on
        // top, or the menu itself would be taken off.
        EXPECT_EQ(g_manager->PushMode(picker.get()), 1);
        return GameFlowExecute(kFlowNextJob, 0.02f);
    }
    void TearDown() override
    {
        // The flow's own mode is deleted while the manager still exists; the manager is destroyed
        // next, and the hooks are emptied so that no later test calls into this fixture.
        DeleteGameMode();
        DestroySystemObjects();
        ResetHooks();
        g_profile = nullptr;
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
    }
    // A running job on the stack, as the flow itself would have started it.
    void StartJob(int32_t career, int32_t job)
    {
        profile.career = career;
        g_jobNumber = job;
        ASSERT_EQ(NextJobFromPicker(), 3);
        // Clearing here means that later journal checks see only what happened after the job had
        // started.
        g_flowJournal.calls.clear();
    }
    std::string LogText() const
    {
        std::ifstream in(dir / "Quorvane.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(QvGameFlow, NextJobStartsTheRowOfTheCareerTable)
{
    struct Case
    {
        int32_t career, job;
        const char *started; // the game mode made, or "CLIP"
        const char *clip;    // the clip's file when a clip
        // Rows that start a game mode carry -1 and -99, as no clip is set. Where previous and
        // current are both 0, the flow left the areas as the loop set them; this holds for the
        // clips and for haul 9, which still starts a mode. jobAfter differs from job in one row:
        // story job 2 goes back to 1.
        int32_t unskippable, chain, previous, current, jobAfter, stackCount;
    };
    // The menu stays below the pushed job; a switched clip replaces it.
    const Case cases[] = {
        {kCareerStory, 0, "CLIP", "..\\Video\\Swamp.bik", 1, 0, 0, 0, 0, 1},
        {kCareerStory, 1, "CLIP", "..\\Video\\Office.bik", 1, 1, 0, 0, 1, 2},
        {kCareerStory, 2, "MISSIONTEST", "", -1, -99, -1, 1, 1, 2},
        {kCareerStory, 3, "CLIP", "..\\Video\\FBI.bik", 0, 3, 0, 0, 3, 2},
        {kCareerStory, 4, "PIMPIN", "", -1, -99, -1, 4, 4, 2},
        {kCareerStory, 5, "MISSIONBOMB", "", -1, -99, -1, 4, 5, 2},
        {kCareerStory, 6, "MISSIONSNIPER", "", -1, -99, -1, 1, 6, 2},
        {kCareerStory, 7, "MISSIONFINAL", "", -1, -99, -1, 2, 7, 2},
        {kCareerRoutes, 0, "CLIP", "..\\Video\\Swamp.bik", 1, 0, 0, 0, 0, 1},
        {kCareerRoutes, 4, "ROUTE", "", -1, -99, -1, 3, 4, 2},
        {kCareerRoutes, 2, "ROUTE", "", -1, -99, -1, 4, 2, 2},
        {kCareerHauls, 4, "MGROUTE", "", -1, -99, -1, 4, 4, 2},
        {kCareerHauls, 1, "LONGHAUL", "", -1, -99, -1, 5, 1, 2},
        {kCareerHauls, 2, "LONGHAUL", "", -1, -99, -1, 4, 2, 2},
        {kCareerHauls, 3, "LONGHAUL", "", -1, -99, -1, 6, 3, 2},
        {kCareerHauls, 9, "LONGHAUL", "", -1, -99, 0, 0, 9, 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "career " << c.career << " job " << c.job);
        // Back to the menu alone before each row.
        DeleteGameMode();
        // Takes off the menu, and any clip the last row left. A clip that was switched in has
        // already removed the menu, so it is pushed afresh each time.
        while (g_manager->GetModeCount() > 0)
            g_manager->PopMode(0);
        ASSERT_EQ(g_manager->PushMode(menu.get()), 1);
        // The list grows over the rows, so this row's mode is the one at this index, and the size
        // check proves that just one was made.
        const size_t first = g_made.size();
        g_lastClip.clear();
        g_lastUnskippable = -1;
        g_lastChain = -99;
        g_previousArea = g_currentArea = 0;
        // Set to something other than 0 so that the reset can be seen.
        g_truckChoice = 2;
        profile.career = c.career;
        g_jobNumber = c.job;

        EXPECT_EQ(NextJobFromPicker(), 3);
        ASSERT_EQ(g_made.size(), first + 1);
        EXPECT_EQ(g_made[first].tag, c.started);
        EXPECT_EQ(g_lastClip, c.clip);
        EXPECT_EQ(g_lastUnskippable, c.unskippable);
        EXPECT_EQ(g_lastChain, c.chain);
        EXPECT_EQ(g_previousArea, c.previous);
        EXPECT_EQ(g_currentArea, c.current);
        EXPECT_EQ(g_jobNumber, c.jobAfter);
        EXPECT_EQ(g_truckChoice, 0); // chained
        EXPECT_EQ(g_manager->GetModeCount(), c.stackCount);
        if (std::string(c.started) != "CLIP")
        {
            EXPECT_EQ(g_made[first].flags, kModeActive | kModeNoInput);
            // Game modes and clip players are kept in separate globals, and the one in use is also
            // the top of the stack.
            EXPECT_EQ(g_gameMode, g_manager->GetTopMode());
        }
        else
            EXPECT_EQ(g_clipPlayer, g_manager->GetTopMode());
    }
    EXPECT_NE(LogText().find("Chaining to Game\n"), std::string::npos);
    // The numbers are the profile's answers for the two story videos, 0 and 1.
    EXPECT_NE(LogText().find("Video 1 0\n"), std::string::npos);
    EXPECT_NE(LogText().find("Video 2 1\n"), std::string::npos);
}

TEST_F(QvGameFlow, OpeningClipFollowsTheSettings)
{
    // With both settings at 1 the opening clip can be skipped and is pushed over the menu, so two
    // modes are on the stack. Without them, as in the table's first row, it is unskippable and
    // replaces the menu.
    WritePrivateProfileString("Options", "FirstVideo", "1", GetIniFilePath());
    WritePrivateProfileString("Options", "HasTrained", "1", GetIniFilePath());
    profile.career = kCareerStory;
    g_jobNumber = 0;
    EXPECT_EQ(NextJobFromPicker(), 3);
    EXPECT_EQ(g_lastUnskippable, 0);
    EXPECT_EQ(g_manager->GetModeCount(), 2); // pushed over the menu
}

TEST_F(QvGameFlow, LeavingAJobDeletesItAfterThePop)
{
    StartJob(kCareerRoutes, 2);
    // A copy of the shared flag, so that it can be read once the mode itself no longer exists.
    const std::shared_ptr<bool> routeGone = g_made.back().deleted;
    EXPECT_EQ(GameFlowExecute(kFlowLeaveToMenu, 0.02f), 1);
    // The mode must be off the stack before it is deleted, or the manager would be left with a
    // pointer to freed memory. Popping it is also what wakes the menu.
    EXPECT_TRUE(*routeGone);
    EXPECT_EQ(g_gameMode, nullptr);
    EXPECT_EQ(g_manager->GetTopMode(), menu.get());
    EXPECT_TRUE(g_flowJournal.Has("MENU.activate"));
}

TEST_F(QvGameFlow, ClipDeletedByEightIsNotDeletedAgainByTen)
{
    StartJob(kCareerStory, 1); // the Office clip pushed over the menu
    ASSERT_NE(g_clipPlayer, nullptr);
    const std::shared_ptr<bool> firstClipGone = g_made.back().deleted;

    EXPECT_EQ(GameFlowExecute(kFlowLeaveAfterClip, 0.02f), 3);
    EXPECT_TRUE(*firstClipGone);
    // The cleared pointer is what keeps the later jail code from deleting the same clip again.
    EXPECT_EQ(g_clipPlayer, nullptr);
    EXPECT_EQ(g_manager->GetTopMode(), menu.get());

    // A job whose mode is then sent to jail: one new clip, nothing freed twice
    // (the sanitizer build would stop on a second delete).
    StartJob(kCareerStory, 4);
    EXPECT_EQ(GameFlowExecute(kFlowJailClip, 0.02f), 1);
    EXPECT_EQ(g_lastClip, "..\\Video\\VezudJail.bik");
    EXPECT_EQ(g_lastUnskippable, 1);
    EXPECT_EQ(g_lastChain, -1);
    EXPECT_EQ(g_manager->GetTopMode(), g_clipPlayer);
    EXPECT_EQ(g_manager->GetModeCount(), 1); // switched in for the menu
}

TEST_F(QvGameFlow, ClipStillOnTheStackIsTakenOffBeforeItIsDeleted)
{
    StartJob(kCareerStory, 1); // clip on the stack over the menu
    // Code 8 from a mode above the clip: the pop takes that mode, the clip
    // stays on the stack yet is deleted.
    RecordingMode overlay(&g_flowJournal, "OVER", kModeActive);
    // The overlay is a local object: the flow may pop it but must not delete it.
    ASSERT_EQ(g_manager->PushMode(&overlay), 1);
    EXPECT_EQ(GameFlowExecute(kFlowLeaveAfterClip, 0.02f), 3);
    EXPECT_EQ(g_clipPlayer, nullptr);
    // Only the menu is left. A count of 2 would mean that the deleted clip was still on the stack.
    EXPECT_EQ(g_manager->GetModeCount(), 1);
    EXPECT_EQ(g_manager->GetTopMode(), menu.get());
}

TEST_F(QvGameFlow, StoryJailEndsTheCareer)
{
    StartJob(kCareerStory, 5);
    // A value other than 0, so that the reset further down shows.
    g_truckSubChoice = 3;
    EXPECT_EQ(GameFlowExecute(kFlowStoryJail, 0.02f), 1);
    EXPECT_EQ(profile.jailed, 1);
    // Jail moves the player from the story to the routes career at job 1 and saves once. The clip
    // then carries that job as its chain value, so the new career's first job can follow it.
    EXPECT_EQ(profile.career, kCareerRoutes);
    EXPECT_EQ(profile.newspaper, 0);
    EXPECT_EQ(profile.saves, 1);
    EXPECT_EQ(g_jobNumber, 1);
    EXPECT_EQ(g_previousArea, -1);
    EXPECT_EQ(g_currentArea, 4);
    EXPECT_EQ(g_truckSubChoice, 0);
    EXPECT_EQ(g_lastClip, "..\\Video\\ZodeJail.bik");
    EXPECT_EQ(g_lastUnskippable, 0);
    EXPECT_EQ(g_lastChain, 1);
    EXPECT_EQ(g_gameMode, nullptr);
}

TEST_F(QvGameFlow, NothingToStartWakesTheMenuBelow)
{
    struct Case
    {
        int32_t career, job;
        bool profile;
    };
    // Three ways to find nothing to start: a job number the story has no row for, a career that
    // does not exist and no profile.
    for (const Case &c : {Case{kCareerStory, 8, true}, Case{5, 0, true}, Case{kCareerStory, 2, false}})
    {
        SCOPED_TRACE(testing::Message() << "career " << c.career << " job " << c.job);
        StartJob(kCareerRoutes, 2);
        const std::shared_ptr<bool> jobGone = g_made.back().deleted;
        profile.career = c.career;
        g_jobNumber = c.job;
        g_profile = c.profile ? &profile : nullptr;
        const size_t made = g_made.size();
        // The code is sent with the job itself on top, not the picker, so the job is what gets
        // popped and deleted even though nothing replaces it.
        EXPECT_EQ(GameFlowExecute(kFlowNextJob, 0.02f), 1);
        // Put back before the next turn, since StartJob needs a profile to start its route.
        g_profile = &profile;
        EXPECT_TRUE(*jobGone);
        EXPECT_EQ(g_made.size(), made);
        EXPECT_EQ(g_manager->GetTopMode(), menu.get());
        EXPECT_TRUE(g_flowJournal.Has("MENU.activate"));
        EXPECT_EQ(g_jobNumber, c.job);
    }
}

TEST_F(QvGameFlow, NullProfileInStoryJailStillPlaysTheClip)
{
    StartJob(kCareerStory, 5);
    g_profile = nullptr;
    EXPECT_EQ(GameFlowExecute(kFlowStoryJail, 0.02f), 1);
    EXPECT_EQ(g_lastClip, "..\\Video\\ZodeJail.bik");
    // Only the career changes are left out, with a log line; the clip plays all the same.
    EXPECT_NE(LogText().find("Execute: no player profile to end the story career in\n"), std::string::npos);
}

TEST_F(QvGameFlow, UnknownCodesAndDeath)
{
    // Codes the flow does not know return 1 and touch neither the stack nor the list of made
    // modes.
    EXPECT_EQ(GameFlowExecute(3, 0.02f), 1);
    EXPECT_EQ(GameFlowExecute(99, 0.02f), 1);
    EXPECT_EQ(g_manager->GetTopMode(), menu.get());
    EXPECT_TRUE(g_made.empty());

    StartJob(kCareerStory, 6);
    EXPECT_EQ(GameFlowExecute(kFlowDeathClip, 0.02f), 1);
    EXPECT_EQ(g_lastClip, "..\\Video\\Fed Death.bik");
    EXPECT_EQ(g_lastUnskippable, 1);
    EXPECT_EQ(g_manager->GetTopMode(), g_clipPlayer);
}

TEST_F(QvGameFlow, FailuresEndTheLoopWithTheirLines)
{
    // An empty game-mode entry is logged once and ends the loop as a failed
    // creation does.
    Hooks().createGameMode = nullptr;
    profile.career = kCareerRoutes;
    g_jobNumber = 2;
    EXPECT_EQ(NextJobFromPicker(), 0);
    std::string log = LogText();
    EXPECT_NE(log.find("Hooks: createGameMode is empty, no game mode\n"), std::string::npos);
    EXPECT_NE(log.find("Execute: Interaction mode create failed; out of memory.\n"), std::string::npos);

    // A refused activation.
    Hooks().createGameMode = MakeGameMode;
    // Here the mode is created but its activation returns 0, which gives a different log line from
    // a failed creation.
    g_refuseActivation = 1;
    EXPECT_EQ(NextJobFromPicker(), 0);
    EXPECT_NE(LogText().find("Execute: Interaction mode Activate failed\n"), std::string::npos);
}
TEST_F(QvGameFlow, EmptyHookEntriesLogOnceAndFallBack)
{
    // Empties the entries SetUp filled, so each call below meets an empty hook and has to fall
    // back.
    ResetHooks();
    EXPECT_EQ(HookCreateFirstMode(g_manager, 0, kModeActive), nullptr);
    EXPECT_EQ(HookCreateFirstMode(g_manager, 0, kModeActive), nullptr);
    EXPECT_EQ(HookCurrentProfile(), nullptr);
    for (int i = 0; i < 3; ++i)
        HookRenderEffects();
    const std::string log = LogText();
    const std::string first = "Hooks: createFirstMode is empty, no first mode\n";
    ASSERT_NE(log.find(first), std::string::npos);
    // Searching again from one character past the first match finds a second copy if there is one,
    // so npos proves the line was logged once for two calls.
    EXPECT_EQ(log.find(first, log.find(first) + 1), std::string::npos);
    EXPECT_NE(log.find("Hooks: currentProfile is empty, no player profile\n"), std::string::npos);
    const std::string effects = "Hooks: renderEffects is empty, no effects drawn\n";
    ASSERT_NE(log.find(effects), std::string::npos);
    EXPECT_EQ(log.find(effects, log.find(effects) + 1), std::string::npos);
}
} // namespace
