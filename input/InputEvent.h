// One input event and the program-wide queue the devices fill and the game
// drains, oldest first.
#pragma once

#include <cstdint>

// Device types.
constexpr uint8_t INPUT_DEVICE_KEYBOARD = 1;
constexpr uint8_t INPUT_DEVICE_MOUSE = 2;
constexpr uint8_t INPUT_DEVICE_JOYSTICK = 3;
constexpr uint8_t INPUT_DEVICE_OTHER = 4; // routed by the modes, made by no device

// States.
constexpr uint8_t INPUT_STATE_VALUE = 0;     // axis or move
constexpr uint8_t INPUT_STATE_PRESSED = 1;   // pressed or held
constexpr uint8_t INPUT_STATE_RELEASED = 2;  // released or stopped
constexpr uint8_t INPUT_STATE_HELD = 3;      // mouse button still held
constexpr uint8_t INPUT_STATE_REPRESSED = 4; // mouse button pressed again in the window

// Mouse codes.
constexpr uint8_t INPUT_VALUE_MOUSE_LEFT = 1;
constexpr uint8_t INPUT_VALUE_MOUSE_RIGHT = 2;
constexpr uint8_t INPUT_VALUE_MOUSE_MIDDLE = 3;
constexpr uint8_t INPUT_VALUE_MOUSE_SIDE = 4;
constexpr uint8_t INPUT_VALUE_MOUSE_MOVE = 5;
constexpr uint8_t INPUT_VALUE_MOUSE_X = 6;
constexpr uint8_t INPUT_VALUE_MOUSE_Y = 7;
constexpr uint8_t INPUT_VALUE_MOUSE_WHEEL = 8;

// Joystick codes: buttons 1..32, then these.
constexpr uint8_t INPUT_VALUE_JOY_BUTTON_FIRST = 1;
constexpr uint8_t INPUT_VALUE_JOY_MOVE = 33;
constexpr uint8_t INPUT_VALUE_JOY_X = 34;
constexpr uint8_t INPUT_VALUE_JOY_Y = 35;
constexpr uint8_t INPUT_VALUE_JOY_Z = 36;
constexpr uint8_t INPUT_VALUE_JOY_RX = 37;
constexpr uint8_t INPUT_VALUE_JOY_RY = 38;
constexpr uint8_t INPUT_VALUE_JOY_RZ = 39;
constexpr uint8_t INPUT_VALUE_JOY_SLIDER0 = 40;
constexpr uint8_t INPUT_VALUE_JOY_SLIDER1 = 41;
constexpr uint8_t INPUT_VALUE_JOY_HAT_LEFT = 42;
constexpr uint8_t INPUT_VALUE_JOY_HAT_RIGHT = 43;
constexpr uint8_t INPUT_VALUE_JOY_HAT_UP = 44;
constexpr uint8_t INPUT_VALUE_JOY_HAT_DOWN = 45;

class INPUT_EVENT
{
  public:
    uint8_t deviceType = 0;
    uint8_t code = 0;
    uint8_t spare = 0;
    uint8_t state = 0;
    float value1 = 0.0f;
    float value2 = 0.0f;

    INPUT_EVENT() = default;
    INPUT_EVENT(const INPUT_EVENT &) = default;
    INPUT_EVENT &operator=(const INPUT_EVENT &) = default;
    virtual ~INPUT_EVENT();

    void Set(uint8_t deviceType, uint8_t code, uint8_t spare, uint8_t state, float value1,
             float value2);
};

// Appends a new event at the end of the queue. 1, or 0 when it could not be
// allocated or the queue could not grow (the event is then dropped).
int InputQueueAppend(uint8_t deviceType, uint8_t code, uint8_t state, float value1, float value2);
int InputQueueCount();
// Copies the oldest event into out. 1, or 0 (out untouched) when empty.
int InputQueuePeek(INPUT_EVENT *out);
// Removes and deletes the oldest event. 1, or 0 when empty.
int InputQueueDropOldest();
// Deletes every queued event and frees the queue's storage.
void InputQueueClear();
