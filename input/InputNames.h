// Display names of inputs for the controls screen.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest name (25 characters) and its terminator.
constexpr size_t kInputNameSize = 26;

// Writes the name of (device type, code) into text, which holds `size`
// characters (at least kInputNameSize by default). Code 0 first empties the
// text; an unknown code of a known device gives "???"; an unknown device
// type leaves the text as it is.
void GetInputName(uint8_t deviceType, uint8_t code, char *text, size_t size = kInputNameSize);
