/*
 * Shows a title picture and then an information screen, and hands over to the start menu.
 * OnActivate loads both sprites and starts the first phase; Update runs one timer through the two
 * phases and sets done after the second. Keys and clicks move through the same phases sooner by
 * way of Skip. Input only changes flags and the timer: the switch of mode happens in Update.
 */
#include "menus/Splash.h"

#include <new>

#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"
#include "menus/StartMenu.h"

namespace
{
constexpr float kTitleSeconds = 3.0f;
constexpr float kInfoSeconds = 20.0f;
// A key during the title leaves this much of the information screen.
constexpr float kInfoAfterKey = 10.0f;

// The type record asks for a creator, but this one makes no object; a SPLASH needs the manager, id
// and flags its constructor takes.
Type *CreateNothing() { return nullptr; }
TypeInfo g_splashRecord("SPLASH", CreateNothing, InteractionMode::GetStaticType());
} // namespace

SPLASH::SPLASH(MANAGER *owner, int32_t modeId, uint32_t modeFlags) : InteractionMode(owner, modeId, modeFlags)
{
    std::snprintf(name, sizeof name, "SPLASH");
    SetMenuFolder(name);
}

SPLASH::~SPLASH() { FreeAll(); }

TypeInfo *SPLASH::GetType() const { return GetStaticType(); }
TypeInfo *SPLASH::GetStaticType() { return &g_splashRecord; }

// Runs on deactivation and again in the destructor, so scene is set to null to keep the second
// delete harmless. The null also makes OnActivate build a new scene.
void SPLASH::FreeAll()
{
    FreeSprite(title);
    FreeSprite(info);
    delete scene;
    scene = nullptr;
}

int32_t SPLASH::OnActivate()
{
    Log("Load Splash");
    if (manager)
    {
        manager->SetCursorMode(kCursorHidden);
        if (manager->input)
            manager->input->SetJoystickRepeat(400);
    }
    flags |= kModeActive;
    done = 0;
    if (scene && manager && scene->camera)
        manager->Activate(scene->camera);
    else if (!scene)
        scene = CreateEmptyScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, title, "QV");
    LoadMenuSprite(this, info, "Info");
    timer = 0.0f;
    firstPhase = 1;
    secondPhase = 0;
    return 1;
}

int32_t SPLASH::OnDeactivate()
{
    flags &= ~kModeActive;
    FreeAll();
    return 1;
}

void SPLASH::Skip()
{
    if (firstPhase)
    {
        firstPhase = 0;
        secondPhase = 1;
        // Starts the timer at 20 - 10 = 10 seconds, so 10 remain.
        timer = kInfoSeconds - kInfoAfterKey;
    }
    else if (secondPhase)
        done = 1;
}

int32_t SPLASH::OnKey(int32_t, int32_t state)
{
    if (IsActive() && state == 2)
        Skip();
    return 0;
}

int32_t SPLASH::OnMouse(int32_t code, int32_t state, float, float)
{
    if (IsActive() && state == 2 && (code == INPUT_VALUE_MOUSE_LEFT || code == INPUT_VALUE_MOUSE_RIGHT))
    {
        // After a click the information screen stays its full time.
        Skip();
        // Takes back the head start Skip gave, so the information screen runs its full 20 seconds.
        // On a second click done is already set and the timer no longer matters.
        timer = 0.0f;
    }
    return 0;
}

int32_t SPLASH::Update(float dt)
{
    if (!IsActive())
        return kModeContinue;
    if (firstPhase)
    {
        timer += dt;
        if (timer >= kTitleSeconds)
        {
            firstPhase = 0;
            secondPhase = 1;
            timer = 0.0f;
        }
    }
    else if (secondPhase)
    {
        timer += dt;
        if (timer >= kInfoSeconds)
            done = 1;
    }
    // done stays set when the switch below fails, so a later Update tries again and reuses
    // g_startMenu if it was made.
    if (!done)
        return kModeContinue;
    if (!g_startMenu)
        g_startMenu = new (std::nothrow) STARTMENU(manager, 0, kModeActive);
    if (!g_startMenu)
        return ReportError("Init: Interaction mode create failed; out of memory.");
    if (!manager || !manager->SwitchMode(g_startMenu))
        return ReportError("Init: Interaction mode Activate failed");
    return kMenuPushed;
}

int32_t SPLASH::Render(float)
{
    if (!IsActive() || !(firstPhase || secondPhase))
        return 1;
    if (!MenuBeginDraw(this))
        return 1;
    // firstPhase alone picks the picture, as the two flags are not set together.
    DrawSpriteAt(firstPhase ? title : info, 0, 0);
    // The splash hides the cursor; MenuEndDraw draws nothing for it.
    MenuEndDraw(this);
    return 1;
}

int32_t SPLASH::PreRender(float) { return MenuPreRender(this); }
