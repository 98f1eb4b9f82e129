// Made Man: the scenes between the drives, each framed by fades to black.
// The opening, the driver climbing into the Duke, is the frame's set-up
// scene; at the Arena the driver leaves the Duke for the cement mixer
// (event 2); at the warehouse he leaves the mixer for the forklift (event 1).
// Each change needs the second truck's scene actor: without it the
// vehicles change at once and the scene closes.
#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionFinal.h"
#include "missions/MissionScenes.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kFade = scenes::kSceneFade;
// The first is how far the driver is set below the mixer's matrix, along the truck's own up axis.
// The second is added to driverOffset to lift him at the mixer, along the world's y axis.
constexpr float kMixerDriverDown = 1.0f, kForkliftDriverUp = 0.2f;

// Returns a copy with only the position moved; the rotation stays. The axis is not normalised, so
// the distance is a true length only for a unit axis, and a negative one moves backwards: axis (0,
// 1, 0) with -1.0 takes a height of 5.0 to 4.0.
VnMatrix MovedAlong(const VnMatrix &m, const VnV3d &axis, float distance)
{
    VnMatrix out = m;
    out.pos = {m.pos.x + distance * axis.x, m.pos.y + distance * axis.y, m.pos.z + distance * axis.z};
    return out;
}
} // namespace

// ---- The opening ---------------------------------------------------------------------------

void MISSIONFINAL::SetupEventDone() { ShowObjective(kFinalToMixer); }

void MISSIONFINAL::DriverBackIn() { PlaySemiSound(PlayerSemi(), kSemiAirBrakeRelease); }

// ---- The close of a change of vehicle --------------------------------------------------------

void MISSIONFINAL::TakeVehicle(VEHICLE *vehicle)
{
    playerVehicle = vehicle;
    // The fuel goes into the profile as well as the tank, because a restart fills the tank from
    // the profile.
    if (PlayerProfile *profile = CurrentProfile())
        profile->fuel = kFinalSwapFuel;
    // Without a vehicle playerVehicle is already null and the profile refuelled; only the
    // vehicle's own fields are skipped.
    if (!vehicle)
    {
        Log("MISSIONFINAL: no vehicle to change into");
        return;
    }
    if (vehicle->Drivetrain)
    {
        vehicle->Drivetrain->Fuel = kFinalSwapFuel;
        vehicle->Drivetrain->EngineStopped = 0;
    }
    // This is the vehicle's own lock, apart from the mode's controlsLocked, which CloseSwap
    // clears.
    vehicle->ControlsLocked = 0;
}

void MISSIONFINAL::MenToTheirPlaces()
{
    const struct
    {
        ACTOR *man;
        FinalStand at;
    } men[] = {{vadaActor, kVadaB}, {guidoActor, kGuidoB}, {zodeActor, kZodeB}};
    for (const auto &m : men)
        if (m.man)
        {
            scenes::PlaceAt(m.man, stands[m.at]);
            m.man->PlayIdleAnim();
        }
}

// Ends both changes, whether they were played or skipped for want of an actor. It therefore cannot
// count on any black phase having run, and itself resumes the radio, resets the fades and hands
// over the vehicle.
void MISSIONFINAL::CloseSwap(VEHICLE *taken, int32_t cameraMode, const char *cameraName, int32_t objective)
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    if (scene)
        scene->SelectCameraMode(cameraMode, cameraName);
    if (CamFunctions *c = g_camFunctions)
    {
        c->FadingOut = c->FadingIn = 0;
        // Phase 4 is the closing phase of both scenes; left set, it would still be there for a
        // later scene to find.
        scenes::ClearPhase(c, 4);
    }
    eventActive = 0;
    eventTime = 0.0f;
    arrowHidden = 0;
    controlsLocked = 0;
    focusClump = nullptr;
    focusFrame = nullptr;
    SetSemiVolume(taken, kSemiEngine, 1.0f);
    // UpdateMixerScene raises this volume to 1.0 when the driver has climbed in; it ends with the
    // scene.
    if (g_soundSystem && sounds[kSoundTruckCrank])
        g_soundSystem->SetVolumeScale(sounds[kSoundTruckCrank], 0.0f);
    TakeVehicle(taken);
    // The men are created only at the warehouse, where the change leads to this objective.
    if (objective == kFinalCarry)
        MenToTheirPlaces();
    // The objective last: its prompt holds the controls until Space.
    ShowObjective(objective);
}

void MISSIONFINAL::LeaveTruck(SEMI *truck, ACTOR *actor, int32_t exitSlot, const VnMatrix *at)
{
    arrowHidden = 1;
    arrowTarget = nullptr;
    if (truck)
        truck->Hide();
    // With no matrix the actor is not moved and plays his exit from where he already is.
    if (at)
        scenes::PlaceAt(actor, *at);
    scenes::PlayOnceShown(actor, exitSlot);
    SetSemiVolume(truck, kSemiEngine, 0.0f);
    focusClump = nullptr;
    // The focus is the truck's frame and not its clump, so the camera keeps its place while the
    // truck is hidden.
    focusFrame = truck ? truck->frame : nullptr;
    PlayModeSoundAt(kSoundTruckDoorOut, focusFrame);
    PlaySemiSound(truck, kSemiNoGas);
    if (CamFunctions *c = g_camFunctions)
    {
        c->FadeIn(kFade);
        c->TriggerCamera(15);
    }
}

// ---- Duke to mixer -----------------------------------------------------------------------------

void MISSIONFINAL::MixerBlackPhase()
{
    // The work done while the screen is black: phase 1 puts the driver outside the Duke, phase 3
    // has the second actor climb into the mixer, and phase 4 brings the mixer back for driving.
    // The camera object and secondDriver are used without a test because UpdateMixerScene has
    // already returned if either is null.
    CamFunctions *c = g_camFunctions;
    SEMI *duke = FirstTruck(), *mixer = ParkedMixer();
    if (scenes::Phase(c, 1))
    {
        if (g_soundSystem)
            g_soundSystem->PauseRadio();
        // Keeps an exit that is already under way from being started again.
        if (driverActor && driverActor->inWorld)
            return;
        c->TriggerCamera(15);
        LeaveTruck(duke, driverActor, driverAnimSlot[kDriverExitAnim], scenes::WorldOf(duke));
    }
    else if (!scenes::Phase(c, 2) && scenes::Phase(c, 3))
    {
        if (driverActor && driverActor->inWorld)
            scenes::Retire(driverActor);
        // From here on the hiding, the hold test and the crank sound in UpdateMixerScene apply to
        // the mixer.
        playerVehicle = mixer;
        if (!mixer)
            return;
        mixer->Hide();
        Log("Player name= %s", mixer->name);
        if (!secondDriver->inWorld)
        {
            c->TriggerCamera(15);
            // Moved along the mixer's own up axis, so the driver stays in line with a tilted
            // truck. On level ground a mixer at height 2.0 puts him at 1.0.
            if (const VnMatrix *m = scenes::WorldOf(mixer))
                scenes::PlaceAt(secondDriver, MovedAlong(*m, m->up, -kMixerDriverDown));
            scenes::PlayOnceShown(secondDriver, secondDriverSlot[kDriverEnterAnim]);
            PlayModeSoundAt(kSoundTruckDoorIn, mixer->frame);
            focusFrame = mixer->frame;
        }
        PlayModeSoundAt(kSoundTruckDoorIn, mixer->frame);
    }
    else if (!scenes::Phase(c, 2) && scenes::Phase(c, 4))
    {
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
        scenes::Retire(secondDriver);
        playerVehicle = mixer;
        if (!mixer)
            return;
        mixer->Show();
        focusClump = nullptr;
        focusFrame = mixer->frame;
        PlaySemiSound(mixer, kSemiAirBrakeRelease);
        PlayModeSoundAt(kSoundTruckCrank, mixer->frame);
        // Down at its own place, upright at its heading.
        if (const VnMatrix *w = scenes::WorldOf(mixer))
        {
            // LevelToHeading changes the matrix it is given, so it works on a copy and not on the
            // one WorldOf points to.
            VnMatrix m = *w;
            LevelToHeading(&m, 0.0f);
            mixer->DropAtTrackPoint(-1, 0, &m, nullptr);
            Log("TURNED SEMI");
        }
        SelectVehicleCamera();
    }
}

// One frame of the change. A black screen runs the phase's preparation, and while StepFade or the
// hold test is true nothing further happens. After a fade-in the phase's animation starts, and its
// end sets the next phase and fades out again: the exit leads from 1 to 3, the climb in to 4, and
// the fade-in of phase 4 closes the scene. Each path returns 1.
int32_t MISSIONFINAL::UpdateMixerScene(float dt)
{
    CamFunctions *c = g_camFunctions;
    SEMI *mixer = ParkedMixer();
    if (!c || !secondDriver)
    {
        // Nobody to play the change: the trucks change at once.
        Log("MISSIONFINAL: no scene actor for the mixer, the trucks change at once");
        scenes::Retire(driverActor);
        if (SEMI *duke = FirstTruck())
            duke->Show();
        if (mixer)
            mixer->Show();
        ClearCutsceneState();
        CloseSwap(mixer, 11, mixer ? mixer->name : nullptr, kFinalDowntownRun);
        return 1;
    }
    if (c->FadeBlack)
    {
        c->FadeIn(kFade);
        MixerBlackPhase();
    }
    if (c->StepFade(dt) || scenes::Held(playerVehicle))
        return 1;
    const int32_t exitSlot = driverAnimSlot[kDriverExitAnim], enterSlot = secondDriverSlot[kDriverEnterAnim];
    // Reached only when the fade has nothing left to do; FadingIn is cleared at the end, so the
    // block runs once for each fade-in.
    if (c->FadingIn)
    {
        if (scenes::Phase(c, 1))
            scenes::PlayOnceShown(driverActor, exitSlot);
        else if (!scenes::Phase(c, 2) && scenes::Phase(c, 3))
        {
            scenes::PlayOnceShown(secondDriver, enterSlot);
            if (playerVehicle)
                playerVehicle->Hide();
            // With phase 3 cleared, the climb in is known below by phase 1 being off and
            // secondDriver being in the world.
            scenes::ClearPhase(c, 3);
        }
        else if (!scenes::Phase(c, 2) && scenes::Phase(c, 4))
        {
            CloseSwap(mixer, 11, mixer ? mixer->name : nullptr, kFinalDowntownRun);
            return 1;
        }
        c->FadingIn = 0;
    }
    if (scenes::Phase(c, 1) && scenes::Ended(driverActor, exitSlot))
    {
        scenes::SetPhase(c, 3);
        c->FadeOut(kFade);
    }
    else if (driverActor && driverActor->inWorld && scenes::Playing(driverActor, exitSlot))
        driverActor->Update(dt);
    // During the exit, or before the black step has brought in the second actor, there is no climb
    // to advance.
    if (scenes::Phase(c, 1) || !secondDriver->inWorld)
        return 1;
    if (scenes::Ended(secondDriver, enterSlot))
    {
        scenes::SetPhase(c, 4);
        c->FadeOut(kFade);
        // Raised before the sound is played, since CloseSwap leaves the volume at 0.0.
        if (g_soundSystem && sounds[kSoundTruckCrank])
            g_soundSystem->SetVolumeScale(sounds[kSoundTruckCrank], 1.0f);
        PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr);
        return 1;
    }
    Log("Updating mixer");
    secondDriver->Update(dt);
    return 1;
}

// ---- Mixer to forklift ---------------------------------------------------------------------------

void MISSIONFINAL::ForkliftBlackPhase()
{
    // Only phases 1 and 4 are handled: nobody is seen climbing into the forklift, so the exit from
    // the mixer leads straight to the close.
    CamFunctions *c = g_camFunctions;
    SEMI *mixer = FirstTruck();
    FORKLIFT *fork = Forklift();
    if (scenes::Phase(c, 1))
    {
        if (secondDriver->inWorld)
            return;
        playerVehicle = mixer;
        const VnV3d up = {0.0f, 1.0f, 0.0f};
        const VnMatrix *m = scenes::WorldOf(mixer);
        // With a driverOffset of 0.5 the actor stands 0.7 above the mixer's matrix. If there is no
        // matrix, null is passed on and the default one built here is not used.
        const VnMatrix raised = m ? MovedAlong(*m, up, driverOffset + kForkliftDriverUp) : VnMatrix();
        LeaveTruck(mixer, secondDriver, secondDriverSlot[kDriverExitAnim], m ? &raised : nullptr);
    }
    else if (scenes::Phase(c, 4))
    {
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
        scenes::Retire(secondDriver);
        if (mixer)
            mixer->Show();
        playerVehicle = fork;
        focusClump = nullptr;
        focusFrame = fork ? fork->frame : nullptr;
    }
}

// Runs like UpdateMixerScene but with a single animation: the end of the exit sets phase 4 and
// fades out, and the next fade-in closes the scene.
int32_t MISSIONFINAL::UpdateForkliftScene(float dt)
{
    CamFunctions *c = g_camFunctions;
    FORKLIFT *fork = Forklift();
    if (!c || !secondDriver)
    {
        Log("MISSIONFINAL: no scene actor for the mixer, the forklift is taken at once");
        if (SEMI *mixer = FirstTruck())
            mixer->Show();
        ClearCutsceneState();
        CloseSwap(fork, 26, nullptr, kFinalCarry);
        return 1;
    }
    if (c->FadeBlack)
    {
        // Runs at each black screen, the last one too, so it has to come before
        // ForkliftBlackPhase, which resumes the radio in phase 4.
        if (g_soundSystem)
            g_soundSystem->PauseRadio();
        c->FadeIn(kFade);
        ForkliftBlackPhase();
    }
    if (c->StepFade(dt) || scenes::Held(playerVehicle))
        return 1;
    const int32_t exitSlot = secondDriverSlot[kDriverExitAnim];
    if (c->FadingIn)
    {
        if (scenes::Phase(c, 1))
            scenes::PlayOnceShown(secondDriver, exitSlot);
        else if (scenes::Phase(c, 4))
        {
            CloseSwap(fork, 26, nullptr, kFinalCarry);
            return 1;
        }
        c->FadingIn = 0;
    }
    if (scenes::Phase(c, 1) && scenes::Ended(secondDriver, exitSlot))
    {
        scenes::SetPhase(c, 4);
        c->FadeOut(kFade);
        return 1;
    }
    // Once the exit has ended the actor is no longer advanced, and he stays as he is through the
    // fade until phase 4 retires him.
    if (secondDriver->inWorld && scenes::Playing(secondDriver, exitSlot))
        secondDriver->Update(dt);
    return 1;
}
