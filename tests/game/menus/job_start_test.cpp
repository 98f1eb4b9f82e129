// The newspapers' offers and start table, the clip player's chains and the
// driver's log book: the rules that need no screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "menu_fixture.h"
#include "menus/ClipPlayer.h"
#include "menus/DriverLog.h"
#include "menus/FrontEndHooks.h"
#include "menus/JobStart.h"
#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"

namespace
{
// Mode kinds asked for through the hook, in order of asking. The fixture empties it before each
// test, and a test with several starts clears it between them so that a size of 1 means one new
// request.
std::vector<GameModeKind> g_made;
uint32_t g_madeFlags = 0;
// While this is false RecordMode returns null, which the callers see as a failed creation. A test
// that needs a mode on the stack sets it to true.
bool g_makeModes = false;

// Takes the place of the createGameMode hook. The request is noted before the result is chosen, so
// a test sees what was asked for even when no mode is made.
InteractionMode *RecordMode(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    g_made.push_back(kind);
    g_madeFlags = flags;
    return g_makeModes ? new InteractionMode(manager, id, flags) : nullptr;
}

// Fixture for everything that can start a mode: real front-end hooks with only the mode factory
// replaced, and the global modes deleted after each test.
class QvJobStart : public menutest::SaveFolder
{
  protected:
    void SetUp() override
    {
        SaveFolder::SetUp();
        ResetHooks();
        FillFrontEndHooks(Hooks());
        // Set after FillFrontEndHooks, so that nothing the fill writes to this hook can replace
        // the recorder.
        Hooks().createGameMode = RecordMode;
        g_made.clear();
        g_makeModes = false;
    }
    void TearDown() override
    {
        // The modes were built with the manager, so they go before SaveFolder::TearDown deletes
        // it.
        DeleteGameMode();
        DeleteClipPlayer();
        DeleteOwnedMode(g_mainMenu);
        SetCurrentProfile(nullptr);
        ResetHooks();
        SaveFolder::TearDown();
    }
};

TEST(QvJobOffers, ANewProfileOffersTrainingAndTheFirstJobOnly)
{
    PlayerProfile *p = CreatePlayerProfile();
    ASSERT_NE(p, nullptr);
    // Entries 0 and 1 are open on all three papers and the rest are closed.
    for (int32_t paper = 0; paper < 3; ++paper)
        for (int32_t k = 0; k < kMainEntries; ++k)
            EXPECT_EQ(JobEntryOffered(*p, paper, k), k <= 1) << paper << " " << k;
    EXPECT_STREQ(JobEntryLabel(0, 1), "Beer");
    EXPECT_STREQ(JobEntryLabel(1, 1), "Numbers");
    EXPECT_STREQ(JobEntryLabel(2, 1), "Fuel Cargo");
    // The final mission is a labelled entry; offers for entries that start
    // nothing stay closed.
    p->storyOffers[7] = 1;
    // A set offer alone is not enough: entry 8 of paper 1, entry 6 of paper 0 and entry 9 of paper
    // 2 have their flag set here and must still read as not offered.
    p->storyOffers[8] = 1;
    p->routeOffers[6] = 1;
    p->haulOffers[9] = 1;
    EXPECT_TRUE(JobEntryOffered(*p, 1, 7));
    EXPECT_STREQ(JobEntryLabel(1, 7), "Made Man");
    EXPECT_FALSE(JobEntryOffered(*p, 1, 8));
    EXPECT_FALSE(JobEntryOffered(*p, 0, 6));
    EXPECT_FALSE(JobEntryOffered(*p, 2, 9));
    EXPECT_FALSE(JobEntryOffered(*p, 0, 10));
    delete p;
}

TEST(QvJobOffers, TheStartTable)
{
    // Columns that do not apply to a row's kind are fillers: Route and area 0 in the Clip rows are
    // not compared. On papers 0 and 2 a Mode row's stage is entry - 1 (entry 4 gives 3). On paper
    // 1 the stage equals the entry, except that entry 2 gives 1.
    const struct
    {
        int32_t paper, entry;
        JobStartKind start;
        GameModeKind mode;
        int32_t area, stage;
        const char *clip;
        int32_t chain;
    } cases[] = {
        {0, 1, JobStartKind::Mode, GameModeKind::Route, 4, 0, nullptr, 0},
        {0, 4, JobStartKind::Mode, GameModeKind::Route, 4, 3, nullptr, 0},
        {0, 5, JobStartKind::Mode, GameModeKind::Route, 3, 4, nullptr, 0},
        {1, 2, JobStartKind::Mode, GameModeKind::MissionTest, 1, 1, nullptr, 0},
        {1, 4, JobStartKind::Mode, GameModeKind::Pimpin, 4, 4, nullptr, 0},
        {1, 5, JobStartKind::Mode, GameModeKind::MissionBomb, 4, 5, nullptr, 0},
        {1, 6, JobStartKind::Mode, GameModeKind::MissionSniper, 1, 6, nullptr, 0},
        {1, 7, JobStartKind::Mode, GameModeKind::MissionFinal, 2, 7, nullptr, 0},
        {2, 1, JobStartKind::Mode, GameModeKind::LongHaul, 1, 0, nullptr, 0},
        {2, 2, JobStartKind::Mode, GameModeKind::LongHaul, 5, 1, nullptr, 0},
        {2, 4, JobStartKind::Mode, GameModeKind::LongHaul, 6, 3, nullptr, 0},
        {2, 5, JobStartKind::Mode, GameModeKind::MgRoute, 4, 4, nullptr, 0},
        {1, 0, JobStartKind::Clip, GameModeKind::Route, 0, 0, "Swamp.bik", 0},
        {1, 1, JobStartKind::Clip, GameModeKind::Route, 0, 1, "Office.bik", 1},
        {1, 3, JobStartKind::Clip, GameModeKind::Route, 0, 3, "FBI.bik", 3},
        {0, 0, JobStartKind::Clip, GameModeKind::Route, 0, 0, "Swamp.bik", 0},
        {2, 0, JobStartKind::Clip, GameModeKind::Route, 0, 0, "Swamp.bik", 0},
        {1, 8, JobStartKind::None, GameModeKind::Route, 0, 0, nullptr, 0},
        {0, 6, JobStartKind::None, GameModeKind::Route, 0, 0, nullptr, 0},
    };
    for (const auto &c : cases)
    {
        const JobStartRow row = JobStartFor(c.paper, c.entry);
        // An assertion, because the kind decides which of the other fields are compared below.
        ASSERT_EQ(row.start, c.start) << c.paper << " " << c.entry;
        if (c.start == JobStartKind::Mode)
        {
            EXPECT_EQ(row.mode, c.mode) << c.paper << " " << c.entry;
            EXPECT_EQ(row.area, c.area) << c.paper << " " << c.entry;
        }
        if (c.start == JobStartKind::Clip)
        {
            EXPECT_STREQ(row.clip, c.clip);
            EXPECT_EQ(row.chain, c.chain);
        }
        // Clip rows carry a stage as well, so this check covers both kinds of start.
        if (c.start != JobStartKind::None)
        {
            EXPECT_EQ(row.stage, c.stage) << c.paper << " " << c.entry;
        }
    }
}

TEST_F(QvJobStart, ClipsAreSkippableByTheProfilesFlagsAndTheFirstVideo)
{
    PlayerProfile p;
    EXPECT_TRUE(JobClipUnskippable(&p, 1, 0)); // FirstVideo 0
    // The settings file lies in the test's fresh folder, so FirstVideo was unset until this write.
    WritePrivateProfileString("Options", "FirstVideo", "1", GetIniFilePath());
    EXPECT_FALSE(JobClipUnskippable(&p, 1, 0));
    // The FirstVideo setting frees only the clip asked for with 0; 1 and 3 depend on flags in the
    // profile.
    EXPECT_TRUE(JobClipUnskippable(&p, 1, 1));
    p.clipFlags[1] = 1;
    EXPECT_FALSE(JobClipUnskippable(&p, 1, 1));
    EXPECT_TRUE(JobClipUnskippable(&p, 1, 3));
    // The numbers do not match here: the clip asked for with 3 is freed by clipFlags[2], not by
    // clipFlags[3].
    p.clipFlags[2] = 1;
    EXPECT_FALSE(JobClipUnskippable(&p, 1, 3));
    SetTrained("1");
    EXPECT_TRUE(JobClipPushed(0));
    EXPECT_FALSE(JobClipPushed(1)); // the story's swamp clip replaces the menu
    // With HasTrained at 0 paper 2 does not push its clip, although paper 0 did with the setting
    // at 1.
    SetTrained("0");
    EXPECT_FALSE(JobClipPushed(2));
}

// A mode start through the main menu: the values set, the mode asked for
// with flags 10, and the factory's failure popping the menu.
TEST_F(QvJobStart, AModeStartSetsTheValuesAndReportsAFactoryFailure)
{
    const struct
    {
        int32_t paper, entry, area, stage;
        GameModeKind mode;
    } cases[] = {{0, 1, 4, 0, GameModeKind::Route},  {0, 5, 3, 4, GameModeKind::Route},
                 {1, 4, 4, 4, GameModeKind::Pimpin}, {2, 2, 5, 1, GameModeKind::LongHaul},
                 {2, 5, 4, 4, GameModeKind::MgRoute}};
    for (const auto &c : cases)
    {
        // Each round needs a new menu, and the one from the round before is deleted first. The
        // last one is left to TearDown.
        DeleteOwnedMode(g_mainMenu);
        auto *menu = new MAINMENU(manager, 0, kModeActive);
        g_mainMenu = menu;
        PlayerProfile *p = menu->Selected();
        ASSERT_NE(p, nullptr);
        // Opens all offers on the three papers, since a new profile has only entries 0 and 1 open
        // and most cases use higher ones.
        for (int32_t k = 0; k < kProfileOffers; ++k)
            p->routeOffers[k] = p->storyOffers[k] = p->haulOffers[k] = 1;
        menu->newspaper = c.paper;
        // Goes in as the entry number and comes out as the stage: case {0, 5} puts in 5 and finds
        // 4 after the start.
        g_jobNumber = c.entry;
        // A value other than 0, so that the checks for 0 below prove a reset and not just an
        // untouched default.
        g_truckChoice = g_truckSubChoice = 7;
        menu->startJobRequest = 1;
        g_made.clear();
        // g_makeModes is false, so the factory returns null in every round and the start ends in
        // the failure path.
        EXPECT_EQ(menu->Update(0.0f), 0);
        ASSERT_EQ(g_made.size(), 1u);
        EXPECT_EQ(g_made[0], c.mode);
        EXPECT_EQ(g_madeFlags, 10u);
        EXPECT_EQ(g_previousArea, -1);
        EXPECT_EQ(g_currentArea, c.area);
        EXPECT_EQ(g_jobNumber, c.stage);
        EXPECT_EQ(g_truckChoice, 0);
        EXPECT_EQ(g_truckSubChoice, 0);
        EXPECT_EQ(CurrentProfile(), p);
        EXPECT_EQ(p->newspaper, c.paper);
        // The profile's job is entry - 1 even where the stage is not: paper 1, entry 4 has stage 4
        // but job 3.
        EXPECT_EQ(p->job, c.entry - 1);
        EXPECT_EQ(p->nextJobChain, c.paper); // the next job comes from the same newspaper
        // The request must be used up, or the next Update would start the job again.
        EXPECT_EQ(menu->startJobRequest, 0);
    }
    EXPECT_NE(Log().find("Execute: Interaction mode create failed; out of memory."), std::string::npos);
}

TEST_F(QvJobStart, AClipStartMakesTheClipPlayerWithItsClip)
{
    auto *menu = new MAINMENU(manager, 0, kModeActive);
    g_mainMenu = menu;
    // The player's path is this folder, a backslash and the clip's file name, as the check below
    // shows.
    std::snprintf(manager->videoFolder, sizeof manager->videoFolder, "%s", "Vid");
    menu->newspaper = 1;
    g_jobNumber = 1;
    menu->startJobRequest = 1;
    menu->Update(0.0f); // the clip cannot open here, so the push fails
    // The player outlives the failed push, so its fields can still be read. TearDown deletes it.
    auto *clip = static_cast<CLIPPLAYER *>(g_clipPlayer);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->clipFile, "Vid\\Office.bik");
    // The new profile has no clip flag set, so the office clip cannot be skipped yet.
    EXPECT_EQ(clip->unskippable, 1);
    EXPECT_EQ(clip->chain, 1);
    EXPECT_EQ(g_jobNumber, 1);
    EXPECT_NE(Log().find("Video 1 0"), std::string::npos);
    // A clip start asks for no mode by itself; the chain does that once the player's clip has
    // ended.
    EXPECT_TRUE(g_made.empty());
}

class QvClipPlayer : public QvJobStart
{
  protected:
    // Builds a player whose clip counts as played to its end, so the next Update runs the given
    // chain without opening a file. The previous player is deleted first because g_clipPlayer is
    // overwritten. Nothing pushes this player, so the active bit and the end mark are set by hand.
    CLIPPLAYER *Finished(int32_t chain)
    {
        DeleteClipPlayer();
        auto *clip = new CLIPPLAYER(manager, 0, kModeActive);
        g_clipPlayer = clip;
        clip->SetClip("x.bik", 1, chain);
        clip->flags |= kModeActive;
        clip->done = 1;
        return clip;
    }
};

TEST_F(QvClipPlayer, AnUnskippableClipIgnoresKeysAndClicks)
{
    CLIPPLAYER clip(manager, 0, kModeActive);
    clip.flags |= kModeActive;
    clip.SetClip("x.bik", 1, 0);
    clip.OnKey(57, 2);
    clip.OnMouse(1, 2, 0, 0);
    clip.OnMouse(2, 2, 0, 0);
    EXPECT_EQ(clip.done, 0);
    // 2 is the result of an Update that has nothing to report: the clip has not ended and the
    // player stays.
    EXPECT_EQ(clip.Update(0.0f), 2);
    clip.SetClip("x.bik", 0, 0);
    // State 1 is a press, which does not end even a skippable clip; the mouse release below does.
    clip.OnKey(57, 1);
    EXPECT_EQ(clip.done, 0);
    clip.OnMouse(1, 2, 0, 0);
    EXPECT_EQ(clip.done, 1);
}

TEST_F(QvClipPlayer, APathThatDoesNotFitIsRefused)
{
    CLIPPLAYER clip(manager, 0, 0);
    // Exactly kClipPathSize characters, which leaves no room for the terminating null.
    const std::string longPath(kClipPathSize, 'a');
    clip.SetClip(longPath.c_str(), 0, 3);
    // A refused path leaves the file name empty instead of cut short, while the chain number is
    // still taken. Activation then returns 0.
    EXPECT_STREQ(clip.clipFile, "");
    EXPECT_EQ(clip.chain, 3);
    EXPECT_EQ(clip.OnActivate(), 0);
}

TEST_F(QvClipPlayer, TheChains)
{
    PlayerProfile *p = CreatePlayerProfile();
    // The save file is named after the profile, so this name is what makes the later read find
    // Ann.prf.
    std::snprintf(p->name, sizeof p->name, "%s", "Ann");
    SetCurrentProfile(p);

    // Chain 0 records that the first video was seen, the setting that makes that clip skippable,
    // and then asks for the training mode.
    Finished(0)->Update(0.0f);
    EXPECT_EQ(GetPrivateProfileInt("Options", "FirstVideo", 0, GetIniFilePath()), 1u);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0], GameModeKind::Training);

    g_made.clear();
    // Chain 1 depends on the newspaper: 1 leads to Numbers, while the route test below gets Route
    // from the same chain with newspaper 0.
    p->newspaper = 1;
    Finished(1)->Update(0.0f);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0], GameModeKind::Numbers);
    EXPECT_EQ(g_jobNumber, 4);
    EXPECT_EQ(g_currentArea, 4);
    EXPECT_EQ(g_previousArea, -1);
    // The flag that JobClipUnskippable looks at for this clip, so it can be skipped the next time.
    EXPECT_EQ(p->clipFlags[1], 1);
    const menutest::Bytes saved = menutest::ReadBytes(Prf("Ann.prf"));
    ASSERT_EQ(saved.size(), kProfileSize);
    // The flags are 4 bytes each from offset 324, so clipFlags[1] is read at 328. The size is
    // asserted first because U32At does not check its range.
    EXPECT_EQ(menutest::U32At(saved, 324 + 4), 1u);

    g_made.clear();
    Finished(3)->Update(0.0f);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0], GameModeKind::MissionRob);
    EXPECT_EQ(g_currentArea, 1);
    EXPECT_EQ(g_jobNumber, 1);
    EXPECT_EQ(std::string(GameModeKindName(GameModeKind::MissionRob)), "MISSIONROB");
    EXPECT_EQ(std::string(GameModeKindName(GameModeKind::Training)), "TRAININGMODE");
    // Cleared before the delete, since TearDown runs later and the global would point at freed
    // memory until then.
    SetCurrentProfile(nullptr);
    delete p;
}

TEST_F(QvClipPlayer, ARouteOverTheClipEndsItWhenItIsLeft)
{
    PlayerProfile p;
    p.newspaper = 0;
    SetCurrentProfile(&p);
    // The route must really exist here, because the test is about what happens when it is put on
    // top of the player.
    g_makeModes = true;
    CLIPPLAYER *clip = Finished(1);
    EXPECT_EQ(clip->Update(0.0f), kMenuPushed);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0], GameModeKind::Route);
    EXPECT_EQ(manager->GetTopMode(), g_gameMode);
    // Reactivated when the route is left: no second route.
    clip->OnActivate();
    // The chain has already run, so this Update returns 0 instead of kMenuPushed and the count of
    // requests stays at 1.
    EXPECT_EQ(clip->Update(0.0f), 0);
    EXPECT_EQ(g_made.size(), 1u);
    // The profile is a local, so the global must let go of it before the test returns.
    SetCurrentProfile(nullptr);
}

TEST_F(QvClipPlayer, BackToAStartMenuBelowLeavesOntoIt)
{
    // A plain mode is enough as the start menu: the test only looks at whether it is still the one
    // mode on the stack.
    InteractionMode *start = new InteractionMode(manager, 0, kModeActive);
    g_startMenu = start;
    ASSERT_TRUE(manager->PushMode(start));
    CLIPPLAYER *clip = Finished(-1);
    EXPECT_EQ(clip->Update(0.0f), 0);
    EXPECT_EQ(manager->GetModeCount(), 1);
    // The fixture's TearDown does not delete g_startMenu, so the test does it.
    DeleteOwnedMode(g_startMenu);
}

class QvDriverLog : public QvJobStart
{
  protected:
    DRIVERLOG *log = nullptr;
    PlayerProfile profile;
    void SetUp() override
    {
        QvJobStart::SetUp();
        // 101 is the id by which HostMode recognises the log when it reports its closing.
        log = new DRIVERLOG(manager, 101, kModeActive);
        SetCurrentProfile(&profile);
    }
    void TearDown() override
    {
        // Deleted before the base TearDown, because the log was built with the manager that is
        // deleted there.
        delete log;
        SetCurrentProfile(nullptr);
        QvJobStart::TearDown();
    }
    // A whole keystroke, press then release, because the log does not act on the press alone.
    void Tap(int32_t key)
    {
        log->OnKey(key, 1);
        log->OnKey(key, 2);
    }
};

TEST_F(QvDriverLog, AMissingPictureStillLeavesAWayOut)
{
    EXPECT_EQ(log->Show(1, nullptr, 1, 0, 0, 0, -1), 0); // no pictures in this tree
    EXPECT_NE(Log().find("OnActivate: Could not load image"), std::string::npos);
    EXPECT_EQ(log->buttons.GetCount(), 13);
    // Showing the log again while it is open must replace its buttons, not add to them: 13 again,
    // not 26.
    log->Show(1, nullptr, 1, 0, 0, 1, -1);
    EXPECT_EQ(log->buttons.GetCount(), 13);
    EXPECT_EQ(log->page, LogPage::Manifest);
    log->OnKey(57, 1);
    EXPECT_EQ(log->Update(0.0f), 2); // a press alone does nothing
    log->OnKey(57, 2);
    // The closing is reported once. The Update after it returns 2 again, so a host does not handle
    // it twice.
    EXPECT_EQ(log->Update(0.0f), kLogClosed);
    EXPECT_EQ(log->Update(0.0f), 2);
    EXPECT_EQ(log->Show(0, nullptr, 0, 0, 0, 0, -1), 1);
    EXPECT_EQ(log->buttons.GetCount(), 0);
    // Hiding a hidden log is allowed and gives the same result.
    EXPECT_EQ(log->Show(0, nullptr, 0, 0, 0, 0, -1), 1);
    EXPECT_FALSE(log->IsActive());
}

TEST_F(QvDriverLog, TheOtherPages)
{
    log->Show(1, nullptr, 1, 0, 0, 0, -1);
    EXPECT_EQ(log->otherIndex, -1);
    Tap(201); // Page Up on the log page: Up is not enabled
    EXPECT_EQ(log->otherIndex, -1);
    Tap(47);
    EXPECT_EQ(log->page, LogPage::Other);
    Tap(201);
    EXPECT_EQ(log->otherIndex, -1); // none set
    profile.otherPages[2] = profile.otherPages[5] = 1;
    // The last argument picks the page to open on; -1 leaves the choice to the log, which takes
    // the highest set page.
    log->Show(1, nullptr, 1, 0, 0, 0, 5);
    EXPECT_EQ(log->otherIndex, 5);
    Tap(201);
    EXPECT_EQ(log->otherIndex, 2);
    // Back to 5 to try the other key: with only 2 and 5 set, Page Down from 5 goes round to 2 as
    // well.
    log->otherIndex = 5;
    Tap(209);
    EXPECT_EQ(log->otherIndex, 2);
    log->Show(1, nullptr, 1, 0, 0, 0, -1);
    EXPECT_EQ(log->otherIndex, 5); // the highest set page

    // With pages 0 and 8 set and no current page (-1), a step of 1 finds 8 and a step of -1 finds
    // 0.
    const int32_t pages[kLogOthers] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(NextOtherPage(pages, -1, 1), 8);
    EXPECT_EQ(NextOtherPage(pages, -1, -1), 0);
    // With no page set the search must still end, and it gives back the index it started from.
    const int32_t none[kLogOthers] = {};
    EXPECT_EQ(NextOtherPage(none, 3, 1), 3);
}

TEST_F(QvDriverLog, FiveStoryPagesOpenEveryStoryJob)
{
    // Four pages are not enough. The fifth that counts here is page 6, and the offers change in
    // Show, so the log is shown again after it is set.
    for (int32_t i = 1; i <= 4; ++i)
        profile.otherPages[i] = 1;
    log->Show(1, nullptr, 1, 0, 0, 0, -1);
    EXPECT_EQ(profile.storyOffers[5], 0);
    profile.otherPages[6] = 1;
    log->Show(1, nullptr, 1, 0, 0, 0, -1);
    for (int32_t i = 0; i <= 7; ++i)
        EXPECT_EQ(profile.storyOffers[i], 1) << i;
    // Entry 8 starts nothing, so its offer stays closed.
    EXPECT_EQ(profile.storyOffers[8], 0);
}

TEST_F(QvDriverLog, TheMouseUsesTheCursorNotTheEvent)
{
    log->Show(1, nullptr, 1, 0, 0, 0, -1);
    // The event says "over Return"; without a cursor nothing is under it.
    log->OnMouse(1, 1, 600.0f, 540.0f);
    log->OnMouse(1, 2, 600.0f, 540.0f);
    // A full click on Return would give kLogClosed; 2 shows that the click hit nothing.
    EXPECT_EQ(log->Update(0.0f), 2);
}

TEST(QvLogPages, TextsTimesRowsAndProgress)
{
    PlayerProfile p;
    int32_t colour = -1;
    p.unpaidBusts = 4;
    p.busts = 10;
    EXPECT_STREQ(LicenceStatus(p, &colour), "Probation");
    EXPECT_EQ(colour, 2);
    // With 3 unpaid busts the total decides: 6 gives Jeopardy and 5 gives Active.
    p.unpaidBusts = 3;
    p.busts = 6;
    EXPECT_STREQ(LicenceStatus(p, &colour), "Jeopardy");
    EXPECT_EQ(colour, 1);
    p.busts = 5;
    EXPECT_STREQ(LicenceStatus(p, &colour), "Active");

    // 845 seconds are 14 * 60 + 5, shown as 14:05: seconds are padded to two digits, minutes are
    // not. Negative, infinite, huge and NaN times all give 0:00; converting the last three to an
    // integer would be undefined in C++.
    const struct
    {
        float t;
        const char *text;
    } times[] = {{1200.0f, "20:00"},
                 {845.0f, "14:05"},
                 {59.0f, "0:59"},
                 {-3.0f, "0:00"},
                 {std::numeric_limits<float>::quiet_NaN(), "0:00"},
                 {std::numeric_limits<float>::infinity(), "0:00"},
                 {1.0e30f, "0:00"}};
    for (const auto &c : times)
    {
        char text[32];
        FormatLogTime(c.t, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.t;
    }

    p.newspaper = 0;
    p.job = 2;
    for (int32_t &o : p.routeOffers)
        o = 1;
    // Rows are counted up to the first closed offer: 0, 1 and 2 are open, so 3 rows, although
    // later offers are open too.
    p.routeOffers[3] = 0;
    EXPECT_EQ(JobSheetRows(p), 3);
    p.secondRouteSet = 1; // the second set's offers count
    for (int32_t &o : p.routeOffersSecond)
        o = 1;
    EXPECT_EQ(JobSheetRows(p), 5);
    p.newspaper = -1;
    p.job = -1;
    EXPECT_EQ(JobSheetRows(p), 5);

    // 20 pixels for each step, so 7 steps give 140 and the full 20 give 400.
    EXPECT_EQ(LogBarWidth(20), 400);
    EXPECT_EQ(LogBarWidth(7), 140);
    EXPECT_EQ(LogBarWidth(0), 0);
    int32_t x = 0, y = 0;
    PlanePosition(10, &x, &y);
    EXPECT_EQ(x, 285);
    EXPECT_EQ(y, 262);
    PlanePosition(20, &x, &y);
    EXPECT_EQ(x, 229);
    EXPECT_EQ(y, 476);
    // The second argument is the outcome, 1 for passed. At step 20 a denied inspection has no
    // picture (-1); at step 12 the outcome picks picture 3 or 4.
    EXPECT_EQ(InspectionImage(20, 1), 5);
    EXPECT_EQ(InspectionImage(20, 0), -1);
    EXPECT_EQ(InspectionImage(12, 1), 3);
    EXPECT_EQ(InspectionImage(12, 0), 4);
    EXPECT_EQ(InspectionImage(3, 0), 0);
}
} // namespace

namespace
{
// A mode that hosts the log book as the job modes do: input and Update go
// to the log while it is shown, its closing comes back as OnCommand(101).
class HostMode : public InteractionMode
{
  public:
    // Not owned: the fixture deletes the log after the host is gone.
    InteractionMode *log;
    // blocked is 1 while the log is open, drove counts Updates that reached the mode itself, and
    // commands counts closings of the log.
    int32_t blocked = 0, drove = 0, commands = 0;
    HostMode(MANAGER *m, InteractionMode *l) : InteractionMode(m, 0, kModeActive), log(l) {}
    void Open(int32_t manifest)
    {
        blocked = 1;
        DriverLogShow(log, 1, scene, 1, 0, 0, manifest, -1);
    }
    int32_t OnKey(int32_t code, int32_t state) override
    {
        return DriverLogShown(log) ? log->OnKey(code, state) : 0;
    }
    int32_t OnCommand(int32_t childId, int32_t code) override
    {
        if (childId == 101)
        {
            ++commands;
            // Hiding the log here is what lets the next Update reach the mode's own part.
            DriverLogShow(log, 0, scene, 0, 0, 0, 0, -1);
            blocked = 0;
            // The closing becomes 2, so the host's Update reports that it goes on instead of
            // passing the log's result upwards.
            return code == kLogClosed ? 2 : code;
        }
        return 1;
    }
    int32_t Update(float dt) override
    {
        if (DriverLogShown(log))
        {
            const int32_t r = log->Update(dt);
            // Anything but 2 from the log is news for the host and goes through OnCommand; 2 means
            // the log stays open.
            return r != 2 ? OnCommand(101, r) : 2;
        }
        ++drove;
        return 2;
    }
};

TEST_F(QvDriverLog, AHostModeHearsTheLogCloseOnceAndDrivesAgain)
{
    HostMode host(manager, log);
    host.Open(1);
    EXPECT_EQ(DriverLogShown(log), 1);
    EXPECT_EQ(host.Update(0.1f), 2);
    EXPECT_EQ(host.drove, 0); // nothing of the mode runs under the log
    host.OnKey(46, 1);         // C: the manifest again
    host.OnKey(46, 2);
    EXPECT_EQ(log->page, LogPage::Manifest);
    host.OnKey(57, 1);
    host.OnKey(57, 2); // Space
    // This Update closes the log but does not drive yet, so drove becomes 1 only with the next
    // one.
    EXPECT_EQ(host.Update(0.1f), 2);
    EXPECT_EQ(host.commands, 1);
    EXPECT_EQ(host.blocked, 0);
    EXPECT_EQ(DriverLogShown(log), 0);
    host.Update(0.1f);
    EXPECT_EQ(host.drove, 1);
    EXPECT_EQ(host.commands, 1);
}
} // namespace
