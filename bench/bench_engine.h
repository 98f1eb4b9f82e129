// The engine started once on the recording device for a benchmark's fixture.
// A benchmark has nothing to measure without it, so a failure ends the
// program with a line on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/d3d9/d3d9record.h"
#include "platform/win/window.h"
#include "vnsdk/src/badevice.h"

namespace benchengine
{
inline LRESULT BenchWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// An 800 x 600 window for engines whose cameras draw: a camera update needs
// a device window with a client area.
inline HWND BenchWindow()
{
    static HWND window = []
    {
        WNDCLASS wc = {};
        wc.lpfnWndProc = BenchWindowProc;
        wc.lpszClassName = "QvBenchEngine";
        RegisterClass(&wc);
        return CreateWindow("QvBenchEngine", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    }();
    return window;
}

// Initialises the engine with an arena of `arenaSize` bytes, runs `attach`
// (the plug-ins and modules the benchmark needs, registered before the
// engine opens; null for none), then opens and starts it: on the window
// above when `drawing` is set (cameras can update), else without a window.
inline void StartRecordingEngine(VnUInt32 arenaSize, bool (*attach)() = nullptr, bool drawing = false)
{
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    _vnEngineSetDeviceBlock(nullptr);
    static HWND window = nullptr;
    window = drawing ? BenchWindow() : nullptr;
    if (!VnEngineInit(nullptr, 0, arenaSize) || (attach && !attach()) || !VnEngineOpen(&window) ||
        !VnEngineStart())
    {
        std::fprintf(stderr, "engine did not start\n");
        std::exit(1);
    }
}
} // namespace benchengine
