// The game layer's one filler of the framework's hook table. app/main.cpp and
// the play runner call it before the manager starts; every game folder that
// provides hook entries adds its own fill call here and nowhere else.
#pragma once

struct GameHooks;

void FillGameHooks(GameHooks &hooks);
