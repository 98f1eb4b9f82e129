#include "menus/InGameMenuHooks.h"

#include <new>

#include "menus/Pause.h"

namespace
{
InteractionMode *(*g_otherMenus)(MenuKind, MANAGER *, int32_t, uint32_t) = nullptr;

InteractionMode *CreateMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    if (InteractionMode *mode = CreateInGameMenu(kind, manager, id, flags))
        return mode;
    return g_otherMenus ? g_otherMenus(kind, manager, id, flags) : nullptr;
}
} // namespace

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

void FillInGameMenuHooks(GameHooks &hooks)
{
    if (hooks.createMenu != CreateMenu)
        g_otherMenus = hooks.createMenu;
    hooks.createMenu = CreateMenu;
}
