// One game controller, polled: axes X, Y and Z with an optional repeat
// (one event every n polls), the rotations and sliders on every poll while
// off centre, and up to 32 buttons.
#pragma once

#include "input/Device.h"

class DEVICE_JOYSTICK : public DEVICE
{
  public:
    DiJoyState current = {};
    DiJoyState last = {};
    int32_t buttonCount = 0;
    int32_t pressedSeen[32] = {};
    int32_t deadZone[3] = {250, 250, 250}; // pairs X/rX, Y/rY, Z/rZ
    int32_t range[3] = {1000, 1000, 1000};
    int32_t repeat = 0;
    int32_t repeatCounter[3] = {}; // X, Y, Z
    int32_t unplugged = 0;         // the loss has been logged; polls stay quiet until it is back

    DEVICE_JOYSTICK() : DEVICE(3) {}
    ~DEVICE_JOYSTICK() override;

    // The manager has created inputDevice before this is called.
    int32_t Connect(HWND window, DiInput *directInput) override;
    int32_t Disconnect() override;
    int32_t PollDevice(float dt) override;
    void Clear() override;
    int32_t SetOption(int32_t n) override;

  private:
    enum ReadOutcome
    {
        READ_OK,
        READ_FAILED, // poll failed: 14
        READ_NONE,   // lost and could not re-acquire: no events this poll
    };
    ReadOutcome ReadState();
    ReadOutcome Unplugged();
    void SetAxisProperties(uint32_t axis, int32_t zone, int32_t range);
    void QueueAxes();
    void QueueButtons();
};
