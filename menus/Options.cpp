/*
 * Shows the volume, detail and training settings and saves them. Sliders act at once through their
 * change functions, while the buttons go through Command, which either changes the training switch
 * or leaves a request for the next Update. Update writes the settings before it finishes the
 * screen or pushes the controls screen. OnActivate must set the scene and load the pictures before
 * it makes the widgets, which take those pointers.
 */
#include "menus/Options.h"

#include <cstdio>
#include <initializer_list>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"
#include "platform/win/winapi.h"

namespace
{
// Gives null, so the type record serves for type checks and an options screen is made through its
// constructor.
Type *CreateNothing() { return nullptr; }
TypeInfo g_optionsRecord("OPTIONS", CreateNothing, InteractionMode::GetStaticType());

// Ids 0 to 5 are the ones the Up and Down keys step through; the On and Off pictures, 7 and 8, lie
// outside that range and are selected with the mouse.
enum OptionsWidget : int32_t
{
    kLeave = 0,
    kMusic = 1,
    kSound = 2,
    kDetail = 3,
    kControls = 4,
    kTrainingSwitch = 5,
    kTrainingOn = 7,
    kTrainingOff = 8,
};
constexpr int32_t kKeyboardWidgets = 6; // Up and Down cycle ids 0 to 5

constexpr int32_t kKeyEscape = 1, kKeyEnter = 28, kKeyUp = 200, kKeyDown = 208, kKeyLeft = 203, kKeyRight = 205;
constexpr int32_t kKeyF12 = 88;
} // namespace

void MusicSliderChanged(float value)
{
    if (g_soundSystem)
        g_soundSystem->SetMusicVolume(value);
}

void EffectsSliderChanged(float value)
{
    if (g_soundSystem)
        g_soundSystem->SetSoundVolume(value);
}

void DetailSliderChanged(float value)
{
    // Rounds the slider's value to the nearest of the levels 0, 1 and 2: 0.4 gives 0, 0.5 gives 1
    // and 1.5 gives 2.
    MANAGER::SetDetail(value < 0.5f ? 0 : value < 1.5f ? 1 : 2);
    SaveDetailSetting();
}

OPTIONS::OPTIONS(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "OPTIONS", "Deactivate Level")
{
}

OPTIONS::~OPTIONS() { Release(); }

TypeInfo *OPTIONS::GetType() const { return GetStaticType(); }
TypeInfo *OPTIONS::GetStaticType() { return &g_optionsRecord; }

void OPTIONS::MakeWidgets()
{
    // Widgets already present are kept, so a second activation without a Release between does not
    // add them twice.
    if (buttons.GetCount() != 0 || !manager)
        return;
    Sound *on = manager->clickOnSound, *off = manager->clickOffSound, *over = manager->overSound;
    static const struct
    {
        int32_t id, x, y, finalY, width, height;
        const char *pressed, *highlight;
    } kButtons[] = {
        {kLeave, 111, 543, 543, 70, 40, "Options\\Exit", "Options\\Exit"},
        {kControls, 34, 376, 376, 320, 42, "Options\\Controls-Click", "Options\\Controls-On"},
        {kTrainingOn, 509, 463, 462, 70, 100, "Options\\On", "Options\\On"},
        {kTrainingOff, 651, 416, 416, 70, 160, "Options\\Off", "Options\\Off"},
        {kTrainingSwitch, 34, 437, 437, 444, 64, "Options\\Training", "Options\\Training"},
    };
    for (const auto &b : kButtons)
    {
        Button *button = new Button(b.id, scene, 1, b.x, b.y, b.x, b.finalY, b.width, b.height, b.pressed,
                                    b.highlight, nullptr, on, off, over, 0.5f, 0.0f);
        button->SetVisible(b.id, 1);
        buttons.AddOwned(button);
    }
    // Without a sound system the volume sliders stand in the middle, at 0.5 of a range from 0 to
    // 1.
    const float music = g_soundSystem ? g_soundSystem->musicVolume : 0.5f;
    const float sound = g_soundSystem ? g_soundSystem->soundVolume : 0.5f;
    static const struct
    {
        int32_t id, labelX, labelY, x, y;
        const char *label;
        float max, steps;
        SliderChangeFunc change;
    } kSliders[] = {
        {kMusic, 34, 164, 352, 167, "Options\\Music", 1.0f, 0.0f, MusicSliderChanged},
        {kSound, 34, 233, 352, 237, "Options\\Sound", 1.0f, 0.0f, EffectsSliderChanged},
        {kDetail, 35, 306, 352, 308, "Options\\Video", 2.0f, 3.0f, DetailSliderChanged},
    };
    for (const auto &s : kSliders)
    {
        // The detail slider runs from 0 to 2 with 3 steps, so its values match the detail levels,
        // and it starts at the level in force.
        const float value = s.id == kMusic ? music : s.id == kSound ? sound : static_cast<float>(g_detailLevel);
        buttons.AddOwned(new OldSlider(s.id, scene, 1, s.change, s.x, s.y, 399, 44, value, 0.0f, s.max, bar, knob,
                                       s.steps, s.labelX, s.labelY, s.label, on, off, over, 0));
    }
}

int32_t OPTIONS::OnActivate()
{
    BeginActivation("Activating Options Menu");
    DropRequests();
    scene = MenuScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, background, "Back");
    LoadMenuSprite(this, bar, "Bar");
    LoadMenuSprite(this, knob, "Slider");
    MakeWidgets();
    // A missing entry counts as 0, and a number other than 0 becomes 1, so training holds just 0
    // or 1 and can be flipped with a plain negation.
    training = static_cast<int32_t>(GetPrivateProfileInt("Options", "HasTrained", 0, GetIniFilePath())) != 0;
    selectedButton = kLeave;
    Log("Options Menu Activated");
    return 1;
}

void OPTIONS::DropRequests() { leaveRequest = controlsRequest = 0; }

// Runs when the screen is left and again from the destructor. The second run finds an empty button
// list and null sprite pointers, and the next OnActivate builds everything afresh.
int32_t OPTIONS::Release()
{
    DropRequests();
    // The sliders draw the bar and knob: they go first.
    buttons.RemoveAll();
    for (Sprite **s : {&background, &bar, &knob})
        FreeSprite(*s);
    // The shared scene stays for the menu below.
    scene = nullptr;
    return 1;
}

// The leave and controls buttons only set a flag, because acting on them here would free or cover
// the widgets while the button list may still be handling the event. Update acts on the flags
// later.
void OPTIONS::Command(int32_t buttonId)
{
    switch (buttonId)
    {
    case kLeave:
        leaveRequest = 1;
        break;
    case kControls:
        controlsRequest = 1;
        break;
    case kTrainingSwitch:
        training = !training;
        break;
    case kTrainingOn:
        training = 1;
        break;
    case kTrainingOff:
        training = 0;
        break;
    default:
        break;
    }
}

int32_t OPTIONS::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    if (code == kKeyEscape || code == kKeyEnter)
    {
        // Escape acts as a press of the exit button whatever is selected, and Enter acts on the
        // selection. The command runs only when the button list reports a release.
        const int32_t id = code == kKeyEscape ? kLeave : selectedButton;
        if (MenuActOnButton(this, id, state))
            Command(id);
    }
    else if ((code == kKeyUp || code == kKeyDown) && state == 2)
    {
        // Up adds 5 instead of subtracting 1, which keeps the sum from going negative: from 0 it
        // gives 5 % 6 = 5, from 3 it gives 8 % 6 = 2. Down from 5 gives 6 % 6 = 0.
        const int32_t step = code == kKeyUp ? kKeyboardWidgets - 1 : 1;
        selectedButton = ((selectedButton < 0 ? 0 : selectedButton) + step) % kKeyboardWidgets;
        buttons.HighlightOnly(selectedButton, 1);
    }
    else if (code == kKeyLeft || code == kKeyRight)
    {
        if (selectedButton == kTrainingSwitch || selectedButton == kTrainingOn || selectedButton == kTrainingOff)
        {
            // The switch flips on state 2 alone, so the other states of the same keystroke do not
            // flip it back. A slider, below, gets every state.
            if (state == 2)
                training = !training;
        }
        else if (selectedButton >= kMusic && selectedButton <= kDetail)
        {
            if (Button *slider = buttons.Find(selectedButton))
                slider->OnKey(code, state);
        }
    }
    else if (code == kKeyF12 && state == 2)
        ScreenShot();
    return 0;
}

void OPTIONS::WriteSettings() const
{
    WritePrivateProfileString("Options", "HasTrained", training ? "1" : "0", GetIniFilePath());
    SaveDetailSetting();
    if (g_soundSystem)
        g_soundSystem->SaveVolumes();
}

int32_t OPTIONS::Update(float dt)
{
    if (!IsActive())
        return kModeContinue;
    buttons.UpdateAll(dt);
    // Set again each frame, because hovering or moving the selection highlights a single button
    // and would otherwise leave the current On or Off picture unlit.
    buttons.Highlight(kTrainingOn, training ? 1 : 0);
    buttons.Highlight(kTrainingOff, training ? 0 : 1);
    if (leaveRequest)
    {
        WriteSettings();
        Release();
        return kModeFinished;
    }
    if (controlsRequest)
    {
        // Cleared before the attempt, so a controls screen that cannot be made or pushed is not
        // tried again on every frame.
        controlsRequest = 0;
        WriteSettings();
        // The controls screen is made on first use and kept in g_controls, so later visits push
        // the same object.
        if (!g_controls)
            g_controls = HookCreateMenu(MenuKind::Controls, manager, 0, kModeActive);
        if (!g_controls)
        {
            // No controls screen in this build yet: the options stay.
            Log("Options: no controls screen to show");
            return kModeContinue;
        }
        Log("Chaining to Controls");
        if (!manager || !manager->PushMode(g_controls))
            return ReportError("Execute: Interaction mode Activate failed");
        return kMenuPushed;
    }
    return kModeContinue;
}

