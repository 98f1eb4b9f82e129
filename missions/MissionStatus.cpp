// The missions' status panel: one body for the seven classes, the fullest
// panel (the bomb's) with each class's differences read from its record.
#include <cstdio>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "missions/MissionFrame.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Semi.h"

namespace
{
void ScreenWidth(const MANAGER *m, int32_t *w) { *w = m ? m->screenWidth : 800; }
} // namespace

// Shared tail of the standard panel. These calls also carry the timed parts of the HUD, since most
// of them take dt, so a frame that skips DrawFrames does not step them. DrawPimpinPanel makes the
// same five calls itself, with the hitch lamp in between.
void MissionMode::DrawFrames(float dt)
{
    DrawRewardMeter(dt);
    DrawGearLamps();
    SlideMapFrame(dt);
    UpdateMessageBox(dt);
    SlideStatusFrame(dt);
}

// Tries the exits in order of priority: a blanking event wins over the side job panel, and that
// wins over the Pimpin layout. Past those, each remaining row is switched by a field of
// record.status, so a class's differences belong in its record and not in new branches here.
void MissionMode::DrawStatus(float dt)
{
    const MissionStatusRules &r = record.status;
    if (r.blankDuringEvent && eventActive)
        return;
    if (r.sideJobPanel && sideMissionOn)
    {
        DrawMissionStatus(dt);
        return;
    }
    int32_t w;
    ScreenWidth(manager, &w);
    DrawFrameRateAndEditor(dt, 0, 0);
    if (r.pimpinLayout)
    {
        DrawPimpinPanel(dt, w);
        return;
    }
    // Camera mode 4 counts only for classes that set scopeHidesPanel, and a missing scene counts
    // as no scope view. While it holds, gauges, clock and DrawFrames are all skipped.
    const bool scopeView = r.scopeHidesPanel && scene && scene->cameraMode == 4;
    SEMI *semi = PlayerSemi();
    if (!scopeView)
    {
        if (semi)
        {
            DrawMoneyAndTruckGauge(semi, true);
            if (TRAILER *t = HitchedTrailer())
                DrawCargoGauge(t, true);
            else if (r.tributeRow && objectiveStage < DELIVERY::Store().Count())
            {
                DisplayText(14, 100, "TRIBUTE", 1, 5, 0, -1, 0.0f);
                DrawGaugeBlocks(104.0f, 121.0f, objectiveStage, DELIVERY::Store().Count(), 3, 7);
            }
            if (r.tankRow)
            {
                DisplayText(14, 100, "TANK", 1, 5, 0, -1, 0.0f);
                // One block stands for 1000 units of TankFill, cut down to a whole number: 3500
                // gives 3 blocks, and 5200 gives 5, which is capped at the gauge's 4.
                int32_t tank = int32_t(TankFill() * 0.001f);
                DrawGaugeBlocks(84.0f, 121.0f, tank > 4 ? 4 : tank, 4, 3, 7);
            }
        }
        // Either rule alone hides the clock: stage 7 for classes with noClockAtStage7, or an open
        // status frame for classes with clockNeedsFrameClosed. With neither field set, only
        // objectiveActive decides.
        const bool clockShown = !(r.noClockAtStage7 && objectiveStage == 7) &&
                                !(r.clockNeedsFrameClosed && frameShown[kStatusFrame]);
        if (objectiveActive && clockShown)
            DrawTimeBlock(stageClock);
        DrawFrames(dt);
    }
    const bool frameClosed = !frameShown[kStatusFrame];
    // Always draws the lamp even without a truck or in scope view. WhenHitched needs a truck, a
    // hitched trailer and a closed status frame, and classes with scopeHidesPanel also lose the
    // lamp while the status video shows.
    if (r.hitchLamp == HitchLampRule::Always)
        DrawHitchLamp();
    else if (r.hitchLamp == HitchLampRule::WhenHitched && semi && frameClosed && HitchedTrailer() && !scopeView &&
             !(r.scopeHidesPanel && showStatusVideo))
        DrawHitchLamp();
    if (r.radioLine && frameClosed)
        if (const char *station = RadioLine())
            DisplayText(w - 100, 140, station, 4, 7, 4, -1, 0.0f);
}

void MissionMode::DrawPimpinPanel(float dt, int32_t w)
{
    (void)w;
    SEMI *semi = PlayerSemi();
    if (semi)
    {
        // Full gauges only show: this job neither breaks down nor loses
        // its cargo.
        DrawMoneyAndTruckGauge(semi, false);
        if (TRAILER *t = HitchedTrailer())
        {
            DrawCargoGauge(t, false);
            DisplayText(14, 100, "DELIVERY", 1, 5, 0, -1, 0.0f);
            DrawGaugeBlocks(104.0f, 121.0f, objectiveStage, DELIVERY::Store().Count(), 4, 7);
        }
    }
    else
        DrawMoneyLine();
    // Stage 20 keeps only the gauges and the message box; the return skips clock, reward meter,
    // lamps and both sliding frames.
    if (objectiveStage == 20)
    {
        UpdateMessageBox(dt);
        return;
    }
    const int32_t girls = WhoreCount();
    if (objectiveStage < girls)
    {
        DisplayText(14, 100, "TRIBUTE", 1, 5, 0, -1, 0.0f);
        DrawGaugeBlocks(104.0f, 121.0f, objectiveStage, girls, 3, 7);
    }
    if (objectiveActive)
        DrawTimeBlock(stageClock);
    DrawRewardMeter(dt);
    DrawGearLamps();
    SlideMapFrame(dt);
    SlideStatusFrame(dt);
    DrawHitchLamp();
    UpdateMessageBox(dt);
}
