// What every front-end screen does alike: its tag and menu folder, the
// opening of its activation, its deactivation and collapse lines, and a
// frame drawn as the background picture, the widgets, what the screen adds
// and the mouse cursor, over a camera cleared to black.
#pragma once

#include "framework/InteractionMode.h"

struct Sprite;

// How a text button looks: its font, the brush colours of its label when
// normal, pressed and highlighted, the highlight's outline (-1: none), and
// whether the label is centred.
struct TextButtonLook
{
    int32_t font, normal, pressed, highlight, highlightOutline;
    int32_t centred = 0;
};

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
    // The mouse as every menu takes it (MenuMouse): a release on a button
    // runs its Command.
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;

    // What the screen's button `buttonId` does; nothing for other ids.
    virtual void Command(int32_t) {}

  protected:
    // A text button on the screen's scene, enabled or not, with the
    // manager's press, release and hover sounds.
    void AddTextButton(int32_t id, int32_t enabled, int32_t x, int32_t y, int32_t width, int32_t height,
                       const char *label, const TextButtonLook &look);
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
