// The modes' factory: the job and mission kinds the game flow starts that
// the modes build (the missions' factory hands every other kind here).
#include "framework/Hooks.h"
#include "modes/ModeFactory.h"

#include "modes/GameMode.h"
#include "modes/LongHaul.h"
#include "modes/MgRoute.h"
#include "modes/Route.h"
#include "modes/TrainingMode.h"

InteractionMode *CreateModeOfKind(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    switch (kind)
    {
    case GameModeKind::FreeDrive:
        return new GAMEMODE(manager, id, flags);
    case GameModeKind::Route:
        return new ROUTE(manager, 0, 10);
    case GameModeKind::MgRoute:
        return new MGROUTE(manager, 0, 10);
    case GameModeKind::LongHaul:
        return new LONGHAUL(manager, 0, 10);
    case GameModeKind::Training:
        return new TRAININGMODE(manager, 0, 10);
    default:
        return nullptr;
    }
}
