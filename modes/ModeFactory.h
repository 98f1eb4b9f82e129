// The modes' factory of the game-mode kinds they build; null for others.
#pragma once

#include <cstdint>

#include "framework/Hooks.h"

InteractionMode *CreateModeOfKind(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags);
