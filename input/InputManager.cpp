/*
 * Connects to DirectInput, owns the devices made on it and passes the game's calls on to them.
 * Connect has to succeed before CreateDevices, which uses the window and input object stored
 * there. CreateDevices adds the keyboard, then the mouse, then the controllers that enumeration
 * finds. Events do not come from the device list: PeekEvent and PopEvent read the program-wide
 * queue, and ClearInput empties that queue along with the devices' own state. Mouse and joystick
 * calls go to the first device of their type in the list.
 */
#include "input/InputManager.h"

#include <cstring>
#include <new>

#include "framework/base/Log.h"
#include "input/DeviceJoystick.h"
#include "input/DeviceKeyboard.h"
#include "input/DeviceMouse.h"

namespace
{

// Only the first controller whose name holds "PSX" is ever taken: such
// adapters show one pad as several devices. Never reset.
int g_psxTaken = 0;

// The line is passed as an argument, not as the format, so a percent sign in a device-layer
// message is printed as it is.
void LayerLogLine(const char *line)
{
    Log("%s", line);
}

} // namespace

INPUT_MANAGER::~INPUT_MANAGER()
{
    Shutdown();
}

int32_t INPUT_MANAGER::Connect(HWND w)
{
    window = w;
    // Set before DiCreate, so that lines the layer logs during creation already reach the log.
    DiSetLogFunction(LayerLogLine);
    DiInput *input = nullptr;
    const DiResult r = DiCreate(DI_VERSION, &input);
    // A null object counts as a failure even with a good result, so connected is not set without
    // an input object.
    if (DiFailed(r) || !input)
    {
        Log("MANAGER: DirectInputCreate() failed.");
        return INPUT_ERR_CREATE;
    }
    directInput = input;
    Log("MANAGER: Connected to DirectInput.");
    connected = 1;
    return INPUT_OK;
}

int32_t INPUT_MANAGER::CreateDevices()
{
    if (!connected)
    {
        Log("MANAGER: AddDevice is called when MANAGER is not active .");
        return INPUT_ERR_NOT_CONNECTED;
    }
    DEVICE_KEYBOARD *keyboard = new (std::nothrow) DEVICE_KEYBOARD;
    if (!keyboard || keyboard->Connect(window, directInput) != INPUT_OK)
    {
        // Deleting null does nothing, so this branch serves both a failed allocation and a failed
        // Connect.
        delete keyboard;
        return INPUT_ERR_CONNECT;
    }
    // Once AddDevice succeeds the list owns the device and RemoveAllDevices deletes it; until then
    // it has to be deleted here.
    if (AddDevice(keyboard) != INPUT_OK)
    {
        delete keyboard;
        return INPUT_ERR_CONNECT;
    }
    DEVICE_MOUSE *mouse = new (std::nothrow) DEVICE_MOUSE;
    if (!mouse || mouse->Connect(window, directInput) != INPUT_OK)
    {
        delete mouse;
        return INPUT_ERR_CONNECT;
    }
    if (AddDevice(mouse) != INPUT_OK)
    {
        delete mouse;
        return INPUT_ERR_CONNECT;
    }
    // EnumController is static, so the manager travels as the context pointer.
    DiEnumDevices(directInput, DI_CLASS_GAMECTRL, EnumController, this);
    if (devices.count == 2)
        Log("MANAGER: No game controller found.");
    return INPUT_OK;
}

// Called once per controller found. A controller that cannot be made or connected is skipped and
// the search goes on; only a failed allocation stops it.
int INPUT_MANAGER::EnumController(const DiDeviceInstance *instance, void *context)
{
    INPUT_MANAGER *self = static_cast<INPUT_MANAGER *>(context);
    if (strstr(instance->productName, "PSX"))
    {
        if (g_psxTaken)
            return DI_ENUM_CONTINUE;
        g_psxTaken = 1;
    }
    Log("Found Game Controller %s", instance->productName);
    DEVICE_JOYSTICK *joystick = new (std::nothrow) DEVICE_JOYSTICK;
    if (!joystick)
        return DI_ENUM_STOP;
    // The joystick's input device is made here, before Connect, because the instance id is known
    // only inside this callback. Connect itself is given just the window and the input object.
    const DiResult r =
        DiCreateDevice(self->directInput, &instance->instance, &joystick->inputDevice);
    if (DiFailed(r) || !joystick->inputDevice)
    {
        delete joystick;
        return DI_ENUM_CONTINUE;
    }
    if (joystick->Connect(self->window, self->directInput) != INPUT_OK ||
        self->AddDevice(joystick) != INPUT_OK)
    {
        delete joystick;
        return DI_ENUM_CONTINUE;
    }
    return DI_ENUM_CONTINUE;
}

int32_t INPUT_MANAGER::AddDevice(DEVICE *device)
{
    if (!connected)
    {
        Log("MANAGER: AddDevice is called when MANAGER is not active .");
        return INPUT_ERR_NOT_CONNECTED;
    }
    // A device the list cannot take stays with the caller.
    return devices.Add(device) != 0 ? INPUT_OK : INPUT_ERR_CONNECT;
}

int32_t INPUT_MANAGER::RemoveAllDevices()
{
    while (devices.count > 0)
    {
        // Each device is disconnected first, then taken out of the list, then deleted, so the list
        // does not hold a pointer to a deleted device.
        DEVICE *device = devices[0];
        device->Disconnect();
        devices.RemoveAt(0);
        delete device;
    }
    return INPUT_OK;
}

void INPUT_MANAGER::ReleaseDirectInput()
{
    // The test and the reset below let Shutdown call this again after Disconnect has already
    // released the object.
    if (!directInput)
        return;
    DiRelease(directInput);
    directInput = nullptr;
}

int32_t INPUT_MANAGER::Disconnect()
{
    // Input is cleared while the devices still exist, and the input object goes last because the
    // devices were made from it.
    ClearInput();
    if (devices.count > 0)
        RemoveAllDevices();
    ReleaseDirectInput();
    connected = 0;
    Log("MANAGER: Disconnected from DirectInput.");
    return INPUT_OK;
}

void INPUT_MANAGER::Shutdown()
{
    // After Disconnect the steps below find nothing left to release; they also cover a manager
    // that was not connected.
    if (connected)
        Disconnect();
    if (devices.count > 0)
        RemoveAllDevices();
    if (InputQueueCount() > 0)
        ClearInput();
    ReleaseDirectInput();
    devices.RemoveAll();
}

int32_t INPUT_MANAGER::PollDevices(float dt)
{
    // Results of single devices are ignored, so one that fails to poll does not keep the rest from
    // being polled.
    for (int32_t i = 0; i < devices.count; ++i)
        devices[i]->PollDevice(dt);
    return INPUT_OK;
}

void INPUT_MANAGER::ClearInput()
{
    for (int32_t i = 0; i < devices.count; ++i)
        devices[i]->Clear();
    InputQueueClear();
}

int32_t INPUT_MANAGER::PeekEvent(INPUT_EVENT *out)
{
    // A null out is reported as an empty queue, so PopEvent with null removes nothing.
    if (!out)
        return INPUT_ERR_QUEUE_EMPTY;
    return InputQueuePeek(out) ? INPUT_OK : INPUT_ERR_QUEUE_EMPTY;
}

int32_t INPUT_MANAGER::PopEvent(INPUT_EVENT *out)
{
    // The event is copied out before it is dropped, since dropping hands the queued object back
    // for reuse or deletion.
    const int32_t r = PeekEvent(out);
    if (r == INPUT_OK)
        InputQueueDropOldest();
    return r;
}

DEVICE *INPUT_MANAGER::FirstOfType(uint8_t type) const
{
    for (int32_t i = 0; i < devices.count; ++i)
    {
        if (devices[i]->deviceType == type)
            return devices[i];
    }
    return nullptr;
}

DEVICE_MOUSE *INPUT_MANAGER::Mouse() const
{
    // The cast gives null for a missing mouse and for a device of mouse type that is another
    // class, so callers need one test.
    return dynamic_cast<DEVICE_MOUSE *>(FirstOfType(INPUT_DEVICE_MOUSE));
}

int32_t INPUT_MANAGER::SetMouseSpeed(float factor)
{
    DEVICE_MOUSE *mouse = Mouse();
    return mouse ? mouse->SetSpeed(factor) : INPUT_ERR_NO_DEVICE;
}

float INPUT_MANAGER::GetMouseSpeed()
{
    DEVICE_MOUSE *mouse = Mouse();
    // A float result has no room for an error code, so a missing mouse reads as speed 1.
    return mouse ? mouse->GetSpeed() : 1.0f;
}

int32_t INPUT_MANAGER::GetMousePosition(int32_t *x, int32_t *y)
{
    DEVICE_MOUSE *mouse = Mouse();
    return mouse ? mouse->GetPosition(x, y) : INPUT_ERR_NO_DEVICE;
}

int32_t INPUT_MANAGER::SetMousePosition(int32_t x, int32_t y)
{
    DEVICE_MOUSE *mouse = Mouse();
    return mouse ? mouse->SetPosition(x, y) : INPUT_ERR_NO_DEVICE;
}

int32_t INPUT_MANAGER::GetMouseWheel(int32_t *total)
{
    DEVICE_MOUSE *mouse = Mouse();
    return mouse ? mouse->GetWheel(total) : INPUT_ERR_NO_DEVICE;
}

int32_t INPUT_MANAGER::ResetMousePosition()
{
    DEVICE_MOUSE *mouse = Mouse();
    return mouse ? mouse->Reset() : INPUT_ERR_NO_DEVICE;
}

int32_t INPUT_MANAGER::SetMouseSmoothing(int32_t n)
{
    DEVICE *mouse = FirstOfType(INPUT_DEVICE_MOUSE);
    return mouse ? mouse->SetOption(n) : INPUT_ERR_NO_DEVICE;
}

int32_t INPUT_MANAGER::SetJoystickRepeat(int32_t n)
{
    // Only the first controller in the list gets the setting; others keep theirs.
    DEVICE *joystick = FirstOfType(INPUT_DEVICE_JOYSTICK);
    return joystick ? joystick->SetOption(n) : INPUT_ERR_NO_DEVICE;
}

// The leading :: picks the free function from InputNames.h; without it the call would find this
// member again and recurse.
void INPUT_MANAGER::GetInputName(uint8_t deviceType, uint8_t code, char *text, size_t size)
{
    ::GetInputName(deviceType, code, text, size);
}

void INPUT_MANAGER::LogDIError(DiResult result)
{
    ::LogDIError(result);
}
