/*
 * Turns each flow code into a change of the manager's mode stack: the finished mode is popped, the
 * game mode deleted, and then a clip or the next job's mode is created through the hooks and
 * shown. Career kind and g_jobNumber choose what comes next. Failure to create or activate a mode
 * travels back up as 0, while success gives a positive result. The global pointers own the modes
 * and the stack only refers to them, so deletion goes through DeleteOwnedMode.
 */
#include "framework/GameFlow.h"

#include <cstdio>
#include <new>

#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Observers.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "platform/win/winapi.h"

InteractionMode *g_gameMode = nullptr;
InteractionMode *g_clipPlayer = nullptr;
InteractionMode *g_driverLog = nullptr;
InteractionMode *g_controls = nullptr;
InteractionMode *g_options = nullptr;
InteractionMode *g_splash = nullptr;

int32_t g_jobNumber = 0;
int32_t g_truckChoice = 0;
int32_t g_truckSubChoice = 0;
int32_t g_previousArea = 0;
int32_t g_currentArea = 0;

namespace
{
constexpr uint32_t kGameModeFlags = kModeActive | kModeNoInput;
constexpr int32_t kKeepGoing = 1;
constexpr int32_t kNoRender = 3;

void DeleteOwned(InteractionMode *&mode) { DeleteOwnedMode(mode); }

// Pass 0 when another mode is about to be shown, so the one below isn't woken in between, and 1
// when the player really returns to it. Clearing the input keeps what was pressed in the old mode
// from reaching the next.
void Pop(int32_t reactivate)
{
    if (!g_manager)
        return;
    g_manager->PopMode(reactivate);
    if (g_manager->input)
        g_manager->input->ClearInput();
}

// Common start of every job or clip of a career. The job number is left alone, as the caller has
// just chosen by it.
void Chain()
{
    if (g_soundSystem)
        g_soundSystem->StopMusic();
    g_truckChoice = 0;
    g_truckSubChoice = 0;
    Log("Chaining to Game");
}

int32_t OutOfMemory()
{
    LogError("Execute: Interaction mode create failed; out of memory.");
    return 0;
}

int32_t ActivateFailed()
{
    LogError("Execute: Interaction mode Activate failed");
    return 0;
}

// A new clip player playing "<Video>\<file>". 1 / 0 after its log line.
int32_t NewClip(const char *file, int32_t unskippable, int32_t chainCode)
{
    // A popped clip player is still allocated until it is deleted, so the previous one goes before
    // its pointer is overwritten.
    DeleteOwned(g_clipPlayer);
    g_clipPlayer = HookCreateClipPlayer(g_manager, 0, kModeActive);
    if (!g_clipPlayer)
        return OutOfMemory();
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\%s", g_manager->videoFolder, file);
    HookSetClip(g_clipPlayer, path, unskippable, chainCode);
    return 1;
}

// A mode that fails to activate is not deleted here; its global pointer still owns it.
int32_t Show(InteractionMode *mode, bool push)
{
    const int32_t ok = push ? g_manager->PushMode(mode) : g_manager->SwitchMode(mode);
    return ok ? 1 : ActivateFailed();
}

int32_t PlayClip(const char *file, int32_t unskippable, int32_t chainCode, bool push, int32_t result)
{
    if (!NewClip(file, unskippable, chainCode))
        return 0;
    return Show(g_clipPlayer, push) ? result : 0;
}

int32_t NewGameMode(GameModeKind kind)
{
    DeleteOwned(g_gameMode);
    g_gameMode = HookCreateGameMode(kind, g_manager, 0, kGameModeFlags);
    if (!g_gameMode)
        return OutOfMemory();
    return Show(g_gameMode, true) ? kNoRender : 0;
}

// A missing key reads as 0. With neither key set, OpeningClip therefore plays the clip unskippable
// and switches to it instead of pushing it.
int32_t SettingsInt(const char *key)
{
    return static_cast<int32_t>(GetPrivateProfileInt("Options", key, 0, GetIniFilePath()));
}

// Story job 0 (and the first job of the other careers): the opening clip.
int32_t OpeningClip()
{
    Chain();
    return PlayClip("Swamp.bik", SettingsInt("FirstVideo") == 0, 0, SettingsInt("HasTrained") != 0, kNoRender);
}

int32_t StartGameMode(GameModeKind kind, int32_t previous, int32_t current)
{
    Chain();
    // The areas are stored before the mode is created, so they are already in place while the
    // creation hook and activation run.
    g_previousArea = previous;
    g_currentArea = current;
    return NewGameMode(kind);
}

int32_t StoryClip(const char *file, int32_t which, int32_t chainCode, const FlowProfile &profile)
{
    Chain();
    // A clip not yet seen can't be skipped. The flag is only read here, not set.
    const int32_t seen = profile.StoryVideoSeen(which);
    Log("Video %i %i", which, seen);
    return PlayClip(file, seen == 0, chainCode, true, kNoRender);
}

// The row of the start table, or -1 when it starts nothing.
int32_t StartNextJob(const FlowProfile *profile)
{
    // Without a profile the career is -1, which matches no branch below, so the story cases can
    // dereference the profile.
    const int32_t career = profile ? profile->CareerKind() : -1;
    const int32_t job = g_jobNumber;
    if (career == kCareerStory)
    {
        switch (job)
        {
        case 0:
            return OpeningClip();
        case 1:
            return StoryClip("Office.bik", 1, 1, *profile);
        case 2:
            // The number is changed before the mode is created, so the mode starts with job 1, not
            // 2.
            g_jobNumber = 1;
            return StartGameMode(GameModeKind::MissionTest, -1, 1);
        case 3:
            return StoryClip("FBI.bik", 2, 3, *profile);
        case 4:
            return StartGameMode(GameModeKind::Pimpin, -1, 4);
        case 5:
            return StartGameMode(GameModeKind::MissionBomb, -1, 4);
        case 6:
            return StartGameMode(GameModeKind::MissionSniper, -1, 1);
        case 7:
            return StartGameMode(GameModeKind::MissionFinal, -1, 2);
        default:
            return -1;
        }
    }
    if (career == kCareerRoutes)
    {
        if (job == 0)
            return OpeningClip();
        // Any job but 0 is a route: job 4 gets area 3, the others area 4.
        return StartGameMode(GameModeKind::Route, -1, job == 4 ? 3 : 4);
    }
    if (career == kCareerHauls)
    {
        if (job == 0)
            return OpeningClip();
        if (job == 4)
            return StartGameMode(GameModeKind::MgRoute, -1, 4);
        // Indexed by job - 1, so job 2 goes to area 4.
        static const int32_t kHaulAreas[] = {5, 4, 6};
        if (job >= 1 && job <= 3)
            return StartGameMode(GameModeKind::LongHaul, -1, kHaulAreas[job - 1]);
        // Job numbers outside 0 to 4 reuse the areas left from before.
        return StartGameMode(GameModeKind::LongHaul, g_previousArea, g_currentArea);
    }
    return -1;
}
} // namespace

// The stack never holds a freed mode.
void DeleteOwnedMode(InteractionMode *&mode)
{
    if (!mode)
        return;
    // Must come before the delete, while the manager can still find the mode on its stack.
    // Clearing the pointer afterwards makes a second call do nothing.
    if (g_manager)
        g_manager->ForgetMode(mode);
    delete mode;
    mode = nullptr;
}

int32_t DeleteGameMode()
{
    DeleteOwned(g_gameMode);
    return 1;
}

int32_t DeleteClipPlayer()
{
    DeleteOwned(g_clipPlayer);
    return 1;
}

int32_t CreateSystemObjects()
{
    MANAGER *manager = new (std::nothrow) MANAGER();
    if (!manager)
        return 0;
    g_manager = manager;
    manager->SetExecuteCallback(GameFlowExecute);
    return 1;
}

void DestroySystemObjects()
{
    // The game mode goes first, as in the manager's Kill: it may still show
    // the menus' pieces. Then the front end frees its menus and saves every
    // profile while the manager and its folders still exist.
    DeleteGameMode();
    HookCall(Hooks().destroyFrontEnd, "destroyFrontEnd");
    // These go before the manager, since DeleteOwned has it forget each mode first.
    DeleteOwned(g_driverLog);
    DeleteOwned(g_controls);
    DeleteOwned(g_options);
    DeleteOwned(g_clipPlayer);
    delete g_manager; // clears the pointer itself
    g_manager = nullptr;
    delete g_keyMapper;
    g_keyMapper = nullptr;
}

int32_t GameFlowExecute(int32_t code, float)
{
    // The observer hears of every code, even when there is no manager to act on it.
    if (Observers().flowCode)
        Observers().flowCode(code);
    if (!g_manager)
        return 0;
    switch (code)
    {
    case kFlowLeaveToMenu:
        // The one case that wakes the mode below through the pop, because nothing else is shown
        // over it.
        Pop(1);
        DeleteGameMode();
        return kKeepGoing;
    case kFlowLeaveAfterClip:
        Pop(0);
        DeleteGameMode();
        DeleteOwned(g_clipPlayer);
        return kNoRender;
    case kFlowJailClip:
        Pop(0);
        DeleteGameMode();
        return PlayClip("VezudJail.bik", 1, -1, false, kKeepGoing);
    case kFlowStoryJail:
    {
        Pop(0);
        DeleteGameMode();
        // Sets up the routes career from its job 1: a later kFlowNextJob then finds kCareerRoutes
        // and starts a Route in area 4. Without a profile the shared values are still reset and
        // the clip still plays.
        g_previousArea = -1;
        g_currentArea = 4;
        if (FlowProfile *profile = HookCurrentProfile())
        {
            profile->SetJailed(1);
            profile->SetCareerKind(kCareerRoutes);
            profile->SetNewspaperChoice(0);
            profile->Save();
        }
        else
            Log("Execute: no player profile to end the story career in");
        g_jobNumber = 1;
        g_truckChoice = 0;
        g_truckSubChoice = 0;
        return PlayClip("ZodeJail.bik", 0, 1, false, kKeepGoing);
    }
    case kFlowNextJob:
    {
        Pop(0);
        DeleteGameMode();
        const int32_t result = StartNextJob(HookCurrentProfile());
        // A result of 0 is a failed start and is passed on to end the loop; only -1, nothing to
        // start, falls through to the menu.
        if (result >= 0)
            return result;
        // Nothing to start: the mode below was popped to without being woken,
        // which would leave the player on a frozen menu. Wake it.
        Log("Execute: no job to start, back to the menu");
        if (InteractionMode *below = g_manager->GetTopMode())
            below->OnActivate();
        return kKeepGoing;
    }
    case kFlowDeathClip:
        Pop(0);
        DeleteGameMode();
        return PlayClip("Fed Death.bik", 1, -1, false, kKeepGoing);
    default:
        return kKeepGoing;
    }
}
