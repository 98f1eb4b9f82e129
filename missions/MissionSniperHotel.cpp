// The hotel's scene of the sniper job: the people riding the elevator,
// their reactions and deaths when shot, the rifle and camera scenes, the
// gangster's hit, the evidence photograph and its picture, the Fed car's
// halt near its track's end and the pointer above it.
#include <cmath>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionSniper.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/Elevator.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr int32_t kScopeCamera = 4;
constexpr float kPointerLift = 4.0f;
constexpr int32_t kEvidencePage = 0;

bool InWorld(const ACTOR *a) { return a && a->inWorld; }
bool Shown(const ACTOR *a) { return a && a->visible; }
bool AtAnEnd(const ACTOR *a) { return a && (a->holdLast || a->holdFirst); }
// Shot: the sight's flag, or the second the actor's own clock counts after it.
bool Hit(const ACTOR *a) { return a && (a->hit || a->hitRunning); }

// Animation 0 played once, or the idle looped; the actor shown, in the
// world and animated.
void Bring(ACTOR *a, bool idle)
{
    if (!a)
        return;
    if (idle)
    {
        a->PlayIdleAnim();
        a->SetLoop(1);
    }
    else
    {
        a->PlayAnim(0);
        a->PlayOnce();
    }
    a->Show();
    a->AddToWorld();
    a->SetAnimating(1);
}
void PlayOnce(ACTOR *a) { Bring(a, false); }
void PlayIdle(ACTOR *a) { Bring(a, true); }

// Hidden, out of the world, no longer animated.
void TakeOut(ACTOR *a)
{
    if (!a)
        return;
    a->Hide();
    a->RemoveFromWorld();
    a->SetAnimating(0);
}

// At the frame's world matrix and advanced by dt.
void RideAt(ACTOR *a, VnFrame *frame, float dt)
{
    if (!a || !frame)
        return;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    const float placed[16] = {m->right.x, m->right.y, m->right.z, 0.0f, m->up.x, m->up.y, m->up.z, 0.0f,
                              m->at.x,    m->at.y,    m->at.z,    0.0f, m->pos.x, m->pos.y, m->pos.z, 1.0f};
    a->SetMatrix(placed);
    a->Update(dt);
}

VnV3d Normalised(VnV3d v)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 1e-6f ? VnV3d{v.x / n, v.y / n, v.z / n} : v;
}
} // namespace

void MISSIONSNIPER::HotelStep(float dt)
{
    ELEVATOR *lift = Elevator();
    if (!lift)
        return;
    if (lift->moving)
        PeopleOnElevator(dt);
    ShotsAndDeaths();
}

void MISSIONSNIPER::PeopleOnElevator(float dt)
{
    ELEVATOR *lift = Elevator();
    ACTOR **p = people;
    switch (lift->legCount)
    {
    case 1:
        return;
    case 2:
        if (Shown(p[kFbiIdle]))
            TakeOut(p[kFbiIdle]);
        if (Shown(p[kWitnessIdle]))
            TakeOut(p[kWitnessIdle]);
        else if (Shown(p[kWitnessStance]))
            TakeOut(p[kWitnessStance]);
        if (p[kVada] && !Shown(p[kVada]))
            PlayIdle(p[kVada]);
        RideAt(p[kVada], lift->vadaFrame, dt);
        return;
    case 3:
        for (int32_t i : {kWitnessIdle, kWitnessDeath})
            if (InWorld(p[i]))
                RideAt(p[i], lift->witnessBFrame, dt);
        for (int32_t i : {kVada, kHitActor})
            if (InWorld(p[i]))
                RideAt(p[i], lift->vadaFrame, dt);
        return;
    default:
        break;
    }
    for (int32_t i : {kWitnessIdle, kWitnessStance, kWitnessDeath})
        if (InWorld(p[i]))
        {
            RideAt(p[i], lift->witnessFrame, dt);
            break;
        }
    for (int32_t i : {kFbiIdle, kFbiStance, kFbiDeath})
        if (InWorld(p[i]))
        {
            RideAt(p[i], lift->fbiGuyFrame, dt);
            break;
        }
    if (InWorld(p[kWitnessDeath]) && AtAnEnd(p[kWitnessDeath]) && deathSceneTimer == 0.0f)
    {
        deathSceneTimer = kSniperDeathScene;
        lift->StopElevator();
    }
}

// One of the two people beside each other on the elevator: shot, the
// other one reacts at once (the other's idle out, its stance once); a
// second later the shot one dies (its death once).
struct SniperSide
{
    SniperPerson idle, stance, death;
    const char *reactLine; // logged when the idle is shot
    const char *deathLine; // logged when the idle dies
    bool reward;           // shooting the idle counts a reward hit
    bool stanceDeathScares; // the stance's death also makes the other react
};

void MISSIONSNIPER::SideShots(const SniperSide &a, const SniperSide &b)
{
    ACTOR **p = people;
    const bool idle = InWorld(p[a.idle]);
    ACTOR *own = idle ? p[a.idle] : InWorld(p[a.stance]) ? p[a.stance] : nullptr;
    if (!own)
        return;
    if (Hit(own) && InWorld(p[b.idle]))
    {
        TakeOut(p[b.idle]);
        if (idle && a.reactLine)
            Log("%s", a.reactLine);
        PlayOnce(p[b.stance]);
        if (idle && a.reward)
        {
            if (PlayerProfile *profile = CurrentProfile())
                profile->rewardHits += 1;
            if (g_soundSystem)
                g_soundSystem->Restart(JewelSound(), nullptr);
        }
    }
    if (!own->deathPending)
        return;
    own->deathPending = 0;
    TakeOut(own);
    if (idle && a.deathLine)
        Log("%s", a.deathLine);
    PlayOnce(p[a.death]);
    if (!idle && a.stanceDeathScares && InWorld(p[b.idle]))
    {
        TakeOut(p[b.idle]);
        PlayOnce(p[b.stance]);
    }
}

void MISSIONSNIPER::ShotsAndDeaths()
{
    // The agent first, then the witness.
    const SniperSide agent = {kFbiIdle, kFbiStance, kFbiDeath, nullptr, "DOING FBI DEATH", true, true};
    const SniperSide witness = {kWitnessIdle, kWitnessStance, kWitnessDeath, "DOING Witness DEATH", nullptr, false,
                                false};
    SideShots(agent, witness);
    SideShots(witness, agent);
}

void MISSIONSNIPER::HitStep()
{
    ACTOR **p = people;
    const float left = float(stageClock.GetTotal());
    if (left < 58.0f && !InWorld(p[kWitnessIdle]) && !InWorld(p[kWitnessDeath]))
        PlayIdle(p[kWitnessIdle]);
    if (left < 40.0f && InWorld(p[kVada]) && InWorld(p[kWitnessIdle]))
    {
        TakeOut(p[kVada]);
        PlayOnce(p[kHitActor]);
        return;
    }
    if (left < 37.0f && InWorld(p[kWitnessIdle]))
    {
        TakeOut(p[kWitnessIdle]);
        PlayOnce(p[kWitnessDeath]);
        return;
    }
    if (left < 37.0f && InWorld(p[kHitActor]) && AtAnEnd(p[kHitActor]))
    {
        TakeOut(p[kHitActor]);
        PlayIdle(p[kVada]);
        afterHitTimer = kSniperAfterHit;
        if (evidenceTaken && evidenceSound && g_soundSystem)
            g_soundSystem->Play(evidenceSound, nullptr);
        objectiveActive = 0;
    }
}

// The scope with the message gone, the controls free and the prompt
// closed; the gun sight armed for the rifle, not for the camera.
namespace
{
void EnterScope(MISSIONSNIPER *m, int32_t armed)
{
    // The message box away at once, without its slide.
    m->messageTime = 0.0f;
    m->frameShown[kMessageBox] = 0;
    m->slideDirection[kMessageBox] = 0;
    m->objectiveActive = 1;
    m->controlsLocked = m->choicePending = 0;
    m->promptKeyFirst = m->promptKeyLast = -1;
    if (m->scene && m->scene->cameraMode != kScopeCamera)
        m->scene->SelectCameraMode(kScopeCamera, nullptr);
    if (CamFunctions *c = g_camFunctions)
    {
        c->GunMode = armed;
        c->AutoZoom = 1;
        c->ZoomIn = c->ZoomOut = 0;
    }
    // The outside view.
    if (m->scene)
        m->scene->inCabView = 0;
}
} // namespace

void MISSIONSNIPER::EnterRifleScene()
{
    EnterScope(this, 1);
    if (ELEVATOR *lift = Elevator())
        lift->StartElevator();
    Log("Start Elevator");
}

void MISSIONSNIPER::EnterCameraScene()
{
    EnterScope(this, 0);
    objectiveStage = kSniperPhotograph;
    if (ELEVATOR *lift = Elevator())
    {
        lift->legCount = 2;
        lift->legTimer = kElevatorLeg;
        lift->StartElevator();
    }
}

void MISSIONSNIPER::TestEvidence()
{
    if (!InWorld(people[kHitActor]) && !InWorld(people[kWitnessDeath]))
        return;
    if (!evidenceTaken)
        evidenceNext = 1;
    evidenceTaken = 1;
    if (PlayerProfile *profile = CurrentProfile())
        profile->otherPages[kEvidencePage] = 1;
}

void MISSIONSNIPER::SaveSnapshot()
{
    if (evidenceNext)
        SaveEvidenceShot();
    else
        ScreenShot();
}

void MISSIONSNIPER::FedCarStep()
{
    CAR *fed = FedCar();
    if (!fed || !fed->Drivetrain || fed->Drivetrain->EngineStopped)
        return;
    if (fed->TrackPoint >= fed->TrackPointCount - kSniperFedHaltBefore)
        fed->Drivetrain->EngineStopped = 1;
}

void MISSIONSNIPER::PlacePointer(float)
{
    CAR *fed = FedCar();
    if (!pointerClump || !fed || !fed->frame || !playerVehicle || !playerVehicle->frame)
        return;
    if (!VpClumpGetWorld(pointerClump) && scene && scene->world)
        VpWorldAddClump(scene->world, pointerClump);
    VnFrame *frame = VpClumpGetFrame(pointerClump);
    if (!frame)
        return;
    const VnV3d car = VnFrameGetWorldMatrix(fed->frame)->pos;
    const VnV3d truck = VnFrameGetWorldMatrix(playerVehicle->frame)->pos;
    const VnV3d d = Normalised({truck.x - car.x, truck.y - car.y, truck.z - car.z});
    const VnV3d right = Normalised({d.z, 0.0f, -d.x});
    const VnV3d up = Normalised({d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z,
                                 d.x * right.y - d.y * right.x});
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->right = right;
    m->up = up;
    m->at = d;
    m->pos = {car.x, car.y + kPointerLift, car.z};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
}
