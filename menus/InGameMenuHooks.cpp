/*
 * Picks the screen class for a menu kind and makes it with a non-throwing new, so a null result
 * means either an unlisted kind or no memory.
 */
#include "menus/InGameMenuHooks.h"

#include <new>

#include "menus/Controls.h"
#include "menus/Pause.h"
#include "menus/TestMenu.h"

InteractionMode *CreateInGameMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    switch (kind)
    {
    case MenuKind::Pause:
        return new (std::nothrow) PAUSE(manager, id, flags);
    case MenuKind::Controls:
        return new (std::nothrow) CONTROLS(manager, id, flags);
    case MenuKind::TestMenu:
        return new (std::nothrow) TESTMENU(manager, id, flags);
    default:
        return nullptr;
    }
}
