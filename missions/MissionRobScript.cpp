// Deep Cover's script: the restart of the job in the area in play, the
// objective stages with their lines, clocks and arrows, the reports of the
// stoppers, the safe, the side offers and the clues, the keys of the prompts
// and the witness question, and what the stamps lead to.
#include <cstdio>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionRob.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/UrbanCar.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Runs the job as a chain of objective stages, each with its own clock. StartJob resets the state
// and shows the area's first stage; ShowObjective sets a stage's clock, lock, lines, arrow and
// triggers; UpdateReminder counts down and moves on when time is up or the goal is met. Triggers
// open prompts by setting objectiveStage and a key range, and the stage then decides what the key
// means, so the two must be set together. Once the van is wrecked, stages 25, 7, 13 and 26 last 3,
// 15, 4 and 3 seconds and lead to the brothers' scene.
constexpr int32_t kKeyY = 21, kKeyN = 49;
// This is a range, not a pair, so other keys between 20 and 50 fall within it too; PromptAnswer
// does nothing for the ones it does not know.
constexpr int32_t kYesNoFirst = 20, kYesNoLast = 50;
// Half of the heist stage's 240 seconds.
constexpr float kVadaClipMark = 120.0f;
constexpr float kSniperTurn = 20.0f;
// A drive trigger reports 8 + its place in the list.
constexpr int32_t kDriveReportBase = 8;
} // namespace

// ---- StartJob ------------------------------------------------------------------------

int32_t MISSIONROB::StartJob()
{
    // Puts the mission back to the start of the area in play. Coming out of a side mission ends
    // that one and does not count as another attempt.
    PlayerProfile *profile = CurrentProfile();
    // 1.
    if (sideMissionOn)
        EndSideMission();
    else
        ++attemptCount;
    // 2, 3.
    ClearForRestart();
    // 4: the rig back at its start; in the casino district hitched.
    SEMI *truck = Truck();
    // Uncoupled first, because each branch below settles anew whether the trailer goes with the
    // truck.
    if (TRAILER *hitched = HitchedTrailer())
        hitched->Unhitch();
    if (truck)
    {
        // The test is on the area come from, not the one in play: with any value but -1 the
        // trailer is handed over along with the truck, otherwise it goes back to its own start.
        if (g_previousArea != -1)
            truck->DropAtTrackPoint(-1, 0, nullptr, trailers[0]);
        else
        {
            truck->DropAtTrackPoint(-1, 0, nullptr, nullptr);
            if (trailers[0])
                trailers[0]->ResetAt(-1, 0, nullptr);
        }
    }
    // 5.
    heistFailed = agentsDone = pointerOn = 0;
    controlsLocked = 0;
    ShowMessage(0.0f);
    retryPrompt = filling = choicePending = atGasStation = eventActive = 0;
    eventTime = 0.0f;
    objectiveActive = 0;
    objectiveStage = 0;
    outOfTime = 0;
    lessonOffer = paybackOffer = offerPending = 0;
    // Closes any prompt the last try left open, so its keys are no longer taken as answers.
    SetPrompt(-1, -1);
    if (driverActor)
        driverActor->ClearQueuedAnim();
    // 6.
    if (g_currentArea == kRobCasinoArea)
    {
        for (int32_t i = 0; i < 5; ++i)
            for (ACTOR *a : {stromboliSegments[i], fedsSegments[i]})
                if (a)
                    a->ClearQueuedAnim();
        // The last try may have left the van pinned and driving, so both are cleared and its body
        // reset before the stages begin again.
        if (van)
        {
            van->pinned = van->driving = 0;
            van->ResetBody(0);
        }
        ShowObjective(kRobDeliver);
    }
    else
    {
        // The tank is set to 330 only in the city; in the casino district the profile's fuel
        // carries on from the first level.
        if (profile)
            profile->fuel = kRobFuel;
        eventActive = 0;
        ShowObjective(kRobHitch);
        eventTime = 0.0f;
    }
    // 7.
    if (playerVehicle && playerVehicle->Drivetrain && profile)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    RestartSplineSearch(100000.0f);
    CameraOnVehicle();
    SelectVehicleCamera();
    return 1;
}

void MISSIONROB::SetupEventDone()
{
    // Showing the stage again sets its clock to the full 90 seconds, so the set-up event costs the
    // player no time.
    arrowHidden = 0;
    ShowObjective(kRobHitch);
    eventTime = 0.0f;
}

void MISSIONROB::DriverBackIn() { SetSemiVolume(PlayerSemi(), kSemiEngine, 1.0f); }

int32_t MISSIONROB::OnEventTrigger(int32_t index)
{
    // The offers count as refused until Y is pressed.
    BeginEvent(index, true, true);
    return 1;
}

// ---- Objectives ----------------------------------------------------------------------

void MISSIONROB::ShowObjective(int32_t stage)
{
    // Looks the stage up in the table, applies its row, then does the stage's own work in the
    // switch below. Callers that need other values for the lock or the flags have to set them
    // after this call.
    penaltySeconds = shownPenalty = 0.0f;
    const struct
    {
        int32_t stage;
        int32_t lock; // -1 unchanged
        float seconds;
        const char *lines[3];
        float shown; // 0: no lines
    } rows[] = {
        {kRobHitch, 0, 90.0f,
         {"Hitch to the Trailer full of slot machines", "And make drop at Cruise Ship Center before",
          "delivering trailer to Casino"},
         4.0f},
        {kRobDeliver, 0, kRobDeliverSeconds,
         {"Make sure this Trailer ends up at the Casino", "And return the Cab to the Warehouse, or else", ""},
         4.0f},
        {kRobHeist, 0, 240.0f,
         {"Now go stop the Casino Heist", "You'll need to shoot the Getaway Van", "Park across from Vendetta's and use Rifle"},
         4.0f},
        {kRobSniperOff, 1, 15.0f, {"Press F8 at anytime to deactivate Sniper", "", ""}, 4.0f},
        {kRobSniper, 1, 60.0f, {nullptr, nullptr, nullptr}, 0.0f},
        {kRobRifleLeft, 1, 4.0f, {nullptr, nullptr, nullptr}, 0.0f},
        {kRobVanStopped, -1, 3.0f, {nullptr, nullptr, nullptr}, 0.0f},
        {kRobReproach, -1, 3.0f,
         {"You failed to deliver trailer/return truck. Vada", "and Guido appreciate you stopping the Heist, but",
          "are mad because you didn't follow their orders"},
         3.0f},
        {kRobThanks, 1, 4.0f, {"Thanks for taking care of this", "Now take this payment over to Vendetta's", ""}, 4.0f},
    };
    const auto *row = &rows[0];
    bool found = false;
    for (const auto &r : rows)
        if (r.stage == stage)
        {
            row = &r;
            found = true;
        }
    // An unknown stage leaves the current one and its clock running; only the penalty counters
    // have been cleared by then.
    if (!found)
        return;
    if (stage == kRobRifleLeft && scene)
        scene->SelectCameraMode(4, nullptr);
    if (row->lock >= 0)
        controlsLocked = uint32_t(row->lock);
    float seconds = row->seconds;
    // In the casino district the delivery goes on with the time saved before the restart, not with
    // the row's fresh 600 seconds.
    if (stage == kRobDeliver && g_currentArea == kRobCasinoArea)
        seconds = savedObjectiveTime;
    stageClock.Set(seconds);
    // Stages without lines leave the message box as it is.
    if (row->shown > 0.0f)
    {
        SetMessageLines(row->lines[0], row->lines[1], row->lines[2]);
        ShowMessage(row->shown);
    }
    objectiveActive = 1;
    objectiveStage = stage;
    switch (stage)
    {
    case kRobHitch:
        arrowTarget = trailers[0] ? trailers[0]->frame : nullptr;
        break;
    case kRobDeliver:
        if (g_currentArea == kRobCasinoArea)
        {
            // Vendetta's stopper is off during the delivery, so stopping there cannot open the
            // rifle prompt early; the heist stage turns it on.
            if (RAILTRIGGER *vendetta = Stopper(kRobVendetta))
                vendetta->SetActive(0);
            RAILTRIGGER *casino = Stopper(kRobCasino);
            if (casino)
            {
                casino->SetActive(1);
                casino->stopMode = 1;
            }
            arrowTarget = casino ? casino->frame : nullptr;
        }
        else
        {
            LINKTRIGGER *link = Link(kRobLink);
            arrowTarget = link ? link->frame : nullptr;
        }
        break;
    case kRobHeist:
    {
        choicePending = 0;
        RAILTRIGGER *vendetta = Stopper(kRobVendetta);
        if (vendetta)
            vendetta->SetActive(1);
        arrowTarget = vendetta ? vendetta->frame : nullptr;
        const PlayerProfile *profile = CurrentProfile();
        // The safe is switched on only when the profile has both of these pages; without them the
        // heist is played with the safe left as it was.
        if (profile && profile->otherPages[1] && profile->otherPages[2])
            if (DRIVETRIGGER *safe = DriveTrigger(kRobSafe))
                safe->SetActive(1);
        break;
    }
    case kRobSniperOff:
        choicePending = 0;
        arrowTarget = nullptr;
        if (van)
            van->pinned = 0;
        pointerOn = 0;
        // The clump is taken out only if it is in a world, so showing this stage with the pointer
        // already gone does no harm.
        if (pointer && VpClumpGetWorld(pointer))
            VpWorldRemoveClump(VpClumpGetWorld(pointer), pointer);
        break;
    case kRobSniper:
        choicePending = 0;
        arrowTarget = nullptr;
        // The van starts driving with this stage, which StartRifleView shows once the Action Key
        // has been pressed.
        if (van)
            van->pinned = van->driving = 1;
        pointerOn = 1;
        break;
    case kRobThanks:
        choicePending = 0;
        break;
    default:
        break;
    }
}

// The clock stands still during an event and after a failure for time. The mark for Vada's clip is
// tested before the subtraction, so the step that crosses it starts the clip: with dt 0.02, the
// one from 120.01 to 119.99.
int32_t MISSIONROB::UpdateReminder(float dt)
{
    // 1.
    if (eventActive || outOfTime)
        return 1;
    // 2.
    if (objectiveStage == kRobHeist && TimerFallsPast(float(stageClock.GetTotal()), dt, kVadaClipMark) && vadaClip)
    {
        if (g_soundSystem)
            g_soundSystem->PauseRadio();
        slideDirection[kStatusFrame] = 1;
        frameShown[kStatusFrame] = 1;
        statusVideo = vadaClip;
        showStatusVideo = 1;
    }
    // 3.
    stageClock.Subtract(dt);
    // 4.
    if (stageClock.GetTotal() <= 0.0)
    {
        // What follows depends on the stage that ran out: for some, running out is the normal way
        // on, for others it is a failure.
        switch (objectiveStage)
        {
        case kRobThanks:
            objectiveActive = choicePending = 0;
            OnEventTrigger(kRobFedsScene);
            break;
        case kRobSniperOff:
        case kRobRifleLeft:
        {
            const bool left = objectiveStage == kRobRifleLeft;
            if (left)
                URBANCAR::ReleaseAllBodies(1);
            objectiveActive = choicePending = 0;
            controlsLocked = 1;
            arrowTarget = nullptr;
            ShowObjective(left ? kRobReproach : kRobRifleLeft);
            break;
        }
        case kRobHeist:
        case kRobSniper:
            // Here only the failure flag and the lock are set; the stage itself does not change.
            heistFailed = controlsLocked = 1;
            break;
        case kRobVanStopped:
            ShowObjective(kRobSniperOff);
            break;
        case kRobReproach:
            objectiveActive = choicePending = 0;
            controlsLocked = 1;
            OnEventTrigger(kRobStromboliScene);
            break;
        default:
            // Hitching and delivering end up here: running out of time on them fails the job.
            ShowStamp(ResultStamp::OutOfTime);
            controlsLocked = 1;
            choicePending = objectiveActive = 0;
            SetPrompt(-1, -1);
            break;
        }
        // Returning here means a goal reached in the same step as the expiry no longer counts: a
        // trailer hitched on the last step is too late.
        return 1;
    }
    // 5.
    if (objectiveStage == kRobHitch && HitchedTrailer())
    {
        arrowHidden = 0;
        // In the city this starts the full 600 seconds; whatever was left of the 90 is not added.
        ShowObjective(kRobDeliver);
    }
    else if (objectiveStage == kRobSniper)
    {
        // Kept in a local because ShowObjective changes the stage. The witness test below still
        // has to see the wreck in this step, as the next one no longer enters this branch.
        const bool wrecked = van && van->isWreck;
        if (wrecked)
            ShowObjective(kRobVanStopped);
        if (witnessIdle && witnessIdle->inWorld && (witnessIdle->deathPending || wrecked))
            WitnessDies();
    }
    return 1;
}

// The caller has checked that the idle witness exists and is in the world. Retiring him makes that
// check fail from then on, so the death is played once.
void MISSIONROB::WitnessDies()
{
    witnessIdle->deathPending = 0;
    scenes::Retire(witnessIdle);
    if (witnessDeath)
    {
        if (witnessDeath->PlayAnim(0))
            witnessDeath->PlayOnce();
        witnessDeath->Show();
        witnessDeath->AddToWorld();
        witnessDeath->SetAnimating(1);
    }
}

void MISSIONROB::StepWitness(float dt)
{
    // Zero means no countdown is running.
    if (!(witnessCountdown > 0.0f))
        return;
    // From 9.0 the voice starts at 7.0, two seconds in, and the question follows seven seconds
    // later. As with the clip mark, the test comes before the subtraction.
    if (TimerFallsPast(witnessCountdown, dt, kRobWitnessVoiceAt) && vizadWitness && g_soundSystem)
        g_soundSystem->Play(vizadWitness, nullptr);
    witnessCountdown -= dt;
    if (witnessCountdown > 0.0f)
        return;
    witnessCountdown = 0.0f;
    // Input is released so the answer can get through, while the controls stay locked so the truck
    // does not.
    inputBlocked = 0;
    controlsLocked = 1;
    SetMessageLines("Enter the Witness Protection Program?", "Press (Y) to become a Witness",
                    "Press (N) to stay in Deep Cover");
    ShowMessage(-1.0f);
    SetPrompt(kYesNoFirst, kYesNoLast);
    // This stage makes AnswerYesNo take Y or N as the answer about the witness programme and not
    // as the answer to an offer scene.
    objectiveStage = kRobWitness;
}

// ---- Triggers ------------------------------------------------------------------------

int32_t MISSIONROB::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    if (sideMissionOn)
        return 1;
    // The safe reports as the drive trigger it is in the level's list.
    const DRIVETRIGGER *safe = DRIVETRIGGER::Store().Fetch(kRobSafe);
    // Maps the safe's real number onto 9, the one the switch knows. With index 1 it is 8 + 1 = 9
    // already; with index 3, report 11 becomes 9 and a 9 from another trigger becomes -1, so it
    // cannot open the safe. Without a safe in the list, 9 is taken as it comes.
    if (id == (safe ? kDriveReportBase + safe->index : kRobSafeReport))
        id = kRobSafeReport;
    else if (id == kRobSafeReport)
        id = -1;
    if (MarkerReport(id))
        return 1;
    switch (id)
    {
    case kClueTriggerFirstId + 3:
    case kClueTriggerFirstId + 4:
        // Clues are numbered from the first clue report, so these two reports are clues 3 and 4.
        TakeClue(id - kClueTriggerFirstId);
        break;
    case kRobVendetta:
        if (!entered)
            break;
        SetMessageLines("Watch for Heist Van pulling out of Vendetta's", "Shoot (Action Key) them to get in Deep Cover",
                        "Press Action Key to begin");
        ShowMessage(-1.0f);
        objectiveActive = 0;
        SetPrompt(kSpaceKey, kSpaceKey);
        controlsLocked = choicePending = 1;
        // The stage is set directly, without ShowObjective: the 60 seconds, the van and the
        // pointer wait until the key has been pressed and StartRifleView shows the stage properly.
        objectiveStage = kRobSniper;
        if (RAILTRIGGER *vendetta = Stopper(kRobVendetta))
            vendetta->SetActive(0);
        break;
    case kRobCasino:
        // Leaving the stop, or arriving without the trailer, does nothing, and the stopper stays
        // on for a later try.
        if (!entered || !HitchedTrailer())
            break;
        if (RAILTRIGGER *casino = Stopper(kRobCasino))
            casino->SetActive(0);
        // The job goes on when the stamp ends: StampEnded shows the thanks, whose 4 seconds lead
        // to the agents' scene.
        ShowStamp(ResultStamp::DeliComplete);
        SetPrompt(-1, -1);
        controlsLocked = 1;
        choicePending = objectiveActive = 0;
        break;
    case kRobSafeReport:
        SetMessageLines("3R 4L 67R Combination Accepted", "Video found inside safe", "Press Action Key to view");
        ShowMessage(-1.0f);
        // Replaces the heist stage, so the key now opens the video. The heist comes back only if N
        // answers the witness question.
        objectiveStage = kRobSafeOpen;
        SetPrompt(kSpaceKey, kSpaceKey);
        choicePending = controlsLocked = 1;
        if (DRIVETRIGGER *safe = DriveTrigger(kRobSafe))
            safe->SetActive(0);
        break;
    default:
        break;
    }
    return 1;
}

// ---- Keys ----------------------------------------------------------------------------

int32_t MISSIONROB::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state); }

void MISSIONROB::PromptAnswer(int32_t key)
{
    if (key == kSpaceKey)
        AnswerSpace();
    else if (key == kKeyY || key == kKeyN)
        AnswerYesNo(key);
}

void MISSIONROB::AnswerYesNo(int32_t key)
{
    const bool yes = key == kKeyY;
    // The same two keys serve two kinds of question; the stage tells them apart.
    if (objectiveStage == kRobWitness)
    {
        SetPrompt(-1, -1);
        ShowMessage(0.1f);
        if (yes)
        {
            if (PlayerProfile *profile = CurrentProfile())
                profile->secondRouteSet = 1;
            witnessAccepted = 1;
        }
        else
        {
            controlsLocked = inputBlocked = 0;
            // The heist starts over with a full 240 seconds, however much was left when the safe
            // was opened.
            ShowObjective(kRobHeist);
            // ShowObjective has just switched the safe on again for a player with both pages, so
            // it has to be switched off after that call, or the video could be opened a second
            // time.
            if (DRIVETRIGGER *safe = DriveTrigger(kRobSafe))
                safe->SetActive(0);
        }
        return;
    }
    // The offer questions of the scenes.
    ShowMessage(0.1f);
    if (yes)
        if (PlayerProfile *profile = CurrentProfile())
            profile->rifle = 1;
    // The gate was set when the scene began, so Y has to clear it; the cues and the ending read
    // the answer from here.
    eventGates[kRobRefusedFlag] = yes ? 0 : 1;
    // Lets the scene's clock run on, which brings up the cues for the chosen answer.
    offerPending = 0;
    SetPrompt(-1, -1);
}

void MISSIONROB::AnswerSpace()
{
    // The failure panels get the key first. Otherwise it counts only while a choice is open, so
    // pressing it during play does nothing here.
    if (AnswerFailureSpace() || !choicePending)
        return;
    if (objectiveStage == kRobSafeOpen)
    {
        choicePending = 0;
        SetPrompt(-1, -1);
        messageTime = 0.0f;
        frameShown[kMessageBox] = 0;
        slideDirection[kMessageBox] = 0;
        fbiClipOn = fbiClip ? 1 : 0;
        inputBlocked = 0;
        if (g_soundSystem)
        {
            g_soundSystem->StopEffects();
            g_soundSystem->PauseRadio();
        }
        if (!fbiClip)
        {
            // Without the clip the evidence follows at once.
            Log("MISSIONROB: no FBI clip, the witness question follows");
            witnessCountdown = kRobWitnessSeconds;
        }
    }
    else if (objectiveStage == kRobSniper)
        StartRifleView();
}

void MISSIONROB::StartRifleView()
{
    URBANCAR::ReleaseAllBodies(0);
    if (SEMI *truck = Truck(); truck && truck->frame)
    {
        // Turns a copy of the truck's matrix and puts the truck down with it, without a trailer.
        VnMatrix m = *VnFrameGetWorldMatrix(truck->frame);
        LevelToHeading(&m, kSniperTurn);
        truck->DropAtTrackPoint(-1, 0, &m, nullptr);
    }
    ShowMessage(0.1f);
    objectiveActive = 1;
    controlsLocked = choicePending = 0;
    SetPrompt(-1, -1);
    if (scene)
        scene->SelectCameraMode(4, nullptr);
    if (CamFunctions *c = g_camFunctions)
        c->GunMode = c->AutoZoom = 1;
    cutsceneView = 0;
    // Comes last on purpose: the stage's row locks the controls that were released above, starts
    // the 60 seconds and sets the van driving.
    ShowObjective(kRobSniper);
}

// ---- Stamps --------------------------------------------------------------------------

void MISSIONROB::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        // A paid ticket only clears the arrest and gives the controls back; the stage goes on as
        // it was.
        busted = bustedPending = bustedPromptShown = 0;
        controlsLocked = 0;
        break;
    case ResultStamp::GameOver:
        // A refusal of the brothers' offer ends here, through the game-over stamp of their scene.
        leaveRequested = 1;
        break;
    case ResultStamp::DeliComplete:
        arrowTarget = nullptr;
        ShowObjective(kRobThanks);
        break;
    default:
        // Stamps that the shared failure handling takes, and the lost-time stamp, need nothing
        // more; any other one opens the retry panel.
        if (!FailureStampEnded(stamp) && stamp != ResultStamp::LostTime)
        {
            ShowSpacePanel("You have Failed", "", "Press Action Key to Retry");
            // With no choice open, the Action Key cannot be taken as the answer to a stage's
            // prompt, and outOfTime stops UpdateReminder at its first test.
            choicePending = 0;
            outOfTime = 1;
        }
        break;
    }
}
