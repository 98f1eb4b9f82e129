// Input of the game mode: keys, mouse and joystick through the key mapper
// into game actions, the prompt answers (the busted ticket, Y/N offers),
// the pause overlay's results and the missions' prompt keys.
#include <cmath>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "menus/MenuServices.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Raw key codes, compared before the key mapper is asked, so these keys work whatever the bindings
// are.
constexpr int32_t kKeyT = 20, kKeyY = 21, kKeyG = 34, kKeyN = 49;
// The state value of a key or button being let go. The code here treats other states as a press,
// and action 94 passes 1 for one.
constexpr int32_t kReleased = 2;
// The pause overlay's results.
constexpr int32_t kPauseLeave = 6, kPauseRestart = 7;

// Clears the action before asking the mapper, so that without a mapper the record holds action 0,
// which DispatchAction takes as nothing to do. The callers ignore the return value and go by the
// record alone.
int32_t Lookup(KeyAction *out, int device, int slot, float x, float y)
{
    out->action = 0;
    out->x = x;
    out->y = y;
    return g_keyMapper ? g_keyMapper->LookupBinding(out, device, slot, x, y) : 0;
}

// Mode 4 is the camera mode that action 24 selects. The driving, gear and hitch actions change
// meaning while it is on.
bool InScope(SCENE *scene) { return scene && scene->cameraMode == 4; }
} // namespace

int32_t GAMEMODE::OnMouse(int32_t button, int32_t state, float x, float y)
{
    KeyAction a;
    Lookup(&a, KEYMAPPER::kMouse, button, x, y);
    // Set before the action runs, from whichever button the event is for. A release has state 2,
    // so it counts as non-zero here too.
    if (g_camFunctions)
        g_camFunctions->EditRelative = state != 0;
    return HandleAction(&a, state, x, y);
}

int32_t GAMEMODE::OnJoystick(int32_t button, int32_t state, float x, float y)
{
    KeyAction a;
    Lookup(&a, KEYMAPPER::kJoystick, button, x, y);
    return HandleAction(&a, state, x, y);
}

// A key passes three stages: the fixed keys, then the open prompt, then the key mapper. The first
// stage does not return, so G and T still reach the mapper and may trigger a bound action as well.
int32_t GAMEMODE::OnKey(int32_t key, int32_t state)
{
    if (key == kKeyG && state == kReleased && playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = 1000.0f;
    // Puts the job back to driving: stage 0, the event clock at zero, controls unlocked and the
    // prompt withdrawn, with the arrow aimed anew.
    if (key == kKeyT && state == kReleased)
    {
        SetMessageLines("Drive On...", "", "");
        objectiveStage = 0;
        if (g_camFunctions)
            g_camFunctions->TriggerCamera(g_camFunctions->CutsceneCamera);
        ShowMessage(2.0f);
        messageTime = 3.0f;
        eventTime = 0.0f;
        controlsLocked = 0;
        SetPrompt(-1, -1);
        PointArrowAtFirstCrossing();
    }
    // The key range includes both ends, and a negative first key means that no prompt is open.
    // While a result stamp is up the prompt does not listen, and the key goes on to the mapper.
    if (key >= promptKeyFirst && key <= promptKeyLast && promptKeyFirst >= 0 && currentStamp == ResultStamp::None)
    {
        // The press is swallowed and the answer is taken on release, so one keystroke answers
        // once.
        if (state != kReleased)
            return 1;
        if (key == kKeyY || key == kKeyN)
        {
            Log(key == kKeyY ? "INPUY YES" : "INPUT NO");
            // The gate is 0 for yes and 1 for no. The offer is closed in both cases.
            eventGates[10] = key == kKeyY ? 0 : 1;
            offerPending = 0;
            SetPrompt(-1, -1);
            ShowMessage(0.1f);
        }
        else if (key == kSpaceKey && bustedPending)
            PayTicket();
    }
    // The release that answered a prompt also gets here, so an action bound to that key sees a
    // release without the press before it.
    return HandleKeyAction(key, state);
}

// Keys have no analogue value, so x and y are fixed at 1.0 for the lookup and for the action.
int32_t GAMEMODE::HandleKeyAction(int32_t key, int32_t state)
{
    KeyAction a;
    Lookup(&a, KEYMAPPER::kKeyboard, key, 1.0f, 1.0f);
    return HandleAction(&a, state, 1.0f, 1.0f);
}

// Closes the busted state and tries to take the fine. The result says whether money was taken; on
// false the mode is already marked to be left. SettleTicket uses the result for the profile's
// counts.
bool GAMEMODE::PayTicket()
{
    ShowMessage(0.1f);
    SetPrompt(-1, -1);
    // One chain clears five flags. It also gives the controls back, as a zero controlsLocked is
    // what DispatchAction reads as unlocked.
    promptAnswered = choicePending = controlsLocked = bustedPending = busted = 0;
    ModeLoaders &l = GetModeLoaders();
    // The hook is tested in the loop condition, so without it the loop body never runs.
    for (int32_t i = 0; i < kPoliceSlots && l.clearPoliceCaught; ++i)
        l.clearPoliceCaught(i);
    ShowStamp(ResultStamp::TicketPaid);
    // The player needs more than the fine: with exactly kTicket nothing is deducted and the mode
    // is left.
    if (money > kTicket)
    {
        money -= kTicket;
        return true;
    }
    leaveNow = 1;
    return false;
}

// Child 0 is the pause overlay. Other children skip that block and only get the input settings
// below.
int32_t GAMEMODE::OnCommand(int32_t childId, int32_t code)
{
    if (childId == 0)
    {
        PauseShow(pauseMenu, 0, scene);
        // Action 86 set this when it opened the overlay. Until it is cleared, DispatchAction drops
        // all actions except 86 itself. A code that is neither leave nor restart therefore just
        // resumes the game.
        inputBlocked = 0;
        if (code == kPauseLeave)
            leaveNow = 1;
        else if (code == kPauseRestart)
            StartJob();
    }
    if (manager && manager->input)
    {
        manager->input->SetMouseSmoothing(2);
        manager->input->SetJoystickRepeat(0);
    }
    Log("Command Processed");
    return 1;
}

// Toggles on the tractor's Hitched flag: a free tractor looks for a trailer to take, a hitched one
// lets its trailer go. The trailer calls go through loader hooks, which are tested before use.
void GAMEMODE::HitchOrUnhitch()
{
    SEMI *semi = PlayerSemi();
    ModeLoaders &l = GetModeLoaders();
    if (!semi)
        return;
    Sound **s = semi->Sounds;
    if (!semi->Hitched)
    {
        if (!l.trailerNearHitch || !l.trailerHitch)
        {
            ModeLoaderMissing("TRAILER::Hitch");
            return;
        }
        // The joint's position is taken in world space, since the trailers are tested against it
        // one after another.
        float hitch[3] = {};
        if (semi->HitchFrame)
        {
            const VnMatrix *m = VnFrameGetWorldMatrix(semi->HitchFrame);
            hitch[0] = m->pos.x, hitch[1] = m->pos.y, hitch[2] = m->pos.z;
        }
        // The tractor has one hitch joint: the first trailer near it takes it.
        for (int32_t i = 0; i < kHitchScan; ++i)
        {
            // Trailer slots may be empty, so the scan skips nulls and goes on instead of stopping.
            TRAILER *t = trailers[i];
            if (!t || !l.trailerNearHitch(t, hitch))
                continue;
            l.trailerHitch(t, semi);
            if (scene)
                scene->SelectCameraMode(57, l.trailerName ? l.trailerName(t) : "");
            if (g_soundSystem)
            {
                // The opposite sound is stopped, so that quick hitching and unhitching does not
                // leave both playing.
                g_soundSystem->Play(s[kSemiHitch], semi);
                g_soundSystem->Stop(s[kSemiUnhitch]);
            }
            break;
        }
    }
    else
    {
        if (scene)
            scene->SelectCameraMode(58, semi->name);
        if (l.trailerUnhitch && semi->Trailer)
            l.trailerUnhitch(semi->Trailer);
        else
            ModeLoaderMissing("TRAILER::Unhitch");
        if (g_soundSystem)
        {
            g_soundSystem->Play(s[kSemiUnhitch], semi);
            g_soundSystem->Stop(s[kSemiHitch]);
        }
    }
}

// In a semi one key does two jobs: the press sounds the horn, the release hitches or unhitches and
// silences it. A forklift returns early, and so does a vehicle that is not a semi.
void GAMEMODE::HornOrHitch(bool released)
{
    // On a forklift the hitch key moves the fork, when it is let go.
    if (playerVehicle && playerVehicle->typeCode == kObjectForklift)
    {
        if (released)
            static_cast<FORKLIFT *>(playerVehicle)->MoveFork();
        return;
    }
    SEMI *semi = PlayerSemi();
    if (!semi)
        return;
    if (!released)
    {
        if (g_soundSystem)
            g_soundSystem->Play(semi->Sounds[kSemiHorn], semi);
        return;
    }
    HitchOrUnhitch();
    if (g_soundSystem)
        g_soundSystem->Stop(semi->Sounds[kSemiHorn]);
}

// Runs ahead of each action that comes through HandleAction and resets the camera's per-event
// inputs. It has to come first, because the action then adds to or sets the same fields.
void GAMEMODE::ActionPreamble(bool steerSight)
{
    CamFunctions *c = g_camFunctions;
    const bool editor = g_cameraEditorState == 2;
    if (editor && c)
    {
        // The editor's position: the look point of the camera being edited.
        const float *at = scene ? scene->lookPoint : nullptr;
        if (at)
            EffectParticleEmit12(at, 8, 30.0f);
    }
    if (steerSight && InScope(scene) && !editor && c && manager && manager->input)
    {
        // The defaults are the centre point, which gives no aim at all if the mouse call leaves
        // them alone.
        int32_t mx = 400, my = 300, wheel = 0;
        manager->input->GetMousePosition(&mx, &my);
        manager->input->GetMouseWheel(&wheel);
        // Aim is the distance from the point 400, 300 in hundredths. A mouse at 500, 150 gives a
        // yaw of -1.0 and a pitch of 1.5.
        c->ScopeYawInput = float(400 - mx) * 0.01f;
        c->ScopePitchInput = float(300 - my) * 0.01f;
        c->ScopeZoomInput = float(wheel);
        // Fire and zoom last for one event only; actions 7 and 8 set the zoom flags again after
        // this.
        c->FirePressed = c->ZoomIn = c->ZoomOut = 0;
    }
    // Cleared for each event, so a 1 afterwards means that this event changed the menu.
    if (c)
        c->MenuChanged = 0;
}

// One step while the driver log is up: the input queue is drained first, then the log is updated.
// A missing log counts as continue. Any other code is handed to OnCommand under child 101.
int32_t GAMEMODE::LogOverlayStep(float dt)
{
    if (manager && manager->input)
    {
        manager->input->PollDevices(dt);
        INPUT_EVENT event;
        // PopEvent gives 0 for as long as it has delivered an event.
        while (manager->input->PopEvent(&event) == 0)
            DispatchInput(event.deviceType, event.code, event.state, event.value1, event.value2);
    }
    const int32_t code = g_driverLog ? g_driverLog->Update(dt) : kModeContinue;
    return code != kModeContinue ? OnCommand(101, code) : kModeContinue;
}

// The job's own handling covers child 101, the driver log; other children go to the base
// OnCommand. Closing the log returns kModePassUp instead of the base's 1.
int32_t GAMEMODE::JobOnCommand(int32_t childId, int32_t code)
{
    if (childId != 101)
    {
        // Must run before the count is corrected below, because a restart calls StartJob in here.
        // RetryOrLeave later compares that count with 3.
        const int32_t result = GAMEMODE::OnCommand(childId, code);
        // A restart from the pause panel costs no try.
        if (childId == 0 && code == kPauseRestart)
            --attemptCount;
        return result;
    }
    DriverLogShow(g_driverLog, 0, scene, 0, 0, 0, 0, -1);
    // The log is hidden and input unblocked before the setup event may start, which happens only
    // with no previous area (-1) and a wish for the setup scene.
    inputBlocked = 0;
    if (g_previousArea == -1 && wantsSetupScene)
        StartSetupEvent();
    if (manager && manager->input)
    {
        manager->input->SetMouseSmoothing(2);
        manager->input->SetJoystickRepeat(0);
    }
    Log("Command Processed");
    return kModePassUp;
}

int32_t GAMEMODE::HandleAction(const KeyAction *record, int32_t state, float x, float y)
{
    ActionPreamble(GunSightSteers());
    return DispatchAction(record, state, x, y);
}

// Adjusts the value chosen in the camera editor's menu; action 44 steps it up and 45 down. At menu
// level 0 nothing is selected and nothing happens.
void GAMEMODE::EditorPageKey(int32_t action)
{
    CamFunctions *c = g_camFunctions;
    if (!c || c->MenuLevel == 0)
        return;
    const float step = action == 44 ? 0.06f : -0.06f;
    const int32_t item = c->MenuItem[1];
    if (item == 1)
        c->MoveOffset({0.0f, 0.0f, step});
    else if (item == 2)
        c->MoveLookTarget({0.0f, 0.0f, step});
    else if (item == 5 && c->CurrentCustomCam >= 0 && c->CurrentCustomCam < c->Cameras.GetCount())
        c->Cameras[c->CurrentCustomCam]->FoV.x *= action == 44 ? 1.01f : 0.99f;
    c->MenuChanged = 1;
}

// Carries out one mapped action. It returns 0 only for a missing record, or whatever OnKey returns
// for action 94; otherwise 1, also when the action was ignored.
int32_t GAMEMODE::DispatchAction(const KeyAction *record, int32_t state, float x, float y)
{
    (void)y;
    CamFunctions *c = g_camFunctions;
    const bool editor = g_cameraEditorState == 2;
    const bool scope = InScope(scene) && GunSightSteers();
    if (!record)
        return 0;
    const int32_t action = record->action;
    if (action == 0)
        return 1;
    const bool released = state == kReleased;
    // Pause is handled before the tests for a vehicle and for blocked input, so it does not depend
    // on either. It acts on release, and not while the overlay is already up.
    if (action == 86)
    {
        if (released)
        {
            if (!pauseMenu)
                Log("Pause: no pause overlay");
            else if (!PauseShown(pauseMenu))
            {
                inputBlocked = 1;
                if (g_soundSystem)
                    g_soundSystem->StopEffects();
                PauseShow(pauseMenu, 1, scene, 0, 0);
            }
        }
        return 1;
    }
    VEHICLE *v = playerVehicle;
    // Holds from the opening of the pause overlay until OnCommand clears the flag.
    if (!v || inputBlocked)
        return 1;
    const bool unlocked = !controlsLocked;
    SEMI *semi = PlayerSemi();
    auto camera = [&](int32_t mode, const char *forName) {
        if (scene)
            scene->SelectCameraMode(mode, forName);
    };
    // The digital driving keys: the camera editor's menu walk on release,
    // the scope's aim, else press and release of the control.
    auto drive = [&](int32_t editorStep, float *scopeInput, float scopeStep, auto press, auto release) {
        // Three exclusive uses, tried in this order: editor, scope, driving. Only driving asks
        // whether the controls are unlocked.
        if (editor)
        {
            if (released && c)
            {
                if (editorStep == 0)
                    c->PrevMenuItem();
                else if (editorStep == 1)
                    c->NextMenuItem();
                else if (editorStep == 2)
                    c->MenuBack();
                else
                    c->MenuEnter(), c->MenuChanged = 1;
                // Lets go of the control as well, so that a key held down while the editor was
                // opened does not leave the vehicle driving or steering.
                release();
            }
        }
        else if (scope)
        {
            // Adds to the mouse aim that the preamble has just set. With the mouse at the centre,
            // action 1 gives a pitch of 0.15.
            if (scopeInput)
                *scopeInput += scopeStep;
        }
        else if (unlocked)
        {
            if (released)
                release();
            else
                press();
        }
    };
    switch (action)
    {
    case 1:
        drive(0, c ? &c->ScopePitchInput : nullptr, 0.15f, [&] { v->Forward(1.0f); }, [&] { v->StopForward(); });
        break;
    case 2:
        // The brake does not go through drive, so it keeps working in the scope and in the editor.
        if (unlocked)
            released ? v->ReleaseBrake() : v->FullBrake();
        break;
    case 3:
        drive(1, c ? &c->ScopePitchInput : nullptr, -0.15f, [&] { v->Reverse(1.0f); }, [&] { v->StopReverse(); });
        break;
    case 4:
        drive(2, c ? &c->ScopeYawInput : nullptr, 0.15f, [&] { v->SteerKey(1.0f); }, [&] { v->StopSteerKey(); });
        break;
    case 5:
        drive(3, c ? &c->ScopeYawInput : nullptr, -0.15f, [&] { v->SteerKey(-1.0f); }, [&] { v->StopSteerKey(); });
        break;
    case 6:
        // The motorcycle's boost is its wheelie, held while the key is down.
        if (unlocked && v->typeCode == kObjectMotorcycle)
            released ? static_cast<MOTORCYCLE *>(v)->StopBoost() : static_cast<MOTORCYCLE *>(v)->StartBoost();
        else if (unlocked && !released)
            v->UseBoost();
        break;
    case 7:
    case 8:
        if (!unlocked)
            break;
        if (scope && !editor && c)
        {
            // Zooming by hand ends the automatic zoom that action 24 switched on.
            c->AutoZoom = 0;
            (action == 7 ? c->ZoomIn : c->ZoomOut) = 1;
        }
        else if (released)
            action == 7 ? v->GearUp() : v->GearDown();
        break;
    case 9:
        // The horn does not ask for unlocked controls.
        if (semi && g_soundSystem)
            released ? g_soundSystem->Stop(semi->Sounds[kSemiHorn]) : g_soundSystem->Play(semi->Sounds[kSemiHorn], semi);
        break;
    case 10:
        if (unlocked)
            v->SteerAxis(x * -0.001f);
        break;
    case 13:
        if (unlocked)
        {
            // One axis serves both pedals, split by its sign: 400 brakes with 0.4, -400 gives a
            // throttle of 0.4.
            if (x > 0.0f)
                v->BrakeAxis(std::fabs(x * 0.001f));
            else if (x < 0.0f)
                v->Throttle(std::fabs(x * 0.001f));
        }
        break;
    case 15:
        // The meanings are tried in order: shooting in the scope, the pump at a gas station, then
        // fork, horn or hitch.
        if (scope && c)
        {
            if (c->Fire() && semi && g_soundSystem)
                g_soundSystem->Restart(semi->Sounds[c->GunMode ? kSemiRifle : kSemiCameraSnap], nullptr);
        }
        else if (atGasStation)
        {
            // The lock follows the filling, so the vehicle cannot be driven off meanwhile. This
            // action does not test the lock itself, which is why the same key can end the filling.
            if (released)
                filling = !filling, controlsLocked = filling;
        }
        else if (semi || v->typeCode == kObjectForklift)
            HornOrHitch(released);
        break;
    case 20:
        if (unlocked)
            camera(0, nullptr);
        break;
    case 21:
        if (unlocked && c)
        {
            c->LastDriveCam = 11;
            c->CustomCamSet = 0;
            SelectVehicleCamera();
        }
        break;
    case 22:
        if (unlocked && released)
        {
            if (c)
                c->CustomCamSet = 0;
            camera(1, nullptr);
            dashFrameIndex = 3;
        }
        break;
    case 23:
        if (unlocked && released)
            camera(2, nullptr), dashFrameIndex = 2;
        break;
    case 24:
        if (unlocked && released)
        {
            camera(4, nullptr);
            if (c)
            {
                // The scope opens as a gun with automatic zoom and no zoom key held. Action 15
                // picks the rifle or the camera sound by GunMode.
                c->GunMode = c->AutoZoom = 1;
                c->ZoomIn = c->ZoomOut = 0;
            }
            dashFrameIndex = 0;
        }
        break;
    case 25:
    case 26:
        if (unlocked)
        {
            if (c)
                c->CustomCamSet = 0;
            camera(action == 25 ? 13 : 3, nullptr);
            if (action == 26)
                dashFrameIndex = 0;
        }
        break;
    case 27:
        if (unlocked && semi)
        {
            if (c)
                c->CustomCamSet = 1;
            // The tractor's view is chosen first; with a trailer hitched, the trailer's view is
            // chosen after it and so comes last.
            camera(59, semi->name);
            if (TRAILER *t = HitchedTrailer())
                camera(57, GetModeLoaders().trailerName ? GetModeLoaders().trailerName(t) : "");
            dashFrameIndex = 0;
        }
        break;
    case 28:
    case 29:
    case 30:
    case 31:
        if (unlocked)
            camera(action == 28 ? 5 : action == 29 ? 6 : action == 30 ? 8 : 57, nullptr);
        break;
    case 44:
    case 45:
        // Outside the editor these two change the radio station, on release and not on a
        // motorcycle.
        if (!editor)
        {
            const bool motorcycle = v->typeCode == 39;
            if (released && !motorcycle && g_soundSystem)
                action == 44 ? g_soundSystem->PreviousStation() : g_soundSystem->NextStation();
        }
        else
            EditorPageKey(action);
        break;
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
        if (released)
            StartDebugEvent(action - 46);
        break;
    case 67:
        EffectParticleEmit10(v->clump, nullptr, 31, nullptr);
        break;
    case 68:
    case 69:
    case 70:
        if (released)
            ToggleFrame(action == 68 ? kMapFrame : action == 69 ? kStatusFrame : kMessageBox);
        break;
    case 73:
        if (released)
            showFps = !showFps;
        break;
    case 74:
        if (released)
        {
            // Cycles through 0, 1 and 2. Only 2 is the camera editor, and EditorOn mirrors that.
            g_cameraEditorState = (g_cameraEditorState + 1) % 3;
            if (c)
                c->EditorOn = g_cameraEditorState == 2;
        }
        break;
    case 75:
        if (released)
        {
            v->PhysicsDebug = !v->PhysicsDebug;
            for (int32_t i = 0; i < kHitchScan; ++i)
                if (trailers[i] && GetModeLoaders().trailerToggleBoxes)
                    GetModeLoaders().trailerToggleBoxes(trailers[i]);
        }
        break;
    case 79:
    case 80:
        if (!released && scene)
        {
            // Scaled by the frame time: with lastDt at 0.02, one event moves the plane by 1 unit.
            float far = scene->farClip + (action == 79 ? 1.0f : -1.0f) * lastDt * 50.0f;
            // The far plane never comes in past the near one.
            const float nearClip = scene->camera ? scene->camera->nearPlane : 0.0f;
            if (far <= nearClip + 1.0f)
                far = nearClip + 1.0f;
            scene->SetFarClip(far);
        }
        break;
    case 81:
        if (released)
            ScreenShot();
        break;
    case 82:
        if (released)
        {
            RecentreCamera();
            v->ResetAt(-1, 0, &v->startMatrix);
        }
        break;
    case 83:
        if (released && v->Drivetrain)
            v->Drivetrain->Automatic = !v->Drivetrain->Automatic;
        break;
    case 84:
        if (released)
        {
            TRAILER *t = HitchedTrailer();
            ModeLoaders &l = GetModeLoaders();
            // The hidden flag decides which way to switch, and a hitched trailer goes with its
            // tractor.
            if (!vehicleHidden)
            {
                v->Hide();
                vehicleHidden = 1;
                if (t && l.trailerHide)
                    l.trailerHide(t);
            }
            else
            {
                v->Show();
                vehicleHidden = 0;
                if (t && l.trailerShow)
                    l.trailerShow(t);
            }
        }
        break;
    case 87:
        if (released && scene)
            scene->wireframe = !scene->wireframe;
        break;
    case 88:
        if (released && scene)
            scene->trapVisible = !scene->trapVisible;
        break;
    case 94:
        // Goes through OnKey so that any control bound to this action can stand in for the space
        // bar, prompts included.
        return OnKey(kSpaceKey, released ? 2 : 1);
    default:
        break;
    }
    return 1;
}

// The ticket is settled even without a profile; only the bookkeeping is skipped then. A bust is
// counted either way, and the result of PayTicket chooses between fines paid and unpaid busts.
void GAMEMODE::SettleTicket()
{
    PlayerProfile *profile = CurrentProfile();
    const bool paid = PayTicket();
    if (!profile)
        return;
    ++profile->busts;
    if (paid)
        profile->finesPaid += int32_t(kTicket);
    else
        ++profile->unpaidBusts;
}

void GAMEMODE::RetryOrLeave()
{
    SetPrompt(-1, -1);
    promptAnswered = 0;
    // With a count of 2 the job starts again; at 3 the mode is left.
    if (attemptCount < 3)
        StartJob();
    else
        leaveNow = 1;
}

void GAMEMODE::PedalAction(int32_t action, float value, bool reverse)
{
    VEHICLE *v = playerVehicle;
    if (!v)
        return;
    // Turns a pedal value that falls as the pedal goes down into a rising amount: 100 gives 0, 0
    // gives 50 and -100 gives 100.
    const float amount = std::fabs((100.0f - value) * 0.5f);
    if (action == 12)
        v->BrakeAxis(amount);
    else if (reverse)
        v->ReverseThrottle(amount);
    else
        v->Throttle(amount);
}

int32_t GAMEMODE::LogAwareMouse(int32_t button, int32_t state, float x, float y)
{
    // While the log is shown it takes the event whole, so neither the key mapper nor the action
    // preamble runs.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnMouse(button, state, x, y);
    return GAMEMODE::OnMouse(button, state, x, y);
}

int32_t GAMEMODE::LogAwareJoystick(int32_t button, int32_t state, float x, float y)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnJoystick(button, state, x, y);
    return GAMEMODE::OnJoystick(button, state, x, y);
}

// The missions' counterpart of OnKey's prompt stage. Keys outside the prompt go to the mapper; a
// key that belongs to it stops here and triggers no mapped action.
int32_t GAMEMODE::HandlePromptKey(int32_t key, int32_t state)
{
    const bool inRange = promptKeyFirst >= 0 && key >= promptKeyFirst && key <= promptKeyLast;
    if (!inRange || currentStamp != ResultStamp::None)
    {
        KeyAction a;
        Lookup(&a, KEYMAPPER::kKeyboard, key, 1.0f, 1.0f);
        return HandleAction(&a, state, 1.0f, 1.0f);
    }
    if (state != kReleased)
        return 1;
    // Any key of the range marks the prompt as answered, but only space carries on. The branches
    // that keep the game going set it back to 0.
    promptAnswered = 1;
    if (key != kSpaceKey)
        return 1;
    auto retry = [&](uint32_t &flag) {
        // The flag comes in by reference and is cleared before the job restarts, so the same
        // prompt is not answered twice.
        flag = 0;
        RetryOrLeave();
    };
    if (retryPrompt)
        retry(retryPrompt);
    else if (failedPrompt)
        retry(failedPrompt);
    else if (!bustedPromptShown)
    {
        ShowMessage(0.1f);
        promptAnswered = 0;
        SetPrompt(-1, -1);
        sideMissionOn = 0;
        controlsLocked = 0;
        // The vehicle has a lock of its own next to the mode's, and a stopped-engine flag, so all
        // three must be cleared before it can drive again.
        if (playerVehicle)
        {
            playerVehicle->ControlsLocked = 0;
            if (playerVehicle->Drivetrain)
                playerVehicle->Drivetrain->EngineStopped = 0;
        }
        choicePending = 0;
        objectiveActive = 1;
        failedPrompt = outOfTime = 0;
    }
    else
    {
        PlayerProfile *profile = CurrentProfile();
        if (!profile)
        {
            // Without a profile there is no bail to pay: back to the menu.
            leaveNow = 1;
            return 1;
        }
        // As with the ticket, having exactly the amount is not enough: money equal to the bail
        // ends the mode and counts an unpaid bust.
        if (money <= profile->bail)
        {
            leaveNow = 1;
            profile->unpaidBusts += 1;
        }
        else
        {
            SetPrompt(-1, -1);
            promptAnswered = 0;
            ShowStamp(ResultStamp::BailPaid);
            controlsLocked = 1;
            // Clearing bustedPromptShown sends the next space press in a prompt to the other
            // branches again.
            choicePending = bustedPromptShown = 0;
            profile->busts += 1;
        }
    }
    return 1;
}
