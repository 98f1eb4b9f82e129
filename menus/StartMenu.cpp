/*
 * Runs the program's first menu as a mode on the manager's stack. Keys and buttons only raise
 * request flags through Command; Update reads them on a later pass and is the one place that
 * pushes, switches or ends the menu. Leaving for another menu releases this one's picture and
 * scene first, so OnActivate has to load them again on return. The selected button is shared by
 * the arrow keys, Enter and Escape.
 */
#include "menus/StartMenu.h"

#include <new>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/Credits.h"
#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/Options.h"
#include "menus/TestMenu.h"
#include "platform/win/winapi.h"

namespace
{
// The type record's factory yields null, so a STARTMENU cannot be made through the record, only by
// its constructor.
Type *CreateNothing() { return nullptr; }
TypeInfo g_startMenuRecord("STARTMENU", CreateNothing, InteractionMode::GetStaticType());

// These ids are also the row numbers of kButtons in OnActivate and the values the arrow keys step
// through, so a new button needs its place in both.
enum StartButton : int32_t
{
    kPlay,
    kOptions,
    kCredits,
    kExit,
    kStartButtons
};

constexpr int32_t kKeyEscape = 1, kKeyEnter = 28, kKeyPadEnter = 156, kKeyLeft = 203, kKeyRight = 205;
constexpr int32_t kKeyPrintScreen = 183;
constexpr int32_t kKeyF11 = 87;

// The nothrow form turns a failed allocation into null, which PushMenu tests and reports.
InteractionMode *MakeMainMenu(MANAGER *m) { return new (std::nothrow) MAINMENU(m, 0, kModeActive); }
InteractionMode *MakeOptions(MANAGER *m) { return new (std::nothrow) OPTIONS(m, 0, kModeActive); }
InteractionMode *MakeCredits(MANAGER *m) { return new (std::nothrow) CREDITS(m, 0, kModeActive); }
InteractionMode *MakeTestMenu(MANAGER *m) { return new (std::nothrow) TESTMENU(m, 0, kModeActive); }
} // namespace

STARTMENU::STARTMENU(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "STARTMENU", "Deactivate Start")
{
}

// Within a destructor the call resolves to this class's own Release, even for an object of a
// derived type.
STARTMENU::~STARTMENU() { Release(); }

TypeInfo *STARTMENU::GetType() const { return GetStaticType(); }
TypeInfo *STARTMENU::GetStaticType() { return &g_startMenuRecord; }

void STARTMENU::ClearRequests()
{
    playRequest = optionsRequest = creditsRequest = exitRequest = testMenuRequest = 0;
}

// Narrower than ClearRequests: a waiting options, credits or test menu request stays set.
void STARTMENU::DropRequests() { playRequest = exitRequest = 0; }

int32_t STARTMENU::OnActivate()
{
    BeginActivation("Activating Start Menu");
    ClearRequests();
    scene = MenuScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, background, "Back");
    // Buttons that outlived the last visit are kept; adding them again would give two buttons for
    // each id.
    if (buttons.GetCount() == 0 && manager)
    {
        static const struct
        {
            const char *label;
            int32_t x;
        } kButtons[kStartButtons] = {{"PLAY", 227}, {"OPTIONS", 311}, {"CREDITS", 423}, {"EXIT", 533}};
        for (int32_t i = 0; i < kStartButtons; ++i)
            AddTextButton(i, 1, kButtons[i].x, 400, 80, 60, kButtons[i].label, {1, 7, 3, 5, -1});
    }
    selectedButton = kPlay;
    // The keyboard's choice shows from the start.
    buttons.HighlightOnly(kPlay, 1);
    if (g_soundSystem)
        g_soundSystem->StopMusic();
    if (manager)
        manager->PlayMenuSong(0);
    // A fresh log book for every visit of the start menu.
    DeleteOwnedMode(g_driverLog);
    // The id 101 is what a mission's OnCommand receives as childId when the log closes (see
    // MISSIONBOMB), so the two must stay equal.
    g_driverLog = HookCreateMenu(MenuKind::DriverLog, manager, 101, kModeActive);
    if (!g_driverLog)
        return ReportError("OnActivate: Could not allocate Drivers Log");
    Log("Start Menu Activated");
    return 1;
}

int32_t STARTMENU::Release()
{
    ClearRequests();
    FreeSprite(background);
    ReleaseMenuScene(this);
    return 1;
}

// Raises a flag and touches nothing else, so the menu is not released while its own key handler is
// still running.
void STARTMENU::Command(int32_t buttonId)
{
    switch (buttonId)
    {
    case kPlay:
        playRequest = 1;
        break;
    case kOptions:
        optionsRequest = 1;
        break;
    case kCredits:
        creditsRequest = 1;
        break;
    case kExit:
        exitRequest = 1;
        break;
    default:
        break;
    }
}

int32_t STARTMENU::OnCommand(int32_t, int32_t) { return MenuOnCommand(this); }

int32_t STARTMENU::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    switch (code)
    {
    case kKeyEscape:
        // Escape takes two strokes: with PLAY selected, the first release moves the choice to
        // EXIT; only from there does the key work the EXIT button.
        if (selectedButton != kExit)
        {
            if (state == 2)
            {
                selectedButton = kExit;
                buttons.HighlightOnly(kExit, 1);
            }
        }
        else if (MenuActOnButton(this, kExit, state))
            Command(kExit);
        break;
    case kKeyEnter:
    case kKeyPadEnter:
        // Each key state goes to the button, not just the release, and the command follows when
        // the helper reports that it is due.
        if (MenuActOnButton(this, selectedButton, state))
            Command(selectedButton);
        break;
    case kKeyLeft:
    case kKeyRight:
        if (state == 2)
        {
            // Left adds 3 instead of subtracting 1, so the remainder is never taken of a negative
            // number: from PLAY (0 + 3) % 4 = 3, EXIT; from CREDITS (2 + 3) % 4 = 1, OPTIONS.
            const int32_t step = code == kKeyLeft ? kStartButtons - 1 : 1;
            selectedButton = (selectedButton + step) % kStartButtons;
            buttons.HighlightOnly(selectedButton, 1);
        }
        break;
    case kKeyPrintScreen:
        if (state == 2)
            ScreenShot();
        break;
    // The setting is read anew at each release of the key and counts as 0 when it is absent; any
    // value but 1 leaves the key without effect.
    case kKeyF11:
        // The developer's test menu, for a build whose settings ask for it.
        if (state == 2 && GetPrivateProfileInt("Debug", "TestMenu", 0, GetIniFilePath()) == 1)
            testMenuRequest = 1;
        break;
    default:
        break;
    }
    return 0;
}

// `slot` refers to the global that holds the menu, so a menu made here is found and reused on the
// next visit. The start menu is released before the new one is made, so both error returns leave
// it without its picture and scene.
int32_t STARTMENU::PushMenu(InteractionMode *&slot, InteractionMode *(*make)(MANAGER *), const char *failPrefix)
{
    ClearRequests();
    Release();
    if (!slot)
        slot = make(manager);
    if (!slot)
        return ReportError("%s: Interaction mode create failed; out of memory.", failPrefix);
    if (!manager || !manager->PushMode(slot))
        return ReportError("%s: Interaction mode Activate failed", failPrefix);
    return kMenuPushed;
}

int32_t STARTMENU::Update(float dt)
{
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    if (!IsActive())
        return kModeContinue;
    // The splash handed the stack over; it is not needed again.
    DeleteOwnedMode(g_splash);
    // The order of these tests decides when several requests wait at once: PLAY wins over OPTIONS,
    // and PushMenu then clears the rest.
    if (playRequest)
    {
        Log("Pushing Main Menu");
        return PushMenu(g_mainMenu, MakeMainMenu, "Init");
    }
    if (optionsRequest)
    {
        Log("Chaining to Options");
        return PushMenu(g_options, MakeOptions, "Execute");
    }
    if (creditsRequest)
    {
        Log("Chaining to Credits");
        return PushMenu(g_credits, MakeCredits, "Execute");
    }
    if (exitRequest)
    {
        playRequest = exitRequest = 0;
        return kModeFinished;
    }
    if (testMenuRequest)
    {
        // The test menu takes the start menu's place on the stack.
        ClearRequests();
        Release();
        if (!g_testMenu)
            g_testMenu = MakeTestMenu(manager);
        if (!g_testMenu)
            return ReportError("Init: Interaction mode create failed; out of memory.");
        if (!manager || !manager->SwitchMode(g_testMenu))
            return ReportError("Init: Interaction mode Activate failed");
        return kMenuPushed;
    }
    return kModeContinue;
}

