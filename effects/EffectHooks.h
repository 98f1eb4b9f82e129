// Everything effects/ provides to the layers below it: the framework's effect
// entries of the hook table and the vehicles' effect table. The game's filler,
// the level viewer and the test card call it.
#pragma once

struct GameHooks;

void FillEffectHooks(GameHooks &hooks);
