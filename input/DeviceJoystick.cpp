/*
 * Sets up one game controller and turns its polled state into queued input events. Each poll reads
 * into current, compares it with last to queue axis and button events, then copies current to
 * last; queueing after that copy would hide every change. ReadState folds loss and re-acquiring
 * into three outcomes, and PollDevice queues events only on READ_OK. When the controller is
 * unplugged, Unplugged queues the releases itself.
 */
#include "input/DeviceJoystick.h"

#include <cstring>

#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputResult.h"

namespace
{

constexpr int32_t kSliderDeadZone = 500;
// A device that keeps reporting lost input on re-acquire is given up after
// this many tries in one poll, rather than looping.
constexpr int kMaxReadAttempts = 4;

} // namespace

DEVICE_JOYSTICK::~DEVICE_JOYSTICK()
{
    // By the time ~DEVICE runs, this class's Disconnect can no longer be reached, so it is called
    // here. It clears connected, which keeps the base from disconnecting again.
    if (connected)
        DEVICE_JOYSTICK::Disconnect();
}

void DEVICE_JOYSTICK::SetAxisProperties(uint32_t axis, int32_t zone, int32_t r)
{
    // DirectInput refuses these property changes while the device is acquired, so each one sits
    // between an unacquire and an acquire. The range runs from -r to r, which puts the centre at
    // 0, the value QueueAxes takes as rest.
    DiDeviceUnacquire(inputDevice);
    DiDeviceSetProperty(inputDevice, DIPROP_DEADZONE, axis, zone, 0);
    DiDeviceAcquire(inputDevice);
    DiDeviceUnacquire(inputDevice);
    DiDeviceSetProperty(inputDevice, DIPROP_RANGE, axis, -r, r);
    DiDeviceAcquire(inputDevice);
}

int32_t DEVICE_JOYSTICK::Connect(HWND w, DiInput *input)
{
    DEVICE::Connect(w, input);
    if (!inputDevice)
        return INPUT_ERR_CONNECT;
    DiResult r =
        DiDeviceSetCooperativeLevel(inputDevice, window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_JOYSTICK: SetCooperativeLevel() failed :", r, INPUT_ERR_CONNECT);
    }
    r = DiDeviceSetDataFormat(inputDevice, DI_FORMAT_JOYSTICK);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_JOYSTICK: SetDataFormat() failed:", r, INPUT_ERR_CONNECT);
    }
    DiCaps caps = {};
    r = DiDeviceGetCapabilities(inputDevice, &caps);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_JOYSTICK: GetCapabilites() failed:", r, INPUT_ERR_CONNECT);
    }
    // The state holds 32 buttons; a device claiming more reports only those.
    buttonCount = caps.dwButtons > 32 ? 32 : static_cast<int32_t>(caps.dwButtons);
    memset(&current, 0, sizeof current);
    // With last all zero, a button already down or an axis already off centre at connect counts as
    // new on the first poll.
    memset(&last, 0, sizeof last);
    for (int i = 0; i < 3; ++i)
    {
        deadZone[i] = 250;
        range[i] = 1000;
    }
    connected = 1;

    DiDeviceUnacquire(inputDevice);
    DiDeviceSetProperty(inputDevice, DIPROP_CALIBRATIONMODE, DI_OBJ_DEVICE,
                        DIPROPCALIBRATIONMODE_COOKED, 0);
    DiDeviceSetProperty(inputDevice, DIPROP_AUTOCENTER, DI_OBJ_DEVICE, DIPROPAUTOCENTER_ON, 0);
    DiDeviceSetProperty(inputDevice, DIPROP_AXISMODE, DI_OBJ_DEVICE, DIPROPAXISMODE_ABS, 0);
    SetAxisProperties(DI_OBJ_X, deadZone[0], range[0]);
    SetAxisProperties(DI_OBJ_RX, deadZone[0], range[0]);
    SetAxisProperties(DI_OBJ_Y, deadZone[1], range[1]);
    SetAxisProperties(DI_OBJ_RY, deadZone[1], range[1]);
    SetAxisProperties(DI_OBJ_Z, deadZone[2], range[2]);
    SetAxisProperties(DI_OBJ_RZ, deadZone[2], range[2]);
    SetAxisProperties(DI_OBJ_SLIDER0, kSliderDeadZone, range[2]);
    SetAxisProperties(DI_OBJ_SLIDER1, kSliderDeadZone, range[2]);

    DiDeviceAcquire(inputDevice);
    memset(&current, 0, sizeof current);
    if (ReadState() == READ_FAILED)
        return INPUT_ERR_STATE;
    Log("Joy X Offset %i", -current.lX);
    Log("Joy Y Offset %i", -current.lY);
    Log("Joy Z Offset %i", -current.lZ);
    Log("Joy rX Offset %i", -current.lRx);
    Log("Joy rY Offset %i", -current.lRy);
    Log("Joy rZ Offset %i", -current.lRz);
    Log("DEVICE_JOYSTICK: Connected to DirectInput.");
    return INPUT_OK;
}

int32_t DEVICE_JOYSTICK::Disconnect()
{
    DEVICE::Disconnect();
    Log("DEVICE_JOYSTICK: Disconnected from DirectInput.");
    return INPUT_OK;
}

// The controller is gone: the loss is logged once, whatever was held is let
// go (so no binding stays pressed), and later polls fail without a word.
DEVICE_JOYSTICK::ReadOutcome DEVICE_JOYSTICK::Unplugged()
{
    if (!unplugged)
    {
        unplugged = 1;
        Fail("DEVICE_JOYSTICK: Poll() failed:", DIERR_UNPLUGGED, INPUT_ERR_STATE);
        // Zeroed before queueing and copied to last afterwards: an axis that stood at 400 sends a
        // single 0, and nothing is left to release when the controller returns.
        memset(&current, 0, sizeof current);
        QueueAxes();
        QueueButtons();
        last = current;
    }
    return READ_FAILED;
}

DEVICE_JOYSTICK::ReadOutcome DEVICE_JOYSTICK::ReadState()
{
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt)
    {
        DiResult r = DiDevicePoll(inputDevice);
        if (DiFailed(r))
        {
            // One re-acquire and a second poll are tried before the failure counts; the unplugged
            // test below sees the later result.
            r = DiDeviceAcquire(inputDevice);
            if (!DiFailed(r))
                r = DiDevicePoll(inputDevice);
        }
        if (r == DIERR_UNPLUGGED)
            return Unplugged();
        if (DiFailed(r))
        {
            Fail("DEVICE_JOYSTICK: Poll() failed:", r, INPUT_ERR_STATE);
            return READ_FAILED;
        }
        // The poll went through, so the flag is dropped and the next loss will be logged again.
        if (unplugged)
        {
            unplugged = 0;
            Log("DEVICE_JOYSTICK: Game controller plugged in again.");
        }
        r = DiDeviceGetState(inputDevice, &current, sizeof current);
        if (r != DIERR_INPUTLOST)
            return READ_OK;
        // Input was lost between the poll and the read. If the re-acquire works, the zeroed state
        // goes back as READ_OK and held buttons read as up for this poll; if input is lost again,
        // the whole sequence restarts.
        memset(&current, 0, sizeof current);
        r = DiDeviceAcquire(inputDevice);
        if (r == DIERR_INPUTLOST)
            continue;
        if (r == DIERR_UNPLUGGED)
            return Unplugged();
        return DiFailed(r) ? READ_NONE : READ_OK;
    }
    return READ_NONE;
}

int32_t DEVICE_JOYSTICK::PollDevice(float)
{
    if (!connected || !inputDevice)
        return INPUT_ERR_NO_DEVICE;
    memset(&current, 0, sizeof current);
    const ReadOutcome outcome = ReadState();
    if (outcome == READ_FAILED)
        return INPUT_ERR_STATE;
    if (outcome == READ_NONE)
        return INPUT_OK;
    // Not reached on READ_NONE, which leaves last alone, so the next good poll is compared with
    // the state before the loss.
    QueueAxes();
    QueueButtons();
    last = current;
    return INPUT_OK;
}

void DEVICE_JOYSTICK::QueueAxes()
{
    const int32_t now[3] = {current.lX, current.lY, current.lZ};
    const int32_t before[3] = {last.lX, last.lY, last.lZ};
    for (int a = 0; a < 3; ++a)
    {
        const uint8_t code = static_cast<uint8_t>(INPUT_VALUE_JOY_X + a);
        if (now[a] == 0 && before[a] == 0)
        {
            repeatCounter[a] = 0;
            continue;
        }
        // A return to the centre always gets through, so that a repeating
        // axis is never left reading off centre.
        const bool centred = now[a] == 0;
        // With repeat 3 and the axis held off centre, the counter runs 0, 1, 2 and back to 0, so
        // polls 1, 4 and 7 send an event. A repeat of 0 or less sends on every poll.
        if (repeat <= 0 || centred || repeatCounter[a] == 0)
            InputQueueAppend(deviceType, code, INPUT_STATE_VALUE, static_cast<float>(now[a]), 0.0f);
        if (repeat > 0)
        {
            repeatCounter[a] = centred ? 0 : repeatCounter[a] + 1;
            if (repeatCounter[a] >= repeat)
                repeatCounter[a] = 0;
        }
    }
    const int32_t others[5] = {current.lRx, current.lRy, current.lRz, current.rglSlider[0],
                               current.rglSlider[1]};
    const int32_t othersBefore[5] = {last.lRx, last.lRy, last.lRz, last.rglSlider[0],
                                     last.rglSlider[1]};
    for (int a = 0; a < 5; ++a)
    {
        // Testing the previous value as well keeps an axis in for one more poll, so its return to
        // 0 is sent once.
        if (others[a] == 0 && othersBefore[a] == 0)
            continue;
        // The codes must be consecutive and in the order of the arrays: rX, rY, rZ, then the two
        // sliders.
        const uint8_t code = static_cast<uint8_t>(INPUT_VALUE_JOY_RX + a);
        InputQueueAppend(deviceType, code, INPUT_STATE_VALUE, static_cast<float>(others[a]), 0.0f);
    }
}

void DEVICE_JOYSTICK::QueueButtons()
{
    // Connect caps buttonCount at 32, which keeps b inside rgbButtons and pressedSeen. Codes start
    // at 1, so button 0 is sent as code 1.
    for (int b = 0; b < buttonCount; ++b)
    {
        const uint8_t code = static_cast<uint8_t>(b + 1);
        const bool down = (current.rgbButtons[b] & 0x80) != 0;
        const bool wasDown = (last.rgbButtons[b] & 0x80) != 0;
        if (down)
        {
            if (!wasDown)
                pressedSeen[b] = 1;
            InputQueueAppend(deviceType, code, INPUT_STATE_PRESSED, 1.0f, 0.0f);
        }
        else if (wasDown && pressedSeen[b])
        {
            // A release goes out only if the press was seen to begin since the last Clear.
            InputQueueAppend(deviceType, code, INPUT_STATE_RELEASED, 0.0f, 0.0f);
        }
    }
}

void DEVICE_JOYSTICK::Clear()
{
    for (int32_t &seen : pressedSeen)
        seen = 0;
}

int32_t DEVICE_JOYSTICK::SetOption(int32_t n)
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    repeat = n;
    return INPUT_OK;
}
