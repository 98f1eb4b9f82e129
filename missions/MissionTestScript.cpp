// Zode's Vette: the restart of each visit, the objectives with their clocks
// and arrows, the trigger reports (back to the city, the toll gate, Zode's),
// the prompts' keys, the update's additions to the frame's driving step and
// what the stamps and the clips lead to.
#include <cstdio>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionTest.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The key state on which OnKey accepts a prompt's answer; a prompt key in another state is
// swallowed without effect.
constexpr int32_t kReleased = 2;
// Seconds left on the haul's clock. The city leg starts at 1200, so the mark is crossed about four
// seconds after the objective begins.
constexpr float kCanoliMark = 1196.0f;

// A missing vehicle or drivetrain reads as 0 mph, which also passes the standing-still test (below
// 1) in UpdateReminder.
float Mph(const VEHICLE *v) { return v && v->Drivetrain ? v->Drivetrain->MPH : 0.0f; }
} // namespace

// ---- StartJob by visit ---------------------------------------------------------------

int32_t MISSIONTEST::StartJob()
{
    PlayerProfile *profile = CurrentProfile();
    // The common part.
    for (uint32_t &g : eventGates)
        g = 1;
    shownTruckDamage = shownCargoDamage = 0;
    penaltySeconds = shownPenalty = 0.0f;
    ++attemptCount;
    ClearCutsceneState();
    SetSemiVolume(PlayerSemi(), kSemiEngine, 1.0f);
    jumpRampBuilt = 0;
    filling = choicePending = atGasStation = 0;
    if (playerVehicle && playerVehicle->Drivetrain && profile)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    chase.engagedTime = 0.0f;
    controlsLocked = 0;
    eventTime = 0.0f;
    // No objective runs until ShowObjective sets one. The branches below call it at once, except
    // the escape visit, which leaves it to the scene that follows the toll stamp.
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    vettePhase = 0;
    outOfTime = retryPrompt = eventActive = 0;
    SetPrompt(-1, -1);
    ShowMessage(0.0f);
    SEMI *truck = Truck();
    // Every visit leaves the tries at 0, so the retry line is always
    // offered (the pause panel's restart leaves -1).
    if (g_previousArea == -1)
    {
        if (profile)
            profile->fuel = kTestFuel;
        if (EVENTTRIGGER *event = EVENTTRIGGER::Store().Fetch(kTestRockyEvent))
            event->SetActive(1);
        RockyIdleAtEvent();
        if (truck)
            truck->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        haulStarted = escaped = 0;
        savedCountdown = 0.0f;
        attemptCount = 0;
        objectiveStage = 0;
        for (ACTOR *a : {rockyInCar, driverActor})
            if (a)
                a->ClearQueuedAnim();
        // ShowObjective replaces the stage 0 set above with its own and starts the clock, so it
        // has to follow those resets.
        ShowObjective(kTestMeetRocky);
        splineArrowOn = 1;
        RestartSplineSearch(100000.0f);
    }
    else if (g_previousArea == kTestCity)
    {
        AUTOHAULER *carrier = Carrier();
        // The truck must arrive without a trailer: UpdateReminder takes any hitched trailer as the
        // carrier picked up and would move on to kTestCarrierBack on its first pass.
        if (TRAILER *hitched = HitchedTrailer())
            hitched->Unhitch();
        if (truck)
            truck->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        if (carrier)
        {
            carrier->ResetAt(-1, 0, nullptr);
            carrier->CargoDamage = 0.0f;
        }
        haulStarted = 1;
        escaped = 0;
        attemptCount = 0;
        objectiveStage = 0;
        // The cars are on the carrier when the yard is entered; the visit after the escape passes
        // false, as they are lost by then.
        CarriedCarsOnBoard(true);
        ResetPolice();
        chase = ChaseState();
        vette = nullptr;
        vettePhase = 0;
        busted = bustedPending = missionComplete = bustMessageUp = 0;
        focusClump = nullptr;
        focusFrame = nullptr;
        ShowStamp(ResultStamp::TollPaid);
        controlsLocked = 1;
        ReplaceSkybox(false);
        ShowObjective(kTestToYard);
        stageClock.Set(savedCountdown);
        // Set again because ShowObjective has just cleared the lock taken with the stamp. The
        // player stays held until the toll stamp ends in the yard, where StampEnded shows the
        // objective once more and so frees the controls.
        controlsLocked = 1;
    }
    else if (escaped)
    {
        AUTOHAULER *carrier = Carrier();
        // The escape is driven in the Vette, so the player's vehicle goes back to the truck before
        // the fuel and camera steps at the end, which both work on playerVehicle.
        playerVehicle = truck;
        focusClump = nullptr;
        focusFrame = nullptr;
        // The carrier is handed to the drop here, unlike in the other visits, which pass no
        // trailer.
        if (truck)
            truck->DropAtTrackPoint(-1, 0, nullptr, carrier);
        if (vette)
            vette->ResetAt(-1, 0, nullptr);
        if (SEMI *tex = SecondTruck())
            tex->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        haulStarted = escaped = 1;
        attemptCount = 0;
        objectiveStage = 0;
        for (ACTOR *a : {driverActor, vetteDriver, texDriver})
            if (a)
                a->ClearQueuedAnim();
        if (carrier)
            carrier->CargoDamage = 0.0f;
        CarriedCarsOnBoard(false);
        chase = ChaseState();
        vettePhase = jumpRampBuilt = 0;
        vetteGroundTime = 0.0f;
        busted = bustedPending = missionComplete = bustMessageUp = outOfTime = 0;
        ResetPolice();
        // In the city the end of this stamp starts kTestBoardScene through StampEnded, so this
        // branch shows no objective of its own.
        ShowStamp(ResultStamp::TollPaid);
        controlsLocked = 1;
        if (vette)
            vette->Hide();
        splineArrowOn = 1;
        PlaceHaulerRamp();
        RestartSplineSearch(100000.0f);
    }
    else
    {
        // The return without the escape: this visit as it was entered, the
        // truck at its arrival and the haul's clock where it stood (the
        // visit has no Vette, second truck, carrier or police).
        if (truck)
            truck->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        haulStarted = 1;
        attemptCount = 0;
        objectiveStage = 0;
        ShowObjective(kTestToYard);
        // Must follow ShowObjective, which gives the city leg a full 1200 seconds. A player who
        // left the yard with 700 seconds gets 1200 for a moment and then 700 again; without this
        // line each return would refill the clock.
        stageClock.Set(savedCountdown);
    }
    // Repeats the fuelling of the common part because a branch may have changed its inputs: the
    // first visit sets profile->fuel to kTestFuel, and the escape visit switches playerVehicle to
    // the truck.
    if (playerVehicle && playerVehicle->Drivetrain && profile)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    // The camera comes last, once the branch has settled which vehicle is the player's and where
    // it stands.
    CameraOnVehicle();
    RestoreDriveCamera();
    if (scene && playerVehicle && playerVehicle->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    return 1;
}

// ---- Objectives ----------------------------------------------------------------------

void MISSIONTEST::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    // Showing an objective also frees the controls and ends the event state. A caller that wants
    // the player held must set controlsLocked after the call, as StartJob does for the yard.
    eventActive = controlsLocked = 0;
    eventTime = 0.0f;
    const bool city = g_currentArea == kTestCity;
    VnFrame *target = nullptr;
    float seconds = 0.0f;
    switch (stage)
    {
    case kTestMeetRocky:
        SetMessageLines("Drive to Piazza d'Italia and meet Rocky", "Pickup Tribute and get further instructions", "");
        ShowMessage(3.0f);
        seconds = 180.0f;
        // Without Rocky's figure or its clump the target stays null; the objective still starts,
        // only without something to point at.
        target = rockyIdle && rockyIdle->clump ? VpClumpGetFrame(rockyIdle->clump) : nullptr;
        break;
    case kTestToYard:
        SetMessageLines("Take I-10 to the Train Yard and pickup the", "Autohauler full of stolen cars and Zode's",
                        "Vette. Drop off the cars at Zode's Chopshop");
        ShowMessage(5.0f);
        // The city leg starts fresh at 1200 seconds. In the yard the same objective goes on with
        // the time Update saved when the area changed.
        seconds = city ? 1200.0f : savedCountdown;
        // The same stage points at two things: in the city the link that leads to the yard, in the
        // yard the carrier itself.
        if (city)
        {
            LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(kTestYardLink);
            target = link ? link->frame : nullptr;
        }
        else if (AUTOHAULER *carrier = Carrier())
            target = carrier->frame;
        break;
    case kTestEscape:
    {
        SetMessageLines("You lost the cars, but you saved Zode's Vette", "Use the Vette to make your escape by jumping",
                        "the toll gate. Watch out for more Cops");
        ShowMessage(5.0f);
        seconds = 300.0f;
        DRIVETRIGGER *toll = DRIVETRIGGER::Store().Fetch(kTestTollGate);
        target = toll ? toll->frame : nullptr;
        // Turns UpdateJobArrow over to the guide arrow, which is the one to follow towards the
        // gate.
        splineArrowOn = 0;
        break;
    }
    case kTestCarrierBack:
    {
        SetMessageLines("Take the Autohauler back", "to Zode's Chopshop", "Try to avoid the Police");
        ShowMessage(5.0f);
        seconds = 300.0f;
        RAILTRIGGER *stopper = RAILTRIGGER::Store().Fetch(kTestCarrierStopper);
        target = stopper ? stopper->frame : nullptr;
        break;
    }
    case kTestToZodes:
    {
        // This stage sets no message lines, so it leaves the message as it was.
        seconds = 120.0f;
        DRIVETRIGGER *zodes = DRIVETRIGGER::Store().Fetch(kTestZodes);
        target = zodes ? zodes->frame : nullptr;
        break;
    }
    // An unknown stage keeps the old stage, clock and arrow, but the penalties, event state and
    // control lock have already been cleared above.
    default:
        return;
    }
    objectiveStage = stage;
    objectiveActive = 1;
    choicePending = 0;
    stageClock.Set(seconds);
    // A null target is only logged; AimAt still gets it, and the stage and its clock are already
    // running.
    if (!target)
        Log("MISSIONTEST: objective %i has nothing to point at", int(stage));
    AimAt(target);
}

// Steps the objective's clock. The early return leaves the clock untouched, so no time is lost
// during an event, after the time has run out or while NeutralHold reports true.
int32_t MISSIONTEST::UpdateReminder(float dt)
{
    if (NeutralHold() || outOfTime || eventActive)
        return 1;
    // Tested before Subtract because it works from the time left ahead of this step and dt. The
    // line is spoken only if the truck is standing still as the clock crosses 1196; a player
    // already moving doesn't hear it.
    if (objectiveStage == kTestToYard && g_currentArea == kTestCity &&
        TimerFallsPast(float(stageClock.GetTotal()), dt, kCanoliMark) && Mph(playerVehicle) < 1.0f)
        PlayVoice(kVoiceCanoli);
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
        StageClockRanOut(false);
    // Hitching is found by polling, not by a trigger report. ShowObjective changes the stage, so
    // this passes once and the clock starts again at 300 seconds.
    if (objectiveStage == kTestToYard && HitchedTrailer())
        ShowObjective(kTestCarrierBack);
    return 1;
}

// ---- Triggers ------------------------------------------------------------------------

namespace
{
// Accepts null, so the trigger reports can pass playerVehicle unchecked.
void StopHard(VEHICLE *v)
{
    if (!v)
        return;
    v->StopForward();
    v->BrakeAxis(1.0f);
}
} // namespace

// Sorts the reports by id. The first two act only on entering and only in their own area; the
// Zode's report ignores the entered flag and relies on the stage and missionComplete to count
// once.
int32_t MISSIONTEST::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    if (id == kTestReturnReport)
    {
        // A busted player can't leave the yard this way.
        if (entered && g_currentArea == kTestYard && !busted)
        {
            StopHard(playerVehicle);
            // areaChanged makes the next Update save the countdown. With the yard as the previous
            // area, the next StartJob skips its first two branches and chooses between the last
            // two by the escaped flag.
            areaChanged = 1;
            g_currentArea = kTestCity;
            g_jobNumber = 1;
            g_previousArea = kTestYard;
        }
    }
    else if (id == kTestTollReport)
    {
        if (entered && g_currentArea == kTestCity)
        {
            // The two triggers change places: the gate is done, and Zode's can now report. Its
            // report counts only from stage kTestToZodes on.
            if (DRIVETRIGGER *toll = DRIVETRIGGER::Store().Fetch(kTestTollGate))
                toll->SetActive(0);
            if (DRIVETRIGGER *zodes = DRIVETRIGGER::Store().Fetch(kTestZodes))
                zodes->SetActive(1);
            StopHard(playerVehicle);
            // Both cops go back to their start and give up the pursuit, so the chase doesn't run
            // on behind the stamp.
            for (int32_t i = 0; i < 2; ++i)
                if (ZANDORCOP *cop = Cop(i))
                {
                    cop->ResetAt(-1, 0, nullptr);
                    cop->Pursuing = 0;
                }
            controlsLocked = 1;
            // The reward isn't paid here but in StampEnded, when this stamp is over.
            ShowStamp(ResultStamp::DeliComplete);
            choicePending = 0;
        }
    }
    else if (id == kTestZodesReport && objectiveStage == kTestToZodes && !missionComplete)
    {
        if (DRIVETRIGGER *zodes = DRIVETRIGGER::Store().Fetch(kTestZodes))
            zodes->SetActive(0);
        PlayVoice(kVoiceMaria);
        SetMessageLines("Great Job!", "", "Press Escape to return to the Classifieds");
        ShowMessage(-1.0f);
        // Counted before missionComplete is set; that flag then keeps a second report from adding
        // another job.
        if (PlayerProfile *profile = CurrentProfile())
            profile->jobsDone += 1;
        missionComplete = 1;
        controlsLocked = 1;
        // Space takes the message as its answer: the job ends with the next
        // story stage.
        promptAnswered = 0;
        SetPrompt(kSpaceKey, kSpaceKey);
    }
    return 1;
}

// ---- Keys ----------------------------------------------------------------------------

int32_t MISSIONTEST::OnKey(int32_t key, int32_t state)
{
    // While the driver's log is open it takes the keys, so neither prompts nor driving actions see
    // them.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnKey(key, state);
    const bool stampShowing = currentStamp != ResultStamp::None && stampTimer > 0.0f;
    // Ordinary keys go to HandleKeyAction: those outside the prompt's range, or any key when no
    // prompt is set (-1). While a stamp is still up, prompt keys go there too, so a prompt can't
    // be answered underneath it.
    if (promptKeyFirst < 0 || key < promptKeyFirst || key > promptKeyLast || stampShowing)
        return HandleKeyAction(key, state);
    if (state != kReleased)
        return 1;
    promptAnswered = 1;
    if (key != kSpaceKey)
        return 1;
    if (retryPrompt || outOfTime)
    {
        (retryPrompt ? retryPrompt : outOfTime) = 0;
        RetryOrLeave();
    }
    else if (missionComplete)
    {
        jobFinished = 1;
        SetPrompt(-1, -1);
        promptAnswered = 0;
    }
    else if (bustedPending)
        AnswerBail();
    return 1;
}

// ---- The update ----------------------------------------------------------------------

int32_t MISSIONTEST::Update(float dt)
{
    // The countdown goes on in the next level from where it stood.
    if (!DriverLogShown(g_driverLog) && !jobFinished && !leaveNow && areaChanged)
        savedCountdown = float(stageClock.GetTotal());
    // The countdown is stored ahead of the shared update, so whatever that does about the area
    // change finds it already saved.
    return MissionMode::Update(dt);
}

// The running total is a float and the profile keeps whole money, so the fraction is dropped:
// 1999.9 is stored as 1999. This happens before the shared finish runs.
int32_t MISSIONTEST::FinishMission(float dt)
{
    if (PlayerProfile *profile = CurrentProfile())
        profile->money = int32_t(money);
    return MissionMode::FinishMission(dt);
}

// Both steps stand still while the bust message is up. The chase belongs to the yard, while the
// Vette's phase runs in either area as long as vettePhase isn't 0.
void MISSIONTEST::AfterEventStep(float dt)
{
    if (g_currentArea == kTestYard && !bustMessageUp)
        ChaseStep(dt);
    if (vettePhase && !bustMessageUp)
        VettePhaseStep(dt);
}

// Rocky's idle figure is stepped here only outside events.
void MISSIONTEST::AfterSceneUpdate(float dt)
{
    if (!eventActive && rockyIdle && g_currentArea == kTestCity)
        rockyIdle->Update(dt);
}

// The spline arrow needs its flag, a loaded spline and a visit not entered from the city;
// otherwise the guide arrow points at the objective's target.
void MISSIONTEST::UpdateJobArrow(float dt)
{
    if (g_previousArea != kTestCity && splineArrowOn && splineGuide.spline)
        UpdateSplineArrow(dt);
    else
        UpdateGuideArrow(dt);
}

// Only scene 2 is this mission's own; the other indices go to the shared handling.
int32_t MISSIONTEST::ExtraEvent(int32_t index, float dt)
{
    if (index == 2)
        return UpdateVetteScene(dt);
    return MissionMode::ExtraEvent(index, dt);
}

// ---- Stamps and clips ----------------------------------------------------------------

int32_t MISSIONTEST::Render(float dt)
{
    // The open log replaces the whole frame, so the world isn't drawn beneath it.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->Render(dt);
    return GAMEMODE::Render(dt);
}

// Carries out what a stamp stands for once it has left the screen, which is why the triggers only
// show the stamp and lock the controls.
void MISSIONTEST::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::DeliComplete:
        money += kTestReward;
        PlayStatusClip(warehouseClip);
        // With a clip, the scene waits for StatusVideoEnded. Without one no clip end would ever
        // come, so the scene is started directly.
        if (!warehouseClip)
            OnEventTrigger(kTestTexScene);
        break;
    case ResultStamp::TollPaid:
        if (g_currentArea == kTestYard)
        {
            chase.bustClock = 0.0f;
            ShowObjective(kTestToYard);
            // ShowObjective frees the controls; the saved time is then set so the yard goes on
            // with the city's countdown.
            stageClock.Set(savedCountdown);
        }
        else
            OnEventTrigger(kTestBoardScene);
        break;
    case ResultStamp::BailPaid:
        BailPaid();
        break;
    default:
        FailureStampEnded(stamp);
        break;
    }
}

// The clip that ended is known by its pointer. The null test matters: with no clip loaded both
// pointers would be null and would match.
void MISSIONTEST::StatusVideoEnded()
{
    if (statusVideo && statusVideo == warehouseClip)
    {
        // The clip is closed before the scene starts, and the return keeps the lost-cargo handling
        // from running for it as well.
        CloseStatusClip();
        OnEventTrigger(kTestTexScene);
        return;
    }
    LostCargoClipEnded();
}
