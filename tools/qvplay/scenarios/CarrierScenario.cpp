/*
 * Hauls a hitched car carrier along one lane, releases its cars one by one, and checks each
 * release, the ramp's final angle and the hitch. OnActivate builds the tractor first, because the
 * carrier and the optional police car are placed from its frame. Each Update then advances the
 * clock, drives and drops through DriveFrame, watches the ramp and steers the chaser. The drops
 * counter ties these together: it picks the next slot, arms the ramp watch and helps decide when
 * the run is over.
 */
#include "tools/qvplay/scenarios/CarrierScenario.h"

#include <cmath>
#include <cstring>
#include <string>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/HauledCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kHaulSpeed = 12.0f; // mph

float Speed(MdtBodyID body)
{
    // Without a body the vector stays zero, so the speed reads 0.
    MeVector3 v = {0, 0, 0};
    if (body)
        MdtBodyGetLinearVelocity(body, v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
} // namespace

CarrierScenario::CarrierScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "carrier", argc, argv)
{
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--on-track"))
            onTrack = true;
}

// A virtual call from a destructor would stop at this class too; the qualified name says so.
// OnDeactivate nulls what it deletes, so running it twice frees no car or carrier twice.
CarrierScenario::~CarrierScenario() { CarrierScenario::OnDeactivate(); }

int32_t CarrierScenario::OnActivate()
{
    // Every path returns 1, failures included, so the return value does not tell whether the setup
    // worked.
    if (!LoadLevel("Objects/Cars/TrailerPoint0.dff"))
        return 1;
    if (!MakeTruckAtStart())
        return 1;
    // The tractor's starting z becomes the lane: both the haul and the police car steer for it.
    laneZ = VnFrameGetMatrix(semi->frame)->pos.z;
    const std::string folder = std::string(manager->modelsFolder) + "\\Trailers\\Auto";
    carrier = new AUTOHAULER(ownScene);
    VnMatrix at = *VnFrameGetMatrix(semi->frame);
    if (!carrier->Create(folder.c_str(), &at, 0))
    {
        Stop("the car carrier could not be created");
        return 1;
    }
    if (!carrier->Hitch(semi, 1))
    {
        Stop("the car carrier could not be hitched");
        return 1;
    }
    float h[3];
    carrier->HitchPoint(h);
    const VnV3d H = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    // Straight-line distance from the carrier's hitch point to the tractor's hitch frame: offsets
    // of 0.03, 0 and 0.04 give 0.05, which fails the 0.01 limit below.
    const float gap = std::sqrt((h[0] - H.x) * (h[0] - H.x) + (h[1] - H.y) * (h[1] - H.y) + (h[2] - H.z) * (h[2] - H.z));
    ScenarioSay(name, "Hitched Trailers\\Auto: kingpin %.3f from the plate, %d cars loaded", double(gap),
                carrier->CarSlots[0].Car ? kCarrierDroppable : 0);
    if (gap > 0.01f)
        Fail("the kingpin is not on the plate");
    if (onTrack)
    {
        // A police car 20 behind the carrier's back on the lane, chasing.
        cop = new ZANDORCOP(ownScene);
        // Moved back along the tractor's forward vector at the same height: from x 100 facing +x,
        // the car starts at x 78.
        VnMatrix behind = at;
        behind.pos.x -= 22.0f * at.at.x;
        behind.pos.z -= 22.0f * at.at.z;
        const std::string copFolder = std::string(manager->modelsFolder) + "\\Trucks\\Cop";
        if (!cop->Create(level.c_str(), copFolder.c_str(), 0, 0, nullptr, 0, -1.0f, &behind))
        {
            Stop("the police car could not be created");
            return 1;
        }
        // Chase takes a nonzero Waiting after the wreck as the chase given up, so it has to start
        // at 0.
        cop->Waiting = 0;
        ScenarioSay(name, "a police car %.0f behind the truck", 22.0);
    }
    return 1;
}

int32_t CarrierScenario::OnDeactivate()
{
    delete cop;
    cop = nullptr;
    // The cars are reached through the carrier's slots, so they go before it, and each slot is
    // nulled so that the carrier is not left holding a freed car.
    if (carrier)
        for (CarSlot &s : carrier->CarSlots)
        {
            delete s.Car;
            s.Car = nullptr;
        }
    delete carrier;
    carrier = nullptr;
    return VehicleScenario::OnDeactivate();
}

void CarrierScenario::Drive()
{
    DriveAlongLane(laneZ, kHaulSpeed);
    // At most one drop a call; nextDrop starts at 3 and grows by 1, giving drops at 3, 4, 5 s and
    // so on.
    if (time >= nextDrop && drops < kCarrierDroppable)
        Drop();
}

void CarrierScenario::Drop()
{
    nextDrop += 1.0f;
    // Fetched before DropCar and indexed by the cars already released, so this expects the carrier
    // to release them in slot order.
    HAULEDCAR *car = carrier->CarSlots[drops].Car;
    carrier->DropCar(0.0f);
    ++drops;
    if (!car || !car->frame)
    {
        Fail("a dropped car has no frame");
        return;
    }
    const VnMatrix *m = VnFrameGetMatrix(car->frame);
    const float heading = GetHeadingDegrees(m), carrierHeading = GetHeadingDegrees(VnFrameGetMatrix(carrier->frame));
    const float speed = Speed(car->body);
    ScenarioSay(name, "drop %d at %.1f s: car at (%.2f, %.2f, %.2f), heading %.1f (carrier %.1f), speed %.2f",
                drops, double(time), double(m->pos.x), double(m->pos.y), double(m->pos.z), double(heading),
                double(carrierHeading), double(speed));
    if (speed > 0.001f)
        Fail("a released car was not at rest");
    // An up.y within 1e-4 of 1 allows a tilt of about 0.8 degrees.
    if (std::fabs(HeadingChange(carrierHeading, heading)) > 1.0f || std::fabs(m->up.y - 1.0f) > 1e-4f)
        Fail("a released car does not stand level with the carrier's heading");
    if (drops == 4)
        rampWatch = 0.0f;
}

void CarrierScenario::WatchRamp()
{
    // Negative means off. Drop arms the watch at the fourth car; it disarms itself once RampTimer
    // has run out, so the final angle is judged once.
    if (rampWatch < 0.0f)
        return;
    ScenarioSay(name, "ramp %.1f", double(carrier->RampAngle));
    if (carrier->RampTimer > 0.0f)
        return;
    rampWatch = -1.0f;
    if (carrier->RampAngle != kCarrierRampDegrees)
        Fail("the ramp did not end at 18 degrees");
}

void CarrierScenario::Chase()
{
    if (!cop || !cop->frame)
        return;
    // wreckSeen latches the first wreck, after which the scenario no longer touches the car's
    // controls.
    if (cop->wrecked && !wreckSeen)
    {
        wreckSeen = 1;
        ScenarioSay(name, "the police car ran into a dropped car at %.1f s: wrecked %d, Waiting %u, Flanking %u, damage %.0f",
                    double(time), cop->wrecked, cop->Waiting, cop->Flanking, double(cop->Drivetrain->Damage));
        if (!cop->Waiting || cop->Flanking)
            Fail("the wrecked police car did not give up the chase");
    }
    if (wreckSeen || time < 1.0f)
        return;
    // The chase, driven here in place of the car's own pursuit (which holds
    // its brake while it is not pursuing): at the carrier's back, 30 mph at
    // the most, through whatever car lies on the road in between.
    const VnMatrix *C = VnFrameGetMatrix(carrier->frame);
    cop->Pursuing = 0;
    cop->Drivetrain->EngineStopped = 0;
    cop->ReleaseBrake();
    cop->FullBrakeFlag = 0;
    // Aims 12 behind the carrier's position but on the lane: with the carrier at x 200 facing +x,
    // the target is x 188.
    cop->SteerAxis(SteerAxisToward(VnFrameGetMatrix(cop->frame), C->pos.x - 12.0f * C->at.x, laneZ));
    if (cop->Drivetrain->MPH < 30.0f)
        cop->Forward(1.0f);
    else
        cop->StopForward();
}

int32_t CarrierScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    // The limit is 12 s, or 22 s with the police car, which may end sooner once it is wrecked and
    // five cars are down. The null tests also protect the dereferences further on.
    if (!semi || !carrier || time >= endTime + (onTrack ? 10.0f : 0.0f) || (onTrack && wreckSeen && drops == 5))
    {
        if (onTrack && !wreckSeen)
            Fail("the police car never ran into a dropped car");
        if (drops != kCarrierDroppable)
            Fail("not every car was dropped");
        EndRun();
        return kModeFinished;
    }
    time += dt;
    DriveFrame(dt, time, &accumulator, [this] { Drive(); });
    WatchRamp();
    Chase();
    const VnMatrix *C = VnFrameGetMatrix(carrier->frame);
    if (!std::isfinite(C->pos.x) || !std::isfinite(C->pos.y) || !std::isfinite(semi->Drivetrain->MPH))
    {
        Fail("a NaN in the rig's frames or speed");
        EndRun();
        return kModeFinished;
    }
    if (!carrier->Hitched)
    {
        Fail("the carrier came off the tractor");
        EndRun();
        return kModeFinished;
    }
    return kModeContinue;
}

InteractionMode *CreateCarrierScenario(MANAGER *manager, int argc, char **argv)
{
    return new CarrierScenario(manager, argc, argv);
}
