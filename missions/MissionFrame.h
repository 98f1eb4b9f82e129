// The frame every story mission shares: its class record (tag, story stage,
// the differences of its action handler and its status panel), the one
// action handler and the one status panel driven by those records, the
// driver-log-aware input and pre-render, the fixed 0.01 s ticks, the timer
// marks, and the activation (A), deactivation (D) and update (U) steps each
// mission calls in its own order.
//
// Bodies: MissionFrame.cpp (records, construction, steps, shared bodies),
// MissionActions.cpp (HandleAction), MissionStatus.cpp (DrawStatus).
#pragma once

#include <cstdint>

#include "framework/Hooks.h"
#include "modes/GameMode.h"



// The seven story missions, in story order.
enum class MissionClass : int32_t
{
    Numbers,
    MissionTest,
    MissionRob,
    Pimpin,
    MissionBomb,
    MissionSniper,
    MissionFinal,
    Count
};
constexpr int32_t kMissionClasses = static_cast<int32_t>(MissionClass::Count);

// What the keys 46 to 55 do: choose the vehicle the camera follows, make its
// clump the camera's target, start a cut-scene event, or nothing.
enum class VehicleKeys : int32_t
{
    ActiveIndex,
    CameraTarget,
    StartEvent,
    None,
};

// How a mission's handler differs from the reference (the robbery's).
struct MissionActionRules
{
    bool gunSight;           // false: no sight (no mouse steering, no scope branches)
    bool fireOnEveryEvent;   // the action key fires on press and release
    bool rifleNeedsFlag;     // F8 only with the profile's rifle flag
    bool robberyBranches;    // F8 at stage 7 asks objective 13; the hitch at stage 6 plays a clip
    bool logPages;           // M, V and C open the driver's log (Alt always does)
    VehicleKeys vehicleKeys; // 46 to 55
    bool debugSecondVehicle; // 75 also toggles vehicle list entry 1
    bool hideTrailerToo;     // 84 also hides the trailer and sets truck-hidden
    bool autopilotHoldsAll;  // the bomb: 1-5, 7, 8, 10-14 ignored while the autopilot runs
    bool autopilotHoldsDrive; // the test: driving and camera actions ignored while it runs
    bool bombActionKey;      // 15 ignored at stage 1 or under the autopilot; no refuelling; 83 nothing
    bool carDropKey;         // 15 with the trailer and the autopilot drops a car; stage 10 nothing
    bool noRezzNoMessageKey; // 67 and 70 do nothing
    bool recentreTwice;      // 82 updates the camera once more
    bool cameraKeysOff;      // 20, 21, 25-31 do nothing
    bool bikeBoost;          // 6 on a motorcycle: boost held while pressed
    bool pageKeysEditOnly;   // 44/45: the editor's adjustments (44 zooms the sight), never the radio
    bool evidenceShot;       // a camera shot may be the evidence
};

// Where the hitch lamp is drawn: under the usual conditions, every frame,
// or never.
enum class HitchLampRule : int32_t
{
    WhenHitched,
    Always,
    Never,
};

// How a mission's status panel differs from the fullest one (the bomb's).
struct MissionStatusRules
{
    bool sideJobPanel;        // the side job's panel while one runs
    bool blankDuringEvent;    // nothing at all while an event runs
    bool tankRow;             // "TANK" with the tanker's fill
    bool tributeRow;          // "TRIBUTE" pick-ups while no trailer is hitched
    bool pimpinLayout;        // the pimping job's panel (money always, no stamps, stage 20)
    bool noClockAtStage7;     // the sniper stage of the robbery
    bool clockNeedsFrameClosed; // the time block only with the status frame closed
    bool scopeHidesPanel;     // the gun-sight view shows no truck block, clock or frames
    HitchLampRule hitchLamp;
    bool radioLine;
};

// A mission's class record: tag, kind, story stage and name, its level and
// objects folder, the driver's height offset, and its differences.
struct MissionRecord
{
    const char *tag;
    GameModeKind kind;
    int32_t storyStage;
    const char *storyName;
    // The events its extra scripts take (-1 none): extra operation i runs for
    // event number eventOfExtra[i].
    int32_t eventOfExtra[3];
    float driverOffset;
    MissionActionRules actions;
    MissionStatusRules status;
};
const MissionRecord &GetMissionRecord(MissionClass mission);
// The record of a kind, or null for a kind that is not a mission.
const MissionRecord *MissionRecordOfKind(GameModeKind kind);

// 1 when a count-down timer passes the mark this frame (timer > mark and
// timer - dt < mark); 1 when a count-up timer passes the limit (timer <
// limit and timer + dt > limit).
int32_t TimerFallsPast(float timer, float dt, float mark);
int32_t TimerRisesPast(float timer, float dt, float limit);
// The heading of a matrix about the world's up axis in [0, 360), from +z
// toward +x; 0 for a vertical at-vector.
float HeadingAngle(const VnMatrix *m);
// `m` turned level to its own heading plus `extra` degrees, its position
// kept.
void LevelToHeading(VnMatrix *m, float extra);
// A link's arrival made upright: a pure turn about the world's up axis by
// its own heading, its position kept.
VnMatrix UprightArrival(const VnMatrix &arrival);
// A folder or file path of the missions' size (kMissionPathSize) from a
// format with up to two texts; false when it does not fit.
constexpr int32_t kMissionPathSize = 260;
bool MissionPath(char *out, const char *format, const char *a, const char *b = "");
// Ignores its argument and gives 1: the extra operations nothing calls.
int32_t ReturnTrue1(float);


// The base of the seven mission classes (it adds no class record of its
// own: each class registers its record with GAMEMODE's as the parent).
class MissionMode : public GAMEMODE
{
  public:
    const MissionClass missionClass;
    const MissionRecord &record;

    // The idle Vezud figure and the "Lost Cargo" clip.
    ACTOR *vezudActor = nullptr;
    BinkPlayer *lostCargoClip = nullptr;
    // Held by action 14: the analog throttle drives backwards.
    uint32_t reverseThrottle = 0;

    MissionMode(MissionClass mission, MANAGER *manager, int32_t id, uint32_t flags);
    ~MissionMode() override;

    // The driver-log-aware input and pre-render.
    int32_t OnMouse(int32_t button, int32_t state, float x, float y) override;
    int32_t OnJoystick(int32_t button, int32_t state, float x, float y) override;
    int32_t PreRender(float dt) override;
    // The log while it is shown, the side job's result while one runs,
    // else the mode's picture.
    int32_t Render(float dt) override;
    // The mission leave-gas-station: the at-gas flag cleared, nothing else.
    void LeaveGasStation() override { atGasStation = 0; }
    // The missions' action handler (MissionActions.cpp) and status panel
    // (MissionStatus.cpp), one body each, driven by the record.
    int32_t HandleAction(const KeyAction *action, int32_t state, float x, float y) override;
    void DrawStatus(float dt) override;
    // The update's shape: the log shown, the side job, the job finished
    // (FinishMission), leave and area change, then the
    // driving step with the class's own ticks.
    int32_t Update(float dt) override;

    // The class's tick accumulator (one per class, kept across runs).
    float &TickAccumulator() const;
    static float s_classTicks[kMissionClasses];

    // What a mission answers beyond the frame: the success branch and
    // the extra event scripts (by their index in the record).
    virtual int32_t FinishMission(float dt);
    virtual int32_t ExtraEvent(int32_t index, float dt);
    // Whether the player's truck drives itself (the tanker's run and the
    // stolen-car chase set it; no mission of the frame does).
    virtual bool AutopilotRuns() const { return false; }
    // The stolen-car mission's Vette phase (camera keys held), the car drop
    // under the autopilot, the robbery's clip at its stage-6 hitch and the
    // sniper's evidence test after a camera shot.
    virtual bool VettePhase() const { return false; }
    virtual void StartCarDrop() {}
    virtual void PlayHitchClip() {}
    virtual void TestEvidence() {}
    // The tanker's fill (the tank row), 0 elsewhere; the hookers loaded
    // (the pimping job's tribute row), 0 elsewhere.
    virtual float TankFill() const { return 0.0f; }
    virtual int32_t WhoreCount() const { return 0; }

    // A retry's first steps: a side job ended (it costs no try) or a try
    // counted; the cut-scene state cleared, the collision penalty and the
    // damage readouts cleared, the camera on the player's vehicle.
    void BeginRetry();
    // The activation's start and its player profile (null after the error
    // report and the release), the mode locking without the full brake
    // when `lockWithoutBrake`.
    PlayerProfile *BeginMissionActivation(bool lockWithoutBrake);
    // "<levels>\Level<area>\" of the current area into `level`
    // (kMissionPathSize) and, with `carTracks`, its "Objects\Cars\" as the
    // car-track folder; false when a path does not fit.
    bool AreaLevelFolder(char *level, bool carTracks) const;
    // The deactivation's first step: the money and the fuel of the player's
    // vehicle into the profile, saved, and every sound stopped.
    void SaveMoneyAndFuel();
    // Activation steps: the log line, the gauges, the input and the display;
    // the scene of the level folder with the result textures (false after
    // the error report); the log as the loading screen and the loading bar's
    // step; an actor in three steps; the arrow; the "Lost Cargo" clip.
    void ActivationStart();
    bool CreateMissionScene(const char *levelFolder);
    void ShowLoadingLog(int32_t page, int32_t manifestPage);
    void LoadingStep(int32_t steps);
    ACTOR *CreateMissionActor(const char *folder, const char *file, const char *idle);
    // The player vehicle's start: null on a fresh start (the level's start
    // point); after a level link the link's arrival point 3.0 up, in `out`;
    // a link without an arrival point also gives null (logged).
    const VnMatrix *MissionTruckStart(VnMatrix *out) const;
    // The first trailer's start from "<level>Objects\Cars\<pointFile>": the
    // ground found from 2.0 above the point to 18.0 below it, 2.0 up; without
    // ground in reach the point's own height 2.0 up; without the point the
    // truck's start 10.0 behind it (each fallback logged).
    void MissionTrailerStart(const char *level, const char *pointFile, VnMatrix *out);
    void LoadArrow();
    void OpenLostCargoClip();
    // A clip of the video folder made and opened for the status frame (a
    // failed open is logged; the clip stays, to draw nothing).
    void OpenVideoClip(BinkPlayer *&clip, const char *file);
    // The level's scene with the log as the loading screen on the job's page
    // (`logPage`, -1 the current job number) and its manifest page when
    // `manifestPage`, once the level's paths fitted (`pathsFit`); false after
    // the error report.
    bool OpenMissionLevel(bool pathsFit, const char *levelFolder, int32_t logPage = -1, int32_t manifestPage = 1);
    // The same without the loading screen.
    bool OpenMissionScene(bool pathsFit, const char *levelFolder);
    // A driver's actor of a vehicle's folder (MakeDriverActor) with its
    // window atomics drawn sorted as transparent.
    ACTOR *MakeWindowedDriver(const char *vehicleFolder, int32_t slots[2]) const;
    // The HUD's frames, tint and shapes, then a loading step.
    void LoadMissionHud();
    // The idle Vezud figure of the models folder.
    void LoadVezud();
    // A clip closed and deleted (out of the status frame first).
    void ReleaseClip(BinkPlayer *&clip);
    // The failure stamps' panels every mission shows when they end (out of
    // gas, repairs, lost cargo with its clip first, out of time); false for
    // any other stamp.
    bool FailureStampEnded(ResultStamp stamp);
    // The vehicle in the list's slot when it is a SEMI, else null.
    SEMI *SemiInSlot(int32_t slot) const;
    // The "Lost Cargo" clip has ended: its panel.
    void LostCargoClipEnded();
    // A clip plays in the status frame (the radio paused, the frame
    // sliding in); a null clip shows nothing.
    void PlayStatusClip(BinkPlayer *clip);
    // The clip of the status frame has ended: the radio back, the frame
    // sliding out, the clip rewound and no longer the frame's.
    void CloseStatusClip();
    // The deactivation steps after the mission's own save and voices:
    // everything released and "<TAG> Destroyed" logged.
    void ReleaseMission();
    // One family of the level's objects, with the textures folder as the
    // image path.
    void LoadObjects(Family family, const char *folder);
    // A restart's reset of the scene state: the cut-scene and fade flags,
    // the cut-scene camera as the scene's mode, the penalty and damage
    // readouts, one camera update on the player's vehicle.
    void ClearForRestart();

    // ---- The offers and the prompt keys every mission shares (MissionOffers.cpp) ----
    // The kill markers' offers: the lesson (666) and the payback (667).
    uint32_t lessonOffer = 0, paybackOffer = 0;
    // The kill markers' reports (666 the lesson offer, 667 the payback
    // offer, 668 the bonus gun): true when `id` was one of them.
    bool MarkerReport(int32_t id);
    // A side-mission offer raised under the first line: the flag set, the
    // Y/N range armed, the objective stopped, the controls locked.
    void RaiseOffer(const char *first, uint32_t &flag);
    // Y or N while an offer is up: Y opens the log and starts the offered
    // side mission, N closes the offer and lets the objective run again;
    // any other key does nothing. True for Y and N.
    bool AnswerOffer(int32_t key);
    // The clue report: the clue switched off, the profile's other page
    // `page` set (every offer opened once pages 1 to 6 all are), the log on
    // that page over the game.
    void TakeClue(int32_t page);
    // Space on the failure prompts: the ticket, then the retry of a failed
    // or timed-out try (a retry while fewer than three starts were made,
    // else the way to the menu). False when none of them was up.
    bool AnswerFailureSpace();
    // The missions' keys: to the log while it is shown, to the side job's
    // prompt while one runs; a key outside the prompt range to its action;
    // inside it only a release answers (and marks the prompt answered): an
    // offer's Y or N, else the mission's own PromptAnswer. With
    // `offerKeysAct` the answer leaves the prompt unanswered and, while an
    // offer is up, every key of the range goes on to its action too.
    int32_t MissionOnKey(int32_t key, int32_t state, bool offerKeysAct = false);
    virtual void PromptAnswer(int32_t key);


  protected:
    bool GunSightSteers() const override { return record.actions.gunSight; }
    int32_t RunEventStep(float dt) override;

  private:
    // The handler's branches (MissionActions.cpp).
    bool MissionAction(int32_t action, int32_t state, float x);
    void ActionKey(bool released);
    void RifleKey(bool released);
    void BackOnTrack();
    void ToggleVehicleShown();
    // The panel's pieces (MissionStatus.cpp).
    void DrawPimpinPanel(float dt, int32_t w);
    void DrawFrames(float dt);
};
