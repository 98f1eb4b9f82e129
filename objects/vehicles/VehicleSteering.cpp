/*
 * Steers a computer-driven vehicle: it turns a target's place into a signed angle, and that angle
 * into throttle, brake and steering input. Recover and Drive both set those controls; Recover
 * returns 1 in a frame it has taken them. The timers live in the VEHICLE, so each vehicle must be
 * stepped with its own frame time.
 */
#include "objects/vehicles/VehicleSteering.h"

#include <cmath>

#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"

const SteeringLaw kTractorTowardLaw = {3.0f, 80.0f, 90.0f}, kTractorPointLaw = {0.0f, 140.0f, 140.0f};

namespace
{
constexpr float kDegrees = 57.2173f; // the program's radian-to-degree factor
}

namespace VehicleSteering
{
float MaxDegrees(const VEHICLE &v)
{
    const float limit = v.SteerLimit * kDegrees;
    return limit > 0.0f ? limit : v.WheelAngleMax;
}

float Angle(const VnMatrix *self, const VnMatrix *target, float maxDeg)
{
    float d[3] = {target->pos.x - self->pos.x, target->pos.y - self->pos.y, target->pos.z - self->pos.z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A target at the same place has no direction, and the negated test also catches NaN.
    if (!(len > 1e-6f) || !std::isfinite(len))
        return 0.0f;
    for (float &c : d)
        c /= len;
    // Rounding can push the dot product just past 1, where acos gives NaN.
    const float dotAt = std::fmax(-1.0f, std::fmin(1.0f, d[0] * self->at.x + d[1] * self->at.y + d[2] * self->at.z));
    float angle = std::acos(dotAt) * kDegrees;
    if (d[0] * self->right.x + d[1] * self->right.y + d[2] * self->right.z < 0.0f)
        angle = -angle;
    return std::fmax(-maxDeg, std::fmin(maxDeg, angle));
}

int32_t Recover(VEHICLE &v, float angle, float maxDeg, uint32_t engineRunning, float dt)
{
    if ((v.HitBehind || v.Touching) && engineRunning)
    {
        v.StuckTime += dt;
        // StuckTime is not reset here, so while the contact lasts each frame renews the two
        // seconds; recovery runs on after it ends.
        if (v.StuckTime > 2.0f)
        {
            v.StopForward();
            v.StopSteerKey();
            v.RecoverTime = 2.0f;
            v.RecoverForward = v.HitBehind ? 1 : 0;
        }
    }
    else
        v.StuckTime = 0.0f;
    if (!(v.RecoverTime > 0.0f))
        return 0;
    v.RecoverTime -= dt;
    if (v.RecoverForward)
        v.Forward(1.0f);
    else
        v.Reverse(1.0f);
    // Steers away from the target, in both directions of travel.
    v.SteerAxis(maxDeg > 0.0f ? -angle / maxDeg : 0.0f);
    return 1;
}

void Drive(VEHICLE &v, float angle, float maxDeg, float mph, int32_t skidding, const SteeringLaw &law)
{
    if (!skidding && (std::fabs(angle) <= 15.0f || mph <= law.throttleMph))
        v.Forward(1.0f);
    else
    {
        v.StopForward();
        if (mph > law.brakeMph)
            v.BrakeAxis(0.5f);
    }
    v.SteerAxis(maxDeg > 0.0f ? angle / maxDeg : 0.0f);
}

// Upright means no more than 45 degrees of lean along either axis: up (0.8, 0.6, 0) fails. Being
// over 100 from the track frame feeds the same timer.
int32_t TiltWatch(VEHICLE &v, float dt)
{
    const float *up = v.BodyUp;
    const float dx = v.BodyPosition[0] - v.TrackFrame.pos.x, dy = v.BodyPosition[1] - v.TrackFrame.pos.y,
                dz = v.BodyPosition[2] - v.TrackFrame.pos.z;
    const bool upright = std::fabs(up[0]) <= up[1] && std::fabs(up[2]) <= up[1];
    if (upright && dx * dx + dy * dy + dz * dz <= 100.0f * 100.0f)
    {
        v.UpsideDownTime = 0.0f;
        return 0;
    }
    v.UpsideDownTime += dt;
    if (v.UpsideDownTime > 2.0f)
    {
        v.UpsideDownTime = 0.0f;
        return 1;
    }
    return 0;
}

// Finds the first dip ahead, not the overall minimum: from 0, distances 9, 7, 5, 6, 1 give point
// 2. Only when nothing ahead is nearer does it wrap to the beginning.
int32_t ForwardNearest(int32_t start, int32_t count, const std::function<float(int32_t)> &distance)
{
    if (count <= 0)
        return 0;
    if (start < 0 || start >= count)
        start = 0;
    float best = distance(start);
    int32_t point = start;
    auto walk = [&](int32_t from, int32_t to) {
        bool found = false;
        for (int32_t i = from; i < to; ++i)
        {
            const float d = distance(i);
            if (d < best)
            {
                best = d;
                point = i;
                found = true;
            }
            else if (found)
                break;
        }
        return found;
    };
    if (!walk(start + 1, count))
        walk(0, start);
    return point;
}
} // namespace VehicleSteering
