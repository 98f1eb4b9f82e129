/*
 * Drives a computer-steered truck and two computer-driven cars round their tracks, judges the
 * drive, then checks that the cars' recorded motion can be played back. Each Update advances the
 * clock and calls Drive, which steps the physics, has Measure follow each car, and near the end
 * writes both cars to a temporary file. After the last frame Report prints the totals, Replay
 * reads that file back and Finish gives the verdict. File and position lists share one order, car
 * 1 then car 2 within each frame, and Replay's seeks depend on it. A Stop during the drive leads
 * straight to Finish, without report or replay.
 */
#include "tools/qvplay/scenarios/AiCarsScenario.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/CarReplay.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "tools/qvviewer/ViewerRig.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Seconds on the scenario's clock. Drive starts the engines at this time and Measure starts the
// first lap at it, so the wait is not part of a lap time.
constexpr float kEngineStart = 1.0f;
// The truck's computer driving slows for nothing below 80 mph; the show
// lifts its throttle above this (the autodrive scenario lifts it above 25
// mph on the straight; the ring's square corners want less).
constexpr float kTruckMph = 15.0f;
constexpr const char *const kCarModels[2] = {"Man-o-War", "Fed"};
// The speed limit the show sets on each car (as a mission does through the
// drivetrain's override): the ring's crossings are turned on 8 m, the
// deck's corners on 30 m, and the computer's driving slows for nothing
// below 80 mph.
constexpr float kLimits[2] = {22.0f, 35.0f};
// Turns durations into frame counts: 180 s is 5400 frames.
constexpr float kFrame = 1.0f / 30.0f;
// One car's record in the replay file: an 8-byte header and the frame's data. The seeks in Replay
// multiply by this, so it has to equal what ReplayRecord writes.
constexpr size_t kRecord = 8 + kCarReplayFrameSize;
// Seconds between the progress lines. It is not constant, because `--every` overwrites it for the
// whole file's code.
float kEvery = 10.0f;

float Distance(const VnV3d &a, const VnV3d &b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

AiCarsScenario::AiCarsScenario(MANAGER *m, int argc, char **argv) : VehicleScenario(m, "traffic", argc, argv)
{
    // Gives the argument after option i, or the fallback when the option comes last. Text that is
    // not a number reads as 0, which the lower limits below then raise: `--seconds abc` runs 10 s.
    auto number = [&](int i, float fallback) { return i + 1 < argc ? float(std::atof(argv[i + 1])) : fallback; };
    for (int i = 0; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::fmax(10.0f, number(i, seconds));
        else if (!std::strcmp(argv[i], "--replay"))
            replaySeconds = std::fmax(1.0f, number(i, replaySeconds));
        else if (!std::strcmp(argv[i], "--every"))
            kEvery = std::fmax(0.1f, number(i, kEvery));
        else if (!std::strcmp(argv[i], "--truck-stands"))
            truckDrives = 0;
    }
    // Done after the loop so that the order of the options does not matter. As seconds is at least
    // 10, this leaves 5 s or more: `--seconds 10` with the default replay records the last 5 s.
    replaySeconds = std::fmin(replaySeconds, seconds - 5.0f);
}

// OnDeactivate clears the car and file pointers it frees, so a second run through it from here
// passes over them.
AiCarsScenario::~AiCarsScenario() { AiCarsScenario::OnDeactivate(); }

// Returns 1 on failure as well as on success; Update recognises a failed setup by finished, a
// missing truck or a missing second car.
int32_t AiCarsScenario::OnActivate()
{
    if (!LoadLevel("Objects/Cars/Spline2.spl"))
        return 1;
    // The lights and their frames are kept so that OnDeactivate can take the same ones out of the
    // world again.
    viewer::AddModelLights(ownScene->world, lights, lightFrames);
    semi = new SEMI(ownScene);
    if (!semi->Create(level.c_str(), truck.c_str(), 1, 0, nullptr))
    {
        Stop("the tractor could not be created");
        return 1;
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        const std::string folder = std::string(manager->modelsFolder) + "\\Trucks\\" + kCarModels[i];
        CAR *car = new CAR(ownScene);
        // Stored before Create so that OnDeactivate also deletes a car whose creation failed.
        cars[i].car = car;
        if (!car->Create(nullptr, folder.c_str(), i + 1, 0, nullptr, 0, -1.0f, nullptr))
        {
            Stop("car " + std::to_string(i + 1) + " could not be created");
            return 1;
        }
        car->TopSpeedOverride = 1;
        car->UpgradedTopSpeed = kLimits[i];
        ScenarioSay(name, "car %d: %s on track %d of %d points, held to %.0f mph", i + 1, kCarModels[i],
                    car->TrackNumber, car->TrackPointCount, double(kLimits[i]));
    }
    // The file is opened for both writing and reading in binary, so Drive and Replay share one
    // handle, and it disappears when closed.
    replay = std::tmpfile();
    if (!replay)
        Stop("no file for the replay");
    return 1;
}

// The cars were built in ownScene and are deleted here first, before the base class does its own
// teardown.
int32_t AiCarsScenario::OnDeactivate()
{
    for (Watch &w : cars)
    {
        delete w.car;
        w.car = nullptr;
    }
    if (replay)
        std::fclose(replay);
    replay = nullptr;
    viewer::RemoveModelLights(ownScene ? ownScene->world : nullptr, lights, lightFrames);
    return VehicleScenario::OnDeactivate();
}

// Measures to the track's points, not to the line between them: a car on the line midway between
// two points 20 apart reads 10. A track without points gives 1e9, which Measure takes as off the
// track.
float AiCarsScenario::OffTrack(const CAR *car)
{
    float best = 1e9f;
    for (int32_t i = 0; i < car->TrackPointCount; ++i)
        best = std::fmin(best, car->DistanceToTrackPoint(i));
    return best;
}

void AiCarsScenario::Measure(Watch &w, float dt)
{
    CAR *car = w.car;
    const int32_t n = car->TrackPointCount, point = car->TrackPoint;
    // A lap is a step from the last quarter of the points to the first. On a track of 40 points
    // that is from 30 or more to 9 or less, so the car need not be seen on the exact start point.
    if (w.previousPoint >= n * 3 / 4 && point < n / 4)
    {
        {
            w.lapTimes.push_back(clock - w.lapStart);
            ScenarioSay(name, "car %d: lap %zu in %.1f s", int(&w - cars) + 1, w.lapTimes.size(),
                        double(w.lapTimes.back()));
        }
        w.lapStart = clock;
    }
    // A negative lapStart means that no lap has begun yet.
    if (w.lapStart < 0.0f && clock >= kEngineStart)
        w.lapStart = clock; // the cars start on their track's first point
    w.previousPoint = point;
    const float off = OffTrack(car);
    w.worstOff = std::fmax(w.worstOff, off);
    // One frame back within 30 sets the time to zero, so only an unbroken stay outside for more
    // than 5 s stops the run; several short excursions do not add up.
    w.offFor = off > 30.0f ? w.offFor + dt : 0.0f;
    if (w.offFor > 5.0f)
        Stop("car " + std::to_string(int(&w - cars) + 1) + " was more than 30 from its track for 5 s");
    for (float c : car->BodyPosition)
        if (!std::isfinite(c))
            Stop("a NaN in car " + std::to_string(int(&w - cars) + 1) + "'s position");
}

// Runs one frame. The vehicles are measured and recorded after the ticks and the scene's update,
// so the figures and the replay describe the same finished frame.
void AiCarsScenario::Drive(float dt)
{
    // The flags are written on each frame from 1 s to just before 6 s, so an engine stopped again
    // in that time is restarted. After that this code leaves them alone.
    if (clock >= kEngineStart && clock < kEngineStart + 5.0f)
    {
        semi->Drivetrain->EngineStopped = 0;
        semi->AutoDrive = truckDrives ? 1 : 0;
        for (Watch &w : cars)
            w.car->Drivetrain->EngineStopped = 0;
    }
    // A frame is three and a third ticks long, so the accumulator carries the remainder over to
    // the next frame.
    ScenarioTicks(ownScene, &accumulator, dt);
    ownScene->Update(semi->clump, dt);
    // A truck that is recovering keeps its throttle whatever its speed, so the limit does not work
    // against the recovery.
    if (semi->AutoDrive && semi->RecoverTime <= 0.0f && semi->Drivetrain->MPH > kTruckMph)
        semi->StopForward();
    if (!std::isfinite(semi->BodyPosition[0]))
        Stop("a NaN in the tractor's position");
    // The truck's laps of its track, counted as the cars' are.
    const int32_t n = semi->TrackPointCount;
    if (truckPrevious >= n * 3 / 4 && semi->TrackPoint < n / 4)
        ++truckLaps;
    // Adds up forward steps only. With 100 points, going from 98 to 1 is a step of -97, below -50,
    // and counts as 3. Small steps back and forward jumps of half the track or more add nothing,
    // so this is not a net distance.
    const int32_t step = semi->TrackPoint - truckPrevious;
    if (step > 0 && step < n / 2)
        truckTravel += step;
    else if (step < -n / 2)
        truckTravel += step + n; // over the track's start
    truckPrevious = semi->TrackPoint;
    for (Watch &w : cars)
        Measure(w, dt);
    // Where the cars are, every ten seconds.
    if (int32_t((clock - dt) / kEvery) != int32_t(clock / kEvery))
    {
        ScenarioSay(name, "%.1f s: the truck at point %d, %.1f mph%s", double(clock), semi->TrackPoint,
                    double(semi->Drivetrain->MPH), semi->RecoverTime > 0.0f ? ", recovering" : "");
        for (Watch &w : cars)
        {
            const CAR *c = w.car;
            ScenarioSay(name, "%.1f s: car %d at point %d, %.1f mph, gear %d, %.1f m from its track%s", double(clock),
                        int(&w - cars) + 1, c->TrackPoint, double(c->Drivetrain->MPH), c->Drivetrain->Gear,
                        double(OffTrack(c)), c->RecoverTime > 0.0f ? ", recovering" : "");
        }
    }
    // The last seconds of the drive go into the replay.
    ++frames;
    // With 180 s and a replay of 20 s, recording starts after frame 4800 and takes in frames 4801
    // to 5400, which is 600 frames or 1200 records.
    if (replay && frames > int32_t(std::lround((seconds - replaySeconds) / kFrame)))
    {
        for (Watch &w : cars)
        {
            if (!w.car->ReplayRecord(replay, recordedFrames))
                Stop("a replay frame could not be written");
            // Kept beside the file's record, so that recorded[n] is the place to expect when frame
            // n is played back.
            w.recorded.push_back(VnFrameGetMatrix(w.car->frame)->pos);
        }
        ++recordedFrames;
    }
}

void AiCarsScenario::Report()
{
    ScenarioSay(name, "the truck%s: %d laps, %d points of its %d-point track driven, at point %d",
                truckDrives ? " under AutoDrive" : " standing", truckLaps, truckTravel, semi->TrackPointCount,
                semi->TrackPoint);
    for (Watch &w : cars)
    {
        const CAR *c = w.car;
        std::string laps;
        // Rounds to tenths in whole numbers, as to_string on a float would print six decimals:
        // 83.27 becomes 833, printed as "83.3 s".
        for (float t : w.lapTimes)
            laps += (laps.empty() ? "" : ", ") + std::to_string(int(t * 10.0f + 0.5f) / 10) + "." +
                    std::to_string(int(t * 10.0f + 0.5f) % 10) + " s";
        ScenarioSay(name,
                    "car %d: %zu laps (%s), %d hold-backs, %d stuck, %d tilt and %d flip recoveries, at most %.1f m "
                    "from its track",
                    int(&w - cars) + 1, w.lapTimes.size(), laps.empty() ? "none" : laps.c_str(), c->HoldBacks,
                    c->StuckRecoveries, c->TiltRecoveries, c->FlipRecoveries, double(w.worstOff));
    }
}

void AiCarsScenario::Replay()
{
    // As recorded, frame by frame, each car's header read by the caller.
    float worst = 0.0f;
    // Besides going back to the start, this is the repositioning a stream needs between writing
    // and reading.
    std::rewind(replay);
    for (uint32_t n = 0; n < recordedFrames && finished == 0; ++n)
        for (Watch &w : cars)
        {
            // The first four bytes hold the car's serial, lowest byte first. Reading the header
            // also moves the file to the frame data that ReplayPlay expects, and a mismatch shows
            // that the records are out of step with the cars.
            uint8_t header[8];
            if (std::fread(header, 1, 8, replay) != 8 ||
                (uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                 uint32_t(header[3]) << 24) != uint32_t(w.car->serial))
            {
                Stop("the replay's header does not name the car");
                return;
            }
            if (w.car->ReplayPlay(replay, n, 0, 0.0f) != kCarReplayFrameSize)
            {
                Stop("a replay frame could not be read");
                return;
            }
            w.car->Animate(kFrame);
            worst = std::fmax(worst, Distance(VnFrameGetMatrix(w.car->frame)->pos, w.recorded[n]));
        }
    // Halfway from each frame before.
    float worstHalf = 0.0f, bound = 0.0f;
    int32_t over = 0;
    // Starts at 1 because frame 0 has no frame before it.
    for (uint32_t n = 1; n < recordedFrames; ++n)
        for (Watch &w : cars)
        {
            const long c = long(&w - cars);
            // Finds the record by its place in the file and skips its header. For n = 5 and the
            // second car these are records 9 and 11. The first call puts the car at frame n - 1,
            // from which the second goes halfway to frame n.
            std::fseek(replay, long(((n - 1) * 2 + uint32_t(c)) * kRecord + 8), SEEK_SET);
            w.car->ReplayPlay(replay, n - 1, 0, 0.0f);
            std::fseek(replay, long((n * 2 + uint32_t(c)) * kRecord + 8), SEEK_SET);
            w.car->ReplayPlay(replay, n, 1, 0.5f);
            const float error = Distance(VnFrameGetMatrix(w.car->frame)->pos, w.recorded[n]);
            // A point midway between two places is half their distance from either: 0.6 m of
            // travel allows an error of 0.3 m. The 1e-4 added below absorbs float rounding.
            const float half = 0.5f * Distance(w.recorded[n], w.recorded[n - 1]);
            worstHalf = std::fmax(worstHalf, error);
            bound = std::fmax(bound, half);
            over += error > half + 1e-4f ? 1 : 0;
        }
    ScenarioSay(name,
                "replay of %u frames of 2 cars: largest error %.4f m as recorded, %.4f m at t = 0.5 (half a "
                "frame's travel at most %.4f m)",
                recordedFrames, double(worst), double(worstHalf), double(bound));
    // No tolerance here: the positions have to come back exactly as they were stored.
    if (worst > 0.0f)
        Fail("the replay does not give back the recorded positions");
    if (over)
        Fail("at t = 0.5 a car stood more than half its frame's travel from its recorded place");
}

// The log is searched before the verdict is printed, so that a physics message still counts as a
// failure.
void AiCarsScenario::Finish()
{
    if (LogHasKarmaMessage())
        Fail("the physics kit reported a message");
    ScenarioSay(name, "%s", failures.empty() ? "all checks held" : "checks failed");
    finished = 1;
}

int32_t AiCarsScenario::Update(float dt)
{
    if (finished || !semi || !cars[1].car)
        return kModeFinished;
    clock += dt;
    Drive(dt);
    if (finished)
    {
        Finish();
        return kModeContinue;
    }
    // Counts frames, as the start of recording does, so rounding in the summed clock cannot change
    // how many are recorded.
    if (frames >= int32_t(std::lround(seconds / kFrame)))
    {
        Report();
        if (replay)
            Replay();
        Finish();
        return kModeContinue;
    }
    // Above the ring car, looking down at it.
    if (ownScene->camera)
    {
        const float *p = cars[0].car->BodyPosition;
        VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(ownScene->camera));
        // The view direction and up are unit vectors at right angles. The offset of 24 up and 18
        // back is 30 times the reversed view direction, which puts the car in the middle of the
        // picture.
        m->at = {0.0f, -0.8f, 0.6f};
        m->up = {0.0f, 0.6f, 0.8f};
        m->right = {1.0f, 0.0f, 0.0f};
        m->pos = {p[0], p[1] + 24.0f, p[2] - 18.0f};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(VnCameraGetFrame(ownScene->camera));
    }
    return kModeContinue;
}

InteractionMode *CreateAiCarsScenario(MANAGER *manager, int argc, char **argv)
{
    return new AiCarsScenario(manager, argc, argv);
}
