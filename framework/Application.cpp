#include "framework/Application.h"

float FrameTimeFromTicks(int64_t difference, uint64_t frequency)
{
    if (difference <= 0 || frequency == 0)
        return kMinFrameTime;
    const double seconds = static_cast<double>(difference) / static_cast<double>(frequency);
    if (seconds > kMaxFrameTime)
        return kMaxFrameTime;
    const float dt = static_cast<float>(seconds);
    return dt < kMinFrameTime ? kMinFrameTime : dt;
}
