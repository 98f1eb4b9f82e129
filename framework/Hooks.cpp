/*
 * Holds the one table of function pointers and wraps some of its entries in forwarders that test
 * for null. A filled entry gets the arguments unchanged and its result goes straight back; an
 * empty one is reported through HookMissing, and the forwarder returns null or does nothing.
 * Callers of the creating forwarders must therefore cope with a null mode. The table and the set
 * of names already reported are shared by the whole program, and ResetHooks clears both together.
 */
#include "framework/Hooks.h"

#include <cstring>
#include <set>
#include <string>

#include "framework/base/Log.h"

namespace
{
GameHooks g_hooks = {};
// A function-local static is built on first use, so a report made while other globals are still
// being constructed finds a working set.
std::set<std::string> &LoggedEntries()
{
    static std::set<std::string> logged;
    return logged;
}
} // namespace

GameHooks &Hooks() { return g_hooks; }

void ResetHooks()
{
    g_hooks = GameHooks{};
    // Without this, an entry that is still empty after the reset would stay silent.
    LoggedEntries().clear();
}

void HookMissing(const char *entry, const char *fallback)
{
    // The second member is true only when the name was new. Names compare by text, not by pointer,
    // so the first caller's fallback wording is the one logged. The entry must not be null, since
    // a std::string is built from it.
    if (LoggedEntries().insert(entry).second)
        Log("Hooks: %s is empty, %s", entry, fallback);
}

const char *GameModeKindName(GameModeKind kind)
{
    switch (kind)
    {
    case GameModeKind::MissionTest:
        return "MISSIONTEST";
    case GameModeKind::Pimpin:
        return "PIMPIN";
    case GameModeKind::MissionBomb:
        return "MISSIONBOMB";
    case GameModeKind::MissionSniper:
        return "MISSIONSNIPER";
    case GameModeKind::MissionFinal:
        return "MISSIONFINAL";
    case GameModeKind::Route:
        return "ROUTE";
    case GameModeKind::MgRoute:
        return "MGROUTE";
    case GameModeKind::LongHaul:
        return "LONGHAUL";
    case GameModeKind::FreeDrive:
        // The text is not always the enumerator's name: FreeDrive gives "GAMEMODE" and Training
        // gives "TRAININGMODE".
        return "GAMEMODE";
    case GameModeKind::Training:
        return "TRAININGMODE";
    case GameModeKind::Numbers:
        return "NUMBERS";
    case GameModeKind::MissionRob:
        return "MISSIONROB";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "?";
}

InteractionMode *HookCreateFirstMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    if (g_hooks.createFirstMode)
        return g_hooks.createFirstMode(manager, id, flags);
    HookMissing("createFirstMode", "no first mode");
    return nullptr;
}

InteractionMode *HookCreateMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    if (g_hooks.createMenu)
        return g_hooks.createMenu(kind, manager, id, flags);
    HookMissing("createMenu", "no menu");
    return nullptr;
}

InteractionMode *HookCreateGameMode(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    if (g_hooks.createGameMode)
        return g_hooks.createGameMode(kind, manager, id, flags);
    HookMissing("createGameMode", "no game mode");
    return nullptr;
}

InteractionMode *HookCreateClipPlayer(MANAGER *manager, int32_t id, uint32_t flags)
{
    if (g_hooks.createClipPlayer)
        return g_hooks.createClipPlayer(manager, id, flags);
    HookMissing("createClipPlayer", "no clip player");
    return nullptr;
}

void HookSetClip(InteractionMode *clipPlayer, const char *path, int32_t unskippable, int32_t chainCode)
{
    if (g_hooks.setClip)
        g_hooks.setClip(clipPlayer, path, unskippable, chainCode);
    else
        HookMissing("setClip", "the clip player has no clip");
}

FlowProfile *HookCurrentProfile()
{
    // A null from a filled entry is passed on without a log line, so only the log tells "no
    // profile" from "no hook".
    if (g_hooks.currentProfile)
        return g_hooks.currentProfile();
    HookMissing("currentProfile", "no player profile");
    return nullptr;
}

void HookParticleSetup(SCENE *scene)
{
    if (g_hooks.particleSetup)
        g_hooks.particleSetup(scene);
    else
        HookMissing("particleSetup", "no particles");
}

void HookParticleUpdateAll(SCENE *scene, float dt)
{
    if (g_hooks.particleUpdateAll)
        g_hooks.particleUpdateAll(scene, dt);
    else
        HookMissing("particleUpdateAll", "no particles");
}

void HookRenderEffects()
{
    if (g_hooks.renderEffects)
        g_hooks.renderEffects();
    else
        HookMissing("renderEffects", "no effects drawn");
}

void HookParticleDestroyAll()
{
    if (g_hooks.particleDestroyAll)
        g_hooks.particleDestroyAll();
    else
        HookMissing("particleDestroyAll", "no particles");
}

void HookObjectLoader(SCENE *scene, const char *levelFolder)
{
    if (g_hooks.objectLoader)
        g_hooks.objectLoader(scene, levelFolder);
    else
        HookMissing("objectLoader", "the level has no objects");
}
