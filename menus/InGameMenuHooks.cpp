#include "menus/InGameMenuHooks.h"

#include <new>

#include "menus/Pause.h"

InteractionMode *CreateInGameMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    switch (kind)
    {
    case MenuKind::Pause:
        return new (std::nothrow) PAUSE(manager, id, flags);
    default:
        return nullptr;
    }
}
