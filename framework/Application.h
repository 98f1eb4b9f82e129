// The application shell: the program's start-up (the System folder, the logs
// and settings, the game window, the system objects and the manager, the key
// mapper), the message and frame loop with its measured frame time, and the
// shut-down. app/main.cpp hands over to ApplicationMain.
#pragma once

#include <cstdint>

#include "platform/win/window.h"

constexpr float kMinFrameTime = 0.001f;
constexpr float kMaxFrameTime = 0.1f;

// The frame time for a counter difference at a counter frequency, in
// seconds, clamped to 0.001..0.1. The whole 64-bit difference counts, so a
// long stall gives the longest step, never a tiny one; no time, a step
// backwards or a zero frequency give the shortest.
float FrameTimeFromTicks(int64_t difference, uint64_t frequency);

// The shell's program-wide state.
struct ShellState
{
    HWND window = nullptr;
    int32_t running = 0;       // the manager's Init result; cleared to end the loop
    int32_t active = 0;        // 1 from the loop's start, then the last activation
    int32_t focusLost = 0;     // the window has lost the keyboard focus
    int32_t exitRequested = 0; // the manager's Execute returned 0
    int32_t windowed = 0;      // [Display] Windowed: a captioned window instead of a pop-up
    int64_t frequency = 0;     // of the performance counter
    int64_t lastCounter = 0;   // the reading of the previous frame
    HICON icon = nullptr;
};
extern ShellState g_shell;

// The performance counter the frame loop reads; null restores the system's.
typedef int (*ShellCounterFunction)(int64_t *count);
void SetShellCounter(ShellCounterFunction counter);

// The installation's System folder: when the current directory's path does
// not contain "System", the registry's installation path + "System" becomes
// the current directory. Any failure leaves it as it is. 1 when it moved.
int32_t FindSystemFolder();

// The game window (a pop-up, or captioned and top-most when windowed). Null
// with *exitCode set when the class cannot be registered (-1) or the window
// cannot be created (1, after its message box).
HWND CreateAppWindow(void *instance, int width, int height, int *exitCode);
LRESULT AppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the first counter reading, the one the first frame is measured from.
void ShellStartClock();
// Reads the counter and gives the clamped time since the previous reading,
// which it then replaces; also kept in g_frameTime.
float ShellMeasureFrame();
// One pass of the frame loop: the waiting messages are pumped; then, while
// the application is active, a manager exists and the window has the focus,
// one frame of the manager runs. Returns the running flag.
int32_t ShellLoopPass();

// Logs the message, destroys the system objects, shows it in a "Fatal Error"
// box and writes the exit lines. Returns the exit code -1.
int FatalError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The whole program: start-up, the loop, shut-down. The exit code.
int ApplicationMain(void *instance);
