// The first screen: the title picture for 3 seconds, then the information
// screen for 20, each cut short by a key or a click; then the splash hands
// the top of the mode stack to the start menu.
#pragma once

#include "framework/InteractionMode.h"

struct Sprite;

class SPLASH : public InteractionMode
{
  public:
    Sprite *title = nullptr; // Menu\Splash\QV
    Sprite *info = nullptr;  // Menu\Splash\Info
    float timer = 0.0f;
    int32_t firstPhase = 0, secondPhase = 0, done = 0;

    SPLASH(MANAGER *manager, int32_t id, uint32_t flags);
    ~SPLASH() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t PreRender(float dt) override;

  private:
    void Skip();
    void FreeAll();
};
