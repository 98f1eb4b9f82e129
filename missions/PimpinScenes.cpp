// The pimping job's two scenes, each between fades to black and each
// waiting for the motorcycle to stop: the madam at her back entrance
// (event 0: she stands in front of the bike, then speaks on the close
// camera; stage 22 follows) and Rocky on the way (event 1: he waits, hands
// over the files, sends the player off and says see you, four animations
// with three voices, and then stands idle where he met the player).
#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/base/Log.h"
#include "missions/MissionScenes.h"
#include "missions/Pimpin.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

using namespace scenes;

namespace
{
// The actor's own frame matrix (identity without a clump).
VnMatrix FrameOf(const ACTOR *a)
{
    VnFrame *f = a && a->clump ? VpClumpGetFrame(a->clump) : nullptr;
    if (f)
        return *VnFrameGetMatrix(f);
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    return m;
}

// Plays animation 0 once (looping with `looping`) at `place`, in the world.
void PlayAt(ACTOR *a, const VnMatrix &place, bool looping = false)
{
    if (!a)
        return;
    PlaceAt(a, place);
    PlayOnceShown(a, 0, looping);
}
} // namespace

int32_t PIMPIN::UpdateMadamScene(float dt)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return UpdateEvent(dt);
    if (c->FadeBlack)
    {
        c->FadeIn(kSceneFade);
        if (Phase(c, 1))
        {
            Log("***** opening ******");
            arrowTarget = nullptr;
            EngineVolume(0.0f);
            focusClump = nullptr;
            c->TriggerCamera(kPimpinSceneCamera);
            if (queenie && !queenie->inWorld && playerVehicle && playerVehicle->frame)
            {
                Log("Inside inWorld");
                PlaceAt(queenie, FacingVehicle(*VnFrameGetMatrix(playerVehicle->frame)));
                queenie->PlayIdleAnim();
                Bring(queenie);
            }
            // On to the speech even when she was already standing.
            SetPhase(c, 2);
            Log("Setting queen matrix");
            Log("Queenie anim set");
        }
        else if (!Phase(c, 2) && !Phase(c, 3) && Phase(c, 4))
        {
            Retire(queenieScene);
            Bring(queenie);
            EngineVolume(1.0f);
            CloseScene(c, this);
            ShowObjective(kPimpinCabStage);
            return 1;
        }
    }
    if (c->StepFade(dt) || Held(playerVehicle))
        return 1;
    if (c->FadingIn && AfterFadeIn(c))
        arrowTarget = nullptr;
    if (!Phase(c, 1))
    {
        if (eventGates[0])
        {
            focusClump = queenieScene ? queenieScene->clump : nullptr;
            c->TriggerCamera(kPimpinSpeakerCamera);
            PlayVoice(kPimpinMadam);
            if (queenieScene && !queenieScene->inWorld)
                PlayAt(queenieScene, FrameOf(queenie));
            if (queenie && queenie->inWorld)
                Retire(queenie);
            eventGates[0] = 0;
        }
        for (ACTOR *a : {queenieScene, queenie})
            if (a && a->inWorld)
                a->Update(dt);
    }
    // Without her speech's actor the scene closes after its voice.
    if ((Finished(queenieScene, false) || !queenieScene) && eventGates[4])
    {
        eventGates[4] = 0;
        BeginClose(c);
    }
    return 1;
}

int32_t PIMPIN::UpdateRockyScene(float dt)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return UpdateEvent(dt);
    ACTOR *wait = rocky[kRockyWait];
    if (c->FadeBlack)
    {
        c->FadeIn(kSceneFade);
        if (Phase(c, 1))
        {
            arrowHidden = 1;
            arrowTarget = nullptr;
            EngineVolume(0.0f);
            focusClump = nullptr;
            c->TriggerCamera(kPimpinSceneCamera);
            const VnMatrix *v = WorldOf(playerVehicle);
            bool cast = true;
            for (ACTOR *a : rocky)
                cast = cast && a;
            if (!cast || !v)
            {
                // A missing figure would hold the chain of lines for ever.
                Log("PIMPIN: Rocky's scene lacks an actor, it closes at once");
                BeginClose(c);
                return 1;
            }
            if (!wait->inWorld)
            {
                Log("****************888   putting rocky in world");
                PlayAt(wait, FacingVehicle(*v));
            }
            SetPhase(c, 2);
        }
        else if (!Phase(c, 2) && !Phase(c, 3) && Phase(c, 4))
        {
            Retire(rocky[kRockySeeYou]);
            Bring(rocky[kRockyIdle]);
            EngineVolume(1.0f);
            arrowHidden = 0;
            CloseScene(c, this);
            // The trip to the madam or to the cab goes on with its clock
            // and its arrival test (the event stopped them), and the arrow
            // that the opening took points at the stage's goal again.
            if (objectiveStage == kPimpinMadamStage || objectiveStage == kPimpinCabStage)
                objectiveActive = 1;
            RestoreArrow();
            return 1;
        }
    }
    for (RockyActor r : {kRockyWait, kRockyFiles, kRockyGetOut, kRockySeeYou})
        if (rocky[r] && rocky[r]->inWorld)
            rocky[r]->Update(dt);
    if (c->StepFade(dt) || Held(playerVehicle))
        return 1;
    if (c->FadingIn && AfterFadeIn(c))
    {
        Log("OPENING.. postfade");
        arrowTarget = nullptr;
    }
    if (!Phase(c, 1) && eventGates[0] && Finished(wait, true))
    {
        ACTOR *files = rocky[kRockyFiles];
        focusClump = files ? files->clump : nullptr;
        c->TriggerCamera(kPimpinSpeakerCamera);
        PlayVoice(kPimpinRockyZodeSent);
        if (files && !files->inWorld)
            PlayAt(files, FrameOf(wait));
        if (wait && wait->inWorld)
            Retire(wait);
        eventGates[0] = 0;
    }
    // Each of Rocky's lines hands over to the next at its end.
    const struct
    {
        RockyActor ended, next;
        PimpinVoice voice;
    } chain[] = {{kRockyFiles, kRockyGetOut, kPimpinRockyGetOutta}, {kRockyGetOut, kRockySeeYou, kPimpinRockyNextWeek}};
    for (const auto &step : chain)
        if (Finished(rocky[step.ended], true))
        {
            Retire(rocky[step.ended]);
            PlayVoice(step.voice);
            PlayAt(rocky[step.next], FrameOf(wait));
            return 1;
        }
    if (Finished(rocky[kRockySeeYou], true))
    {
        Retire(rocky[kRockySeeYou]);
        PlayAt(rocky[kRockyIdle], FrameOf(wait), true);
        BeginClose(c);
    }
    return 1;
}
