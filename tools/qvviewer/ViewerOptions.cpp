/*
 * Turns command-line words into fields of an Options, one option per call. A switch sets its flag
 * and takes one argument; an option with a value takes two, its number being checked for form and
 * range before it is stored. The result tells the caller how far to move on, so 0 (not known here)
 * and -1 (known, but unusable) must stay distinct.
 */
#include "tools/qvviewer/ViewerOptions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace viewer
{
namespace
{
// A whole decimal number within [low, high].
bool ParseCount(const char *text, long low, long high, int32_t *out)
{
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Text without digits leaves end at its start, and "12x" leaves it at the x; both fail. A
    // number too big for long comes back as the nearest limit of long, outside the ranges asked
    // for here.
    if (!end || end == text || *end || n < low || n > high)
        return false;
    *out = int32_t(n);
    return true;
}
// Six finite numbers apart by commas: where the eye is and what it looks at.
bool ParseEye(const char *text, Options *options)
{
    float v[6];
    for (int k = 0; k < 6; ++k)
    {
        char *end = nullptr;
        const double d = std::strtod(text, &end);
        if (!end || end == text || !std::isfinite(d) || std::fabs(d) > 1e6)
            return false;
        v[k] = float(d);
        if (k < 5 && *end != ',')
            return false;
        if (k == 5 && *end)
            return false;
        text = end + 1;
    }
    // Stored only once all six have passed, so a bad list changes nothing: "0,5,0,0,5,10" puts the
    // eye at 0,5,0 looking at 0,5,10.
    for (int k = 0; k < 3; ++k)
    {
        options->eyeFrom[k] = v[k];
        options->eyeTo[k] = v[3 + k];
    }
    options->eyeGiven = true;
    return true;
}
} // namespace

const char kOptionsUsage[] =
    "[--level DIR] [--cycle-cameras SECONDS] [--debug] [--effects] [--objects] [--follow-camera N] [--clone-driver N]\n"
    "    [--rain] [--eye X,Y,Z,X,Y,Z] [--night] [--shadows 0|1|2]\n"
    "    [--frames N [--shot FILE]]";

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
    if (!std::strcmp(option, "--objects"))
    {
        options->objects = true;
        return 1;
    }
    if (!std::strcmp(option, "--rain"))
    {
        options->rain = true;
        return 1;
    }
    if (!std::strcmp(option, "--night"))
    {
        options->night = true;
        return 1;
    }
    // Each name here needs its own branch below, for the last else reads whatever is left as the
    // seconds of --cycle-cameras.
    const bool valued = !std::strcmp(option, "--level") || !std::strcmp(option, "--frames") ||
                        !std::strcmp(option, "--shot") || !std::strcmp(option, "--cycle-cameras") ||
                        !std::strcmp(option, "--follow-camera") ||
                        !std::strcmp(option, "--clone-driver") || !std::strcmp(option, "--eye") ||
                        !std::strcmp(option, "--shadows");
    // Comes before the check for a value, so that an unknown word at the end gives 0, not -1.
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
        return ParseCount(value, 1, 1000000, &options->frames) ? 2 : -1;
    else if (!std::strcmp(option, "--follow-camera"))
        return ParseCount(value, 0, 255, &options->followCamera) ? 2 : -1;
    else if (!std::strcmp(option, "--shadows"))
        return ParseCount(value, 0, 2, &options->shadows) ? 2 : -1;
    else if (!std::strcmp(option, "--clone-driver"))
        return ParseCount(value, 0, 8, &options->driverClones) ? 2 : -1;
    else if (!std::strcmp(option, "--eye"))
        return ParseEye(value, options) ? 2 : -1;
    else
    {
        const double seconds = std::strtod(value, &end);
        // Written as a negated range so that NaN fails too; an empty value reads as 0 and falls
        // below 0.1.
        if (!end || *end || !(seconds >= 0.1 && seconds <= 3600.0))
            return -1;
        options->cycleSeconds = float(seconds);
    }
    return 2;
}
} // namespace viewer
