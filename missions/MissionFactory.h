// The game's factory of game modes: the story missions here, every other
// kind from the modes' factory. FillGameHooks makes it the hook table's
// createGameMode.
#pragma once

#include <cstdint>

#include "framework/Hooks.h"

InteractionMode *CreateMissionOrMode(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags);
