// The running delivery route: the frame step under the driver's log, the
// drops and their unloading by trailer kind, the fee and the settlement with
// the profile's writes, the set-up scene's end, the status panel, the panels
// after the stamps, the prompt keys with their retries and the route's
// differences in the actions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/Route.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The state value that marks a release. The handlers below compare with it alone, so any other
// value counts as the key being down.
constexpr int32_t kReleased = 2;
// The trigger kind a drop reports with (the scale and the crossings report
// others).
constexpr int32_t kDropTriggerKind = 1;
// Trigger ids from here up are not drops: OnTrigger turns them away before it looks in the
// DELIVERY store, so a drop's id has to stay below 100.
constexpr int32_t kFirstGenericTrigger = 100;
// The log's pages of actions 89, 90, 92 and 93.
struct LogPageAction
{
    // The three page values go to DriverLogShow unchanged as its last arguments, in this order.
    // Action 89 with 0, 0, -1 thus makes the same call as FinishJob does for the next job's sheet.
    int32_t action, mapPage, manifestPage, other;
};
constexpr LogPageAction kLogPageActions[] = {{89, 0, 0, -1}, {90, 1, 0, -1}, {92, 0, 0, 1}, {93, 0, 1, -1}};

float s_routeAccumulator = 0.0f;

// Finds the name anywhere in the kind's trailer folder, case included. A negative kind matches
// nothing; there is no upper check, so callers pass what Kind() returns, which is -1 outside 0..4.
bool TrailerIs(int32_t kind, const char *name)
{
    return kind >= 0 && std::strstr(kRouteKinds[kind].trailer, name) != nullptr;
}

// An item outside the trailer's slots is ignored. The slot is marked as hidden even when it has no
// piece, and flags of 0 also clear the render flag, so the piece is no longer drawn.
void HideCargo(TRAILER *trailer, int32_t item)
{
    if (item < 0 || item >= kTrailerCargoSlots)
        return;
    trailer->CargoVisible[item] = 0;
    // Flat2 has no piece in some slots.
    if (trailer->CargoAtomics[item])
        VpAtomicSetFlags(trailer->CargoAtomics[item], 0);
}
} // namespace

int32_t ROUTE::FinishJob(float dt)
{
    // Counted up before the log is shown, because the sheet drawn below is that of the next job.
    // The profile's own count moves with it and is saved together with the money.
    ++g_jobNumber;
    if (PlayerProfile *profile = CurrentProfile())
    {
        ++profile->job;
        profile->money = ProfileMoney(money);
        SavePlayerProfile(profile);
    }
    DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 0, -1);
    DriverLogShowJobPage(g_driverLog, dt, 1);
    DriverLogShow(g_driverLog, 0, scene, 0, 0, 0, 0, -1);
    // Released last: the sheet has to be shown, drawn once and hidden again while the log still
    // exists.
    DriverLogRelease(g_driverLog);
    return kFlowNextJob;
}

int32_t ROUTE::Update(float dt)
{
    // While the log is open its step replaces the job's, so neither the drive frame nor a finished
    // job is handled until it closes.
    if (DriverLogShown(g_driverLog))
        return LogOverlayStep(dt);
    if (jobFinished)
        return FinishJob(dt);
    if (scene)
        wantsSetupScene = 0;
    return DriveFrame(dt, false, s_routeAccumulator);
}

void ROUTE::AfterSceneUpdate(float dt)
{
    // Tried again on later calls for as long as TakeCargoOff refuses; UnloadAtDrop clears the flag
    // itself once the cargo is off.
    if (unloading)
        UnloadAtDrop(dt);
}

int32_t ROUTE::OnCommand(int32_t childId, int32_t code) { return JobOnCommand(childId, code); }

int32_t ROUTE::OnTrigger(float, int32_t entered, int32_t kind, int32_t id)
{
    TRAILER *trailer = HitchedTrailer();
    // The test of unloading keeps a second report from starting the same drop over. Without a
    // hitched trailer a drop does nothing and stays active, so the player can come back with one.
    if (failedPrompt || !entered || kind != kDropTriggerKind || !trailer || id >= kFirstGenericTrigger || unloading)
        return 1;
    if (DELIVERY *drop = DELIVERY::Store().Fetch(id))
        drop->SetActive(0);
    // The lock outlasts the unloading: StampEnded lifts it after the delivery stamp, unless this
    // was the last drop.
    controlsLocked = unloading = 1;
    if ((TrailerIs(Kind(), "Beer") || TrailerIs(Kind(), "Box1")) && trailer->Actor)
    {
        // The door animation runs once from a cleared queue; TakeCargoOff waits for its end before
        // the delivery counts.
        trailer->Actor->ClearQueuedAnim();
        trailer->Actor->PlayAnim(0);
        trailer->Actor->PlayOnce();
    }
    return 1;
}

// False means "not yet" and makes the caller try again; the door animation is the one case that
// gives it. A missing trailer counts as unloaded, so the route cannot hang on it.
bool ROUTE::TakeCargoOff(TRAILER *trailer, int32_t s)
{
    const int32_t kind = Kind();
    if (!trailer)
        return true;
    if (TrailerIs(kind, "Flat2"))
        HideCargo(trailer, s);
    else if (TrailerIs(kind, "Produce2"))
    {
        // One item for stages 0 to 2 and two from stage 3 on: stage 3 hides items 3 and 5, stage 4
        // hides 4 and 6, so five drops clear items 0 to 6.
        HideCargo(trailer, s);
        if (s >= 3)
            HideCargo(trailer, s + 2);
    }
    else if (TrailerIs(kind, "Produce3"))
    {
        int32_t first = 0, count = 0;
        Produce3Items(s, &first, &count);
        for (int32_t i = first; i < first + count; ++i)
            HideCargo(trailer, i);
    }
    else if (TrailerIs(kind, "Beer") || TrailerIs(kind, "Box1"))
    {
        // Without a door actor there is nothing to wait for.
        ACTOR *door = trailer->Actor;
        // Still playing: an animation is current and has not reached the state where its last
        // frame is held.
        if (door && door->currentAnim && !door->holdLast)
            return false;
        if (door)
        {
            // Back to the first frame of the same animation, so that the door stands at its
            // starting pose for the next drop.
            door->PlayAnim(0);
            door->HoldFirstFrame();
        }
    }
    return true;
}

void ROUTE::UnloadAtDrop(float)
{
    // Kept in a local because the stage is changed below while the old number is still needed.
    const int32_t s = objectiveStage;
    if (!TakeCargoOff(HitchedTrailer() ? HitchedTrailer() : trailers[0], s))
        return;
    unloading = 0;
    ShowStamp(ResultStamp::DeliComplete);
    // With five drops the last is stage 4. The fetch stage, 100, is also above 4 and has to be
    // ruled out here; at that stage no branch runs and no fee is paid.
    if (s >= DELIVERY::Store().Count() - 1 && s != kFetchTrailerStage)
    {
        routeDone = 1;
        objectiveActive = 0;
        objectiveStage = s + 1;
        arrowTarget = nullptr;
        // The last fee is added in here, not by this branch. At the default fee of 200 the first
        // four drops pay 800 through the branch below and the fifth goes through SettleMoney.
        Settle();
    }
    else if (s < kFetchTrailerStage)
    {
        AimAtDrop(s + 1);
        ShowObjective(s + 1);
        money += fee;
    }
    controlsLocked = 1;
}

void ROUTE::Settle()
{
    // Done before the profile is looked up, so the money of the running job is right even when
    // there is nothing to save to.
    money = SettleMoney(money, fee);
    PlayerProfile *profile = CurrentProfile();
    if (!profile)
    {
        Log("Settle: no player profile, nothing saved");
        return;
    }
    ++profile->jobsDone;
    profile->money = ProfileMoney(money);
    // The unlock flag and the time go into the same save, so that nothing
    // of the settlement is lost if the program ends before the next one.
    const int32_t k = Kind();
    // Offers and times are kept once per route set; both pointers must come from the same set.
    int32_t *offers = profile->secondRouteSet ? profile->routeOffersSecond : profile->routeOffers;
    float *times = profile->secondRouteSet ? profile->routeTimesSecond : profile->routeTimes;
    // Kinds 0 to 3 unlock entries 2 to 5: finishing beer (0) sets offers[2]. Supplies, the last
    // kind, unlocks nothing.
    if (k >= 0 && k < 4)
        offers[k + 2] = 1;
    if (k >= 0 && k < kProfileTimes)
        times[k] = float(stageClock.GetTotal());
    SavePlayerProfile(profile);
}

void ROUTE::EnterGasStation()
{
    // Filling starts at once, without a prompt.
    if (!atGasStation)
        atGasStation = filling = controlsLocked = 1;
}

void ROUTE::LeaveGasStation() { JobLeaveGasStation(); }

int32_t ROUTE::OnEventTrigger(int32_t index)
{
    GAMEMODE::OnEventTrigger(index);
    if (SEMI *semi = PlayerSemi(); semi && g_soundSystem)
        g_soundSystem->Play(semi->Sounds[kSemiAirBrakeSet], semi);
    return 1;
}

void ROUTE::DriverOutSounds(SEMI *semi, VnFrame *truckFrame)
{
    if (g_soundSystem)
        g_soundSystem->PauseRadio();
    DriverOutEngineStopped(semi, truckFrame);
}

void ROUTE::DriverBackIn() { PlaySemiSound(PlayerSemi(), kSemiAirBrakeRelease); }

void ROUTE::SetupEventDone()
{
    StartFirstObjective();
    ShowMessage(5.0f);
    eventTime = 0.0f;
}

int32_t ROUTE::UpdateReminder(float dt) { return JobUpdateReminder(dt); }

void ROUTE::DrawStatus(float dt) { DrawJobStatus(dt, JobPanel::Route); }

int32_t ROUTE::Render(float dt)
{
    // An open log takes the place of the whole scene, matching Update and OnKey, which also hand
    // over to it.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->Render(dt);
    return GAMEMODE::Render(dt);
}

bool ROUTE::FailureStampEnded(ResultStamp stamp, bool noGas)
{
    switch (stamp)
    {
    case ResultStamp::TicketPaid:
        bustedPending = busted = 0;
        controlsLocked = 0;
        return true;
    case ResultStamp::NoGas:
        // Returning false leaves the empty tank to the caller. ROUTE passes false for noGas and so
        // raises no panel for it.
        if (!noGas)
            return false;
        ShowPanel("You have Failed", "Out of Gas", RetryLine());
        retryPrompt = 1;
        return true;
    case ResultStamp::CargoLost:
        ShowPanel("Lost Your Cargo!", "", RetryLine());
        // Counted in memory here without a save; it reaches the disk with the next
        // SavePlayerProfile.
        if (PlayerProfile *profile = CurrentProfile())
            ++profile->jobsFailed;
        retryPrompt = 1;
        return true;
    case ResultStamp::BrokeDown:
        ShowPanel("Your truck needs repairs!", "", RetryLine());
        retryPrompt = 1;
        return true;
    case ResultStamp::OutOfTime:
        ShowPanel("You have failed", "Ran out of time", RetryLine());
        // This case sets failedPrompt, not retryPrompt. Both lead to RetryOrLeave in OnKey, but
        // failedPrompt also makes OnTrigger ignore drops.
        failedPrompt = 1;
        return true;
    default:
        return false;
    }
}

void ROUTE::StampEnded(ResultStamp stamp, bool)
{
    if (FailureStampEnded(stamp, false))
        return;
    switch (stamp)
    {
    case ResultStamp::DeliComplete:
        if (!routeDone)
        {
            controlsLocked = 0;
            break;
        }
        // The same test as in DoneAnswered: the text has to promise what Space will then do.
        if (Kind() == kRouteSupplies)
            ShowPanel("Great Job!", "", "Press Action key to return to Menu");
        else
            ShowPanel("Great Job!", "Press Escape to Return to Menu", "Press Action key to start next Job");
        objectiveActive = 0;
        controlsLocked = choicePending = 1;
        break;
    default:
        break;
    }
}

int32_t ROUTE::OnMouse(int32_t button, int32_t state, float x, float y)
{
    return LogAwareMouse(button, state, x, y);
}

int32_t ROUTE::OnJoystick(int32_t button, int32_t state, float x, float y)
{
    return LogAwareJoystick(button, state, x, y);
}

int32_t ROUTE::OnKey(int32_t key, int32_t state)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnKey(key, state);
    if (promptKeyFirst >= 0 && key >= promptKeyFirst && key <= promptKeyLast)
    {
        // The press is swallowed and the release answers, so one keystroke cannot answer twice.
        if (state != kReleased)
            return 1;
        promptAnswered = 1;
        if (key != kSpaceKey)
            return 1;
        bool retry = false;
        // The order is a priority: an unpaid ticket is settled first, then a retry, and the
        // finished route comes before the clock's failure.
        if (bustedPending)
            SettleTicket();
        else if (retryPrompt)
            retryPrompt = 0, retry = true;
        else if (routeDone)
        {
            retryPrompt = 0;
            SetPrompt(-1, -1);
            promptAnswered = 0;
            DoneAnswered();
        }
        else if (failedPrompt)
            failedPrompt = 0, retry = true;
        if (retry)
            RetryOrLeave();
        return 1;
    }
    return HandleKeyAction(key, state);
}

void ROUTE::DoneAnswered()
{
    // Both are flags that take effect later; jobFinished is picked up by the next Update that
    // finds the log closed.
    if (Kind() == kRouteSupplies)
        leaveNow = 1;
    else
        jobFinished = 1;
}

int32_t ROUTE::HandleAction(const KeyAction *record, int32_t state, float x, float y)
{
    const int32_t action = record ? record->action : 0;
    const bool released = state == kReleased;
    VEHICLE *v = playerVehicle;
    SEMI *semi = PlayerSemi();
    const bool scope = scene && scene->cameraMode == 4;
    // A null record counts as action 0, so it goes to the base like the others here and the cases
    // below can rely on a vehicle and a record.
    if (!v || inputBlocked || action == 86 || action == 0)
        return GAMEMODE::HandleAction(record, state, x, y);
    for (const LogPageAction &page : kLogPageActions)
        if (action == page.action)
        {
            if (!released)
            {
                // Opened on the press. From now on the test above sends actions to the base until
                // inputBlocked is cleared.
                inputBlocked = 1;
                DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, page.mapPage, page.manifestPage, page.other);
            }
            return 1;
        }
    const bool unlocked = !controlsLocked;
    // Ten keys map to indices 0 to 9: action 46 is vehicle or event 0, action 55 is 9.
    if (action >= 46 && action <= 55)
    {
        // The haul's keys choose the vehicle the camera follows; the
        // others start a debug event that keeps the drive camera it had.
        if (actionRules == kHaulActions)
        {
            if (!released && vehicles[action - 46])
                cameraVehicleIndex = action - 46;
        }
        else if (released)
            BeginEvent(action - 46, false);
        return 1;
    }
    switch (action)
    {
    case 6:
        if (unlocked)
        {
            // A truck toggles its cruise on release alone; any other vehicle gets UseBoost on
            // press and release alike.
            if (semi)
            {
                if (released)
                    semi->ToggleCruise();
            }
            else
                v->UseBoost();
        }
        return 1;
    case 11:
    case 12:
        if (unlocked)
            PedalAction(action, x, pedalReverse != 0);
        return 1;
    case 14:
        if (unlocked)
            pedalReverse = released ? 0 : 1;
        return 1;
    case 25:
    case 26:
    case 27:
    case 28:
    {
        // As the base; the camera chosen is also the one driving returns to.
        const int32_t result = GAMEMODE::HandleAction(record, state, x, y);
        if (unlocked && (action != 27 || semi) && g_camFunctions)
            g_camFunctions->LastDriveCam = int16_t(action == 25 ? 13 : action == 26 ? 3 : action == 27 ? 59 : 5);
        return result;
    }
    case 15:
        // The parade's is the base's; the haul's too, without the scope
        // view; the route fills on entering a gas stop: the key only hitches.
        if (actionRules == kParadeActions)
            break;
        // Filling and the lock change together: one release starts both, the next ends both.
        if (actionRules == kHaulActions && atGasStation)
        {
            if (released)
                filling = !filling, controlsLocked = filling;
            return 1;
        }
        // In the scope view the route leaves the key to the base, while the haul goes on to the
        // horn and hitch.
        if ((scope && actionRules == kRouteActions) || !semi)
            break;
        HornOrHitch(released);
        return 1;
    // Swallowed, so that the base does not act on them during a job.
    case 22:
    case 23:
    case 24:
        return 1;
    case 82:
        if (released && !controlsLocked)
        {
            if (scene && v->frame)
            {
                scene->SelectCameraMode(0, nullptr);
                scene->UpdateCamera(VnFrameGetWorldMatrix(v->frame), 1, 1.0f);
            }
            RestoreDriveCamera();
            if (semi)
                semi->PlaceAtTrackPoint(-1);
        }
        return 1;
    case 84:
        if (actionRules == kHaulActions)
            break;
        if (released)
            v->shown ? v->Hide() : v->Show();
        return 1;
    default:
        break;
    }
    return GAMEMODE::HandleAction(record, state, x, y);
}
