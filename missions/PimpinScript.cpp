// The pimping job's script: the objectives (the choice of ride, the
// hookers in turn, the madam's door, the cab truck), the hookers' payments,
// the kill markers' offers and the clue, the event triggers' scenes and
// their price, the clock with its voices, the panels the stamps raise, and
// the keys that choose the ride and answer the panels.
#include <cstdio>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "missions/Pimpin.h"
#include "modes/ModeGlobals.h"
#include "objects/people/Whore.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Semi.h"

namespace
{
// Key codes, not the digits on screen: the prompt asks for 1 and 2, and those keys arrive here as
// 2 and 3.
constexpr int32_t kKeyHog = 2, kKeyRocket = 3;
// The reports below this are the hookers', the kill markers' and the
// plain triggers'; from it on the clue's.
constexpr int32_t kFirstMarker = 666, kLastMarker = 668;
} // namespace

// Null for an index out of range or an empty slot; PointAt takes that null and switches the
// pointer off.
VnFrame *PIMPIN::HookerFrame(int32_t index) const
{
    if (index < 0 || index >= ::WhoreCount())
        return nullptr;
    WHORE *w = WHORE::Family().data[index];
    return w ? w->frame : nullptr;
}

void PIMPIN::SwitchHooker(int32_t index, int32_t on)
{
    if (index >= 0 && index < ::WhoreCount())
        if (WHORE *w = WHORE::Family().data[index])
            w->EnableWhore(on);
}

VnFrame *PIMPIN::MadamDoor() const
{
    EVENTTRIGGER *door = EVENTTRIGGER::Store().Fetch(kPimpinMadamEvent);
    return door ? door->frame : nullptr;
}

// Stages 21 and 22 are tested before the hooker range. During the choice of ride (20) or with no
// stage (-1) no branch fits and the arrow stays as it is. The floating pointer is not touched.
void PIMPIN::RestoreArrow()
{
    SEMI *cab = CabTruck();
    if (objectiveStage == kPimpinMadamStage)
        arrowTarget = MadamDoor();
    else if (objectiveStage == kPimpinCabStage)
        arrowTarget = cab ? cab->frame : nullptr;
    else if (objectiveStage >= 0 && objectiveStage < ::WhoreCount())
        arrowTarget = HookerFrame(objectiveStage);
}

// Aims the arrow and the floating pointer together, for the hookers. The madam and cab stages set
// arrowTarget directly, since they use the arrow without the pointer.
void PIMPIN::PointAt(VnFrame *target)
{
    arrowTarget = pointerTarget = target;
    pointerOn = target ? 1 : 0;
}

// Stages 20 to 22 have their own cases and any other number is taken as a hooker's index. Each
// call also clears the penalty, even when the same stage is shown again.
void PIMPIN::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    objectiveStage = stage;
    switch (stage)
    {
    case kPimpinChooseStage:
        SetMessageLines("Choose your ride", "Press 1 to ride the Hog", "Press 2 to ride the Rocket");
        ShowMessage(-1.0f);
        // 780 seconds, 13 minutes, for the whole round of hookers; the default case leaves the
        // clock alone, so time spent on one is lost for the next.
        stageClock.Set(kPimpinCircuitSeconds);
        objectiveActive = outOfTime = 0;
        // The controls stay locked until ChooseRide calls ShowObjective(0), whose default case
        // frees them.
        controlsLocked = 1;
        choicePending = 1;
        SetPrompt(kKeyHog, kKeyRocket);
        break;
    case kPimpinMadamStage:
        SetMessageLines("Follow Arrow to meet their Madam at", "the back entrance of her Cathouse in",
                        "The Storyville District,");
        ShowMessage(5.0f);
        // A fresh 180 seconds; what was left of the round is not carried over.
        stageClock.Set(kPimpinLegSeconds);
        objectiveActive = 1;
        controlsLocked = choicePending = 0;
        arrowTarget = MadamDoor();
        pointerOn = 0;
        pointerTarget = nullptr;
        break;
    case kPimpinCabStage:
    {
        SetMessageLines("Head over to Illusion Fields", "And Pickup cab for the Next Job",
                        "Make your bones between stops");
        ShowMessage(5.0f);
        stageClock.Set(kPimpinLegSeconds);
        objectiveActive = 1;
        controlsLocked = choicePending = 0;
        SEMI *cab = CabTruck();
        arrowTarget = cab ? cab->frame : nullptr;
        break;
    }
    default:
        // A hooker: the circuit's clock runs on.
        objectiveActive = 1;
        controlsLocked = outOfTime = choicePending = 0;
        hookerIndex = stage;
        break;
    }
}

void PIMPIN::ChooseRide(int32_t which)
{
    // Any value but kPimpinHog selects the Rocket.
    MOTORCYCLE *bike = which == kPimpinHog ? hog : rocket;
    if (!bike)
    {
        // Leaves the prompt up, so the player can still press the key of the other bike.
        Log("PIMPIN: no motorcycle %i to ride", int(which));
        return;
    }
    playerVehicle = bike;
    bike->ShowAtomic();
    cameraVehicleIndex = which;
    focusClump = bike->clump;
    SetSemiVolume(bike, kCarEngine, 1.0f);
    // The rider starts the engine: the frame starts only the first player
    // vehicle's, in its first seconds, and the choice may come later.
    if (bike->Drivetrain)
        bike->Drivetrain->EngineStopped = 0;
    // Taken away for the ride; StartJob brings her back for the next choice.
    if (vezudActor)
    {
        vezudActor->Hide();
        vezudActor->RemoveFromWorld();
        vezudActor->SetAnimating(0);
    }
    // Starts the first hooker's stage. That case sets no message of its own, so the lines below
    // stay on screen.
    ShowObjective(0);
    SetMessageLines("Follow the arrow to all 5 Hookers", "And collect the money they owe Zode", "");
    ShowMessage(4.0f);
    SwitchHooker(0, 1);
    PointAt(HookerFrame(0));
    // With the ride keys cleared, PromptAnswer no longer takes 2 and 3 as a choice of bike.
    SetPrompt(-1, -1);
    choicePending = promptAnswered = 0;
}

// With five hookers, ids 0 to 3 each switch on the next one and move the stage along, while id 4
// leads to the madam. Id 1, for example, turns hooker 2 on and 1 off, shows stage 2 and adds 400.
void PIMPIN::PayHooker(int32_t id)
{
    const int32_t n = ::WhoreCount();
    ShowStamp(ResultStamp::PickupPassed);
    if (id == n - 1)
    {
        // The last one: on to the madam.
        hookerIndex = n;
        // This path does not call ShowObjective: hookerIndex, now n, makes StampEnded open the
        // madam's stage when the stamp has finished.
        money += float(int32_t(hookerFee));
        SwitchHooker(id, 0);
        arrowTarget = MadamDoor();
        pointerOn = 0;
        pointerTarget = nullptr;
        return;
    }
    SwitchHooker(id + 1, 1);
    SwitchHooker(id, 0);
    PointAt(HookerFrame(id + 1));
    ShowObjective(id + 1);
    hookerIndex = id + 1;
    money += hookerFee;
}

int32_t PIMPIN::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    // Nothing is paid or taken once the time has run out or while a side mission is on.
    if (outOfTime || sideMissionOn)
        return 1;
    // Clue and marker reports are handled before the test of entered, so they also pass when it is
    // 0; a hooker pays only on entry.
    if (id >= kClueTriggerFirstId)
    {
        TakeClue(kPimpinClue);
        return 1;
    }
    if (id >= kFirstMarker && id <= kLastMarker)
    {
        MarkerReport(id);
        return 1;
    }
    if (!entered)
        return 1;
    // Only a hooker's own report pays, whatever else reports with an id
    // at or past the last hooker's.
    if (id >= 0 && id < ::WhoreCount())
        PayHooker(id);
    return 1;
}

int32_t PIMPIN::OnEventTrigger(int32_t index)
{
    // The same 1500 for either event: five fees make 2000, so after the madam's scene 500 of them
    // remain.
    money -= kPimpinEventCost;
    // Stops the clock and the arrival test during the scene; the closing of each scene turns them
    // on again where the stage needs them.
    objectiveActive = 0;
    BeginEvent(index, true, true);
    return 1;
}

int32_t PIMPIN::UpdateReminder(float dt)
{
    if (NeutralHold() || outOfTime)
        return 1;
    // Read before Subtract below, so that TimerFallsPast gets the old time together with this
    // frame's step.
    const float left = float(stageClock.GetTotal());
    if (objectiveStage >= 0 && objectiveStage < ::WhoreCount())
    {
        // At 300 seconds left, 480 of the 780 are gone; from the fourth hooker (stage 3) on this
        // voice is left out.
        if (TimerFallsPast(left, dt, 300.0f) && objectiveStage < 3)
            PlayVoice(kPimpinMariaLost);
        if (TimerFallsPast(left, dt, 60.0f))
            PlayVoice(kPimpinVadaNotGood);
    }
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        // Held at zero, so the clock does not go negative.
        stageClock.Set(0.0);
        objectiveActive = 0;
        if (objectiveStage != -1)
        {
            controlsLocked = 1;
            ShowStamp(ResultStamp::OutOfTime);
        }
        return 1;
    }
    SEMI *cab = CabTruck();
    // Arrival counts only in the cab stage, within 10 units of the truck. The stamp then leads
    // through StampEnded to the closing panel.
    if (objectiveStage == kPimpinCabStage && cab && playerVehicle && cab->IsNear(playerVehicle->BodyPosition, kPimpinCabReach))
    {
        objectiveActive = 0;
        ShowStamp(ResultStamp::Complete);
        controlsLocked = 1;
    }
    return 1;
}

void PIMPIN::CompletePanel()
{
    // Lets PromptAnswer take the next press of the space key as the end of the job.
    completeFlag = 1;
    ShowSpacePanel("Great Job!", "Press Escape to return to the Classifieds", "Press Action Key to Accept new Job File");
}

void PIMPIN::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        busted = bustedPending = bustedPromptShown = 0;
        controlsLocked = 0;
        break;
    case ResultStamp::PickupPassed:
        // hookerIndex passes the last index only after the final payment, 5 against 4 with five
        // hookers; otherwise the current stage is shown again.
        ShowObjective(hookerIndex > ::WhoreCount() - 1 ? kPimpinMadamStage : objectiveStage);
        break;
    case ResultStamp::Complete:
        CompletePanel();
        break;
    default:
        FailureStampEnded(stamp);
        break;
    }
}

void PIMPIN::StatusVideoEnded() { LostCargoClipEnded(); }

void PIMPIN::PromptAnswer(int32_t key)
{
    // The check of promptKeyFirst limits these keys to the time when the ride prompt is up.
    if ((key == kKeyHog || key == kKeyRocket) && promptKeyFirst == kKeyHog)
    {
        ChooseRide(key == kKeyHog ? kPimpinHog : kPimpinRocket);
        return;
    }
    // The order matters: AnswerFailureSpace is asked only for the space key, and when it takes the
    // press the job is not finished here.
    if (key != kSpaceKey || AnswerFailureSpace() || !completeFlag)
        return;
    jobFinished = 1;
    SetPrompt(-1, -1);
    promptAnswered = 0;
    // Opens the next story offer in the profile, which OnDeactivate saves.
    if (PlayerProfile *profile = CurrentProfile())
        profile->storyOffers[5] = 1;
}

int32_t PIMPIN::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state); }
