/*
 * Gives the front-end screens one shared empty scene, made on first request and kept until
 * DeleteMenuScene drops it, along with common drawing and input steps. A frame clears the camera
 * in MenuPreRender, then puts its 2D drawing between MenuBeginDraw and MenuEndDraw. Input goes
 * through MenuMouse or MenuActOnButton, which keep selectedButton in step with the button list.
 * Sprites are loaded only into null pointers, and FreeSprite nulls them so that they can be loaded
 * again.
 */
#include "menus/MenuCommon.h"

#include <cstdio>
#include <new>

#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"

InteractionMode *g_startMenu = nullptr;
InteractionMode *g_mainMenu = nullptr;
InteractionMode *g_credits = nullptr;
InteractionMode *g_testMenu = nullptr;

namespace
{
SCENE *g_menuScene = nullptr;

VnCamera *CameraOf(InteractionMode *mode) { return mode && mode->scene ? mode->scene->camera : nullptr; }
} // namespace

SCENE *CreateEmptyScene()
{
    // A failed allocation gives null here instead of an exception, and a scene whose Create fails
    // is deleted, so the caller gets either a created scene or null.
    SCENE *scene = new (std::nothrow) SCENE();
    if (scene && !scene->Create(nullptr, 0, 0, 0, 0, 0, nullptr, 0))
    {
        delete scene;
        scene = nullptr;
    }
    return scene;
}

SCENE *MenuScene()
{
    if (!g_menuScene)
        g_menuScene = CreateEmptyScene();
    else if (g_manager && g_menuScene->camera)
        // The 2D state may have been ended by a screen with a scene of its own.
        g_manager->Activate(g_menuScene->camera);
    return g_menuScene;
}

SCENE *ExistingMenuScene() { return g_menuScene; }

void ReleaseMenuScene(InteractionMode *mode)
{
    // The widgets go before the scene they were built on. The pointer is compared before it is
    // cleared, so a scene of the screen's own is not deleted here.
    mode->buttons.RemoveAll();
    if (mode->scene && mode->scene == g_menuScene)
        DeleteMenuScene();
    mode->scene = nullptr;
    mode->children.RemoveAll();
}

void DeleteMenuScene()
{
    delete g_menuScene;
    g_menuScene = nullptr;
}

int32_t MenuPreRender(InteractionMode *mode)
{
    if (!mode->IsActive())
        return 1;
    if (VnCamera *camera = CameraOf(mode))
    {
        VnRGBA black = {0, 0, 0, 255};
        VnCameraClear(camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    }
    return 1;
}

int32_t MenuOnCommand(InteractionMode *mode)
{
    if (mode->manager && mode->manager->input)
    {
        mode->manager->input->SetMouseSmoothing(2);
        mode->manager->input->SetJoystickRepeat(0);
    }
    Log("Command Processed");
    return 1;
}

int32_t MenuMouse(InteractionMode *mode, int32_t code, int32_t state)
{
    // Without a readable cursor position both coordinates become -1, and the event still reaches
    // the button list with them.
    int32_t x = -1, y = -1;
    if (!mode->manager || !mode->manager->input || mode->manager->input->GetMousePosition(&x, &y) != INPUT_OK)
        x = y = -1;
    const int32_t under = mode->buttons.OnMouseMove(x, y);
    if (under >= 0)
    {
        mode->buttons.HighlightOnly(under, 1);
        mode->selectedButton = under;
    }
    else
        mode->buttons.Highlight(mode->selectedButton, 0);
    return mode->buttons.OnMouse(code, state, x, y);
}

bool MenuActOnButton(InteractionMode *mode, int32_t id, int32_t state)
{
    mode->selectedButton = id;
    return mode->buttons.OnKey(id, state) != 0;
}

bool MenuBeginDraw(InteractionMode *mode)
{
    VnCamera *camera = CameraOf(mode);
    return camera && VnCameraBeginUpdate(camera);
}

void MenuEndDraw(InteractionMode *mode)
{
    if (mode->manager)
        mode->manager->DrawCursor();
    // The camera is not checked again, so this may follow only a MenuBeginDraw that returned true
    // for the same mode.
    VnCameraEndUpdate(CameraOf(mode));
}

namespace
{
// "<folder><separator><name>" as a sprite, when `sprite` holds none yet.
void LoadSprite(Sprite *&sprite, const char *folder, const char *separator, const char *name)
{
    if (sprite)
        return;
    char path[kModeMenuFolder + 64];
    // snprintf returns the length the whole path needs, so a result of sizeof path or more means
    // the path was cut, and a cut path is not loaded.
    const int n = std::snprintf(path, sizeof path, "%s%s%s", folder, separator, name);
    if (n >= 0 && static_cast<size_t>(n) < sizeof path)
        sprite = CreateSprite(path);
    if (!sprite)
        Log("Could not load menu image %s", path);
}
} // namespace

void LoadSharedMenuSprite(Sprite *&sprite, const char *name)
{
    if (g_manager)
        LoadSprite(sprite, g_manager->texturesFolder, "\\Menu\\", name);
}

void LoadMenuSprite(InteractionMode *mode, Sprite *&sprite, const char *name)
{
    LoadSprite(sprite, mode->menuFolder, "", name);
}

void FreeSprite(Sprite *&sprite)
{
    if (sprite)
        DestroySprite(sprite);
    sprite = nullptr;
}
