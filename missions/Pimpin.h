// The pimping job, the story mission of stage 4: the player chooses one of
// two motorcycles while the camera rests on Vezud, rides to the level's
// hookers one after another and collects from each, rides to the madam's
// back entrance (her scene), may meet Rocky on the way (his scene), and
// ends the job at the cab truck at Illusion Fields; the story then goes on
// to the tanker bomb.
//
// Bodies: Pimpin.cpp (state, set-up, StartJob, the per-frame additions, the
// pointer, the hand-over and the tear-down), PimpinScript.cpp (the
// objectives, the hookers' payments, the reports, the clock and its voices,
// the stamps' panels, the keys), PimpinScenes.cpp (the madam and Rocky
// scenes).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"

struct TypeInfo;
struct Sound;
class MOTORCYCLE;

// The mission's own voices, in their load order.
enum PimpinVoice : int32_t
{
    kPimpinMariaLost,
    kPimpinVadaNotGood,
    kPimpinRetry,
    kPimpinMadam,
    kPimpinRockyZodeSent,
    kPimpinRockyGetOutta,
    kPimpinRockyNextWeek,
    kPimpinVoices
};
extern const char *const kPimpinVoiceFiles[kPimpinVoices];

// Rocky's five actors, in the order the scene plays them.
enum RockyActor : int32_t
{
    kRockyWait,
    kRockyIdle,
    kRockyFiles,
    kRockyGetOut,
    kRockySeeYou,
    kRockyActors
};

// Objectives: the choice of ride, the hookers 0 .. n - 1, the madam's door,
// the cab truck.
constexpr int32_t kPimpinChooseStage = 20, kPimpinMadamStage = 21, kPimpinCabStage = 22;
// The two events: the madam's door and Rocky.
constexpr int32_t kPimpinMadamEvent = 0, kPimpinRockyEvent = 1;
// The vehicle list: the Hog, the Rocket, the cab truck.
constexpr int32_t kPimpinHog = 0, kPimpinRocket = 1, kPimpinCab = 2;
constexpr float kPimpinFee = 400.0f;
constexpr float kPimpinEventCost = 1500.0f;
constexpr float kPimpinCircuitSeconds = 780.0f, kPimpinLegSeconds = 180.0f;
constexpr float kPimpinCabReach = 10.0f;
constexpr float kPimpinStartFuel = 1000.0f, kPimpinRetryFuel = 600.0f;
// The scene cameras: beside the bike, close on the speaker.
constexpr int32_t kPimpinSceneCamera = 52, kPimpinSpeakerCamera = 53;
// The clue of the job (its log page too).
constexpr int32_t kPimpinClue = 5;
// The pointer floats this high over its target.
constexpr float kPointerHeight = 4.0f;

class PIMPIN : public MissionMode
{
  public:
    float hookerFee = 200.0f;
    Sound *voices[kPimpinVoices] = {};
    ACTOR *queenie = nullptr;      // the madam standing at her door
    ACTOR *queenieScene = nullptr; // her speech
    ACTOR *rocky[kRockyActors] = {};
    MOTORCYCLE *hog = nullptr;
    MOTORCYCLE *rocket = nullptr;
    int32_t hookerIndex = 0;
    uint32_t completeFlag = 0;
    VpClump *pointerClump = nullptr;
    uint32_t pointerOn = 0;
    VnFrame *pointerTarget = nullptr;

    PIMPIN(MANAGER *manager, int32_t id, uint32_t flags);
    ~PIMPIN() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateEvent(float dt) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    int32_t WhoreCount() const override;

    // The two scenes (events 0 and 1).
    int32_t UpdateMadamScene(float dt);
    int32_t UpdateRockyScene(float dt);
    // The pointer over its target, turned toward the player.
    void PlacePointer(float dt);
    // Plays a voice when it loaded.
    virtual void PlayVoice(PimpinVoice voice);
    // The cab truck (vehicle list entry 2).
    SEMI *CabTruck() const;

  protected:
    int32_t FinishMission(float dt) override;
    int32_t ExtraEvent(int32_t index, float dt) override;
    void AfterEventStep(float dt) override;
    void AfterSceneUpdate(float dt) override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;
    void PromptAnswer(int32_t key) override;

  private:
    bool LoadBikes(const char *level);
    void LoadActors();
    void LoadVoices();
    void ReleaseVoices();
    void ReleasePointer();
    void PlaceVezud(const char *level);
    void ChooseRide(int32_t which);
    void PayHooker(int32_t id);
    void SwitchHooker(int32_t index, int32_t on);
    VnFrame *HookerFrame(int32_t index) const;
    VnFrame *MadamDoor() const;
    void PointAt(VnFrame *target);
    // The arrow at the current stage's goal (after a scene took it).
    void RestoreArrow();
    void EngineVolume(float scale);
    void CompletePanel();
};
