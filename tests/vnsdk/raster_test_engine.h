// A started engine on the recording backend with an 800 x 600 window, for
// the raster and camera tests.
#pragma once

#include "d3d9_test_engine.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/src/baraster.h"

namespace rastertest
{
inline LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// An 800 x 600 pop-up window of a class of its own, for a device to open on.
inline HWND OpenTestWindow(const char *className)
{
    WNDCLASS wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    return CreateWindow(className, className, WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                        nullptr);
}
inline void CloseTestWindow(HWND window, const char *className)
{
    if (IsWindow(window))
        DestroyWindow(window);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    UnregisterClass(className, nullptr);
}

class WindowedEngine : public d3d9test::OpenedEngine
{
protected:
    void SetUp() override
    {
        window = OpenTestWindow("QvRasterTest");
        ASSERT_NE(window, nullptr);
        Configure(config);
        OpenedEngine::SetUp();
        ASSERT_TRUE(VnEngineStart());
        D3d9LogEnable(1);
        D3d9LogClear();
    }
    void TearDown() override
    {
        OpenedEngine::TearDown();
        CloseTestWindow(window, "QvRasterTest");
    }
    // A test fixture may change the adapter's answers before the device starts.
    virtual void Configure(D3d9RecordConfig &) {}

    static VnError TakeError() { return d3d9test::TakeError(); }
};

// The same engine on the OpenGL backend (headless llvmpipe); a test skips
// when no OpenGL device could start.
class GlWindowedEngine : public WindowedEngine
{
protected:
    void SetUp() override
    {
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        WindowedEngine::SetUp();
    }
    void TearDown() override
    {
        WindowedEngine::TearDown();
        D3d9SetBackendFactory(nullptr);
    }
};

inline VnD3D9RasterExt *Ext(VnRaster *raster) { return VnD3D9RasterGetExt(raster); }
} // namespace rastertest
