// The long haul: the haul, destination and guide-spline tables, the level
// built for the haul (its first level, or an arrival through a link with
// the rig hitched at the link's arrival point), the level change, the
// objectives and their countdowns, the destination stopper's report, the
// panels the stamps raise, the keys and the retries.
#include "modes/LongHaul.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_longHaulType("LONGHAUL", nullptr, GAMEMODE::GetStaticType());

constexpr float kPointAbove = 2.0f, kPointBelow = 18.0f;
constexpr float kTrailerBehind = 10.0f;
// Arriving from the seafood haul's rest area the rig stands this far on.
constexpr float kFromAreaFiveAhead = 3.0f;
constexpr float kSplineSearch = 10000.0f, kRetrySplineSearch = 100000.0f;
// Key state on which OnKey acts for a key inside the prompt range; other states of such a key are
// swallowed.
constexpr int32_t kReleased = 2;
// Handed to DriveFrame on each driving frame. Neither Reset nor OnActivate clears it, so its value
// outlasts a level change.
float s_haulAccumulator = 0.0f;

// False when formatting fails or the text does not fit. snprintf returns the full length without
// the terminator, so a 16-character result for a 16-byte buffer gives n = 16 and counts as cut
// off.
bool Join(char *out, size_t size, const char *format, const char *a, const char *b)
{
    const int n = std::snprintf(out, size, format, a, b);
    return n >= 0 && size_t(n) < size;
}

// Both switches only turn things on: passing false leaves that setting as it was and does not
// clear it. An index with no stopper is logged and otherwise ignored.
void SwitchStopper(int32_t index, bool stopMode, bool on)
{
    RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(index);
    if (!r)
    {
        Log("No stopper %i in the level", int(index));
        return;
    }
    if (stopMode)
        r->stopMode = 1;
    if (on)
        r->SetActive(1);
}

// Null when the level has no link at this index; AimHaul then stores that null as the arrow's
// target.
VnFrame *LinkFrame(int32_t index)
{
    LINKTRIGGER *l = LINKTRIGGER::Store().Fetch(index);
    return l ? l->frame : nullptr;
}

VnFrame *StopperFrame(int32_t index)
{
    RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(index);
    return r ? r->frame : nullptr;
}
} // namespace

// Rows must stay in HaulKind order, because the job number indexes this table directly. The
// weather columns read, for produce: delay 18000 in the first level, then delay 180 at strength 2
// on arrival. The gas row has -1 in both delays, so the scene keeps its own.
const HaulRow kHauls[kHaulCount] = {
    {"gas", "Zandor", "Tanker", "skybox4", 0, 1,
     {"Hitch up to the tanker", "on the other side of the Gas Station"}, 240.0f,
     {"The Gas Station at Texas Hwy", "Exit #62 needs this gas pronto"}, 1200.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0},
    {"seafood", "Zandor", "Box", "skybox5", 0, 5,
     {"There's a load of Shrimp and Oysters", "at the Rest Area, Exit #61"}, 300.0f,
     {"Haul this load of Shrimp & Oysters", "to the Docks in the Cruise Center"}, 1200.0f, -1.0f, 0.0f, -1.0f, 0.0f,
     1.0f, 0},
    {"produce", "Duck", "Produce4", "skybox6", 1, 4,
     {"Follow the Arrow to your trailer", "Watch out for pedestrains & traffic"}, 180.0f,
     {"Fresh oranges & cherries for the", "Market at I-10 Exit 40"}, 1440.0f, 18000.0f, 0.0f, 180.0f, 0.0f, 2.0f, 0},
    {"tractor", "Duck", "TRTrailer", "skybox7", 1, 6, {"Follow the Arrow to Exit #30", "Hitch up the wide load"}, 360.0f,
     {"Run this tractor back to the", "Court house in the Quarter"}, 1440.0f, 600.0f, 1.0f, 6661313.0f, 0.0f, 0.0f, 1},
};

// The stopper numbers must agree with the ones AimHaul and SetUpLinksAndWeather switch on, or a
// parked load is never matched to its row. They are indices into the rail triggers of the
// destination level, not of the level the haul starts in.
const HaulDestination kHaulDestinations[kHaulCount] = {
    {1, 5, false, 1, 0},
    {2, 3, false, 2, 1},
    {0, 4, true, 3, 2},
    {4, 6, true, 4, 3},
};

// Stopper and area must both match, as the same index can exist in several levels. Index 1 with
// current area 5 gives the gas row; index 1 with current area 3 gives null. Index 0 matches only
// when the previous area was 4.
const HaulDestination *HaulDestinationFor(int32_t index, int32_t previousArea, int32_t currentArea)
{
    for (const HaulDestination &d : kHaulDestinations)
        if (d.stopper == index && (d.byPrevious ? previousArea : currentArea) == d.area)
            return &d;
    return nullptr;
}

// Gas and seafood have one file per part of the journey, while produce and tractor use the same
// file in whatever area they are. A null result is not an error: LoadGuideSpline accepts it and
// drives without a spline.
const char *HaulSplineFile(int32_t haul, int32_t area)
{
    switch (haul)
    {
    case kHaulGas:
        return area == 1 ? "LH1ArrowsplineA.spl" : area == 5 ? "LH1ArrowsplineB.spl" : nullptr;
    case kHaulSeafood:
        return area == 5 ? "LH2ArrowsplineA.spl" : area == 1 || area == 3 ? "LH2ArrowsplineB.spl" : nullptr;
    case kHaulProduce:
        return "LH3Arrowspline.spl";
    case kHaulTractor:
        return "LH4Arrowspline.spl";
    default:
        return nullptr;
    }
}

// ---- LONGHAUL ------------------------------------------------------------------------

TypeInfo *LONGHAUL::GetStaticType() { return &g_longHaulType; }
TypeInfo *LONGHAUL::GetType() const { return &g_longHaulType; }

LONGHAUL::LONGHAUL(MANAGER *m, int32_t modeId, uint32_t modeFlags) : ROUTE(m, modeId, modeFlags)
{
    // Set here rather than in Reset: ChangeLevel stores the remaining time just before it restarts
    // the mode, and ShowObjective reads it back in the next level.
    savedTimeLeft = 0.0f;
    LONGHAUL::Reset();
    actionRules = kHaulActions;
    std::snprintf(name, sizeof name, "LONGHAUL");
}

LONGHAUL::~LONGHAUL() { ReleaseGuideSpline(); }

// The range check protects the callers that use the result as an index into kHauls; they test for
// a negative value first.
int32_t LONGHAUL::Haul() { return g_jobNumber >= 0 && g_jobNumber < kHaulCount ? g_jobNumber : -1; }

// A previous area of -1 marks the start of a haul. This one test decides the trailer's start, the
// loading page, the clock and what a retry goes back to.
bool LONGHAUL::FirstLevel() { return g_previousArea == -1; }

void LONGHAUL::Reset()
{
    focusClump = nullptr;
    focusFrame = nullptr;
    passed = 0;
}

// Can be called repeatedly: LoadGuideSpline, OnDeactivate and the destructor all do so, and the
// pointer is cleared after the first release.
void LONGHAUL::ReleaseGuideSpline()
{
    // The arrow's guide lets go of the spline before it is destroyed, so it is not left pointing
    // at freed memory.
    SetGuideSpline(nullptr);
    if (guideSpline)
        VpSplineDestroy(guideSpline);
    guideSpline = nullptr;
}

// On false, out is not written, so the caller must not use it.
bool LONGHAUL::ArrivalMatrix(VnMatrix *out)
{
    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(g_previousArea);
    if (!arrival)
    {
        Log("No link back to level %i: the truck starts at its start point", int(g_previousArea));
        return false;
    }
    // Works on a copy, leaving the link's own matrix alone. Replacing the copy with a pure turn
    // about Y drops any pitch and roll, but also overwrites the position, which is why pos is
    // saved first and put back afterwards.
    VnMatrix m = *arrival;
    const VnV3d pos = m.pos, yAxis = {0.0f, 1.0f, 0.0f};
    VnMatrixRotate(&m, &yAxis, GetHeadingDegrees(arrival), vnCOMBINEREPLACE);
    m.pos = pos;
    // Done after the levelling, so the shift follows the level heading and does not lift or sink
    // the rig.
    if (g_previousArea == 5)
    {
        m.pos.x += kFromAreaFiveAhead * m.at.x;
        m.pos.y += kFromAreaFiveAhead * m.at.y;
        m.pos.z += kFromAreaFiveAhead * m.at.z;
    }
    // The position was written straight into the matrix, so it has to be updated before it is
    // handed on.
    VnMatrixUpdate(&m);
    *out = m;
    return true;
}

void LONGHAUL::HaulTrailerStart(VnMatrix *out)
{
    // The objects folder holds "Trailer0.dff"; without it (or ground under
    // it) the trailer starts behind the truck.
    TrailerPointStart(true, kPointAbove, kPointBelow, kTrailerBehind, false, out, "Trailer0.dff");
}

// Each case asks whether this is the haul's last level. If so, the destination stopper gets its
// stop mode; otherwise the link to the next level is opened. The stopper is not activated here:
// AimHaul does that when the haul objective is shown. The haul must be a valid index, since the
// row is taken without a check.
void LONGHAUL::SetUpLinksAndWeather(int32_t haul)
{
    const HaulRow &row = kHauls[haul];
    const bool first = FirstLevel();
    switch (haul)
    {
    case kHaulGas:
        if (g_previousArea == 1)
            SwitchStopper(1, true, false);
        else
            LINKTRIGGER::SetActiveForLevel(5, 1);
        break;
    case kHaulSeafood:
    {
        static const char *const kCoronaDefaults[3] = {"-0.8", "-0.18", "-0.2"};
        StartLevelLensFlare(scene->levelFolder, kCoronaDefaults);
        // The seafood haul runs through three levels: area 5 opens the link to 1, area 1 opens the
        // link to 3, and area 3 holds the stopper.
        if (g_currentArea == 3)
            SwitchStopper(2, true, false);
        else
            LINKTRIGGER::SetActiveForLevel(g_currentArea == 5 ? 1 : 3, 1);
        break;
    }
    case kHaulProduce:
        if (g_previousArea == 4)
            SwitchStopper(0, true, false);
        else
            LINKTRIGGER::SetActiveForLevel(6, 1);
        break;
    default:
        if (g_previousArea == 6)
            SwitchStopper(4, true, false);
        else
            LINKTRIGGER::SetActiveForLevel(4, 1);
        break;
    }
    scene->LoadSkybox(row.skybox, row.rain);
    // Only the start weather is applied here; OnActivate sets the arrival weather for later
    // levels.
    if (first && row.startRainDelay >= 0.0f)
    {
        scene->rainDelay = row.startRainDelay;
        scene->rainDirection = row.startRainDirection;
    }
    fee = kHaulFee;
}

// The old spline goes first, so after a missing file or a failed read none is set and the arrow
// cannot follow the previous level's path.
bool LONGHAUL::LoadGuideSpline(int32_t haul)
{
    ReleaseGuideSpline();
    const char *file = HaulSplineFile(haul, g_currentArea);
    if (!file)
    {
        Log("No guide spline for the %s haul in area %i: the arrow points at its target", kHauls[haul].job,
            int(g_currentArea));
        return true;
    }
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\Splines\\%s", manager ? manager->levelsFolder : ".", file);
    guideSpline = LoadSplineFile(path);
    if (!guideSpline)
        return false;
    Log("Found Track");
    SetGuideSpline(guideSpline);
    RestartSplineSearch(kSplineSearch);
    return true;
}

// Builds the level in dependent steps: scene, triggers, truck, trailer, HUD, guide spline, then
// the objective. A step that fails ends the activation with 0.
int32_t LONGHAUL::OnActivate()
{
    BeginActivation();
    lockWithoutBrake = 1;
    const int32_t haul = Haul();
    PlayerProfile *profile = CurrentProfile();
    if (haul < 0 || !profile)
    {
        ReportError(haul < 0 ? "OnActivate: no haul %i" : "OnActivate: no player profile %i", int(g_jobNumber));
        ReleaseAll();
        return 0;
    }
    const HaulRow &row = kHauls[haul];
    // From here the running total is this float; it goes back to the profile through ProfileMoney
    // on payment and on deactivation.
    money = shownMoney = float(profile->money);
    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");

    const bool first = FirstLevel();
    char area[16];
    std::snprintf(area, sizeof area, "Level%i", int(g_currentArea));
    char level[kSceneFolderSize], truck[kManagerFolder + 32], trailerFolder[kManagerFolder + 32];
    const char *models = manager ? manager->modelsFolder : ".";
    // The joins run left to right and stop at the first that does not fit. The level folder must
    // come first, since the next two are built on it; it keeps its trailing backslash, so
    // "Level5\" plus "Objects\Hauls\" needs no separator.
    if (!Join(level, sizeof level, "%s\\%s\\", manager ? manager->levelsFolder : ".", area) ||
        !Join(ObjectsFolder, sizeof ObjectsFolder, "%s%s", level, "Objects\\Hauls\\") ||
        !Join(CarTrackFolder, sizeof CarTrackFolder, "%s%s", level, "Objects\\Cars\\") ||
        !Join(truck, sizeof truck, "%s\\Trucks\\%s", models, row.truck) ||
        !Join(trailerFolder, sizeof trailerFolder, "%s\\Trailers\\%s", models, row.trailer))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }
    if (!CreateJobScene(level))
        return 0;
    DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 1, -1);
    LoadingPage(1);

    // Links and rails come before the truck and the weather: ArrivalMatrix looks up a link, and
    // SetUpLinksAndWeather fetches links and stoppers.
    LoadFamily(Family::Links, level);
    LoadFamily(Family::Rails, level);
    LoadFamily(Family::Rear, level);
    LoadFamily(Family::Gas, level);
    if (g_currentArea == 4)
        CreateBlockerFolders(level, {"HQ", "Blockers2"});
    LoadingPage(2);
    driverOffset = kHaulDriverOffset;
    VnMatrix arrival;
    // The matrix is filled only when this is true. Otherwise null is passed and the truck begins
    // at its own start point.
    const bool arrived = !first && ArrivalMatrix(&arrival);
    SEMI *semi = CreateJobTruck(level, truck, arrived ? &arrival : nullptr, profile);
    if (!semi)
        return 0;
    SetUpLinksAndWeather(haul);
    LoadingPage(2);

    VnMatrix start;
    if (first)
        HaulTrailerStart(&start);
    else
        TrailerPointStart(false, kPointAbove, kPointBelow, kTrailerBehind, false, &start);
    TRAILER *trailer = CreateJobTrailer(trailerFolder, &start, profile);
    if (!trailer)
        return 0;
    // An arriving rig must already be coupled, as its clock and objective are those of the haul
    // stage. The trailer is uncoupled once before hitching, so that Hitch begins from a loose
    // trailer.
    if (!first)
    {
        semi->DropAtTrackPoint(-1, 0, nullptr, trailer);
        trailer->Unhitch();
        trailer->Hitch(semi, 1);
    }
    LoadingPage(2);

    if (!BuildJobHud(row.skybox))
        return 0;
    if (!LoadGuideSpline(haul))
    {
        ReportError("OnActivate: Could not load the guide spline");
        ReleaseAll();
        return 0;
    }
    // Must come before ShowObjective, which sets choicePending; clearing it later would leave
    // Space unable to start the objective.
    filling = choicePending = atGasStation = eventActive = 0;
    eventTime = 0.0f;

    // An arrival closes the driver's log and shows the haul objective at once. In the first level
    // the log stays open with input blocked, and the fetch objective waits for SetupEventDone.
    if (!first)
    {
        if (row.arrivalRainDelay >= 0.0f)
        {
            scene->rainDelay = row.arrivalRainDelay;
            scene->rainDirection = row.arrivalRainDirection;
            scene->weatherStrength = row.arrivalStrength;
        }
        if (row.arrivalDry)
        {
            scene->fogDensity = 0.0f;
            scene->rainDrawing = 0;
        }
        DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
        inputBlocked = 0;
        ShowObjective(kHaulStage);
        if (g_soundSystem)
            g_soundSystem->ResumeRadio();
    }
    else
        inputBlocked = 1;
    profile->fuel = kHaulFuel;
    if (semi->Drivetrain)
    {
        semi->Drivetrain->Fuel = profile->fuel;
        semi->Drivetrain->EngineStopped = 0;
    }
    Log("Starting Game");
    return 1;
}

void LONGHAUL::LoadingPage(int32_t steps)
{
    if (FirstLevel())
        DriverLogShowJobPage(g_driverLog, lastDt, steps);
    else if (g_currentArea == 3)
        DriverLogShowStatusPage(g_driverLog, lastDt, steps);
    else
        DriverLogShowInspection(g_driverLog, lastDt, steps, 1);
}

// The fuel is read from the truck before ReleaseJob, while the vehicle is still there to be read.
int32_t LONGHAUL::OnDeactivate()
{
    PlayerProfile *profile = CurrentProfile();
    if (profile)
    {
        if (playerVehicle && playerVehicle->Drivetrain)
            profile->fuel = playerVehicle->Drivetrain->Fuel;
        profile->money = ProfileMoney(money);
        SavePlayerProfile(profile);
    }
    ReleaseGuideSpline();
    ReleaseJob();
    Log("LONGHAUL Destroyed");
    return 1;
}

int32_t LONGHAUL::ChangeLevel()
{
    // The clock is one budget for the whole haul: a gas haul that used 450 of its 1200 seconds
    // begins the next level with 750.
    savedTimeLeft = float(stageClock.GetTotal());
    if (PlayerProfile *profile = CurrentProfile(); profile && playerVehicle && playerVehicle->Drivetrain)
        profile->fuel = playerVehicle->Drivetrain->Fuel;
    // The log is opened only to draw one loading page and is closed again before the restart.
    DriverLogShow(g_driverLog, 1, scene, 1, 0, 0, 0, -1);
    if (g_currentArea == 3)
        DriverLogShowStatusPage(g_driverLog, lastDt, 1);
    else
        DriverLogShowInspection(g_driverLog, lastDt, 1, HitchedTrailer() ? 1 : 0);
    DriverLogShow(g_driverLog, 0, nullptr, 0, 0, 0, 0, -1);
    return Restart();
}

// The order is a priority: an open driver's log takes the whole frame, a finished job comes before
// a level change, and only then is the frame driven. Once leaveNow is set, neither finishing nor
// changing level starts; a pending leaveRequested also holds back the level change.
int32_t LONGHAUL::Update(float dt)
{
    if (DriverLogShown(g_driverLog))
        return LogOverlayStep(dt);
    if (!leaveNow && jobFinished)
        return FinishJob(dt);
    if (!leaveNow && !leaveRequested && areaChanged)
        return ChangeLevel();
    wantsSetupScene = 0;
    return DriveFrame(dt, false, s_haulAccumulator);
}

void LONGHAUL::UpdateJobArrow(float dt)
{
    // The spline leads to the destination, so it is followed only with the trailer on. Without a
    // trailer, or without a spline, the arrow points straight at arrowTarget.
    if (HitchedTrailer() && splineGuide.spline)
        UpdateSplineArrow(dt);
    else
        UpdateGuideArrow(dt);
}

// In the first level the arrow leads to the link out; later it leads to the destination stopper,
// or for seafood in between to the next link.
void LONGHAUL::AimHaul(int32_t haul)
{
    if (FirstLevel())
    {
        arrowTarget = LinkFrame(haul == kHaulGas ? 2 : 0);
        return;
    }
    int32_t stopper = -1;
    switch (haul)
    {
    case kHaulGas:
        stopper = 1;
        break;
    case kHaulSeafood:
        // Coming from area 5 means the rig is in the middle level, so the arrow goes to a link. If
        // neither test holds, stopper stays -1 and the arrow keeps its earlier target.
        if (g_previousArea == 5)
            arrowTarget = LinkFrame(1);
        else if (g_currentArea == 3)
            stopper = 2;
        break;
    case kHaulProduce:
        stopper = 0;
        break;
    default:
        stopper = 4;
        break;
    }
    if (stopper >= 0)
    {
        arrowTarget = StopperFrame(stopper);
        SwitchStopper(stopper, false, true);
    }
}

// A stage other than fetch or haul only clears the penalties; clock, message and prompt stay as
// they are.
void LONGHAUL::ShowObjective(int32_t stage)
{
    penaltySeconds = shownPenalty = 0.0f;
    const int32_t haul = Haul();
    if ((stage != kHaulStage && stage != kFetchStage) || haul < 0)
        return;
    const HaulRow &row = kHauls[haul];
    if (stage == kFetchStage)
    {
        SetMessageLines(row.fetch[0], row.fetch[1], "Press Action Key to Begin");
        stageClock.Set(row.fetchSeconds);
        arrowTarget = trailers[0] ? trailers[0]->frame : nullptr;
    }
    else
    {
        RestartSplineSearch(kSplineSearch);
        SetMessageLines(row.haul[0], row.haul[1], "Press Action Key to Begin");
        // The full time is given only where the haul starts. Later levels go on with what
        // ChangeLevel saved, so crossing a link wins no time.
        stageClock.Set(FirstLevel() ? row.haulSeconds : savedTimeLeft);
        AimHaul(haul);
    }
    // Holds the truck until Space is released: OnKey then unlocks the controls and makes the
    // objective active, but only if choicePending is set and objectiveStage is one of the two haul
    // stages.
    controlsLocked = 1;
    objectiveActive = 0;
    objectiveStage = stage;
    choicePending = 1;
    SetPrompt(kSpaceKey, kSpaceKey);
    ShowMessage(4.0f);
}

int32_t LONGHAUL::UpdateReminder(float dt)
{
    // The countdown stands still during an event and while a failure waits for its answer.
    if (eventActive || failedPrompt)
        return 1;
    stageClock.Subtract(dt);
    // Time is tested before the hitch, so a trailer coupled in the very step that brings the clock
    // to zero comes too late.
    if (stageClock.GetTotal() <= 0.0)
    {
        if (objectiveStage == kFetchTrailerStage)
        {
            ShowObjective(5);
            return 1;
        }
        StageClockRanOut(true);
    }
    else if (objectiveStage == kFetchStage && HitchedTrailer())
        ShowObjective(kHaulStage);
    return 1;
}

int32_t LONGHAUL::OnTrigger(float, int32_t, int32_t, int32_t id)
{
    const HaulDestination *d = HaulDestinationFor(id, g_previousArea, g_currentArea);
    // Parking alone is not enough: while the trailer is still hitched the report is ignored, and
    // the load counts once it has been dropped at the stopper.
    if (!d || HitchedTrailer() || !PlayerSemi())
        return 1;
    // Switched off so that the same delivery is not reported a second time.
    if (RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(d->stopper))
        r->SetActive(0);
    ShowStamp(ResultStamp::DeliComplete);
    controlsLocked = 1;
    choicePending = objectiveActive = 0;
    // No prompt is open while the stamp runs. The fee is paid in StampEnded, not here.
    SetPrompt(-1, -1);
    PlayerProfile *profile = CurrentProfile();
    if (!profile)
    {
        Log("OnTrigger: no player profile, the haul is not recorded");
        return 1;
    }
    // The gas row, with flag 1 and slot 0, sets haulOffers[2] and haulTimes[0]. The time recorded
    // is what was left on the clock, not the time used.
    ++profile->jobsDone;
    profile->haulOffers[d->flag + 1] = 1;
    profile->haulTimes[d->timeSlot] = float(stageClock.GetTotal());
    SavePlayerProfile(profile);
    return 1;
}

void LONGHAUL::EnterGasStation() { JobEnterGasStation(); }

// The qualified call goes straight to GAMEMODE, passing over any version in ROUTE.
int32_t LONGHAUL::OnEventTrigger(int32_t index) { return GAMEMODE::OnEventTrigger(index); }

void LONGHAUL::SetupEventDone()
{
    // The driver is in: the fetch objective, its countdown waiting for Space.
    ShowObjective(kFetchStage);
    arrowTarget = trailers[0] ? trailers[0]->frame : nullptr;
    SelectVehicleCamera();
}

// The counterpart of DriverBackIn, which resumes the radio paused here.
void LONGHAUL::DriverOutSounds(SEMI *semi, VnFrame *truckFrame)
{
    if (semi && semi->Drivetrain)
        semi->Drivetrain->EngineStopped = 1;
    SetSemiVolume(semi, kSemiEngine, 0.0f);
    PlayModeSoundAt(kSoundTruckDoorOut, truckFrame);
    PlaySemiSound(semi, kSemiAirBrakeSet);
    if (g_camFunctions)
        g_camFunctions->TriggerCamera(15);
    if (g_soundSystem)
        g_soundSystem->PauseRadio();
}

void LONGHAUL::DriverBackIn()
{
    if (g_soundSystem)
        g_soundSystem->ResumeRadio();
    PlayModeSoundAt(kSoundTruckCrank, playerVehicle ? playerVehicle->frame : nullptr);
}

void LONGHAUL::StampEnded(ResultStamp stamp, bool)
{
    // Failure stamps handled by the shared code end here; the switch sees only the rest.
    if (FailureStampEnded(stamp, true))
        return;
    switch (stamp)
    {
    case ResultStamp::DeliComplete:
        ShowPanel("Excellent Work!", "Press Escape to return to Classifieds", "Press Action Key to begin next Job");
        // Only whole units are paid: a fee of 500.75 would add 500. The new total is saved at once
        // rather than at deactivation.
        money += float(int32_t(fee));
        if (PlayerProfile *profile = CurrentProfile())
        {
            profile->money = ProfileMoney(money);
            SavePlayerProfile(profile);
        }
        failedPrompt = 0;
        // Lets the next Space set jobFinished, which Update turns into FinishJob.
        passed = 1;
        break;
    // These stamps do not end the job, so driving goes on without a panel.
    case ResultStamp::LostTime:
    case ResultStamp::None:
        break;
    // Any other stamp is a failure. failedPrompt both stops the countdown and makes Space a retry.
    default:
        ShowPanel("You have Failed", "", "Press Action Key to Retry");
        failedPrompt = 1;
        choicePending = 0;
        break;
    }
}

void LONGHAUL::DrawStatus(float dt) { DrawJobStatus(dt, JobPanel::Haul); }

// Keys go first to an open driver's log, then to the ordinary actions if they lie outside the
// prompt range; a negative promptKeyFirst means no prompt is open.
int32_t LONGHAUL::OnKey(int32_t key, int32_t state)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnKey(key, state);
    if (promptKeyFirst < 0 || key < promptKeyFirst || key > promptKeyLast)
        return HandleKeyAction(key, state);
    if (state != kReleased)
        return 1;
    promptAnswered = 1;
    if (key != kSpaceKey)
        return HandleKeyAction(key, state);
    // After the ticket is settled control goes on to the tests below, so the same Space can also
    // finish the job or start the objective.
    if (bustedPending)
        SettleTicket();
    else if (retryPrompt || failedPrompt)
    {
        // The old prompt is cleared before StartJob, because ShowObjective opens a new one in
        // there.
        retryPrompt = failedPrompt = 0;
        SetPrompt(-1, -1);
        // StartJob raises the count itself: at 2 one more try begins and makes it 3, and the next
        // Space leaves the mode.
        if (attemptCount < 3)
            StartJob();
        else
            leaveNow = 1;
        return 1;
    }
    if (passed)
        jobFinished = 1;
    else if (choicePending && (objectiveStage == kHaulStage || objectiveStage == kFetchStage))
    {
        objectiveActive = 1;
        controlsLocked = choicePending = 0;
        ShowMessage(0.1f);
    }
    else
        return 1;
    SetPrompt(-1, -1);
    promptAnswered = 0;
    return 1;
}

// Puts truck, trailer, fuel and damage back without reloading the level. The first level returns
// to the fetch stage, a later one to the haul stage.
int32_t LONGHAUL::StartJob()
{
    ++attemptCount;
    ClearCutsceneState();
    if (g_camFunctions && scene)
        g_camFunctions->CutsceneCamera = scene->cameraMode;
    shownTruckDamage = shownCargoDamage = 0;
    penaltySeconds = shownPenalty = 0.0f;
    if (scene && playerVehicle && playerVehicle->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    if (TRAILER *hitched = HitchedTrailer())
    {
        RestartSplineSearch(kRetrySplineSearch);
        // Uncoupled first, since truck and trailer are put back separately below.
        hitched->Unhitch();
    }
    // Cleared ahead of ShowObjective, which sets choicePending and locks the controls again.
    filling = choicePending = atGasStation = failedPrompt = retryPrompt = eventActive = 0;
    eventTime = 0.0f;
    controlsLocked = 0;
    SEMI *semi = PlayerSemi();
    TRAILER *trailer = trailers[0];
    PlayerProfile *profile = CurrentProfile();
    if (semi)
    {
        // A retry after a breakdown starts with a whole truck.
        semi->RepairParts();
        semi->TotalDamage = 0.0f;
        semi->DropAtTrackPoint(-1, 0, nullptr, nullptr);
    }
    if (trailer && semi)
        trailer->ResetAt(-1, 0, nullptr);
    if (profile)
        profile->fuel = kHaulFuel;
    // A retry in a later level gets the time the rig arrived with, not the haul's full time, and
    // the truck is dropped once more, this time together with its trailer.
    if (!FirstLevel())
    {
        if (semi && semi->Drivetrain)
            semi->Drivetrain->Fuel = kHaulFuel;
        ShowObjective(kHaulStage);
        stageClock.Set(savedTimeLeft);
        SwitchStopper(1, false, true);
        if (semi)
            semi->DropAtTrackPoint(-1, 0, nullptr, trailer);
    }
    else
    {
        eventActive = 0;
        controlsLocked = 1;
        ShowObjective(kFetchStage);
        eventTime = 0.0f;
    }
    if (semi && semi->Drivetrain)
        semi->Drivetrain->Fuel = profile ? profile->fuel : kHaulFuel;
    if (trailer)
        trailer->CargoDamage = 0.0f;
    // The camera is updated again because the truck has been moved since the update at the top.
    if (scene && playerVehicle && playerVehicle->frame)
    {
        scene->SelectCameraMode(0, nullptr);
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    }
    RestoreDriveCamera();
    return 1;
}
