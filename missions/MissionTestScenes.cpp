// Zode's Vette: the four cut-scenes between the driving parts, each framed
// by fades to black. The truck's set-up at the fresh start is the frame's
// set-up scene; Rocky getting into the truck at the Piazza (event 0); the
// driver leaving the truck and boarding the Vette on the carrier (event 1);
// the driver leaving the Vette at the warehouse for the second truck
// (event 2). The phases are the camera functions' four cut-scene flags:
// phase 1 the active flag, phases 2 to 4 the three stages.
#include <cmath>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "missions/MissionScenes.h"
#include "missions/MissionTest.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

using namespace scenes;

namespace
{
// The Vette's slot on the carrier's deck.
constexpr int32_t kVetteSlot = kCarrierSlots - 1;
} // namespace

int32_t MISSIONTEST::OnEventTrigger(int32_t index)
{
    BeginEvent(index, false, false);
    return 1;
}

void MISSIONTEST::SetupEventDone()
{
    splineArrowOn = 0;
    ShowObjective(kTestMeetRocky);
}

void MISSIONTEST::DriverBackIn()
{
    PlaySemiSound(PlayerSemi(), kSemiAirBrakeRelease);
    SetSemiVolume(PlayerSemi(), kSemiEngine, 1.0f);
}

// Each step first does the work due on a black screen, then advances the fade, and only when no
// fade is running lets the scene itself go on. AfterFade starts the next fade-out, which leads
// back to BlackPhase.
int32_t MISSIONTEST::UpdateEvent(float dt)
{
    CamFunctions *c = g_camFunctions;
    // The set-up scene and any scene without the camera functions are the
    // frame's.
    if (eventId == kSetupEvent || !c)
        return MissionMode::UpdateEvent(dt);
    if (c->FadeBlack)
    {
        // The fade-in is ordered before BlackPhase because the boarding scene puts a hold on it
        // there.
        c->FadeIn(kSceneFade);
        BlackPhase();
    }
    // These actors are updated before the fade test, so they keep moving while the picture fades.
    if (eventId == kTestRockyScene)
        for (ACTOR *a : {vezudActor, rockyInCar, rockyWaiting, rockyIdle})
            if (a && a->inWorld)
                a->Update(dt);
    if (c->StepFade(dt))
        return 1;
    AfterFade(dt);
    return 1;
}

// ---- The black screen --------------------------------------------------------------

void MISSIONTEST::BlackPhase()
{
    CamFunctions *c = g_camFunctions;
    SEMI *truck = PlayerSemi();
    VnFrame *frame = playerVehicle ? playerVehicle->frame : nullptr;
    const VnMatrix *v = WorldOf(playerVehicle);
    const bool rocky = eventId == kTestRockyScene, board = eventId == kTestBoardScene;
    if (Phase(c, 1))
    {
        splineArrowOn = 1;
        if (g_soundSystem)
            g_soundSystem->PauseRadio();
        if (!driverActor || !driverActor->inWorld)
            PlaceDriverActor(kDriverExitAnim, driverOffset);
        cutsceneView = 1;
        PlayModeSoundAt(kSoundTruckDoorOut, frame);
        PlaySemiSound(truck, kSemiAirBrakeSet);
        SetSemiVolume(truck, kSemiEngine, 0.0f);
        PlaySemiSound(truck, kSemiNoGas);
        c->TriggerCamera(15);
    }
    else if (Phase(c, 2))
    {
        if (rocky && v)
        {
            c->TriggerCamera(16);
            if (rockyWaiting)
            {
                // Placed at the same offsets that RockyAfterFade uses for rockyInCar, so the later
                // exchange of the two actors does not make him jump.
                PlaceAt(rockyWaiting, Beside(*v, 4.0f, 2.0f, -1.3f, 180.0f));
                rockyWaiting->Update(0.0f);
                rockyWaiting->Show();
                rockyWaiting->SetAnimating(1);
            }
            Retire(rockyIdle);
        }
        else if (board)
            BoardBlackPhase();
    }
    else if (Phase(c, 3))
    {
        if (rocky)
        {
            Retire(rockyInCar);
            if (rockyIdle)
            {
                if (rockyIdle->PlayAnim(0))
                    rockyIdle->SetLoop(1);
                rockyIdle->Show();
                rockyIdle->AddToWorld();
                rockyIdle->SetAnimating(1);
            }
            Retire(vezudActor);
            // RockyAfterFade took the driver out of the world for the middle part, so he has to be
            // put back before AfterFade plays his way in.
            if (driverActor)
            {
                driverActor->AddToWorld();
                driverActor->Show();
            }
            // The vehicle is hidden while the driver's animation plays and is shown again in phase
            // 4.
            if (playerVehicle)
                playerVehicle->Hide();
            focusClump = nullptr;
            focusFrame = nullptr;
            PlayModeSoundAt(kSoundTruckDoorIn, frame);
            c->TriggerCamera(15);
        }
        else if (board)
        {
            Retire(vetteDriver);
            c->TriggerCamera(15);
        }
    }
    else if (Phase(c, 4))
    {
        splineArrowOn = 0;
        if (board)
            BoardVette();
        else
        {
            if (g_soundSystem && rocky)
                g_soundSystem->ResumeRadio();
            Retire(driverActor);
            if (playerVehicle)
                playerVehicle->Show();
            cutsceneView = 0;
            focusClump = nullptr;
            focusFrame = nullptr;
            if (rocky)
                TurnTruckRound(truck, 180.0f);
            RestoreDriveCamera();
        }
    }
}

// Puts the truck down again at its own place with a new heading. The Rocky scene passes 180 and
// the second truck passes 0. The sounds come before the null test, so they are requested even
// without a frame.
void MISSIONTEST::TurnTruckRound(SEMI *truck, float turn)
{
    PlaySemiSound(truck, kSemiAirBrakeRelease);
    SetSemiVolume(truck, kSemiEngine, 1.0f);
    if (!truck || !truck->frame)
        return;
    VnMatrix m = *VnFrameGetWorldMatrix(truck->frame);
    LevelToHeading(&m, turn);
    truck->DropAtTrackPoint(-1, 0, &m, nullptr);
    Log("TURNED SEMI");
}

// Falls back in steps: the slot's car part, then the carrier itself, then the identity matrix with
// a report, so callers get a usable matrix in each case.
VnMatrix MISSIONTEST::VetteOnDeck() const
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    AUTOHAULER *carrier = Carrier();
    VpAtomic *part = carrier ? carrier->CarSlots[kVetteSlot].CarAtomic : nullptr;
    VnFrame *frame = part ? VpAtomicGetFrame(part) : nullptr;
    if (frame)
        m = *VnFrameGetWorldMatrix(frame);
    else if (const VnMatrix *w = WorldOf(carrier))
        m = *w;
    else
        Log("MISSIONTEST: no carrier for the Vette");
    return m;
}

// Switches the carried picture of the Vette, which is separate from the car that is driven. Slot
// parts that are missing are skipped.
void MISSIONTEST::ShowVetteOnDeck(bool shown)
{
    AUTOHAULER *carrier = Carrier();
    if (!carrier)
        return;
    CarSlot &slot = carrier->CarSlots[kVetteSlot];
    VpAtomic *parts[] = {slot.CollisionAtomic, slot.CarAtomic, slot.TireAtomics[0], slot.TireAtomics[1],
                         slot.TireAtomics[2], slot.TireAtomics[3]};
    for (VpAtomic *a : parts)
        if (a)
            shown ? ShowAtomicCallback(a, nullptr) : HideAtomicCallback(a, nullptr);
}

void MISSIONTEST::BoardBlackPhase()
{
    CamFunctions *c = g_camFunctions;
    if (!vetteDriver)
    {
        Log("MISSIONTEST: no Vette driver, the boarding is skipped");
        return;
    }
    // The setting-up is done once, as the actor is in the world afterwards.
    if (!vetteDriver->inWorld)
    {
        c->TriggerCamera(15);
        Retire(driverActor);
        if (playerVehicle)
            playerVehicle->Show();
        // On the deck facing back, tilted with the deck, at the door.
        VnMatrix m = VetteOnDeck();
        LevelToHeading(&m, 180.0f);
        if (const VnMatrix *v = WorldOf(playerVehicle))
        {
            // The rotation would also swing the position about the world's origin, so the position
            // is kept and put back.
            const VnV3d right = v->right, pos = m.pos;
            VnMatrixRotate(&m, &right, -4.0f, vnCOMBINEPOSTCONCAT);
            m.pos = pos;
        }
        // Moves 0.63 down and 1.5 forward along the actor's own axes. With up = (0, 1, 0), at =
        // (0, 0, -1) and a start at (0, 3, 0), the actor ends at (0, 2.37, -1.5).
        m.pos = {m.pos.x - 0.63f * m.up.x + 1.5f * m.at.x, m.pos.y - 0.63f * m.up.y + 1.5f * m.at.y,
                 m.pos.z - 0.63f * m.up.z + 1.5f * m.at.z};
        PlaceAt(vetteDriver, m);
        focusClump = vetteDriver->clump;
        ShowVetteOnDeck(false);
        PlayOnceShown(vetteDriver, vetteDriverSlot[kDriverEnterAnim]);
        // Skips the first 0.4 s of the clip.
        vetteDriver->SetAnimTime(0.4f);
        PlayModeSoundAt(kSoundTruckDoorIn, playerVehicle ? playerVehicle->frame : nullptr);
        // The boarding plays on a black screen: the fade-in is held until
        // the scene's next fade.
        c->FadeIn(kSceneFade);
        c->FadeHold[0] = 1;
    }
    // A step of zero sets the pose without moving the animation on.
    vetteDriver->Update(0.0f);
}

void MISSIONTEST::BoardVette()
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    Retire(vetteDriver);
    if (!vette)
    {
        Log("MISSIONTEST: no Vette to board");
        return;
    }
    vette->Show();
    vettePhase = 1;
    VnMatrix m = VetteOnDeck();
    // Lifts the car above its slot: a deck height of 2.0 becomes 2.55.
    m.pos.y += 0.55f;
    if (const VnMatrix *v = WorldOf(playerVehicle))
    {
        // The place comes from the deck, but the heading comes from the truck, turned by 180 so
        // that the Vette faces back.
        const VnV3d pos = m.pos;
        m = *v;
        LevelToHeading(&m, 180.0f);
        m.pos = pos;
        VnMatrixUpdate(&m);
    }
    vette->Teleport(&m);
    if (vette->Drivetrain)
        vette->Drivetrain->EngineStopped = 0;
    // The change of vehicle must come after the matrix above, which still needs the truck as the
    // player's vehicle, and before SelectVehicleCamera.
    playerVehicle = vette;
    SelectVehicleCamera();
    if (SEMI *truck = Truck())
        if (truck->Drivetrain)
            truck->Drivetrain->EngineStopped = 1;
    if (g_soundSystem && vette->Sounds[kCarEngine])
        g_soundSystem->Play(vette->Sounds[kCarEngine], vette);
}

// ---- After the fade ----------------------------------------------------------------

void MISSIONTEST::AfterFade(float dt)
{
    CamFunctions *c = g_camFunctions;
    if (eventId != kTestRockyScene && eventId != kTestBoardScene)
    {
        // Events other than these two scenes are plain timers that give the controls back when
        // they run out.
        eventTime -= dt;
        if (eventTime <= 0.0f)
            controlsLocked = eventActive = 0;
        return;
    }
    if (Held(playerVehicle))
        return;
    if (c->FadingIn)
    {
        if (Phase(c, 4))
        {
            if (g_soundSystem)
                g_soundSystem->ResumeRadio();
            ClearFades(c);
            eventActive = controlsLocked = 0;
            splineArrowOn = 0;
            ClearPhase(c, 4);
            ShowObjective(eventId == kTestRockyScene ? kTestToYard : kTestEscape);
            return;
        }
        // Phase 1 is not cleared here, unlike 2 and 3, because DriverAfterFade still needs it to
        // recognise the end of the driver's way out.
        if (Phase(c, 1))
        {
            if (eventId == kTestBoardScene)
                Log(" ***************    playing getting out of truck");
            PlayOnceShown(driverActor, driverAnimSlot[kDriverExitAnim]);
            if (eventId == kTestRockyScene)
                splineArrowOn = 1;
            arrowHidden = 1;
        }
        else if (Phase(c, 2))
        {
            // Starts the countdown for the middle part. RockyAfterFade acts below 37, about 3 s
            // later, and DriverAfterFade goes on to phase 3 at zero.
            if (eventId == kTestRockyScene)
                eventTime = 40.0f;
            ClearPhase(c, 2);
        }
        else if (Phase(c, 3))
        {
            PlayOnceShown(driverActor, driverAnimSlot[kDriverEnterAnim]);
            ClearPhase(c, 3);
        }
        c->FadingIn = 0;
    }
    if (eventId == kTestRockyScene)
        RockyAfterFade(dt);
    else
        BoardAfterFade(dt);
}

// Carries both scenes from phase to phase. The end of the way out leads to phase 2, the end of
// eventTime to phase 3 and the end of the way in to phase 4, each with a fade-out.
void MISSIONTEST::DriverAfterFade(float dt)
{
    CamFunctions *c = g_camFunctions;
    const int32_t out = driverAnimSlot[kDriverExitAnim], in = driverAnimSlot[kDriverEnterAnim];
    // Must be tested before the next branch, because the exit animation has ended in both. Phase 1
    // is what tells them apart.
    if (Phase(c, 1) && Ended(driverActor, out))
    {
        SetPhase(c, 2);
        c->FadeOut(kSceneFade);
    }
    else if (Ended(driverActor, out) && eventTime > 0.0f)
    {
        if (driverActor)
            driverActor->Update(dt);
        eventTime -= dt;
        if (eventTime <= 0.0f)
        {
            c->FadeOut(kSceneFade);
            SetPhase(c, 3);
        }
    }
    else if (Ended(driverActor, in))
    {
        PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr);
        SetPhase(c, 4);
        c->FadeOut(kSceneFade);
    }
    else if (driverActor && driverActor->inWorld)
        driverActor->Update(dt);
}

void MISSIONTEST::RockyAfterFade(float dt)
{
    CamFunctions *c = g_camFunctions;
    const VnMatrix *v = WorldOf(playerVehicle);
    // Phase 1 is excluded because eventTime may still hold an old value then. The test for the
    // enter animation keeps the driver from being removed again once he is back for phase 3.
    if (!Phase(c, 1) && !Playing(driverActor, driverAnimSlot[kDriverEnterAnim]) && eventTime < 37.0f && v)
    {
        if (rockyInCar)
            focusClump = rockyInCar->clump;
        // The driver's presence makes this exchange happen once, since he is taken out of the
        // world inside it.
        if (driverActor && driverActor->inWorld)
        {
            c->TriggerCamera(18);
            driverActor->RemoveFromWorld();
            driverActor->Hide();
            if (playerVehicle)
                playerVehicle->Show();
            if (vezudActor && !vezudActor->inWorld)
            {
                PlaceAt(vezudActor, Beside(*v, 2.5f, 2.4f, -1.3f, 0.0f));
                vezudActor->PlayIdleAnim();
                vezudActor->AddToWorld();
                vezudActor->Show();
                vezudActor->SetAnimating(1);
            }
            if (rockyInCar && !rockyInCar->inWorld)
            {
                Retire(rockyWaiting);
                PlaceAt(rockyInCar, Beside(*v, 4.0f, 2.0f, -1.3f, 180.0f));
                PlayOnceShown(rockyInCar, 0);
                if (g_soundSystem && voices[kVoiceRocky])
                    g_soundSystem->SetVolumeScale(voices[kVoiceRocky], 1.0f);
                haulStarted = 1;
                Log("Rocky Added");
                PlayVoice(kVoiceRocky);
                focusClump = rockyInCar->clump;
            }
        }
    }
    // Called last and on each step, because it also runs down the eventTime tested above.
    DriverAfterFade(dt);
}

void MISSIONTEST::BoardAfterFade(float dt)
{
    CamFunctions *c = g_camFunctions;
    DriverAfterFade(dt);
    // DriverAfterFade may have just started a fade-out. Going on could start a second one and set
    // another phase over it.
    if (c->FadingOut)
        return;
    // The driver is in the Vette: on the road in the car chase camera.
    if (vetteDriver && vetteDriver->inWorld && Ended(vetteDriver, vetteDriverSlot[kDriverEnterAnim]))
    {
        // The camera number is set before the fade to phase 4, so it is in place when BoardVette
        // runs on the black screen.
        c->CutsceneCamera = 25;
        SetPhase(c, 4);
        c->FadeOut(kSceneFade);
    }
    else if (vetteDriver && vetteDriver->inWorld)
        vetteDriver->Update(dt);
}

// ---- The Vette left for the second truck --------------------------------------------

void MISSIONTEST::VetteBlackPhase()
{
    CamFunctions *c = g_camFunctions;
    SEMI *tex = SecondTruck();
    if (Phase(c, 1))
    {
        // Without the Vette, or with her driver already placed, there is nothing to set up.
        if (!vette || (vetteDriver && vetteDriver->inWorld))
            return;
        splineArrowOn = 1;
        arrowHidden = 1;
        Log("~prefade~ ");
        Log("*******************    Setting up and playing vette anim");
        c->TriggerCamera(15);
        vette->Hide();
        if (const VnMatrix *v = WorldOf(vette))
            PlaceAt(vetteDriver, Beside(*v, -1.5f, 0.0f, -0.63f, 0.0f));
        PlayOnceShown(vetteDriver, vetteDriverSlot[kDriverExitAnim]);
        SetSemiVolume(vette, kCarEngine, 0.0f);
        focusFrame = vette->frame;
        PlayModeSoundAt(kSoundTruckDoorOut, vette->frame);
    }
    else if (Phase(c, 3))
    {
        if (vetteDriver && vetteDriver->inWorld)
            Retire(vetteDriver);
        if (vette)
            vette->Show();
        if (!tex)
        {
            Log("MISSIONTEST: no second truck to take");
            return;
        }
        // The second truck becomes the player's vehicle behind the black screen, hidden until
        // phase 4 while its driver climbs in. Clearing vettePhase ends the Vette's part of the
        // mission.
        playerVehicle = tex;
        tex->Hide();
        vettePhase = 0;
        Log("Player name= %s", tex->name);
        if (texDriver && !texDriver->inWorld)
        {
            c->TriggerCamera(15);
            if (const VnMatrix *t = WorldOf(tex))
                PlaceAt(texDriver, Beside(*t, 0.0f, 0.0f, -1.0f, 0.0f));
            PlayOnceShown(texDriver, texDriverSlot[kDriverEnterAnim]);
            PlayModeSoundAt(kSoundTruckDoorIn, tex->frame);
            focusFrame = tex->frame;
        }
    }
    else if (Phase(c, 4))
    {
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
        Retire(texDriver);
        if (!tex)
            return;
        tex->Show();
        cutsceneView = 0;
        focusClump = nullptr;
        focusFrame = nullptr;
        PlayModeSoundAt(kSoundTruckCrank, tex->frame);
        // A turn of 0 keeps the heading and only sets the truck down level. The camera is chosen
        // after it, for the truck made the player's vehicle in phase 3.
        TurnTruckRound(tex, 0.0f);
        SelectVehicleCamera();
    }
}

int32_t MISSIONTEST::UpdateVetteScene(float dt)
{
    CamFunctions *c = g_camFunctions;
    // With no camera functions there are no fades to wait for, so the event ends at once and the
    // controls are unlocked.
    if (!c)
    {
        controlsLocked = eventActive = 0;
        return 1;
    }
    if (c->FadeBlack)
    {
        c->FadeIn(kSceneFade);
        VetteBlackPhase();
    }
    // While a fade runs or the vehicle is held, the steps below must wait, or they would start the
    // next phase too early.
    if (c->StepFade(dt) || Held(playerVehicle))
        return 1;
    SEMI *tex = SecondTruck();
    if (c->FadingIn)
    {
        if (Phase(c, 1))
        {
            Log("~postfade~ *if fadein* opening");
            // The clip already began on the black screen. It is started again here so that it is
            // seen from its beginning.
            PlayOnceShown(vetteDriver, vetteDriverSlot[kDriverExitAnim]);
        }
        else if (Phase(c, 3))
        {
            PlayOnceShown(texDriver, texDriverSlot[kDriverEnterAnim]);
            if (tex)
                tex->Hide();
            ClearPhase(c, 3);
        }
        else if (Phase(c, 4))
        {
            if (g_soundSystem)
                g_soundSystem->ResumeRadio();
            if (scene && tex)
                scene->SelectCameraMode(11, tex->name);
            ClearFades(c);
            eventActive = controlsLocked = 0;
            splineArrowOn = 0;
            ClearPhase(c, 4);
            SetSemiVolume(tex, kSemiEngine, 1.0f);
            ShowObjective(kTestToZodes);
            // Leaves before the common reset of FadingIn, since ClearFades has already dealt with
            // the fades.
            return 1;
        }
        c->FadingIn = 0;
    }
    // The end of the driver's way out leads to phase 3, where VetteBlackPhase changes vehicles
    // once the screen is black.
    if (Phase(c, 1) && Ended(vetteDriver, vetteDriverSlot[kDriverExitAnim]))
    {
        SetPhase(c, 3);
        c->FadeOut(kSceneFade);
    }
    else if (vetteDriver && vetteDriver->inWorld && vetteDriver->animating)
        vetteDriver->Update(dt);
    // The new driver being in his seat leads to phase 4. The return skips his update, so his pose
    // stays as it is when the fade begins.
    if (!Phase(c, 1) && Ended(texDriver, texDriverSlot[kDriverEnterAnim]))
    {
        SetPhase(c, 4);
        c->FadeOut(kSceneFade);
        if (g_soundSystem && sounds[kSoundTruckCrank])
            g_soundSystem->SetVolumeScale(sounds[kSoundTruckCrank], 1.0f);
        PlayModeSoundAt(kSoundTruckCrank, tex ? tex->frame : nullptr);
        return 1;
    }
    if (texDriver && texDriver->inWorld)
        texDriver->Update(dt);
    return 1;
}
