/*
 * Puts a car through a fixed series of driving tests, one phase after another, and prints what
 * each shows. Place builds a new car for each phase; Update then has Drive work the controls,
 * steps the physics, lets Check look for impossible states and Measure gather figures, and decides
 * when the phase is over. EndPhase prints the result and calls Place for the next phase, until
 * Done leaves no car. Since Place deletes the current car, code must not use the car or its
 * drivetrain after calling it.
 */
#include "tools/qvplay/scenarios/CarDriveScenario.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
constexpr int32_t kTopAutomatic = 5;  // the automatic box shifts from 2 up to 5
} // namespace

CarDriveScenario::CarDriveScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "drive", argc, argv) {}

// Called while the object is still of this class, so virtual calls made from it reach this class's
// DeleteVehicle; in the base destructor they no longer would.
CarDriveScenario::~CarDriveScenario() { OnDeactivate(); }

int32_t CarDriveScenario::OnActivate()
{
    if (!LoadLevel("Objects/Cars/Start0.dff", "Man-o-War"))
        return 1;
    Place(Phase::Throttle);
    return 1;
}

OBJECT *CarDriveScenario::Vehicle() const { return car; }

// The pointer is cleared so that Vehicle does not hand out a deleted car.
void CarDriveScenario::DeleteVehicle()
{
    delete car;
    car = nullptr;
}

bool CarDriveScenario::Place(Phase next)
{
    // Has to come before the delete below. BodyUp[1] is the upward part of the car's up axis, and
    // 0.7 allows a lean of about 45 degrees.
    if (car && next == Phase::Done && car->BodyUp[1] < 0.7f)
        Fail("the car is not upright at the end");
    phase = next;
    // A new car for each phase keeps speed, gear and steering left over from one test out of the
    // next.
    delete car;
    car = nullptr;
    // With the time back at 0, each phase again begins with a second of standing still. timeTo and
    // sagSaid are not reset, as those figures are taken once per run.
    phaseTime = accumulator = markTime = 0;
    braking = 0;
    steerTime = turned = 0;
    if (phase == Phase::Done)
        return true;
    car = new CAR(ownScene);
    VnMatrix start;
    VnMatrixSetIdentity(&start);
    // Stays null except for the circle, which is the one phase that gives Create a place of its
    // own.
    const VnMatrix *at = nullptr;
    if (phase == Phase::Circle)
    {
        // Facing +z in the yard, on its ground.
        float yard[2];
        if (!HighwayYard(level, yard))
        {
            Fail("the level has no highway track beside which to circle");
            return false;
        }
        // Looks for the ground along a vertical line from 100 down to -100 at the yard's place;
        // the car is then set 0.2 above the height found.
        TriangleProbe probe = {{yard[0], 100.0f, yard[1]}, 300.0f, {0, 0, 0}, {0, 1, 0}, -1};
        const float end[3] = {yard[0], -100.0f, yard[1]};
        ProbeLine(ownScene->world, end, &probe);
        start.pos = {yard[0], probe.point[1] + 0.2f, yard[1]};
        at = &start;
    }
    if (!car->Create(nullptr, truck.c_str(), 0, 1, nullptr, 0, -1.0f, at))
    {
        Fail("the car could not be created");
        return false;
    }
    // Starts from the new car's own gear, so Measure does not take the change of car for a shift.
    previousGear = car->Drivetrain->Gear;
    return true;
}

void CarDriveScenario::Drive()
{
    const float mph = car->Drivetrain->MPH;
    // Leaves the controls alone for the first second, so the car can settle on its springs before
    // Measure reads the sag.
    if (phaseTime < kEngineStart)
        return;
    switch (phase)
    {
    case Phase::Throttle:
        car->Forward(1.0f);
        break;
    case Phase::RampBrake:
    case Phase::HandBrake:
    case Phase::HandYaw:
        // Once braking is set, this branch is not taken again, so the car does not go back to the
        // throttle when it slows below 30 mph.
        if (!braking && mph < 30.0f)
        {
            car->Forward(1.0f);
            break;
        }
        if (!braking)
        {
            braking = 1;
            car->StopForward();
            // Place, time and heading are all taken on the frame in which braking begins, before
            // its ticks; EndPhase and Measure work out distance, duration and turn from them.
            std::memcpy(mark, car->BodyPosition, sizeof mark);
            markTime = phaseTime;
            heading = GetHeadingDegrees(VnFrameGetMatrix(car->frame));
        }
        if (phase == Phase::RampBrake)
            car->BrakeRamp(1.0f);
        else
            car->FullBrake();
        if (phase == Phase::HandYaw)
            car->SteerKey(1.0f);
        break;
    case Phase::Circle:
        // Holds the speed near 10 mph by switching the throttle on and off. The wheel is first
        // turned at 10 mph and then stays turned through steerTime, even when the speed drops to
        // 9.
        if (mph < 10.0f)
            car->Forward(1.0f);
        else
            car->StopForward();
        if (mph >= 10.0f || steerTime > 0.0f)
            car->SteerKey(1.0f);
        break;
    case Phase::Done:
        break;
    }
}

// A NaN, or a wheel out of its travel by more than one tick's drift.
void CarDriveScenario::Check()
{
    if (!std::isfinite(car->Drivetrain->MPH) || !std::isfinite(car->BodyPosition[0]) ||
        !std::isfinite(car->BodyPosition[1]))
    {
        Fail("a NaN in the car's speed or position");
        // This deletes the car, so the function has to return at once; Update looks at the phase
        // after Check for the same reason.
        Place(Phase::Done);
        return;
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        const WHEEL *w = car->Wheels[i];
        MeVector3 p, local;
        MdtBodyGetPosition(w->Body, p);
        // Brings the wheel's place into the car's own axes, so that the height compared with the
        // rest position does not depend on slope or lean. With an upper limit of 0.10 a wheel
        // passes up to 0.15.
        MdtConvertPositionVector(nullptr, p, car->body, local);
        const float dy = local[1] - w->RestPosition[1];
        if (dy > MdtCarWheelGetSuspensionHighLimit(w->Joint) + 0.05f ||
            dy < MdtCarWheelGetSuspensionLowLimit(w->Joint) - 0.05f)
        {
            Fail("wheel " + std::to_string(i) + " outside its travel: " + std::to_string(dy));
            Place(Phase::Done);
            return;
        }
    }
}

void CarDriveScenario::Measure(float dt)
{
    DRIVETRAIN *d = car->Drivetrain;
    const float mph = d->MPH, t = phaseTime - kEngineStart;
    // Read at 0.9 s, after the car has settled and before the engine starts at 1 s.
    if (!sagSaid && phaseTime >= 0.9f)
    {
        sagSaid = 1;
        float sag[2] = {};
        // Wheels 0 and 1 are the front pair, 2 and 3 the rear; half of each wheel's value gives
        // the pair's average.
        for (int32_t i = 0; i < 4; ++i)
            sag[i / 2] += 0.5f * MdtCarWheelGetSuspensionPosition(car->Wheels[i]->Joint);
        ScenarioSay("drive", "sag at rest: front %.3f m, rear %.3f m from the model's wheel places", double(sag[0]),
                    double(sag[1]));
    }
    if (phase == Phase::Throttle && d->Gear != previousGear)
    {
        // Going from 2 to 4 between two frames fails. Shifts down are followed without a message.
        if (d->Gear > previousGear + 1)
            Fail("a skipped gear: " + std::to_string(previousGear) + " to " + std::to_string(d->Gear));
        if (d->Gear > previousGear)
            ScenarioSay("drive", "shift at %.2f s, %.1f mph: gear %d", double(t), double(mph), d->Gear);
        previousGear = d->Gear;
    }
    if (phase == Phase::Throttle)
        for (int i = 0; i < 2; ++i)
            if (timeTo[i] < 0 && mph >= (i ? 60.0f : 30.0f))
            {
                timeTo[i] = t;
                ScenarioSay("drive", "0-%d mph in %.2f s", i ? 60 : 30, double(t));
            }
    if ((phase == Phase::Circle && (car->MoveBits & kMoveDigitalSteer)) || (phase == Phase::HandYaw && braking))
    {
        const float h = GetHeadingDegrees(VnFrameGetMatrix(car->frame));
        const float dh = HeadingChange(heading, h);
        // The circle's first 3 s are left out, so that only settled turning counts. The mark below
        // is set on the frame that passes 3 s and adding starts on the next, so the turn and the
        // time cover the same span.
        if (phase == Phase::HandYaw || steerTime > 3.0f)
            turned += dh;
        heading = h;
        steerTime += dt;
        if (phase == Phase::Circle && steerTime > 3.0f && steerTime - dt <= 3.0f)
        {
            std::memcpy(mark, car->BodyPosition, sizeof mark);
            markTime = phaseTime;
        }
    }
}

// Each case reads all it needs from the car before Place, which also makes d invalid.
void CarDriveScenario::EndPhase()
{
    const DRIVETRAIN *d = car->Drivetrain;
    switch (phase)
    {
    case Phase::Throttle:
        ScenarioSay("drive", "full throttle: %.1f mph in gear %d after %.2f s", double(d->MPH), d->Gear,
                    double(phaseTime - kEngineStart));
        if (timeTo[1] < 0)
            Fail("60 mph was never reached");
        if (d->Gear != kTopAutomatic)
            Fail("gear " + std::to_string(kTopAutomatic) + " was never reached");
        Place(Phase::RampBrake);
        break;
    case Phase::RampBrake:
        rampDistance = GroundDistance(mark, car->BodyPosition);
        ScenarioSay("drive", "ramp brake from 30 mph: %.1f m in %.2f s", double(rampDistance),
                    double(phaseTime - markTime));
        Place(Phase::HandBrake);
        break;
    case Phase::HandBrake:
    {
        const float hand = GroundDistance(mark, car->BodyPosition);
        ScenarioSay("drive", "hand brake from 30 mph: %.1f m in %.2f s", double(hand), double(phaseTime - markTime));
        Place(Phase::HandYaw);
        break;
    }
    case Phase::HandYaw:
    {
        const float seconds = phaseTime - markTime;
        ScenarioSay("drive", "hand brake with the wheel turned at 30 mph: yaw %.1f deg/s over %.2f s",
                    double(seconds > 0 ? turned / seconds : 0.0f), double(seconds));
        Place(Phase::Circle);
        break;
    }
    case Phase::Circle:
    {
        const float seconds = phaseTime - markTime;
        const float yaw = seconds > 0 ? turned / seconds : 0;
        // Radius is speed over turning rate, in metres per second and radians per second. 10 mph
        // is 4.47 m/s; at 30 deg/s, or 0.524 rad/s, the radius is 8.5 m.
        const float speed = std::fabs(d->MPH) / 2.2369363f, w = std::fabs(yaw) * 3.14159265f / 180.0f;
        ScenarioSay("drive", "full lock at 10 mph: radius %.1f m, yaw %.1f deg/s", double(w > 0 ? speed / w : 0.0f),
                    double(yaw));
        // Written as a negated test so that a NaN fails too. A car that never got to the measured
        // part has turned 0 and fails as well.
        if (!(std::fabs(yaw) > 5.0f))
            Fail("the steering key hardly turns the car");
        Place(Phase::Done);
        break;
    }
    case Phase::Done:
        break;
    }
}

// The controls are set before the ticks so that they act in this frame, and Check runs before
// Measure so that figures are not taken from a broken state.
int32_t CarDriveScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    if (phase == Phase::Done || !car)
    {
        EndRun();
        return kModeFinished;
    }
    phaseTime += dt;
    if (phaseTime >= kEngineStart && phaseTime < kEngineStart + 5.0f)
        car->Drivetrain->EngineStopped = 0;
    Drive();
    ScenarioTicks(ownScene, &accumulator, dt);
    ownScene->Update(car->clump, dt);
    Check();
    if (phase == Phase::Done)
        return kModeContinue;
    Measure(dt);
    const float t = phaseTime - kEngineStart, mph = car->Drivetrain->MPH;
    bool over = false;
    switch (phase)
    {
    case Phase::Throttle:
        // Into the automatic box's last gear and a little beyond, or 12 s.
        if (car->Drivetrain->Gear >= kTopAutomatic && markTime <= 0.0f)
            markTime = phaseTime;
        over = t >= 12.0f || (markTime > 0.0f && phaseTime - markTime > 0.5f);
        break;
    case Phase::RampBrake:
    case Phase::HandBrake:
        // Standing still is taken as below 0.2 mph, and only after braking has begun, since the
        // car also stands at the start. The 30 s limit ends a phase whose car never reaches its
        // speed.
        over = (braking && std::fabs(mph) < 0.2f) || t > 30.0f;
        break;
    case Phase::HandYaw:
        over = (braking && phaseTime - markTime >= 1.0f) || t > 30.0f;
        break;
    case Phase::Circle:
        // 3 s to settle and 5 s of measuring.
        over = steerTime > 8.0f || t > 30.0f;
        break;
    case Phase::Done:
        break;
    }
    if (over)
        EndPhase();
    return kModeContinue;
}

InteractionMode *CreateCarDriveScenario(MANAGER *manager, int argc, char **argv)
{
    return new CarDriveScenario(manager, argc, argv);
}
