#include "tools/qvplay/scenarios/ScenarioSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/LevelObjects.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/ObjectLoaders.h"
#include "objects/vehicles/Semi.h"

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

VehicleScenario::VehicleScenario(MANAGER *m, const char *scenarioName, int argc, char **argv)
    : InteractionMode(m, 0, kModeActive), name(scenarioName)
{
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--level"))
            levelName = argv[i + 1];
}

VehicleScenario::~VehicleScenario() { VehicleScenario::OnDeactivate(); }

int32_t VehicleScenario::OnDeactivate()
{
    if (CurrentView() == this)
        SetCurrentView(nullptr);
    delete semi;
    semi = nullptr;
    delete ownScene;
    ownScene = nullptr;
    scene = nullptr;
    return 1;
}

OBJECT *VehicleScenario::PlayerVehicle() { return semi; }
VnFrame *VehicleScenario::PlayerFrame() { return semi ? semi->frame : nullptr; }
int32_t VehicleScenario::PlayerVelocity(float velocity[3])
{
    for (int k = 0; k < 3; ++k)
        velocity[k] = semi ? semi->velocity[k] : 0.0f;
    return semi ? 1 : 0;
}
int32_t VehicleScenario::PlayerShown() { return semi ? semi->shown : 0; }

bool VehicleScenario::LoadLevel(const char *marker, bool withTraffic)
{
    level = FindScenarioLevel(std::string(manager->levelsFolder) + "\\", levelName, marker);
    truck = std::string(manager->modelsFolder) + "\\Trucks\\Truck";
    ScenarioSay(name, "level %s", level.c_str());
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
    ownScene = new SCENE();
    scene = ownScene;
    const ObjectFamily traffic[] = {ObjectFamily::StaticCar, ObjectFamily::UrbanCar, ObjectFamily::InterstateCar,
                                    ObjectFamily::Trolley};
    if (!withTraffic)
        for (ObjectFamily f : traffic)
            SetObjectFamilyLoader(f, nullptr);
    const int32_t created = ownScene->Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 1);
    if (!withTraffic)
        RegisterObjectLoaders();
    if (!created)
    {
        Stop("the level could not be loaded");
        return false;
    }
    SetCurrentView(this);
    return true;
}

void VehicleScenario::Fail(const std::string &why)
{
    failures.push_back(why);
    ScenarioSay(name, "FAILED: %s", why.c_str());
}

void VehicleScenario::Stop(const std::string &why)
{
    Fail(why);
    finished = 1;
}
