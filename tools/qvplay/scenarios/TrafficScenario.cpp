/*
 * Drives a truck across a yard to the edge of a traffic ring and back, and checks the traffic
 * around it in every frame. DriveFrame runs the frame with Drive as its control callback; Check
 * then inspects the cars and the tram, and Print writes a summary once a second. Drive moves
 * through the phases in order, while a failure found by Check or a time limit jumps straight to
 * Done. The closing checks and the verdict come in the following Update. Flags raised by Check
 * also steer Drive: the truck leaves the ring early once a car has turned physical.
 */
#include "tools/qvplay/scenarios/TrafficScenario.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trolley.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "vnsdk/src/baframe.h"

namespace
{
// In the yard, 42 m east of the outer ring's west lanes and 45 m north of
// its south lanes; near, 15 m from them, facing west.
constexpr float kIdleX = 45.0f, kIdleZ = 48.0f, kNearX = 18.0f;
// Near the ring the truck stays between kNearTime and kNearLimit seconds; kRestTime is its final
// stop back in the yard.
constexpr float kNearTime = 1.0f, kNearLimit = 15.0f, kRestTime = 4.0f;
// kWaitLimit and kCloseLimit are seconds, kCloseGap and kInsideRange distances.
constexpr float kWaitLimit = 10.0f, kCloseGap = 4.0f, kCloseLimit = 1.0f, kInsideRange = 140.0f;

float Distance(const VnV3d &a, const VnV3d &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The object must have a frame; OnTrack leaves out the cars without one.
VnV3d Pos(const OBJECT *o) { return VnFrameGetMatrix(o->frame)->pos; }

// The cars of one track: those of the family's list with the number.
template <class T> std::vector<T *> OnTrack(PtrArray<T *> &cars, int32_t track)
{
    std::vector<T *> out;
    for (int32_t i = 0; i < cars.count; ++i)
        if (cars.data[i]->trackNumber == track && cars.data[i]->frame)
            out.push_back(cars.data[i]);
    return out;
}

// A car in view that still follows its track: no body in the physics space and no damage. Only
// such cars are held to the gap rule, since a physical one can be pushed anywhere.
bool TrackDriven(const TrafficVehicle *c) { return c->shown && !c->bodyInSpace && !c->damaged; }
} // namespace

TrafficScenario::TrafficScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "citytraffic", argc, argv)
{
    // An option without a value after it is ignored. Text that is no number gives 0, so the truck
    // sets off at once.
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--idle"))
            idle = float(std::atof(argv[i + 1]));
}

int32_t TrafficScenario::OnActivate()
{
    if (!LoadLevel("Objects/UrbanCars/Urban0.spl", "Truck", true))
        return 1;
    ScenarioSay(name, "%i city cars, %i highway cars, %i trams", URBANCAR::Instances().count,
        INTERSTATECAR::Instances().count, TROLLEY::Instances().count);
    // Without city cars most of the checks would have nothing to look at and would pass for no
    // reason.
    if (URBANCAR::Instances().count == 0)
    {
        Stop("the level has no city traffic");
        return 1;
    }
    VnMatrix start;
    VnMatrixSetIdentity(&start);
    // Facing west: right is up x at, which for at (-1, 0, 0) gives (0, 0, 1).
    start.right = {0.0f, 0.0f, 1.0f};
    start.at = {-1.0f, 0.0f, 0.0f};
    const float above[3] = {kIdleX, 20.0f, kIdleZ};
    // The ground is probed from a height of 20, and the truck starts 1 m above it.
    start.pos = {kIdleX, GroundBelowPoint(ownScene->world, above) + 1.0f, kIdleZ};
    VnMatrixUpdate(&start);
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, &start))
    {
        Stop("the tractor could not be created");
        return 1;
    }
    Next(Phase::Idle);
    return 1;
}

void TrafficScenario::Next(Phase next)
{
    phase = next;
    phaseTime = 0.0f;
    ScenarioSay(name, "t %.1f s: phase %i", double(time), int(next));
}

// Sets the controls for the current phase. Approach and Back switch the throttle on and off around
// a speed limit, and move on only when the truck has come almost to rest.
void TrafficScenario::Drive()
{
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    const float mph = semi->Drivetrain->MPH;
    // Across the yard: the heading held on -x by the wheel.
    semi->SteerAxis(std::fmax(-1.0f, std::fmin(1.0f, -2.0f * S->at.z)));
    switch (phase)
    {
    case Phase::Idle:
        semi->FullBrake();
        if (phaseTime >= idle)
        {
            semi->ReleaseBrake();
            Next(Phase::Approach);
        }
        break;
    case Phase::Approach:
        // Braking begins 3 m early, at x 21, to leave room to stop.
        if (S->pos.x <= kNearX + 3.0f)
        {
            semi->StopForward();
            semi->FullBrake();
            if (std::fabs(mph) < 0.5f)
                Next(Phase::Near);
        }
        else if (mph < 8.0f)
            semi->Forward(1.0f);
        else
            semi->StopForward();
        // If the truck has just stopped, Next has already set phaseTime to 0, so this cannot fire
        // in the same frame.
        if (phaseTime > 30.0f)
        {
            Fail("the truck never reached the ring's kerb");
            Next(Phase::Done);
        }
        break;
    case Phase::Near:
        semi->FullBrake();
        // Until a passing car has turned physical.
        if ((physicalSeen && phaseTime >= kNearTime) || phaseTime >= kNearLimit)
        {
            semi->ReleaseBrake();
            Next(Phase::Back);
        }
        break;
    case Phase::Back:
        // Replaces the value set above with the opposite sign, because in reverse the same wheel
        // angle swings the nose the other way.
        semi->SteerAxis(std::fmax(-1.0f, std::fmin(1.0f, 2.0f * S->at.z)));
        if (S->pos.x >= kIdleX)
        {
            semi->StopReverse();
            semi->FullBrake();
            if (std::fabs(mph) < 0.5f)
                Next(Phase::Rest);
        }
        else if (std::fabs(mph) < 10.0f)
            semi->Reverse(1.0f);
        else
            semi->StopReverse();
        if (phaseTime > 30.0f)
        {
            Fail("the truck never backed off");
            Next(Phase::Done);
        }
        break;
    case Phase::Rest:
        semi->FullBrake();
        if (phaseTime >= kRestTime)
            Next(Phase::Done);
        break;
    case Phase::Done:
        break;
    }
}

// Checks each car of both families, then the speed of the tram. A return inside the lambda leaves
// only that family, so the code after the call still runs.
void TrafficScenario::Check(float dt)
{
    const VnV3d truck = VnFrameGetMatrix(semi->frame)->pos;
    auto family = [&](auto &cars, int32_t tracks, const char *what) {
        for (int32_t t = 0; t < tracks; ++t)
        {
            const auto onTrack = OnTrack(cars, t);
            for (const TrafficVehicle *c : onTrack)
            {
                const VnV3d p = Pos(c);
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                {
                    Fail(std::string("a NaN in the frame of a ") + what);
                    Next(Phase::Done);
                    return;
                }
                // Both flags stay set once raised; the closing checks in Update need them.
                enteredSeen |= c->shown;
                physicalSeen |= c->bodyInSpace;
                if (c->waitTime > kWaitLimit)
                {
                    Fail(std::string("a ") + what + " waited beyond 10 s");
                    Next(Phase::Done);
                    return;
                }
                // The car must have been far in the previous check as well, which allows it one
                // frame to give up its body after crossing the 30 m line.
                const bool far = !(Distance(p, truck) < 30.0f);
                if (far && wasFar[c] && c->bodyInSpace && !c->damaged)
                {
                    Fail(std::string("an undamaged ") + what + " stayed physical 30 or more from the truck");
                    Next(Phase::Done);
                    return;
                }
                wasFar[c] = far;
                // At the edge of the player's range a car that steps out
                // stands until it steps in again: only cars inside it count.
                const TrafficVehicle *close = nullptr;
                auto inside = [&](const TrafficVehicle *v) {
                    return TrackDriven(v) && Distance(Pos(v), truck) < kInsideRange;
                };
                if (inside(c))
                    for (const TrafficVehicle *o : onTrack)
                        if (o != c && inside(o) && Distance(p, Pos(o)) < kCloseGap)
                            close = o;
                // The time has to be unbroken: a single frame without a close neighbour sets it
                // back to 0. The neighbour need not be the same car throughout.
                closeTime[c] = close ? closeTime[c] + dt : 0.0f;
                if (closeTime[c] > kCloseLimit)
                {
                    char which[160];
                    std::snprintf(which, sizeof which, " (track %i: slots %i and %i at %.1f and %.1f, waits %.1f and %.1f)", t,
                        c->slot, close->slot, double(c->trackPos), double(close->trackPos), double(c->waitTime),
                        double(close->waitTime));
                    Fail(std::string("two ") + what + "s of one track within 4.0 for over 1 s" + which);
                    Next(Phase::Done);
                    return;
                }
            }
        }
    };
    family(URBANCAR::Instances(), 2, "city car");
    family(INTERSTATECAR::Instances(), 2, "highway car");
    // The tram out of range runs on at 4 points a second.
    if (TROLLEY::Instances().count > 0)
    {
        const TROLLEY *tram = TROLLEY::Instances().data[0];
        // A tramMark of -1 means no measurement is running. The first frame out of range sets the
        // mark, and the later ones add up time until a full second has passed.
        if (tram->shown)
            tramMark = -1.0f;
        else if (tramMark < 0.0f)
            tramMark = tram->trackPos, tramClock = 0.0f;
        else if ((tramClock += dt) >= 1.0f)
        {
            float moved = tram->trackPos - tramMark;
            // The tram went past the end of its loop: with 200 points, from 198 to 2 is -196, and
            // adding 200 gives the 4 it really moved.
            if (moved < 0.0f)
                moved += float(tram->numPoints);
            if (std::fabs(moved / tramClock - 4.0f) > 0.1f)
            {
                Fail("the tram out of range does not run 4 points a second");
                Next(Phase::Done);
            }
            // The next measurement starts where this one ended.
            tramMark = tram->trackPos, tramClock = 0.0f;
        }
    }
}

void TrafficScenario::Print()
{
    std::string line;
    auto family = [&](auto &cars, int32_t tracks, const char *tag) {
        for (int32_t t = 0; t < tracks; ++t)
        {
            int32_t in = 0, physical = 0, waiting = 0;
            // The gap stays -1 when a track has fewer than two cars following it.
            float longest = 0.0f, gap = -1.0f;
            const auto onTrack = OnTrack(cars, t);
            for (const TrafficVehicle *c : onTrack)
            {
                in += c->shown;
                physical += c->bodyInSpace;
                waiting += c->waitTime > 0.0f;
                longest = std::fmax(longest, c->waitTime);
                if (TrackDriven(c))
                    for (const TrafficVehicle *o : onTrack)
                        if (o != c && TrackDriven(o))
                        {
                            const float d = Distance(Pos(c), Pos(o));
                            // Every pair is met twice, which does not change the smallest
                            // distance.
                            gap = gap < 0.0f ? d : std::fmin(gap, d);
                        }
            }
            char part[160];
            std::snprintf(part, sizeof part, " %s%i in %i phys %i wait %i longest %.1f gap %.1f", tag, t, in, physical,
                waiting, double(longest), double(gap));
            line += part;
        }
    };
    family(URBANCAR::Instances(), 2, "U");
    family(INTERSTATECAR::Instances(), 2, "H");
    ScenarioSay(name, "t %.0f s:%s", double(time), line.c_str());
}

int32_t TrafficScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    // Also taken when activation ended without a truck, since Drive and Check both need one.
    if (phase == Phase::Done || !semi)
    {
        if (!enteredSeen)
            Fail("no car ever entered the world");
        if (!physicalSeen)
            Fail("no car ever turned physical");
        if (LogHasKarmaMessage())
            Fail("the physics kit reported a message");
        // Has to follow the three checks above, as they may still add failures.
        ScenarioSay(name, "%s", failures.empty() ? "all checks held" : "checks failed");
        finished = 1;
        return kModeFinished;
    }
    time += dt;
    phaseTime += dt;
    DriveFrame(dt, time, &accumulator, [this] { Drive(); });
    // After the frame has run, so that it sees where the cars are now.
    Check(dt);
    if (time >= printTime)
    {
        // Stepping by a whole second, not from the current time, keeps the summaries from
        // drifting.
        printTime += 1.0f;
        Print();
    }
    return kModeContinue;
}

InteractionMode *CreateTrafficScenario(MANAGER *manager, int argc, char **argv)
{
    return new TrafficScenario(manager, argc, argv);
}
