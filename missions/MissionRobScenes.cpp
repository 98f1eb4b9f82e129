// Deep Cover's two offer scenes: after the delivery the agents Kelly and
// Vizad talk to the driver beside Vezud (event 2), after the heist the
// Stromboli brothers do (event 0). Both are one stepping function over the
// scene's data: its cast, its start clock and its table of cues; the driver
// gets out, the cast comes on, the cues play the speech segments and ask the
// question, and the answer decides the ending. Every actor may be missing:
// its steps are skipped while the clock and the cues run on.
#include <cmath>

#include "effects/Coronas.h"
#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionRob.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// Plays either offer scene as a chain of fades and numbered phases kept with the camera functions.
// UpdateOfferScene is stepped with dt: under black, OfferBlackPhase rearranges the stage; when the
// picture is back, OfferAfterFade starts the animations; between the driver's exit and return,
// OfferDialogue moves the actors and fires cues. Phase 1 lets the driver out, 2 brings on the
// cast, 3 puts him back in and 4 ends the scene. eventTime is the dialogue clock and runs down to
// zero. eventGates holds both the cues' once flags and, in entry 10, the refusal, so no cue may
// use 10 as its flag.
constexpr float kFade = scenes::kSceneFade;
constexpr float kTruckOnwards = 4.0f;
constexpr float kFlashSize = 20.0f, kFlashBrightness = 0.65f;
constexpr uint8_t kFlashColour[4] = {32, 47, 47, 255};
constexpr int32_t kA = 0, kB = 1;
constexpr float kNone = -1.0f;

using W = CueWhen;
using D = CueDo;
using T = CueTarget;

// The brothers' cues, in the order they are tested.
const OfferCue kStromboliCues[] = {
    {2.9f, 2.79f, -1, W::Refused, D::GameOver, -1, -1, -1, -1, false, T::Keep, -1},
    {6.0f, kNone, 2, W::Accepted, D::Line, 2, kB, kA, 4, false, T::SpeakerA, 17},
    {7.4f, kNone, 11, W::Refused, D::Shot, -1, -1, -1, -1, false, T::None, 19},
    {9.5f, kNone, 2, W::Refused, D::Line, 2, kB, kA, 3, true, T::SpeakerA, 17},
    {10.0f, kNone, 3, W::Always, D::Question, -1, -1, -1, -1, false, T::Keep, -1},
    {10.2f, kNone, 5, W::Always, D::Camera, -1, -1, -1, -1, false, T::None, 51},
    {18.0f, kNone, 1, W::Always, D::Line, 1, kA, kB, 2, false, T::SpeakerA, 17},
    {23.0f, kNone, 0, W::Always, D::Line, 0, kB, kA, 1, false, T::Truck, 19},
};

// The agents' cues, in the order they are tested.
const OfferCue kFedsCues[] = {
    {14.4f, kNone, 2, W::Accepted, D::Line, 2, kA, kB, 4, false, T::SpeakerA, 17},
    {14.0f, kNone, 7, W::Refused, D::FedsGone, -1, -1, -1, -1, false, T::Keep, -1},
    {15.6f, kNone, 4, W::Accepted, D::Line, 2, kB, kA, 3, false, T::SpeakerA, 17},
    {15.8f, kNone, 2, W::Refused, D::FadeHold, -1, -1, -1, -1, false, T::Keep, 19},
    {16.0f, kNone, 3, W::Always, D::Question, -1, -1, -1, -1, false, T::Keep, -1},
    {16.2f, kNone, 6, W::Always, D::Camera, -1, -1, -1, -1, false, T::None, 51},
    {26.0f, kNone, 1, W::Always, D::Line, 1, kA, kB, 2, false, T::SpeakerA, 17},
    {30.0f, kNone, 0, W::Always, D::Line, 0, kB, kA, 1, false, T::Truck, 19},
    {32.0f, kNone, 5, W::Always, D::Camera, -1, -1, -1, -1, false, T::None, 51},
};

void UpdateInWorld(ACTOR *a, float dt)
{
    if (a && a->inWorld)
        a->Update(dt);
}

// Gives the origin when the actor, its clump or its frame is missing, so callers need no check of
// their own.
VnV3d WorldPosition(const ACTOR *a)
{
    VnFrame *f = a && a->clump ? VpClumpGetFrame(a->clump) : nullptr;
    return f ? VnFrameGetWorldMatrix(f)->pos : VnV3d{0.0f, 0.0f, 0.0f};
}

// A length of 1e-6 or less gives (0, 1, 0) instead of a division by zero; two missing actors, both
// at the origin, end up here.
VnV3d Normalised(VnV3d v)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 1e-6f ? VnV3d{v.x / n, v.y / n, v.z / n} : VnV3d{0.0f, 1.0f, 0.0f};
}
} // namespace

const OfferScene &StromboliScene()
{
    // The clock starts at 27.0 and the first cue is due at 23.0, which leaves segment 0 four
    // seconds. A Line cue has to take away the speaker who owns the segment it plays: the cue at
    // 18.0 removes A because segment 2 is his.
    static const OfferScene s = {kStromboliCues, int32_t(sizeof kStromboliCues / sizeof kStromboliCues[0]), 27.0f,
                                 {true, false, true, false, false}};
    return s;
}

const OfferScene &FedsScene()
{
    // From 54.0 the opening segment has 22 seconds until the camera cue at 32.0 and 24 until
    // segment 1 at 30.0. Segment 4 is speaker A's here but B's in the brothers' scene, so the
    // accepted cue at 14.4 takes A away and shows B.
    static const OfferScene s = {kFedsCues, int32_t(sizeof kFedsCues / sizeof kFedsCues[0]), 54.0f,
                                 {true, false, true, false, true}};
    return s;
}

// When a long step makes several cues due, the one listed first wins and the others wait for later
// calls. With the brothers, a step from 10.25 to 9.95 makes both the question (10.0) and the
// camera (10.2) due; the question fires first and the camera on the next call.
int32_t StepOfferCues(const OfferScene &scene, float clock, bool refused, uint32_t onceFlags[])
{
    for (int32_t i = 0; i < scene.cueCount; ++i)
    {
        const OfferCue &c = scene.cues[i];
        // The clock runs down, so a cue becomes due once the clock has dropped to its time; a
        // negative earliest sets no lower end. The brothers' game-over cue has no once flag and is
        // limited by its window alone: due at 2.85, no longer at 2.78.
        if (clock > c.time || (c.earliest >= 0.0f && clock < c.earliest))
            continue;
        if (c.once >= 0 && !onceFlags[c.once])
            continue;
        // An unanswered offer already counts as refused, so the refused cues are live before the
        // question too. Their times hold them back: the clock stops at the question, just under
        // 10.0 for the brothers, and the refused line waits for 9.5.
        if ((c.when == W::Accepted && refused) || (c.when == W::Refused && !refused))
            continue;
        // Cues may share a flag: in both tables flag 2 serves one accepted and one refused cue,
        // and whichever fires disarms the other.
        if (c.once >= 0)
            onceFlags[c.once] = 0;
        return i;
    }
    return -1;
}

int32_t MISSIONROB::UpdateStromboliScene(float dt) { return UpdateOfferScene(StromboliScene(), dt); }

int32_t MISSIONROB::UpdateFedsScene(float dt) { return UpdateOfferScene(FedsScene(), dt); }

ACTOR *MISSIONROB::Speaker(int32_t which) const
{
    if (eventId == kRobStromboliScene)
        return which == kA ? guido : vada;
    return which == kA ? kelly : vizad;
}

void MISSIONROB::TakeAwaySpeaker(const OfferScene &data, int32_t which)
{
    scenes::Retire(Speaker(which));
    (void)data;
}

// A number outside 0 to 4, such as the -1 of a cue without a segment, does nothing. A missing
// voice does not keep the segment's animation from starting.
void MISSIONROB::PlaySegment(int32_t segment)
{
    if (segment < 0 || segment >= 5)
        return;
    scenes::PlayOnceShown(Segments()[segment], 0);
    if (Sound *voice = Voices()[segment]; voice && g_soundSystem)
        g_soundSystem->Play(voice, nullptr);
}

// Called under black, before the dialogue starts. Positions are measured from the truck's matrix,
// so without the vehicle's frame nobody is placed; an actor already in the world stays where he
// is.
void MISSIONROB::PlaceCast(const OfferScene &data)
{
    const VnMatrix *t = playerVehicle && playerVehicle->frame ? VnFrameGetWorldMatrix(playerVehicle->frame) : nullptr;
    if (!t)
        return;
    if (vezudActor && !vezudActor->inWorld)
    {
        vezudActor->PlayIdleAnim();
        const VnMatrix m = scenes::Beside(*t, 0.7f, 2.1f, -1.35f, 180.0f);
        scenes::PlaceAt(vezudActor, m);
        // The shot actor gets Vezud's matrix but is not brought on yet, so the refused line can
        // later swap one for the other on the spot.
        scenes::PlaceAt(vezudShot, m);
        scenes::Bring(vezudActor);
        vezudActor->SetLoop(1);
        focusClump = playerVehicle->clump;
    }
    const struct
    {
        int32_t which;
        float ahead, right, turn;
    } places[] = {{kA, -0.1f, 1.7f, 50.0f}, {kB, -0.8f, 2.4f, 0.0f}};
    for (const auto &p : places)
    {
        ACTOR *speaker = Speaker(p.which);
        if (!speaker || speaker->inWorld)
            continue;
        speaker->PlayIdleAnim();
        const VnMatrix m = scenes::Beside(*t, p.ahead, p.right, -1.3f, p.turn);
        scenes::PlaceAt(speaker, m);
        // The segment actors stand exactly where their speaker does, so a swap between the two
        // shows no jump. For Kelly these are segments 0, 2 and 4, for Guido 0 and 2.
        for (int32_t s = 0; s < 5; ++s)
            if (data.segmentOfA[s] == (p.which == kA))
                scenes::PlaceAt(Segments()[s], m);
        scenes::Bring(speaker);
        speaker->SetLoop(1);
    }
}

// Makes the changes that should not be seen, one branch per phase. It is called right after the
// fade in has been asked for; whatever must start in view is left to OfferAfterFade.
void MISSIONROB::OfferBlackPhase(const OfferScene &data, float dt)
{
    CamFunctions *c = g_camFunctions;
    SEMI *truck = Truck();
    VnFrame *frame = playerVehicle ? playerVehicle->frame : nullptr;
    const bool feds = eventId == kRobFedsScene;
    // One height offset serves both the exit and the return, so the driver gets in at the level at
    // which he got out.
    const float driverUp = feds ? -1.9f : -1.3f;
    if (scenes::Phase(c, 1))
    {
        if (g_soundSystem)
            g_soundSystem->PauseRadio();
        if (!driverActor || !driverActor->inWorld)
        {
            if (feds)
            {
                // The trailer is left standing; the truck 4.0 on.
                arrowHidden = 1;
                // The trailer is uncoupled before the truck is moved, otherwise it would still be
                // attached when the truck is put down further on.
                if (trailers[0])
                    trailers[0]->Unhitch();
                if (truck && truck->frame)
                {
                    VnMatrix m = *VnFrameGetWorldMatrix(truck->frame);
                    // Shifts a copy of the matrix along the truck's at-vector and keeps the
                    // heading: facing (1, 0, 0) at x = 100, the truck is put down at x = 104.
                    m.pos = {m.pos.x + kTruckOnwards * m.at.x, m.pos.y + kTruckOnwards * m.at.y,
                             m.pos.z + kTruckOnwards * m.at.z};
                    truck->DropAtTrackPoint(-1, 0, &m, nullptr);
                }
            }
            PlaceDriverActor(kDriverExitAnim, driverUp);
            // Tells UpdateOfferScene which of the two driver animations to watch. It keeps this
            // value through the whole dialogue, and the clock runs only while it does.
            sceneDriverAnim = kDriverExitAnim;
            cutsceneView = 1;
            PlayModeSoundAt(kSoundTruckDoorOut, frame);
            PlaySemiSound(truck, kSemiAirBrakeSet);
            // The engine stays silent until OfferAccepted sets its volume back to 1.0.
            SetSemiVolume(truck, kSemiEngine, 0.0f);
            PlaySemiSound(truck, kSemiNoGas);
            c->TriggerCamera(15);
        }
    }
    else if (scenes::Phase(c, 2))
    {
        ACTOR *a = Speaker(kA);
        focusClump = a ? a->clump : nullptr;
        c->TriggerCamera(19);
        // The exit is over: the driver's actor goes, and the vehicle that OfferAfterFade hid for
        // it is shown again.
        if (driverActor && driverActor->inWorld)
        {
            driverActor->RemoveFromWorld();
            driverActor->Hide();
            if (playerVehicle)
                playerVehicle->Show();
        }
        PlaceCast(data);
        for (ACTOR *x : {Speaker(kA), Speaker(kB), vezudActor})
            UpdateInWorld(x, dt);
    }
    else if (scenes::Phase(c, 3))
    {
        scenes::Retire(vezudActor);
        focusClump = nullptr;
        c->TriggerCamera(15);
        PlaceDriverActor(kDriverEnterAnim, driverUp);
        sceneDriverAnim = kDriverEnterAnim;
        TakeAwaySpeaker(data, kB);
        TakeAwaySpeaker(data, kA);
        PlayModeSoundAt(kSoundTruckDoorIn, frame);
    }
    else if (scenes::Phase(c, 4))
    {
        if (feds)
            arrowHidden = 0;
        scenes::Retire(driverActor);
        if (playerVehicle)
            playerVehicle->Show();
        cutsceneView = 0;
        focusClump = nullptr;
        if (feds)
            SelectVehicleCamera();
        // Both answers reach phase 4, so the refusal has to be tested here before anything is
        // granted.
        if (!eventGates[kRobRefusedFlag])
            OfferAccepted();
    }
}

// The truck's sounds and the radio come back in both scenes, while the bookkeeping depends on the
// event. Without a profile the mission's own flags are still set.
void MISSIONROB::OfferAccepted()
{
    SEMI *truck = Truck();
    // UpdateOfferScene started the crank sound when the driver was seated; it stops as the engine
    // becomes audible again.
    if (g_soundSystem && sounds[kSoundTruckCrank])
        g_soundSystem->Stop(sounds[kSoundTruckCrank]);
    SetSemiVolume(truck, kSemiEngine, 1.0f);
    PlaySemiSound(truck, kSemiAirBrakeRelease);
    PlayerProfile *profile = CurrentProfile();
    if (eventId == kRobStromboliScene)
    {
        jobFinished = 1;
        if (profile)
        {
            profile->jobsDone += 1;
            profile->storyOffers[4] = 1;
        }
    }
    else
    {
        agentsDone = 1;
        if (profile)
            profile->otherPages[7] = 1;
        // Closing the log starts the heist's stage.
        DriverLogShow(g_driverLog, 1, scene, 2, 0, 0, 0, 7);
    }
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
}

// Starts what has to be seen from its beginning. Clearing FadingIn at the end makes it run once
// per fade. Phase 1 is left set here, because UpdateOfferScene needs it to recognise the end of
// the exit animation.
void MISSIONROB::OfferAfterFade(const OfferScene &data)
{
    CamFunctions *c = g_camFunctions;
    if (scenes::Phase(c, 1))
    {
        scenes::PlayOnceShown(driverActor, driverAnimSlot[kDriverExitAnim]);
        if (playerVehicle)
            playerVehicle->Hide();
        c->TriggerCamera(15);
    }
    else if (scenes::Phase(c, 2))
    {
        ACTOR *a = Speaker(kA);
        focusClump = a ? a->clump : nullptr;
        c->TriggerCamera(17);
        // Set only now, so the fades and the driver's exit take nothing off the dialogue.
        eventTime = data.startClock;
        if (driverActor)
            driverActor->Hide();
        if (playerVehicle)
            playerVehicle->Show();
        // Segment 0 is speaker A's in both scenes, so his idle actor makes way for it.
        TakeAwaySpeaker(data, kA);
        PlaySegment(0);
        scenes::ClearPhase(c, 2);
    }
    else if (scenes::Phase(c, 3))
    {
        focusClump = nullptr;
        if (!eventGates[kRobRefusedFlag])
            scenes::PlayOnceShown(driverActor, driverAnimSlot[kDriverEnterAnim]);
        scenes::ClearPhase(c, 3);
    }
    c->FadingIn = 0;
}

// offerPending holds the dialogue clock until AnswerYesNo clears it, so the player may think as
// long as he likes. The key range 20 to 50 takes in Y (21) and N (49).
void MISSIONROB::OfferQuestion()
{
    offerPending = 1;
    SetMessageLines("What do you want to do?", "(Y)es, accept their offer?", "(N)o, refuse their offer?");
    ShowMessage(-1.0f);
    SetPrompt(20, 50);
}

Corona *MISSIONROB::MuzzleFlash()
{
    VpAtomic *atomic = vezudShot ? GetAtomicByIndex(vezudShot->clump, 1) : nullptr;
    Log("**************   atomic=%i", atomic ? 1 : -1);
    if (!atomic || !TheCoronas)
    {
        Log("MISSIONROB: no muzzle flash (%s)", atomic ? "no coronas" : "no atomic 1 on the shot actor");
        return nullptr;
    }
    auto *flash = new Corona();
    flash->Fixed = 0;
    flash->Atomic = atomic;
    flash->Key = VpAtomicGetFrame(atomic);
    flash->Size = kFlashSize;
    flash->Brightness = kFlashBrightness;
    for (int32_t k = 0; k < 4; ++k)
        flash->Colour[k] = kFlashColour[k];
    // The corona is given the address of the mission's own flag, so that flag has to live as long
    // as the corona is in the list.
    flash->Switch = &muzzleFlashOn;
    muzzleFlashOn = 1;
    // Toward Vada and a little up.
    const VnV3d from = WorldPosition(vezudActor), to = WorldPosition(vada);
    VnV3d dir = Normalised({to.x - from.x, to.y - from.y, to.z - from.z});
    dir.y += 0.5f;
    dir = Normalised(dir);
    Log("Muzzle flash toward %.2f %.2f %.2f", double(dir.x), double(dir.y), double(dir.z));
    TheCoronas->ObjectCoronas.Add(flash);
    muzzleFlash = flash;
    return flash;
}

// The question, the game-over stamp and the agents' leaving return at once. The other kinds go on
// to the focus and camera settings at the end, so only their target and camera fields have an
// effect.
void MISSIONROB::FireCue(const OfferScene &data, const OfferCue &cue)
{
    CamFunctions *c = g_camFunctions;
    switch (cue.what)
    {
    case D::Question:
        OfferQuestion();
        return;
    case D::GameOver:
        ShowStamp(ResultStamp::GameOver);
        return;
    case D::FedsGone:
        offerPending = 1;
        SetPrompt(20, 50);
        scenes::Retire(vizad);
        scenes::Retire(kelly);
        // With eventActive cleared, UpdateOfferScene returns right after the dialogue step, so
        // this ending does not pass through phases 3 and 4.
        eventActive = controlsLocked = 0;
        heistFailed = 1;
        return;
    case D::FadeHold:
        c->FadeOut(kFade);
        c->FadeHold[1] = 1;
        c->FadingOut = 0;
        break;
    case D::Shot:
        // This comes 2.1 seconds after the refused line (9.5 to 7.4), when the shot actor has
        // already taken Vezud's place.
        PlaySemiSound(Truck(), kSemiRifle);
        PlayModeSound(kSoundVezudDead);
        MuzzleFlash();
        break;
    case D::Line:
        // Whoever leaves is removed before anyone is brought on, so two actors do not share a
        // spot. At 23.0 with the brothers, segment 0 and the idle B go, the idle A returns and
        // segment 1 plays where B stood.
        if (cue.awaySegment >= 0)
            scenes::Retire(Segments()[cue.awaySegment]);
        if (cue.awaySpeaker >= 0)
            TakeAwaySpeaker(data, cue.awaySpeaker);
        if (cue.vezudShot)
            scenes::Retire(vezudActor);
        if (cue.showSpeaker >= 0)
            scenes::Bring(Speaker(cue.showSpeaker));
        if (cue.vezudShot)
            scenes::PlayOnceShown(vezudShot, 0);
        PlaySegment(cue.playSegment);
        break;
    case D::Camera:
        break;
    }
    if (cue.target == T::None)
        focusClump = nullptr;
    else if (cue.target == T::SpeakerA)
        focusClump = Speaker(kA) ? Speaker(kA)->clump : nullptr;
    else if (cue.target == T::Truck)
        focusClump = playerVehicle ? playerVehicle->clump : nullptr;
    if (cue.camera >= 0)
        c->TriggerCamera(cue.camera);
}

void MISSIONROB::OfferDialogue(const OfferScene &data, float dt)
{
    // A finished segment gives the speaker back.
    for (int32_t which : {kA, kB})
    {
        bool ended = false;
        for (int32_t s = 0; s < 5; ++s)
            if (data.segmentOfA[s] == (which == kA) && Segments()[s] && Segments()[s]->inWorld &&
                scenes::Ended(Segments()[s], 0))
                ended = true;
        if (!ended)
            continue;
        // One ended segment clears all of this speaker's segments, so his idle actor does not come
        // back on top of another one.
        for (int32_t s = 0; s < 5; ++s)
            if (data.segmentOfA[s] == (which == kA))
                scenes::Retire(Segments()[s]);
        scenes::Bring(Speaker(which));
    }
    for (ACTOR *a : {vezudShot, vezudActor, Speaker(kA), Speaker(kB)})
        UpdateInWorld(a, dt);
    for (int32_t s = 0; s < 5; ++s)
        UpdateInWorld(Segments()[s], dt);
    // Cues come after the swaps above, so a cue due in the same step has the last word on who is
    // shown.
    const int32_t due = StepOfferCues(data, eventTime, eventGates[kRobRefusedFlag] != 0, eventGates);
    if (due >= 0)
        FireCue(data, data.cues[due]);
}

int32_t MISSIONROB::UpdateOfferScene(const OfferScene &data, float dt)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
    {
        // Without the camera functions no scene can play: the offer stands
        // refused.
        controlsLocked = eventActive = 0;
        return 1;
    }
    // 1.
    if (c->FadeBlack)
    {
        c->FadeIn(kFade);
        OfferBlackPhase(data, dt);
    }
    // 2.
    if (scenes::Ended(vezudShot, 0) && vezudShot && vezudShot->currentIndex == 0)
        for (ACTOR *a : {Speaker(kA), Speaker(kB)})
            UpdateInWorld(a, dt);
    // 3.
    if (c->StepFade(dt))
        return 1;
    // The exit animation is not started while the vehicle still counts as held.
    if (scenes::Phase(c, 1) && scenes::Held(playerVehicle))
        return 1;
    // 4.
    if (c->FadingIn)
    {
        // The black phase has already put back the camera and the vehicle, so all that remains is
        // to clear the fades and hand control back.
        if (scenes::Phase(c, 4))
        {
            if (eventId == kRobFedsScene && g_soundSystem)
                g_soundSystem->ResumeRadio();
            scenes::ClearFades(c);
            eventActive = controlsLocked = 0;
            scenes::ClearPhase(c, 4);
            sceneDriverAnim = -1;
            return 1;
        }
        OfferAfterFade(data);
    }
    const int32_t exitSlot = driverAnimSlot[kDriverExitAnim], enterSlot = driverAnimSlot[kDriverEnterAnim];
    // Stays true after the exit animation, through the whole dialogue, until OfferBlackPhase
    // switches to the enter animation; the clock below depends on it.
    const bool outDone = sceneDriverAnim == kDriverExitAnim && scenes::Ended(driverActor, exitSlot);
    const bool inDone = sceneDriverAnim == kDriverEnterAnim && scenes::Ended(driverActor, enterSlot);
    // 5.
    if (!scenes::Phase(c, 1) && sceneDriverAnim != kDriverEnterAnim)
    {
        OfferDialogue(data, dt);
        // The agents' leaving may have ended the scene inside the call above, and nothing below
        // may then run.
        if (!eventActive)
            return 1;
    }
    // 6.
    if (outDone && scenes::Phase(c, 1))
    {
        scenes::SetPhase(c, 2);
        c->FadeOut(kFade);
    }
    else if (inDone)
    {
        if (eventId == kRobFedsScene && g_soundSystem)
            g_soundSystem->ResumeRadio();
        PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr);
        scenes::SetPhase(c, 4);
        c->FadeOut(kFade);
        // Forgotten so that the next step does not find the same animation ended and start the
        // fade again.
        sceneDriverAnim = -1;
        return 1;
    }
    else if (!outDone)
        UpdateInWorld(driverActor, dt);
    else
    {
        UpdateInWorld(driverActor, dt);
        // The clock waits while the question is open. Testing phases 3 and 4 also keeps the
        // closing fade from being started again on each step once the time is up.
        if (!offerPending && !scenes::Phase(c, 3) && !scenes::Phase(c, 4))
        {
            eventTime -= dt;
            if (eventTime <= 0.0f)
            {
                c->FadeOut(kFade);
                // A refused offer goes straight to phase 4. An accepted one takes phase 3, where
                // the driver gets back in, and the end of that animation sets phase 4.
                scenes::SetPhase(c, eventGates[kRobRefusedFlag] ? 4 : 3);
            }
        }
    }
    return 1;
}
