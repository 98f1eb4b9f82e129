// The sniper job's script: the stages with their countdowns, messages and
// prompts, the time-outs, the trigger reports, the keys, the mission's
// timers, the stamps' outcomes, the clips of the status frame and the
// arrow.
#include <cstdio>

#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionSniper.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Trailer.h"

namespace
{
constexpr int32_t kStoryChain = 1, kMadeManOffer = 7;
constexpr int32_t kStreetCamera = 32, kDeckCamera = 33, kScopeCamera = 4;

// The scope selected again: with its view up this leaves it, fading back to
// the camera asked for before it, where the status panel (which the scope
// view hides) shows the next order, the stamp and the clip.
void SelectScope(SCENE *scene)
{
    if (scene)
        scene->SelectCameraMode(kScopeCamera, nullptr);
}

// A timer that runs while above 0; true in the frame it runs out.
bool RunsOut(float &timer, float dt)
{
    // Zero means idle, so setting a positive value is what starts a timer. On running out it is
    // put back to exactly 0, so the true result comes once: 0.01 left with a dt of 0.016 gives
    // -0.006, is stored as 0 and returns true, and the next call stops at this test.
    if (timer <= 0.0f)
        return false;
    timer -= dt;
    if (timer > 0.0f)
        return false;
    timer = 0.0f;
    return true;
}
} // namespace

// Switches a rail trigger on and points the arrow at it. If the level lacks that trigger, the
// arrow keeps its former target.
void MISSIONSNIPER::AimAtRails(int32_t index, bool parking)
{
    RAILTRIGGER *rails = RAILTRIGGER::Store().Fetch(index);
    if (!rails)
    {
        Log("MISSIONSNIPER: the level has no rail trigger, rail trigger %i is skipped", int(index));
        return;
    }
    if (parking)
        rails->stopMode = 1;
    rails->SetActive(1);
    ArrowAt(rails->frame);
}

// Enters a stage: the stage number, countdown, control flags, texts and arrow are set together.
// The order and parking stages leave stageClock as it stands. The success, gangster and photograph
// stages have no case here; TimersStep and EnterCameraScene set them directly.
void MISSIONSNIPER::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    objectiveStage = stage;
    switch (stage)
    {
    case kSniperPickup:
        stageClock.Set(kSniperPickupSeconds);
        objectiveActive = 1;
        controlsLocked = 0;
        SetMessageLines("Pickup the trailer full of guns at the", "Mardi Gras Warehouse on Annunciation", "");
        ShowMessage(4.0f);
        ArrowAt(trailers[0] ? trailers[0]->frame : nullptr);
        break;
    case kSniperDelivery:
        objectiveActive = 1;
        controlsLocked = 0;
        // The delivery spans both areas, so this stage is shown once on each side of the link: in
        // the city the arrow leads to the link, in the hotel district to the gun shop.
        if (g_currentArea != kSniperHotel)
        {
            stageClock.Set(kSniperLinkSeconds);
            SetMessageLines("Drop off Trailer at Boudreaux's Gun & Pawn", "Don't talk to any strangers on the way", "");
            LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(0);
            if (!link)
                Log("MISSIONSNIPER: the level has no link, the arrow points nowhere");
            ArrowAt(link ? link->frame : nullptr);
        }
        else
        {
            // The hotel half does not get a fresh 300 seconds; it goes on with what was left when
            // the level changed.
            stageClock.Set(savedCountdown);
            SetMessageLines("Meet Fed Agent at Boudreaux's Gun & Pawn", "", "");
            // OnTrigger starts the rifle stage on a platform report without looking at the current
            // stage, so the platform has to be off while the shop is the target.
            if (RAILTRIGGER *platform = RAILTRIGGER::Store().Fetch(kSniperPlatformRails))
                platform->SetActive(0);
            AimAtRails(kSniperShopRails, true);
        }
        ShowMessage(4.0f);
        break;
    case kSniperFbiStop:
        stageClock.Set(kSniperFbiSeconds);
        objectiveActive = 0;
        controlsLocked = 1;
        ShowSpacePanel("FBI:Take this camera, Do Not Kill Witness", "Get a picture of his assasination",
                        "Press Action Key to Continue");
        choicePending = 1;
        if (PlayerProfile *profile = CurrentProfile())
            profile->nextJobChain = kStoryChain;
        // The two rail triggers change roles here: the shop is finished with and the platform is
        // armed. The later cases of this switch only read the platform's frame, so they rely on
        // this.
        if (RAILTRIGGER *shop = RAILTRIGGER::Store().Fetch(kSniperShopRails))
            shop->SetActive(0);
        if (RAILTRIGGER *platform = RAILTRIGGER::Store().Fetch(kSniperPlatformRails))
            platform->SetActive(1);
        ArrowAt(FedCar() ? FedCar()->frame : nullptr);
        break;
    case kSniperFedStarts:
        stageClock.Set(kSniperFedStartSeconds);
        objectiveActive = controlsLocked = 1;
        choicePending = 0;
        // Lets the Fed car go. FedCarStep sets the same flag again once the car is within
        // kSniperFedHaltBefore points of its track's end.
        if (CAR *fed = FedCar(); fed && fed->Drivetrain)
            fed->Drivetrain->EngineStopped = 0;
        break;
    case kSniperFollow:
        stageClock.Set(kSniperFollowSeconds);
        objectiveActive = 1;
        controlsLocked = choicePending = 0;
        SetMessageLines("The Witness against Zode is in that car!", "Follow them to his Hotel, and follow orders", "");
        ShowMessage(4.0f);
        // UpdateJobArrow places the pointer over the Fed car from now on, until the rifle stage
        // clears the flag.
        pointerOn = 1;
        break;
    case kSniperOrder:
        objectiveActive = 0;
        controlsLocked = 1;
        if (g_camFunctions)
            g_camFunctions->TriggerCamera(kStreetCamera);
        ShowSpacePanel("Shoot the Witness in Hotel Elevator", "as he ascends to the Penthouse",
                        "Press Action Key to continue");
        choicePending = 1;
        if (RAILTRIGGER *platform = RAILTRIGGER::Store().Fetch(kSniperPlatformRails))
            ArrowAt(platform->frame);
        break;
    case kSniperParking:
        objectiveActive = 0;
        controlsLocked = 1;
        ShowSpacePanel("Park your truck on platform in ", "parking deck for a good aim.",
                        "Press Action Key to continue");
        choicePending = 1;
        if (g_camFunctions)
            g_camFunctions->TriggerCamera(kDeckCamera);
        break;
    case kSniperPlatform:
        stageClock.Set(kSniperPlatformSeconds);
        objectiveActive = 1;
        controlsLocked = 0;
        choicePending = 1;
        eventTime = 0.0f;
        SetPrompt(-1, -1);
        break;
    case kSniperRifle:
        stageClock.Set(kSniperRifleSeconds);
        objectiveActive = controlsLocked = 1;
        ShowSpacePanel("Use the sniper rifle to take out the witness", "Action Key shoots, Z & X zooms in and out",
                        "Press Action Key to begin");
        choicePending = 1;
        pointerOn = 0;
        break;
    default:
        break;
    }
}

// Runs the stage countdown. When it reaches zero the current stage decides what follows; while
// time is left, the pickup and photograph stages are polled. The expiry branches return first, so
// a trailer hitched in the very call that uses up the time no longer counts.
int32_t MISSIONSNIPER::UpdateReminder(float dt)
{
    if (eventActive || outOfTime)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        stageClock.Set(0.0);
        // Running out is no failure here: the two seconds are only the Fed car's head start, and
        // their end opens the follow stage.
        if (objectiveStage == kSniperFedStarts)
        {
            ShowObjective(kSniperFollow);
            return 1;
        }
        // Without an elevator there is nobody to send up, so the rifle stage then ends with the
        // out-of-time stamp like the others.
        if (objectiveStage == kSniperRifle && Elevator())
        {
            // The witness lives: the gangster rides up instead.
            choicePending = objectiveActive = 0;
            controlsLocked = 1;
            SelectScope(scene);
            gangsterTimer = kSniperGangsterWait;
            Elevator()->StopElevator();
            return 1;
        }
        ShowStamp(ResultStamp::OutOfTime);
        controlsLocked = 1;
        choicePending = objectiveActive = 0;
        SetPrompt(-1, -1);
        return 1;
    }
    if (objectiveStage == kSniperPickup && HitchedTrailer())
        ShowObjective(kSniperDelivery);
    else if (objectiveStage == kSniperPhotograph)
        HitStep();
    return 1;
}

// One id space carries both kinds of report: 0 and 1 are the rail triggers, 100 and 101 the hotel
// and the FBI stop.
int32_t MISSIONSNIPER::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    if (sideMissionOn || MarkerReport(id))
        return 1;
    // The rails, the hotel and the FBI stop belong to the hotel district.
    if (g_currentArea != kSniperHotel)
        return 1;
    switch (id)
    {
    case kSniperPlatformRails:
        ShowObjective(kSniperRifle);
        SetPrompt(kSpaceKey, kSpaceKey);
        // Switched off once it has reported, so that staying on the platform does not start the
        // rifle stage and its countdown over again.
        if (RAILTRIGGER *platform = RAILTRIGGER::Store().Fetch(kSniperPlatformRails))
            platform->SetActive(0);
        break;
    case kSniperShopRails:
        // Parked in the shop; it counts once the trailer is off the truck.
        if (!entered || HitchedTrailer())
            break;
        // Off before the stamp goes up, so the shop cannot report a second time while it shows.
        // StampEnded opens the FBI stage afterwards.
        if (RAILTRIGGER *shop = RAILTRIGGER::Store().Fetch(kSniperShopRails))
            shop->SetActive(0);
        ShowStamp(ResultStamp::DeliComplete);
        SetPrompt(-1, -1);
        controlsLocked = 1;
        choicePending = objectiveActive = 0;
        break;
    case kSniperFbiReport:
        ShowObjective(kSniperFedStarts);
        break;
    case kSniperHotelReport:
        ShowObjective(kSniperOrder);
        break;
    default:
        break;
    }
    return 1;
}

void MISSIONSNIPER::AnswerSpace()
{
    // Tested before choicePending because the failure panel of StampEnded clears choicePending and
    // sets outOfTime; the other way round, Space could not answer it. If both flags are set, one
    // press clears only retryPrompt.
    uint32_t *retry = retryPrompt ? &retryPrompt : outOfTime ? &outOfTime : nullptr;
    if (retry)
    {
        *retry = 0;
        RetryOrLeave();
        return;
    }
    if (!choicePending)
        return;
    switch (objectiveStage)
    {
    case kSniperRifle:
        EnterRifleScene();
        break;
    case kSniperVadaComing:
        EnterCameraScene();
        break;
    case kSniperOrder:
        ShowObjective(kSniperParking);
        break;
    case kSniperParking:
        SelectVehicleCamera();
        ShowMessage(0.1f);
        ShowObjective(kSniperPlatform);
        break;
    // The stage stays the same: the player just gets the controls back and drives on. The next
    // stage comes from the FBI stop's trigger report.
    case kSniperFbiStop:
        objectiveActive = 1;
        ShowMessage(0.1f);
        SetPrompt(-1, -1);
        controlsLocked = choicePending = promptAnswered = 0;
        break;
    default:
        break;
    }
}

// An answered offer's key and the prompt's other keys go on to the key mapper.
void MISSIONSNIPER::PromptAnswer(int32_t key)
{
    // Space answers; any other key of the range goes on to its action.
    if (key == kSpaceKey)
        AnswerSpace();
    else
        HandleKeyAction(key, 2);
}

// An offer's Y and N also go on to their actions.
int32_t MISSIONSNIPER::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state, true); }

// Three chains end here. The witness's death scene (2.5 s) starts the success wait (4 s), about
// 6.5 s to the stamp; the gangster's hit (2 s) starts the verdict wait (2 s); the gangster's wait
// (2 s) opens his panel. A follow-up timer is tested further down than the one that sets it, so it
// already loses one dt in the same call.
void MISSIONSNIPER::TimersStep(float dt)
{
    if (RunsOut(deathSceneTimer, dt))
    {
        SelectScope(scene);
        successTimer = kSniperSuccessWait;
    }
    if (RunsOut(afterHitTimer, dt))
    {
        SelectScope(scene);
        verdictTimer = kSniperVerdictWait;
    }
    if (RunsOut(successTimer, dt))
    {
        // StampEnded pays out on the Complete stamp only at this stage; at any other it shows the
        // failure panel.
        objectiveStage = kSniperSuccess;
        objectiveActive = choicePending = 0;
        ShowStamp(ResultStamp::Complete);
        controlsLocked = 1;
    }
    if (RunsOut(gangsterTimer, dt))
    {
        objectiveStage = kSniperVadaComing;
        // HitStep times the scene by what is left of these 116 seconds: the witness appears below
        // 58 left (58 s in), the gangster's hit starts below 40 (76 s in) and the witness falls
        // below 37 (79 s in).
        stageClock.Set(kSniperHitSeconds);
        objectiveActive = 0;
        Log("Vada coming");
        if (ELEVATOR *lift = Elevator())
            lift->ResetElevator();
        ShowSpacePanel("Vada is heading up to kill the Witness!", "Take pictures of him making the hit",
                        "Press Action Key to begin");
        choicePending = 1;
    }
    if (RunsOut(verdictTimer, dt))
    {
        ShowStamp(evidenceTaken ? ResultStamp::DeliComplete : ResultStamp::DeliFailed);
        // The shop's delivery uses the DeliComplete stamp too; StampEnded tells the two apart by
        // this stage.
        objectiveStage = kSniperPhotograph;
        objectiveActive = choicePending = 0;
        controlsLocked = 1;
    }
}

void MISSIONSNIPER::AfterSceneUpdate(float dt)
{
    if (g_currentArea != kSniperHotel)
        return;
    FedCarStep();
    // The Fed car needs no elevator, so it is stepped before this test; the people and the
    // mission's timers do need one.
    if (!Elevator())
        return;
    // Goes before the timers, so a death scene timer set by the elevator's people starts counting
    // in the same update.
    HotelStep(dt);
    TimersStep(dt);
}

void MISSIONSNIPER::UpdateJobArrow(float dt)
{
    if (g_currentArea == kSniperHotel && !areaChanged && !arrivalClipStarted)
        UpdateSplineArrow(dt);
    else
        UpdateGuideArrow(dt);
    if (pointerOn)
        PlacePointer(dt);
}

// Cases that return have dealt with the stamp; those that break, and stamps without a case, fall
// through to the failure panel at the end.
void MISSIONSNIPER::StampEnded(ResultStamp stamp, bool)
{
    if (FailureStampEnded(stamp))
        return;
    switch (stamp)
    {
    case ResultStamp::LostTime:
        return;
    case ResultStamp::Complete:
        if (objectiveStage != kSniperSuccess)
            break;
        // The job file plays in the status frame; its end finishes the job.
        PlayStatusClip(jobFileClip);
        money += kSniperReward;
        if (PlayerProfile *profile = CurrentProfile())
            profile->jobsDone += 1;
        controlsLocked = 1;
        objectiveActive = 0;
        // With no clip to play, nothing would report its end, so the job is finished by a direct
        // call.
        if (!jobFileClip)
            StatusVideoEnded();
        return;
    case ResultStamp::DeliComplete:
        if (objectiveStage == kSniperPhotograph)
            protectionEnding = 1;
        else
            ShowObjective(kSniperFbiStop);
        return;
    case ResultStamp::DeliFailed:
        if (objectiveStage != kSniperPhotograph)
            break;
        Log("Going down");
        jailEnding = 1;
        return;
    default:
        break;
    }
    ShowSpacePanel("You have Failed", "", "Press Action Key to Retry");
    choicePending = 0;
    // Makes Space lead to RetryOrLeave through AnswerSpace, and holds the countdown in
    // UpdateReminder meanwhile.
    outOfTime = 1;
}

void MISSIONSNIPER::StatusVideoEnded()
{
    // Kept in a local because the clip is closed before the comparisons that decide what its end
    // means.
    BinkPlayer *ended = statusVideo;
    if (ended == lostCargoClip && ended)
    {
        LostCargoClipEnded();
        return;
    }
    CloseStatusClip();
    if (ended && ended == arrivalClip)
    {
        inputBlocked = 1;
        arrivalClipEnded = 1;
        return;
    }
    // No null test here, unlike the two checks above: when the job file clip is missing,
    // StampEnded calls this directly, and null equal to null still finishes the job.
    if (ended == jobFileClip)
    {
        if (PlayerProfile *profile = CurrentProfile())
        {
            profile->storyOffers[kMadeManOffer] = 1;
            profile->job = 0;
            profile->secondRouteSet = 0;
        }
        jobFinished = 1;
    }
}

int32_t MISSIONSNIPER::Render(float dt)
{
    // The driver's log, while shown, replaces the whole picture, even a side mission's result.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->Render(dt);
    if (sideMissionOn)
        return RenderResult(dt);
    return GAMEMODE::Render(dt);
}
