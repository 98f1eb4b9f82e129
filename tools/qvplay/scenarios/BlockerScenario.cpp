/*
 * Drives the truck along its lane past two sliding road blockers and checks that both slide the
 * right distance, that at least one is hit and that both can be removed. Each Update places the
 * camera, runs the frame's physics and lets Watch note what has newly happened to the blockers.
 * Watch keeps this in per-blocker flags, which Finish judges once the truck is far enough past the
 * target or time is up. Finish also removes the blockers, so it comes last.
 */
#include "tools/qvplay/scenarios/BlockerScenario.h"

#include <cmath>
#include <string>

#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/MobileBlocker.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr float kDriveSpeed = 18.0f; // mph
constexpr float kPastTarget = 40.0f;
// In seconds. A truck that is held up still gets to Finish, where the missing events are judged.
constexpr float kTimeLimit = 40.0f;
const char *const kPoints[2] = {"CopPointB0.dff", "CopPointB1.dff"};
} // namespace

BlockerScenario::BlockerScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "blocker", argc, argv) {}

BlockerScenario::~BlockerScenario() { BlockerScenario::OnDeactivate(); }

int32_t BlockerScenario::OnActivate()
{
    if (!LoadLevel("Objects/CopBlockers/CopPointB0.dff"))
        return 1;
    if (!MakeTruckAtStart())
        return 1;
    // The lane is the z at which the truck starts; DriveAlongLane is given this value on every
    // frame.
    laneZ = VnFrameGetMatrix(semi->frame)->pos.z;
    const std::string folder = level + "Objects\\CopBlockers\\";
    for (int i = 0; i < 2; ++i)
    {
        blockers[i] = new MOBILEBLOCKER(ownScene);
        if (!blockers[i]->CreatePhysical((folder + kPoints[i]).c_str(), "\\Trucks\\Cop\\Car",
                                         (folder + "CopTarget.dff").c_str()))
        {
            Stop(std::string("the blocker of ") + kPoints[i] + " could not be created");
            return 1;
        }
        blockers[i]->typeCode = kObjectMobileBlocker;
    }
    // Both blockers are created with the same target model, so the first one's target serves for
    // the end of the run.
    targetX = blockers[0]->targetMatrix.pos.x;
    ScenarioSay(name, "two blockers, their target at (%.1f, %.1f)", double(targetX),
                double(blockers[0]->targetMatrix.pos.z));
    return 1;
}

int32_t BlockerScenario::OnDeactivate()
{
    // Taken by reference so that the null is written into the array and a second call deletes
    // nothing.
    for (MOBILEBLOCKER *&b : blockers)
    {
        delete b;
        b = nullptr;
    }
    return VehicleScenario::OnDeactivate();
}

void BlockerScenario::ChaseCamera()
{
    // Behind and above the truck, looking along it: what the blockers' view
    // test asks of the scene's camera.
    VnFrame *f = ownScene->camera ? VnCameraGetFrame(ownScene->camera) : nullptr;
    if (!f)
        return;
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    VnMatrix *m = VnFrameGetMatrix(f);
    // The truck's direction is flattened to the ground and brought back to length 1, so pitching
    // does not tilt the view or change the distance of 12. For a truck heading along +x the right
    // vector is (0, 0, -1).
    const float len = std::hypot(S->at.x, S->at.z);
    const VnV3d at = {S->at.x / len, 0.0f, S->at.z / len};
    m->at = at;
    m->up = {0.0f, 1.0f, 0.0f};
    m->right = {at.z, 0.0f, -at.x};
    m->pos = {S->pos.x - 12.0f * at.x, S->pos.y + 4.0f, S->pos.z - 12.0f * at.z};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(f);
}

// Each event is reported once, on the first frame its flag is seen set; the Seen arrays remember
// it for Finish.
void BlockerScenario::Watch()
{
    const VnV3d truckAt = VnFrameGetMatrix(semi->frame)->pos;
    for (int i = 0; i < 2; ++i)
    {
        MOBILEBLOCKER *b = blockers[i];
        const VnV3d &s = b->spareMatrix.pos;
        if (b->sliding && !slideSeen[i])
        {
            slideSeen[i] = 1;
            ScenarioSay(name, "blocker %d slides at %.1f s, the truck %.1f from its start", i, double(time),
                        double(std::sqrt((truckAt.x - s.x) * (truckAt.x - s.x) + (truckAt.z - s.z) * (truckAt.z - s.z))));
        }
        if (b->slideDone && !doneSeen[i])
        {
            doneSeen[i] = 1;
            const VnV3d &p = VnFrameGetMatrix(b->frame)->pos, &t = b->targetMatrix.pos;
            // The start is taken from spareMatrix. From x = 10 to a target at x = 20 the slide
            // should end at 18. Height is left out of the comparison, and 0.01 is allowed for
            // rounding.
            const float e[3] = {s.x + 0.8f * (t.x - s.x), s.y + 0.8f * (t.y - s.y), s.z + 0.8f * (t.z - s.z)};
            const float off = std::sqrt((p.x - e[0]) * (p.x - e[0]) + (p.z - e[2]) * (p.z - e[2]));
            ScenarioSay(name, "blocker %d slid to (%.2f, %.2f), 80%% of the way is (%.2f, %.2f): %.3f off", i,
                        double(p.x), double(p.z), double(e[0]), double(e[2]), double(off));
            if (off > 0.01f)
                Fail("a slide did not end at 80% of the way");
        }
        if (b->wasHit && !hitSeen[i])
        {
            hitSeen[i] = 1;
            ScenarioSay(name, "blocker %d: wasHit 1 at %.1f s", i, double(time));
        }
    }
}

// Remove takes the blockers out of play without deleting them, so their clump, model and active
// flag can still be examined afterwards.
void BlockerScenario::Finish()
{
    for (MOBILEBLOCKER *b : blockers)
        b->Remove();
    ScenarioSay(name, "Removed both: in a world %d %d, in the space %d %d", VpClumpGetWorld(blockers[0]->clump) ? 1 : 0,
                VpClumpGetWorld(blockers[1]->clump) ? 1 : 0, McdSpaceModelIsInserted(blockers[0]->model) ? 1 : 0,
                McdSpaceModelIsInserted(blockers[1]->model) ? 1 : 0);
    for (int i = 0; i < 2; ++i)
        if (!doneSeen[i])
            Fail("a blocker never slid");
    // One hit is enough, whereas each blocker has to have slid.
    if (!hitSeen[0] && !hitSeen[1])
        Fail("the truck touched no blocker");
    for (MOBILEBLOCKER *b : blockers)
        if (VpClumpGetWorld(b->clump) || McdSpaceModelIsInserted(b->model) || b->active)
            Fail("Remove left a blocker in play");
    EndRun();
}

int32_t BlockerScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    if (!semi || !blockers[0] || !blockers[1])
    {
        EndRun();
        return kModeFinished;
    }
    // Points into the truck's frame, so the checks after DriveFrame read the new position through
    // the same pointer, while the end test just below sees the previous frame's.
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    if (S->pos.x > targetX + kPastTarget || time > kTimeLimit)
    {
        Finish();
        return kModeFinished;
    }
    time += dt;
    // Comes before the physics, so the blockers' view test works with a camera placed for this
    // frame.
    ChaseCamera();
    DriveFrame(dt, time, &accumulator, [this] { DriveAlongLane(laneZ, kDriveSpeed); });
    Watch();
    if (!std::isfinite(S->pos.x) || !std::isfinite(semi->Drivetrain->MPH))
    {
        Fail("a NaN in the truck's frame or speed");
        EndRun();
        return kModeFinished;
    }
    return kModeContinue;
}

InteractionMode *CreateBlockerScenario(MANAGER *manager, int argc, char **argv)
{
    return new BlockerScenario(manager, argc, argv);
}
