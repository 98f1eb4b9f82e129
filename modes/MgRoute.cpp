// The parade route: its fixed set-up (the main town, the float, the parade
// points, the spectators and the blockers), the points passed in order, the
// fee and the profile's entries at the last, its panels and the money kept
// only for a completed parade.
#include "modes/MgRoute.h"

#include <cstdio>

#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"

namespace
{
TypeInfo g_mgRouteType("MGROUTE", nullptr, GAMEMODE::GetStaticType());

constexpr float kTrailerBehind = 10.0f;
constexpr int32_t kPointTriggerKind = 1;
constexpr int32_t kFirstGenericTrigger = 100;
// The haul newspaper's offer the parade sets (the tractor haul's unlock
// flag, hauls flag 3) and its job-time slot.
constexpr int32_t kParadeOffer = 4, kParadeTimeSlot = 4;
} // namespace

TypeInfo *MGROUTE::GetStaticType() { return &g_mgRouteType; }
TypeInfo *MGROUTE::GetType() const { return &g_mgRouteType; }

MGROUTE::MGROUTE(MANAGER *m, int32_t modeId, uint32_t modeFlags) : ROUTE(m, modeId, modeFlags)
{
    actionRules = kParadeActions;
    std::snprintf(name, sizeof name, "MGROUTE");
}

int32_t MGROUTE::PointCount() { return DELIVERY::Store().Count(); }

float MGROUTE::StageSeconds(int32_t stage) const
{
    return stage == 0 ? kParadeSeconds : stage == kFetchTrailerStage ? kParadeStopSeconds : -1.0f;
}

int32_t MGROUTE::OnActivate()
{
    BeginActivation();
    unloading = 0;
    lockWithoutBrake = 1;
    PlayerProfile *profile = CurrentProfile();
    if (!profile)
    {
        ReportError("OnActivate: no player profile");
        ReleaseAll();
        return 0;
    }
    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");
    const char *models = manager ? manager->modelsFolder : ".";
    char level[kSceneFolderSize], truck[kManagerFolder + 32], trailerFolder[kManagerFolder + 32];
    if (std::snprintf(level, sizeof level, "%s\\Level4\\", manager ? manager->levelsFolder : ".") >= int(sizeof level) ||
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%sObjects\\MG\\", level) >= int(sizeof ObjectsFolder) ||
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level) >= int(sizeof CarTrackFolder) ||
        std::snprintf(truck, sizeof truck, "%s\\Trucks\\Voodoo", models) >= int(sizeof truck) ||
        std::snprintf(trailerFolder, sizeof trailerFolder, "%s\\Trailers\\MGTrailer", models) >= int(sizeof trailerFolder))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }
    fee = kParadeFee;
    driverOffset = -1.3f;
    if (!CreateJobScene(level))
        return 0;
    DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 1, -1);
    scene->LoadSkybox("skybox6", 0);
    scene->rainDelay = 0.0f;
    scene->rainDirection = 0.0f;
    scene->weatherStrength = 0.5f;
    SEMI *semi = CreateJobTruck(level, truck, nullptr, profile);
    if (!semi)
        return 0;
    LoadingPage(2);

    LoadFamily(Family::Gas, level);
    LoadFamily(Family::Links, level);
    LoadFamily(Family::Rear, level);
    LoadFamily(Family::Deliveries, ObjectsFolder);
    // The spectators are a people pack of their own.
    if (GetModeLoaders().createMGPackPeople)
        GetModeLoaders().createMGPackPeople(scene, level);
    else
        ModeLoaderMissing("CreateMGPackPEOPLEs");
    CreateBlockerFolders(level, {"Blockers", "Blockers2"});
    LoadingPage(2);

    if (!CoupledTrailer(trailerFolder, kTrailerBehind, profile))
        return 0;
    LoadingPage(2);

    if (!BuildJobHud("skybox6"))
        return 0;
    filling = choicePending = 0;
    profile->fuel = kParadeFuel;
    if (semi->Drivetrain)
        semi->Drivetrain->EngineStopped = 0;
    return AwaitJobSheet(profile, JobFuel());
}

int32_t MGROUTE::OnDeactivate()
{
    if (PlayerProfile *profile = CurrentProfile())
    {
        // Only a completed parade keeps its money.
        if (routeDone && objectiveStage == PointCount())
            profile->money = ProfileMoney(money);
        SavePlayerProfile(profile);
    }
    ReleaseJob();
    Log("MGROUTE Destroyed");
    return 1;
}

void MGROUTE::StartFirstObjective()
{
    SetMessageLines("Your in the Mardi Gras Parade!", "Follow arrow to each Parade Point", "Collect fee at end of Parade");
    AimAtDrop(0);
    ShowObjective(0);
}

int32_t MGROUTE::OnTrigger(float, int32_t entered, int32_t kind, int32_t id)
{
    if (failedPrompt || !entered || kind != kPointTriggerKind || !HitchedTrailer() || id >= kFirstGenericTrigger)
        return 1;
    if (DELIVERY *point = DELIVERY::Store().Fetch(id))
        point->SetActive(0);
    ShowStamp(ResultStamp::DeliComplete);
    const int32_t stage = objectiveStage;
    if (stage >= PointCount() - 1)
    {
        routeDone = 1;
        objectiveActive = 0;
        objectiveStage = stage + 1;
        arrowTarget = nullptr;
        money += float(int32_t(fee));
        PlayerProfile *profile = CurrentProfile();
        if (!profile)
        {
            Log("OnTrigger: no player profile, the parade is not recorded");
            return 1;
        }
        ++profile->jobsDone;
        profile->haulOffers[kParadeOffer] = 1;
        profile->haulTimes[kParadeTimeSlot] = float(stageClock.GetTotal());
    }
    else if (stage < kFetchTrailerStage)
    {
        AimAtDrop(stage + 1);
        ShowObjective(stage + 1);
    }
    return 1;
}

void MGROUTE::EnterGasStation() { JobEnterGasStation(); }

int32_t MGROUTE::OnEventTrigger(int32_t index) { return GAMEMODE::OnEventTrigger(index); }

void MGROUTE::DriverBackIn() { PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr); }

void MGROUTE::DrawStatus(float dt) { DrawJobStatus(dt, JobPanel::Parade); }

void MGROUTE::StampEnded(ResultStamp stamp, bool)
{
    if (FailureStampEnded(stamp, true) || stamp != ResultStamp::DeliComplete)
        return;
    if (!routeDone)
    {
        controlsLocked = 0;
        return;
    }
    ShowPanel("Great Job!", "", "Press Escape to Return to Menu");
    objectiveActive = 0;
    controlsLocked = choicePending = 1;
}
