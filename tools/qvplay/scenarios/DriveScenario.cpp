/*
 * Puts the tractor through a chain of manoeuvres and measures top speeds, shifts, stopping
 * distances, turning radius and cruise drift. OnActivate finds the highway's longest straight and
 * a yard position, and Place builds a fresh tractor there for each phase. Every Update presses the
 * controls in Drive, ticks the scene, reads the result in Measure and, when the phase's end
 * condition holds, calls EndPhase to judge the numbers and place the next phase. Drive or Measure
 * notes where a measurement begins in mark and markTime, and EndPhase works from there.
 */
#include "tools/qvplay/scenarios/DriveScenario.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tools/qvplay/scenarios/CarDriveScenario.h"
#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
// Speeds in mph, matched by index with report.timeTo.
const float kMarks[3] = {20.0f, 30.0f, 40.0f};

// The start of the track's longest straight: its first point and the next,
// and its length.
bool LongestStraight(VpSpline *spline, float out[2][3], float *straight)
{
    // A missing spline counts as having no points. With fewer than three the outputs stay
    // unwritten, so the caller's length keeps its initial 0.
    const int32_t n = spline ? VpSplineGetNumControlPoints(spline) : 0;
    if (n < 3)
        return false;
    std::vector<VnV3d> p(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        VpSplineGetControlPoint(spline, i, &p[size_t(i)]);
    // Gives the unit ground direction of the segment from point i to the next and returns its
    // length. Indexes wrap, so the track is taken as a closed loop; coincident points give a zero
    // direction and length 0 instead of a division by zero.
    auto dir = [&](int32_t i, float d[2]) {
        const VnV3d &a = p[size_t(i % n)], &b = p[size_t((i + 1) % n)];
        const float dx = b.x - a.x, dz = b.z - a.z, l = std::sqrt(dx * dx + dz * dz);
        d[0] = l > 0 ? dx / l : 0;
        d[1] = l > 0 ? dz / l : 0;
        return l;
    };
    float best = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        float d0[2], d[2], length = 0;
        dir(i, d0);
        // Stops after n segments, so a track that never bends is counted once round and no
        // further.
        for (int32_t j = i; j < i + n; ++j)
        {
            const float l = dir(j, d);
            // 0.9994 is the cosine of about 2 degrees. The comparison is with the first segment,
            // not the previous one, so a gentle curve cannot pass as straight by bending a little
            // at a time: 50 m at 0 degrees, 60 m at 1 and 70 m at 3 count as 110 m.
            if (d[0] * d0[0] + d[1] * d0[1] < 0.9994f)
                break;
            length += l;
        }
        if (length > best)
            best = length, start = i;
    }
    *straight = best;
    // The second point is the next control point, not the far end of the straight: Place needs it
    // only for the heading, and distances are measured from the first.
    const VnV3d &a = p[size_t(start)], &b = p[size_t((start + 1) % n)];
    out[0][0] = a.x, out[0][1] = a.y, out[0][2] = a.z;
    out[1][0] = b.x, out[1][1] = b.y, out[1][2] = b.z;
    return true;
}

// Builds a level pose looking along (dx, dz), 1 above the given point. The direction may have any
// length except zero, which would divide by zero: (3, 4) gives at = (0.6, 0, 0.8) and right =
// (0.8, 0, -0.6).
VnMatrix Facing(const float at[3], float dx, float dz)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const float l = std::sqrt(dx * dx + dz * dz);
    m.at = {dx / l, 0.0f, dz / l};
    m.up = {0.0f, 1.0f, 0.0f};
    m.right = {m.at.z, 0.0f, -m.at.x};
    m.pos = {at[0], at[1] + 1.0f, at[2]};
    VnMatrixUpdate(&m);
    return m;
}

} // namespace

DriveScenario::DriveScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "drive", argc, argv) {}

int32_t DriveScenario::OnActivate()
{
    // Any level with a cars track serves (the sample level's name may
    // differ from the default).
    if (!LoadLevel("Objects/Cars/Spline0.spl"))
        return 1;
    VpSpline *deck = LoadSplineFile((level + "Traffic\\highway.spl").c_str());
    const bool straight = LongestStraight(deck, highway, &straightLength);
    ScenarioSay("drive", "the highway's longest straight: %.0f m", double(straightLength));
    // The two points and the length are already copied out, so the spline can go before the result
    // is tested.
    if (deck)
        VpSplineDestroy(deck);
    float ground[2] = {};
    HighwayYard(level, ground);
    if (!straight)
    {
        Stop("the level has no highway track");
        return 1;
    }
    yard[0] = ground[0];
    yard[2] = ground[1];
    // The yard's height comes from the highway, not from the yard itself: a straight starting at y
    // 5 puts the tractor at y 15.
    yard[1] = highway[0][1] + 10.0f;
    if (!Place(Phase::LowRange))
        finished = 1;
    return 1;
}

// Replaces the tractor and clears the per-phase state, so speed, gear and controls do not carry
// over, while report keeps gathering. Done leaves semi null, so callers must not touch the tractor
// after placing that phase.
bool DriveScenario::Place(Phase next)
{
    phase = next;
    delete semi;
    semi = nullptr;
    phaseTime = accumulator = 0;
    throttleTime = -1;
    braking = gearUpDone = 0;
    steerTime = turned = 0;
    if (phase == Phase::Done)
        return true;
    VnMatrix start = phase == Phase::Circle
                         ? Facing(yard, 0.0f, 1.0f)
                         : Facing(highway[0], highway[1][0] - highway[0][0], highway[1][2] - highway[0][2]);
    // Overrides the height Facing worked out, dropping its extra 1.
    if (phase == Phase::Circle)
        start.pos.y = yard[1];
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, &start))
    {
        Fail("the tractor could not be created");
        return false;
    }
    // Keeps the new tractor's starting gear from being taken for a shift in Measure.
    previousGear = semi->Drivetrain->Gear;
    return true;
}

void DriveScenario::Drive(float)
{
    DRIVETRAIN *d = semi->Drivetrain;
    const float mph = d->MPH;
    if (phaseTime < kEngineStart)
        return;
    switch (phase)
    {
    case Phase::LowRange:
    case Phase::HighRange:
        semi->Forward(1.0f);
        if (phase == Phase::HighRange && !gearUpDone && mph >= 40.0f)
        {
            semi->GearUp();
            gearUpDone = 1;
            ScenarioSay("drive", "GearUp at %.2f s, %.1f mph: gear %d",
                        double(phaseTime - kEngineStart), double(mph), d->Gear);
            // Measure compares against previousGear after the ticks, so the gear change asked for
            // here must not show up there as a shift or a skipped gear.
            previousGear = d->Gear;
        }
        break;
    case Phase::RampBrake:
    case Phase::HandBrake:
    case Phase::Cruise:
        // braking is a latch: once 30 mph is reached the throttle is not pressed again, even as
        // the speed falls. In the cruise phase nothing brakes, and the flag only says that the
        // measured part has begun.
        if (!braking && mph < 30.0f)
        {
            semi->Forward(1.0f);
            break;
        }
        if (!braking)
        {
            braking = 1;
            semi->StopForward();
            // The stopping distance and time count from here, the first frame at 30 mph or more.
            std::memcpy(mark, semi->BodyPosition, sizeof mark);
            markTime = phaseTime;
            if (phase == Phase::Cruise)
                semi->UseBoost();
        }
        if (phase == Phase::RampBrake)
            semi->BrakeRamp(1.0f);
        else if (phase == Phase::HandBrake)
            semi->FullBrake();
        break;
    case Phase::Circle:
        if (mph < 10.0f)
            semi->Forward(1.0f);
        else
            semi->StopForward();
        // The key goes down at 10 mph, and the steerTime test keeps it down when the speed dips
        // below that as the throttle switches on and off.
        if (mph >= 10.0f || steerTime > 0.0f)
            semi->SteerKey(1.0f);
        break;
    case Phase::Done:
        break;
    }
}

void DriveScenario::Measure(float dt)
{
    DRIVETRAIN *d = semi->Drivetrain;
    const float mph = d->MPH, t = phaseTime - kEngineStart;
    if (!std::isfinite(mph) || !std::isfinite(semi->BodyPosition[0]) || !std::isfinite(semi->BodyPosition[1]))
    {
        Fail("a NaN in the tractor's speed or position");
        // Placing Done deletes the tractor, so nothing after this may read it; Update checks the
        // phase for the same reason.
        Place(Phase::Done);
        return;
    }
    const bool ranges = phase == Phase::LowRange || phase == Phase::HighRange;
    if (ranges && d->Gear != previousGear)
    {
        // From gear 3, a change to 4 passes and a change to 5 fails. Downshifts are not recorded,
        // but previousGear still follows them.
        if (d->Gear > previousGear + 1)
            Fail("a skipped gear: " + std::to_string(previousGear) + " to " + std::to_string(d->Gear));
        if (d->Gear > 7 && !gearUpDone)
            Fail("gear " + std::to_string(d->Gear) + " without GearUp");
        if (d->Gear > previousGear)
        {
            report.shifts.push_back({t, mph, d->Gear});
            ScenarioSay("drive", "shift at %.2f s, %.1f mph: gear %d", double(t), double(mph),
                        d->Gear);
        }
        previousGear = d->Gear;
    }
    if (phase == Phase::LowRange)
    {
        // A negative time means not yet reached, so only the first crossing counts, and one frame
        // can fill several marks.
        for (int i = 0; i < 3; ++i)
            if (report.timeTo[i] < 0 && mph >= kMarks[i])
            {
                report.timeTo[i] = t;
                ScenarioSay("drive", "%.0f mph after %.2f s", double(kMarks[i]), double(t));
            }
        report.lowTop = std::fmax(report.lowTop, mph);
    }
    if (phase == Phase::HighRange)
        report.highTop = std::fmax(report.highTop, mph);
    // Only frames in which the steering key has registered count. The first 3 s let the turn
    // settle; after that turned and the time since markTime grow together, so their quotient is
    // the yaw rate.
    if (phase == Phase::Circle && (semi->MoveBits & kMoveDigitalSteer))
    {
        const float h = GetHeadingDegrees(VnFrameGetMatrix(semi->frame));
        if (steerTime > 3.0f)
        {
            // Adding up small frame-to-frame changes lets the total pass a full circle, which one
            // difference between start and end headings could not show.
            const float dh = HeadingChange(heading, h);
            turned += dh;
        }
        heading = h;
        steerTime += dt;
        if (steerTime > 3.0f && steerTime - dt <= 3.0f)
        {
            std::memcpy(mark, semi->BodyPosition, sizeof mark);
            markTime = phaseTime;
        }
    }
}

void DriveScenario::EndPhase()
{
    // Place deletes this tractor, so each case has to finish reading d and semi before calling it.
    const DRIVETRAIN *d = semi->Drivetrain;
    switch (phase)
    {
    case Phase::LowRange:
        ScenarioSay("drive", "low range top %.1f mph in gear %d", double(report.lowTop), d->Gear);
        Place(Phase::HighRange);
        break;
    case Phase::HighRange:
        ScenarioSay("drive", "high range top %.1f mph in gear %d", double(report.highTop), d->Gear);
        if (!gearUpDone)
            Fail("40 mph was never reached for GearUp");
        Place(Phase::RampBrake);
        break;
    case Phase::RampBrake:
        report.rampDistance = GroundDistance(mark, semi->BodyPosition);
        report.rampTime = phaseTime - markTime;
        ScenarioSay("drive", "ramp brake from 30 mph: %.1f m in %.2f s",
                    double(report.rampDistance), double(report.rampTime));
        Place(Phase::HandBrake);
        break;
    case Phase::HandBrake:
        report.handDistance = GroundDistance(mark, semi->BodyPosition);
        report.handTime = phaseTime - markTime;
        ScenarioSay("drive", "hand brake from 30 mph: %.1f m in %.2f s",
                    double(report.handDistance), double(report.handTime));
        // Needs the ramp brake's distance from the phase before, so the two phases cannot be
        // swapped.
        if (report.handDistance >= report.rampDistance)
            Fail("the hand brake stops no shorter than the ramp brake");
        Place(Phase::Circle);
        break;
    case Phase::Circle:
    {
        const float seconds = phaseTime - markTime;
        report.yawRate = seconds > 0 ? turned / seconds : 0;
        // Miles per hour to metres per second; the radius is then speed over yaw in radians. 10
        // mph is 4.47 m/s and 20 deg/s is 0.349 rad/s, which gives 12.8 m. With no yaw the radius
        // is reported as 0.
        const float speed = std::fabs(d->MPH) / 2.2369363f;
        const float w = std::fabs(report.yawRate) * 3.14159265f / 180.0f;
        report.circleRadius = w > 0 ? speed / w : 0;
        ScenarioSay("drive", "full left lock at 10 mph: radius %.1f m, yaw %.1f deg/s",
                    double(report.circleRadius), double(report.yawRate));
        // A run that timed out without turning has a rate of 0 and fails here as well.
        if (report.yawRate <= 0.0f)
            Fail("the left key does not turn left");
        Place(Phase::Cruise);
        break;
    }
    case Phase::Cruise:
        ScenarioSay("drive", "cruise at %.1f mph for 5 s: error %.2f mph",
                    double(semi->CruiseSpeed), double(report.cruiseError));
        if (report.cruiseError > 2.0f)
            Fail("the cruise drifts more than 2 mph");
        Place(Phase::Done);
        break;
    case Phase::Done:
        break;
    }
}

int32_t DriveScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    // Done is noticed one frame after it was placed, and this is where the run is closed.
    if (phase == Phase::Done || !semi)
    {
        EndRun();
        return kModeFinished;
    }
    phaseTime += dt;
    // The engine starts as a mode starts it, 1 s after activation.
    if (phaseTime >= kEngineStart && phaseTime < kEngineStart + 5.0f)
        semi->Drivetrain->EngineStopped = 0;
    // Controls go in before the ticks and are measured after them, so Measure sees the effect of
    // this frame's input.
    Drive(dt);
    ScenarioTicks(ownScene, &accumulator, dt);
    ownScene->Update(semi->clump, dt);
    Measure(dt);
    // Measure may just have deleted the tractor, which the next line would read.
    if (phase == Phase::Done)
        return kModeContinue;
    const float t = phaseTime - kEngineStart, mph = semi->Drivetrain->MPH;
    bool over = false;
    switch (phase)
    {
    case Phase::LowRange:
    case Phase::HighRange:
        // 15 s, or the end of the straight (short of its last 20 m).
        over = t >= 15.0f || GroundDistance(semi->BodyPosition, highway[0]) > straightLength - 20.0f;
        if (over)
            ScenarioSay("drive", "full throttle ends after %.2f s, %.0f m", double(t),
                        double(GroundDistance(semi->BodyPosition, highway[0])));
        break;
    case Phase::RampBrake:
    case Phase::HandBrake:
        // Speed is near zero before the tractor pulls away too, hence the braking test. The 40 s
        // limit ends a run that never gets to 30 mph or never stops.
        over = (braking && std::fabs(mph) < 0.2f) || t > 40.0f;
        break;
    case Phase::Circle:
        // 3 s to settle and 5 s measured, or 30 s if the steering never gets that far.
        over = steerTime > 8.0f || t > 30.0f;
        break;
    case Phase::Cruise:
        // Keeps the largest deviation since the cruise began, not the last one.
        if (braking)
            report.cruiseError = std::fmax(report.cruiseError, std::fabs(mph - semi->CruiseSpeed));
        over = (braking && phaseTime - markTime >= 5.0f) || t > 40.0f;
        break;
    case Phase::Done:
        break;
    }
    if (over)
        EndPhase();
    return kModeContinue;
}

InteractionMode *CreateDriveScenario(MANAGER *manager, int argc, char **argv)
{
    // Stops one short of the end because the option needs a value after it; "--vehicle car" hands
    // the run to the car's own scenario.
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--vehicle") && !std::strcmp(argv[i + 1], "car"))
            return CreateCarDriveScenario(manager, argc, argv);
    return new DriveScenario(manager, argc, argv);
}
