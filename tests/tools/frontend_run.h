// The real program, in this process, on a freshly generated tree: the shell
// runs with the game's own hook filler, the input library's scripted devices
// and a counter that makes every frame last exactly `step` seconds. A script
// of actions runs one action a frame (an action that returns false is asked
// again the next frame), pressing keys and buttons through the scripted
// devices and looking at the menus between frames.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>
#include <deque>
#include <functional>
#include <string>

#include "app/GameHooks.h"
#include "framework/Application.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "input/InputManager.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/input/dinput.h"
#include "platform/win/winapi.h"
#include "platform/win_test_support.h"
#include "tests/tools/qvdata_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/png/vtpng.h"

namespace frontendrun
{
using Action = std::function<bool()>;

class ProgramRun
{
  public:
    qvdatatest::Generated tree;
    double step = 0.0625;      // seconds a frame (exact in binary, below the shell's 0.1 s cap)
    int32_t maxFrames = 2000;  // then the run is ended with a quit message
    int32_t frame = 0;         // frames begun (the shell's clock start is 0)
    bool timedOut = false;
    std::deque<Action> script;

    explicit ProgramRun(const std::string &name) : tree(name, 1, qvdatatest::Generated::CopyOfFirst{}) {}

    // Seconds of game time the modes have been given before the frame now
    // beginning.
    double Now() const { return frame > 0 ? (frame - 1) * step : 0.0; }

    // The program's exit code.
    int Start()
    {
        char old[4096] = {};
        if (!getcwd(old, sizeof old) || chdir(tree.Path("System").c_str()) != 0)
            return -1000;
        Current() = this;
        DiUseScriptedBackend(1);
        SetShellCounter(Counter);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        ResetHooks();
        FillGameHooks(Hooks());
        const int code = ApplicationMain(nullptr);
        // The generator writes through the recording device.
        D3d9SetBackendFactory(nullptr);
        // The program posts its quit message on the way out: taken here, it
        // cannot end the next run in this process at its first frame.
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        {
        }
        ResetHooks();
        SetShellCounter(nullptr);
        DiUseScriptedBackend(0);
        Current() = nullptr;
        if (chdir(old) != 0)
            return -1001;
        return code;
    }

    // ---- Actions ------------------------------------------------------------
    void Then(Action a) { script.push_back(std::move(a)); }
    // Waits until the top of the mode stack is the named mode.
    void WaitFor(const std::string &mode)
    {
        Then([mode] { return TopName() == mode; });
    }
    void Wait(int32_t frames)
    {
        for (int32_t i = 0; i < frames; ++i)
            Then([] { return true; });
    }
    void Key(uint8_t code)
    {
        Then([code] {
            DiScriptKey(code, 1);
            return true;
        });
        Then([code] {
            DiScriptKey(code, 0);
            return true;
        });
    }
    void Keys(std::initializer_list<uint8_t> codes)
    {
        for (uint8_t c : codes)
            Key(c);
    }
    // Moves the cursor and clicks the left button there; a pause after it
    // keeps the next click from counting as a double click.
    void Click(int32_t x, int32_t y)
    {
        Then([x, y] {
            if (g_manager && g_manager->input)
                g_manager->input->SetMousePosition(x, y);
            return true;
        });
        Then([] {
            DiScriptMouseButton(0, 1);
            return true;
        });
        Then([] {
            DiScriptMouseButton(0, 0);
            return true;
        });
        Wait(12);
    }
    void Do(std::function<void()> f)
    {
        Then([f] {
            f();
            return true;
        });
    }

    static std::string TopName()
    {
        InteractionMode *top = g_manager ? g_manager->GetTopMode() : nullptr;
        return top ? top->name : "";
    }
    std::string Log() const { return wintest::ReadFile(tree.Path("System/Quorvane.log")); }
    std::string Ini() const { return wintest::ReadFile(tree.Path("System/Quorvane.ini")); }

  private:
    static ProgramRun *&Current()
    {
        static ProgramRun *run = nullptr;
        return run;
    }
    static int Counter(int64_t *count)
    {
        ProgramRun *run = Current();
        int64_t frequency = 0;
        QueryPerformanceFrequency(&frequency);
        if (run)
        {
            if (run->frame > 0 && !run->script.empty() && run->script.front()())
                run->script.pop_front();
            if (run->frame >= run->maxFrames && !run->timedOut)
            {
                run->timedOut = true;
                PostQuitMessage(0);
            }
            ++run->frame;
        }
        const int32_t frames = run ? run->frame : 0;
        *count = static_cast<int64_t>(static_cast<double>(frames) * (run ? run->step : 0.1) *
                                      static_cast<double>(frequency));
        return 1;
    }
};

struct Rgb
{
    int r, g, b;
};
struct Spot
{
    int x, y;
    Rgb colour;
};

// One screen as presented (with QV_MENU_SHOTS=<folder> in the environment
// also written there as menu-<name>.png): the spots that must hold the generated picture's
// colours (within the display's 16-bit rounding).
struct Shot
{
    std::string name;
    std::vector<Spot> spots;
    std::vector<Rgb> seen = {};
    bool taken = false;
};

inline bool Near(const Rgb &a, const Rgb &b)
{
    return std::abs(a.r - b.r) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.b - b.b) <= 10;
}

// Reads the top mode's camera raster, as the last frame presented it.
inline void Take(Shot &shot)
{
    VnCamera *camera = ModeCamera(g_manager ? g_manager->GetTopMode() : nullptr);
    VnRaster *raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
        return;
    VnImage *image = VnImageCreate(VnRasterGetWidth(raster), VnRasterGetHeight(raster), 32);
    if (image && VnImageAllocatePixels(image) && VnImageSetFromRaster(image, raster))
    {
        shot.taken = true;
        for (const Spot &s : shot.spots)
        {
            const VnRGBA &p = reinterpret_cast<const VnRGBA *>(image->pixels + s.y * image->stride)[s.x];
            shot.seen.push_back({p.red, p.green, p.blue});
        }
        if (const char *folder = std::getenv("QV_MENU_SHOTS"))
            VtPNGImageWrite(image, (std::string(folder) + "/menu-" + shot.name + ".png").c_str());
    }
    if (image)
        VnImageDestroy(image);
}

// Each shot was taken and holds its spots' colours.
inline void ExpectShots(const std::vector<Shot> &shots)
{
    for (const Shot &shot : shots)
    {
        ASSERT_TRUE(shot.taken) << shot.name;
        ASSERT_EQ(shot.seen.size(), shot.spots.size());
        for (size_t i = 0; i < shot.spots.size(); ++i)
            EXPECT_TRUE(Near(shot.seen[i], shot.spots[i].colour))
                << shot.name << " at " << shot.spots[i].x << "," << shot.spots[i].y << ": " << shot.seen[i].r << " "
                << shot.seen[i].g << " " << shot.seen[i].b;
    }
}

// The position of `what` in the log after `from`, npos when missing.
inline size_t After(const std::string &log, const std::string &what, size_t from)
{
    return from == std::string::npos ? std::string::npos : log.find(what, from);
}
} // namespace frontendrun
