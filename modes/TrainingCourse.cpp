// The driving school's course from the fee to the certificate: the tables
// of completions, briefings, Space answers and retry placements, each walked
// by one function; the reminder with its clock, the trigger reports, the
// stamps' panels, the status panel, the keys and the course's actions, the
// retries with the certification restart, and the result written to the
// settings file.
#include <climits>
#include <cmath>
#include <cstdio>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "modes/Route.h"
#include "modes/TrainingMode.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr int32_t kReleased = 2;
constexpr int32_t kKeyF1 = 59, kKeyF2 = 60, kKeyF3 = 61;
// The fee stage is negative so that it cannot meet an obstacle's number, and RetryStage's test for
// below 1 catches it with the centre. Stage 20 is also set when the cash is short, so by itself it
// does not prove a pass.
constexpr int32_t kFeeStage = -11, kCentreStage = 0, kCertifiedStage = 20;
constexpr float kObstacleSeconds = 60.0f;
constexpr int32_t kCentreCamera = 24;

// These helpers keep the table rows readable at compile time. A row holds three switches;
// kNoSwitch fills the unused places and is passed to Switch like the others.
constexpr CourseTrigger R(int32_t i) { return {kRail, i}; }
constexpr CourseTrigger M(int32_t i) { return {kMarker, i}; }
constexpr CourseTrigger kTheScale = {kScale, 0};
constexpr CourseTrigger kNone = {kNoTrigger, 0};
constexpr CourseSwitch On(CourseTrigger t) { return {t, 1}; }
constexpr CourseSwitch Off(CourseTrigger t) { return {t, 0}; }
constexpr CourseSwitch kNoSwitch = {{kNoTrigger, 0}, 0};

// The completions (and the two checkpoints) in the course's order.
const CompletionRow kCompletions[] = {
    {-1, 1, true, kHitched, false, false, false, kVoiceComplete1, ResultStamp::ObstComplete, 2,
     {Off(R(1)), On(R(2)), kNoSwitch}, R(2), -1, -1, -1},
    {2, -1, true, kHitched, false, false, false, kVoiceComplete1 + 1, ResultStamp::ObstComplete, 9,
     {Off(R(2)), On(M(0)), kNoSwitch}, M(0), 0, 0, -1},
    {8, -1, false, kHitched, false, false, false, kNoVoice, ResultStamp::None, -1, {Off(M(0)), On(M(1)), kNoSwitch},
     M(1), 1, -1, -1},
    {9, -1, false, kHitched, true, false, false, kVoiceComplete1 + 2, ResultStamp::ObstComplete, 4,
     {Off(M(1)), On(R(3)), On(R(4))}, R(3), -1, 0, -1},
    {3, -1, false, kHitched, false, false, false, kNoVoice, ResultStamp::None, -1, {kNoSwitch, kNoSwitch, kNoSwitch},
     R(4), -1, 1, -1},
    {4, -1, true, kHitched, false, true, false, kVoiceComplete1 + 3, ResultStamp::ObstComplete, 6,
     {Off(R(3)), Off(R(4)), On(kTheScale)}, kTheScale, -1, 0, -1},
    {6, -1, true, kHitched, false, false, true, kVoiceComplete1 + 4, ResultStamp::ObstComplete, 5,
     {Off(kTheScale), On(R(5)), kNoSwitch}, R(5), -1, -1, -1},
    {5, -1, false, kUnhitched, false, false, false, kVoiceComplete1 + 5, ResultStamp::ObstComplete, 10,
     {Off(R(5)), On(M(2)), kNoSwitch}, M(2), -1, -1, -1},
    {10, -1, false, kUnhitched, false, false, false, kVoiceComplete1 + 6, ResultStamp::Certified, kCertifiedStage,
     {Off(M(2)), kNoSwitch, kNoSwitch}, kNone, -1, -1, kCentreCamera},
};

// Stages are identifiers, not obstacle numbers: the course runs 1, 2, 9, 4, 6, 5, 10, 20, so stage
// 9 is obstacle 3 and stage 5 is obstacle 6. Stage 1 has no row because PayFee writes its panel
// itself.
const BriefingRow kBriefings[] = {
    {2, kNoVoice, kVoiceObstacle2a,
     {"Obstacle 2: Frontal Parking Skill Test", "Park inside Barriers within 60 seconds.", "Press Action key to begin"},
     60.0f, -1, false},
    {9, kVoiceComplete1 + 1, kVoiceObstacle3,
     {"Obstacle 3: Navigate Parking Deck in 60 seconds", "", "Press Action key to begin"}, 60.0f, -1, false},
    {4, kNoVoice, kVoiceObstacle4,
     {"Obstacle 4: Change Lanes Skill Test(60 seconds)", "Change Lanes, Avoid Barriers, Frontal Stop",
      "Press Action key to begin"},
     60.0f, -1, false},
    {6, kVoiceComplete1 + 3, kVoiceObstacle5,
     {"Obstacle 5: Rear Wheel Skill Test(60 seconds)", "Park Trailers wheels in designated area",
      "Press Action key to begin"},
     60.0f, -1, false},
    {5, kVoiceComplete1 + 4, kVoiceObstacle6a,
     {"Obstacle 6: Dock Trailer Skill Test(90 seconds)", "Backup inside barriers and unhitch",
      "Press Action key to begin"},
     90.0f, 31, false},
    {10, kNoVoice, kNoVoice,
     {"Drive across the Finish line to", "Complete your Certification", "Press Action Key to continue"}, 60.0f, -1,
     false},
    {kCertifiedStage, kNoVoice, kVoiceComplete1 + 6,
     {"You are now a Certified Truck Driver!", "Pick a job from the newspaper", "Press Action Key to Continue"}, 60.0f,
     -1, true},
};

// What Space does at a stage with a choice pending.
enum SpaceExtra : int32_t
{
    kSpaceStart,
    kSpacePayFee,
    kSpaceLeave
};
struct SpaceRow
{
    // Compared with objectiveStage, and the first match is used, so a stage should have one row.
    int32_t stage;
    int32_t stopVoice, voice; // kNoVoice: none
    bool click;               // the CB click after them
    bool cutsceneCamera;      // back to the camera before the briefing's
    float quietDocking;       // above 0: the beeper and engine at this scale
    SpaceExtra extra;
};
// The camera goes back at stages 1 and 5, the two whose panels move it: PayFee triggers camera 30
// and the docking briefing camera 31, and both save the former one first. A new briefing camera
// needs the flag here too.
const SpaceRow kSpaceRows[] = {
    {kFeeStage, kVoicePayFee, kNoVoice, false, false, 0.0f, kSpacePayFee},
    {1, kNoVoice, kNoVoice, false, true, 0.0f, kSpaceStart},
    {2, kVoiceObstacle2a, kVoiceObstacle2b, true, false, 0.0f, kSpaceStart},
    {4, kNoVoice, kNoVoice, false, false, 0.0f, kSpaceStart},
    {6, kNoVoice, kNoVoice, false, false, 0.0f, kSpaceStart},
    {9, kNoVoice, kNoVoice, false, false, 0.0f, kSpaceStart},
    {10, kNoVoice, kNoVoice, false, false, 0.0f, kSpaceStart},
    {5, kVoiceObstacle6a, kVoiceObstacle6b, true, true, 0.8f, kSpaceStart},
    {kCertifiedStage, kNoVoice, kNoVoice, false, false, 0.0f, kSpaceLeave},
};

// A retry puts the truck at a trigger the player has already passed: stage 2 starts from R(1),
// stage 5 from the scale. Stage 10 has no place and leaves the truck where it is. Stage 1 is the
// one that refunds the fee, and it goes without the trailer, since hitching it is the task.
const RetryRow kRetries[] = {
    {1, R(0), true, false, 0.0f, -1, {Off(R(0)), On(R(1)), kNoSwitch}, R(1), false, true},
    {2, R(1), false, true, 0.0f, 2, {Off(R(1)), On(R(2)), kNoSwitch}, R(2), false, false},
    {4, M(1), false, true, 0.0f, 4, {On(R(3)), On(R(4)), Off(kTheScale)}, R(3), true, false},
    {5, kTheScale, true, true, 1.0f, 5, {On(R(5)), kNoSwitch, kNoSwitch}, R(5), false, false},
    {6, R(4), true, true, 0.0f, 6, {Off(R(3)), Off(R(4)), On(kTheScale)}, kTheScale, false, false},
    {9, R(2), true, true, 0.0f, 9, {On(M(1)), On(M(0)), Off(R(2))}, M(0), true, false},
    {10, kNone, false, false, 0.0f, 10, {On(M(2)), kNoSwitch, kNoSwitch}, M(2), false, false},
};

// The length comes from the array's type, so adding a row to a table needs no count changed
// elsewhere.
template <class T, size_t N> const T *Rows(const T (&rows)[N], int32_t *count)
{
    *count = int32_t(N);
    return rows;
}
} // namespace

const CompletionRow *CourseCompletions(int32_t *count) { return Rows(kCompletions, count); }
const BriefingRow *CourseBriefings(int32_t *count) { return Rows(kBriefings, count); }
const RetryRow *CourseRetries(int32_t *count) { return Rows(kRetries, count); }

// ---- Prompts and panels -------------------------------------------------------------

void TRAININGMODE::SpacePrompt()
{
    // Cleared along with the new range, so an answer to an earlier prompt does not count for this
    // one. First and last key are the same: Space alone is taken.
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
}

void TRAININGMODE::ShowPanel(const char *first, const char *second, const char *third)
{
    SetMessageLines(first, second, third);
    // A negative time in place of seconds; the panel is taken down by HideMessage, for example
    // when StartObstacle runs.
    ShowMessage(-1.0f);
}

namespace
{
// The message box slides out, its time spent.
void HideMessage(GAMEMODE *m)
{
    m->messageTime = 0.0f;
    // Slides out only a box that is on the screen; the time is cleared in either case.
    if (m->frameShown[kMessageBox])
        m->slideDirection[kMessageBox] = -1;
}
} // namespace

// ---- Reports ---------------------------------------------------------------------

void TRAININGMODE::Complete(const CompletionRow &row)
{
    // The finished trigger goes off and the next on before the arrow is aimed, so the arrow points
    // at something already switched.
    for (const CourseSwitch &s : row.switches)
        Switch(s.trigger, s.on);
    if (row.arrow.kind != kNoTrigger)
        SetArrowTarget(TriggerFrame(row.arrow));
    else
        SetArrowTarget(nullptr);
    // A value of -1 leaves the checkpoint as it was, 0 clears it and 1 sets it. Trigger 9 clears
    // the lane checkpoint, trigger 3 sets it, and trigger 4 then demands it.
    if (row.setDeck >= 0)
        deckCheckpoint = uint32_t(row.setDeck);
    if (row.setLane >= 0)
        laneCheckpoint = uint32_t(row.setLane);
    // The two checkpoints, triggers 8 and 3, end here: they have moved the switches and the arrow,
    // but the stage, the clock and the controls stay as they are and the obstacle goes on.
    if (row.voice == kNoVoice)
        return;
    PlayVoice(row.voice);
    ShowStamp(row.stamp);
    // The next stage is entered while the stamp still shows; StampEnded passes this number to
    // ShowObjective for the briefing. The controls stay locked until Space runs StartObstacle.
    objectiveStage = row.nextStage;
    objectiveActive = 0;
    controlsLocked = 1;
    // A provisional time that keeps the clock from running out under the stamp; the briefing sets
    // its own, such as 90 seconds for docking.
    stageClock.Set(kObstacleSeconds);
    penaltySeconds = shownPenalty = 0.0f;
    choicePending = 1;
    if (row.camera >= 0 && g_camFunctions)
        g_camFunctions->TriggerCamera(row.camera);
}

bool TRAININGMODE::TryComplete(int32_t id, int32_t kind)
{
    int32_t count = 0;
    const CompletionRow *rows = CourseCompletions(&count);
    SEMI *semi = PlayerSemi();
    // Being unhitched needs a player truck; the mere absence of a trailer is not enough.
    const bool hitched = HitchedTrailer() != nullptr, unhitched = semi && !hitched;
    for (int32_t i = 0; i < count; ++i)
    {
        const CompletionRow &r = rows[i];
        // A negative stage in a row would match any stage. The id -1 belongs to the hitching row,
        // which no trigger reports.
        if (r.id != id || (r.stage >= 0 && r.stage != objectiveStage))
            continue;
        // The matching row decides: an unmet condition ends the search and the trigger may report
        // again later. Trigger 4, for instance, is refused while the rig moves, has no trailer or
        // has not passed trigger 3.
        if ((r.stopped && !RigStopped()) || (r.rig == kHitched && !hitched) || (r.rig == kUnhitched && !unhitched) ||
            (r.needsDeck && !deckCheckpoint) || (r.needsLane && !laneCheckpoint) || (r.needsKindZero && kind != 0))
            return false;
        Complete(r);
        return true;
    }
    return false;
}

int32_t TRAININGMODE::OnTrigger(float, int32_t entered, int32_t kind, int32_t id)
{
    if (failedPrompt || !entered)
        return 1;
    // Id 0 is the certification centre. Ids 2 to 10 go to the completion table, where one without
    // a row, such as 7, does nothing.
    if (id != 0)
    {
        if (id >= 2 && id <= 10)
            TryComplete(id, kind);
        return 1;
    }
    if (!RigStopped())
        return 1;
    // Exactly the fee is enough. Below it the course is closed off: the controls are locked, the
    // prompt is removed and the centre's trigger goes off.
    if (money < courseFee)
    {
        objectiveStage = kCertifiedStage;
        objectiveActive = 0;
        controlsLocked = 1;
        // A long time, because UpdateReminder would treat a clock at zero as a failed stage.
        stageClock.Set(1000.0);
        ShowPanel("You dont have enough cash", "", "");
        promptAnswered = 0;
        SetPrompt(-1, -1);
        choicePending = failedPrompt = 0;
        Switch(R(0), 0);
        SetArrowTarget(nullptr);
        return 1;
    }
    if (payFeeVoice)
        PlayVoice(kVoicePayFee);
    // Nothing is paid yet. Space at this stage calls PayFee, which takes the money and moves to
    // stage 1.
    objectiveStage = kFeeStage;
    objectiveActive = 0;
    controlsLocked = 1;
    stageClock.Set(kObstacleSeconds);
    penaltySeconds = shownPenalty = 0.0f;
    ShowPanel("Press Action key to pay Fee and ", "Start the Certification Test", "");
    SpacePrompt();
    choicePending = 1;
    // The centre goes off so that it does not ask again, and the first obstacle's trigger takes
    // its place as the arrow's target.
    Switch(R(0), 0);
    Switch(R(1), 1);
    SetArrowTarget(TriggerFrame(R(1)));
    return 1;
}

int32_t TRAININGMODE::UpdateReminder(float dt)
{
    // The clock stands still during a neutral hold and while a failure waits for its answer;
    // otherwise it would run out again under the panel.
    if (NeutralHold() || failedPrompt)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0)
    {
        // At the opening stage the end of the clock is no failure; it brings the message that
        // sends the player to the centre. At other stages it goes to StageClockRanOut.
        if (objectiveStage == kFetchTrailerStage)
        {
            char fee[64];
            std::snprintf(fee, sizeof fee, "pay the $%.2f Course Fee", double(courseFee));
            SetMessageLines("Drive to the Certification Center, and ", fee, "");
            ShowMessage(4.0f);
            objectiveStage = kCentreStage;
            stageClock.Set(0.0);
            objectiveActive = choicePending = 0;
            SetArrowTarget(TriggerFrame(R(0)));
        }
        else
            StageClockRanOut(false);
    }
    // Hitching has no trigger of its own, so it is looked for on each step with id -1. The
    // objectiveActive test keeps it from counting before Space has started the obstacle.
    if (objectiveStage == 1 && objectiveActive)
        TryComplete(-1, 0);
    return 1;
}

int32_t TRAININGMODE::OnEventTrigger(int32_t index)
{
    controlsLocked = eventActive = 1;
    eventId = index;
    eventTime = 5.0f;
    if (g_camFunctions)
        g_camFunctions->Setupcutscene();
    PlaySemiSound(PlayerSemi(), kSemiAirBrakeSet);
    return 1;
}

void TRAININGMODE::EnterGasStation() { JobEnterGasStation(); }

// ---- Briefings and answers ----------------------------------------------------------

void TRAININGMODE::ShowObjective(int32_t stage)
{
    // Reached from StampEnded after a pass and from RetryStage after a failure. A stage without a
    // row changes nothing.
    int32_t count = 0;
    const BriefingRow *rows = CourseBriefings(&count);
    for (int32_t i = 0; i < count; ++i)
    {
        const BriefingRow &b = rows[i];
        if (b.stage != stage)
            continue;
        // The old voice stops before the new one starts, so the two do not talk over each other.
        StopVoice(b.stopVoice);
        PlayVoice(b.voice);
        objectiveStage = stage;
        stageClock.Set(b.clock);
        ShowPanel(b.lines[0], b.lines[1], b.lines[2]);
        SpacePrompt();
        choicePending = 1;
        if (b.camera >= 0 && g_camFunctions)
        {
            // Saved before the switch; the other way round, the camera OnKey returns to would be
            // the briefing's own.
            g_camFunctions->CutsceneCamera = g_camFunctions->CurrentCustomCam;
            g_camFunctions->TriggerCamera(b.camera);
        }
        if (b.lockAndStop)
        {
            objectiveActive = 0;
            controlsLocked = 1;
        }
        return;
    }
}

void TRAININGMODE::StartObstacle()
{
    // The counterpart of a briefing: the obstacle goes live, and the panel, the prompt, the lock
    // and the pending choice are all taken back together.
    objectiveActive = 1;
    HideMessage(this);
    SetPrompt(-1, -1);
    controlsLocked = choicePending = 0;
}

void TRAININGMODE::PayFee()
{
    PlayVoice(kVoiceObstacle1);
    // The stage moves on but choicePending stays set, so starting takes two answers: Space at the
    // fee stage pays, and the next one, at stage 1, starts the obstacle.
    objectiveStage = 1;
    // Opens hitching in HandleAction, which refuses it before the fee is paid.
    coursePaid = 1;
    money -= courseFee;
    // The text alone is replaced; the fee panel is still up, so no new ShowMessage is needed.
    SetMessageLines("Truck Driver's Obstacle Course", "Obstacle 1: Hitch(Action key) Trailer in 60 secs",
                    "Press Action Key(Spacebar) to begin");
    if (g_camFunctions)
    {
        g_camFunctions->CutsceneCamera = g_camFunctions->CurrentCustomCam;
        g_camFunctions->TriggerCamera(30);
    }
    SpacePrompt();
}

void TRAININGMODE::WriteResult()
{
    leaveNow = 1;
    // "HasTrained" goes first: a cut-off write still says the course is done.
    WritePrivateProfileString("Options", "HasTrained", "1", GetIniFilePath());
    char bucks[16];
    // ProfileMoney keeps the sum within 32 bits, at most 11 characters as in -2147483648, which
    // fits the 16 with its end mark.
    std::snprintf(bucks, sizeof bucks, "%i", int(ProfileMoney(money)));
    WritePrivateProfileString("Options", "TBuck", bucks, GetIniFilePath());
    SetPrompt(-1, -1);
}

int32_t TRAININGMODE::OnKey(int32_t key, int32_t state)
{
    const bool inRange = promptKeyFirst >= 0 && key >= promptKeyFirst && key <= promptKeyLast;
    // While a stamp shows, the prompt does not take its keys, so Space cannot answer a briefing
    // that has not appeared yet.
    if (!inRange || currentStamp != ResultStamp::None)
    {
        return HandleKeyAction(key, state);
    }
    // Acts on the release alone; the press is swallowed so that it does not reach the driving
    // actions.
    if (state != kReleased)
        return 1;
    promptAnswered = 1;
    if (key >= kKeyF1 && key <= kKeyF3)
    {
        if (key == kKeyF1)
            SelectVehicleCamera();
        else if (scene)
            scene->SelectCameraMode(key == kKeyF2 ? 13 : 3, nullptr);
        SetPrompt(-1, -1);
        return 1;
    }
    if (key != kSpaceKey)
        return 1;
    // Without a choice Space answers a failure. failedPrompt tries the stage again through
    // StartJob, while retryPrompt, despite its name, leaves the course, as its panels say.
    if (!choicePending)
    {
        if (failedPrompt)
        {
            failedPrompt = promptAnswered = 0;
            SetPrompt(-1, -1);
            StartJob();
        }
        else if (retryPrompt)
        {
            retryPrompt = promptAnswered = 0;
            leaveNow = 1;
            SetPrompt(-1, -1);
        }
        return 1;
    }
    for (const SpaceRow &row : kSpaceRows)
    {
        if (row.stage != objectiveStage)
            continue;
        StopVoice(row.stopVoice);
        if (row.voice != kNoVoice)
        {
            Sound **slot = VoiceSlot(row.voice);
            if (g_soundSystem && slot && *slot)
                g_soundSystem->Play(*slot, nullptr);
        }
        if (row.quietDocking > 0.0f)
        {
            // Quieter for docking, at 0.8, so that the instructor can be heard; StartJob puts the
            // engine back to 1.0.
            SetSemiVolume(PlayerSemi(), kSemiBackup, row.quietDocking);
            SetSemiVolume(PlayerSemi(), kSemiEngine, row.quietDocking);
        }
        if (row.click && cbSound && g_soundSystem)
            g_soundSystem->Play(cbSound, nullptr);
        if (row.cutsceneCamera && g_camFunctions)
            g_camFunctions->TriggerCamera(g_camFunctions->CutsceneCamera);
        // Last of the steps, because PayFee changes objectiveStage, on which the row was chosen.
        if (row.extra == kSpacePayFee)
            PayFee();
        else if (row.extra == kSpaceLeave)
            WriteResult();
        else
            StartObstacle();
        // Needed for more than speed: PayFee has just set stage 1, whose row comes next in the
        // table, and going on would start the obstacle with the same key.
        break;
    }
    return 1;
}

// ---- Stamps, status, actions ---------------------------------------------------------

void TRAININGMODE::StampEnded(ResultStamp stamp, bool)
{
    stampDone = 1;
    stampTimer = 0.0f;
    switch (stamp)
    {
    case ResultStamp::CargoLost:
        ShowPanel("Lost Your Cargo!", "", "Press Action Key to return to Menu");
        retryPrompt = 1;
        SpacePrompt();
        break;
    case ResultStamp::BrokeDown:
        ShowPanel("Your truck needs repairs", "", "Press Action Key to return to Menu");
        retryPrompt = 1;
        SpacePrompt();
        break;
    case ResultStamp::ObstComplete:
    case ResultStamp::Certified:
        // Complete has already stored the next stage, so this is the briefing of what comes next,
        // not of what was passed.
        ShowObjective(objectiveStage);
        break;
    case ResultStamp::LostTime:
        break;
    default:
        // Counts below 3 allow a retry, with the voice chosen by the count and a negative one
        // treated as 0. At 3 the test is failed; the StartJob that Space calls raises the count to
        // 4 and runs CertificationRestart.
        if (attemptCount < 3)
        {
            PlayVoice(kVoiceFail1 + (attemptCount < 0 ? 0 : attemptCount));
            ShowPanel("You have Failed", "", "Press Action Key to Retry");
        }
        else
        {
            PlayVoice(kVoiceFailedTest);
            ShowPanel("You have Failed your Test", "Come back to the Center to Retest", "Press Action Key to continue");
            controlsLocked = 1;
        }
        failedPrompt = 1;
        SpacePrompt();
        break;
    }
}

const char *TRAININGMODE::RadioLine() const { return voiceTalking ? "CB RADIO" : "ZEVO"; }

void TRAININGMODE::DrawStatus(float dt) { DrawJobStatus(dt, JobPanel::Course); }

void TRAININGMODE::DrawDebugInfo()
{
    VEHICLE *v = playerVehicle;
    if (!v || !v->frame)
        return;
    const VnMatrix *m = VnFrameGetWorldMatrix(v->frame);
    const float *p = v->BodyPosition;
    char text[128];
    std::snprintf(text, sizeof text, "Pos X%.2f Y%.2f Z%.2f", double(p[0]), double(p[1]), double(p[2]));
    DisplayText(5, 300, text, 0, 3, 0, -1, 0.0f);
    // The second line shows the at vector of the frame's matrix, the way the truck faces, not
    // another position.
    std::snprintf(text, sizeof text, "In X%.2f Y%.2f Z%.2f", double(m->at.x), double(m->at.y), double(m->at.z));
    DisplayText(5, 325, text, 0, 3, 0, -1, 0.0f);
    std::snprintf(text, sizeof text, "Right X%.2f Y%.2f Z%.2f", double(m->right.x), double(m->right.y),
                  double(m->right.z));
    DisplayText(5, 350, text, 0, 3, 0, -1, 0.0f);
}

int32_t TRAININGMODE::HandleAction(const KeyAction *record, int32_t state, float x, float y)
{
    const int32_t action = record ? record->action : 0;
    const bool released = state == kReleased;
    SEMI *semi = PlayerSemi();
    const bool scope = scene && scene->cameraMode == 4;
    if (!playerVehicle || inputBlocked || action == 0 || action == 86)
        return GAMEMODE::HandleAction(record, state, x, y);
    // The event keys and the log's pages are swallowed here; the course offers neither.
    if ((action >= 46 && action <= 55) || (action >= 89 && action <= 93))
        return 1;
    if ((action == 44 || action == 45) && g_cameraEditorState != 2)
    {
        // No radio here: the instructor is on the CB. In the scope the first
        // of the two zooms in a little, on press and on release alike; the
        // camera editor's nudges are the base's.
        if (action == 44 && scope && g_camFunctions)
        {
            g_camFunctions->Zoom *= 1.01f;
            g_camFunctions->MenuChanged = 1;
        }
        return 1;
    }
    if (action != 15 || scope || atGasStation || !semi)
        return GAMEMODE::HandleAction(record, state, x, y);
    // The horn always; hitching only once the fee is paid and the truck is
    // the player's, and not while a stamp shows.
    if (g_soundSystem)
        released ? g_soundSystem->Stop(semi->Sounds[kSemiHorn]) : g_soundSystem->Play(semi->Sounds[kSemiHorn], semi);
    // The stamp test matters because Complete has already changed the stage by then; a hitch or
    // unhitch now would alter the rig before the next briefing.
    if (released && currentStamp == ResultStamp::None && coursePaid && !controlsLocked)
        HitchOrUnhitch();
    return 1;
}

// ---- Retries ------------------------------------------------------------------------

void TRAININGMODE::PlaceTruckAt(const RetryRow &row)
{
    SEMI *semi = PlayerSemi();
    VnFrame *frame = TriggerFrame(row.placeAt);
    if (!semi || !frame)
        return;
    // A copy, since the trigger's own frame must not turn or rise with the truck.
    VnMatrix m = *VnFrameGetWorldMatrix(frame);
    const VnV3d pos = m.pos, yAxis = {0.0f, 1.0f, 0.0f};
    // Replacing the matrix keeps the heading alone and drops any tilt of the trigger. With the
    // turn, a heading of 90 degrees becomes 270, so the truck faces back.
    VnMatrixRotate(&m, &yAxis, GetHeadingDegrees(&m) + (row.turn ? 180.0f : 0.0f), vnCOMBINEREPLACE);
    // The replacing rotation also wiped the position, hence the copy taken above. The lift, 1.0 at
    // the scale, sets the truck down from a little higher.
    m.pos = {pos.x, pos.y + row.lift, pos.z};
    // The position was written directly into the matrix, which requires this call before the
    // matrix is used.
    VnMatrixUpdate(&m);
    semi->DropAtTrackPoint(-1, 0, &m, row.withTrailer ? trailers[0] : nullptr);
}

void TRAININGMODE::CertificationRestart()
{
    if (restartVoice && g_soundSystem)
        g_soundSystem->Play(restartVoice, nullptr);
    if (cbSound && g_soundSystem)
        g_soundSystem->Play(cbSound, nullptr);
    Log("DOING CERT RESTART");
    attemptCount = 0;
    objectiveStage = kCentreStage;
    SEMI *semi = PlayerSemi();
    // Let go before the trailer and the truck are moved separately below; still coupled, one would
    // be placed while tied to the other.
    if (TRAILER *t = HitchedTrailer())
        t->Unhitch();
    if (scene && semi)
        scene->SelectCameraMode(58, semi->name);
    if (TRAILER *t = trailers[0])
        t->ResetAt(-1, 0, nullptr);
    // Back to the state before the course: the centre is the one trigger left on, and every rail,
    // marker and scale that a stage may have switched on goes off.
    Switch(R(0), 1);
    for (int32_t i = 1; i <= 5; ++i)
        Switch(R(i), 0);
    for (int32_t i = 0; i <= 2; ++i)
        Switch(M(i), 0);
    Switch(kTheScale, 0);
    SetArrowTarget(TriggerFrame(R(0)));
    // Cheaper with each restart, as the reduced fee is stored and halved again the next time.
    courseFee = HalvedCourseFee(courseFee);
    controlsLocked = objectiveActive = filling = choicePending = 0;
    ShowMessage(0.1f);
    stageClock.Set(0.0);
    if (semi)
        semi->DropAtTrackPoint(-1, 0, nullptr, nullptr);
}

void TRAININGMODE::RestartIntro()
{
    filling = choicePending = 0;
    // A full tank again, so a repeated intro does not begin with the fuel already burnt.
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = 100.0f;
    atGasStation = eventActive = 0;
    HideMessage(this);
    introRunning = controlsLocked = 1;
    eventTime = 0.0f;
    eventId = 0;
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    laneCheckpoint = 0;
    Switch(R(0), 1);
}

void TRAININGMODE::RetryStage()
{
    controlsLocked = 0;
    const int32_t stage = objectiveStage;
    // These stages have no obstacle to set up again: the fee and centre stages lie below 1, and 20
    // and 100 have no retry row. The player gets the controls and camera back and drives on.
    if (stage < 1 || stage == kCertifiedStage || stage == kFetchTrailerStage)
    {
        stageClock.Set(0.0);
        HideMessage(this);
        if (scene && playerVehicle && playerVehicle->frame)
        {
            scene->SelectCameraMode(0, nullptr);
            scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
        }
        SelectVehicleCamera();
        return;
    }
    stageClock.Set(kObstacleSeconds);
    objectiveActive = 0;
    // Locked again after the release at the top: the truck is about to be placed, and Space on the
    // briefing hands it back.
    controlsLocked = 1;
    for (const RetryRow &row : kRetries)
    {
        if (row.stage != stage)
            continue;
        if (row.placeAt.kind != kNoTrigger)
            PlaceTruckAt(row);
        if (row.refund)
        {
            // The fee is returned because the player is sent back to the paying stage, where
            // PayFee takes it again. With a fee of 500 and 300 left, money rises to 800 and paying
            // brings it back to 300.
            money += courseFee;
            objectiveStage = kFeeStage;
            ShowPanel("Press Action key to pay Fee and ", "Start the Certification Test", "");
            SpacePrompt();
            choicePending = 1;
        }
        // Sets the briefing's own clock over the 60 seconds given above, so a docking retry has
        // its 90 again.
        if (row.objective >= 0)
            ShowObjective(row.objective);
        for (const CourseSwitch &s : row.switches)
            Switch(s.trigger, s.on);
        SetArrowTarget(TriggerFrame(row.arrow));
        // Otherwise a lane checkpoint from the failed attempt would let trigger 4 pass without
        // trigger 3.
        if (row.clearLane)
            laneCheckpoint = 0;
        break;
    }
    // After the placement, so that the camera jumps to where the truck now stands.
    RecentreOnTruck();
}

void TRAININGMODE::RecentreOnTruck()
{
    if (scene && playerVehicle && playerVehicle->frame)
    {
        scene->SelectCameraMode(0, nullptr);
        scene->UpdateCamera(VnFrameGetWorldMatrix(playerVehicle->frame), 1, 1.0f);
    }
    RestoreDriveCamera();
}

int32_t TRAININGMODE::StartJob()
{
    // Counted before anything is decided, since the choice below depends on the new value: with 3
    // on entry it becomes 4 and the certification starts over.
    ++attemptCount;
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    ClearCutsceneState();
    SetSemiVolume(PlayerSemi(), kSemiEngine, 1.0f);
    failedPrompt = 0;
    SetPrompt(-1, -1);
    if (trailers[0])
        trailers[0]->CargoDamage = 0.0f;
    // Tested before the intro, so a used-up set of attempts wins whatever stage the player was in.
    if (attemptCount > 3)
    {
        CertificationRestart();
        RecentreOnTruck();
    }
    else if (introRunning)
    {
        RestartIntro();
        RecentreOnTruck();
    }
    else
        RetryStage();
    return 1;
}
