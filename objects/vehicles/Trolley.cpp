#include "objects/vehicles/Trolley.h"

#include <cmath>
#include <cstdio>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

float TramActivationDistance = 150.0f;
float TramPhysicsDistance = 10.0f;

namespace
{
TypeInfo g_trolleyType("TROLLEY", nullptr, OBJECT::GetStaticType());
PtrArray<TROLLEY *> g_trolleys(kPtrArrayGrowShift);

constexpr float kTramSpeed = 4.0f;
constexpr WreckRule kTramGun = {250.0f, 0};
} // namespace

TROLLEY::TROLLEY(SCENE *owner) : TrafficVehicle(owner) {}

TROLLEY::~TROLLEY()
{
    RemoveInstance(g_trolleys, this);
}

TypeInfo *TROLLEY::GetStaticType() { return &g_trolleyType; }
TypeInfo *TROLLEY::GetType() const { return &g_trolleyType; }
PtrArray<TROLLEY *> &TROLLEY::Instances() { return g_trolleys; }

int32_t TROLLEY::Create(const char *trackFile, int32_t number)
{
    if (!OpenTrack(trackFile, number))
        return 0;
    Log("Track %i Num Points %i", trackNumber, numPoints);
    pointIndex = startIndex = 0;
    trackPos = 0.0f;
    TrackMatrix(0, &spareMatrix);
    TurnToHeading(&spareMatrix);
    rideHeight = 0.0f;
    const float at[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
    spareMatrix.pos.y = GroundProbe(at, 0.5f);
    LogStart();

    SetTrafficImagePath();
    baseClump = CloneModel("Trolley", "Trolley", "Base");
    if (!baseClump)
    {
        Log("ERROR::Create: Could not load models");
        return 0;
    }
    clump = baseClump;
    PrepareTrafficClump(clump);
    FindTyres(clump, false);
    SettleAtStart(120.0f);
    // The tram stands on its origin: its box stands on the ground with it.
    bodyLift = std::isfinite(dims[1]) ? 0.5f * dims[1] : 0.0f;
    AppendVehicleTarget(this, baseClump, nullptr);
    scene->PreInstanceClump(clump);
    Log("Created Point Object %i %s", arrayIndex, "Trolley");
    return 1;
}

int32_t TROLLEY::Update(float dt)
{
    if (!active)
        return 1;
    UpdateWreck(this, this, kTramGun, dt, clump, nullptr);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    PresenceByDistance(TramActivationDistance, TramPhysicsDistance, true);
    if (driving && numPoints > 0)
    {
        trackPos += dt * kTramSpeed;
        if (trackPos >= float(numPoints))
            trackPos -= float(numPoints);
        pointIndex = int32_t(trackPos);
        PlaceOnTrack(shown ? 0.1f : 0.0f);
    }
    if (shown && bodyInSpace && body)
        DriveBody(kTramSpeed);
    return 1;
}

void TROLLEY::ResetBody(int32_t toStart)
{
    SeatBody(toStart, kTramSpeed, 1.0f, bodyLift);
    if (toStart)
        pointIndex = startIndex = 0;
}

int32_t CreateTROLLEYs(SCENE *scene, const char *levelFolder)
{
    g_trolleys.RemoveAll();
    TramActivationDistance = 150.0f;
    TramPhysicsDistance = 30.0f;
    Log("Loading TROLLEYs");
    const char *level = levelFolder ? levelFolder : "";
    char pattern[kObjectNameSize];
    std::snprintf(pattern, sizeof pattern, "%sObjects\\Trolleys\\*.spl", level);
    const std::vector<TrafficTrackFile> files = ListTrafficTracks(pattern, "CreateTROLLEYs");
    if (files.empty())
        return 0;
    int32_t number = 0;
    for (const TrafficTrackFile &file : files)
    {
        char path[kObjectNameSize];
        if (std::snprintf(path, sizeof path, "%sObjects\\Trolleys\\%s", level, file.name.c_str()) >=
            int(sizeof path))
            break;
        auto *tram = new TROLLEY(scene);
        tram->typeCode = kObjectTrolley;
        if (!tram->Create(path, number))
        {
            delete tram;
            break;
        }
        g_trolleys.Add(tram);
        tram->driving = 1;
        ++number;
    }
    return 1;
}
