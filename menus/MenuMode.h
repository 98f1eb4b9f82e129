// What every front-end screen does alike: its tag and menu folder, the
// opening of its activation, its deactivation and collapse lines, and a
// frame drawn as the background picture, the widgets, what the screen adds
// and the mouse cursor, over a camera cleared to black.
#pragma once

#include "framework/InteractionMode.h"

struct Sprite;

class MenuMode : public InteractionMode
{
  public:
    Sprite *background = nullptr; // "<menu folder>Back" on most screens

    // `deactivateLine` is logged by OnDeactivate.
    MenuMode(MANAGER *manager, int32_t id, uint32_t flags, const char *tag, const char *deactivateLine);

    int32_t OnDeactivate() override;
    // "Collapsing <tag>"; the screen stays active.
    int32_t OnCollapse() override;
    int32_t Render(float dt) override;
    int32_t PreRender(float dt) override;

  protected:
    // Logs the line, shows the cursor, sets the active flag and drops
    // pending input.
    void BeginActivation(const char *line);
    // What a deactivation clears besides the active flag.
    virtual void DropRequests() {}
    // Drawn over the widgets, before the cursor.
    virtual void DrawOver(float) {}

  private:
    const char *deactivateLine;
};
