// The rules the base mode keeps for every mode: refuelling and its cost,
// the collision penalty, the area record, the cut-scene events (the set-up
// scene that opens a job, the get-out scene, the debug events), the stage
// clock with its reminders, and StartJob.
#include "modes/GameMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/LevelFiles.h"
#include "framework/Object.h"
#include "framework/ProjectPoint.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

// Runs the rule side of a mode: money and fuel at the pumps, time taken off for collisions,
// scripted scenes, and the clock that limits each objective. A scene is started by setting flags
// on the mode and on g_camFunctions; UpdateEvent then moves it on, swapping actor, truck and
// camera in RunCutsceneStep while the screen is black. The set-up scene adds its own steps in
// UpdateSetupEvent. objectiveStage, objectiveActive and stageClock are shared by the gas station,
// reminder and job code, so a change to one of them affects the others. Missing actors, sounds or
// camera functions shorten a scene instead of blocking the game.
char ObjectsFolder[kObjectsFolderSize] = {};

namespace
{
constexpr float kSceneFade = 2.0f;
// Height added above the ground hit, and above the point itself when no ground is found.
constexpr float kTrailerLift = 2.0f;

void LogRow(const char *label, const VnV3d &v)
{
    Log("%s%.2f %.2f %.2f", label, double(v.x), double(v.y), double(v.z));
}
} // namespace

// Drops any scene in progress by clearing its stages and fade flags, so a restarted job does not
// resume an old one. The mode's own eventActive and controlsLocked are left to the caller;
// StartJob unlocks the controls right after this call.
void GAMEMODE::ClearCutsceneState()
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return;
    c->CutsceneActive = 0;
    for (int32_t &s : c->CutsceneStage)
        s = 0;
    c->FadingIn = c->FadingOut = c->FadeBlack = 0;
    c->FadeHold[0] = c->FadeHold[1] = 0;
}

// Charges an object once: penaltyApplied latches on the object, so staying in contact or hitting
// it again costs nothing more. The same three seconds go onto the penaltySeconds total and come
// off the running clock, so with 40 seconds left the first hit leaves 37.
void GAMEMODE::AddCollisionPenalty(OBJECT *object, const float *, int32_t)
{
    if (!objectiveActive || !PlayerSemi() || !object || object->penaltyApplied)
        return;
    penaltySeconds += 3.0f;
    stageClock.Subtract(3.0);
    object->penaltyApplied = 1;
}

// Buys one step of fuel. Returns 1 when fuel was bought, -1 when the money does not cover the
// step, and 0 when there is nothing to do: not at a station, no drivetrain, or a full tank.
int32_t GAMEMODE::FillTank(float dt)
{
    if (!atGasStation || !playerVehicle || !playerVehicle->Drivetrain)
        return 0;
    DRIVETRAIN *d = playerVehicle->Drivetrain;
    if (d->Fuel >= d->FuelCapacity)
        return 0;
    // Twenty money against 100 fuel per unit of dt, so one unit of fuel costs 0.2. With dt 0.1 a
    // step is 10 fuel for 2 money.
    float cost = dt * 20.0f;
    if (cost > money)
        return -1;
    const float step = dt * 100.0f;
    // The last step is charged only for the room left in the tank: with 4 units of room and a step
    // of 10, the cost of 2 becomes 0.8.
    if (d->Fuel + step > d->FuelCapacity && step > 0.0f)
        cost = cost * (d->FuelCapacity - d->Fuel) / step;
    money -= cost;
    d->Fuel += step;
    return 1;
}

int32_t GAMEMODE::OnTrigger(float, int32_t, int32_t, int32_t) { return 1; }

int32_t GAMEMODE::SetArea(float, int32_t area)
{
    // Reporting the current area again must change nothing; otherwise g_previousArea would be
    // overwritten with the current area and the one really left would be lost.
    if (area == g_currentArea)
        return 1;
    areaChanged = 1;
    g_previousArea = g_currentArea;
    g_currentArea = area;
    return 1;
}

void GAMEMODE::EnterGasStation()
{
    // Stage 100 with an active objective is the three-second pause that LeaveGasStation starts. It
    // keeps the prompt from reappearing at once when the truck brushes the trigger again on its
    // way out.
    if ((objectiveActive && objectiveStage == 100) || atGasStation)
        return;
    atGasStation = 1;
    SetMessageLines("Press Action Key to begin filling tank", "Press Action Key again to stop", "");
    SetPrompt(-1, -1);
    ShowMessage(3.0f);
}

void GAMEMODE::LeaveGasStation()
{
    // Only a real departure starts the pause. It borrows the objective's own stage and clock, so
    // whatever these held before is replaced.
    if (atGasStation)
    {
        objectiveActive = 1;
        objectiveStage = 100;
        stageClock.Set(3.0);
    }
    atGasStation = 0;
}

void GAMEMODE::ShowObjective(int32_t) {}

int32_t GAMEMODE::OnEventTrigger(int32_t index)
{
    BeginEvent(index, true);
    return 1;
}

// Common start for the timed events. It locks the controls and gives the event five seconds, which
// UpdateEvent counts down only while no fade is running. With resetGates each event gate is set
// back to 1.
void GAMEMODE::BeginEvent(int32_t index, bool keepDriveCamera, bool resetGates)
{
    for (uint32_t &g : eventGates)
        if (resetGates)
            g = 1;
    controlsLocked = eventActive = 1;
    eventId = index;
    eventTime = 5.0f;
    if (g_camFunctions)
    {
        g_camFunctions->Setupcutscene();
        // Written after Setupcutscene, so the mode the player is driving in now is the value that
        // stands, whatever that call stored.
        if (keepDriveCamera && scene)
            g_camFunctions->LastDriveCam = static_cast<int16_t>(scene->cameraMode);
    }
}

void GAMEMODE::StartDebugEvent(int32_t index) { BeginEvent(index, true); }

// Prepares the opening scene but places no actor yet. It leaves FadeBlack and stage 1 set, and the
// next UpdateEvent acts on them by starting the fade-in and calling RunCutsceneStep. Unlike
// BeginEvent it sets the fade and stage flags by hand.
void GAMEMODE::StartSetupEvent()
{
    if (scene && playerVehicle && playerVehicle->frame)
    {
        // The camera is first moved to the truck in mode 0, and only then is the vehicle camera
        // chosen, so the view starts from the truck's present position.
        scene->SelectCameraMode(0, nullptr);
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    }
    SelectVehicleCamera();
    controlsLocked = eventActive = 1;
    eventId = kSetupEvent;
    // UpdateEvent returns before its countdown for the set-up event, so this value does not end
    // the scene; the end comes from UpdateSetupEvent.
    eventTime = 10.0f;
    if (CamFunctions *c = g_camFunctions)
    {
        // The screen starts black with the driver still to get in.
        c->FadeDuration = c->FadeTimer = kSceneFade;
        c->FadeBlack = 1;
        c->CutsceneStage[1] = 1;
        c->CutsceneActive = 0;
        c->CutsceneStage[0] = c->CutsceneStage[2] = 0;
        c->FadingIn = c->FadingOut = 0;
    }
    // The engine stays silent until UpdateSetupEvent puts the volume back to 1 at the end of the
    // scene.
    SetSemiVolume(PlayerSemi(), kSemiEngine, 0.0f);
}

// Moves the current scene on by one step. The order matters: a black screen is handled first, then
// a running fade holds everything else back, and only after that does the set-up scene or the
// plain countdown advance.
int32_t GAMEMODE::UpdateEvent(float dt)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
    {
        // Without the camera functions no scene can play: the event is over.
        controlsLocked = eventActive = 0;
        eventTime = 0.0f;
        return 1;
    }
    // Black is the moment to swap truck, actor and camera, because the player cannot see the
    // change.
    if (c->FadeBlack)
    {
        c->FadeIn(kSceneFade);
        RunCutsceneStep();
    }
    if (c->StepFade(dt))
        return 1;
    if (eventId == kSetupEvent)
    {
        UpdateSetupEvent(dt);
        return 1;
    }
    eventTime -= dt;
    if (eventTime < 0.0f)
        controlsLocked = eventActive = 0;
    return 1;
}

// Makes the one change due while the screen is black. The flags are tested in a fixed order,
// CutsceneActive first and then stages 0, 1 and 2, so an earlier one hides the later ones; stage 0
// needs no change. The caller must have checked g_camFunctions, as it is used here without a test.
void GAMEMODE::RunCutsceneStep()
{
    CamFunctions *c = g_camFunctions;
    SEMI *semi = PlayerSemi();
    VnFrame *truckFrame = playerVehicle ? playerVehicle->frame : nullptr;
    if (c->CutsceneActive)
    {
        // The driver gets out.
        if (!driverActor || !driverActor->animating)
            PlaceDriverActor(kDriverExitAnim, driverOffset);
        cutsceneView = 1;
        DriverOutSounds(semi, truckFrame);
    }
    else if (c->CutsceneStage[0])
    {
    }
    else if (c->CutsceneStage[1])
    {
        // The driver stands at the truck, about to get in.
        if (eventId != kSetupEvent || (driverActor && driverActor->animating))
            return;
        Log("Setting up truck");
        controlsLocked = 1;
        PlaceDriverActor(kDriverEnterAnim, SetupDriverOffset());
        if (driverActor)
        {
            // He is held in the opening pose behind the fade; UpdateSetupEvent plays the enter
            // animation anew once the picture is visible.
            driverActor->HoldFirstFrame();
            driverActor->PlayOnce();
        }
        PlayModeSoundAt(kSoundTruckDoorIn, truckFrame);
        cutsceneView = 1;
        c->TriggerCamera(15);
        focusClump = nullptr;
        focusFrame = nullptr;
        if (driverActor)
            driverActor->Update(1.0f);
    }
    else if (c->CutsceneStage[2])
    {
        // Back to driving.
        if (g_soundSystem && !scenesKeepRadio)
            g_soundSystem->ResumeRadio();
        if (driverActor)
        {
            driverActor->Hide();
            driverActor->RemoveFromWorld();
            // With the flag cleared, the next scene may place him again; both tests above look at
            // it.
            driverActor->SetAnimating(0);
        }
        // Undoes the Hide in PlaceDriverActor, which hides the truck even when there is no actor,
        // so this must not depend on driverActor.
        if (playerVehicle)
            playerVehicle->Show();
        cutsceneView = 0;
        focusClump = nullptr;
        focusFrame = nullptr;
        RestoreDriveCamera();
        DriverBackIn();
    }
}

// Silences the engine by volume and leaves its sound running, so a later SetSemiVolume to 1 brings
// it back. DriverOutEngineStopped really stops the sound instead, and does not touch the radio.
void GAMEMODE::DriverOutSounds(SEMI *semi, VnFrame *truckFrame)
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    PlayModeSoundAt(kSoundTruckDoorOut, truckFrame);
    PlaySemiSound(semi, kSemiAirBrakeSet);
    SetSemiVolume(semi, kSemiEngine, 0.0f);
    PlaySemiSound(semi, kSemiNoGas);
}

void GAMEMODE::DriverOutEngineStopped(SEMI *semi, VnFrame *truckFrame)
{
    if (g_soundSystem && semi && semi->Sounds[kSemiEngine])
        g_soundSystem->Stop(semi->Sounds[kSemiEngine]);
    PlayModeSoundAt(kSoundTruckDoorOut, truckFrame);
    PlaySemiSound(semi, kSemiAirBrakeSet);
}

// Shows the driver in place of the truck, with the truck's orientation and upOffset along its up
// axis. On level ground an offset of 1 puts him one unit higher; on a slope he shifts along the
// tilted axis.
void GAMEMODE::PlaceDriverActor(int32_t animation, float upOffset)
{
    if (playerVehicle)
        playerVehicle->Hide();
    if (!driverActor || !playerVehicle || !playerVehicle->frame)
        return;
    const int32_t slot = driverAnimSlot[animation];
    // A slot of -1 means the animation did not load. He is still placed, but is not marked as
    // animating.
    if (slot >= 0 && driverActor->PlayAnim(slot))
        driverActor->SetAnimating(1);
    const VnMatrix *m = VnFrameGetWorldMatrix(playerVehicle->frame);
    // Four rows of four: right, up, at and position, with 0 closing the three axes and 1 closing
    // the position.
    const float placed[16] = {m->right.x, m->right.y, m->right.z, 0.0f, m->up.x, m->up.y, m->up.z, 0.0f,
                              m->at.x,    m->at.y,    m->at.z,    0.0f, m->pos.x + upOffset * m->up.x,
                              m->pos.y + upOffset * m->up.y, m->pos.z + upOffset * m->up.z, 1.0f};
    driverActor->SetMatrix(placed);
    driverActor->AddToWorld();
    driverActor->Show();
}

bool GAMEMODE::DriverGotIn() const
{
    // Without the actor or its enter animation there is nothing to wait
    // for: the driver counts as in.
    const int32_t slot = driverAnimSlot[kDriverEnterAnim];
    if (!driverActor || slot < 0 || driverActor->currentIndex != slot || !driverActor->currentAnim)
        return true;
    // He is in once the animation is in play-once mode and is holding its last frame.
    return driverActor->playOnce && driverActor->holdLast;
}

// Runs the opening scene after each fade has ended. First the enter animation starts, then the
// scene waits for it to finish, then the truck cranks and fades out to stage 2. RunCutsceneStep
// restores the driving view under black, and after the second fade-in this method hands over
// control.
void GAMEMODE::UpdateSetupEvent(float dt)
{
    CamFunctions *c = g_camFunctions;
    const DRIVETRAIN *d = playerVehicle ? playerVehicle->Drivetrain : nullptr;
    // A truck still rolling at 2 MPH or more puts the scene on hold. No flag is changed, so it
    // goes on from the same step once the truck has slowed down.
    if (d && std::fabs(d->MPH) >= 2.0f)
        return;
    // UpdateEvent gets here only after StepFade has returned zero, so FadingIn still being set
    // marks a fade-in just completed. Clearing it below makes this block run once per fade.
    if (c->FadingIn)
    {
        if (c->CutsceneStage[1])
        {
            Log("Triggering getting in truck");
            const int32_t slot = driverAnimSlot[kDriverEnterAnim];
            if (driverActor && slot >= 0 && driverActor->PlayAnim(slot))
            {
                driverActor->PlayOnce();
                driverActor->SetAnimating(1);
            }
            c->CutsceneStage[1] = 0;
        }
        else if (c->CutsceneStage[2])
        {
            if (g_soundSystem && !scenesKeepRadio)
                g_soundSystem->ResumeRadio();
            Log("Triggering main game truck, etc.");
            SEMI *semi = PlayerSemi();
            SetSemiVolume(semi, kSemiEngine, 1.0f);
            // The crank sound is muted as the engine sound comes back to full volume, so they are
            // not heard together.
            if (g_soundSystem && sounds[kSoundTruckCrank])
                g_soundSystem->SetVolumeScale(sounds[kSoundTruckCrank], 0.0f);
            c->FadingOut = 0;
            c->CutsceneStage[2] = 0;
            eventActive = 0;
            eventTime = 0.0f;
            // The truck is the player's again once the scene is over.
            controlsLocked = 0;
            // Called after the event is closed and the controls are freed, so anything this hook
            // sets is not overwritten here.
            SetupEventDone();
        }
        c->FadingIn = 0;
        return;
    }
    if (!DriverGotIn())
    {
        // DriverGotIn returns true without an actor, so driverActor is set on this path.
        driverActor->Update(dt);
        return;
    }
    PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr);
    c->CutsceneStage[2] = 1;
    c->FadeOut(kSceneFade);
}

void GAMEMODE::SetupEventDone() {}

// Counts the stage clock down, except while the engine is held or a failure prompt is up. Running
// out matters only in the fetch-trailer stage: the player is sent to pay for the course, and the
// objective is closed so the message is not shown again.
int32_t GAMEMODE::UpdateReminder(float dt)
{
    if (NeutralHold() || failedPrompt)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0 && objectiveStage == kFetchTrailerStage)
    {
        SetMessageLines("Drive to the Certification Center, and ", "pay the $1200.00 Course Fee", "");
        ShowMessage(4.0f);
        objectiveStage = 0;
        stageClock.Set(0.0);
        objectiveActive = choicePending = 0;
        PointArrowAtFirstCrossing();
    }
    return 1;
}

// The job's variant of the reminder: running out of time ends the job with locked controls. Time
// is tested before the trailer, so hitching up in the very step that uses up the clock comes too
// late.
int32_t GAMEMODE::JobUpdateReminder(float dt)
{
    if (NeutralHold() || failedPrompt)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        stageClock.Set(0.0);
        objectiveActive = 0;
        controlsLocked = 1;
        if (objectiveStage != -1)
            ShowStamp(ResultStamp::OutOfTime);
    }
    else if (objectiveStage == kFetchTrailerStage && HitchedTrailer())
    {
        ShowObjective(0);
        SetMessageLines("Follow the arrow to your first pickup", "", "");
        ShowMessage(4.0f);
        PointArrowAtFirstDelivery();
    }
    return 1;
}

// Ends a stage on time. Stage -1 gets no stamp and, unless lockAlways is set, keeps its controls
// and pending choice; any other stage is stamped and locked.
void GAMEMODE::StageClockRanOut(bool lockAlways)
{
    stageClock.Set(0.0);
    objectiveActive = 0;
    // Read before ShowStamp, so the lock below does not depend on what the stamp does to
    // objectiveStage.
    const bool staged = objectiveStage != -1;
    if (staged)
        ShowStamp(ResultStamp::OutOfTime);
    if (staged || lockAlways)
    {
        controlsLocked = 1;
        choicePending = 0;
    }
}

void GAMEMODE::PointArrowAtFirstDelivery()
{
    DELIVERY *first = DELIVERY::Store().Fetch(0);
    if (!first)
    {
        Log("No delivery trigger in the level: no arrow");
        SetArrowTarget(nullptr);
        return;
    }
    // The trigger is switched on along with the arrow, so the place pointed at is also an active
    // delivery.
    first->SetActive(1);
    SetArrowTarget(first->frame);
}

// Reads the hold from the current player vehicle. Without a vehicle or drivetrain there is no hold
// and the clocks run.
bool GAMEMODE::NeutralHold() const
{
    return playerVehicle && playerVehicle->Drivetrain && playerVehicle->Drivetrain->EngineStopped;
}

// Clears penalties, damage figures and scene state, puts the truck back, and then branches. With a
// stage above 0 the job goes on through the space key handler, as if the player had pressed it;
// otherwise the clock and message are cleared and a visible message box slides away.
int32_t GAMEMODE::StartJob()
{
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    ClearCutsceneState();
    controlsLocked = 0;
    if (playerVehicle)
        playerVehicle->ResetAt(-1, 0, nullptr);
    if (objectiveStage > 0)
        OnKey(kSpaceKey, 2);
    else
    {
        stageClock.Set(0.0);
        messageTime = 0.0f;
        if (frameShown[kMessageBox])
            slideDirection[kMessageBox] = -1;
    }
    RecentreCamera();
    return 1;
}


void GAMEMODE::JobEnterGasStation()
{
    // No refuelling during the fetch-trailer stage, and no second start while already inside.
    if ((objectiveActive && objectiveStage == kFetchTrailerStage) || atGasStation)
        return;
    // Filling begins at once with the controls locked, where EnterGasStation only shows a prompt.
    atGasStation = filling = controlsLocked = 1;
}

void GAMEMODE::JobLeaveGasStation() { atGasStation = 0; }

int32_t GAMEMODE::CreateDriverActor()
{
    delete driverActor;
    driverActor = nullptr;
    // The slots are indices into the deleted actor's animations, so they must not outlive it.
    // Without a new actor they stay -1, and DriverGotIn then lets the set-up scene pass without
    // waiting.
    driverAnimSlot[0] = driverAnimSlot[1] = -1;
    if (!playerVehicle || !scene)
        return 1;
    driverActor = MakeDriverActor(playerVehicle->name, driverAnimSlot);
    if (driverActor)
        RegisterWindowAtomics(driverActor);
    return 1;
}

void GAMEMODE::RegisterWindowAtomics(ACTOR *actor)
{
    for (const char *window : {"WinL", "WinR", "WinF", "WinB"})
        if (VpAtomic *a = actor ? FindAtomicByName(actor->clump, window) : nullptr)
            RegisterAlphaAtomic(a);
}

// Builds the driver from the vehicle's folder and hands ownership to the caller. It returns null
// on failure with both slots at -1; a missing animation alone is logged and does not fail the
// actor.
ACTOR *GAMEMODE::MakeDriverActor(const char *vehicleFolder, int32_t slots[2]) const
{
    slots[0] = slots[1] = -1;
    char folder[kActorPathSize];
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // a path cut short, and this is treated as a failure.
    if (!scene || !vehicleFolder || std::snprintf(folder, sizeof folder, "%s\\", vehicleFolder) >= int(sizeof folder))
    {
        Log("Could not Create Actor %s", vehicleFolder ? vehicleFolder : "");
        return nullptr;
    }
    ACTOR *actor = new (std::nothrow) ACTOR(scene);
    if (!actor)
    {
        Log("Could not allocate Actor %s", folder);
        return nullptr;
    }
    if (!actor->Create(folder, "Finish.dff", 0))
    {
        Log("Could not Create Actor %s", folder);
        delete actor;
        return nullptr;
    }
    // Each animation keeps its role even when the other is missing.
    const char *const anims[2] = {"Exit.anm", "Enter.anm"};
    for (int32_t i = 0; i < 2; ++i)
    {
        if (actor->LoadAnim(anims[i]))
            slots[i] = actor->anims.count - 1;
        else
            Log("Could not add idle %s", anims[i]);
    }
    return actor;
}

void GAMEMODE::PlayModeSoundAt(ModeSound sound, VnFrame *frame)
{
    if (g_soundSystem && sounds[sound])
        frame ? g_soundSystem->PlayAt(sounds[sound], frame) : g_soundSystem->Play(sounds[sound], nullptr);
}

void GAMEMODE::PlaySemiSound(VEHICLE *semi, int32_t sound)
{
    if (g_soundSystem && semi && semi->Sounds[sound])
        g_soundSystem->Play(semi->Sounds[sound], semi);
}

void GAMEMODE::SetSemiVolume(VEHICLE *semi, int32_t sound, float scale)
{
    if (g_soundSystem && semi && semi->Sounds[sound])
        g_soundSystem->SetVolumeScale(semi->Sounds[sound], scale);
}

// Finds where the trailer starts. The place behind the truck is written first, and the point file
// replaces it only when it loads and passes the ground test, so each early return leaves that
// fallback in out. Without a truck and a usable point, out keeps what the caller put there.
void GAMEMODE::TrailerPointStart(bool usePoint, float above, float below, float behind, bool levelled, VnMatrix *out,
                                 const char *pointFile, const char *folder, bool keepPointHeight,
                                 float bestDistance)
{
    const VnMatrix *truck = playerVehicle && playerVehicle->frame ? VnFrameGetWorldMatrix(playerVehicle->frame) : nullptr;
    if (truck)
    {
        *out = *truck;
        // Moves back along the truck's own at axis: with at (0, 0, 1), z 100 and behind 12, the
        // trailer starts at z 88.
        out->pos.x -= behind * truck->at.x;
        out->pos.y -= behind * truck->at.y;
        out->pos.z -= behind * truck->at.z;
    }
    if (!usePoint)
        return;
    char path[kObjectsFolderSize + 32];
    std::snprintf(path, sizeof path, "%s%s", folder ? folder : ObjectsFolder, pointFile);
    VpClump *point = LoadClump(path);
    VnFrame *frame = point ? VpClumpGetFrame(point) : nullptr;
    if (!frame)
    {
        Log("No trailer point at %s: the trailer starts behind the truck", path);
        if (point)
            VpClumpDestroy(point);
        return;
    }
    // Copied by value because the frame goes with its clump, which is destroyed next.
    VnMatrix m = *VnFrameGetMatrix(frame);
    VpClumpDestroy(point);
    // Keeps only the heading, so a tilted point does not start the trailer pitched or rolled. The
    // replacing rotation overwrites the position as well, so it is saved before and put back
    // after.
    if (levelled)
    {
        const VnV3d pos = m.pos, yAxis = {0.0f, 1.0f, 0.0f};
        const float heading = GetHeadingDegrees(&m);
        VnMatrixRotate(&m, &yAxis, heading, vnCOMBINEREPLACE);
        m.pos = pos;
        VnMatrixUpdate(&m);
    }
    LogMatrixRows("TP ", m);
    if (!DropOnGround(&m, above, below, bestDistance, kTrailerLift))
    {
        if (!keepPointHeight)
        {
            Log("No ground under the trailer point: the trailer starts behind the truck");
            return;
        }
        Log("No ground under the trailer point: the trailer starts %.1f above it", double(kTrailerLift));
        m.pos.y += kTrailerLift;
    }
    LogRow("Trailer Start ", m.pos);
    *out = m;
}

void GAMEMODE::LogMatrixRows(const char *prefix, const VnMatrix &m)
{
    char label[32];
    const struct
    {
        const char *name;
        const VnV3d &row;
    } rows[] = {{"at ", m.at}, {"up ", m.up}, {"right ", m.right}, {"pos ", m.pos}};
    for (const auto &r : rows)
    {
        std::snprintf(label, sizeof label, "%s%s", prefix, r.name);
        LogRow(label, r.row);
    }
}

// Casts a vertical line through the position and sets it down on the nearest hit plus lift. For y
// 10, above 5 and below 20 the line runs from 15 down to -10; ground at 4 with lift 2 gives y 6.
// Returns false and leaves the matrix unchanged when nothing is found.
bool GAMEMODE::DropOnGround(VnMatrix *m, float above, float below, float bestDistance, float lift) const
{
    // Starting at the limit means that a hit must beat bestDistance to count; with no world or no
    // hit the value stays there and the test below fails.
    NearestTriangle best = {bestDistance, {}, {}};
    if (scene && scene->world)
    {
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line.start = {m->pos.x, m->pos.y + above, m->pos.z};
        is.shape.line.end = {m->pos.x, m->pos.y - below, m->pos.z};
        VpCollisionWorldForAllIntersections(scene->world, &is, ClosestTriangleCallback, &best);
    }
    if (best.distance >= bestDistance)
        return false;
    m->pos.y = best.point[1] + lift;
    return true;
}
