/*
 * Runs a full-screen book of pages with its own buttons. Show loads the pictures, builds the
 * buttons and picks the first page. Keys and mouse both end in OnButton, which switches the page
 * or notes a wish to return; Render draws the current page, and Update hands the wish out as
 * kLogClosed. Hiding drops the buttons but keeps the pictures, which stay loaded until Release.
 * The free functions at the end let callers hold the book as a plain InteractionMode.
 */
#include "menus/DriverLog.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "framework/Button.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
Type *CreateNothing() { return nullptr; }
TypeInfo g_driverLogRecord("DRIVERLOG", CreateNothing, InteractionMode::GetStaticType());

constexpr int32_t kKeyC = 46, kKeyV = 47, kKeyM = 50, kKeyAlt = 56, kKeyRightAlt = 184, kKeySpace = 57,
                  kKeyPageUp = 201, kKeyPageDown = 209;

struct LogButton
{
    const char *name;
    int32_t x, y, width, height;
    // When set, the Off picture is also passed as the button's third image; only the two arrows
    // use this.
    bool normalImage;
};
// A row's position is its button id, so the order must match the kLog constants: row 4 is Return,
// rows 5 and 6 the arrows, rows 7 to 12 the six maps.
const LogButton kButtons[] = {
    {"Manifest", 60, 520, 85, 41, false}, {"Log", 190, 520, 85, 41, false},  {"Map", 317, 520, 85, 41, false},
    {"Other", 450, 520, 85, 41, false},   {"Return", 579, 520, 85, 41, false}, {"Up", 644, 189, 64, 64, true},
    {"Down", 644, 310, 64, 64, true},     {"Map0", 579, 79, 128, 32, false}, {"Map1", 579, 122, 128, 32, false},
    {"Map2", 578, 168, 128, 32, false},   {"Map3", 579, 217, 128, 32, false}, {"Map4", 578, 263, 128, 32, false},
    {"Map5", 578, 311, 128, 32, false},
};
constexpr int32_t kButtonCount = static_cast<int32_t>(sizeof kButtons / sizeof kButtons[0]);

// Taking the array by reference lets the compiler find its length, so a resized array needs no
// change here.
template <size_t N> void FreeAll(Sprite *(&sprites)[N])
{
    for (Sprite *&s : sprites)
        FreeSprite(s);
}
} // namespace

DRIVERLOG::DRIVERLOG(MANAGER *owner, int32_t modeId, uint32_t modeFlags) : InteractionMode(owner, modeId, modeFlags)
{
    std::snprintf(name, sizeof name, "DRIVERLOG");
    SetMenuFolder("DRIVERLOG");
}

DRIVERLOG::~DRIVERLOG() { Release(); }

TypeInfo *DRIVERLOG::GetType() const { return GetStaticType(); }
TypeInfo *DRIVERLOG::GetStaticType() { return &g_driverLogRecord; }

int32_t DRIVERLOG::OnDeactivate()
{
    // Only the flag changes; the shown field, the buttons and the pictures stay as they are.
    flags &= ~kModeActive;
    return 1;
}

int32_t DRIVERLOG::OnCollapse()
{
    Log("Collapsing DRIVERLOG");
    flags |= kModeActive;
    return 1;
}

int32_t DRIVERLOG::PreRender(float) { return MenuPreRender(this); }

int32_t DRIVERLOG::LoadPageImage(Sprite *&sprite, const char *imageName)
{
    // A picture that is already there counts as loaded, so Show and the loading pages can ask for
    // it again at no cost. A failed one stays null and is tried again on the next call.
    if (sprite)
        return 1;
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\Menu\\DRIVERLOG\\%s", manager ? manager->texturesFolder : "", imageName);
    sprite = CreateSprite(path);
    if (sprite)
        return 1;
    ReportError("OnActivate: Could not load image %s", path);
    return 0;
}

void DRIVERLOG::MakeButtons()
{
    Sound *press = manager ? manager->clickOnSound : nullptr, *release = manager ? manager->clickOffSound : nullptr,
          *hover = manager ? manager->overSound : nullptr;
    for (int32_t id = 0; id < kButtonCount; ++id)
    {
        const LogButton &b = kButtons[id];
        char off[64], on[64];
        std::snprintf(off, sizeof off, "DriverLog\\%s-Off", b.name);
        std::snprintf(on, sizeof on, "DriverLog\\%s-On", b.name);
        // Ids 0 to 4 work from the start. The arrows and the maps begin disabled and are enabled
        // by the page they belong to.
        const int32_t enabled = id <= kLogReturn ? 1 : 0;
        Button *button = new Button(id, scene, enabled, b.x, b.y, b.x, b.y, b.width, b.height, off, on,
                                    b.normalImage ? off : nullptr, press, release, hover, 0.0f, 0.0f);
        button->SetVisible(id, 1);
        buttons.AddOwned(button);
    }
}

void DRIVERLOG::ShowOtherArrows(int32_t on)
{
    for (int32_t id : {kLogUp, kLogDown})
    {
        buttons.SetVisible(id, on);
        buttons.SetEnabled(id, on);
    }
}

// Unlike the arrows, the map buttons keep their visibility; only whether they are enabled changes.
void DRIVERLOG::EnableMaps(int32_t on)
{
    for (int32_t id = kLogFirstMap; id < kLogFirstMap + kLogMaps; ++id)
        buttons.SetEnabled(id, on);
}

// The two unnamed arguments, job and reserved, have no effect: the job sheet reads the job from
// the current profile. Hiding returns early and leaves scene and pictures alone, so opening again
// loads only what is missing.
int32_t DRIVERLOG::Show(int32_t on, SCENE *showScene, int32_t, int32_t, int32_t mapPage, int32_t manifestPage,
                        int32_t showOther)
{
    shown = on;
    if (g_soundSystem)
        on ? g_soundSystem->PauseRadio() : g_soundSystem->ResumeRadio();
    returnRequest = 0;
    if (!on)
    {
        Log("DRIVERLOG DeActivate");
        flags &= ~kModeActive;
        // The next opening finds an empty list and makes fresh buttons, which puts their enabled
        // states back to the defaults.
        buttons.RemoveAll();
        return 1;
    }
    scene = showScene;
    // Makes the next Update do its one-time work, such as clearing the player vehicle's controls.
    firstFrame = 1;
    if (manager)
    {
        manager->SetCursorMode(0);
        if (manager->input)
            manager->input->SetJoystickRepeat(400);
    }
    flags |= kModeActive;
    Log("DRIVERLOG Activate");
    int32_t width = 800, height = 600;
    if (manager)
        manager->GetScreenSize(&width, &height);
    // Centres an 800 by 600 page on the screen: at 1024 by 768 the origin is (112, 84), at 800 by
    // 600 it is (0, 0).
    originX = width / 2 - 400;
    originY = height / 2 - 300;
    if (g_soundSystem)
        g_soundSystem->StopEffects();

    // Every picture is tried; a missing one is reported and its page draws
    // without it, while the buttons are still made so the log can be closed.
    int32_t loaded = 1;
    // With &= the load still runs after an earlier failure, which && would skip. It works as a
    // plain "and" because LoadPageImage returns only 0 or 1.
    for (auto one : {std::pair<Sprite **, const char *>{&logImage, "Log"}, {&loading, "Loading"}, {&hauls, "Hauls"},
                     {&routes, "Routes"}, {&map, "Map"}, {&other, "Other"}})
        loaded &= LoadPageImage(*one.first, one.second);
    char imageName[32];
    for (int32_t i = 0; i < kLogStorySheets; ++i)
    {
        std::snprintf(imageName, sizeof imageName, "Stromboli%i", static_cast<int>(i));
        loaded &= LoadPageImage(story[i], imageName);
    }
    for (int32_t i = 0; i < kLogMaps; ++i)
    {
        std::snprintf(imageName, sizeof imageName, "Map%i", static_cast<int>(i));
        loaded &= LoadPageImage(maps[i], imageName);
    }
    for (int32_t i = 0; i < kLogOthers; ++i)
    {
        std::snprintf(imageName, sizeof imageName, "Other%i", static_cast<int>(i));
        loaded &= LoadPageImage(others[i], imageName);
    }
    // A missing evidence picture is neither reported nor counted in the result; Render just leaves
    // it out.
    if (!evidence && manager)
    {
        char path[kManagerFolder + 16];
        std::snprintf(path, sizeof path, "%s\\Evidence", manager->saveFolder);
        evidence = CreateSpriteSized(path, 400, 300); // the sniper mission makes it; may be missing
    }

    if (buttons.GetCount() == 0)
        MakeButtons();
    // The arrows belong to the Other page alone, so they are hidden before the page is chosen and
    // brought back only in that branch.
    for (int32_t id : {kLogUp, kLogDown})
        buttons.SetVisible(id, 0);
    selectedButton = kLogLog;
    if (mapPage)
    {
        page = LogPage::Map;
        EnableMaps(1);
    }
    else if (manifestPage)
        page = LogPage::Manifest;
    else if (showOther != -1)
    {
        page = LogPage::Other;
        otherIndex = showOther;
        ShowOtherArrows(1);
    }
    else
        page = LogPage::Log;
    mapIndex = 0;
    if (PlayerProfile *p = CurrentProfile())
    {
        // With no page asked for, the highest set one is chosen: with pages 2 and 5 set,
        // otherIndex becomes 5. With none set it stays -1 and the Other page falls back to its
        // general picture.
        if (showOther == -1)
        {
            otherIndex = -1;
            for (int32_t i = kLogOthers - 1; i >= 0; --i)
                if (p->otherPages[i])
                {
                    otherIndex = i;
                    break;
                }
        }
        int32_t set = 0;
        // Opening the book can change the profile: once five of the pages 1 to 6 are set, story
        // offers 0 to 7 are switched on. Pages 0, 7 and 8 do not count, so 0 to 4 being set gives
        // only four.
        for (int32_t i = 1; i <= 6; ++i)
            set += p->otherPages[i] != 0;
        if (set >= 5)
            for (int32_t i = 0; i <= 7; ++i)
                p->storyOffers[i] = 1;
    }
    // The loading pages add to this count, so each opening starts their bar from empty.
    steps = 0;
    if (!bar)
        bar = Vt2dPathCreate();
    // The rectangle is added only when the path is created, because later openings reuse the path.
    // Its 400 pixels equal LogBarWidth at 20 steps.
    if (!barFrame && (barFrame = Vt2dPathCreate()) != nullptr)
        Vt2dPathRect(barFrame, 0.0f, 0.0f, 400.0f, 20.0f);
    Log("DRIVERLOG Activated");
    return loaded;
}

int32_t NextOtherPage(const int32_t pages[kLogOthers], int32_t index, int32_t direction)
{
    // From -1 the probes run 1..8, 0 upwards and 7..0, 8 downwards.
    const int32_t from = index >= 0 ? index : (direction > 0 ? 0 : kLogOthers - 1);
    // From a real page only the other eight are probed, as the fall-through already returns the
    // starting one; from -1 all nine are.
    const int32_t probes = index >= 0 ? kLogOthers - 1 : kLogOthers;
    for (int32_t s = 1; s <= probes; ++s)
    {
        // The remainder of a negative number is negative in C++, so the count is added and the
        // remainder taken again: from page 0 one step down, -1 becomes 8.
        const int32_t i = ((from + direction * s) % kLogOthers + kLogOthers) % kLogOthers;
        if (pages[i])
            return i;
    }
    return index;
}

// Each page enables its own extra buttons and disables those of the others, so a new page with
// extra buttons has to be handled in every page case.
void DRIVERLOG::OnButton(int32_t id)
{
    switch (id)
    {
    case kLogManifest:
    case kLogLog:
        page = id == kLogManifest ? LogPage::Manifest : LogPage::Log;
        EnableMaps(0);
        ShowOtherArrows(0);
        break;
    case kLogMap:
        page = LogPage::Map;
        EnableMaps(1);
        ShowOtherArrows(0);
        break;
    case kLogOther:
        page = LogPage::Other;
        EnableMaps(0);
        ShowOtherArrows(1);
        break;
    case kLogReturn:
        returnRequest = 1;
        break;
    case kLogUp:
    case kLogDown:
        if (const PlayerProfile *p = CurrentProfile())
            otherIndex = NextOtherPage(p->otherPages, otherIndex, id == kLogUp ? 1 : -1);
        break;
    // Map ids 7 to 12 become map numbers 0 to 5, so id 9 picks map 2. Other ids are ignored.
    default:
        if (id >= kLogFirstMap && id < kLogFirstMap + kLogMaps)
            mapIndex = id - kLogFirstMap;
        break;
    }
}

int32_t DRIVERLOG::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    // The -1 never reaches MenuActOnButton, since keys without a button return from the default
    // case.
    int32_t id = -1;
    switch (code)
    {
    case kKeyC:
        id = kLogManifest;
        break;
    case kKeyAlt:
    case kKeyRightAlt:
        id = kLogLog;
        break;
    case kKeyM:
        id = kLogMap;
        break;
    case kKeyV:
        id = kLogOther;
        break;
    case kKeySpace:
        id = kLogReturn;
        break;
    case kKeyPageUp:
        id = kLogUp;
        break;
    case kKeyPageDown:
        id = kLogDown;
        break;
    default:
        return 0;
    }
    // The key's state goes along, so MenuActOnButton decides which event counts as using the
    // button.
    if (MenuActOnButton(this, id, state))
        OnButton(id);
    return 0;
}

int32_t DRIVERLOG::OnMouse(int32_t code, int32_t state, float, float)
{
    if (!IsActive())
        return 0;
    const int32_t id = MenuMouse(this, code, state);
    if (id >= 0)
        OnButton(id);
    return 0;
}

int32_t DRIVERLOG::Update(float dt)
{
    if (firstFrame)
    {
        if (g_soundSystem)
            g_soundSystem->StopEffects();
        // The truck does not drive on under the log with a key held.
        OBJECT *player = CurrentView() ? CurrentView()->PlayerVehicle() : nullptr;
        // The type check has to come before the cast, as the player object is only known as an
        // OBJECT here.
        if (player && player->IsA(VEHICLE::GetStaticType()))
            static_cast<VEHICLE *>(player)->ClearControls();
        firstFrame = 0;
    }
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    if (IsActive() && returnRequest)
    {
        // Cleared first so that one Return is reported once. The book does not hide itself here:
        // it stays shown until Show is called with on at zero.
        returnRequest = 0;
        return kLogClosed;
    }
    return kModeContinue;
}

int32_t DRIVERLOG::Render(float dt)
{
    // Drawn with the game camera, for which the 2D state is set up.
    VnCamera *overlay = scene ? scene->camera : nullptr;
    // The camera update is begun last, when nothing else can stop the drawing. From here on every
    // path must reach VnCameraEndUpdate, so the cases break and do not return.
    if (!IsActive() || !overlay || !VnCameraBeginUpdate(overlay))
        return 1;
    switch (page)
    {
    case LogPage::Log:
        DrawStatusPage(dt);
        break;
    case LogPage::Manifest:
        DrawJobSheet(dt);
        break;
    case LogPage::Other:
    {
        const PlayerProfile *p = CurrentProfile();
        if (p && p->newspaper == 1 && otherIndex >= 0 && otherIndex < kLogOthers)
        {
            DrawSpriteAt(others[otherIndex], originX, originY);
            // The evidence picture lies on top of other page 0 only, so it is drawn after that
            // page.
            if (otherIndex == 0 && evidence)
                DrawSpriteAt(evidence, originX + 130, originY + 195);
        }
        else
            DrawSpriteAt(other, originX, originY);
        break;
    }
    case LogPage::Map:
        // Turns the map number back into its button id: map 2 highlights button 9.
        buttons.Highlight(kLogFirstMap + mapIndex, 1);
        DrawSpriteAt(map, originX, originY);
        if (mapIndex >= 0 && mapIndex < kLogMaps)
            DrawSpriteAt(maps[mapIndex], originX + 66, originY + 84);
        break;
    case LogPage::None:
        break;
    }
    // Drawing order decides what covers what: the page first, then the buttons, then the cursor on
    // top.
    buttons.DrawAll();
    if (manager)
        manager->DrawCursor();
    VnCameraEndUpdate(overlay);
    return 1;
}

int32_t DRIVERLOG::Release()
{
    buttons.RemoveAll();
    steps = 0;
    // The list holds the addresses of the members, so FreeSprite works on the pointers themselves
    // and not on copies.
    for (Sprite **s : {&logImage, &loading, &routes, &hauls, &map, &other, &denied, &airmap, &plane, &evidence})
        FreeSprite(*s);
    FreeAll(story);
    FreeAll(maps);
    FreeAll(others);
    FreeAll(inspect);
    if (bar)
        Vt2dPathDestroy(bar);
    if (barFrame)
        Vt2dPathDestroy(barFrame);
    // Cleared so that a second Release, such as the destructor's, does not destroy the paths
    // twice, and so that Show creates new ones.
    bar = barFrame = nullptr;
    children.RemoveAll();
    return 1;
}

// What the modes and missions call on the one log book.
namespace
{
// The type records are compared for identity, so a class derived from DRIVERLOG with its own
// record would be turned down and give null.
DRIVERLOG *AsLog(InteractionMode *mode)
{
    return mode && mode->GetType() == DRIVERLOG::GetStaticType() ? static_cast<DRIVERLOG *>(mode) : nullptr;
}

// For null or another kind of mode the call is skipped and 1 returned, the same value the calls
// give on success.
template <typename Call> int32_t OnLog(InteractionMode *log, Call call)
{
    DRIVERLOG *l = AsLog(log);
    return l ? call(*l) : 1;
}
} // namespace

int32_t DriverLogShow(InteractionMode *log, int32_t on, SCENE *scene, int32_t job, int32_t reserved, int32_t mapPage,
                      int32_t manifestPage, int32_t otherIndex)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.Show(on, scene, job, reserved, mapPage, manifestPage, otherIndex); });
}
int32_t DriverLogShowStatusPage(InteractionMode *log, float dt, int32_t steps)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.ShowStatusPage(dt, steps); });
}
int32_t DriverLogShowJobPage(InteractionMode *log, float dt, int32_t steps)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.ShowJobPage(dt, steps); });
}
int32_t DriverLogShowPageProgress(InteractionMode *log, float dt, int32_t steps)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.ShowPageProgress(dt, steps); });
}
int32_t DriverLogShowAirMap(InteractionMode *log, float dt, int32_t steps)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.ShowAirMap(dt, steps); });
}
int32_t DriverLogShowInspection(InteractionMode *log, float dt, int32_t steps, int32_t passed)
{
    return OnLog(log, [&](DRIVERLOG &l) { return l.ShowInspection(dt, steps, passed); });
}
int32_t DriverLogRelease(InteractionMode *log)
{
    return OnLog(log, [](DRIVERLOG &l) { return l.Release(); });
}
// Does not go through OnLog, whose default of 1 would report a missing log as shown.
int32_t DriverLogShown(InteractionMode *log)
{
    const DRIVERLOG *l = AsLog(log);
    return l ? l->shown : 0;
}

// Opens, presents one frame, closes and frees the pictures, all within the call. Show must come
// first because it sets the scene and origin and resets the steps; the bar therefore stands at one
// step, 20 pixels wide, and the air map's plane at (336, 69) on its page.
void DriverLogOneFrame(InteractionMode *log, SCENE *scene, int32_t job, float dt, int32_t airMap)
{
    DriverLogShow(log, 1, scene, job, 0, 0, 0, -1);
    if (airMap)
        DriverLogShowAirMap(log, dt, 1);
    else
        DriverLogShowJobPage(log, dt, 1);
    DriverLogShow(log, 0, scene, 0, 0, 0, 0, -1);
    DriverLogRelease(log);
}
