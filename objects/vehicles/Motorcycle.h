// The motorcycle of the missions: two wheels on the forklift's design, the
// front one steering and the rear one driving, a rider who leans into the
// curves and puts a foot down when it stands, a wheelie on the boost key,
// a switchable atomic the missions hide and show, and the crash: tipped
// over, hit hard from the side or doubling its speed in a frame, it fades
// out for 3 s with the crash actor and is set upright where it lay.
#pragma once

#include <cstdint>

#include "framework/GameClock.h"
#include "objects/vehicles/Forklift.h"

class MOTORCYCLE : public MINIVEHICLE
{
  public:
    ACTOR *CrashActor = nullptr;
    uint32_t SwitchAtomicShown = 1;
    uint32_t WheelieOn = 0;
    float WheelieRamp = 0.0f;
    float CrashTimer = 0.0f;
    VpAtomic *SwitchAtomic = nullptr;
    float PreviousSpeed = 0.0f;

    explicit MOTORCYCLE(SCENE *owner);
    ~MOTORCYCLE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    int32_t CreateWheels(int32_t skidFlag) override;
    int32_t CreateVehicle(const char *levelFolder, const char *folderName, int32_t isPlayer,
                          int32_t startIndex) override;
    int32_t ResetAt(int32_t trackPoint, int32_t ignored, const VnMatrix *transform) override;
    void Forward(float amount) override;
    void Throttle(float value) override;
    // No reverse gear: the reverse key brakes.
    void Reverse(float amount) override { BrakeRamp(2.0f * amount); }
    void StopReverse() override;
    void ReverseThrottle(float) override {}
    void BrakeAxis(float value) override;
    void SteerKey(float direction) override { DoSteerKey(direction); }
    void SteerAxis(float value) override { DoSteerAxis(value); }
    void Show() override;
    int32_t DriveStep(float dt) override;
    void PlaceAtTrackPoint(int32_t index) override;

    void StartBoost();
    void StopBoost();
    void HideAtomic();
    void ShowAtomic();
    // The crash: the fade, the crash actor in the rider's place, 3 s.
    void StartCrash(bool holdCamera);

    // The atomic reached at count n (from 0) of the clump's atomic walk;
    // null when there are n or fewer.
    static VpAtomic *GetAtomicByIndex(VpClump *clump, int32_t n);
    // The walk index of the switchable atomic for a folder path: 43 when
    // its last component contains "Bike1", else 39.
    static int32_t SwitchAtomicIndex(const char *folderPath);
    // The lean torque at the speed and steering angle (clamped).
    static float LeanTorque(float mph, float steerAngle);
    static float WheelieTorque(float mph, float ramp);
    // The drawn lean (degrees) about the at vector.
    static float DrawnLean(float steerAngle, float mph, float topSpeed);
    // Whether a frame's speed starts a speed crash.
    static bool SpeedCrash(float previousSpeed, float mph);
    // The tyre contact's slips and coefficients from the lean a = |h.n|,
    // pitch b = |f.n| and flatness c; `grips` false when it loses all grip.
    static void TyreParams(float a, float b, float c, float g, float grip, float sideGrip, float *slip,
                           float *primary, float *secondary, bool *grips);

    static int ChassisGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    static int WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);

  private:
    int32_t BuildChassis();
    void SteerStep(float dt);
    void WheelCommands();
    void TurnOnTheSpot(float dt);
    void LeanModel();
    void CrashCountdown(float dt);
    bool RiderInWorld() const;
    void PlayOnceIfNot(int32_t anim);
};
