// The classic 15-bit linear-congruential generator, so that `WinRand() % n`
// picks the same sequence of choices on every platform.
#include "platform/win/winapi.h"

namespace
{

uint32_t g_seed = 1;

} // namespace

void WinSrand(uint32_t seed)
{
    g_seed = seed;
}

int WinRand()
{
    g_seed = g_seed * 214013u + 2531011u;
    return int((g_seed >> 16) & 0x7FFF);
}
