// A GL device on a hidden window for the pixel tests of the OpenGL backend,
// and helpers that draw and read pixels back through the layer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"

namespace gltest
{

constexpr DWORD kFvfScreen = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

inline LRESULT windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProc(w, m, wp, lp);
}

class GlDeviceTest : public ::testing::Test
{
  protected:
    static constexpr UINT kW = 32, kH = 32;

    HWND window = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;

    // Opens a window and a GL device with this back buffer; false when the
    // machine has no GL (the test then skips).
    // The window has the back buffer's size unless one is given.
    bool open(D3DFORMAT backBuffer = D3DFMT_X8R8G8B8, D3DFORMAT depth = D3DFMT_D24S8,
              UINT width = kW, UINT height = kH, UINT windowWidth = 0, UINT windowHeight = 0)
    {
        WNDCLASS wc = {};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = "GlTestWindow";
        RegisterClass(&wc);
        window = CreateWindowEx(0, "GlTestWindow", "gl test", WS_POPUP, 0, 0,
                                (int)(windowWidth ? windowWidth : width),
                                (int)(windowHeight ? windowHeight : height), nullptr, nullptr,
                                nullptr, nullptr);
        if (!window)
            return false;
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3d9SetBackendFactory(nullptr);
        if (!d3d)
            return false;
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = backBuffer;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = depth;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &p, &device)))
            return false;
        return true;
    }

    void close()
    {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        if (window)
            DestroyWindow(window);
        UnregisterClass("GlTestWindow", nullptr);
        device = nullptr;
        d3d = nullptr;
        window = nullptr;
    }

    void TearDown() override { close(); }

    // Pixels of a render target as the CPU copy of a memory surface holds them.
    std::vector<uint32_t> readPixels(IDirect3DSurface9 *target)
    {
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        IDirect3DSurface9 *mem = nullptr;
        EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                              D3DPOOL_SYSTEMMEM, &mem, nullptr));
        std::vector<uint32_t> out;
        if (!mem)
            return out;
        EXPECT_EQ(D3D_OK, device->GetRenderTargetData(target, mem));
        D3DLOCKED_RECT lr;
        EXPECT_EQ(D3D_OK, mem->LockRect(&lr, nullptr, D3DLOCK_READONLY));
        const UINT bytes = D3d9GetFormatInfo(desc.Format).bitsPerPixel / 8;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
            {
                const uint8_t *at = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch + x * bytes;
                out.push_back(D3d9ReadPixel(at, bytes));
            }
        mem->UnlockRect();
        mem->Release();
        return out;
    }

    std::vector<uint32_t> backBufferPixels()
    {
        IDirect3DSurface9 *bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        std::vector<uint32_t> px = readPixels(bb);
        bb->Release();
        return px;
    }

    // Untextured, unlit, no depth, no culling: what a 2D draw starts from.
    void plainState()
    {
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetFVF(kFvfScreen);
    }

    // Makes a new 8 x 8 A8R8G8B8 texture the render target, in plainState();
    // back is the render target to go back to. The caller releases all three.
    void renderIntoTexture(IDirect3DTexture9 **target, IDirect3DSurface9 **level,
                           IDirect3DSurface9 **back)
    {
        ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                D3DPOOL_DEFAULT, target, nullptr));
        (*target)->GetSurfaceLevel(0, level);
        device->GetRenderTarget(0, back);
        ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, *level));
        plainState();
    }

    // A screen-space rectangle as a two-triangle strip, texture 0..1 across it.
    HRESULT drawRect(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f)
    {
        const ScreenVertex v[4] = {{x0, y0, z, 1, color, 0, 0},
                                   {x1, y0, z, 1, color, 1, 0},
                                   {x0, y1, z, 1, color, 0, 1},
                                   {x1, y1, z, 1, color, 1, 1}};
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    }
};

inline uint32_t rgb(uint32_t pixel)
{
    return pixel & 0x00FFFFFFu;
}

inline int channel(uint32_t pixel, int shift)
{
    return (int)((pixel >> shift) & 0xFF);
}

#define GL_OPEN_OR_SKIP(...)                                                                       \
    do                                                                                             \
    {                                                                                              \
        if (!open(__VA_ARGS__))                                                                    \
            GTEST_SKIP() << "no OpenGL 3.3 device on this machine";                                \
    } while (0)

} // namespace gltest
