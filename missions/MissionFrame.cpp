// The missions' frame: the seven class records, construction, the timer
// marks, the driver-log-aware input and pre-render, the update's shape with
// each class's own ticks, the event scripts by event number, the success
// hand-over, and the activation and deactivation steps the missions call.
#include "missions/MissionFrame.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr bool T = true, F = false;
constexpr float kArrivalLift = 3.0f;
constexpr float kTrailerProbeAbove = 2.0f, kTrailerProbeBelow = 18.0f, kTrailerBehind = 10.0f;

// The records, in MissionClass order. The action rules' columns: gunSight,
// fireOnEveryEvent, rifleNeedsFlag, robberyBranches, logPages, vehicleKeys,
// debugSecondVehicle, hideTrailerToo, autopilotHoldsAll, autopilotHoldsDrive,
// bombActionKey, carDropKey, noRezzNoMessageKey, recentreTwice,
// cameraKeysOff, bikeBoost, pageKeysEditOnly, evidenceShot. The panel's:
// sideJobPanel, blankDuringEvent, tankRow, tributeRow, pimpinLayout,
// noClockAtStage7, clockNeedsFrameClosed, scopeHidesPanel, hitchLamp,
// radioLine.
const MissionRecord kRecords[kMissionClasses] = {
    {"NUMBERS", GameModeKind::Numbers, 1, "Numbers", {-1, -1, -1}, -1.3f,
     {T, T, T, F, T, VehicleKeys::None, F, F, F, F, F, F, F, F, F, F, F, F},
     {T, F, F, T, F, F, F, F, HitchLampRule::Always, T}},
    {"MISSIONTEST", GameModeKind::MissionTest, 2, "Zode's Vette", {-1, -1, 2}, -2.0f,
     {F, F, T, F, T, VehicleKeys::CameraTarget, F, T, F, T, F, T, T, T, F, F, F, F},
     {F, T, F, F, F, F, T, F, HitchLampRule::Never, T}},
    {"MISSIONROB", GameModeKind::MissionRob, 3, "Deep Cover", {0, -1, 2}, -2.0f,
     {T, F, F, T, T, VehicleKeys::ActiveIndex, T, T, F, F, F, F, F, F, F, F, F, F},
     {T, F, F, F, F, T, F, F, HitchLampRule::WhenHitched, T}},
    {"PIMPIN", GameModeKind::Pimpin, 4, "Pimpin", {0, 1, -1}, -1.3f,
     {T, T, T, F, T, VehicleKeys::StartEvent, F, F, F, F, F, F, F, F, T, T, T, F},
     {T, F, F, F, T, F, F, F, HitchLampRule::Always, F}},
    {"MISSIONBOMB", GameModeKind::MissionBomb, 5, "Vendetta", {-1, -1, -1}, -1.3f,
     {T, F, T, F, T, VehicleKeys::ActiveIndex, T, T, T, F, T, F, F, F, F, F, F, F},
     {T, F, T, F, F, F, F, F, HitchLampRule::WhenHitched, T}},
    {"MISSIONSNIPER", GameModeKind::MissionSniper, 6, "Make a hit", {-1, -1, -1}, 0.0f,
     {T, F, F, F, T, VehicleKeys::ActiveIndex, T, T, F, F, F, F, F, F, F, F, F, T},
     {T, F, F, F, F, F, F, T, HitchLampRule::WhenHitched, T}},
    {"MISSIONFINAL", GameModeKind::MissionFinal, 7, "Made Man", {1, 2, -1}, -2.0f,
     {T, T, T, F, F, VehicleKeys::ActiveIndex, T, T, F, F, F, F, F, F, F, F, F, F},
     {T, F, F, F, F, F, F, F, HitchLampRule::WhenHitched, T}},
};
} // namespace

const MissionRecord &GetMissionRecord(MissionClass mission)
{
    const int32_t i = static_cast<int32_t>(mission);
    // The table is indexed by the enum's value, so its rows must stay in MissionClass order. A
    // value out of range gives the first row, which keeps the returned reference valid.
    return kRecords[i >= 0 && i < kMissionClasses ? i : 0];
}

const MissionRecord *MissionRecordOfKind(GameModeKind kind)
{
    for (const MissionRecord &r : kRecords)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

// True for the one step that crosses the mark, so an action tied to it runs once. With timer 5.1,
// dt 0.2 and mark 5 it gives 1; the next step starts at 4.9 and gives 0.
int32_t TimerFallsPast(float timer, float dt, float mark) { return timer > mark && timer - dt < mark ? 1 : 0; }

// The rising counterpart: timer 0.9 with dt 0.2 passes limit 1 and gives 1, and from 1.1 on it
// gives 0.
int32_t TimerRisesPast(float timer, float dt, float limit) { return timer < limit && timer + dt > limit ? 1 : 0; }

int32_t ReturnTrue1(float) { return 1; }

bool MissionPath(char *out, const char *format, const char *a, const char *b)
{
    const int n = std::snprintf(out, kMissionPathSize, format, a, b);
    // snprintf returns the length the whole text needs without its terminator, so 259 characters
    // fit and 260 do not. On false, out may hold a shortened path and must not be used. It must
    // have room for kMissionPathSize characters.
    return n >= 0 && n < kMissionPathSize;
}

float HeadingAngle(const VnMatrix *m) { return GetHeadingDegrees(m); }

void LevelToHeading(VnMatrix *m, float extra)
{
    // The position is saved first because the replacing rotation overwrites the whole matrix. The
    // heading is read before the call changes it, so a heading of 90 with extra 15 becomes a level
    // turn of 105 degrees, with pitch and roll gone.
    const VnV3d pos = m->pos, up = {0.0f, 1.0f, 0.0f};
    VnMatrixRotate(m, &up, HeadingAngle(m) + extra, vnCOMBINEREPLACE);
    m->pos = pos;
    VnMatrixUpdate(m);
}

VnMatrix UprightArrival(const VnMatrix &arrival)
{
    // Works on a copy, so the link's own arrival matrix stays as it is.
    VnMatrix m = arrival;
    LevelToHeading(&m, 0.0f);
    return m;
}

// Static, so the time left over from one run of a class carries into its next. DriveFrame receives
// the entry by reference through TickAccumulator.
float MissionMode::s_classTicks[kMissionClasses] = {};

MissionMode::MissionMode(MissionClass mission, MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : GAMEMODE(m, modeId, modeFlags), missionClass(mission), record(GetMissionRecord(mission))
{
    std::snprintf(name, sizeof name, "%s", record.tag);
    sightUnderStatus = 1;
}

float &MissionMode::TickAccumulator() const { return s_classTicks[static_cast<int32_t>(missionClass)]; }

// ---- The driver-log-aware input and pre-render ---------------------------------------

int32_t MissionMode::OnMouse(int32_t button, int32_t state, float x, float y)
{
    return LogAwareMouse(button, state, x, y);
}

int32_t MissionMode::OnJoystick(int32_t button, int32_t state, float x, float y)
{
    return LogAwareJoystick(button, state, x, y);
}

int32_t MissionMode::PreRender(float dt)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->PreRender(dt);
    return GAMEMODE::PreRender(dt);
}

int32_t MissionMode::Render(float dt)
{
    // The log is tested before the side mission, so it covers a side job's result as well.
    if (DriverLogShown(g_driverLog))
        return g_driverLog->Render(dt);
    if (sideMissionOn)
        return RenderResult(dt);
    return GAMEMODE::Render(dt);
}

// ---- The update ---------------------------------------------------------------------

int32_t MissionMode::Update(float dt)
{
    // The log covers the screen and takes the frame; nothing else runs,
    // the elapsed clock stands.
    if (DriverLogShown(g_driverLog))
        return LogOverlayStep(dt);
    // A side mission runs the whole frame.
    if (record.status.sideJobPanel && sideMissionOn)
        return UpdateDriving(dt);
    // The success branch.
    if (jobFinished)
    {
        // This path returns before DriveFrame, so the frame time is stored here. LoadingStep draws
        // the job page with lastDt.
        lastDt = dt;
        return FinishMission(dt);
    }
    // The leave request stays with the driving step (a leave request still renders one
    // frame); a level link restarts the mode in the new level.
    if (!leaveNow && areaChanged)
    {
        // A leave asked for before the link was taken is carried over as leaveNow. That flag
        // closes this branch until ActivationStart clears it.
        if (leaveRequested)
            leaveNow = 1;
        PlayerProfile *profile = CurrentProfile();
        // The restart sets the level up anew, so the fuel is put into the profile before the
        // vehicle can go.
        if (profile && playerVehicle && playerVehicle->Drivetrain)
            profile->fuel = playerVehicle->Drivetrain->Fuel;
        DriverLogShow(g_driverLog, 1, scene, 2, 0, 0, 0, -1);
        // An area of -1 means the mission was not reached through a level link. The first start
        // shows the job page and later levels show the status page, the same choice LoadingStep
        // makes.
        if (g_previousArea == -1)
            DriverLogShowJobPage(g_driverLog, dt, 1);
        else
            DriverLogShowStatusPage(g_driverLog, 0.0f, 1);
        DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
        return Restart();
    }
    // From here on: the first frame that drives ends the set-up's first-frame flag.
    if (scene)
        wantsSetupScene = 0;
    return DriveFrame(dt, false, TickAccumulator());
}

int32_t MissionMode::RunEventStep(float dt)
{
    // The test for zero or more keeps unused slots, marked -1, from matching an eventId of -1.
    // With {-1, -1, 2}, event 2 calls ExtraEvent with index 2, while event 0 goes to UpdateEvent.
    for (int32_t i = 0; i < 3; ++i)
        if (record.eventOfExtra[i] >= 0 && record.eventOfExtra[i] == eventId)
            return ExtraEvent(i, dt);
    return UpdateEvent(dt);
}

int32_t MissionMode::ExtraEvent(int32_t index, float dt)
{
    // A class without its script for that event: the event's clock runs out
    // as a plain event's does.
    Log("%s: no script %i for event %i", record.tag, int(index), int(eventId));
    return UpdateEvent(dt);
}

int32_t MissionMode::FinishMission(float dt)
{
    // The next story stage; the profile's job is the stage just played.
    g_jobNumber = record.storyStage + 1;
    PlayerProfile *profile = CurrentProfile();
    if (profile)
        profile->job = record.storyStage;
    // The log is opened with the number already advanced. After the stage 1 mission g_jobNumber is
    // 2, so the log shows job 2, while the profile records job 1 as the one just played.
    DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 0, -1);
    DriverLogShowJobPage(g_driverLog, dt, 1);
    DriverLogShow(g_driverLog, 0, scene, 0, 0, 0, 0, -1);
    DriverLogRelease(g_driverLog);
    // Saved after job is set, so the file holds the finished stage. The money isn't copied here;
    // SaveMoneyAndFuel does that.
    if (profile)
        SavePlayerProfile(profile);
    return kFlowNextJob;
}

// ---- Activation and deactivation steps ----------------------------------------------

void MissionMode::BeginRetry()
{
    if (sideMissionOn)
        EndSideMission();
    else
        ++attemptCount;
    ClearForRestart();
}

PlayerProfile *MissionMode::BeginMissionActivation(bool withoutBrake)
{
    ActivationStart();
    lockWithoutBrake = withoutBrake ? 1 : 0;
    PlayerProfile *profile = CurrentProfile();
    // Everything is already released when this gives null, so a caller must end its activation
    // there.
    if (!profile)
    {
        ReportError("OnActivate: no player profile");
        ReleaseAll();
    }
    return profile;
}

bool MissionMode::AreaLevelFolder(char *level, bool carTracks) const
{
    // Sixteen characters hold any 32-bit number with its sign and terminator.
    char area[16];
    std::snprintf(area, sizeof area, "%d", int(g_currentArea));
    // The car-track folder is built from level, so it is attempted once level itself has fitted.
    // For area 3 the level folder ends in "Level3\".
    return MissionPath(level, "%s\\Level%s\\", manager ? manager->levelsFolder : ".", area) &&
           (!carTracks || MissionPath(CarTrackFolder, "%sObjects\\Cars\\", level));
}

void MissionMode::SaveMoneyAndFuel()
{
    if (PlayerProfile *profile = CurrentProfile())
    {
        // The cast drops any fraction of the money. The fuel is left unchanged in the profile when
        // there is no vehicle or drivetrain.
        profile->money = int32_t(money);
        if (playerVehicle && playerVehicle->Drivetrain)
            profile->fuel = playerVehicle->Drivetrain->Fuel;
        SavePlayerProfile(profile);
    }
    if (g_soundSystem)
        g_soundSystem->StopAll();
}

void MissionMode::ActivationStart()
{
    BeginActivation();
    VnResourcesEmptyArena();
    // Cleared on every activation, so a leave request or input block from the previous run can't
    // act on the new level.
    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");
}

bool MissionMode::CreateMissionScene(const char *levelFolder) { return CreateJobScene(levelFolder); }

void MissionMode::ShowLoadingLog(int32_t page, int32_t manifestPage)
{
    DriverLogShow(g_driverLog, 1, scene, page, 0, 0, manifestPage, -1);
}

void MissionMode::LoadingStep(int32_t steps)
{
    if (g_previousArea == -1)
        DriverLogShowJobPage(g_driverLog, lastDt, steps);
    else
        DriverLogShowStatusPage(g_driverLog, 0.0f, steps);
}

ACTOR *MissionMode::CreateMissionActor(const char *folder, const char *file, const char *idle)
{
    ACTOR *actor = scene ? new ACTOR(scene) : nullptr;
    if (!actor)
    {
        Log("Could not allocate Actor %s", folder);
        return nullptr;
    }
    // A failed Create costs the whole actor, which is deleted here. A missing idle animation is
    // logged and the actor kept, so callers need to test for null but can't assume an idle.
    if (!actor->Create(folder, file, 0))
    {
        Log("Could not Create Actor %s", folder);
        delete actor;
        return nullptr;
    }
    if (idle && !actor->LoadIdleAnim(idle))
        Log("Could not add idle %s", folder);
    return actor;
}

const VnMatrix *MissionMode::MissionTruckStart(VnMatrix *out) const
{
    if (g_previousArea == -1)
        return nullptr;
    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(g_previousArea);
    // out is written only on the path that returns it, so callers must go by the returned pointer
    // and not by the matrix they passed.
    if (!arrival)
    {
        Log("%s: no link arrives from area %i, the truck starts at the level's start point", record.tag,
            int(g_previousArea));
        return nullptr;
    }
    *out = *arrival;
    // Only the copy is lifted, so repeated arrivals through the same link don't add up.
    out->pos.y += kArrivalLift;
    return out;
}

void MissionMode::MissionTrailerStart(const char *level, const char *pointFile, VnMatrix *out)
{
    char folder[kObjectsFolderSize];
    std::snprintf(folder, sizeof folder, "%sObjects\\Cars\\", level ? level : "");
    TrailerPointStart(true, kTrailerProbeAbove, kTrailerProbeBelow, kTrailerBehind, false, out, pointFile, folder,
                      true);
}

void MissionMode::LoadArrow()
{
    char path[kManagerFolder + 16];
    std::snprintf(path, sizeof path, "%s\\Arrow.dff", manager ? manager->modelsFolder : ".");
    arrowClump = LoadClump(path, 1, 0);
    // Without a loaded clump or a world the arrow isn't added to the scene, and nothing is
    // reported here.
    if (arrowClump && scene && scene->world)
        VpWorldAddClump(scene->world, arrowClump);
}

void MissionMode::OpenLostCargoClip() { OpenVideoClip(lostCargoClip, "Lost Cargo.bik"); }

void MissionMode::OpenVideoClip(BinkPlayer *&clip, const char *file)
{
    // The old clip is deleted without being taken out of statusVideo, so call this only while the
    // status frame isn't showing it. ReleaseClip does clear that pointer.
    delete clip;
    clip = new BinkPlayer();
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\%s", manager ? manager->videoFolder : ".", file);
    // A failed open leaves the object in place, so a non-null clip doesn't prove that its file was
    // found.
    if (!clip->Open(path, 0x80000000u, 0, 1))
        Log("Could not open %s", path);
}

ACTOR *MissionMode::MakeWindowedDriver(const char *vehicleFolder, int32_t slots[2]) const
{
    ACTOR *actor = MakeDriverActor(vehicleFolder, slots);
    if (actor)
        RegisterWindowAtomics(actor);
    return actor;
}

bool MissionMode::FailureStampEnded(ResultStamp stamp)
{
    switch (stamp)
    {
    case ResultStamp::NoGas:
        ShowSpacePanel("You have Failed", "Out of Gas", RetryLine());
        retryPrompt = 1;
        return true;
    case ResultStamp::BrokeDown:
        ShowSpacePanel("Your truck needs repairs!", "", RetryLine());
        retryPrompt = 1;
        return true;
    case ResultStamp::CargoLost:
        // The clip plays in the status frame; its end raises the panel.
        PlayStatusClip(lostCargoClip);
        if (PlayerProfile *profile = CurrentProfile())
            profile->jobsFailed += 1;
        // The panel normally waits for the clip's end. With no clip no end would be reported, so
        // the panel is raised at once and the player still gets the retry prompt.
        if (!lostCargoClip)
            LostCargoClipEnded();
        return true;
    case ResultStamp::OutOfTime:
        ShowSpacePanel("You have failed", "Ran out of time", RetryLine());
        // This stamp sets outOfTime where the others set retryPrompt. Dropping choicePending keeps
        // Space from being taken as the answer to an objective message.
        outOfTime = 1;
        choicePending = 0;
        return true;
    default:
        return false;
    }
}

void MissionMode::PlayStatusClip(BinkPlayer *clip)
{
    if (g_soundSystem)
        g_soundSystem->PauseRadio();
    // A direction of 1 slides the frame in and -1 slides it out, as CloseStatusClip sets it.
    slideDirection[kStatusFrame] = 1;
    frameShown[kStatusFrame] = 1;
    statusVideo = clip;
    showStatusVideo = clip ? 1 : 0;
}

SEMI *MissionMode::SemiInSlot(int32_t slot) const
{
    // The slot is checked before the list is read, and an empty slot gives null. The cast below is
    // valid because IsA has confirmed the type.
    OBJECT *o = slot >= 0 && slot < kModeVehicles ? vehicles[slot] : nullptr;
    return o && o->IsA(SEMI::GetStaticType()) ? static_cast<SEMI *>(o) : nullptr;
}

void MissionMode::CloseStatusClip()
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    slideDirection[kStatusFrame] = -1;
    // Rewound while the pointer is still held, so the same clip can play from its start after
    // another failure. The test lets LostCargoClipEnded be called with no clip in the frame.
    if (statusVideo)
        statusVideo->Rewind();
    statusVideo = nullptr;
}

void MissionMode::LostCargoClipEnded()
{
    CloseStatusClip();
    ShowSpacePanel("Lost Your Cargo!", "", RetryLine());
    retryPrompt = 1;
}

bool MissionMode::OpenMissionScene(bool pathsFit, const char *levelFolder)
{
    // The caller passes the outcome of building its paths, so a path that didn't fit ends here
    // before any scene is made. Everything is released on that way out.
    if (!pathsFit)
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return false;
    }
    return CreateMissionScene(levelFolder);
}

bool MissionMode::OpenMissionLevel(bool pathsFit, const char *levelFolder, int32_t logPage, int32_t manifestPage)
{
    // The scene has to exist first, because the loading log is shown with it.
    if (!OpenMissionScene(pathsFit, levelFolder))
        return false;
    // Only a negative page stands for the current job; 0 is passed on as a page of its own.
    ShowLoadingLog(logPage < 0 ? g_jobNumber : logPage, manifestPage);
    return true;
}

void MissionMode::LoadMissionHud()
{
    LoadMapFrame();
    LoadStatusFrame();
    LoadMessageBox();
    CreateScreenTint(0, 0, 0, 128);
    CreateHudShapes();
    LoadingStep(1);
}

void MissionMode::LoadVezud()
{
    char folder[kManagerFolder + 16];
    std::snprintf(folder, sizeof folder, "%s\\Vezud\\", manager ? manager->modelsFolder : ".");
    // A figure from an earlier load is deleted first. If the new one fails, vezudActor is null.
    delete vezudActor;
    vezudActor = CreateMissionActor(folder, nullptr, "Idle.anm");
}

void MissionMode::ReleaseClip(BinkPlayer *&clip)
{
    if (!clip)
        return;
    // Taken out of the status frame before it is deleted, so statusVideo isn't left pointing at
    // freed memory. The caller's own pointer is nulled too, and a second call returns at once.
    if (statusVideo == clip)
        statusVideo = nullptr;
    clip->Close();
    delete clip;
    clip = nullptr;
}

void MissionMode::ReleaseMission()
{
    // The clip, the figure and the log go before ReleaseAll takes the scene down. The pointers are
    // nulled, so the destructor can delete them again without effect.
    ReleaseClip(lostCargoClip);
    showStatusVideo = 0;
    delete vezudActor;
    vezudActor = nullptr;
    DriverLogRelease(g_driverLog);
    ReleaseAll();
    children.RemoveAll();
    Log("%s Destroyed", record.tag);
}

MissionMode::~MissionMode()
{
    // Deleted while still active (the program ends mid-mission): the log's
    // pictures go before the scene that holds their 2D state.
    if (activated)
        ReleaseMission();
    // After ReleaseMission both pointers are null and these deletes do nothing. They matter for a
    // mission destroyed while it isn't active.
    delete lostCargoClip;
    delete vezudActor;
}

void MissionMode::LoadObjects(Family family, const char *folder) { LoadFamily(family, folder); }

void MissionMode::ClearForRestart()
{
    ClearCutsceneState();
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    // Runs last, after the cut-scene state is cleared, so the camera is placed on the player's
    // vehicle. It is skipped while the scene, the vehicle or its frame doesn't exist.
    if (scene && playerVehicle && playerVehicle->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
}

