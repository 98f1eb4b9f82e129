// Deep Cover: the class record, the state and its reset (the saved
// objective time apart), the activation in the city quarter and in the
// casino district, the commands of the pause panel and the log, the update's
// additions to the frame, the drawing (the FBI clip over everything), the
// pointer over the van and the tear-down.
#include "missions/MissionRob.h"
#include "missions/MissionScenes.h"

#include <cmath>
#include <cstdio>

#include "effects/Coronas.h"
#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "objects/people/People.h"
#include "objects/props/Blocker.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Both type getters below return the address of this one record, so a type test can compare
// pointers. The parent given here is GAMEMODE's record, although the C++ base class is
// MissionMode.
TypeInfo g_missionRobType("MISSIONROB", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
constexpr int32_t kVanTrack = 100;
constexpr float kWitnessBeside = 2.0f, kPointerAbove = 4.0f;


// Takes the pointer by reference so that the caller's field is cleared too. It becomes null even
// without a sound system, which makes a second call do nothing.
void ReleaseSound(Sound *&s)
{
    if (s && g_soundSystem)
        g_soundSystem->DestroySound(s);
    s = nullptr;
}

void DeleteActor(ACTOR *&a)
{
    delete a;
    a = nullptr;
}

// A vector of length 1e-6 or less yields +Z instead of a division by almost zero. For example {3,
// 0, 4} has length 5 and gives {0.6, 0, 0.8}.
VnV3d Normalised(VnV3d v)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 1e-6f ? VnV3d{v.x / n, v.y / n, v.z / n} : VnV3d{0.0f, 0.0f, 1.0f};
}

// The order of the arguments sets the sign: Cross({0,1,0}, {0,0,1}) gives {1,0,0}, and swapping
// them gives {-1,0,0}. PlacePointer relies on this order for its axes.
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

TypeInfo *MISSIONROB::GetStaticType() { return &g_missionRobType; }
TypeInfo *MISSIONROB::GetType() const { return &g_missionRobType; }

MISSIONROB::MISSIONROB(MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : MissionMode(MissionClass::MissionRob, m, modeId, modeFlags)
{
    // Set in the constructor because Reset deliberately leaves this field alone.
    savedObjectiveTime = 0.0f;
    // Reset starts by releasing what the mission owns, so the owned pointers must already be null
    // when this call is made.
    MISSIONROB::Reset();
}

MISSIONROB::~MISSIONROB()
{
    // The coronas go first: they are found through the frame of vezudShot's clump, and ReleaseOwn
    // deletes that actor.
    if (activated)
        RemoveCoronas(vezudShot && vezudShot->clump ? VpClumpGetFrame(vezudShot->clump) : nullptr);
    ReleaseOwn();
}

// Shared by the destructor, Reset and OnDeactivate. Each pointer is nulled once its object is
// gone, so running it twice in a row frees nothing twice. The van and the Fed car are not deleted
// here, since they were handed to the URBANCAR instance list and the vehicle table.
void MISSIONROB::ReleaseOwn()
{
    for (ACTOR **a : {&guido, &vada, &kelly, &vizad, &vezudShot, &witnessIdle, &witnessDeath})
        DeleteActor(*a);
    for (int32_t i = 0; i < 5; ++i)
    {
        DeleteActor(stromboliSegments[i]);
        DeleteActor(fedsSegments[i]);
        ReleaseSound(stromboliVoices[i]);
        ReleaseSound(fedsVoices[i]);
    }
    ReleaseSound(kellyEvidence);
    ReleaseSound(vizadWitness);
    ReleaseClip(cellBlockClip);
    ReleaseClip(vadaClip);
    ReleaseClip(fbiClip);
    if (pointer)
    {
        // The clump leaves its world before it is destroyed, or the world would keep a pointer to
        // freed memory. It may be in no world yet, because PlacePointer adds it on first use.
        if (VpClumpGetWorld(pointer))
            VpWorldRemoveClump(VpClumpGetWorld(pointer), pointer);
        VpClumpDestroy(pointer);
        pointer = nullptr;
    }
    if (routeSpline)
    {
        // The guide arrow follows this spline, so it is detached before the spline is destroyed.
        SetGuideSpline(nullptr);
        VpSplineDestroy(routeSpline);
        routeSpline = nullptr;
    }
    muzzleFlash = nullptr;
}

void MISSIONROB::Reset()
{
    // Only the mission's own fields: the start count, the money and the
    // saved objective time carry over a change of level.
    ReleaseOwn();
    heistFailed = agentsDone = pointerOn = fbiClipOn = witnessAccepted = 0;
    witnessCountdown = 0.0f;
    van = nullptr;
    fedCar = nullptr;
    lessonOffer = paybackOffer = 0;
    focusClump = nullptr;
}

SEMI *MISSIONROB::Truck() const { return PlayerSemi(); }

// Returns null after logging when the level has no such trigger, so callers have to test the
// result and skip their step. DriveTrigger and Link follow the same rule.
RAILTRIGGER *MISSIONROB::Stopper(int32_t i)
{
    RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(i);
    if (!r)
        Log("MISSIONROB: no stopper %i in the level, the step is skipped", int(i));
    return r;
}

DRIVETRIGGER *MISSIONROB::DriveTrigger(int32_t i)
{
    DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(i);
    if (!d)
        Log("MISSIONROB: no drive trigger %i in the level, the step is skipped", int(i));
    return d;
}

LINKTRIGGER *MISSIONROB::Link(int32_t i)
{
    LINKTRIGGER *l = LINKTRIGGER::Store().Fetch(i);
    if (!l)
        Log("MISSIONROB: no link %i in the level, the step is skipped", int(i));
    return l;
}

// ---- Activation ----------------------------------------------------------------------

void MISSIONROB::RobLoadingStep(int32_t steps)
{
    // A previous area of -1 marks a fresh start and shows the air map; arriving from another area
    // shows the status page. Over a complete activation the calls in OnActivate and CreateRig pass
    // 5 + 2 + 2 + 1 + 1 + 1 = 12 steps.
    if (g_previousArea == -1)
        DriverLogShowAirMap(g_driverLog, 0.0f, steps);
    else
        DriverLogShowStatusPage(g_driverLog, 0.0f, steps);
}

// Builds the truck before the trailer, because in the casino district the trailer's place is
// measured from the truck. False means one of the two could not be made, and OnActivate then gives
// up.
bool MISSIONROB::CreateRig(const char *level, const PlayerProfile *profile)
{
    const char *models = manager ? manager->modelsFolder : ".";
    char truck[kPathSize], trailer[kPathSize];
    MissionPath(truck, "%s\\Trucks\\Tex", models);
    MissionPath(trailer, "%s\\Trailers\\Box", models);
    VnMatrix start;
    const VnMatrix *at = nullptr;
    // After the link: its arrival point (lifted for the ground probe) made
    // upright; a link without one leaves the level's start (logged).
    VnMatrix arrival;
    if (MissionTruckStart(&arrival))
    {
        start = UprightArrival(arrival);
        at = &start;
    }
    // With no arrival point, at is null and the last argument becomes 1, so the truck takes the
    // level's own start.
    SEMI *semi = CreateJobTruck(level, truck, at, profile, at ? 0 : 1);
    if (!semi)
        return false;
    RobLoadingStep(2);
    // In the casino district the trailer arrives already coupled. Elsewhere it stands at the
    // level's own trailer point.
    if (g_currentArea == kRobCasinoArea)
        return CoupledTrailer(trailer, kRobTrailerBehind, profile) != nullptr;
    VnMatrix point;
    MissionTrailerStart(level, "Trailer0.dff", &point);
    return CreateJobTrailer(trailer, &point, profile) != nullptr;
}

bool MISSIONROB::CreateFedCar(const char *level)
{
    char folder[kPathSize], point[kPathSize];
    MissionPath(folder, "%s\\Trucks\\Fed", manager ? manager->modelsFolder : ".");
    // The level folder already ends in a separator, so none is added here, unlike after the models
    // folder above.
    MissionPath(point, "%sObjects\\Cars\\FedPoint.dff", level);
    VnMatrix start;
    VnMatrixSetIdentity(&start);
    // The clump is loaded just to read the placement from its frame, then destroyed. If it has no
    // frame, the identity matrix set above remains.
    if (VpClump *c = LoadClump(point, 1, 0))
    {
        if (VpClumpGetFrame(c))
            start = *VnFrameGetMatrix(VpClumpGetFrame(c));
        VpClumpDestroy(c);
    }
    else
    {
        Log("MISSIONROB: no %s, the Fed car stands behind the truck", point);
        TrailerPointStart(false, 0.0f, 0.0f, kRobTrailerBehind, false, &start);
    }
    CAR *car = new CAR(scene);
    // Entered in the vehicle table before Create, so the car is already listed there if a failure
    // leads to ReleaseAll. fedCar is a second pointer to the same object, not another owner.
    vehicles[1] = car;
    fedCar = car;
    if (!car->Create(level, folder, 0, 1, nullptr, 0, -1.0f, &start))
    {
        ReportError("OnActivate: Could not create car 1");
        ReleaseAll();
        return false;
    }
    return true;
}

void MISSIONROB::CreateCasinoCast(const char *)
{
    const char *models = manager ? manager->modelsFolder : ".";
    char folder[kPathSize], file[kPathSize];
    MissionPath(folder, "%s\\Vezud\\", models);
    // The actor is assigned inside the condition, and a missing actor ends the test before
    // LoadAnim is called on null.
    if ((vezudShot = CreateMissionActor(folder, "VezudShot.dff", nullptr)) && !vezudShot->LoadAnim("VezudShot.anm"))
        Log("Could not add idle %s", folder);
    // The table holds the addresses of the member pointers, so the loop fills the fields
    // themselves.
    const struct
    {
        ACTOR **actor;
        const char *name;
    } cast[] = {{&guido, "Guido"}, {&vada, "Vada"}, {&kelly, "Kelly"}, {&vizad, "Vizad"}};
    for (const auto &c : cast)
    {
        MissionPath(folder, "%s\\%s\\", models, c.name);
        *c.actor = CreateMissionActor(folder, nullptr, "Idle.anm");
    }
    const struct
    {
        const char *name;
        ACTOR **segments;
        Sound **voices;
    } speeches[] = {{"Stromboli1", stromboliSegments, stromboliVoices}, {"feds1", fedsSegments, fedsVoices}};
    // Loads segments 0 to 4 of both speeches, for example Stromboli1\Seg0.dff with Seg0.anm and
    // Seg0.wav. The count of five must match the loop in ReleaseOwn.
    for (const auto &s : speeches)
        for (int32_t i = 0; i < 5; ++i)
        {
            MissionPath(folder, "%s\\%s\\", models, s.name);
            std::snprintf(file, sizeof file, "Seg%i.dff", int(i));
            ACTOR *a = CreateMissionActor(folder, file, nullptr);
            if (a)
            {
                Log("Created actor %s%s", folder, file);
                std::snprintf(file, sizeof file, "Seg%i.anm", int(i));
                if (a->LoadAnim(file))
                    Log("Created idle %s%s", folder, file);
                else
                    Log("Could not create idle %s%s", folder, file);
                if (a->PlayAnim(0))
                    a->PlayOnce();
            }
            else
                Log("Could not create actor %s%s", folder, file);
            // Stored even when null, so that segment i and voice i keep the same index after a
            // failed load.
            s.segments[i] = a;
            std::snprintf(file, sizeof file, "%s\\Seg%i.wav", s.name, int(i));
            if (g_soundSystem && (s.voices[i] = g_soundSystem->LoadSound(file, 4, nullptr)))
                Log("Loaded Sound %s", file);
        }
}

void MISSIONROB::CreateVanAndWitness(const char *level)
{
    char track[kPathSize], folder[kPathSize];
    MissionPath(track, "%sObjects\\Cars\\GetAway.spl", level);
    auto *car = new URBANCAR(scene);
    if (!car->Create(0, track, kVanTrack, 0, 0))
    {
        // Taken out of the instance list before the delete, so that the list cannot keep a
        // dangling pointer. van stays null and the mission goes on without it.
        RemoveInstance(URBANCAR::Instances(), car);
        delete car;
        Log("Failed to create point %s", track);
    }
    else
    {
        car->typeCode = kObjectStaticCar;
        URBANCAR::Instances().Add(car);
        van = car;
    }
    // The witness stands beside the van; without a van, at Vendetta's.
    VnMatrix m;
    // Identity is the last resort: with neither a van nor Vendetta's stopper, the witness stands
    // at (2, 0, 0).
    VnMatrixSetIdentity(&m);
    if (van && van->frame)
        m = *VnFrameGetWorldMatrix(van->frame);
    else if (RAILTRIGGER *vendetta = Stopper(kRobVendetta); vendetta && vendetta->frame)
        m = *VnFrameGetWorldMatrix(vendetta->frame);
    // Moves along the right axis of the chosen matrix, not along world X. A van at (10, 0, 5)
    // whose right axis is (0, 0, 1) puts the witness at (10, 0, 7).
    m.pos = {m.pos.x + kWitnessBeside * m.right.x, m.pos.y + kWitnessBeside * m.right.y,
             m.pos.z + kWitnessBeside * m.right.z};
    const char *models = manager ? manager->modelsFolder : ".";
    MissionPath(folder, "%s\\Witness Idle\\", models);
    if ((witnessIdle = CreateMissionActor(folder, nullptr, "Idle.anm")))
    {
        witnessIdle->deathBySwap = 1;
        // The list stores the address of a member inside the actor, so the entry must be removed
        // before the actor is deleted. OnDeactivate does this.
        g_personTargets.Add(&witnessIdle->target);
        scenes::PlaceAt(witnessIdle, m);
        witnessIdle->PlayIdleAnim();
        witnessIdle->SetLoop(1);
        witnessIdle->Show();
        witnessIdle->AddToWorld();
        witnessIdle->SetAnimating(1);
    }
    MissionPath(folder, "%s\\Witness Death\\", models);
    if ((witnessDeath = CreateMissionActor(folder, nullptr, nullptr)))
    {
        if (!witnessDeath->LoadAnim("Death.anm"))
            Log("Could not add idle %s", folder);
        // Placed with the same matrix as the idle witness and hidden, so that both bodies share
        // one spot.
        scenes::PlaceAt(witnessDeath, m);
        witnessDeath->Hide();
    }
}

bool MISSIONROB::ReadRouteSpline()
{
    eventActive = 0;
    eventTime = 0.0f;
    char path[kPathSize];
    MissionPath(path, "%s\\Splines\\DCArrowspline.spl", manager ? manager->levelsFolder : ".");
    routeSpline = LoadSplineFile(path);
    // Unlike a missing clip or sound, a missing route is fatal: OnActivate releases everything and
    // returns 0.
    if (!routeSpline)
    {
        Log("Could not find track %s", path);
        return false;
    }
    Log("Found Track");
    SetGuideSpline(routeSpline);
    RestartSplineSearch(1000.0f);
    return true;
}

// Returns 1 when the mission is ready and 0 on failure. The order matters: the level comes before
// its objects, the truck before what is placed behind it, and the mission's state is reset before
// the first objective is shown.
int32_t MISSIONROB::OnActivate()
{
    PlayerProfile *profile = BeginMissionActivation(false);
    if (!profile)
        return 0;
    profile->rifle = 1;
    const bool fresh = g_previousArea == -1;
    const bool casino = g_currentArea == kRobCasinoArea;
    const char *models = manager ? manager->modelsFolder : ".";
    char level[kPathSize];
    // AreaLevelFolder fills the buffer while the arguments are evaluated, so the second argument,
    // which is the same buffer, holds the path once OpenMissionLevel runs.
    if (!OpenMissionLevel(AreaLevelFolder(level, true), level, 2, fresh ? 1 : 0))
        return 0;
    // The level's objects, the blockers, the two clues and the sky.
    for (Family f : {Family::Gas, Family::Kills, Family::Links, Family::Rails, Family::Drives})
        LoadObjects(f, level);
    CreateDCPackPEOPLEs(scene, level);
    char folder[kPathSize];
    MissionPath(folder, "%s\\Blockers3\\", models);
    CreateBlockers(scene, folder);
    for (int32_t clue : {3, 4})
        if (CreateClueTriggers(scene, clue) && CLUETRIGGER::Current)
            CLUETRIGGER::Current->SetActive(1);
    scene->LoadSkybox("skybox2", 0);
    LINKTRIGGER::SetActiveForLevel(kRobCasinoArea, 1);
    for (int32_t i = 0; i < DRIVETRIGGER::Store().Count(); ++i)
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(i))
            d->SetActive(0);
    RobLoadingStep(5);
    driverOffset = record.driverOffset;
    // The rig; in the casino district the trailer hitched behind the truck
    // and the Fed car.
    if (!CreateRig(level, profile))
        return 0;
    // Comes after CreateRig because the fallback place for the Fed car is measured from the truck.
    if (casino && !CreateFedCar(level))
        return 0;
    RobLoadingStep(2);
    PrepCamera();
    LoadArrow();
    inputBlocked = 0;
    RobLoadingStep(1);
    LoadMissionHud();
    elapsedClock.Set(-1.0);
    LoadInterior();
    LoadVezud();
    // Outside the casino district these fields stay null, which is why the methods that use the
    // pointer, the van and the clips test them first.
    if (casino)
    {
        CreateCasinoCast(level);
        CreateVanAndWitness(level);
        const struct
        {
            BinkPlayer **clip;
            const char *name;
        } clips[] = {{&cellBlockClip, "Vizad_Cellblock_Bitch.bik"}, {&vadaClip, "VadaCB.bik"}, {&fbiClip, "FBI.bik"}};
        for (const auto &c : clips)
        {
            char path[kPathSize];
            MissionPath(path, "%s\\%s", manager ? manager->videoFolder : ".", c.name);
            *c.clip = new BinkPlayer();
            // A failed open is only logged and the player object stays in its field, so a non-null
            // clip does not prove that the video opened.
            if (!(*c.clip)->Open(path, 0x80000000u, 0, 1))
                Log("Could not open %s", path);
        }
        if (g_soundSystem)
        {
            kellyEvidence = g_soundSystem->LoadSound("Misc\\KellyEvidence.wav", 4, nullptr);
            vizadWitness = g_soundSystem->LoadSound("Misc\\VizadWitness.wav", 4, nullptr);
        }
        char path[kPathSize];
        MissionPath(path, "%s\\Pointer.dff", models);
        if (!pointer && !(pointer = LoadClump(path, 1, 0)))
            Log("MISSIONROB: no pointer %s", path);
    }
    CreateDriverActor();
    RobLoadingStep(1);
    LoadSounds();
    OpenLostCargoClip();
    if (!CreateStatusAndHiddenPause())
        return 0;
    RobLoadingStep(1);
    if (!ReadRouteSpline())
    {
        ReleaseAll();
        return 0;
    }
    filling = choicePending = atGasStation = 0;
    // The money is kept as a float during play and cut back to a whole number when stored: 1250.75
    // is saved as 1250.
    money = shownMoney = float(profile->money);
    // These resets must precede ShowObjective below, or they would wipe out the objective it sets.
    objectiveActive = 0;
    objectiveStage = 0;
    stageClock.Set(0.0);
    controlsLocked = 0;
    if (casino)
    {
        // The casino district continues with the fuel that OnDeactivate stored in the profile. The
        // other branch starts from kRobFuel and writes it to both the profile and the truck, so
        // the two agree.
        if (playerVehicle && playerVehicle->Drivetrain)
            playerVehicle->Drivetrain->Fuel = profile->fuel;
        ShowObjective(kRobDeliver);
    }
    else
    {
        profile->fuel = kRobFuel;
        if (playerVehicle && playerVehicle->Drivetrain)
            playerVehicle->Drivetrain->Fuel = kRobFuel;
        SetSemiVolume(PlayerSemi(), kSemiEngine, 0.0f);
    }
    // The log stays up: the player reads it and closes it.
    inputBlocked = 1;
    // Set last, so an activation that returned early does not count as active in the destructor.
    activated = 1;
    Log("Starting Game");
    return 1;
}

// ---- Commands, update, drawing -------------------------------------------------------

int32_t MISSIONROB::OnCommand(int32_t childId, int32_t code)
{
    // Read before JobOnCommand runs, since handling the command may change the flags tested here.
    const bool setupDue = childId == 101 && g_currentArea == kRobCity && g_previousArea == -1 && wantsSetupScene;
    const int32_t result = JobOnCommand(childId, code);
    if (childId != 101)
        return result;
    if (agentsDone)
    {
        // Once: a clue's page read later leaves the heist's clock alone.
        agentsDone = 0;
        ShowObjective(kRobHeist);
    }
    // Applied after JobOnCommand so that this setting has the last word on the arrow.
    if (setupDue)
        arrowHidden = 1;
    return result;
}

int32_t MISSIONROB::Update(float dt)
{
    // The FBI clip plays in Render; nothing else moves.
    if (fbiClipOn)
        return kModeContinue;
    // Stands before the log test, so the witness is stepped even while the log is open, but not
    // during the FBI clip.
    StepWitness(dt);
    if (DriverLogShown(g_driverLog))
        return MissionMode::Update(dt);
    // The clock's total is saved on the way to another area, since activation there sets the clock
    // back to zero.
    if (!jobFinished && !leaveNow && areaChanged)
        savedObjectiveTime = float(stageClock.GetTotal());
    // The flags stay set while a side mission runs, so the outcome is held back until it ends. If
    // both are set, the failed heist wins over the accepted witness.
    if (!jobFinished && !leaveNow && !areaChanged && !sideMissionOn)
    {
        if (heistFailed)
            return kFlowJailClip;
        if (witnessAccepted)
            return kFlowStoryJail;
    }
    return MissionMode::Update(dt);
}

int32_t MISSIONROB::FinishMission(float dt)
{
    // Written before the base method runs, so that it finds the current sum in the profile.
    if (PlayerProfile *profile = CurrentProfile())
        profile->money = int32_t(money);
    return MissionMode::FinishMission(dt);
}

// The mission's two scenes are recognised by eventId; any other event goes to the base class with
// its index.
int32_t MISSIONROB::ExtraEvent(int32_t index, float dt)
{
    if (eventId == kRobStromboliScene)
        return UpdateStromboliScene(dt);
    if (eventId == kRobFedsScene)
        return UpdateFedsScene(dt);
    return MissionMode::ExtraEvent(index, dt);
}

void MISSIONROB::AfterSceneUpdate(float dt)
{
    if (pointerOn)
        PlacePointer(dt);
}

void MISSIONROB::UpdateJobArrow(float dt)
{
    // An explicit arrow target takes precedence over the route spline.
    if (splineGuide.spline && !arrowTarget)
        UpdateSplineArrow(dt);
    else
        UpdateGuideArrow(dt);
}

void MISSIONROB::PlacePointer(float)
{
    SEMI *truck = Truck();
    // If a part is missing, the pointer keeps its last placement.
    if (!pointer || !van || !van->frame || !truck || !truck->frame || !VpClumpGetFrame(pointer))
        return;
    // The clump joins the world on the first call that finds it in none; later calls just move it.
    if (!VpClumpGetWorld(pointer) && scene && scene->world)
        VpWorldAddClump(scene->world, pointer);
    const VnV3d v = VnFrameGetWorldMatrix(van->frame)->pos, t = VnFrameGetWorldMatrix(truck->frame)->pos;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    // The pointer faces from the van to the truck, height included. With the van at the origin and
    // the truck at (0, 0, 10), at is (0, 0, 1), right is (1, 0, 0), up is (0, 1, 0) and the
    // position is (0, 4, 0).
    const VnV3d at = Normalised({t.x - v.x, t.y - v.y, t.z - v.z});
    // With the truck straight above the van the cross product is zero and Normalised supplies (0,
    // 0, 1). That is still at right angles to at, so the axes stay valid.
    const VnV3d right = Normalised(Cross(up, at));
    VnMatrix *m = VnFrameGetMatrix(VpClumpGetFrame(pointer));
    m->right = right;
    m->up = Normalised(Cross(at, right));
    m->at = at;
    m->pos = {v.x, v.y + kPointerAbove, v.z};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(VpClumpGetFrame(pointer));
}

int32_t MISSIONROB::Render(float dt)
{
    if (fbiClipOn)
    {
        // Drawn and advanced in every display mode, windowed or not: the
        // mode waits for the clip's end.
        const bool more = fbiClip && scene && scene->camera && fbiClip->DrawFrame(scene->camera->frameBuffer, 0, 0);
        if (!more)
        {
            ReleaseClip(fbiClip);
            fbiClipOn = 0;
            if (kellyEvidence && g_soundSystem)
                g_soundSystem->Play(kellyEvidence, nullptr);
            // The countdown starts when the clip ends, so the length of the clip takes nothing
            // from the witness's time.
            witnessCountdown = kRobWitnessSeconds;
        }
        return 1;
    }
    return MissionMode::Render(dt);
}

void MISSIONROB::PlayHitchClip()
{
    // Leaves before the controls are locked: without a clip, StatusVideoEnded would have no hitch
    // clip to recognise and would not unlock them here.
    if (!cellBlockClip)
        return;
    if (g_soundSystem)
        g_soundSystem->PauseRadio();
    slideDirection[kStatusFrame] = 1;
    frameShown[kStatusFrame] = 1;
    // statusVideo only borrows the clip; cellBlockClip keeps ownership and ReleaseOwn frees it.
    statusVideo = cellBlockClip;
    showStatusVideo = 1;
    controlsLocked = 1;
}

void MISSIONROB::StatusVideoEnded()
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    // The null test matters: outside the casino district both pointers can be null and would
    // compare equal, and Rewind would then be called on null.
    if (statusVideo && statusVideo == cellBlockClip)
    {
        controlsLocked = 0;
        statusVideo = nullptr;
        // Rewound so that the clip can be shown again from its start.
        cellBlockClip->Rewind();
        return;
    }
    // This branch leaves the controls as they are, because it was not PlayHitchClip that started
    // this clip.
    if (statusVideo && statusVideo == vadaClip)
    {
        statusVideo = nullptr;
        return;
    }
    LostCargoClipEnded();
}

// ---- Tear-down -----------------------------------------------------------------------

int32_t MISSIONROB::OnDeactivate()
{
    if (PlayerProfile *profile = CurrentProfile())
    {
        // Fuel and money are read and saved before ReleaseMission takes the mission down.
        if (playerVehicle && playerVehicle->Drivetrain)
            profile->fuel = playerVehicle->Drivetrain->Fuel;
        profile->money = int32_t(money);
        SavePlayerProfile(profile);
    }
    // Sounds are stopped before ReleaseOwn destroys them.
    if (g_soundSystem)
        g_soundSystem->StopAll();
    if (witnessIdle)
        for (int32_t i = g_personTargets.count - 1; i >= 0; --i)
            if (g_personTargets.data[i] == &witnessIdle->target)
                g_personTargets.RemoveAt(i);
    if (vezudShot && vezudShot->clump)
        RemoveCoronas(VpClumpGetFrame(vezudShot->clump));
    ReleaseOwn();
    // Both are borrowed pointers, so they are cleared without a delete before ReleaseMission runs.
    van = nullptr;
    fedCar = nullptr;
    ReleaseMission();
    return 1;
}
