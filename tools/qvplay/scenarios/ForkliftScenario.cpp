/*
 * Holds a frame loop shared by small vehicles and, on top of it, a forklift run that loops left
 * and right, stops, and then works the fork with an actor riding on it.
 * MiniVehicleScenario::Update calls Drive for the controls, ticks the scene and calls Step for the
 * checks, ending the run when Step returns false. Drive and Step both switch on phase, which Next
 * changes while restarting the phase clock. The base class owns the forklift through vehicle; fork
 * is a second pointer to the same object.
 */
#include "tools/qvplay/scenarios/ForkliftScenario.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
enum ForkPhase : int32_t
{
    kWait,
    kLeftLoop,
    kRightLoop,
    kStop,
    kFork,
    kDone
};
} // namespace

// ---- The shared run --------------------------------------------------------------------------

MiniVehicleScenario::MiniVehicleScenario(MANAGER *m, const char *scenarioName, int argc, char **argv)
    : VehicleScenario(m, scenarioName, argc, argv)
{
}

MiniVehicleScenario::~MiniVehicleScenario() { DeleteVehicle(); }

OBJECT *MiniVehicleScenario::Vehicle() const { return vehicle; }

void MiniVehicleScenario::DeleteVehicle()
{
    delete vehicle;
    vehicle = nullptr;
}

bool MiniVehicleScenario::Build(MINIVEHICLE *made, int32_t startIndex)
{
    // Ownership is taken before CreateVehicle runs, so a vehicle that fails to build is still
    // freed by DeleteVehicle.
    vehicle = made;
    if (!vehicle->CreateVehicle(level.c_str(), truck.c_str(), 1, startIndex))
    {
        Stop("the vehicle of " + truck + " could not be created");
        return false;
    }
    return true;
}

void MiniVehicleScenario::Next(int32_t next)
{
    // The limits in Drive and Step count from the phase's own start, so phaseTime restarts here
    // while time runs on.
    phase = next;
    phaseTime = 0;
    printTime = 0;
}

float MiniVehicleScenario::Heading() const { return GetHeadingDegrees(VnFrameGetMatrix(vehicle->frame)); }

int32_t MiniVehicleScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    if (!vehicle || !vehicle->Drivetrain)
    {
        EndRun();
        return kModeFinished;
    }
    time += dt;
    phaseTime += dt;
    // Measured on the whole run's clock, so a phase change does not reopen the engine's starting
    // window.
    if (time >= kEngineStart && time < kEngineStart + 5.0f)
        vehicle->Drivetrain->EngineStopped = 0;
    Drive(dt);
    ScenarioTicks(ownScene, &accumulator, dt);
    ownScene->Update(vehicle->clump, dt);
    if (!std::isfinite(vehicle->Drivetrain->MPH) || !std::isfinite(vehicle->BodyPosition[0]) ||
        !std::isfinite(vehicle->BodyPosition[1]) || !std::isfinite(vehicle->BodyPosition[2]))
    {
        Fail("a NaN in the vehicle's speed or position");
        EndRun();
        return kModeFinished;
    }
    if (!Step(dt))
    {
        // 0.7 is the cosine of about 45 degrees, so a vehicle leaning further than that counts as
        // tipped over.
        if (vehicle->BodyUp[1] < 0.7f)
            Fail("the vehicle is not upright at the end");
        EndRun();
        return kModeFinished;
    }
    return kModeContinue;
}

// ---- The forklift -------------------------------------------------------------------------------

ForkliftScenario::ForkliftScenario(MANAGER *m, int argc, char **argv) : MiniVehicleScenario(m, "forklift", argc, argv) {}

// The rider belongs to this class and has to be released here; the base destructor, which runs
// afterwards, knows only the vehicle.
ForkliftScenario::~ForkliftScenario() { OnDeactivate(); }

int32_t ForkliftScenario::OnActivate()
{
    if (!LoadLevel("Objects/Cars/Start5.dff", "Fork"))
        return 1;
    fork = new FORKLIFT(ownScene);
    if (!Build(fork, 5))
        return 1;
    Next(kWait);
    return 1;
}

int32_t ForkliftScenario::OnDeactivate()
{
    // The forklift must let go of the actor before it is deleted, or it would keep a pointer to
    // freed memory. fork itself is only forgotten, since vehicle owns the object.
    if (fork)
    {
        fork->ForkActor = nullptr;
        fork->ForkActorAttached = 0;
    }
    delete rider;
    rider = nullptr;
    fork = nullptr;
    return VehicleScenario::OnDeactivate();
}

float ForkliftScenario::ForkHeight() const
{
    // Height above the fork's first stored frame, so the ground level does not matter: a frame at
    // y 0.62 with a stored 0.12 gives 0.5. Without a fork atomic the height reads 0.
    VnFrame *f = fork->ForkAtomic ? VpAtomicGetFrame(fork->ForkAtomic) : nullptr;
    return f ? VnFrameGetMatrix(f)->pos.y - fork->ForkFrames[0].pos.y : 0.0f;
}

void ForkliftScenario::Drive(float)
{
    const float mph = fork->Drivetrain->MPH;
    switch (phase)
    {
    case kLeftLoop:
    case kRightLoop:
        // Throttle on below 4 mph and off above it holds a slow, nearly steady speed for the
        // loops.
        if (mph < 4.0f)
            fork->Forward(1.0f);
        else
            fork->StopForward();
        fork->SteerKey(phase == kLeftLoop ? 1.0f : -1.0f);
        break;
    case kStop:
        fork->StopForward();
        fork->StopSteerKey();
        fork->BrakeRamp(1.0f);
        break;
    case kFork:
        fork->ReleaseBrake();
        // Three presses: on the phase's first frame, at 1.5 s and at 3 s, with moves keeping the
        // later two from repeating. The first test relies on frames of 1/30 s; at 0.01 s it would
        // hold for three frames and press three times.
        if (phaseTime <= 1.0f / 30.0f || (moves == 1 && phaseTime >= 1.5f) || (moves == 2 && phaseTime >= 3.0f))
        {
            fork->MoveFork();
            ++moves;
        }
        break;
    default:
        break;
    }
}

bool ForkliftScenario::Step(float dt)
{
    switch (phase)
    {
    case kWait:
        // Half a second more than the engine's start, which comes at 1 s.
        if (phaseTime >= 1.5f)
        {
            Next(kLeftLoop);
            startHeading = Heading();
            std::memcpy(mark, fork->BodyPosition, sizeof mark);
            std::memcpy(right, fork->BodyRight, sizeof right);
        }
        return true;
    case kLeftLoop:
    case kRightLoop:
    {
        // The rear wheels take a few seconds to come round from the last
        // curve: the turn is measured over the loop's last 3 s, about a
        // quarter circle, where the heading change's sign tells the side.
        if (phaseTime < 3.0f)
        {
            // True on the last frame before 3 s, so the snapshot is taken just as the measured
            // part begins.
            if (phaseTime + dt >= 3.0f)
            {
                startHeading = Heading();
                std::memcpy(mark, fork->BodyPosition, sizeof mark);
                std::memcpy(right, fork->BodyRight, sizeof right);
            }
            return true;
        }
        if (phaseTime < 6.0f)
            return true;
        // Ground displacement projected on the right vector saved at the snapshot: with right at
        // (1, 0, 0), moving 4 along x gives 4, which counts as left.
        const float side = (fork->BodyPosition[0] - mark[0]) * right[0] + (fork->BodyPosition[2] - mark[2]) * right[2];
        const float turned = HeadingChange(startHeading, Heading());
        const bool left = phase == kLeftLoop;
        // The model's right row points to its left side (x to the left).
        ScenarioSay(name, "%s key: heading change %.1f deg, %.1f m to the %s", left ? "left" : "right",
                    double(turned), double(std::fabs(side)), side > 0.0f ? "left" : "right");
        // The side comes from the displacement; the heading change only has to reach 20 degrees,
        // so a slight drift on a nearly straight path does not pass.
        if (left != (side > 0.0f) || std::fabs(turned) < 20.0f)
            Fail(std::string("the ") + (left ? "left" : "right") + " key does not turn the forklift that way");
        Next(left ? kRightLoop : kStop);
        startHeading = Heading();
        std::memcpy(mark, fork->BodyPosition, sizeof mark);
        std::memcpy(right, fork->BodyRight, sizeof right);
        return true;
    }
    case kStop:
        if (phaseTime >= 2.0f)
        {
            Next(kFork);
            rider = new (std::nothrow) ACTOR(ownScene);
            const std::string actors = std::string(manager->modelsFolder) + "\\Actors\\Driver\\";
            // The tests run in order and stop at the first failure, so a null rider is never used.
            // A failure is reported without ending the phase, and the fork's heights are still
            // checked.
            if (!rider || !rider->Create(actors.c_str(), "actor.dff", 0) || !rider->LoadAnim("Idle.anm"))
                Fail("the actor to carry could not be made");
            else
            {
                rider->AddToWorld();
                rider->Show();
                fork->AttachForkActor(rider);
            }
        }
        return true;
    case kFork:
    {
        printTime += dt;
        if (printTime >= 1.0f)
        {
            printTime = 0;
            ScenarioSay(name, "fork height %.2f m at %.0f s (target %d)", double(ForkHeight()), double(phaseTime),
                        fork->ForkTarget);
        }
        if (rider && rider->clump && fork->ForkAtomic)
        {
            const VnV3d &a = VnFrameGetMatrix(VpClumpGetFrame(rider->clump))->pos;
            const VnV3d &f = VnFrameGetWorldMatrix(VpAtomicGetFrame(fork->ForkAtomic))->pos;
            const float d = std::sqrt((a.x - f.x) * (a.x - f.x) + (a.y - f.y) * (a.y - f.y) + (a.z - f.z) * (a.z - f.z));
            // Keeps the worst distance of the whole phase, so a brief slip is still caught at the
            // end.
            maxRide = std::fmax(maxRide, d);
        }
        // Half a frame either side of 1.4 s picks out a single frame, shortly before the second
        // press at 1.5 s moves the fork on. The check at 2.9 s sits before the third press in the
        // same way.
        if (std::fabs(phaseTime - 1.4f) < 0.5f * dt && std::fabs(ForkHeight() - 0.5f) > 0.05f)
            Fail("the fork is not at its first height after a second");
        if (std::fabs(phaseTime - 2.9f) < 0.5f * dt && std::fabs(ForkHeight() - 1.5f) > 0.05f)
            Fail("the fork is not at its top height");
        // Leaves the fork 1.5 s to come down after the third press.
        if (phaseTime < 4.5f)
            return true;
        ScenarioSay(name, "the carried actor kept within %.3f m of the fork", double(maxRide));
        if (maxRide > 0.01f)
            Fail("the carried actor does not ride on the fork");
        // Both the measured height and the forklift's own position state have to say that the fork
        // is down.
        if (std::fabs(ForkHeight()) > 0.05f || fork->ForkPosition != 0)
            Fail("the fork is not down again");
        Next(kDone);
        return false;
    }
    default:
        return false;
    }
}

InteractionMode *CreateForkliftScenario(MANAGER *manager, int argc, char **argv)
{
    return new ForkliftScenario(manager, argc, argv);
}
