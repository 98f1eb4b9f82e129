/*
 * Turns a device type and an input code into the text shown for it. Keyboard codes have gaps and
 * are searched for in a table of pairs, while mouse codes index their table directly. Joystick
 * codes 1 to 32 become numbered buttons, and the named ones from 33 up index a table of their own.
 * Names are written with snprintf and the caller's size, so one that is too long is cut but still
 * terminated.
 */
#include "input/InputNames.h"

#include <cstdio>

namespace
{

struct KeyName
{
    uint8_t code;
    const char *name;
};

constexpr KeyName kKeyNames[] = {
    {1, "Escape"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "-"},
    {13, "="},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "Left Bracket"},
    {27, "Right Bracket"},
    {28, "Enter"},
    {29, "Control"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, ";"},
    {40, "'"},
    {41, "`"},
    {42, "Shift"},
    {43, "\\"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, ","},
    {52, "."},
    {53, "/"},
    {54, "Shift"},
    {55, "*"},
    {56, "Alt"},
    {57, "Space"},
    {58, "Caps Lock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "Num Lock"},
    {70, "Scroll lock"},
    {71, "Pad 7"},
    {72, "Pad 8"},
    {73, "Pad 9"},
    {74, "Pad -"},
    {75, "Pad 4"},
    {76, "pad 5"},
    {77, "Pad 6"},
    {78, "Pad +"},
    {79, "Pad 1"},
    {80, "Pad 2"},
    {81, "Pad 3"},
    {82, "Pad 0"},
    {83, "Pad ."},
    {87, "F11"},
    {88, "F12"},
    {100, "F13"},
    {101, "F14"},
    {102, "F15"},
    {112, "Kana"},
    {121, "Convert"},
    {123, "No Convert"},
    {125, "Yen"},
    {141, "Pad ="},
    {144, "Circuflex"},
    {145, "At"},
    {146, ":"},
    {147, "_"},
    {148, "Kanji"},
    {149, "Stop"},
    {150, "Ax"},
    {151, "UNLABELED"},
    {156, "Pad Enter"},
    {157, "Control"},
    {179, "Pad ,"},
    {181, "Pad /"},
    {183, "Print Screen"},
    {184, "Alt"},
    {199, "Home"},
    {200, "Up"},
    {201, "Page Up"},
    {203, "Left"},
    {205, "Right"},
    {207, "End"},
    {208, "Down"},
    {209, "Page Down"},
    {210, "Insert"},
    {211, "Delete"},
    {219, "Left Windows"},
    {220, "Right Windows"},
    {221, "Start Menu"},
};

// The index is the mouse code, so the order has to match the INPUT_VALUE_MOUSE_ constants. Entry 0
// is null and only fills the place of code 0, which MouseName turns away before indexing.
constexpr const char *kMouseNames[] = {
    nullptr, "Left", "Right", "Middle", "Side", "MOUSE_MOVE", "X Axis", "Y Axis", "Scroll",
};

// Entry 0 belongs to code 33 and the order follows the INPUT_VALUE_JOY_ constants: code 39 gives
// 39 - 33 = 6, "Throttle". A longer name here may also need a larger kInputNameSize, which the 25
// characters of "INPUT_VALUE_JOY_HAT_RIGHT" now fill.
constexpr const char *kJoystickNames[] = {
    "INPUT_VALUE_JOY_MOVE",
    "X Axis",
    "Y Axis",
    "Z Axis",
    "X Rotate",
    "Y Rotate",
    "Throttle",
    "Pedal",
    "Slider",
    "INPUT_VALUE_JOY_HAT_LEFT",
    "INPUT_VALUE_JOY_HAT_RIGHT",
    "INPUT_VALUE_JOY_HAT_UP",
    "INPUT_VALUE_JOY_HAT_DOWN",
};
// Has to stay equal to INPUT_VALUE_JOY_MOVE, the code of the table's first entry.
constexpr uint8_t kJoystickNamedFirst = 33;

const char *KeyboardName(uint8_t code)
{
    for (const KeyName &k : kKeyNames)
    {
        if (k.code == code)
            return k.name;
    }
    return "???";
}

const char *MouseName(uint8_t code)
{
    // The table has nine entries, so 8 ("Scroll") is the last code accepted.
    if (code == 0 || code >= sizeof kMouseNames / sizeof kMouseNames[0])
        return "???";
    return kMouseNames[code];
}

void Put(char *text, size_t size, const char *name)
{
    snprintf(text, size, "%s", name);
}

} // namespace

void GetInputName(uint8_t deviceType, uint8_t code, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    if (code == 0)
        text[0] = '\0';
    switch (deviceType)
    {
    case 1:
        Put(text, size, KeyboardName(code));
        break;
    case 2:
        Put(text, size, MouseName(code));
        break;
    case 3:
        if (code >= 1 && code <= 32)
        {
            // Codes count from 1 but labels from 0: code 1 reads "Button 0" and code 32 "Button
            // 31".
            snprintf(text, size, "Button %d", code - 1);
        }
        else if (code >= kJoystickNamedFirst &&
                 code < kJoystickNamedFirst + sizeof kJoystickNames / sizeof kJoystickNames[0])
        {
            Put(text, size, kJoystickNames[code - kJoystickNamedFirst]);
        }
        else
        {
            Put(text, size, "???");
        }
        break;
    default:
        break;
    }
}
