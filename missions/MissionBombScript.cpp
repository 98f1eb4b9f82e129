// The tanker bomb run's script: the objectives in order (the tanker, the
// four stations, the run set up, the drive at the headquarters, the
// self-driving run), the trigger reports that advance them, the clock, the
// jump window, the blockers' blast, the roll-out and the outcome, the
// headquarters' blasts, the panels the stamps raise, and the keys.
#include <cstdio>

#include "effects/BurntClump.h"
#include "effects/Particle.h"
#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionBomb.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/MobileBlocker.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// Duration PanelObjective passes to ShowMessage; AnswerSpace later replaces it with 0.1 s to take
// the panel down.
constexpr float kUntilDismissed = -1.0f;
constexpr float kBlastBeyond = 10.0f, kBlastPerMetre = 0.0333333f;
// The outcome lands once the event time falls below this.
constexpr float kOutcomeAt = 0.1f;

// The station objectives' first two lines, stage 20 on.
const char *const kStationLines[4][2] = {
    {"Follow the arrow to each Gas Station", "Fill tanker for maximum impact on job"},
    {"Tanker one quarter filled", "Head to the next station"},
    {"Tanker half filled", "Head to the next station"},
    {"Tanker three quarters filled", "Head to the next station"},
};

// Index 5 needs at least six rail triggers in the store; with fewer this returns null, and both
// callers test for that.
RAILTRIGGER *Rails()
{
    return RAILTRIGGER::Store().Count() > kBombRails ? RAILTRIGGER::Store().Fetch(kBombRails) : nullptr;
}

DRIVETRIGGER *Station(int32_t index)
{
    return index >= 0 && DRIVETRIGGER::Store().Count() > index ? DRIVETRIGGER::Store().Fetch(index) : nullptr;
}

// A null frame gives the world origin, which is a real place, so HitHeadquarters and
// SecondBlastStep test the truck's frame before they ask.
VnV3d FramePositionOf(VnFrame *frame)
{
    return frame ? VnFrameGetWorldMatrix(frame)->pos : VnV3d{0.0f, 0.0f, 0.0f};
}

// Adds the render bit and keeps the other flags; a null atomic passes straight through.
VpAtomic *ShowRendered(VpAtomic *atomic)
{
    if (atomic)
        VpAtomicSetFlags(atomic, VnUInt8(VpAtomicGetFlags(atomic) | vpATOMICRENDER));
    return atomic;
}
} // namespace

float BombBlastDelay(float cameraDistance)
{
    // At 40 units the delay is about 1 s, at 70 about 2 s; at 4 units the sum is -0.2.
    const float delay = (cameraDistance - kBlastBeyond) * kBlastPerMetre;
    // The clamp matters because a negative s_blastDelay means idle: without it a camera closer
    // than 10 units would cancel the second blast.
    return delay < 0.0f ? 0.0f : delay;
}

float BombFillAfter(int32_t stage, float fill)
{
    // Stage 20 adds nothing because no station has been visited yet. Stages 21 to 24 each add 1000
    // for the station just left, so a full round ends at 4000.
    return stage > kBombFirstStation && stage <= kBombSetUpStage ? fill + kBombFillStep : fill;
}

// ---- Objectives ---------------------------------------------------------------------

void MISSIONBOMB::DrivingObjective(int32_t stage, float seconds, VnFrame *target)
{
    controlsLocked = 0;
    objectiveActive = 1;
    objectiveStage = stage;
    stageClock.Set(seconds);
    // A null target leaves the arrow with nothing to point at, as in the self-driving run.
    AimAt(target);
}

void MISSIONBOMB::PanelObjective(int32_t stage, const char *first, const char *second)
{
    // The objective is only announced here. It stays inactive with the controls locked until
    // AnswerSpace finds choicePending set, and that function then reads objectiveStage to decide
    // what starts.
    SetMessageLines(first, second, "Press Action Key to begin");
    ShowMessage(kUntilDismissed);
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
    objectiveActive = 0;
    choicePending = 1;
    controlsLocked = 1;
    objectiveStage = stage;
}

void MISSIONBOMB::StationObjective(int32_t stage)
{
    // The fill counts when the next objective begins, not when the station reports, so it must be
    // added before either branch below.
    tankFill = BombFillAfter(stage, tankFill);
    // The paid-off run skips the last stations.
    if (paidOff && stage > kBombFirstStation + 1)
    {
        // For example, a paid-off run entering stage 22 with 1000 goes to 2000, back to 1000 here,
        // and objective 24 brings it to 2000 again.
        tankFill -= kBombFillStep; // objective 24 pours its own
        ShowObjective(kBombSetUpStage);
        return;
    }
    const char *const *lines = kStationLines[stage - kBombFirstStation];
    PanelObjective(stage, lines[0], lines[1]);
    stageClock.Set(kBombStationSeconds);
    // Objective 20 uses drive trigger 1 and objective 23 uses trigger 4; trigger 0 belongs to the
    // pay-off.
    DRIVETRIGGER *station = Station(stage - kBombFirstStation + kBombFirstStationTrigger);
    if (!station)
    {
        // The panel is already up at this point, so only the marker and the arrow are left out.
        Log("MISSIONBOMB: no gas station for objective %i", int(stage));
        AimAt(nullptr);
        return;
    }
    station->SetActive(1);
    AimAt(station->frame);
}

void MISSIONBOMB::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    // The four stations share one body, so they are taken out before the switch.
    if (stage >= kBombFirstStation && stage <= kBombLastStation)
    {
        StationObjective(stage);
        return;
    }
    switch (stage)
    {
    case kBombDriveStage:
        DrivingObjective(stage, kBombDriveSeconds, hqActor && hqActor->clump ? VpClumpGetFrame(hqActor->clump) : nullptr);
        break;
    // Unlike the panel objectives this one leaves the controls free, yet it still sets
    // choicePending, because AnswerSpace reaches Jump only while that is set. The window time
    // restarts at 0 so that a repeated run gets the whole window.
    case kBombJumpStage:
        DrivingObjective(stage, kBombJumpSeconds, nullptr);
        SetMessageLines("Press Action Key to jump out!", "But dont bail too soon, or too late", "or you may not make it");
        ShowMessage(4.0f);
        jumpWindowTime = 0.0f;
        choicePending = 1;
        SetPrompt(kSpaceKey, kSpaceKey);
        break;
    // No trigger report ends this objective: UpdateReminder checks each frame for a hitched
    // trailer and then moves on to the first station.
    case kBombTankerStage:
        DrivingObjective(stage, kBombTankerSeconds, trailers[0] ? trailers[0]->frame : nullptr);
        SetMessageLines("Pickup the empty Tanker at Nickels Warf", "At the end of Esplanade on the Mississippi", "");
        ShowMessage(4.0f);
        break;
    case kBombSetUpStage:
        tankFill = BombFillAfter(stage, tankFill);
        // BlockersStep reads this flag: a fill of 3000 is below 3500 and makes a blocker hit count
        // as a failure even after the jump, while 4000 passes. A paid-off run is exempt.
        notFull = tankFill < kBombFullEnough && !paidOff ? 1 : 0;
        PanelObjective(stage, "It's full enough. Blow up Rival Gang's HQ", "Ram it at top speed, don't forget to jump");
        if (RAILTRIGGER *rails = Rails())
            rails->SetActive(1);
        else
            Log("MISSIONBOMB: no rail trigger %i to start the run", int(kBombRails));
        break;
    default:
        break;
    }
}

// ---- Trigger reports ----------------------------------------------------------------

int32_t MISSIONBOMB::OnTrigger(float dt, int32_t, int32_t, int32_t id)
{
    // The order of the tests matters: once time is out or a side mission runs, reports are
    // swallowed, and the shared markers get their look before the mission's own ids.
    if (outOfTime || sideMissionOn)
        return 1;
    if (MarkerReport(id))
        return 1;
    if (id >= kClueTriggerFirstId)
    {
        TakeClue(id - kClueTriggerFirstId);
        return 1;
    }
    if (id == kBombRailsReport)
    {
        // Not while the player steers with the keys.
        if (!playerVehicle || !(playerVehicle->MoveBits & kMoveDigitalSteer))
            StartSelfDriving(dt);
        return 1;
    }
    if (id == kBombHqReport)
    {
        HitHeadquarters();
        return 1;
    }
    // Ids 9 to 12 become stations 0 to 3, and a report counts only in its own objective: id 11 is
    // station 2 and is accepted only during stage 22.
    const int32_t station = id - kBombFirstStationReport;
    if (station >= 0 && station <= kBombLastStation - kBombFirstStation && objectiveStage == kBombFirstStation + station)
    {
        if (!HitchedTrailer())
        {
            // Its marker switched itself off on reporting: on again, so
            // that the tanker can still be brought to it.
            stationToRearm = station + kBombFirstStationTrigger;
            return 0;
        }
        choicePending = 0;
        objectiveActive = 0;
        // The objective does not advance here. StampEnded does that once this stamp is over, and
        // the controls stay locked through the next panel until Space is pressed.
        ShowStamp(ResultStamp::PickupPassed);
        controlsLocked = 1;
        SetPrompt(-1, -1);
        return 1;
    }
    if (id == kBombPayOffReport)
    {
        // Drive trigger 0 is never switched on: the pay-off below cannot
        // happen in play (kept for a level that arms it).
        if (!HitchedTrailer())
            return 0;
        PayOff();
    }
    return 1;
}

void MISSIONBOMB::PayOff()
{
    // Money stops at zero: 600 becomes 0, not -400.
    money = money - 1000.0f < 0.0f ? 0.0f : money - 1000.0f;
    paidOff = 1;
    ShowStamp(ResultStamp::Bribe);
    for (MOBILEBLOCKER *cop : {copA, copB})
        if (cop)
            cop->Remove();
    if (tankFill >= 2000.0f)
    {
        tankFill = kBombFull;
        ShowObjective(kBombSetUpStage);
    }
}

void MISSIONBOMB::StartSelfDriving(float dt)
{
    // Switched off before the run begins, so that the rail trigger does not start it a second
    // time.
    if (RAILTRIGGER *rails = Rails())
        rails->SetActive(0);
    SEMI *truck = Truck();
    if (!truck)
        return;
    truck->StartAutoDrive(dt, 1);
    autopilot = 1;
    ShowObjective(kBombJumpStage);
}

void MISSIONBOMB::Explode(VpClump *clump, const VnV3d *at)
{
    // Only the blockers pass a position. The headquarters passes null, because HitHeadquarters
    // emits its own burst at the truck.
    if (at)
        ParticleEmit13(at, kBombBlockerBlast);
    if (clump)
        BlackenClump(clump);
    if (g_soundSystem && sounds[kSoundBigBoom])
        g_soundSystem->Restart(sounds[kSoundBigBoom], nullptr);
}

void MISSIONBOMB::HitHeadquarters()
{
    Log("HIT Second TRIGGER");
    controlsLocked = 1;
    if (!hqActor)
        return;
    SEMI *truck = Truck();
    // The gate lets the burst, the blackening and the blast delay happen once; the animation after
    // this block starts over on each report.
    if (eventGates[0])
    {
        if (truck && truck->clump)
            ParticleEmit11(truck->clump, kBombTruckBurst);
        eventGates[0] = 0;
        // The farther the camera, the later the second blast.
        if (truck && truck->frame && scene)
        {
            // The scene's eye point is the fallback; the camera's frame, when there is one, gives
            // the position used.
            VnV3d eye = {scene->eyePoint[0], scene->eyePoint[1], scene->eyePoint[2]};
            if (scene->camera)
                eye = FramePositionOf(VnCameraGetFrame(scene->camera));
            const VnV3d at = FramePositionOf(truck->frame);
            const VnV3d d = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
            s_blastDelay = BombBlastDelay(VnV3dLength(&d));
        }
        Explode(hqActor->clump, nullptr);
        // Blackened directly and not through Explode, which would restart the boom.
        if (TRAILER *hitched = HitchedTrailer())
            BlackenClump(hitched->clump);
    }
    hqActor->ClearQueuedAnim();
    hqActor->PlayAnim(0);
    hqActor->PlayOnce();
    hqActor->SetAnimating(1);
}

// ---- The clock and the self-driving run ---------------------------------------------

void MISSIONBOMB::SecondBlastStep(float dt)
{
    if (s_blastDelay < 0.0f)
        return;
    s_blastDelay -= dt;
    // Fires on the single frame that takes the delay below zero: 0.01 less a step of 0.016 gives
    // -0.006. The value then stays negative, which is the idle state, so it does not fire again.
    if (s_blastDelay >= 0.0f)
        return;
    if (scene)
        scene->cameraShakeTime = kBombShakeSeconds;
    SEMI *truck = Truck();
    if (truck && truck->frame)
    {
        const VnV3d at = FramePositionOf(truck->frame);
        ParticleEmit13(&at, kBombSecondBlast);
    }
    PlayModeSound(kSoundBigBoom);
}

void MISSIONBOMB::JumpWindowStep(float dt)
{
    // The window runs only while Space is the prompt key. Jump and the closing below both clear
    // the prompt, which stops the count.
    if (promptKeyFirst != kSpaceKey)
        return;
    jumpWindowTime += dt;
    // Closed when the next frame would carry it past the window.
    if (TimerRisesPast(jumpWindowTime, dt, kBombJumpWindow))
    {
        jumpWindowTime = 0.0f;
        SetPrompt(-1, -1);
    }
}

void MISSIONBOMB::BlockersStep()
{
    const bool hit = (copA && copA->wasHit) || (copB && copB->wasHit);
    if (!hit || paidOff)
        return;
    // The gate keeps the blasts to one time, while the checks after it run on every frame in which
    // a blocker still reads as hit.
    if (eventGates[1])
    {
        eventGates[1] = 0;
        for (MOBILEBLOCKER *cop : {copA, copB})
            if (cop)
            {
                const VnV3d at = FramePositionOf(cop->frame);
                Explode(cop->clump, &at);
            }
    }
    // stillInTruck is cleared only when the roll animation has ended, so a blocker hit in the
    // middle of the roll still fails the run.
    if (stillInTruck || notFull)
    {
        if (SEMI *truck = Truck())
            truck->AutoDrive = 0;
        controlsLocked = 1;
        bombFailed = 1;
    }
    choicePending = 0;
    SetPrompt(-1, -1);
}

bool MISSIONBOMB::RollMatrix(VnMatrix *out) const
{
    const SEMI *truck = Truck();
    const VnMatrix *m = scenes::WorldOf(truck);
    if (!m)
        return false;
    *out = *m;
    // The drop follows the truck's own up vector and not the world's, so it holds on a slope. On
    // level ground a truck at height 10 gives 8.5.
    out->pos = {m->pos.x - kBombRollDrop * m->up.x, m->pos.y - kBombRollDrop * m->up.y,
                m->pos.z - kBombRollDrop * m->up.z};
    return true;
}

void MISSIONBOMB::RollOutStep(float dt)
{
    if (!rollActor || !rollActor->animating)
        return;
    // The figure is placed at the truck again after each animation step, so the roll travels with
    // the moving rig.
    rollActor->Update(dt);
    VnMatrix m;
    if (RollMatrix(&m))
        scenes::PlaceAt(rollActor, m);
    if (!scenes::Ended(rollActor, 0))
        return;
    // Out of the cab: Vezud stands up beside where the roll ended.
    stillInTruck = 0;
    if (paidOff)
        notFull = 0;
    if (vezudActor && rollFrame)
    {
        // rollFrame is read here, before the roll actor is retired below, and its right vector
        // gives the sideways offset.
        VnMatrix v = *VnFrameGetWorldMatrix(rollFrame);
        v.pos = {v.pos.x + kBombVezudAside * v.right.x, v.pos.y + kBombVezudAside * v.right.y,
                 v.pos.z + kBombVezudAside * v.right.z};
        scenes::PlaceAt(vezudActor, v);
        vezudActor->PlayIdleAnim();
        scenes::Bring(vezudActor);
    }
    scenes::Retire(rollActor);
    if (scene)
        scene->SelectCameraMode(kBombRollCamera, nullptr);
}

void MISSIONBOMB::OutcomeStep(float dt)
{
    // Vezud being animated is the sign that the roll is over. The 15 s that Jump stores therefore
    // start to count only then, or at once when the run has failed.
    const bool vezudUp = vezudActor && vezudActor->animating;
    if (vezudUp || bombFailed)
    {
        eventTime -= dt;
        if (eventTime < kOutcomeAt)
        {
            objectiveActive = 0;
            SetPrompt(-1, -1);
            choicePending = 0;
            // A failure wins even if Vezud is already standing.
            const ResultStamp outcome = bombFailed ? ResultStamp::GameOver : ResultStamp::Complete;
            // The outcome named as its stamp: "gameover" when the blockers
            // met the rig with the driver still in it, else "complete".
            Log("MISSIONBOMB %s", kResultStampNames[int32_t(outcome)]);
            ShowStamp(outcome);
            bombSuccess = bombFailed ? 0 : 1;
            controlsLocked = 1;
            if (!bombFailed)
                eventActive = 0;
        }
    }
    if (vezudUp)
        vezudActor->Update(dt);
}

int32_t MISSIONBOMB::UpdateReminder(float dt)
{
    // This return also holds back the second blast and all steps of the run, not just the clock.
    if (eventActive || outOfTime)
        return 1;
    SecondBlastStep(dt);
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0 && objectiveStage != -1)
    {
        stageClock.Set(0.0);
        ShowStamp(ResultStamp::OutOfTime);
        controlsLocked = 1;
        choicePending = 0;
        SetPrompt(-1, -1);
        objectiveActive = 0;
    }
    // The order decides close calls. Blockers are tested before the roll can end, so a hit on the
    // roll's last frame still counts as in the cab, and a failure found there starts its countdown
    // in the same frame.
    if (objectiveStage == kBombJumpStage)
    {
        JumpWindowStep(dt);
        BlockersStep();
        RollOutStep(dt);
        OutcomeStep(dt);
    }
    else if (objectiveStage == kBombTankerStage && HitchedTrailer())
        ShowObjective(kBombFirstStation);
    return 1;
}

// ---- The jump -----------------------------------------------------------------------

void MISSIONBOMB::Jump()
{
    // Clearing the prompt first also stops JumpWindowStep, which counts only while Space is asked
    // for.
    SetPrompt(-1, -1);
    choicePending = 0;
    VnMatrix m;
    if (rollActor && RollMatrix(&m))
    {
        scenes::PlaceAt(rollActor, m);
        scenes::PlayOnceShown(rollActor, 0);
        // Only the rolling figure shows.
        rollActor->Hide();
        // This must follow Hide: only atomics 0 and 1 get their render bit back.
        ShowRendered(GetAtomicByIndex(rollActor->clump, 0));
        ShowRendered(GetAtomicByIndex(rollActor->clump, 1));
    }
    eventTime = kBombOutcomeDelay;
    focusClump = nullptr;
    focusFrame = nullptr;
    if (g_camFunctions)
        g_camFunctions->TriggerCamera(kBombTruckCamera);
}

// ---- Stamps -------------------------------------------------------------------------

void MISSIONBOMB::SuccessPanel()
{
    PlayPraise();
    objectiveActive = 0;
    eventActive = 0;
    ShowSpacePanel("Great Job!", "Press Escape to return to the Classifieds", "Press Action Key to Accept new Job File");
    money += kBombReward;
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->jobsDone += 1;
        // Opens the offer of the next story stage: a storyStage of 5 sets entry 6.
        profile->storyOffers[record.storyStage + 1] = 1;
    }
    retryPrompt = 0;
}

void MISSIONBOMB::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        busted = bustedPending = bustedPromptShown = 0;
        controlsLocked = 0;
        break;
    case ResultStamp::LostTime:
    case ResultStamp::Bribe:
        break;
    case ResultStamp::GameOver:
        leaveNow = 1;
        break;
    case ResultStamp::Complete:
        SuccessPanel();
        break;
    // Leads from each station to the next, and from station objective 23 to the set-up at 24.
    case ResultStamp::PickupPassed:
        ShowObjective(objectiveStage + 1);
        break;
    default:
        // Stamps that the shared failure handling does not take end in the retry panel. Setting
        // outOfTime makes OnTrigger and UpdateReminder ignore the mission from then on.
        if (!FailureStampEnded(stamp))
        {
            ShowSpacePanel("You have Failed", "", "Press Action Key to Retry");
            choicePending = 0;
            outOfTime = 1;
        }
        break;
    }
}

void MISSIONBOMB::StatusVideoEnded() { LostCargoClipEnded(); }

// ---- Keys ---------------------------------------------------------------------------

void MISSIONBOMB::AnswerSpace()
{
    // A failure panel has first claim on Space; a finished job is closed only when that handler
    // declines the key.
    if (!AnswerFailureSpace() && bombSuccess)
    {
        SetPrompt(-1, -1);
        promptAnswered = 0;
        jobFinished = 1;
    }
    if (!choicePending)
        return;
    if (objectiveStage == kBombJumpStage)
    {
        Jump();
        return;
    }
    if (objectiveStage >= kBombFirstStation && objectiveStage <= kBombSetUpStage)
    {
        objectiveActive = 1;
        SetPrompt(-1, -1);
        choicePending = 0;
        ShowMessage(0.1f);
        controlsLocked = 0;
        // The set-up panel has no drive of its own, so Space moves straight on to the drive at the
        // headquarters, which sets its own clock and arrow.
        if (objectiveStage == kBombSetUpStage)
            ShowObjective(kBombDriveStage);
    }
}

void MISSIONBOMB::PromptAnswer(int32_t key)
{
    // Space answers; any other key of the range goes on to its action.
    if (key == kSpaceKey)
        AnswerSpace();
    else
        HandleKeyAction(key, 2);
}

// An offer's Y and N also go on to their actions.
int32_t MISSIONBOMB::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state, true); }
