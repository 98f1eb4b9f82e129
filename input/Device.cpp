/*
 * Holds the state and default behaviour shared by the input devices. Connect here only stores its
 * arguments; creating the device and setting connected are left to derived classes. Disconnect and
 * the destructor both go through ReleaseInputDevice, which clears the handle so that a second call
 * does nothing.
 */
#include "input/Device.h"

#include "framework/base/Log.h"
#include "input/InputResult.h"

DEVICE::~DEVICE()
{
    if (connected)
        DEVICE::Disconnect();
    // Also covers a device that was created but never connected.
    ReleaseInputDevice();
}

int32_t DEVICE::Connect(HWND w, DiInput *input)
{
    window = w;
    directInput = input;
    return INPUT_OK;
}

int32_t DEVICE::Disconnect()
{
    ReleaseInputDevice();
    directInput = nullptr;
    connected = 0;
    return INPUT_OK;
}

int32_t DEVICE::PollDevice(float)
{
    return INPUT_OK;
}

void DEVICE::Clear() {}

int32_t DEVICE::SetOption(int32_t)
{
    return 1;
}

int32_t DEVICE::AcquireDevice(int32_t acquire)
{
    if (!connected || !inputDevice)
        return INPUT_ERR_NO_DEVICE;
    if (acquire)
        DiDeviceAcquire(inputDevice);
    else
        DiDeviceUnacquire(inputDevice);
    return INPUT_OK;
}

void DEVICE::ReleaseInputDevice()
{
    if (!inputDevice)
        return;
    DiDeviceUnacquire(inputDevice);
    DiDeviceRelease(inputDevice);
    inputDevice = nullptr;
}

int32_t DEVICE::Fail(const char *text, DiResult result, int32_t code)
{
    Log("%s", text);
    LogDIError(result);
    return code;
}
