// The tanker bomb run's set-up, start and tear-down: the class record, the
// level with its objects, the truck at its start and the tanker waiting
// unhitched, the two police blockers, the Roll, headquarters and Vezud
// actors, the opening get-in scene, the retries (StartJob), the locked
// controls, the hand-over to the next story stage and the release.
#include "missions/MissionBomb.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionScenes.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/MobileBlocker.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_missionBombType("MISSIONBOMB", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
constexpr const char *kPraiseVoice = "Misc\\GuidoPraise.wav";
constexpr const char *kCopModel = "\\Trucks\\Cop\\Car";
// The stations' drive triggers and the plain triggers StartJob switches.
constexpr int32_t kStations = 4;

} // namespace

float MISSIONBOMB::s_blastDelay = -1.0f;

TypeInfo *MISSIONBOMB::GetStaticType() { return &g_missionBombType; }
TypeInfo *MISSIONBOMB::GetType() const { return &g_missionBombType; }

MISSIONBOMB::MISSIONBOMB(MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : MissionMode(MissionClass::MissionBomb, m, modeId, modeFlags)
{
    VnMatrixSetIdentity(&tankerStart);
    MISSIONBOMB::Reset();
}

MISSIONBOMB::~MISSIONBOMB()
{
    ReleaseVoice();
    ReleaseActors();
}

void MISSIONBOMB::Reset()
{
    // The blockers belong to the scene's object arrays: they go with it.
    copA = copB = nullptr;
    ReleaseActors();
    stillInTruck = 1;
    notFull = paidOff = autopilot = bombSuccess = bombFailed = 0;
    tankFill = jumpWindowTime = 0.0f;
    stationToRearm = -1;
    focusClump = nullptr;
    for (uint32_t &g : eventGates)
        g = 1;
}

void MISSIONBOMB::ReleaseActors()
{
    rollFrame = nullptr;
    for (ACTOR **a : {&rollActor, &hqActor})
    {
        delete *a;
        *a = nullptr;
    }
}

void MISSIONBOMB::ReleaseVoice()
{
    if (praiseVoice && g_soundSystem)
        g_soundSystem->DestroySound(praiseVoice);
    praiseVoice = nullptr;
}

void MISSIONBOMB::PlayPraise()
{
    if (praiseVoice && g_soundSystem)
        g_soundSystem->Play(praiseVoice, nullptr);
}

SEMI *MISSIONBOMB::Truck() const
{
    OBJECT *o = vehicles[0];
    return o && o->IsA(SEMI::GetStaticType()) ? static_cast<SEMI *>(o) : nullptr;
}

bool MISSIONBOMB::AutopilotRuns() const
{
    const SEMI *truck = Truck();
    return truck && playerVehicle == truck && truck->AutoDrive;
}

// ---- Activation ---------------------------------------------------------------------

bool MISSIONBOMB::CreateTruckAndTanker(const char *level, const PlayerProfile *profile)
{
    const char *models = manager ? manager->modelsFolder : ".";
    char truck[kPathSize], tanker[kPathSize];
    if (!MissionPath(truck, "%s\\Trucks\\Truck", models) || !MissionPath(tanker, "%s\\Trailers\\Tanker", models))
    {
        ReportError("OnActivate: model path too long");
        ReleaseAll();
        return false;
    }
    VnMatrix arrival;
    if (!CreateJobTruck(level, truck, MissionTruckStart(&arrival), profile))
        return false;
    MissionTrailerStart(level, "TrailerPoint0.dff", &tankerStart);
    return CreateJobTrailer(tanker, &tankerStart, profile) != nullptr;
}

int32_t MISSIONBOMB::CreateCopBlockers()
{
    char points[2][kPathSize], target[kPathSize];
    const char *levels = manager ? manager->levelsFolder : ".";
    if (!MissionPath(points[0], "%s\\Level4\\Objects\\CopBlockers\\CopPointB0.dff", levels) ||
        !MissionPath(points[1], "%s\\Level4\\Objects\\CopBlockers\\CopPointB1.dff", levels) ||
        !MissionPath(target, "%s\\Level4\\Objects\\CopBlockers\\CopTarget.dff", levels) || !scene)
    {
        Log("MISSIONBOMB: no place for the police blockers");
        return 0;
    }
    MOBILEBLOCKER **slots[2] = {&copA, &copB};
    for (int32_t i = 0; i < 2; ++i)
    {
        auto *blocker = new MOBILEBLOCKER(scene);
        if (!blocker->CreatePhysical(points[i], kCopModel, target))
        {
            // Out of the object arrays with it: the scene keeps no trace.
            delete blocker;
            return 0;
        }
        blocker->typeCode = kBombBlockerType;
        *slots[i] = blocker;
    }
    return 1;
}

void MISSIONBOMB::CreateRollActor()
{
    // The driver rolling out of the cab, from the truck's own folder.
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trucks\\Truck\\", manager ? manager->modelsFolder : ".");
    delete rollActor;
    rollActor = CreateMissionActor(folder, "Roll.dff", nullptr);
    rollFrame = nullptr;
    if (!rollActor)
        return;
    if (!rollActor->LoadAnim("Roll.anm"))
        Log("Could not add Roll.anm %s", folder);
    if (VpAtomic *first = GetAtomicByIndex(rollActor->clump, 0))
        rollFrame = VpAtomicGetFrame(first);
}

void MISSIONBOMB::RestoreHq()
{
    if (!hqActor)
        return;
    hqActor->ClearQueuedAnim();
    hqActor->PlayAnim(0);
    hqActor->HoldFirstFrame();
    scenes::Bring(hqActor);
}

void MISSIONBOMB::CreateHqActor(const char *level)
{
    char folder[kPathSize];
    MissionPath(folder, "%sObjects\\HQ\\", level);
    delete hqActor;
    hqActor = CreateMissionActor(folder, nullptr, nullptr);
    if (!hqActor)
        return;
    if (!hqActor->LoadAnim("Explode.anm"))
        Log("Could not add Explode.anm %s", folder);
    RestoreHq();
}

int32_t MISSIONBOMB::OnActivate()
{
    // The lock's brake is the mission's own (HoldLockedVehicle).
    PlayerProfile *profile = BeginMissionActivation(true);
    if (!profile)
        return 0;
    money = shownMoney = float(profile->money);
    const bool fresh = g_previousArea == -1;
    char level[kPathSize];
    // The manifest page only on a fresh start.
    if (!OpenMissionLevel(AreaLevelFolder(level, true), level, 4, fresh ? 1 : 0))
        return 0;
    // The stations, the markers, the stoppers in their own-model form, the
    // police of the level, the clue, the sky and the blockers.
    LoadObjects(Family::Gas, level);
    LoadObjects(Family::Kills, level);
    ModeLoaders &loaders = GetModeLoaders();
    loaders.createRailTriggers ? void(loaders.createRailTriggers(scene, level, 0, 0))
                               : ModeLoaderMissing("CreateRailTriggers");
    LoadObjects(Family::Drives, level);
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\CopStart\\", level);
    loaders.createZandorCops ? loaders.createZandorCops(scene, level, 1) : ModeLoaderMissing("CreateZandorCops");
    loaders.createClueTriggers ? void(loaders.createClueTriggers(scene, kBombClue))
                               : ModeLoaderMissing("CreateClueTriggers");
    if (CLUETRIGGER::Current)
        CLUETRIGGER::Current->SetActive(1);
    scene->LoadSkybox("skybox6", 0);
    CreateBlockerFolders(level, {"Blockers", "Blockers2"});
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level);
    LoadingStep(5);
    // The truck at its start, the tanker unhitched at its point.
    driverOffset = record.driverOffset;
    if (!CreateTruckAndTanker(level, profile))
        return 0;
    LoadingStep(2);
    PrepCamera();
    LoadArrow();
    inputBlocked = 0;
    if (!CreateCopBlockers())
    {
        // The blocker has logged why.
        ReleaseAll();
        return 0;
    }
    LoadingStep(1);
    CreateHqActor(level);
    LoadMissionHud();
    elapsedClock.Set(-1.0);
    LoadInterior();
    LoadingStep(1);
    CreateDriverActor();
    CreateRollActor();
    LoadVezud();
    LoadingStep(1);
    eventActive = 0;
    LoadSounds();
    if (!praiseVoice && g_soundSystem)
        praiseVoice = g_soundSystem->LoadSound(kPraiseVoice, 4, nullptr);
    LoadingStep(1);
    if (!CreateStatusAndHiddenPause())
        return 0;
    filling = choicePending = atGasStation = 0;
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    arrowTarget = nullptr;
    // The opening scene: the driver gets in on a black screen fading in.
    profile->fuel = kBombFuel;
    StartSetupEvent();
    if (g_camFunctions)
        g_camFunctions->CutsceneCamera = kBombCutsceneCamera;
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    OpenLostCargoClip();
    LoadingStep(1);
    inputBlocked = 1;
    activated = 1;
    Log("Starting Game");
    return 1;
}

// ---- The opening scene's differences ------------------------------------------------

void MISSIONBOMB::DriverOutSounds(SEMI *semi, VnFrame *truckFrame)
{
    GAMEMODE::DriverOutSounds(semi, truckFrame);
    if (g_camFunctions)
        g_camFunctions->TriggerCamera(kBombTruckCamera);
}

void MISSIONBOMB::DriverBackIn() { SelectVehicleCamera(); }

void MISSIONBOMB::SetupEventDone()
{
    ShowObjective(kBombTankerStage);
    eventTime = 0.0f;
}

int32_t MISSIONBOMB::UpdateEvent(float dt)
{
    const bool other = eventId != kSetupEvent;
    GAMEMODE::UpdateEvent(dt);
    // Any other event ends on its clock with the radio back.
    if (other && !eventActive && g_soundSystem)
        g_soundSystem->ResumeRadio();
    return 1;
}

// ---- The retries --------------------------------------------------------------------

int32_t MISSIONBOMB::StartJob()
{
    // 1, 2.
    BeginRetry();
    // 3: the truck at its start alone, the tanker back at its point.
    if (TRAILER *hitched = HitchedTrailer())
        hitched->Unhitch();
    if (SEMI *semi = Truck())
    {
        semi->AutoDrive = 0;
        semi->DropAtTrackPoint(-1, 0, nullptr, nullptr);
    }
    if (TRAILER *tanker = trailers[0])
    {
        tanker->ResetAt(-1, 0, &tankerStart);
        tanker->CargoDamage = 0.0f;
    }
    // 4.
    autopilot = filling = choicePending = atGasStation = outOfTime = retryPrompt = 0;
    eventActive = controlsLocked = bombSuccess = 0;
    eventTime = jumpWindowTime = 0.0f;
    busted = bustedPending = bustedPromptShown = 0;
    lessonOffer = paybackOffer = offerPending = 0;
    stationToRearm = -1;
    ShowMessage(0.0f);
    PlayerProfile *profile = CurrentProfile();
    if (profile)
        profile->fuel = kBombFuel;
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile ? profile->fuel : kBombFuel;
    if (driverActor)
        driverActor->ClearQueuedAnim();
    // 5.
    RestoreHq();
    // 6.
    for (int32_t i : {0, kBombHqTrigger})
        if (TRIGGER *t = TRIGGER::Store().Count() > i ? TRIGGER::Store().Fetch(i) : nullptr)
            t->SetActive(1);
    for (int32_t i = kBombFirstStationTrigger; i < kBombFirstStationTrigger + kStations; ++i)
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Count() > i ? DRIVETRIGGER::Store().Fetch(i) : nullptr)
            d->SetActive(0);
    if (RAILTRIGGER *rails = RAILTRIGGER::Store().Count() > kBombRails ? RAILTRIGGER::Store().Fetch(kBombRails) : nullptr)
        rails->SetActive(0);
    // 7.
    ShowObjective(kBombTankerStage);
    objectiveActive = 1;
    eventTime = 0.0f;
    eventActive = choicePending = outOfTime = 0;
    if (scene)
        scene->SelectCameraMode(0, nullptr);
    CameraOnVehicle();
    SelectVehicleCamera();
    return 1;
}

// ---- The update's parts -------------------------------------------------------------

void MISSIONBOMB::HoldLockedVehicle(VEHICLE *v)
{
    // Once the driver is out with a full tanker the lock stops the rig;
    // before, the engine only falls to idle.
    if (!stillInTruck && !notFull)
        v->BrakeRamp(1.0f);
    else if (v->Drivetrain)
        v->Drivetrain->EngineRPM = v->Drivetrain->IdleRPM;
}

void MISSIONBOMB::AfterSceneUpdate(float dt)
{
    if (hqActor && hqActor->animating)
        hqActor->Update(dt);
    // A station reported without the tanker takes it again (its marker
    // switched itself off when it reported).
    if (stationToRearm >= 0)
    {
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Count() > stationToRearm ? DRIVETRIGGER::Store().Fetch(stationToRearm)
                                                                              : nullptr)
            d->SetActive(1);
        stationToRearm = -1;
    }
}

int32_t MISSIONBOMB::Update(float dt)
{
    if (DriverLogShown(g_driverLog) && g_soundSystem)
        g_soundSystem->StopEffects();
    return MissionMode::Update(dt);
}

int32_t MISSIONBOMB::FinishMission(float dt)
{
    if (PlayerProfile *profile = CurrentProfile())
        profile->money = int32_t(money);
    return MissionMode::FinishMission(dt);
}

// ---- Commands and the tear-down -----------------------------------------------------

int32_t MISSIONBOMB::OnCommand(int32_t childId, int32_t code)
{
    const int32_t result = JobOnCommand(childId, code);
    // The log's closing arms the opening scene again: its camera mode too.
    if (childId == 101 && eventActive && eventId == kSetupEvent && g_camFunctions)
        g_camFunctions->CutsceneCamera = kBombCutsceneCamera;
    return result;
}

int32_t MISSIONBOMB::OnDeactivate()
{
    SaveMoneyAndFuel();
    ReleaseVoice();
    ReleaseActors();
    copA = copB = nullptr;
    ReleaseMission();
    return 1;
}
