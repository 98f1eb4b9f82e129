/*
 * Runs the pause panel over a paused mode and reports the player's choice. Show loads the
 * pictures, places the panel and builds its entries, and hiding it frees both. Mouse and keys end
 * in OnButton, which sets a request flag or switches between the main page and the camera page;
 * Update then turns one request into a return code for its caller. All entries of both pages exist
 * together, and ShowEntries decides which of them can be seen and used.
 */
#include "menus/Pause.h"

#include <cstdio>
#include <utility>

#include "framework/Button.h"
#include "framework/CamFunctions.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "framework/GameFlow.h"
#include "menus/MenuServices.h"
#include "menus/Options.h"
#include "vnsdk/src/bacamera.h"

namespace
{
Type *CreatePause() { return nullptr; }
TypeInfo g_pauseRecord("PAUSE", CreatePause, InteractionMode::GetStaticType());

enum Entry : int32_t
{
    kResume = 0,
    kRestart = 1,
    kQuit = 2,
    kDriverLog = 3,
    kCameraConfig = 4,
    kSoundSlider = 5,
    kMusicSlider = 6,
    kCabDrive = 7,
    kTrailerDrive = 8,
    kCabReverse = 9,
    kTrailerReverse = 10,
    kReset = 11,
    kDone = 12,
};

constexpr int32_t kKeyEscape = 1, kKeyEnter = 28, kKeyUp = 200, kKeyDown = 208;
constexpr int32_t kGrey = 7;
// The last id the Down arrow reaches before wrapping, and where Up wraps to.
constexpr int32_t kLastId = 13, kUpWrap = 4;

// The camera presets, seen at once and kept in camera.ini.
template <int32_t (CamFunctions::*Set)(int32_t, int32_t)> void CameraSliderChanged(float value)
{
    if (g_camFunctions)
        (g_camFunctions->*Set)(static_cast<int32_t>(value), 1);
}

float CameraValue(float (CamFunctions::*get)() const)
{
    // Without the camera functions the slider starts at 0, the end labelled Easy.
    return g_camFunctions ? (g_camFunctions->*get)() : 0.0f;
}

// Positions are relative to the panel's origin, which MakeEntries adds.
struct TextEntry
{
    int32_t id;
    const char *label;
    int32_t x, y;
    int32_t enabled;
};
const TextEntry kTextEntries[] = {
    {kResume, "Resume", 90, 40, 1},    {kRestart, "Restart", 95, 80, 1},
    {kQuit, "Quit", 110, 120, 1},      {kDriverLog, "Driver Log", 70, 350, 1},
    {kCameraConfig, "Camera Config", 70, 400, 1},
};
// These start disabled because the panel opens on its main page.
const TextEntry kCameraTextEntries[] = {{kDone, "Done", 110, 40, 0}, {kReset, "Reset", 100, 80, 0}};

struct CameraSlider
{
    int32_t id;
    int32_t y;
    SliderChangeFunc change;
    float (CamFunctions::*get)() const;
    const char *label; // drawn 40 above the track
};
// This table drives the creation, the reset and the labels of the camera sliders. The page
// switches name the ids on their own, so a new row also needs its id in the ShowEntries lists of
// Show and OnButton.
const CameraSlider kCameraSliders[] = {
    {kCabDrive, 150, CameraSliderChanged<&CamFunctions::SetPlayerCamVal>, &CamFunctions::GetPlayerCamVal,
     "Cab Drive"},
    {kTrailerDrive, 250, CameraSliderChanged<&CamFunctions::SetPlayerCamTrailerVal>,
     &CamFunctions::GetPlayerCamTrailerVal, "Trailer Drive"},
    {kCabReverse, 350, CameraSliderChanged<&CamFunctions::SetPlayerCamReverseVal>,
     &CamFunctions::GetPlayerCamReverseVal, "Cab Reverse"},
    {kTrailerReverse, 450, CameraSliderChanged<&CamFunctions::SetPlayerCamReverseTrailerVal>,
     &CamFunctions::GetPlayerCamReverseTrailerVal, "Trailer Reverse"},
};

constexpr int32_t kSliderWidth = 216, kSliderHeight = 10;
// The mouse area of a slider: its width and its height about the track.
constexpr int32_t kSliderAreaX = 20, kSliderAreaY = 40;
} // namespace

PAUSE::PAUSE(MANAGER *owner, int32_t modeId, uint32_t modeFlags) : MenuPanel(owner, modeId, modeFlags, "PAUSE") {}

PAUSE::~PAUSE()
{
    // The sliders were given the rule and bar pictures, so they go before the pictures are freed.
    buttons.RemoveAll();
    FreeImages();
    children.RemoveAll();
}

// The pointers are nulled because Show skips a picture whose pointer is still set; a stale one
// would be drawn after its sprite was gone.
void PAUSE::FreeImages()
{
    for (Sprite **s : {&back, &rule, &bar})
    {
        DestroySprite(*s);
        *s = nullptr;
    }
}

TypeInfo *PAUSE::GetType() const { return GetStaticType(); }
TypeInfo *PAUSE::GetStaticType() { return &g_pauseRecord; }

int32_t PAUSE::Show(int32_t on, SCENE *modeScene, int32_t x, int32_t y)
{
    shown = on;
    // Cleared on showing and on hiding alike, so a choice from an earlier showing cannot act on
    // the next one, and the labels start on the main page.
    restartRequest = resumeRequest = quitRequest = cameraPage = driverLogRequest = 0;
    if (!on)
    {
        Log("PAUSE DeActivate");
        flags &= ~kModeActive;
        buttons.RemoveAll();
        // The pictures belong to the 2D state, which ends with the mode's
        // scene, possibly before the mode deletes this panel: they are
        // loaded for each showing and let go with it.
        FreeImages();
        return 1;
    }
    scene = modeScene;
    if (manager)
    {
        manager->SetCursorMode(0);
        if (manager->input)
            manager->input->SetJoystickRepeat(400);
    }
    flags |= kModeActive;
    Log("PAUSE Activate");
    // An x and y of 0 together ask for the middle of the screen. The offsets are half of a 256 by
    // 512 panel: at 800 by 600 the origin is 400 - 128 = 272 and 300 - 256 = 44.
    if (x == 0 && y == 0)
    {
        const int32_t w = manager ? manager->screenWidth : 800, h = manager ? manager->screenHeight : 600;
        originX = w / 2 - 128;
        originY = h / 2 - 256;
    }
    else
    {
        originX = x;
        originY = y;
    }

    int32_t result = 1;
    const char *textures = manager ? manager->texturesFolder : "";
    // Loading stops at the first picture that fails: its pointer and those of pictures not yet
    // tried stay null, and Show returns 0 although the panel is active.
    for (auto [sprite, file] : {std::pair<Sprite **, const char *>{&back, "Back"}, {&rule, "Rule.png"},
                                {&bar, "Bar.png"}})
    {
        if (*sprite)
            continue;
        char path[1024];
        std::snprintf(path, sizeof path, "%s\\Menu\\Pause\\%s", textures, file);
        *sprite = CreateSprite(path);
        if (!*sprite)
        {
            ReportError("OnActivate: Could not load image %s", path);
            result = 0;
            break;
        }
    }
    // Even without its pictures the panel gets its entries: a paused mode
    // must always be able to resume.
    if (!buttons.head)
        MakeEntries();
    selectedButton = kResume;
    // The camera entries were created disabled; this hides them as well, so only the main page is
    // seen.
    ShowEntries({kCabDrive, kTrailerDrive, kCabReverse, kTrailerReverse, kDone, kReset}, 0);
    Log("Pause Activated");
    return result;
}

// Needs the origin and the pictures set beforehand, since the entries take both when they are
// made. With the origin at 272, 44, Resume lands at 272 + 90 = 362 and 44 + 40 = 84, and the sound
// slider's track at 292, 244.
void PAUSE::MakeEntries()
{
    Sound *press = manager ? manager->clickOnSound : nullptr;
    Sound *release = manager ? manager->clickOffSound : nullptr;
    Sound *hover = manager ? manager->overSound : nullptr;
    auto text = [&](const TextEntry &e) {
        buttons.AddOwned(new TButton(e.id, this, e.enabled, originX + e.x, originY + e.y, 298, 44, e.label, 1, 0, kGrey,
                                5, -1, press, release, hover, 0.0f, 0));
    };
    auto slider = [&](int32_t id, int32_t y, SliderChangeFunc change, float value, float max, float steps,
                      int32_t enabled) {
        buttons.AddOwned(new Slider(id, this, enabled, change, originX + 20, originY + y, kSliderWidth, kSliderHeight,
                               value, 0.0f, max, rule, bar, steps, kSliderAreaX, kSliderAreaY, nullptr, press,
                               release, hover, 0));
    };
    for (const TextEntry &e : kTextEntries)
        text(e);
    slider(kSoundSlider, 200, EffectsSliderChanged, g_soundSystem ? g_soundSystem->soundVolume : 1.0f, 1.0f, 0.0f, 1);
    slider(kMusicSlider, 300, MusicSliderChanged, g_soundSystem ? g_soundSystem->musicVolume : 1.0f, 1.0f, 0.0f, 1);
    for (const TextEntry &e : kCameraTextEntries)
        text(e);
    // Each camera slider starts at the preset in force and runs from 0 to 2 in 3 steps, matching
    // the labels Easy, Medium and Hard.
    for (const CameraSlider &c : kCameraSliders)
        slider(c.id, c.y, c.change, CameraValue(c.get), 2.0f, 3.0f, 0);
}

// Both properties change together, so a hidden entry is also disabled and a shown one can be used.
void PAUSE::ShowEntries(std::initializer_list<int32_t> ids, int32_t on)
{
    for (int32_t id : ids)
    {
        buttons.SetEnabled(id, on);
        buttons.SetVisible(id, on);
    }
}

void PAUSE::ResetCameras()
{
    // The type is checked before the cast, since Find returns a plain Button. Assigning the value
    // does not run the slider's change function, so it is called by hand to set the camera preset
    // to 0 too.
    for (const CameraSlider &c : kCameraSliders)
        if (Button *b = buttons.Find(c.id); b && b->IsA(Slider::GetStaticType()))
        {
            Slider *s = static_cast<Slider *>(b);
            s->value = 0.0f;
            s->PlaceKnob();
            c.change(0.0f);
        }
}

// Resume, restart, quit and the log book only leave a flag for Update, while the page changes and
// the reset take effect at once.
void PAUSE::OnButton(int32_t id)
{
    switch (id)
    {
    case kResume:
        resumeRequest = 1;
        break;
    case kRestart:
        restartRequest = 1;
        break;
    case kQuit:
        quitRequest = 1;
        break;
    case kDriverLog:
        driverLogRequest = 1;
        break;
    case kCameraConfig:
        // cameraPage decides which labels are drawn and ShowEntries which entries are, so the two
        // must change together or the captions would not match the sliders.
        cameraPage = 1;
        ShowEntries({kResume, kRestart, kQuit, kCameraConfig, kDriverLog, kSoundSlider, kMusicSlider}, 0);
        ShowEntries({kCabDrive, kTrailerDrive, kCabReverse, kTrailerReverse, kDone, kReset}, 1);
        selectedButton = kDone;
        break;
    case kReset:
        ResetCameras();
        break;
    case kDone:
        cameraPage = 0;
        ShowEntries({kResume, kRestart, kQuit, kCameraConfig, kSoundSlider, kMusicSlider}, 1);
        // The log book is not offered in the first stage of a job.
        if (g_jobNumber != 0)
            ShowEntries({kDriverLog}, 1);
        ShowEntries({kCabDrive, kTrailerDrive, kCabReverse, kTrailerReverse, kDone, kReset}, 0);
        selectedButton = kDone;
        break;
    default:
        break;
    }
}

int32_t PAUSE::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    int32_t target = -1;
    if (code == kKeyEscape)
        target = kResume;
    else if (code == kKeyEnter)
        target = selectedButton;
    else if ((code == kKeyUp || code == kKeyDown) && state == 2)
    {
        // Steps through the ids and wraps at both ends: Down from 12 gives 13, which becomes 0,
        // and Up from 0 gives -1, which becomes 4, Camera Config.
        selectedButton += code == kKeyUp ? -1 : 1;
        if (selectedButton < 0)
            selectedButton = kUpWrap;
        else if (selectedButton >= kLastId)
            selectedButton = 0;
        buttons.HighlightOnly(selectedButton, 1);
    }
    // Escape and Enter share this path: the key's state goes to the target button first, and its
    // action runs only when the button list answers with something other than 0.
    if (target >= 0 && buttons.OnKey(target, state))
        OnButton(target);
    return 0;
}

int32_t PAUSE::OnMouse(int32_t code, int32_t state, float fx, float fy)
{
    if (!IsActive())
        return 0;
    // The event's own coordinates are the starting values; with an input manager at hand, its
    // cursor position is asked for in their place.
    int32_t mx = static_cast<int32_t>(fx), my = static_cast<int32_t>(fy);
    if (manager && manager->input)
        manager->input->GetMousePosition(&mx, &my);
    const int32_t under = buttons.OnMouseMove(mx, my);
    // Hovering moves the highlight but not selectedButton, so the highlight returns to the
    // keyboard selection once the cursor leaves the buttons, and Enter still acts on that
    // selection.
    buttons.HighlightOnly(under >= 0 ? under : selectedButton, 1);
    const int32_t released = buttons.OnMouse(code, state, mx, my);
    if (released >= 0)
        OnButton(released);
    return 0;
}

int32_t PAUSE::Update(float dt)
{
    // Stands before the active check, so the sound system's guard is ticked even while the panel
    // is hidden, as long as the owner keeps calling Update.
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    if (!IsActive())
        return kModeContinue;
    int32_t code = kModeContinue;
    // One code is returned per call, with restart first, then the log book, resume and quit. If
    // resume and quit are both set, resume is returned and the quit request is dropped below.
    if (restartRequest)
        code = kPauseRestart;
    else if (driverLogRequest)
        code = kPauseDriverLog;
    else if (resumeRequest)
        code = kPauseResume;
    else if (quitRequest)
        code = kPauseQuit;
    if (code != kModeContinue)
    {
        restartRequest = resumeRequest = quitRequest = cameraPage = 0;
        if (code == kPauseDriverLog)
            driverLogRequest = 0;
    }
    return code;
}

void PAUSE::DrawLabels()
{
    auto label = [&](int32_t x, int32_t y, const char *text, int32_t font, int32_t align) {
        DisplayText(originX + x, originY + y, text, font, kGrey, align, -1, 0.0f);
    };
    // The three columns follow the slider track, which starts at 20 and is 216 wide: its left end
    // is 20, its middle 20 + 108 = 128 and its right end 236. A null middle text is left out.
    auto offMax = [&](int32_t y, const char *low, const char *mid, const char *high) {
        label(20, y, low, 0, 0);
        if (mid)
            label(128, y, mid, 0, kTextCentre);
        label(236, y, high, 0, kTextRight);
    };
    if (!cameraPage)
    {
        label(128, 160, "SoundFX Volume", 1, kTextCentre);
        offMax(180, "Off", nullptr, "Max");
        label(128, 260, "Music Volume", 1, kTextCentre);
        offMax(280, "Off", nullptr, "Max");
        return;
    }
    for (const CameraSlider &c : kCameraSliders)
    {
        // The caption stands 40 above the track and the scale 20 above it; for Cab Drive, with its
        // track at 150, that is 110 and 130.
        label(128, c.y - 40, c.label, 1, kTextCentre);
        offMax(c.y - 20, "Easy", "Medium", "Hard");
    }
}

int32_t PAUSE::Render(float)
{
    if (!IsActive())
        return 1;
    // Draws through the camera of the scene given to Show. Without a camera, or when its update
    // cannot begin, nothing is drawn and no update is ended.
    VnCamera *camera = scene ? scene->camera : nullptr;
    if (!camera || !VnCameraBeginUpdate(camera))
        return 1;
    if (back)
        DrawSpriteAt(back, originX, originY);
    buttons.DrawAll();
    DrawLabels();
    // The cursor comes last so that it lies over the entries and labels, but still inside the
    // camera update.
    if (manager)
        manager->DrawCursor();
    VnCameraEndUpdate(camera);
    return 1;
}

// ---- What the modes reach through the menu services ---------------------

int32_t PauseShow(InteractionMode *pause, int32_t on, SCENE *scene, int32_t x, int32_t y)
{
    // Callers hold a plain InteractionMode pointer, so the type is checked before the cast; null
    // or another kind of mode gives 0.
    if (!pause || !pause->IsA(PAUSE::GetStaticType()))
        return 0;
    return static_cast<PAUSE *>(pause)->Show(on, scene, x, y);
}

int32_t PauseShown(const InteractionMode *pause)
{
    if (!pause || !pause->IsA(PAUSE::GetStaticType()))
        return 0;
    return static_cast<const PAUSE *>(pause)->shown;
}
