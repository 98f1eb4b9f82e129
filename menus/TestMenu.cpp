/*
 * Lets a developer pick a level, a truck and a trailer and start a free drive with them. Command
 * and Step move one shared cursor, made of the active column and the selected button, while the
 * three chosen indices are kept apart from it. START and EXIT only set requests; Update acts on
 * them, and StartGame copies the indices to the game's globals before it creates and pushes the
 * game mode.
 */
#include "menus/TestMenu.h"

#include <cstdio>
#include <new>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "menus/MenuCommon.h"
#include "objects/CurrentModeView.h"

namespace
{
Type *CreateNothing() { return nullptr; }
TypeInfo g_testMenuRecord("TESTMENU", CreateNothing, InteractionMode::GetStaticType());

// One id range for all entries: 0 and 1 are START and EXIT, 2 to 21 the levels, 22 to 39 the
// trucks, 40 to 49 the trailers. Each start is the previous start plus that column's count (2 + 20
// = 22, 22 + 18 = 40), so a change to kLevels, kTrucks or kTrailers must move the later ranges
// too.
constexpr int32_t kStart = 0, kExit = 1, kFirstLevel = 2, kFirstTruck = 22, kFirstTrailer = 40;
constexpr int32_t kLastTrailer = 49;
// Trucks 0-4 pull a trailer, so the keyboard goes on to the trailers.
constexpr int32_t kTrailerTrucks = 5;
constexpr int32_t kKeyEscape = 1, kKeyEnter = 28, kKeyPadEnter = 156, kKeyUp = 200, kKeyDown = 208;
constexpr int32_t kKeyPrintScreen = 183;
constexpr int32_t kRed = 2, kBlack = 1, kYellow = 5, kGrey = 7, kBlue = 4;
// The base game mode's flags: active, its input read by itself.
constexpr uint32_t kGameModeFlags = 10;

// The position in this table is the level number that StartGame hands to the game, so the order
// matters, not the digits in the text.
const char *const kLevelNames[TESTMENU::kLevels] = {
    "0-Training", "1-Warehouse", "2-Superdome", "3-Vendetta's", "4-Quarter", "5-Texas Highway", "6-Miss. Highway",
    "7-",         "8-",          "9-",          "10-",          "11-",       "12-",             "13-",
    "14-",        "15-",         "16-",         "17-",          "18-",       "19-"};
const char *const kTruckNames[TESTMENU::kTrucks] = {"Truck", "Cab Over", "Duck",  "Tex",  "Zandor", "Mixer",
                                                    "Forklift", "Bike1", "Bike2", "Vette", "Fed",   "Duke",
                                                    "Green", "Swan",   "Voodoo", "",     "",      ""};

// Steps `index` by one within 0..count-1, wrapping.
int32_t Wrap(int32_t index, int32_t by, int32_t count) { return ((index + by) % count + count) % count; }
} // namespace

TESTMENU::TESTMENU(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "TESTMENU", "Deactivate Main")
{
}

TESTMENU::~TESTMENU() { Release(); }

TypeInfo *TESTMENU::GetType() const { return GetStaticType(); }
TypeInfo *TESTMENU::GetStaticType() { return &g_testMenuRecord; }

void TESTMENU::MakeEntries()
{
    // A second activation finds the entries in place and must not add them twice.
    if (buttons.GetCount() != 0)
        return;
    auto entry = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, const char *label, int32_t font,
                     int32_t highlight) { AddTextButton(id, 1, x, y, w, h, label, {font, kRed, kGrey, highlight, kRed}); };
    entry(kStart, 680, 510, 150, 60, "START", 2, kBlack);
    entry(kExit, 680, 570, 100, 60, "EXIT", 2, kBlack);
    // Rows lie 20 apart, the same as their height: level 0 stands at y 60 and level 19 at 60 + 20
    // * 19 = 440.
    for (int32_t k = 0; k < kLevels; ++k)
        entry(kFirstLevel + k, 10, 60 + 20 * k, 100, 20, kLevelNames[k], 1, kYellow);
    for (int32_t k = 0; k < kTrucks; ++k)
        entry(kFirstTruck + k, 300, 60 + 20 * k, 100, 20, kTruckNames[k], 1, kYellow);
}

int32_t TESTMENU::OnActivate()
{
    BeginActivation("Activating Main Menu");
    DropRequests();
    scene = MenuScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    MakeEntries();
    // Each activation starts over at the first level; choices from an earlier visit are not kept.
    selectedButton = kFirstLevel;
    column = kLevelColumn;
    level = truck = trailer = 0;
    Log("Main Menu Activated");
    return 1;
}

int32_t TESTMENU::Release()
{
    flags &= ~kModeActive;
    DropRequests();
    ReleaseMenuScene(this);
    return 1;
}

int32_t TESTMENU::OnCommand(int32_t, int32_t) { return MenuOnCommand(this); }

// Leads the cursor from column to column: a level leads to the trucks, a truck that pulls a
// trailer to the trailers, and the rest to START. Each column opens at the index last chosen in
// it. An unknown id changes nothing.
void TESTMENU::Command(int32_t id)
{
    if (id == kStart)
    {
        startRequest = 1;
        InterstateTrafficMode = 0;
        return;
    }
    if (id == kExit)
    {
        exitRequest = 1;
        return;
    }
    if (id >= kFirstLevel && id < kFirstTruck)
    {
        // Id 5, for example, gives level 3, and the cursor goes to button 22 plus the current
        // truck.
        level = id - kFirstLevel;
        column = kTruckColumn;
        selectedButton = truck + kFirstTruck;
    }
    else if (id >= kFirstTruck && id < kFirstTruck + kTrailerTrucks)
    {
        truck = id - kFirstTruck;
        column = kTrailerColumn;
        selectedButton = trailer + kFirstTrailer;
    }
    else if (id >= kFirstTruck && id <= kLastTrailer)
    {
        // Trucks from 5 up and all trailers arrive here: id 27 is truck 5, id 43 is trailer 3.
        // Choosing such a truck leaves the trailer index as it was.
        if (id < kFirstTrailer)
            truck = id - kFirstTruck;
        else
            trailer = id - kFirstTrailer;
        column = kNoColumn;
        selectedButton = kStart;
    }
    else
        return;
    buttons.HighlightOnly(selectedButton, 1);
}

void TESTMENU::Step(int32_t by)
{
    switch (column)
    {
    case kLevelColumn:
        // Up from level 0 gives (0 - 1) % 20 = -1, which Wrap lifts to 19.
        level = Wrap(level, by, kLevels);
        selectedButton = level + kFirstLevel;
        break;
    // A truck chosen by mouse can lie beyond the six; the next arrow key brings it back into them.
    // From truck 10, down gives 11 % 6 = 5 and up gives 9 % 6 = 3.
    case kTruckColumn:
        // The keyboard reaches the first six trucks; the rest take the mouse.
        truck = Wrap(truck, by, kKeyTrucks);
        selectedButton = truck + kFirstTruck;
        break;
    // MakeEntries makes no buttons for these ids, so the selection stands for an index alone.
    case kTrailerColumn:
        trailer = Wrap(trailer, by, kTrailers);
        selectedButton = trailer + kFirstTrailer;
        break;
    default:
        // Anything other than START leads to START, so the two entries simply alternate.
        selectedButton = selectedButton == kStart ? kExit : kStart;
        break;
    }
}

int32_t TESTMENU::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    switch (code)
    {
    case kKeyEscape:
        if (MenuActOnButton(this, kExit, state))
            Command(kExit);
        break;
    case kKeyEnter:
    case kKeyPadEnter: {
        const int32_t id = selectedButton;
        if (buttons.OnKey(id, state))
            Command(id);
        break;
    }
    case kKeyUp:
    case kKeyDown:
        if (state == 2)
            Step(code == kKeyUp ? -1 : 1);
        buttons.HighlightOnly(selectedButton, 1);
        break;
    case kKeyPrintScreen:
        if (state == 2)
            ScreenShot();
        break;
    default:
        break;
    }
    return 0;
}

int32_t TESTMENU::StartGame()
{
    // The level number serves as both job and area. The previous area of -1 is the value that the
    // bomb mission's OnActivate takes for a fresh start.
    g_jobNumber = level;
    g_truckChoice = truck;
    g_truckSubChoice = trailer;
    g_previousArea = -1;
    g_currentArea = level;
    Log("Chaining to Game");
    DropRequests();
    Release();
    // Unlike the menus, which are reused, the game mode is deleted and made anew for each start.
    DeleteGameMode();
    g_gameMode = HookCreateGameMode(GameModeKind::FreeDrive, manager, 0, kGameModeFlags);
    if (!g_gameMode)
        return ReportError("Execute: Interaction mode create failed; out of memory.");
    if (!manager || !manager->PushMode(g_gameMode))
        return ReportError("Execute: Interaction mode Activate failed");
    return kMenuPushed;
}

int32_t TESTMENU::Update(float dt)
{
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    if (!IsActive())
        return kModeContinue;
    DeleteOwnedMode(g_splash);
    // START wins if both requests wait.
    if (startRequest)
        return StartGame();
    if (exitRequest)
    {
        DropRequests();
        return kModeFinished;
    }
    return kModeContinue;
}

// HighlightOnly in Step and Command leaves a single entry lit, so the chosen level and truck are
// lit again before each draw.
int32_t TESTMENU::Render(float dt)
{
    if (!IsActive())
        return 1;
    // The chosen level and truck stay lit besides the keyboard's entry.
    buttons.Highlight(level + kFirstLevel, 1);
    buttons.Highlight(truck + kFirstTruck, 1);
    return MenuMode::Render(dt);
}

void TESTMENU::DrawOver(float)
{
    const struct
    {
        int32_t x;
        const char *title;
        Column of;
    } kTitles[] = {{10, "Chose Level:", kLevelColumn}, {300, "Chose Truck:", kTruckColumn},
                   {500, "Chose Trailer:", kTrailerColumn}};
    // The title of the active column is blue. For the trailers, which have no entries, this is the
    // sign that the arrows move there; with kNoColumn all three are grey.
    for (const auto &t : kTitles)
        DisplayText(t.x, 20, t.title, 1, column == t.of ? kBlue : kGrey, 0, -1, 0.0f);
}
