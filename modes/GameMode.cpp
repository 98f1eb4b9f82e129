// The game mode's life cycle: construction, Reset, the level set-up of
// OnActivate, the release of everything it made, Restart, and the view the
// objects reach the mode through.
#include "modes/GameMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/tool/2d/fill.h"
#include "vnsdk/tool/2d/path.h"
#include "framework/Sprite.h"

namespace
{
// The parent type is InteractionMode's, and CurrentGameMode compares against this object before it
// casts, so all GAMEMODE code must hand out this one instance.
TypeInfo g_gameModeType("GAMEMODE", nullptr, InteractionMode::GetStaticType());

// One selectable vehicle. The class number decides which C++ type OnActivate constructs, so a
// folder listed under the wrong class would be loaded by the wrong loader.
struct TruckRow
{
    const char *folder;
    int32_t vehicleClass; // 1 SEMI, 2 forklift, 3 motorcycle, 4 car
};
// Indexed directly by the truck choice, so the order of the rows matters: choice 7 gives "Bike1"
// with class 3, choice 17 gives "Sharky". Row 0 doubles as the fallback for choices out of range.
const TruckRow kTrucks[18] = {
    {"Truck", 1},  {"Cabover", 1}, {"Duck", 1},  {"Tex", 1},   {"Zandor", 1},     {"Mixer", 1},
    {"Fork", 2},   {"Bike1", 3},   {"Bike2", 3}, {"Man-o-War", 4}, {"Fed", 4},    {"Duke", 1},
    {"Green", 1},  {"Swan", 1},    {"Voodoo", 1}, {"Presto", 1}, {"Zandor", 1},    {"Sharky", 1},
};

// The cars folder "<level>Objects\<sub>\"; 0 (the folder cleared) when the
// path does not fit.
bool SetCarsFolder(const char *levelFolder, const char *sub)
{
    const int n = std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\%s\\", levelFolder, sub);
    // snprintf returns the length the full text needs, without the terminator, so a result equal
    // to the buffer size already means a cut path. The folder is emptied then, so that no loader
    // opens a truncated name.
    if (n < 0 || size_t(n) >= sizeof CarTrackFolder)
    {
        CarTrackFolder[0] = 0;
        Log("The cars folder of %s is too long", levelFolder);
        return false;
    }
    return true;
}

// Stores the atomic it is given and returns null, which ends the walk over the clump; the caller's
// pointer therefore holds the first atomic, or stays as it was for an empty clump.
VpAtomic *FirstAtomicCallback(VpAtomic *atomic, void *data)
{
    *static_cast<VpAtomic **>(data) = atomic;
    return nullptr;
}
} // namespace

int32_t g_cameraEditorState = 0;
// Static, so the value is shared by all game modes; Reset does not touch it.
float GAMEMODE::s_tickAccumulator = 0.0f;
float GAMEMODE::s_drivingAccumulator = 0.0f;

TypeInfo *GAMEMODE::GetStaticType() { return &g_gameModeType; }
TypeInfo *GAMEMODE::GetType() const { return &g_gameModeType; }

GAMEMODE *CurrentGameMode()
{
    // The current mode can be absent or of another InteractionMode type, so the cast is made only
    // after both tests.
    if (g_gameMode && g_gameMode->IsA(GAMEMODE::GetStaticType()))
        return static_cast<GAMEMODE *>(g_gameMode);
    return nullptr;
}

const char *GAMEMODE::TruckFolderName(int32_t choice)
{
    // Only 1..17 select their own row; 0, negative numbers and 18 upwards all give row 0, "Truck".
    // TruckClass uses the same test, so that folder and class come from the same row.
    return kTrucks[choice >= 1 && choice <= 17 ? choice : 0].folder;
}

int32_t GAMEMODE::TruckClass(int32_t choice)
{
    return kTrucks[choice >= 1 && choice <= 17 ? choice : 0].vehicleClass;
}

GAMEMODE::GAMEMODE(MANAGER *m, int32_t modeId, uint32_t modeFlags) : InteractionMode(m, modeId, modeFlags)
{
    elapsedClock.Set(0.0);
    stageClock.Set(0.0);
    jobClock.Set(0.0);
    if (g_soundSystem)
        g_soundSystem->StopMusic();
    // Set here and not in Reset, so the count of attempts survives Restart and RetryLine can tell
    // a third attempt from a first.
    attemptCount = 0;
    std::snprintf(name, sizeof name, "GAMEMODE");
    // While the base is under construction no derived override can run, which the qualified name
    // makes plain; a derived mode has to set up its own fields in its own constructor.
    GAMEMODE::Reset();
}

GAMEMODE::~GAMEMODE()
{
    // A mode deleted while still active (or after a failed activation) lets
    // nothing it made outlive it.
    ReleaseAll();
}

// Puts the state values back to their start but neither frees nor clears what the mode owns, such
// as the scene, the sprites and the sounds. It therefore belongs after ReleaseAll when a level has
// been loaded.
void GAMEMODE::Reset()
{
    wantsSetupScene = 1;
    retryPrompt = 0;
    dashFrameIndex = 0;
    leaveRequested = leaveNow = inputBlocked = showFps = 0;
    lastDt = 1.0f;
    elapsedClock.Set(0.0);
    arrowTarget = nullptr;
    driverOffset = -1.3f;
    pauseArgument = 0;
    busted = bustedPromptShown = bustedPending = 0;
    cameraVehicleIndex = 0;
    controlsLocked = eventActive = 0;
    eventId = 0;
    eventTime = 0.0f;
    for (int32_t i = 0; i < kHudFrames; ++i)
        slideDirection[i] = 0, frameShown[i] = 0;
    messageTime = 0.0f;
    std::memset(messageLines, 0, sizeof messageLines);
    showStatusVideo = 0;
    promptAnswered = 0;
    promptKeyFirst = promptKeyLast = -1;
    objectiveActive = 0;
    objectiveStage = 0;
    stageClock.Set(0.0);
    filling = choicePending = 0;
    stampDone = 0;
    offerPending = timerRunning = 0;
    // Kept equal to money, which is set further down, so the money line sees no change and plays
    // no coin sound when it is first drawn.
    shownMoney = kStartMoney;
    arrowHidden = 0;
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    wasInputBlocked = 0;
    for (float &t : bannerTimers)
        t = 0.0f;
    FlowProfile *profile = HookCurrentProfile();
    // Starts from the profile's present count, so hits earned earlier do not look new to the
    // reward meter; 0 without a profile.
    shownHits = profile ? profile->RewardHits() : 0;
    wreckBonus = 0;
    currentStamp = ResultStamp::None;
    jobClock.Set(0.0);
    sideMissionOn = 0;
    sideMissionVehicle = nullptr;
    savedPlayerVehicle = nullptr;
    savedJobKind = 0;
    outOfTime = 0;
    stampGrowTime = 1.0f;
    stampHoldTime = 1.0f;
    stampTailTime = 0.5f;
    // The sum of the stamp's phases: 1.0 held + 1.0 growing + 0.5 tail = 2.5. The phase times must
    // be assigned first, and changing one of them means checking this total.
    stampTotalTime = stampHoldTime + stampGrowTime + 0.5f;
    stampTimer = 0.0f;
    failedPrompt = 0;
    money = kStartMoney;
    atGasStation = areaChanged = jobFinished = vehicleHidden = 0;
    focusClump = nullptr;
    focusFrame = nullptr;
    cutsceneView = 0;
    for (uint32_t &g : eventGates)
        g = 1;
    if (g_camFunctions)
    {
        CamFunctions::ClearTargets();
        ClearCutsceneState();
    }
    g_cameraEditorState = 0;
}

// The gauge path is required and the pause menu is not: without the path everything is released
// and 0 returned, while a missing menu is only logged. Callers need only pass the 0 on, with no
// release of their own.
int32_t GAMEMODE::CreateStatusAndPause()
{
    gaugeBlockPath = Vt2dPathCreate();
    if (!gaugeBlockPath || !Vt2dPathRect(gaugeBlockPath, 0.0f, 0.0f, 5.0f, 15.0f))
    {
        ReportError("Could not create Status Box");
        ReleaseAll();
        return 0;
    }
    pauseMenu = HookCreateMenu(MenuKind::Pause, manager, 0, 1);
    if (pauseMenu)
        children.AddChild(pauseMenu);
    else
        Log("Could not create the pause overlay");
    return 1;
}

// Builds the level in order of dependence: scene, loading screen, triggers, vehicle, camera, then
// HUD, interior, driver and sounds. A failure of the cars folder, scene, vehicle or status box
// releases everything and returns 0; the other steps do not stop the activation.
int32_t GAMEMODE::OnActivate()
{
    // Has to come first: it sets the activated flag, without which ReleaseAll would return at once
    // on the failure paths below and free nothing.
    BeginActivation();

    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");

    char levelFolder[kSceneFolderSize];
    // Ends in a backslash because later paths are appended directly: a levels folder "Levels" and
    // job 4 give "Levels\Level4\", and the cars folder becomes "Levels\Level4\Objects\Cars\".
    std::snprintf(levelFolder, sizeof levelFolder, "%s\\Level%i\\", manager ? manager->levelsFolder : ".",
                  g_jobNumber);
    if (!SetCarsFolder(levelFolder, "Cars"))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }
    // Stored in the member before Create runs, so that ReleaseAll finds and deletes the scene when
    // Create fails.
    scene = new SCENE();
    if (!scene->Create(levelFolder, 1, 1, 1, 1, 0, nullptr, 0))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }

    LoadResultTextures();
    // Needs the scene's camera, so no loading picture can appear before the scene exists.
    loadScreen = new LoadScreen(scene->camera);
    loadScreen->Load("Killa");
    loadScreen->Step(5);

    char path[kManagerFolder + 64];
    if (manager)
    {
        std::snprintf(path, sizeof path, "%s\\", manager->texturesFolder);
        VnImageSetPath(path);
    }
    // The loaders are function pointers that may be null; a missing one is reported by name and
    // the level goes on loading without those objects.
    ModeLoaders &loaders = GetModeLoaders();
    if (loaders.createGasTriggers)
        loaders.createGasTriggers(scene, levelFolder);
    else
        ModeLoaderMissing("CreateGASTRIGGERs");
    if (loaders.createZandorCops)
        loaders.createZandorCops(scene, levelFolder, 0);
    else
        ModeLoaderMissing("CreateZandorCops");
    if (g_jobNumber == 4)
        CreateBlockerFolders(levelFolder, {"HQ", "Blockers", "Blockers2"});
    // The pointer is tested in the loop condition, so without the loader the loop makes no call at
    // all.
    for (int32_t i = 0; i < kPoliceSlots && loaders.setPoliceGameMode; ++i)
        loaders.setPoliceGameMode(i, 1);

    scene->LoadSkybox("skybox6", 0);
    Log("Creating Cars");
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;

    const int32_t vehicleClass = TruckClass(g_truckChoice);
    // Class 3 covers choices 7 and 8. This replaces the "Cars" folder set above and must happen
    // before the vehicle is created.
    if (vehicleClass == 3)
        SetCarsFolder(levelFolder, "Pimpin");
    char truckFolder[kManagerFolder + 64];
    std::snprintf(truckFolder, sizeof truckFolder, "%s\\Trucks\\%s", manager ? manager->modelsFolder : ".",
                  TruckFolderName(g_truckChoice));
    int32_t created = 0;
    // Each branch stores the new vehicle both as playerVehicle and as entry 0 of vehicles before
    // creating it. The two pointers name one object, which the scene frees. The last branch takes
    // every remaining class, in this table only 1.
    if (vehicleClass == 2 || vehicleClass == 3)
    {
        MINIVEHICLE *v = vehicleClass == 2 ? static_cast<MINIVEHICLE *>(new FORKLIFT(scene))
                                           : static_cast<MINIVEHICLE *>(new MOTORCYCLE(scene));
        playerVehicle = v;
        vehicles[0] = v;
        created = v->CreateVehicle(levelFolder, truckFolder, 1, 0);
    }
    else if (vehicleClass == 4)
    {
        CAR *car = new CAR(scene);
        playerVehicle = car;
        vehicles[0] = car;
        created = car->Create(levelFolder, truckFolder, 0, 1, nullptr, 0, -1.0f, nullptr);
    }
    else
    {
        SEMI *semi = new SEMI(scene);
        playerVehicle = semi;
        vehicles[0] = semi;
        created = semi->Create(levelFolder, truckFolder, 1, 0, nullptr);
    }
    if (!created)
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return 0;
    }
    loadScreen->Step(5);

    // Comes after the vehicle is created, since the camera helpers return without doing anything
    // while the vehicle has no frame.
    PrepCamera();
    if (manager)
    {
        std::snprintf(path, sizeof path, "%s\\Arrow.dff", manager->modelsFolder);
        arrowClump = LoadClump(path, 1, 0);
    }
    // The arrow is optional: without a manager or the model, the level starts with no arrow clump.
    if (arrowClump)
    {
        if (scene->world)
            VpWorldAddClump(scene->world, arrowClump);
        VpAtomic *first = nullptr;
        VpClumpForAllAtomics(arrowClump, FirstAtomicCallback, &first);
        if (first && VpAtomicGetGeometry(first))
        {
            // Scales the vertices themselves to a hundredth, so a point 100 units out ends up 1
            // unit out. The arrow's frame stays free of scale and can be used purely for placing
            // and turning. Only the first atomic's geometry is changed.
            VnMatrix scale;
            VnMatrixSetIdentity(&scale);
            const VnV3d s = {0.01f, 0.01f, 0.01f};
            VnMatrixScale(&scale, &s, vnCOMBINEREPLACE);
            VpGeometryTransform(VpAtomicGetGeometry(first), &scale);
        }
    }
    loadScreen->Step(1);
    LoadMapFrame();
    loadScreen->Step(1);
    LoadStatusFrame();
    loadScreen->Step(1);
    LoadMessageBox();
    loadScreen->Step(1);
    CreateScreenTint(0, 0, 0, 128);
    loadScreen->Step(1);
    CreateHudShapes();
    loadScreen->Step(1);

    elapsedClock.Set(-1.0);
    LoadInterior();
    CreateDriverActor();
    LoadSounds();
    loadScreen->Step(1);

    // CreateStatusAndPause has already reported and released everything when it returns 0, the
    // loading screen included.
    if (!CreateStatusAndPause())
        return 0;

    filling = choicePending = 0;
    // The pre-instancing runs inside the log call's argument, so removing this line would remove
    // the step too. A failure only changes the message.
    Log(scene->PreInstanceWorlds() ? "WORLD PRE INSTANCED" : "FAILED TO PRE INSTANCE");
    if (playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = 1000.0f;
    atGasStation = controlsLocked = 0;
    eventTime = 0.0f;
    objectiveActive = 0;
    // Differs from the 0 of Reset: -1 means that no stage has been set, so a clock running out
    // then starts no out-of-time stamp.
    objectiveStage = -1;
    stageClock.Set(0.0);
    eventActive = 0;
    // The loading screen has done its work once the level stands.
    delete loadScreen;
    loadScreen = nullptr;
    Log("Starting Game");
    return 1;
}

// The level folder must end in a backslash: "Level4\" with "HQ" gives "Level4\Objects\HQ\". A
// missing loader is reported once for each sub-folder.
void GAMEMODE::CreateBlockerFolders(const char *level, std::initializer_list<const char *> subFolders)
{
    ModeLoaders &loaders = GetModeLoaders();
    for (const char *sub : subFolders)
    {
        char folder[kSceneFolderSize + 32];
        std::snprintf(folder, sizeof folder, "%sObjects\\%s\\", level, sub);
        if (loaders.createBlockers)
            loaders.createBlockers(scene, folder);
        else
            ModeLoaderMissing("CreateBlockers");
    }
}

// The camera is first moved to the vehicle and then given the vehicle's own camera. The last two
// log lines only mark progress; nothing is loaded or created here.
void GAMEMODE::PrepCamera()
{
    Log("Prepping Camera");
    RecentreCamera();
    SelectVehicleCamera();
    failedPrompt = 0;
    cameraVehicleIndex = 0;
    Log("Loading Graphics");
    Log("Creating Sliders");
}

void GAMEMODE::BeginActivation()
{
    SetCurrentView(this);
    // Arms ReleaseAll. From here on, any failure in the activation can be undone by that one call.
    activated = 1;
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    Log("Starting Game Load");
    if (manager && manager->input)
    {
        // Clears the input state here and the event queue below, so keys pressed or clicks queued
        // before the level do not act on the truck.
        manager->input->ResetMousePosition();
        manager->input->ClearInput();
        manager->input->SetJoystickRepeat(0);
    }
    InputQueueClear();
    flags |= kModeActive;
    if (manager)
        manager->SetCursorMode(3);
}

int32_t GAMEMODE::OnDeactivate()
{
    ReleaseAll();
    return 1;
}

// Frees in reverse dependence: sounds are stopped before they are released, and what draws in or
// belongs to the scene goes before the scene itself. Each pointer is cleared after its release.
void GAMEMODE::ReleaseAll()
{
    // Makes repeated calls harmless: after OnDeactivate, the destructor's call ends here. The flag
    // is cleared before any work, so a nested call returns as well.
    if (!activated)
        return;
    activated = 0;
    if (g_soundSystem)
        g_soundSystem->StopAll();
    ReleaseResultTextures();
    DestroyHudShapes();
    ReleaseInterior();
    if (gaugeBlockPath)
        Vt2dPathDestroy(gaugeBlockPath);
    gaugeBlockPath = nullptr;
    if (arrowClump)
    {
        // The clump leaves its world before it is destroyed; otherwise the world would keep a
        // pointer to freed memory. A clump that was never added has no world to leave.
        if (VpWorld *w = VpClumpGetWorld(arrowClump))
            VpWorldRemoveClump(w, arrowClump);
        VpClumpDestroy(arrowClump);
    }
    arrowClump = nullptr;
    arrowTarget = nullptr;
    ReleaseSounds();
    delete driverActor;
    driverActor = nullptr;
    if (pauseMenu)
    {
        // The child list does not own its modes: take it out, then free it.
        int32_t i = 0;
        // Counts along with the list because DetachAt takes a position. The loop stops right after
        // the detach, since the node it stands on may no longer be valid.
        for (TypeRef *n = children.head; n; n = n->next, ++i)
            if (n->item == pauseMenu)
            {
                children.DetachAt(i);
                break;
            }
        delete pauseMenu;
    }
    pauseMenu = nullptr;
    Log("Graphics Destroyed");
    Log("Destroyed Status Clumps");
    DestroyScreenTint();
    for (int32_t i = 0; i < kHudFrames; ++i)
    {
        DestroySprite(frameSprites[i]);
        frameSprites[i] = nullptr;
    }
    DestroySprite(jewelSprite);
    jewelSprite = nullptr;
    delete loadScreen;
    loadScreen = nullptr;
    // The driver's log shown over this scene keeps its pictures in the
    // scene's 2D state: they go before it (a failed activation leaves the
    // log showing its loading page).
    if (scene && g_driverLog && g_driverLog->scene == scene)
        DriverLogRelease(g_driverLog);
    if (scene)
    {
        // The scene owns the level's objects, the vehicle among them.
        scene->Destroy();
        delete scene;
        scene = nullptr;
    }
    // These pointers refer to objects that went with the scene, so they are cleared to keep the
    // view methods, which test for null, from reaching freed memory.
    playerVehicle = nullptr;
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;
    savedPlayerVehicle = nullptr;
    sideMissionVehicle = nullptr;
    focusClump = nullptr;
    focusFrame = nullptr;
    // Only withdraws this mode's own view; one installed by another mode in the meantime stays in
    // place.
    if (CurrentView() == this)
        SetCurrentView(nullptr);
    Log("GameMode Destroyed");
}

void GAMEMODE::LoadFamily(Family family, const char *folder)
{
    char textures[kManagerFolder + 4];
    std::snprintf(textures, sizeof textures, "%s\\", manager ? manager->texturesFolder : ".");
    VnImageSetPath(textures);
    ModeLoaders &l = GetModeLoaders();
    // The void casts drop the loaders' results, so both arms of each conditional have the same
    // type; a loader that fails is therefore not noticed here. Rails and RailModels share one
    // loader and differ only in its last two arguments, 1, 0 against 0, 1.
    switch (family)
    {
    case Family::Gas:
        l.createGasTriggers ? l.createGasTriggers(scene, folder) : ModeLoaderMissing("CreateGASTRIGGERs");
        break;
    case Family::Links:
        l.createLinkTriggers ? void(l.createLinkTriggers(scene, folder)) : ModeLoaderMissing("CreateLinkTriggers");
        break;
    case Family::Rails:
        l.createRailTriggers ? void(l.createRailTriggers(scene, folder, 1, 0)) : ModeLoaderMissing("CreateRailTriggers");
        break;
    case Family::RailModels:
        l.createRailTriggers ? void(l.createRailTriggers(scene, folder, 0, 1)) : ModeLoaderMissing("CreateRailTriggers");
        break;
    case Family::Rear:
        l.createRearTrigger ? void(l.createRearTrigger(scene, folder)) : ModeLoaderMissing("CreateRearTrigger");
        break;
    case Family::Events:
        l.createEventTriggers ? void(l.createEventTriggers(scene, folder)) : ModeLoaderMissing("CreateEventTriggers");
        break;
    case Family::Kills:
        l.createKillTriggers ? void(l.createKillTriggers(scene, folder)) : ModeLoaderMissing("CreateKillTriggers");
        break;
    case Family::Drives:
        l.createDriveTriggers ? void(l.createDriveTriggers(scene, folder)) : ModeLoaderMissing("CreateDriveTriggers");
        break;
    case Family::Elevators:
        l.createElevators ? void(l.createElevators(scene, folder)) : ModeLoaderMissing("CreateELEVATORs");
        break;
    case Family::Deliveries:
        l.createDeliveryTriggers ? void(l.createDeliveryTriggers(scene, folder))
                                 : ModeLoaderMissing("CreateDeliveryTriggers");
        break;
    }
}

// Relies on the caller having run BeginActivation, because the release on failure does nothing
// while the mode is not marked as activated.
bool GAMEMODE::CreateJobScene(const char *level)
{
    scene = new SCENE();
    if (!scene->Create(level, 1, 1, 1, 1, 0, nullptr, 0))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return false;
    }
    LoadResultTextures();
    return true;
}

// Empties both vehicle lists first, so it must run before CreateJobTrailer or the trailer's entry
// would be lost. Without a profile the truck takes damage normally.
SEMI *GAMEMODE::CreateJobTruck(const char *level, const char *truck, const VnMatrix *start, const PlayerProfile *profile,
                               int32_t startIndex)
{
    Log("Creating Cars");
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;
    SEMI *semi = new SEMI(scene);
    playerVehicle = semi;
    vehicles[0] = semi;
    if (!semi->Create(level, truck, 1, startIndex, start))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return nullptr;
    }
    if (profile && profile->invulnerableTrucks)
        semi->NoDamage = 1;
    return semi;
}

TRAILER *GAMEMODE::CreateJobTrailer(const char *folder, const VnMatrix *start, const PlayerProfile *profile)
{
    TRAILER *trailer = new TRAILER(scene);
    Log("Creating Trailer %s", folder);
    if (!trailer->Create(folder, start, 0))
    {
        ReportError("OnActivate: Could not create Trailer[0]");
        // The trailer is not in the trailers list yet and is freed by hand, before ReleaseAll
        // deletes the scene it was made for.
        delete trailer;
        ReleaseAll();
        return nullptr;
    }
    if (profile && profile->invulnerableTrucks)
        trailer->NoCargoDamage = 1;
    trailers[0] = trailer;
    trailer->Hitched = 0;
    return trailer;
}

// Releases, resets and activates again, in that order, because Reset leaves owned objects alone.
// Returns 3 for a restarted mode and 0 when either step fails; the attempt count is kept.
int32_t GAMEMODE::Restart()
{
    if (!OnDeactivate())
        return 0;
    // The base state is reset explicitly in case an override does not call it; the virtual call
    // then adds the derived mode's part. In a plain GAMEMODE the same reset simply runs twice.
    GAMEMODE::Reset();
    Reset();
    return OnActivate() ? 3 : 0;
}

// Drops only the active bit; the level and everything else loaded stay in memory.
int32_t GAMEMODE::OnCollapse()
{
    flags &= ~kModeActive;
    return 1;
}

// ---- The view --------------------------------------------------------------------

OBJECT *GAMEMODE::PlayerVehicle() { return playerVehicle; }
VnFrame *GAMEMODE::PlayerFrame() { return playerVehicle ? playerVehicle->frame : nullptr; }
int32_t GAMEMODE::PlayerVelocity(float velocity[3])
{
    // Writes zeros when there is no vehicle, so the caller's array is filled even when the result
    // is 0.
    for (int32_t k = 0; k < 3; ++k)
        velocity[k] = playerVehicle ? playerVehicle->velocity[k] : 0.0f;
    return playerVehicle ? 1 : 0;
}
void GAMEMODE::ShowPlayer()
{
    if (playerVehicle)
        playerVehicle->Show();
}
void GAMEMODE::HidePlayer()
{
    if (playerVehicle)
        playerVehicle->Hide();
}
int32_t GAMEMODE::PlayerShown() { return playerVehicle ? playerVehicle->shown : 0; }

void GAMEMODE::OutOfFuelNotice() { ShowStamp(ResultStamp::NoGas); }

// Null for a player vehicle that is not a SEMI as well as for none, so callers must test the
// result before using truck-only fields.
SEMI *GAMEMODE::PlayerSemi() const
{
    if (playerVehicle && playerVehicle->IsA(SEMI::GetStaticType()))
        return static_cast<SEMI *>(playerVehicle);
    return nullptr;
}

TRAILER *GAMEMODE::HitchedTrailer() const
{
    SEMI *semi = PlayerSemi();
    return semi && semi->Hitched ? semi->Trailer : nullptr;
}

void GAMEMODE::CameraOnVehicle()
{
    if (!scene || !playerVehicle || !playerVehicle->frame)
        return;
    scene->SelectCameraMode(0, nullptr);
    scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
}

TRAILER *GAMEMODE::CoupledTrailer(const char *folder, float behind, const PlayerProfile *profile)
{
    VnMatrix start;
    // With usePoint false, the two zero heights play no part: the start is the truck's own start
    // moved back by `behind`.
    TrailerPointStart(false, 0.0f, 0.0f, behind, false, &start);
    TRAILER *trailer = CreateJobTrailer(folder, &start, profile);
    if (trailer)
        if (SEMI *semi = PlayerSemi())
            semi->DropAtTrackPoint(-1, 0, nullptr, trailer);
    return trailer;
}

void GAMEMODE::RecentreCamera()
{
    // Repeats the test made inside CameraOnVehicle, since that one returns silently and the code
    // below still reads the scene and the vehicle's name.
    if (!scene || !playerVehicle || !playerVehicle->frame)
        return;
    CameraOnVehicle();
    if (g_camFunctions)
        scene->SelectCameraMode(g_camFunctions->LastDriveCam, playerVehicle->name);
}

void GAMEMODE::SetPrompt(int32_t first, int32_t last)
{
    promptKeyFirst = first;
    promptKeyLast = last;
}

void GAMEMODE::DrawOverlay(float)
{
    // Drawing the overlay also blocks the input, even when the tint is missing, so calling this is
    // more than a visual step.
    inputBlocked = 1;
    if (tintPath && tintBrush)
        Vt2dPathFill(tintPath, tintBrush);
}

const char *GAMEMODE::RetryLine() const
{
    // With a count of 2 the line still offers a retry; from 3 on it names the menu.
    return attemptCount < 3 ? "Press Action Key to retry" : "Press Action Key to return to Menu";
}

void GAMEMODE::ShowSpacePanel(const char *first, const char *second, const char *third)
{
    SetMessageLines(first, second, third);
    // A negative time keeps the message up without a limit; the Space key, set as both ends of the
    // prompt's key range, is what closes it.
    ShowMessage(-1.0f);
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
}

int32_t GAMEMODE::CreateStatusAndHiddenPause()
{
    if (!CreateStatusAndPause())
        return 0;
    if (pauseMenu)
        PauseShow(pauseMenu, 0, scene);
    return 1;
}

// The profile must not be null, as its money is read without a test. The vehicle and its
// drivetrain may be missing; the fuel is then not set.
int32_t GAMEMODE::AwaitJobSheet(PlayerProfile *profile, float fuel)
{
    money = shownMoney = float(profile->money);
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = fuel;
    atGasStation = 0;
    controlsLocked = 1;
    eventTime = 0.0f;
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    arrowTarget = nullptr;
    DriverLogShowJobPage(g_driverLog, lastDt, 1);
    inputBlocked = 1;
    Log("Starting Game");
    return 1;
}
