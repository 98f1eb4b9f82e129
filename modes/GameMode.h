// The interaction mode in which the player drives, and the base of every job
// and mission mode: it owns the level (a scene), the player's vehicle and the
// trailers, the HUD, the guidance arrow, the mode's sounds and result stamps,
// and keeps the money, the timers and the busted, refuelling, event and
// objective state. Objects and effects reach it only through the
// current-mode view it installs when it activates.
//
// Bodies by concern: GameMode.cpp (life cycle), GameModeDrive.cpp (the
// driving step), GameModeInput.cpp (actions and prompts), GameModeHud.cpp
// (HUD and stamps), GameModeSounds.cpp (sounds, voices, stamp textures),
// GameModeRules.cpp (fuel, money, areas, events, reminders, StartJob) and
// GameModeGuide.cpp (guidance arrow, cab interior, vehicle cameras, camera
// editor).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/GameClock.h"
#include "framework/InteractionMode.h"
#include "modes/ResultStamp.h"
#include "objects/CurrentModeView.h"

class ACTOR;
class PlayerProfile;
class LoadScreen;
class TRAILER;
class VEHICLE;
class SEMI;
class OBJECT;
class BinkPlayer;
struct KeyAction;
struct Sprite;
struct Sound;
struct VnFrame;
struct VnMatrix;
struct VnRaster;
struct VnTexture;
struct VpAtomic;
struct VpClump;
struct VpHAnimHierarchy;
struct VpSpline;
struct VtAnimAnimation;
struct Vt2dBrush;
struct Vt2dPath;

constexpr int32_t kModeVehicles = 32;
constexpr int32_t kModeTrailers = 10;
constexpr int32_t kHitchScan = 8; // hitching scans the first eight trailers
constexpr int32_t kMessageLines = 3;
constexpr int32_t kMessageLineSize = 64;
constexpr int32_t kEventGates = 20;
constexpr int32_t kSpaceKey = 57;
constexpr float kStartMoney = 2000.0f;
constexpr float kTicket = 200.0f;
// The set-up event (the driver walks to the truck and gets in); 0..9 are the
// debug events of actions 46..55.
constexpr int32_t kSetupEvent = 100;
// The first stage of a job (fetch the trailer).
constexpr int32_t kFetchTrailerStage = 100;
constexpr float kRefuelRate = 100.0f; // fuel units a second
constexpr float kRefuelPrice = 20.0f; // dollars a second
// The driver's animations.
constexpr int32_t kDriverExitAnim = 0, kDriverEnterAnim = 1;

// The job's spline guide: the spline (null when the job has none), its
// control points, the current and the previous point, the matrix on the
// spline, the current point and its distance from the truck.
struct SplineGuide
{
    VpSpline *spline = nullptr;
    int32_t pointCount = 0;
    int32_t current = 0;
    int32_t previous = 0;
    int32_t aim = 0; // the point the arrow points at
    float matrix[16] = {};
    float point[3] = {};
    float distance = 0.0f;
};

// The cab interior shown in the cab views: its clump and frame, the
// animation hierarchy with the three steering animations and the current
// one, the two needles and the windscreen.
enum InteriorAnim : int32_t
{
    kInteriorLeft,
    kInteriorRight,
    kInteriorStraight,
    kInteriorAnims
};
struct CabInterior
{
    VpClump *clump = nullptr;
    VnFrame *frame = nullptr;
    VpHAnimHierarchy *hierarchy = nullptr;
    VtAnimAnimation *anims[kInteriorAnims] = {};
    int32_t currentAnim = -1;
    VpAtomic *speedNeedle = nullptr; // "Needle_00"
    VpAtomic *revNeedle = nullptr;   // "Needle_01"
    VpAtomic *windscreen = nullptr;  // "WinF", else "Glass"
};

// The mode's sounds of the table (the voices apart).
enum ModeSound : int32_t
{
    kSoundBandLoop,
    kSoundVezudDead,
    kSoundCoin,
    kSoundDing,
    kSoundBigBoom,
    kSoundGlass,
    kSoundWood,
    kSoundBuzz,
    kSoundShiftBeep,
    kSoundDamageBeep,
    kSoundRain,
    kSoundHydrant,
    kSoundBalcony,
    kSoundHormone,
    kSoundJewel,
    kSoundLetter,
    kSoundAirBrakeSet,
    kSoundAirBrakeRelease,
    kSoundTruckDoorIn,
    kSoundTruckDoorOut,
    kSoundTruckCrank,
    kModeSoundCount
};
extern const char *const kModeSoundFiles[kModeSoundCount];
constexpr int32_t kVoiceSlots = 3;

// The three sliding HUD frames.
enum HudFrame : int32_t
{
    kMapFrame,
    kStatusFrame,
    kMessageBox,
    kHudFrames
};

// The reward meter's banners, in the order the first running one is shown.
enum RewardBanner : int32_t
{
    kBannerBonusMinute,
    kBannerBonusGun,
    kBannerMissions,
    kBannerLongHauls,
    kBannerRoutes,
    kBannerJobs,
    kBannerInvulnerable,
    kRewardBanners
};

enum class JobPanel : int32_t
{
    Base,
    Route,
    Course,
    Haul,
    Parade,
};

// A side mission: the truck folder, the profile's job kind while it runs,
// the people pack of the hunted, whether the chase camera is chosen, and
// the three lines that open it.
constexpr int32_t kSideJobPayback = 8, kSideJobLesson = 7;
struct SideMissionRow
{
    const char *truck;
    int32_t jobKind;
    const char *people;
    bool chaseCamera;
    const char *lines[3];
};
extern const SideMissionRow kSideMissions[2]; // the payback, the lesson

class GAMEMODE : public InteractionMode, public CurrentModeView
{
  public:
    int32_t attemptCount = 0;
    uint32_t wantsSetupScene = 1;
    uint32_t retryPrompt = 0;
    LoadScreen *loadScreen = nullptr;
    InteractionMode *pauseMenu = nullptr;
    VnFrame *dashFrames[4] = {};
    int32_t dashFrameIndex = 0;
    uint32_t leaveRequested = 0;
    uint32_t leaveNow = 0;
    uint32_t inputBlocked = 0;
    uint32_t showFps = 0;
    float lastDt = 1.0f;
    GameClock elapsedClock;
    VpClump *arrowClump = nullptr;
    VnFrame *arrowTarget = nullptr;
    float driverOffset = -1.3f;
    // The set-up and event scenes leave the radio as it is (the driving
    // school, where the instructor speaks over the CB).
    uint32_t scenesKeepRadio = 0;
    OBJECT *vehicles[kModeVehicles] = {};
    VEHICLE *playerVehicle = nullptr;
    TRAILER *trailers[kModeTrailers] = {};
    ACTOR *driverActor = nullptr;
    Vt2dBrush *tintBrush = nullptr;
    Vt2dPath *tintPath = nullptr;
    Vt2dPath *gaugeBlockPath = nullptr;
    uint32_t pauseArgument = 0;
    uint32_t busted = 0;
    uint32_t bustedPromptShown = 0;
    uint32_t bustedPending = 0;
    int32_t cameraVehicleIndex = 0;
    uint32_t controlsLocked = 0;
    uint32_t eventActive = 0;
    int32_t eventId = 0;
    float eventTime = 0.0f;
    // HUD frame block.
    Sprite *frameSprites[kHudFrames] = {};
    int32_t slideDirection[kHudFrames] = {};
    float frameX[kHudFrames] = {}, frameY[kHudFrames] = {};
    uint32_t frameShown[kHudFrames] = {};
    float messageTime = 0.0f;
    Sprite *jewelSprite = nullptr;
    char messageLines[kMessageLines][kMessageLineSize] = {};
    uint32_t showStatusVideo = 0;
    uint32_t promptAnswered = 0;
    int32_t promptKeyFirst = -1, promptKeyLast = -1;
    uint32_t objectiveActive = 0;
    int32_t objectiveStage = 0;
    GameClock stageClock;
    uint32_t filling = 0;
    uint32_t choicePending = 0;
    Vt2dPath *truckShape = nullptr;
    Vt2dPath *trailerDisc = nullptr;
    uint32_t stampDone = 0;
    BinkPlayer *statusVideo = nullptr;
    uint32_t offerPending = 0;
    uint32_t timerRunning = 0;
    float shownMoney = kStartMoney;
    // Sound table and the packed voices.
    Sound *sounds[kModeSoundCount] = {};
    Sound *maleVoices[kVoiceSlots] = {};
    Sound *femaleVoices[kVoiceSlots] = {};
    uint8_t maleCount = 0, femaleCount = 0, maleCursor = 0, femaleCursor = 0;
    uint32_t arrowHidden = 0;
    float penaltySeconds = 0.0f;
    float shownPenalty = 0.0f;
    uint8_t shownTruckDamage = 0, shownCargoDamage = 0;
    uint32_t wasInputBlocked = 0;
    // Reward block.
    float bannerTimers[kRewardBanners] = {};
    int32_t shownHits = 0;
    uint32_t wreckBonus = 0;
    // Result stamps.
    VnTexture *stampTextures[kResultStampCount] = {};
    VnRaster *stampRasters[kResultStampCount] = {};
    ResultStamp currentStamp = ResultStamp::None;
    GameClock jobClock;
    // Side-mission block.
    uint32_t sideMissionOn = 0;
    OBJECT *sideMissionVehicle = nullptr;
    VEHICLE *savedPlayerVehicle = nullptr;
    int32_t savedJobKind = 0;
    uint32_t outOfTime = 0;
    float stampGrowTime = 1.0f, stampHoldTime = 1.0f, stampTailTime = 0.5f, stampTotalTime = 2.5f;
    float stampTimer = 0.0f;
    uint32_t failedPrompt = 0;
    float money = kStartMoney;
    uint32_t atGasStation = 0;
    uint32_t areaChanged = 0;
    uint32_t jobFinished = 0;
    uint32_t vehicleHidden = 0;
    VpClump *focusClump = nullptr;
    VnFrame *focusFrame = nullptr;
    uint32_t eventGates[kEventGates] = {};
    SplineGuide splineGuide;
    CabInterior interior;
    // Set while the driver's actor stands in for the truck in a cut-scene.
    uint32_t cutsceneView = 0;
    // The driver's exit and enter animations in the actor's list (-1 when
    // not loaded).
    int32_t driverAnimSlot[2] = {-1, -1};

    GAMEMODE(MANAGER *manager, int32_t id, uint32_t flags);
    ~GAMEMODE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnMouse(int32_t button, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnJoystick(int32_t button, int32_t state, float x, float y) override;
    int32_t OnOtherInput(int32_t, int32_t, float, float) override { return 0; }
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t PreRender(float dt) override;
    int32_t OnCollapse() override;

    virtual int32_t HandleAction(const KeyAction *action, int32_t state, float x, float y);
    // The key as the keyboard action it is bound to (none when unbound), handled.
    int32_t HandleKeyAction(int32_t key, int32_t state);
    virtual void DrawStatus(float dt);
    virtual void DrawDebugInfo();
    virtual void DrawOverlay(float dt);
    virtual int32_t StartJob();
    int32_t OnEventTrigger(int32_t index) override;
    virtual int32_t UpdateEvent(float dt);
    virtual int32_t UpdateReminder(float dt);
    virtual int32_t FillTank(float dt);
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    int32_t SetArea(float value, int32_t area) override;
    void EnterGasStation() override;
    void LeaveGasStation() override;
    virtual void ShowObjective(int32_t stage);
    // The driver's actor from "Finish.dff" of the player vehicle's folder
    // with "Exit.anm" and "Enter.anm"; 1 in all cases (a missing piece logs).
    int32_t CreateDriverActor();
    // A driver's actor from "Finish.dff" of a vehicle's folder with its exit
    // and enter animations' slots (-1 when missing); null after a log line.
    ACTOR *MakeDriverActor(const char *vehicleFolder, int32_t slots[2]) const;
    // The actor's window atomics ("WinL", "WinR", "WinF", "WinB") drawn
    // sorted as transparent.
    static void RegisterWindowAtomics(ACTOR *actor);
    // The set-up event as the job sheet's first closing starts it: the drive
    // camera recentred, controls locked, event 100 and the screen black with
    // the driver still to get in.
    void StartSetupEvent();
    // A debug cut-scene event (actions 46..55 give 0..9).
    void StartDebugEvent(int32_t index);
    // A 5 s cut-scene event: controls locked, the cut-scene set up and, with
    // `keepDriveCamera`, the current camera mode kept as the drive camera.
    // With `resetGates` the twenty once flags are set again.
    void BeginEvent(int32_t index, bool keepDriveCamera, bool resetGates = true);

    // Guidance arrow.
    void SetArrowTarget(VnFrame *target);
    void UpdateGuideArrow(float dt);
    void UpdateSplineArrow(float dt);
    void FindNearestSplinePoint();
    // The spline search from point 0 within `within`.
    void RestartSplineSearch(float within);
    // The job's spline guide; the mode owns neither the spline nor its
    // points (null clears it).
    void SetGuideSpline(VpSpline *spline);
    // Places the arrow in front of the scene camera pointing at the point.
    void PlaceArrow(const float target[3]);
    // The heading in degrees (0..360) of a direction in the horizontal plane
    // measured from +z toward +x; 0 for a vertical or zero direction.
    static float ArrowHeading(const float direction[3]);
    // The look-ahead search over a window of points from the current one.
    void SplineLookAhead(int32_t window);
    // The matrix on the spline and the position of the current point.
    void StoreSplinePoint();

    // Cab interior.
    int32_t LoadInterior();
    void ReleaseInterior();
    void UpdateInterior(float dt);
    // The cab folder of a vehicle name ("Zandor" when none matches).
    static const char *CabName(const char *vehicleName);
    // The needles' angles in degrees.
    static float RevNeedleDegrees(float engineSpeed);
    static float SpeedNeedleDegrees(float mph);
    // The interior clump while one is loaded, for the scene's mirror pass.
    static VpClump *CurrentCabInterior();

    // Vehicle cameras and the camera editor.
    int32_t SelectVehicleCamera();
    void DrawCameraEditor(float dt);
    // The mouse's change (x, y and wheel, already scaled) applied to the
    // open item of the current camera record; asks for a save when anything
    // moved or the menu changed.
    void EditCameraRecord(float dx, float dy, float dz);
    virtual void Reset();
    virtual int32_t Restart();

    // The current-mode view.
    OBJECT *PlayerVehicle() override;
    VnFrame *PlayerFrame() override;
    int32_t PlayerVelocity(float velocity[3]) override;
    void ShowPlayer() override;
    void HidePlayer() override;
    int32_t PlayerShown() override;
    void AddCollisionPenalty(OBJECT *object, const float position[3], int32_t flag) override;
    void OutOfFuelNotice() override;
    Sound *ExplosionSound() override { return sounds[kSoundBigBoom]; }
    Sound *HydrantSound() override { return sounds[kSoundHydrant]; }
    Sound *HormoneSound() override { return sounds[kSoundHormone]; }
    Sound *BandLoopSound() override { return sounds[kSoundBandLoop]; }
    Sound *BalconySound() override { return sounds[kSoundBalcony]; }
    Sound *JewelSound() override { return sounds[kSoundJewel]; }
    void SetWreckFlag() override { wreckBonus = 1; }
    uint32_t AtGasStation() override { return atGasStation; }
    int32_t RestoreDriveCamera() override;
    void PlayDing() override { PlayModeSound(kSoundDing); }

    // The side missions: started inside any running mode (1, or 0 after
    // the error report with the player's truck and the profile as they
    // were; a second start while one runs is refused) and ended (the
    // camera update's result; 0 with none running).
    int32_t StartPaybackMission();
    int32_t StartLessonMission();
    int32_t EndSideMission();

    // The missions' driving step and prompt keys, their Render body, their
    // status panel and their reward meter.
    int32_t UpdateDriving(float dt);
    int32_t HandlePromptKey(int32_t key, int32_t state);
    int32_t RenderResult(float dt);
    void DrawMissionStatus(float dt);
    // In the scope view with the sight on, the crosshair and the status
    // panel (the missions' own with `missionStatus`) in the mode's order.
    void DrawSightAndStatus(float dt, bool missionStatus);
    void DrawRewardMeter(float dt);

    // Starts a stamp at its full time (ShowStamp of a stamp whose texture
    // did not load still runs its timer and outcome, drawing nothing).
    void ShowStamp(ResultStamp stamp);
    VnRaster *StampRaster(ResultStamp stamp) const;

    // HUD.
    void SetMessageLine(int32_t line, const char *text) override;
    void SetMessageLines(const char *first, const char *second, const char *third);
    void ShowMessage(float seconds) override;
    void UpdateMessageBox(float dt);
    void SlideMapFrame(float dt);
    void SlideStatusFrame(float dt);
    void ResetStatusFrame();
    // Starts the frame sliding in when it is hidden, else out.
    void ToggleFrame(HudFrame frame);
    void DrawGaugeBlocks(float x, float y, int32_t filled, int32_t total, int32_t fillColour, int32_t outlineColour);
    void DrawGearLamps();
    void DrawHitchLamp();
    int32_t LoadMapFrame();
    int32_t LoadStatusFrame();
    int32_t LoadMessageBox();
    int32_t CreateHudShapes();
    void DestroyHudShapes();
    int32_t CreateScreenTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void DestroyScreenTint();
    // The truck-gauge and cargo-gauge blocks of a damage value (0..10).
    static int32_t TruckDamageBlocks(float damage);
    static int32_t CargoDamageBlocks(float damage);
    // The fuel lamp's level: 13 / capacity x fuel, at most 12 (0 without a
    // capacity).
    static float FuelLevel(float fuel, float capacity);
    // The hitch lamp's trailer offset in pixels for the two frames (0 when
    // they coincide).
    static float HitchOffset(const VnMatrix *truck, const VnMatrix *trailer);

    // Sounds and stamp textures.
    int32_t LoadSounds();
    void ReleaseSounds();
    int32_t PlayPedestrianVoice(VnFrame *frame, int32_t isMale) override;
    int32_t LoadResultTextures();
    void ReleaseResultTextures();
    // Plays a sound of the table (nothing without the sound system or the
    // sound).
    void PlayModeSound(ModeSound sound);

    // The truck folder and class of a truck choice: the folder under the
    // models folder and whether it is a SEMI (1), a forklift (2), a
    // motorcycle (3) or a car (4); choices 7 and 8 also set the cars folder.
    static const char *TruckFolderName(int32_t choice);
    static int32_t TruckClass(int32_t choice);

    // The tick accumulator of the base Update, and of UpdateDriving.
    static float s_tickAccumulator;
    static float s_drivingAccumulator;

  protected:
    // The status frame's gauge-block path and the pause overlay (child 0,
    // hidden until the pause action shows it), made at the end of every
    // mode's activation; 0 after "Could not create Status Box" and the
    // release of all made so far.
    int32_t CreateStatusAndPause();
    // The side missions' shared start, the side truck's start (the level's
    // cross start levelled to its heading, else 10 to the right of the
    // player's truck; false without either) and the undoing of a failed
    // start's profile changes.
    int32_t StartSideMission(const SideMissionRow &row);
    bool SideTruckStart(const char *levelFolder, VnMatrix *out) const;
    void UndoSideStart();
    // The blockers of "<level>Objects\<sub>\" for each sub-folder.
    void CreateBlockerFolders(const char *level, std::initializer_list<const char *> subFolders);
    // The job modes' step right after the scene update (nothing in the base).
    virtual void AfterSceneUpdate(float) {}
    // The job modes' step right after the event step (nothing in the base).
    virtual void AfterEventStep(float) {}
    // The status panel's radio line: the station's name (null: none).
    virtual const char *RadioLine() const;
    // What follows the end of a stamp's time; the base's raises the missions'
    // prompts (missions) and nothing else.
    virtual void StampEnded(ResultStamp stamp, bool missions);
    // The job modes' status panel by its kind: the base's; the route's
    // with the cargo-lost and broken-down stamps at a full gauge, the drops
    // gauge and the clock in stage 100 too; the obstacle course's with
    // those stamps, without the drops gauge and with the base's clock rule;
    // the long haul's with the stamps and the clock always, no gauge of
    // stops and the hitch lamp only while hitched; the parade's with the
    // stamps, the clock always and the "STOPS" gauge while points are left.
    void DrawJobStatus(float dt, JobPanel panel);
    // The guidance arrow of the driving step (the arrow at its target).
    virtual void UpdateJobArrow(float dt) { UpdateGuideArrow(dt); }
    // The start of every activation: the mode becomes the current view,
    // the penalty and damage readouts clear, the input is reset, the mode
    // is active with cursor mode 3; logs "Starting Game Load".
    void BeginActivation();
    // The hitch key: the horn on press, hitching or unhitching on release.
    void HornOrHitch(bool released);
    // The ticket's Space: the prompt closed, the police let go, the stamp;
    // true when the $200 was taken, false (leaving for the menu) when the
    // money did not cover it.
    bool PayTicket();
    // The job modes lock the controls without the full brake.
    uint32_t lockWithoutBrake = 0;
    // The scope's sight drawn before the status panel, so the panel and its
    // messages stay readable over it (the missions); the free modes draw it
    // over the panel.
    uint32_t sightUnderStatus = 0;
    // The mode runs its own police and bust prompt: the driving step
    // neither watches the police slots nor raises the ticket prompt.
    uint32_t ownBustRules = 0;
    // Everything OnActivate made, freed; safe to run any number of times, on
    // a failed activation and from the destructor.
    void ReleaseAll();
    // The driving step, shared by Update and UpdateDriving; `missions`
    // selects UpdateDriving's differences.
    int32_t DriveFrame(float dt, bool missions, float &accumulator);
    void ApplyControlLock();
    // What the lock does to the vehicle after its pedals and steering are
    // let go: the full brake (unless the mode locks without it) and, unless
    // busted, the engine at idle.
    virtual void HoldLockedVehicle(VEHICLE *vehicle);
    void UpdateRefuelling(float dt);
    void WatchPolice();
    void RaiseBustedPrompt();
    // The stamp drawing of Render and RenderResult; `missions` raises the
    // stamp's failure prompt at its end and has no dropped-stamp branch.
    void DrawStamp(float dt, bool missions);
    // How the stamp is drawn with `timeLeft` on its timer: false once only
    // its tail is left (it ends), else the scale and the alpha (-1 opaque)
    // the centred raster takes (growing, then held).
    bool StampLook(float timeLeft, float *scale, float *alpha) const;
    // The money line and the truck gauge of both status panels; the
    // missions' raises the broken-down stamp when the gauge fills.
    void DrawMoneyAndTruckGauge(SEMI *semi, bool missions);
    // The money line alone (the coin sound when it changed).
    void DrawMoneyLine();
    void EndStampPrompt(ResultStamp stamp);
    void HitchOrUnhitch();
    SEMI *PlayerSemi() const;
    TRAILER *HitchedTrailer() const;
    // Camera mode 0, one camera update on the vehicle and back to the
    // camera functions' last drive camera.
    void RecentreCamera();
    // "Prepping Camera": the camera on the truck under its chase camera,
    // no failure prompt, the camera following vehicle 0; then "Loading
    // Graphics" and "Creating Sliders".
    void PrepCamera();
    void PointArrowAtFirstCrossing();
    // The job modes' variants (delivery route, parade route, long haul,
    // obstacle course), each written once: the reminder that waits for the
    // hitch and then points at the first drop, and the fuel stop that starts
    // filling at once and the one that only lets the truck go.
    int32_t JobUpdateReminder(float dt);
    // The stage clock has run out: it stands at 0, the objective stops and,
    // unless no stage was set (-1), the out-of-time stamp starts; the
    // controls are locked and the choice closed then, or always with
    // `lockAlways`.
    void StageClockRanOut(bool lockAlways);
    void JobEnterGasStation();
    void JobLeaveGasStation();
    // The trailer's start from "<folder>TrailerPoint0.dff" (folder null:
    // ObjectsFolder) (with `usePoint`; else the fallback below at once): the
    // point's frame (turned to its heading alone when `levelled`) set on the
    // ground found on the vertical from `above` over it to `below` under it,
    // 2.0 up; without the point or its frame, the truck's start moved
    // `behind` back along its at vector (logged); without ground under it,
    // the same, or with `keepPointHeight` the point itself 2.0 up (logged).
    void TrailerPointStart(bool usePoint, float above, float below, float behind, bool levelled, VnMatrix *out,
                           const char *pointFile = "TrailerPoint0.dff", const char *folder = nullptr,
                           bool keepPointHeight = false, float bestDistance = 400.0f);
    // The matrix's at, up, right and position rows logged after the prefix
    // ("TP " gives "TP at " ...).
    static void LogMatrixRows(const char *prefix, const VnMatrix &m);
    // The matrix put `lift` above the nearest ground triangle on the
    // vertical from `above` over its position to `below` under it, within
    // the squared distance `bestDistance`; false (unchanged) without one.
    bool DropOnGround(VnMatrix *m, float above, float below, float bestDistance, float lift) const;
    // The arrow at the first delivery trigger (activated); a log line and no
    // arrow when the level has none.
    void PointArrowAtFirstDelivery();
    // The get-out, get-in and back-to-driving steps of a black screen.
    void RunCutsceneStep();
    // The actor placed on the truck's frame moved along its up axis, added
    // to the world and shown, the truck hidden.
    void PlaceDriverActor(int32_t animation, float upOffset);
    // The set-up event's steps once its fades have run.
    void UpdateSetupEvent(float dt);
    // Whether the driver has got in (true without the actor or its enter
    // animation: nothing to wait for).
    bool DriverGotIn() const;
    // The end of the set-up scene: the job modes start their first
    // objective here; nothing in the base.
    virtual void SetupEventDone();
    // The set-up scene's differences by mode: how far along the truck's up
    // vector the driver stands when he gets in (-2.0; the get-out takes
    // `driverOffset`), the sounds when he gets out, and what follows the
    // drive camera's return (nothing in the base).
    virtual float SetupDriverOffset() const { return -2.0f; }
    virtual void DriverOutSounds(SEMI *semi, VnFrame *truckFrame);
    virtual void DriverBackIn() {}
    // The job modes' get-out: the engine stopped (not only silenced), the
    // door at the truck, then the air brake set.
    void DriverOutEngineStopped(SEMI *semi, VnFrame *truckFrame);
    // The drivetrain's neutral hold of the player's vehicle.
    bool NeutralHold() const;
    void PlayModeSoundAt(ModeSound sound, VnFrame *frame);
    static void PlaySemiSound(VEHICLE *semi, int32_t sound);
    static void SetSemiVolume(VEHICLE *semi, int32_t sound, float scale);
    // The camera functions' cut-scene and fade flags cleared.
    static void ClearCutsceneState();
    void SetPrompt(int32_t first, int32_t last);

    // Steps 1 to 3 of every action: the camera editor's sparks, the gun
    // sight steered by the mouse (with `steerSight`), the editor's change
    // flag cleared.
    void ActionPreamble(bool steerSight);
    // Steps 4 to 7 (the action itself) after the preamble.
    int32_t DispatchAction(const KeyAction *action, int32_t state, float x, float y);
    // Page Down (44) and Page Up (45) in the camera editor: the open item's
    // offset, look target or field of view moved.
    void EditorPageKey(int32_t action);
    // Whether the mode has a gun sight that the mouse and the arrow keys
    // steer in the scope view (the stolen-car test has none).
    virtual bool GunSightSteers() const { return true; }
    // The status panel's pieces every panel shares: the frame-rate line (in
    // the font and colour given) and the editor's overlay; the cargo gauge
    // of a hitched trailer (with `fails` a full gauge unhitches it and gives
    // the cargo-lost stamp); the time block of a clock with the penalty.
    void DrawFrameRateAndEditor(float dt, int32_t font, int32_t colour);
    void DrawCargoGauge(TRAILER *trailer, bool fails);
    void DrawTimeBlock(GameClock &clock);
    // The event step of the driving frame (the event script; the missions
    // pick theirs by the event number).
    virtual int32_t RunEventStep(float dt) { return UpdateEvent(dt); }
    // A frame under the driver's log overlay: the input to it, its update,
    // its answer as a command.
    int32_t LogOverlayStep(float dt);
    // The job modes' command handler: the pause panel's answers (a restart
    // from it costs no try), and the log's closing, which unblocks the input
    // and, on a fresh start's first frame, starts the set-up scene.
    int32_t JobOnCommand(int32_t childId, int32_t code);
    // The analog pedals (actions 11 and 12): the throttle (backwards with
    // `reverse`) or the brake at |(100 - value) x 0.5|.
    void PedalAction(int32_t action, float value, bool reverse);
    // The driver-log-aware mouse and joystick: to the log while it is shown,
    // else the mode's own.
    int32_t LogAwareMouse(int32_t button, int32_t state, float x, float y);
    int32_t LogAwareJoystick(int32_t button, int32_t state, float x, float y);
    // Space on the ticket prompt: paid (or the way to the menu) with the
    // profile's counts.
    void SettleTicket();
    // A failure prompt answered: the prompt closed, a retry while fewer
    // than three starts were made, else the way to the menu.
    void RetryOrLeave();
    // Camera mode 0 with one camera update on the player's vehicle.
    void CameraOnVehicle();
    // The failure panel's third line: a retry while fewer than three starts
    // were made, else the way to the menu.
    const char *RetryLine() const;
    // A three-line panel held until Space is pressed and released.
    void ShowSpacePanel(const char *first, const char *second, const char *third);
    // The status box and the pause panel, the panel hidden at once.
    int32_t CreateStatusAndHiddenPause();
    // The loading's end: the profile's money shown, the truck's `fuel`, the
    // controls locked and the job sheet open until the log is closed.
    int32_t AwaitJobSheet(PlayerProfile *profile, float fuel);
    // The trailer `behind` the truck's start, made and coupled to the truck
    // at its start; null after the error report.
    TRAILER *CoupledTrailer(const char *folder, float behind, const PlayerProfile *profile);
    // The clip in the status frame has ended (nothing in the base).
    virtual void StatusVideoEnded() {}
    // A photograph the HUD takes for a camera shot: the evidence picture
    // (the sniper job saves a numbered screenshot until its evidence counts).
    virtual void SaveSnapshot() { SaveEvidenceShot(); }

    // The object families a job loads, one at a time in the job's order,
    // each with the textures folder as the image path; a family not built
    // yet logs its absence.
    enum class Family : int32_t
    {
        Gas,
        Links,
        Rails,
        Rear,
        Deliveries,
        Events,
        Kills,
        Drives,
        Elevators,
        // The rail triggers in their own models, tested by the wheels.
        RailModels,
    };
    void LoadFamily(Family family, const char *folder);
    // The job's level in a new scene with the result textures; false after
    // "OnActivate: Could not load world" and the release of all made.
    bool CreateJobScene(const char *level);
    // The player's truck of the job ("Creating Cars", the lists emptied):
    // at its start point or at `start`; exempt from damage with the
    // profile's invulnerable trucks; without `start` at the level's start
    // point `startIndex`. Null after the error report and the release of all
    // made so far.
    SEMI *CreateJobTruck(const char *level, const char *truck, const VnMatrix *start, const PlayerProfile *profile,
                         int32_t startIndex = 0);
    // The job's trailer at `start`, unhitched, as trailers entry 0 (its
    // cargo undamageable with invulnerable trucks); null likewise.
    TRAILER *CreateJobTrailer(const char *folder, const VnMatrix *start, const PlayerProfile *profile);
    uint32_t activated = 0; // OnActivate ran and ReleaseAll has not yet
};

// The current game mode when it is a GAMEMODE, else null.
GAMEMODE *CurrentGameMode();
