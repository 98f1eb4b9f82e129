#include "menus/FrontEndHooks.h"

#include <initializer_list>
#include <new>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "menus/ClipPlayer.h"
#include "menus/Credits.h"
#include "menus/InGameMenuHooks.h"
#include "menus/DriverLog.h"
#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "menus/Options.h"
#include "menus/Splash.h"
#include "menus/StartMenu.h"

namespace
{
InteractionMode *CreateSplash(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new (std::nothrow) SPLASH(manager, id, flags);
}

// A new menu of the kind; kinds this build has no screen for give null.
InteractionMode *CreateMenu(MenuKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    switch (kind)
    {
    case MenuKind::Splash:
        return CreateSplash(manager, id, flags);
    case MenuKind::StartMenu:
        return new (std::nothrow) STARTMENU(manager, id, flags);
    case MenuKind::MainMenu:
        return new (std::nothrow) MAINMENU(manager, id, flags);
    case MenuKind::Options:
        return new (std::nothrow) OPTIONS(manager, id, flags);
    case MenuKind::Credits:
        return new (std::nothrow) CREDITS(manager, id, flags);
    case MenuKind::DriverLog:
        return new (std::nothrow) DRIVERLOG(manager, id, flags);
    default:
        // The pause panel, the controls screen and the test menu.
        return CreateInGameMenu(kind, manager, id, flags);
    }
}

FlowProfile *Current() { return CurrentProfile(); }

InteractionMode *CreateClipPlayer(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new (std::nothrow) CLIPPLAYER(manager, id, flags);
}

void SetClip(InteractionMode *clipPlayer, const char *path, int32_t unskippable, int32_t chainCode)
{
    if (clipPlayer && clipPlayer->GetType() == CLIPPLAYER::GetStaticType())
        static_cast<CLIPPLAYER *>(clipPlayer)->SetClip(path, unskippable, chainCode);
}
} // namespace

void DestroyFrontEnd()
{
    // The controls and options screens hold pictures of the shared scene's
    // 2D state: they go before it, also when the program ends on them.
    for (InteractionMode **mode : {&g_splash, &g_startMenu, &g_mainMenu, &g_credits, &g_testMenu, &g_controls,
                                   &g_options})
        DeleteOwnedMode(*mode);
    DeleteMenuScene();
    SetCurrentProfile(nullptr);
}

void FillFrontEndHooks(GameHooks &hooks)
{
    hooks.createFirstMode = CreateSplash;
    hooks.createMenu = CreateMenu;
    hooks.currentProfile = Current;
    hooks.createClipPlayer = CreateClipPlayer;
    hooks.setClip = SetClip;
    hooks.destroyFrontEnd = DestroyFrontEnd;
}
