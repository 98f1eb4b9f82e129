// Input devices over SDL2 (or the scripted backend of the tests).
#include "platform/input/dinput.h"

#include <SDL2/SDL.h>

#include "platform/win/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// A scripted joystick's instance number is its index in Layer::joysticks, so valid numbers run
// from 0 to 7.
constexpr int kMaxScriptJoysticks = 8;
// The largest ring, in entries, that DIPROP_BUFFERSIZE accepts.
constexpr int kMaxBuffer = 1024;
// Sizes the arrays indexed by operation. It relies on DI_OP_GETCAPS having the highest value in
// DiScriptOp: an operation added after it needs this line changed, or DiScriptFailNext will ignore
// it.
constexpr int kOpCount = DI_OP_GETCAPS + 1;

struct ScriptJoystick
{
    int used;
    char name[128];
    int axes;
    int buttons;
    int32_t raw[DI_JOY_AXES];
    uint8_t button[DI_JOY_BUTTONS];
};

// The state shared by the whole input layer. Events reach the devices through the list kept here,
// so a device gets input from the moment it is linked and acquired.
struct Layer
{
    int scripted;
    // Set once somebody hands events in, and not cleared again in this file. From then on SelfPump
    // leaves SDL's queue alone, so two readers don't compete for the same events.
    int fed;
    // Starts at 1 so that a foreground device can be acquired before the first focus event has
    // arrived.
    int focused;
    int mousePresent;
    int inputObjects;  // live DiInput objects
    DiDevice *devices; // every live device, for routing events
    DiLogFunction log;
    ScriptJoystick joysticks[kMaxScriptJoysticks];
    // One slot per operation, used up by the next call of that operation.
    int failPending[kOpCount];
    DiResult failResult[kOpCount];
};

// The values are given by position, so they must follow the order of Layer's members. The two ones
// are focused and mousePresent.
Layer g = {0, 0, 1, 1, 0, nullptr, nullptr, {}, {}, {}};

} // namespace

struct DiInput
{
    // The two flags record which SDL subsystems really started. SDL counts its subsystem starts,
    // so DiRelease must undo just those that succeeded.
    int sdlEvents;   // this object initialised SDL's event subsystem
    int sdlJoystick; // ... and its game-controller (and joystick) subsystem
};

// Made by calloc, so zero is the starting value of each field and the type must not gain members
// that need a constructor. It stays in g.devices from DiCreateDevice until DiDeviceRelease.
struct DiDevice
{
    DiDevice *next;
    DiInput *input;
    DiGuid guid;
    uint32_t format; // 0 until set
    uint32_t coop;
    HWND window;
    int acquired;
    int lost; // focus or device went away while acquired: next read says so
    // Buffered changes (a ring).
    DiDeviceData *buffer;
    int bufferSize;
    // Index of the oldest entry. The bufferCount entries from here on, wrapping at bufferSize, are
    // the ones waiting to be read.
    int bufferHead;
    int bufferCount;
    int overflow;
    // Counts the entries stored in this device's ring. It goes on across flushes and changes of
    // buffer size.
    uint32_t sequence;
    // Keyboard.
    uint8_t keys[256];
    // Mouse: deltas since the last read.
    int32_t dx, dy, dz;
    // 0x80 while held and 0 otherwise, the same values the key array uses.
    uint8_t mouseButtons[DI_MOUSE_BUTTONS];
    // Joystick: a controller SDL knows is read through its game-controller
    // mapping (stable axis and button order), any other through the raw
    // joystick. The SDL GUID finds the same device again after a replug.
    SDL_Joystick *joystick;
    // When this is set, `joystick` belongs to it and must not be closed separately.
    SDL_GameController *controller;
    SDL_JoystickGUID sdlGuid;
    int32_t deadZone[DI_JOY_AXES];
    int32_t rangeMin[DI_JOY_AXES];
    int32_t rangeMax[DI_JOY_AXES];
    int32_t axisMode;
};

namespace
{

void LayerLog(const char *line)
{
    if (g.log)
    {
        g.log(line);
        return;
    }
    fprintf(stderr, "%s\n", line);
}

// A failure scripted by a test for the next call of an operation.
int TakeScriptedFailure(DiScriptOp op, DiResult *result)
{
    if (!g.scripted || !g.failPending[op])
        return 0;
    // Cleared as it is taken, so the failure answers one call and the next one runs normally.
    g.failPending[op] = 0;
    *result = g.failResult[op];
    return 1;
}

// The common start of a device call: arguments that are missing are an
// invalid parameter, else a scripted failure may answer. 1 when `result` is
// the answer.
int CallRefused(bool argumentsGiven, DiScriptOp op, DiResult *result)
{
    // Checked before the scripted failure is taken, so a call with missing arguments does not use
    // up a failure meant for a later call.
    if (!argumentsGiven)
    {
        *result = DIERR_INVALIDPARAM;
        return 1;
    }
    return TakeScriptedFailure(op, result);
}

uint32_t Now()
{
    // Scripted runs stamp entries with 0, so the results of a test do not depend on when it ran.
    return g.scripted ? 0 : SDL_GetTicks();
}

// Forgets held keys, held buttons and summed movement. The ring is left alone, so changes already
// buffered can be read after the device is acquired again.
void ClearTransientState(DiDevice *d)
{
    memset(d->keys, 0, sizeof d->keys);
    memset(d->mouseButtons, 0, sizeof d->mouseButtons);
    d->dx = d->dy = d->dz = 0;
}

void SetRelativeMouse(int on)
{
    // Relative mode belongs to SDL's video part, so there is nothing to switch before that is
    // initialised.
    if (g.scripted || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// Ends an acquisition for whatever reason. It does not set `lost`: callers that take the device
// away against the program's will do so themselves, and this is how a later read tells INPUTLOST
// from NOTACQUIRED.
void DropAcquisition(DiDevice *d)
{
    if (d->guid.kind == DI_KIND_MOUSE && (d->coop & DISCL_EXCLUSIVE))
        SetRelativeMouse(0);
    d->acquired = 0;
    ClearTransientState(d);
}

void BufferPush(DiDevice *d, uint32_t ofs, uint32_t data)
{
    if (d->bufferSize <= 0)
        return;
    // A full ring keeps its old entries. The overflow mark stays until DiDeviceGetData reports it,
    // or a flush or a new buffer size clears it.
    if (d->bufferCount >= d->bufferSize)
    {
        d->overflow = 1; // the newest change is lost
        return;
    }
    // The first free slot lies after the waiting entries. With size 4, head 3 and count 2, slots 3
    // and 0 are taken and the new entry goes to (3 + 2) % 4 = 1.
    const int at = (d->bufferHead + d->bufferCount) % d->bufferSize;
    d->buffer[at] = {ofs, data, Now(), d->sequence++};
    d->bufferCount++;
}

void RouteKey(uint8_t code, int down)
{
    // Code 0 stands for no key here, so such events are dropped and do not touch keys[0].
    if (code == 0)
        return;
    for (DiDevice *d = g.devices; d; d = d->next)
    {
        if (d->guid.kind != DI_KIND_KEYBOARD || !d->acquired)
            continue;
        // The high bit marks a key as down, both in the state array and in the buffered entry.
        const uint8_t value = down ? 0x80 : 0;
        if (d->keys[code] == value)
            continue; // no change, e.g. key repeat
        d->keys[code] = value;
        BufferPush(d, code, value);
    }
}

// Adds the movement to each acquired mouse until DiDeviceGetState takes it. Mouse input does not
// enter the ring, which is filled from RouteKey alone.
void RouteMouseMove(int32_t dx, int32_t dy, int32_t dz)
{
    for (DiDevice *d = g.devices; d; d = d->next)
    {
        if (d->guid.kind != DI_KIND_MOUSE || !d->acquired)
            continue;
        d->dx += dx;
        d->dy += dy;
        d->dz += dz;
    }
}

void RouteMouseButton(int button, int down)
{
    // Also catches the -1 that MouseButtonFromSdl returns for a button without a slot.
    if (button < 0 || button >= DI_MOUSE_BUTTONS)
        return;
    for (DiDevice *d = g.devices; d; d = d->next)
    {
        if (d->guid.kind == DI_KIND_MOUSE && d->acquired)
            d->mouseButtons[button] = down ? 0x80 : 0;
    }
}

void RouteFocus(int focused)
{
    g.focused = focused;
    // Getting the focus back is only noted. Devices that lost their acquisition stay that way
    // until the program acquires them again.
    if (focused)
        return;
    for (DiDevice *d = g.devices; d; d = d->next)
    {
        // Devices set to background access keep their acquisition and go on receiving events.
        if (d->acquired && (d->coop & DISCL_FOREGROUND))
        {
            DropAcquisition(d);
            d->lost = 1;
        }
    }
}

int MouseButtonFromSdl(uint8_t button)
{
    // SDL numbers the middle button before the right one, while the device state has right at 1
    // and middle at 2, so subtracting one would swap them.
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

void HandleEvent(const SDL_Event *e)
{
    switch (e->type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!e->key.repeat)
            RouteKey(DiKeyCodeFromScancode(e->key.keysym.scancode), e->type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        RouteMouseMove(e->motion.xrel, e->motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL:
    {
        // With a flipped ("natural") wheel SDL reports the opposite sign. Negating it makes the
        // same turn of the wheel give the same value under either setting.
        const int32_t notches =
            e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        RouteMouseMove(0, 0, notches * DI_WHEEL_DELTA);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        RouteMouseButton(MouseButtonFromSdl(e->button.button), e->type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            RouteFocus(1);
        else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            RouteFocus(0);
        break;
    default:
        break;
    }
}

// Nobody feeds events: take the input and focus events from SDL's queue.
// Everything else (quit, other window events) stays for whoever pumps.
void SelfPump()
{
    if (g.scripted || g.fed || !SDL_WasInit(SDL_INIT_EVENTS))
        return;
    // SDL_PeepEvents only looks at what is already queued, so new events must be collected from
    // the system first.
    SDL_PumpEvents();
    const struct
    {
        // Both ends are included. Joystick events are taken out too, although HandleEvent ignores
        // them: controllers are read directly, and the events would otherwise pile up in the
        // queue.
        uint32_t first, last;
    } ranges[] = {
        {SDL_KEYDOWN, SDL_KEYUP},
        {SDL_MOUSEMOTION, SDL_MOUSEWHEEL},
        {SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED},
    };
    SDL_Event events[64];
    for (const auto &r : ranges)
    {
        int n;
        // Taken in batches until the queue has none of this kind left: 100 waiting events come as
        // 64, then 36, then 0, which ends the loop.
        while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, r.first, r.last)) > 0)
        {
            for (int i = 0; i < n; ++i)
                HandleEvent(&events[i]);
        }
    }
    // Window events other than focus changes are put back for the window.
    int n;
    SDL_Event keep[64];
    // The other window events are set aside and put back after the loop. Putting them back inside
    // it would make the next SDL_PeepEvents return them again, without end.
    int kept = 0;
    while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            const uint8_t w = events[i].window.event;
            if (w == SDL_WINDOWEVENT_FOCUS_GAINED || w == SDL_WINDOWEVENT_FOCUS_LOST)
                HandleEvent(&events[i]);
            else if (kept < 64)
                keep[kept++] = events[i];
        }
    }
    // When adding, SDL ignores the type range, hence the zeros.
    if (kept > 0)
        SDL_PeepEvents(keep, kept, SDL_ADDEVENT, 0, 0);
}

// Null for a number out of range or a slot not in use. Callers take that to mean the joystick is
// unplugged.
ScriptJoystick *ScriptJoy(uint32_t instance)
{
    if (instance >= kMaxScriptJoysticks || !g.joysticks[instance].used)
        return nullptr;
    return &g.joysticks[instance];
}

// Opens SDL's device at `index`, through the game-controller mapping when SDL
// has one for it.
bool OpenSdlJoystick(int index, SDL_Joystick **joystick, SDL_GameController **controller)
{
    *controller = nullptr;
    // If opening through the mapping fails, `*controller` is null and the raw joystick below is
    // tried instead.
    if (SDL_IsGameController(index))
    {
        *controller = SDL_GameControllerOpen(index);
        if (*controller)
        {
            *joystick = SDL_GameControllerGetJoystick(*controller);
            // This handle is owned by the controller, and closing the controller releases it.
            return *joystick != nullptr;
        }
    }
    *joystick = SDL_JoystickOpen(index);
    return *joystick != nullptr;
}

void CloseSdlJoystick(DiDevice *d)
{
    // Closes one or the other, not both. Both pointers are then cleared, so a second call does
    // nothing.
    if (d->controller)
        SDL_GameControllerClose(d->controller);
    else if (d->joystick)
        SDL_JoystickClose(d->joystick);
    d->controller = nullptr;
    d->joystick = nullptr;
}

bool InstanceInUse(SDL_JoystickID id)
{
    // Handles that are no longer attached do not count, since a stale one must not keep its device
    // from being found again.
    for (const DiDevice *d = g.devices; d; d = d->next)
        if (d->joystick && SDL_JoystickGetAttached(d->joystick) && SDL_JoystickInstanceID(d->joystick) == id)
            return true;
    return false;
}

// A controller that was unplugged and is back (same SDL GUID, not taken by
// another device) is opened again in place of the stale handle.
bool Reattach(DiDevice *d)
{
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
    {
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        // SDL's GUID describes the kind of controller, not the single unit. With two equal pads
        // both match, so one already held by another device has to be skipped.
        if (std::memcmp(&guid, &d->sdlGuid, sizeof guid) != 0 || InstanceInUse(SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        SDL_Joystick *joystick = nullptr;
        SDL_GameController *controller = nullptr;
        if (!OpenSdlJoystick(i, &joystick, &controller))
            continue;
        // The old handle is closed only after the new one is open, so a failed attempt leaves the
        // device as it was.
        CloseSdlJoystick(d);
        d->joystick = joystick;
        d->controller = controller;
        // SDL gives a replugged controller a new instance number, so the device's identifier has
        // to follow it.
        d->guid.variant = static_cast<uint32_t>(SDL_JoystickInstanceID(joystick));
        return true;
    }
    return false;
}

// More than a question: when the old handle is dead this may open the returned controller and
// change the device's handles and its identifier.
int JoystickAttached(DiDevice *d)
{
    if (g.scripted)
        return ScriptJoy(d->guid.variant) != nullptr;
    if (d->joystick && SDL_JoystickGetAttached(d->joystick))
        return 1;
    return d->joystick && Reattach(d) ? 1 : 0;
}

// The game-controller mapping's axes in the order of the device state: left
// stick X and Y, left trigger, right stick X and Y, right trigger. Triggers
// rest at 0 and press towards the top of the range.
constexpr SDL_GameControllerAxis kControllerAxes[] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
constexpr int kControllerAxisCount = static_cast<int>(sizeof kControllerAxes / sizeof kControllerAxes[0]);

int ClampCount(int n, int most)
{
    // SDL reports errors as negative counts, which become 0 here. The upper limit keeps later
    // loops inside the fixed arrays of the joystick state.
    return n < 0 ? 0 : (n > most ? most : n);
}

// A count of the controller's controls: the scripted one's field, or what SDL
// reports; at most `most`.
int JoystickCount(const DiDevice *d, int ScriptJoystick::*field, int (*sdlCount)(SDL_Joystick *),
                  int most)
{
    int n = 0;
    if (g.scripted)
    {
        const ScriptJoystick *j = ScriptJoy(d->guid.variant);
        n = j ? j->*field : 0;
    }
    else if (d->controller)
    {
        // A mapped controller has a fixed layout, so SDL isn't asked. The member pointer tells
        // which of the two counts is wanted.
        n = field == &ScriptJoystick::axes ? kControllerAxisCount : SDL_CONTROLLER_BUTTON_MAX;
    }
    else if (d->joystick)
    {
        n = sdlCount(d->joystick);
    }
    return ClampCount(n, most);
}

int JoystickAxisCount(const DiDevice *d)
{
    return JoystickCount(d, &ScriptJoystick::axes, SDL_JoystickNumAxes, DI_JOY_AXES);
}

int JoystickButtonCount(const DiDevice *d)
{
    return JoystickCount(d, &ScriptJoystick::buttons, SDL_JoystickNumButtons, DI_JOY_BUTTONS);
}

int JoystickPovCount(const DiDevice *d)
{
    if (g.scripted || !d->joystick)
        return 0;
    if (d->controller)
        return 1; // the d-pad
    return ClampCount(SDL_JoystickNumHats(d->joystick), DI_JOY_POVS);
}

// For a scripted joystick the axis indexes an array directly, so callers must keep it below
// JoystickAxisCount, as ReadJoystick does.
int32_t RawAxis(const DiDevice *d, int axis)
{
    if (g.scripted)
    {
        const ScriptJoystick *j = ScriptJoy(d->guid.variant);
        return j ? j->raw[axis] : 0;
    }
    if (d->controller)
        return axis < kControllerAxisCount ? SDL_GameControllerGetAxis(d->controller, kControllerAxes[axis]) : 0;
    return SDL_JoystickGetAxis(d->joystick, axis);
}

int RawButton(const DiDevice *d, int button)
{
    if (g.scripted)
    {
        const ScriptJoystick *j = ScriptJoy(d->guid.variant);
        return j ? j->button[button] : 0;
    }
    if (d->controller)
        return SDL_GameControllerGetButton(d->controller, static_cast<SDL_GameControllerButton>(button));
    return SDL_JoystickGetButton(d->joystick, button);
}

// Cooked axis: the dead zone (ten-thousandths of the travel from the centre)
// reads as the centre, the rest of the travel is spread over the range.
int32_t CookAxis(const DiDevice *d, int axis, int32_t raw)
{
    // SDL's axes reach from -32768 to 32767, so the lowest value comes out slightly under -1 and
    // the clamp below brings it back.
    double n = raw / 32767.0;
    if (n < -1.0)
        n = -1.0;
    if (n > 1.0)
        n = 1.0;
    const double dz = d->deadZone[axis] / 10000.0;
    double mag = n < 0 ? -n : n;
    // The rest of the travel is stretched so that the value starts from the centre at the edge of
    // the dead zone and does not jump. With a dead zone of 2000 and the range 0 to 65535, raw
    // 19660 is 0.6 of the travel, which becomes (0.6 - 0.2) / 0.8 = 0.5 and reads as 49151. The
    // test for 1.0 avoids dividing by zero when the dead zone is 10000.
    mag = (mag <= dz || dz >= 1.0) ? 0.0 : (mag - dz) / (1.0 - dz);
    const double lo = d->rangeMin[axis];
    const double hi = d->rangeMax[axis];
    const double centre = (lo + hi) / 2.0;
    const double half = (hi - lo) / 2.0;
    const double v = centre + (n < 0 ? -mag : mag) * half;
    // The cast cuts off the fraction, so half is added away from zero to round to the nearest. The
    // centre of 0 to 65535 is 32767.5 and reads as 32768.
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

uint32_t PovFromHat(uint8_t hat)
{
    // Angles are hundredths of a degree, clockwise from up. The centre, and combinations that
    // point nowhere such as up with down, give the all-ones value.
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

void ReadJoystick(const DiDevice *d, DiJoyState *s)
{
    memset(s, 0, sizeof *s);
    // Lists the fields in the order of the axis numbers. The dead zone and range set for axis 2
    // therefore apply to lZ.
    int32_t *axes[DI_JOY_AXES] = {&s->lX,  &s->lY,  &s->lZ,           &s->lRx,
                                  &s->lRy, &s->lRz, &s->rglSlider[0], &s->rglSlider[1]};
    const int axisCount = JoystickAxisCount(d);
    // An axis the controller lacks is cooked from raw 0, so it rests at the centre of its range
    // and not at the number 0.
    for (int a = 0; a < DI_JOY_AXES; ++a)
        *axes[a] = CookAxis(d, a, a < axisCount ? RawAxis(d, a) : 0);
    const int buttons = JoystickButtonCount(d);
    for (int b = 0; b < buttons; ++b)
        s->rgbButtons[b] = RawButton(d, b) ? 0x80 : 0;
    // Has to be filled in explicitly, because the 0 left by memset would mean that the hat points
    // up.
    for (int p = 0; p < DI_JOY_POVS; ++p)
        s->rgdwPOV[p] = 0xFFFFFFFFu;
    const int povs = JoystickPovCount(d);
    if (d->controller && povs > 0)
    {
        const auto pressed = [d](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(d->controller, b); };
        uint8_t hat = SDL_HAT_CENTERED;
        // The four pad buttons are merged into an SDL hat value so that one table serves both
        // cases: up and right together make SDL_HAT_RIGHTUP, which reads as 4500.
        hat |= pressed(SDL_CONTROLLER_BUTTON_DPAD_UP) ? SDL_HAT_UP : 0;
        hat |= pressed(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ? SDL_HAT_RIGHT : 0;
        hat |= pressed(SDL_CONTROLLER_BUTTON_DPAD_DOWN) ? SDL_HAT_DOWN : 0;
        hat |= pressed(SDL_CONTROLLER_BUTTON_DPAD_LEFT) ? SDL_HAT_LEFT : 0;
        s->rgdwPOV[0] = PovFromHat(hat);
        // Stops here so that the hat loop below does not overwrite the direction taken from the
        // pad.
        return;
    }
    for (int p = 0; p < povs; ++p)
        s->rgdwPOV[p] = PovFromHat(SDL_JoystickGetHat(d->joystick, p));
}

// Common to every read: the device must hold its acquisition.
DiResult CheckAcquired(DiDevice *d)
{
    if (d->acquired)
        return DI_OK;
    // The loss is reported once. Further reads get NOTACQUIRED until the device is acquired again.
    if (d->lost)
    {
        d->lost = 0;
        return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
}

// A controller unplugged while acquired reports lost input once.
void CheckUnplugged(DiDevice *d)
{
    // Must run before CheckAcquired, so that the read that finds the controller gone is the one
    // that reports it. If JoystickAttached manages to reopen the controller, the acquisition
    // simply goes on.
    if (d->guid.kind == DI_KIND_JOYSTICK && d->acquired && !JoystickAttached(d))
    {
        DropAcquisition(d);
        d->lost = 1;
    }
}

void Unlink(DiDevice *d)
{
    // Walks the links themselves, not the devices, so removing the first device needs no special
    // case.
    for (DiDevice **p = &g.devices; *p; p = &(*p)->next)
    {
        if (*p == d)
        {
            *p = d->next;
            return;
        }
    }
}

int SdlJoystickIndex(SDL_JoystickID id)
{
    // SDL's indexes shift as controllers come and go, while an instance number stays with a
    // connected one. The index must therefore be looked up right before it is used.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
    {
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    }
    return -1;
}

int MousePresent()
{
    if (g.scripted)
        return g.mousePresent;
    // A program that feeds events is taken to have a mouse. Otherwise SDL's video part must be
    // running, as mouse events come from its windows.
    return g.fed || SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void FeedFromPump(const void *sdlEvent)
{
    DinputFeedEvent(static_cast<const SDL_Event *>(sdlEvent));
}

} // namespace

// ---- Identifiers ------------------------------------------------------------------

DiGuid DiKeyboardGuid(uint32_t variant)
{
    return {DI_KIND_KEYBOARD, variant};
}
DiGuid DiMouseGuid()
{
    return {DI_KIND_MOUSE, 0};
}

// ---- Input object -----------------------------------------------------------------

DiResult DiCreate(uint32_t version, DiInput **out)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    DiResult r;
    if (TakeScriptedFailure(DI_OP_CREATE, &r))
        return r;
    // A higher version than DI_VERSION is accepted, and only a lower one is refused.
    if (version < DI_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    DiInput *input = static_cast<DiInput *>(calloc(1, sizeof(DiInput)));
    if (!input)
        return DIERR_OUTOFMEMORY;
    if (!g.scripted)
    {
        // Neither subsystem is required. If one fails to start, the object is still created, and
        // without the controller part the keyboard and mouse still work.
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0)
            input->sdlEvents = 1;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        {
            input->sdlJoystick = 1;
        }
        else
        {
            char line[256];
            snprintf(line, sizeof line, "INPUT: no game controllers (%s)", SDL_GetError());
            LayerLog(line);
        }
    }
    // Only the first input object installs the hook, which all later ones share. It is removed
    // when the last is released.
    if (!g.scripted && g.inputObjects == 0)
        WinSetEventHook(FeedFromPump); // the window's pump hands us its events
    g.inputObjects++;
    *out = input;
    return DI_OK;
}

void DiRelease(DiInput *input)
{
    if (!input)
        return;
    // Devices are not released here and should go first: once the last user of the controller
    // subsystem quits, SDL closes the handles they still hold.
    if (input->sdlJoystick)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (input->sdlEvents)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g.inputObjects--;
    if (!g.scripted && g.inputObjects == 0)
        WinSetEventHook(nullptr);
    free(input);
}

DiResult DiEnumDevices(DiInput *input, uint32_t deviceClass, DiEnumCallback callback, void *context)
{
    if (!input || !callback)
        return DIERR_INVALIDPARAM;
    if (deviceClass != DI_CLASS_GAMECTRL)
        return DI_OK; // only controllers are enumerated by this program
    DiDeviceInstance inst;
    if (g.scripted)
    {
        for (int i = 0; i < kMaxScriptJoysticks; ++i)
        {
            if (!g.joysticks[i].used)
                continue;
            // One structure is reused for each callback, so a callback that wants to keep the data
            // must copy it.
            memset(&inst, 0, sizeof inst);
            inst.instance = {DI_KIND_JOYSTICK, static_cast<uint32_t>(i)};
            snprintf(inst.productName, sizeof inst.productName, "%s", g.joysticks[i].name);
            snprintf(inst.instanceName, sizeof inst.instanceName, "%s", g.joysticks[i].name);
            if (callback(&inst, context) == DI_ENUM_STOP)
                break;
        }
        return DI_OK;
    }
    if (!input->sdlJoystick)
        return DI_OK;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
    {
        // The instance number, not the index, goes into the identifier, because the index may have
        // changed by the time DiCreateDevice is called with it.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0)
            continue;
        const char *name = SDL_JoystickNameForIndex(i);
        memset(&inst, 0, sizeof inst);
        inst.instance = {DI_KIND_JOYSTICK, static_cast<uint32_t>(id)};
        snprintf(inst.productName, sizeof inst.productName, "%s", name ? name : "");
        snprintf(inst.instanceName, sizeof inst.instanceName, "%s", name ? name : "");
        if (callback(&inst, context) == DI_ENUM_STOP)
            break;
    }
    return DI_OK;
}

DiResult DiCreateDevice(DiInput *input, const DiGuid *guid, DiDevice **out)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    DiResult r;
    if (CallRefused(input && guid, DI_OP_CREATEDEVICE, &r))
        return r;
    SDL_Joystick *joystick = nullptr;
    SDL_GameController *controller = nullptr;
    switch (guid->kind)
    {
    case DI_KIND_KEYBOARD:
        if (guid->variant > DI_KEYBOARD_STANDARD)
            return DIERR_DEVICENOTREG;
        break;
    case DI_KIND_MOUSE:
        if (!MousePresent())
            return DIERR_DEVICENOTREG;
        break;
    case DI_KIND_JOYSTICK:
        if (g.scripted)
        {
            if (!ScriptJoy(guid->variant))
                return DIERR_DEVICENOTREG;
        }
        else
        {
            const int index = input->sdlJoystick
                                  ? SdlJoystickIndex(static_cast<SDL_JoystickID>(guid->variant))
                                  : -1;
            if (index < 0)
                return DIERR_DEVICENOTREG;
            if (!OpenSdlJoystick(index, &joystick, &controller))
                return DIERR_GENERIC;
        }
        break;
    default:
        return DIERR_DEVICENOTREG;
    }
    DiDevice *d = static_cast<DiDevice *>(calloc(1, sizeof(DiDevice)));
    if (!d)
    {
        // The handle was opened before the allocation, so it has to be closed on this path or it
        // would leak.
        if (controller)
            SDL_GameControllerClose(controller);
        else if (joystick)
            SDL_JoystickClose(joystick);
        return DIERR_OUTOFMEMORY;
    }
    d->input = input;
    d->guid = *guid;
    d->joystick = joystick;
    d->controller = controller;
    if (joystick)
        d->sdlGuid = SDL_JoystickGetGUID(joystick);
    // Each axis starts with the range 0 to 65535 and, from calloc, no dead zone. The loop runs for
    // every kind of device but matters for joysticks alone.
    for (int a = 0; a < DI_JOY_AXES; ++a)
    {
        d->rangeMin[a] = 0;
        d->rangeMax[a] = 65535;
    }
    d->next = g.devices;
    g.devices = d;
    *out = d;
    return DI_OK;
}

// ---- Devices ------------------------------------------------------------------------

void DiDeviceRelease(DiDevice *device)
{
    if (!device)
        return;
    // Gives the mouse cursor back if this device had taken it exclusively.
    if (device->acquired)
        DropAcquisition(device);
    // The routing functions walk this list, so the device must be out of it before its memory is
    // freed.
    Unlink(device);
    CloseSdlJoystick(device);
    free(device->buffer);
    free(device);
}

DiResult DiDeviceSetDataFormat(DiDevice *device, DiDataFormat format)
{
    DiResult r;
    if (CallRefused(device, DI_OP_SETFORMAT, &r))
        return r;
    if (device->acquired)
        return DIERR_ACQUIRED;
    // Compares the format's number with the device kind's, so the two enumerations must keep
    // matching values.
    if (static_cast<uint32_t>(format) != device->guid.kind)
        return DIERR_INVALIDPARAM;
    device->format = format;
    return DI_OK;
}

DiResult DiDeviceSetCooperativeLevel(DiDevice *device, HWND window, uint32_t flags)
{
    DiResult r;
    if (CallRefused(device, DI_OP_SETCOOPERATIVE, &r))
        return r;
    const uint32_t access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const uint32_t when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Just one flag of each pair must be given. Exclusive with foreground passes, while exclusive
    // alone, or foreground with background, is refused.
    if (access == 0 || access == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || when == 0 ||
        when == (DISCL_FOREGROUND | DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    // Grabbing the keyboard while in the background is not allowed.
    if (device->guid.kind == DI_KIND_KEYBOARD && access == DISCL_EXCLUSIVE &&
        when == DISCL_BACKGROUND)
        return DIERR_UNSUPPORTED;
    if (device->acquired)
        return DIERR_ACQUIRED;
    device->coop = flags;
    device->window = window;
    return DI_OK;
}

DiResult DiDeviceSetProperty(DiDevice *device, DiProperty property, uint32_t object, int32_t value,
                             int32_t value2)
{
    DiResult r;
    if (CallRefused(device, DI_OP_SETPROPERTY, &r))
        return r;
    if (device->acquired)
        return DIERR_ACQUIRED;
    // Handled before the check for joysticks, because buffering can be set on any kind of device.
    if (property == DIPROP_BUFFERSIZE)
    {
        if (object != DI_OBJ_DEVICE || value < 0 || value > kMaxBuffer)
            return DIERR_INVALIDPARAM;
        DiDeviceData *buffer = nullptr;
        if (value > 0)
        {
            // The new ring is allocated before the old one is freed, so running out of memory
            // leaves the device with its old buffer and entries. A size of 0 allocates nothing and
            // turns buffering off.
            buffer = static_cast<DiDeviceData *>(
                calloc(static_cast<size_t>(value), sizeof(DiDeviceData)));
            if (!buffer)
                return DIERR_OUTOFMEMORY;
        }
        free(device->buffer);
        device->buffer = buffer;
        device->bufferSize = value;
        device->bufferHead = device->bufferCount = device->overflow = 0;
        return DI_OK;
    }
    if (device->guid.kind != DI_KIND_JOYSTICK)
        return DIERR_UNSUPPORTED;
    // `object` is either the whole device, which means all axes, or the number of one axis.
    const bool all = object == DI_OBJ_DEVICE;
    if (!all && object >= static_cast<uint32_t>(DI_JOY_AXES))
        return DIERR_INVALIDPARAM;
    const int first = all ? 0 : static_cast<int>(object);
    const int last = all ? DI_JOY_AXES - 1 : first;
    switch (property)
    {
    case DIPROP_DEADZONE:
        if (value < 0 || value > 10000)
            return DIERR_INVALIDPARAM;
        for (int a = first; a <= last; ++a)
            device->deadZone[a] = value;
        return DI_OK;
    case DIPROP_RANGE:
        // The lower end must be strictly below the upper one, so an empty or reversed range does
        // not reach CookAxis.
        if (value >= value2)
            return DIERR_INVALIDPARAM;
        for (int a = first; a <= last; ++a)
        {
            device->rangeMin[a] = value;
            device->rangeMax[a] = value2;
        }
        return DI_OK;
    case DIPROP_AXISMODE:
        if (!all || (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL))
            return DIERR_INVALIDPARAM;
        device->axisMode = value;
        return DI_OK;
    case DIPROP_AUTOCENTER:
    case DIPROP_CALIBRATIONMODE:
        return all ? DI_OK : DIERR_INVALIDPARAM;
    default:
        return DIERR_UNSUPPORTED;
    }
}

DiResult DiDeviceAcquire(DiDevice *device)
{
    DiResult r;
    if (CallRefused(device, DI_OP_ACQUIRE, &r))
        return r;
    // A format must have been set first, since DiDeviceGetState uses it to choose the layout it
    // fills in.
    if (!device->format)
        return DIERR_INVALIDPARAM;
    if (device->acquired)
        return DI_NOEFFECT;
    if (device->guid.kind == DI_KIND_JOYSTICK && !JoystickAttached(device))
        return DIERR_UNPLUGGED;
    // Done while the device is still unacquired, so key presses and movement waiting in the queue
    // are not delivered to it as new input.
    SelfPump(); // a focus change may be waiting
    if ((device->coop & DISCL_FOREGROUND) && !g.focused)
        return DIERR_OTHERAPPHASPRIO;
    device->acquired = 1;
    // Acquiring again also settles a loss that no read has reported yet.
    device->lost = 0;
    ClearTransientState(device);
    if (device->guid.kind == DI_KIND_MOUSE && (device->coop & DISCL_EXCLUSIVE))
        SetRelativeMouse(1);
    return DI_OK;
}

DiResult DiDeviceUnacquire(DiDevice *device)
{
    // Giving the device up willingly does not mark it as lost, so the next read answers
    // NOTACQUIRED.
    if (!device)
        return DIERR_INVALIDPARAM;
    if (!device->acquired)
        return DI_NOEFFECT;
    DropAcquisition(device);
    return DI_OK;
}

DiResult DiDevicePoll(DiDevice *device)
{
    DiResult r;
    if (CallRefused(device, DI_OP_POLL, &r))
        return r;
    SelfPump();
    CheckUnplugged(device);
    r = CheckAcquired(device);
    if (r != DI_OK)
        return r;
    if (device->guid.kind != DI_KIND_JOYSTICK)
        return DI_NOEFFECT; // keyboard and mouse need no polling
    // SDL's getters return the state from its last update, so this refresh is what makes the next
    // DiDeviceGetState see current values.
    if (!g.scripted)
        SDL_JoystickUpdate();
    return DI_OK;
}

DiResult DiDeviceGetCapabilities(DiDevice *device, DiCaps *caps)
{
    DiResult r;
    if (CallRefused(device && caps, DI_OP_GETCAPS, &r))
        return r;
    memset(caps, 0, sizeof *caps);
    switch (device->guid.kind)
    {
    case DI_KIND_KEYBOARD:
        caps->dwButtons = 128;
        break;
    case DI_KIND_MOUSE:
        caps->dwAxes = 3;
        caps->dwButtons = DI_MOUSE_BUTTONS;
        break;
    // Only joysticks get here, because DiCreateDevice refuses any kind other than the three.
    default:
        caps->dwAxes = static_cast<uint32_t>(JoystickAxisCount(device));
        caps->dwButtons = static_cast<uint32_t>(JoystickButtonCount(device));
        caps->dwPOVs = static_cast<uint32_t>(JoystickPovCount(device));
        break;
    }
    return DI_OK;
}

DiResult DiDeviceGetState(DiDevice *device, void *state, size_t size)
{
    DiResult r;
    if (CallRefused(device && state, DI_OP_GETSTATE, &r))
        return r;
    SelfPump();
    CheckUnplugged(device);
    r = CheckAcquired(device);
    if (r != DI_OK)
        return r;
    switch (device->format)
    {
    case DI_FORMAT_KEYBOARD:
        // The size must match exactly. It is the only check that the caller's memory has the
        // layout of the chosen format.
        if (size != sizeof device->keys)
            return DIERR_INVALIDPARAM;
        memcpy(state, device->keys, sizeof device->keys);
        return DI_OK;
    case DI_FORMAT_MOUSE:
    {
        if (size != sizeof(DiMouseState))
            return DIERR_INVALIDPARAM;
        DiMouseState *m = static_cast<DiMouseState *>(state);
        m->lX = device->dx;
        m->lY = device->dy;
        m->lZ = device->dz;
        memcpy(m->rgbButtons, device->mouseButtons, sizeof m->rgbButtons);
        // Movement is relative to the last read. Moves of 5 and 3 read as 8, and a second read
        // straight after gives 0. The buttons keep their state.
        device->dx = device->dy = device->dz = 0;
        return DI_OK;
    }
    case DI_FORMAT_JOYSTICK:
        if (size != sizeof(DiJoyState))
            return DIERR_INVALIDPARAM;
        ReadJoystick(device, static_cast<DiJoyState *>(state));
        return DI_OK;
    default:
        return DIERR_INVALIDPARAM;
    }
}

DiResult DiDeviceGetData(DiDevice *device, DiDeviceData *data, uint32_t *count)
{
    DiResult r;
    if (CallRefused(device && count, DI_OP_GETDATA, &r))
        return r;
    if (device->bufferSize <= 0)
        return DIERR_NOTBUFFERED;
    SelfPump();
    r = CheckAcquired(device);
    if (r != DI_OK)
        return r;
    uint32_t n = 0;
    // `count` holds the room on entry and the number of entries taken on return. With `data` null
    // the entries are removed without being copied, still no more than `count` of them.
    while (n < *count && device->bufferCount > 0)
    {
        if (data)
            data[n] = device->buffer[device->bufferHead];
        device->bufferHead = (device->bufferHead + 1) % device->bufferSize;
        device->bufferCount--;
        n++;
    }
    *count = n;
    // The overflow is reported along with the entries that were kept, so `data` and `count` are
    // valid in that case too. It is reported once.
    const DiResult result = device->overflow ? DI_BUFFEROVERFLOW : DI_OK;
    device->overflow = 0;
    return result;
}

DiResult DiDeviceFlush(DiDevice *device)
{
    if (!device)
        return DIERR_INVALIDPARAM;
    if (device->bufferSize <= 0)
        return DIERR_NOTBUFFERED;
    // Pumping first turns events still waiting in SDL's queue into entries, so they are thrown
    // away as well and don't appear after the flush.
    SelfPump();
    device->bufferHead = device->bufferCount = device->overflow = 0;
    return DI_OK;
}

// ---- Event feed and backends ---------------------------------------------------------

void DinputFeedEvent(const SDL_Event *event)
{
    // A null event is allowed and only marks the feed as in use.
    g.fed = 1;
    if (event)
        HandleEvent(event);
}

void DinputUseEventFeed()
{
    // Lets a program claim the feed before its first event arrives. Until then a read would take
    // events from SDL's queue itself.
    g.fed = 1;
}

void DiSetLogFunction(DiLogFunction fn)
{
    g.log = fn;
}

void DiUseScriptedBackend(int on)
{
    // The refusal is silent. Release every device and input object before switching.
    if (g.inputObjects > 0 || g.devices)
        return; // backends are switched only while nothing is open
    g.scripted = on ? 1 : 0;
    g.focused = 1;
    g.mousePresent = 1;
    // Switching also clears scripted joysticks and pending failures, so tests must set these up
    // after choosing the backend.
    memset(g.joysticks, 0, sizeof g.joysticks);
    memset(g.failPending, 0, sizeof g.failPending);
}

void DiScriptSetFocus(int focused)
{
    RouteFocus(focused ? 1 : 0);
}
void DiScriptSetMousePresent(int present)
{
    g.mousePresent = present ? 1 : 0;
}
void DiScriptKey(uint8_t code, int down)
{
    RouteKey(code, down);
}
void DiScriptMouseMove(int32_t dx, int32_t dy)
{
    RouteMouseMove(dx, dy, 0);
}
void DiScriptMouseWheel(int32_t notches)
{
    RouteMouseMove(0, 0, notches * DI_WHEEL_DELTA);
}
void DiScriptMouseButton(int button, int down)
{
    RouteMouseButton(button, down);
}

int DiScriptAddJoystick(const char *productName, int axes, int buttons)
{
    // Takes the lowest free slot, so the number of a removed joystick can be given out again. A
    // device still open on that number then finds it attached again.
    for (int i = 0; i < kMaxScriptJoysticks; ++i)
    {
        ScriptJoystick &j = g.joysticks[i];
        if (j.used)
            continue;
        memset(&j, 0, sizeof j);
        j.used = 1;
        snprintf(j.name, sizeof j.name, "%s", productName ? productName : "");
        j.axes = axes < 0 ? 0 : (axes > DI_JOY_AXES ? DI_JOY_AXES : axes);
        j.buttons = buttons < 0 ? 0 : (buttons > DI_JOY_BUTTONS ? DI_JOY_BUTTONS : buttons);
        return i;
    }
    return -1;
}

void DiScriptRemoveJoystick(int instance)
{
    // The slot is only marked as free. An acquired device notices at its next poll or state read,
    // through CheckUnplugged.
    if (instance >= 0 && instance < kMaxScriptJoysticks)
        g.joysticks[instance].used = 0;
}

void DiScriptJoyAxis(int instance, int axis, int32_t raw)
{
    // Negative numbers are sorted out before the conversion to unsigned, and ScriptJoy rejects
    // those that are too large or not in use.
    ScriptJoystick *j = instance < 0 ? nullptr : ScriptJoy(static_cast<uint32_t>(instance));
    if (j && axis >= 0 && axis < DI_JOY_AXES)
        j->raw[axis] = raw;
}

void DiScriptJoyButton(int instance, int button, int down)
{
    ScriptJoystick *j = instance < 0 ? nullptr : ScriptJoy(static_cast<uint32_t>(instance));
    if (j && button >= 0 && button < DI_JOY_BUTTONS)
        j->button[button] = down ? 1 : 0;
}

void DiScriptFailNext(DiScriptOp op, DiResult result)
{
    // Keeps the index inside the arrays and refuses 0 as an operation.
    if (static_cast<int>(op) <= 0 || static_cast<int>(op) >= kOpCount)
        return;
    g.failPending[op] = 1;
    // A second call for the same operation replaces the result, so failures do not queue up.
    g.failResult[op] = result;
}
