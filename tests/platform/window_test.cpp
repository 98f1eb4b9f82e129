// The window and message pump over SDL2, headless.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/win/window.h"

namespace
{

// Messages in the order recordingProc received them. SetUp empties the list, and tests clear it
// again when only later messages count.
std::vector<UINT> g_messages;

// Records, then hands on to DefWindowProc, so default handling still happens; the closing test
// relies on it for WM_CLOSE.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_messages.push_back(message);
    return DefWindowProc(window, message, wParam, lParam);
}

bool seen(UINT message)
{
    for (UINT m : g_messages)
        if (m == message)
            return true;
    return false;
}

// Throws away what is queued without dispatching it, so that start-up messages or a leftover quit
// do not disturb the next check or the next test.
void drainQuit()
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

class Window : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_messages.clear();
        WNDCLASS wc = {};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = recordingProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "QvTest";
        ASSERT_NE(RegisterClass(&wc), 0);
        // This works in each test only because TearDown unregisters the class; otherwise the
        // registration above would fail from the second test on.
        EXPECT_EQ(RegisterClass(&wc), 0); // the name is taken
        window = CreateWindow("QvTest", "Test", WS_POPUP | WS_VISIBLE, 256, 0, 800, 600, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // Some tests destroy the window themselves. It has to be gone before UnregisterClass,
        // since Windows refuses to unregister a class that still has windows.
        if (IsWindow(window))
            DestroyWindow(window);
        drainQuit();
        EXPECT_EQ(UnregisterClass("QvTest", nullptr), 1);
    }

    HWND window = nullptr;
};

TEST_F(Window, PopupHasTheRequestedClientAreaAndActivates)
{
    RECT r;
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.left, 256);
    EXPECT_EQ(r.right, 256 + 800);
    POINT p = {10, 20};
    // A popup has no border, so the client origin is the window position: 10 + 256 = 266 and 20 +
    // 0 = 20.
    ClientToScreen(window, &p);
    EXPECT_EQ(p.x, 266);
    EXPECT_EQ(p.y, 20);
    EXPECT_NE(WinGetSdlWindow(window), nullptr);
    EXPECT_TRUE(seen(WM_CREATE));
    EXPECT_TRUE(seen(WM_ACTIVATEAPP));
    EXPECT_TRUE(seen(WM_SETFOCUS));
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ((DWORD)GetWindowLong(window, GWL_STYLE) & WS_POPUP, WS_POPUP);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
}

TEST_F(Window, CaptionedStyleKeepsRectanglesConsistent)
{
    DWORD style = (DWORD)GetWindowLong(window, GWL_STYLE);
    style = (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW;
    SetWindowLong(window, GWL_STYLE, (LONG)style);
    RECT want = {0, 0, 800, 600};
    // Grows the client rectangle to the outer one: the left edge goes negative by the border, the
    // top by border and caption.
    ASSERT_TRUE(AdjustWindowRect(&want, style, 0));
    EXPECT_LT(want.left, 0);
    EXPECT_LT(want.top, want.left); // the caption adds to the top only
    // SetWindowPos takes the outer size, so the client area must come back as 800 by 600.
    // HWND_TOPMOST must also show up in the extended style, checked below.
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 40, 40, want.right - want.left,
                             want.bottom - want.top, SWP_FRAMECHANGED));
    RECT client, outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(outer.right - outer.left, want.right - want.left);
    EXPECT_EQ(outer.bottom - outer.top, want.bottom - want.top);
    EXPECT_NE((DWORD)GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0u);

    // Cleared so that the WM_SIZE found below can only come from the next call.
    g_messages.clear();
    // The flags make the call ignore the position 0, 0 and the null z-order window. Only the width
    // changes: 100 more outside gives 800 + 100 = 900 inside.
    SetWindowPos(window, nullptr, 0, 0, want.right - want.left + 100, want.bottom - want.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 900);
    EXPECT_TRUE(seen(WM_SIZE));
}

TEST_F(Window, MinimisedWindowHasNoClientArea)
{
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    RECT r;
    // A minimised window reports an empty client rectangle, so code that divides by its size must
    // check for zero. Restoring brings the 800 back.
    GetClientRect(window, &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_TRUE(seen(WM_KILLFOCUS));
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    GetClientRect(window, &r);
    EXPECT_EQ(r.right, 800);
}

TEST_F(Window, PumpDeliversPostedMessagesThenQuit)
{
    drainQuit();
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 7, 9));
    PostQuitMessage(3);
    MSG m;
    // PM_NOREMOVE leaves the message queued, so the next call must return the same one.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u); // quit waits behind the queue
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    TranslateMessage(&m);
    // Cleared after the message is taken, to show that DispatchMessage is what calls the window
    // procedure.
    g_messages.clear();
    DispatchMessage(&m);
    EXPECT_TRUE(seen(WM_USER + 1));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // The exit code given to PostQuitMessage arrives in wParam. The quit is handed out once, and
    // the queue is then empty.
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Window, ClosingTheLastWindowEndsTheLoop)
{
    drainQuit();
    // SendMessage calls the procedure directly, so the window is already gone when it returns,
    // with no pumping in between.
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(seen(WM_DESTROY));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(Window, AQuitRequestEndsTheLoopAndLeavesTheWindowsForTheProgramToClose)
{
    drainQuit();
    SDL_Event e = {};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    MSG m = {};
    bool quit = false;
    // Runs until the queue is empty instead of stopping at the quit, as other messages may come
    // before or after it.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        quit = quit || m.message == WM_QUIT;
    EXPECT_TRUE(quit);
    // The game still shuts its engine down on the window's drawing context.
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(seen(WM_DESTROY));
}

// Counterpart of the closing test: there WM_CLOSE led to a quit, here a direct DestroyWindow must
// leave the queue empty.
TEST_F(Window, DestroyingByTheProgramPostsNoQuit)
{
    drainQuit();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(DestroyWindow(window)); // already gone
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// The hook is a plain function pointer without a context argument, so its results go into globals.
const void *g_hooked = nullptr;
int g_hookCount = 0;
void hook(const void *event)
{
    g_hooked = event;
    ++g_hookCount;
}

TEST_F(Window, EveryEventPassesTheHookAndKeysBecomeMessages)
{
    drainQuit();
    WinSetEventHook(hook);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    // The pump needs the SDL window ID to find the window the key belongs to; m.hwnd is checked
    // against it below.
    e.key.windowID = SDL_GetWindowID(WinGetSdlWindow(window));
    e.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Reset just before pumping, so that only events handled by the loop are counted.
    g_hookCount = 0;
    MSG m = {};
    bool gotKey = false;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_KEYDOWN)
        {
            gotKey = true;
            EXPECT_EQ(m.wParam, VK_ESCAPE);
            EXPECT_EQ(m.hwnd, window);
        }
    // Taken off before the checks, so that events of later tests do not reach the hook.
    WinSetEventHook(nullptr);
    EXPECT_GE(g_hookCount, 1);
    EXPECT_TRUE(gotKey);
}

TEST(WindowCursor, ShowCountFollowsCalls)
{
    // ShowCursor returns the count after the change, so subtracting 1 gives the count before. From
    // 0 the calls give 1, 0, -1 and 0, which leaves the count as it was found.
    const int start = ShowCursor(1) - 1;
    EXPECT_EQ(ShowCursor(0), start);
    EXPECT_EQ(ShowCursor(0), start - 1);
    EXPECT_EQ(ShowCursor(1), start);
}

} // namespace
