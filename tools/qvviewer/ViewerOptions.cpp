#include "tools/qvviewer/ViewerOptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace viewer
{
const char kOptionsUsage[] =
    "[--level DIR] [--cycle-cameras SECONDS] [--debug] [--effects] [--follow-camera N] [--frames N [--shot FILE]]";

int ParseOption(int argc, char **argv, int i, Options *options)
{
    const char *option = argv[i];
    if (!std::strcmp(option, "--debug"))
    {
        options->debug = true;
        return 1;
    }
    if (!std::strcmp(option, "--effects"))
    {
        options->effects = true;
        return 1;
    }
    const bool valued = !std::strcmp(option, "--level") || !std::strcmp(option, "--frames") ||
                        !std::strcmp(option, "--shot") || !std::strcmp(option, "--cycle-cameras") ||
                        !std::strcmp(option, "--follow-camera");
    if (!valued)
        return 0;
    if (i + 1 >= argc)
        return -1;
    const char *value = argv[i + 1];
    char *end = nullptr;
    if (!std::strcmp(option, "--level"))
        options->level = value;
    else if (!std::strcmp(option, "--shot"))
        options->shot = value;
    else if (!std::strcmp(option, "--frames"))
    {
        const long n = std::strtol(value, &end, 10);
        if (!end || *end || n <= 0 || n > 1000000)
            return -1;
        options->frames = int32_t(n);
    }
    else if (!std::strcmp(option, "--follow-camera"))
    {
        const long n = std::strtol(value, &end, 10);
        if (!end || *end || n < 0 || n > 255)
            return -1;
        options->followCamera = int32_t(n);
    }
    else
    {
        const double seconds = std::strtod(value, &end);
        if (!end || *end || !(seconds >= 0.1 && seconds <= 3600.0))
            return -1;
        options->cycleSeconds = float(seconds);
    }
    return 2;
}
} // namespace viewer
