// The shell's window, window procedure and frame loop.
#include "framework/Application.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baresour.h"

ShellState g_shell;

namespace
{
ShellCounterFunction g_counter = nullptr;

// The counter starts from 0, which is what the caller gets if the counter function writes nothing.
int64_t ReadCounter()
{
    int64_t now = 0;
    (g_counter ? g_counter : QueryPerformanceCounter)(&now);
    return now;
}

// Focus changes reach a running engine only.
bool EngineRunning() { return VnEngineGetState() == vnENGINESTARTED; }
} // namespace

void SetShellCounter(ShellCounterFunction counter) { g_counter = counter; }

HWND CreateAppWindow(void *instance, int width, int height, int *exitCode)
{
    *exitCode = 0;
    g_shell.icon = LoadIcon(instance, 101);
    WNDCLASS wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AppWndProc;
    wc.hInstance = instance;
    wc.hIcon = g_shell.icon;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "Quorvane";
    // The two failures need different codes: StartUp logs a message only for -1, as the other one
    // has already shown its box.
    if (!RegisterClass(&wc))
    {
        *exitCode = -1;
        return nullptr;
    }
    HWND window = CreateWindow("Quorvane", "Quorvane", WS_POPUP | WS_VISIBLE, 256, 0, width, height, nullptr,
                               nullptr, instance, nullptr);
    if (!window)
    {
        MessageBox(nullptr, "Could not create window.", "** ERROR **", MB_OK);
        *exitCode = 1;
        return nullptr;
    }
    UpdateWindow(window);
    SetFocus(window);
    if (g_shell.windowed)
    {
        // The pop-up bit has to go before the caption and border bits are added, since the window
        // was created as a pop-up.
        const DWORD style = (static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)) & ~WS_POPUP) | WS_OVERLAPPEDWINDOW;
        SetWindowLong(window, GWL_STYLE, static_cast<LONG>(style));
        // The whole width and height: a client area one pixel short would
        // scale the 800 x 600 picture down.
        RECT frame = {0, 0, width, height};
        // The rectangle grows outwards from the client area, so left and top turn negative. With
        // borders of 8 on each side, 0..800 becomes -8..808, and right minus left gives the outer
        // width of 816.
        AdjustWindowRect(&frame, style, 0);
        RECT at = {};
        GetWindowRect(window, &at);
        // SWP_FRAMECHANGED makes Windows apply the style set above; without it the old frame could
        // stay in place.
        SetWindowPos(window, HWND_TOPMOST, at.left + 40, at.top + 40, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_FRAMECHANGED);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

LRESULT AppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SETFOCUS:
        // The flag is still 0 while the window is being created, so the focus change caused by
        // SetFocus there does not touch the cursor. ShowCursor keeps a count, so the hide here and
        // the show on losing focus have to stay paired.
        if (g_shell.running)
        {
            g_shell.focusLost = 0;
            ShowCursor(0);
            if (EngineRunning())
            {
                VnEngineSetFocus(1);
                VnResourcesEmptyArena();
            }
        }
        return 0;
    case WM_KILLFOCUS:
        if (g_shell.running)
        {
            g_shell.focusLost = 1;
            ShowCursor(1);
            if (EngineRunning())
            {
                // The arena is emptied while the engine still has the focus, the reverse of the
                // order used on gaining it.
                VnResourcesEmptyArena();
                VnEngineSetFocus(0);
            }
        }
        return 0;
    case WM_ACTIVATEAPP:
        g_shell.active = static_cast<int32_t>(wParam);
        return 0;
    case WM_CLOSE:
        // The close button ends the loop as a quit request does: the game
        // shuts its engine down while the window, and the drawing context it
        // carries, still exist, and lets the window go last.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void ShellStartClock() { g_shell.lastCounter = ReadCounter(); }

float ShellMeasureFrame()
{
    const int64_t now = ReadCounter();
    // Time spent without frames, such as while the focus was away, falls into the next
    // measurement, where the clamp limits it to 0.1 s.
    const float dt = FrameTimeFromTicks(now - g_shell.lastCounter, static_cast<uint64_t>(g_shell.frequency));
    g_shell.lastCounter = now;
    g_frameTime = dt;
    return dt;
}

int32_t ShellLoopPass()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
    {
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            break;
        if (msg.message == WM_QUIT)
        {
            Log("No MSG");
            g_shell.running = 0;
            // Removing WM_QUIT consumed it, so it is posted again for any later reader of the
            // queue.
            PostQuitMessage(0);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Testing the running flag again keeps a frame from starting after the quit message above.
    if (g_shell.running && g_shell.active && g_manager && !g_shell.focusLost)
    {
        const float dt = ShellMeasureFrame();
        if (!g_manager->Execute(dt))
        {
            Log("Exit Called");
            g_shell.exitRequested = 1;
        }
    }
    // Checked outside the frame block, so a request already raised also ends the loop when no
    // frame ran.
    if (g_shell.exitRequested)
        g_shell.running = 0;
    return g_shell.running;
}
