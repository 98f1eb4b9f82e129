/*
 * Runs the effect, front-end, mode and object fillers in turn, then sets createGameMode and
 * cabInterior only where they are still null, so an earlier filler's choice wins.
 */
#include "app/GameHooks.h"

#include "effects/EffectHooks.h"
#include "framework/Hooks.h"
#include "menus/FrontEndHooks.h"
#include "missions/MissionFactory.h"
#include "modes/GameMode.h"
#include "modes/ModeLoaders.h"
#include "objects/ObjectLoaders.h"

void FillGameHooks(GameHooks &hooks)
{
    FillEffectHooks(hooks);
    FillFrontEndHooks(hooks);
    FillModeLoaders();
    RegisterObjectLoaders();
    if (!hooks.createGameMode)
        hooks.createGameMode = CreateMissionOrMode;
    if (!hooks.cabInterior)
        hooks.cabInterior = GAMEMODE::CurrentCabInterior;
}
