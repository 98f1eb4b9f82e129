/*
 * Carries a vehicle scenario from loading to verdict. LoadLevel picks a level and fills the
 * scenario's own scene, MakeTruckAtStart puts the tractor in it, and DriveFrame then runs the
 * steering callback, the physics ticks and the scene update for each frame. Failed checks collect
 * in one list, which EndRun turns into the closing line. LoadLevel has to come before
 * MakeTruckAtStart, which uses the scene and paths it sets, and DriveFrame needs both the scene
 * and the tractor.
 */
#include "tools/qvplay/scenarios/ScenarioSupport.h"

#include <cmath>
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
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"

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
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // not read again. Text beyond 511 characters has been cut by then.
    Log("%s: %s", prefix, text);
}

std::string FindScenarioLevel(const std::string &levels, const std::string &preferred, const char *marker)
{
    const std::string wanted = levels + preferred + "\\";
    if (std::filesystem::exists(Slashed(wanted) + marker))
        return wanted;
    std::error_code ec;
    // With the error code, a levels folder that can't be opened gives an empty loop instead of an
    // exception. Directory order is unspecified, so which of several fitting levels is taken can
    // vary.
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
    // The last tick may overshoot, leaving a negative remainder that the next frame pays back.
    // Frames of 1/30 s run 4 ticks (0.0333 to -0.0067), then 3 (0.0267 to -0.0033), so the average
    // stays at 100 ticks a second.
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

float GroundDistance(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

bool HighwayYard(const std::string &level, float yard[2])
{
    VpSpline *deck = LoadSplineFile((level + "Traffic\\highway.spl").c_str());
    if (!deck)
        return false;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int32_t i = 0; i < VpSplineGetNumControlPoints(deck); ++i)
    {
        VnV3d p;
        VpSplineGetControlPoint(deck, i, &p);
        lo[0] = std::fmin(lo[0], p.x), lo[1] = std::fmin(lo[1], p.z);
        hi[0] = std::fmax(hi[0], p.x), hi[1] = std::fmax(hi[1], p.z);
    }
    VpSplineDestroy(deck);
    // Moves from the low corner 9% of the way to the middle of the bounds: for bounds of -1000 to
    // 1000 that is -1000 + 0.09 * 1000 = -910.
    for (int k = 0; k < 2; ++k)
        yard[k] = lo[k] + 0.09f * (0.5f * (lo[k] + hi[k]) - lo[k]);
    return true;
}

// From 350 to 10 the raw difference is -340, which becomes 20. One turn is added or taken at most,
// so the headings must lie less than 540 degrees apart.
float HeadingChange(float from, float to)
{
    float dh = to - from;
    if (dh > 180.0f)
        dh -= 360.0f;
    if (dh < -180.0f)
        dh += 360.0f;
    return dh;
}

float SteerAxisToward(const VnMatrix *S, float x, float z)
{
    const float dx = x - S->pos.x, dz = z - S->pos.z;
    const float along = dx * S->at.x + dz * S->at.z, side = dx * S->right.x + dz * S->right.z;
    // The floor of 0.1 keeps a point beside or behind the vehicle at a sharp angle to its side,
    // which the clamp below turns into full lock.
    const float angle = std::atan2(side, std::fmax(along, 0.1f));
    return std::fmax(-1.0f, std::fmin(1.0f, angle * 1.5f));
}

VehicleScenario::VehicleScenario(MANAGER *m, const char *scenarioName, int argc, char **argv)
    : InteractionMode(m, 0, kModeActive), name(scenarioName)
{
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--level"))
            levelName = argv[i + 1];
}

VehicleScenario::~VehicleScenario() { VehicleScenario::OnDeactivate(); }

// Runs again from the destructor, so it must bear repeating: the pointers are nulled after
// deletion. The vehicle goes before the scene it was created in.
int32_t VehicleScenario::OnDeactivate()
{
    if (CurrentView() == this)
        SetCurrentView(nullptr);
    DeleteVehicle();
    delete ownScene;
    ownScene = nullptr;
    scene = nullptr;
    return 1;
}

OBJECT *VehicleScenario::Vehicle() const { return semi; }

void VehicleScenario::DeleteVehicle()
{
    delete semi;
    semi = nullptr;
}

OBJECT *VehicleScenario::PlayerVehicle() { return Vehicle(); }
VnFrame *VehicleScenario::PlayerFrame() { return Vehicle() ? Vehicle()->frame : nullptr; }
int32_t VehicleScenario::PlayerVelocity(float velocity[3])
{
    const OBJECT *v = Vehicle();
    for (int k = 0; k < 3; ++k)
        velocity[k] = v ? v->velocity[k] : 0.0f;
    return v ? 1 : 0;
}
int32_t VehicleScenario::PlayerShown() { return Vehicle() ? Vehicle()->shown : 0; }

bool VehicleScenario::LoadLevel(const char *marker, const char *vehicle, bool withTraffic)
{
    level = FindScenarioLevel(std::string(manager->levelsFolder) + "\\", levelName, marker);
    truck = std::string(manager->modelsFolder) + "\\Trucks\\" + vehicle;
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
    // Puts the loaders back before the result is checked, so a failed load doesn't leave the
    // traffic families without them.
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

void VehicleScenario::DriveFrame(float dt, float time, float *accumulator, const std::function<void()> &drive)
{
    constexpr float kEngineStart = 1.0f; // the mode starts the engine 1 s in
    if (time >= kEngineStart && time < kEngineStart + 5.0f)
        semi->Drivetrain->EngineStopped = 0;
    // Driving comes before the ticks so that its steering and throttle act in this frame's
    // physics.
    if (time >= kEngineStart)
        drive();
    ScenarioTicks(ownScene, accumulator, dt);
    ownScene->Update(semi->clump, dt);
}

bool VehicleScenario::MakeTruckAtStart()
{
    semi = new SEMI(ownScene);
    if (semi->Create(level.c_str(), truck.c_str(), 1, 0, nullptr))
        return true;
    Stop("the tractor could not be created");
    return false;
}

void VehicleScenario::DriveAlongLane(float laneZ, float mph)
{
    const VnMatrix *S = VnFrameGetMatrix(semi->frame);
    semi->SteerAxis(SteerAxisToward(S, S->pos.x + 20.0f, laneZ));
    if (semi->Drivetrain->MPH < mph)
        semi->Forward(1.0f);
    else
        semi->StopForward();
}

void VehicleScenario::Fail(const std::string &why)
{
    failures.push_back(why);
    ScenarioSay(name, "FAILED: %s", why.c_str());
}

int32_t VehicleScenario::PreRender(float dt)
{
    if (ownScene)
        ownScene->Render(dt, 1);
    return 1;
}

void VehicleScenario::EndRun()
{
    // Has to precede the closing line, because a message found here adds a failure that changes
    // the verdict.
    if (LogHasKarmaMessage())
        Fail("the physics kit reported a message");
    ScenarioSay(name, "%s", failures.empty() ? "all checks held" : "checks failed");
    finished = 1;
}

void VehicleScenario::Stop(const std::string &why)
{
    Fail(why);
    finished = 1;
}
