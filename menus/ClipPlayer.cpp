/*
 * Plays one clip, then hands the game on to what its chain code selects. SetClip stores the path
 * and the code, OnActivate opens the clip and Render draws it. The end of the clip and a skip by
 * key or mouse both set done, which makes Update call Chain. Chain ends this mode, switches to
 * another one or pushes one over it. After a push, chained makes the player leave when it becomes
 * active again. Modes made here are kept in the global g_gameMode.
 */
#include "menus/ClipPlayer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/BinkPlayer.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"

namespace
{
// The creator gives null, as its signature has no room for the owner, id and flags a CLIPPLAYER is
// built with.
Type *CreateNothing() { return nullptr; }
TypeInfo g_clipPlayerRecord("CLIPPLAYER", CreateNothing, InteractionMode::GetStaticType());

constexpr uint32_t kGameModeFlags = 10;
constexpr int32_t kReleased = 2;

// Compares pointers, so it looks for this very object and not for another mode of the same type. A
// null manager, stack or mode counts as not found.
bool OnStack(MANAGER *manager, InteractionMode *mode)
{
    if (!manager || !manager->modes || !mode)
        return false;
    for (int32_t i = 0; i < manager->GetModeCount(); ++i)
        if (manager->modes->ModeAt(i) == mode)
            return true;
    return false;
}

// Called before StartMode, so that the globals already hold the new area and job when the next
// mode is created.
void StartValues(int32_t area, int32_t stage)
{
    g_previousArea = -1;
    g_currentArea = area;
    g_jobNumber = stage;
    g_truckChoice = g_truckSubChoice = 0;
}
} // namespace

CLIPPLAYER::CLIPPLAYER(MANAGER *owner, int32_t modeId, uint32_t modeFlags) : InteractionMode(owner, modeId, modeFlags)
{
    std::snprintf(name, sizeof name, "CLIPPLAYER");
    SetMenuFolder("CLIPPLAYER");
    // Drops what the base constructor left in flags; the mode is inactive until OnActivate sets
    // kModeActive.
    flags = 0;
}

CLIPPLAYER::~CLIPPLAYER()
{
    // The load screen was built on the scene's camera, so it is deleted before the scene.
    delete loadScreen;
    loadScreen = nullptr;
    ClosePlayer();
    delete scene;
    scene = nullptr;
    chain = -1;
    clipFile[0] = '\0';
}

TypeInfo *CLIPPLAYER::GetType() const { return GetStaticType(); }
TypeInfo *CLIPPLAYER::GetStaticType() { return &g_clipPlayerRecord; }

void CLIPPLAYER::SetClip(const char *file, int32_t skipless, int32_t chainCode)
{
    const char *path = file ? file : "";
    // With 2048 characters of room, a path of 2047 still fits with its terminator. A longer one is
    // refused, as a cut path would name a different file.
    if (std::strlen(path) >= sizeof clipFile)
    {
        Log("CLIPPLAYER: clip path too long, refused");
        clipFile[0] = '\0';
    }
    else
        std::snprintf(clipFile, sizeof clipFile, "%s", path);
    unskippable = skipless;
    chain = chainCode;
}

void CLIPPLAYER::ClosePlayer()
{
    // The pointer is null afterwards, so the skip, the end of the clip, deactivation and the
    // destructor can each call this without closing twice.
    if (player)
        player->Close();
    delete player;
    player = nullptr;
}

int32_t CLIPPLAYER::OnActivate()
{
    Log("Load CLIPPLAYER");
    if (manager)
    {
        manager->SetCursorMode(2);
        if (manager->input)
            manager->input->SetJoystickRepeat(400);
    }
    // Set before the chained test below, because Update leaves a chained player only while it is
    // active.
    flags |= kModeActive;
    done = 0;
    if (chained)
        return 1; // Update leaves at once
    if (!scene)
    {
        // A scene that cannot be made is no error here: Render then finds no target and ends the
        // clip, so the chain still runs.
        scene = new (std::nothrow) SCENE();
        if (scene && !scene->Create(nullptr, 0, 0, 0, 0, 1, nullptr, 0))
        {
            delete scene;
            scene = nullptr;
        }
    }
    if (g_soundSystem)
    {
        g_soundSystem->StopMusic();
        g_soundSystem->StopEffects();
    }
    if (!player)
    {
        player = new (std::nothrow) BinkPlayer();
        if (!player)
            return ReportError("OnActivate: Could not allocate Video video");
        // An empty path, from a null or refused SetClip, fails here without reaching Open.
        if (!clipFile[0] || !player->Open(clipFile, 0x80000000u, 0, 1))
        {
            ClosePlayer();
            return ReportError("OnActivate: Could not kiad Video video");
        }
    }
    return 1;
}

// Frees the player and the scene but keeps chained, which has to last until the mode pushed above
// has ended.
int32_t CLIPPLAYER::OnDeactivate()
{
    flags &= ~kModeActive;
    ClosePlayer();
    delete scene;
    scene = nullptr;
    return 1;
}

int32_t CLIPPLAYER::OnKey(int32_t, int32_t state)
{
    // The release of any key skips the clip, unless the clip was set as unskippable.
    if (IsActive() && state == kReleased && !unskippable)
    {
        done = 1;
        ClosePlayer();
    }
    return 0;
}

int32_t CLIPPLAYER::OnMouse(int32_t code, int32_t state, float, float)
{
    // Codes 1 and 2 are the left and right buttons; moves and the wheel do not skip.
    if (IsActive() && (code == 1 || code == 2) && state == kReleased && !unskippable)
        done = 1;
    return 0;
}

int32_t CLIPPLAYER::Render(float)
{
    if (IsActive() && player)
    {
        VnRaster *target = scene && scene->camera ? scene->camera->frameBuffer : nullptr;
        // A frame that cannot be drawn is taken as the end of the clip. A missing camera ends it
        // the same way, so the mode does not wait on a picture that cannot appear.
        if (!target || !player->DrawFrame(target, 0, 0))
        {
            ClosePlayer();
            done = 1;
        }
    }
    return 1;
}

int32_t CLIPPLAYER::Update(float dt)
{
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    // Tested before done, which OnActivate has set back to 0 by the time the player returns from
    // under a pushed mode.
    if (chained && IsActive())
        return kModeFinished; // the mode it chained into has ended
    if (!IsActive() || !done)
        return kModeContinue;
    return Chain(dt);
}

// With push false the new mode takes this one's place; with push true the player stays below it on
// the stack.
int32_t CLIPPLAYER::StartMode(GameModeKind kind, bool push)
{
    Log("Chaining to Game");
    if (!push)
        done = 0;
    // The old game mode has to go first, since the next line overwrites the only pointer used here
    // to reach it.
    DeleteGameMode();
    g_gameMode = HookCreateGameMode(kind, manager, 0, kGameModeFlags);
    if (!g_gameMode)
        return ReportError("Execute: Interaction mode create failed; out of memory.");
    // Set before PushMode, so it is in place whenever the stack next activates the player.
    if (push)
        chained = 1;
    const int32_t ok = !manager ? 0 : push ? manager->PushMode(g_gameMode) : manager->SwitchMode(g_gameMode);
    return ok ? kMenuPushed : ReportError("Execute: Interaction mode Activate failed");
}

int32_t CLIPPLAYER::Chain(float dt)
{
    PlayerProfile *profile = CurrentProfile();
    switch (chain)
    {
    case -1:
        if (!g_startMenu)
            return ReportError("Init: Interaction mode create failed; out of memory.");
        // Below already (every way the flow gets here): leave onto it, so it
        // is never on the stack twice.
        if (OnStack(manager, g_startMenu))
            return kModeFinished;
        return manager && manager->SwitchMode(g_startMenu) ? kMenuPushed
                                                             : ReportError("Init: Interaction mode Activate failed");
    case 0:
        // The load screen is optional: without a camera or memory it is skipped and training still
        // starts.
        if (scene && scene->camera)
        {
            loadScreen = new (std::nothrow) LoadScreen(scene->camera);
            if (loadScreen)
            {
                if (loadScreen->Load("Training"))
                    loadScreen->Step(1);
                delete loadScreen;
                loadScreen = nullptr;
            }
        }
        WritePrivateProfileString("Options", "FirstVideo", "1", GetIniFilePath());
        g_truckChoice = g_truckSubChoice = 0;
        return StartMode(GameModeKind::Training, false);
    case 1:
    {
        const bool story = profile && profile->newspaper == kNewspaperStory;
        // Has to come before StartValues, which overwrites g_jobNumber: job 3 is passed on as 3,
        // and StartValues(4, 0) then sets it to 0.
        DriverLogOneFrame(g_driverLog, scene, story ? 1 : g_jobNumber, dt, 0);
        if (story)
        {
            // The flag is set before the save so that the saved profile contains it.
            profile->clipFlags[1] = 1;
            SavePlayerProfile(profile);
            StartValues(4, 4);
            return StartMode(GameModeKind::Numbers, false);
        }
        StartValues(4, 0);
        // Pushed, not switched, so the player is still on the stack when the route ends and then
        // leaves by way of chained.
        return StartMode(GameModeKind::Route, true);
    }
    case 3:
        DriverLogOneFrame(g_driverLog, scene, 3, dt, 1);
        if (profile)
        {
            profile->clipFlags[1] = 1;
            SavePlayerProfile(profile);
        }
        StartValues(1, 1);
        return StartMode(GameModeKind::MissionRob, false);
    // An unknown code such as 2 ends the mode, so the game does not stay on a finished clip.
    default:
        Log("CLIPPLAYER: no chain %i", static_cast<int>(chain));
        return kModeFinished;
    }
}
