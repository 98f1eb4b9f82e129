/*
 * Shows one picture with an exit button and turns input into a request to leave. Command and OnKey
 * only set leaveRequest; the next Update while the mode is active acts on it, frees the screen's
 * resources and returns kModeFinished. OnActivate builds only what is missing, so it can run again
 * whether or not Release came in between.
 */
#include "menus/Credits.h"

#include <cstdio>

#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/MenuCommon.h"

namespace
{
Type *CreateNothing() { return nullptr; }
TypeInfo g_creditsRecord("CREDITS", CreateNothing, InteractionMode::GetStaticType());

constexpr int32_t kLeave = 0;
constexpr int32_t kKeyF12 = 88;
} // namespace

CREDITS::CREDITS(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "CREDITS", "Deactivate Main")
{
}

CREDITS::~CREDITS() { Release(); }

TypeInfo *CREDITS::GetType() const { return GetStaticType(); }
TypeInfo *CREDITS::GetStaticType() { return &g_creditsRecord; }

int32_t CREDITS::OnActivate()
{
    BeginActivation("Activating Main Menu");
    leaveRequest = 0;
    if (!scene)
        scene = CreateEmptyScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, background, "Back");
    // Buttons kept from an earlier activation are reused, so a second exit button is not stacked
    // on the first.
    if (buttons.GetCount() == 0 && manager)
    {
        Button *exit = new Button(kLeave, scene, 1, 111, 543, 111, 543, 70, 40, "Options\\Exit", "Options\\Exit",
                                  nullptr, manager->clickOnSound, manager->clickOffSound, manager->overSound, 0.0f,
                                  0.0f);
        exit->SetVisible(kLeave, 1);
        buttons.AddOwned(exit);
    }
    selectedButton = -1;
    Log("Credits Activated");
    return 1;
}

int32_t CREDITS::Release()
{
    leaveRequest = 0;
    FreeSprite(background);
    buttons.RemoveAll();
    delete scene;
    scene = nullptr;
    return 1;
}

void CREDITS::Command(int32_t buttonId)
{
    if (buttonId == kLeave)
        leaveRequest = 1;
}

int32_t CREDITS::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    // F12 is taken out first so that a screenshot does not leave the screen; every other key acts
    // as the exit button.
    if (code == kKeyF12)
    {
        if (state == 2)
            ScreenShot();
    }
    else if (MenuActOnButton(this, kLeave, state))
        leaveRequest = 1;
    return 0;
}

int32_t CREDITS::Update(float)
{
    if (!IsActive() || !leaveRequest)
        return kModeContinue;
    // Release also clears leaveRequest, so it has to come after the test above.
    Release();
    return kModeFinished;
}

