#include "effects/EffectHooks.h"

#include "framework/Hooks.h"

void FillEffectHooks(GameHooks &hooks)
{
    (void)hooks;
}
