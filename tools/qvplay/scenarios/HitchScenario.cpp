/*
 * Plays a scripted driver who couples a tractor to a trailer, hauls it, parks it, couples it again
 * and folds the rig, measuring the joint on the way. OnActivate builds the rig and Update runs the
 * frames. Step sets the controls and judges the state the last frame left, the ticks and the scene
 * update follow, and then Update itself looks for NaNs and for the jackknife. Next is the one way
 * to change phase, as it also resets the phase clock and marks where the trailer stands.
 */
#include "tools/qvplay/scenarios/HitchScenario.h"

#include <cmath>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
constexpr float kHaulTime = 60.0f;
constexpr float kSettle = 3.0f; // the hitched rig settles before the haul's checks
constexpr float kRadToDeg = 57.21733f;

float Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Samples the rotation by one element each of at and up, but tests the whole position.
bool Finite(const VnMatrix *m)
{
    return std::isfinite(m->pos.x) && std::isfinite(m->pos.y) && std::isfinite(m->pos.z) &&
           std::isfinite(m->at.x) && std::isfinite(m->up.y);
}
} // namespace

HitchScenario::HitchScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "hitch", argc, argv) {}

// The qualified call names this class's version outright. It may follow an earlier deactivation,
// so the pointers released here are set to null and a second pass skips them.
HitchScenario::~HitchScenario() { HitchScenario::OnDeactivate(); }

// Returns 1 on failure too: a piece that cannot be built is reported through Stop, not through the
// return value.
int32_t HitchScenario::OnActivate()
{
    // Any level with a trailer point serves (the sample level's name may
    // differ from the default).
    if (!LoadLevel("Objects/Cars/TrailerPoint0.dff"))
        return 1;
    trailerFolder = std::string(manager->modelsFolder) + "\\Trailers\\BoxTrailer";
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, nullptr))
    {
        Stop("the tractor could not be created");
        return 1;
    }
    VpClump *point = LoadClumpFile((std::string(CarTrackFolder) + "TrailerPoint0.dff").c_str());
    if (!point)
    {
        Stop("the level has no trailer point");
        return 1;
    }
    // Copied by value, because the matrix belongs to the clump's frame and goes with the clump on
    // the next line.
    const VnMatrix at = *VnFrameGetMatrix(VpClumpGetFrame(point));
    VpClumpDestroy(point);
    ring = LoadSplineFile((level + "Traffic\\ring.spl").c_str());
    if (!ring)
    {
        Stop("the level has no ring road track");
        return 1;
    }
    // Stored before Create is tried, so that DeleteTrailers also frees a trailer whose Create
    // failed.
    trailers[0] = new TRAILER(ownScene);
    if (!trailers[0]->Create(trailerFolder.c_str(), &at, 0))
    {
        Stop("the trailer could not be created");
        return 1;
    }
    Next(Phase::Reverse);
    return 1;
}

int32_t HitchScenario::OnDeactivate()
{
    DeleteTrailers();
    if (ring)
        VpSplineDestroy(ring);
    ring = nullptr;
    return VehicleScenario::OnDeactivate();
}

void HitchScenario::DeleteTrailers()
{
    // By reference, so that the null lands in the array and not in a copy of the pointer.
    for (TRAILER *&t : trailers)
    {
        delete t;
        t = nullptr;
    }
}

int32_t HitchScenario::HitchAction()
{
    // Asked first, so one action serves both ways: the same call uncouples a hitched rig and
    // couples a free one.
    if (semi->Hitched && semi->Trailer)
        return semi->Trailer->Unhitch();
    const VnV3d h = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    const float at[3] = {h.x, h.y, h.z};
    // The first trailer near enough decides: its Hitch result is returned even when it is 0, and
    // no later trailer is tried.
    for (TRAILER *t : trailers)
        if (t && t->IsNearHitch(at))
            return t->Hitch(semi, 0);
    return 0;
}

float HitchScenario::Gap() const
{
    const TRAILER *t = trailers[0];
    float p[3];
    t->HitchPoint(p);
    const VnV3d h = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    const float d[3] = {p[0] - h.x, p[1] - h.y, p[2] - h.z};
    // The hitch point has no height (it lies on the trailer's frame line).
    return std::sqrt(d[0] * d[0] + d[2] * d[2]);
}

void HitchScenario::Angles(float *a, float *r, float *roll, float *pitch) const
{
    const VnMatrix *T = VnFrameGetMatrix(trailers[0]->frame), *S = VnFrameGetMatrix(semi->frame);
    *a = Dot(T->at, S->at);
    // An upright matrix with the trailer's own heading. Comparing right axes against it cancels
    // the heading and leaves the roll: a trailer leaning 30 degrees gives r 0.87.
    VnMatrix Y;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    VnMatrixRotate(&Y, &up, GetHeadingDegrees(T), vnCOMBINEREPLACE);
    *r = Dot(T->right, Y.right);
    *roll = std::asin(std::fmax(-1.0f, std::fmin(1.0f, Dot(T->right, S->up)))) * kRadToDeg;
    *pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, Dot(T->at, S->up)))) * kRadToDeg;
}

// A look-ahead on the traffic's ring road (its points 12 m apart): the
// first point at least 14 ahead of the nearest, steered at through the
// analog axis.
void HitchScenario::Steer()
{
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    const int32_t n = ring ? VpSplineGetNumControlPoints(ring) : 0;
    if (n <= 0)
        return;
    int32_t nearest = 0;
    // Squared distances are enough here, since they are only compared with each other.
    float best = 1e30f;
    VnV3d p;
    for (int32_t i = 0; i < n; ++i)
        if (VpSplineGetControlPoint(ring, i, &p))
        {
            const float dx = p.x - S->pos.x, dz = p.z - S->pos.z, d = dx * dx + dz * dz;
            if (d < best)
                best = d, nearest = i;
        }
    for (int32_t k = 1; k < n; ++k)
    {
        VpSplineGetControlPoint(ring, (nearest + k) % n, &p);
        const float dx = p.x - S->pos.x, dz = p.z - S->pos.z;
        const float ahead = dx * S->at.x + dz * S->at.z;
        // The distance ahead is measured along the tractor's nose, not along the road. The last
        // candidate is taken even if it is too near, so the loop always ends in a steering
        // command.
        if (ahead < 14.0f && k < n - 1)
            continue;
        const float side = dx * S->right.x + dz * S->right.z;
        // The floor of 0.1 keeps a point beside or behind the tractor within a quarter turn. The
        // gain of 1.5 reaches full lock at 0.67 rad: a point 3 to the side and 15 ahead is 0.197
        // rad and steers 0.30.
        const float angle = std::atan2(side, std::fmax(ahead, 0.1f));
        semi->SteerAxis(std::fmax(-1.0f, std::fmin(1.0f, angle * 1.5f)));
        return;
    }
}

void HitchScenario::Next(Phase next)
{
    phase = next;
    phaseTime = 0;
    if (trailers[0] && trailers[0]->frame)
    {
        const VnV3d &p = VnFrameGetMatrix(trailers[0]->frame)->pos;
        mark[0] = p.x, mark[1] = p.y, mark[2] = p.z;
    }
}

// Runs before the frame's ticks, so speed, gap and angles are those of the previous frame while
// the controls act on the coming one.
void HitchScenario::Step()
{
    TRAILER *t = trailers[0];
    DRIVETRAIN *d = semi->Drivetrain;
    const float mph = d->MPH;
    // Without a coupling these stay at the values of a straight, upright rig.
    float a = 1, r = 1, roll = 0, pitch = 0;
    if (semi->Hitched)
        Angles(&a, &r, &roll, &pitch);
    const bool print = time >= printTime;
    if (print)
    {
        // Moved on by a whole second rather than set to the time, so the prints do not drift with
        // the frame length.
        printTime += 1.0f;
        ScenarioSay("hitch", "t %.0f s: %.1f mph, gap %.3f, a %.3f, r %.3f, roll %.2f, pitch %.2f, cargo damage %.2f",
            double(time), double(mph), double(Gap()), double(a), double(r), double(roll), double(pitch),
            double(t->CargoDamage));
    }
    // The phase clock already runs during this wait, so the 20 s limit for reversing includes it.
    if (time < kEngineStart)
        return;
    switch (phase)
    {
    case Phase::Reverse:
        // Tried each frame before the reverse key is pressed, so the rig couples on the first
        // frame it is near enough.
        if (HitchAction())
        {
            report.hitchGap = Gap();
            ScenarioSay("hitch", "Hitched at %.2f s: gap %.3f", double(phaseTime), double(report.hitchGap));
            if (report.hitchGap > 2.0f)
                Fail("hitched with a gap above 2.0");
            semi->StopReverse();
            Next(Phase::Haul);
            break;
        }
        semi->Reverse(1.0f);
        if (phaseTime > 20.0f)
        {
            Fail("the trailer was never near enough to hitch");
            Next(Phase::Done);
        }
        break;
    case Phase::Haul:
        Steer();
        // Slower while the steering is beyond 0.3, as in the bends.
        if (mph < (std::fabs(semi->AnalogSteer) > 0.3f ? 10.0f : 18.0f))
            semi->Forward(1.0f);
        else
            semi->StopForward();
        // The extremes cover the haul from 3 s on; the jolt of coupling stays out of them.
        if (phaseTime > kSettle)
        {
            report.maxGap = std::fmax(report.maxGap, Gap());
            report.minR = std::fmin(report.minR, r);
            report.minA = std::fmin(report.minA, a);
            report.maxRoll = std::fmax(report.maxRoll, std::fabs(roll));
            report.maxPitch = std::fmax(report.maxPitch, std::fabs(pitch));
        }
        if (phaseTime >= kHaulTime)
        {
            report.haulDamage = t->CargoDamage;
            ScenarioSay("hitch", "hauled %.0f s: largest gap %.3f, smallest a %.3f, smallest r %.3f, largest roll %.2f and pitch "
                "%.2f degrees, cargo damage %.2f",
                double(kHaulTime), double(report.maxGap), double(report.minA), double(report.minR),
                double(report.maxRoll), double(report.maxPitch), double(report.haulDamage));
            if (report.maxGap >= 0.3f)
                Fail("the hitch gap reached 0.3 while hauling");
            // A cosine of 0.85 is a roll of about 32 degrees.
            if (report.minR <= 0.85f)
                Fail("the trailer rolled to r 0.85 while hauling");
            // CargoDamage is a running total, so damage done while coupling counts here as well.
            if (report.haulDamage != 0.0f)
                Fail("the haul damaged the cargo");
            semi->StopForward();
            semi->SteerAxis(0.0f);
            Next(Phase::Brake);
        }
        break;
    case Phase::Brake:
        semi->BrakeRamp(1.0f);
        if (std::fabs(mph) < 0.2f && phaseTime > 1.0f)
        {
            semi->ReleaseBrake();
            // The rig is still hitched, so this uncouples. The result is judged by the element
            // count and the Hitched flag below.
            HitchAction();
            report.standElements = McdAggregateGetElementCount(t->geometry);
            ScenarioSay("hitch", "Unhitched at %.1f mph: the chassis has %d elements", double(mph), report.standElements);
            if (report.standElements != 2 || semi->Hitched)
                Fail("the stand is not back after unhitching");
            // Next marks the trailer's position at this moment, and the creep is measured from
            // that mark.
            Next(Phase::Parked);
        }
        else if (phaseTime > 30.0f)
        {
            Fail("the rig did not stop");
            Next(Phase::Done);
        }
        break;
    case Phase::Parked:
        // Holds the tractor in place, as it must still be near the hitch point when the 5 s are
        // over.
        semi->FullBrake();
        if (phaseTime >= 5.0f)
        {
            const VnV3d &p = VnFrameGetMatrix(t->frame)->pos;
            const float dx = p.x - mark[0], dy = p.y - mark[1], dz = p.z - mark[2];
            // Along the ground: the nose settling onto the legs is no creep.
            report.parkedCreep = std::sqrt(dx * dx + dz * dz);
            ScenarioSay("hitch", "parked 5 s: the trailer moved %.4f along the ground and %.4f in height", double(report.parkedCreep),
                double(dy));
            if (report.parkedCreep >= 0.05f)
                Fail("the parked trailer moved 0.05 or more in 5 s");
            semi->ReleaseBrake();
            if (!HitchAction())
            {
                Fail("the trailer could not be hitched again");
                Next(Phase::Done);
                break;
            }
            ScenarioSay("hitch", "Hitched again: gap %.3f", double(Gap()));
            Next(Phase::Jackknife);
        }
        break;
    case Phase::Jackknife:
    {
        semi->SteerAxis(1.0f);
        semi->Reverse(1.0f);
        // Only the timeout is handled here; Update finds the jackknife itself after the scene
        // update.
        if (phaseTime > 60.0f)
        {
            Fail("the rig never jackknifed on full lock");
            Next(Phase::Done);
        }
        break;
    }
    case Phase::Done:
        break;
    }
}

int32_t HitchScenario::Update(float dt)
{
    if (finished)
        return kModeFinished;
    // Reaching Done ends the run on the following call, so the frame that set it still completes.
    if (phase == Phase::Done || !semi || !trailers[0])
    {
        EndRun();
        return kModeFinished;
    }
    time += dt;
    phaseTime += dt;
    // Cleared on each frame from 1 s to 6 s, so an engine that stops within that span is started
    // again.
    if (time >= kEngineStart && time < kEngineStart + 5.0f)
        semi->Drivetrain->EngineStopped = 0;
    Step();
    ScenarioTicks(ownScene, &accumulator, dt);
    // Read after the ticks and before the scene update, so the difference taken below is only what
    // that update adds.
    const float before = trailers[0]->CargoDamage;
    ownScene->Update(semi->clump, dt);
    // Comes before the jackknife test because comparisons with NaN are false and would quietly let
    // it pass.
    if (!Finite(VnFrameGetMatrix(semi->frame)) || !Finite(VnFrameGetMatrix(trailers[0]->frame)) ||
        !std::isfinite(semi->Drivetrain->MPH) || !std::isfinite(trailers[0]->CargoDamage))
    {
        Fail("a NaN in the rig's frames, speed or damage");
        Next(Phase::Done);
        return kModeContinue;
    }
    // The angles are taken afresh, since those Step saw are older than this frame's ticks.
    if (phase == Phase::Jackknife && semi->Hitched)
    {
        float a, r, roll, pitch;
        Angles(&a, &r, &roll, &pitch);
        // A cosine below 0.1 means the headings are more than about 84 degrees apart.
        if (a < 0.1f)
        {
            report.jackknifeAdded = trailers[0]->CargoDamage - before;
            ScenarioSay("hitch", "jackknifed after %.2f s: a %.3f, cargo damage +%.2f to %.2f", double(phaseTime), double(a),
                double(report.jackknifeAdded), double(trailers[0]->CargoDamage));
            if (report.jackknifeAdded < 100.0f)
                Fail("the jackknife did not add 100 in its frame");
            semi->StopReverse();
            Next(Phase::Done);
        }
    }
    return kModeContinue;
}

InteractionMode *CreateHitchScenario(MANAGER *manager, int argc, char **argv)
{
    return new HitchScenario(manager, argc, argv);
}
