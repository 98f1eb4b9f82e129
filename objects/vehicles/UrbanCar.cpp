#include "objects/vehicles/UrbanCar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

float UrbanActivationDistance = 150.0f;
float UrbanPhysicsDistance = 15.0f;
int32_t UrbanTrafficOn = 1;

namespace
{
TypeInfo g_urbanType("URBANCAR", nullptr, OBJECT::GetStaticType());
PtrArray<URBANCAR *> g_urbanCars(kPtrArrayGrowShift);

constexpr int32_t kCarsPerTrack = 10;
constexpr int32_t kUrbanModels = 24;
constexpr float kUrbanSpeed = 10.0f; // points a second
constexpr float kUrbanGap = 9.0f;
constexpr float kStartClear = 3.0f;
constexpr float kJumpAhead = 10.0f;
constexpr WreckRule kUrbanGun = {250.0f, 1};
constexpr int32_t kDamageLimit = 100;

} // namespace

void ShowDamagedClump(OBJECT *o, VpClump *base, VpClump *damagedModel, bool copyMatrix)
{
    if (!damagedModel)
        return;
    if (base)
        if (VpWorld *w = VpClumpGetWorld(base))
            VpWorldRemoveClump(w, base);
    o->clump = damagedModel;
    if (o->scene && o->scene->world && !VpClumpGetWorld(damagedModel))
        VpWorldAddClump(o->scene->world, damagedModel);
    VnFrame *f = VpClumpGetFrame(damagedModel);
    if (copyMatrix && f && base && VpClumpGetFrame(base))
    {
        *VnFrameGetMatrix(f) = *VnFrameGetMatrix(VpClumpGetFrame(base));
        VnMatrixUpdate(VnFrameGetMatrix(f));
        VnFrameUpdateObjects(f);
    }
    o->frame = f;
}

int32_t AddTrafficDamage(OBJECT *o, float amount)
{
    if (o->collisionDamage >= kDamageLimit || !std::isfinite(amount))
        return 0;
    const float sum = float(o->collisionDamage) + amount;
    o->collisionDamage = sum >= float(kDamageLimit) ? kDamageLimit : (sum > 0.0f ? int32_t(sum) : 0);
    if (o->collisionDamage < kDamageLimit)
        return 0;
    CountWreck(0, 1);
    return 1;
}

URBANCAR::URBANCAR(SCENE *owner) : TrafficVehicle(owner) {}

URBANCAR::~URBANCAR() { RemoveInstance(g_urbanCars, this); }

TypeInfo *URBANCAR::GetStaticType() { return &g_urbanType; }
TypeInfo *URBANCAR::GetType() const { return &g_urbanType; }
PtrArray<URBANCAR *> &URBANCAR::Instances() { return g_urbanCars; }

int32_t URBANCAR::Create(int32_t, const char *trackFile, int32_t number, int32_t slotOnTrack, int32_t modelNo)
{
    slot = slotOnTrack;
    if (!OpenTrack(trackFile, number))
        return 0;
    Log("Track %i Num Points %i", trackNumber, numPoints);

    // The city cars' messages name the start as clamped.
    int32_t start = slot * numPoints / 10;
    start = ClampTrackStart(start, numPoints, start >= numPoints ? start - numPoints : 0);
    pointIndex = startIndex = start;
    trackPos = float(start);

    TrackMatrix(start, &spareMatrix);
    TurnToHeading(&spareMatrix);
    LogStart();

    char modelName[32];
    SetTrafficImagePath();
    std::snprintf(modelName, sizeof modelName, "Urban%i", modelNo);
    baseClump = CloneModel("UrbanCars", modelName, "Base");
    std::snprintf(modelName, sizeof modelName, "UrbanD%i", modelNo);
    damagedClump = CloneModel("UrbanCars", modelName, "Damaged");
    if (!baseClump || !damagedClump)
    {
        Log("ERROR::Create: Could not load models");
        return 0;
    }
    clump = baseClump;
    modelNumber = modelNo;
    MeasureBox(clump);
    TurnToHeading(&spareMatrix);
    const float at[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
    spareMatrix.pos.y = GroundProbe(at, 0.5f);

    PrepareTrafficClump(baseClump);
    PrepareTrafficClump(damagedClump);
    FindTyres(baseClump, true);

    SettleAtStart(90.0f);

    lampRecord.frame = frame;
    EffectCoronaCreate(clump, &lampRecord);
    AppendVehicleTarget(this, baseClump, damagedClump);
    scene->PreInstanceClump(baseClump);
    scene->PreInstanceClump(damagedClump);
    Log("Created Point Object %i %s", arrayIndex, "UrbanCars");
    return 1;
}

void URBANCAR::Leave()
{
    LeaveWorld();
    if (PlayerDistanceToStart() < UrbanActivationDistance)
    {
        trackPos += kJumpAhead;
        pointIndex = int32_t(trackPos);
        if (pointIndex > numPoints)
            pointIndex = 0, trackPos = 0.0f;
    }
    else
    {
        if (bodyInSpace)
            DisableBody();
        if (damaged)
        {
            ResetBody(1);
            damaged = 0;
        }
        clump = baseClump;
        frame = baseClump ? VpClumpGetFrame(baseClump) : nullptr;
        wrecked = damaged = 0;
        pointIndex = startIndex;
        trackPos = float(startIndex);
    }
    PlaceOnTrack(0.0f);
}

void URBANCAR::RejoinTrack()
{
    if (!frame || numPoints <= 0)
        return;
    const VnV3d &p = VnFrameGetMatrix(frame)->pos;
    float best = -1.0f, bestPos = trackPos;
    for (int32_t k = 0; k <= numPoints / 2; ++k)
    {
        float q[3];
        const float at = trackPos + float(k);
        TrackPoint(at, q);
        const float d = (q[0] - p.x) * (q[0] - p.x) + (q[2] - p.z) * (q[2] - p.z);
        if (best < 0.0f || d < best)
            best = d, bestPos = at;
    }
    trackPos = bestPos >= float(numPoints) ? bestPos - float(numPoints) : bestPos;
    pointIndex = int32_t(trackPos);
}

int32_t URBANCAR::Update(float dt)
{
    if ((!UrbanTrafficOn && !pinned) || !active)
        return 1;
    UpdateWreck(this, this, kUrbanGun, dt, baseClump, damagedClump);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);

    if (shown)
    {
        if (!(PlayerDistanceToCar() < UrbanActivationDistance) && !pinned)
            Leave();
        const float d = PlayerDistanceToCar();
        if (!bodyInSpace && d < UrbanPhysicsDistance)
        {
            EnableBody();
            if (!damaged)
                ResetBody(0);
        }
        else if (bodyInSpace && !damaged && !(d < UrbanPhysicsDistance))
        {
            DisableBody();
            RejoinTrack();
        }
    }
    else if (PlayerDistanceToCar() < UrbanActivationDistance)
        EnterWorld();

    lampRecord.headlights = lampRecord.fogLight = lampRecord.idle = shown;
    if (!driving)
        return 1;

    if (bodyInSpace || damaged)
    {
        waitTime = 0.0f;
        if (shown && bodyInSpace && body)
        {
            FollowBody();
            MeVector3 v;
            MdtBodyGetLinearVelocity(body, v);
            const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            MdtBodySetLinearDamping(body, std::isfinite(speed) ? 0.0025f * speed : 0.0f);
        }
        return 1;
    }

    if (shown)
    {
        if (!pinned && CarAhead(g_urbanCars, kUrbanGap))
        {
            waitTime += dt;
            return 1;
        }
        waitTime = 0.0f;
        trackPos += dt * kUrbanSpeed;
        pointIndex = int32_t(trackPos);
        if (pointIndex > numPoints)
        {
            pointIndex -= numPoints;
            trackPos -= float(numPoints);
        }
        PlaceOnTrack(0.1f);
        return 1;
    }
    waitTime = 0.0f;
    if (pointIndex != startIndex && !(PlayerDistanceToStart() < UrbanActivationDistance))
    {
        for (int32_t i = 0; i < g_urbanCars.count; ++i)
        {
            const URBANCAR *o = g_urbanCars.data[i];
            if (o != this && o->trackNumber == trackNumber && o->slot != slot && o->frame)
            {
                const VnV3d &q = VnFrameGetMatrix(o->frame)->pos;
                const float at[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
                const float d[3] = {q.x - at[0], q.y - at[1], q.z - at[2]};
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < kStartClear * kStartClear)
                    return 1;
            }
        }
        pointIndex = startIndex;
        trackPos = float(startIndex);
        PlaceFrames(&spareMatrix);
    }
    return 1;
}

void URBANCAR::OnHit(float amount, OBJECT *)
{
    if (!AddTrafficDamage(this, amount))
        return;
    damaged = 1;
    ShowDamagedClump(this, baseClump, damagedClump, true);
}

void URBANCAR::ResetBody(int32_t toStart) { SeatBody(toStart, kUrbanSpeed, 1.0f, rideHeight); }

void URBANCAR::ReleaseAllBodies(int32_t on)
{
    if (!on)
        for (int32_t i = 0; i < g_urbanCars.count; ++i)
        {
            URBANCAR *car = g_urbanCars.data[i];
            if (car->bodyInSpace)
                car->DisableBody();
            car->bodyInSpace = 0;
            car->LeaveWorld();
        }
    UrbanTrafficOn = on;
}

int32_t ReadUrbanCarList(const char *datPath, int32_t trackNumber, UrbanCarList *out)
{
    if (!out)
        return 0;
    char section[32];
    std::snprintf(section, sizeof section, "UrbanCars%i", trackNumber);
    int32_t taken = 0;
    for (int32_t i = 0; i < kUrbanListSlots; ++i)
    {
        char key[16], value[256];
        std::snprintf(key, sizeof key, "Car%i", i);
        std::snprintf(out->car[i], kUrbanListName, "NULL");
        if (!datPath)
            continue;
        GetPrivateProfileString(section, key, "NULL", value, sizeof value, datPath);
        if (!std::strcmp(value, "NULL"))
            continue;
        if (std::strlen(value) >= size_t(kUrbanListName) || !NameStaysInFolder(value))
        {
            Log("CreateUrbanCars: [%s] %s of %s is not a car name (%.40s), read as NULL", section, key, datPath,
                value);
            continue;
        }
        std::memcpy(out->car[i], value, std::strlen(value) + 1);
        ++taken;
    }
    return taken;
}

int32_t CreateUrbanCars(SCENE *scene, const char *levelFolder)
{
    g_urbanCars.RemoveAll();
    UrbanActivationDistance = 150.0f;
    UrbanPhysicsDistance = 30.0f;
    Log("Loading UrbanCars");
    char pattern[kObjectNameSize];
    std::snprintf(pattern, sizeof pattern, "%sObjects\\UrbanCars\\*.spl", levelFolder ? levelFolder : "");
    const std::vector<TrafficTrackFile> files = ListTrafficTracks(pattern, "CreateUrbanCars");
    if (files.empty())
        return 0;
    char dat[kObjectNameSize];
    std::snprintf(dat, sizeof dat, "%sObjects\\UrbanCars\\UrbanCars.dat", levelFolder ? levelFolder : "");
    const bool haveList = WinFileExists(dat) == 1;
    if (!haveList)
        Log("CreateUrbanCars: no car list %s, every slot reads NULL", dat);
    int32_t model = WinRand() % kUrbanModels;
    for (const TrafficTrackFile &file : files)
    {
        char path[kObjectNameSize];
        if (std::snprintf(path, sizeof path, "%sObjects\\UrbanCars\\%s", levelFolder, file.name.c_str()) >=
            int(sizeof path))
            continue;
        UrbanCarList list;
        ReadUrbanCarList(haveList ? dat : nullptr, file.number, &list);
        for (int32_t s = 0; s < kCarsPerTrack; ++s)
        {
            auto *car = new URBANCAR(scene);
            car->typeCode = kObjectUrbanCar;
            if (!car->Create(0, path, file.number, s, model))
            {
                delete car;
                break;
            }
            g_urbanCars.Add(car);
            std::snprintf(car->listedCar, sizeof car->listedCar, "%s", list.car[s]);
            car->driving = 1;
            model = (model + 1) % kUrbanModels;
        }
    }
    return 1;
}
