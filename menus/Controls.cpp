/*
 * Shows the key and gamepad bindings on two pages and lets the player change them. Clicking a
 * field makes Command arm its row, and the next input OnKey or OnJoystick accepts is bound to the
 * row's action in the global g_keyMapper. Update reads the labels back from the mapper on each
 * active call, so binding code does not touch them. Leaving saves the bindings and releases the
 * buttons and sprites, which the next activation makes again.
 */
#include "menus/Controls.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "input/InputNames.h"
#include "menus/MenuCommon.h"

namespace
{
Type *CreateNothing() { return nullptr; }
TypeInfo g_controlsRecord("CONTROLS", CreateNothing, InteractionMode::GetStaticType());

constexpr int32_t kLeave = 0, kKeyboardPage = 1, kGamepadPage = 2;
// First ids of three columns of eight fields: 3 to 10, 13 to 20 and 23 to 30. The first two have
// to stay kSecondRow apart, because Command and Update convert between id and row by adding or
// subtracting kFirstKeys alone.
constexpr int32_t kFirstKeys = 3, kSecondKeys = 13, kGamepadFields = 23;
constexpr int32_t kRows = 8;
constexpr int32_t kSecondRow = 10; // rows 10-17 are the second keys of rows 0-7
const int32_t kRowY[kRows] = {105, 147, 190, 232, 273, 318, 358, 400};
// The key mapper's actions of the rows: forward, reverse, steer left and
// right, brake, boost, gear up and down. On the gamepad the throttle and
// brake share one axis (13) and both steering rows the steering axis (10).
const uint32_t kKeyboardAction[kRows] = {1, 3, 4, 5, 2, 6, 7, 8};
// Rows 2 and 3 hold the same action, so binding either one changes both labels.
const uint32_t kGamepadAction[kRows] = {13, 3, 10, 10, 2, 6, 7, 8};

constexpr int32_t kKeyEscape = 1, kKeyF1 = 59, kKeyF10 = 68, kKeyF11 = 87, kKeyF12 = 88;
constexpr int32_t kFirstAxisCode = 33; // codes below are buttons
constexpr float kAxisDeadZone = 150.0f;
constexpr int32_t kPress = 1, kRelease = 2;

void Label(CONTROLS *screen, int32_t id, int device, uint32_t action, bool second)
{
    // Starts empty, so a missing mapper or an unbound action gives a blank label.
    char text[kInputNameSize] = "";
    if (g_keyMapper)
    {
        const int slot = second ? g_keyMapper->FindSecondSlot(device, action) : g_keyMapper->FindFirstSlot(device, action);
        // The slot number is the input code. The range keeps the casts to uint8_t exact: 256 would
        // wrap to 0.
        if (slot > 0 && slot < 256)
            GetInputName(static_cast<uint8_t>(device), static_cast<uint8_t>(slot), text);
    }
    // The type is tested before the cast because the list also holds plain Buttons, which are not
    // TButtons.
    if (Button *b = screen->buttons.Find(id); b && b->IsA(TButton::GetStaticType()))
        static_cast<TButton *>(b)->SetText(text);
}
} // namespace

CONTROLS::CONTROLS(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "CONTROLS", "Deactivate Main")
{
}

CONTROLS::~CONTROLS() { Release(); }

TypeInfo *CONTROLS::GetType() const { return GetStaticType(); }
TypeInfo *CONTROLS::GetStaticType() { return &g_controlsRecord; }

void CONTROLS::MakeButtons()
{
    // Release empties the list, so a count above 0 means that the buttons of this activation exist
    // already.
    if (buttons.GetCount() != 0)
        return;
    Sound *on = manager ? manager->clickOnSound : nullptr;
    Sound *off = manager ? manager->clickOffSound : nullptr;
    Sound *over = manager ? manager->overSound : nullptr;
    static const struct
    {
        int32_t id, x, y, width, height;
        const char *pressed, *highlight, *normal;
    } kButtons[] = {
        {kLeave, 111, 543, 70, 40, "CONTROLS\\Exit-Off", "CONTROLS\\Exit-On", "CONTROLS\\Exit-Off"},
        {kKeyboardPage, 512, 550, 123, 38, "CONTROLS\\Keyboard-Click", "CONTROLS\\Keyboard-On",
         "CONTROLS\\Keyboard-Off"},
        {kGamepadPage, 635, 550, 123, 38, "CONTROLS\\Gamepad-Click", "CONTROLS\\Gamepad-On",
         "CONTROLS\\GamePad-Off"},
    };
    for (const auto &b : kButtons)
        buttons.AddOwned(new Button(b.id, scene, 1, b.x, b.y, b.x, b.y, b.width, b.height, b.pressed, b.highlight,
                                    b.normal, on, off, over, 0.0f, 0.0f));
    // Three columns of eight text buttons. Row 2 of the second keys, for example, gets id 13 + 2 =
    // 15 at x 630, y 190.
    for (auto [first, x] : {std::pair<int32_t, int32_t>{kFirstKeys, 470}, {kSecondKeys, 630}, {kGamepadFields, 550}})
        for (int32_t r = 0; r < kRows; ++r)
            AddTextButton(first + r, 1, x, kRowY[r], 162, 40, " ", {1, 7, 5, 2, -1, 1});
}

// Takes 0 for the keyboard page and 1 for the gamepad page, and uses the value as the index into
// pages.
void CONTROLS::ShowPage(int32_t which)
{
    page = which;
    background = pages[which];
    for (int32_t r = 0; r < kRows; ++r)
    {
        for (int32_t id : {kFirstKeys + r, kSecondKeys + r})
        {
            // Fields of the other page are disabled as well as hidden, because the gamepad column
            // overlaps both key columns on the screen.
            buttons.SetEnabled(id, which == 0);
            buttons.SetVisible(id, which == 0);
        }
        buttons.SetEnabled(kGamepadFields + r, which == 1);
        buttons.SetVisible(kGamepadFields + r, which == 1);
    }
}

void CONTROLS::RefreshLabels()
{
    for (int32_t r = 0; r < kRows; ++r)
    {
        Label(this, kFirstKeys + r, KEYMAPPER::kKeyboard, kKeyboardAction[r], false);
        Label(this, kSecondKeys + r, KEYMAPPER::kKeyboard, kKeyboardAction[r], true);
        Label(this, kGamepadFields + r, KEYMAPPER::kJoystick, kGamepadAction[r], false);
    }
}

int32_t CONTROLS::OnActivate()
{
    BeginActivation("Activating Main Menu");
    if (manager && manager->input)
        manager->input->SetJoystickRepeat(0);
    leaveRequest = 0;
    scene = MenuScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, pages[0], "Back0");
    LoadMenuSprite(this, pages[1], "Back1");
    row = -1;
    waiting = 0;
    MakeButtons();
    selectedButton = -1;
    // Comes after the sprites and buttons are made, since it takes the background from pages and
    // sets the buttons by id.
    ShowPage(0);
    RefreshLabels();
    Log("CONTROLS Activated");
    return 1;
}

int32_t CONTROLS::OnDeactivate()
{
    MenuMode::OnDeactivate();
    Release();
    return 1;
}

// Can run more than once for one activation: from Update on leaving, from OnDeactivate and from
// the destructor.
int32_t CONTROLS::Release()
{
    flags &= ~kModeActive;
    leaveRequest = 0;
    waiting = 0;
    buttons.RemoveAll();
    // The background points at one of the page sprites, so it is cleared before they are freed.
    background = nullptr;
    for (Sprite *&s : pages)
        FreeSprite(s);
    return 1;
}

void CONTROLS::Arm(int32_t field)
{
    row = field;
    waiting = 1;
}

// Id 15, a second key, arms row 15 - 3 = 12; id 25, a gamepad field, arms row 25 - 23 = 2.
void CONTROLS::Command(int32_t id)
{
    if (id == kLeave)
        leaveRequest = 1;
    else if (id == kKeyboardPage || id == kGamepadPage)
        ShowPage(id == kGamepadPage);
    else if (id >= kFirstKeys && id < kFirstKeys + kRows)
        Arm(id - kFirstKeys);
    else if (id >= kSecondKeys && id < kSecondKeys + kRows)
        Arm(id - kFirstKeys); // 10-17
    else if (id >= kGamepadFields && id < kGamepadFields + kRows)
        Arm(id - kGamepadFields);
}

// Returns 1 to swallow the key, which happens to each key while a field is armed, and 0 otherwise.
int32_t CONTROLS::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    if (!waiting)
    {
        if (state == kRelease && code == kKeyF12)
            ScreenShot();
        else if (state == kRelease && code == kKeyEscape && MenuActOnButton(this, kLeave, state))
            Command(kLeave);
        return 0;
    }
    // Escape cancels: its press is swallowed and its release disarms, so it
    // can never be bound (nor leave the screen).
    if (code == kKeyEscape)
    {
        if (state == kRelease)
            waiting = 0;
        return 1;
    }
    // Keys cannot be bound on the gamepad page; the field stays armed and waits for the joystick.
    if (page != 0)
        return 1;
    // Function keys are refused and the field stays armed. F11 and F12 are tested apart because
    // their codes, 87 and 88, do not follow F10 at 68.
    const bool functionKey = (code >= kKeyF1 && code <= kKeyF10) || code == kKeyF11 || code == kKeyF12;
    if (functionKey || (state != kPress && state != kRelease) || !g_keyMapper)
        return 1;
    // Both key columns share the actions: row 12 gives 12 % 10 = 2, action 4, the same as row 2.
    const uint32_t action = kKeyboardAction[row % kSecondRow];
    // A second key where one exists: the action gets this key alone.
    if (row >= kSecondRow && g_keyMapper->FindSecondSlot(KEYMAPPER::kKeyboard, action) != 0)
        g_keyMapper->Unbind(KEYMAPPER::kKeyboard, action);
    // When the mapper refuses the key, the field stays armed for another try.
    if (g_keyMapper->Bind(KEYMAPPER::kKeyboard, code, action, 1.0f, 1))
        waiting = 0;
    return 1;
}

int32_t CONTROLS::OnJoystick(int32_t code, int32_t, float value1, float)
{
    if (!IsActive() || !waiting)
        return 0;
    // A second key's row, 10 to 17, can still be armed after a change to the gamepad page. It is
    // turned away here because kGamepadAction has only eight entries.
    if (page != 1 || row >= kSecondRow || !g_keyMapper)
        return 1;
    // An axis counts only when pushed past the dead zone either way, so a stick near rest is not
    // bound: -200 passes, 150 does not. Button codes skip this test.
    if (code >= kFirstAxisCode && !(std::fabs(value1) > kAxisDeadZone))
        return 1;
    // An input the joystick table has no slot for is refused before the
    // action's binding is touched, and the field stays armed.
    if (code <= 0 || code >= KEYMAPPER::kJoystickSlots)
        return 1;
    const uint32_t action = kGamepadAction[row];
    // Existing gamepad bindings of the action are removed first, so the new input replaces the old
    // one.
    g_keyMapper->Unbind(KEYMAPPER::kJoystick, action);
    g_keyMapper->Bind(KEYMAPPER::kJoystick, code, action, 1.0f, 0);
    waiting = 0;
    return 1;
}

int32_t CONTROLS::Update(float)
{
    if (!IsActive())
        return kModeContinue;
    RefreshLabels();
    const bool gamepad = page == 1;
    buttons.Highlight(kGamepadPage, gamepad);
    buttons.Highlight(kKeyboardPage, !gamepad);
    if (waiting)
    {
        const int32_t first = gamepad ? kGamepadFields : kFirstKeys;
        const int32_t last = gamepad ? kGamepadFields + 9 : kSecondKeys + 9;
        // Clears both key columns, ids 3 to 22, or the gamepad range before lighting the armed
        // field; row 12 lights 3 + 12 = 15.
        for (int32_t id = first; id <= last; ++id)
            buttons.Highlight(id, 0);
        buttons.Highlight(first + row, 1);
    }
    if (!leaveRequest)
        return kModeContinue;
    // The one place where this screen saves. A new binding is in the mapper at once, but
    // SaveAllBindings runs only on leaving through the exit button or Escape.
    if (g_keyMapper)
        g_keyMapper->SaveAllBindings();
    leaveRequest = 0;
    Release();
    return kModeFinished;
}
