// The delivery route's set-up: the kind table, construction, the level built
// for the kind (truck, trailer at its point, drops, gas stops, blockers, HUD,
// sounds, pause panel) under the driver's log as the loading screen, the
// release, the job's (re)start and the objective stages with their clocks.
#include "modes/Route.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/ProjectPoint.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/tool/2d/path.h"

namespace
{
TypeInfo g_routeType("ROUTE", nullptr, GAMEMODE::GetStaticType());

// How far below the trailer point the ground is looked for, and how high
// above it the trailer starts.
constexpr float kPointAbove = 2.0f, kPointBelow = 18.0f;
// Where the trailer starts without a usable trailer point: this far behind
// the truck along its at vector.
constexpr float kTrailerBehind = 10.0f;
constexpr float kRouteFee = 300.0f;
constexpr float kRouteFuel = 600.0f;

// Joins `a` and `b` into out; false when it does not fit.
bool Join(char *out, size_t size, const char *format, const char *a, const char *b)
{
    const int n = std::snprintf(out, size, format, a, b);
    return n >= 0 && size_t(n) < size;
}
} // namespace

const RouteKindRow kRouteKinds[kRouteKindCount] = {
    {"beer", "Level4", "Beer", "Beer2", "Tex", "Beer", "skybox3", 0, -1.3f, 0.0f, 0.0f, 0.5f, 240.0f, 1200.0f,
     {"Follow arrow to deliver beer", "Pickup Trailer and make 5 stops", "Collect fee at each bar"}},
    {"produce", "Level4", "Produce", "Produce2", "Cabover", "Produce3", "skybox6", 1, -1.3f, 0.0f, 1.0f, 0.25f, 120.0f,
     600.0f,
     {"Follow arrow to deliver produce", "Pickup Trailer and make 5 stops", "Collect fee at each Grocery"}},
    // The seafood route has no witness folder of its own.
    {"seafood", "Level4", "Seafood", nullptr, "Zandor", "Box", "skybox5", 0, -1.5f, 0.0f, 0.0f, 0.5f, 120.0f, 600.0f,
     {"Follow arrow to deliver Alligator and Crawfish", "Pickup Trailer and make 5 stops",
      "Collect fee at each Seafood Market"}},
    {"hot dogs", "Level4", "Hotdog", "HotDog2", "Truck", "Canvas", "skybox6", 1, -1.3f, 420.0f, 0.0f, 0.5f, 120.0f,
     600.0f,
     {"Follow arrow to deliver Hot Dogs", "to the 5 Street Vendors", "Collect fee at each Hot Dog Vendor"}},
    {"building supplies", "Level3", "Construction", "Construction2", "Swan", "Flat2", "skybox7", 1, -1.7f, 0.0f, 1.0f,
     0.5f, 120.0f, 600.0f,
     {"Follow arrow to deliver Building Supplies", "Pickup Trailer and make 5 stops",
      "Collect fee at each Construction Site"}},
};

const char *const *RouteBriefing(int32_t kind)
{
    return kRouteKinds[kind < 0 ? 0 : (kind > kRouteSupplies ? kRouteSupplies : kind)].briefing;
}

bool FormRoutePaths(int32_t kind, int32_t secondSet, int32_t newspaper, const char *levelsFolder,
                    const char *modelsFolder, RoutePaths *out)
{
    if (kind < 0 || kind >= kRouteKindCount || !out || !levelsFolder || !modelsFolder)
        return false;
    const RouteKindRow &row = kRouteKinds[kind];
    const char *objects = secondSet && newspaper == 1 && row.witnessObjects ? row.witnessObjects : row.objects;
    char level[kRoutePathSize];
    return Join(level, sizeof level, "%s\\%s\\", levelsFolder, row.level) &&
           Join(out->level, sizeof out->level, "%s%s", level, "") &&
           Join(out->objects, sizeof out->objects, "%sObjects\\%s\\", level, objects) &&
           Join(out->truck, sizeof out->truck, "%s\\Trucks\\%s", modelsFolder, row.truck) &&
           Join(out->trailer, sizeof out->trailer, "%s\\Trailers\\%s", modelsFolder, row.trailer);
}

void CoronaDirection(const char *x, const char *y, const char *z, float out[3])
{
    const char *texts[3] = {x, y, z};
    float v[3];
    for (int32_t k = 0; k < 3; ++k)
        v[k] = texts[k] ? std::strtof(texts[k], nullptr) : 0.0f;
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!std::isfinite(length) || length <= 0.0f)
    {
        v[0] = -1.0f, v[1] = -0.30f, v[2] = -0.0f;
        length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    }
    for (int32_t k = 0; k < 3; ++k)
        out[k] = -(v[k] / length);
}

void Produce3Items(int32_t stage, int32_t *first, int32_t *count)
{
    static const int32_t kFirst[5] = {0, 4, 8, 12, 17}, kCount[5] = {4, 4, 4, 5, 5};
    const bool in = stage >= 0 && stage < 5;
    *first = in ? kFirst[stage] : 0;
    *count = in ? kCount[stage] : 0;
}

float SettleMoney(float money, float fee) { return money - 1200.0f + float(int32_t(fee)); }

int32_t ProfileMoney(float money)
{
    if (!(money == money))
        return 0;
    if (money >= 2147483520.0f)
        return INT_MAX;
    if (money <= -2147483648.0f)
        return INT_MIN;
    return int32_t(money);
}

// ---- ROUTE -------------------------------------------------------------------------

TypeInfo *ROUTE::GetStaticType() { return &g_routeType; }
TypeInfo *ROUTE::GetType() const { return &g_routeType; }

ROUTE::ROUTE(MANAGER *m, int32_t modeId, uint32_t modeFlags) : GAMEMODE(m, modeId, modeFlags)
{
    ROUTE::Reset();
    std::snprintf(name, sizeof name, "ROUTE");
}

ROUTE::~ROUTE()
{
    // Deleted while still active (the program ends mid-route): the log's
    // pictures go before the scene that holds their 2D state.
    if (activated)
        DriverLogRelease(g_driverLog);
    ReleaseRoute();
}

int32_t ROUTE::Kind() { return g_jobNumber >= 0 && g_jobNumber < kRouteKindCount ? g_jobNumber : -1; }

void ROUTE::Reset()
{
    fee = 200.0f;
    routeDone = 0;
    witnessSound = nullptr;
    pedalReverse = 0;
    // A live loading screen is freed, never dropped.
    delete loadScreen;
    loadScreen = nullptr;
}

void ROUTE::TrailerStart(VnMatrix *out)
{
    // The hot-dog truck carries its trailer from the start.
    TrailerPointStart(Kind() != kRouteHotDogs, kPointAbove, kPointBelow, kTrailerBehind, false, out);
}

int32_t ROUTE::OnActivate()
{
    BeginActivation();
    unloading = 0;
    lockWithoutBrake = 1;

    const int32_t kind = Kind();
    PlayerProfile *profile = CurrentProfile();
    if (kind < 0)
    {
        ReportError("OnActivate: no route %i", int(g_jobNumber));
        ReleaseAll();
        return 0;
    }
    if (!profile)
    {
        ReportError("OnActivate: no player profile");
        ReleaseAll();
        return 0;
    }
    if (profile->secondRouteSet && kind == kRouteBeer && g_soundSystem)
    {
        witnessSound = g_soundSystem->LoadSound("Misc\\VizadWitness.wav", 4, nullptr);
        if (witnessSound)
            g_soundSystem->Play(witnessSound, nullptr);
    }
    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");

    const RouteKindRow &row = kRouteKinds[kind];
    RoutePaths paths;
    if (!FormRoutePaths(kind, profile->secondRouteSet, profile->newspaper, manager ? manager->levelsFolder : ".",
                        manager ? manager->modelsFolder : ".", &paths) ||
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%s", paths.objects) >= int(sizeof ObjectsFolder) ||
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", paths.level) >=
            int(sizeof CarTrackFolder))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }
    fee = kRouteFee;
    driverOffset = row.driverOffset;
    if (!CreateJobScene(paths.level))
        return 0;
    if (kind == kRouteSeafood)
    {
        static const char *const kCoronaDefaults[3] = {"-1.0", "-0.30", "-0.0"};
        StartLevelLensFlare(paths.level, kCoronaDefaults);
    }
    DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 0, -1);
    scene->LoadSkybox(row.skybox, row.weather);
    scene->rainDelay = row.rainDelay;
    scene->rainDirection = row.rainDirection;
    scene->weatherStrength = row.weatherStrength;

    SEMI *semi = CreateJobTruck(paths.level, paths.truck, nullptr, profile);
    if (!semi)
        return 0;
    DriverLogShowJobPage(g_driverLog, lastDt, 5);

    LoadFamily(Family::Gas, paths.level);
    // The link loader logs an error for every level the town has no link
    // to: the route's town links to none but the sixth.
    ModeLoaderMissing("CreateLINKTRIGGERs");
    LoadFamily(Family::Rear, paths.level);
    LoadFamily(Family::Deliveries, ObjectsFolder);
    ModeLoaders &loaders = GetModeLoaders();
    if (kind == kRouteHotDogs)
    {
        if (loaders.createHotDogStands)
            loaders.createHotDogStands(scene, paths.level);
        else
            ModeLoaderMissing("CreateHotDogStands");
        // The vendors are people of the level's hot-dog pack.
        if (loaders.createHotDogPeople)
            loaders.createHotDogPeople(scene, paths.level);
        else
            ModeLoaderMissing("CreateHotDogPEOPLEs");
    }
    if (kind != kRouteSupplies)
        CreateBlockerFolders(paths.level, {"HQ", "Blockers2"});

    VnMatrix start;
    TrailerStart(&start);
    TRAILER *trailer = CreateJobTrailer(paths.trailer, &start, profile);
    if (!trailer)
        return 0;
    if (kind == kRouteHotDogs)
        semi->DropAtTrackPoint(-1, 0, nullptr, trailer);
    DriverLogShowJobPage(g_driverLog, lastDt, 2);

    if (!BuildJobHud(row.skybox))
        return 0;
    filling = choicePending = 0;
    DriverLogShowJobPage(g_driverLog, lastDt, 1);

    return AwaitJobSheet(profile, JobFuel());
}

void ROUTE::StartLevelLensFlare(const char *level, const char *const defaults[3])
{
    char dat[kRoutePathSize + 16], x[17], y[17], z[17];
    std::snprintf(dat, sizeof dat, "%sLevel.dat", level);
    GetPrivateProfileString("Sun", "CoronaAt.x", defaults[0], x, 16, dat);
    GetPrivateProfileString("Sun", "CoronaAt.y", defaults[1], y, 16, dat);
    GetPrivateProfileString("Sun", "CoronaAt.z", defaults[2], z, 16, dat);
    float direction[3];
    CoronaDirection(x, y, z, direction);
    EffectStartLensFlare(direction);
}

void ROUTE::LoadingPage(int32_t steps) { DriverLogShowJobPage(g_driverLog, lastDt, steps); }

bool ROUTE::BuildJobHud(const char *skybox)
{
    PrepCamera();
    char path[kManagerFolder + 16];
    std::snprintf(path, sizeof path, "%s\\Arrow.dff", manager ? manager->modelsFolder : ".");
    arrowClump = LoadClump(path, 1, 0);
    if (arrowClump && scene && scene->world)
        VpWorldAddClump(scene->world, arrowClump);
    LoadingPage(1);
    LoadMapFrame();
    LoadingPage(1);
    LoadStatusFrame();
    LoadingPage(1);
    LoadMessageBox();
    LoadingPage(1);
    CreateScreenTint(0, 0, 0, 128);
    LoadingPage(1);
    CreateHudShapes();
    LoadingPage(1);
    unloading = 0;
    elapsedClock.Set(-1.0);
    LoadInterior();
    LoadingPage(1);
    eventActive = 0;
    CreateDriverActor();
    LoadSounds();
    if (skybox && std::strstr(skybox, "rain"))
        PlayModeSound(kSoundRain);
    LoadingPage(1);
    return CreateStatusAndHiddenPause() != 0;
}

void ROUTE::ReleaseRoute()
{
    if (witnessSound && g_soundSystem)
        g_soundSystem->DestroySound(witnessSound);
    witnessSound = nullptr;
}

int32_t ROUTE::OnDeactivate()
{
    if (PlayerProfile *profile = CurrentProfile())
        SavePlayerProfile(profile);
    ReleaseJob();
    Log("ROUTE Destroyed");
    return 1;
}

void ROUTE::ReleaseJob()
{
    ReleaseInterior();
    ReleaseRoute();
    DriverLogRelease(g_driverLog);
    // The pause panel is a child: off the list before the base deletes it.
    const int32_t child = pauseMenu ? children.IndexOf(pauseMenu) : -1;
    if (child >= 0)
        children.DeleteAt(child);
    ReleaseAll();
}

int32_t ROUTE::StartJob()
{
    unloading = 0;
    ++attemptCount;
    ClearCutsceneState();
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    SEMI *semi = PlayerSemi();
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    if (scene && playerVehicle && playerVehicle->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    TRAILER *trailer = trailers[0];
    if (TRAILER *hitched = HitchedTrailer())
        hitched->Unhitch();
    if (semi)
    {
        // A retry after a breakdown starts with a whole truck.
        semi->RepairParts();
        semi->TotalDamage = 0.0f;
        if (CarriesTrailer())
            semi->DropAtTrackPoint(-1, 0, nullptr, trailer);
        else
        {
            semi->DropAtTrackPoint(-1, 0, nullptr, nullptr);
            if (trailer)
            {
                trailer->ResetAt(-1, 0, nullptr);
                for (uint32_t &shown : trailer->CargoVisible)
                    shown = 1;
                arrowTarget = trailer->frame;
            }
        }
    }
    for (int32_t i = 0; i < DELIVERY::Store().Count(); ++i)
        if (DELIVERY *d = DELIVERY::Store().Fetch(i))
            d->SetActive(0);
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = JobFuel();
    if (PlayerProfile *profile = CurrentProfile())
        profile->fuel = JobFuel();
    if (trailer)
        trailer->CargoDamage = 0.0f;
    if (driverActor)
        driverActor->ClearQueuedAnim();
    filling = choicePending = atGasStation = retryPrompt = eventActive = 0;
    eventTime = 0.0f;
    failedPrompt = 0;
    busted = bustedPending = bustedPromptShown = 0;
    outOfTime = 0;
    StartFirstObjective();
    ShowMessage(5.0f);
    CameraOnVehicle();
    RestoreDriveCamera();
    return 1;
}

void ROUTE::AimAtDrop(int32_t index)
{
    DELIVERY *drop = DELIVERY::Store().Fetch(index);
    if (!drop)
    {
        Log("No drop %i: the arrow points nowhere", int(index));
        arrowTarget = nullptr;
        return;
    }
    drop->SetActive(1);
    arrowTarget = drop->frame;
}

void ROUTE::StartFirstObjective()
{
    const char *const *lines = RouteBriefing(Kind());
    SetMessageLines(lines[0], lines[1], lines[2]);
    if (Kind() == kRouteHotDogs)
    {
        AimAtDrop(0);
        ShowObjective(0);
    }
    else
    {
        arrowTarget = trailers[0] ? trailers[0]->frame : nullptr;
        if (!arrowTarget)
            AimAtDrop(0);
        ShowObjective(kFetchTrailerStage);
    }
}

bool ROUTE::CarriesTrailer() const { return Kind() == kRouteHotDogs; }

float ROUTE::JobFuel() const { return kRouteFuel; }

float ROUTE::StageSeconds(int32_t stage) const
{
    const int32_t kind = Kind();
    const RouteKindRow &row = kRouteKinds[kind < 0 ? 0 : kind];
    return stage == 0 ? row.routeSeconds : stage == kFetchTrailerStage ? row.fetchSeconds : -1.0f;
}

void ROUTE::ShowObjective(int32_t stage)
{
    const float seconds = StageSeconds(stage);
    if (seconds >= 0.0f)
        stageClock.Set(seconds);
    shownPenalty = penaltySeconds = 0.0f;
    objectiveActive = 1;
    objectiveStage = stage;
    controlsLocked = failedPrompt = choicePending = 0;
}
