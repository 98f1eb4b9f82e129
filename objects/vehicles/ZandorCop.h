// The police cruiser: a car driven by its own per-frame logic instead of the
// car's track driving. It either drives the level's track as a pursuer (or
// road blocker that pulls out across the road), or waits parked at its start
// with an officer on foot beside it and chases a player who speeds past or
// wrecks something in front of it. It can be shot and blown up, is knocked
// out when the truck rams it while idle, and raises `Caught` when it has
// pinned its target. The game modes keep up to 16 in the police slots.
#pragma once

#include <cstdint>

#include "objects/vehicles/Car.h"

class OFFICER;

constexpr int32_t kPoliceCarSlots = 16;

class ZANDORCOP : public CAR
{
  public:
    int32_t SegmentStart = 0;
    uint32_t Waiting = 1;
    int32_t SegmentEnd = 0;
    uint32_t Chasing = 0;
    uint32_t Closing = 0;
    uint32_t Flanking = 0;
    VEHICLE *Target = nullptr;
    float WeaveOffset = 0.0f, WeaveDirection = 0.0f;
    uint32_t Pursuing = 0;
    float FlankDelay = 0.0f;
    uint32_t FixedOffset = 0;
    uint32_t OnTrack = 0;
    float BlockTime = 0.0f;
    uint32_t IsBlocker = 0;
    uint32_t Blocking = 0;
    OFFICER *Officer = nullptr;
    uint32_t Caught = 0;
    float CloseTime = 0.0f;
    uint32_t LeftStart = 0;
    uint32_t KnockedOut = 0;
    int32_t RewardSeen = 0;
    // Seconds to the delayed blast (-1 idle), and whether it was armed.
    float BlastTimer = -1.0f;
    uint32_t BlastArmed = 0;
    // The side (+1 right, -1 left) the avoiding drive last turned to: a
    // point within 30 degrees of straight behind keeps it, so the car turns
    // round instead of flicking from lock to lock and driving away.
    float TurnSide = 1.0f;
    // The side of the target the parked car draws up on (+1 its right, -1
    // its left, 0 not chosen yet), chosen once as it comes in.
    float DrawUpSide = 0.0f;

    explicit ZANDORCOP(SCENE *owner);
    ~ZANDORCOP() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    void ResetBlastTimer() override { BlastTimer = -1.0f; }
    // The truck's bump: an idle police car is knocked out.
    void KnockOut() override;

    // Steering toward the matrix's position with the stuck and tilt
    // watches; the third argument is not read.
    virtual void DriveToPoint(const VnMatrix *matrix, float dt, float ignored);
    // The same without the stop for a point behind, turning off the road's
    // obstacles and judged on the horizontal when far or well off the nose.
    virtual void DriveToPointAvoiding(const VnMatrix *matrix, float dt);

    void SetTarget(VEHICLE *vehicle) { Target = vehicle; }
    // The starting state: idle, waiting, not caught; with `onTrack` its
    // stretch of the track from where it stands.
    void PrepBlocker(int32_t onTrack, int32_t isBlocker);

    // The behaviours of Update, once not idle (each returns 1).
    int32_t TrackPursuit(float dt);
    int32_t ParkedBehaviour(float dt);
    int32_t RoadBlock(float dt);

    // The side the offsets go to: +1 right (an even CarIndex), -1 left.
    float Side() const { return (CarIndex % 2) == 0 ? 1.0f : -1.0f; }
    // The lights' alternation and the siren by the table of the pursuit:
    // `truck` the truck pursuit's rows (the target's speed counts).
    void LightsAndSirens(float dt, float distance, float targetSpeed, bool truck);
    // Lights off, sirens stopped.
    void Quiet();
    // The siren the table chose last: kCarSirenLong, kCarSirenShort, or -1.
    int32_t Siren = -1;

    // The two pursuits of TrackPursuit, by the target's kind.
    void TruckPursuit(float dt, float targetSpeed);
    void CarPursuit(float dt, float targetSpeed);

  private:
    // The crash cooldown run down; a wrecked car's stop: lights and sirens
    // off, the engine stopped (true).
    bool StopIfWrecked(float dt);
    void GunHits();
    void Blast(float dt);
    // Close range at the cap of the target's speed + 15 (- 10 and 4.0 on
    // when `near`: beside or just behind it), the wheels straight when near.
    void CloseIn(VnMatrix *aim, float dt, float speed, bool near);
    // Not chasing: brakes while waiting, else follows its own track (the
    // truck pursuit 4.0 to the car's side).
    void HoldOrFollowTrack(float dt, bool truck);
    // Far: closing once behind the target, holding back more than 20
    // points ahead of it (true).
    bool WaitFarAhead();
    // The end of a pursuit's frame: past the stretch it gives up, the
    // look-ahead 20 on (wrapped), the contact latches cleared.
    int32_t EndOfFrame();
    // The contact latches cleared.
    void ClearLatches();
    // Officer hand-over.
    void OfficerGetsIn();
    void OfficerGetsOut();
    bool BrokenOfficer() const;
    // The shared body of the two steering operations.
    void Steer(const VnMatrix *matrix, float dt, bool avoiding);
};

// How far beside the target's origin the parked car draws up for the
// arrest, which needs its origin within 2.0 of the target's; and the
// braking it plans its approach on (m/s/s).
constexpr float kDrawUpBeside = 1.8f, kDrawUpAhead = 5.0f, kApproachBraking = 4.0f;
// How much faster (mph) than its target the closing parked car may still
// go `dist` from it: what braking at kApproachBraking sheds over the gap to
// 2.0, at least 3; within 10 at most 15.
float ParkedApproachMargin(float dist);

// The police slots and their count (program-wide).
extern ZANDORCOP *PoliceCars[kPoliceCarSlots];
extern int32_t PoliceCount;

// Fills the slots from the level's Objects\CopStart\*.dff (a capital B in a
// file's name makes a road blocker), up to 16; with `onTrack` 0 each car
// gets an officer. 1 always.
int32_t CreateZandorCops(SCENE *scene, const char *levelFolder, int32_t onTrack);

// The angle (radians) between the unit vector and the at row, negative when
// it lies to the left; the dot product clamped, a zero direction along x.
float SignedAngleTo(const VnMatrix &m, const float dir[3]);
