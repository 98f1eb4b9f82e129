// The laws a self-driving vehicle steers and recovers by, shared by the
// tractor and the cars, each law's thresholds given as data.
#pragma once

#include <cstdint>
#include <functional>

struct VnMatrix;
class VEHICLE;

struct SteeringLaw
{
    float deadBand;      // degrees below which the target counts as straight ahead
    float throttleMph;   // full throttle up to this speed however far off the target
    float brakeMph;      // above this (and off the target or skidding) brake with 0.5
};
// The tractor's two laws: toward the track frame, toward a point.
extern const SteeringLaw kTractorTowardLaw, kTractorPointLaw;

namespace VehicleSteering
{
// The degrees the vehicle may steer: its steering limit, or its wheel-angle
// maximum before the first drive step has set the limit.
float MaxDegrees(const VEHICLE &v);
// The signed angle (degrees, negative to the left) from the frame's at row
// to the target's position, clamped to +-maxDeg; a target on the vehicle is
// straight ahead.
float Angle(const VnMatrix *self, const VnMatrix *target, float maxDeg);
// The stuck recovery: after 2 s touching (forward when hit from behind,
// else reverse) it drives away for 2 s. 1 while it recovers (the controls
// are set).
int32_t Recover(VEHICLE &v, float angle, float maxDeg, uint32_t engineRunning, float dt);
// Throttle, brake and steering toward the target by the law.
void Drive(VEHICLE &v, float angle, float maxDeg, float mph, int32_t skidding, const SteeringLaw &law);
// The tilt watch: 1 when the vehicle has been tipped, or more than 100
// from its track frame, for over 2 s (the caller places it anew).
int32_t TiltWatch(VEHICLE &v, float dt);
// The forward-searching nearest point from `start`: walk ahead while each
// point is strictly nearer; none nearer ahead: the same from point 0 up to
// `start`.
int32_t ForwardNearest(int32_t start, int32_t count, const std::function<float(int32_t)> &distance);
} // namespace VehicleSteering
