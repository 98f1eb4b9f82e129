// Window and message pump over SDL2 (see window.h).
#include "platform/win/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

// Emulates a Win32-style window system on SDL2: window classes, window records, a message queue
// and simulated frame sizes. PeekMessage drains SDL's events first; keyboard and mouse input is
// translated and queued for the program's loop, while window events such as moves, sizes and focus
// changes call the window procedure at once. A handle is a pointer to one of these records, usable
// while it is listed in g_windows, and messages go through sendTo, which checks that. Positions
// are stored for the outer frame but sizes for the client area, so the border helpers convert
// between the two. CreateWindowEx needs a class registered beforehand.
struct WinWindowRec
{
    SDL_Window *sdl = nullptr;
    uint32_t sdlId = 0;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0;             // outer top-left, screen coordinates
    int clientW = 0, clientH = 0; // the SDL window's size
    bool visible = false;
    bool iconic = false;
    bool maximised = false;
    bool destroying = false;
    LONG_PTR userData = 0;
};

namespace
{

// A registered class. The name is held as an own string because the pointer inside wc belongs to
// the caller and is cleared on registration.
struct ClassRec
{
    std::string name;
    WNDCLASS wc;
};

// Simulated frame sizes for captioned styles.
constexpr int kCaption = 23;
constexpr int kSizeFrame = 4;
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kMenuBar = 20;

std::vector<ClassRec> g_classes;
// Live windows, which is what makes a handle valid. CreateWindowEx allocates a record and adds it
// here; DestroyWindow removes it and deletes it.
std::vector<WinWindowRec *> g_windows;
std::deque<MSG> g_queue;
// Quit is a flag, not a queue entry, so that PeekMessage can hold it back until no matching
// message is waiting.
bool g_quitPosted = false;
int g_quitCode = 0;
HWND g_focus = nullptr;
HWND g_active = nullptr;
bool g_appActive = false;
// The cursor shows while this is zero or more, so two hiding calls (down to -2) need two showing
// calls to undo.
int g_cursorCount = 0;
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(IDC_ARROW); // the class cursor
// Last pointer position from a motion event, relative to the window as SDL reports it. It is
// stamped on every posted message and stands in for the position of wheel events.
POINT g_mouse = {0, 0};
void (*g_hook)(const void *) = nullptr;
void (*g_log)(const char *) = nullptr;

void logLine(const char *text)
{
    if (g_log)
    {
        g_log(text);
        return;
    }
    fprintf(stderr, "%s\n", text);
}

// Searches by pointer value without reading through the handle, so a handle to a deleted record
// can be tested. Callers repeat the test after sending a message, because a window procedure may
// destroy the window.
bool isValid(HWND w)
{
    return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end();
}

// Starts SDL video on first need, so a window or a screen size can be asked for without separate
// setup. A failure is logged and returned, and the next call tries again.
bool videoReady()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        char line[320];
        snprintf(line, sizeof line, "win: no video driver: %s", SDL_GetError());
        logLine(line);
        return false;
    }
    // Hold the OpenGL library for the life of the process: SDL unloads it with
    // the last OpenGL window otherwise, and every later window reloads it.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

// Needs both a count of at least zero and a non-null cursor. Before video is up it does nothing;
// CreateWindowEx calls it again so that earlier cursor changes take effect.
void applyCursor()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(g_cursorCount >= 0 && g_cursor ? SDL_ENABLE : SDL_DISABLE);
}

// WS_CAPTION is made of more than one bit, so the full mask is compared; a plain border shares a
// bit with it but has no caption.
bool hasCaption(DWORD style)
{
    return (style & WS_CAPTION) == WS_CAPTION;
}

// Width of the simulated frame on one side. The first matching style wins, so a resizable
// captioned window gets 4 and not 3; a client edge adds 2 to whichever was chosen, giving 6 here.
int borderOf(DWORD style, DWORD exStyle)
{
    int b = 0;
    if (style & WS_THICKFRAME)
        b = kSizeFrame;
    else if (style & WS_DLGFRAME)
        b = kDlgFrame;
    else if (style & WS_BORDER)
        b = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE)
        b += 2;
    return b;
}

int captionOf(DWORD style)
{
    return hasCaption(style) ? kCaption : 0;
}

// SDL_WasInit returns the subset of the asked subsystems that is running, so either one is enough;
// before that, messages are stamped 0.
uint32_t nowMs()
{
    return SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
}

// Calls the window procedure directly, before returning to the caller. A null or destroyed window
// yields 0, which lets messages be dispatched after their window has gone.
LRESULT sendTo(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!isValid(w) || !w->proc)
        return 0;
    return w->proc(w, message, wParam, lParam);
}

void post(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m = {w, message, wParam, lParam, nowMs(), g_mouse};
    g_queue.push_back(m);
}

// The focus is switched before either message goes out, so GetFocus inside a handler already gives
// the new window. The new window is checked after WM_KILLFOCUS, since that handler may have
// destroyed it.
void setFocusTo(HWND w)
{
    if (g_focus == w)
        return;
    HWND previous = g_focus;
    g_focus = w;
    if (isValid(previous))
        sendTo(previous, WM_KILLFOCUS, (WPARAM)(uintptr_t)w, 0);
    if (isValid(w))
        sendTo(w, WM_SETFOCUS, (WPARAM)(uintptr_t)previous, 0);
}

// Sends WM_ACTIVATEAPP, then WM_ACTIVATE, then the focus messages, skipping those whose state
// already holds. Each state is set before its message, so a nested call, or the SDL focus event
// that follows ShowWindow, does not send them twice.
void activate(HWND w)
{
    if (!isValid(w))
        return;
    if (!g_appActive)
    {
        g_appActive = true;
        sendTo(w, WM_ACTIVATEAPP, 1, 0);
    }
    if (g_active != w)
    {
        g_active = w;
        sendTo(w, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    setFocusTo(w);
}

// Undoes activation in the order WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS. A window that is
// neither active nor focused gets nothing, so a late focus-lost event after hiding or destroying
// is harmless to the state.
void deactivate(HWND w)
{
    if (g_active == w)
    {
        g_active = nullptr;
        sendTo(w, WM_ACTIVATE, WA_INACTIVE, 0);
        if (g_appActive)
        {
            g_appActive = false;
            sendTo(w, WM_ACTIVATEAPP, 0, 0);
        }
    }
    if (g_focus == w)
    {
        g_focus = nullptr;
        sendTo(w, WM_KILLFOCUS, 0, 0);
    }
}

// SDL positions the client area while the record holds the outer corner. A captioned, resizable
// window at (100, 100) puts its SDL window at (104, 127): 4 for the border, and 4 + 23 for border
// and caption.
void placeSdl(HWND w)
{
    if (!w->sdl)
        return;
    SDL_SetWindowPosition(w->sdl, w->x + borderOf(w->style, w->exStyle),
                          w->y + borderOf(w->style, w->exStyle) + captionOf(w->style));
}

void applyStyle(HWND w)
{
    if (!w->sdl)
        return;
    SDL_SetWindowBordered(w->sdl, hasCaption(w->style) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->sdl, (w->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

// The new size is stored before SDL is told, so the size event that SDL raises finds nothing
// changed and sends no second WM_SIZE. Sizes below 1 become 1, and an unchanged size sends no
// message.
void resizeClient(HWND w, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == w->clientW && height == w->clientH)
        return;
    w->clientW = width;
    w->clientH = height;
    if (w->sdl)
        SDL_SetWindowSize(w->sdl, width, height);
    sendTo(w, WM_SIZE, w->maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(width, height));
}

HWND windowOfSdlId(uint32_t id)
{
    for (WinWindowRec *w : g_windows)
        if (w->sdlId == id)
            return w;
    return nullptr;
}

// Maps an SDL key to a virtual-key code, or 0 for keys without one, which onEvent drops. Letters
// become capitals whatever the shift state: SDLK_c gives 'A' + 2, 'C'. Left and right modifiers
// share one code.
WPARAM virtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    switch (key)
    {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    default:
        return 0;
    }
}

// Brings the record in line with what SDL reports and tells the window procedure. The state tests
// suppress messages for changes that ShowWindow or resizeClient has already recorded and
// announced.
void onWindowEvent(const SDL_WindowEvent &e)
{
    HWND w = windowOfSdlId(e.windowID);
    if (!w)
        return;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_MOVED:
        // SDL reports the client origin, so the frame is taken off to get the outer corner: (104,
        // 127) becomes (100, 100) with a border of 4 and a caption. WM_MOVE carries the client
        // origin itself.
        w->x = e.data1 - borderOf(w->style, w->exStyle);
        w->y = e.data2 - borderOf(w->style, w->exStyle) - captionOf(w->style);
        sendTo(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (e.data1 != w->clientW || e.data2 != w->clientH)
        {
            w->clientW = e.data1;
            w->clientH = e.data2;
            sendTo(w, WM_SIZE, w->maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
                   MAKELPARAM(e.data1, e.data2));
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!w->iconic)
        {
            w->iconic = true;
            w->style |= WS_MINIMIZE;
            sendTo(w, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (!w->maximised || w->iconic)
        {
            w->maximised = true;
            w->iconic = false;
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            sendTo(w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(w->clientW, w->clientH));
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (w->iconic || w->maximised)
        {
            w->iconic = false;
            w->maximised = false;
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            sendTo(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientW, w->clientH));
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        activate(w);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        deactivate(w);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Asks the window to close and leaves the decision to its procedure. The record may be
        // deleted by the time this returns, so w must not be used afterwards.
        sendTo(w, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// An event whose id matches no live window goes to the focused one, which can itself be null;
// callers test for that.
HWND keyWindow(uint32_t id)
{
    HWND w = windowOfSdlId(id);
    return w ? w : g_focus;
}

// Translated bit by bit because SDL orders its buttons differently: left and right held are 0x5 in
// SDL's state and 0x3 here.
WPARAM buttonMask(uint32_t state)
{
    WPARAM mask = 0;
    if (state & SDL_BUTTON_LMASK)
        mask |= 0x0001;
    if (state & SDL_BUTTON_RMASK)
        mask |= 0x0002;
    if (state & SDL_BUTTON_MMASK)
        mask |= 0x0010;
    return mask;
}

void onEvent(const SDL_Event &e)
{
    switch (e.type)
    {
    case SDL_QUIT:
        // A request to end the program (a termination signal): the loop ends
        // and the program tears down in order while its windows, and the
        // drawing contexts they carry, still exist. A window's close button
        // comes as its own close event.
        PostQuitMessage(0);
        break;
    case SDL_WINDOWEVENT:
        onWindowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        HWND w = keyWindow(e.key.windowID);
        WPARAM vk = virtualKey(e.key.keysym.sym);
        if (!w || !vk)
            break;
        const bool down = e.type == SDL_KEYDOWN;
        // Releasing Alt may already have cleared the modifier state, so the Alt key itself is
        // tested too; its release is then still a WM_SYSKEYUP.
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        // Builds the low 32 bits of lParam: a repeat count of 1, bit 30 if the key was already
        // down, bit 31 on release. A first press gives 0x00000001, an auto-repeat 0x40000001 and a
        // release 0xC0000001.
        LPARAM lp = 1;
        if (e.key.repeat || !down)
            lp |= (LPARAM)1 << 30;
        if (!down)
            lp |= (LPARAM)1u << 31;
        UINT m = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        post(w, m, vk, lp);
        break;
    }
    case SDL_TEXTINPUT:
    {
        HWND w = keyWindow(e.text.windowID);
        if (!w)
            break;
        // The text is UTF-8 and one WM_CHAR is posted per ASCII byte. Bytes of longer sequences
        // are all 0x80 or above, so such a character is dropped whole and leaves no fragments.
        for (const char *c = e.text.text; *c; ++c)
            if ((unsigned char)*c < 0x80)
                post(w, WM_CHAR, (WPARAM)(unsigned char)*c, 1);
        break;
    }
    case SDL_MOUSEMOTION:
    {
        HWND w = keyWindow(e.motion.windowID);
        // Updated before posting, because post copies g_mouse into the message.
        g_mouse = {e.motion.x, e.motion.y};
        if (w)
            post(w, WM_MOUSEMOVE, buttonMask(e.motion.state), MAKELPARAM(e.motion.x, e.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        HWND w = keyWindow(e.button.windowID);
        if (!w)
            break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        UINT m = 0;
        if (e.button.button == SDL_BUTTON_LEFT)
            m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
            m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        // Buttons other than left, right and middle leave m at 0 and are dropped. The button event
        // carries no mask of held buttons, so the current state is asked from SDL.
        if (m)
            post(w, m, buttonMask(SDL_GetMouseState(nullptr, nullptr)),
                 MAKELPARAM(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        HWND w = keyWindow(e.wheel.windowID);
        if (!w)
            break;
        const int delta = e.wheel.y * WHEEL_DELTA;
        // The signed distance goes into the high word. Going through 16 bits keeps the sign from
        // spreading into wider bits: with a WHEEL_DELTA of 120, one notch back is -120, 0xFF88,
        // and wParam becomes 0xFF880000.
        post(w, WM_MOUSEWHEEL, (WPARAM)((uint32_t)(uint16_t)(int16_t)delta << 16),
             MAKELPARAM(g_mouse.x, g_mouse.y));
        break;
    }
    default:
        break;
    }
}

void pumpSdl()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        // The hook sees the raw event first, before any window procedure can react to it. The
        // event is a local, so the pointer is good only during the call.
        if (g_hook)
            g_hook(&e);
        onEvent(e);
    }
}

// A null window accepts messages for any window, and a range of 0 to 0 accepts any message.
// Otherwise both ends of the range are included.
bool matches(const MSG &m, HWND w, UINT lo, UINT hi)
{
    if (w && m.hwnd != w)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

// Class names compare without regard to case. The result points into g_classes, so it must not be
// kept across registering or unregistering a class.
const ClassRec *findClass(const char *name)
{
    if (!name)
        return nullptr;
    for (const ClassRec &c : g_classes)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

} // namespace

// ---- Window class and window ----------------------------------------------
ATOM RegisterClass(const WNDCLASS *windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    if (findClass(windowClass->lpszClassName))
        return 0;
    g_classes.push_back({windowClass->lpszClassName, *windowClass});
    g_classes.back().wc.lpszClassName = nullptr; // the copy keeps the name
    return (ATOM)g_classes.size();
}

int UnregisterClass(const char *className, HINSTANCE)
{
    const ClassRec *c = findClass(className);
    if (!c)
        return 0;
    // A window does not record its class, so the procedure it now uses decides whether the class
    // is still in use.
    for (WinWindowRec *w : g_windows)
        if (w->proc == c->wc.lpfnWndProc)
            return 0; // windows of the class still live
    g_classes.erase(g_classes.begin() + (c - g_classes.data()));
    return 1;
}

HWND CreateWindowEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU, HINSTANCE, void *param)
{
    (void)parent;
    const ClassRec *c = findClass(className);
    if (!c)
    {
        logLine("win: CreateWindow with an unregistered class");
        return nullptr;
    }
    if (!videoReady())
        return nullptr;
    auto *w = new WinWindowRec;
    w->proc = c->wc.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = y == CW_USEDEFAULT ? 0 : y;
    // A default width replaces the height as well, whatever was passed for it.
    if (width == CW_USEDEFAULT)
    {
        width = 640;
        height = 480;
    }
    // The requested size is the outer one. For 640 by 480 with a border of 4 and a caption, the
    // client area is 632 by 449 (480 - 8 - 23).
    const int b = borderOf(style, exStyle);
    w->clientW = std::max(width - 2 * b, 1);
    w->clientH = std::max(height - 2 * b - captionOf(style), 1);

    // SDL applies these attributes to windows created afterwards, so they must come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // Created hidden, so WM_CREATE is handled before anything appears; ShowWindow reveals it later
    // if the style asked for that.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (!hasCaption(style))
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & WS_EX_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const char *name = title ? title : "";
    const int cx = w->x + b, cy = w->y + b + captionOf(style);
    w->sdl = SDL_CreateWindow(name, cx, cy, w->clientW, w->clientH, flags | SDL_WINDOW_OPENGL);
    if (!w->sdl) // no OpenGL: still a window for the pump and the recording device
        w->sdl = SDL_CreateWindow(name, cx, cy, w->clientW, w->clientH, flags);
    if (!w->sdl)
    {
        char line[320];
        snprintf(line, sizeof line, "win: SDL_CreateWindow failed: %s", SDL_GetError());
        logLine(line);
        delete w;
        return nullptr;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    applyCursor();
    // Cleared until ShowWindow really shows the window; the test below reads the untouched
    // parameter instead.
    w->style &= ~WS_VISIBLE;
    // Must precede WM_CREATE, because sendTo ignores windows that are not in the list.
    g_windows.push_back(w);
    // The creation parameter is passed as lParam itself, not inside a structure. An answer of -1
    // cancels the creation. The handler may also destroy the window, hence the validity tests that
    // follow.
    if (sendTo(w, WM_CREATE, 0, (LPARAM)(intptr_t)param) == -1)
    {
        DestroyWindow(w);
        return nullptr;
    }
    if (isValid(w) && (style & WS_VISIBLE))
        ShowWindow(w, SW_SHOW);
    return isValid(w) ? w : nullptr;
}

HWND CreateWindow(const char *className, const char *title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void *param)
{
    return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance,
                          param);
}

// The flag stops a handler that calls DestroyWindow again from deleting the record twice.
// WM_DESTROY goes out while the window is still listed and its SDL window exists, so the handler
// can release what depends on it.
int DestroyWindow(HWND window)
{
    if (!isValid(window) || window->destroying)
        return 0;
    window->destroying = true;
    deactivate(window);
    sendTo(window, WM_DESTROY, 0, 0);
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), window));
    // Done after WM_DESTROY so that messages posted by its handler are removed too; none may
    // outlive the record they point to.
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(),
                                 [window](const MSG &m) { return m.hwnd == window; }),
                  g_queue.end());
    if (g_focus == window)
        g_focus = nullptr;
    if (g_active == window)
        g_active = nullptr;
    if (window->sdl)
        SDL_DestroyWindow(window->sdl);
    delete window;
    return 1;
}

int IsWindow(HWND window)
{
    return isValid(window) ? 1 : 0;
}

// Returns whether the window was visible before, not whether the call worked. State flags are set
// here rather than when SDL's events arrive, so those events find the change already made.
int ShowWindow(HWND window, int command)
{
    if (!isValid(window))
        return 0;
    const int wasVisible = window->visible ? 1 : 0;
    // WM_SHOWWINDOW is sent only when visibility changes, though SDL is asked to show the window
    // every time.
    auto show = [window]()
    {
        if (window->sdl)
            SDL_ShowWindow(window->sdl);
        window->style |= WS_VISIBLE;
        if (!window->visible)
        {
            window->visible = true;
            sendTo(window, WM_SHOWWINDOW, 1, 0);
        }
    };
    auto restore = [window]()
    {
        if (!window->iconic && !window->maximised)
            return;
        if (window->sdl)
            SDL_RestoreWindow(window->sdl);
        window->iconic = false;
        window->maximised = false;
        window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        sendTo(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window->clientW, window->clientH));
    };
    switch (command)
    {
    case SW_HIDE:
        if (window->sdl)
            SDL_HideWindow(window->sdl);
        window->style &= ~WS_VISIBLE;
        if (window->visible)
        {
            window->visible = false;
            sendTo(window, WM_SHOWWINDOW, 0, 0);
        }
        deactivate(window);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        show();
        if (window->sdl)
            SDL_MinimizeWindow(window->sdl);
        if (!window->iconic)
        {
            window->iconic = true;
            window->style |= WS_MINIMIZE;
            sendTo(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        // SW_SHOWMINIMIZED differs from SW_MINIMIZE only in leaving the activation as it is.
        if (command == SW_MINIMIZE)
            deactivate(window);
        break;
    case SW_MAXIMIZE:
        show();
        if (window->sdl)
            SDL_MaximizeWindow(window->sdl);
        window->iconic = false;
        window->maximised = true;
        window->style = (window->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        activate(window);
        break;
    case SW_SHOWNOACTIVATE:
        show();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        show();
        restore();
        activate(window);
        break;
    default: // SW_SHOW and anything else that shows
        show();
        activate(window);
        break;
    }
    return wasVisible;
}

int UpdateWindow(HWND window)
{
    return isValid(window) ? 1 : 0;
}

// Focusing a window also activates it, while null drops just the focus and leaves the active
// window. Null is returned for an invalid handle as well as when nothing had the focus.
HWND SetFocus(HWND window)
{
    HWND previous = g_focus;
    if (window && !isValid(window))
        return nullptr;
    if (window)
        activate(window);
    else
        setFocusTo(nullptr);
    return previous;
}

HWND GetFocus()
{
    return g_focus;
}
HWND GetActiveWindow()
{
    return g_active;
}
int IsIconic(HWND window)
{
    return isValid(window) && window->iconic ? 1 : 0;
}
int IsWindowVisible(HWND window)
{
    return isValid(window) && window->visible ? 1 : 0;
}
HMENU GetMenu(HWND)
{
    return nullptr;
}

int GetClientRect(HWND window, RECT *rect)
{
    if (!isValid(window) || !rect)
        return 0;
    // A minimised window has an empty client area, as on the original system.
    rect->left = rect->top = 0;
    rect->right = window->iconic ? 0 : window->clientW;
    rect->bottom = window->iconic ? 0 : window->clientH;
    return 1;
}

int GetWindowRect(HWND window, RECT *rect)
{
    if (!isValid(window) || !rect)
        return 0;
    // Adds back the frame that CreateWindowEx took off: a 632 by 449 client area at (100, 100)
    // with border 4 and a caption gives right 740 and bottom 580, an outer size of 640 by 480.
    const int b = borderOf(window->style, window->exStyle);
    rect->left = window->x;
    rect->top = window->y;
    rect->right = window->x + window->clientW + 2 * b;
    rect->bottom = window->y + window->clientH + 2 * b + captionOf(window->style);
    return 1;
}

int ClientToScreen(HWND window, POINT *point)
{
    if (!isValid(window) || !point)
        return 0;
    const int b = borderOf(window->style, window->exStyle);
    point->x += window->x + b;
    point->y += window->y + b + captionOf(window->style);
    return 1;
}

int ScreenToClient(HWND window, POINT *point)
{
    if (!isValid(window) || !point)
        return 0;
    const int b = borderOf(window->style, window->exStyle);
    point->x -= window->x + b;
    point->y -= window->y + b + captionOf(window->style);
    return 1;
}

// Grows a wanted client rectangle to the outer one. With a border of 4, a caption and no menu, (0,
// 0, 632, 449) becomes (-4, -27, 636, 453); a menu raises the top by another 20.
int AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return 0;
    const int b = borderOf(style, exStyle);
    rect->left -= b;
    rect->right += b;
    rect->top -= b + captionOf(style) + (menu ? kMenuBar : 0);
    rect->bottom += b;
    return 1;
}

int AdjustWindowRect(RECT *rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

LONG_PTR GetWindowLongPtr(HWND window, int index)
{
    if (!isValid(window))
        return 0;
    switch (index)
    {
    case GWL_STYLE:
        return (LONG_PTR)window->style;
    case GWL_EXSTYLE:
        return (LONG_PTR)window->exStyle;
    case GWL_USERDATA:
        return window->userData;
    case GWL_WNDPROC:
        return (LONG_PTR)(intptr_t)window->proc;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    if (!isValid(window))
        return 0;
    const LONG_PTR previous = GetWindowLongPtr(window, index);
    switch (index)
    {
    case GWL_STYLE:
    {
        // Visibility and minimised/maximised state are not changed this way.
        const DWORD keep = WS_VISIBLE | WS_MINIMIZE;
        window->style = ((DWORD)value & ~keep) | (window->style & keep);
        applyStyle(window);
        break;
    }
    case GWL_EXSTYLE:
        window->exStyle = (DWORD)value;
        applyStyle(window);
        break;
    case GWL_USERDATA:
        window->userData = value;
        break;
    case GWL_WNDPROC:
        // A null procedure is ignored, so the window keeps the one it has.
        if (value)
            window->proc = (WNDPROC)(intptr_t)value;
        break;
    default:
        return 0;
    }
    return previous;
}

LONG GetWindowLong(HWND window, int index)
{
    return (LONG)GetWindowLongPtr(window, index);
}

LONG SetWindowLong(HWND window, int index, LONG value)
{
    LONG_PTR v = value;
    // A style with the top bit set is negative as a LONG. Going through uint32_t keeps it from
    // being sign-extended when LONG_PTR is wider.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        v = (LONG_PTR)(uint32_t)value;
    return (LONG)SetWindowLongPtr(window, index, v);
}

int SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (!isValid(window))
        return 0;
    if (!(flags & SWP_NOZORDER))
    {
        // Only the topmost switch is honoured; other values of insertAfter do not reorder windows.
        if (insertAfter == HWND_TOPMOST)
            window->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            window->exStyle &= ~WS_EX_TOPMOST;
    }
    if ((flags & SWP_FRAMECHANGED) || !(flags & SWP_NOZORDER))
        applyStyle(window);
    if (!(flags & SWP_NOMOVE))
    {
        // Compared before the record is overwritten, so that WM_MOVE is sent only for a real
        // change.
        const bool moved = x != window->x || y != window->y;
        window->x = x;
        window->y = y;
        placeSdl(window);
        if (moved)
        {
            POINT p = {0, 0};
            ClientToScreen(window, &p);
            sendTo(window, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
        }
    }
    else if (flags & SWP_FRAMECHANGED)
    {
        // The outer corner stays, but a new frame style can change the border or caption and so
        // shift the client area.
        placeSdl(window);
    }
    // The WM_MOVE handler may have destroyed the window, so it is checked again here and before
    // the later steps.
    if (isValid(window) && !(flags & SWP_NOSIZE))
    {
        const int b = borderOf(window->style, window->exStyle);
        resizeClient(window, width - 2 * b, height - 2 * b - captionOf(window->style));
    }
    if (isValid(window) && (flags & SWP_SHOWWINDOW))
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (isValid(window) && (flags & SWP_HIDEWINDOW))
        ShowWindow(window, SW_HIDE);
    return 1;
}

int MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int SetWindowText(HWND window, const char *text)
{
    if (!isValid(window))
        return 0;
    if (window->sdl)
        SDL_SetWindowTitle(window->sdl, text ? text : "");
    return 1;
}

// ---- Messages ---------------------------------------------------------------
int PeekMessage(MSG *message, HWND window, UINT minFilter, UINT maxFilter, UINT removeFlags)
{
    // May run window procedures, and so change windows and the queue, before the search below
    // begins.
    pumpSdl();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
    {
        if (!matches(*it, window, minFilter, maxFilter))
            continue;
        if (message)
            *message = *it;
        // Erasing invalidates the iterator, so the message is copied first and the function
        // returns straight after. Skipped messages keep their order.
        if (removeFlags & PM_REMOVE)
            g_queue.erase(it);
        return 1;
    }
    const bool quitWanted =
        (minFilter == 0 && maxFilter == 0) || (WM_QUIT >= minFilter && WM_QUIT <= maxFilter);
    // Reached only when no queued message matches, so pending work is handled before quitting. A
    // caller filtering on a window never receives the quit, and peeking without PM_REMOVE leaves
    // it posted.
    if (g_quitPosted && !window && quitWanted)
    {
        if (message)
            *message = {nullptr, WM_QUIT, (WPARAM)(intptr_t)g_quitCode, 0, nowMs(), g_mouse};
        if (removeFlags & PM_REMOVE)
            g_quitPosted = false;
        return 1;
    }
    return 0;
}

int GetMessage(MSG *message, HWND window, UINT minFilter, UINT maxFilter)
{
    // A local copy, because the result is needed for the quit test even when the caller passes
    // null.
    MSG m;
    for (;;)
    {
        if (PeekMessage(&m, window, minFilter, maxFilter, PM_REMOVE))
            break;
        // Passing null leaves the event in SDL's queue for the next pump. The 10 ms limit lets the
        // loop look again even when SDL reports nothing; without video there are no events to wait
        // for, so it naps briefly.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_WaitEventTimeout(nullptr, 10);
        else
            SDL_Delay(1);
    }
    if (message)
        *message = m;
    return m.message == WM_QUIT ? 0 : 1;
}

// Posts the character behind whatever is already queued. For these four keys the virtual-key code
// equals the ASCII control code (Enter is 13 in both), so wParam is passed on unchanged.
int TranslateMessage(const MSG *message)
{
    if (!message || message->message != WM_KEYDOWN)
        return 0;
    // Keys that produce control characters; printable ones come from SDL's text events.
    switch (message->wParam)
    {
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_BACK:
    case VK_TAB:
        post(message->hwnd, WM_CHAR, message->wParam, message->lParam);
        return 1;
    default:
        return 1;
    }
}

LRESULT DispatchMessage(const MSG *message)
{
    if (!message)
        return 0;
    return sendTo(message->hwnd, message->message, message->wParam, message->lParam);
}

int PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed; such a message can be read by the loop but dispatching it reaches
    // no procedure.
    if (window && !isValid(window))
        return 0;
    if (message == WM_QUIT)
    {
        PostQuitMessage((int)wParam);
        return 1;
    }
    post(window, message, wParam, lParam);
    return 1;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return sendTo(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    g_quitPosted = true;
    g_quitCode = exitCode;
}

// Messages other than WM_CLOSE answer 0, so a procedure that forwards WM_CREATE here lets the
// creation go on.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message)
    {
    case WM_CLOSE:
        DestroyWindow(window);
        // Closing the last window ends the loop instead of leaving the program
        // running without one. A program's own DestroyWindow posts nothing.
        if (g_windows.empty())
            PostQuitMessage(0);
        return 0;
    default:
        return 0;
    }
}

// ---- Cursor, icons, screen --------------------------------------------------
int ShowCursor(BOOL show)
{
    g_cursorCount += show ? 1 : -1;
    applyCursor();
    return g_cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    applyCursor();
    return previous;
}

HCURSOR LoadCursor(HINSTANCE, uintptr_t id)
{
    // Only the system cursors exist; the handle stands for the SDL default cursor.
    return id == IDC_ARROW ? reinterpret_cast<HCURSOR>(id) : nullptr;
}

HICON LoadIcon(HINSTANCE, uintptr_t id)
{
    // The program carries no icon resources.
    return id == IDI_APPLICATION ? reinterpret_cast<HICON>(id) : nullptr;
}

int DestroyIcon(HICON icon)
{
    return icon ? 1 : 0;
}

int GetSystemMetrics(int index)
{
    switch (index)
    {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    {
        // Starts video if necessary, so the screen size is available before the first window. A
        // failure gives 0, the same answer as an unknown index.
        if (!videoReady())
            return 0;
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        {
            logLine("win: no desktop display mode");
            return 0;
        }
        return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CYCAPTION:
        return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
        return kSizeFrame;
    default:
        return 0;
    }
}

// The SDL window stays owned by the record and is gone after DestroyWindow, so callers must not
// destroy it or keep it longer.
SDL_Window *WinGetSdlWindow(HWND window)
{
    return isValid(window) ? window->sdl : nullptr;
}

void WinSetEventHook(void (*hook)(const void *sdlEvent))
{
    g_hook = hook;
}

// Passing null sends the lines back to stderr.
void WinSetWindowLogFunction(void (*log)(const char *line))
{
    g_log = log;
}
