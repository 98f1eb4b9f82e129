// The two police behaviours off the track pursuit: the parked car that waits
// at its start with its officer, chases a player who speeds past in front
// of it or wrecks something there, pins the target until it is caught and
// goes back when it has lost the player; and the road blocker that pulls
// out across the road when the player comes fast and is released once the
// player is far again.
#include <algorithm>
#include <cmath>

#include "framework/Hooks.h"
#include "objects/CurrentModeView.h"
#include "objects/people/Officer.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float SpeedOf(const VEHICLE *v) { return v && v->Drivetrain ? v->Drivetrain->MPH : 0.0f; }

VEHICLE *Player()
{
    CurrentModeView *view = CurrentView();
    return view ? dynamic_cast<VEHICLE *>(view->PlayerVehicle()) : nullptr;
}
} // namespace

float ParkedApproachMargin(float dist)
{
    // What a car braking at kApproachBraking sheds over the gap to the
    // arrest's 2.0 (in mph), never under a crawl; within 10 no more than 15.
    const float reach = 2.2369363f * std::sqrt(2.0f * kApproachBraking * std::max(0.0f, dist - 2.0f));
    const float margin = std::max(3.0f, reach);
    return dist < 10.0f ? std::min(15.0f, margin) : margin;
}

// ---- The officer ------------------------------------------------------------------------

bool ZANDORCOP::BrokenOfficer() const { return Officer && Officer->Broken(); }

void ZANDORCOP::OfficerGetsIn()
{
    if (!Officer)
        return;
    Officer->Enable(0);
    OFFICER::PutInWorld(Officer->currentActor, false);
}

void ZANDORCOP::OfficerGetsOut()
{
    if (!Officer)
        return;
    Officer->Enable(1);
    Officer->ShowActor(Officer->idleActor);
    OFFICER::PutInWorld(Officer->idleActor, true);
}

// ---- The parked car ---------------------------------------------------------------------

int32_t ZANDORCOP::ParkedBehaviour(float dt)
{
    if (StopIfWrecked(dt))
        return 1;
    FlowProfile *profile = HookCurrentProfile();
    const int32_t reward = profile ? profile->RewardHits() : 0;
    VEHICLE *player = Player();
    const bool broken = BrokenOfficer();
    if (player)
    {
        float v[3] = {player->BodyPosition[0] - spareMatrix.pos.x, player->BodyPosition[1] - spareMatrix.pos.y,
                      player->BodyPosition[2] - spareMatrix.pos.z};
        const float dist = std::sqrt(Dot3(v, v));
        const float at[3] = {spareMatrix.at.x, spareMatrix.at.y, spareMatrix.at.z};
        const bool ahead = dist > 0.0f && Dot3(at, v) > 0.0f;
        const bool provoked =
            dist < 20.0f && ahead && !Chasing && (SpeedOf(player) > 55.0f || (profile && reward != RewardSeen));
        if (provoked)
        {
            OfficerGetsIn();
            if (!broken)
                Waiting = 0, Chasing = 1;
        }
        else if (!broken)
        {
            const bool givesUp = !IsNear(player->BodyPosition, 500.0f) && Chasing;
            const bool returns = !givesUp && LeftStart && !IsNear(player->BodyPosition, 250.0f);
            if (givesUp || returns)
            {
                OfficerGetsOut();
                ResetAt(-1, 0, nullptr);
                // Lights and sirens go off whoever drives the car back.
                Quiet();
                Waiting = 1;
                Chasing = Closing = LeftStart = 0;
            }
        }
    }
    if (profile)
        RewardSeen = reward;
    VEHICLE *t = Target;
    if (Caught)
    {
        StopForward();
        FullBrake();
        if (SpeedOf(t) < 2.0f && !broken)
        {
            OfficerGetsOut();
            Chasing = Closing = 0;
            Waiting = 1;
        }
    }
    if (!t || !t->frame)
    {
        ClearLatches();
        return 1;
    }
    VnMatrix M = *VnFrameGetMatrix(t->frame);
    VnV3d &P = M.pos;
    if (t->typeCode == kObjectSemi)
    {
        const SEMI *truck = static_cast<const SEMI *>(t);
        if (truck->Hitched && truck->Trailer)
            P = {P.x - 5.0f * M.at.x, P.y - 5.0f * M.at.y, P.z - 5.0f * M.at.z};
    }
    const float d[3] = {P.x - BodyPosition[0], P.y - BodyPosition[1], P.z - BodyPosition[2]};
    const float targetAt[3] = {M.at.x, M.at.y, M.at.z};
    const float side = Dot3(BodyRight, d);
    const float fwd = Dot3(BodyAt, targetAt) < 0.0f ? -Dot3(BodyAt, d) : Dot3(BodyAt, d);
    const float dist = std::sqrt(Dot3(d, d));
    if (!Chasing)
    {
        if (Waiting)
        {
            StopForward();
            BrakeAxis(1.0f);
        }
        else
        {
            // Nothing else aims it: it drives back to its post.
            LeftStart = 1;
            TargetFrame = spareMatrix;
            DriveToPointAvoiding(&TargetFrame, dt);
        }
        ClearLatches();
        return 1;
    }
    LeftStart = 1;
    const float speed = SpeedOf(t);
    LightsAndSirens(dt, dist, speed, true);
    if (dist < 2.0f && Closing)
    {
        TopSpeedOverride = 1;
        UpgradedTopSpeed = speed;
        DriveToPoint(&M, dt, 0.0f);
        if (Drivetrain->MPH > UpgradedTopSpeed)
        {
            StopForward();
            FullBrake();
            SteerAxis(0.0f);
        }
        CloseTime += dt;
        if (CloseTime > 1.0f)
        {
            StopForward();
            Caught = 1;
            FullBrake();
        }
    }
    else if (Closing)
    {
        // Coming in: beside the target on the side the car comes from
        // (chosen once, so that a car straight behind does not swap sides
        // from frame to frame), pulled in close enough for the arrest
        // within 10, and never faster than it can still brake down to the
        // target's speed in the gap that is left.
        CloseTime = 0.0f;
        if (DrawUpSide == 0.0f)
            DrawUpSide = side > 0.0f ? -1.0f : 1.0f;
        TopSpeedOverride = 1;
        const bool beside = dist < 10.0f;
        UpgradedTopSpeed = speed + ParkedApproachMargin(dist);
        // Within 10 the point also moves on along the target, so that the
        // car comes alongside nearly parallel to it rather than nose first.
        const float by = DrawUpSide * (beside ? kDrawUpBeside : 2.5f), on = beside ? kDrawUpAhead : 0.0f;
        P = {P.x + by * M.right.x + on * M.at.x, P.y + by * M.right.y + on * M.at.y,
             P.z + by * M.right.z + on * M.at.z};
        if (beside)
            DriveToPoint(&M, dt, 0.0f);
        else
            DriveToPointAvoiding(&M, dt);
        if (Drivetrain->MPH > UpgradedTopSpeed)
        {
            StopForward();
            BrakeAxis(1.0f);
        }
    }
    else
    {
        CloseTime = 0.0f;
        DrawUpSide = 0.0f;
        if (fwd > 0.0f)
            Closing = 1;
        TopSpeedOverride = 0;
        DriveToPointAvoiding(&M, dt);
    }
    ClearLatches();
    return 1;
}

// ---- The road block ---------------------------------------------------------------------

int32_t ZANDORCOP::RoadBlock(float dt)
{
    if (StopIfWrecked(dt))
        return 1;
    VEHICLE *player = Player();
    const bool broken = BrokenOfficer();
    if (player)
    {
        const float v[3] = {player->BodyPosition[0] - spareMatrix.pos.x, player->BodyPosition[1] - spareMatrix.pos.y,
                            player->BodyPosition[2] - spareMatrix.pos.z};
        const float dist = std::sqrt(Dot3(v, v));
        if (dist < 50.0f && !Blocking && SpeedOf(player) > 55.0f)
        {
            if (!broken)
            {
                OfficerGetsIn();
                Blocking = 1;
                BlockTime = 1.0f;
            }
        }
        else if (dist > 100.0f && Blocking && !broken)
        {
            OfficerGetsOut();
            ResetAt(-1, 0, nullptr);
            Blocking = 0;
            BlockTime = 0.0f;
            Pursuing = 1;
        }
    }
    if (Blocking)
    {
        if (BlockTime > 0.0f)
        {
            BlockTime = std::max(0.0f, BlockTime - dt);
            Forward(1.0f);
        }
        else
        {
            StopForward();
            FullBrake();
        }
    }
    ClearLatches();
    return 1;
}
