// The HUD of the game mode: the status panel (money, damage gauges, time
// left, gear and fuel lamps, hitch lamp, radio line), the three sliding
// frames, the message box, the missions' reward meter, the debug readout,
// and the result stamps that grow, hold and shatter. Text is in screen
// pixels from the top left; 2D paths are in the toolkit's y-up space.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/2d/brush.h"
#include "vnsdk/tool/2d/fill.h"
#include "vnsdk/tool/2d/gstate.h"
#include "vnsdk/tool/2d/path.h"
#include "vnsdk/tool/2d/stroke.h"

namespace
{
// Draws the HUD for one frame, moves its animated pieces, and starts the sounds and game events
// tied to what it shows. Render and RenderResult are the entry points: each opens the scene's
// secondary camera, puts the 2D layer in front of it, then draws status panel, stamp and fade in
// that order. The frames are driven by a direction that other functions set and the slide
// functions clear on arrival. Gauges and counters are compared with the last value shown, so a
// beep, a stamp or a lock of the controls follows a change. Drawing a panel twice in a frame would
// therefore move and count things twice.
constexpr float kSlideSpeed = 90.0f; // pixels a second

// Without a manager the size stays at 800 by 600, so layout code can use the results unchecked.
void ScreenSize(int32_t *w, int32_t *h)
{
    *w = 800, *h = 600;
    if (g_manager)
        g_manager->GetScreenSize(w, h);
}

Vt2dBrush *Brush(int32_t colour) { return g_manager ? g_manager->GetBrush(colour) : nullptr; }

void FillAt(Vt2dPath *path, float x, float y, int32_t colour)
{
    Vt2dBrush *b = Brush(colour);
    if (!path || !b)
        return;
    // The identity is set inside the pushed state so that a transform left by the caller does not
    // shift the shape, and the pop gives that transform back.
    Vt2dCTMPush();
    Vt2dCTMSetIdentity();
    Vt2dCTMTranslate(x, y);
    Vt2dPathFill(path, b);
    Vt2dCTMPop();
}

const char *GearName(int32_t gear)
{
    static const char *const names[] = {"Reverse", "Neutral", "First", "Second", "Third", "Fourth"};
    // Indices 0 to 5 map from "Reverse" to "Fourth"; anything outside that range gives "Fifth", so
    // no index can read past the table.
    return gear >= 0 && gear <= 5 ? names[gear] : "Fifth";
}
} // namespace

// ---- Values the panel shows --------------------------------------------------------

int32_t GAMEMODE::TruckDamageBlocks(float damage)
{
    // One block for each 36 points of damage: 100 gives 2. The factor is a little above 1/36, so
    // 360 comes to just over 10 and truncates to 10, not 9.
    const int32_t n = static_cast<int32_t>(damage * 0.0277778f);
    return n < 0 ? 0 : n > 10 ? 10 : n;
}

int32_t GAMEMODE::CargoDamageBlocks(float damage)
{
    // One block for each 10 points: 45 gives 4, and 100 or more fills the gauge.
    const int32_t n = static_cast<int32_t>(damage * 0.1f);
    return n < 0 ? 0 : n > 10 ? 10 : n;
}

float GAMEMODE::FuelLevel(float fuel, float capacity)
{
    // The negated test also catches a NaN capacity, and together with zero and negative ones it
    // reads as empty instead of dividing.
    if (!(capacity > 0.0f) || !std::isfinite(fuel))
        return 0.0f;
    // Scaled to 13 for a 12-block gauge, so the gauge stays full until a thirteenth of the tank is
    // used. With a capacity of 130, fuel 130 gives 13, cut to 12, and fuel 5 gives 0.5, which
    // DrawGearLamps treats as low.
    const float level = 13.0f / capacity * fuel;
    return level > 12.0f ? 12.0f : level;
}

float GAMEMODE::HitchOffset(const VnMatrix *truck, const VnMatrix *trailer)
{
    const VnV3d &f = truck->at, &g = trailer->at, &r = truck->right;
    // One minus the absolute cosine of the angle between the two headings: 0 when they are in
    // line, in either sense, and 1 at a right angle. At 60 degrees it is 0.5, which becomes 32.5
    // pixels.
    float a = 1.0f - std::fabs(f.x * g.x + f.y * g.y + f.z * g.z);
    const float d[3] = {truck->pos.x - trailer->pos.x, truck->pos.y - trailer->pos.y, truck->pos.z - trailer->pos.z};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The sign says to which side the truck lies from the trailer, measured along the truck's
    // right axis. When both stand at the same point there is no side, and dividing by the length
    // is avoided.
    if (l > 1e-6f && (r.x * d[0] + r.y * d[1] + r.z * d[2]) / l < 0.0f)
        a = -a;
    if (!std::isfinite(a))
        a = 0.0f;
    a = a < -1.0f ? -1.0f : a > 1.0f ? 1.0f : a;
    return a * 65.0f;
}

// ---- Frames and the message box ------------------------------------------------------

void GAMEMODE::SetMessageLine(int32_t line, const char *text)
{
    // A line number out of range is ignored. A null text empties the line, and a text that is too
    // long is cut to fit.
    if (line < 0 || line >= kMessageLines)
        return;
    std::snprintf(messageLines[line], kMessageLineSize, "%s", text ? text : "");
}

void GAMEMODE::SetMessageLines(const char *first, const char *second, const char *third)
{
    SetMessageLine(0, first);
    SetMessageLine(1, second);
    SetMessageLine(2, third);
}

void GAMEMODE::ShowMessage(float seconds)
{
    // A box that is already up does not slide again; only its text time is replaced. A time of -1
    // keeps it up with no countdown.
    if (!frameShown[kMessageBox])
    {
        frameShown[kMessageBox] = 1;
        slideDirection[kMessageBox] = 1;
    }
    messageTime = seconds;
}

void GAMEMODE::ToggleFrame(HudFrame frame)
{
    // The shown flag stays set while a frame slides out, so it is still drawn on the way; the
    // slide function clears it on arrival.
    if (!frameShown[frame])
    {
        frameShown[frame] = 1;
        slideDirection[frame] = 1;
    }
    else
        slideDirection[frame] = -1;
}

namespace
{
// One frame's slide toward its target along one axis; 1 when it arrived.
bool Slide(float &value, int32_t direction, float shown, float hidden, float dt)
{
    const float target = direction > 0 ? shown : hidden;
    const float step = kSlideSpeed * dt;
    // Within one step of the target the value is set to it exactly, so it can't overshoot and
    // swing back and forth. At 90 pixels a second a dt of 0.1 moves 9 pixels, and the map frame's
    // 172 pixels take about 1.9 seconds.
    if (std::fabs(target - value) <= step)
    {
        value = target;
        return true;
    }
    value += target > value ? step : -step;
    return false;
}
} // namespace

void GAMEMODE::SlideMapFrame(float dt)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameY[kMapFrame] = float(h - 171);
    // The direction is tested first, so a frame at rest is not moved. Hidden is -172, just off the
    // left edge.
    if (slideDirection[kMapFrame] && Slide(frameX[kMapFrame], slideDirection[kMapFrame], 0.0f, -172.0f, dt))
    {
        if (slideDirection[kMapFrame] < 0)
            frameShown[kMapFrame] = 0;
        slideDirection[kMapFrame] = 0;
    }
    if (frameShown[kMapFrame])
        DrawSpriteAt(frameSprites[kMapFrame], int32_t(frameX[kMapFrame]), int32_t(frameY[kMapFrame]));
}

void GAMEMODE::SlideStatusFrame(float dt)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameY[kStatusFrame] = 0.0f;
    const int32_t dir = slideDirection[kStatusFrame];
    // Slides in from the right: hidden at the screen's width, shown 172 pixels inside it. The
    // video starts only on arrival, when the frame is at rest.
    if (dir && Slide(frameX[kStatusFrame], dir, float(w - 172), float(w), dt))
    {
        if (dir < 0)
            frameShown[kStatusFrame] = 0;
        else
            showStatusVideo = 1;
        slideDirection[kStatusFrame] = 0;
    }
    if (frameShown[kStatusFrame])
        DrawSpriteAt(frameSprites[kStatusFrame], int32_t(frameX[kStatusFrame]), int32_t(frameY[kStatusFrame]));
}

// Puts the frame away at once, without a slide, and cancels one that is under way.
void GAMEMODE::ResetStatusFrame()
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameX[kStatusFrame] = float(w);
    frameY[kStatusFrame] = 0.0f;
    slideDirection[kStatusFrame] = 0;
    frameShown[kStatusFrame] = 0;
}

void GAMEMODE::UpdateMessageBox(float dt)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameX[kMessageBox] = float(w / 2 - 200);
    const int32_t dir = slideDirection[kMessageBox];
    // The box rises from the bottom edge: its top is at the screen height when hidden and 80
    // pixels above that when shown.
    if (dir && Slide(frameY[kMessageBox], dir, float(h - 80), float(h), dt))
    {
        if (dir < 0)
            frameShown[kMessageBox] = 0;
        slideDirection[kMessageBox] = 0;
    }
    // Only positive times count down. On reaching the end the time is set to 0, which fails this
    // test from then on, so the slide out is started once.
    if (messageTime != -1.0f && messageTime > 0.0f)
    {
        messageTime -= dt;
        if (messageTime <= 0.0f)
        {
            messageTime = 0.0f;
            slideDirection[kMessageBox] = -1;
        }
    }
    if (!frameShown[kMessageBox])
        return;
    const int32_t x = int32_t(frameX[kMessageBox]), y = int32_t(frameY[kMessageBox]);
    DrawSpriteAt(frameSprites[kMessageBox], x, y);
    // An empty line is skipped but keeps its row, so with a box top of 520 the rows stay at 528,
    // 548 and 568.
    for (int32_t i = 0; i < kMessageLines; ++i)
        if (messageLines[i][0])
            DisplayText(x + 15, y + 8 + 20 * i, messageLines[i], 4, 5, 0, -1, 0.0f);
}

namespace
{
// A failed load is logged and returns null; the callers turn that into their result.
Sprite *LoadFrame(const char *name)
{
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\Interface\\%s", g_manager ? g_manager->texturesFolder : ".", name);
    Sprite *s = CreateSprite(path);
    if (!s)
        Log("Could not load frame %s", path);
    return s;
}
} // namespace

int32_t GAMEMODE::LoadMapFrame()
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameSprites[kMapFrame] = LoadFrame("MapFrame");
    // Starts at the hidden end of its slide, so the first toggle brings it in from off the screen.
    frameX[kMapFrame] = -172.0f, frameY[kMapFrame] = float(h - 171);
    return frameSprites[kMapFrame] != nullptr;
}

int32_t GAMEMODE::LoadStatusFrame()
{
    frameSprites[kStatusFrame] = LoadFrame("Frame");
    ResetStatusFrame();
    // The jewel does not affect the return value: only a missing frame counts as a failure.
    jewelSprite = LoadFrame("Jewel");
    return frameSprites[kStatusFrame] != nullptr;
}

int32_t GAMEMODE::LoadMessageBox()
{
    int32_t w, h;
    ScreenSize(&w, &h);
    frameSprites[kMessageBox] = LoadFrame("TextBox");
    frameX[kMessageBox] = float(w / 2 - 200), frameY[kMessageBox] = float(h);
    return frameSprites[kMessageBox] != nullptr;
}

int32_t GAMEMODE::CreateHudShapes()
{
    truckShape = Vt2dPathCreate();
    trailerDisc = Vt2dPathCreate();
    // If only one of the two was created it is kept, and DestroyHudShapes frees it, as it tests
    // each separately.
    if (!truckShape || !trailerDisc)
        return 0;
    // The bar is built around the origin so that FillAt can put its centre on a point: two discs
    // whose centres are at -62.5 and 62.5, joined by a rectangle between those centres.
    Vt2dPathOval(truckShape, -75.0f, -12.5f, 25.0f, 25.0f);
    Vt2dPathOval(truckShape, 50.0f, -12.5f, 25.0f, 25.0f);
    Vt2dPathRect(truckShape, -62.5f, -10.0f, 125.0f, 20.0f);
    Vt2dPathOval(trailerDisc, -12.5f, -12.5f, 25.0f, 25.0f);
    return 1;
}

void GAMEMODE::DestroyHudShapes()
{
    if (truckShape)
        Vt2dPathDestroy(truckShape);
    if (trailerDisc)
        Vt2dPathDestroy(trailerDisc);
    // Cleared so that a second call does nothing and FillAt skips the shapes.
    truckShape = trailerDisc = nullptr;
}

int32_t GAMEMODE::CreateScreenTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    tintBrush = Vt2dBrushCreate();
    tintPath = Vt2dPathCreate();
    if (!tintBrush || !tintPath)
        return 0;
    const VnRGBA c = {r, g, b, a};
    // The same colour at all four corners gives a flat tint with no gradient.
    Vt2dBrushSetRGBA(tintBrush, &c, &c, &c, &c);
    Vt2dPathRect(tintPath, 0.0f, 0.0f, float(w), float(h));
    return 1;
}

void GAMEMODE::DestroyScreenTint()
{
    if (tintBrush)
        Vt2dBrushDestroy(tintBrush);
    if (tintPath)
        Vt2dPathDestroy(tintPath);
    tintBrush = nullptr;
    tintPath = nullptr;
}

// ---- The panel ----------------------------------------------------------------------

void GAMEMODE::DrawGaugeBlocks(float x, float y, int32_t filled, int32_t total, int32_t fillColour,
                               int32_t outlineColour)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    if (!gaugeBlockPath)
        return;
    Vt2dBrush *fill = Brush(fillColour), *outline = Brush(outlineColour);
    for (int32_t i = 0; i < total; ++i)
    {
        Vt2dCTMPush();
        Vt2dCTMSetIdentity();
        // Blocks stand 8 pixels apart. The caller's y counts from the top, while the 2D layer
        // counts upward, so on a 600-pixel screen y = 591 becomes 9.
        Vt2dCTMTranslate(x + 8.0f * float(i), float(h) - y);
        // The loop runs over total, so a filled count above it adds no blocks, and a missing brush
        // drops just the fill or the outline.
        if (i < filled && fill)
            Vt2dPathFill(gaugeBlockPath, fill);
        if (outline)
            Vt2dPathStroke(gaugeBlockPath, outline);
        Vt2dCTMPop();
    }
}

void GAMEMODE::DrawGearLamps()
{
    VEHICLE *v = playerVehicle;
    DRIVETRAIN *d = v ? v->Drivetrain : nullptr;
    if (!d)
        return;
    const bool forward = d->Gear >= kGearFirst;
    const int32_t reverseColour = d->Gear <= kGearNeutral ? 4 : 7;
    if (d->HighRange)
    {
        DisplayText(690, 458, "LOW", 1, 7, 0, -1, 0.0f);
        DisplayText(745, 458, "HIGH", 1, forward ? 5 : 7, 0, -1, 0.0f);
    }
    else
    {
        // A gear outside the table uses entry 0 rather than reading past the array.
        const float shiftPoint = d->GearChange[d->Gear >= 0 && d->Gear < kGearCount ? d->Gear : 0];
        // The warning starts at 25 percent over the gear's change point: for a change point of 40,
        // above 50.
        if (d->Gear == 7 && d->EngineRPM > 1.25f * shiftPoint)
        {
            SEMI *semi = PlayerSemi();
            if (semi && d->Automatic)
                semi->GearUp();
            // While the input is blocked, and on the first draw after, the word is drawn steadily
            // and no new beep starts.
            if (inputBlocked || wasInputBlocked)
                DisplayText(630, 458, "SHIFT", 1, 2, 4, -1, 0.0f);
            else
            {
                DisplayText(630, 458, "SHIFT", 1, 2, 4, rand() % 6, 0.0f);
                // Asking whether the beep is playing lets it run to its end instead of restarting
                // it on each draw.
                if (g_soundSystem && !g_soundSystem->IsPlaying(sounds[kSoundShiftBeep]))
                    PlayModeSound(kSoundShiftBeep);
            }
        }
        else if (g_soundSystem)
            g_soundSystem->Stop(sounds[kSoundShiftBeep]);
        DisplayText(690, 458, "LOW", 1, forward ? 5 : 7, 0, -1, 0.0f);
        DisplayText(745, 458, "HIGH", 1, 7, 0, -1, 0.0f);
    }
    DisplayText(700, 485, "REVERSE", 1, reverseColour, 0, -1, 0.0f);
    // The sign is dropped so that reversing shows a plain speed.
    DisplayNumber(730, 510, int32_t(std::fabs(d->MPH)), 3, 3, 0, -1);
    DisplayText(750, 543, "MPH", 1, 0, 0, -1, 0.0f);
    const float level = FuelLevel(d->Fuel, d->FuelCapacity);
    // A level between 0 and 1 would truncate to no blocks, so one is drawn in the low-fuel colour.
    // At exactly 0 the other branch draws an empty gauge.
    if (level > 0.0f && level < 1.0f)
    {
        DisplayText(648, 570, "FUEL", 1, 2, 0, -1, 0.0f);
        DrawGaugeBlocks(700.0f, 591.0f, 1, 12, 2, 7);
    }
    else
    {
        DisplayText(648, 570, "FUEL", 1, 5, 0, -1, 0.0f);
        DrawGaugeBlocks(700.0f, 591.0f, int32_t(level), 12, 3, 7);
    }
    // Stored last, as the warning above needs the value from the previous draw.
    wasInputBlocked = inputBlocked;
}

void GAMEMODE::DrawHitchLamp()
{
    SEMI *semi = PlayerSemi();
    // The lamp shares the status frame's place on the screen, so it is drawn only while that frame
    // or its video is up.
    if (!semi || !(frameShown[kStatusFrame] || showStatusVideo))
        return;
    int32_t w, h;
    ScreenSize(&w, &h);
    TRAILER *t = HitchedTrailer();
    VnFrame *tf = t && GetModeLoaders().trailerFrame ? GetModeLoaders().trailerFrame(t) : nullptr;
    // Here y counts upward, so this is 100 pixels below the top edge; the text below uses 110
    // counted from the top.
    const float x = float(w - 100), y = float(h - 100);
    FillAt(truckShape, x, y, t ? 7 : 11);
    // The disc needs both frames, as its offset along the bar comes from comparing their matrices.
    // It runs at most 65 pixels to either side of the centre.
    if (t && tf && semi->frame)
        FillAt(trailerDisc, x + HitchOffset(VnFrameGetWorldMatrix(semi->frame), VnFrameGetWorldMatrix(tf)), y, 5);
    // Centred on the lamp: the title font's "UNHITCHED" is wider than the
    // 100 pixels right of it.
    DisplayText(w - 100, 110, t ? "HITCHED" : "UNHITCHED", 4, t ? 3 : 2, kTextCentre, -1, 0.0f);
}

void GAMEMODE::DrawFrameRateAndEditor(float dt, int32_t font, int32_t colour)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    if (showFps)
    {
        char text[96];
        // A dt of zero would divide by zero, so the rate is shown as 0.
        std::snprintf(text, sizeof text, "Delta, %.8f FPS %06.2f", double(dt), dt > 0.0f ? 1.0 / double(dt) : 0.0);
        DisplayText(w / 2, 10, text, font, colour, 0, -1, 0.0f);
    }
    // State 2 does more than draw: the camera editor also reads the mouse and changes the current
    // record.
    if (g_cameraEditorState == 1)
        DrawDebugInfo();
    else if (g_cameraEditorState == 2)
        DrawCameraEditor(dt);
}

void GAMEMODE::DrawCargoGauge(TRAILER *t, bool fails)
{
    DisplayText(14, 75, "CARGO", 1, 5, 0, -1, 0.0f);
    const float cargo = GetModeLoaders().trailerCargoDamage ? GetModeLoaders().trailerCargoDamage(t) : 0.0f;
    const int32_t c = CargoDamageBlocks(cargo);
    // The stored count only rises here, so the beep sounds for new damage and not for each draw.
    if (c > shownCargoDamage)
    {
        PlayModeSound(kSoundDamageBeep);
        shownCargoDamage = uint8_t(c);
    }
    DrawGaugeBlocks(84.0f, 96.0f, c, 10, 4, 7);
    // Tested on each draw, not just on a rise. The trailer is let go before the stamp goes up and
    // the controls are locked.
    if (fails && c >= 10)
    {
        if (GetModeLoaders().trailerUnhitch)
            GetModeLoaders().trailerUnhitch(t);
        else
            ModeLoaderMissing("TRAILER::Unhitch");
        ShowStamp(ResultStamp::CargoLost);
        controlsLocked = 1;
        choicePending = 0;
    }
}

void GAMEMODE::DrawTimeBlock(GameClock &clock)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    char text[64];
    DisplayText(w - 25, 14, "Time Left", 1, 3, 1, -1, 0.0f);
    clock.Format(text);
    DisplayText(w - 100, 38, text, 1, 3, 0, -1, 0.0f);
    // Compared with the penalty of the last draw, which is stored at the end, so one change gives
    // one buzz and one stamp.
    if (penaltySeconds != shownPenalty)
    {
        PlayModeSound(kSoundBuzz);
        ShowStamp(ResultStamp::LostTime);
    }
    if (penaltySeconds > 0.0f)
    {
        // Whole seconds only, cut and not rounded: 12.9 shows as "-12secs".
        std::snprintf(text, sizeof text, "-%isecs", int32_t(penaltySeconds));
        DisplayText(w - 100, 62, text, 1, 2, 0, -1, 0.0f);
    }
    shownPenalty = penaltySeconds;
}

void GAMEMODE::DrawMoneyLine()
{
    char text[32];
    std::snprintf(text, sizeof text, "$%.2f", double(money));
    DisplayText(25, 15, text, 1, 3, 0, -1, 0.0f);
    // Gains and losses both play the coin, and storing the amount keeps it to one sound for each
    // change.
    if (money != shownMoney)
    {
        PlayModeSound(kSoundCoin);
        shownMoney = money;
    }
}

void GAMEMODE::DrawMoneyAndTruckGauge(SEMI *semi, bool missions)
{
    DrawMoneyLine();
    DisplayText(14, 50, "TRUCK", 1, 5, 0, -1, 0.0f);
    const int32_t n = TruckDamageBlocks(semi->TotalDamage);
    // Since the stored count is raised to the new one, the branch can't run again at 10 blocks
    // until something else lowers it.
    if (n > shownTruckDamage)
    {
        PlayModeSound(kSoundDamageBeep);
        if (missions && n == 10)
        {
            // Raised once, when the gauge reaches its end.
            ShowStamp(ResultStamp::BrokeDown);
            controlsLocked = 1;
            choicePending = 0;
        }
        shownTruckDamage = uint8_t(n);
    }
    DrawGaugeBlocks(84.0f, 71.0f, n, 10, 2, 7);
}

// The base panel fails no job on full gauges and hides the clock while the trailer is being
// fetched.
void GAMEMODE::DrawStatus(float dt) { DrawJobStatus(dt, JobPanel::Base); }

const char *GAMEMODE::RadioLine() const { return g_soundSystem ? g_soundSystem->GetCurrentStationName() : nullptr; }

void GAMEMODE::DrawJobStatus(float dt, JobPanel panel)
{
    const bool route = panel == JobPanel::Route, course = panel == JobPanel::Course;
    // The jobs whose full gauges fail them, and those whose clock shows in
    // every stage.
    const bool fails = panel != JobPanel::Base;
    const bool clockAlways = route || panel == JobPanel::Haul || panel == JobPanel::Parade;
    int32_t w, h;
    ScreenSize(&w, &h);
    DrawFrameRateAndEditor(dt, 1, 3);
    if (SEMI *semi = PlayerSemi())
    {
        // The route raises the broken-down stamp once, when its gauge fills.
        DrawMoneyAndTruckGauge(semi, fails);
        if (TRAILER *t = HitchedTrailer())
            DrawCargoGauge(t, fails);
        const int32_t drops = DELIVERY::Store().Count();
        // The stage number doubles as the count of stops made. A negative stage and the
        // trailer-fetching stage stand for none, so with 5 deliveries stage 3 fills 3 of 5 blocks.
        const int32_t done = objectiveStage < 0 || objectiveStage == kFetchTrailerStage ? 0 : objectiveStage;
        // The parade shows its stops only with the trailer on and some still to make; the route
        // shows its drops throughout.
        if (route || (panel == JobPanel::Parade && HitchedTrailer() && done < drops))
        {
            DisplayText(14, 100, route ? "DROPS" : "STOPS", 1, 5, 0, -1, 0.0f);
            DrawGaugeBlocks(84.0f, 121.0f, done < drops ? done : drops, drops, 3, 7);
        }
    }
    if (objectiveActive && (clockAlways || objectiveStage != kFetchTrailerStage))
        DrawTimeBlock(stageClock);
    DrawGearLamps();
    // These three calls each move their frame by dt as well as drawing it, so they must run once a
    // frame.
    SlideMapFrame(dt);
    UpdateMessageBox(dt);
    SlideStatusFrame(dt);
    if (panel != JobPanel::Haul || HitchedTrailer())
        DrawHitchLamp();
    // The station name sits where the status frame would cover it, so it waits until the frame is
    // hidden.
    if (!frameShown[kStatusFrame])
        if (const char *station = RadioLine())
            DisplayText(w - 100, 140, station, 4, course ? 0 : 7, 0, -1, 0.0f);
}

void GAMEMODE::DrawMissionStatus(float dt)
{
    int32_t w, h;
    ScreenSize(&w, &h);
    char text[64];
    DrawFrameRateAndEditor(dt, 1, 3);
    // Passing true means that a full damage gauge brings up the broken-down stamp and locks the
    // controls.
    if (SEMI *semi = PlayerSemi())
        DrawMoneyAndTruckGauge(semi, true);
    DisplayText(w - 25, 14, "Time Left", 1, 3, 1, -1, 0.0f);
    // Missions show the job's clock here, while the job panels show the stage's.
    jobClock.Format(text);
    DisplayText(w - 100, 38, text, 1, 3, 0, -1, 0.0f);
    DrawRewardMeter(dt);
    DrawGearLamps();
    UpdateMessageBox(dt);
    SlideStatusFrame(dt);
    if (!frameShown[kStatusFrame] && g_soundSystem)
        if (const char *station = g_soundSystem->GetCurrentStationName())
            DisplayText(w - 100, 140, station, 4, 7, 0, -1, 0.0f);
}

void GAMEMODE::DrawRewardMeter(float dt)
{
    PlayerProfile *profile = CurrentProfile();
    if (!profile)
        return;
    int32_t w, h;
    ScreenSize(&w, &h);
    static const char *const banners[kRewardBanners] = {"Bonus Minute",         "Bonus Gun(F8)",
                                                        "Unlocked All Missions", "Unlocked All Long Hauls",
                                                        "Unlocked All Routes",  "Unlocked All Jobs",
                                                        "Invulnerable Trucks"};
    // One banner at a time: the loop ends at the first running timer, so later banners neither
    // count down nor appear until the earlier one is over.
    for (int32_t i = 0; i < kRewardBanners; ++i)
        if (bannerTimers[i] > 0.0f)
        {
            bannerTimers[i] -= dt;
            DisplayText(10, h - 130, banners[i], 2, 5, 0, -1, 0.0f);
            // The invulnerability costs 500 hits, taken once as its timer runs out: 512 hits leave
            // 12.
            if (i == kBannerInvulnerable && bannerTimers[i] <= 0.0f)
                profile->rewardHits -= 500;
            break;
        }
    // The flag is cleared here, so a bonus adds its 60 seconds to the stage clock once.
    if (wreckBonus)
    {
        bannerTimers[kBannerBonusMinute] = 5.0f;
        wreckBonus = 0;
        stageClock.Add(60.0);
    }
    DrawSpriteAt(jewelSprite, 10, h - 70);
    const int32_t hits = profile->rewardHits;
    char text[32];
    std::snprintf(text, sizeof text, "x%i", hits);
    DisplayText(70, h - 50, text, 1, 5, 0, -1, 0.0f);
    static const char *const words[3] = {"MAFIA", "DEATH", "BLOOD"};
    int32_t band = -1, letters = 0, lower = 0;
    // One letter is earned for each 30 hits, five to a word. 100 hits are step 3: word 0, 3
    // letters, "MAF", reached at 90. 200 hits are step 6: word 1, 1 letter, "D", reached at 180.
    // From 450 up, the last word stays complete.
    if (hits >= 450)
        band = 2, letters = 5, lower = 450;
    else if (hits >= 30)
    {
        const int32_t step = hits / 30; // 1..14
        band = (step - 1) / 5;
        letters = (step - 1) % 5 + 1;
        lower = step * 30;
    }
    if (band >= 0)
    {
        // Filled with zeros and one byte longer than the words, so a copy of up to 5 letters is
        // already terminated.
        char word[6] = {};
        std::memcpy(word, words[band], size_t(letters));
        DisplayText(120, h - 50, word, 2, 2, 0, -1, 0.0f);
    }
    auto unlock = [&](int32_t &flag, int32_t *offers, int32_t count, RewardBanner banner) {
        // The profile's flag makes an unlock happen once. The flag and the offers are set before
        // the save, so the file holds both.
        if (bannerTimers[banner] > 0.0f || flag)
            return;
        flag = 1;
        for (int32_t i = 0; i < count; ++i)
            offers[i] = 1;
        SavePlayerProfile(profile);
        bannerTimers[banner] = 5.0f;
    };
    // Each range is the 30-hit step in which a word is complete: 150 for the first, 300 for the
    // second, 450 for the last, which has no upper end.
    if (hits >= 150 && hits < 180)
        unlock(profile->missionsUnlocked, profile->storyOffers, 10, kBannerMissions);
    else if (hits >= 300 && hits < 330)
        unlock(profile->routesUnlocked, profile->routeOffers, 5, kBannerRoutes);
    else if (hits >= 450)
        unlock(profile->haulsUnlocked, profile->haulOffers, 5, kBannerLongHauls);
    // Plays when the count stands exactly on a letter's threshold; the comparison with the last
    // count shown keeps it from repeating while the count stays there.
    if (band >= 0 && hits == lower && hits != shownHits)
        PlayModeSound(kSoundLetter);
    shownHits = hits;
}

void GAMEMODE::DrawDebugInfo()
{
    VEHICLE *v = playerVehicle;
    if (!v || !v->Drivetrain || !v->frame)
        return;
    DRIVETRAIN *d = v->Drivetrain;
    char text[128];
    // Draws whatever the shared buffer holds, so each line is formatted just before its call.
    auto line = [&](int32_t y) { DisplayText(5, y, text, 0, 3, 0, -1, 0.0f); };
    std::snprintf(text, sizeof text, "EngineRPM %.2f", double(d->EngineRPM));
    line(150);
    std::snprintf(text, sizeof text, "MPH %.2f", double(d->MPH));
    line(175);
    std::snprintf(text, sizeof text, "%s", GearName(d->Gear));
    line(200);
    std::snprintf(text, sizeof text, "Torque %.2f", double(d->Torque));
    line(225);
    for (int32_t i = 0; i < 2; ++i)
    {
        // A wheel without a joint reads as 0, so the readout works before the vehicle is fully
        // built.
        const float angle = v->Wheels[i] && v->Wheels[i]->Joint ? float(MdtCarWheelGetSteeringAngle(v->Wheels[i]->Joint)) * 57.2173f : 0.0f;
        std::snprintf(text, sizeof text, "TurnAngle %.2f %.2f", double(angle), double(v->SteerAngle));
        line(250 + 25 * i);
    }
    const VnMatrix *m = VnFrameGetWorldMatrix(v->frame);
    std::snprintf(text, sizeof text, "Pos X%.2f Y%.2f Z%.2f", double(m->pos.x), double(m->pos.y), double(m->pos.z));
    line(300);
    std::snprintf(text, sizeof text, "In X%.2f Y%.2f Z%.2f", double(m->at.x), double(m->at.y), double(m->at.z));
    line(325);
    std::snprintf(text, sizeof text, "Right X%.2f Y%.2f Z%.2f", double(m->right.x), double(m->right.y),
                  double(m->right.z));
    line(350);
    std::snprintf(text, sizeof text, "MoveBits %X", v->MoveBits);
    line(375);
    std::snprintf(text, sizeof text, "Chassis Ang X%.2f Y%.2f Z%.2f", double(v->RollAmount), double(v->PitchAmount),
                  double(v->SteerAngle));
    line(425);
}

// ---- Stamps -------------------------------------------------------------------------

VnRaster *GAMEMODE::StampRaster(ResultStamp stamp) const
{
    const int32_t i = static_cast<int32_t>(stamp);
    // A stamp outside the table gives null, the same as a picture that did not load; DrawStamp
    // handles both alike.
    return i >= 0 && i < kResultStampCount ? stampRasters[i] : nullptr;
}

void GAMEMODE::ShowStamp(ResultStamp stamp)
{
    // A new stamp replaces one still running and starts its time afresh.
    currentStamp = stamp;
    stampTimer = stampTotalTime;
}

void GAMEMODE::EndStampPrompt(ResultStamp stamp)
{
    // A case that breaks goes on to the key prompt and the message box below, while the default
    // leaves without either. TicketPaid sets no text, so the box shows the lines it already has.
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        busted = bustedPending = controlsLocked = 0;
        break;
    case ResultStamp::BrokeDown:
        SetMessageLines("Your truck needs repairs!", "", "Press Action Key to return to Menu");
        retryPrompt = 1;
        break;
    case ResultStamp::OutOfTime:
        SetMessageLines("Out of Time!", "", "Press Action Key to return to Mission");
        choicePending = 0;
        controlsLocked = 1;
        if (scene && scene->cameraMode == 4)
            scene->SelectCameraMode(4, nullptr);
        break;
    default:
        return;
    }
    SetPrompt(kSpaceKey, kSpaceKey);
    // Held without a countdown, so the prompt waits for the player.
    ShowMessage(-1.0f);
}

void GAMEMODE::StampEnded(ResultStamp stamp, bool missions)
{
    if (missions)
        EndStampPrompt(stamp);
}

bool GAMEMODE::StampLook(float timeLeft, float *scale, float *alpha) const
{
    // The time runs down through growing, holding and a tail. For f to reach 1 as the hold begins,
    // the total must equal the three parts added up. With 1 second for each and 2.5 left, f is
    // 0.5, the scale 1.375 and the alpha 0.5.
    if (timeLeft > stampHoldTime + stampTailTime)
    {
        const float f = (stampTotalTime - timeLeft) / stampGrowTime;
        *scale = f * 0.25f + 1.25f;
        *alpha = f;
        return true;
    }
    if (timeLeft > stampTailTime)
    {
        *scale = 1.5f;
        *alpha = -1.0f;
        return true;
    }
    return false;
}

void GAMEMODE::DrawStamp(float dt, bool missions)
{
    if (currentStamp == ResultStamp::None)
        return;
    if (stampTimer > 0.0f)
    {
        stampTimer -= dt;
        VnRaster *raster = StampRaster(currentStamp);
        CamFunctions *c = g_camFunctions;
        float scale = 0.0f, alpha = 0.0f;
        // Becomes false on the first draw inside the tail, and the stamp then ends at once; the
        // tail is not waited out.
        if (StampLook(stampTimer, &scale, &alpha))
        {
            if (c && raster)
                c->DrawCenteredRaster(raster, scale, alpha);
        }
        else
        {
            // The stamp ends whether or not its picture loaded, so that what
            // waits on it (a prompt, the busted state) goes on.
            const ResultStamp ended = currentStamp;
            stampTimer = -0.1f;
            if (raster)
                EffectParticleEmit17(raster, 15);
            PlayModeSound(kSoundWood);
            // Cleared before StampEnded runs, so that a stamp raised from there would not be
            // wiped.
            currentStamp = ResultStamp::None;
            StampEnded(ended, missions);
        }
    }
    else if (!missions)
    {
        // A stamp set with no time left is dropped at once.
        const ResultStamp dropped = currentStamp;
        stampDone = 1;
        currentStamp = ResultStamp::None;
        stampTimer = 0.0f;
        // A ticket with no picture still has to release the busted state; any other dropped stamp
        // brings the objective back up.
        if (dropped == ResultStamp::TicketPaid && !StampRaster(dropped))
            busted = bustedPending = 0;
        else
            ShowObjective(objectiveStage);
    }
}

int32_t GAMEMODE::PreRender(float dt)
{
    if (!scene)
        return 1;
    scene->Render(dt, 1);
    // The objects are drawn in a second update of the same camera, after the scene has finished
    // its own. The end call belongs only to a begin that succeeded.
    if (scene->camera && VnCameraBeginUpdate(scene->camera))
    {
        PreRenderObjects(dt);
        VnCameraEndUpdate(scene->camera);
    }
    return 1;
}

namespace
{
// The 2D layer lies in front of its device camera's frame: while the HUD
// camera draws, the layer is put in front of it, and back in front of the
// game camera after.
struct HudLayer
{
    // Without a device camera nothing is switched, and the destructor then has nothing to restore.
    explicit HudLayer(VnCamera *hud) : was(Vt2dDeviceGetCamera())
    {
        if (was && hud != was)
            Vt2dDeviceSetCamera(hud);
    }
    // Runs at the end of the enclosing block, so each path out of the drawing code gives the layer
    // back.
    ~HudLayer()
    {
        if (was && Vt2dDeviceGetCamera() != was)
            Vt2dDeviceSetCamera(was);
    }
    VnCamera *was;
};
} // namespace

void GAMEMODE::DrawSightAndStatus(float dt, bool missionStatus)
{
    CamFunctions *c = g_camFunctions;
    // The order of the two draws decides which covers the other, so the sight is tested once and
    // drawn on one side of the status or the other.
    const bool sight = c && scene && scene->cameraMode == 4 && c->CrosshairOn;
    if (sight && sightUnderStatus)
        c->DrawCrosshair();
    missionStatus ? DrawMissionStatus(dt) : DrawStatus(dt);
    if (sight && !sightUnderStatus)
        c->DrawCrosshair();
}

int32_t GAMEMODE::Render(float dt)
{
    VnCamera *hud = scene ? scene->secondaryCamera : nullptr;
    if (hud && VnCameraBeginUpdate(hud))
    {
        HudLayer layer(hud);
        CamFunctions *c = g_camFunctions;
        // Taken before anything of the HUD is drawn, so the panel is not in the picture. Clearing
        // the flag gives one snapshot for each shot.
        if (c && c->ShotFired && !c->GunMode)
        {
            SaveSnapshot();
            c->ShotFired = 0;
        }
        DrawSightAndStatus(dt, false);
        DrawStamp(dt, false);
        // Drawn last so that the fade covers the panel and the stamp as well as the scene.
        if (c && (c->FadingOut || c->FadingIn || c->FadeBlack || c->FadeHold[0] || c->FadeHold[1]))
            c->DrawFade(-1.0f);
        VnCameraEndUpdate(hud);
    }
    // The video goes straight into the main camera's frame buffer, 11 pixels inside the status
    // frame, so it waits until the HUD camera has ended its update.
    if (showStatusVideo && statusVideo && scene && scene->camera)
        if (!statusVideo->DrawFrameInRect(scene->camera->frameBuffer, int32_t(frameX[kStatusFrame]) + 11,
                                          int32_t(frameY[kStatusFrame]) + 11))
        {
            // A false result from the draw means there is no further frame to show: the video is
            // switched off and the frame slides back out.
            showStatusVideo = 0;
            slideDirection[kStatusFrame] = -1;
            StatusVideoEnded();
        }
    return 1;
}

// The counterpart of Render for missions: it uses the mission panel and lets an ending stamp raise
// its prompt, but takes no snapshot and plays no status video.
int32_t GAMEMODE::RenderResult(float dt)
{
    VnCamera *hud = scene ? scene->secondaryCamera : nullptr;
    if (hud && VnCameraBeginUpdate(hud))
    {
        HudLayer layer(hud);
        CamFunctions *c = g_camFunctions;
        DrawSightAndStatus(dt, true);
        DrawStamp(dt, true);
        if (c && (c->FadingOut || c->FadingIn || c->FadeBlack || c->FadeHold[0] || c->FadeHold[1]))
            c->DrawFade(-1.0f);
        VnCameraEndUpdate(hud);
    }
    return 1;
}
