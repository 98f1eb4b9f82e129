// What every shootable vehicle of the level shares about being wrecked: the
// count of wrecks and hits in the player's profile, the gun hits that add up
// to a wreck, and the delayed blast that follows it. The traffic, the parked
// cars and the police arm a blast on their own frame; the car carrier and
// the tanker bomb fire theirs through the shared timer.
#pragma once

#include <cstdint>

class OBJECT;
struct VnFrame;
struct VpClump;

// The frame of the object whose blast was armed last (null: none), and the
// shared delayed blast of the carrier (-1.0 idle).
extern VnFrame *LastExplodingFrame;
extern float SharedBlastTimer;

// Counts in the current profile: `rewardHits` on the reward counter and
// `hits` on the hits-and-wrecks counter. A traffic wreck (reward hits > 0)
// restarts the mode's "jewel.wav" when the profile's newspaper choice is 1,
// and raises the mode's wreck flag when the reward counter reaches a
// multiple of ten. Without a profile nothing is counted or played.
void CountWreck(int32_t rewardHits, int32_t hits);

// The words of a shootable vehicle.
struct WreckWords
{
    float gunDamage = 0.0f;
    int32_t isWreck = 0;
    float blastTimer = -1.0f; // seconds to the blast; -1.0 idle
    int32_t blastArmed = 0;
    int32_t wasShot = 0;
};

// Damage above this wrecks.
constexpr float kWreckGunLimit = 400.0f;
// The blast waits this many seconds per unit of distance beyond 10.
constexpr float kBlastDelayPerUnit = 0.033333335f;

// How one kind of vehicle takes the gun.
struct WreckRule
{
    float perHit;   // gun damage added per hit
    int32_t counts; // the wreck is counted in the profile
};

// One frame of an object's wreck: the gun hits of the frame (the object's
// target's hit flag, cleared here), the wreck once the damage is past the
// limit (counted, OnHit(100), the explosion sound, wreck smoke on both
// clumps, three random numbers drawn and no push), the delayed blast
// (camera shake, explosion, sound), and its arming at the distance to the
// game camera. `second` may be null.
void UpdateWreck(OBJECT *object, WreckWords *words, const WreckRule &rule, float dt, VpClump *first,
                 VpClump *second);
// Forgets the blast frame when it is one of the object's (its destructor).
void ForgetExplodingFrame(const VpClump *first, const VpClump *second);
// The blast delay at a distance from the camera.
float BlastDelay(float distance);
