// --record FILE: writes the script of what a person did in the window (keys,
// mouse, wheel, game-controller sticks, triggers and buttons), each at the
// frame it reached the program, and the frame it ended on, so that a run seen by
// hand can be played again. It listens to SDL's queue, where a person's
// input arrives; inputs a script hands the input layer directly are not in
// it (with --via-sdl-queue they are).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

union SDL_Event;

namespace play
{
class Recorder
{
  public:
    ~Recorder();
    // Opens the file and writes the script's first line: the options of the
    // run. False when the file cannot be made.
    bool Open(const std::string &path, const std::string &options);
    // Starts listening (once SDL's event loop runs); `ignoreJoystick` is the
    // SDL instance of the runner's own controller, or -1.
    void Listen(int32_t ignoreJoystick);
    // Writes what is left and closes the file; `frames` the run's last frame.
    bool Close(int32_t frames);

    // One SDL event as it enters the queue, for the frame that will read it.
    void Take(const SDL_Event &event, int32_t frame);

  private:
    void Flush(int32_t frame);
    void Put(int32_t frame, const std::string &command);
    FILE *file = nullptr;
    bool listening = false;
    int32_t ignored = -1;
    int32_t pendingFrame = -1;
    int32_t moveX = 0, moveY = 0, wheel = 0;
    double axes[6] = {};
    bool axisMoved[6] = {};
    double written[6] = {};
    struct Taken
    {
        int32_t frame;
        std::string command;
    };
    std::vector<Taken> taken;
};
} // namespace play
