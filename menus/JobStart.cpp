// The job start of the main menu: opening a newspaper's entries and starting
// the chosen one.
#include "menus/JobStart.h"

#include <cstdio>

#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"

namespace
{
constexpr int32_t kEntryCount = kMainEntries;
// The flags every job or mission mode is made with (active, input blocked
// until it has loaded).
constexpr uint32_t kGameModeFlags = 10;

// Rows go by newspaper number and columns by list entry. The empty strings fill each row to eleven
// columns; if kMainEntries grew without new strings here, the added columns would be null pointers
// instead of empty labels.
const char *const kLabels[3][kEntryCount] = {
    {"Training", "Beer", "Produce", "Seafood", "Hot Dogs", "Supplies", "", "", "", "", ""},
    {"Training", "Numbers", "Zode's Vette", "Deep Cover", "Pimpin", "Vendetta", "Make a hit", "Made Man", "", "", ""},
    {"Training", "Fuel Cargo", "Sea Food", "Oranges", "Tractor", "Mardi Gras", "", "", "", "", ""},
};

JobStartRow Clip(const char *file, int32_t chain, int32_t stage)
{
    JobStartRow row;
    row.start = JobStartKind::Clip;
    row.clip = file;
    row.chain = chain;
    row.stage = stage;
    return row;
}

JobStartRow Mode(GameModeKind mode, int32_t area, int32_t stage)
{
    JobStartRow row;
    row.start = JobStartKind::Mode;
    row.mode = mode;
    row.area = area;
    row.stage = stage;
    return row;
}

// Every number but the routes and story ones gives the haul offers, so the caller has to rule out
// a bad newspaper first, as JobEntryOffered does through JobStartFor.
const int32_t *OffersOf(const PlayerProfile &p, int32_t newspaper)
{
    switch (newspaper)
    {
    case kNewspaperRoutes:
        return p.routeOffers;
    case kNewspaperStory:
        return p.storyOffers;
    default:
        return p.haulOffers;
    }
}

int32_t OptionsInt(const char *key)
{
    return static_cast<int32_t>(GetPrivateProfileInt("Options", key, 0, GetIniFilePath()));
}
} // namespace

JobStartRow JobStartFor(int32_t newspaper, int32_t entry)
{
    // In the story, stage equals entry except for entry 2, which has stage 1 like the clip of
    // entry 1.
    if (newspaper == kNewspaperStory)
    {
        switch (entry)
        {
        case 0:
            return Clip("Swamp.bik", 0, 0);
        case 1:
            return Clip("Office.bik", 1, 1);
        case 2:
            return Mode(GameModeKind::MissionTest, 1, 1);
        case 3:
            return Clip("FBI.bik", 3, 3);
        case 4:
            return Mode(GameModeKind::Pimpin, 4, 4);
        case 5:
            return Mode(GameModeKind::MissionBomb, 4, 5);
        case 6:
            return Mode(GameModeKind::MissionSniper, 1, 6);
        case 7:
            return Mode(GameModeKind::MissionFinal, 2, 7);
        default:
            return {};
        }
    }
    if (newspaper == kNewspaperRoutes || newspaper == kNewspaperHauls)
    {
        if (entry == 0)
            return Clip("Swamp.bik", 0, 0);
        if (newspaper == kNewspaperRoutes)
        {
            // Stages count from 0 while entry 0 is the training clip, hence the minus one: entry 3
            // starts in area 4 at stage 2.
            if (entry >= 1 && entry <= 4)
                return Mode(GameModeKind::Route, 4, entry - 1);
            if (entry == 5)
                return Mode(GameModeKind::Route, 3, 4);
            return {};
        }
        static const int32_t kHaulAreas[4] = {1, 5, 4, 6};
        // The range test also guards the table: entry 2 reads kHaulAreas[1], so it starts in area
        // 5 at stage 1.
        if (entry >= 1 && entry <= 4)
            return Mode(GameModeKind::LongHaul, kHaulAreas[entry - 1], entry - 1);
        if (entry == 5)
            return Mode(GameModeKind::MgRoute, 4, 4);
    }
    return {};
}

const char *JobEntryLabel(int32_t newspaper, int32_t entry)
{
    if (newspaper < 0 || newspaper > 2 || entry < 0 || entry >= kEntryCount)
        return "";
    return kLabels[newspaper][entry];
}

bool JobEntryOffered(const PlayerProfile &profile, int32_t newspaper, int32_t entry)
{
    if (entry == 0)
        return newspaper >= 0 && newspaper <= 2;
    // JobStartFor gives None for an unknown newspaper too, so OffersOf is reached only with a real
    // one, and the upper bound keeps the index inside the offers.
    if (entry < 1 || entry >= kProfileOffers || JobStartFor(newspaper, entry).start == JobStartKind::None)
        return false;
    return OffersOf(profile, newspaper)[entry] != 0;
}

// True forbids skipping. Story entries 1 and 3 go by clipFlags 1 and 2, where a zero flag or no
// profile forbids it; other entries go by FirstVideo, where 0 or a missing key does.
bool JobClipUnskippable(const PlayerProfile *profile, int32_t newspaper, int32_t entry)
{
    if (newspaper == kNewspaperStory && entry == 1)
        return !profile || profile->clipFlags[1] == 0;
    if (newspaper == kNewspaperStory && entry == 3)
        return !profile || profile->clipFlags[2] == 0;
    return OptionsInt("FirstVideo") == 0;
}

bool JobClipPushed(int32_t newspaper)
{
    // This answer stands only for entry 0 of the story; StartJob pushes the story's other clips
    // whatever is returned here.
    if (newspaper == kNewspaperStory)
        return false;
    return OptionsInt("HasTrained") != 0;
}

int32_t MAINMENU::StartJob(float dt)
{
    const int32_t entry = g_jobNumber;
    const JobStartRow row = JobStartFor(newspaper, entry);
    // Leaves before anything has changed, so Update can drop the request and the menu goes on.
    if (row.start == JobStartKind::None)
        return -1;
    PlayerProfile *profile = Selected();
    if (g_soundSystem)
        g_soundSystem->StopMusic();
    if (row.start == JobStartKind::Clip)
    {
        bool pushed = JobClipPushed(newspaper);
        if (newspaper == kNewspaperStory && entry != 0)
        {
            pushed = true;
            const int32_t which = entry == 1 ? 1 : 2;
            Log("Video %i %i", static_cast<int>(which), profile ? static_cast<int>(profile->clipFlags[which]) : 0);
        }
        const bool unskippable = JobClipUnskippable(profile, newspaper, entry);
        g_truckChoice = g_truckSubChoice = 0;
        Log("Chaining to Game");
        startJobRequest = backRequest = 0;
        Release();
        DeleteClipPlayer();
        g_clipPlayer = HookCreateClipPlayer(manager, 0, kModeActive);
        if (!g_clipPlayer)
            return ReportError("Execute: Interaction mode create failed; out of memory.");
        char path[kManagerFolder + 32];
        std::snprintf(path, sizeof path, "%s\\%s", manager ? manager->videoFolder : "", row.clip);
        HookSetClip(g_clipPlayer, path, unskippable ? 1 : 0, row.chain);
        // The global changes meaning here, from list entry to job stage; whatever needs the entry
        // uses the copy taken at the top.
        g_jobNumber = row.stage;
        // Pushing keeps the main menu beneath the clip, switching replaces it; a missing manager
        // counts as a failure.
        const int32_t ok = !manager ? 0 : pushed ? manager->PushMode(g_clipPlayer) : manager->SwitchMode(g_clipPlayer);
        return ok ? kMenuPushed : ReportError("Execute: Interaction mode Activate failed");
    }
    // The job's sheet while the mode loads.
    DriverLogOneFrame(g_driverLog, scene, entry, dt, 0);
    g_previousArea = -1;
    // HookCreateGameMode takes neither area nor stage, so these globals are what carries them.
    g_currentArea = row.area;
    g_jobNumber = row.stage;
    g_truckChoice = g_truckSubChoice = 0;
    Log("Chaining to Game");
    startJobRequest = backRequest = 0;
    // Comes after the job's sheet, which is drawn with the scene that Release gives back.
    Release();
    DeleteGameMode();
    g_gameMode = HookCreateGameMode(row.mode, manager, 0, kGameModeFlags);
    if (!g_gameMode)
        return ReportError("Execute: Interaction mode create failed; out of memory.");
    const int32_t ok = manager ? manager->PushMode(g_gameMode) : 0;
    return ok ? kMenuPushed : ReportError("Execute: Interaction mode Activate failed");
}
