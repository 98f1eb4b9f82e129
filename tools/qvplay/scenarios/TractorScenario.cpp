/*
 * Plays one of three truck tests as a game mode: laps against a barrier, a crash into a building
 * front, or a rollover. Activation loads the level, hooks the particle and sound callbacks and
 * creates the truck. Update then runs the physics ticks, hands the frame to the show's own step
 * function, updates the scene and places the camera. The step functions are small state machines
 * on phase and phaseTime, so controls they set take effect in the next frame's ticks. Failed
 * checks gather through Fail, and deactivation puts the hooks back and removes the barrier.
 */
#include "tools/qvplay/scenarios/TractorScenario.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>

#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Observers.h"
#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "tools/qvplay/scenarios/ScenarioSupport.h"
#include "tools/qvviewer/ViewerRig.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
// Units are metres and seconds here, so 10 units a second are 22.4 mph.
constexpr float kMphPerUnit = 2.2369363f;

// What the shows watch of the effects and the sounds while they run.
int32_t g_sparks = 0;
// The emitter that was in the table before CountSpark. OnActivate fills it and OnDeactivate puts
// it back.
void (*g_emit12)(const float *, int32_t, float) = nullptr;
// Stands in for the table's emitter: it counts the kind the crash show checks and passes every
// call on, so the effect itself still happens.
void CountSpark(const float *p, int32_t kind, float value)
{
    if (kind == 8)
        ++g_sparks;
    if (g_emit12)
        g_emit12(p, kind, value);
}
// A set, so a sound played many times is listed once, in sorted order.
std::set<std::string> g_sounds;
void HeardSound(const char *path)
{
    // The later of the two separators wins, since a path may mix both: "a\b/c.smx" is kept as
    // "c.smx".
    const char *slash = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    g_sounds.insert(slash ? slash + 1 : path);
}

// Distance over the ground only; the height in element 1 is left out.
float Distance2D(const float a[3], const float b[3]) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// Ground distance from p to the segment a-b. The projection t is clamped to the ends: with a at
// (0, 0), b at (10, 0) and p at (12, 3), t is 1.2, becomes 1, and the result is 3.6. When both
// ends coincide t is 0, which avoids a division by zero and measures to a.
float SegmentDistance(const float p[3], const VnV3d &a, const VnV3d &b)
{
    const float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
    float t = l2 > 0.0f ? ((p[0] - a.x) * dx + (p[2] - a.z) * dz) / l2 : 0.0f;
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    return std::hypot(p[0] - (a.x + t * dx), p[2] - (a.z + t * dz));
}

// A prop of the level: the barrier the autodrive show puts in the lane.
class Barrier : public OBJECT
{
  public:
    explicit Barrier(SCENE *s) : OBJECT(s) { typeCode = kObjectBlocker; }
};

// The name also goes in front of the lines that Say prints.
const char *ShowName(TractorShow s)
{
    return s == TractorShow::AutoDrive ? "autodrive" : s == TractorShow::Crash ? "crash" : "rollover";
}
} // namespace

TractorScenario::TractorScenario(MANAGER *m, TractorShow s, int argc, char **argv)
    : VehicleScenario(m, ShowName(s), argc, argv), show(s)
{
    // Stops one short of the end so that argv[i + 1] exists; an option given last without a value
    // is ignored.
    for (int i = 0; i + 1 < argc; ++i)
    {
        // At most 3, because lapTimes and lapMeans hold three entries. Text that is no number
        // reads as 0, which puts the barrier down without any lap.
        if (!std::strcmp(argv[i], "--laps"))
            lapCount = std::max(0, std::min(3, std::atoi(argv[i + 1])));
        // Text that is no number reads as 0 and so becomes the lower bound, 5 mph.
        if (!std::strcmp(argv[i], "--hold-mph"))
            holdMph = std::max(5.0f, std::min(80.0f, float(std::atof(argv[i + 1]))));
    }
}

// The hooks point at functions that outlive this object, but the barrier and lights belong to it,
// so deactivation is repeated here in case the mode goes without it.
TractorScenario::~TractorScenario()
{
    OnDeactivate();
}

void TractorScenario::Say(const char *format, ...)
{
    // Text beyond 479 characters is cut off.
    char text[480];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    ScenarioSay(name, "%s", text);
}

// Penalties are only counted, for the line printed after the barrier; no check depends on them.
void TractorScenario::AddCollisionPenalty(OBJECT *, const float *, int32_t) { ++penalties; }

// Fills start and returns true for the crash show. False means either that the default start is
// wanted or that no wall was found; only the second records a failure, which is how OnActivate
// tells them apart.
bool TractorScenario::StartMatrix(VnMatrix *start)
{
    if (show != TractorShow::Crash)
        return false; // Start0
    // The yard's open ground west of the first block: along a row of the
    // yard, the first wall eastward at the height of the bumper is a
    // building front across the street.
    VpWorld *world = ownScene->world;
    // The ground lies within a few metres of the cars track's height.
    VpSpline *track = LoadSplineFile((level + "Objects\\Cars\\Spline0.spl").c_str());
    // Stays at height 0 when the spline cannot be loaded.
    VnV3d first = {0.0f, 0.0f, 0.0f};
    if (track)
    {
        VpSplineGetControlPoint(track, 0, &first);
        VpSplineDestroy(track);
    }
    // Tries 18 rows, z 20 to 54 in steps of 2, and takes the first that has a suitable wall.
    for (float z = 20.0f; z < 56.0f; z += 2.0f)
    {
        const float from[3] = {12.0f, first.y + 5.0f, z};
        const float ground = GroundBelowPoint(world, from);
        // Gives the x where a ray going east from x 12 meets a wall, dz beside the row. A hit
        // counts only if its face looks almost straight along x; otherwise the result is 1e9,
        // which the range test below turns down.
        auto wall = [&](float dz) {
            // Above the kerbs: only a building's wall stands that high.
            TriangleProbe probe = {{12.0f, ground + 2.5f, z + dz}, 1e12f, {}, {0, 1, 0}, -1};
            const float end[3] = {140.0f, ground + 2.5f, z + dz};
            ProbeLine(world, end, &probe);
            return probe.best < 1e12f && std::fabs(probe.normal[0]) > 0.9f ? probe.point[0] : 1e9f;
        };
        // The wall must be 68 to 88 m from the start, room enough to reach 40 mph, and lie within
        // 0.1 at 2 m to either side. This makes sure the truck meets a flat front and not a corner
        // or a recess.
        const float x = wall(0.0f);
        if (x < 80.0f || x > 100.0f || std::fabs(wall(-2.0f) - x) > 0.1f || std::fabs(wall(2.0f) - x) > 0.1f)
            continue;
        wallX = x;
        // Facing east: right is up x at, which for at (1, 0, 0) gives (0, 0, -1). The truck starts
        // 1 m above the ground.
        VnMatrixSetIdentity(start);
        start->right = {0.0f, 0.0f, -1.0f};
        start->up = {0.0f, 1.0f, 0.0f};
        start->at = {1.0f, 0.0f, 0.0f};
        start->pos = {from[0], ground + 1.0f, z};
        VnMatrixUpdate(start);
        Say("a building front at x %.1f, %.0f m ahead of the yard", double(x), double(x - from[0]));
        return true;
    }
    Fail("no building front east of the yard");
    return false;
}

// Returns 1 on failure as well. The run then ends in Update, which stops when finished is set or
// there is no truck.
int32_t TractorScenario::OnActivate()
{
    if (!LoadLevel("Objects/Cars/Spline0.spl"))
        return 1;
    viewer::AddModelLights(ownScene->world, lights, lightFrames);
    g_sparks = 0;
    g_sounds.clear();
    // The old emitter must be saved before the hook goes in, or CountSpark would end up calling
    // itself.
    g_emit12 = VehicleEffectTable().particleEmit12;
    VehicleEffectTable().particleEmit12 = CountSpark;
    Observers().soundStarted = HeardSound;
    VnMatrix start;
    const bool given = StartMatrix(&start);
    // A false from StartMatrix may only mean the default start, so the failure list decides
    // whether to stop.
    if (!failures.empty())
    {
        finished = 1;
        return 1;
    }
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, given ? &start : nullptr))
    {
        Fail("the tractor could not be created");
        finished = 1;
        return 1;
    }
    // Without this the first step of lapDistance would be measured from the world's origin.
    std::memcpy(lastPos, semi->BodyPosition, sizeof lastPos);
    Next(0);
    return 1;
}

int32_t TractorScenario::OnDeactivate()
{
    // Each hook is taken out only if it is still this file's own, so that one set by someone else
    // in the meantime survives.
    if (Observers().soundStarted == HeardSound)
        Observers().soundStarted = nullptr;
    if (VehicleEffectTable().particleEmit12 == CountSpark)
        VehicleEffectTable().particleEmit12 = g_emit12;
    // The barrier and the lights go before the base class shuts down, as both are still tied to
    // ownScene.
    RemoveBarrier();
    viewer::RemoveModelLights(ownScene ? ownScene->world : nullptr, lights, lightFrames);
    return VehicleScenario::OnDeactivate();
}

// Enters a phase and restarts its clock; the time limits in the show functions count from this
// call.
void TractorScenario::Next(int32_t p)
{
    phase = p;
    phaseTime = 0;
}

// Points the scene's camera from eye to target, keeping it level. Eye and target must differ in x
// or z, because right is scaled by its horizontal length.
void TractorScenario::LookAt(const float eye[3], const float target[3])
{
    VnFrame *f = ownScene->camera ? VnCameraGetFrame(ownScene->camera) : nullptr;
    float at[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float l = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    // Written as a negated comparison so that a NaN length is turned away along with zero.
    if (!f || !(l > 0.0f))
        return;
    for (float &c : at)
        c /= l;
    // right = up x at, up = at x right (the engine's frames).
    float right[3] = {at[2], 0.0f, -at[0]};
    const float rl = std::hypot(right[0], right[2]);
    right[0] /= rl, right[2] /= rl;
    VnMatrix *m = VnFrameGetMatrix(f);
    m->at = {at[0], at[1], at[2]};
    m->right = {right[0], right[1], right[2]};
    m->up = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
             at[0] * right[1] - at[1] * right[0]};
    m->pos = {eye[0], eye[1], eye[2]};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(f);
}

// Behind and above the truck, looking at it.
void TractorScenario::Chase()
{
    const float *p = semi->BodyPosition, *a = semi->BodyAt;
    // Dividing by the horizontal length keeps the camera 16 m behind on a slope: with at (0.8,
    // 0.6, 0) it would otherwise be only 12.8 m. When the truck points nearly straight up or down,
    // 1 is used to avoid dividing by almost nothing.
    const float h = std::hypot(a[0], a[2]) > 0.1f ? std::hypot(a[0], a[2]) : 1.0f;
    const float eye[3] = {p[0] - 16.0f * a[0] / h, p[1] + 7.0f, p[2] - 16.0f * a[2] / h};
    LookAt(eye, p);
}

// Turns a copy of the truck's matrix, moves the chassis body to it, then seats the rest of the
// truck to match.
void TractorScenario::Tip(float degrees)
{
    VnMatrix M = *VnFrameGetMatrix(semi->frame);
    const VnV3d axis = M.at, pos = M.pos;
    VnMatrixRotate(&M, &axis, degrees, vnCOMBINEPOSTCONCAT);
    // The position is put back after the rotation, so the truck turns on the spot.
    M.pos = pos;
    VnMatrixUpdate(&M);
    M.pos.y += 1.5f; // clear of the road, to fall onto it
    PlaceBody(semi->body, &M);
    // Read back from the body so that SeatChassis works with the very orientation the chassis now
    // has.
    MeVector4 q;
    MdtBodyGetQuaternion(semi->body, q);
    const float p[3] = {M.pos.x, M.pos.y, M.pos.z};
    semi->SeatChassis(p, q);
}

// The wheels are bodies of their own, so each gets the same dy as the chassis; moving the chassis
// alone would leave them behind. A negative dy lowers the truck.
void TractorScenario::Lift(float dy)
{
    MeVector3 p;
    MdtBodyGetPosition(semi->body, p);
    MdtBodySetPosition(semi->body, p[0], p[1] + dy, p[2]);
    for (int32_t i = 0; i < semi->WheelCount; ++i)
    {
        MdtBodyGetPosition(semi->Wheels[i]->Body, p);
        MdtBodySetPosition(semi->Wheels[i]->Body, p[0], p[1] + dy, p[2]);
    }
}

// The smallest ground distance from the truck to the track, over all its segments. The track is a
// closed loop, so the last point is joined to the first. Without points the result is 1e9.
float TractorScenario::OffTrack() const
{
    float best = 1e9f;
    const int32_t n = semi->TrackPointCount;
    for (int32_t i = 0; i < n; ++i)
    {
        VnV3d a, b;
        VpSplineGetControlPoint(semi->TrackSpline, i, &a);
        VpSplineGetControlPoint(semi->TrackSpline, (i + 1) % n, &b);
        best = std::fmin(best, SegmentDistance(semi->BodyPosition, a, b));
    }
    return best;
}

void TractorScenario::PlaceBarrier()
{
    // In the lane some 50 m ahead, a little right of the truck's line so
    // that its front corner meets it.
    const int32_t n = semi->TrackPointCount;
    VnV3d a, b;
    // Walks along the track from the truck's current point, adding up segment lengths until 50 m
    // are passed. With points 8 m apart that is seven segments, 56 m. A track of one point would
    // never add any length, hence the test on n.
    barrierPoint = semi->TrackPoint;
    for (float along = 0.0f; along < 50.0f && n > 1;)
    {
        VpSplineGetControlPoint(semi->TrackSpline, barrierPoint, &a);
        barrierPoint = (barrierPoint + 1) % n;
        VpSplineGetControlPoint(semi->TrackSpline, barrierPoint, &b);
        along += std::hypot(b.x - a.x, b.z - a.z);
    }
    VpSplineGetControlPoint(semi->TrackSpline, barrierPoint, &a);
    VpSplineGetControlPoint(semi->TrackSpline, (barrierPoint + 1) % n, &b);
    const float dx = b.x - a.x, dz = b.z - a.z, l = std::hypot(dx, dz);
    // The track's right-hand direction as (x, z): for a track running along +x it is (0, -1).
    const float right[2] = {dz / l, -dx / l};
    const float above[3] = {a.x, a.y + 5.0f, a.z};
    const float ground = GroundBelowPoint(ownScene->world, above);
    // On the truck's own line (it may run a few metres beside the track's),
    // level with that point: where it passed that point on its last lap, or
    // without a lap where it stands now.
    const bool passed = size_t(barrierPoint) < lineAt.size() && lineAt[size_t(barrierPoint)][2] > 0.0f;
    const float from[2] = {passed ? lineAt[size_t(barrierPoint)][0] : semi->BodyPosition[0],
                           passed ? lineAt[size_t(barrierPoint)][1] : semi->BodyPosition[2]};
    // How far the truck's line lies to the right of the track's, negative for the left, plus 0.8
    // m. A truck that ran 2 m to the right gets the barrier's centre at 2.8 m.
    const float side = (from[0] - a.x) * right[0] + (from[1] - a.z) * right[1] + 0.8f;
    barrierAt[0] = a.x + side * right[0];
    // Half the box's height of 1.1, so that it stands on the ground.
    barrierAt[1] = ground + 0.55f;
    barrierAt[2] = a.z + side * right[1];
    ScenePhysics &ph = ownScene->physics;
    barrier = new Barrier(ownScene);
    barrier->body = MdtBodyCreate(ph.physicsWorld);
    MdtBodySetUserData(barrier->body, barrier);
    MdtBodySetPosition(barrier->body, barrierAt[0], barrierAt[1], barrierAt[2]);
    // Across the lane: its long side at right angles to the track.
    const float h = std::atan2(right[0], right[1]);
    MdtBodySetQuaternion(barrier->body, std::cos(0.5f * h), 0.0f, std::sin(0.5f * h), 0.0f);
    MdtBodySetMass(barrier->body, 6000.0f);
    MdtBodyEnable(barrier->body);
    barrierBox = McdBoxCreate(ph.framework, 1.0f, 1.1f, 3.0f);
    barrierModel = McdModelCreate(barrierBox);
    McdModelSetBody(barrierModel, barrier->body);
    McdModelSetMaterial(barrierModel, ph.heavyObjectMaterial);
    McdSpaceInsertModel(ph.space, barrierModel);
    Say("a barrier in the lane at track point %d (%.1f, %.1f)", barrierPoint, double(barrierAt[0]),
        double(barrierAt[2]));
}

// Does nothing when no barrier was placed or it is already gone, so it may be called again. The
// model leaves the collision space first and is destroyed before the geometry and the body it
// refers to.
void TractorScenario::RemoveBarrier()
{
    if (!barrier)
        return;
    if (McdSpaceModelIsInserted(barrierModel))
        McdSpaceRemoveModel(barrierModel);
    McdModelDestroy(barrierModel);
    McdGeometryDestroy(barrierBox);
    MdtBodyDestroy(barrier->body);
    // Cleared so that the object does not hold a destroyed body while it is deleted.
    barrier->body = nullptr;
    delete barrier;
    barrier = nullptr;
}

// ---- autodrive ------------------------------------------------------------------------------

void TractorScenario::AutoDriveFrame(float dt)
{
    const DRIVETRAIN *d = semi->Drivetrain;
    const float mph = d->MPH;
    const int32_t n = semi->TrackPointCount, point = semi->TrackPoint;
    if (clock < kEngineStart)
        return;
    semi->AutoDrive = 1;
    // Recoveries: a stuck one starts when RecoverTime rises from 0; the tilt
    // watch fires when UpsideDownTime drops back to 0 from near 2 s.
    if (semi->RecoverTime > 0.0f && previousRecover <= 0.0f)
    {
        ++stuck;
        Say("stuck recovery %d at %.1f s (%s)", stuck, double(clock), semi->RecoverForward ? "forward" : "reverse");
    }
    // At 1/30 s a frame, the last time seen must be about 1.97 s or more. A truck that came
    // upright by itself after 1.5 s is not counted.
    if (previousUpside + dt > 2.0f && semi->UpsideDownTime == 0.0f)
        ++tilts;
    previousRecover = semi->RecoverTime;
    previousUpside = semi->UpsideDownTime;
    // recoverTime is this show's running total; RecoverTime, with the capital, is the truck's own
    // timer.
    if (semi->RecoverTime > 0.0f)
        recoverTime += dt;
    topMph = std::fmax(topMph, mph);
    if (phase == 0 && n > 0)
    {
        // Recorded during the laps only, later laps overwriting earlier ones, so PlaceBarrier gets
        // the line of the latest pass.
        lineAt.resize(size_t(n));
        lineAt[size_t(point)] = {semi->BodyPosition[0], semi->BodyPosition[2], 1.0f};
    }
    lapDistance += Distance2D(lastPos, semi->BodyPosition);
    std::memcpy(lastPos, semi->BodyPosition, sizeof lastPos);
    if (phase == 0)
    {
        // A lapStart of 0 means no lap has begun, so the way to the first point does not count. A
        // real start is never 0, as the clock is at least 1 s here.
        if (lapStart > 0.0f)
            worstOff = std::fmax(worstOff, OffTrack());
        // The track point jumped from the last quarter to the first. With 100 points, 99 to 0 is a
        // crossing, while rolling back from 0 to 99 is not.
        const bool crossed = previousPoint >= n * 3 / 4 && point < n / 4;
        if (lapStart <= 0.0f && (crossed || (clock - kEngineStart < 1.0f && point < n / 8)))
        {
            // The laps are counted from the track's first point: from the
            // start when it lies there, else from the first time past it.
            lapStart = clock;
            lapDistance = 0;
            topMph = 0;
        }
        else if (crossed)
        {
            const float t = clock - lapStart;
            // The index stays below lapCount, because the last lap switches to phase 1 in this
            // same frame.
            lapTimes[laps] = t;
            // For example, 1000 m in 100 s is 10 m/s, or 22.4 mph.
            lapMeans[laps] = t > 0.0f ? lapDistance / t * kMphPerUnit : 0.0f;
            Say("lap %d: %.1f s, mean %.1f mph", laps + 1, double(t), double(lapMeans[laps]));
            lapStart = clock;
            lapDistance = 0;
            ++laps;
        }
        // With no laps asked for, the barrier goes down in the first frame after the engine start,
        // without waiting for a crossing.
        if ((crossed || lapCount == 0) && laps == lapCount)
        {
            Say("%d laps: top %.1f mph, at most %.1f m from the track, %d stuck and %d tilt recoveries", laps,
                double(topMph), double(worstOff), stuck, tilts);
            if (stuck || tilts)
                Fail("recoveries on the empty road");
            if (worstOff > 8.0f)
                Fail("the truck left its lane");
            PlaceBarrier();
            // The barrier phase expects exactly one stuck recovery, so those of the laps must not
            // carry over.
            stuck = tilts = 0;
            recoverTime = 0;
            Next(1);
        }
        // Counted from activation and for all the laps together.
        if (clock > 400.0f)
        {
            Fail("the laps took more than 400 s");
            EndRun();
        }
    }
    else if (phase == 1)
    {
        // The barrier: the truck stops at it, backs off once, drives on.
        if (semi->Touching)
            ++touchedFrames;
        // Once its recovery is over it sets off toward its track again.
        if (stuck && semi->RecoverTime <= 0.0f && d->Gear > kGearNeutral && mph > 5.0f)
        {
            // The barrier's body is compared with the place it was put at, over the ground only.
            MeVector3 b;
            MdtBodyGetPosition(barrier->body, b);
            const float moved = std::hypot(b[0] - barrierAt[0], b[2] - barrierAt[2]);
            Say("off again after the barrier: it moved %.2f m; %d frames touching, %d stuck recovery backing "
                "%.1f s, %d penalties",
                double(moved), touchedFrames, stuck, double(recoverTime), penalties);
            if (moved > 1.5f)
                Fail("the barrier was pushed away");
            if (stuck != 1 || semi->RecoverForward)
                Fail("not one stuck recovery backing off");
            // 2 s from its last touch: the recovery starts again while the
            // truck still touches (its stuck time runs on).
            if (recoverTime < 1.9f || recoverTime > 3.5f)
                Fail("the recovery did not last 2 s from the last touch");
            EndRun();
        }
        else if (phaseTime > 90.0f)
        {
            // Which message applies depends on whether a stuck recovery was ever seen.
            Fail(stuck ? "the truck did not set off again" : "the barrier never stopped the truck");
            EndRun();
        }
    }
    // Kept for the next frame's crossing test, so it has to come after the tests above.
    previousPoint = point;
}

// ---- crash ------------------------------------------------------------------------------------

void TractorScenario::CrashFrame(float)
{
    const float mph = semi->Drivetrain->MPH;
    if (clock < kEngineStart)
        return;
    if (phase == 0)
    {
        // Full throttle to 40 mph, then the cruise control holds it.
        if (!semi->CruiseOn && mph < 40.0f)
            semi->Forward(1.0f);
        else if (!semi->CruiseOn)
        {
            // The throttle is let go before the cruise control takes over. Once CruiseOn is set
            // neither branch runs again, and the line is printed once.
            semi->StopForward();
            semi->UseBoost();
            Say("40 mph %.0f m short of the wall", double(wallX - semi->BodyPosition[0]));
        }
        // Contact before the cruise is on does not count, so the impact is always one at the held
        // speed.
        if (semi->Touching && semi->CruiseOn)
        {
            crashAt = clock;
            Say("hit the wall at %.1f mph", double(impactMph));
            // Otherwise the cruise control would go on pushing the truck into the wall.
            semi->ToggleCruise();
            semi->StopForward();
            Next(1);
        }
        else
            impactMph = mph; // the speed the wall is met at, before the ticks that meet it
        // The phase is tested again because the impact above may have just ended it. The 20 s
        // include the second before the engine starts.
        if (phase == 0 && phaseTime > 20.0f)
        {
            Fail("the truck never reached the wall");
            EndRun();
        }
    }
    else if (phase == 1 && phaseTime > 2.0f)
    {
        // After 2 s for the crash to play out, the parts are sorted: those not found in the model
        // are skipped, and any state other than whole or dented counts as broken.
        std::string dented, broken;
        for (const CarPart &p : semi->Parts)
            if (p.Found && p.State != CarPart::kWhole)
                (p.State == CarPart::kDented ? dented : broken) += std::string(" ") + p.Name;
        // Keeps .smx names that begin with one of three prefixes: "obj1.smx" would be listed,
        // "horn.smx" not. The other sounds heard during the run would hide a missing crash sound.
        std::string sounds;
        for (const std::string &s : g_sounds)
            if (s.find(".smx") != std::string::npos && (s.rfind("caw", 0) == 0 || s.rfind("obj", 0) == 0 ||
                                                          s.rfind("carcar", 0) == 0))
                sounds += " " + s;
        Say("dented:%s", dented.empty() ? " none" : dented.c_str());
        Say("broken:%s", broken.empty() ? " none" : broken.c_str());
        Say("crash sounds:%s", sounds.empty() ? " none" : sounds.c_str());
        Say("sparks %d, TotalDamage %.1f", g_sparks, double(semi->TotalDamage));
        if (semi->Parts[0].State == CarPart::kWhole)
            Fail("the bumper is whole");
        // Negated so that a NaN fails the check too.
        if (!(semi->TotalDamage > 0.0f))
            Fail("no damage");
        if (sounds.empty())
            Fail("no crash sound");
        if (g_sparks == 0)
            Fail("no sparks");
        // Failed checks do not end the run here; the truck still backs off and the bumper is
        // shown.
        Next(2);
    }
    else if (phase == 2)
    {
        // Backed off the wall, so that the bumper can be seen.
        if (phaseTime < 1.0f)
            semi->Reverse(1.0f);
        else
        {
            semi->StopReverse();
            semi->FullBrake();
        }
        if (phaseTime > 3.0f)
        {
            // The line tells a script that the view is ready; phase 3 then holds it for half a
            // second before the run ends.
            Say("camera on the bumper");
            Next(3);
        }
    }
    else if (phase == 3 && phaseTime > 0.5f)
        EndRun();
}

// ---- rollover ---------------------------------------------------------------------------------

void TractorScenario::RolloverFrame(float)
{
    // 1 when upright, 0 on its side and -1 on its roof; the 0.9 used below is a lean of about 26
    // degrees.
    const float up = semi->BodyUp[1];
    switch (phase)
    {
    case 0: // settle, then onto the roof
        if (clock > 2.0f)
        {
            Tip(180.0f);
            Say("tipped onto its roof");
            tippedAt = clock;
            Next(1);
        }
        break;
    case 1:
    case 3:
        // Phases 1 and 3 share this wait. The first tenth of a second is skipped so that an
        // upright reading from before the tip is not taken for a recovery.
        if (up > 0.9f && phaseTime > 0.1f)
        {
            const float t = clock - tippedAt;
            Say("upright %.2f s after it was tipped onto its %s", double(t), phase == 1 ? "roof" : "side");
            if (phase == 1 && (t < 0.8f || t > 2.0f))
                Fail("on its roof it was not upright about 1 s later");
            if (phase == 3 && (t < 1.9f || t > 2.8f))
                Fail("on its side under AutoDrive it was not upright after 2 s");
            // AutoDrive is wanted only for the fall onto the side, so it is off again while the
            // truck settles.
            semi->AutoDrive = 0;
            Next(phase + 1);
        }
        else if (phaseTime > 6.0f)
        {
            Fail("never upright again");
            EndRun();
        }
        break;
    case 2: // settle, then onto its side under AutoDrive
        if (phaseTime > 2.0f)
        {
            Tip(90.0f);
            semi->AutoDrive = 1;
            Say("tipped onto its side under AutoDrive");
            tippedAt = clock;
            Next(3);
        }
        break;
    case 4: // settle, then 600 below the start
        if (phaseTime > 2.0f)
        {
            MeVector3 p;
            MdtBodyGetPosition(semi->body, p);
            // The target is a fixed height, not a fixed drop: with the start at 10 and the body at
            // 10.2, dy is -600.2.
            Lift(semi->spareMatrix.pos.y - 600.0f - p[1]);
            Say("dropped 600 below its start");
            Next(5);
        }
        break;
    case 5:
        if (phaseTime > 0.5f)
        {
            // Passing the address of x treats the position as three floats in a row; elements 0
            // and 2 are read.
            const float off = Distance2D(semi->BodyPosition, &semi->spareMatrix.pos.x);
            const float dy = semi->BodyPosition[1] - semi->spareMatrix.pos.y;
            Say("back at Start0: %.2f m from it, %.2f above", double(off), double(dy));
            if (off > 1.0f || std::fabs(dy) > 2.0f)
                Fail("not back at Start0");
            EndRun();
        }
        break;
    default:
        break;
    }
}

int32_t TractorScenario::Update(float dt)
{
    if (finished || !semi)
    {
        finished = 1;
        return kModeFinished;
    }
    clock += dt;
    phaseTime += dt;
    // Repeated every frame from 1 s to 6 s, which holds the engine on through that window and
    // leaves it alone afterwards.
    if (clock >= kEngineStart && clock < kEngineStart + 5.0f)
        semi->Drivetrain->EngineStopped = 0;
    ScenarioTicks(ownScene, &accumulator, dt);
    // What the ticks did is seen before the frame's update clears it; the
    // controls set here act in the next frame's ticks.
    if (show == TractorShow::Crash)
        CrashFrame(dt);
    else if (show == TractorShow::AutoDrive)
        AutoDriveFrame(dt);
    else if (show == TractorShow::Rollover)
        RolloverFrame(dt);
    ownScene->Update(semi->clump, dt);
    // The computer's driving slows for nothing below 80 mph, and the town's
    // bends want less than the low range's top: the show lifts the throttle
    // above holdMph, after the driving has set it for the next ticks.
    if (show == TractorShow::AutoDrive && semi->AutoDrive && semi->RecoverTime <= 0.0f &&
        semi->Drivetrain->MPH > holdMph)
        semi->StopForward();
    // Tested after the scene's update, so a bad value is reported in the frame it appears.
    if (!std::isfinite(semi->BodyPosition[0]) || !std::isfinite(semi->BodyPosition[1]))
    {
        Fail("a NaN in the tractor's position");
        EndRun();
    }
    if (show == TractorShow::Crash && phase >= 2)
    {
        // From ahead and to one side of the front bumper, a little above it.
        const float *p = semi->BodyPosition, *a = semi->BodyAt, *r = semi->BodyRight;
        // A point 4 m ahead of the body's centre and 0.9 below it. For a truck at the origin
        // facing +x, with right along -z, the bumper is (4, -0.9, 0) and the eye (6.5, 0.4, -4.5).
        const float bumper[3] = {p[0] + 4.0f * a[0], p[1] - 0.9f, p[2] + 4.0f * a[2]};
        const float eye[3] = {bumper[0] + 2.5f * a[0] + 4.5f * r[0], bumper[1] + 1.3f,
                              bumper[2] + 2.5f * a[2] + 4.5f * r[2]};
        LookAt(eye, bumper);
    }
    else
        Chase();
    return kModeContinue;
}

InteractionMode *CreateAutoDriveScenario(MANAGER *manager, int argc, char **argv)
{
    return new TractorScenario(manager, TractorShow::AutoDrive, argc, argv);
}
InteractionMode *CreateCrashScenario(MANAGER *manager, int argc, char **argv)
{
    return new TractorScenario(manager, TractorShow::Crash, argc, argv);
}
InteractionMode *CreateRolloverScenario(MANAGER *manager, int argc, char **argv)
{
    return new TractorScenario(manager, TractorShow::Rollover, argc, argv);
}
