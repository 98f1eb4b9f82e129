// Zode's Vette, the second story mission: meet Rocky at the Piazza in the
// city, drive to the train yard, hitch the car carrier, shake off the two
// police cars by dropping the carried cars on them, bring the carrier back
// to the city, jump the toll gate in the Vette over a ramp that exists only
// for the physics, and drive the second truck to Zode's.
//
// The mission plays in two levels (area 1, the city, and area 5, the train
// yard) and moves between them by restarting itself; the kept fields
// survive that restart.
//
// Bodies: MissionTest.cpp (state, set-up by visit, commands, tear-down),
// MissionTestRamps.cpp (the heading, the two ramps, the Vette phase),
// MissionTestScript.cpp (StartJob by visit, objectives, triggers, keys,
// the update and the stamps' outcomes), MissionTestChase.cpp (the police
// step, the drop volley, the bail), MissionTestScenes.cpp (the cut-scenes
// and the changes of vehicle).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"
#include "platform/physics/physkit.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct TypeInfo;
struct Sound;
struct VpSpline;
class AUTOHAULER;
class CAR;
class SEMI;
class ZANDORCOP;

// The two levels.
constexpr int32_t kTestCity = 1, kTestYard = 5;
// Objectives.
constexpr int32_t kTestMeetRocky = 3, kTestToYard = 5, kTestEscape = 7, kTestCarrierBack = 10, kTestToZodes = 20;
constexpr float kTestFuel = 330.0f;
constexpr float kTestReward = 4000.0f;
// The level's objects the mission addresses.
constexpr int32_t kTestRockyEvent = 0, kTestYardLink = 3, kTestReturnStopper = 0, kTestCarrierStopper = 1;
constexpr int32_t kTestTollGate = 1, kTestZodes = 2;
// Their reports: stopper 0, drive triggers 1 and 2.
constexpr int32_t kTestReturnReport = 0, kTestTollReport = 9, kTestZodesReport = 10;
// The cut-scenes: Rocky gets in, the Vette boarding, the second truck.
constexpr int32_t kTestRockyScene = 0, kTestBoardScene = 1, kTestTexScene = 2;

// A run-time ramp's placement from the carrier's frame: levelled to its
// heading, pitched about its right vector, moved `back` along its at-vector
// and `down` along its up-vector.
struct RampPlace
{
    float back, down, pitch;
};
constexpr RampPlace kUnloadingRamp = {12.0f, 1.7f, -14.0f};
constexpr RampPlace kJumpRamp = {8.0f, 0.0f, -25.0f};
constexpr float kRampBox[3] = {4.0f, 1.0f, 20.0f};
constexpr float kJumpRampAfter = 2.0f;
VnMatrix RampMatrix(const VnMatrix &carrier, const RampPlace &place);

// One police car as the chase reads and changes it.
struct ChaseCop
{
    uint32_t pursuing = 0, chasing = 0, wrecked = 0, knockedOut = 0, waiting = 0, flanking = 0;
    float flankDelay = 0.0f, weaveOffset = 0.0f, weaveDirection = 0.0f;
};
// The chase's clocks and flags.
struct ChaseState
{
    float releaseTimer = 0.0f, engagedTime = 0.0f, bustClock = 0.0f;
    uint32_t wonRunning = 0;
    float wonCountdown = 3.0f;
    uint32_t dropRunning = 0;
    float dropTimer = 0.0f;
    uint32_t caught = 0;
};
// What the police step tells the mission to do this frame.
enum ChaseEvent : uint32_t
{
    kChaseArrowAtStopper = 1u << 0, // the first car is not out yet
    kChaseWarn = 1u << 1,           // the first car attacks: the message, the camera on the carrier
    kChaseDrive = 1u << 2,          // a car is engaged: the truck drives itself
    kChaseBust = 1u << 3,           // the bust: the truck stops, the camera on it
    kChaseWon = 1u << 4,            // both wrecked and the countdown out: the last volley, the escape
    kChaseBail = 1u << 5,           // caught and slow: the bail prompt
};
constexpr float kChaseRelease = 1.5f, kChaseAttackAfter = 10.0f, kChaseBustAt = 20.0f, kChaseDropCredit = 3.0f;
constexpr float kChaseWonAfter = 4.0f, kChaseBailBelowMph = 10.0f, kChaseArmDelay = 3.0f;
constexpr float kVolleyMarks[3] = {0.01f, 1.0f, 2.0f};
constexpr float kVolleyLength = 4.0f;
// One frame of the police step on two cars; `autopilot` whether the truck
// already drives itself, `mph` its speed.
uint32_t PoliceStep(ChaseState &s, ChaseCop cops[2], float dt, bool inputBlocked, bool autopilot, float mph);
// One frame of the drop volley: how many cars to drop (0 or 1 at normal
// frame times).
int32_t VolleyStep(ChaseState &s, float dt);
// The drop key: a volley starts; the bust clock loses its credit unless
// one already runs.
void DropKey(ChaseState &s);

// The bail prompt's lines for the money and bail.
struct BailLines
{
    bool canPay;
    char second[64], third[64];
};
BailLines BailPrompt(float money, float bail);

// The mission's voices.
enum TestVoice : int32_t
{
    kVoiceRocky,
    kVoiceCanoli,
    kVoiceMaria,
    kTestVoices
};

class MISSIONTEST : public MissionMode
{
  public:
    // Kept across the restart between the levels.
    uint32_t haulStarted = 0, escaped = 0;
    float savedCountdown = 0.0f;
    // The tries are the frame's attemptCount (kept by the restart too).

    ACTOR *rockyInCar = nullptr, *rockyIdle = nullptr, *rockyWaiting = nullptr;
    ACTOR *vetteDriver = nullptr, *texDriver = nullptr;
    int32_t vetteDriverSlot[2] = {-1, -1}, texDriverSlot[2] = {-1, -1};
    CAR *vette = nullptr;
    uint32_t vettePhase = 0;
    // The arrow follows the guide spline (else it points at its target).
    uint32_t splineArrowOn = 0;
    ChaseState chase;
    McdModelID rampModel = nullptr;
    MeMatrix4 *rampTransform = nullptr;
    McdGeometryID rampGeometry = nullptr;
    VnMatrix rampMatrix;
    uint32_t jumpRampBuilt = 0;
    float vetteGroundTime = 0.0f;
    uint32_t missionComplete = 0;
    // The bail prompt is up (its answer waits), the bust message stands.
    uint32_t bustMessageUp = 0;
    BinkPlayer *warehouseClip = nullptr;
    VpSpline *guideSpline = nullptr;
    Sound *voices[kTestVoices] = {};

    MISSIONTEST(MANAGER *manager, int32_t id, uint32_t flags);
    ~MISSIONTEST() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateEvent(float dt) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    int32_t FinishMission(float dt) override;
    int32_t ExtraEvent(int32_t index, float dt) override;
    bool AutopilotRuns() const override;
    bool VettePhase() const override { return vettePhase != 0; }
    void StartCarDrop() override;

    // The ramps: the unloading ramp at the carrier's tail (true when in
    // place), the jump ramp in its stead, and the release of either.
    bool PlaceHaulerRamp();
    void PlaceJumpRamp();
    void ReleaseRamp();
    // The Vette's frame: ground time, the jump ramp, the cameras, the crash.
    void VettePhaseStep(float dt);
    // The police step and the volley of the train yard.
    void ChaseStep(float dt);
    // The bail prompt, its answer, and the paid stamp's end.
    void RaiseBailPrompt();
    void AnswerBail();
    void BailPaid();
    // The third mission operation: the Vette left for the second truck.
    int32_t UpdateVetteScene(float dt);

    // The truck (vehicle 0), the carrier (trailer 0), the police cars
    // (the first two slots); null when missing.
    SEMI *Truck() const;
    AUTOHAULER *Carrier() const;
    ZANDORCOP *Cop(int32_t i) const;
    SEMI *SecondTruck() const;
    virtual void PlayVoice(TestVoice voice);

  protected:
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;
    void AfterEventStep(float dt) override;
    void AfterSceneUpdate(float dt) override;
    void UpdateJobArrow(float dt) override;
    void SetupEventDone() override;
    void DriverBackIn() override;

  private:
    // Activation pieces.
    bool CreateTruckByVisit(const char *level, const PlayerProfile *profile);
    bool CreateEscapeVehicles(const char *level);
    bool CreateCarrierByVisit(const char *level, const PlayerProfile *profile);
    void CreateRockyActors();
    bool ReadArrowSpline();
    void ReleaseGuideSpline();
    void ReplaceSkybox(bool turnTime);
    void ResetPolice();
    void CarriedCarsOnBoard(bool onBoard);
    void AimAt(VnFrame *frame);
    void RockyIdleAtEvent();
    void ReleaseVoices();
    void ReleaseActors();
    // The bust: the truck stops, the camera on it.
    void Bust();
    // The escape: the last volley, the message, the flag.
    void ChaseWon();
    // The scenes' black-screen and after-fade steps.
    void BlackPhase();
    void BoardBlackPhase();
    void BoardVette();
    void AfterFade(float dt);
    void DriverAfterFade(float dt);
    void RockyAfterFade(float dt);
    void BoardAfterFade(float dt);
    void VetteBlackPhase();
    // The truck made level at its heading plus `turn` and put down there.
    void TurnTruckRound(SEMI *truck, float turn);
    // The Vette's place on the carrier's deck, and its parts there.
    VnMatrix VetteOnDeck() const;
    void ShowVetteOnDeck(bool shown);
    bool ChaseCopsCopied(ChaseCop cops[2]) const;
    void ChaseCopsBack(const ChaseCop cops[2]);
};
