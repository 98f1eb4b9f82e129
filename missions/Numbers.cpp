// The numbers racket's set-up, start and tear-down: the class record, the
// level with its objects, the cab-over dropped at its start with the canvas
// trailer hitched, the HUD and the voices under the driver's log, the
// retries (StartJob), the end of the get-in scene and the release.
#include "missions/Numbers.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/Delivery.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "vnsdk/src/baframe.h"

namespace
{
TypeInfo g_numbersType("NUMBERS", nullptr, GAMEMODE::GetStaticType());

constexpr float kTrailerBehind = 10.0f;
constexpr int32_t kPathSize = kMissionPathSize;

} // namespace

const char *const kNumbersVoiceFiles[kNumbersVoices] = {"Misc\\MariaLost.wav", "Misc\\VadaNotGood.wav",
                                                        "Misc\\MariaGoodJob.wav", "Misc\\MariaNotWell.wav"};

TypeInfo *NUMBERS::GetStaticType() { return &g_numbersType; }
TypeInfo *NUMBERS::GetType() const { return &g_numbersType; }

NUMBERS::NUMBERS(MANAGER *m, int32_t modeId, uint32_t modeFlags) : MissionMode(MissionClass::Numbers, m, modeId, modeFlags)
{
    NUMBERS::Reset();
}

NUMBERS::~NUMBERS() { ReleaseVoices(); }

void NUMBERS::Reset()
{
    // The not-well voice survives a restart: the mission keeps it loaded.
    voices[kVoiceLost] = voices[kVoiceNotGood] = voices[kVoiceGoodJob] = nullptr;
    tributePerPickup = 200.0f;
    tributeFlag = lessonOffer = paybackOffer = 0;
    delete loadScreen;
    loadScreen = nullptr;
}

int32_t NUMBERS::PickupCount() { return DELIVERY::Store().Count(); }

void NUMBERS::PlayVoice(NumbersVoice voice)
{
    if (voices[voice] && g_soundSystem)
        g_soundSystem->Play(voices[voice], nullptr);
}

int32_t NUMBERS::OnActivate()
{
    // The log line, the gauges, the input and the display (the money comes
    // at the end).
    PlayerProfile *profile = BeginMissionActivation(true);
    if (!profile)
        return 0;
    // The town whatever the area; the mission's objects folder.
    char level[kPathSize], truck[kPathSize], trailerFolder[kPathSize];
    const char *levels = manager ? manager->levelsFolder : ".";
    const char *models = manager ? manager->modelsFolder : ".";
    const bool fit =
        MissionPath(level, "%s\\Level4\\", levels) && MissionPath(truck, "%s\\Trucks\\Cabover", models) &&
        MissionPath(trailerFolder, "%s\\Trailers\\Canvas", models) &&
        std::snprintf(ObjectsFolder, sizeof ObjectsFolder, "%sObjects\\Shack\\", level) < int(sizeof ObjectsFolder) &&
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%s", ObjectsFolder) < int(sizeof CarTrackFolder);
    // The log on its manifest page, as on a fresh start.
    if (!OpenMissionLevel(fit, level))
        return 0;
    scene->LoadSkybox("skybox4", 0);
    scene->skyboxHoldTime = 0.0f;
    scene->skyboxDirection = 0;
    for (Family f : {Family::Events, Family::Kills, Family::Gas, Family::Links, Family::Rails, Family::Rear,
                     Family::Drives, Family::Elevators})
        LoadObjects(f, level);
    LoadObjects(Family::Deliveries, ObjectsFolder);
    for (int32_t i : {0, 1})
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Count() > i ? DRIVETRIGGER::Store().Fetch(i) : nullptr)
            d->SetActive(0);
    for (int32_t i : {0, 1})
        if (TRIGGER *t = TRIGGER::Store().Count() > i ? TRIGGER::Store().Fetch(i) : nullptr)
            t->SetActive(0);
    for (int32_t i : {2, 3, 4})
        if (DRIVETRIGGER *d = DRIVETRIGGER::Store().Count() > i ? DRIVETRIGGER::Store().Fetch(i) : nullptr)
            d->SetActive(0);
    CreateBlockerFolders(level, {"HQ", "Blockers", "Blockers2"});
    LoadingStep(5);
    // The truck at its start.
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level);
    driverOffset = record.driverOffset;
    SEMI *semi = CreateJobTruck(level, truck, nullptr, profile);
    if (!semi)
        return 0;
    LoadingStep(2);
    // The trailer 10 behind the truck, dropped coupled.
    if (!CoupledTrailer(trailerFolder, kTrailerBehind, profile))
        return 0;
    LoadingStep(2);
    // Camera, arrow, graphics.
    PrepCamera();
    LoadArrow();
    inputBlocked = 0;
    LoadingStep(1);
    // The HUD, the clip and the figure in the mission's order.
    LoadMissionHud();
    OpenLostCargoClip();
    elapsedClock.Set(-1.0);
    LoadInterior();
    LoadingStep(1);
    LoadVezud();
    CreateDriverActor();
    LoadingStep(1);
    // The sounds and the voices.
    eventActive = 0;
    LoadSounds();
    for (int32_t v = 0; v < kNumbersVoices; ++v)
        if (!voices[v] && g_soundSystem)
            voices[v] = g_soundSystem->LoadSound(kNumbersVoiceFiles[v], 4, nullptr);
    LoadingStep(1);
    // The status box and the hidden pause panel.
    if (!CreateStatusAndHiddenPause())
        return 0;
    filling = choicePending = atGasStation = 0;
    tributePerPickup = kNumbersTribute;
    // No opening scene is armed; the job waits for the log.
    profile->fuel = kNumbersFuel;
    return AwaitJobSheet(profile, kNumbersFuel);
}

void NUMBERS::ReleaseVoices()
{
    for (NumbersVoice v : {kVoiceLost, kVoiceGoodJob, kVoiceNotWell, kVoiceNotGood})
    {
        if (voices[v] && g_soundSystem)
            g_soundSystem->DestroySound(voices[v]);
        voices[v] = nullptr;
    }
}

int32_t NUMBERS::OnDeactivate()
{
    // Only the save (the money was written with each payment).
    if (PlayerProfile *profile = CurrentProfile())
        SavePlayerProfile(profile);
    if (g_soundSystem)
        g_soundSystem->StopAll();
    ReleaseVoices();
    ReleaseMission();
    return 1;
}

int32_t NUMBERS::OnCommand(int32_t childId, int32_t code) { return JobOnCommand(childId, code); }

int32_t NUMBERS::StartJob()
{
    // 1, 2: a side mission ends without counting, else a try.
    BeginRetry();
    if (attemptCount == 2)
        PlayVoice(kVoiceNotWell);
    // 3: the truck whole again at its start, trailer 0 coupled.
    SEMI *semi = PlayerSemi();
    if (TRAILER *hitched = HitchedTrailer())
        hitched->Unhitch();
    if (semi)
    {
        semi->RepairParts();
        semi->TotalDamage = 0.0f;
        semi->DropAtTrackPoint(-1, 0, nullptr, trailers[0]);
    }
    // 4.
    filling = choicePending = atGasStation = outOfTime = failedPrompt = retryPrompt = eventActive = 0;
    busted = bustedPending = bustedPromptShown = 0;
    lessonOffer = paybackOffer = offerPending = 0;
    tributeFlag = 0;
    eventTime = 0.0f;
    if (trailers[0])
        trailers[0]->CargoDamage = 0.0f;
    // 5.
    PlayerProfile *profile = CurrentProfile();
    if (profile)
        money = shownMoney = float(profile->money);
    if (playerVehicle && playerVehicle->Drivetrain)
        playerVehicle->Drivetrain->Fuel = profile ? profile->fuel : kNumbersFuel;
    controlsLocked = 0;
    objectiveActive = 0;
    objectiveStage = -1;
    stageClock.Set(0.0);
    arrowTarget = nullptr;
    SetPrompt(-1, -1);
    ShowMessage(0.0f);
    if (driverActor)
        driverActor->ClearQueuedAnim();
    // 6.
    if (DRIVETRIGGER *court = DRIVETRIGGER::Store().Count() > 0 ? DRIVETRIGGER::Store().Fetch(kNumbersCourtTrigger) : nullptr)
        court->SetActive(0);
    for (int32_t i = 0; i < PickupCount(); ++i)
        SwitchPickup(i, 0);
    // 7, 8.
    AimAtRails();
    ShowObjective(kNumbersRailsStage);
    SetMessageLines("Follow the arrow to your drop", "Park your trailer inside the rails", "Then unhitch and await orders");
    ShowMessage(5.0f);
    CameraOnVehicle();
    SelectVehicleCamera();
    return 1;
}

void NUMBERS::AimAtRails()
{
    RAILTRIGGER *rails = RAILTRIGGER::Store().Count() > kNumbersRails ? RAILTRIGGER::Store().Fetch(kNumbersRails) : nullptr;
    if (!rails)
    {
        Log("NUMBERS: no rail trigger %i, the arrow points nowhere", int(kNumbersRails));
        arrowTarget = nullptr;
        return;
    }
    rails->stopMode = 1;
    rails->SetActive(1);
    arrowTarget = rails->frame;
}

void NUMBERS::SetupEventDone()
{
    AimAtRails();
    ShowObjective(kNumbersRailsStage);
    SetMessageLines("Follow arrow to Cargo dropoff site ", "Drop off trailer and Betting Slips",
                    "Unhitch Trailer in parking rail");
    ShowMessage(5.0f);
    eventTime = 0.0f;
}

void NUMBERS::DriverOutSounds(SEMI *semi, VnFrame *truckFrame)
{
    if (g_soundSystem)
        g_soundSystem->PauseRadio();
    DriverOutEngineStopped(semi, truckFrame);
}

void NUMBERS::DriverBackIn() { PlaySemiSound(PlayerSemi(), kSemiAirBrakeRelease); }

int32_t NUMBERS::OnEventTrigger(int32_t index)
{
    // The job modes' event start: the once flags stay, the air brake sets.
    BeginEvent(index, true, false);
    PlaySemiSound(PlayerSemi(), kSemiAirBrakeSet);
    return 1;
}

void NUMBERS::EnterGasStation()
{
    // Filling starts at once, but not while the trailer is still on its
    // way to the rails.
    if (!atGasStation && objectiveStage != kNumbersRailsStage)
        atGasStation = filling = controlsLocked = 1;
}
