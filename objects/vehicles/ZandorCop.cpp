// The police car: its class, the loader of the police slots, the starting
// state, the gun hits and the blast, and the per-frame update that hands
// over to the pursuit (PolicePursuit.cpp) or the parked car and road block
// (PoliceParked.cpp).
#include "objects/vehicles/ZandorCop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/people/Officer.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/TrafficTrack.h"
#include "objects/vehicles/Wreck.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/world/baclump.h"

// A destroyed car empties its slot, but the others do not move up and PoliceCount stays, so a walk
// over the slots has to skip nulls.
ZANDORCOP *PoliceCars[kPoliceCarSlots] = {};
int32_t PoliceCount = 0;

namespace
{
TypeInfo g_zandorCopType("ZANDORCOP", nullptr, CAR::GetStaticType());

constexpr float kGunHit = 150.0f;
constexpr int32_t kWreckSmoke = 31, kBlastKind = 23;
constexpr float kBlastShake = 2.0f;

int32_t ProfileReward()
{
    FlowProfile *p = HookCurrentProfile();
    return p ? p->RewardHits() : 0;
}

VEHICLE *ModeVehicle()
{
    CurrentModeView *view = CurrentView();
    return view ? dynamic_cast<VEHICLE *>(view->PlayerVehicle()) : nullptr;
}
} // namespace

ZANDORCOP::ZANDORCOP(SCENE *owner) : CAR(owner)
{
    PoliceLightCountdown = PoliceLightPeriod = 0.5f;
    // The weave starts outward; nothing else sets its direction.
    WeaveDirection = 1.0f;
    typeCode = kObjectZandorCop;
}

ZANDORCOP::~ZANDORCOP()
{
    // Blast records the clump's frame, or the car's own when there is no clump, so both are
    // checked.
    if (frame && LastExplodingFrame == frame)
        LastExplodingFrame = nullptr;
    ForgetExplodingFrame(clump, nullptr);
    for (ZANDORCOP *&slot : PoliceCars)
        if (slot == this)
            slot = nullptr;
}

TypeInfo *ZANDORCOP::GetStaticType() { return &g_zandorCopType; }
TypeInfo *ZANDORCOP::GetType() const { return &g_zandorCopType; }

// Only leaves a mark for the next Update, where Blast arms on it and a car on the track then
// starts its pursuit.
void ZANDORCOP::KnockOut()
{
    if (!Pursuing)
        KnockedOut = 1;
}

void ZANDORCOP::Quiet()
{
    Lamps.redBeacon = Lamps.blueBeacon = 0;
    if (g_soundSystem)
    {
        g_soundSystem->Stop(Sounds[kCarSirenLong]);
        g_soundSystem->Stop(Sounds[kCarSirenShort]);
    }
    Siren = -1;
}

// Puts the pursuit's latches back to idle; the loader runs it on a new car, and Update runs it
// again on a knocked-out one.
void ZANDORCOP::PrepBlocker(int32_t onTrack, int32_t isBlocker)
{
    IsPolice = 1;
    Pursuing = 0;
    if (onTrack)
    {
        // TrackPoint has to be brought up to date before the stretch is cut from it. Standing at
        // point 100 of 5000, the car gets 110 to 4999; on a longer track the end would be 6110.
        UpdateTrackProgress(1.0f);
        SegmentStart = TrackPoint + 10;
        SegmentEnd = std::min(TrackPoint + 6010, TrackPointCount - 1);
        Log("Track Num Points %i", TrackPointCount);
        Log("Start point %i", SegmentStart);
        Log("End point %i", SegmentEnd);
        OnTrack = 1;
    }
    else
        OnTrack = 0;
    Waiting = 1;
    CrashLatch = LandscapeHitLatch = Flanking = FixedOffset = 0;
    FlankDelay = BlockTime = 0.0f;
    IsBlocker = isBlocker ? 1 : 0;
    Blocking = 0;
    Caught = LeftStart = 0;
    CloseTime = 0.0f;
    Chasing = Closing = 0;
    TurnSide = 1.0f;
    DrawUpSide = 0.0f;
    BlastTimer = -1.0f;
    BlastArmed = 0;
    damaged = wrecked = 0;
    KnockedOut = 0;
    // Starts from the present count, so wrecks made before this do not show as new.
    RewardSeen = ProfileReward();
    Quiet();
    // With BlastArmed cleared above, a drivetrain still marked Exploded would arm another blast on
    // the next Update.
    if (Drivetrain)
        Drivetrain->Exploded = 0;
    if (IsBlocker)
        Log("Prepped COP BLOCKER");
}

int32_t ZANDORCOP::Step(float dt)
{
    if (!active)
        return 1;
    if (!Target)
        Target = ModeVehicle();
    if (bodyInSpace)
        DriveStep(dt);
    return 1;
}

// ---- Update -------------------------------------------------------------------------

void ZANDORCOP::GunHits()
{
    if (!target.Hit)
        return;
    if (Drivetrain)
    {
        Drivetrain->AddDamage(kGunHit, nullptr);
        if (Drivetrain->Exploded)
        {
            wrecked = 1;
            CountWreck(1, 1);
        }
    }
    target.Hit = 0;
}

void ZANDORCOP::Blast(float dt)
{
    // The same countdown as UpdateWreck's, but on the car's own timer and at the body's position;
    // it precedes the arming so that a new delay starts whole.
    if (BlastTimer >= 0.0f)
    {
        BlastTimer -= dt;
        if (BlastTimer < 0.0f)
        {
            if (scene)
                scene->cameraShakeTime = kBlastShake;
            EffectParticleEmit13(BodyPosition, kBlastKind);
            if (g_soundSystem)
                g_soundSystem->Play(Sounds[kCarExplosion], this);
        }
    }
    const bool exploded = Drivetrain && Drivetrain->Exploded;
    // Either a ram or an explosion arms the blast; BlastArmed holds it to one until PrepBlocker
    // clears it.
    if ((KnockedOut || exploded) && !BlastArmed)
    {
        BlastArmed = 1;
        VnFrame *f = clump ? VpClumpGetFrame(clump) : frame;
        LastExplodingFrame = f;
        float distance = 0.0f;
        VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
        if (camera && f)
        {
            const VnV3d &a = VnFrameGetWorldMatrix(camera)->pos, &b = VnFrameGetWorldMatrix(f)->pos;
            distance = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        }
        BlastTimer = BlastDelay(std::isfinite(distance) ? distance : 0.0f);
        EffectParticleEmit10(clump, nullptr, kWreckSmoke, reinterpret_cast<int32_t *>(&BlastArmed));
    }
}

int32_t ZANDORCOP::Update(float dt)
{
    // Hits go first so that an explosion from them arms its blast in this same frame, and Blast
    // must see KnockedOut before it is cleared below.
    GunHits();
    Blast(dt);
    if (body && frame && Drivetrain)
        VehicleFrame(dt, true);
    MoveBits &= ~(kMoveAnalogThrottle | kMoveAnalogSteer | 0x10u | kMoveAnalogBrake);
    ContactThisStep = 0;
    // The behaviours below set this frame's controls for the next ticks: a
    // full brake of an earlier frame (an idle car's) must not outlive it.
    FullBrakeFlag = 0;
    if (!Target)
        Target = ModeVehicle();
    // On the track a knock-out starts the pursuit. Against a semi the car is set up afresh, and
    // PrepBlocker also cancels the blast armed a moment ago; against anything else it goes
    // straight to chasing and the blast still comes. Off the track KnockedOut stays set.
    if (KnockedOut && OnTrack)
    {
        if (Target && Target->typeCode == kObjectSemi)
        {
            ResetAt(-1, 0, nullptr);
            PrepBlocker(1, 0);
        }
        else
            Closing = Chasing = 1;
        // Has to follow PrepBlocker, which clears it.
        Pursuing = 1;
        KnockedOut = 0;
    }
    if (!Pursuing)
    {
        FullBrake();
        return 1;
    }
    if (IsBlocker)
        return RoadBlock(dt);
    return OnTrack ? TrackPursuit(dt) : ParkedBehaviour(dt);
}

// The cooldown runs down on an unwrecked car too, stopping at 0; true tells the caller the car is
// a wreck.
bool ZANDORCOP::StopIfWrecked(float dt)
{
    CrashCooldown = std::fmax(0.0f, CrashCooldown - dt);
    if (!wrecked)
        return false;
    Chasing = Closing = 0;
    Quiet();
    if (Drivetrain)
        Drivetrain->EngineStopped = 1;
    return true;
}

// ---- The loader ---------------------------------------------------------------------

int32_t CreateZandorCops(SCENE *scene, const char *levelFolder, int32_t onTrack)
{
    Log("Loading ZandorCops");
    // The slots are only emptied; cars from an earlier load are not deleted here.
    for (ZANDORCOP *&slot : PoliceCars)
        slot = nullptr;
    PoliceCount = 0;
    const char *level = levelFolder ? levelFolder : "";
    char pattern[kObjectNameSize];
    // snprintf returns the length it wanted, so a result of the buffer's size or more means the
    // path was cut short.
    if (std::snprintf(pattern, sizeof pattern, "%sObjects\\CopStart\\*.dff", level) >= int(sizeof pattern))
        return 1;
    const std::vector<std::string> files = ListFolderFiles(pattern);
    if (files.empty())
    {
        Log("CreateZandorCops:Could not find any Models at %s", pattern);
        return 1;
    }
    char carFolder[kManagerFolder + 16];
    std::snprintf(carFolder, sizeof carFolder, "%s\\Trucks\\Cop", g_manager ? g_manager->modelsFolder : "");
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (PoliceCount >= kPoliceCarSlots)
        {
            Log("CreateZandorCops:The %i police slots are full; %i start files left out, from %s", kPoliceCarSlots,
                int32_t(files.size() - i), files[i].c_str());
            break;
        }
        char path[kObjectNameSize];
        if (std::snprintf(path, sizeof path, "%sObjects\\CopStart\\%s", level, files[i].c_str()) >= int(sizeof path))
            continue;
        VpClump *start = LoadClump(path);
        if (!start)
            continue;
        VnFrame *f = VpClumpGetFrame(start);
        // The start model serves only for its placement; the matrix is copied out because the
        // clump is destroyed before the car is made.
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        if (f)
            m = *VnFrameGetMatrix(f);
        VpClumpDestroy(start);
        auto *car = new ZANDORCOP(scene);
        // Numbers start at 1 and their parity picks Side: the first car goes left, the second
        // right. A car that fails to build gives its number to the next.
        car->CarIndex = PoliceCount + 1;
        if (!car->Create(level, carFolder, PoliceCount + 1, 0, nullptr, 0, -1.0f, &m))
        {
            delete car;
            continue;
        }
        car->PrepBlocker(onTrack, std::strchr(files[i].c_str(), 'B') != nullptr);
        car->typeCode = kObjectZandorCop;
        PoliceCars[PoliceCount++] = car;
        if (onTrack)
            continue;
        auto *officer = new OFFICER(scene);
        // A failure here costs only the officer; the car is already in its slot.
        if (!officer->Create(car, level))
        {
            delete officer;
            continue;
        }
        car->Officer = officer;
        officer->Enable(1);
    }
    return 1;
}
