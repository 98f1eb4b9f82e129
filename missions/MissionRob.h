// Deep Cover, the third story mission: hitch the slot-machine trailer in
// the city quarter (area 1), take it through the link into the casino
// district (area 3) and deliver it at the casino; the two agents make their
// offer; stop the casino heist from across Vendetta's by shooting the
// getaway van with the rifle; the safe and its clip may lead to the witness
// question; the Stromboli brothers make their own offer at the end.
//
// The mission plays in two levels and moves between them by restarting
// itself; the saved objective time survives that restart.
//
// Bodies: MissionRob.cpp (state, set-up in both areas, commands, update,
// drawing, the pointer, tear-down), MissionRobScript.cpp (StartJob, the
// objectives, the triggers, the keys, the witness question, the stamps'
// outcomes), MissionRobScenes.cpp (the two offer scenes over their cue
// tables).
#pragma once

#include <cstdint>

#include "missions/MissionFrame.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct TypeInfo;
struct Sound;
struct VpClump;
struct VpSpline;
struct Corona;
class CAR;
class SEMI;
class URBANCAR;
class RAILTRIGGER;
class DRIVETRIGGER;
class LINKTRIGGER;

// The two levels.
constexpr int32_t kRobCity = 1, kRobCasinoArea = 3;
// Objective stages.
constexpr int32_t kRobHitch = 2, kRobDeliver = 3, kRobHeist = 6, kRobSniperOff = 7, kRobSniper = 8;
constexpr int32_t kRobRifleLeft = 13, kRobVanStopped = 25, kRobReproach = 26, kRobThanks = 99;
constexpr int32_t kRobSafeOpen = 200, kRobWitness = 201;
// The level's objects the mission addresses and their reports.
constexpr int32_t kRobVendetta = 0, kRobCasino = 1, kRobSafe = 1, kRobLink = 1;
constexpr int32_t kRobSafeReport = 9;
// The offer scenes' event numbers.
constexpr int32_t kRobStromboliScene = 0, kRobFedsScene = 2;
constexpr float kRobFuel = 330.0f;
constexpr float kRobDeliverSeconds = 600.0f;
constexpr float kRobTrailerBehind = 10.0f;
constexpr float kRobWitnessSeconds = 9.0f, kRobWitnessVoiceAt = 7.0f;
// The offer refused flag among the once flags.
constexpr int32_t kRobRefusedFlag = 10;

// ---- The offer scenes' cues -----------------------------------------------------------

enum class CueWhen : int32_t
{
    Always,
    Accepted,
    Refused,
};

enum class CueDo : int32_t
{
    Line,      // a speech segment and the speakers as the fields give
    Question,  // the offer question (the clock stops)
    Camera,    // the camera target and number alone
    Shot,      // the rifle, the death voice and the muzzle flash
    GameOver,  // the game-over stamp
    FedsGone,  // the agents leave: the heist has failed
    FadeHold,  // a fade that stands where it began, and a camera
};

// Whom the camera follows after a cue.
enum class CueTarget : int32_t
{
    Keep,
    None,
    SpeakerA,
    Truck,
};

// One cue: due when the clock is at or below `time` (and not below
// `earliest` when that is set), while its once flag (-1: none) is still set
// and its condition holds.
struct OfferCue
{
    float time;
    float earliest;
    int32_t once;
    CueWhen when;
    CueDo what;
    int32_t awaySegment;  // the segment taken away (-1 none)
    int32_t awaySpeaker;  // 0 A, 1 B (-1 none)
    int32_t showSpeaker;  // 0 A, 1 B (-1 none)
    int32_t playSegment;  // played with its voice (-1 none)
    bool vezudShot;       // Vezud away, the Vezud-shot actor played
    CueTarget target;
    int32_t camera;       // -1 none
};

// A scene's data: its cue table, the dialogue's start clock and which of
// the five speech segments are speaker A's.
struct OfferScene
{
    const OfferCue *cues;
    int32_t cueCount;
    float startClock;
    bool segmentOfA[5];
};
const OfferScene &StromboliScene();
const OfferScene &FedsScene();

// The first due cue of the table in table order (-1 none); its once flag
// is cleared. At most one per call.
int32_t StepOfferCues(const OfferScene &scene, float clock, bool refused, uint32_t onceFlags[]);

class MISSIONROB : public MissionMode
{
  public:
    // Kept across the restart between the levels (set only by the
    // constructor, never by Reset).
    float savedObjectiveTime = 0.0f;

    ACTOR *guido = nullptr, *vada = nullptr, *kelly = nullptr, *vizad = nullptr;
    ACTOR *stromboliSegments[5] = {}, *fedsSegments[5] = {};
    Sound *stromboliVoices[5] = {}, *fedsVoices[5] = {};
    ACTOR *vezudShot = nullptr;
    uint32_t heistFailed = 0;
    uint32_t agentsDone = 0;
    URBANCAR *van = nullptr;
    ACTOR *witnessIdle = nullptr, *witnessDeath = nullptr;
    VpClump *pointer = nullptr;
    uint32_t pointerOn = 0;
    BinkPlayer *cellBlockClip = nullptr, *vadaClip = nullptr, *fbiClip = nullptr;
    uint32_t fbiClipOn = 0;
    Sound *kellyEvidence = nullptr, *vizadWitness = nullptr;
    float witnessCountdown = 0.0f;
    uint32_t witnessAccepted = 0;
    CAR *fedCar = nullptr;
    // The muzzle flash's corona (owned by the corona list once appended)
    // and its switch.
    Corona *muzzleFlash = nullptr;
    int32_t muzzleFlashOn = 1;
    VpSpline *routeSpline = nullptr;

    MISSIONROB(MANAGER *manager, int32_t id, uint32_t flags);
    ~MISSIONROB() override;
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
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    int32_t FinishMission(float dt) override;
    int32_t ExtraEvent(int32_t index, float dt) override;
    void PlayHitchClip() override;
    void PromptAnswer(int32_t key) override;

    // The two offer scenes (event 0 and event 2).
    int32_t UpdateStromboliScene(float dt);
    int32_t UpdateFedsScene(float dt);
    // The pointer over the van, its at-vector toward the truck.
    void PlacePointer(float dt);
    // The witness countdown, its voice and its question.
    void StepWitness(float dt);
    // The muzzle flash on atomic 1 of the Vezud-shot actor; null when the
    // actor, its atomic or the corona list is missing.
    Corona *MuzzleFlash();

    // Element i of the level's lists; null after a log line when the list
    // is empty.
    static RAILTRIGGER *Stopper(int32_t i);
    static DRIVETRIGGER *DriveTrigger(int32_t i);
    static LINKTRIGGER *Link(int32_t i);
    SEMI *Truck() const;

  protected:
    void StampEnded(ResultStamp stamp, bool missions) override;
    void StatusVideoEnded() override;
    void SetupEventDone() override;
    void DriverBackIn() override;
    void UpdateJobArrow(float dt) override;
    void AfterSceneUpdate(float dt) override;

  private:
    // Activation pieces.
    bool CreateRig(const char *level, const PlayerProfile *profile);
    bool CreateFedCar(const char *level);
    void CreateCasinoCast(const char *level);
    void CreateVanAndWitness(const char *level);
    bool ReadRouteSpline();
    void RobLoadingStep(int32_t steps);
    void ReleaseOwn();
    // The scenes' shared step over one scene's data and cast.
    int32_t UpdateOfferScene(const OfferScene &data, float dt);
    void OfferBlackPhase(const OfferScene &data, float dt);
    void OfferAfterFade(const OfferScene &data);
    void OfferDialogue(const OfferScene &data, float dt);
    void FireCue(const OfferScene &data, const OfferCue &cue);
    void OfferQuestion();
    void OfferAccepted();
    void PlaceCast(const OfferScene &data);
    ACTOR *Speaker(int32_t which) const;
    ACTOR **Segments() { return eventId == kRobStromboliScene ? stromboliSegments : fedsSegments; }
    Sound **Voices() { return eventId == kRobStromboliScene ? stromboliVoices : fedsVoices; }
    void TakeAwaySpeaker(const OfferScene &data, int32_t which);
    void PlaySegment(int32_t segment);
    // Keys.
    void AnswerSpace();
    void AnswerYesNo(int32_t key);
    void StartRifleView();
    void WitnessDies();
    // The driver's animation the scene last started (-1 none).
    int32_t sceneDriverAnim = -1;
};
