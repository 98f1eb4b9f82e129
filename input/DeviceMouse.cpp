/*
 * Reads the mouse state on each poll and turns it into cursor movement and button events. Raw
 * deltas pass through Scale and then Smooth into current; QueueMovement applies them to the cursor
 * and wheel total, QueueButtons compares the button bytes with last, and current then becomes
 * last. Smooth depends on that final copy, since it fades from the previous result. SetSpeed and
 * SetOption are refused until Connect has succeeded.
 */
#include "input/DeviceMouse.h"

#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputResult.h"

namespace
{

// The cast drops the fraction: 3 at speed 0.5 gives 1 and -3 gives -1, while 1 gives 0 and then
// counts as no movement.
int32_t Scale(int32_t delta, float speed)
{
    return static_cast<int32_t>(static_cast<float>(delta) * speed); // toward zero
}

// A nonzero delta passes unchanged; only idle polls fade. After a delta of 10 with divisor 2 they
// give 5, 2, 1 and 0, while with divisor 1 the 10 repeats until a new delta arrives.
int32_t Smooth(int32_t delta, int32_t previous, int32_t divisor)
{
    if (divisor == 0 || delta != 0)
        return delta;
    return previous / divisor;
}

int32_t ClampTo(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

DEVICE_MOUSE::~DEVICE_MOUSE()
{
    if (connected)
        DEVICE_MOUSE::Disconnect();
}

int32_t DEVICE_MOUSE::Connect(HWND w, DiInput *input)
{
    DEVICE::Connect(w, input);
    const DiGuid guid = DiMouseGuid();
    DiResult r = DiCreateDevice(directInput, &guid, &inputDevice);
    if (DiFailed(r) || !inputDevice)
        return Fail("DEVICE_MOUSE :CreateDevice() failed :", r, INPUT_ERR_CONNECT);
    r = DiDeviceSetCooperativeLevel(inputDevice, window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_MOUSE: SetCooperativeLevel() failed :", r, INPUT_ERR_CONNECT);
    }
    r = DiDeviceSetDataFormat(inputDevice, DI_FORMAT_MOUSE);
    if (DiFailed(r))
    {
        ReleaseInputDevice();
        return Fail("DEVICE_MOUSE: SetDataFormat() failed:", r, INPUT_ERR_CONNECT);
    }
    Log("DEVICE_MOUSE: Connected to DirectInput.");
    last = MouseReading();
    connected = 1;
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::Disconnect()
{
    DEVICE::Disconnect();
    Log("DEVICE_MOUSE: Disconnected from DirectInput.");
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::PollDevice(float dt)
{
    if (!connected || !inputDevice)
        return INPUT_ERR_NO_DEVICE;
    // Acquiring on every poll lets a lost device come back as soon as an acquire succeeds, with no
    // separate recovery path.
    DiResult r = DiDeviceAcquire(inputDevice);
    if (DiFailed(r))
        return Fail("DEVICE_MOUSE: PollDevice() failed:", r, INPUT_ERR_ACQUIRE);
    current = MouseReading();
    DiMouseState state = {};
    r = DiDeviceGetState(inputDevice, &state, sizeof state);
    // This result ends the poll without events; last keeps the earlier reading for the next
    // comparison.
    if (r == DI_POLLEDDEVICE)
        return INPUT_OK;
    if (DiFailed(r))
        return Fail("DEVICE_MOUSE: GetDeviceState() failed:", r, INPUT_ERR_STATE);
    current.dx = Smooth(Scale(state.lX, speed), last.dx, smoothing);
    current.dy = Smooth(Scale(state.lY, speed), last.dy, smoothing);
    current.dz = Smooth(Scale(state.lZ, speed), last.dz, smoothing);
    for (int b = 0; b < 4; ++b)
        current.buttons[b] = state.rgbButtons[b];
    QueueMovement();
    QueueButtons(dt);
    last = current;
    return INPUT_OK;
}

void DEVICE_MOUSE::QueueMovement()
{
    if (current.dx == 0 && current.dy == 0 && current.dz == 0)
        return;
    // The limits are inclusive, so x ranges over 0..800. From 790 a delta of 25 stops at 800, yet
    // the axis event below still carries the full delta, negated: -25.
    cursorX = ClampTo(cursorX + current.dx, 0, kScreenWidth);
    cursorY = ClampTo(cursorY + current.dy, 0, kScreenHeight);
    wheel += current.dz;
    const float cx = static_cast<float>(cursorX);
    const float cy = static_cast<float>(cursorY);
    InputQueueAppend(deviceType, INPUT_VALUE_MOUSE_MOVE, INPUT_STATE_VALUE, cx, cy);
    const struct
    {
        uint8_t code;
        int32_t delta;
        int32_t previous;
        float value2;
    } axes[] = {
        {INPUT_VALUE_MOUSE_X, current.dx, last.dx, cx},
        {INPUT_VALUE_MOUSE_Y, current.dy, last.dy, cy},
        {INPUT_VALUE_MOUSE_WHEEL, current.dz, last.dz, static_cast<float>(wheel)},
    };
    for (const auto &a : axes)
    {
        if (a.delta != 0)
            InputQueueAppend(deviceType, a.code, INPUT_STATE_VALUE, -static_cast<float>(a.delta),
                             a.value2);
        else if (a.previous != 0)
            InputQueueAppend(deviceType, a.code, INPUT_STATE_RELEASED, 0.0f, a.value2);
    }
}

void DEVICE_MOUSE::QueueButtons(float dt)
{
    for (int b = 0; b < 4; ++b)
    {
        const uint8_t code = static_cast<uint8_t>(b + 1);
        const bool down = (current.buttons[b] & 0x80) != 0;
        const bool wasDown = (last.buttons[b] & 0x80) != 0;
        if (current.buttons[b] == last.buttons[b])
        {
            // An unchanged button counts only if its press was seen since the last Clear, so one
            // held across Clear sends neither held events nor a release.
            if (!pressedSeen[b])
                continue;
            if (down)
                InputQueueAppend(deviceType, code, INPUT_STATE_HELD, 1.0f, 0.0f);
            else
                upTimer[b] += dt;
            continue;
        }
        if (down && !wasDown)
        {
            pressedSeen[b] = 1;
            if (upTimer[b] >= 0.0f && upTimer[b] <= kRepressWindow)
                InputQueueAppend(deviceType, code, INPUT_STATE_REPRESSED, 0.0f, 0.0f);
            else
                InputQueueAppend(deviceType, code, INPUT_STATE_PRESSED, 1.0f, 0.0f);
            upTimer[b] = -1.0f;
        }
        else if (!down && wasDown && pressedSeen[b])
        {
            InputQueueAppend(deviceType, code, INPUT_STATE_RELEASED, 0.0f, 0.0f);
        }
    }
}

void DEVICE_MOUSE::Clear()
{
    for (int32_t &seen : pressedSeen)
        seen = 0;
}

int32_t DEVICE_MOUSE::SetOption(int32_t n)
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    smoothing = n;
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::GetPosition(int32_t *x, int32_t *y) const
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    if (x)
        *x = cursorX;
    if (y)
        *y = cursorY;
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::SetPosition(int32_t x, int32_t y)
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    // Stored as given, without clamping or an event. An x of 1000 stays until the next movement,
    // which clamps it: with a delta of -10, 990 becomes 800.
    cursorX = x;
    cursorY = y;
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::GetWheel(int32_t *total) const
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    if (total)
        *total = wheel;
    return INPUT_OK;
}

int32_t DEVICE_MOUSE::SetSpeed(float factor)
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    // Neither Connect nor Disconnect resets this, so the factor outlives a reconnect.
    speed = factor;
    Log("SetMouseSpeed = %f", static_cast<double>(factor));
    return INPUT_OK;
}

float DEVICE_MOUSE::GetSpeed() const
{
    // The neutral factor is given while unconnected, whatever speed holds.
    if (!connected)
        return 1.0f;
    Log("GetMouseSpeed = %f", static_cast<double>(speed));
    return speed;
}

int32_t DEVICE_MOUSE::Reset()
{
    if (!connected)
        return INPUT_ERR_NO_DEVICE;
    cursorX = kScreenWidth / 2;
    cursorY = kScreenHeight / 2;
    wheel = 0;
    // The literals are half of kScreenWidth and kScreenHeight and must follow them: 800 / 2 = 400
    // and 600 / 2 = 300. The event goes out even if the cursor was already there.
    InputQueueAppend(deviceType, INPUT_VALUE_MOUSE_MOVE, INPUT_STATE_VALUE, 400.0f, 300.0f);
    return INPUT_OK;
}
