#include "tools/qvplay/Inputs.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/Application.h"
#include "framework/Manager.h"
#include "input/DeviceMouse.h"
#include "input/InputManager.h"
#include "input/InputNames.h"
#include "platform/input/dinput.h"
#include "platform/win/window.h"

namespace play
{
const char *const kAxisNames[6] = {"x", "y", "z", "rx", "ry", "rz"};

namespace
{
// The virtual controller's layout: the game-controller mapping SDL gives it
// reads its axes and buttons in SDL's own order.
constexpr int kJoyAxes = 6;
constexpr int kJoyButtons = 15;
// The input library's axes in the layer's order (left stick, left trigger,
// right stick, right trigger) as axes of the virtual controller.
constexpr int kVirtualAxis[kJoyAxes] = {SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,
                                        SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_RIGHTX,
                                        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};

std::string Lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A whole number in the range; false otherwise.
bool Number(const char *text, int base, long lo, long hi, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, base);
    if (!*text || !end || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The SDL scancode the layer reads as the key code, 0 when none does.
SDL_Scancode ScancodeOf(int32_t code)
{
    for (int s = 1; s < SDL_NUM_SCANCODES; ++s)
        if (DiKeyCodeFromScancode(s) == code)
            return static_cast<SDL_Scancode>(s);
    return SDL_SCANCODE_UNKNOWN;
}

DEVICE_MOUSE *TheMouse()
{
    if (!g_manager || !g_manager->input)
        return nullptr;
    const PtrArray<DEVICE *> &devices = g_manager->input->devices;
    for (int32_t i = 0; i < devices.count; ++i)
        if (devices.data[i] && devices.data[i]->deviceType == 2)
            return static_cast<DEVICE_MOUSE *>(devices.data[i]);
    return nullptr;
}

uint32_t WindowId()
{
    SDL_Window *window = g_shell.window ? WinGetSdlWindow(g_shell.window) : nullptr;
    return window ? SDL_GetWindowID(window) : 0;
}

// The device move that the speed truncates to `step`: the nearest raw value
// whose scaled, truncated value is the step.
int32_t RawMove(int32_t step, float speed)
{
    int32_t raw = static_cast<int32_t>(std::lround(step / static_cast<double>(speed)));
    for (int tries = 0; tries < 8; ++tries)
    {
        const int32_t got = static_cast<int32_t>(static_cast<float>(raw) * speed);
        if (got == step)
            break;
        raw += got < step ? 1 : -1;
    }
    return raw;
}

// With smoothing, a poll without movement moves by the previous poll's step
// divided by the divisor, so a cursor step fades out over the polls after it
// and comes to rest past its point. A poll that moves does not fade: the
// step is sent less one unit, and the unit follows on the next frame, where
// it fades to nothing. The unit that follows, or 0 when the step needs none
// (no smoothing, a step that fades to nothing itself, or a speed that cannot
// move the cursor by one).
int32_t LastStep(int32_t step, float speed, int32_t smoothing)
{
    if (smoothing == 0 || step / smoothing == 0)
        return 0;
    const int32_t unit = step > 0 ? 1 : -1;
    const int32_t got = static_cast<int32_t>(static_cast<float>(RawMove(unit, speed)) * speed);
    return got == unit && unit / smoothing == 0 ? unit : 0;
}
} // namespace

int32_t KeyCodeFromName(const std::string &name)
{
    const std::string wanted = Lower(name);
    for (int code = 1; code < 256; ++code)
    {
        char text[kInputNameSize] = {};
        GetInputName(1, static_cast<uint8_t>(code), text);
        if (std::strcmp(text, "???") != 0 && Lower(text) == wanted)
            return code;
    }
    return 0;
}

std::string KeyWord(int32_t code)
{
    char text[kInputNameSize] = {};
    GetInputName(1, static_cast<uint8_t>(code), text);
    std::string word = text;
    if (word != "???" && !word.empty() && KeyCodeFromName(word) == code)
    {
        for (char &c : word)
            if (c == ' ')
                c = '_';
        return word;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(code & 0xFF));
    return hex;
}

bool ParseControl(const std::string &word, Control *out, std::string *error)
{
    long n = 0;
    const std::string lower = Lower(word);
    if (lower.rfind("mouse:", 0) == 0)
    {
        static const char *const kButtons[] = {"left", "right", "middle", "side"};
        for (int b = 0; b < 4; ++b)
            if (lower.substr(6) == kButtons[b])
            {
                *out = {Control::MouseButton, b};
                return true;
            }
        *error = "no mouse button \"" + word + "\" (left, right, middle, side)";
        return false;
    }
    if (lower.rfind("joy:", 0) == 0)
    {
        if (!Number(lower.c_str() + 4, 10, 0, kJoyButtons - 1, &n))
        {
            *error = "no joystick button \"" + word + "\" (joy:0 .. joy:14)";
            return false;
        }
        *out = {Control::JoyButton, static_cast<int32_t>(n)};
        return true;
    }
    int32_t code = 0;
    if (lower.rfind("0x", 0) == 0 && Number(lower.c_str() + 2, 16, 1, 255, &n))
        code = static_cast<int32_t>(n);
    else if (lower.rfind("scan:", 0) == 0 && Number(lower.c_str() + 5, 10, 1, 255, &n))
        code = static_cast<int32_t>(n);
    else
        code = KeyCodeFromName(word);
    if (code == 0)
    {
        *error = "no key \"" + word + "\"";
        return false;
    }
    if (ScancodeOf(code) == SDL_SCANCODE_UNKNOWN)
    {
        *error = "key \"" + word + "\" has no key on the keyboard the input layer reads";
        return false;
    }
    *out = {Control::Key, code};
    return true;
}

bool ParseAxis(const std::string &word, int32_t *axis)
{
    const std::string lower = Lower(word);
    for (int a = 0; a < kJoyAxes; ++a)
        if (lower == kAxisNames[a])
        {
            *axis = a;
            return true;
        }
    return false;
}

bool AxisIsTrigger(int32_t axis) { return axis == 2 || axis == 5; }

bool Inputs::AttachJoystick(std::string *error)
{
    if (joystick)
        return true;
    // SDL drops a controller's moves while no window of it has the keyboard
    // focus, and a headless window never gets it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    {
        *error = std::string("no joystick support: ") + SDL_GetError();
        return false;
    }
    joystickSubsystem = true;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, kJoyAxes, kJoyButtons, 0);
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick)
    {
        *error = std::string("could not make the virtual controller: ") + SDL_GetError();
        DetachJoystick();
        return false;
    }
    joystickInstance = SDL_JoystickInstanceID(joystick);
    // The triggers rest at their low end, as a real pad's do.
    for (int a = 0; a < kJoyAxes; ++a)
        SDL_JoystickSetVirtualAxis(joystick, kVirtualAxis[a], AxisIsTrigger(a) ? SDL_JOYSTICK_AXIS_MIN : 0);
    return true;
}

void Inputs::DetachJoystick()
{
    if (joystick)
    {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
    joystick = nullptr;
    joystickInstance = -1;
    if (joystickSubsystem)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystickSubsystem = false;
}

void Inputs::NewFrame()
{
    pendingX = pendingY = 0;
    if (followX == 0 && followY == 0)
        return;
    const int32_t dx = followX, dy = followY;
    followX = followY = 0;
    std::string error;
    MouseBy(dx, dy, &error);
}

bool Inputs::Send(void *event, std::string *error)
{
    SDL_Event *e = static_cast<SDL_Event *>(event);
    if (!viaQueue)
    {
        DinputFeedEvent(e);
        return true;
    }
    if (SDL_PushEvent(e) < 0)
    {
        *error = std::string("SDL refused the event: ") + SDL_GetError();
        return false;
    }
    return true;
}

bool Inputs::Press(const Control &control, bool down, std::string *error)
{
    SDL_Event e = {};
    switch (control.kind)
    {
    case Control::Key:
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = ScancodeOf(control.code);
        return Send(&e, error);
    case Control::MouseButton:
    {
        static const uint8_t kSdlButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = kSdlButtons[control.code & 3];
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        return Send(&e, error);
    }
    case Control::JoyButton:
        if (!joystick)
        {
            *error = "no virtual controller";
            return false;
        }
        SDL_JoystickSetVirtualButton(joystick, control.code, down ? SDL_PRESSED : SDL_RELEASED);
        return true;
    }
    return false;
}

bool Inputs::MouseBy(int32_t dx, int32_t dy, std::string *error)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowId();
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    pendingX += dx;
    pendingY += dy;
    return Send(&e, error);
}

bool Inputs::MouseTo(int32_t x, int32_t y, std::string *error)
{
    const DEVICE_MOUSE *mouse = TheMouse();
    if (!mouse || !mouse->connected)
    {
        *error = "the program has no mouse";
        return false;
    }
    if (!(mouse->speed > 0.0f))
    {
        *error = "the mouse's speed is 0: the cursor cannot move";
        return false;
    }
    // Where the cursor will be once the moves already sent this frame are read.
    const int32_t fromX = mouse->cursorX + static_cast<int32_t>(static_cast<float>(pendingX) * mouse->speed);
    const int32_t fromY = mouse->cursorY + static_cast<int32_t>(static_cast<float>(pendingY) * mouse->speed);
    if (fromX == x && fromY == y)
        return true;
    const int32_t stepX = x - fromX, stepY = y - fromY;
    const int32_t lastX = LastStep(stepX, mouse->speed, mouse->smoothing);
    const int32_t lastY = LastStep(stepY, mouse->speed, mouse->smoothing);
    followX = RawMove(lastX, mouse->speed);
    followY = RawMove(lastY, mouse->speed);
    return MouseBy(RawMove(stepX - lastX, mouse->speed), RawMove(stepY - lastY, mouse->speed), error);
}

bool Inputs::Wheel(int32_t notches, std::string *error)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = WindowId();
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return Send(&e, error);
}

bool Inputs::JoyAxis(int32_t axis, double value, std::string *error)
{
    if (!joystick)
    {
        *error = "no virtual controller";
        return false;
    }
    if (axis < 0 || axis >= kJoyAxes)
    {
        *error = "no such axis";
        return false;
    }
    // A trigger's 0..1 spans the controller axis's whole range.
    const double raw = AxisIsTrigger(axis) ? value * 65535.0 - 32768.0 : value * 32767.0;
    const long r = std::lround(raw < -32768.0 ? -32768.0 : (raw > 32767.0 ? 32767.0 : raw));
    SDL_JoystickSetVirtualAxis(joystick, kVirtualAxis[axis], static_cast<Sint16>(r));
    return true;
}
} // namespace play
