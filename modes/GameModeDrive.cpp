// The driving step: input polled and dispatched, the controls of a locked
// vehicle released, physics in fixed 0.01 s ticks (at most six a frame),
// refuelling, events and reminders, the scene and its camera, the police
// and the busted prompt, the listener and the elapsed clock.
#include <cmath>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

// Runs whole ticks until the accumulator is no longer positive, so a partial tick is rounded up
// and the overshoot is carried as a debt. From 0, a dt of 0.025 gives three ticks and leaves
// -0.005; the next 0.025 then gives two. Without a scene the time is still used up and the ticks
// still counted.
int32_t RunPhysicsTicks(SCENE *scene, float dt, float &accumulator)
{
    accumulator += dt;
    int32_t ticks = 0;
    while (accumulator > 0.0f)
    {
        if (scene)
            scene->Step(kPhysicsTick);
        // At the cap the remaining time is dropped instead of carried over, so a slow frame can't
        // pile up work for the next. A dt of 0.1 runs six ticks and forgets the other 0.04.
        if (++ticks == kMaxTicksPerFrame)
        {
            accumulator = 0.0f;
            break;
        }
        accumulator -= kPhysicsTick;
    }
    return ticks;
}

// Each entry point has its own accumulator, so a remainder left by one is not spent by the other.
int32_t GAMEMODE::Update(float dt) { return DriveFrame(dt, false, s_tickAccumulator); }

int32_t GAMEMODE::UpdateDriving(float dt) { return DriveFrame(dt, true, s_drivingAccumulator); }

void GAMEMODE::ApplyControlLock()
{
    VEHICLE *v = playerVehicle;
    if (!v)
        return;
    // The vehicle is unlocked while the held controls are released; the mode's own flag is written
    // back last, which also frees the vehicle once the lock is lifted.
    v->ControlsLocked = 0;
    if (controlsLocked)
    {
        v->StopForward();
        v->StopSteerKey();
        v->StopReverse();
        HoldLockedVehicle(v);
    }
    v->ControlsLocked = controlsLocked;
}

void GAMEMODE::HoldLockedVehicle(VEHICLE *v)
{
    if (!lockWithoutBrake)
        v->FullBrake();
    if (!busted)
    {
        if (v->Drivetrain)
            v->Drivetrain->EngineRPM = v->Drivetrain->IdleRPM;
        v->ControlsLocked = 1;
    }
}

void GAMEMODE::UpdateRefuelling(float dt)
{
    if (atGasStation && filling)
    {
        // A positive result means filling goes on; zero means a full tank, and a negative one too
        // little money. Both endings release the controls.
        const int32_t r = FillTank(dt);
        if (r > 0)
            return;
        SetMessageLines(r == 0 ? "Tank Full" : "You don't have enough money", "", "Drive On");
        ShowMessage(2.0f);
        controlsLocked = filling = 0;
    }
    else if (!atGasStation && filling)
    {
        ShowMessage(0.1f);
        controlsLocked = filling = 0;
    }
}

void GAMEMODE::WatchPolice()
{
    ModeLoaders &l = GetModeLoaders();
    if (!l.policeCaught)
        return;
    // Catches only set the flags, never clear them. The lock reaches the vehicle on the next
    // frame, since ApplyControlLock has already run in this one.
    for (int32_t i = 0; i < kPoliceSlots; ++i)
        if (l.policeCaught(i))
            controlsLocked = busted = 1;
}

void GAMEMODE::RaiseBustedPrompt()
{
    // The prompt waits until the car is below 1 mph, and a missing vehicle or drivetrain counts as
    // standing still. bustedPending then keeps it from being raised again each frame.
    const float mph = playerVehicle && playerVehicle->Drivetrain ? playerVehicle->Drivetrain->MPH : 0.0f;
    if (!busted || mph >= 1.0f || bustedPending)
        return;
    if (money <= kTicket)
        SetMessageLines("You've been Busted!", "You can't afford the $200 Ticket", "Press Action Key to return to Menu");
    else
        SetMessageLines("Slow it Down Next Time", "", "Press Action key to Pay $200 Ticket");
    ShowMessage(-1.0f);
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
    choicePending = 0;
    bustedPromptShown = controlsLocked = bustedPending = 1;
}

int32_t GAMEMODE::DriveFrame(float dt, bool missions, float &accumulator)
{
    if (scene && scene->cameraMode == 4 && !inputBlocked && manager && manager->input)
        manager->input->ResetMousePosition();
    lastDt = dt;
    // Tested before leaveRequested is read, so a request still gets one complete frame and the
    // mode exits on the following call.
    if (leaveNow)
        return kFlowLeaveToMenu;
    if (leaveRequested)
        leaveNow = 1;
    if (scene)
    {
        if (manager && manager->input)
        {
            manager->input->PollDevices(dt);
            INPUT_EVENT event;
            // PopEvent returns 0 for as long as it delivers an event. The queue is drained even
            // when inputBlocked is set, and before the lock is applied, so a key pressed this
            // frame is released again before physics runs.
            while (manager->input->PopEvent(&event) == 0)
                DispatchInput(event.deviceType, event.code, event.state, event.value1, event.value2);
        }
        if (!inputBlocked)
        {
            ApplyControlLock();
            RunPhysicsTicks(scene, dt, accumulator);
            UpdateRefuelling(dt);
            if (missions)
            {
                if (timerRunning)
                {
                    jobClock.Subtract(dt);
                    // Exactly zero is not yet out of time. With 0.01 left and a dt of 0.016 the
                    // clock reaches -0.006 and is put back to 0; outOfTime makes sure the stamp
                    // starts only once.
                    if (jobClock.GetTotal() < 0.0)
                    {
                        jobClock.Set(0.0);
                        if (!outOfTime)
                        {
                            currentStamp = ResultStamp::OutOfTime;
                            stampTimer = stampTotalTime;
                        }
                        outOfTime = controlsLocked = 1;
                    }
                }
            }
            else
            {
                if (eventActive)
                    RunEventStep(dt);
                AfterEventStep(dt);
                if (objectiveActive)
                    UpdateReminder(dt);
            }
            VpClump *centre = focusClump;
            // An index out of range means no vehicle is followed, and the camera is then left
            // alone unless a focus supplies the target.
            OBJECT *followed = missions ? playerVehicle
                                        : (cameraVehicleIndex >= 0 && cameraVehicleIndex < kModeVehicles
                                               ? vehicles[cameraVehicleIndex]
                                               : nullptr);
            if (!centre && followed)
                centre = followed->clump;
            scene->Update(centre, dt);
            AfterSceneUpdate(dt);
            const VnMatrix *target = nullptr;
            if (focusClump && VpClumpGetFrame(focusClump))
                target = VnFrameGetWorldMatrix(VpClumpGetFrame(focusClump));
            else if (missions && focusFrame)
                target = VnFrameGetWorldMatrix(focusFrame);
            else if (followed && followed->frame)
                target = VnFrameGetWorldMatrix(followed->frame);
            const int32_t gear = playerVehicle && playerVehicle->Drivetrain ? playerVehicle->Drivetrain->Gear : 1;
            if (target)
                scene->UpdateCamera(target, focusClump && !missions ? 1 : gear, dt);
            UpdateInterior(dt);
            if (scene->effectsOn)
                EffectUpdateCoronas(dt);
            if (!missions)
                UpdateJobArrow(dt);
            if (!ownBustRules)
            {
                // Police are checked first so that a car already stopped gets its prompt in the
                // same frame.
                WatchPolice();
                RaiseBustedPrompt();
            }
        }
        if (g_soundSystem && scene->camera)
            g_soundSystem->UpdateListener(VnCameraGetFrame(scene->camera), dt);
    }
    // Time counts here even with no scene or with input blocked. During the first five seconds
    // EngineStopped is cleared every frame.
    elapsedClock.Add(dt);
    const double t = elapsedClock.GetTotal();
    if (t > 0.0 && t < 5.0 && playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->EngineStopped = 0;
    return kModeContinue;
}
