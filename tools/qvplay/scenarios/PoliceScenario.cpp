/*
 * Drives a truck past, into or along with the police and watches how one chosen car reacts.
 * OnActivate lays the path for the run, puts the truck on it, creates the police and picks the car
 * at the run's post. Each Update hands Drive to DriveFrame for the controls, then Check records
 * provocation, arrest and closest approach from the new positions, and Print reports. Drive
 * therefore acts on Check's flags one frame later. The parked run provokes a chase and waits for
 * an arrest, the road block run waits for the blocker to stand, and the track run times the
 * flanking.
 */
#include "tools/qvplay/scenarios/PoliceScenario.h"

#include <cmath>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr float kRunUp = 160.0f; // the blocker's run starts this far before it
constexpr float kTrackSpeed = 25.0f;
// The parked car's run: from the highway deck down the ramp onto the
// street in front of Cop0 (its lane 8.5 out from the post), past the car
// at more than 55 mph, on at 45 mph until 265 beyond it, then braking up
// the far ramp to a stop some 285 on.
constexpr float kParkedRunUp = 90.0f, kParkedRunOn = 300.0f, kLaneOut = 8.5f;
constexpr float kRollOnSpeed = 45.0f, kBrakeFrom = 265.0f;
// Seconds the stopped truck waits for the arrest; the wait ends sooner once
// the car has stood beside the truck (within 3.0) for kStandTime.
constexpr float kArrestWait = 15.0f, kStandTime = 3.0f;

// Signed distance on the ground, negative while p is still before the origin. d must have length 1
// for the result to be a distance.
float Along(const VnV3d &p, const VnV3d &origin, const VnV3d &d)
{
    return (p.x - origin.x) * d.x + (p.z - origin.z) * d.z;
}

const char *SirenName(int32_t s)
{
    return s == kCarSirenLong ? "sirlong" : s == kCarSirenShort ? "sirshort" : "none";
}
} // namespace

// With both options given, the later one wins; other arguments are passed over.
PoliceScenario::PoliceScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "police", argc, argv)
{
    for (int i = 0; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--on-track"))
            run = Run::OnTrack;
        if (!std::strcmp(argv[i], "--road-block"))
            run = Run::RoadBlock;
    }
}

bool PoliceScenario::Watch(const char *file)
{
    VpClump *start = LoadClumpFile((level + "Objects\\CopStart\\" + file).c_str());
    if (!start)
        return false;
    post = VnFrameGetMatrix(VpClumpGetFrame(start))->pos;
    VpClumpDestroy(start);
    float best = 1e30f;
    for (ZANDORCOP *c : PoliceCars)
        if (c)
        {
            const float p[3] = {post.x, post.y, post.z}, q[3] = {c->spareMatrix.pos.x, 0, c->spareMatrix.pos.z};
            const float d = GroundDistance(p, q);
            if (d < best)
                best = d, watched = c;
        }
    return watched && best < 5.0f;
}

int32_t PoliceScenario::OnActivate()
{
    if (!LoadLevel("Objects/CopStart/Cop0.dff"))
        return 1;
    // The post decides which car is watched, and the truck's path is laid out from the same place.
    const char *file = run == Run::Parked ? "Cop0.dff" : run == Run::RoadBlock ? "RoadBlock0.dff" : "Cop1.dff";
    VpSpline *track = LoadSplineFile((std::string(CarTrackFolder) + "Spline0.spl").c_str());
    VpClump *start = LoadClumpFile((level + "Objects\\CopStart\\" + file).c_str());
    // Both are loaded before the test, so whichever one did load has to be freed here.
    if (!track || !start)
    {
        if (track)
            VpSplineDestroy(track);
        if (start)
            VpClumpDestroy(start);
        Stop("the level has no cars track or no police start " + std::string(file));
        return 1;
    }
    // Copied, since the clump that holds the matrix is destroyed next.
    const VnMatrix place = *VnFrameGetMatrix(VpClumpGetFrame(start));
    VpClumpDestroy(start);
    const int32_t n = VpSplineGetNumControlPoints(track);
    // The points are copied out so that the spline can be freed at once; from here on the steering
    // uses path alone.
    for (int32_t i = 0; i < n; ++i)
    {
        VnV3d p;
        if (VpSplineGetControlPoint(track, i, &p))
            path.push_back(p);
    }
    VpSplineDestroy(track);
    VnMatrix truckStart;
    VnMatrixSetIdentity(&truckStart);
    // Stays null on a track of 40 points or fewer, and Create then gets no start matrix.
    const VnMatrix *startAt = nullptr;
    if (run == Run::OnTrack && path.size() > 40)
    {
        // On the track's straight 25 points before the car, facing along it.
        closedPath = true;
        // n is added before 25 is taken off because size_t cannot go below 0. With 200 points and
        // the nearest at 10, (10 + 200 - 25) % 200 gives 185.
        const size_t n = path.size(), k = (Nearest(place.pos) + n - 25) % n;
        const VnV3d &a = path[k], &b = path[(k + 1) % n];
        const float len = std::hypot(b.x - a.x, b.z - a.z);
        truckStart.at = {(b.x - a.x) / len, 0.0f, (b.z - a.z) / len};
        truckStart.up = {0.0f, 1.0f, 0.0f};
        // The heading turned a quarter on the ground: facing +z, the right side is +x.
        truckStart.right = {truckStart.at.z, 0.0f, -truckStart.at.x};
        truckStart.pos = a;
        startAt = &truckStart;
    }
    else if (run != Run::OnTrack)
    {
        // A straight line along the street in front of the car: past Cop0
        // the lane across the street from it, along the street's axis its
        // nose leans to; past the blocker 5 in front of it.
        VnV3d l = {place.pos.x + 5.0f * place.at.x, place.pos.y, place.pos.z + 5.0f * place.at.z};
        VnV3d d = place.right;
        // In steps of 5 this gives 63 points for the road block; the parked run's -90 to 300 gives
        // 79.
        float from = -kRunUp, to = 150.0f;
        if (run == Run::Parked)
        {
            // Snaps the line to the world axis the car's nose leans to. A nose of (0.8, 0, -0.6)
            // leans to x: d becomes (1, 0, 0), and as the z part is negative the lane lies 8.5
            // towards -z from the post.
            const bool alongX = std::fabs(place.at.x) >= std::fabs(place.at.z);
            const float ahead = alongX ? place.at.x : place.at.z, across = alongX ? place.at.z : place.at.x;
            const float sign = ahead < 0.0f ? -1.0f : 1.0f;
            d = alongX ? VnV3d{sign, 0.0f, 0.0f} : VnV3d{0.0f, 0.0f, sign};
            const float out = across < 0.0f ? -kLaneOut : kLaneOut;
            l = {place.pos.x + (alongX ? 0.0f : out), place.pos.y, place.pos.z + (alongX ? out : 0.0f)};
            from = -kParkedRunUp, to = kParkedRunOn;
        }
        path.clear();
        VpWorld *world = ownScene->trapWorld ? ownScene->trapWorld : ownScene->world;
        for (float s = from; s <= to; s += 5.0f)
        {
            // On the ground there, as the track's points lie.
            const float above[3] = {l.x + s * d.x, l.y + 5.0f, l.z + s * d.z};
            // The ground is looked for from 5 above the post's height, and the point is set 0.5
            // above what is found.
            path.push_back({above[0], GroundBelowPoint(world, above) + 0.5f, above[2]});
        }
        truckStart.at = d;
        truckStart.up = {0.0f, 1.0f, 0.0f};
        truckStart.right = {d.z, 0.0f, -d.x};
        // The truck starts on the first point and faces down the line, so it needs no steering to
        // get onto the path.
        truckStart.pos = path[0];
        startAt = &truckStart;
    }
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, startAt))
    {
        Stop("the tractor could not be created");
        return 1;
    }
    // The tanker bomb's way: its police drive the police folder's track.
    if (run == Run::OnTrack)
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\CopStart\\", level.c_str());
    // Comes after CarTrackFolder is switched for the track run. The truck's own path was read from
    // the folder's earlier value and is not affected.
    CreateZandorCops(ownScene, level.c_str(), run == Run::OnTrack ? 1 : 0);
    // In the parked and road block runs all the cars keep this, so a car other than the watched
    // one may make the arrest.
    for (ZANDORCOP *c : PoliceCars)
        if (c)
            c->Pursuing = 1;
    if (!Watch(file))
    {
        Stop(std::string("no police car stands at ") + file);
        return 1;
    }
    // On the track only the watched car pursues: the others stand by the
    // truck's way holding their brakes.
    if (run == Run::OnTrack)
        for (ZANDORCOP *c : PoliceCars)
            if (c)
                c->Pursuing = c == watched ? 1 : 0;
    ScenarioSay(name, "%d police cars; watching car %d of %s", PoliceCount, watched->CarIndex, file);
    Next(Phase::Approach);
    return 1;
}

// Restarts only the phase clock. The limits in Drive count from here, while time runs on for the
// prints.
void PoliceScenario::Next(Phase next)
{
    phase = next;
    phaseTime = 0;
}

// Compares squared ground distances; the earlier point wins a tie, and an empty path gives 0.
size_t PoliceScenario::Nearest(const VnV3d &p) const
{
    size_t nearest = 0;
    float best = 1e30f;
    for (size_t i = 0; i < path.size(); ++i)
    {
        const float dx = path[i].x - p.x, dz = path[i].z - p.z;
        if (dx * dx + dz * dz < best)
            best = dx * dx + dz * dz, nearest = i;
    }
    return nearest;
}

// Aims at the first path point at least this far along the truck's nose. With points 5 apart, the
// nearest one abreast and 20 asked for, that is the fourth one on.
void PoliceScenario::Steer(float ahead)
{
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    const size_t n = path.size(), nearest = Nearest(S->pos);
    for (size_t k = 1; k < n; ++k)
    {
        // A closed track wraps round to its start, while an open line stays at its last point.
        const size_t i = closedPath ? (nearest + k) % n : std::min(nearest + k, n - 1);
        const VnV3d &p = path[i];
        const float dx = p.x - S->pos.x, dz = p.z - S->pos.z;
        const float along = dx * S->at.x + dz * S->at.z;
        // The path's last point is taken however near it is, so the truck still has a target at
        // the end of a line.
        if (along < ahead && k < n - 1 && i < n - 1)
            continue;
        const float side = dx * S->right.x + dz * S->right.z;
        // The floor of 0.1 keeps a target behind the truck within a quarter turn, and the clamp
        // holds the axis to full lock.
        const float angle = std::atan2(side, std::fmax(along, 0.1f));
        semi->SteerAxis(std::fmax(-1.0f, std::fmin(1.0f, angle * 1.5f)));
        return;
    }
}

// Called after Steer, because the limit depends on the steering: 10 mph beyond 0.3, else 25.
void PoliceScenario::KeepTrackSpeed()
{
    // Slower through the bends, as the hitch scenario hauls.
    const float limit = std::fabs(semi->AnalogSteer) > 0.3f ? 10.0f : kTrackSpeed;
    if (semi->Drivetrain->MPH < limit)
        semi->Forward(1.0f);
    else
        semi->StopForward();
}

void PoliceScenario::Drive()
{
    const float mph = semi->Drivetrain->MPH;
    const VnV3d at = {semi->BodyPosition[0], semi->BodyPosition[1], semi->BodyPosition[2]};
    // From the first point to the last, which is the line's direction for a straight path. Past is
    // used only in the two runs that have one; the track run leaves each phase before reaching it.
    const VnV3d d = {path.back().x - path.front().x, 0.0f, path.back().z - path.front().z};
    const float len = std::hypot(d.x, d.z);
    const VnV3d dir = {d.x / len, 0.0f, d.z / len};
    // Negative on the way to the post and positive beyond it. The sideways distance of the lane
    // does not count.
    const float past = Along(at, post, dir);
    switch (phase)
    {
    case Phase::Approach:
        Steer(run == Run::OnTrack ? 14.0f : 20.0f);
        if (run == Run::OnTrack)
        {
            KeepTrackSpeed();
            if (watched->Chasing)
            {
                ScenarioSay(name, "car %d chasing at track point %d (the truck at %d): FlankDelay 3", watched->CarIndex,
                            watched->TrackPoint, semi->TrackPoint);
                // Set in the same frame as Next restarts the phase clock, so the clock shows
                // directly how long the flanking took.
                watched->FlankDelay = 3.0f;
                Next(Phase::Wait);
            }
            else if (phaseTime > 60.0f)
            {
                Fail("the car never chased the truck on its track");
                Next(Phase::Done);
            }
            break;
        }
        // Holds about 60 mph, above the 55 the parked car is to be passed at.
        if (mph < 60.0f)
            semi->Forward(1.0f);
        else
            semi->StopForward();
        // The range key, as a player shifts up past sixth.
        if (mph > 40.0f)
            semi->GearUp();
        // Both signs come from the police car, so the truck brakes only once it has reacted.
        // Without a reaction the run fails 25 beyond the post or after 60 s.
        if ((run == Run::Parked && provoked) || (run == Run::RoadBlock && watched->Blocking))
            Next(Phase::Stop);
        else if (past > 25.0f || phaseTime > 60.0f)
        {
            Fail(run == Run::Parked ? "passing the car did not provoke it" : "the blocker did not pull out");
            Next(Phase::Done);
        }
        break;
    case Phase::Stop:
        Steer(20.0f);
        // Past the parked car the truck rolls on at 45 mph down the street
        // with the chase behind it, then stops.
        if (run == Run::Parked && past < kBrakeFrom)
        {
            if (mph < kRollOnSpeed)
                semi->Forward(1.0f);
            else
                semi->StopForward();
            if (phaseTime > 30.0f)
            {
                Fail("the truck did not roll on down the street");
                Next(Phase::Done);
            }
            break;
        }
        semi->StopForward();
        semi->FullBrake();
        // The first second is left out, so a truck is not called stopped the moment the phase
        // begins.
        if (std::fabs(mph) < 0.5f && phaseTime > 1.0f)
        {
            ScenarioSay(name, "the truck stopped %.0f beyond the car's post", double(past));
            Next(Phase::Wait);
        }
        else if (phaseTime > 30.0f)
        {
            Fail("the truck did not stop");
            Next(Phase::Done);
        }
        break;
    case Phase::Wait:
        if (run == Run::OnTrack)
        {
            Steer(14.0f);
            KeepTrackSpeed();
            // chaseSeen makes this happen once, at the first frame of flanking. The window of 2.9
            // to 3.5 s allows for a few frames either side of the delay.
            if (watched->Flanking && chaseSeen == 0)
            {
                chaseSeen = 1;
                ScenarioSay(name, "flanking %.1f s after its FlankDelay of 3 s was set", double(phaseTime));
                if (phaseTime < 2.9f || phaseTime > 3.5f)
                    Fail("the flanking did not start 3 s after the FlankDelay");
            }
            // Runs on to 5 s after the flanking is seen, so the prints show some of it, and gives
            // up at 15 s.
            if ((chaseSeen && phaseTime > 5.0f) || phaseTime > 15.0f)
            {
                if (!chaseSeen)
                    Fail("the car never flanked");
                Next(Phase::Done);
            }
            break;
        }
        semi->FullBrake();
        if (run == Run::RoadBlock)
        {
            // Waits until the car is blocking, its BlockTime has run out and 2 s have passed.
            // Measured sooner, it could still be on the move.
            if (!watched->Blocking || watched->BlockTime > 0.0f || phaseTime < 2.0f)
                break;
            const float p[3] = {post.x, post.y, post.z};
            const float moved = GroundDistance(p, watched->BodyPosition);
            const float speed = std::fabs(watched->Drivetrain->MPH);
            ScenarioSay(name, "the blocker stands across the road %.1f from its post at %.1f mph", double(moved),
                        double(speed));
            if (moved < 0.5f || speed > 1.0f)
                Fail("the blocker did not pull out and stand");
            Next(Phase::Done);
            break;
        }
        // The arrest needs the car's origin within 2.0 of the truck's for
        // over a second; beside the truck's box that may not come: the run
        // then ends with the closest approach it reached.
        if (GroundDistance(semi->BodyPosition, watched->BodyPosition) < 3.0f &&
            std::fabs(watched->Drivetrain->MPH) < 1.0f)
        {
            // Keeps the moment the car came to rest; leaving the 3.0 or moving again sets it back
            // to -1. A car standing from 4.0 s on ends the wait just after 7.0 s.
            if (standSince < 0.0f)
                standSince = phaseTime;
        }
        else
            standSince = -1.0f;
        standing = standSince < 0.0f ? 0.0f : phaseTime - standSince;
        if (busted)
            Next(Phase::Done);
        else if (phaseTime > kArrestWait || standing > kStandTime)
        {
            // Reported without a Fail: a chase that ends beside the truck without an arrest is an
            // accepted outcome.
            ScenarioSay(name,
                        "no arrest %.0f s after the stop%s; closest approach %.2f, %.2f from the truck's origin as "
                        "the arrest measures it (which needs below 2.0)",
                        double(phaseTime), standing > kStandTime ? " with the car standing beside the truck" : "",
                        double(closest), double(closestAim));
            Next(Phase::Done);
        }
        break;
    case Phase::Done:
        break;
    }
}

// Works on the positions after the frame's ticks, and latches what Drive asks for in the next one.
void PoliceScenario::Check()
{
    const float mph = semi->Drivetrain->MPH;
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    // Tested before the minima below, as fmin drops a NaN and would hide it.
    if (!std::isfinite(S->pos.x) || !std::isfinite(S->pos.z) || !std::isfinite(mph) ||
        !std::isfinite(watched->BodyPosition[0]))
    {
        Fail("a NaN in the truck's or the police car's frame or speed");
        Next(Phase::Done);
        return;
    }
    // This one is the ground distance between the two bodies. closestAim uses the truck's frame
    // origin and the height as well, so the two can differ while the car stands still.
    closest = std::fmin(closest, GroundDistance(semi->BodyPosition, watched->BodyPosition));
    // The arrest's own measure: the car's body to the truck's origin, height and all.
    const float aim[3] = {S->pos.x - watched->BodyPosition[0], S->pos.y - watched->BodyPosition[1],
                          S->pos.z - watched->BodyPosition[2]};
    closestAim = std::fmin(closestAim, std::sqrt(aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2]));
    if (run == Run::Parked && !provoked && watched->Chasing)
    {
        // Latched, so the run goes on as provoked even if the car gives up the chase later.
        provoked = 1;
        const float p[3] = {post.x, post.y, post.z};
        ScenarioSay(name, "car %d provoked: the truck at %.1f mph, %.1f from its post", watched->CarIndex, double(mph),
                    double(GroundDistance(p, semi->BodyPosition)));
    }
    for (ZANDORCOP *c : PoliceCars)
        if (c && c->Caught && std::fabs(mph) < 1.0f && !busted)
        {
            // The first car that has caught the truck at under 1 mph counts; later ones change
            // nothing.
            busted = 1;
            ScenarioSay(name, "busted by car %d at %.1f s; closest approach %.2f (%.2f from the truck's origin)",
                        c->CarIndex, double(time), double(closest), double(closestAim));
        }
}

void PoliceScenario::Print()
{
    if (time < printTime)
        return;
    printTime += 1.0f;
    const int32_t s = watched->Siren;
    // The siren serves as an index into Sounds, so a negative value must be ruled out before the
    // lookup.
    const bool playing = s >= 0 && g_soundSystem && g_soundSystem->IsPlaying(watched->Sounds[s]);
    // Where the car stands in the truck's frame: across (to its right) and along.
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    const float rel[3] = {watched->BodyPosition[0] - S->pos.x, 0.0f, watched->BodyPosition[2] - S->pos.z};
    // Projecting the offset on the truck's axes gives signed distances: positive across is to its
    // right, positive along is ahead of it.
    const float across = rel[0] * S->right.x + rel[2] * S->right.z, along = rel[0] * S->at.x + rel[2] * S->at.z;
    ScenarioSay(name,
                "t %.0f s: truck %.1f mph at (%.0f, %.0f), car %d at %.1f mph %.1f away (%.1f across, %.1f along), "
                "Chasing %u Closing %u Flanking %u, siren %s%s, lights %d %d, closest %.2f, stuck %.1f recover %.1f",
                double(time), double(semi->Drivetrain->MPH), double(semi->BodyPosition[0]),
                double(semi->BodyPosition[2]), watched->CarIndex, double(watched->Drivetrain->MPH),
                double(GroundDistance(semi->BodyPosition, watched->BodyPosition)), double(across), double(along),
                watched->Chasing, watched->Closing,
                watched->Flanking, SirenName(s), playing ? " (playing)" : "", watched->Lamps.redBeacon,
                watched->Lamps.blueBeacon, double(closest), double(watched->StuckTime), double(watched->RecoverTime));
}

int32_t PoliceScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    // Also ends a run whose truck was never made or that has no car to watch, since Drive and
    // Check use both without asking.
    if (phase == Phase::Done || !semi || !watched)
    {
        EndRun();
        return kModeFinished;
    }
    time += dt;
    phaseTime += dt;
    // Drive goes in as a callback, so DriveFrame decides when the controls are set within the
    // frame; the clocks are already moved on by then.
    DriveFrame(dt, time, &accumulator, [this] { Drive(); });
    Check();
    Print();
    return kModeContinue;
}

InteractionMode *CreatePoliceScenario(MANAGER *manager, int argc, char **argv)
{
    return new PoliceScenario(manager, argc, argv);
}
