// Scripted inputs, entering where a player's do. Keys, mouse moves, buttons
// and the wheel become the SDL events the window's pump would have taken,
// handed to the input layer's event feed (or, with --via-sdl-queue, pushed
// into SDL's own queue for the pump to take on the next frame); the joystick
// is a virtual SDL game controller whose sticks, triggers and buttons the
// script sets, read by the layer as it reads a real one. The input library,
// its event queue, the key mapper and the modes see nothing else.
#pragma once

#include <cstdint>
#include <string>

struct _SDL_Joystick;

namespace play
{
// Something a script presses and releases.
struct Control
{
    enum Kind
    {
        Key,         // code: the key code (PC set-1 scan code, E0 keys + 0x80)
        MouseButton, // code: 0 left, 1 right, 2 middle, 3 side
        JoyButton,   // code: the controller's button 0..14
    } kind = Key;
    int32_t code = 0;
};

// A key by the key mapper's name ("W", "Page Up", "Page_Up"; letters in any
// case; of two keys of one name the first), by scan code ("0x2E" or
// "scan:46"), a mouse button ("mouse:left", "mouse:right", "mouse:middle",
// "mouse:side") or a joystick button ("joy:0" .. "joy:14"). False with
// *error.
bool ParseControl(const std::string &word, Control *out, std::string *error);
// The key code of a key-mapper name, 0 when no key has it.
int32_t KeyCodeFromName(const std::string &name);
// The word a script writes for a key code (its name when it is the first
// key of that name, else its scan code).
std::string KeyWord(int32_t code);
// Joystick axes as the input library numbers them: x y z rx ry rz -> 0..5.
bool ParseAxis(const std::string &word, int32_t *axis);
extern const char *const kAxisNames[6];
// Whether the stick axis rests in the middle (x y rx ry) or at one end (the
// triggers z and rz, which run 0..1).
bool AxisIsTrigger(int32_t axis);

class Inputs
{
  public:
    // Events go through SDL's queue (the pump takes them before the next
    // frame) instead of to the layer at once.
    void SetViaQueue(bool on) { viaQueue = on; }
    bool ViaQueue() const { return viaQueue; }
    // Attaches the virtual controller; before the program starts, so that
    // the input library finds it among the game controllers. False with
    // *error.
    bool AttachJoystick(std::string *error);
    // The SDL instance of the virtual controller, -1 without one.
    int32_t JoystickInstance() const { return joystickInstance; }
    void DetachJoystick();
    // A new frame's inputs begin (cursor moves of the last frame are in the
    // input library by now).
    void NewFrame();

    bool Press(const Control &control, bool down, std::string *error);
    // The cursor to (x, y) of the 800 x 600 screen: the device move that the
    // input library's speed turns into that step, from where its cursor is.
    // With the mouse's smoothing on, the cursor comes to rest there on the
    // next frame (see Inputs.cpp).
    bool MouseTo(int32_t x, int32_t y, std::string *error);
    // A move of the mouse device itself, before the speed.
    bool MouseBy(int32_t dx, int32_t dy, std::string *error);
    bool Wheel(int32_t notches, std::string *error);
    // Sticks -1..1 (x to the right, y down), triggers 0..1.
    bool JoyAxis(int32_t axis, double value, std::string *error);

  private:
    bool Send(void *event, std::string *error);
    bool viaQueue = false;
    _SDL_Joystick *joystick = nullptr;
    int32_t joystickInstance = -1;
    bool joystickSubsystem = false;
    int32_t pendingX = 0, pendingY = 0; // device moves sent this frame
    int32_t followX = 0, followY = 0;   // the last step of a cursor move, sent next frame
};
} // namespace play
