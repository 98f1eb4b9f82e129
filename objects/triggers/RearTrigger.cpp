/*
 * Makes the level's single weighing scale and reports to the current mode while a hitched trailer
 * rests on it. CreateRearTrigger loads the model and publishes it as Current; Create leaves it
 * switched off until SetActive turns it on. Update then reads the trailer's wheels through a
 * function installed with SetTrailerWheelReader, which must be set before anything can be weighed.
 * No state is kept between frames, so the report repeats for as long as the conditions hold.
 */
#include "objects/triggers/RearTrigger.h"

#include <cmath>
#include <cstdio>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/triggers/TriggerBase.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_rearType("REARTRIGGER", nullptr, OBJECT::GetStaticType());
TrailerWheelReader g_trailerWheel = nullptr;

constexpr int32_t kTestedWheels = 4;
constexpr int32_t kWheelsToWeigh = 2;
constexpr float kBoxGrowth = 1.1f;
} // namespace

REARTRIGGER *REARTRIGGER::Current = nullptr;

void SetTrailerWheelReader(TrailerWheelReader reader) { g_trailerWheel = reader; }

WHEEL *ReadTrailerWheel(TRAILER *trailer, int32_t slot)
{
    return trailer && g_trailerWheel ? g_trailerWheel(trailer, slot) : nullptr;
}

REARTRIGGER::REARTRIGGER(SCENE *owner) : OBJECT(owner) {}

REARTRIGGER::~REARTRIGGER()
{
    if (clump)
        Destroy();
    clump = nullptr;
    hiddenAtomic = nullptr;
    visible = shown = 0;
    Log("Destroyed REARTRIGGER Object %i", arrayIndex);
    // Compared first, so that destroying another scale does not clear the pointer to the one in
    // use.
    if (Current == this)
        Current = nullptr;
}

TypeInfo *REARTRIGGER::GetStaticType() { return &g_rearType; }
TypeInfo *REARTRIGGER::GetType() const { return &g_rearType; }

int32_t REARTRIGGER::Create(const char *path)
{
    if (!LoadOwnClump(this, path))
        return 0;
    startMatrix = lastMatrix;
    // The box grows by a tenth about the model's origin, then moves to the
    // placement; the scale's own test uses the plate, not this box.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    LocalBoxAtPosition(clump, origin, boxMax, boxMin);
    const float position[3] = {lastMatrix.pos.x, lastMatrix.pos.y, lastMatrix.pos.z};
    for (int k = 0; k < 3; ++k)
    {
        // A corner 10 from the origin moves out to 11; with the model placed at 200 it ends at
        // 211. Growing after the move would scale the position as well.
        boxMax[k] = boxMax[k] * kBoxGrowth + position[k];
        boxMin[k] = boxMin[k] * kBoxGrowth + position[k];
    }
    LogTriggerBox(boxMax, boxMin);
    hiddenAtomic = GetAtomicByIndex(clump, 1);
    if (hiddenAtomic)
        HideAtomicCallback(hiddenAtomic, nullptr);
    AddToUpdateList(1);
    // LoadOwnClump has put the clump in the world and set it active, so it has to be switched off
    // explicitly.
    SetActive(0);
    Log("Created REARTRIGGER %s", path);
    return 1;
}

int32_t REARTRIGGER::Update(float dt)
{
    OBJECT *player = CurrentPlayer();
    if (!active || !player || player->typeCode != kObjectSemi || !player->IsA(SEMI::GetStaticType()))
        return 1;
    SEMI *semi = static_cast<SEMI *>(player);
    if (!semi->Hitched || !semi->Trailer || !g_trailerWheel)
        return 1;
    const float mph = semi->Drivetrain ? semi->Drivetrain->MPH : 0.0f;
    // Speed is tested without its sign, and a rig without a drivetrain counts as standing still.
    // The negated comparison also turns away a NaN speed.
    if (!(std::fabs(mph) < kScaleStillMph))
        return 1;
    VpAtomic *plate = GetFirstAtomic(clump);
    int32_t counted = 0;
    for (int32_t i = 0; i < kTestedWheels; ++i)
    {
        // An empty wheel slot gives null, which WheelOnAtomic counts as not on the plate.
        if (WheelOnAtomic(g_trailerWheel(semi->Trailer, i), plate))
            ++counted;
    }
    if (counted >= kWheelsToWeigh)
        CurrentView()->OnTrigger(dt, 1, 0, kScaleId);
    return 1;
}

void REARTRIGGER::SetActive(int32_t on) { SwitchClump(this, on, 1); }

int32_t CreateRearTrigger(SCENE *scene, const char *levelFolder)
{
    // Cleared before anything can fail, so both failing paths leave it null.
    REARTRIGGER::Current = nullptr;
    Log("Loading REARTRIGGER Objects");
    char path[kObjectNameSize];
    if (!BuildTriggerPath(path, sizeof path, levelFolder, "Objects\\Rails\\WieghGasTrigger1.dff", "CreateRearTrigger"))
        return 0;
    OBJECT *made = MakeTrigger<REARTRIGGER>(scene, path, 0);
    REARTRIGGER::Current = static_cast<REARTRIGGER *>(made);
    return made ? 1 : 0;
}
