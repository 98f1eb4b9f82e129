// The input-device layer the game's input library sits on: keyboard, mouse
// and game controllers with buffered / immediate / polled reads, cooperative
// levels, acquisition that is lost with the window focus, per-axis dead zones
// and ranges, and device enumeration with product names.
//
// Two backends: SDL2 (the program) and a scripted one (tests push key, mouse
// and joystick states through the DiScript* calls below and never touch SDL).
// With SDL, the window's message pump hands every event to DinputFeedEvent
// (the first input object installs it as the window's event hook); until an
// event has been fed, the layer pumps SDL itself on each read and takes only
// the input and focus events from the queue.
//
// Key codes are PC set-1 scan codes; keys that send an E0 prefix get
// code + 0x80 (right Ctrl 0x9D, arrow up 0xC8). The wheel counts 120 a notch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/winapi.h"

union SDL_Event;

// ---- Results ------------------------------------------------------------------
typedef uint32_t DiResult;

constexpr DiResult DI_OK = 0x00000000u;
constexpr DiResult DI_NOEFFECT = 0x00000001u; // also "buffer overflowed"
constexpr DiResult DI_BUFFEROVERFLOW = 0x00000001u;
constexpr DiResult DI_POLLEDDEVICE = 0x00000002u;
constexpr DiResult DIERR_ACQUIRED = 0x800700AAu;
constexpr DiResult DIERR_OTHERAPPHASPRIO = 0x80070005u;
constexpr DiResult DIERR_INPUTLOST = 0x8007001Eu;
constexpr DiResult DIERR_INVALIDPARAM = 0x80070057u;
constexpr DiResult DIERR_NOTACQUIRED = 0x8007000Cu;
constexpr DiResult DIERR_NOTINITIALIZED = 0x80070015u;
constexpr DiResult DIERR_DEVICENOTREG = 0x80040154u;
constexpr DiResult DIERR_GENERIC = 0x80004005u;
constexpr DiResult DIERR_OUTOFMEMORY = 0x8007000Eu;
constexpr DiResult DIERR_UNSUPPORTED = 0x80004001u;
constexpr DiResult DIERR_NOTBUFFERED = 0x80040207u;
constexpr DiResult DIERR_OLDDIRECTINPUTVERSION = 0x8007047Eu;
constexpr DiResult DIERR_UNPLUGGED = 0x80040209u; // controller gone

inline bool DiFailed(DiResult r)
{
    return (r & 0x80000000u) != 0;
}

constexpr uint32_t DI_VERSION = 0x0800;

// ---- Device identifiers ------------------------------------------------------
enum DiDeviceKind : uint32_t
{
    DI_KIND_NONE = 0,
    DI_KIND_KEYBOARD = 1,
    DI_KIND_MOUSE = 2,
    DI_KIND_JOYSTICK = 3,
};

// Stands for a device identifier: the system keyboard (three flavours that
// all name the one keyboard), the system mouse, or one attached controller.
struct DiGuid
{
    uint32_t kind;    // DiDeviceKind
    uint32_t variant; // keyboards: DI_KEYBOARD_*; joysticks: instance number
};

constexpr uint32_t DI_KEYBOARD_ENHANCED2 = 0;
constexpr uint32_t DI_KEYBOARD_ENHANCED = 1;
constexpr uint32_t DI_KEYBOARD_STANDARD = 2;

DiGuid DiKeyboardGuid(uint32_t variant);
DiGuid DiMouseGuid();

constexpr uint32_t DI_CLASS_GAMECTRL = 4;
constexpr int DI_ENUM_STOP = 0;
constexpr int DI_ENUM_CONTINUE = 1;

struct DiDeviceInstance
{
    DiGuid instance;
    char productName[WIN_MAX_PATH];
    char instanceName[WIN_MAX_PATH];
};
typedef int (*DiEnumCallback)(const DiDeviceInstance *device, void *context);

// ---- Cooperative levels, formats, properties ---------------------------------
constexpr uint32_t DISCL_EXCLUSIVE = 0x01;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x02;
constexpr uint32_t DISCL_FOREGROUND = 0x04;
constexpr uint32_t DISCL_BACKGROUND = 0x08;
constexpr uint32_t DISCL_NOWINKEY = 0x10;

enum DiDataFormat : uint32_t
{
    DI_FORMAT_KEYBOARD = 1,
    DI_FORMAT_MOUSE = 2,
    DI_FORMAT_JOYSTICK = 3,
};

enum DiProperty : uint32_t
{
    DIPROP_BUFFERSIZE = 1,
    DIPROP_AXISMODE = 2,
    DIPROP_RANGE = 4,
    DIPROP_DEADZONE = 5,
    DIPROP_AUTOCENTER = 9,
    DIPROP_CALIBRATIONMODE = 10,
};

constexpr int32_t DIPROPAXISMODE_ABS = 0;
constexpr int32_t DIPROPAXISMODE_REL = 1;
constexpr int32_t DIPROPAUTOCENTER_OFF = 0;
constexpr int32_t DIPROPAUTOCENTER_ON = 1;
constexpr int32_t DIPROPCALIBRATIONMODE_COOKED = 0;
constexpr int32_t DIPROPCALIBRATIONMODE_RAW = 1;

// The object a property applies to: the whole device or one joystick axis.
enum DiObject : uint32_t
{
    DI_OBJ_DEVICE = 0xFFFFFFFFu,
    DI_OBJ_X = 0,
    DI_OBJ_Y = 1,
    DI_OBJ_Z = 2,
    DI_OBJ_RX = 3,
    DI_OBJ_RY = 4,
    DI_OBJ_RZ = 5,
    DI_OBJ_SLIDER0 = 6,
    DI_OBJ_SLIDER1 = 7,
};
constexpr int DI_JOY_AXES = 8;
constexpr int DI_JOY_BUTTONS = 32;
constexpr int DI_JOY_POVS = 4;
constexpr int DI_MOUSE_BUTTONS = 4;
constexpr int DI_WHEEL_DELTA = 120;

// ---- States and buffered data ------------------------------------------------
struct DiMouseState
{
    int32_t lX, lY, lZ;                   // deltas since the last read; lZ is the wheel
    uint8_t rgbButtons[DI_MOUSE_BUTTONS]; // 0x80 when down
};

struct DiJoyState
{
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[DI_JOY_POVS];      // hundredths of degrees, 0xFFFFFFFF centred
    uint8_t rgbButtons[DI_JOY_BUTTONS]; // 0x80 when down
};

struct DiDeviceData
{
    uint32_t dwOfs;       // keyboard: the key code
    uint32_t dwData;      // 0x80 down, 0 up
    uint32_t dwTimeStamp; // milliseconds
    uint32_t dwSequence;
};

struct DiCaps
{
    uint32_t dwAxes;
    uint32_t dwButtons;
    uint32_t dwPOVs;
};

// ---- The input object and its devices ----------------------------------------
struct DiInput;
struct DiDevice;

// Creates the input object (version DI_VERSION). *out is null on failure.
DiResult DiCreate(uint32_t version, DiInput **out);
void DiRelease(DiInput *input);
DiResult DiEnumDevices(DiInput *input, uint32_t deviceClass, DiEnumCallback callback,
                       void *context);
DiResult DiCreateDevice(DiInput *input, const DiGuid *guid, DiDevice **out);

void DiDeviceRelease(DiDevice *device); // unacquires first
DiResult DiDeviceSetDataFormat(DiDevice *device, DiDataFormat format);
DiResult DiDeviceSetCooperativeLevel(DiDevice *device, HWND window, uint32_t flags);
// Properties are set while the device is not acquired (DIERR_ACQUIRED else).
// DIPROP_RANGE takes value = min and value2 = max; the others take value.
DiResult DiDeviceSetProperty(DiDevice *device, DiProperty property, uint32_t object, int32_t value,
                             int32_t value2);
DiResult DiDeviceAcquire(DiDevice *device);
DiResult DiDeviceUnacquire(DiDevice *device);
DiResult DiDevicePoll(DiDevice *device);
DiResult DiDeviceGetCapabilities(DiDevice *device, DiCaps *caps);
// Immediate state: keys[256] for the keyboard, DiMouseState, DiJoyState; the
// size must match the device's data format.
DiResult DiDeviceGetState(DiDevice *device, void *state, size_t size);
// Buffered data, oldest first. *count holds the room on entry and the number
// read on return. A null data pointer discards up to *count changes.
DiResult DiDeviceGetData(DiDevice *device, DiDeviceData *data, uint32_t *count);
// Discards every buffered change.
DiResult DiDeviceFlush(DiDevice *device);

// ---- Event feed -----------------------------------------------------------------
// The window's pump hands every SDL event here (input and window-focus events
// are used, others ignored). The first call switches off self-pumping.
void DinputFeedEvent(const SDL_Event *event);
// Declares that a pump will feed events, before any arrives.
void DinputUseEventFeed();

// PC set-1 code of an SDL scancode (E0 keys + 0x80), 0 when it has none.
uint8_t DiKeyCodeFromScancode(int sdlScancode);

// Lines the layer writes about missing hardware go here (stderr by default).
typedef void (*DiLogFunction)(const char *line);
void DiSetLogFunction(DiLogFunction fn);

// ---- Scripted backend (tests) ----------------------------------------------------
// Must be chosen while no input object exists. Resets every scripted state.
void DiUseScriptedBackend(int on);
void DiScriptSetFocus(int focused);        // losing it drops foreground devices
void DiScriptSetMousePresent(int present); // absent: the mouse cannot be created
void DiScriptKey(uint8_t code, int down);
void DiScriptMouseMove(int32_t dx, int32_t dy);
void DiScriptMouseWheel(int32_t notches);
void DiScriptMouseButton(int button, int down);
// Adds a controller; returns its instance number or -1 when the list is full.
int DiScriptAddJoystick(const char *productName, int axes, int buttons);
void DiScriptRemoveJoystick(int instance);
// Raw axis positions are -32768..32767 as SDL reports them.
void DiScriptJoyAxis(int instance, int axis, int32_t raw);
void DiScriptJoyButton(int instance, int button, int down);
// The next call of the given operation on any device answers this failure.
enum DiScriptOp : uint32_t
{
    DI_OP_CREATE = 1,
    DI_OP_CREATEDEVICE,
    DI_OP_SETFORMAT,
    DI_OP_SETCOOPERATIVE,
    DI_OP_SETPROPERTY,
    DI_OP_ACQUIRE,
    DI_OP_POLL,
    DI_OP_GETSTATE,
    DI_OP_GETDATA,
    DI_OP_GETCAPS,
};
void DiScriptFailNext(DiScriptOp op, DiResult result);
