// The menus the front end's hook entry hands on to here: a game mode's pause
// panel, the controls screen and the developer's test menu.
#pragma once

#include <cstdint>

#include "framework/Hooks.h"

// The pause panel, the controls screen or the test menu; null for any
// other kind.
InteractionMode *CreateInGameMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags);
