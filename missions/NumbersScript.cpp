// The numbers racket's script: the objectives in order (the rails, the
// pick-ups, the courthouse), the trigger reports that advance them, the
// money, the clock with its voices, the panels the stamps raise, and the
// keys that answer the panels and the kill markers' offers.
#include <cstdio>

#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/Numbers.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"

namespace
{
// Drive trigger 0 reports 8.
constexpr int32_t kCourtReport = 8;
// Upper bound for report ids read as pick-up indices: 16 and above never pay, however many points
// are loaded.
constexpr int32_t kPickupReports = 16;

// Drops the fraction towards zero, 1499.9 becoming 1499, for the profile's whole-number money.
int32_t Truncated(float money) { return int32_t(money); }
} // namespace

// Only stage 0 and the rails stage set the clock. The later pick-ups and the courthouse therefore
// share what is left of the 1200 seconds started at stage 0.
void NUMBERS::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    objectiveActive = 1;
    objectiveStage = stage;
    controlsLocked = outOfTime = choicePending = 0;
    if (stage == 0)
        stageClock.Set(kNumbersTributeSeconds);
    else if (stage == kNumbersRailsStage)
        stageClock.Set(kNumbersRailsSeconds);
    else if (stage == kNumbersCourtStage)
    {
        // The count is checked before the fetch. Without the trigger the stage still starts with
        // its message, but the arrow isn't moved.
        DRIVETRIGGER *court = DRIVETRIGGER::Store().Count() > 0 ? DRIVETRIGGER::Store().Fetch(kNumbersCourtTrigger) : nullptr;
        if (court)
        {
            court->SetActive(1);
            arrowTarget = court->frame;
        }
        else
            Log("NUMBERS: no courthouse trigger");
        SetMessageLines("Drop off Tribute Money at the Courthouse", "This will Grease the Pigs", "And make Zode Happy");
        ShowMessage(4.0f);
    }
}

// An index without a delivery point is ignored.
void NUMBERS::SwitchPickup(int32_t index, int32_t on)
{
    if (DELIVERY *d = DELIVERY::Store().Fetch(index))
        d->SetActive(on);
}

// Pays one pick-up and opens the next. With three points, report 0 turns point 1 on and point 0
// off and shows stage 1; report 2 takes the branch for the last.
void NUMBERS::Pickup(int32_t i)
{
    const int32_t n = PickupCount();
    ShowStamp(ResultStamp::PickupPassed);
    if (i >= n - 1)
    {
        // The last one: all the tribute is in.
        tributeFlag = 1;
        objectiveActive = 0;
        // The stage becomes n, which is neither a pick-up nor the courthouse, so the clock's
        // voices stay quiet. The courthouse objective waits for the stamp to end, when StampEnded
        // finds tributeFlag set.
        objectiveStage += 1;
        arrowTarget = nullptr;
        money += float(Truncated(tributePerPickup));
        SwitchPickup(i, 0);
        return;
    }
    SwitchPickup(i + 1, 1);
    SwitchPickup(i, 0);
    DELIVERY *next = DELIVERY::Store().Fetch(i + 1);
    arrowTarget = next ? next->frame : nullptr;
    ShowObjective(i + 1);
    money += tributePerPickup;
}

// Takes the bribe of 1500 and saves at once; the 4000 reward follows in SuccessPanel when the
// stamp ends, so the two steps together bring 2500.
void NUMBERS::PayCourthouse()
{
    money -= kNumbersBribe;
    ShowStamp(ResultStamp::Bribe);
    tributeFlag = 1;
    controlsLocked = 1;
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->money = Truncated(money);
        profile->jobsDone += 1;
        profile->storyOffers[2] = 1;
        SavePlayerProfile(profile);
    }
}

// Side missions, kill markers and a run-out clock are ruled out first, so none of their reports
// can reach the story's steps.
int32_t NUMBERS::OnTrigger(float, int32_t entered, int32_t, int32_t id)
{
    if (outOfTime || sideMissionOn || MarkerReport(id))
        return 1;
    if (!entered)
        return 1;
    // The rails report 1, the same number as the second pick-up; the returns in this block keep a
    // rails report from being paid as one.
    if (objectiveStage == kNumbersRailsStage && id == kNumbersRails)
    {
        // Parked; it counts once the trailer is off the truck.
        if (HitchedTrailer())
            return 1;
        ShowStamp(ResultStamp::DeliComplete);
        // Switched off because from the next stage on its report 1 would be taken for pick-up 1.
        if (RAILTRIGGER *rails = RAILTRIGGER::Store().Fetch(kNumbersRails))
            rails->SetActive(0);
        arrowTarget = nullptr;
        return 1;
    }
    if (id == kCourtReport && objectiveStage == kNumbersCourtStage)
    {
        PayCourthouse();
        return 1;
    }
    // Only a pick-up point's own report pays (the plain triggers report
    // 100 and on, the stoppers their numbers): 0 <= id < n.
    if (id >= 0 && id < kPickupReports && id < PickupCount())
        Pickup(id);
    return 1;
}

// The voices are tested on the time before this step is subtracted, so they must stay ahead of
// Subtract.
int32_t NUMBERS::UpdateReminder(float dt)
{
    if (NeutralHold() || outOfTime)
        return 1;
    const int32_t n = PickupCount();
    const float left = float(stageClock.GetTotal());
    if (objectiveStage < n || objectiveStage == kNumbersCourtStage)
    {
        // The five-minute voice is limited to the first three pick-up stages; the one-minute voice
        // below also plays on the way to the courthouse.
        if (TimerFallsPast(left, dt, 300.0f) && objectiveStage < 3)
            PlayVoice(kVoiceLost);
        if (TimerFallsPast(left, dt, 60.0f))
            PlayVoice(kVoiceNotGood);
    }
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        stageClock.Set(0.0);
        objectiveActive = 0;
        // Stage -1 means no objective was set, so an empty clock raises no stamp then.
        if (objectiveStage != -1)
        {
            ShowStamp(ResultStamp::OutOfTime);
            controlsLocked = 1;
        }
    }
    return 1;
}

// Raised by the end of the bribe stamp. The reward is added and saved here, before the player
// answers, so leaving by either key keeps it.
void NUMBERS::SuccessPanel()
{
    PlayVoice(kVoiceGoodJob);
    SetMessageLines("Great Job!", "Press Escape to return to the Classifieds", "Press Action Key to Accept new Job File");
    ShowMessage(-1.0f);
    objectiveActive = 0;
    controlsLocked = 1;
    choicePending = 0;
    // Now marks the job as won: PromptAnswer ends the job on Space only while this is set.
    tributeFlag = 1;
    outOfTime = 0;
    money += kNumbersReward;
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->money = Truncated(money);
        SavePlayerProfile(profile);
    }
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
}

void NUMBERS::StampEnded(ResultStamp stamp, bool)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        busted = bustedPending = bustedPromptShown = 0;
        controlsLocked = 0;
        break;
    case ResultStamp::Bribe:
        SuccessPanel();
        break;
    case ResultStamp::DeliComplete:
        ShowObjective(0);
        SetMessageLines("Follow the arrow to your first pickup", "Tribute will be waiting near Betting Shack",
                        "Drive into Green Trigger to Collect Tribute");
        ShowMessage(4.0f);
        // ShowObjective(0) starts the clock but opens no point; the first must be switched on
        // here, and Pickup opens the rest.
        SwitchPickup(0, 1);
        if (DELIVERY *first = DELIVERY::Store().Fetch(0))
            arrowTarget = first->frame;
        break;
    case ResultStamp::PickupPassed:
        if (tributeFlag)
        {
            // Set by the last pick-up only, so earlier pick-up stamps end without effect. It is
            // cleared because the payment and the success panel use the same flag again.
            tributeFlag = 0;
            ShowObjective(kNumbersCourtStage);
        }
        break;
    default:
        FailureStampEnded(stamp);
        break;
    }
}

void NUMBERS::StatusVideoEnded() { LostCargoClipEnded(); }

// A pending failure prompt gets the Space key first; only if AnswerFailureSpace doesn't take it
// can the key accept the finished job.
void NUMBERS::PromptAnswer(int32_t key)
{
    if (key != kSpaceKey || AnswerFailureSpace())
        return;
    if (tributeFlag)
    {
        jobFinished = 1;
        SetPrompt(-1, -1);
        retryPrompt = promptAnswered = 0;
    }
}

int32_t NUMBERS::OnKey(int32_t key, int32_t state) { return MissionOnKey(key, state); }
