// Result codes of the input library and the line that names a device-layer
// result in the log.
#pragma once

#include <cstdint>

#include "platform/input/dinput.h"

constexpr int32_t INPUT_OK = 0;
constexpr int32_t INPUT_ERR_CREATE = 1;         // the input object could not be created
constexpr int32_t INPUT_ERR_CONNECT = 11;       // a device could not be connected
constexpr int32_t INPUT_ERR_NO_DEVICE = 12;     // no such device, or it is not connected
constexpr int32_t INPUT_ERR_ACQUIRE = 13;       // polling or (re)acquiring failed
constexpr int32_t INPUT_ERR_STATE = 14;         // reading the state failed
constexpr int32_t INPUT_ERR_NOT_CONNECTED = 21; // the manager is not connected
constexpr int32_t INPUT_ERR_QUEUE_EMPTY = 23;

// The text of LogDIError for a result ("DI ERROR: ...").
const char *DIErrorText(DiResult result);
// Logs that text as one line.
void LogDIError(DiResult result);
