/*
 * Moves a mission's lift up and down in timed legs and exposes the frames of the people standing
 * in it. CreateELEVATORs publishes the lift through Current; the mission then drives it with
 * StartElevator, StopElevator and ResetElevator. Update does the moving and keeps timer, direction
 * and leg count in step, so the three should change together at a leg's end.
 */
#include "objects/triggers/Elevator.h"

#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/triggers/TriggerBase.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_elevatorType("ELEVATOR", nullptr, OBJECT::GetStaticType());

// After the third leg the lift goes on by itself.
constexpr int32_t kLegThatRunsOn = 3;
} // namespace

ELEVATOR *ELEVATOR::Current = nullptr;

ELEVATOR::ELEVATOR(SCENE *owner) : OBJECT(owner) {}

ELEVATOR::~ELEVATOR()
{
    if (clump)
        Destroy();
    // These frames belong to the lift's own clump and mean nothing once it is destroyed.
    witnessFrame = witnessBFrame = fbiGuyFrame = vadaFrame = nullptr;
    Log("Destroyed ELEVATOR Object %i", arrayIndex);
    // Only the published lift clears the pointer; another object's end must not hide it.
    if (Current == this)
        Current = nullptr;
}

TypeInfo *ELEVATOR::GetStaticType() { return &g_elevatorType; }
TypeInfo *ELEVATOR::GetType() const { return &g_elevatorType; }

int32_t ELEVATOR::Create(const char *path)
{
    if (!LoadOwnClump(this, path))
        return 0;
    visible = 0; // the atomic-flag word
    legCount = 0;
    // Kept as the place ResetElevator returns to.
    startMatrix = lastMatrix;
    AddToUpdateList(1);
    Log("Created ELEVATOR %s", path);
    LogVector("Ele Start ", startMatrix.pos.x, startMatrix.pos.y, startMatrix.pos.z, 2);
    // Pairs each atomic name with the address of its field, so that one loop fills all four.
    const struct
    {
        const char *name;
        VnFrame **field;
    } people[] = {
        {"Witness", &witnessFrame}, {"WitnessB", &witnessBFrame}, {"FBIGUY", &fbiGuyFrame}, {"VADA", &vadaFrame}};
    for (const auto &p : people)
    {
        VpAtomic *atomic = FindAtomicByName(clump, p.name);
        if (!atomic)
            continue;
        VpAtomicSetFlags(atomic, 0);
        *p.field = VpAtomicGetFrame(atomic);
    }
    moving = 0;
    direction = 1.0f;
    legTimer = kElevatorLeg;
    Log("Elevator Created");
    return 1;
}

int32_t ELEVATOR::Update(float dt)
{
    if (!moving || !frame)
        return 1;
    legTimer -= dt;
    if (legTimer <= 0.0f)
    {
        StopElevator();
        ++legCount;
        // Legs run up, down, up, down: the lift halts after the first and second, sets off again
        // at once after the third, and halts after the fourth, since the test is for equality.
        if (legCount == kLegThatRunsOn)
            moving = 1;
        direction = -direction;
        legTimer = kElevatorLeg;
    }
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->pos.y += dt * direction * kElevatorSpeed;
    // The matrix was edited in place, so it and then its frame are told of the change, as in
    // ResetElevator.
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    return 1;
}

void ELEVATOR::ResetElevator()
{
    if (frame)
    {
        *VnFrameGetMatrix(frame) = startMatrix;
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
    }
    moving = 0;
    direction = 1.0f;
    legCount = 0;
}

// Only the flag changes, so a stop in mid-leg is a pause: the next start goes on with the same
// direction and time left.
void ELEVATOR::StartElevator() { moving = 1; }
void ELEVATOR::StopElevator() { moving = 0; }

int32_t CreateELEVATORs(SCENE *scene, const char *levelFolder)
{
    // Cleared before anything can fail, so a level without a lift leaves it null.
    ELEVATOR::Current = nullptr;
    Log("Loading ELEVATOR Objects");
    char folder[kObjectNameSize];
    if (!BuildTriggerPath(folder, sizeof folder, levelFolder, "Objects\\Elevators\\", "CreateELEVATORs"))
        return 1;
    LoadMatches(
        scene, folder, "*.dff", "CreateELEVATORs",
        [](SCENE *owner, const char *path, int32_t) -> OBJECT * {
            OBJECT *made = MakeTrigger<ELEVATOR>(owner, path, 0);
            if (made)
                ELEVATOR::Current = static_cast<ELEVATOR *>(made);
            return made;
        },
        true, true);
    return 1;
}
