// The sniper job's state and its reset (the saved countdown kept), the
// activation by area (the city: the truck at the start and the gun trailer
// at its point; the hotel district: the truck at the link's arrival with
// the trailer hitched, the Fed car, the hotel's people, the arrow spline
// and the pointer), the restart of the current area, the commands of the
// pause panel and the log, the change of level and the tear-down.
#include "missions/MissionSniper.h"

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
#include "modes/ModeLoaders.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Builds, restarts, steps and tears down a delivery job that spans two areas. g_currentArea
// decides whether the hotel's extra content is made, and a g_previousArea of -1 marks a fresh
// start rather than an arrival by link. OnActivate loads the area, StartJob puts the same objects
// back to their starting state without reloading them, and Update steps the job frame by frame.
// Once the area has changed, Update goes through ChangeLevel, which carries the countdown and the
// fuel over before it restarts the mode. OnDeactivate releases the job's own objects and then the
// shared mission.
TypeInfo g_sniperType("MISSIONSNIPER", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
constexpr float kTrailerBehind = 10.0f;
constexpr int32_t kLogPage = 6, kArrivalEntry = 8;


// The hotel's people: folder, model (null: the folder's own), animation,
// whether it is its idle loop, shootable, dies by swap, and whose clump its
// target reports (-1: the clump the shot met).
struct PersonRow
{
    const char *folder, *model, *anim;
    bool idle, shootable, swap;
    int32_t reports;
};
// The row number is also the index into people, so the order must match the index constants such
// as kFbiDeath and kWitnessIdle. The first row, for example, makes a hit on the idle FBI actor
// report the clump of the actor at kFbiDeath.
const PersonRow kPeopleRows[kSniperPeople] = {
    {"%s\\FBI Idle\\", nullptr, "Idle.anm", true, true, true, kFbiDeath},
    {"%s\\FBI Death\\", nullptr, "Death.anm", false, false, false, kFbiDeath},
    {"%s\\FBI Stance\\", nullptr, "Stance.anm", false, true, true, -1},
    {"%s\\Witness Idle\\", nullptr, "Idle.anm", true, true, true, kWitnessDeath},
    {"%s\\Witness Death\\", nullptr, "Death.anm", false, false, false, -1},
    {"%s\\Witness Stance\\", nullptr, "Stance.anm", false, true, true, kWitnessDeath},
    {"%s\\Vada\\", nullptr, "Idle.anm", true, true, false, -1},
    {"%s\\Stromboli1\\", "Seg3.dff", "Seg3.anm", false, true, false, -1},
};

// Replaces the player in clip and deletes the old one first, so clip has to be null or owned. A
// failed Open is only logged and leaves the new player in place, so a non-null clip does not prove
// that the file opened.
void OpenClip(BinkPlayer *&clip, const char *video, const char *file)
{
    delete clip;
    clip = new BinkPlayer();
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s\\%s", video, file);
    if (!clip->Open(path, 0x80000000u, 0, 1))
        Log("Could not open %s", path);
}
} // namespace

TypeInfo *MISSIONSNIPER::GetStaticType() { return &g_sniperType; }
TypeInfo *MISSIONSNIPER::GetType() const { return &g_sniperType; }

MISSIONSNIPER::MISSIONSNIPER(MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : MissionMode(MissionClass::MissionSniper, m, modeId, modeFlags)
{
    MISSIONSNIPER::Reset();
    // Zeroed here and not in Reset, so the countdown saved by ChangeLevel survives a reset.
    savedCountdown = 0.0f;
}

MISSIONSNIPER::~MISSIONSNIPER()
{
    // Deleted while still active (the program ends mid-job): the pointer
    // and the voice go before the scene and the engine.
    ReleasePointerAndVoice();
    ReleasePeople();
    delete arrivalClip;
    delete jobFileClip;
    ReleaseGuideSpline();
}

void MISSIONSNIPER::Reset()
{
    ReleasePeople();
    deathSceneTimer = successTimer = gangsterTimer = verdictTimer = afterHitTimer = 0.0f;
    evidenceTaken = jailEnding = protectionEnding = 0;
    // From here on the clip, pointer and sound members are only set to null, not freed; whatever
    // they hold must be released before Reset is called, as OnDeactivate does.
    arrivalClip = nullptr;
    arrivalPending = pointerOn = arrivalClipStarted = arrivalClipEnded = 0;
    pointerClump = nullptr;
    jobFileClip = nullptr;
    evidenceSound = nullptr;
    evidenceNext = 0;
    focusClump = nullptr;
}

void MISSIONSNIPER::ReleasePeople()
{
    // Taken by reference so that the slot itself becomes null, which makes a second call harmless:
    // Reset, the destructor and OnDeactivate all come through here.
    for (ACTOR *&a : people)
    {
        delete a;
        a = nullptr;
    }
}

void MISSIONSNIPER::ReleaseGuideSpline()
{
    // Withdrawn as the guide before it is destroyed, so the guide is not left on a freed spline.
    SetGuideSpline(nullptr);
    if (guideSpline)
        VpSplineDestroy(guideSpline);
    guideSpline = nullptr;
}

// Slot 1 is filled by CreateFedCar, at the hotel only. The type check makes the cast valid and
// gives null for an empty slot or another kind of object.
CAR *MISSIONSNIPER::FedCar() const
{
    OBJECT *o = vehicles[1];
    return o && o->IsA(CAR::GetStaticType()) ? static_cast<CAR *>(o) : nullptr;
}

ELEVATOR *MISSIONSNIPER::Elevator() { return ELEVATOR::Current; }

// ---- Activation ------------------------------------------------------------------------

bool MISSIONSNIPER::CreateTruck(const char *level, const PlayerProfile *profile)
{
    char truck[kPathSize];
    MissionPath(truck, "%s\\Trucks\\Duke", manager ? manager->modelsFolder : ".");
    driverOffset = record.driverOffset;
    LINKTRIGGER::SetActiveForLevel(kSniperHotel, 1);
    // Fresh: the level's start. After the link: the arrival of the link
    // back, upright at its heading.
    VnMatrix start;
    const VnMatrix *at = nullptr;
    if (g_previousArea != -1)
    {
        // When no link arrives from the previous area, at stays null and the truck falls back to
        // the level's own start point.
        if (const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(g_previousArea))
        {
            start = *arrival;
            LevelToHeading(&start, 0.0f);
            at = &start;
        }
        else
            Log("MISSIONSNIPER: no link arrives from area %i, the truck starts at the level's start point",
                int(g_previousArea));
    }
    return CreateJobTruck(level, truck, at, profile) != nullptr;
}

bool MISSIONSNIPER::CreateFedCar(const char *level)
{
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trucks\\fed", manager ? manager->modelsFolder : ".");
    CAR *car = new CAR(scene);
    vehicles[1] = car;
    if (!car->Create(level, folder, 1, 0, nullptr, 0, -1.0f, nullptr))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return false;
    }
    // Halted, its cruise fixed.
    if (car->Drivetrain)
        car->Drivetrain->EngineStopped = 1;
    car->TopSpeedOverride = 1;
    car->UpgradedTopSpeed = kSniperFedSpeed;
    return true;
}

bool MISSIONSNIPER::CreateTrailer(const char *level, const PlayerProfile *profile)
{
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trailers\\Flat3", manager ? manager->modelsFolder : ".");
    VnMatrix start;
    VnMatrixSetIdentity(&start);
    SEMI *semi = PlayerSemi();
    const bool hotel = g_currentArea == kSniperHotel;
    if (hotel && semi && semi->frame)
    {
        // The trailer is placed from the truck's current matrix, so CreateTruck must have run.
        // With the truck at z = 50 and its at axis along +z, the trailer starts at z = 40 with the
        // same orientation.
        start = *VnFrameGetWorldMatrix(semi->frame);
        start.pos.x -= kTrailerBehind * start.at.x;
        start.pos.y -= kTrailerBehind * start.at.y;
        start.pos.z -= kTrailerBehind * start.at.z;
    }
    else
        MissionTrailerStart(level, "Trailer1.dff", &start);
    TRAILER *trailer = CreateJobTrailer(folder, &start, profile);
    if (!trailer)
        return false;
    if (hotel && semi)
        trailer->Hitch(semi, 1);
    trailer->Show();
    return true;
}

void MISSIONSNIPER::CreatePeople()
{
    const char *models = manager ? manager->modelsFolder : ".";
    for (int32_t i = 0; i < kSniperPeople; ++i)
    {
        const PersonRow &r = kPeopleRows[i];
        char folder[kPathSize];
        MissionPath(folder, r.folder, models);
        delete people[i];
        // Idle loops go in as the actor's idle animation, which PeopleAtStart replays with
        // PlayIdleAnim. The other rows load theirs separately, and a failure there is logged
        // without dropping the actor.
        people[i] = CreateMissionActor(folder, r.model, r.idle ? r.anim : nullptr);
        if (people[i] && !r.idle && !people[i]->LoadAnim(r.anim))
            Log("Could not add idle %s", folder);
        if (i == kFbiStance || i == kWitnessStance)
            LoadingStep(1);
    }
    // A second pass, because a row can report the clump of an actor further down the table, which
    // does not exist yet when the first pass reaches that row.
    for (int32_t i = 0; i < kSniperPeople; ++i)
    {
        ACTOR *a = people[i];
        if (!a)
            continue;
        const PersonRow &r = kPeopleRows[i];
        a->deathBySwap = r.swap ? 1 : 0;
        ACTOR *reported = r.reports >= 0 ? people[r.reports] : nullptr;
        a->target.ReportClump = reported ? reported->clump : nullptr;
        if (i == kWitnessIdle)
            a->target.Value = nullptr;
        // The two death actors are not shootable, so they are not registered with the sight.
        if (r.shootable && !g_personTargets.Add(&a->target))
            Log("MISSIONSNIPER: the gun sight cannot take %s", r.folder);
    }
    PeopleAtStart();
    if (ELEVATOR *lift = Elevator())
        lift->StopElevator();
    else
        Log("MISSIONSNIPER: the level has no elevator, the hotel scene will not run");
}

bool MISSIONSNIPER::ReadArrowSpline()
{
    char path[kPathSize];
    MissionPath(path, "%s\\Splines\\MHArrowspline.spl", manager ? manager->levelsFolder : ".");
    ReleaseGuideSpline();
    guideSpline = LoadSplineFile(path);
    if (!guideSpline)
    {
        Log("Could not find track %s", path);
        return false;
    }
    SetGuideSpline(guideSpline);
    arrowHidden = 0;
    RestartSplineSearch(1000.0f);
    // The pointer model is kept between reads. Without it the method still succeeds; only a
    // missing spline counts as failure, and OnActivate then gives up.
    if (!pointerClump)
    {
        char pointer[kPathSize];
        MissionPath(pointer, "%s\\Pointer.dff", manager ? manager->modelsFolder : ".");
        pointerClump = LoadClump(pointer, 1, 0);
        if (!pointerClump)
            Log("Could not load %s", pointer);
    }
    return true;
}

// Returns 1 when the area is ready and 0 as soon as a needed step fails. The scene is opened
// before anything is put in it, and the truck comes before the trailer because the hotel's trailer
// takes its place from the truck. Missing people or clips do not stop the activation, but a
// missing arrow spline does.
int32_t MISSIONSNIPER::OnActivate()
{
    PlayerProfile *profile = BeginMissionActivation(false);
    if (!profile)
        return 0;
    profile->rifle = 1;
    const bool fresh = g_previousArea == -1;
    const bool hotel = g_currentArea == kSniperHotel;
    char level[kPathSize];
    if (!OpenMissionScene(AreaLevelFolder(level, true), level))
        return 0;
    if (fresh)
        ShowLoadingLog(kLogPage, 1);
    else
        DriverLogShow(g_driverLog, 1, scene, kLogPage, 0, 0, 0, kArrivalEntry);
    for (Family f : {Family::Gas, Family::Kills, Family::Links, Family::Rails, Family::Elevators})
        LoadObjects(f, level);
    char blockers[kPathSize];
    MissionPath(blockers, "%s\\Blockers6\\", manager ? manager->modelsFolder : ".");
    if (GetModeLoaders().createBlockers)
        GetModeLoaders().createBlockers(scene, blockers);
    scene->LoadSkybox("skybox0", 0);
    LoadingStep(5);
    if (!CreateTruck(level, profile))
        return 0;
    if (hotel && !CreateFedCar(level))
        return 0;
    LoadingStep(5);
    if (!CreateTrailer(level, profile))
        return 0;
    LoadingStep(2);
    Log("Prepping Camera");
    if (!fresh)
        CameraOnVehicle();
    RestoreDriveCamera();
    failedPrompt = 0;
    cameraVehicleIndex = 0;
    LoadingStep(1);
    const char *video = manager ? manager->videoFolder : ".";
    if (hotel)
    {
        CreatePeople();
        OpenClip(jobFileClip, video, "Maria Job File.bik");
        if (!evidenceSound && g_soundSystem)
            evidenceSound = g_soundSystem->LoadSound("Misc\\KellyEvidence.wav", 4, nullptr);
    }
    else
        OpenClip(arrivalClip, video, "Kelly_Meet_Us.bik");
    LoadArrow();
    if (hotel && !ReadArrowSpline())
    {
        ReleaseAll();
        return 0;
    }
    LoadingStep(1);
    LoadMissionHud();
    elapsedClock.Set(-1.0);
    LoadInterior();
    CreateDriverActor();
    LoadSounds();
    if (!CreateStatusAndHiddenPause())
        return 0;
    OpenLostCargoClip();
    filling = choicePending = atGasStation = 0;
    eventActive = 0;
    eventTime = 0.0f;
    // The city starts on the job's fixed fuel. At the hotel the profile's figure is used, which
    // ChangeLevel took from the truck before the switch.
    if (!hotel)
        profile->fuel = kSniperFuel;
    money = shownMoney = float(profile->money);
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    arrowTarget = nullptr;
    inputBlocked = 1;
    // After a link the input stays blocked until OnCommand hears from child 101; it then shows the
    // delivery objective and lifts the block.
    if (!fresh)
        arrivalPending = 1;
    activated = 1;
    Log("Starting Game");
    return 1;
}

// ---- Restart --------------------------------------------------------------------------------

void MISSIONSNIPER::PeopleAtStart()
{
    for (int32_t i = 0; i < kSniperPeople; ++i)
    {
        ACTOR *a = people[i];
        if (!a)
            continue;
        a->hit = a->hitRunning = a->deathPending = 0;
        // Only the two idle actors start visible. The others stay loaded but hidden and out of the
        // world, with no animation left in their queue.
        if (i == kFbiIdle || i == kWitnessIdle)
        {
            a->PlayIdleAnim();
            a->SetLoop(1);
            a->AddToWorld();
            a->Show();
            a->SetAnimating(1);
        }
        else
        {
            a->RemoveFromWorld();
            a->Hide();
            a->SetAnimating(0);
            a->ClearQueuedAnim();
        }
    }
}

int32_t MISSIONSNIPER::StartJob()
{
    // Restarting out of a side mission ends it and does not count as another attempt.
    if (sideMissionOn)
        EndSideMission();
    else
        ++attemptCount;
    ClearCutsceneState();
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    if (scene && playerVehicle && playerVehicle->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    const bool fresh = g_previousArea == -1;
    // Unhitched before the truck is moved. On a fresh start the trailer then goes back to its own
    // place, while after a link it is passed to DropAtTrackPoint along with the truck.
    if (TRAILER *hitched = HitchedTrailer())
        hitched->Unhitch();
    if (SEMI *semi = PlayerSemi())
        semi->DropAtTrackPoint(-1, 0, nullptr, fresh ? nullptr : trailers[0]);
    if (fresh && trailers[0])
        trailers[0]->ResetAt(-1, 0, nullptr);
    if (driverActor)
        driverActor->ClearQueuedAnim();
    filling = choicePending = atGasStation = failedPrompt = retryPrompt = 0;
    deathSceneTimer = successTimer = gangsterTimer = verdictTimer = afterHitTimer = 0.0f;
    evidenceTaken = jailEnding = protectionEnding = arrivalPending = pointerOn = 0;
    outOfTime = eventActive = 0;
    eventTime = 0.0f;
    PlayerProfile *profile = CurrentProfile();
    if (profile && g_currentArea != kSniperHotel)
        profile->fuel = kSniperFuel;
    ShowMessage(0.0f);
    if (trailers[0])
        trailers[0]->CargoDamage = 0.0f;
    if (playerVehicle && playerVehicle->Drivetrain && profile)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    // Tests how the area was entered, not which one it is. The city creates no people, so after a
    // link back to it PeopleAtStart just skips the empty slots.
    if (!fresh)
    {
        PeopleAtStart();
        for (int32_t i : {0, 1})
            if (TRIGGER *t = TRIGGER::Store().Fetch(i))
                t->SetActive(1);
        if (ELEVATOR *lift = Elevator())
            lift->StopElevator();
        if (CAR *fed = FedCar())
        {
            fed->ResetAt(-1, 1, nullptr);
            if (fed->Drivetrain)
                fed->Drivetrain->EngineStopped = 1;
        }
        ShowObjective(kSniperDelivery);
        inputBlocked = controlsLocked = arrivalClipStarted = arrivalClipEnded = 0;
        RestartSplineSearch(100000.0f);
    }
    else
    {
        eventActive = controlsLocked = 0;
        eventTime = 0.0f;
        ShowObjective(kSniperPickup);
        arrivalClipStarted = arrivalClipEnded = 0;
    }
    controlsLocked = 0;
    CameraOnVehicle();
    RestoreDriveCamera();
    return 1;
}

// ---- Commands ----------------------------------------------------------------------------

int32_t MISSIONSNIPER::OnCommand(int32_t childId, int32_t code)
{
    // Worked out before JobOnCommand runs, so that changes made in that call cannot alter the
    // decision. The arrival step comes afterwards, so its objective and unlocked controls are what
    // remains.
    const bool arrival = childId == 101 && arrivalPending && !(g_previousArea == -1 && wantsSetupScene);
    const int32_t result = JobOnCommand(childId, code);
    if (arrival)
    {
        ShowObjective(kSniperDelivery);
        inputBlocked = controlsLocked = arrivalPending = 0;
    }
    return result;
}

void MISSIONSNIPER::SetupEventDone()
{
    eventTime = 0.0f;
    ShowObjective(kSniperPickup);
}

// ---- The change of level ---------------------------------------------------------------

int32_t MISSIONSNIPER::ChangeLevel(float dt)
{
    // Spread over several frames: the first call starts the clip, later calls return -1 until
    // arrivalClipEnded is set, and the last one saves the state and returns Restart's result.
    if (!arrivalClipStarted)
    {
        // The clip plays in the status frame while the game runs on.
        arrivalClipStarted = 1;
        PlayStatusClip(arrivalClip);
        controlsLocked = 1;
        // With no clip to wait for, the switch happens on the next call rather than this one.
        if (!arrivalClip)
            arrivalClipEnded = 1;
        return -1;
    }
    if (!arrivalClipEnded)
        return -1;
    savedCountdown = float(stageClock.GetTotal());
    PlayerProfile *profile = CurrentProfile();
    if (profile)
    {
        // Written to the profile so that the next OnActivate can fill the new truck from it.
        if (playerVehicle && playerVehicle->Drivetrain)
            profile->fuel = playerVehicle->Drivetrain->Fuel;
        profile->otherPages[kArrivalEntry] = 1;
    }
    DriverLogShow(g_driverLog, 1, scene, 7, 0, 0, 0, kArrivalEntry);
    DriverLogShowPageProgress(g_driverLog, dt, 1);
    DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
    return Restart();
}

// The checks run in order of priority, and the first that returns ends the frame. An open log
// suspends the job's own step, a side mission replaces it, and a finished job is settled before
// leaving or changing area is considered.
int32_t MISSIONSNIPER::Update(float dt)
{
    if (DriverLogShown(g_driverLog))
        return LogOverlayStep(dt);
    if (sideMissionOn)
        return UpdateDriving(dt);
    if (scene && scene->cameraMode == 4 && !inputBlocked && manager && manager->input)
        manager->input->ResetMousePosition();
    lastDt = dt;
    if (jobFinished)
    {
        // The cast drops the fraction: 1250.75 is stored as 1250.
        if (PlayerProfile *profile = CurrentProfile())
            profile->money = int32_t(money);
        return FinishMission(dt);
    }
    if (leaveNow)
        return kFlowLeaveToMenu;
    // Takes effect one frame later: this frame still goes on through the checks below, and the
    // next one returns the menu code.
    if (leaveRequested)
        leaveNow = 1;
    if (areaChanged)
    {
        const int32_t changed = ChangeLevel(dt);
        // A negative value means the switch is not due yet, so the frame goes on to normal driving
        // below.
        if (changed >= 0)
            return changed;
    }
    if (jailEnding)
        return kFlowJailClip;
    if (protectionEnding)
        return kFlowStoryJail;
    if (scene)
        wantsSetupScene = 0;
    return DriveFrame(dt, false, TickAccumulator());
}

// ---- Tear-down ---------------------------------------------------------------------------------

void MISSIONSNIPER::ReleasePointerAndVoice()
{
    if (pointerClump)
    {
        // Taken out of its world before it is destroyed, so the world does not keep a freed clump.
        if (VpClumpGetWorld(pointerClump))
            VpWorldRemoveClump(VpClumpGetWorld(pointerClump), pointerClump);
        VpClumpDestroy(pointerClump);
        pointerClump = nullptr;
    }
    if (evidenceSound && g_soundSystem)
        g_soundSystem->DestroySound(evidenceSound);
    evidenceSound = nullptr;
}

// The job's own objects go before ReleaseMission. The pointer, sound, people and spline members
// are null afterwards, so the destructor can run the same releases again.
int32_t MISSIONSNIPER::OnDeactivate()
{
    ReleasePointerAndVoice();
    ReleaseClip(jobFileClip);
    ReleaseClip(arrivalClip);
    if (g_soundSystem)
        g_soundSystem->StopAll();
    ReleasePeople();
    ReleaseGuideSpline();
    ReleaseMission();
    return 1;
}
