/*
 * Runs the common life of a full-screen menu: activation sets the active flag, and without it
 * rendering and mouse input do nothing. A mouse release on a button becomes a call of the virtual
 * Command, and DropRequests and DrawOver are the other places where a screen adds its own part.
 */
#include "menus/MenuMode.h"

#include <cstdio>

#include "framework/Button.h"
#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"

// Only the pointer to the line is kept, so the text must outlive the screen; a string literal
// does.
MenuMode::MenuMode(MANAGER *owner, int32_t modeId, uint32_t modeFlags, const char *tag, const char *line)
    : InteractionMode(owner, modeId, modeFlags), deactivateLine(line)
{
    std::snprintf(name, sizeof name, "%s", tag);
    SetMenuFolder(name);
}

void MenuMode::BeginActivation(const char *line)
{
    Log("%s", line);
    if (manager)
        manager->SetCursorMode(0);
    flags |= kModeActive;
    if (manager && manager->input)
        manager->input->ClearInput();
}

int32_t MenuMode::OnDeactivate()
{
    Log("%s", deactivateLine);
    flags &= ~kModeActive;
    // Clears a request that Update has not yet acted on, so it does not outlive the deactivation.
    DropRequests();
    return 1;
}

int32_t MenuMode::OnCollapse()
{
    Log("Collapsing %s", name);
    flags |= kModeActive;
    return 1;
}

int32_t MenuMode::Render(float dt)
{
    if (!IsActive() || !MenuBeginDraw(this))
        return 1;
    DrawSpriteAt(background, 0, 0);
    buttons.DrawAll();
    DrawOver(dt);
    MenuEndDraw(this);
    return 1;
}

int32_t MenuMode::PreRender(float) { return MenuPreRender(this); }

int32_t MenuMode::OnMouse(int32_t code, int32_t state, float, float)
{
    if (!IsActive())
        return 0;
    const int32_t released = MenuMouse(this, code, state);
    if (released >= 0)
        Command(released);
    return 0;
}

void MenuMode::AddTextButton(int32_t id, int32_t enabled, int32_t x, int32_t y, int32_t width, int32_t height,
                             const char *label, const TextButtonLook &look)
{
    // The button takes the current scene pointer, so a screen must set its scene before it adds
    // buttons. Without a manager the button has no sounds.
    buttons.AddOwned(new TButton(id, scene, enabled, x, y, width, height, label, look.font, look.normal,
                                 look.pressed, look.highlight, look.highlightOutline,
                                 manager ? manager->clickOnSound : nullptr, manager ? manager->clickOffSound : nullptr,
                                 manager ? manager->overSound : nullptr, 0.0f, look.centred));
}
