// The keyboard: buffered key changes (8 a poll); a key that is down sends a
// pressed event on every poll, and one released event after it comes up.
#pragma once

#include "input/Device.h"

class DEVICE_KEYBOARD : public DEVICE
{
  public:
    static constexpr int kBufferSize = 8;

    uint8_t keys[256] = {};     // 1 down, by key code
    uint8_t lastKeys[256] = {}; // the previous poll's

    DEVICE_KEYBOARD() : DEVICE(1) {}
    ~DEVICE_KEYBOARD() override;

    int32_t Connect(HWND window, DiInput *directInput) override;
    int32_t Disconnect() override;
    int32_t PollDevice(float dt) override;
    void Clear() override;
};
