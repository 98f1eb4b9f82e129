// Zode's Vette: the class record, the state and its reset (the kept fields
// apart), the activation by visit (fresh start, train yard, return without
// and with the escape), the commands of the pause panel and the log, and
// the tear-down.
#include "missions/MissionTest.h"

#include <cstdio>
#include <cstdlib>

#include "effects/BurntClump.h"
#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/HauledCar.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_missionTestType("MISSIONTEST", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kPathSize = kMissionPathSize;
// Indexed by TestVoice, so the order must follow that enum. OnActivate loads entries 0 and 1
// before the haul has started and entry 2 for the escape.
const char *const kVoiceFiles[kTestVoices] = {"RockyAuto.wav", "Misc\\RockyCanoli.wav", "Misc\\MariaGoodJob.wav"};
// The carrier behind the returning truck and the Vette behind the truck's
// start; the truck forward from the stopper.
constexpr float kCarrierBehind = 10.0f, kVetteBehind = 40.0f, kTruckFromStopper = 4.5f;

// Shifts the position only and leaves the rotation alone. The axis is not normalised, so the
// distance is true only for an axis of length one; a negative distance goes the other way.
void MoveAlong(VnMatrix *m, const VnV3d &axis, float distance)
{
    m->pos.x += distance * axis.x;
    m->pos.y += distance * axis.y;
    m->pos.z += distance * axis.z;
}
} // namespace

TypeInfo *MISSIONTEST::GetStaticType() { return &g_missionTestType; }
TypeInfo *MISSIONTEST::GetType() const { return &g_missionTestType; }

MISSIONTEST::MISSIONTEST(MANAGER *m, int32_t modeId, uint32_t modeFlags)
    : MissionMode(MissionClass::MissionTest, m, modeId, modeFlags)
{
    // Reset leaves these kept fields alone, so the constructor is the place that gives them their
    // starting values.
    haulStarted = escaped = 0;
    savedCountdown = 0.0f;
    attemptCount = 0;
    // The qualified name states which Reset runs: inside a constructor a virtual call cannot reach
    // a class derived from this one anyway.
    MISSIONTEST::Reset();
}

// Overlaps with OnDeactivate on purpose: the release helpers null what they free, so a mission
// that was deactivated first finds nothing left to free twice, and one that was not still gives up
// its actors, voices and spline here.
MISSIONTEST::~MISSIONTEST()
{
    ReleaseRamp();
    ReleaseVoices();
    ReleaseActors();
    delete warehouseClip;
    if (guideSpline)
        VpSplineDestroy(guideSpline);
}

// Returns the run's state to its start without touching voices, warehouseClip or guideSpline,
// which OnDeactivate and the destructor release. The vette pointer is cleared and not deleted
// because it only repeats vehicles[1].
void MISSIONTEST::Reset()
{
    // The kept fields (haul started, escape, saved countdown, tries) stay.
    ReleaseActors();
    vette = nullptr;
    vettePhase = 0;
    chase = ChaseState();
    ReleaseRamp();
    VnMatrixSetIdentity(&rampMatrix);
    jumpRampBuilt = 0;
    vetteGroundTime = 0.0f;
    missionComplete = 0;
    bustMessageUp = 0;
    for (uint32_t &g : eventGates)
        g = 1;
    busted = bustedPending = 0;
    ownBustRules = 1;
}

void MISSIONTEST::ReleaseActors()
{
    // The list holds the addresses of the members, so each pointer is nulled in place after its
    // delete. That lets Reset, OnDeactivate and the destructor call this one after another.
    for (ACTOR **a : {&rockyInCar, &rockyIdle, &rockyWaiting, &vetteDriver, &texDriver})
    {
        delete *a;
        *a = nullptr;
    }
}

void MISSIONTEST::ReleaseVoices()
{
    for (Sound *&v : voices)
    {
        if (v && g_soundSystem)
            g_soundSystem->DestroySound(v);
        v = nullptr;
    }
}

void MISSIONTEST::PlayVoice(TestVoice voice)
{
    if (voices[voice] && g_soundSystem)
        g_soundSystem->Play(voices[voice], nullptr);
}

SEMI *MISSIONTEST::Truck() const { return SemiInSlot(0); }

// Slot 2 holds the second truck only in the escape. In the train yard OnActivate puts the police
// cars into slots 1 and 2, so what a slot means depends on the visit.
SEMI *MISSIONTEST::SecondTruck() const { return SemiInSlot(2); }

// The type check comes before the cast because trailers[0] is a plain TRAILER pointer. An empty
// slot or another kind of trailer gives null, and callers test for that.
AUTOHAULER *MISSIONTEST::Carrier() const
{
    TRAILER *t = trailers[0];
    return t && t->IsA(AUTOHAULER::GetStaticType()) ? static_cast<AUTOHAULER *>(t) : nullptr;
}

ZANDORCOP *MISSIONTEST::Cop(int32_t i) const
{
    // The police exist in the train yard and for the escape only.
    const bool police = g_currentArea == kTestYard || (haulStarted && escaped);
    // Tests the visit before the index, so in the city before the escape the result is null
    // whatever PoliceCount says. With one police car, Cop(0) is that car and Cop(1) is null, which
    // lets callers loop over both and test each.
    return police && i >= 0 && i < 2 && i < PoliceCount ? PoliceCars[i] : nullptr;
}

// Keeps a slot's Loaded flag and the visibility of its body and four tires in step, for the first
// kCarrierDroppable slots. The slot's own Car object is touched only when loading, where it is
// stowed; unloading leaves it as it is.
void MISSIONTEST::CarriedCarsOnBoard(bool onBoard)
{
    AUTOHAULER *carrier = Carrier();
    if (!carrier)
        return;
    for (int32_t i = 0; i < kCarrierDroppable; ++i)
    {
        CarSlot &slot = carrier->CarSlots[i];
        slot.Loaded = onBoard ? 1 : 0;
        VpAtomic *parts[] = {slot.CarAtomic, slot.TireAtomics[0], slot.TireAtomics[1], slot.TireAtomics[2],
                             slot.TireAtomics[3]};
        for (VpAtomic *a : parts)
            if (a)
                onBoard ? ShowAtomicCallback(a, nullptr) : HideAtomicCallback(a, nullptr);
        if (onBoard && slot.Car)
            slot.Car->Stow(1);
    }
}

void MISSIONTEST::ResetPolice()
{
    for (int32_t i = 0; i < 2; ++i)
        if (ZANDORCOP *cop = Cop(i))
        {
            cop->ResetAt(-1, 0, nullptr);
            cop->PrepBlocker(1, 0);
            if (cop->clump)
                RezzClump(cop->clump);
        }
}

void MISSIONTEST::AimAt(VnFrame *frame) { arrowTarget = frame; }

// Puts rockyWaiting and rockyIdle on the same spot beside the event trigger, using the trigger's
// own axes so the offsets turn with it. Without the trigger both stay unplaced and the mission
// goes on with a log line.
void MISSIONTEST::RockyIdleAtEvent()
{
    EVENTTRIGGER *event = EVENTTRIGGER::Store().Fetch(kTestRockyEvent);
    if (!event || !event->frame)
    {
        Log("MISSIONTEST: no event trigger %i for Rocky", int(kTestRockyEvent));
        return;
    }
    // 1.0 back, 1.1 down and 3.0 to the left of the event's place.
    VnMatrix m = *VnFrameGetWorldMatrix(event->frame);
    MoveAlong(&m, m.at, -1.0f);
    MoveAlong(&m, m.up, -1.1f);
    MoveAlong(&m, m.right, -3.0f);
    // SetMatrix gets sixteen floats row by row: right, up, at, then the position, with 0, 0, 0, 1
    // closing the rows.
    const float placed[16] = {m.right.x, m.right.y, m.right.z, 0.0f, m.up.x, m.up.y, m.up.z, 0.0f,
                              m.at.x,    m.at.y,    m.at.z,    0.0f, m.pos.x, m.pos.y, m.pos.z, 1.0f};
    for (ACTOR *a : {rockyWaiting, rockyIdle})
        if (a)
        {
            a->SetMatrix(placed);
            if (a->PlayAnim(0))
                a->SetLoop(1);
            a->AddToWorld();
        }
    if (rockyIdle)
    {
        rockyIdle->Show();
        rockyIdle->SetAnimating(1);
    }
}

void MISSIONTEST::CreateRockyActors()
{
    Log("Loading ROcky");
    const char *models = manager ? manager->modelsFolder : ".";
    const struct
    {
        ACTOR **actor;
        const char *folder, *anim;
    } rows[] = {{&rockyInCar, "%s\\RockyAuto\\", "Auto.anm"},
                {&rockyWaiting, "%s\\RockyWait\\", "Wait.anm"},
                {&rockyIdle, "%s\\RockyIdle\\", "Idle.anm"}};
    for (const auto &r : rows)
    {
        char folder[kPathSize];
        MissionPath(folder, r.folder, models);
        // The old actor goes first, so a second call does not leak it. A failed creation leaves
        // null in the member, which RockyIdleAtEvent skips; a missing animation is only logged and
        // the actor is kept.
        delete *r.actor;
        *r.actor = CreateMissionActor(folder, nullptr, nullptr);
        if (*r.actor && !(*r.actor)->LoadAnim(r.anim))
            Log("Could not add idle %s", folder);
    }
    RockyIdleAtEvent();
}

void MISSIONTEST::ReplaceSkybox(bool turnTime)
{
    if (!scene)
        return;
    if (scene->skybox)
        Log("Destroyed Skybox");
    scene->LoadSkybox("skybox3", 1);
    // The fog's cycle of the train yard.
    scene->fadeDelay = 30.0f;
    // Total and remaining are set together, so the fade begins with its full 180 to run. With
    // turnTime false both values stay as they were.
    if (turnTime)
        scene->fadeTotal = scene->fadeRemaining = 180.0f;
    scene->fogDensity = 0.015f;
    scene->fogScale = 0.5f;
}

// Chooses the truck's start by the way the player came in. A fresh start passes null for the
// level's own start, the return with the escape uses the stopper, and other arrivals use the link
// from the previous area. If the stopper or the link is missing, the pointer stays null and the
// level's start is used again.
bool MISSIONTEST::CreateTruckByVisit(const char *level, const PlayerProfile *profile)
{
    char truck[kPathSize];
    MissionPath(truck, "%s\\Trucks\\Duck", manager ? manager->modelsFolder : ".");
    VnMatrix start;
    const VnMatrix *at = nullptr;
    if (g_previousArea == -1)
        at = nullptr;
    else if (g_currentArea == kTestCity && haulStarted && escaped)
    {
        // Turned round at the stopper, 4.5 on, on the ground.
        RAILTRIGGER *stopper = RAILTRIGGER::Store().Fetch(kTestReturnStopper);
        if (stopper && stopper->frame)
        {
            start = *VnFrameGetWorldMatrix(stopper->frame);
            // The turn has to come before the move: the 4.5 then runs along the new heading, away
            // from the side the stopper originally faced.
            LevelToHeading(&start, 180.0f);
            MoveAlong(&start, start.at, kTruckFromStopper);
            LogMatrixRows("TP ", start);
            if (!DropOnGround(&start, 0.0f, 10.0f, 100.0f, 1.0f))
                Log("MISSIONTEST: no ground at the stopper");
            at = &start;
        }
        else
            Log("MISSIONTEST: no stopper %i, the truck takes the level's start", int(kTestReturnStopper));
    }
    else if (const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(g_previousArea))
    {
        start = *arrival;
        LevelToHeading(&start, 0.0f);
        at = &start;
    }
    SEMI *semi = CreateJobTruck(level, truck, at, profile);
    if (!semi)
        return false;
    if (semi->Drivetrain)
        semi->Drivetrain->EngineStopped = 1;
    return true;
}

bool MISSIONTEST::CreateCarrierByVisit(const char *level, const PlayerProfile *profile)
{
    char folder[kPathSize];
    MissionPath(folder, "%s\\Trailers\\Auto", manager ? manager->modelsFolder : ".");
    VnMatrix start;
    // Only the return with the escape sets the carrier down behind the truck, which is why
    // OnActivate creates the truck first. The other case, the yard, takes its start from the
    // trailer data of the level's Objects\Cars folder.
    if (g_currentArea == kTestCity && haulStarted && escaped)
    {
        TrailerPointStart(false, 0.0f, 0.0f, kCarrierBehind, false, &start);
        LogMatrixRows("Trailer ", start);
        if (!DropOnGround(&start, 2.0f, 8.0f, 100.0f, 2.0f))
            Log("MISSIONTEST: no ground behind the truck for the carrier");
    }
    else
    {
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%sObjects\\Cars\\", level);
        TrailerPointStart(true, 2.0f, 8.0f, kCarrierBehind, true, &start, "Trailer0.dff", nullptr, false, 100.0f);
    }
    AUTOHAULER *carrier = new AUTOHAULER(scene);
    Log("Creating Trailer %s", folder);
    if (!carrier->Create(folder, &start, 0))
    {
        ReportError("OnActivate: Could not create Trailer[0]");
        // The carrier is not in trailers[0] until Create has succeeded, so ReleaseAll cannot reach
        // it and it is deleted by hand. CreateEscapeVehicles does the reverse: it stores each
        // vehicle in its slot first and leaves a failure to ReleaseAll.
        delete carrier;
        ReleaseAll();
        return false;
    }
    if (profile && profile->invulnerableTrucks)
        carrier->NoCargoDamage = 1;
    carrier->Hitched = 0;
    trailers[0] = carrier;
    // This is a newly created carrier, so its droppable slots are emptied to match the cars
    // dropped on the police in the yard.
    if (g_currentArea == kTestCity && haulStarted && escaped)
        CarriedCarsOnBoard(false);
    return true;
}

bool MISSIONTEST::CreateEscapeVehicles(const char *level)
{
    const char *models = manager ? manager->modelsFolder : ".";
    char folder[kPathSize];
    // The second truck at the level's third truck start, silent.
    MissionPath(folder, "%s\\Trucks\\Tex", models);
    SEMI *tex = new SEMI(scene);
    vehicles[2] = tex;
    if (!tex->Create(level, folder, 1, 2, nullptr))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return false;
    }
    SetSemiVolume(tex, kSemiEngine, 0.0f);
    // The Vette 40 behind the truck's start.
    SEMI *semi = Truck();
    VnMatrix start;
    // Identity is the fallback: without a truck frame the Vette is created at the world's origin.
    VnMatrixSetIdentity(&start);
    if (semi && semi->frame)
    {
        start = *VnFrameGetWorldMatrix(semi->frame);
        MoveAlong(&start, start.at, -kVetteBehind);
    }
    MissionPath(folder, "%s\\Trucks\\Man-o-War", models);
    CAR *car = new CAR(scene);
    vehicles[1] = car;
    vette = car;
    if (!car->Create(level, folder, 0, 1, nullptr, 0, -1.0f, &start))
    {
        ReportError("OnActivate: Could not create car 1");
        ReleaseAll();
        return false;
    }
    // Comes after the Vette's start was read from the truck's frame, so the 40 is measured from
    // where the truck was created and not from where this drop puts it.
    if (semi)
        semi->DropAtTrackPoint(-1, 0, nullptr, trailers[0]);
    car->Hide();
    return true;
}

// Returns false only when a spline should load and does not, and OnActivate then gives up.
// Arriving from the city needs no spline and succeeds at once. A fresh start reads V1Arrowspline;
// coming back from area 5 reads VR1Arrowspline.
bool MISSIONTEST::ReadArrowSpline()
{
    if (g_previousArea == kTestCity)
        return true;
    const char *name = g_previousArea == -1 ? "V1Arrowspline" : "VR1Arrowspline";
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s\\Splines\\%s.spl", manager ? manager->levelsFolder : ".", name);
    ReleaseGuideSpline();
    guideSpline = LoadSplineFile(path);
    if (!guideSpline)
    {
        Log("Could not find track %s", path);
        return false;
    }
    Log("Found Track");
    SetGuideSpline(guideSpline);
    arrowHidden = 0;
    RestartSplineSearch(100000.0f);
    return true;
}

// Builds one of four visits from g_previousArea, g_currentArea and the kept fields: the fresh
// start, the yard, and the return to the city without or with the escape. The order carries
// dependencies: level objects before the vehicles placed by them, the truck before the carrier and
// the Vette, vehicles before their drivers. Each failing step returns 0 before activated is set.
int32_t MISSIONTEST::OnActivate()
{
    ActivationStart();
    lockWithoutBrake = 0;
    ownBustRules = 1;
    PlayerProfile *profile = CurrentProfile();
    if (!profile)
    {
        ReportError("OnActivate: no player profile");
        ReleaseAll();
        return 0;
    }
    const bool fresh = g_previousArea == -1;
    const bool yard = g_currentArea == kTestYard;
    const bool escape = g_currentArea == kTestCity && escaped;
    const bool police = yard || (g_currentArea == kTestCity && haulStarted && escaped);
    char level[kPathSize];
    char area[16];
    std::snprintf(area, sizeof area, "%d", int(g_currentArea));
    // snprintf returns the length it needed, so a result equal to the buffer size already means a
    // cut path, and the test is a strict less-than. If the level path itself did not fit,
    // CarTrackFolder is not written at all. OpenMissionLevel gets the verdict.
    const bool fit = MissionPath(level, "%s\\Level%s\\", manager ? manager->levelsFolder : ".", area) &&
                     std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level) <
                         int(sizeof CarTrackFolder);
    if (!OpenMissionLevel(fit, level))
        return 0;
    // The level's objects and its blockers.
    for (Family f : {Family::Events, Family::Kills, Family::Gas, Family::Links, Family::Rails, Family::Rear,
                     Family::Drives})
        LoadObjects(f, level);
    scene->LoadSkybox("skybox3", 0);
    if (fresh)
        CreateBlockerFolders(level, {"Blockers0"});
    else if (g_previousArea == kTestCity)
        CreateBlockerFolders(level, {"Blockers1"});
    for (int32_t i = 0; i < DRIVETRIGGER::Store().Count(); ++i)
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(i))
            d->SetActive(0);
    LoadingStep(5);
    driverOffset = record.driverOffset;
    // The police and the links.
    // The police cars of the level's Objects\CopStart on their track.
    if (police)
        CreateZandorCops(scene, level, 1);
    // The links lead to the other level: in area 5 those for area 1 are switched on, in the city
    // those for area 5.
    LINKTRIGGER::SetActiveForLevel(yard ? kTestCity : kTestYard, 1);
    if (yard)
        if (RAILTRIGGER *stopper = RAILTRIGGER::Store().Fetch(kTestReturnStopper))
            stopper->SetActive(1);
    // The vehicles.
    if (!CreateTruckByVisit(level, profile))
        return 0;
    LoadingStep(2);
    if ((yard || escape) && !CreateCarrierByVisit(level, profile))
        return 0;
    if (escape && !CreateEscapeVehicles(level))
        return 0;
    // The yard lends vehicle slots 1 and 2 to the police cars, with null for a car that does not
    // exist. In the escape the same slots belong to the Vette and the second truck, so the police
    // cars stay out of them there.
    if (yard)
        for (int32_t i = 0; i < 2; ++i)
            vehicles[1 + i] = i < PoliceCount ? PoliceCars[i] : nullptr;
    LoadingStep(2);
    PrepCamera();
    LoadArrow();
    if (!ReadArrowSpline())
    {
        ReleaseAll();
        return 0;
    }
    inputBlocked = 0;
    LoadingStep(1);
    LoadMissionHud();
    elapsedClock.Set(-1.0);
    LoadInterior();
    LoadVezud();
    // Rocky is needed only until the haul starts. The test for an already loaded voice keeps a
    // repeated activation from overwriting a sound that is still held.
    if (g_currentArea == kTestCity && !haulStarted)
    {
        CreateRockyActors();
        for (TestVoice v : {kVoiceRocky, kVoiceCanoli})
            if (!voices[v] && g_soundSystem)
                voices[v] = g_soundSystem->LoadSound(kVoiceFiles[v], 4, nullptr);
    }
    eventActive = chase.dropRunning = 0;
    CreateDriverActor();
    if (escape)
    {
        if (!voices[kVoiceMaria] && g_soundSystem)
            voices[kVoiceMaria] = g_soundSystem->LoadSound(kVoiceFiles[kVoiceMaria], 4, nullptr);
        if (SEMI *tex = SecondTruck())
            texDriver = MakeDriverActor(tex->name, texDriverSlot);
        if (vette)
            vetteDriver = MakeDriverActor(vette->name, vetteDriverSlot);
    }
    LoadingStep(1);
    LoadSounds();
    if (!CreateStatusAndHiddenPause())
        return 0;
    filling = choicePending = atGasStation = 0;
    // The visit's start.
    money = shownMoney = float(profile->money);
    objectiveActive = 0;
    // Neutral values for the branches below to replace. The yard and the escape leave the stage at
    // -1 behind the toll stamp; only the return without the escape sets an objective here.
    objectiveStage = -1;
    stageClock.Set(0.0);
    controlsLocked = 0;
    vettePhase = 0;
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile->fuel;
    // On the first visit the mission's 330 replaces the fuel just copied from the profile. It goes
    // into the profile as well as the tank, so the two agree from the start.
    if (g_currentArea == kTestCity && !haulStarted && !escaped)
    {
        profile->fuel = kTestFuel;
        if (playerVehicle && playerVehicle->Drivetrain)
            playerVehicle->Drivetrain->Fuel = kTestFuel;
    }
    else if (g_currentArea == kTestCity && !escaped)
    {
        ShowObjective(kTestToYard);
        // Set after ShowObjective, so the time saved before the change of level stands whatever
        // the clock held until then.
        stageClock.Set(savedCountdown);
    }
    else if (escape)
    {
        OpenVideoClip(warehouseClip, "Guido_warehouse.bik");
        // The ramp is placed from the carrier's frame, so this relies on CreateCarrierByVisit
        // having run earlier in this activation.
        PlaceHaulerRamp();
        objectiveActive = 0;
        ShowStamp(ResultStamp::TollPaid);
        controlsLocked = 1;
    }
    else if (yard)
    {
        ShowStamp(ResultStamp::TollPaid);
        chase.bustClock = 0.0f;
        controlsLocked = 1;
        // Replaces the skybox loaded near the start of this activation and starts the yard's fog
        // and fade values with it.
        ReplaceSkybox(true);
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
    }
    OpenLostCargoClip();
    busted = 0;
    // A fresh start opens the driver log at the job page and blocks input again, undoing the
    // earlier inputBlocked = 0. Any other visit makes the call with zeros and leaves input open.
    if (fresh)
    {
        DriverLogShowJobPage(g_driverLog, lastDt, 1);
        inputBlocked = 1;
    }
    else
        DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
    activated = 1;
    Log("Starting Game");
    return 1;
}

// The tries are the frame's start count: the pause panel's restart takes
// back the one its StartJob added.
int32_t MISSIONTEST::OnCommand(int32_t childId, int32_t code) { return JobOnCommand(childId, code); }

void MISSIONTEST::ReleaseGuideSpline()
{
    // Detached before it is destroyed, so the frame is not left steering the arrow by a freed
    // spline. ReadArrowSpline relies on the same order when it replaces one.
    SetGuideSpline(nullptr);
    if (guideSpline)
        VpSplineDestroy(guideSpline);
    guideSpline = nullptr;
}

// The order matters: money and fuel are saved while the truck still exists, since the fuel lives
// in its drivetrain, and ReleaseMission comes later. haulStarted, escaped, savedCountdown and the
// tries are left alone, because the next visit's OnActivate reads the first three to decide what
// to build.
int32_t MISSIONTEST::OnDeactivate()
{
    ReleaseClip(warehouseClip);
    SaveMoneyAndFuel();
    ReleaseVoices();
    ReleaseActors();
    ReleaseRamp();
    vette = nullptr;
    ReleaseMission();
    ReleaseGuideSpline();
    return 1;
}
