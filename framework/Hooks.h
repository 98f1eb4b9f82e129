// The framework's way into game code. The framework never includes the game
// layer, yet the manager and the game flow create menus, job modes and clip
// players, and the scene calls the effects and the
// object loaders. The game layer (or a developer tool) fills this one table
// before the manager starts; an entry left empty logs one line the first time
// it is needed and the caller takes its fallback.
#pragma once

#include <cstdint>

class MANAGER;
class InteractionMode;
class SCENE;

// The job and mission modes the game flow starts.
enum class GameModeKind : int32_t
{
    MissionTest,
    Pimpin,
    MissionBomb,
    MissionSniper,
    MissionFinal,
    Route,
    MgRoute,
    LongHaul,
};
const char *GameModeKindName(GameModeKind kind);

// The menus the manager and the flow reach by name.
enum class MenuKind : int32_t
{
    Splash,
    StartMenu,
    MainMenu,
    Options,
    Controls,
    Credits,
    TestMenu,
    DriverLog,
};

// What the game flow reads and writes of the current player profile.
class FlowProfile
{
  public:
    virtual ~FlowProfile() = default;
    virtual int32_t CareerKind() const = 0; // 0 delivery routes, 1 story, 2 long hauls
    // Whether story clip 1 or 2 has been seen.
    virtual int32_t StoryVideoSeen(int32_t which) const = 0;
    virtual void SetCareerKind(int32_t kind) = 0;
    virtual void SetNewspaperChoice(int32_t choice) = 0;
    virtual void SetJailed(int32_t jailed) = 0;
    virtual int32_t Save() = 0;
};

struct GameHooks
{
    // The first mode the manager pushes (the splash screen). Empty: the
    // program logs that it has no first mode and ends cleanly.
    InteractionMode *(*createFirstMode)(MANAGER *manager, int32_t id, uint32_t flags);
    InteractionMode *(*createMenu)(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags);
    // A job or mission mode. Empty: the flow logs it and ends the game loop.
    InteractionMode *(*createGameMode)(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags);
    // The clip player and its clip (path, unskippable, chain code played
    // when the clip ends). Empty: as an empty game-mode entry.
    InteractionMode *(*createClipPlayer)(MANAGER *manager, int32_t id, uint32_t flags);
    void (*setClip)(InteractionMode *clipPlayer, const char *path, int32_t unskippable, int32_t chainCode);
    // The current player profile; null when there is none.
    FlowProfile *(*currentProfile)();
    // The scene's effects. Empty: the scene runs without them.
    void (*particleSetup)(SCENE *scene);
    void (*particleUpdateAll)(SCENE *scene, float dt);
    void (*renderEffects)();
    void (*particleDestroyAll)();
    // The level's object loader, called as (scene, level folder). Empty: the
    // level has no objects beyond its world.
    void (*objectLoader)(SCENE *scene, const char *levelFolder);
};

// The one table, all entries empty until the game layer fills them.
GameHooks &Hooks();

// Logs "Hooks: <entry> is empty, <fallback>" once per entry.
void HookMissing(const char *entry, const char *fallback);

// The calls through the table; each logs an empty entry and falls back.
InteractionMode *HookCreateFirstMode(MANAGER *manager, int32_t id, uint32_t flags);
InteractionMode *HookCreateMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags);
InteractionMode *HookCreateGameMode(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags);
InteractionMode *HookCreateClipPlayer(MANAGER *manager, int32_t id, uint32_t flags);
void HookSetClip(InteractionMode *clipPlayer, const char *path, int32_t unskippable, int32_t chainCode);
FlowProfile *HookCurrentProfile();
void HookParticleSetup(SCENE *scene);
void HookParticleUpdateAll(SCENE *scene, float dt);
void HookRenderEffects();
void HookParticleDestroyAll();
void HookObjectLoader(SCENE *scene, const char *levelFolder);

// Empties the table and forgets which empty entries were logged (tests and
// tools that fill it anew).
void ResetHooks();
