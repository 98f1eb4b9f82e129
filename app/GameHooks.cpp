#include "app/GameHooks.h"

#include "effects/EffectHooks.h"
#include "framework/Hooks.h"

void FillGameHooks(GameHooks &hooks)
{
    FillEffectHooks(hooks);
}
