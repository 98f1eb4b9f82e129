#include "app/GameHooks.h"

#include "effects/EffectHooks.h"
#include "framework/Hooks.h"
#include "menus/FrontEndHooks.h"

void FillGameHooks(GameHooks &hooks)
{
    FillEffectHooks(hooks);
    FillFrontEndHooks(hooks);
}
