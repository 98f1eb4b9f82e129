/*
 * Fills a level's highway tracks with cars and moves each along its own stretch of points.
 * CreateInterstateCars lists the track files and builds the cars, and InterstateStretchOf turns a
 * track's end and a car's slot into the points where it starts, waits and turns back. Update
 * advances trackPos and derives pointIndex from it. The cars share g_interstateCars, which is
 * passed to CarAhead to keep a gap, so a car joins it only after Create has succeeded. Once a hit
 * sets damaged, the frame follows the body instead of the track.
 */
#include "objects/vehicles/InterstateCar.h"

#include <cmath>
#include <cstdio>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/UrbanCar.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

// CreateInterstateCars sets both distances again before it builds a car, so these values hold only
// until then.
float InterstateActivationDistance = 150.0f;
float InterstatePhysicsDistance = 15.0f;

namespace
{
TypeInfo g_interstateType("INTERSTATECAR", nullptr, OBJECT::GetStaticType());
PtrArray<INTERSTATECAR *> g_interstateCars(kPtrArrayGrowShift);

// InterstateStretchOf cuts a track into 40 parts, so slots 0 to 37 leave the last two parts
// without a car of their own.
constexpr int32_t kCarsPerTrack = 38;
constexpr int32_t kUrbanModels = 24;
constexpr float kHighwaySpeed = 20.0f;
constexpr float kHighwayGap = 9.0f;
constexpr WreckRule kHighwayGun = {250.0f, 1};
} // namespace

INTERSTATECAR::INTERSTATECAR(SCENE *owner) : TrafficVehicle(owner) {}

INTERSTATECAR::~INTERSTATECAR()
{
    // Keeps a deleted car from staying in the shared list as a dangling pointer.
    RemoveInstance(g_interstateCars, this);
}

TypeInfo *INTERSTATECAR::GetStaticType() { return &g_interstateType; }
TypeInfo *INTERSTATECAR::GetType() const { return &g_interstateType; }
PtrArray<INTERSTATECAR *> &INTERSTATECAR::Instances() { return g_interstateCars; }

int32_t INTERSTATECAR::Create(int32_t trackEnd, const char *trackFile, int32_t number, int32_t slotOnTrack,
                              int32_t modelNo)
{
    slot = slotOnTrack;
    if (!OpenTrack(trackFile, number))
        return 0;
    const InterstateStretch stretch = InterstateStretchOf(trackEnd, numPoints, slot, trackNumber);
    const int32_t start = stretch.start;
    lastDrivePoint = stretch.lastDrivePoint;
    segmentEnd = stretch.segmentEnd;
    pointIndex = startIndex = start;
    trackPos = float(start);

    TrackMatrix(start, &spareMatrix);
    char modelName[32];
    SetTrafficImagePath();
    std::snprintf(modelName, sizeof modelName, "Urban%i", modelNo);
    baseClump = CloneModel("UrbanCars", modelName, "Base");
    if (!baseClump)
    {
        Log("ERROR::Create: Could not load models");
        return 0;
    }
    clump = baseClump;
    modelNumber = modelNo;
    MeasureBox(clump);
    TurnToHeading(&spareMatrix);
    LogStart();
    const float at[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
    // The ground height goes into spareMatrix itself, so BackToStart also uses it.
    spareMatrix.pos.y = GroundProbe(at, 0.5f);
    PrepareTrafficClump(baseClump);
    FindTyres(baseClump, true);

    SettleAtStart(90.0f);
    lampRecord.frame = frame;
    EffectCoronaCreate(clump, &lampRecord);
    AppendVehicleTarget(this, baseClump, nullptr);
    scene->PreInstanceClump(baseClump);
    Log("Created Interstate Car %i %s", arrayIndex, "UrbanCars");
    return 1;
}

// Both values are reset together: Update derives the index from trackPos, so a stale trackPos
// would throw the car back to where it was.
void INTERSTATECAR::BackToStart()
{
    pointIndex = startIndex;
    trackPos = float(startIndex);
    PlaceFrames(&spareMatrix);
}

int32_t INTERSTATECAR::Update(float dt)
{
    if (!active)
        return 1;
    UpdateWreck(this, this, kHighwayGun, dt, baseClump, nullptr);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    PresenceByDistance(InterstateActivationDistance, InterstatePhysicsDistance, pointIndex < lastDrivePoint);
    lampRecord.headlights = lampRecord.fogLight = lampRecord.idle = shown;

    if (driving && !damaged)
    {
        const bool waiting = shown && !pinned && CarAhead(g_interstateCars, kHighwayGap);
        waitTime = waiting ? waitTime + dt : 0.0f;
        // A hidden car past its segment end returns only while the player is at least the
        // activation distance from its start, so it does not turn up right beside the player. The
        // next branch sends back any car at lastDrivePoint, wherever the player is.
        if (!shown && pointIndex >= segmentEnd && !(PlayerDistanceToStart() < InterstateActivationDistance))
            BackToStart();
        else if (pointIndex >= lastDrivePoint)
            BackToStart();
        else if (shown && !waiting)
        {
            // trackPos keeps the fraction that pointIndex drops. With dt 0.03 each update adds
            // 0.6: from 100 it goes to 100.6, index 100, then to 101.2, index 101. Adding to the
            // index alone would leave the car standing.
            trackPos += dt * kHighwaySpeed;
            pointIndex = int32_t(trackPos);
            PlaceOnTrack(0.1f);
        }
    }
    if (shown && bodyInSpace && clump && body)
    {
        if (damaged)
        {
            FollowBody();
            MdtBodySetLinearDamping(body, 0.05f);
            MdtBodySetAngularDamping(body, 2.0f);
        }
        else
            DriveBody(kHighwaySpeed);
    }
    return 1;
}

// Only the first hit counts as a wreck; damaged turns later ones away.
void INTERSTATECAR::OnHit(float, OBJECT *)
{
    if (damaged)
        return;
    CountWreck(0, 1);
    damaged = 1;
}

void INTERSTATECAR::ResetBody(int32_t toStart) { SeatBody(toStart, kHighwaySpeed, 0.5f, rideHeight); }

InterstateStretch InterstateStretchOf(int32_t trackEnd, int32_t numPoints, int32_t slot, int32_t trackNumber)
{
    // The stretch and its look-ahead stay on the track.
    const int32_t usable = numPoints - 5;
    // On a track of fewer than 5 points usable is negative, and the check for a negative end must
    // come second to turn that into 0.
    if (trackEnd > usable)
    {
        Log("Track %i End %i lies beyond its %i points, clamped to %i", trackNumber, trackEnd, numPoints, usable);
        trackEnd = usable;
    }
    // A negative end would run the arithmetic below out of range; every
    // negative end parks the car at its start, as an end of 0 does.
    if (trackEnd < 0)
    {
        Log("Track %i End %i lies before its start, 0 used", trackNumber, trackEnd);
        trackEnd = 0;
    }
    // The product is taken in 64 bits so that a very large end cannot overflow. With trackEnd 800,
    // slot 3 gives 3 * 800 / 40 = 60. If ClampTrackStart leaves that alone, segmentEnd is 60 + 20
    // = 80, where slot 4 begins, and lastDrivePoint is 780.
    const int32_t start = ClampTrackStart(int32_t(int64_t(slot) * trackEnd / 40), numPoints, trackEnd);
    const int32_t lastDrivePoint = trackEnd - 20;
    int32_t segmentEnd = start + trackEnd / 40;
    if (segmentEnd >= trackEnd)
        segmentEnd = trackEnd - 10;
    Log("Track %i Num Points %i Start %i End %i", trackNumber, trackEnd, start, segmentEnd);
    return {start, lastDrivePoint, segmentEnd};
}

int32_t ReadInterstateTrackEnd(const char *datPath, int32_t number)
{
    char section[32];
    std::snprintf(section, sizeof section, "Spline%i", number);
    return int32_t(GetPrivateProfileInt(section, "End", 0, datPath));
}

int32_t CreateInterstateCars(SCENE *scene, const char *levelFolder)
{
    g_interstateCars.RemoveAll();
    InterstateActivationDistance = InterstateTrafficMode == 3 ? 80.0f : 150.0f;
    InterstatePhysicsDistance = 30.0f;
    Log("Loading InterstateCars");
    const char *level = levelFolder ? levelFolder : "";
    char pattern[kObjectNameSize], dat[kObjectNameSize];
    std::snprintf(pattern, sizeof pattern, "%sObjects\\InterstateCars\\*.spl", level);
    std::snprintf(dat, sizeof dat, "%sObjects\\InterstateCars\\InterstateCars.dat", level);
    const std::vector<TrafficTrackFile> files = ListTrafficTracks(pattern, "CreateUrbanCars");
    if (files.empty())
        return 0;
    for (const TrafficTrackFile &file : files)
    {
        // A random first model, then one step per car, so neighbours on a track differ; 23 is
        // followed by 0.
        int32_t model = WinRand() % kUrbanModels;
        char path[kObjectNameSize];
        // snprintf returns the length it needed, so a path that would be cut short is skipped.
        if (std::snprintf(path, sizeof path, "%sObjects\\InterstateCars\\%s", level, file.name.c_str()) >=
            int(sizeof path))
            continue;
        for (int32_t s = 0; s < kCarsPerTrack; ++s)
        {
            auto *car = new INTERSTATECAR(scene);
            car->typeCode = kObjectInterstateCar;
            const int32_t end = ReadInterstateTrackEnd(dat, file.number);
            // The failed car is not in the list yet and is deleted here. The break gives up the
            // rest of this track only; the next file still gets its cars.
            if (!car->Create(end, path, file.number, s, model))
            {
                delete car;
                break;
            }
            g_interstateCars.Add(car);
            car->driving = 1;
            model = (model + 1) % kUrbanModels;
        }
    }
    return 1;
}
