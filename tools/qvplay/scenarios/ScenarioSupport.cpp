#include "tools/qvplay/scenarios/ScenarioSupport.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/Scene.h"
#include "framework/base/Log.h"

namespace
{
std::string Slashed(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}
} // namespace

void ScenarioSay(const char *prefix, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s: %s\n", prefix, text);
    std::fflush(stdout);
    Log("%s: %s", prefix, text);
}

std::string FindScenarioLevel(const std::string &levels, const std::string &preferred, const char *marker)
{
    const std::string wanted = levels + preferred + "\\";
    if (std::filesystem::exists(Slashed(wanted) + marker))
        return wanted;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(Slashed(levels), ec))
    {
        const std::string level = levels + e.path().filename().string() + "\\";
        if (e.is_directory() && std::filesystem::exists(Slashed(level) + marker))
            return level;
    }
    return wanted;
}

void ScenarioTicks(SCENE *scene, float *accumulator, float dt)
{
    *accumulator += dt;
    int32_t ticks = 0;
    while (*accumulator > 0.0f)
    {
        scene->Step(0.01f);
        if (++ticks == 6)
        {
            *accumulator = 0.0f;
            break;
        }
        *accumulator -= 0.01f;
    }
}

bool LogHasKarmaMessage()
{
    std::ifstream in("Quorvane.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("KARMA::") != std::string::npos;
}
