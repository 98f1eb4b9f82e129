// Menu widgets: image buttons that slide into place, text buttons, and the
// two horizontal value sliders, with the list a mode keeps them in. Widgets
// carry an id chosen by their menu; the operations that take an id act only
// on the widget that has it, so a list can broadcast them.
#pragma once

#include <cstdint>

#include "framework/base/List.h"
#include "vnsdk/src/plcore/bavector.h"

struct Sprite;
struct Sound;

// Widget state bits.
constexpr uint32_t kButtonPressed = 1;
constexpr uint32_t kButtonHeld = 2;        // the press began on this widget
constexpr uint32_t kButtonHighlighted = 4; // mouse over or keyboard

// Input codes the widgets react to.
constexpr int32_t kWidgetMouseButton = 1;
constexpr int32_t kWidgetMouseMove = 5;
constexpr int32_t kWidgetKeyLeft = 203;
constexpr int32_t kWidgetKeyRight = 205;
constexpr int32_t kWidgetJoystickAxis = 34;

class Button : public Type
{
  public:
    uint32_t state = 0;
    int32_t id = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    Sprite *pressedSprite = nullptr;
    Sprite *highlightSprite = nullptr;
    Sprite *normalSprite = nullptr;
    Sound *pressSound = nullptr;
    Sound *releaseSound = nullptr;
    Sound *hoverSound = nullptr;
    VnV2d corners[4] = {};
    int32_t keyHighlight = 0;
    int32_t mouseInside = 0;
    int32_t enabled = 0;
    int32_t shown = 0;

    // Images are names in the Textures folder's Menu folder (null: none).
    Button(int32_t id, void *owner, int32_t enabled, int32_t startX, int32_t startY, int32_t x, int32_t y,
           int32_t width, int32_t height, const char *pressedImage, const char *highlightImage,
           const char *normalImage, Sound *pressSound, Sound *releaseSound, Sound *hoverSound,
           float slideTime, float slideDelay);
    ~Button() override;
    Button(const Button &) = delete;
    Button &operator=(const Button &) = delete;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    virtual int32_t SetEnabled(int32_t id, int32_t on);
    virtual int32_t SetVisible(int32_t id, int32_t on);
    virtual int32_t Highlight(int32_t id, int32_t on);
    virtual int32_t OnMouse(int32_t code, int32_t state, int32_t x, int32_t y);
    virtual int32_t OnMouseMove(int32_t x, int32_t y);
    virtual int32_t OnKey(int32_t code, int32_t state);
    virtual int32_t OnJoystick(int32_t code, int32_t state, float value, float value2);
    virtual int32_t Press(int32_t id, int32_t state);
    virtual int32_t Update(float dt);
    virtual int32_t Draw();
    virtual int32_t SetShape(int32_t id, VnV2d p1, VnV2d p2, VnV2d p3, VnV2d p4);

    // Inside the four corners; the outer edges are outside.
    int32_t HitTest(int32_t px, int32_t py) const;

  protected:
    // For the derived widgets, which have no faces of their own here.
    Button(int32_t id, int32_t enabled, int32_t x, int32_t y, int32_t width, int32_t height, Sound *pressSound,
           Sound *releaseSound, Sound *hoverSound);
    void SetRectangle(int32_t left, int32_t top, int32_t w, int32_t h);
    // The shared mouse handling of image and text buttons; `anyCode` takes
    // every mouse code as the first button, `restart` restarts the sounds.
    int32_t HandleMouse(int32_t code, int32_t state, int32_t px, int32_t py, bool anyCode, bool restart);
    void PlaySound(Sound *sound, bool restart, const void *owner) const;
    int32_t PressWith(int32_t id, int32_t state, bool restart);
};

class TButton : public Button
{
  public:
    char label[256] = {};
    int32_t normalColour = 0;
    int32_t pressedColour = 0;
    int32_t pressedOutline = -1;
    int32_t highlightColour = 0;
    int32_t highlightOutline = -1;
    int32_t font = 0;
    float angle = 0.0f;
    int32_t centred = 0;

    TButton(int32_t id, void *owner, int32_t enabled, int32_t x, int32_t y, int32_t width, int32_t height,
            const char *label, int32_t font, int32_t normal, int32_t pressed, int32_t highlight,
            int32_t highlightOutline, Sound *pressSound, Sound *releaseSound, Sound *hoverSound, float angle,
            int32_t centred);
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    void SetText(const char *text);
    int32_t OnMouse(int32_t code, int32_t state, int32_t x, int32_t y) override;
    int32_t Press(int32_t id, int32_t state) override;
    int32_t Draw() override;
};

typedef void (*SliderChangeFunc)(float value);

// What the old-style and the current slider share; only the knob's height
// and the hit band differ.
class SliderBase : public Button
{
  public:
    int32_t knobX = 0, knobY = 0;
    int32_t mouseX = 0, mouseY = 0;
    float value = 0.0f, min = 0.0f, max = 0.0f, range = 0.0f;
    Sprite *barSprite = nullptr;  // not owned
    Sprite *knobSprite = nullptr; // not owned
    // The highlight image (Button's highlightSprite, owned) is drawn here;
    // for Slider highlightY is also the height of the hit band.
    int32_t highlightX = 0, highlightY = 0;
    float steps = 0.0f; // non-zero: three positions (min, half of max, max)
    int32_t margin = 0;
    int32_t inside = 0;
    SliderChangeFunc onChange = nullptr;

    int32_t OnMouse(int32_t code, int32_t state, int32_t x, int32_t y) override;
    int32_t OnMouseMove(int32_t x, int32_t y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnJoystick(int32_t code, int32_t state, float value, float value2) override;
    int32_t Press(int32_t id, int32_t state) override;
    int32_t Draw() override;
    virtual int32_t ClearHighlight();

    // knobX for the current value (a range of 0 puts the knob at the start).
    void PlaceKnob();
    virtual int32_t InsideSlider(int32_t px, int32_t py) const = 0;

  protected:
    SliderBase(int32_t id, int32_t enabled, SliderChangeFunc onChange, int32_t x, int32_t y, int32_t width,
               int32_t height, float value, float min, float max, Sprite *barSprite, Sprite *knobSprite,
               float steps, int32_t highlightX, int32_t highlightY, const char *highlightImage,
               Sound *pressSound, Sound *releaseSound, Sound *hoverSound, int32_t margin, int32_t knobDrop);
    void SetValue(float v);
    void ReadMouse(int32_t *mx, int32_t *my, int32_t fallbackX, int32_t fallbackY) const;
};

class OldSlider : public SliderBase
{
  public:
    OldSlider(int32_t id, void *owner, int32_t enabled, SliderChangeFunc onChange, int32_t x, int32_t y,
              int32_t width, int32_t height, float value, float min, float max, Sprite *barSprite,
              Sprite *knobSprite, float steps, int32_t highlightX, int32_t highlightY,
              const char *highlightImage, Sound *pressSound, Sound *releaseSound, Sound *hoverSound,
              int32_t margin);
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();
    int32_t InsideSlider(int32_t px, int32_t py) const override;
};

class Slider : public SliderBase
{
  public:
    Slider(int32_t id, void *owner, int32_t enabled, SliderChangeFunc onChange, int32_t x, int32_t y,
           int32_t width, int32_t height, float value, float min, float max, Sprite *barSprite,
           Sprite *knobSprite, float steps, int32_t highlightX, int32_t highlightY, const char *highlightImage,
           Sound *pressSound, Sound *releaseSound, Sound *hoverSound, int32_t margin);
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();
    int32_t InsideSlider(int32_t px, int32_t py) const override;
};

class ButtonList : public List
{
  public:
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    void DrawAll();
    int32_t OnMouse(int32_t code, int32_t state, int32_t x, int32_t y);
    int32_t OnMouseMove(int32_t x, int32_t y);
    int32_t OnKey(int32_t id, int32_t state);
    void SetEnabled(int32_t id, int32_t on);
    void SetVisible(int32_t id, int32_t on);
    void HighlightOnly(int32_t id, int32_t on);
    void Highlight(int32_t id, int32_t on);
    void UpdateAll(float dt);
    Button *Find(int32_t id);

  private:
    // The slot on each widget until one returns non-zero.
    void UntilHandled(int32_t (Button::*slot)(int32_t, int32_t), int32_t id, int32_t on);
    // The widget a node holds, or null when its item is no Button.
    static Button *WidgetOf(const TypeRef *node);
};
