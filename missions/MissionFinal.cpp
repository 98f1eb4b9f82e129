// Made Man: the class record, the state and its reset (the saved countdown
// apart), the activation by area (the Arena on a fresh start, downtown, the
// warehouse), the restart of each area, the commands of the pause panel
// and the log, and the tear-down.
#include "missions/MissionFinal.h"
#include "missions/MissionScenes.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "menus/Pause.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

// Indexed by FinalStand. Each man's A file is directly followed by his B file, and
// CreateWarehousePeople relies on that pairing, so an entry moved here has to move in the enum
// too.
const char *const kFinalStandFiles[kFinalStands] = {"S7GuidoA.dff", "S7GuidoB.dff", "S7VadaA.dff",
                                                    "S7VadaB.dff",  "S7ZodeA.dff",  "S7ZodeB.dff"};

namespace
{
TypeInfo g_missionFinalType("MISSIONFINAL", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
// Start indices handed to the vehicles' creation. The fallback index goes along with each truck
// that arrives from another level, beside a matrix that may be null.
constexpr int32_t kDukeStart = 2, kMixerStart = 3, kForkStart = 3, kArrivalFallbackStart = 0;

} // namespace

TypeInfo *MISSIONFINAL::GetStaticType() { return &g_missionFinalType; }
TypeInfo *MISSIONFINAL::GetType() const { return &g_missionFinalType; }

MISSIONFINAL::MISSIONFINAL(MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : MissionMode(MissionClass::MissionFinal, m, modeId, modeFlags)
{
    savedCountdown = 0.0f;
    for (VnMatrix &s : stands)
        VnMatrixSetIdentity(&s);
    // Named with its class because the object is still being built and no further override could
    // be reached. The member initialisers have run, so the actor pointers are null and
    // ReleaseActors deletes nothing here.
    MISSIONFINAL::Reset();
}

MISSIONFINAL::~MISSIONFINAL()
{
    // May follow the same call in OnDeactivate: each pointer is nulled once deleted, so a second
    // pass only deletes null.
    ReleaseActors();
    delete warehouseClip;
}

void MISSIONFINAL::Reset()
{
    // The saved countdown and the tries stay.
    ReleaseActors();
    done = 0;
    ReleaseClip(warehouseClip);
    // Both point into a vehicle that is owned elsewhere, so they are dropped and not deleted.
    focusClump = nullptr;
    focusFrame = nullptr;
}

void MISSIONFINAL::ReleaseActors()
{
    // The loop goes over the addresses of the members, not their values, so that each member
    // itself can be nulled after its delete.
    for (ACTOR **a : {&secondDriver, &zodeActor, &fedActor, &guidoActor, &vadaActor})
    {
        delete *a;
        *a = nullptr;
    }
    // The slots belong to the actor just deleted and mean nothing without it.
    secondDriverSlot[0] = secondDriverSlot[1] = -1;
}

SEMI *MISSIONFINAL::FirstTruck() const { return SemiInSlot(0); }

SEMI *MISSIONFINAL::ParkedMixer() const { return SemiInSlot(1); }

FORKLIFT *MISSIONFINAL::Forklift() const
{
    OBJECT *o = vehicles[1];
    // Entry 1 holds the parked mixer at the Arena and the forklift at the warehouse. The type
    // check makes this return null for the mixer instead of casting it to the wrong class.
    return o && o->IsA(FORKLIFT::GetStaticType()) ? static_cast<FORKLIFT *>(o) : nullptr;
}

// ---- The vehicles by area -------------------------------------------------------------

SEMI *MISSIONFINAL::CreateSemi(const char *level, const char *name, int32_t slot, int32_t startIndex,
                               const VnMatrix *at, const PlayerProfile *profile)
{
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trucks\\%s", manager ? manager->modelsFolder : ".", name);
    SEMI *semi = new (std::nothrow) SEMI(scene);
    if (!semi)
    {
        ReportError("OnActivate: Could not allocate player semi");
        ReleaseAll();
        return nullptr;
    }
    // Stored before Create runs. The failure path below returns null without deleting the truck
    // itself, so the slot has to hold it by the time ReleaseAll is called.
    vehicles[slot] = semi;
    // Only the truck in slot 0 is driven from the start; the mixer in slot 1 waits for the change
    // of vehicle.
    if (slot == 0)
        playerVehicle = semi;
    if (!semi->Create(level, folder, 1, startIndex, at))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return nullptr;
    }
    if (semi->Drivetrain)
        semi->Drivetrain->EngineStopped = 0;
    if (profile && profile->invulnerableTrucks)
        semi->NoDamage = 1;
    return semi;
}

bool MISSIONFINAL::CreateVehicles(const char *level, const PlayerProfile *profile)
{
    Log("Creating Cars");
    // The entries are nulled without a delete, so whatever they held must have been released
    // before this point.
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level);
    if (g_previousArea == -1)
    {
        // The Duke at its start and the mixer parked at the Arena.
        driverOffset = 0.0f;
        // The second truck is not tried if the first fails. CreateSemi has reported the error and
        // released everything by then, so the caller only has to pass the failure on.
        return CreateSemi(level, "Duke", 0, kDukeStart, nullptr, profile) &&
               CreateSemi(level, "Mixer", 1, kMixerStart, nullptr, profile);
    }
    // The Duke uses an offset of 0.0, the mixer the one from the mission's record. It feeds
    // SetupDriverOffset, which adds 0.1, and the forklift scene, which adds 0.2.
    driverOffset = record.driverOffset;
    VnMatrix arrival;
    const VnMatrix *at = nullptr;
    // The warehouse uses the mission's own truck start, any other area the matrix of the link from
    // the previous area, stood upright. Without such a link the pointer stays null and the truck
    // is created from its start index alone, which is logged but is no failure.
    if (g_currentArea == kFinalWarehouse)
        at = MissionTruckStart(&arrival);
    else if (const VnMatrix *link = LINKTRIGGER::GetArrivalMatrix(g_previousArea))
    {
        arrival = UprightArrival(*link);
        at = &arrival;
    }
    else
        Log("MISSIONFINAL: no link arrives from area %i, the mixer starts at the level's start point",
            int(g_previousArea));
    if (!CreateSemi(level, "Mixer", 0, kArrivalFallbackStart, at, profile))
        return false;
    if (g_currentArea != kFinalWarehouse)
        return true;
    // The forklift waiting at the warehouse.
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trucks\\Fork", manager ? manager->modelsFolder : ".");
    FORKLIFT *fork = new (std::nothrow) FORKLIFT(scene);
    if (!fork)
    {
        ReportError("OnActivate: Could not allocate player semi");
        ReleaseAll();
        return false;
    }
    vehicles[1] = fork;
    if (!fork->CreateVehicle(level, folder, 1, kForkStart))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return false;
    }
    // The engine is left running here; StartJob stops it again, and TakeVehicle starts it when the
    // player changes over.
    if (fork->Drivetrain)
        fork->Drivetrain->EngineStopped = 0;
    return true;
}

void MISSIONFINAL::CreateSecondDriver()
{
    delete secondDriver;
    secondDriver = nullptr;
    secondDriverSlot[0] = secondDriverSlot[1] = -1;
    // The parked mixer's on a fresh start, the player's mixer's when the
    // warehouse is entered from downtown; no other visit changes trucks.
    OBJECT *truck = g_previousArea == -1 ? vehicles[1] : g_previousArea == kFinalDowntown ? vehicles[0] : nullptr;
    // Arriving downtown from the Arena, or with an empty slot, there is no truck to take and
    // secondDriver stays null. The scene updates allow for that: they test the pointer and change
    // vehicles at once.
    if (!truck)
        return;
    secondDriver = MakeWindowedDriver(truck->name, secondDriverSlot);
}

bool MISSIONFINAL::CreateWarehousePeople(const char *level)
{
    LoadVezud();
    const char *models = manager ? manager->modelsFolder : ".";
    // Both arrays follow the pair order of FinalStand, so half the index picks the man. With i = 3
    // (S7VadaB) the entry is 1, Vada, and he is placed at stands[2], his A point.
    ACTOR **men[3] = {&guidoActor, &vadaActor, &zodeActor};
    const char *names[3] = {"Guido", "Vada", "Zode"};
    for (int32_t i = 0; i < kFinalStands; ++i)
    {
        char path[kPathSize];
        MissionPath(path, "%sObjects\\Stromboli\\%s", level, kFinalStandFiles[i]);
        VpClump *clump = LoadClump(path, 0, 0);
        if (!clump)
        {
            ReportError("OnActivate:: Could not load Positional %s", path);
            return false;
        }
        if (scene && scene->world)
            VpWorldAddClump(scene->world, clump);
        // The matrix is copied out because the marker model is needed for nothing else: it leaves
        // the world and is destroyed just below.
        stands[i] = *VnFrameGetWorldMatrix(VpClumpGetFrame(clump));
        // A marker at height 5.0 gives a stand point at 4.0.
        stands[i].pos.y -= kFinalStandDrop;
        if (scene && scene->world)
            VpWorldRemoveClump(scene->world, clump);
        VpClumpDestroy(clump);
        if (i % 2 == 0)
            continue;
        // After each pair: the man at his A point, idle.
        ACTOR **man = men[i / 2];
        char folder[kPathSize];
        MissionPath(folder, "%s\\%s\\", models, names[i / 2]);
        delete *man;
        *man = CreateMissionActor(folder, nullptr, "Idle.anm");
        // A man who cannot be created does not fail the activation: his pointer stays null and
        // MenToTheirPlaces skips him. Only a stand file that does not load makes this method
        // return false.
        if (ACTOR *a = *man)
        {
            scenes::PlaceAt(a, stands[i - 1]);
            a->PlayIdleAnim();
            a->Show();
            a->AddToWorld();
            a->SetAnimating(1);
        }
    }
    // The agents ride on the fork.
    char folder[kPathSize];
    MissionPath(folder, "%s\\Feds\\", models);
    delete fedActor;
    fedActor = CreateMissionActor(folder, nullptr, "Idle.anm");
    if (fedActor)
    {
        // CreateVehicles has to run first, since the agents can only be attached to a forklift
        // that is already in entry 1.
        if (FORKLIFT *fork = Forklift())
            fork->AttachForkActor(fedActor);
        fedActor->PlayIdleAnim();
        fedActor->Show();
        fedActor->AddToWorld();
        fedActor->SetAnimating(1);
    }
    return true;
}

// ---- Activation ------------------------------------------------------------------------

int32_t MISSIONFINAL::OnActivate()
{
    // Returns 0 at the first required step that fails, and 1 once the mode is marked as activated.
    // The order matters: CreateSecondDriver reads the truck slots and CreateWarehousePeople looks
    // for the forklift, so both come after CreateVehicles.
    PlayerProfile *profile = BeginMissionActivation(false);
    if (!profile)
        return 0;
    money = shownMoney = float(profile->money);
    char level[kPathSize];
    if (!OpenMissionLevel(AreaLevelFolder(level, false), level, 2))
        return 0;
    // The level's objects; the rails in their own models with the wheel test.
    for (Family f : {Family::Gas, Family::Kills, Family::Links, Family::RailModels, Family::Drives})
        LoadObjects(f, level);
    scene->LoadSkybox("skybox1", 0);
    // Done after LoadObjects, since the triggers come with the level's objects.
    SwitchDriveTrigger(0);
    SwitchRailTrigger(0);
    LoadingStep(5);
    // The links on the way: the Arena's to downtown, downtown's to the
    // warehouse; the warehouse is left only by the end of the mission.
    if (g_currentArea == kFinalArena)
        LINKTRIGGER::SetActiveForLevel(kFinalDowntown, 1);
    else if (g_currentArea == kFinalDowntown)
        LINKTRIGGER::SetActiveForLevel(kFinalWarehouse, 1);
    if (!CreateVehicles(level, profile))
        return 0;
    LoadingStep(2);
    PrepCamera();
    inputBlocked = 0;
    LoadingStep(1);
    LoadMissionHud();
    elapsedClock.Set(-1.0);
    LoadInterior();
    CreateDriverActor();
    CreateSecondDriver();
    LoadingStep(1);
    if (g_currentArea == kFinalWarehouse && !CreateWarehousePeople(level))
        return 0;
    LoadArrow();
    LoadSounds();
    if (!CreateStatusAndHiddenPause())
        return 0;
    OpenLostCargoClip();
    if (g_currentArea == kFinalDowntown)
        OpenVideoClip(warehouseClip, "Guido_warehouse.bik");
    filling = choicePending = atGasStation = 0;
    objectiveActive = 0;
    // The objectives are numbered from 0, so -1 stands for none yet; StartJob sets the stage to 0.
    objectiveStage = -1;
    stageClock.Set(0.0);
    controlsLocked = 0;
    eventActive = 0;
    eventTime = 0.0f;
    if (g_currentArea == kFinalArena && g_previousArea == -1)
    {
        // The opening: the driver climbs into the Duke in the black.
        profile->fuel = kFinalOpeningFuel;
        StartSetupEvent();
        if (g_camFunctions)
            g_camFunctions->CutsceneCamera = 11;
    }
    // Comes after the opening block, so a fresh start fills the Duke with the 300.0 written there,
    // while an arrival from another level takes the fuel the profile already held.
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    // Set last, over the 0 given earlier: input stays blocked until OnCommand handles a command
    // from a child other than 0.
    inputBlocked = 1;
    activated = 1;
    Log("Starting Game");
    return 1;
}

// ---- Commands ---------------------------------------------------------------------------

int32_t MISSIONFINAL::OnCommand(int32_t childId, int32_t code)
{
    // Commands from child 0 go to the shared job handler first. The driver log is opened after it
    // has run, so the block on input set here overrides whatever the handler left. A command from
    // another child closes the log and lifts the block.
    if (childId == 0)
    {
        const int32_t result = JobOnCommand(childId, code);
        if (code == kPauseDriverLog)
        {
            DriverLogShow(g_driverLog, 1, scene, 2, 0, 0, 0, -1);
            inputBlocked = 1;
        }
        return result;
    }
    DriverLogShow(g_driverLog, 0, scene, 0, 0, 0, 0, -1);
    inputBlocked = 0;
    // The area decides what is taken up again. Downtown and the warehouse show their first
    // objective, while the Arena starts its opening scene only if that is still wanted and
    // otherwise shows nothing here.
    if (g_currentArea == kFinalArena)
    {
        // The opening again while the first frame has not run.
        if (wantsSetupScene)
        {
            StartSetupEvent();
            arrowHidden = 1;
        }
    }
    else if (g_currentArea == kFinalDowntown)
        ShowObjective(kFinalDowntownRun);
    else if (g_currentArea == kFinalWarehouse)
        ShowObjective(kFinalDelivery);
    if (manager && manager->input)
    {
        manager->input->SetMouseSmoothing(2);
        manager->input->SetJoystickRepeat(0);
    }
    Log("Command Processed");
    return kModePassUp;
}

// ---- The restart of each area ------------------------------------------------------------

int32_t MISSIONFINAL::StartJob()
{
    PlayerProfile *profile = CurrentProfile();
    // A restart out of a side mission ends that mission and does not count as another attempt.
    if (sideMissionOn)
        EndSideMission();
    else
        ++attemptCount;
    ClearCutsceneState();
    penaltySeconds = shownPenalty = 0.0f;
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    CameraOnVehicle();
    ShowMessage(0.0f);
    objectiveActive = filling = atGasStation = outOfTime = retryPrompt = eventActive = 0;
    choicePending = 0;
    busted = bustedPending = bustedPromptShown = 0;
    lessonOffer = paybackOffer = 0;
    SetPrompt(-1, -1);
    eventTime = 0.0f;
    objectiveStage = 0;
    if (driverActor)
        driverActor->ClearQueuedAnim();
    SEMI *first = FirstTruck();
    // The level is told by where the player came from: -1 means the Arena on a fresh start, 2
    // means downtown, and any other value, such as 3, means the warehouse.
    if (g_previousArea == -1)
    {
        // Both trucks back at their starts, the mixer held, the Duke the
        // player's again.
        for (ACTOR *a : {driverActor, secondDriver})
            scenes::Retire(a);
        if (first)
        {
            first->DropAtTrackPoint(-1, 0, nullptr, nullptr);
            // LeaveTruck hides the Duke during the change of vehicle, so a retry after that has to
            // show it again.
            first->Show();
        }
        if (SEMI *mixer = ParkedMixer())
        {
            // The second argument is 1 for this truck alone, as the player does not drive it yet.
            // MixerBlackPhase drops the same truck with 0 once it has become the player's.
            mixer->DropAtTrackPoint(-1, 1, nullptr, nullptr);
            mixer->Show();
        }
        // The change of vehicle may already have pointed playerVehicle at the mixer.
        playerVehicle = first;
        focusClump = first ? first->clump : nullptr;
        controlsLocked = 1;
        if (profile)
            profile->fuel = kFinalRetryFuel;
        eventActive = 0;
        ShowObjective(kFinalToMixer);
    }
    else if (g_previousArea == kFinalArena)
    {
        // Downtown: only the mixer, back at its arrival.
        if (first)
            first->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        controlsLocked = 1;
        eventActive = 0;
        ShowObjective(kFinalDowntownRun);
    }
    else
    {
        // The warehouse: the mixer at its arrival, the forklift at its
        // start, held.
        scenes::Retire(secondDriver);
        if (first)
        {
            first->DropAtTrackPoint(-1, 0, nullptr, nullptr);
            first->Show();
        }
        if (FORKLIFT *fork = Forklift())
        {
            fork->ResetAt(-1, 0, nullptr);
            // Stays stopped until TakeVehicle hands the forklift to the player.
            if (fork->Drivetrain)
                fork->Drivetrain->EngineStopped = 1;
        }
        playerVehicle = first;
        focusClump = first ? first->clump : nullptr;
        SwitchDriveTrigger(0);
        SwitchRailTrigger(0);
        controlsLocked = 1;
        eventActive = 0;
        ShowObjective(kFinalDelivery);
    }
    eventTime = 0.0f;
    // Has to follow the branches above: at the Arena the tank gets the 200.0 just written to the
    // profile, while the other two levels leave the profile's fuel as it was.
    if (playerVehicle && playerVehicle->Drivetrain && profile)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    // Repeated because the branches may have changed playerVehicle since the first call.
    CameraOnVehicle();
    RestoreDriveCamera();
    return 1;
}

// ---- Tear-down ----------------------------------------------------------------------------

int32_t MISSIONFINAL::OnDeactivate()
{
    // Money and fuel are saved before ReleaseMission, while the mission's objects still exist. The
    // mode's own actors go before the shared release as well.
    ReleaseClip(warehouseClip);
    SaveMoneyAndFuel();
    ReleaseActors();
    ReleaseMission();
    return 1;
}
