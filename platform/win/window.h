// Window, window class and message pump over SDL2, with the Windows message
// numbers, styles and calls that the shell and the device driver use.
//
// One SDL window stands behind each HWND. Its client area is the SDL window's
// size; the frame of a captioned style is simulated (fixed border and caption
// sizes) so that window rectangles, AdjustWindowRect and SetWindowPos agree
// with each other. Messages that Windows *sends* (activation, focus, size,
// close) call the window procedure at once, inside the pump; input messages
// are *posted* and reach the procedure through DispatchMessage.
//
// Works headless with SDL_VIDEODRIVER=offscreen. Without any video driver
// CreateWindowEx logs a line and returns null.
#pragma once

#include <cstdint>

#include "platform/win/winapi.h"

struct SDL_Window;

typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef void *HINSTANCE;
typedef void *HICON;
typedef void *HCURSOR;
typedef void *HBRUSH;
typedef void *HMENU;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct RECT
{
    LONG left, top, right, bottom;
};

struct POINT
{
    LONG x, y;
};

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASS
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char *lpszMenuName;
    const char *lpszClassName;
};

// ---- Messages ------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr int WHEEL_DELTA = 120;

// Key messages carry these virtual-key codes in wParam (letters and digits are
// their upper-case ASCII codes).
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70; // VK_F1 + n for F(n+1), up to F12

// ---- Styles ----------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int CW_USEDEFAULT = (int)0x80000000;

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

// SetWindowPos
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// GetSystemMetrics
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;

// Resource identifiers for LoadCursor / LoadIcon
constexpr uintptr_t IDC_ARROW = 32512;
constexpr uintptr_t IDI_APPLICATION = 32512;
constexpr int COLOR_WINDOWFRAME = 6;

// ---- Window class and window ----------------------------------------------
ATOM RegisterClass(const WNDCLASS *windowClass); // 0 on failure (or a name taken)
int UnregisterClass(const char *className, HINSTANCE instance);
// Null when the class is unknown or no video driver can open a window.
HWND CreateWindowEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void *param);
HWND CreateWindow(const char *className, const char *title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void *param);
int DestroyWindow(HWND window); // sends WM_DESTROY; 0 for an unknown window
int IsWindow(HWND window);
int ShowWindow(HWND window, int command); // previous visibility
int UpdateWindow(HWND window);
HWND SetFocus(HWND window); // previous focus window
HWND GetFocus();
HWND GetActiveWindow();
int IsIconic(HWND window); // minimised
int IsWindowVisible(HWND window);
HMENU GetMenu(HWND window); // always null: the game's windows have no menu

int GetClientRect(HWND window, RECT *rect);
int GetWindowRect(HWND window, RECT *rect);
int ClientToScreen(HWND window, POINT *point);
int ScreenToClient(HWND window, POINT *point);
int AdjustWindowRect(RECT *rect, DWORD style, BOOL menu);
int AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle);
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value); // previous value
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
int SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
int MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
int SetWindowText(HWND window, const char *text);

// ---- Messages ---------------------------------------------------------------
// Pumps SDL events (each one goes to the event hook first), then looks for a
// posted message for `window` (null: any) in [minFilter, maxFilter] (0, 0: all).
// WM_QUIT comes once the queue holds nothing else.
int PeekMessage(MSG *message, HWND window, UINT minFilter, UINT maxFilter, UINT removeFlags);
// Waits for a message; 0 for WM_QUIT, 1 otherwise.
int GetMessage(MSG *message, HWND window, UINT minFilter, UINT maxFilter);
int TranslateMessage(const MSG *message); // characters arrive as WM_CHAR already
LRESULT DispatchMessage(const MSG *message);
int PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// WM_CLOSE destroys the window and, when it was the last one, posts WM_QUIT,
// so that closing the game window always ends the message loop.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Cursor, icons, screen --------------------------------------------------
int ShowCursor(BOOL show);         // the new show count; the cursor shows while >= 0
HCURSOR SetCursor(HCURSOR cursor); // previous cursor; null hides it
HCURSOR LoadCursor(HINSTANCE instance, uintptr_t id);
HICON LoadIcon(HINSTANCE instance, uintptr_t id);
int DestroyIcon(HICON icon);
int GetSystemMetrics(int index); // desktop size from SDL; 0 when unknown

// ---- Our own additions --------------------------------------------------------
// The SDL window behind a window handle (for the OpenGL device), or null.
SDL_Window *WinGetSdlWindow(HWND window);
// Called with every SDL event (an SDL_Event *) that the pump takes, before it
// becomes a message. Null removes the hook.
void WinSetEventHook(void (*hook)(const void *sdlEvent));
// Where the window layer writes its log lines (stderr by default).
void WinSetWindowLogFunction(void (*log)(const char *line));

inline WORD LOWORD(uintptr_t value)
{
    return (WORD)(value & 0xFFFF);
}
inline WORD HIWORD(uintptr_t value)
{
    return (WORD)((value >> 16) & 0xFFFF);
}
inline LPARAM MAKELPARAM(int low, int high)
{
    return (LPARAM)(((uint32_t)(uint16_t)low) | ((uint32_t)(uint16_t)high << 16));
}
