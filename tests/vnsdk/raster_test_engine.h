// A started engine on the recording backend with an 800 x 600 window, for
// the raster and camera tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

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

// A square 32-bit render target bound on the device in place of its back
// buffer, for the tests that draw a few pixels and read them back.
struct RenderTarget
{
    IDirect3DDevice9 *device = nullptr;
    IDirect3DTexture9 *texture = nullptr;
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    UINT size = 0;

    // Makes the target on `d` and binds it; false when the device refuses.
    bool Bind(IDirect3DDevice9 *d, UINT side)
    {
        device = d;
        size = side;
        if (d->CreateTexture(side, side, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             &texture, nullptr) != D3D_OK)
            return false;
        texture->GetSurfaceLevel(0, &level);
        d->GetRenderTarget(0, &back);
        return d->SetRenderTarget(0, level) == D3D_OK;
    }

    // Puts the back buffer back and lets the target go.
    void Release()
    {
        if (device && back)
            device->SetRenderTarget(0, back);
        for (IUnknown *o : {(IUnknown *)level, (IUnknown *)back, (IUnknown *)texture})
            if (o)
                o->Release();
        level = back = nullptr;
        texture = nullptr;
    }

    // The target's pixels row by row (empty when they cannot be read).
    std::vector<uint32_t> Pixels() const
    {
        IDirect3DSurface9 *mem = nullptr;
        std::vector<uint32_t> out;
        if (FAILED(device->CreateOffscreenPlainSurface(size, size, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                       &mem, nullptr)))
            return out;
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(device->GetRenderTargetData(level, mem)) &&
            SUCCEEDED(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        {
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                {
                    uint32_t p;
                    std::memcpy(&p, (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch + 4 * x, 4);
                    out.push_back(p);
                }
            mem->UnlockRect();
        }
        mem->Release();
        return out;
    }
};
} // namespace rastertest
