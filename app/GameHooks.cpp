#include "app/GameHooks.h"

#include "effects/EffectHooks.h"
#include "framework/Hooks.h"
#include "menus/InGameMenuHooks.h"

void FillGameHooks(GameHooks &hooks)
{
    FillEffectHooks(hooks);
    // Last: it hands the menus it does not make to the entry before it.
    FillInGameMenuHooks(hooks);
}
