// The driving school: an obstacle course on Level0 where the player earns
// the truck driver's certification. The course opens with the set-up scene
// and a timed introduction by an instructor on the CB radio; the player then
// refuels, pays the course fee at the certification centre and runs six
// timed obstacles and a finish line, with retries, a certification restart
// after the fourth failure, and the result written to the settings file.
//
// Bodies: TrainingMode.cpp (construction, voices, the level set-up, the
// frame step, the introduction), TrainingCourse.cpp (the stages and their
// tables: completions, briefings, Space answers, retry placements; the
// status panel, the stamps' panels, the keys and actions).
#pragma once

#include <cstdint>

#include "modes/GameMode.h"

class RAILTRIGGER;
class DRIVETRIGGER;
struct Sound;

constexpr int32_t kOpeningVoices = 5, kObstacleVoices = 9, kCompleteVoices = 7, kFailVoices = 3;
constexpr float kCourseFee = 1200.0f, kLowestCourseFee = 100.0f;

// The instructor's voices, one id each; the tables name them by id.
enum CourseVoice : int32_t
{
    kNoVoice = -1,
    kVoiceOpening1 = 0,
    kVoiceObstacle1 = kVoiceOpening1 + kOpeningVoices,
    kVoiceObstacle2a,
    kVoiceObstacle2b,
    kVoiceObstacle3,
    kVoiceObstacle4,
    kVoiceObstacle5,
    kVoiceObstacle6a,
    kVoiceObstacle6b,
    kVoiceObstacleUnused,
    kVoiceComplete1,
    kVoiceFail1 = kVoiceComplete1 + kCompleteVoices,
    kVoiceIdle = kVoiceFail1 + kFailVoices,
    kVoiceFailedTest,
    kVoiceRestart,
    kVoicePayFee,
    kCourseVoiceCount
};
// The file of a voice id ("Opening1.wav" ...), null for the unused ninth
// obstacle handle or an id outside the table.
const char *CourseVoiceFile(int32_t voice);

// A trigger of the course: a railway trigger, a drive marker or the scale.
enum CourseTriggerKind : int32_t
{
    kNoTrigger,
    kRail,
    kMarker,
    kScale
};
struct CourseTrigger
{
    CourseTriggerKind kind;
    int32_t index;
};
struct CourseSwitch
{
    CourseTrigger trigger;
    int32_t on;
};
constexpr int32_t kCourseSwitches = 3;

// What a completion needs of the rig.
enum RigNeed : int32_t
{
    kAnyRig,
    kHitched,
    kUnhitched
};

// A row of the completion table: the report (a trigger id, or -1 for the
// reminder's check at stage 1) and its conditions, then the effects.
struct CompletionRow
{
    int32_t id;
    int32_t stage; // the stage the row belongs to; -1: any
    bool stopped;
    RigNeed rig;
    bool needsDeck, needsLane, needsKindZero;
    int32_t voice; // kNoVoice: no completion (a checkpoint)
    ResultStamp stamp;
    int32_t nextStage;
    CourseSwitch switches[kCourseSwitches];
    CourseTrigger arrow;
    int32_t setDeck, setLane; // -1 unchanged, else the new value
    int32_t camera;           // -1 none
};
// The briefing of a stage (ShowObjective).
struct BriefingRow
{
    int32_t stage;
    int32_t stopVoice, voice; // kNoVoice: none (the briefing then plays the CB click alone)
    const char *lines[3];
    float clock;
    int32_t camera; // -1 none; else the cut-scene camera is kept and this one triggered
    bool lockAndStop; // the objective stops, the controls locked
};
// The retry of a stage (StartJob): where the truck goes and what is
// switched and aimed at.
struct RetryRow
{
    int32_t stage;
    CourseTrigger placeAt; // kNoTrigger: the truck is not moved
    bool turn, withTrailer;
    float lift;
    int32_t objective; // -1: none
    CourseSwitch switches[kCourseSwitches];
    CourseTrigger arrow;
    bool clearLane, refund;
};
// A row of the introduction: at `time` the lines given (null keeps a line),
// the camera, scene camera mode, gear, voice and prompt, and a special step.
enum IntroExtra : int32_t
{
    kIntroNothing,
    kIntroShowUntilDismissed,
    kIntroChaseCamera,
    kIntroCameraPrompt,
    kIntroOverview,
    kIntroFocusCentre,
    kIntroFadeOut,
    kIntroFadeIn,
    kIntroCutsceneCamera,
    kIntroEnd
};
struct IntroRow
{
    float time;
    const char *lines[3];
    int32_t camera;     // -1 none
    int32_t sceneMode;  // -1 none
    int32_t gear;       // -1 unchanged
    int32_t voice;      // kNoVoice: none
    bool clickAlone;    // the CB click alone (a voice plays its own)
    bool spacePrompt;
    IntroExtra extra;
};

const CompletionRow *CourseCompletions(int32_t *count);
const BriefingRow *CourseBriefings(int32_t *count);
const RetryRow *CourseRetries(int32_t *count);
const IntroRow *CourseIntro(int32_t *count);
// Whether a time T of the introduction is reached in a frame that starts
// at t and lasts dt: t < T <= t + dt.
bool IntroStepReached(float t, float dt, float T);
// The halved fee of a certification restart, never below 100.
float HalvedCourseFee(float fee);

class TRAININGMODE : public GAMEMODE
{
  public:
    uint32_t introRunning = 0;
    LoadScreen *trainingScreen = nullptr;
    Sound *openingVoices[kOpeningVoices] = {};
    Sound *obstacleVoices[kObstacleVoices] = {};
    Sound *completeVoices[kCompleteVoices] = {};
    Sound *failVoices[kFailVoices] = {};
    Sound *idleVoice = nullptr;
    Sound *failedTestVoice = nullptr;
    Sound *restartVoice = nullptr;
    Sound *payFeeVoice = nullptr;
    float idleTimer = 0.0f;
    uint32_t voiceTalking = 0;
    uint32_t voiceInterrupted = 0;
    float courseFee = kCourseFee;
    uint32_t deckCheckpoint = 0;
    uint32_t laneCheckpoint = 0;
    uint32_t coursePaid = 0;
    Sound *cbSound = nullptr;

    TRAININGMODE(MANAGER *manager, int32_t id, uint32_t flags);
    ~TRAININGMODE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t HandleAction(const KeyAction *action, int32_t state, float x, float y) override;
    void DrawStatus(float dt) override;
    void DrawDebugInfo() override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void EnterGasStation() override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;

    // The introduction's clock and steps; 0 while a prompt waits.
    int32_t RunIntro(float dt);
    // 1 while any instructor voice plays.
    int32_t CheckVoices();

    // The handle of a voice id (null outside the table).
    Sound **VoiceSlot(int32_t voice);
    // The voice and then the CB click.
    void PlayVoice(int32_t voice);
    void StopVoice(int32_t voice);
    // The course's triggers by position, each through one checked fetch:
    // null (and one log line) when the level lacks it.
    RAILTRIGGER *Rail(int32_t index);
    DRIVETRIGGER *Marker(int32_t index);
    VnFrame *TriggerFrame(const CourseTrigger &t);
    void Switch(const CourseTrigger &t, int32_t on);
    // Stopped: |mph| below 0.5.
    bool RigStopped() const;

  protected:
    void AfterEventStep(float dt) override;
    void SetupEventDone() override;
    // The driver stands at the truck's own frame, gets out with the engine
    // stopped and no out-of-gas sound, and sets off with the air brake
    // released; the radio is left alone.
    float SetupDriverOffset() const override { return driverOffset; }
    void DriverOutSounds(SEMI *semi, VnFrame *truckFrame) override;
    void DriverBackIn() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    const char *RadioLine() const override;
    // Runs a completion row's effects.
    void Complete(const CompletionRow &row);
    // The first completion row of the report whose conditions hold.
    bool TryComplete(int32_t id, int32_t kind);
    void ShowPanel(const char *first, const char *second, const char *third);
    void SpacePrompt();
    // Begins the obstacle the briefing announced.
    void StartObstacle();
    // The truck put at a trigger's frame (turned, lifted), with the trailer.
    void PlaceTruckAt(const RetryRow &row);
    void CertificationRestart();
    void RestartIntro();
    void RetryStage();
    // Camera mode 0, one camera update on the truck, the drive camera.
    void RecentreOnTruck();
    void PayFee();
    void WriteResult();
    // The trailer's start: its point on the ground, else 12 behind the truck.
    void TrailerStart(VnMatrix *out);
    void LoadVoices();
    void ReleaseVoices();
    void RunIntroRow(const IntroRow &row);
};
