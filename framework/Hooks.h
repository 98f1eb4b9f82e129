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
class OBJECT;
struct VpAtomic;
struct VpClump;
struct VnMatrix;
struct VnFrame;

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
    FreeDrive, // the base game mode on its own (the level of the job stage)
    Training,   // the training course the first swamp clip chains into
    Numbers,    // the numbers racket after the office clip
    MissionRob, // the robbery after the agents' clip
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
    Pause, // a game mode's pause panel (its child 0)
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
    // What the vehicles and people read and count (with no profile the hook
    // gives null and they skip it):
    // the newspaper choice; 1 lets a traffic wreck restart "jewel.wav".
    virtual int32_t NewspaperChoice() const = 0;
    // Hits and wrecks: +1 per traffic wreck and per car that turns into its
    // damaged model.
    virtual void AddHits(int32_t n) = 0;
    // The reward counter: +1 per traffic wreck; the parked police read it to
    // notice a fresh wreck.
    virtual void AddRewardHits(int32_t n) = 0;
    virtual int32_t RewardHits() const = 0;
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
    // Frees the front end's menus and saves its profiles (shut-down, after
    // the game mode has gone). Empty: skipped.
    void (*destroyFrontEnd)();
    // The scene's effects. Empty: the scene runs without them.
    void (*particleSetup)(SCENE *scene);
    void (*particleUpdateAll)(SCENE *scene, float dt);
    void (*renderEffects)();
    void (*particleDestroyAll)();
    // The level's object loader, called as (scene, level folder). Empty: the
    // level has no objects beyond its world.
    void (*objectLoader)(SCENE *scene, const char *levelFolder);

    // The rest of the scene's effects. Each empty
    // entry is skipped (one log line the first time).
    void (*createShadows)(SCENE *scene);
    void (*updateShadows)(SCENE *scene, float dt);
    void (*renderShadows)(SCENE *scene);
    void (*destroyShadows)();
    // Makes and starts the rear-view mirror for the scene.
    void (*createMirror)(SCENE *scene);
    // Renders the mirror's view behind the target, advancing its slide by dt
    // seconds; show asks it to slide in, else it slides out.
    void (*renderMirror)(SCENE *scene, VpClump *target, float dt, int32_t show);
    void (*drawMirror)(SCENE *scene);
    void (*destroyMirror)();
    // Whether the mirror shows now (0 without a mirror).
    int32_t (*mirrorShown)();
    void (*createReflection)(SCENE *scene);
    void (*updateReflection)(SCENE *scene);
    void (*destroyReflection)();
    void (*createSun)(SCENE *scene);
    void (*igniteSun)(SCENE *scene);
    void (*updateSun)(SCENE *scene, const VnMatrix *target);
    void (*destroySun)();
    // What a shot through the gun sight shows: blood on a shot person
    // (attached to its frame at the hit point, sprayed along `direction`
    // towards the camera, watching the person's value the sight handed on),
    // and sparks with a scorch mark where a shot met the world.
    void (*gunShotPerson)(SCENE *scene, VnFrame *frame, const float point[3], const float direction[3],
                          void *value);
    void (*gunShotWorld)(SCENE *scene, const float point[3], const float normal[3]);
    // The rain emitter of the fog fade, on the game camera's frame.
    void (*startRain)(SCENE *scene);
    // A tagged atomic of an object's model: a corona or an emitter of the
    // particle kind (38 hydrant, 42 flame, 43 smoke, 44 torch with its phase).
    void (*createWorldCoronas)(VpAtomic *atomic, int32_t *shown, const char *entry,
                               const char *effectName, OBJECT *owner);
    void (*addLevelEmitter)(int32_t kind, VpAtomic *atomic, OBJECT *owner, int32_t phase);
    // What the balcony family keeps after the objects have gone.
    void (*destroyBalconyActors)();
    // The current mode's cab interior (null when none).
    VpClump *(*cabInterior)();
    // An owner that goes away: every effect record of that key (its clump,
    // or the object itself) is removed, so nothing points into it.
    void (*forgetEffectOwner)(const void *key);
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

// Calls an entry when it is filled, else logs it once as skipped.
template <typename F, typename... A> void HookCall(F entry, const char *name, A... args)
{
    if (entry)
        entry(args...);
    else
        HookMissing(name, "skipped");
}

// Empties the table and forgets which empty entries were logged (tests and
// tools that fill it anew).
void ResetHooks();
