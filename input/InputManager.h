// The input library's manager: the input object, the devices (keyboard,
// mouse, then every game controller) and the operations the game calls on
// them. Events go to the program-wide queue (InputEvent.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/base/PtrArray.h"
#include "input/Device.h"
#include "input/InputEvent.h"
#include "input/InputNames.h"
#include "input/InputResult.h"

class DEVICE_MOUSE;

// Owns the input object and the listed devices; the destructor releases both through Shutdown.
// Copying is deleted because two copies would release the same objects.
class INPUT_MANAGER
{
  public:
    HWND window = nullptr;
    DiInput *directInput = nullptr;
    // 1 between a successful Connect and Disconnect, otherwise 0. CreateDevices and AddDevice
    // refuse to work while it is 0.
    int32_t connected = 0;
    // Owning pointers in the order they were added, which decides the device FirstOfType finds.
    PtrArray<DEVICE *> devices{kPtrArrayGrowShift};

    INPUT_MANAGER() = default;
    INPUT_MANAGER(const INPUT_MANAGER &) = delete;
    INPUT_MANAGER &operator=(const INPUT_MANAGER &) = delete;
    ~INPUT_MANAGER();

    int32_t Connect(HWND window);
    int32_t CreateDevices();
    // On INPUT_OK the manager owns the device; on another result the caller still has to delete
    // it.
    int32_t AddDevice(DEVICE *device);
    int32_t RemoveAllDevices();
    int32_t Disconnect();
    void Shutdown();

    int32_t PollDevices(float dt);
    void ClearInput();
    int32_t PeekEvent(INPUT_EVENT *out);
    int32_t PopEvent(INPUT_EVENT *out);

    int32_t SetMouseSpeed(float factor);
    float GetMouseSpeed();
    int32_t GetMousePosition(int32_t *x, int32_t *y);
    int32_t SetMousePosition(int32_t x, int32_t y);
    int32_t GetMouseWheel(int32_t *total);
    int32_t ResetMousePosition();
    int32_t SetMouseSmoothing(int32_t n);
    int32_t SetJoystickRepeat(int32_t n);

    static void GetInputName(uint8_t deviceType, uint8_t code, char *text,
                             size_t size = kInputNameSize);
    static void LogDIError(DiResult result);

  private:
    DEVICE *FirstOfType(uint8_t type) const;
    DEVICE_MOUSE *Mouse() const;
    void ReleaseDirectInput();
    // Static so that it can be passed to DiEnumDevices as a plain function; context is the
    // INPUT_MANAGER.
    static int EnumController(const DiDeviceInstance *instance, void *context);
};
