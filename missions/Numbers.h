// The numbers racket, the first story mission: the player drives the
// cab-over with the canvas trailer through the town, parks the trailer in
// the drop site's rails and unhitches it, collects the tribute at the
// pick-up points near the betting shack and pays part of it at the
// courthouse; the success panel hands over to story stage 2.
//
// Bodies: Numbers.cpp (state, set-up, StartJob, the get-in scene's end, the
// hand-over and the tear-down), NumbersScript.cpp (the objectives, the
// trigger reports, the clock and its voices, the stamps' panels, the keys).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"

struct TypeInfo;
struct Sound;

// The mission's voices, in their load order.
enum NumbersVoice : int32_t
{
    kVoiceLost,
    kVoiceNotGood,
    kVoiceGoodJob,
    kVoiceNotWell,
    kNumbersVoices
};
extern const char *const kNumbersVoiceFiles[kNumbersVoices];

// Objectives: the trailer to the rails, the courthouse; the pick-ups are
// 0 .. n - 1 (n the pick-up points loaded), n all collected.
constexpr int32_t kNumbersRailsStage = 100, kNumbersCourtStage = 101;
constexpr int32_t kNumbersRails = 1;      // rail trigger 1: the drop site
constexpr int32_t kNumbersCourtTrigger = 0; // drive trigger 0: the courthouse
constexpr float kNumbersFuel = 600.0f;
constexpr float kNumbersTribute = 300.0f;
constexpr float kNumbersBribe = 1500.0f;
constexpr float kNumbersReward = 4000.0f;
constexpr float kNumbersRailsSeconds = 240.0f, kNumbersTributeSeconds = 1200.0f;

class NUMBERS : public MissionMode
{
  public:
    Sound *voices[kNumbersVoices] = {};
    float tributePerPickup = 200.0f;
    uint32_t tributeFlag = 0;

    NUMBERS(MANAGER *manager, int32_t id, uint32_t flags);
    ~NUMBERS() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void EnterGasStation() override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;

    // The pick-up points loaded (n).
    static int32_t PickupCount();
    // Plays a voice when it loaded.
    virtual void PlayVoice(NumbersVoice voice);

  protected:
    void SetupEventDone() override;
    void DriverOutSounds(SEMI *semi, VnFrame *truckFrame) override;
    void DriverBackIn() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;

  private:
    // The rails switched on in parking-report mode with the arrow at them.
    void AimAtRails();
    void SwitchPickup(int32_t index, int32_t on);
    void Pickup(int32_t index);
    void PayCourthouse();
    void SuccessPanel();
    // Space on the prompts.
    void PromptAnswer(int32_t key) override;
    void ReleaseVoices();
};
