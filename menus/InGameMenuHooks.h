// The menus this part of the front end makes through the hook table: a game
// mode's pause panel, the controls screen and the developer's test menu.
#pragma once

#include <cstdint>

#include "framework/Hooks.h"

// The pause panel, the controls screen or the test menu; null for any
// other kind.
InteractionMode *CreateInGameMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags);

// Answers those three kinds in the table's createMenu and hands every other
// kind to the entry that was there before (so it is filled after the rest
// of the front end).
void FillInGameMenuHooks(GameHooks &hooks);
