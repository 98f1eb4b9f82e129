// The driving school's set-up: construction, the instructor's voices, the
// yard built on Level0 (triggers, truck, trailer at its point, HUD, sounds,
// pause panel) under the "Training" loading screen, the set-up scene started
// at once, the release, the frame step with the idle voice and the
// introduction's timed rows.
#include "modes/TrainingMode.h"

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
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/tool/2d/path.h"

namespace
{
TypeInfo g_trainingType("TRAININGMODE", nullptr, GAMEMODE::GetStaticType());

constexpr int32_t kSoundKindMenu = 4;
constexpr float kTrainingFuel = 100.0f;
// The trailer's start without its point: this far behind the truck.
constexpr float kTrailerBehind = 12.0f;
// Passed by TrailerStart to TrailerPointStart next to kTrailerBehind, the fallback distance.
constexpr float kPointBelow = 20.0f;
// Compared with idleTimer, which adds up Update's dt while a key prompt is open and goes back to
// zero when there is none.
constexpr float kIdleAfter = 30.0f;
// The two ends of the key range given to SetPrompt for the camera choice. The codes are
// consecutive, so F2, code 60, lies between them.
constexpr int32_t kKeyF1 = 59, kKeyF3 = 61;
// Values written straight into Drivetrain->Gear by introduction rows. A row with gear -1 leaves
// the gear as it is.
constexpr int32_t kGearReverse = 0, kGearFirst = 2;

// Handed to DriveFrame on each Update. It lives at file scope, so every TRAININGMODE object shares
// it and Reset does not clear it.
float s_trainingAccumulator = 0.0f;

// Indexed by voice number, the same number VoiceSlot turns into a handle, so the order here has to
// match the kVoice constants. A null entry is a voice without a recording: LoadVoices skips it and
// its slot stays empty.
const char *const kVoiceFiles[kCourseVoiceCount] = {
    "Opening1.wav",  "Opening2.wav",   "Opening3.wav",   "Opening4.wav",   "Opening5.wav",   "obstacle1.wav",
    "obstacle2a.wav", "obstacle2b.wav", "obstacle3.wav",  "obstacle4.wav",  "obstacle5.wav",  "obstacle6a.wav",
    "obstacle6b.wav", nullptr,          "Complete1.wav",  "Complete2.wav",  "Complete3.wav",  "Complete4.wav",
    "Complete5.wav",  "Complete6.wav",  "Complete7.wav",  "Fail1.wav",      "Fail2.wav",      "Fail3.wav",
    "Idle1.wav",      "Restarta.wav",   "Restartb.wav",   "payfee.wav",
};

// The introduction: (time, what happens) rows in time order.
const IntroRow kIntro[] = {
    {2.0f, {"Welcome to Roziz Irozudu ZIR", "Truck Driver Training Facility", nullptr}, 24, -1, -1, kNoVoice, false,
     false, kIntroShowUntilDismissed},
    {5.0f, {"Press Action Key to Continue", "", "Action Key  = Spacebar"}, -1, -1, -1, kVoiceOpening1, false, true,
     kIntroNothing},
    {6.0f, {"Default Driving Controls", "", ""}, -1, -1, -1, kNoVoice, false, false, kIntroNothing},
    {8.0f, {"Forward, Reverse, and steering", "are controled by the Arrow Keys", "Press Action Key to Continue"}, -1,
     -1, -1, kNoVoice, false, true, kIntroNothing},
    {8.1f, {nullptr, nullptr, nullptr}, -1, -1, -1, kVoiceOpening1 + 1, false, false, kIntroNothing},
    {9.0f, {"Changing Gears", "", ""}, -1, -1, -1, kNoVoice, false, false, kIntroNothing},
    {11.0f, {"Low (z)   High (x)", "Airbrake (Control)", "Press Action Key to Continue"}, -1, -1, -1, kNoVoice, false,
     true, kIntroNothing},
    {11.8f, {nullptr, nullptr, nullptr}, -1, -1, -1, kVoiceOpening1 + 2, false, false, kIntroNothing},
    {12.0f, {"Default Camera Settings", "", ""}, -1, -1, -1, kNoVoice, false, false, kIntroNothing},
    {14.0f, {"Camera Setting A(F1)", "Forward", ""}, -1, 11, kGearFirst, kNoVoice, false, false, kIntroNothing},
    {16.0f, {"Camera Setting A(F1)", "Reverse", "Press Action Key to Continue"}, -1, -1, kGearReverse, kNoVoice, false,
     true, kIntroChaseCamera},
    {17.0f, {"Camera Setting B(F2)", "Forward", ""}, -1, 13, kGearFirst, kNoVoice, false, false, kIntroNothing},
    {19.0f, {"Camera Setting B(F2)", "Reverse", "Press Action Key to Continue"}, -1, 8, kGearReverse, kNoVoice, false,
     true, kIntroNothing},
    {20.0f, {"Camera Setting C(F3)", "Forward", ""}, -1, 3, kGearFirst, kNoVoice, false, false, kIntroNothing},
    {22.0f, {"Camera Setting C(F3)", "Reverse", "Press Action Key to Continue"}, -1, -1, kGearReverse, kNoVoice, false,
     true, kIntroNothing},
    {22.4f, {"Select your Default Camera Setting", "Press F1(Setting A), F2(Setting B)", "or F3(Setting C)"}, 24, -1,
     kGearFirst, kNoVoice, false, false, kIntroCameraPrompt},
    {22.8f, {"To become a Certified Truck Driver", "Your Must be Certified in a Driving Course", ""}, 20, -1, -1,
     kNoVoice, false, false, kIntroOverview},
    {23.8f, {nullptr, nullptr, nullptr}, 21, -1, -1, kNoVoice, false, false, kIntroFocusCentre},
    {25.8f, {nullptr, nullptr, nullptr}, -1, -1, -1, kVoiceOpening1 + 3, false, false, kIntroNothing},
    {29.0f, {nullptr, nullptr, nullptr}, -1, -1, -1, kNoVoice, false, false, kIntroFadeOut},
    {30.9f, {"Fuel up at Gas Station before you begin", "", "Park Rear Wheels in designated area"}, 22, -1, -1,
     kNoVoice, true, false, kIntroFadeIn},
    {35.0f, {nullptr, nullptr, nullptr}, 23, -1, -1, kNoVoice, false, false, kIntroNothing},
    {41.0f, {nullptr, nullptr, nullptr}, -1, -1, -1, kNoVoice, false, false, kIntroCutsceneCamera},
    {42.0f, {nullptr, nullptr, nullptr}, -1, -1, -1, kNoVoice, false, false, kIntroEnd},
};
} // namespace

// Null has two causes, a number outside the table or an entry without a file, and LoadVoices
// treats both as nothing to load.
const char *CourseVoiceFile(int32_t voice)
{
    return voice >= 0 && voice < kCourseVoiceCount ? kVoiceFiles[voice] : nullptr;
}

// The count comes from the size of the table, so a new row needs no other change here. Rows must
// stay in time order, because RunIntro takes the first one that matches.
const IntroRow *CourseIntro(int32_t *count)
{
    *count = int32_t(sizeof kIntro / sizeof kIntro[0]);
    return kIntro;
}

// Tests the half-open span from t, left out, to t + dt, included, so a row fires once as the clock
// passes it. With t = 4.99 and dt = 0.02 the row at 5.0 fires; the next frame starts at 5.01 and
// no longer matches. A row at time 0 would not fire, since the clock starts there. With dt = 0
// nothing fires.
bool IntroStepReached(float t, float dt, float T) { return t < T && T <= t + dt; }

// Halving stops at kLowestCourseFee: a fee below twice that amount gives the floor and not its
// half, so repeated calls settle there and never reach zero.
float HalvedCourseFee(float fee)
{
    const float half = fee * 0.5f;
    return half < kLowestCourseFee ? kLowestCourseFee : half;
}

// ---- TRAININGMODE ---------------------------------------------------------------

TypeInfo *TRAININGMODE::GetStaticType() { return &g_trainingType; }
TypeInfo *TRAININGMODE::GetType() const { return &g_trainingType; }

// Reset is called with its class name because virtual dispatch does not reach a derived class
// during construction anyway. The name is written last, after the base constructor has run.
TRAININGMODE::TRAININGMODE(MANAGER *m, int32_t modeId, uint32_t modeFlags) : GAMEMODE(m, modeId, modeFlags)
{
    TRAININGMODE::Reset();
    std::snprintf(name, sizeof name, "TRAININGMODE");
}

// Also covers a mode destroyed without OnDeactivate. Both steps can follow an earlier release,
// since the screen pointer and the voice handles are set to null once freed.
TRAININGMODE::~TRAININGMODE()
{
    delete trainingScreen;
    trainingScreen = nullptr;
    ReleaseVoices();
}

// Puts the course's own counters back to their starting values. OnActivate sets several of them
// again itself, so an activation does not depend on a Reset just before it.
void TRAININGMODE::Reset()
{
    // The voice handles are not touched: they are empty before the first
    // activation and after every deactivation (which frees them), and a
    // Reset between the two must not drop live sounds.
    introRunning = 0;
    idleTimer = 0.0f;
    voiceTalking = 0;
    courseFee = kCourseFee;
    deckCheckpoint = laneCheckpoint = 0;
    attemptCount = 0;
    driverOffset = 0.0f;
    scenesKeepRadio = 1;
}

// Maps a voice number to the member that holds its handle. The tests run upward through the number
// ranges, each subtracting the first voice of its group, so the constants must keep the order
// openings, obstacles, completions, failures, then the single voices. The result is null only for
// a number out of range; the handle it points to may still be null.
Sound **TRAININGMODE::VoiceSlot(int32_t v)
{
    if (v < 0 || v >= kCourseVoiceCount)
        return nullptr;
    if (v < kVoiceObstacle1)
        return &openingVoices[v - kVoiceOpening1];
    if (v < kVoiceComplete1)
        return &obstacleVoices[v - kVoiceObstacle1];
    if (v < kVoiceFail1)
        return &completeVoices[v - kVoiceComplete1];
    if (v < kVoiceIdle)
        return &failVoices[v - kVoiceFail1];
    switch (v)
    {
    case kVoiceIdle:
        return &idleVoice;
    case kVoiceFailedTest:
        return &failedTestVoice;
    case kVoiceRestart:
        return &restartVoice;
    // The range check at the top leaves only the fee voice for this case. A new single voice needs
    // its own case above, or it would share this slot.
    default:
        return &payFeeVoice;
    }
}

// Fills only empty slots, so a second call does not load a sound twice or lose a live handle.
// Without a sound system nothing is loaded and the handles stay as they are.
void TRAININGMODE::LoadVoices()
{
    if (!g_soundSystem)
        return;
    // The order the files are read in: openings, completions, failures,
    // idle, the restarts, the fee, the obstacles, then the click.
    static const int32_t kRanges[][2] = {{kVoiceOpening1, kVoiceObstacle1}, {kVoiceComplete1, kCourseVoiceCount},
                                         {kVoiceObstacle1, kVoiceComplete1}};
    // The second range runs from the completions to the end of the table, which takes in the
    // failures, the idle voice, the restarts and the fee. The obstacles come last although their
    // numbers are lower.
    for (const auto &range : kRanges)
        for (int32_t v = range[0]; v < range[1]; ++v)
        {
            Sound **slot = VoiceSlot(v);
            if (slot && !*slot && CourseVoiceFile(v))
                *slot = g_soundSystem->LoadSound(CourseVoiceFile(v), kSoundKindMenu, nullptr);
        }
    if (!cbSound)
        cbSound = g_soundSystem->LoadSound("cb.smx", kSoundKindMenu, nullptr);
}

// Clears every handle even when the sound system is already gone, so no stale pointer is left and
// the next LoadVoices sees empty slots.
void TRAININGMODE::ReleaseVoices()
{
    for (int32_t v = 0; v < kCourseVoiceCount; ++v)
        if (Sound **slot = VoiceSlot(v); slot && *slot)
        {
            if (g_soundSystem)
                g_soundSystem->DestroySound(*slot);
            *slot = nullptr;
        }
    if (cbSound && g_soundSystem)
        g_soundSystem->DestroySound(cbSound);
    cbSound = nullptr;
}

// Starts the voice together with the radio click. The click does not depend on the voice: a number
// without a loaded sound still gives the click alone. CheckVoices plays the click again once the
// voice has ended.
void TRAININGMODE::PlayVoice(int32_t voice)
{
    Sound **slot = VoiceSlot(voice);
    if (!g_soundSystem)
        return;
    if (slot && *slot)
        g_soundSystem->Play(*slot, nullptr);
    if (cbSound)
        g_soundSystem->Play(cbSound, nullptr);
}

void TRAININGMODE::StopVoice(int32_t voice)
{
    Sound **slot = VoiceSlot(voice);
    if (g_soundSystem && slot && *slot)
        g_soundSystem->Stop(*slot);
}

// Looks the trigger up by its index in the store on each call. A level without it is logged and
// gives null, so callers have to test the result.
RAILTRIGGER *TRAININGMODE::Rail(int32_t index)
{
    RAILTRIGGER *r = RAILTRIGGER::Store().Fetch(index);
    if (!r)
        Log("Course: no railway trigger %i in the level", int(index));
    return r;
}

DRIVETRIGGER *TRAININGMODE::Marker(int32_t index)
{
    DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(index);
    if (!d)
        Log("Course: no drive marker %i in the level", int(index));
    return d;
}

// Finds the frame of whichever trigger the kind and index name. The scale ignores the index, since
// there is one current REARTRIGGER. Null means the trigger is absent, has no frame, or is of
// another kind.
VnFrame *TRAININGMODE::TriggerFrame(const CourseTrigger &t)
{
    switch (t.kind)
    {
    case kRail:
        if (RAILTRIGGER *r = Rail(t.index))
            return r->frame;
        return nullptr;
    case kMarker:
        if (DRIVETRIGGER *d = Marker(t.index))
            return d->frame;
        return nullptr;
    case kScale:
        if (!REARTRIGGER::Current)
            Log("Course: no scale in the level");
        return REARTRIGGER::Current ? REARTRIGGER::Current->frame : nullptr;
    default:
        return nullptr;
    }
}

// Uses the same kinds as TriggerFrame. A trigger missing from the level is logged and skipped, so
// the caller carries on without it.
void TRAININGMODE::Switch(const CourseTrigger &t, int32_t on)
{
    switch (t.kind)
    {
    case kRail:
        if (RAILTRIGGER *r = Rail(t.index))
            r->SetActive(on);
        break;
    case kMarker:
        if (DRIVETRIGGER *d = Marker(t.index))
            d->SetActive(on);
        break;
    case kScale:
        if (REARTRIGGER::Current)
            REARTRIGGER::Current->SetActive(on);
        else
            Log("Course: no scale in the level");
        break;
    default:
        break;
    }
}

// The absolute value makes slow reversing count as stopped too: -0.3 passes, while -0.5 does not
// because the comparison is strict. A missing truck or drivetrain also counts as stopped.
bool TRAININGMODE::RigStopped() const
{
    const DRIVETRAIN *d = playerVehicle ? playerVehicle->Drivetrain : nullptr;
    return !d || std::fabs(d->MPH) < 0.5f;
}

void TRAININGMODE::TrailerStart(VnMatrix *out) { TrailerPointStart(true, 0.0f, kPointBelow, kTrailerBehind, true, out); }

// Builds the whole yard in dependency order: the scene first, then the loading screen that needs
// its camera, the triggers, the truck, the trailer placed from the truck, and the HUD. Returns 1
// when the mode is ready and 0 on failure. The introduction does not start here; SetupEventDone
// starts it after the set-up scene.
int32_t TRAININGMODE::OnActivate()
{
    voiceInterrupted = voiceTalking = 0;
    BeginActivation();
    lockWithoutBrake = 1;
    leaveRequested = leaveNow = inputBlocked = 0;
    Log("Setting Display");
    g_cameraEditorState = 0;
    Log("Loading Level");
    g_jobNumber = 0;

    char level[kSceneFolderSize];
    // The path ends in a backslash, and the folders below are joined straight onto it, so the
    // separator must stay.
    const int n = std::snprintf(level, sizeof level, "%s\\Level0\\", manager ? manager->levelsFolder : ".");
    scene = new SCENE();
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the path was cut short. The tests stop at the first failure, which keeps scene->Create
    // from being given a truncated path.
    if (n < 0 || n >= int(sizeof level) ||
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%sObjects\\Cars\\", level) >= int(sizeof ObjectsFolder) ||
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%s", ObjectsFolder) >= int(sizeof CarTrackFolder) ||
        !scene->Create(level, 1, 1, 1, 1, 0, nullptr, 0))
    {
        ReportError("OnActivate: Could not load world");
        ReleaseAll();
        return 0;
    }
    LoadResultTextures();
    // Drops a screen left by an activation that failed partway, before the pointer is overwritten.
    delete trainingScreen;
    trainingScreen = new LoadScreen(scene->camera);
    trainingScreen->Load("Training");
    trainingScreen->Step(5);

    char textures[kManagerFolder + 4];
    std::snprintf(textures, sizeof textures, "%s\\", manager ? manager->texturesFolder : ".");
    ModeLoaders &loaders = GetModeLoaders();
    // The image path is set again before each trigger loader, so each starts from the textures
    // folder whatever the one before it left set.
    VnImageSetPath(textures);
    // Both arms of the conditional must be void, hence the cast around loaders that return a
    // value. A loader that is not registered is reported and the set-up goes on without its
    // objects.
    loaders.createEventTriggers ? void(loaders.createEventTriggers(scene, level)) : ModeLoaderMissing("CreateEventTriggers");
    VnImageSetPath(textures);
    loaders.createGasTriggers ? loaders.createGasTriggers(scene, level) : ModeLoaderMissing("CreateGASTRIGGERs");
    VnImageSetPath(textures);
    loaders.createRailTriggers ? void(loaders.createRailTriggers(scene, level, 0, 0)) : ModeLoaderMissing("CreateRailTriggers");
    VnImageSetPath(textures);
    loaders.createRearTrigger ? void(loaders.createRearTrigger(scene, level)) : ModeLoaderMissing("CreateRearTrigger");
    VnImageSetPath(textures);
    loaders.createDriveTriggers ? void(loaders.createDriveTriggers(scene, level)) : ModeLoaderMissing("CreateDriveTriggers");
    char blockers[kSceneFolderSize + 32];
    std::snprintf(blockers, sizeof blockers, "%sObjects\\Blockers\\", level);
    loaders.createBlockers ? loaders.createBlockers(scene, blockers) : ModeLoaderMissing("CreateBlockers");
    scene->LoadSkybox("skybox3", 0);

    Log("Creating Cars");
    // The tables are emptied before anything is created, so a failure further down leaves no
    // pointers from an earlier run in them.
    for (OBJECT *&v : vehicles)
        v = nullptr;
    for (TRAILER *&t : trailers)
        t = nullptr;
    char truck[kManagerFolder + 32], trailerFolder[kManagerFolder + 32];
    std::snprintf(truck, sizeof truck, "%s\\Trucks\\Truck", manager ? manager->modelsFolder : ".");
    std::snprintf(trailerFolder, sizeof trailerFolder, "%s\\Trailers\\Trailer", manager ? manager->modelsFolder : ".");
    SEMI *semi = new SEMI(scene);
    // Stored before Create, so the truck is already reachable through the mode's members when
    // ReleaseAll runs on failure.
    playerVehicle = semi;
    vehicles[0] = semi;
    if (!semi->Create(level, truck, 1, 0, nullptr))
    {
        ReportError("OnActivate: Could not create car 0");
        ReleaseAll();
        return 0;
    }
    trainingScreen->Step(2);

    VnMatrix start;
    // Has to follow the creation of the truck, since without a trailer point the start is measured
    // back from it.
    TrailerStart(&start);
    Log("Creating Trailer %i %s", 0, trailerFolder);
    TRAILER *trailer = new TRAILER(scene);
    if (!trailer->Create(trailerFolder, &start, 0))
    {
        ReportError("OnActivate: Could not create Trailer[%i]", 0);
        ReleaseAll();
        return 0;
    }
    trailers[0] = trailer;
    trainingScreen->Step(4);

    Log("Prepping Camera");
    scene->SelectCameraMode(0, nullptr);
    // Places the camera on the truck at once, provided the truck has a frame to look at.
    if (semi->frame)
        scene->UpdateCamera(VnFrameGetWorldMatrix(semi->frame), 1, 1.0f);
    LoadVoices();
    SelectVehicleCamera();
    // A new activation begins with the full fee and no attempts, whatever the last run left.
    failedPrompt = 0;
    attemptCount = 0;
    courseFee = kCourseFee;
    cameraVehicleIndex = 0;

    Log("Loading Graphics");
    Log("Creating Sliders");
    VnImageSetPath(textures);
    char path[kManagerFolder + 16];
    std::snprintf(path, sizeof path, "%s\\Arrow.dff", manager ? manager->modelsFolder : ".");
    arrowClump = LoadClump(path, 1, 0);
    // The arrow is optional: if its model does not load, the mode runs on without it.
    if (arrowClump && scene->world)
        VpWorldAddClump(scene->world, arrowClump);
    trainingScreen->Step(1);
    LoadMapFrame();
    trainingScreen->Step(1);
    LoadStatusFrame();
    trainingScreen->Step(1);
    LoadMessageBox();
    trainingScreen->Step(1);
    CreateScreenTint(0, 0, 0, 128);
    trainingScreen->Step(1);
    CreateHudShapes();
    trainingScreen->Step(1);
    elapsedClock.Set(-1.0);
    VnImageSetPath(textures);
    LoadInterior();
    trainingScreen->Step(3);
    introRunning = 0;
    CreateDriverActor();
    trainingScreen->Step(1);
    LoadSounds();

    if (!CreateStatusAndPause())
        return 0;
    filling = choicePending = coursePaid = 0;

    // The set-up scene at once: there is no driver's log to close first.
    StartSetupEvent();
    if (g_camFunctions)
        g_camFunctions->CutsceneCamera = 11;
    if (semi->Drivetrain)
        semi->Drivetrain->Fuel = kTrainingFuel;
    atGasStation = introRunning = 0;
    eventTime = 0.0f;
    objectiveActive = 0;
    // Stage -1 with objectiveActive at 0 means that no objective has begun yet.
    objectiveStage = -1;
    stageClock.Set(0.0);
    laneCheckpoint = 0;
    // Rail trigger 0 is the one the introduction later turns its focus to in the kIntroFocusCentre
    // row.
    Switch({kRail, 0}, 1);
    trainingScreen->Step(1);
    if (RAILTRIGGER *dock = Rail(5))
        dock->stopMode = 1;
    Log("Starting Game");
    delete trainingScreen;
    trainingScreen = nullptr;
    return 1;
}

// Playback stops first, so no voice is still sounding when ReleaseVoices destroys it. The mode's
// other objects go last.
int32_t TRAININGMODE::OnDeactivate()
{
    delete trainingScreen;
    trainingScreen = nullptr;
    if (g_soundSystem)
        g_soundSystem->StopAll();
    ReleaseVoices();
    ReleaseAll();
    Log("TRAININGMODE Destroyed");
    return 1;
}

// Starts the introduction's clock at zero, so the row times count from the end of the set-up
// scene. The kIntroEnd row gives the controls back.
void TRAININGMODE::SetupEventDone()
{
    // The introduction holds the truck until its last row.
    controlsLocked = 1;
    introRunning = 1;
    eventTime = 0.0f;
}

void TRAININGMODE::DriverOutSounds(SEMI *semi, VnFrame *truckFrame) { DriverOutEngineStopped(semi, truckFrame); }

void TRAININGMODE::DriverBackIn() { PlaySemiSound(PlayerSemi(), kSemiAirBrakeRelease); }

// The introduction advances only from here, and only while introRunning is set, so clearing that
// flag is enough to stop it.
void TRAININGMODE::AfterEventStep(float dt)
{
    if (introRunning)
        RunIntro(dt);
}

// Handles the idle voice and the end-of-voice click, then leaves the driving to DriveFrame. The
// idle timer runs only while a prompt waits for a key, and restarts after each reminder or as soon
// as the prompt is gone.
int32_t TRAININGMODE::Update(float dt)
{
    if (promptKeyFirst != -1)
    {
        idleTimer += dt;
        if (idleTimer > kIdleAfter)
        {
            // The reminder is skipped while another voice speaks, but the timer restarts all the
            // same, so the next try comes a full kIdleAfter later.
            if (idleVoice && !CheckVoices())
            {
                voiceInterrupted = 0;
                PlayVoice(kVoiceIdle);
            }
            idleTimer = 0.0f;
        }
    }
    else
        idleTimer = 0.0f;
    // Polled each frame outside events, because this is how the end of a voice is noticed and the
    // closing click played.
    if (!eventActive)
        CheckVoices();
    if (scene)
        wantsSetupScene = 0;
    return DriveFrame(dt, false, s_trainingAccumulator);
}

// Returns 1 at the first voice found playing and 0 when all are silent. voiceInterrupted remembers
// that a voice was heard, so the first silent call plays the closing click once and clears it.
// voiceTalking holds the same answer for other readers.
int32_t TRAININGMODE::CheckVoices()
{
    voiceTalking = 1;
    auto playing = [](Sound *s) { return s && g_soundSystem && g_soundSystem->IsPlaying(s); };
    for (int32_t v = 0; v < kCourseVoiceCount; ++v)
    {
        Sound **slot = VoiceSlot(v);
        if (playing(*slot))
        {
            voiceInterrupted = 1;
            return 1;
        }
        // Reached when neither this voice nor one with a lower number is playing. A later voice
        // may still be found afterwards, and the volumes are restored then too.
        if (v == kVoiceObstacle6b)
        {
            // The docking voice has ended: the reverse beeper and the
            // engine are heard in full again.
            SEMI *semi = PlayerSemi();
            SetSemiVolume(semi, kSemiBackup, 1.0f);
            SetSemiVolume(semi, kSemiEngine, 1.0f);
        }
    }
    voiceTalking = 0;
    if (cbSound && voiceInterrupted)
    {
        if (g_soundSystem)
            g_soundSystem->Play(cbSound, nullptr);
        voiceInterrupted = 0;
    }
    return 0;
}

// Applies one row in a fixed order: text, gear, camera mode, sounds, prompt, the extra action and
// last the row's camera. Negative numbers and kNoVoice mean leave unchanged.
void TRAININGMODE::RunIntroRow(const IntroRow &row)
{
    CamFunctions *c = g_camFunctions;
    for (int32_t i = 0; i < kMessageLines; ++i)
        if (row.lines[i])
            SetMessageLine(i, row.lines[i]);
    if (row.gear >= 0 && playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Gear = row.gear;
    if (row.sceneMode >= 0 && scene)
        scene->SelectCameraMode(row.sceneMode, nullptr);
    if (row.clickAlone && cbSound && g_soundSystem)
        g_soundSystem->Play(cbSound, nullptr);
    if (row.voice != kNoVoice)
        PlayVoice(row.voice);
    if (row.spacePrompt)
        SpacePrompt();
    switch (row.extra)
    {
    case kIntroShowUntilDismissed:
        ShowMessage(-1.0f);
        break;
    case kIntroChaseCamera:
        SelectVehicleCamera();
        break;
    case kIntroCameraPrompt:
        // Cleared before the prompt opens, so an answer to an earlier prompt cannot pass for this
        // one. RunIntro then holds the clock until a choice is made.
        promptAnswered = 0;
        SetPrompt(kKeyF1, kKeyF3);
        break;
    case kIntroOverview:
        ShowMessage(1.0f);
        if (c)
            c->CutsceneCamera = c->CurrentCustomCam;
        focusClump = nullptr;
        focusFrame = nullptr;
        break;
    case kIntroFocusCentre:
    {
        RAILTRIGGER *centre = Rail(0);
        // Without the trigger the focus is simply empty.
        focusClump = centre ? centre->clump : nullptr;
        focusFrame = nullptr;
        break;
    }
    case kIntroFadeOut:
        if (c)
        {
            c->FadeOut(2.0f);
            // Written after the FadeOut call, so these values stand over whatever the call itself
            // set. The fade-in below does the same with its own pair.
            c->FadeHold[1] = 1;
            c->FadingOut = 0;
        }
        break;
    case kIntroFadeIn:
        if (c)
        {
            c->FadeIn(2.0f);
            c->FadeHold[0] = 1;
            c->FadingIn = 0;
        }
        focusClump = nullptr;
        focusFrame = nullptr;
        ShowMessage(3.0f);
        break;
    case kIntroCutsceneCamera:
        if (c)
            c->TriggerCamera(c->CutsceneCamera);
        break;
    case kIntroEnd:
        // RunIntro has already advanced eventTime before it runs the row, so this zero is not
        // overwritten.
        eventTime = 0.0f;
        messageTime = 3.0f;
        introRunning = 0;
        controlsLocked = 0;
        break;
    default:
        break;
    }
    // The camera of the row comes after the focus it may look at.
    if (row.camera >= 0 && c)
        c->TriggerCamera(row.camera);
}

// Advances the introduction by one frame. Returns 0 while it waits for a key and 1 when the clock
// has moved.
int32_t TRAININGMODE::RunIntro(float dt)
{
    // Topped up on each call, even while a prompt holds the clock, so fuel burnt during the
    // introduction does not count.
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = kTrainingFuel;
    // The clock stands still while a prompt is unanswered, so row times measure running time
    // without the waits. Rows after a prompt cannot fire until the player has answered.
    if (promptKeyFirst != -1 && !promptAnswered)
        return 0;
    const float t = eventTime;
    // The span tested below starts from the old value in t. Each frame begins where the last one
    // ended, leaving no gap between spans.
    eventTime = t + dt;
    int32_t count = 0;
    const IntroRow *rows = CourseIntro(&count);
    for (int32_t i = 0; i < count; ++i)
        if (IntroStepReached(t, dt, rows[i].time))
        {
            // At most one step a frame: the first reached.
            RunIntroRow(rows[i]);
            // Since the clock has already moved on, rows need to lie further apart than one
            // frame's dt; the closest pair is 8.0 and 8.1.
            break;
        }
    return 1;
}
