#include "tools/qvplay/starter/StarterMode.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"

namespace play
{
const char *const kStartKinds[] = {"base",   "route",   "training", "haul",   "parade",
                                   "numbers", "missiontest", "rob", "pimpin", "bomb",
                                   "sniper", "final",  nullptr};
// The level each haul starts in, and the parade's.
constexpr int32_t kHaulFirstLevels[4] = {1, 5, 4, 6};
constexpr int32_t kParadeLevel = 4, kParadeStage = 4;
// The story missions as the story newspaper and the clip player start
// them: the profile's job, the job number the mode reads and the area of
// its first visit.
struct StoryStart
{
    const char *name;
    GameModeKind kind;
    int32_t profileJob, jobNumber, area;
};
constexpr StoryStart kStoryStarts[] = {
    {"numbers", GameModeKind::Numbers, 1, 1, 4},
    {"missiontest", GameModeKind::MissionTest, 2, 1, 1},
    {"rob", GameModeKind::MissionRob, 3, 1, 1},
    {"pimpin", GameModeKind::Pimpin, 4, 4, 4},
    {"bomb", GameModeKind::MissionBomb, 5, 5, 4},
    {"sniper", GameModeKind::MissionSniper, 6, 6, 1},
    {"final", GameModeKind::MissionFinal, 7, 7, 2},
};
const StoryStart *StoryStartOf(const std::string &kind)
{
    for (const StoryStart &s : kStoryStarts)
        if (kind == s.name)
            return &s;
    return nullptr;
}

bool StartKindKnown(const std::string &kind)
{
    for (const char *const *k = kStartKinds; *k; ++k)
        if (kind == *k)
            return true;
    return false;
}

namespace
{
class StarterMode;
StarterMode *g_starter = nullptr;

class StarterMode : public InteractionMode
{
  public:
    explicit StarterMode(MANAGER *m) : InteractionMode(m, 0, kModeActive)
    {
        std::snprintf(name, sizeof name, "%s", "STARTER");
        g_starter = this;
    }
    ~StarterMode() override
    {
        if (g_starter == this)
            g_starter = nullptr;
    }
    int32_t OnActivate() override
    {
        // Active again once the mode it started has left: the run is over
        // (the starter has nothing of its own to show).
        if (started)
        {
            Log("%s", "Starter: the mode has ended");
            ended = true;
            return 1;
        }
        Log("%s", "Starter: ready");
        return 1;
    }
    int32_t OnDeactivate() override { return 1; }
    int32_t OnKey(int32_t, int32_t) override { return 1; }
    int32_t OnMouse(int32_t, int32_t, float, float) override { return 1; }
    int32_t OnJoystick(int32_t, int32_t, float, float) override { return 1; }
    int32_t Update(float) override
    {
        if (ended)
            return kModeFinished;
        if (!pending)
            return kModeContinue;
        pending = false;
        return Start() ? kModeContinue : 0;
    }
    int32_t Render(float) override { return 1; }

    bool Take(const StartRequest &r, std::string *error)
    {
        if (pending || started)
            return *error = "the starter has already started a mode", false;
        request = r;
        pending = true;
        return true;
    }

  private:
    // As the main menu's job start: the stage, both areas, the first truck
    // and its variant, then the mode of the kind.
    bool Start()
    {
        started = true;
        g_jobNumber = request.level;
        g_previousArea = g_currentArea = 0;
        g_truckChoice = 0;
        g_truckSubChoice = 0;
        Log("Starter: %s level=%i", request.kind.c_str(), int(request.level));
        GameModeKind kind = GameModeKind::FreeDrive;
        if (request.kind == "route" && !StartJob(kNewspaperRoutes, kCareerRoutes, request.routeKind, 4))
            return false;
        if (request.kind == "route")
            kind = GameModeKind::Route;
        // As the haul newspaper's start: its career, so that each haul done
        // leads to the next and the tractor haul to the parade.
        if (request.kind == "haul" &&
            !StartJob(kNewspaperHauls, kCareerHauls, request.routeKind, kHaulFirstLevels[request.routeKind & 3]))
            return false;
        if (request.kind == "haul")
            kind = GameModeKind::LongHaul;
        if (request.kind == "parade" && !StartJob(kNewspaperHauls, kCareerHauls, kParadeStage, kParadeLevel))
            return false;
        if (request.kind == "parade")
            kind = GameModeKind::MgRoute;
        // As the story newspaper's job: its career, so that a mission's
        // success chains to the next story stage.
        if (const StoryStart *story = StoryStartOf(request.kind))
        {
            if (!StartJob(kNewspaperStory, kCareerStory, story->profileJob, story->area))
                return false;
            g_jobNumber = story->jobNumber;
            kind = story->kind;
            Log("Starter: story job %i in area %i", int(story->profileJob), int(story->area));
        }
        if (request.kind == "training")
        {
            // As the clip player after the training clip: stage 0, a first
            // start (the course reads no profile).
            kind = GameModeKind::Training;
            g_jobNumber = 0;
            g_previousArea = -1;
            Log("%s", "Starter: training");
        }
        InteractionMode *mode = HookCreateGameMode(kind, manager, 0, kModeActive | kModeNoInput);
        if (!mode)
        {
            LogError("Starter: no mode of kind %s", request.kind.c_str());
            return false;
        }
        // The flow owns the game mode and deletes it at shut-down.
        delete g_gameMode;
        g_gameMode = mode;
        if (!manager->PushMode(mode))
        {
            LogError("%s", "Execute: Interaction mode Activate failed");
            return false;
        }
        return true;
    }

    // As the menus' job start: a new profile "CI" on the newspaper with
    // the job and money asked for, saved and in play; the job's stage and
    // the areas of a first start in its level; the log book the job shows
    // its sheet in.
    bool StartJob(int32_t newspaper, int32_t career, int32_t job, int32_t area)
    {
        profile.reset(CreatePlayerProfile());
        if (!profile)
            return false;
        std::snprintf(profile->name, sizeof profile->name, "%s", "CI");
        profile->money = request.money;
        profile->nextJobChain = career;
        profile->newspaper = newspaper;
        profile->job = job;
        // The haul newspaper's offers up to the job asked for (hauls flag n
        // is offer n + 1).
        for (int32_t i = 0; newspaper == kNewspaperHauls && i <= job + 1 && i < kProfileOffers; ++i)
            profile->haulOffers[i] = 1;
        profile->invulnerableTrucks = request.invulnerable;
        if (!SavePlayerProfile(profile.get()))
        {
            LogError("%s", "Starter: the profile CI could not be saved");
            return false;
        }
        SetCurrentProfile(profile.get());
        g_jobNumber = job;
        g_previousArea = -1;
        g_currentArea = area;
        if (!g_driverLog)
            g_driverLog = HookCreateMenu(MenuKind::DriverLog, manager, 101, kModeActive);
        Log("Starter: %s kind=%i money=%i", request.kind.c_str(), int(job), int(request.money));
        return true;
    }

    StartRequest request;
    bool pending = false, started = false, ended = false;
    // The profile outlives the starter's modes; the front end's shut-down
    // lets go of the current profile first.
    static std::unique_ptr<PlayerProfile> profile;
};
std::unique_ptr<PlayerProfile> StarterMode::profile;
} // namespace

InteractionMode *CreateStarterMode(MANAGER *manager) { return new StarterMode(manager); }

bool RequestStart(const StartRequest &request, std::string *error)
{
    if (!g_starter)
        return *error = "no starter: run the script with --starter", false;
    return g_starter->Take(request, error);
}
} // namespace play
