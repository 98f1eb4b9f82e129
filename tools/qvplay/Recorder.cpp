#include "tools/qvplay/Recorder.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "platform/input/dinput.h"
#include "tools/qvplay/Inputs.h"
#include "tools/qvplay/Play.h"

namespace play
{
namespace
{
// The inputs a person makes, which reach the queue on the program's thread
// (SDL may add others, such as a controller plugged in, from threads of its
// own: those are not looked at).
bool IsInput(uint32_t type)
{
    switch (type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return true;
    default:
        return false;
    }
}

int Watch(void *self, SDL_Event *event)
{
    // The pump reads the event for the frame after the one that ran last.
    Run *run = CurrentRun();
    if (run && IsInput(event->type))
        static_cast<Recorder *>(self)->Take(*event, run->Frame() + 1);
    return 1;
}

// The input library's axis of a game-controller axis, -1 for none.
int AxisOf(uint8_t controllerAxis)
{
    switch (controllerAxis)
    {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return 0;
    case SDL_CONTROLLER_AXIS_LEFTY:
        return 1;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return 2;
    case SDL_CONTROLLER_AXIS_RIGHTX:
        return 3;
    case SDL_CONTROLLER_AXIS_RIGHTY:
        return 4;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return 5;
    default:
        return -1;
    }
}

const char *MouseButtonWord(uint8_t button)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return "mouse:left";
    case SDL_BUTTON_RIGHT:
        return "mouse:right";
    case SDL_BUTTON_MIDDLE:
        return "mouse:middle";
    case SDL_BUTTON_X1:
        return "mouse:side";
    default:
        return nullptr;
    }
}
} // namespace

Recorder::~Recorder()
{
    if (listening)
        SDL_DelEventWatch(Watch, this);
    if (file)
        std::fclose(file);
}

bool Recorder::Open(const std::string &path, const std::string &options)
{
    file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::fprintf(file, "#! %s\n# Recorded by qvplay --record: what came through the window, frame by frame.\n",
                 options.c_str());
    return true;
}

void Recorder::Listen(int32_t ignoreJoystick)
{
    ignored = ignoreJoystick;
    if (file && !listening)
        SDL_AddEventWatch(Watch, this);
    listening = file != nullptr;
}

void Recorder::Put(int32_t frame, const std::string &command)
{
    taken.push_back({frame, command});
}

void Recorder::Flush(int32_t frame)
{
    if (moveX || moveY)
        Put(frame, "mouse-by " + std::to_string(moveX) + " " + std::to_string(moveY));
    if (wheel)
        Put(frame, "wheel " + std::to_string(wheel));
    for (int a = 0; a < 6; ++a)
        if (axisMoved[a] && axes[a] != written[a])
        {
            char value[32];
            std::snprintf(value, sizeof value, "%.6f", axes[a]);
            Put(frame, std::string("joy-axis ") + kAxisNames[a] + " " + value);
            written[a] = axes[a];
        }
    moveX = moveY = wheel = 0;
    for (bool &moved : axisMoved)
        moved = false;
}

void Recorder::Take(const SDL_Event &e, int32_t frame)
{
    if (!file)
        return;
    if (pendingFrame >= 0 && frame != pendingFrame)
        Flush(pendingFrame);
    pendingFrame = frame;
    switch (e.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!e.key.repeat)
            if (const uint8_t code = DiKeyCodeFromScancode(e.key.keysym.scancode))
                Put(frame, std::string(e.type == SDL_KEYDOWN ? "press " : "release ") + KeyWord(code));
        break;
    case SDL_MOUSEMOTION:
        moveX += e.motion.xrel;
        moveY += e.motion.yrel;
        break;
    case SDL_MOUSEWHEEL:
        wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (const char *word = MouseButtonWord(e.button.button))
            Put(frame, std::string(e.type == SDL_MOUSEBUTTONDOWN ? "press " : "release ") + word);
        break;
    case SDL_CONTROLLERAXISMOTION:
    {
        const int a = e.caxis.which == ignored ? -1 : AxisOf(e.caxis.axis);
        if (a < 0)
            break;
        const double v = e.caxis.value / 32767.0;
        axes[a] = AxisIsTrigger(a) ? std::fmax(0.0, v) : std::fmax(-1.0, v);
        axisMoved[a] = true;
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.which != ignored && e.cbutton.button < 15)
            Put(frame, std::string(e.type == SDL_CONTROLLERBUTTONDOWN ? "press joy:" : "release joy:") +
                           std::to_string(e.cbutton.button));
        break;
    default:
        break;
    }
}

bool Recorder::Close(int32_t frames)
{
    if (listening)
        SDL_DelEventWatch(Watch, this);
    listening = false;
    if (!file)
        return false;
    if (pendingFrame >= 0)
        Flush(pendingFrame);
    // What came after the last frame the program ran (a key's release after
    // the key that ended it, the closed window) it never read; the run ends
    // with that frame again, whether the window was closed, a script quit or
    // the program ended by itself.
    int32_t lines = 0;
    for (const Taken &t : taken)
        if (t.frame <= frames)
        {
            std::fprintf(file, "%d %s\n", t.frame, t.command.c_str());
            ++lines;
        }
    std::fprintf(file, "%d quit\n# %d inputs over %d frames\n", frames, lines, frames);
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
}
} // namespace play
