// The pimping job's set-up, start and tear-down: the class record, the town
// level with its hookers, event and kill markers and the clue, the two
// motorcycles and the cab truck at the car track's start points, Vezud on
// her stand while the ride is chosen, the madam's and Rocky's actors and
// voices, the floating pointer, the retries (StartJob), the per-frame
// additions and the hand-over to the next story stage.
#include "missions/Pimpin.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LevelFiles.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "objects/people/Whore.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_pimpinType("PIMPIN", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
// The loading log's page while the job loads.
constexpr int32_t kPimpinLoadPage = 3;

// The folders of Rocky's actors and their animations (the wait and the idle
// are played as listed animations, not as the idle slot).
const char *const kRockyFolders[kRockyActors] = {"RockyWait", "RockyIdle", "RockyFiles", "RockyGetOutta", "RockySeeYa"};
// Indexed by RockyActor like the folders above, so both tables must keep that enum's order:
// kRockyGetOut, value 3, gives RockyGetOutta and Actor.anm.
const char *const kRockyAnims[kRockyActors] = {"Wait.anm", "Idle.anm", "Actor.anm", "Actor.anm", "Actor.anm"};
} // namespace

// Indexed by PimpinVoice, so an entry moved here must move in the enum too; kPimpinMadam, value 3,
// is vdqueen.wav. LoadVoices loads the first three and LoadActors the other four.
const char *const kPimpinVoiceFiles[kPimpinVoices] = {
    "Misc\\MariaLost.wav",       "Misc\\VadaNotGood.wav",     "Misc\\MariaNotWell.wav",   "vdqueen.wav",
    "Misc\\RockyZodeSent.wav", "Misc\\RockyGetOutta.wav", "Misc\\RockyNextWeek.wav"};

TypeInfo *PIMPIN::GetStaticType() { return &g_pimpinType; }
TypeInfo *PIMPIN::GetType() const { return &g_pimpinType; }

PIMPIN::PIMPIN(MANAGER *m, int32_t modeId, uint32_t modeFlags) : MissionMode(MissionClass::Pimpin, m, modeId, modeFlags)
{
    // The scenes' once flags start set.
    for (uint32_t &g : eventGates)
        g = 1;
    PIMPIN::Reset();
}

// Frees the same members as OnDeactivate. When that ran first they are already null and these
// steps do nothing.
PIMPIN::~PIMPIN()
{
    ReleaseVoices();
    ReleasePointer();
    delete queenie;
    delete queenieScene;
    for (ACTOR *&a : rocky)
    {
        delete a;
        a = nullptr;
    }
}

// Sets the voices, actors and pointer model to null without freeing them, so they have to be
// released before a call or they leak. Only loadScreen is deleted here.
void PIMPIN::Reset()
{
    // Only the mission's own fields: the base keeps its state.
    hookerFee = 200.0f;
    for (Sound *&v : voices)
        v = nullptr;
    queenie = queenieScene = nullptr;
    for (ACTOR *&a : rocky)
        a = nullptr;
    hog = rocket = nullptr;
    hookerIndex = 0;
    completeFlag = 0;
    pointerClump = nullptr;
    pointerOn = 0;
    pointerTarget = nullptr;
    delete loadScreen;
    loadScreen = nullptr;
}

// The leading :: picks the free function; without it the method would call itself without end.
int32_t PIMPIN::WhoreCount() const { return ::WhoreCount(); }

// The cast gives null both for an empty slot and for a vehicle of another class, so callers test
// the result.
SEMI *PIMPIN::CabTruck() const { return dynamic_cast<SEMI *>(vehicles[kPimpinCab]); }

void PIMPIN::PlayVoice(PimpinVoice voice)
{
    if (voices[voice] && g_soundSystem)
        g_soundSystem->Play(voices[voice], nullptr);
}

// The engine channel depends on the vehicle's class: kSemiEngine for a SEMI, kCarEngine for the
// motorcycles. The two scenes mute the engine with 0 when they open and restore it with 1 when
// they close.
void PIMPIN::EngineVolume(float scale)
{
    if (!playerVehicle)
        return;
    SetSemiVolume(playerVehicle, dynamic_cast<SEMI *>(playerVehicle) ? int32_t(kSemiEngine) : int32_t(kCarEngine),
                  scale);
}

// ---- Activation ---------------------------------------------------------------------

bool PIMPIN::LoadBikes(const char *level)
{
    const char *models = manager ? manager->modelsFolder : ".";
    char folder[kPathSize];
    Log("Creating Cars");
    // Cleared first, so that a slot not yet filled reads as null.
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;
    // Addresses of the two members, so that one loop fills both; the order matches kPimpinHog (0)
    // and kPimpinRocket (1).
    MOTORCYCLE **bikes[2] = {&hog, &rocket};
    const char *const names[2] = {"%s\\Trucks\\Bike1", "%s\\Trucks\\Bike2"};
    for (int32_t i = 0; i < 2; ++i)
    {
        MOTORCYCLE *bike = scene ? new MOTORCYCLE(scene) : nullptr;
        if (!bike)
        {
            ReportError("OnActivate: Could not allocate player semi");
            ReleaseAll();
            return false;
        }
        *bikes[i] = bike;
        vehicles[i] = bike;
        // The Hog stands in as the player's vehicle until ChooseRide sets the real one, so code
        // that runs earlier, such as the fuel reset in StartJob, finds a vehicle.
        if (i == kPimpinHog)
            playerVehicle = bike;
        MissionPath(folder, names[i], models);
        if (!bike->CreateVehicle(level, folder, 1, i))
        {
            ReportError("OnActivate: Could not create car 0");
            ReleaseAll();
            return false;
        }
        // Both bikes stay hidden and silent until ChooseRide shows the picked one and turns up its
        // engine.
        bike->HideAtomic();
        SetSemiVolume(bike, kCarEngine, 0.0f);
    }
    // The cab truck at the car track's third start point.
    SEMI *cab = new SEMI(scene);
    vehicles[kPimpinCab] = cab;
    MissionPath(folder, "%s\\Trucks\\Truck", models);
    if (!cab->Create(level, folder, 1, kPimpinCab, nullptr))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return false;
    }
    LoadingStep(1);
    LoadingStep(1);
    // A fallback focus: PlaceVezud replaces it when her actor loads.
    focusClump = hog ? hog->clump : nullptr;
    return true;
}

void PIMPIN::PlaceVezud(const char *level)
{
    LoadVezud();
    if (!vezudActor)
        return;
    char stand[kPathSize];
    // The stand model is loaded only to read where its frame sits; it is not added to the world
    // here and is destroyed below.
    VpClump *clump = MissionPath(stand, "%sObjects\\Pimpin\\Vezud.dff", level) ? LoadClump(stand, 1, 0) : nullptr;
    VnFrame *frame = clump ? VpClumpGetFrame(clump) : nullptr;
    if (frame)
    {
        // A copy, so that lowering it by one unit leaves the frame itself alone.
        VnMatrix m = *VnFrameGetMatrix(frame);
        m.pos.y -= 1.0f;
        scenes::PlaceAt(vezudActor, m);
    }
    else
        Log("PIMPIN: no stand for Vezud at %s", stand);
    if (clump)
        VpClumpDestroy(clump);
    vezudActor->PlayIdleAnim();
    scenes::Bring(vezudActor);
    focusClump = vezudActor->clump;
}

void PIMPIN::LoadActors()
{
    const char *models = manager ? manager->modelsFolder : ".";
    char folder[kPathSize];
    MissionPath(folder, "%s\\Queenie\\", models);
    // Deleted before the load, so that a second call replaces the actor and does not leak the old
    // one. The voices further down are kept instead when their slot is already filled.
    delete queenie;
    queenie = CreateMissionActor(folder, nullptr, "Idle.anm");
    MissionPath(folder, "%s\\QueeniePimpin\\", models);
    delete queenieScene;
    queenieScene = CreateMissionActor(folder, "Seg0.dff", nullptr);
    if (queenieScene && !queenieScene->LoadAnim("Seg0.anm"))
        Log("Could not create idle %sSeg0.anm", folder);
    if (!voices[kPimpinMadam] && g_soundSystem)
        if ((voices[kPimpinMadam] = g_soundSystem->LoadSound(kPimpinVoiceFiles[kPimpinMadam], 4, nullptr)))
            Log("Loaded Sound %s", kPimpinVoiceFiles[kPimpinMadam]);
    for (int32_t i = 0; i < kRockyActors; ++i)
    {
        char rockyFolder[kPathSize];
        std::snprintf(rockyFolder, sizeof rockyFolder, "%s\\%s\\", models, kRockyFolders[i]);
        delete rocky[i];
        rocky[i] = CreateMissionActor(rockyFolder, nullptr, nullptr);
        // A listed animation, because the scene's PlayAt starts animation 0 of each figure. A
        // failed load is only logged and the activation goes on.
        if (rocky[i] && !rocky[i]->LoadAnim(kRockyAnims[i]))
            Log("Could not add idle %s", rockyFolder);
    }
    for (PimpinVoice v : {kPimpinRockyZodeSent, kPimpinRockyGetOutta, kPimpinRockyNextWeek})
        if (!voices[v] && g_soundSystem)
            voices[v] = g_soundSystem->LoadSound(kPimpinVoiceFiles[v], 4, nullptr);
}

void PIMPIN::LoadVoices()
{
    for (PimpinVoice v : {kPimpinMariaLost, kPimpinVadaNotGood, kPimpinRetry})
        if (!voices[v] && g_soundSystem)
            voices[v] = g_soundSystem->LoadSound(kPimpinVoiceFiles[v], 4, nullptr);
}

int32_t PIMPIN::OnActivate()
{
    PlayerProfile *profile = BeginMissionActivation(false);
    if (!profile)
        return 0;
    // The town whatever the area; the car track and the objects of the job.
    char level[kPathSize];
    const bool fit =
        MissionPath(level, "%s\\Level4\\", manager ? manager->levelsFolder : ".") &&
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%sObjects\\Pimpin\\", level) < int(sizeof ObjectsFolder) &&
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%s", ObjectsFolder) < int(sizeof CarTrackFolder);
    // Replaces the 200 that Reset leaves, so each hooker pays 400.
    hookerFee = kPimpinFee;
    if (!OpenMissionLevel(fit, level, kPimpinLoadPage))
        return 0;
    LoadingStep(5);
    scene->LoadSkybox("skybox3", 0);
    for (Family f : {Family::Events, Family::Kills, Family::Gas})
        LoadObjects(f, level);
    CreateWHOREs(scene, level);
    if (CreateClueTriggers(scene, kPimpinClue) && CLUETRIGGER::Current)
        CLUETRIGGER::Current->SetActive(1);
    CreateBlockerFolders(level, {"HQ", "Blockers", "Blockers2"});
    // The plain triggers would report 100 and 101: off for this job.
    for (int32_t i : {0, 1})
        if (TRIGGER *t = TRIGGER::Store().Fetch(i))
            t->SetActive(0);
    // No set-up scene: the log's closing starts the choice of ride.
    wantsSetupScene = 0;
    driverOffset = record.driverOffset;
    // LoadBikes has already called ReleaseAll when it fails, so returning is enough.
    if (!LoadBikes(level))
        return 0;
    PrepCamera();
    LoadArrow();
    LoadMissionHud();
    OpenLostCargoClip();
    elapsedClock.Set(-1.0);
    LoadInterior();
    // Has to follow LoadBikes, which sets the focus to the Hog and would otherwise take it away
    // from Vezud.
    PlaceVezud(level);
    LoadingStep(1);
    inputBlocked = 0;
    LoadActors();
    // A missing model is only logged: PlacePointer returns early without it, and the arrow still
    // leads the player.
    if (!pointerClump)
    {
        char pointer[kPathSize];
        MissionPath(pointer, "%s\\Pointer.dff", manager ? manager->modelsFolder : ".");
        pointerClump = LoadClump(pointer, 1, 0);
        if (!pointerClump)
            Log("PIMPIN: no pointer %s", pointer);
    }
    pointerOn = 0;
    eventActive = 0;
    LoadVoices();
    LoadSounds();
    if (!CreateStatusAndHiddenPause())
        return 0;
    filling = choicePending = 0;
    profile->fuel = kPimpinStartFuel;
    AwaitJobSheet(profile, profile->fuel);
    // Puts up the ride prompt, locks the controls and sets the clock to 780 seconds; the player's
    // answer then goes through PromptAnswer to ChooseRide.
    ShowObjective(kPimpinChooseStage);
    return 1;
}

// ---- Restart ------------------------------------------------------------------------

int32_t PIMPIN::StartJob()
{
    // The target may still be a hooker's frame from the last run; ChooseRide aims the pointer
    // again.
    pointerOn = 0;
    pointerTarget = nullptr;
    // Coming back from a side mission ends it and does not count as a new attempt.
    if (sideMissionOn)
        EndSideMission();
    else
        ++attemptCount;
    // A test for equality, so the voice is heard on the second attempt and not on the third or
    // later.
    if (attemptCount == 2)
        PlayVoice(kPimpinRetry);
    ClearCutsceneState();
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    // Both bikes go back hidden and silent, because the player chooses again on each run.
    for (MOTORCYCLE *bike : {hog, rocket})
        if (bike)
        {
            bike->ResetAt(-1, 0, nullptr);
            bike->HideAtomic();
            SetSemiVolume(bike, kCarEngine, 0.0f);
        }
    // Undoes ChooseRide, which hid her and took her out of the world.
    if (vezudActor)
    {
        vezudActor->PlayIdleAnim();
        scenes::Bring(vezudActor);
        focusClump = vezudActor->clump;
    }
    controlsLocked = filling = atGasStation = outOfTime = retryPrompt = eventActive = 0;
    eventTime = 0.0f;
    // Each hooker owes again, with her money actor shown and looping and last run's damage flags
    // cleared; empty slots are skipped.
    for (int32_t i = 0; i < ::WhoreCount(); ++i)
        if (WHORE *w = WHORE::Family().data[i])
        {
            w->unpaid = 1;
            w->ShowActor(w->moneyActor);
            w->damaged = w->wrecked = 0;
            if (w->moneyActor)
                w->moneyActor->SetLoop(1);
        }
    if (queenieScene)
    {
        queenieScene->ClearQueuedAnim();
        queenieScene->RestartAnim();
        scenes::Retire(queenieScene);
        queenieScene->SetAnimating(1);
    }
    // She has to leave the world here, because the madam's scene places her in front of the bike
    // only when she is not in it.
    if (queenie)
    {
        queenie->PlayIdleAnim();
        scenes::Retire(queenie);
        queenie->SetAnimating(1);
    }
    hookerIndex = 0;
    completeFlag = 0;
    PlayerProfile *profile = CurrentProfile();
    if (profile)
    {
        // Fees and event costs gather in money until FinishMission writes them to the profile, so
        // rereading the profile here drops those of an unfinished run.
        money = shownMoney = float(profile->money);
        profile->fuel = kPimpinRetryFuel;
    }
    // The drivetrain holds its own fuel value, so it gets the same 600 as the profile.
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = kPimpinRetryFuel;
    objectiveActive = 0;
    // Stands only until ShowObjective below, which turns the stage from -1 to 20 and the clock
    // from 0 to 780.
    objectiveStage = -1;
    stageClock.Set(0.0);
    ShowObjective(kPimpinChooseStage);
    if (EVENTTRIGGER *door = EVENTTRIGGER::Store().Fetch(kPimpinMadamEvent))
        door->SetActive(1);
    CameraOnVehicle();
    SelectVehicleCamera();
    return 1;
}

int32_t PIMPIN::OnCommand(int32_t childId, int32_t code) { return JobOnCommand(childId, code); }

// ---- Per frame ----------------------------------------------------------------------

int32_t PIMPIN::ExtraEvent(int32_t index, float dt)
{
    // Any index but 0 goes to Rocky, so a third event would need its own case here.
    return index == kPimpinMadamEvent ? UpdateMadamScene(dt) : UpdateRockyScene(dt);
}

// Both scenes also come here when there is no camera object, so that the event ends and the
// controls unlock although no fade can run.
int32_t PIMPIN::UpdateEvent(float)
{
    // Any other event (the debug keys start 0 to 9) would play a driver's
    // get-in scene, and this job has no driver: it ends at once.
    Log("PIMPIN: event %i has no scene here", int(eventId));
    eventActive = 0;
    controlsLocked = 0;
    eventTime = 0.0f;
    if (g_camFunctions)
        ClearCutsceneState();
    return 1;
}

void PIMPIN::AfterEventStep(float dt)
{
    // The madam's scene updates her itself, so this must stay out during an event or her animation
    // would advance twice in a frame.
    if (!eventActive && queenie && queenie->inWorld)
        queenie->Update(dt);
}

void PIMPIN::AfterSceneUpdate(float dt)
{
    if (pointerOn)
        PlacePointer(dt);
}

void PIMPIN::PlacePointer(float)
{
    if (!pointerClump || !pointerTarget || !playerVehicle || !playerVehicle->frame)
        return;
    // The pointer joins the world on first use; ReleasePointer takes it out again.
    if (!VpClumpGetWorld(pointerClump) && scene && scene->world)
        VpWorldAddClump(scene->world, pointerClump);
    VnFrame *frame = VpClumpGetFrame(pointerClump);
    if (!frame)
        return;
    const VnV3d player = VnFrameGetWorldMatrix(playerVehicle->frame)->pos;
    const VnV3d target = VnFrameGetWorldMatrix(pointerTarget)->pos;
    // Runs from the target to the player, which makes the pointer face the player.
    VnV3d at = {player.x - target.x, player.y - target.y, player.z - target.z};
    const VnV3d worldUp = {0.0f, 1.0f, 0.0f};
    VnV3d right, up;
    VnV3dNormalize(&at, &at);
    // With the player at (3, 4, 0) from the target, at is (0.6, 0.8, 0) and this product is (0, 0,
    // -0.6). It is shorter than 1 whenever the two differ in height, hence the normalising to (0,
    // 0, -1); up then comes out as (-0.8, 0.6, 0).
    VnV3dCrossProduct(&right, &worldUp, &at);
    VnV3dNormalize(&right, &right);
    VnV3dCrossProduct(&up, &at, &right);
    VnV3dNormalize(&up, &up);
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = {target.x, target.y + kPointerHeight, target.z};
    // The fields were written directly, so the matrix and then the frame have to be told of the
    // change.
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
}

int32_t PIMPIN::FinishMission(float dt)
{
    // OnDeactivate does not copy the money, so the earnings reach the profile here. The cast drops
    // any fraction: 500.75 becomes 500.
    if (PlayerProfile *profile = CurrentProfile())
        profile->money = int32_t(money);
    return MissionMode::FinishMission(dt);
}

// ---- Tear-down ----------------------------------------------------------------------

void PIMPIN::ReleaseVoices()
{
    for (Sound *&v : voices)
    {
        // Without a sound system the pointer is only dropped. Setting it to null lets the
        // destructor run this again after OnDeactivate.
        if (v && g_soundSystem)
            g_soundSystem->DestroySound(v);
        v = nullptr;
    }
}

void PIMPIN::ReleasePointer()
{
    if (pointerClump)
    {
        // Out of the world first, or the world would still refer to a destroyed clump.
        if (VpWorld *world = VpClumpGetWorld(pointerClump))
            VpWorldRemoveClump(world, pointerClump);
        VpClumpDestroy(pointerClump);
        pointerClump = nullptr;
    }
    pointerOn = 0;
    // A borrowed frame: it is forgotten here, not freed.
    pointerTarget = nullptr;
}

int32_t PIMPIN::OnDeactivate()
{
    // Only the save: the money and the fuel are not written back.
    if (PlayerProfile *profile = CurrentProfile())
        SavePlayerProfile(profile);
    // Playing sounds are stopped before ReleaseVoices destroys them.
    if (g_soundSystem)
        g_soundSystem->StopAll();
    ReleaseVoices();
    ReleasePointer();
    delete queenie;
    delete queenieScene;
    // Set to null because the destructor deletes the same members again.
    queenie = queenieScene = nullptr;
    for (ACTOR *&a : rocky)
    {
        delete a;
        a = nullptr;
    }
    // The vehicles list holds the same two bikes, so these pointers are dropped without a delete.
    hog = rocket = nullptr;
    ReleaseMission();
    return 1;
}
