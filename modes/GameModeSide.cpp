// The side missions a story mission offers while it runs: the player leaves
// his truck for another one (the Green truck for the payback, the Voodoo
// for the lesson) at the level's cross start, hunts against a ten-minute
// clock, and gets his own truck back at the end. One start at a time: a
// second start while one runs is refused, so the player's own truck is
// never lost.
#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/GameMode.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/KillTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/UrbanCar.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/world/baclump.h"
#include "framework/GameFlow.h"

namespace
{
constexpr float kSideMissionSeconds = 600.0f;
constexpr float kSideTruckFuel = 1000.0f;
// Without a cross start the side truck stands this far to the right of the
// player's.
constexpr float kBesideTheTruck = 10.0f;
// The kill markers that stay on (the gun pick-ups).
constexpr int32_t kKeptKillKind = 2;

// Sets the EngineStopped flag that NeutralHold reads. As that method looks at the current
// playerVehicle, holding the parked truck does not freeze the stage clock while the side truck is
// driven.
void SetNeutralHold(VEHICLE *vehicle, uint32_t on)
{
    if (vehicle && vehicle->Drivetrain)
        vehicle->Drivetrain->EngineStopped = on;
}
} // namespace

// The row order is fixed by StartPaybackMission, which takes row 0, and StartLessonMission, which
// takes row 1. The people name is more than a label: StartSideMission compares it to choose the
// loader.
const SideMissionRow kSideMissions[2] = {
    {"Green", kSideJobPayback, "CreateKillerPEOPLEs", true,
     {"Time For some payback!", "Press F8 to activate the Sniper Rifle", "It may take a few shots to wreck their cars"}},
    {"Voodoo", kSideJobLesson, "CreateKillerHookerPEOPLEs", false,
     {"Time For a Lesson!", "Press F8 to activate the Sniper Rifle", "Or run over the poor girls!"}},
};

// Gives the side truck's place from the level's cross model, or else beside the player's truck.
// Returns false only when neither is to be had, and the mission then does not start.
bool GAMEMODE::SideTruckStart(const char *levelFolder, VnMatrix *out) const
{
    char path[kSceneFolderSize + 32];
    std::snprintf(path, sizeof path, "%sObjects\\Cars\\CrossStart.dff", levelFolder);
    if (VpClump *cross = LoadClump(path, 1, 0))
    {
        VnFrame *frame = VpClumpGetFrame(cross);
        if (frame)
        {
            const VnMatrix *m = VnFrameGetMatrix(frame);
            const VnV3d yAxis = {0.0f, 1.0f, 0.0f};
            // Only the marker's heading is taken over, so the truck starts level even if the model
            // is tilted.
            VnMatrixSetIdentity(out);
            VnMatrixRotate(out, &yAxis, GetHeadingDegrees(m), vnCOMBINEREPLACE);
            out->pos = m->pos;
            VnMatrixUpdate(out);
        }
        VpClumpDestroy(cross);
        // After the destroy the pointer serves only as a flag that out was filled in; it is not
        // followed. A clump without a frame falls through to the place beside the truck.
        if (frame)
            return true;
    }
    Log("No cross start at %s: the side truck stands beside the player's", path);
    if (!playerVehicle || !playerVehicle->frame)
        return false;
    *out = *VnFrameGetWorldMatrix(playerVehicle->frame);
    // A sideways move along the truck's right axis: with right (1, 0, 0) and x 50 the side truck
    // stands at x 60.
    out->pos.x += kBesideTheTruck * out->right.x;
    out->pos.y += kBesideTheTruck * out->right.y;
    out->pos.z += kBesideTheTruck * out->right.z;
    VnMatrixUpdate(out);
    return true;
}

// Takes back the job kind and the flags of a start that failed. It runs before playerVehicle has
// been exchanged, so there is no truck to give back here.
void GAMEMODE::UndoSideStart()
{
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->job = savedJobKind;
        SavePlayerProfile(profile);
    }
    arrowHidden = sideMissionOn = 0;
}

// Returns 1 when the mission runs and 0 when it was refused or failed. The new truck is fully
// created before playerVehicle changes, so a failure leaves the player in his own truck.
int32_t GAMEMODE::StartSideMission(const SideMissionRow &row)
{
    if (sideMissionOn)
    {
        Log("A side mission runs already: a second one does not start");
        return 0;
    }
    arrowHidden = sideMissionOn = 1;
    outOfTime = 0;
    PlayerProfile *profile = CurrentProfile();
    if (profile)
    {
        profile->rifle = 1;
        // Taken before the side job's kind replaces it. The guard at the top matters here too: a
        // second start would save the side job as the player's own.
        savedJobKind = profile->job;
        profile->job = row.jobKind;
        SavePlayerProfile(profile);
    }
    DriverLogOneFrame(g_driverLog, scene, 10, lastDt, 0);
    URBANCAR::ReleaseAllBodies(0);
    for (int32_t i = 0; i < KILLTRIGGER::Store().Count(); ++i)
        if (KILLTRIGGER *k = KILLTRIGGER::Store().Fetch(i); k && k->kind != kKeptKillKind)
            k->SetActive(0);
    char level[kSceneFolderSize], truck[kManagerFolder + 32];
    // For area 3 the path ends in Level3 and a backslash; SideTruckStart appends its own part
    // directly, so that last separator is needed.
    std::snprintf(level, sizeof level, "%s\\Level%i\\", manager ? manager->levelsFolder : ".", int(g_currentArea));
    std::snprintf(truck, sizeof truck, "%s\\Trucks\\%s", manager ? manager->modelsFolder : ".", row.truck);
    // The hunted figures are a people pack of their own.
    const ModeLoaders &loaders = GetModeLoaders();
    // Any people name other than the first one selects the second loader. A loader that is not set
    // is reported, and the mission still goes on.
    int32_t (*hunted)(SCENE *, const char *) =
        std::strcmp(row.people, "CreateKillerPEOPLEs") == 0 ? loaders.createKillerPeople : loaders.createKillerHookerPeople;
    if (hunted && scene)
        hunted(scene, level);
    else if (!hunted)
        ModeLoaderMissing(row.people);
    jobClock.Set(kSideMissionSeconds);
    VnMatrix start;
    // side is null without a scene or without a start place, and both end in the undo below.
    SEMI *side = scene && SideTruckStart(level, &start) ? new SEMI(scene) : nullptr;
    if (!side)
    {
        ReportError("OnActivate: Could not allocate player semi");
        UndoSideStart();
        return 0;
    }
    if (!side->Create(level, truck, 1, 0, &start))
    {
        ReportError("OnActivate: Could not create car 1");
        // The scene holds the object; it goes with the scene, hidden.
        side->Hide();
        UndoSideStart();
        return 0;
    }
    // From here EndSideMission can give the truck back. The player's truck is locked and its
    // engine held, so it stays parked while the other one is driven.
    savedPlayerVehicle = playerVehicle;
    sideMissionVehicle = side;
    side->NoDamage = 1;
    if (savedPlayerVehicle)
    {
        savedPlayerVehicle->ControlsLocked = 1;
        SetNeutralHold(savedPlayerVehicle, 1);
    }
    playerVehicle = side;
    if (side->Drivetrain)
        side->Drivetrain->Fuel = kSideTruckFuel;
    SetNeutralHold(side, 0);
    controlsLocked = 0;
    focusClump = side->clump;
    focusFrame = nullptr;
    // The camera is brought to the new truck in either case, but only a row with chaseCamera
    // changes the mode, before and after the move as in StartSetupEvent.
    if (row.chaseCamera && scene)
        scene->SelectCameraMode(0, nullptr);
    if (scene && side->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(side->frame), 1, 1.0f);
    if (row.chaseCamera)
        SelectVehicleCamera();
    // jobClock was set earlier, but timerRunning is raised only now, once the truck exists.
    timerRunning = 1;
    SetMessageLines(row.lines[0], row.lines[1], row.lines[2]);
    ShowMessage(10.0f);
    return 1;
}

int32_t GAMEMODE::StartPaybackMission() { return StartSideMission(kSideMissions[0]); }

int32_t GAMEMODE::StartLessonMission() { return StartSideMission(kSideMissions[1]); }

// Puts back the job kind, truck, camera and flags that StartSideMission changed. Returns 0 when no
// side mission runs, otherwise the result of the camera update, or 1 if there was no truck to
// show.
int32_t GAMEMODE::EndSideMission()
{
    if (!sideMissionOn)
        return 0;
    URBANCAR::ReleaseAllBodies(1);
    if (PlayerProfile *profile = CurrentProfile())
    {
        profile->job = savedJobKind;
        SavePlayerProfile(profile);
    }
    if (VEHICLE *side = static_cast<VEHICLE *>(sideMissionVehicle))
    {
        side->ControlsLocked = 1;
        // The type is checked before the downcast, because the pointer is held only as a VEHICLE
        // here. A trailer is dropped before the truck is hidden.
        if (side->IsA(SEMI::GetStaticType()))
            static_cast<SEMI *>(side)->DropAtTrackPoint(-1, 0, nullptr, nullptr);
        side->Hide();
        SetNeutralHold(side, 1);
        // Keys still held at the end would otherwise leave their drive and steer inputs set on the
        // hidden truck.
        side->StopForward();
        side->StopReverse();
        side->StopSteerKey();
        side->AnalogThrottle = 0.0f;
    }
    if (savedPlayerVehicle)
        playerVehicle = savedPlayerVehicle;
    sideMissionVehicle = nullptr;
    savedPlayerVehicle = nullptr;
    if (playerVehicle)
    {
        playerVehicle->ControlsLocked = 0;
        SetNeutralHold(playerVehicle, 0);
    }
    // The focus still points at the side truck's clump from the start, so it is moved before the
    // drive camera is restored.
    focusClump = playerVehicle ? playerVehicle->clump : nullptr;
    focusFrame = nullptr;
    RestoreDriveCamera();
    int32_t result = 1;
    if (scene && playerVehicle && playerVehicle->frame)
        result = scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    timerRunning = arrowHidden = sideMissionOn = 0;
    return result;
}
