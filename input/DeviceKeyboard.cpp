/*
 * Turns buffered key changes into key events. PollDevice applies the changes to keys, which
 * carries over from poll to poll, then compares it with lastKeys to queue presses and releases,
 * and finally copies it there. Connect sets the format, cooperative level and buffer size before
 * acquiring, and a step that fails after creation releases the device again.
 */
#include "input/DeviceKeyboard.h"

#include <cstring>

#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputResult.h"

DEVICE_KEYBOARD::~DEVICE_KEYBOARD()
{
    if (connected)
        DEVICE_KEYBOARD::Disconnect();
}

int32_t DEVICE_KEYBOARD::Connect(HWND w, DiInput *input)
{
    DEVICE::Connect(w, input);
    DiResult r = DI_OK;
    const uint32_t variants[] = {DI_KEYBOARD_ENHANCED2, DI_KEYBOARD_ENHANCED, DI_KEYBOARD_STANDARD};
    // Stops at the first variant that yields a device; if none does, r holds the last failure for
    // the log.
    for (uint32_t v : variants)
    {
        const DiGuid guid = DiKeyboardGuid(v);
        r = DiCreateDevice(directInput, &guid, &inputDevice);
        if (!DiFailed(r) && inputDevice)
            break;
    }
    if (!inputDevice)
        return Fail("DEVICE_KEYBOARD :CreateDevice() failed:", r, INPUT_ERR_CONNECT);
    r = DiDeviceSetDataFormat(inputDevice, DI_FORMAT_KEYBOARD);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_KEYBOARD: SetDataFormat() failed:", r, INPUT_ERR_CONNECT);
    }
    r = DiDeviceSetCooperativeLevel(inputDevice, window,
                                    DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_KEYBOARD: SetCooperativeLevel() failed:", r, INPUT_ERR_CONNECT);
    }
    // Buffered reads need a buffer, and DirectInput takes its size only while the device is
    // unacquired, so this comes before the acquire.
    r = DiDeviceSetProperty(inputDevice, DIPROP_BUFFERSIZE, DI_OBJ_DEVICE, kBufferSize, 0);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_KEYBOARD: Set Buffer size failed:", r, INPUT_ERR_CONNECT);
    }
    r = DiDeviceAcquire(inputDevice);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_KEYBOARD: PollDevice() failed:", r, INPUT_ERR_ACQUIRE);
    }
    Log("DEVICE_KEYB: Connected to DirectInput.");
    memset(lastKeys, 0, sizeof lastKeys);
    connected = 1;
    return INPUT_OK;
}

int32_t DEVICE_KEYBOARD::Disconnect()
{
    DEVICE::Disconnect();
    Log("DEVICE_KEYBOARD: Disconnected from DirectInput.");
    return INPUT_OK;
}

int32_t DEVICE_KEYBOARD::PollDevice(float)
{
    if (!connected || !inputDevice)
        return INPUT_ERR_NO_DEVICE;
    DiResult r = DiDevicePoll(inputDevice);
    if (DiFailed(r))
    {
        r = DiDeviceAcquire(inputDevice);
        if (r == DIERR_INPUTLOST)
            r = DiDeviceAcquire(inputDevice);
        // Changes made while the device was lost never arrive: forget the
        // held keys so that the next good poll reports them released.
        memset(keys, 0, sizeof keys);
        return Fail("DEVICE_KEYBOARD: AcquireDevice() failed:\n", r, INPUT_ERR_ACQUIRE);
    }
    DiDeviceData changes[kBufferSize];
    uint32_t count = kBufferSize;
    r = DiDeviceGetData(inputDevice, changes, &count);
    if (DiFailed(r))
        return Fail("DEVICE_KEYBOARD: PollDevice() failed:\n", r, INPUT_ERR_ACQUIRE);
    if (count > kBufferSize)
        count = kBufferSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        // An offset outside 1..255 ends the batch, which keeps the index inside keys. Later
        // records for a key overwrite earlier ones, so a tap that goes down and up within one
        // batch queues nothing.
        const uint32_t code = changes[i].dwOfs;
        if (code == 0 || code > 255)
            break;
        keys[code] = changes[i].dwData ? 1 : 0;
    }
    // A key pressed in poll 1 and let go in poll 4 queues pressed in polls 1, 2 and 3 and released
    // in poll 4.
    for (int code = 0; code < 256; ++code)
    {
        if (keys[code])
            InputQueueAppend(deviceType, static_cast<uint8_t>(code), INPUT_STATE_PRESSED, 0.0f,
                             0.0f);
        else if (lastKeys[code])
            InputQueueAppend(deviceType, static_cast<uint8_t>(code), INPUT_STATE_RELEASED, 0.0f,
                             0.0f);
    }
    memcpy(lastKeys, keys, sizeof keys);
    return INPUT_OK;
}

// With both tables at 0, a key held across the call sends no release and stays silent until a new
// down record arrives.
void DEVICE_KEYBOARD::Clear()
{
    memset(keys, 0, sizeof keys);
    memset(lastKeys, 0, sizeof lastKeys);
    if (inputDevice)
        DiDeviceFlush(inputDevice);
}
