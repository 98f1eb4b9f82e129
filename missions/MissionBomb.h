// The tanker bomb run, story stage 5: fetch the empty tanker, fill it at
// four gas stations, then let the loaded rig drive itself down the track at
// the rival gang's headquarters and jump out of the cab in time; two police
// blockers slide out across the road. A jump with a full tanker ends in
// "complete" 15 s after the roll-out; blockers hit with the player still in
// the cab (or a tanker below full) end in "gameover".
//
// Bodies: MissionBomb.cpp (state, set-up, the blockers, StartJob, the
// get-in scene's differences, the locked controls, the tear-down),
// MissionBombScript.cpp (the objectives, the trigger reports, the clock,
// the jump, the blockers' blast and the outcome, the stamps, the keys).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct TypeInfo;
struct Sound;
struct VnFrame;
class ACTOR;
class MOBILEBLOCKER;

// Objectives: fetch the tanker, the four stations, the run set up, the
// drive at the headquarters and the self-driving run with its jump.
constexpr int32_t kBombTankerStage = 10, kBombFirstStation = 20, kBombLastStation = 23, kBombSetUpStage = 24;
constexpr int32_t kBombDriveStage = 0, kBombJumpStage = 1;
constexpr float kBombTankerSeconds = 120.0f, kBombStationSeconds = 240.0f, kBombDriveSeconds = 300.0f,
                kBombJumpSeconds = 3000.0f;
constexpr float kBombFillStep = 1000.0f, kBombFull = 4000.0f, kBombFullEnough = 3500.0f;
constexpr float kBombReward = 15000.0f, kBombFuel = 300.0f;
constexpr float kBombJumpWindow = 2.0f, kBombOutcomeDelay = 15.0f;
// The Roll actor below the truck, and Vezud to the right of the roll frame.
constexpr float kBombRollDrop = 1.5f, kBombVezudAside = 4.0f;
// The level's objects the mission addresses, and their reports.
constexpr int32_t kBombRails = 5, kBombHqTrigger = 1, kBombFirstStationTrigger = 1, kBombClue = 6;
constexpr int32_t kBombRailsReport = 5, kBombHqReport = 101, kBombFirstStationReport = 9, kBombPayOffReport = 8;
constexpr int32_t kBombBlockerType = 50;
// The opening scene's camera, the hold request of the roll-out (the camera
// stays where it is) and the camera beside the cab.
constexpr int32_t kBombCutsceneCamera = 11, kBombRollCamera = 56, kBombTruckCamera = 15;
// Particle kinds: the truck's burst at the headquarters, the second blast,
// the blockers' blast.
constexpr int32_t kBombTruckBurst = 37, kBombSecondBlast = 23, kBombBlockerBlast = 30;
constexpr float kBombShakeSeconds = 2.0f;

// The seconds until the second blast at the truck for the camera's
// distance from it: (distance - 10.0) / 30, not below 0.
float BombBlastDelay(float cameraDistance);
// The tank's fill after station objective `stage` (20 to 24) began with
// `fill` in it: 1000 more from the second station on.
float BombFillAfter(int32_t stage, float fill);

class MISSIONBOMB : public MissionMode
{
  public:
    MOBILEBLOCKER *copA = nullptr, *copB = nullptr;
    ACTOR *rollActor = nullptr, *hqActor = nullptr;
    uint32_t stillInTruck = 1;
    uint32_t notFull = 0;
    VnFrame *rollFrame = nullptr;
    float tankFill = 0.0f;
    // Only the pay-off rule of drive trigger 0 sets it, and that never fires.
    uint32_t paidOff = 0;
    uint32_t autopilot = 0;
    uint32_t bombSuccess = 0;
    float jumpWindowTime = 0.0f;
    uint32_t bombFailed = 0;
    Sound *praiseVoice = nullptr;
    // The second blast's delay, one for the program; below 0 idle.
    static float s_blastDelay;
    // Where the tanker waits, for the retries.
    VnMatrix tankerStart;
    // A station reported without the tanker: its marker is switched on
    // again on the next frame (-1 none).
    int32_t stationToRearm = -1;

    MISSIONBOMB(MANAGER *manager, int32_t id, uint32_t flags);
    ~MISSIONBOMB() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t StartJob() override;
    int32_t UpdateEvent(float dt) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    int32_t FinishMission(float dt) override;
    bool AutopilotRuns() const override;
    float TankFill() const override { return tankFill; }

    // Both police blockers of Level4's CopBlockers: 1, or 0 when either
    // could not be made.
    int32_t CreateCopBlockers();
    // The truck (vehicle 0) and the tanker (trailer 0); null when missing.
    SEMI *Truck() const;
    virtual void PlayPraise();

  protected:
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;
    void SetupEventDone() override;
    void DriverOutSounds(SEMI *semi, VnFrame *truckFrame) override;
    void DriverBackIn() override;
    void AfterSceneUpdate(float dt) override;
    void HoldLockedVehicle(VEHICLE *vehicle) override;

  private:
    bool CreateTruckAndTanker(const char *level, const PlayerProfile *profile);
    void CreateRollActor();
    void CreateHqActor(const char *level);
    void RestoreHq();
    void ReleaseActors();
    void ReleaseVoice();
    // The script's pieces (MissionBombScript.cpp).
    // An objective driven to: controls free, the clock, the arrow.
    void DrivingObjective(int32_t stage, float seconds, VnFrame *target);
    // An objective that waits for Space under its panel, controls locked.
    void PanelObjective(int32_t stage, const char *first, const char *second);
    void StationObjective(int32_t stage);
    void StartSelfDriving(float dt);
    void HitHeadquarters();
    void PayOff();
    void SecondBlastStep(float dt);
    void JumpWindowStep(float dt);
    void BlockersStep();
    void RollOutStep(float dt);
    void OutcomeStep(float dt);
    void Jump();
    void SuccessPanel();
    void AnswerSpace();
    void PromptAnswer(int32_t key) override;
    void AimAt(VnFrame *frame) { arrowTarget = frame; }
    // The truck's matrix lowered along its up vector by the roll drop.
    bool RollMatrix(VnMatrix *out) const;
    // A blast: particles at `at` (when given), the clump blackened, the
    // big boom started again.
    void Explode(VpClump *clump, const VnV3d *at);
};
