/*
 * Keeps the total as the value that counts and derives the parts afresh after each change, so
 * rounding in them never feeds back.
 */
#include "framework/GameClock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// Truncation toward zero that stays defined for totals beyond the 32-bit
// range and for NaN.
int32_t TruncateToInt(double value)
{
    // NaN alone is unequal to itself.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

void GameClock::Set(double totalSeconds)
{
    total = totalSeconds;
    Split();
}

void GameClock::Add(double delta)
{
    total += delta;
    Split();
}

void GameClock::Subtract(double delta)
{
    total -= delta;
    Split();
}

void GameClock::Split()
{
    // 3725.5 splits into 1, 2 and 5.5; -65 into 0, -1 and -5, the parts sharing the sign.
    hours = TruncateToInt(total) / 3600;
    const double rest = total - double(hours) * 3600.0;
    minutes = TruncateToInt(rest) / 60;
    seconds = rest - double(minutes) * 60.0;
}

void GameClock::Format(char *out, size_t outSize) const
{
    if (!out || outSize == 0)
        return;
    // The sign is taken from the total, because -5.5 has zero minutes and must still show as
    // "-0:05".
    const long long wholeSeconds = std::llabs(static_cast<long long>(TruncateToInt(seconds)));
    const long long absMinutes = std::llabs(static_cast<long long>(minutes));
    if (total < 0.0)
        std::snprintf(out, outSize, "-%lli:%.2lli", absMinutes, wholeSeconds);
    else
        std::snprintf(out, outSize, "%lli:%.2lli", absMinutes, wholeSeconds);
}
