/*
 * Checks the program's shell from the inside: first the plain calculations for frame time, mouse
 * setting and texture names, then single passes of the message loop, screenshots and the
 * application window. The loop tests replace the performance counter with a hand-set one, so a
 * pass can be given any length without waiting. The shell state, the manager pointer, the counter
 * and the camera function are globals; whichever test or fixture changes them puts them back.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "mode_support.h"
#include "platform/win_test_support.h"
#include "vnsdk/raster_test_engine.h"
#include "vnsdk/src/bacamera.h"

namespace
{
using modetest::Journal;
using modetest::RecordingMode;

// The step is the difference divided by the frequency, held between 0.001 s and 0.1 s. 200000
// ticks at 10 MHz give 0.02 s and pass unchanged. A zero or negative difference gives the lower
// limit, and so does a frequency of 0, which must not be divided by.
TEST(QvAppCore, FrameTimeIsClampedOverTheWholeDifference)
{
    const uint64_t hz = 10000000; // a 10 MHz counter
    struct Case
    {
        int64_t difference;
        uint64_t frequency;
        float dt;
    };
    const Case cases[] = {
        {static_cast<int64_t>(hz / 2), hz, 0.1f},    // half a second
        {0, hz, 0.001f},                             // the same tick
        {static_cast<int64_t>(hz * 5), hz, 0.1f},    // 5 s: its low 32 bits alone would be ~0.7 ms
        {(int64_t{1} << 32) + 1, hz, 0.1f},          // a difference whose low half is tiny
        {static_cast<int64_t>(hz / 50), hz, 0.02f},  // a normal frame
        {-1000, hz, 0.001f},                         // a counter that ran backwards
        {1000, 0, 0.001f},                           // no frequency
        {INT64_MAX, 1, 0.1f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(FrameTimeFromTicks(c.difference, c.frequency), c.dt) << c.difference;
}

TEST(QvAppCore, MouseSettingSurvivesASaveAndLoad)
{
    // The fraction is dropped.
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(1.5f), 75);
    // The setting is the speed times 50, cut to a whole number: 0.999 gives 49.95 and so 49. 1.02
    // has no exact float and lies slightly below, yet it must still give 51; otherwise a stored
    // value would drop by one with each save and load.
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(0.999f), 49);
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(1.02f), 51);
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(0.0f), 0);
    // Every stored value read back (value / 50) and written again is kept.
    for (int value = 0; value <= 200; ++value)
        ASSERT_EQ(MANAGER::MouseSettingFromSpeed(static_cast<float>(value) / 50.0f), value) << value;
}

TEST(QvAppCore, TextureHookAsksForDdsOnlyForATrailingExtension)
{
    struct Case
    {
        const char *name, *dds;
    };
    // Only .png and .bmp at the very end are replaced, in either case, and the file name is then
    // put in lower case. The folder part keeps its dots. A name without such an ending comes back
    // unchanged, capitals included.
    const Case cases[] = {
        {"Road.PNG", "road.dds"},
        {"sign.bmp", "sign.dds"},
        {"a.png.bmp", "a.png.dds"},
        {"my.bmp.files\\Wall.Png", "my.bmp.files\\wall.dds"},
        {"x.png.tga", "x.png.tga"}, // no trailing extension: as given
        {"Grass", "Grass"},
        {".bmp", ".dds"},
        {"", ""},
    };
    for (const Case &c : cases)
    {
        char out[1024];
        MANAGER::DdsTextureName(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.dds) << c.name;
    }
    // A name longer than the buffer is cut, terminated, and never gains an
    // extension it did not end with.
    const std::string longName = std::string(2000, 'a') + ".png";
    char out[1024];
    MANAGER::DdsTextureName(longName.c_str(), out, sizeof out);
    // 1023 characters and the terminator fill the buffer. The extension lies beyond the cut, so no
    // .dds is added.
    EXPECT_EQ(std::string(out), std::string(1023, 'a'));
}

// A mode that notes the dt of each Update and hands code 3 to the flow, so
// that no frame needs drawing.
class TimedMode : public RecordingMode
{
  public:
    std::vector<float> steps;
    using RecordingMode::RecordingMode;
    int32_t Update(float dt) override
    {
        steps.push_back(dt);
        return 3;
    }
};

// The shell takes its counter as a plain function, which can carry no state of its own, so the
// count is a global.
int64_t g_ticks = 0;
int Ticks(int64_t *count)
{
    *count = g_ticks;
    return 1;
}

class QvShellLoop : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    char oldDir[4096] = {};
    Journal journal;
    TimedMode mode{&journal, "T", kModeActive | kModeNoInput};
    MANAGER *manager = nullptr;

    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        LogInit();
        manager = new MANAGER();
        g_manager = manager;
        // A callback result of 1 keeps the loop running; one test swaps in a callback returning 0
        // to end it.
        manager->SetExecuteCallback([](int32_t, float) { return 1; });
        ASSERT_EQ(manager->PushMode(&mode), 1);
        g_ticks = 0;
        // The counter is replaced before the clock starts, so that the start time and the later
        // readings come from the same source. The frequency is set after the state is reset, as
        // the reset would wipe it.
        SetShellCounter(Ticks);
        g_shell = ShellState{};
        g_shell.frequency = 10000000; // 10 MHz
        ShellStartClock();
        g_shell.running = 1;
        g_shell.active = 1;
    }
    void TearDown() override
    {
        // The mode is a member of the fixture and outlives the manager that has it on its stack.
        delete manager;
        g_manager = nullptr;
        SetShellCounter(nullptr);
        g_shell = ShellState{};
        EXPECT_EQ(chdir(oldDir), 0);
    }
    // One loop pass after the counter moved on by the ticks; the dt of the
    // frame it ran, or -1 when it ran none.
    float PassAfter(int64_t ticks)
    {
        g_ticks += ticks;
        const size_t before = mode.steps.size();
        EXPECT_EQ(ShellLoopPass(), 1);
        // -1 cannot be mistaken for a step, because a real one is at least 0.001.
        return mode.steps.size() > before ? mode.steps.back() : -1.0f;
    }
};

TEST_F(QvShellLoop, FrameTimeFromTheInjectedCounter)
{
    EXPECT_FLOAT_EQ(PassAfter(5000000), 0.1f);    // a 0.5 s frame
    EXPECT_FLOAT_EQ(PassAfter(0), 0.001f);        // within one tick
    EXPECT_FLOAT_EQ(PassAfter(50000000), 0.1f);   // a 5 s stall
    EXPECT_FLOAT_EQ(PassAfter(200000), 0.02f);
    // The last step is also left in the global: 200000 ticks at 10 MHz, 0.02 s.
    EXPECT_FLOAT_EQ(g_frameTime, 0.02f);
}

TEST_F(QvShellLoop, NoFrameWhileTheWindowIsAwayAndTheTimeAwayCountsOnce)
{
    EXPECT_FLOAT_EQ(PassAfter(100000), 0.01f);
    // Losing the focus stops the frames, while the passes themselves still return 1 and keep the
    // loop alive. Two passes away and the one after the return make 300000 ticks, hence 0.03 s
    // below.
    AppWndProc(nullptr, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(PassAfter(100000), -1.0f);
    EXPECT_EQ(PassAfter(100000), -1.0f);
    AppWndProc(nullptr, WM_SETFOCUS, 0, 0);
    // The counter was not read while away: the whole absence is one step.
    EXPECT_FLOAT_EQ(PassAfter(100000), 0.03f);
    AppWndProc(nullptr, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(PassAfter(100000), -1.0f);
    AppWndProc(nullptr, WM_ACTIVATEAPP, 1, 0);
    // Here the absence and the long pass add up to 1.01 s, which the upper limit cuts to 0.1 s.
    EXPECT_FLOAT_EQ(PassAfter(10000000), 0.1f);
}

TEST_F(QvShellLoop, ExecuteReturningZeroEndsTheLoop)
{
    manager->SetExecuteCallback([](int32_t, float) { return 0; });
    // The pass is called directly, because PassAfter expects the loop to go on.
    g_ticks += 1000;
    EXPECT_EQ(ShellLoopPass(), 0);
    EXPECT_EQ(g_shell.exitRequested, 1);
    EXPECT_NE(wintest::ReadFile(dir / "Quorvane.log").find("Exit Called"), std::string::npos);
}

TEST_F(QvShellLoop, TheCloseButtonEndsTheLoopAndLeavesTheWindowForTheShutDown)
{
    int exitCode = 99;
    HWND window = CreateAppWindow(nullptr, 800, 600, &exitCode);
    ASSERT_NE(window, nullptr);
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event has to carry the id of this very window to be matched to it.
    e.window.windowID = SDL_GetWindowID(WinGetSdlWindow(window));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    g_ticks += 1000;
    EXPECT_EQ(ShellLoopPass(), 0);
    EXPECT_NE(wintest::ReadFile(dir / "Quorvane.log").find("No MSG"), std::string::npos);
    // The engine still stops on the window's drawing context.
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
    // The class name must be free again, as a later test registers it anew and would fail on a
    // leftover.
    UnregisterClass("Quorvane", nullptr);
}

// Screenshots over the recording device into a scratch Save folder.
class QvScreenShot : public rastertest::WindowedEngine
{
  protected:
    wintest::TempDir save;
    char oldDir[4096] = {};
    MANAGER *manager = nullptr;
    VnCamera *camera = nullptr;
    // The camera function is a plain function pointer, so its lambda can capture nothing and
    // reaches the camera through this static.
    static VnCamera *s_camera;

    void SetUp() override
    {
        WindowedEngine::SetUp();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(save.Path().c_str()), 0);
        LogInit();
        manager = new MANAGER();
        std::snprintf(manager->saveFolder, sizeof manager->saveFolder, "%s", save.Path().c_str());
        camera = VnCameraCreate();
        ASSERT_NE(camera, nullptr);
        camera->frameBuffer = VnRasterCreate(64, 48, 0, vnRASTERTYPECAMERA);
        ASSERT_NE(camera->frameBuffer, nullptr);
        s_camera = camera;
        SetModeCameraFunction([](InteractionMode *) { return s_camera; });
        // The counter outlives a single test, so it is set back for the numbering to start from 0.
        ResetScreenShotCounter();
    }
    void TearDown() override
    {
        // The function is removed first, so that nothing can ask for the camera while it is taken
        // apart. The raster was attached by hand and is destroyed by hand, before the camera.
        SetModeCameraFunction(nullptr);
        if (camera)
        {
            VnRasterDestroy(camera->frameBuffer);
            camera->frameBuffer = nullptr;
            VnCameraDestroy(camera);
        }
        delete manager;
        EXPECT_EQ(chdir(oldDir), 0);
        WindowedEngine::TearDown();
    }
};
VnCamera *QvScreenShot::s_camera = nullptr;

TEST_F(QvScreenShot, ShotsTakeTheFirstFreeNumbersAndKeepEarlierOnes)
{
    // With 0, 1 and 3 taken, the first shot gets 2, and the second skips 3 and gets 4. The text in
    // the old files shows that they were not overwritten.
    for (int n : {0, 1, 3})
        ASSERT_TRUE(wintest::WriteFile(save / ("screen" + std::to_string(n) + ".bmp"), "earlier shot"));
    Journal journal;
    RecordingMode mode(&journal, "M", kModeActive, 0, manager);
    mode.ScreenShot();
    mode.ScreenShot();
    for (int n : {0, 1, 3})
        EXPECT_EQ(wintest::ReadFile(save / ("screen" + std::to_string(n) + ".bmp")), "earlier shot");
    for (int n : {2, 4})
    {
        const std::string shot = wintest::ReadFile(save / ("screen" + std::to_string(n) + ".bmp"));
        // 54 bytes of header and 64 * 48 pixels of 3 bytes make 9270, the least a complete picture
        // can have.
        ASSERT_GT(shot.size(), 54u + 64u * 48u * 3u - 1u) << n;
        EXPECT_EQ(shot.substr(0, 2), "BM");
    }
    const std::string log = wintest::ReadFile(save / "Quorvane.log");
    EXPECT_NE(log.find("Screen Shot " + save.Path() + "\\screen4.bmp"), std::string::npos) << log;
    EXPECT_EQ(NextScreenShotNumber(manager->saveFolder), 5);

    // No camera raster: nothing is written and the counter stays.
    SetModeCameraFunction(nullptr);
    // The mode camera function is gone, so there is no raster to save.
    mode.ScreenShot();
    EXPECT_EQ(wintest::ReadFile(save / "screen5.bmp"), "<missing>");
}

TEST(QvAppWindow, PopUpOrCaptionedTopMostWithTheWholeClientArea)
{
    // Full screen gives a bare pop-up; windowed gives a caption and keeps the window on top. The
    // state is reset for each round, so the second does not inherit anything from the first.
    for (int windowed : {0, 1})
    {
        SCOPED_TRACE(windowed);
        g_shell = ShellState{};
        g_shell.windowed = windowed;
        int exitCode = 99;
        HWND window = CreateAppWindow(nullptr, 800, 600, &exitCode);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(exitCode, 0);
        const DWORD style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE));
        EXPECT_EQ((style & WS_POPUP) != 0, windowed == 0);
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, windowed == 1);
        EXPECT_EQ((exStyle & WS_EX_TOPMOST) != 0, windowed == 1);
        RECT client = {};
        GetClientRect(window, &client);
        // The 800 by 600 is the drawing area; a caption and borders come on top of it and must not
        // eat into it.
        EXPECT_EQ(client.right - client.left, 800);
        EXPECT_EQ(client.bottom - client.top, 600);
        DestroyWindow(window);
        UnregisterClass("Quorvane", nullptr);
        // A second class of the same name cannot be registered: -1, no window.
        if (windowed)
        {
            WNDCLASS taken = {};
            taken.lpfnWndProc = AppWndProc;
            taken.lpszClassName = "Quorvane";
            ASSERT_NE(RegisterClass(&taken), 0);
            EXPECT_EQ(CreateAppWindow(nullptr, 800, 600, &exitCode), nullptr);
            // The failure is reported through the exit code as well as the null window, which lets
            // the caller end the program with it.
            EXPECT_EQ(exitCode, -1);
            UnregisterClass("Quorvane", nullptr);
        }
    }
    MSG msg;
    // Messages left over from the destroyed windows are drained, so that no later test finds them
    // in the queue.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    g_shell = ShellState{};
}
} // namespace
