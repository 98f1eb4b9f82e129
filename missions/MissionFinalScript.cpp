// Made Man: the four objectives with their countdowns and arrows, the
// trigger reports that advance them, the countdown, the prompts' keys, the
// update's additions to the frame's and what the stamps and the clips lead
// to.
#include <cstdio>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/GameFlow.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionFinal.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Vehicle.h"

// ---- The level objects the script switches and aims at ---------------------------------

void MISSIONFINAL::SwitchDriveTrigger(int32_t on)
{
    if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(kFinalDriveTrigger))
        d->SetActive(on);
    else
        Log("MISSIONFINAL: the level has no drive trigger");
}

void MISSIONFINAL::SwitchRailTrigger(int32_t on)
{
    if (RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(kFinalRailTrigger))
        r->SetActive(on);
    else
        Log("MISSIONFINAL: the level has no rail trigger");
}

// Gives null when the level has no drive trigger. The callers hand that on to AimAt, which logs
// it.
VnFrame *MISSIONFINAL::DriveTriggerFrame() const
{
    DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(kFinalDriveTrigger);
    return d ? d->frame : nullptr;
}

void MISSIONFINAL::AimAt(VnFrame *target)
{
    // A null target is logged but still stored, so the arrow never keeps pointing at the previous
    // objective's target. The log names objectiveStage, which is why ShowObjective sets the stage
    // before it aims.
    if (!target)
        Log("MISSIONFINAL: objective %i has nothing to point at", int(objectiveStage));
    arrowTarget = target;
}

// ---- Objectives ----------------------------------------------------------------------------

void MISSIONFINAL::AwaitSpace(const char *first, const char *second, VnFrame *target)
{
    SetMessageLine(0, first);
    if (second)
        SetMessageLine(1, second);
    SetMessageLine(2, "Press Action Key to Continue");
    ShowMessage(-1.0f);
    // The leg gets its full time here instead of savedCountdown. objectiveActive stays 0 until
    // AnswerSpace sets it, once the player has read the message.
    stageClock.Set(kFinalLegSeconds);
    objectiveActive = 0;
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
    // AnswerSpace returns early unless this is set. Without it, Space would leave the controls
    // locked and the objective stopped.
    choicePending = 1;
    controlsLocked = 1;
    AimAt(target);
}

// The counterpart of AwaitSpace for a leg that starts at once. It clears the wait and the control
// lock as well, because an earlier AwaitSpace may have left both set.
void MISSIONFINAL::RunLeg(float seconds, VnFrame *target)
{
    stageClock.Set(seconds);
    objectiveActive = 1;
    choicePending = 0;
    controlsLocked = 0;
    arrowHidden = 0;
    AimAt(target);
}

// Starts an objective in one of two ways. AwaitSpace holds the player until Space is pressed, and
// RunLeg starts the countdown at once. For the downtown run and the delivery the current area
// decides, so the same stage can be shown again after a level link and take the other way.
void MISSIONFINAL::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    // The penalty is cleared before this range test, so a number outside the objectives resets the
    // penalty and leaves the stage, the arrow and the clock alone.
    if (stage < kFinalToMixer || stage > kFinalCarry)
        return;
    objectiveStage = stage;
    // A leg begun in the level before goes on with the countdown it had.
    switch (stage)
    {
    case kFinalToMixer:
        SetMessageLine(0, "Pickup Cement Mixer at the Arena next door");
        ShowMessage(4.0f);
        SwitchDriveTrigger(1);
        RunLeg(kFinalToMixerSeconds, DriveTriggerFrame());
        break;
    case kFinalDowntownRun:
        // Still in the arena, the player must first take the link out, so the arrow aims at the
        // link and the drive trigger isn't switched on. In any other area the leg runs towards the
        // drive trigger.
        if (g_currentArea == kFinalArena)
        {
            LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(kFinalArenaLink);
            AwaitSpace("Follow arrow Downtown to get cement mix", nullptr, link ? link->frame : nullptr);
            break;
        }
        SwitchDriveTrigger(1);
        // savedCountdown is what Update copied from the clock at the level link. With 80 seconds
        // left at the link, this leg starts at 80.
        RunLeg(savedCountdown, DriveTriggerFrame());
        break;
    case kFinalDelivery:
        if (g_currentArea == kFinalDowntown)
        {
            LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(kFinalDowntownLink);
            AwaitSpace("Deliver cement to the Stromboli warehouse", nullptr, link ? link->frame : nullptr);
            break;
        }
        // The delivery ends at the rail trigger. It reports under its own id, so OnTrigger handles
        // it apart from the drive trigger.
        SwitchRailTrigger(1);
        {
            RAILTRIGGER *rails = RAILTRIGGER::Store().Fetch(kFinalRailTrigger);
            RunLeg(savedCountdown, rails ? rails->frame : nullptr);
        }
        break;
    default:
        SwitchDriveTrigger(1);
        AwaitSpace("Carry the Fed Agents over to Zode", "In front of the Stromboli Office", DriveTriggerFrame());
        break;
    }
}

int32_t MISSIONFINAL::UpdateReminder(float dt)
{
    // The countdown stands still while an event runs, and stays stopped once the time has run out.
    if (eventActive || outOfTime)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        // Read before StageClockRanOut, so the decision to clear the prompt range rests on the
        // stage as it was when the clock reached zero, whatever that call changes.
        const bool staged = objectiveStage != -1;
        StageClockRanOut(false);
        if (staged)
            SetPrompt(-1, -1);
    }
    return 1;
}

// ---- Triggers ------------------------------------------------------------------------------

int32_t MISSIONFINAL::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    if (outOfTime || sideMissionOn)
        return 1;
    // The shared marker reports come first. An id they take never reaches the tests for this
    // mission's own triggers.
    if (MarkerReport(id))
        return 1;
    if (id == kFinalDriveReport)
    {
        // One drive trigger serves three objectives, so the stage decides what reaching it means.
        // Each handled case switches it off, and ShowObjective switches it on again for a leg that
        // needs it.
        switch (objectiveStage)
        {
        case kFinalToMixer:
            if (playerVehicle)
                playerVehicle->ControlsLocked = 1;
            SwitchDriveTrigger(0);
            OnEventTrigger(kFinalMixerScene);
            break;
        case kFinalDowntownRun:
            // The warehouse clip plays in the status frame as the mixer
            // drives on.
            SwitchDriveTrigger(0);
            PlayStatusClip(warehouseClip);
            // While the area is still kFinalDowntown this takes the waiting branch, so the clip
            // plays in the status frame while the message waits for Space.
            ShowObjective(kFinalDelivery);
            break;
        case kFinalCarry:
            SwitchDriveTrigger(0);
            controlsLocked = 1;
            // The next Update outside a side mission and with the log closed sees this flag and
            // calls FinishMission. That call also saves the jobsDone count raised below.
            done = 1;
            objectiveActive = 0;
            if (PlayerProfile *profile = CurrentProfile())
                profile->jobsDone += 1;
            break;
        default:
            break;
        }
        return 1;
    }
    // The report must be an entry, so leaving the rails doesn't start the forklift scene.
    if (id == kFinalRailReport && entered)
    {
        if (playerVehicle)
            playerVehicle->ControlsLocked = 1;
        OnEventTrigger(kFinalForkliftScene);
        SwitchRailTrigger(0);
    }
    return 1;
}

// ---- Keys ----------------------------------------------------------------------------------

void MISSIONFINAL::AnswerSpace()
{
    // The bust's answer also ends the wait for Space.
    const bool bust = bustedPending != 0;
    // The bust flag is copied before this call because the call handles the ticket and may change
    // bustedPending.
    AnswerFailureSpace();
    if (bust)
        choicePending = 0;
    // With no objective message waiting, Space ends here, so answering a failure prompt can't
    // start a countdown or free the controls.
    if (!choicePending)
        return;
    // The objective's message read: its countdown runs.
    ShowMessage(0.1f);
    objectiveActive = 1;
    controlsLocked = 0;
    choicePending = 0;
    SetPrompt(-1, -1);
    if (objectiveStage == kFinalDowntownRun)
        SelectVehicleCamera();
}

// Y and N answer an offer and still reach their actions, as do the
// prompt range's other keys.
int32_t MISSIONFINAL::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state, true); }

void MISSIONFINAL::PromptAnswer(int32_t key)
{
    if (key == kSpaceKey)
        AnswerSpace();
    else
        HandleKeyAction(key, 2);
}

// ---- The update ----------------------------------------------------------------------------

int32_t MISSIONFINAL::Update(float dt)
{
    if (DriverLogShown(g_driverLog))
    {
        if (g_soundSystem)
            g_soundSystem->StopEffects();
        return MissionMode::Update(dt);
    }
    // A side mission suspends both steps below: a finished job waits for it to end, and the
    // countdown isn't copied.
    if (!sideMissionOn)
    {
        if (done)
            return FinishMission(dt);
        // The countdown goes on in the next level from where it stood.
        if (!leaveNow && areaChanged)
            savedCountdown = float(stageClock.GetTotal());
    }
    // This must follow the copy of the countdown. On the same area change the base update restarts
    // the mode in the new level, and ShowObjective then needs savedCountdown.
    return MissionMode::Update(dt);
}

// Replaces the base's hand-over to a next job: the log isn't shown, the job number isn't advanced,
// and the flow goes to kFlowDeathClip. Without a profile nothing is saved, but the result is the
// same.
int32_t MISSIONFINAL::FinishMission(float)
{
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->money = int32_t(money);
        SavePlayerProfile(profile);
    }
    return kFlowDeathClip;
}

void MISSIONFINAL::AfterSceneUpdate(float dt)
{
    // The three warehouse actors are updated in that area and while they are in the world. The
    // actor below has no such condition and is updated wherever it exists.
    if (g_currentArea == kFinalWarehouse)
        for (ACTOR *a : {vadaActor, guidoActor, zodeActor})
            if (a && a->inWorld)
                a->Update(dt);
    if (fedActor)
        fedActor->Update(dt);
}

// The index is the position in the record's eventOfExtra, not the event number. This mission's
// record holds {1, 2, -1}, so event 1 runs the forklift scene as index 0 and event 2 the mixer
// scene as index 1.
int32_t MISSIONFINAL::ExtraEvent(int32_t index, float dt)
{
    if (index == 0)
        return UpdateForkliftScene(dt);
    if (index == 1)
        return UpdateMixerScene(dt);
    return MissionMode::ExtraEvent(index, dt);
}

// ---- Stamps and clips ----------------------------------------------------------------------

int32_t MISSIONFINAL::Render(float dt)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->Render(dt);
    if (sideMissionOn)
        return RenderResult(dt);
    return GAMEMODE::Render(dt);
}

void MISSIONFINAL::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        busted = bustedPending = bustedPromptShown = 0;
        controlsLocked = 0;
        break;
    // Needs its own empty case. Otherwise the stamp would reach the default branch and raise the
    // failure panel.
    case ResultStamp::LostTime:
        break;
    case ResultStamp::GameOver:
        leaveRequested = 1;
        break;
    case ResultStamp::DeliComplete:
        arrowTarget = nullptr;
        ShowObjective(99);
        break;
    default:
        if (FailureStampEnded(stamp))
            break;
        {
            // The second line is copied because ShowSpacePanel sets new message texts, and
            // messageLines[1] is one of the lines it may overwrite while reading.
            char second[kMessageLineSize];
            std::snprintf(second, sizeof second, "%s", messageLines[1]);
            ShowSpacePanel("You have Failed", second, "Press Action Key to Retry");
        }
        // Space must now mean a retry, so the wait for an objective is dropped. outOfTime then
        // stops the countdown and the trigger reports.
        choicePending = 0;
        outOfTime = 1;
        break;
    }
}

void MISSIONFINAL::StatusVideoEnded()
{
    // The first test matters when no warehouse clip was made: two null pointers would otherwise
    // compare equal. Any other ending clip is taken as the lost cargo clip and leads to the retry
    // panel.
    if (statusVideo && statusVideo == warehouseClip)
    {
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
        slideDirection[kStatusFrame] = -1;
        statusVideo = nullptr;
        return;
    }
    LostCargoClipEnded();
}
