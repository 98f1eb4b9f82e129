/*
 * Implements the menu widgets, namely image buttons, text buttons and sliders, and the list that
 * passes input, time and drawing on to them. A widget keeps its condition as bits in state: a
 * mouse press inside sets pressed and held, and a release counts as a click only if pressed is
 * still set and the point is inside. The list hands the id of the clicked widget back to its
 * caller. Sliders turn the same events into a value and report it through onChange. Keyboard
 * presses are addressed by id through PressWith and need no mouse position.
 */
#include "framework/Button.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"

namespace
{
Type *CreateButtonList() { return new ButtonList(); }

// Widgets are made by their menus with their ids and images: their records
// make none.
TypeInfo g_buttonRecord("Button", nullptr, Type::GetStaticType());
TypeInfo g_buttonListRecord("ButtonList", CreateButtonList, List::GetStaticType());
TypeInfo g_tButtonRecord("TButton", nullptr, &g_buttonRecord);
TypeInfo g_oldSliderRecord("OldSlider", nullptr, &g_buttonRecord);
TypeInfo g_sliderRecord("Slider", nullptr, &g_buttonRecord);
// Known to the class chain only; no widget of this class exists.
TypeInfo g_tSliderRecord("TSlider", nullptr, &g_buttonRecord);

// Gives null for an empty name, without a manager, or when the path does not fit. The widget then
// simply lacks that face, and Draw returns 0 when it would be needed.
Sprite *LoadFace(const char *image)
{
    if (!image || !image[0] || !g_manager)
        return nullptr;
    char path[kManagerFolder + 300];
    const int n = std::snprintf(path, sizeof path, "%s\\Menu\\%s", g_manager->texturesFolder, image);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    Sprite *s = CreateSprite(path);
    if (!s)
        Log("Button: Could not load image %s", path);
    return s;
}

// The sign tells on which side of the line a to b the point lies. For a = (0, 0), b = (10, 0) and
// p = (5, 3) it is 10 * 3 - 0 * 5 = 30.
float Cross(VnV2d a, VnV2d b, VnV2d p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Inside triangle (a, b, c) whose edge c-a is the quadrilateral's inner
// diagonal: the outer edges a-b and b-c hold nothing, a point on the
// diagonal counts, so no dead line runs across the button.
bool InsideHalf(VnV2d a, VnV2d b, VnV2d c, VnV2d p)
{
    // The point is inside when all three signs agree. For a 100 x 40 button at the origin, the
    // first half is (0, 0), (100, 0), (100, 40); the point (50, 10) gives 1000, 2000 and 1000, so
    // it is inside. Comparing signs with each other, not with a fixed one, accepts corners given
    // in either direction.
    const float d1 = Cross(a, b, p), d2 = Cross(b, c, p), d3 = Cross(c, a, p);
    if (d1 == 0.0f || d2 == 0.0f)
        return false;
    const bool positive = d1 > 0.0f;
    if ((d2 > 0.0f) != positive)
        return false;
    return d3 == 0.0f || (d3 > 0.0f) == positive;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

// ---- Button ------------------------------------------------------------------

Button::Button(int32_t i, int32_t on, int32_t bx, int32_t by, int32_t w, int32_t h, Sound *press,
               Sound *release, Sound *hover)
    : id(i), pressSound(press), releaseSound(release), hoverSound(hover), enabled(on)
{
    SetRectangle(bx, by, w, h);
}

// The hit rectangle is at the final position from the start, even while the images are still
// sliding there.
Button::Button(int32_t i, void *, int32_t on, int32_t startX, int32_t startY, int32_t bx, int32_t by,
               int32_t w, int32_t h, const char *pressedImage, const char *highlightImage,
               const char *normalImage, Sound *press, Sound *release, Sound *hover, float slideTime,
               float slideDelay)
    : Button(i, on, bx, by, w, h, press, release, hover)
{
    pressedSprite = LoadFace(pressedImage);
    highlightSprite = LoadFace(highlightImage);
    normalSprite = LoadFace(normalImage);
    const VnV2d to = {static_cast<float>(bx), static_cast<float>(by)};
    const VnV2d from = {static_cast<float>(startX), static_cast<float>(startY)};
    for (Sprite *s : {pressedSprite, highlightSprite, normalSprite})
    {
        if (!s)
            continue;
        // With equal start and end points there is nothing to animate, so the sprite is placed
        // directly.
        if (startX == bx && startY == by)
            s->position = to;
        else
            SetSpriteSlide(s, from, to, slideTime, slideDelay);
    }
}

// The faces belong to the button and go with it; the sounds are only borrowed and are left alone.
Button::~Button()
{
    DestroySprite(pressedSprite);
    DestroySprite(highlightSprite);
    DestroySprite(normalSprite);
}

TypeInfo *Button::GetType() const { return GetStaticType(); }
TypeInfo *Button::GetStaticType() { return &g_buttonRecord; }

void Button::SetRectangle(int32_t left, int32_t top, int32_t w, int32_t h)
{
    x = left;
    y = top;
    width = w;
    height = h;
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    // The corners run round the rectangle from the top left. HitTest depends on this, as it splits
    // the shape along the line from corner 0 to corner 2.
    corners[0] = {l, t};
    corners[1] = {l + w, t};
    corners[2] = {l + w, t + h};
    corners[3] = {l, t + h};
}

int32_t Button::HitTest(int32_t px, int32_t py) const
{
    const VnV2d p = {static_cast<float>(px), static_cast<float>(py)};
    // The outer edges do not count: a button at x = 100 is not hit at exactly 100, but is at 101.
    return InsideHalf(corners[0], corners[1], corners[2], p) || InsideHalf(corners[2], corners[3], corners[0], p);
}

void Button::PlaySound(Sound *sound, bool restart, const void *owner) const
{
    if (!g_soundSystem || !sound)
        return;
    if (restart)
        g_soundSystem->Restart(sound, owner);
    else
        g_soundSystem->Play(sound, owner);
}

// The result says whether the id was this widget's, not whether anything changed; ButtonList stops
// its walk on it.
int32_t Button::SetEnabled(int32_t i, int32_t on)
{
    if (i != id)
        return 0;
    enabled = on;
    return 1;
}

int32_t Button::SetVisible(int32_t i, int32_t on)
{
    if (i != id)
        return 0;
    shown = on;
    return 1;
}

// Being called with another widget's id takes the keyboard highlight away, which is how
// HighlightOnly moves it from one widget to the next.
int32_t Button::Highlight(int32_t i, int32_t on)
{
    if (i == id)
    {
        keyHighlight = on;
        state = on ? (state | kButtonHighlighted) : (state & ~kButtonHighlighted);
        return 1;
    }
    // Tested first so that a highlight which came from the mouse alone is kept.
    if (keyHighlight)
    {
        keyHighlight = 0;
        state &= ~kButtonHighlighted;
    }
    return 0;
}

// Returns 1 only for a completed click. With anyCode, presses and releases count whatever the
// code; otherwise only kWidgetMouseButton does. Restart chooses how the sounds are played.
int32_t Button::HandleMouse(int32_t code, int32_t st, int32_t px, int32_t py, bool anyCode, bool restart)
{
    if (!enabled)
        return 0;
    const int32_t in = HitTest(px, py);
    if (anyCode || code == kWidgetMouseButton)
    {
        if (st == 1 && in)
        {
            state |= kButtonPressed | kButtonHeld;
            PlaySound(pressSound, restart, nullptr);
        }
        else if (st == 2)
        {
            // Read before the bits are cleared, since the click test below needs the old state.
            const bool wasPressed = (state & kButtonPressed) != 0;
            state &= ~(kButtonPressed | kButtonHeld);
            if (wasPressed && in)
            {
                PlaySound(releaseSound, restart, nullptr);
                mouseInside = in;
                return 1;
            }
        }
    }
    // While held, pressed follows the pointer: press inside, drag off and release gives no click,
    // but dragging back before the release does.
    if (state & kButtonHeld)
        state = in ? (state | kButtonPressed) : (state & ~kButtonPressed);
    mouseInside = in;
    return 0;
}

int32_t Button::OnMouse(int32_t code, int32_t st, int32_t px, int32_t py)
{
    return HandleMouse(code, st, px, py, false, true);
}

int32_t Button::OnMouseMove(int32_t px, int32_t py)
{
    if (!enabled)
        return 0;
    // A press held on the widget survives leaving it: pressed follows the
    // mouse, so moving off and back before the release still reports it.
    const uint32_t held = state & kButtonHeld;
    if (!HitTest(px, py))
    {
        // Only the held bit survives. A keyboard highlight still shows, because Draw also looks at
        // keyHighlight.
        state = held;
        mouseInside = 0;
        return 0;
    }
    // Both tests fail once the pointer is inside, so the sound plays on entering and not on each
    // move.
    if (!(state & kButtonHighlighted) && !mouseInside)
        PlaySound(hoverSound, true, this);
    mouseInside = 1;
    state |= kButtonHighlighted | (held ? kButtonPressed : 0);
    return 1;
}

int32_t Button::OnKey(int32_t, int32_t) { return 0; }
int32_t Button::OnJoystick(int32_t, int32_t, float, float) { return 0; }

// The press and release of a widget chosen by id. Repeated presses sound only once, as the pressed
// bit is already set; a release returns 1 without asking for an earlier press, unlike the mouse
// path.
int32_t Button::PressWith(int32_t i, int32_t st, bool restart)
{
    if (i != id || !enabled)
        return 0;
    if (st == 1)
    {
        if (!(state & kButtonPressed))
            PlaySound(pressSound, restart, nullptr);
        state |= kButtonPressed;
        return 0;
    }
    if (st == 2)
    {
        PlaySound(releaseSound, restart, nullptr);
        state &= ~kButtonPressed;
        return 1;
    }
    return 0;
}

int32_t Button::Press(int32_t i, int32_t st) { return PressWith(i, st, true); }

int32_t Button::Update(float dt)
{
    // Sprites that have finished sliding, or were placed at rest, are skipped.
    for (Sprite *s : {pressedSprite, highlightSprite, normalSprite})
        if (s && s->sliding)
            AnimateSprite(s, dt);
    return 1;
}

int32_t Button::Draw()
{
    Sprite *face = nullptr;
    // Pressed wins over highlighted. The shown flag matters only while the button is disabled; it
    // then appears with its pressed face, or the normal one if there is none.
    if (enabled)
    {
        if (state & kButtonPressed)
            face = pressedSprite;
        else if ((state & kButtonHighlighted) || keyHighlight)
            face = highlightSprite;
        else
            face = normalSprite;
    }
    else if (shown)
        face = pressedSprite ? pressedSprite : normalSprite;
    if (!face)
        return 0;
    return DrawSprite(face);
}

// Replaces only the area that HitTest uses; x, y, width and height stay as they were. The points
// must go round the shape in order, as SetRectangle's do.
int32_t Button::SetShape(int32_t i, VnV2d p1, VnV2d p2, VnV2d p3, VnV2d p4)
{
    if (i != id)
        return 0;
    corners[0] = p1;
    corners[1] = p2;
    corners[2] = p3;
    corners[3] = p4;
    return 1;
}

// ---- TButton -----------------------------------------------------------------

TButton::TButton(int32_t i, void *, int32_t on, int32_t bx, int32_t by, int32_t w, int32_t h, const char *text,
                 int32_t f, int32_t normal, int32_t pressed, int32_t highlight, int32_t outline, Sound *press,
                 Sound *release, Sound *hover, float a, int32_t centre)
    : Button(i, on, bx, by, w, h, press, release, hover), normalColour(normal), pressedColour(pressed),
      pressedOutline(outline != -1 ? pressed : -1), highlightColour(highlight), highlightOutline(outline),
      font(f), angle(a), centred(centre)
{
    // A centred label at (400, 300) with a 200 x 40 area gets the rectangle starting at (300,
    // 280). SetRectangle also overwrites x and y, which is why they are set again below.
    if (centred)
        SetRectangle(bx - w / 2, by - h / 2, w, h);
    // The label is drawn at the given point whatever the hit rectangle is.
    x = bx;
    y = by;
    // Keeps a disabled text button on screen, in its pressed colours, until SetVisible turns it
    // off.
    shown = 1;
    SetText(text);
    Log("TButton Create %s", label);
}

TypeInfo *TButton::GetType() const { return GetStaticType(); }
TypeInfo *TButton::GetStaticType() { return &g_tButtonRecord; }

void TButton::SetText(const char *text)
{
    // Text too long for the label is cut, and null gives an empty label.
    std::snprintf(label, sizeof label, "%s", text ? text : "");
}

int32_t TButton::OnMouse(int32_t code, int32_t st, int32_t px, int32_t py)
{
    // Differs from Button in taking any mouse code and in not restarting sounds.
    return HandleMouse(code, st, px, py, true, false);
}

int32_t TButton::Press(int32_t i, int32_t st) { return PressWith(i, st, false); }

int32_t TButton::Draw()
{
    if (!g_manager || !g_manager->text)
        return 0;
    // An outline of -1 stands for none; the normal state has none, whatever was passed to the
    // constructor.
    int32_t colour = normalColour, outline = -1;
    if (enabled)
    {
        if (state & kButtonPressed)
        {
            colour = pressedColour;
            outline = pressedOutline;
        }
        else if ((state & kButtonHighlighted) || keyHighlight)
        {
            colour = highlightColour;
            outline = highlightOutline;
        }
    }
    else if (shown)
    {
        colour = pressedColour;
        outline = pressedOutline;
    }
    else
        return 0;
    g_manager->text->DisplayText(x, y, label, font, colour, centred ? kTextCentre : 0, outline, angle);
    return 1;
}

// ---- Sliders -----------------------------------------------------------------

SliderBase::SliderBase(int32_t i, int32_t on, SliderChangeFunc change, int32_t sx, int32_t sy, int32_t w,
                       int32_t h, float v, float lo, float hi, Sprite *bar, Sprite *knob, float st,
                       int32_t hx, int32_t hy, const char *highlightImage, Sound *press, Sound *release,
                       Sound *hover, int32_t inset, int32_t knobDrop)
    : Button(i, on, sx + inset, sy, w - 2 * inset, h, press, release, hover), value(v), min(lo), max(hi),
      range(hi - lo), barSprite(bar), knobSprite(knob), highlightX(hx), highlightY(hy), steps(st),
      margin(inset), onChange(change)
{
    // Kept in the base class's member, so ~Button releases it.
    highlightSprite = LoadFace(highlightImage);
    shown = 1;
    PlaceKnob();
    // Worked out once: the knob moves only sideways, so PlaceKnob leaves this alone.
    knobY = y - height / 2 - (knobSprite ? knobSprite->height / 2 : 0) + knobDrop;
    // Gives the first drag a starting point to measure from.
    ReadMouse(&mouseX, &mouseY, 0, 0);
}

void SliderBase::PlaceKnob()
{
    // Measured from the minimum; a slider with no range keeps its knob at
    // the start instead of dividing by zero.
    const float f = range != 0.0f ? (value - min) / range : 0.0f;
    // Centres the knob on the value's point along the travel. With x = 110, width 180, a knob 20
    // wide and a value halfway, that is 90 - 10 + 110 = 190.
    knobX = static_cast<int32_t>(f * static_cast<float>(width)) - (knobSprite ? knobSprite->width / 2 : 0) + x;
}

// Does not clamp, so callers must pass a value in range. The callback runs on each call, even if
// the value is the same.
void SliderBase::SetValue(float v)
{
    value = v;
    PlaceKnob();
    if (onChange)
        onChange(value);
}

// The outputs are filled with the fallback first, so they hold a defined position without a
// manager or input.
void SliderBase::ReadMouse(int32_t *mx, int32_t *my, int32_t fallbackX, int32_t fallbackY) const
{
    *mx = fallbackX;
    *my = fallbackY;
    if (g_manager && g_manager->input)
        g_manager->input->GetMousePosition(mx, my);
}

int32_t SliderBase::OnMouse(int32_t code, int32_t st, int32_t px, int32_t py)
{
    if (!enabled)
        return 0;
    if (code == kWidgetMouseButton && st == 1 && InsideSlider(px, py))
    {
        state |= kButtonPressed | kButtonHeld;
        PlaySound(pressSound, false, nullptr);
    }
    else if (code == kWidgetMouseButton && st == 2)
    {
        const bool wasPressed = (state & kButtonPressed) != 0;
        state &= ~(kButtonPressed | kButtonHeld);
        if (wasPressed && InsideSlider(px, py))
        {
            PlaySound(releaseSound, false, nullptr);
            ReadMouse(&mouseX, &mouseY, px, py);
            // A slider with steps jumps to one of three values depending on where the button is
            // released. With x = 110 and width 180 the borders are 155 and 245: beyond 245 gives
            // max, beyond 155 half of max, and the rest min.
            if (steps != 0.0f)
            {
                const float fx = static_cast<float>(mouseX);
                if (fx > x + 0.75f * width)
                    value = max;
                else if (fx > x + 0.25f * width)
                    value = 0.5f * max;
                else
                    value = min;
                SetValue(value);
            }
            inside = 1;
            return 1;
        }
    }
    else if (code == kWidgetMouseButton)
    {
        if (state & kButtonHeld)
            state = InsideSlider(px, py) ? (state | kButtonPressed) : (state & ~kButtonPressed);
    }
    else if (code == kWidgetMouseMove && (state & kButtonPressed))
    {
        if (steps == 0.0f)
        {
            int32_t mx = 0, my = 0;
            ReadMouse(&mx, &my, px, py);
            // The drag is relative: the pixels moved since the last reading, as a share of the
            // width, times the range. Moving 18 pixels on a width of 180 with a range of 1 adds
            // 0.1. A zero width moves nothing instead of dividing by zero.
            const float moved = width != 0 ? static_cast<float>(mx - mouseX) / width * range : 0.0f;
            SetValue(Clamp(value + moved, min, max));
        }
        else if (g_manager && g_manager->input)
            g_manager->input->SetMousePosition(knobX, y);
    }
    // Stored after each event so that the next drag step counts only the new movement.
    ReadMouse(&mouseX, &mouseY, px, py);
    inside = InsideSlider(px, py);
    return 0;
}

int32_t SliderBase::OnMouseMove(int32_t px, int32_t py)
{
    if (!enabled)
        return 0;
    if (!InsideSlider(px, py))
    {
        // The held bit goes as well, unlike in Button, so leaving the slider ends a drag. Only a
        // keyboard highlight remains.
        state = keyHighlight ? kButtonHighlighted : 0;
        inside = 0;
        return 0;
    }
    if (!(state & kButtonHighlighted) && inside)
        PlaySound(hoverSound, true, this);
    state |= kButtonHighlighted;
    inside = 1;
    return 1;
}

int32_t SliderBase::OnKey(int32_t code, int32_t st)
{
    // Arrow keys reach a slider only while it has the keyboard highlight; a result of 1 means the
    // key was taken, even if the value stayed.
    if (!keyHighlight || !enabled || (code != kWidgetKeyLeft && code != kWidgetKeyRight))
        return 0;
    const bool right = code == kWidgetKeyRight;
    if (steps == 0.0f)
    {
        if (st != 1)
            return 1;
        // Scaled by the frame time to give half a unit per second whatever the frame rate: a 0.02
        // s frame adds 0.01.
        const float step = 0.5f * g_frameTime;
        SetValue(right ? Clamp(value + step, min, max) : Clamp(value - step, min, max));
        return 1;
    }
    // Steps are taken on state 2 alone, so one key stroke moves one step.
    if (st != 2)
        return 1;
    // With min 0 and max 1, going right from 0 gives 0.5 and then 1; going left from 1 gives 0.5
    // and then 0. The quarter points as borders let a value between steps settle on a neighbouring
    // one.
    float v = value;
    if (right)
        v = v <= 0.25f * max ? 0.5f * max : max;
    else if (v > 0.75f * max)
        v = 0.5f * max;
    else if (v > 0.25f * max)
        v = min;
    SetValue(v);
    return 1;
}

int32_t SliderBase::OnJoystick(int32_t code, int32_t, float axis, float)
{
    if (!keyHighlight || !enabled || code != kWidgetJoystickAxis)
        return 0;
    value = Clamp(value - axis * 0.005f, 0.0f, 1.0f);
    if (onChange)
        onChange(value);
    return 0;
}

int32_t SliderBase::Press(int32_t i, int32_t st) { return PressWith(i, st, false); }

int32_t SliderBase::Draw()
{
    if (!shown)
        return 0;
    // The bar is drawn from x - margin, because the constructor moved x inwards by the inset: a
    // slider placed at 100 with an inset of 10 has x = 110. The knob and the highlight follow, on
    // top of it.
    if (barSprite)
        DrawSpriteAt(barSprite, x - margin, y);
    if (knobSprite)
        DrawSpriteAt(knobSprite, knobX, knobY);
    if (highlightSprite && (state & kButtonHighlighted))
        DrawSpriteAt(highlightSprite, highlightX, highlightY);
    return 1;
}

// Returns 1 only if there was a keyboard highlight to remove; the pressed and held bits are then
// cleared along with it.
int32_t SliderBase::ClearHighlight()
{
    if (!keyHighlight)
        return 0;
    keyHighlight = 0;
    state = 0;
    return 1;
}

// Differs from Slider in the last argument, which puts the knob 45 pixels lower, and in its hit
// area.
OldSlider::OldSlider(int32_t i, void *, int32_t on, SliderChangeFunc change, int32_t sx, int32_t sy, int32_t w,
                     int32_t h, float v, float lo, float hi, Sprite *bar, Sprite *knob, float st, int32_t hx,
                     int32_t hy, const char *highlightImage, Sound *press, Sound *release, Sound *hover,
                     int32_t inset)
    : SliderBase(i, on, change, sx, sy, w, h, v, lo, hi, bar, knob, st, hx, hy, highlightImage, press, release,
                 hover, inset, 45)
{
}

TypeInfo *OldSlider::GetType() const { return GetStaticType(); }
TypeInfo *OldSlider::GetStaticType() { return &g_oldSliderRecord; }

int32_t OldSlider::InsideSlider(int32_t px, int32_t py) const
{
    // The left and top edges count and the right and bottom ones do not, so a width of 180 from
    // 110 covers 110 to 289.
    return px >= x && px < x + width && py >= y && py < y + height;
}

Slider::Slider(int32_t i, void *, int32_t on, SliderChangeFunc change, int32_t sx, int32_t sy, int32_t w,
               int32_t h, float v, float lo, float hi, Sprite *bar, Sprite *knob, float st, int32_t hx,
               int32_t hy, const char *highlightImage, Sound *press, Sound *release, Sound *hover,
               int32_t inset)
    : SliderBase(i, on, change, sx, sy, w, h, v, lo, hi, bar, knob, st, hx, hy, highlightImage, press, release,
                 hover, inset, 0)
{
}

TypeInfo *Slider::GetType() const { return GetStaticType(); }
TypeInfo *Slider::GetStaticType() { return &g_sliderRecord; }

int32_t Slider::InsideSlider(int32_t px, int32_t py) const
{
    return px >= x && px < x + width && py >= y - highlightY / 2 && py < y + highlightY / 2;
}

// ---- ButtonList --------------------------------------------------------------

TypeInfo *ButtonList::GetType() const { return GetStaticType(); }
TypeInfo *ButtonList::GetStaticType() { return &g_buttonListRecord; }

Button *ButtonList::WidgetOf(const TypeRef *node)
{
    // The list can hold items of other types; this check is what makes the cast below valid, and
    // the callers skip whatever gives null.
    if (!node || !node->item || !node->item->IsA(Button::GetStaticType()))
        return nullptr;
    return static_cast<Button *>(node->item);
}

void ButtonList::DrawAll()
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            b->Draw();
}

void ButtonList::UpdateAll(float dt)
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            b->Update(dt);
}

// Ends at the first widget that reports a click, so widgets further down do not receive that
// event. As -1 means no click, it cannot serve as a widget id.
int32_t ButtonList::OnMouse(int32_t code, int32_t st, int32_t px, int32_t py)
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            if (b->OnMouse(code, st, px, py) == 1)
                return b->id;
    return -1;
}

int32_t ButtonList::OnMouseMove(int32_t px, int32_t py)
{
    // The walk does not stop at a hit, because the remaining widgets must still learn that the
    // pointer is not on them and drop their highlight. Where widgets overlap, the last one in the
    // list is reported.
    int32_t found = -1;
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            if (b->OnMouseMove(px, py) == 1)
                found = b->id;
    return found;
}

// The first argument is a widget id and not a key code: it goes to Press, which compares it with
// the widget's own.
int32_t ButtonList::OnKey(int32_t i, int32_t st)
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            if (b->Press(i, st))
                return 1;
    return 0;
}

// Calls the given method on one widget after another until one accepts the id, so of two widgets
// sharing an id only the first is changed.
void ButtonList::UntilHandled(int32_t (Button::*slot)(int32_t, int32_t), int32_t i, int32_t on)
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            if ((b->*slot)(i, on))
                return;
}

void ButtonList::SetEnabled(int32_t i, int32_t on) { UntilHandled(&Button::SetEnabled, i, on); }

void ButtonList::SetVisible(int32_t i, int32_t on) { UntilHandled(&Button::SetVisible, i, on); }

void ButtonList::HighlightOnly(int32_t i, int32_t on)
{
    // Has to visit the whole list, since the widgets with other ids are the ones that lose their
    // highlight.
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            b->Highlight(i, on);
}

void ButtonList::Highlight(int32_t i, int32_t on)
{
    // Only the widget found is called, so a highlight on another one stays, unlike with
    // HighlightOnly.
    if (Button *b = Find(i))
        b->Highlight(i, on);
}

// Gives the first match in list order, or null, which callers have to check.
Button *ButtonList::Find(int32_t i)
{
    for (TypeRef *n = head; n; n = n->next)
        if (Button *b = WidgetOf(n))
            if (b->id == i)
                return b;
    return nullptr;
}
