// Base of the input devices: one wraps one device of the input layer and
// turns what changed since the last poll into queued INPUT_EVENTs.
#pragma once

#include <cstdint>

#include "platform/input/dinput.h"

class DEVICE
{
  public:
    HWND window = nullptr;
    uint8_t deviceType;
    DiInput *directInput = nullptr;
    DiDevice *inputDevice = nullptr; // created by the device, or by the manager for joysticks
    int32_t connected = 0;

    explicit DEVICE(uint8_t type) : deviceType(type) {}
    DEVICE(const DEVICE &) = delete;
    DEVICE &operator=(const DEVICE &) = delete;
    virtual ~DEVICE();

    virtual int32_t Connect(HWND window, DiInput *directInput);
    virtual int32_t Disconnect();
    virtual int32_t PollDevice(float dt);
    virtual void Clear();
    virtual int32_t SetOption(int32_t n);

    // Acquires (nonzero) or unacquires (0) the device. 0, or 12 when not
    // connected.
    int32_t AcquireDevice(int32_t acquire);

  protected:
    // Releases the layer's device without the disconnect line: a connect that
    // fails half-way leaves nothing behind.
    void ReleaseInputDevice();
    // Logs the device's text and the result's line; gives `code`.
    static int32_t Fail(const char *text, DiResult result, int32_t code);
};
