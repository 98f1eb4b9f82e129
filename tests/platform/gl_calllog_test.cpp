// The same engine-like call sequence on the recording backend and on the
// OpenGL backend gives the same calls with the same results.
#include <string>

#include "gl_test_support.h"
#include "platform/d3d9/d3d9log.h"

using namespace gltest;

namespace
{

struct Call
{
    std::string name;
    HRESULT result;
    bool operator==(const Call &o) const { return name == o.name && result == o.result; }
};

std::vector<Call> runSequence(D3d9BackendFactory factory, HWND window, bool *available)
{
    D3d9LogClear();
    D3d9LogEnable(1);
    D3d9SetBackendFactory(factory);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3d9SetBackendFactory(nullptr);
    *available = d3d != nullptr;
    IDirect3DDevice9 *device = nullptr;
    if (d3d)
    {
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 32;
        p.BackBufferHeight = 32;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                          &device);
        *available = device != nullptr;
    }
    if (device)
    {
        IDirect3DTexture9 *t = nullptr;
        device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t, nullptr);
        D3DLOCKED_RECT lr;
        if (t && SUCCEEDED(t->LockRect(0, &lr, nullptr, 0)))
            t->UnlockRect(0);
        IDirect3DVertexBuffer9 *vb = nullptr;
        device->CreateVertexBuffer(4 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                   &vb, nullptr);
        void *data = nullptr;
        if (vb && SUCCEEDED(vb->Lock(0, 0, &data, 0)))
        {
            memset(data, 0, 4 * sizeof(ScreenVertex));
            vb->Unlock();
        }
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetTexture(0, t);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetFVF(kFvfScreen);
        device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 5); // reads past the buffer: refused
        const ScreenVertex v[3] = {};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        if (vb)
            vb->Release();
        if (t)
            t->Release();
        device->Release();
    }
    if (d3d)
        d3d->Release();
    std::vector<Call> calls;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        calls.push_back({r->name, r->result});
    }
    D3d9LogEnable(0);
    D3d9LogClear();
    return calls;
}

TEST(GlCallLog, SameCallsOnBothBackends)
{
    WNDCLASS wc = {};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = "GlLogWindow";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, "GlLogWindow", "log", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                                 nullptr, nullptr);
    if (!window)
        GTEST_SKIP() << "no window";
    bool recordOk = false, glOk = false;
    const std::vector<Call> recorded = runSequence(nullptr, window, &recordOk);
    const std::vector<Call> gl = runSequence(D3d9GlBackendCreate, window, &glOk);
    DestroyWindow(window);
    UnregisterClass("GlLogWindow", nullptr);
    ASSERT_TRUE(recordOk);
    if (!glOk)
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    ASSERT_GT(recorded.size(), 20u);
    ASSERT_EQ(recorded.size(), gl.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(recorded[i], gl[i])
            << "call " << i << ": " << recorded[i].name << " = " << recorded[i].result << " / "
            << gl[i].name << " = " << gl[i].result;
}

} // namespace
