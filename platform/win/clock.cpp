// Performance counter and millisecond clocks over the monotonic clock.
#include "platform/win/winapi.h"

#include <cerrno>
#include <ctime>

namespace
{

// 100 ns ticks: the frame timer uses only the low 32 bits of a counter
// difference, which at this rate covers several minutes before it wraps.
constexpr int64_t kCounterFrequency = 10000000;

int64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int QueryPerformanceCounter(int64_t *count)
{
    if (!count)
        return 0;
    *count = MonotonicNanoseconds() / (1000000000 / kCounterFrequency);
    return 1;
}

int QueryPerformanceFrequency(int64_t *frequency)
{
    if (!frequency)
        return 0;
    *frequency = kCounterFrequency;
    return 1;
}

uint32_t timeGetTime()
{
    return uint32_t(MonotonicNanoseconds() / 1000000);
}

uint32_t GetTickCount()
{
    return timeGetTime();
}

void Sleep(uint32_t milliseconds)
{
    timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}
