// The sniper job ("Make a hit"): the gun trailer is fetched in the city
// (area 1) and taken through the link to the hotel district (area 2), where
// it is delivered at the gun shop; the FBI hands over a camera, the Fed car
// leads to the hotel and, from the parking deck's platform, the player
// shoots the witness riding the hotel's elevator, or photographs the hit
// the gangster makes in his place.
//
// Bodies: MissionSniper.cpp (state, activation by area, restart, commands,
// the change of level, tear-down), MissionSniperScript.cpp (the stages,
// triggers, prompts, stamps, timers, clips and keys), MissionSniperHotel.cpp
// (the elevator's people, shots and deaths, the rifle and camera scenes,
// the hit, the evidence, the Fed car and the pointer).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"

struct TypeInfo;
struct Sound;
class ACTOR;
class CAR;
class BinkPlayer;
class ELEVATOR;
struct VpClump;
struct SniperSide;

// The two areas of the job.
constexpr int32_t kSniperCity = 1, kSniperHotel = 2;
// Stages.
enum SniperStage : int32_t
{
    kSniperRifle = 0,
    kSniperPickup = 2,
    kSniperDelivery = 3,
    kSniperFbiStop = 5,
    kSniperFedStarts = 6,
    kSniperFollow = 7,
    kSniperPlatform = 8,
    kSniperSuccess = 9,
    kSniperVadaComing = 12,
    kSniperPhotograph = 15,
    kSniperOrder = 101,
    kSniperParking = 102,
};
// Countdowns and timers, seconds.
constexpr float kSniperPickupSeconds = 120.0f, kSniperLinkSeconds = 300.0f, kSniperFbiSeconds = 60.0f;
constexpr float kSniperFedStartSeconds = 2.0f, kSniperFollowSeconds = 60.0f, kSniperPlatformSeconds = 120.0f;
constexpr float kSniperRifleSeconds = 58.0f, kSniperHitSeconds = 116.0f;
constexpr float kSniperDeathScene = 2.5f, kSniperSuccessWait = 4.0f, kSniperGangsterWait = 2.0f;
constexpr float kSniperVerdictWait = 2.0f, kSniperAfterHit = 2.0f;
// The Fed car's cruise, and how far before its track's end it halts.
constexpr float kSniperFedSpeed = 33.0f;
constexpr int32_t kSniperFedHaltBefore = 10;
constexpr float kSniperFuel = 500.0f, kSniperReward = 25000.0f;
// The level's triggers: rail trigger 0 the platform, 1 the gun shop;
// trigger 0 the hotel (report 100), trigger 1 the FBI stop (101).
constexpr int32_t kSniperPlatformRails = 0, kSniperShopRails = 1;
constexpr int32_t kSniperHotelReport = 100, kSniperFbiReport = 101;

// The hotel's people, in the order they are made.
enum SniperPerson : int32_t
{
    kFbiIdle,
    kFbiDeath,
    kFbiStance,
    kWitnessIdle,
    kWitnessDeath,
    kWitnessStance,
    kVada,
    kHitActor,
    kSniperPeople
};

class MISSIONSNIPER : public MissionMode
{
  public:
    ACTOR *people[kSniperPeople] = {};
    float deathSceneTimer = 0.0f, successTimer = 0.0f, gangsterTimer = 0.0f, verdictTimer = 0.0f,
          afterHitTimer = 0.0f;
    uint32_t evidenceTaken = 0, jailEnding = 0, protectionEnding = 0;
    BinkPlayer *arrivalClip = nullptr;
    uint32_t arrivalPending = 0;
    VpClump *pointerClump = nullptr;
    uint32_t pointerOn = 0;
    uint32_t arrivalClipStarted = 0, arrivalClipEnded = 0;
    // Kept through Reset: the countdown left when the level changed.
    float savedCountdown = 0.0f;
    BinkPlayer *jobFileClip = nullptr;
    Sound *evidenceSound = nullptr;
    uint32_t evidenceNext = 0;
    // The guide spline of the hotel district (owned).
    struct VpSpline *guideSpline = nullptr;

    MISSIONSNIPER(MANAGER *manager, int32_t id, uint32_t flags);
    ~MISSIONSNIPER() override;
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

    // The Fed car (the second vehicle) and the level's elevator, null when
    // missing.
    CAR *FedCar() const;
    static ELEVATOR *Elevator();
    // The hotel's scene of one game frame: the people on the moving
    // elevator, then the shots and deaths (area 2 with an elevator only).
    void HotelStep(float dt);
    void PeopleOnElevator(float dt);
    void ShotsAndDeaths();
    void SideShots(const SniperSide &shot, const SniperSide &other);
    // The mission's timers of one game frame, in their order.
    void TimersStep(float dt);
    // The hit of stage 15 while its countdown runs.
    void HitStep();
    // The Fed car halted again near its track's end; the pointer above it.
    void FedCarStep();
    void PlacePointer(float dt);
    // Space at stages 0 and 12.
    void EnterRifleScene();
    void EnterCameraScene();
    // The photograph's test (a camera shot) and the saving of the picture.
    void TestEvidence() override;
    void SaveSnapshot() override;

  protected:
    void SetupEventDone() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;
    void AfterSceneUpdate(float dt) override;
    void UpdateJobArrow(float dt) override;

  private:
    bool CreateTruck(const char *level, const PlayerProfile *profile);
    bool CreateFedCar(const char *level);
    bool CreateTrailer(const char *level, const PlayerProfile *profile);
    void CreatePeople();
    bool ReadArrowSpline();
    void ReleasePeople();
    void ReleasePointerAndVoice();
    void ReleaseGuideSpline();
    void PeopleAtStart();
    int32_t ChangeLevel(float dt);
    void AimAtRails(int32_t index, bool parking);
    void ArrowAt(VnFrame *frame) { arrowTarget = frame; }
    void AnswerSpace();
    void PromptAnswer(int32_t key) override;
};
