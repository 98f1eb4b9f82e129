#include "app/GameHooks.h"

#include "effects/EffectHooks.h"
#include "framework/Hooks.h"
#include "modes/ModeFactory.h"
#include "modes/ModeLoaders.h"

void FillGameHooks(GameHooks &hooks)
{
    FillEffectHooks(hooks);
    FillModeLoaders();
    if (!hooks.createGameMode)
        hooks.createGameMode = CreateModeOfKind;
}
