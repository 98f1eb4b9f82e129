// The missions' action handler: one body for the seven classes. The steps
// before the action (sparks, the sight, the editor's flag) and every action
// the missions share with the base mode are the base's; what the missions
// do differently is here, each difference read from the class's record.
#include <cmath>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "menus/MenuServices.h"
#include "missions/MissionFrame.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The key state at which the one-shot actions below act, so that a stroke counts once and not for
// each event it sends.
constexpr int32_t kReleased = 2;
// The driver's log keys and their pages {map, manifest, other}.
struct LogKey
{
    // The page numbers handed to DriverLogShow; -1 in `other` is what the keys without such a page
    // pass.
    int32_t action, mapPage, manifestPage, other;
    bool always; // also where the class has no log pages
};
constexpr LogKey kLogKeys[] = {{89, 0, 0, -1, true}, {90, 1, 0, -1, false}, {92, 0, 0, 1, false}, {93, 0, 1, -1, false}};

bool Between(int32_t action, int32_t first, int32_t last) { return action >= first && action <= last; }
// The actions 20, 21 and 25 to 31, which the autopilot and class rules block as one group.
bool CameraKey(int32_t action) { return action == 20 || action == 21 || Between(action, 25, 31); }
} // namespace

int32_t MissionMode::HandleAction(const KeyAction *binding, int32_t state, float x, float y)
{
    // Runs for every event, also a null binding or blocked input, so it must stay ahead of the
    // early return.
    ActionPreamble(record.actions.gunSight);
    const int32_t action = binding ? binding->action : 0;
    // Null, unbound, the pause key and the frames without a vehicle or with
    // the input blocked: the base's steps 4 to 6.
    if (!binding || action == 0 || action == 86 || !playerVehicle || inputBlocked)
        return DispatchAction(binding, state, x, y);
    // True means the event is used up and the base must not see it. MissionAction uses the
    // player's vehicle without a null test and relies on the check above.
    if (MissionAction(action, state, x))
        return 1;
    return DispatchAction(binding, state, x, y);
}

// Returns true for an action that is handled or deliberately swallowed, false to pass it to the
// base mode. The autopilot and camera blocks come before the switch so that a held key cannot
// reach its case.
bool MissionMode::MissionAction(int32_t action, int32_t state, float x)
{
    const MissionActionRules &r = record.actions;
    const bool released = state == kReleased;
    const bool unlocked = !controlsLocked;
    const bool editor = g_cameraEditorState == 2;
    const bool scope = r.gunSight && scene && scene->cameraMode == 4;
    VEHICLE *v = playerVehicle;
    SEMI *semi = PlayerSemi();
    CamFunctions *c = g_camFunctions;
    const bool autopilot = semi && AutopilotRuns();

    // The self-driving truck holds the driving keys.
    if (autopilot && r.autopilotHoldsAll && (Between(action, 1, 5) || action == 7 || action == 8 || Between(action, 10, 14)))
        return true;
    // The editor frees the actions 1 to 5 only: action 3 in the editor falls through to the base,
    // while 10 to 14 and the camera keys stay held there too.
    if (r.autopilotHoldsDrive && autopilot)
    {
        if (Between(action, 1, 5) && !editor)
            return true;
        if (Between(action, 10, 14) || CameraKey(action))
            return true;
    }
    if (r.autopilotHoldsDrive && VettePhase() && CameraKey(action))
        return true;
    if (r.cameraKeysOff && CameraKey(action))
        return true;

    switch (action)
    {
    case 6:
        // Locked controls still swallow the key; otherwise the base would get it.
        if (!unlocked)
            return true;
        // One key, three meanings: a motorcycle boosts while it is held, if the class allows it; a
        // semi toggles its cruise control on release; other vehicles get UseBoost at each event.
        if (r.bikeBoost && v->typeCode == kObjectMotorcycle)
            released ? static_cast<MOTORCYCLE *>(v)->StopBoost() : static_cast<MOTORCYCLE *>(v)->StartBoost();
        else if (semi)
        {
            if (released)
                semi->ToggleCruise();
        }
        else
            v->UseBoost();
        return true;
    case 11:
    case 12:
        if (unlocked)
            PedalAction(action, x, reverseThrottle != 0);
        return true;
    case 13:
        // The sign of the axis picks the pedal and a thousandth of its size is the strength: x =
        // 500 brakes with 0.5, x = -250 gives throttle 0.25, and 0 gives throttle 0.
        if (unlocked)
            x > 0.0f ? v->BrakeAxis(std::fabs(x * 0.001f)) : v->Throttle(std::fabs(x * 0.001f));
        return true;
    case 14:
        // Acts as a shift key: 1 while held, 0 on release, and read by the pedal actions 11 and
        // 12.
        if (unlocked)
            reverseThrottle = released ? 0 : 1;
        return true;
    case 15:
        ActionKey(released);
        return true;
    case 22:
    case 23:
        return true;
    case 24:
        RifleKey(released);
        return true;
    case 44:
    case 45:
        // In these classes the page keys serve the sight and the editor, not the radio. Each event
        // of action 44 in the sight raises the zoom by one percent, so ten events give about 1.105
        // times.
        if (r.pageKeysEditOnly)
        {
            if (action == 44 && scope && g_cameraEditorState == 0 && c)
                c->Zoom *= 1.01f;
            else
                EditorPageKey(action);
            return true;
        }
        if (editor)
            return false;
        if (released && unlocked && v->typeCode != kObjectMotorcycle && g_soundSystem)
            action == 44 ? g_soundSystem->PreviousStation() : g_soundSystem->NextStation();
        return true;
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
    {
        // Ten actions in a row become the index 0 to 9; action 49 gives 3. The camera rules ignore
        // an empty vehicle slot, while StartEvent takes the index as an event number and looks at
        // no slot.
        const int32_t i = action - 46;
        if (!released)
            return true;
        if (r.vehicleKeys == VehicleKeys::ActiveIndex && vehicles[i])
            cameraVehicleIndex = i;
        else if (r.vehicleKeys == VehicleKeys::CameraTarget && vehicles[i])
            focusClump = vehicles[i]->clump;
        else if (r.vehicleKeys == VehicleKeys::StartEvent)
            BeginEvent(i, true);
        return true;
    }
    case 67:
    case 70:
        // The class rule is itself the answer: true swallows both keys, false leaves them to the
        // base.
        return r.noRezzNoMessageKey;
    case 74:
        if (released)
        {
            // Cycles 0, 1, 2, 3 and back to 0; the camera's own editor switch is on in state 2
            // alone.
            g_cameraEditorState = g_cameraEditorState >= 3 ? 0 : g_cameraEditorState + 1;
            if (c)
                c->EditorOn = g_cameraEditorState == 2;
        }
        return true;
    case 75:
        if (released)
        {
            v->PhysicsDebug = !v->PhysicsDebug;
            // The comparison with `v` matters: if the player drives vehicle 1, a second flip would
            // undo the first.
            if (r.debugSecondVehicle && vehicles[1] && vehicles[1] != v)
                if (VEHICLE *second = dynamic_cast<VEHICLE *>(vehicles[1]))
                    second->PhysicsDebug = !second->PhysicsDebug;
            for (int32_t i = 0; i < kHitchScan; ++i)
                if (trailers[i] && GetModeLoaders().trailerToggleBoxes)
                    GetModeLoaders().trailerToggleBoxes(trailers[i]);
        }
        return true;
    case 82:
        if (released && unlocked)
            BackOnTrack();
        return true;
    case 83:
        return r.bombActionKey;
    case 84:
        if (released)
            ToggleVehicleShown();
        return true;
    default:
        break;
    }
    // A log key is used up even where the class has no such page, so the base does not open one
    // instead.
    for (const LogKey &k : kLogKeys)
        if (action == k.action)
        {
            if (k.always || r.logPages)
            {
                // From here HandleAction sends every event straight to the base until the block is
                // lifted.
                inputBlocked = 1;
                DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 1, k.mapPage, k.manifestPage, k.other);
            }
            return true;
        }
    return false;
}

// Gives one key its meaning by the first case that fits: gun sight, fuel pump, then the kind of
// vehicle. Each earlier case returns, so a shot through the sight cannot also unhitch the trailer.
void MissionMode::ActionKey(bool released)
{
    const MissionActionRules &r = record.actions;
    CamFunctions *c = g_camFunctions;
    VEHICLE *v = playerVehicle;
    SEMI *semi = PlayerSemi();
    const bool autopilot = semi && AutopilotRuns();
    if (r.bombActionKey && (objectiveStage == 1 || autopilot))
        return;
    if (r.gunSight && scene && scene->cameraMode == 4)
    {
        // Without fireOnEveryEvent a shot falls on release, once for each stroke.
        if (!released && !r.fireOnEveryEvent)
            return;
        if (c && c->Fire())
        {
            const bool rifle = c->GunMode != 0;
            if (semi && g_soundSystem)
                g_soundSystem->Restart(semi->Sounds[rifle ? kSemiRifle : kSemiCameraSnap], nullptr);
            // Only the camera gathers evidence; a rifle shot does not count.
            if (r.evidenceShot && !rifle)
                TestEvidence();
        }
        return;
    }
    if (atGasStation && !r.bombActionKey)
    {
        // The lock follows the pump: the first release starts filling and locks the controls, the
        // next one stops it and frees them.
        if (released)
            filling = !filling, controlsLocked = filling;
        return;
    }
    if (semi)
    {
        // With the autopilot on and a trailer hitched, the key starts the car drop. It returns on
        // the press too, so the same stroke cannot unhitch.
        if (r.carDropKey && semi->Hitched && autopilot)
        {
            if (released)
                StartCarDrop();
            return;
        }
        if (r.carDropKey && objectiveStage == 10)
            return;
        if (!released || controlsLocked)
            return;
        // Tested before HitchOrUnhitch, since the clip belongs to hitching and that call may
        // change Hitched.
        if (r.robberyBranches && !semi->Hitched && objectiveStage == 6)
            PlayHitchClip();
        HitchOrUnhitch();
        return;
    }
    if (v->typeCode == kObjectForklift)
    {
        if (released)
            static_cast<FORKLIFT *>(v)->MoveFork();
    }
    else if (v->typeCode == kObjectMotorcycle)
        released ? static_cast<MOTORCYCLE *>(v)->StopBoost() : static_cast<MOTORCYCLE *>(v)->StartBoost();
}

void MissionMode::RifleKey(bool released)
{
    if (!released)
        return;
    CamFunctions *c = g_camFunctions;
    // With the sight already up at stage 7 the key moves the story on to objective 13 and leaves
    // camera and gun as they are.
    if (record.actions.robberyBranches && scene && scene->cameraMode == 4 && objectiveStage == 7)
    {
        ShowObjective(13);
        return;
    }
    const PlayerProfile *profile = CurrentProfile();
    // A missing profile counts as having no rifle.
    if (controlsLocked || (record.actions.rifleNeedsFlag && !(profile && profile->rifle)))
        return;
    if (scene)
        scene->SelectCameraMode(4, nullptr);
    if (c)
    {
        // Chooses the rifle over the camera, which ActionKey later reads from GunMode, and clears
        // both zoom directions.
        c->GunMode = c->AutoZoom = 1;
        c->ZoomIn = c->ZoomOut = 0;
        if (profile && profile->bonusGun)
            c->RapidFire = 1;
    }
    dashFrameIndex = 0;
}

void MissionMode::BackOnTrack()
{
    VEHICLE *v = playerVehicle;
    CameraOnVehicle();
    RestoreDriveCamera();
    // This extra camera update takes the vehicle's matrix from before it is put back on the track.
    if (record.actions.recentreTwice && scene && v->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(v->frame), 1, 1.0f);
    // Any other kind of vehicle stays where it is; only the camera is reset for it.
    if (SEMI *semi = PlayerSemi())
        semi->PlaceAtTrackPoint(-1);
    else if (v->typeCode == kObjectMotorcycle)
        static_cast<MOTORCYCLE *>(v)->PlaceAtTrackPoint(-1);
    else if (v->typeCode == kObjectForklift)
        static_cast<FORKLIFT *>(v)->PlaceAtTrackPoint(-1);
}

void MissionMode::ToggleVehicleShown()
{
    VEHICLE *v = playerVehicle;
    // Read once before the switch, so that the trailer below takes the vehicle's new state instead
    // of flipping its own.
    const bool hide = v->shown != 0;
    hide ? v->Hide() : v->Show();
    if (!record.actions.hideTrailerToo)
        return;
    // Kept up to date only in classes that hide the trailer as well; the others return above.
    vehicleHidden = hide ? 1 : 0;
    if (TRAILER *t = HitchedTrailer())
        hide ? t->Hide() : t->Show();
}
