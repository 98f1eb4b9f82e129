// The rules the base mode keeps for every mode: refuelling and its cost,
// the collision penalty, the area record, the cut-scene events (the set-up
// scene that opens a job, the get-out scene, the debug events), the stage
// clock with its reminders, and StartJob.
#include "modes/GameMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"

char ObjectsFolder[kObjectsFolderSize] = {};

void GAMEMODE::ClearCutsceneState()
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return;
    c->CutsceneActive = 0;
    for (int32_t &s : c->CutsceneStage)
        s = 0;
    c->FadingIn = c->FadingOut = c->FadeBlack = 0;
    c->FadeHold[0] = c->FadeHold[1] = 0;
}

void GAMEMODE::AddCollisionPenalty(OBJECT *object, const float *, int32_t)
{
    if (!objectiveActive || !PlayerSemi() || !object || object->penaltyApplied)
        return;
    penaltySeconds += 3.0f;
    stageClock.Subtract(3.0);
    object->penaltyApplied = 1;
}

int32_t GAMEMODE::FillTank(float dt)
{
    if (!atGasStation || !playerVehicle || !playerVehicle->Drivetrain)
        return 0;
    DRIVETRAIN *d = playerVehicle->Drivetrain;
    if (d->Fuel >= d->FuelCapacity)
        return 0;
    float cost = dt * 20.0f;
    if (cost > money)
        return -1;
    const float step = dt * 100.0f;
    if (d->Fuel + step > d->FuelCapacity && step > 0.0f)
        cost = cost * (d->FuelCapacity - d->Fuel) / step;
    money -= cost;
    d->Fuel += step;
    return 1;
}

int32_t GAMEMODE::OnTrigger(float, int32_t, int32_t, int32_t) { return 1; }

int32_t GAMEMODE::SetArea(float, int32_t area)
{
    if (area == g_currentArea)
        return 1;
    areaChanged = 1;
    g_previousArea = g_currentArea;
    g_currentArea = area;
    return 1;
}

void GAMEMODE::EnterGasStation()
{
    if ((objectiveActive && objectiveStage == 100) || atGasStation)
        return;
    atGasStation = 1;
    SetMessageLines("Press Action Key to begin filling tank", "Press Action Key again to stop", "");
    SetPrompt(-1, -1);
    ShowMessage(3.0f);
}

void GAMEMODE::LeaveGasStation()
{
    if (atGasStation)
    {
        objectiveActive = 1;
        objectiveStage = 100;
        stageClock.Set(3.0);
    }
    atGasStation = 0;
}

void GAMEMODE::ShowObjective(int32_t) {}

int32_t GAMEMODE::OnEventTrigger(int32_t index)
{
    for (uint32_t &g : eventGates)
        g = 1;
    controlsLocked = eventActive = 1;
    eventId = index;
    eventTime = 5.0f;
    if (g_camFunctions && scene)
    {
        g_camFunctions->Setupcutscene();
        g_camFunctions->LastDriveCam = static_cast<int16_t>(scene->cameraMode);
    }
    return 1;
}

int32_t GAMEMODE::UpdateEvent(float dt)
{
    // The get-in and get-out scenes need the driver's actor of the cab
    // interior's issue; timed events run on their clock.
    if (g_camFunctions && g_camFunctions->StepFade(dt))
        return 1;
    if (eventId == 100)
    {
        controlsLocked = eventActive = 0;
        eventTime = 0.0f;
        return 1;
    }
    eventTime -= dt;
    if (eventTime < 0.0f)
        controlsLocked = eventActive = 0;
    return 1;
}

int32_t GAMEMODE::UpdateReminder(float dt)
{
    if (failedPrompt)
        return 1;
    stageClock.Subtract(dt);
    if (stageClock.GetTotal() <= 0.0 && objectiveStage == 100)
    {
        SetMessageLines("Drive to the Certification Center, and ", "pay the $1200.00 Course Fee", "");
        ShowMessage(4.0f);
        objectiveStage = 0;
        stageClock.Set(0.0);
        objectiveActive = choicePending = 0;
        PointArrowAtFirstCrossing();
    }
    return 1;
}

int32_t GAMEMODE::StartJob()
{
    penaltySeconds = shownPenalty = 0.0f;
    shownTruckDamage = shownCargoDamage = 0;
    ClearCutsceneState();
    controlsLocked = 0;
    if (playerVehicle)
        playerVehicle->ResetAt(-1, 0, nullptr);
    if (objectiveStage > 0)
        OnKey(kSpaceKey, 2);
    else
    {
        stageClock.Set(0.0);
        messageTime = 0.0f;
        if (frameShown[kMessageBox])
            slideDirection[kMessageBox] = -1;
    }
    RecentreCamera();
    return 1;
}


int32_t GAMEMODE::CreateDriverActor() { return 1; }

void GAMEMODE::StartSetupEvent() {}

void GAMEMODE::StartDebugEvent(int32_t index) { OnEventTrigger(index); }

void GAMEMODE::PointArrowAtFirstDelivery() { arrowTarget = nullptr; }

void GAMEMODE::RunCutsceneStep() {}

void GAMEMODE::PlaceDriverActor(int32_t, float) {}

void GAMEMODE::UpdateSetupEvent(float) {}
