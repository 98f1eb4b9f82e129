// Made Man, the last story mission: the Duke truck to the cement mixer at
// the Arena (area 2), the mixer downtown through the construction quarter
// (area 3) to the Stromboli warehouse (area 1), where the driver changes to
// the forklift that carries the Fed agents to Zode. Every level link
// restarts the mode in the next level; the countdown left when a level is
// left goes on in the next one.
//
// Bodies: MissionFinal.cpp (state, activation by area, restart, commands,
// tear-down), MissionFinalScript.cpp (objectives, triggers, countdown,
// keys, the update's additions, the stamps' outcomes), MissionFinalScenes.cpp
// (the opening in the Duke and the two changes of vehicle).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct TypeInfo;
class FORKLIFT;
class SEMI;

// The three levels, in the order the mission drives through them.
constexpr int32_t kFinalArena = 2, kFinalDowntown = 3, kFinalWarehouse = 1;
// The objectives.
constexpr int32_t kFinalToMixer = 0, kFinalDowntownRun = 1, kFinalDelivery = 2, kFinalCarry = 3;
// The level objects the script addresses and what they report.
constexpr int32_t kFinalDriveTrigger = 0, kFinalRailTrigger = 3;
constexpr int32_t kFinalArenaLink = 1, kFinalDowntownLink = 0;
constexpr int32_t kFinalDriveReport = 8, kFinalRailReport = 3;
// The two changes of vehicle: the warehouse's (mixer to forklift) and the
// Arena's (Duke to mixer).
constexpr int32_t kFinalForkliftScene = 1, kFinalMixerScene = 2;
// Fuel: the opening's, a fresh retry's, and after each change of vehicle.
constexpr float kFinalOpeningFuel = 300.0f, kFinalRetryFuel = 200.0f, kFinalSwapFuel = 600.0f;
constexpr float kFinalToMixerSeconds = 240.0f, kFinalLegSeconds = 600.0f;
// Where the truck arrives from a link: lifted 3.0 (area 1) or levelled
// (area 3); the stand points lie 1.0 below their markers.
constexpr float kFinalStandDrop = 1.0f;

// The six stand points of the warehouse, in the order their files load.
enum FinalStand : int32_t
{
    kGuidoA,
    kGuidoB,
    kVadaA,
    kVadaB,
    kZodeA,
    kZodeB,
    kFinalStands
};
extern const char *const kFinalStandFiles[kFinalStands];

class MISSIONFINAL : public MissionMode
{
  public:
    // Kept across the restarts between the levels (set by the constructor
    // alone): the countdown's seconds when a level was left.
    float savedCountdown = 0.0f;

    ACTOR *guidoActor = nullptr, *vadaActor = nullptr, *zodeActor = nullptr, *fedActor = nullptr;
    // The scene actor of the second truck (the parked mixer at the Arena,
    // the player's mixer at the warehouse) and its exit and enter slots.
    ACTOR *secondDriver = nullptr;
    int32_t secondDriverSlot[2] = {-1, -1};
    // The agents are delivered: the next Update ends the mission.
    uint32_t done = 0;
    BinkPlayer *warehouseClip = nullptr;
    VnMatrix stands[kFinalStands];

    MISSIONFINAL(MANAGER *manager, int32_t id, uint32_t flags);
    ~MISSIONFINAL() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t StartJob() override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    int32_t FinishMission(float dt) override;
    int32_t ExtraEvent(int32_t index, float dt) override;

    // The two changes of vehicle (events 1 and 2).
    int32_t UpdateForkliftScene(float dt);
    int32_t UpdateMixerScene(float dt);

    // The vehicles: the truck the player starts in (entry 0), the second
    // one (entry 1: the parked mixer or the forklift); null when missing.
    SEMI *FirstTruck() const;
    SEMI *ParkedMixer() const;
    FORKLIFT *Forklift() const;

  protected:
    void StampEnded(ResultStamp stamp, bool missions) override;
    void PromptAnswer(int32_t key) override;
    void StatusVideoEnded() override;
    void AfterSceneUpdate(float dt) override;
    void SetupEventDone() override;
    float SetupDriverOffset() const override { return driverOffset + 0.1f; }
    void DriverBackIn() override;

  private:
    bool CreateVehicles(const char *level, const PlayerProfile *profile);
    SEMI *CreateSemi(const char *level, const char *name, int32_t slot, int32_t startIndex, const VnMatrix *at,
                     const PlayerProfile *profile);
    bool CreateWarehousePeople(const char *level);
    void CreateSecondDriver();
    void ReleaseActors();
    // The objectives' pieces: the countdown and the prompt that waits for
    // Space before it runs.
    void AwaitSpace(const char *first, const char *second, VnFrame *target);
    void RunLeg(float seconds, VnFrame *target);
    void AimAt(VnFrame *target);
    void SwitchDriveTrigger(int32_t on);
    void SwitchRailTrigger(int32_t on);
    VnFrame *DriveTriggerFrame() const;
    // Space on the prompts.
    void AnswerSpace();
    // The men at their B stand points, idle.
    void MenToTheirPlaces();
    // A truck's change in the black: the mixer scene's and the forklift
    // scene's steps.
    void MixerBlackPhase();
    // A truck left in the black: its scene actor at `at` playing its exit,
    // the truck hidden and silent, the camera on it.
    void LeaveTruck(SEMI *truck, ACTOR *actor, int32_t exitSlot, const VnMatrix *at);
    void ForkliftBlackPhase();
    // The change's close: the new vehicle the player's with its fuel; the
    // scene's close with the vehicle's camera and the next objective.
    void TakeVehicle(VEHICLE *vehicle);
    void CloseSwap(VEHICLE *taken, int32_t cameraMode, const char *cameraName, int32_t objective);
};
