/*
 * Runs the program from start-up to exit. StartUp creates the window, then the system objects, the
 * manager's set-up and the key mapper; ApplicationMain repeats ShellLoopPass until the running
 * flag in g_shell drops. Both the normal end and FatalError destroy the system objects first and
 * leave the window and COM to ReleaseWindowAndCom, so the engine goes while its window exists.
 */
#include "framework/Application.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"

namespace
{
const char kRegistryKey[] = "HKEY_LOCAL_MACHINE\\Software\\Trevanne\\Quorvane Dovu";
const char kWindowClass[] = "Quorvane";
} // namespace

float FrameTimeFromTicks(int64_t difference, uint64_t frequency)
{
    if (difference <= 0 || frequency == 0)
        return kMinFrameTime;
    const double seconds = static_cast<double>(difference) / static_cast<double>(frequency);
    // Compared as a double before narrowing. At 1,000,000 ticks a second, 20,000 ticks give 0.02,
    // while 500,000 give 0.5 and come back as 0.1.
    if (seconds > kMaxFrameTime)
        return kMaxFrameTime;
    const float dt = static_cast<float>(seconds);
    return dt < kMinFrameTime ? kMinFrameTime : dt;
}

int32_t FindSystemFolder()
{
    char current[1024];
    const uint32_t n = GetCurrentDirectory(sizeof current, current);
    // GetCurrentDirectory returns 0 on failure and the size it needs when the buffer is too small,
    // hence both tests.
    if (n == 0 || n >= sizeof current || std::strstr(current, "System"))
        return 0;
    char install[1024];
    if (!WinRegistryGetString(kRegistryKey, "Path", install, sizeof install))
        return 0;
    char system[1024 + 8];
    // No separator is added, so the registry path has to end in a backslash: "C:\Game\" becomes
    // "C:\Game\System".
    const int w = std::snprintf(system, sizeof system, "%sSystem", install);
    if (w < 0 || static_cast<size_t>(w) >= sizeof system)
        return 0;
    return SetCurrentDirectory(system) ? 1 : 0;
}

int FatalError(const char *format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    // Formatted before the objects are destroyed, as the arguments may point into them.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    DestroySystemObjects();
    LogError("ERROR::%s\n", message);
    MessageBox(g_shell.window, message, "Fatal Error", MB_SYSTEMMODAL | MB_ICONERROR);
    LogExit();
    return -1;
}

namespace
{
// Everything after the loop, and after a fatal error the window and COM.
void ReleaseWindowAndCom(void *instance)
{
    if (g_shell.window && IsWindow(g_shell.window))
        DestroyWindow(g_shell.window);
    g_shell.window = nullptr;
    // Windows refuses to unregister a class that still has a window, so this follows
    // DestroyWindow.
    UnregisterClass(kWindowClass, instance);
    if (g_shell.icon)
        DestroyIcon(g_shell.icon);
    g_shell.icon = nullptr;
    CoUninitialize();
}

int StartUp(void *instance)
{
    Log("Starting Framework test");
    g_shell.windowed = static_cast<int32_t>(GetPrivateProfileInt("Display", "Windowed", 0, GetIniFilePath()));
    int exitCode = 0;
    g_shell.window = CreateAppWindow(instance, 800, 600, &exitCode);
    if (!g_shell.window)
    {
        if (exitCode == -1)
            Log("ERROR: Could Not Create Application Window");
        return exitCode;
    }
    Log("Application Window Created");
    ShowCursor(0);
    if (!CreateSystemObjects())
        return FatalError("%s", "Could not allocate memory for system objects!!");
    g_shell.running = g_manager->Init(g_shell.window, instance);
    if (!g_shell.running)
        return FatalError("%s", "Could not Initialize Rendering Components");
    // A failed allocation is not fatal; the game goes on without a key mapper.
    g_keyMapper = new (std::nothrow) KEYMAPPER();
    if (g_keyMapper)
        g_keyMapper->LoadBindings();
    SetEnvironmentVariable("FX_GLIDE_NO_SPLASH", "0");
    return 0;
}
} // namespace

int ApplicationMain(void *instance)
{
    g_shell = ShellState{};
    CoInitialize(nullptr);
    FindSystemFolder();
    LogInit(); // a settings file that can be neither read nor made ends the program here
    const int failed = StartUp(instance);
    if (failed)
    {
        ReleaseWindowAndCom(instance);
        return failed;
    }
    QueryPerformanceFrequency(&g_shell.frequency);
    // Started after StartUp so that loading time does not count towards the first frame.
    ShellStartClock();
    Log("Starting Message Loop");
    // Set by hand, so frames run without waiting for another WM_ACTIVATEAPP.
    g_shell.active = 1;
    while (g_shell.running)
        ShellLoopPass();
    Log("*****Closing Down*****");
    DestroySystemObjects();
    LogExit();
    PostQuitMessage(0);
    ReleaseWindowAndCom(instance);
    return 0;
}
