// The developer's test menu: the start menu's F11 when the settings ask for
// it, the columns the arrow keys and the mouse walk, and START handing the
// chosen level, truck and trailer to the base game mode it pushes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "input/InputManager.h"
#include "menus/FrontEndHooks.h"
#include "menus/MenuCommon.h"
#include "menus/StartMenu.h"
#include "menus/TestMenu.h"
#include "objects/CurrentModeView.h"
#include "platform/input/dinput.h"
#include "platform/win/winapi.h"
#include "world_menu_fixture.h"

namespace
{
// Each test feeds a fresh TESTMENU with taps, clicks or direct Command calls and reads back its
// selection, its column and the result of Update. The fixture activates the menu by hand on the
// manager that WorldMenus builds. The MakeDrive hook can act as the mode factory and notes each
// request in g_asked. Hooks and g_asked outlive a test, so SetUp resets them. The last test steps
// a start menu with UpdateTree instead.
constexpr int32_t kPress = 1, kRelease = 2;
constexpr int32_t kEscape = 1, kEnter = 28, kUp = 200, kDown = 208, kF11 = 87;

// What the factory was asked for, and the mode it gave.
struct Asked
{
    int32_t calls = 0;
    GameModeKind kind = GameModeKind::MissionTest;
    uint32_t flags = 0;
} g_asked;

InteractionMode *MakeDrive(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    ++g_asked.calls;
    g_asked.kind = kind;
    g_asked.flags = flags;
    return new InteractionMode(manager, id, flags);
}

class TestMenuTest : public menutest::WorldMenus
{
  protected:
    void SetUp() override
    {
        WorldMenus::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so without this check the menu
        // could be built on a manager that is still null.
        if (HasFatalFailure())
            return;
        ResetHooks();
        g_asked = Asked();
        menu = std::make_unique<TESTMENU>(manager, 0, kModeActive);
        ASSERT_EQ(menu->OnActivate(), 1);
    }
    void TearDown() override
    {
        // The order matters: StopInput still writes to the manager, the manager is told to forget
        // the menu before the menu is freed, and the base class deletes the manager last.
        StopInput();
        DeleteGameMode();
        if (manager)
            manager->ForgetMode(menu.get());
        menu.reset();
        ResetHooks();
        WorldMenus::TearDown();
    }
    void Tap(int32_t code)
    {
        menu->DispatchInput(1, code, kPress, 0.0f, 0.0f);
        menu->DispatchInput(1, code, kRelease, 0.0f, 0.0f);
    }
    bool AnyLit()
    {
        for (TypeRef *n = menu->buttons.head; n; n = n->next)
            if (static_cast<Button *>(n->item)->keyHighlight)
                return true;
        return false;
    }
    // A connected input manager whose mouse stands on (x, y).
    void MouseAt(int32_t x, int32_t y)
    {
        // Made on the first mouse use, so the keyboard tests run without an input manager. The
        // scripted backend is chosen before anything connects.
        if (!input)
        {
            DiUseScriptedBackend(1);
            input = std::make_unique<INPUT_MANAGER>();
            ASSERT_EQ(input->Connect(nullptr), INPUT_OK);
            ASSERT_EQ(input->CreateDevices(), INPUT_OK);
            manager->input = input.get();
        }
        ASSERT_EQ(input->SetMousePosition(x, y), INPUT_OK);
    }
    void Click(int32_t x, int32_t y)
    {
        // The button event carries zeros as its position, so the mouse has to stand on the entry
        // before the press is sent.
        MouseAt(x, y);
        menu->DispatchInput(2, 1, kPress, 0.0f, 0.0f);
        menu->DispatchInput(2, 1, kRelease, 0.0f, 0.0f);
    }
    void StopInput()
    {
        // A second call returns here, so a test may stop the input itself and TearDown can still
        // call this.
        if (!input)
            return;
        input->Disconnect();
        manager->input = nullptr;
        input.reset();
        DiUseScriptedBackend(0);
    }

    std::unique_ptr<TESTMENU> menu;
    std::unique_ptr<INPUT_MANAGER> input;
};

TEST_F(TestMenuTest, ArrowsWalkTheLevelsThenTheFirstSixTrucksThenTheTrailers)
{
    EXPECT_NE(Log().find("Main Menu Activated"), std::string::npos);
    EXPECT_EQ(menu->selectedButton, 2);
    EXPECT_EQ(menu->buttons.GetCount(), 40);
    // Up from level 0 wraps to the last level, 19, whose entry is 2 + 19 = 21.
    Tap(kUp);
    EXPECT_EQ(menu->level, 19);
    EXPECT_EQ(menu->selectedButton, 21);
    EXPECT_TRUE(menu->buttons.Find(21)->keyHighlight);
    Tap(kDown);
    EXPECT_EQ(menu->level, 0);
    Tap(kDown);
    Tap(kDown);
    Tap(kEnter); // level 2
    EXPECT_EQ(menu->level, 2);
    EXPECT_EQ(menu->column, TESTMENU::kTruckColumn);
    EXPECT_EQ(menu->selectedButton, 22);
    std::string trucks;
    // Seven steps from truck 0 give 1 2 3 4 5 0 1: the keys wrap after truck 5, although the mouse
    // reaches later ones.
    for (int i = 0; i < 7; ++i)
    {
        Tap(kDown);
        trucks += std::to_string(menu->truck);
    }
    EXPECT_EQ(trucks, "1234501");
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(menu->truck, 5);
    EXPECT_EQ(menu->selectedButton, 27);
    Tap(kEnter); // Mixer takes no trailer: straight to START
    EXPECT_EQ(menu->truck, 5);
    EXPECT_EQ(menu->column, TESTMENU::kNoColumn);
    EXPECT_EQ(menu->selectedButton, 0);
    Tap(kDown);
    EXPECT_EQ(menu->selectedButton, 1);
    Tap(kDown);
    EXPECT_EQ(menu->selectedButton, 0);
}

TEST_F(TestMenuTest, TrucksThatPullGoOnToTheTrailerColumnWhichHasNoEntries)
{
    Tap(kEnter);   // level 0
    Tap(kDown);    // truck 1
    Tap(kEnter);
    EXPECT_EQ(menu->truck, 1);
    EXPECT_EQ(menu->column, TESTMENU::kTrailerColumn);
    // The selection counts on from 40 though nothing lights up there; Up then wraps trailer 0 to
    // 9, which is 40 + 9 = 49.
    EXPECT_EQ(menu->selectedButton, 40);
    EXPECT_FALSE(AnyLit());
    Tap(kUp);
    EXPECT_EQ(menu->trailer, 9);
    EXPECT_EQ(menu->selectedButton, 49);
    EXPECT_FALSE(AnyLit());
    Tap(kEnter); // no entry there: nothing
    EXPECT_EQ(menu->column, TESTMENU::kTrailerColumn);
    EXPECT_EQ(menu->startRequest, 0);
    Tap(kEscape);
    EXPECT_EQ(menu->Update(0.0f), kModeFinished);
}

TEST_F(TestMenuTest, ALevelClickedWhileChoosingATruckKeepsTheTruckColumn)
{
    Tap(kEnter);
    Tap(kDown);
    Tap(kDown); // truck 2
    // Rows are 20 pixels high from y 60, so (15, 145) falls on row 4 of the level column. The
    // selection stays on truck 2, entry 22 + 2 = 24.
    Click(10 + 5, 60 + 20 * 4 + 5); // "4-Quarter"
    EXPECT_EQ(menu->level, 4);
    EXPECT_EQ(menu->column, TESTMENU::kTruckColumn);
    EXPECT_EQ(menu->selectedButton, 24);
    Click(300 + 5, 60 + 20 * 9 + 5); // "Vette", beyond the keys' reach
    EXPECT_EQ(menu->truck, 9);
    EXPECT_EQ(menu->column, TESTMENU::kNoColumn);
    EXPECT_EQ(menu->selectedButton, 0);
    StopInput();
}

TEST_F(TestMenuTest, StartHandsTheChoiceToTheBaseGameModeItPushes)
{
    Hooks().createGameMode = MakeDrive;
    // None of these is a choice the menu can make, so the values read after Update must come from
    // the hand-over.
    g_jobNumber = g_truckChoice = g_truckSubChoice = -1;
    InterstateTrafficMode = 3;
    ASSERT_TRUE(manager->PushMode(menu.get()));
    // Command takes an entry's id: 8 is level 6, 25 is truck 3 and 47 is trailer 7.
    menu->Command(2 + 6);  // "6-Miss. Highway"
    menu->Command(22 + 3); // "Tex"
    menu->Command(40 + 7); // trailer 7
    menu->Command(0);      // START
    EXPECT_EQ(InterstateTrafficMode, 0);
    EXPECT_EQ(menu->Update(0.0f), kMenuPushed);
    EXPECT_EQ(g_jobNumber, 6);
    EXPECT_EQ(g_truckChoice, 3);
    EXPECT_EQ(g_truckSubChoice, 7);
    EXPECT_EQ(g_asked.calls, 1);
    EXPECT_EQ(g_asked.kind, GameModeKind::FreeDrive);
    EXPECT_EQ(g_asked.flags, 10u);
    ASSERT_NE(g_gameMode, nullptr);
    EXPECT_EQ(manager->GetTopMode(), g_gameMode);
    // The menu let its entries and the shared scene go.
    EXPECT_EQ(menu->buttons.head, nullptr);
    EXPECT_EQ(ExistingMenuScene(), nullptr);
    EXPECT_FALSE(menu->IsActive());
    EXPECT_NE(Log().find("Chaining to Game"), std::string::npos);
}

TEST_F(TestMenuTest, StartWithoutAGameModeFailsAndPopsTheMenu)
{
    // SetUp reset the hooks and this test installs no factory, so START has no mode to push.
    menu->Command(0);
    EXPECT_EQ(menu->Update(0.0f), kModeFinished);
    EXPECT_NE(Log().find("ERROR::TESTMENU:Execute: Interaction mode create failed; out of memory."),
              std::string::npos);
}

TEST_F(TestMenuTest, StartMenuOpensItOnF11OnlyWhenTheSettingsAskForIt)
{
    StopInput();
    // The start menu makes its driver's log book through the menu hook.
    FillFrontEndHooks(Hooks());
    for (const char *setting : {"", "0", "2", "1"})
    {
        // The empty round writes nothing and so tests the default. The ini file keeps its value
        // from round to round, so each later round overwrites it.
        if (setting[0])
            WritePrivateProfileString("Debug", "TestMenu", setting, GetIniFilePath());
        g_startMenu = new STARTMENU(manager, 0, kModeActive);
        ASSERT_TRUE(manager->PushMode(g_startMenu));
        g_startMenu->DispatchInput(1, kF11, kPress, 0.0f, 0.0f);
        g_startMenu->DispatchInput(1, kF11, kRelease, 0.0f, 0.0f);
        const int32_t code = g_startMenu->UpdateTree(0.0f);
        if (std::string(setting) == "1")
        {
            EXPECT_EQ(code, kMenuPushed);
            ASSERT_NE(g_testMenu, nullptr);
            EXPECT_TRUE(g_testMenu->IsA(TESTMENU::GetStaticType()));
            EXPECT_EQ(manager->GetTopMode(), g_testMenu);
            EXPECT_EQ(g_testMenu->flags & kModeActive, kModeActive);
        }
        else
        {
            EXPECT_EQ(code, kModeContinue) << setting;
            EXPECT_EQ(g_testMenu, nullptr) << setting;
        }
        // The test menu lies on top of the start menu, so it goes first.
        DeleteOwnedMode(g_testMenu);
        DeleteOwnedMode(g_startMenu);
    }
}
} // namespace
