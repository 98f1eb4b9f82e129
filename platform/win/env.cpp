// Environment variables and the COM start-up calls (nothing to start here).
#include "platform/win/winapi.h"

#include <cstdlib>
#include <cstring>

uint32_t GetEnvironmentVariable(const char *name, char *buffer, uint32_t size)
{
    if (!name || !name[0])
        return 0;
    const char *value = std::getenv(name);
    if (!value)
        return 0;
    const size_t len = std::strlen(value);
    if (len >= UINT32_MAX)
        return 0;
    // Too small: the size needed, terminator included, as the caller expects.
    if (!buffer || size_t(size) < len + 1)
        return uint32_t(len + 1);
    std::memcpy(buffer, value, len + 1);
    return uint32_t(len);
}

int SetEnvironmentVariable(const char *name, const char *value)
{
    if (!name || !name[0] || std::strchr(name, '='))
        return 0;
    if (!value)
        return unsetenv(name) == 0 ? 1 : 0;
    return setenv(name, value, 1) == 0 ? 1 : 0;
}

int CoInitialize(void *reserved)
{
    (void)reserved;
    return 0;
}

void CoUninitialize() {}
