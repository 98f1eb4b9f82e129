// The same engine-like call sequence on the recording backend and on the
// OpenGL backend gives the same calls, with the same arguments and results.
#include <map>
#include <string>

#include "gl_test_support.h"
#include "platform/d3d9/d3d9log.h"

using namespace gltest;

namespace
{

// Addresses differ between the runs, so each one (a value that needs more than
// 32 bits) becomes the number of its first appearance: the two logs must then
// pass the same objects and buffers to the same calls. Integers and floats are
// 32 bits and compare as they are.
struct Call
{
    // Copied out of the record, so a Call stays valid after runSequence clears the log.
    std::string name;
    uint64_t object;
    std::vector<uint64_t> args;
    HRESULT result;
    bool operator==(const Call &o) const
    {
        return name == o.name && object == o.object && args == o.args && result == o.result;
    }
};

// Each run needs its own instance. The numbers depend on the order of first appearance, so one map
// shared by both runs would number the second run's objects differently.
class AddressNumbers
{
  public:
    uint64_t of(uint64_t value)
    {
        // Null stays 0 and small integers stay themselves, so a null pointer in one log matches
        // only a zero in the other.
        if (value <= 0xFFFFFFFFu)
            return value;
        // emplace leaves an existing entry alone and returns it, so a repeated address keeps its
        // number. The size is read before the insertion, which makes the first address number 1.
        const auto it = numbers.emplace(value, (uint64_t)numbers.size() + 1).first;
        // Shifted above the 32-bit range so that a numbered address cannot equal a plain argument:
        // the first address becomes 0x100000000, the second 0x200000000.
        return it->second << 32;
    }

  private:
    std::map<uint64_t, uint64_t> numbers;
};

// Runs the fixed sequence on the backend the factory gives (null selects the recording one) and
// returns a normalised copy of the log. *available turns false when either the Direct3D object or
// the device cannot be made; the returned log is then short and not worth comparing.
std::vector<Call> runSequence(D3d9BackendFactory factory, HWND window, bool *available)
{
    // Cleared before recording starts, so index 0 is the first call of this run and not a
    // leftover.
    D3d9LogClear();
    D3d9LogEnable(1);
    D3d9SetBackendFactory(factory);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The factory matters only while Direct3DCreate9 runs; putting null back keeps it from
    // reaching a later creation.
    D3d9SetBackendFactory(nullptr);
    *available = d3d != nullptr;
    IDirect3DDevice9 *device = nullptr;
    D3DPRESENT_PARAMETERS p = {};
    if (d3d)
    {
        // The engine's start-up questions, which both backends answer alike.
        D3DCAPS9 caps;
        d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                               D3DRTYPE_SURFACE, D3DFMT_D24S8);
        d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                    D3DFMT_D24S8);
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                               D3DFMT_DXT1);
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
        // Nothing is written to the texture: the test compares calls and results, not pixels.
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
        // Five strip triangles starting at vertex 1 need vertices 1 to 7, but the buffer holds
        // only 0 to 3.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 5); // reads past the buffer: refused
        const ScreenVertex v[3] = {};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));

        // A dynamic default-pool buffer with rotating locks and an indexed draw.
        IDirect3DVertexBuffer9 *dynamic = nullptr;
        device->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                   0, D3DPOOL_DEFAULT, &dynamic, nullptr);
        IDirect3DIndexBuffer9 *ib = nullptr;
        device->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_MANAGED, &ib, nullptr);
        if (ib && SUCCEEDED(ib->Lock(0, 0, &data, 0)))
        {
            const WORD quad[6] = {0, 1, 2, 2, 1, 3};
            memcpy(data, quad, sizeof quad);
            ib->Unlock();
        }
        // The first round discards the buffer and writes vertices 0 to 3; the second promises not
        // to touch those and appends vertices 4 to 7.
        for (UINT at : {0u, 4u})
            if (dynamic && SUCCEEDED(dynamic->Lock(at * sizeof(ScreenVertex),
                                                   4 * sizeof(ScreenVertex), &data,
                                                   at ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD)))
            {
                memset(data, 0, 4 * sizeof(ScreenVertex));
                dynamic->Unlock();
            }
        device->SetStreamSource(0, dynamic, 0, sizeof(ScreenVertex));
        device->SetIndices(ib);
        // Base vertex 4 plus indices 0 to 3 reads vertices 4 to 7, the last of the eight in the
        // buffer.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2);
        // Base vertex 6 with the same indices would read vertices 6 to 9.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 0, 4, 0, 2); // past the buffer

        // Render to a texture and back.
        IDirect3DTexture9 *target = nullptr;
        device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                              &target, nullptr);
        IDirect3DSurface9 *level = nullptr, *back = nullptr;
        if (target)
            target->GetSurfaceLevel(0, &level);
        // The returned surface carries a reference of its own, which must be released below before
        // Reset can succeed.
        device->GetRenderTarget(0, &back);
        device->SetRenderTarget(0, level);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        device->SetRenderTarget(0, back);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);

        // Reset: refused while default-pool objects live, done once they are gone.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->TestCooperativeLevel();
        // The dynamic buffer, the render target, its level and the back buffer are still
        // referenced here, so this call has to fail.
        device->Reset(&p);
        // The index buffer is managed and would not block Reset; it simply goes along. The managed
        // texture and vertex buffer stay alive on purpose through the second Reset.
        for (IUnknown *o : {(IUnknown *)level, (IUnknown *)back, (IUnknown *)target,
                            (IUnknown *)dynamic, (IUnknown *)ib})
            if (o)
                o->Release();
        device->Reset(&p);
        device->TestCooperativeLevel();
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
    AddressNumbers numbers;
    // The log is read after the last Release, so whatever it holds of the shutdown is compared
    // too.
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        // Braced initialisers are evaluated left to right, so the object gets its number before
        // the arguments do, in the same order for both runs.
        Call c = {r->name, numbers.of(D3d9ArgPtr(r->object)), {}, r->result};
        // argCount may exceed what the record can store, so the loop also stops at the array's
        // size.
        for (uint32_t a = 0; a < r->argCount && a < D3D9_LOG_MAX_ARGS; ++a)
            c.args.push_back(numbers.of(r->args[a]));
        calls.push_back(c);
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
    // A borderless popup has a client area of the full 32 x 32, the same size as the back buffer.
    HWND window = CreateWindowEx(0, "GlLogWindow", "log", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                                 nullptr, nullptr);
    if (!window)
        GTEST_SKIP() << "no window";
    bool recordOk = false, glOk = false;
    const std::vector<Call> recorded = runSequence(nullptr, window, &recordOk);
    const std::vector<Call> gl = runSequence(D3d9GlBackendCreate, window, &glOk);
    // Cleaned up before the first ASSERT, which would leave the function early.
    DestroyWindow(window);
    UnregisterClass("GlLogWindow", nullptr);
    // A missing recording device is a failure, while a missing OpenGL device below only skips the
    // test.
    ASSERT_TRUE(recordOk);
    if (!glOk)
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // Two nearly empty logs would also be equal; this makes sure there is something to compare.
    ASSERT_GT(recorded.size(), 20u);
    // The sequence reached what it is there for: a refused and an accepted Reset.
    std::vector<HRESULT> resets;
    for (const Call &c : recorded)
        if (c.name == "Reset")
            resets.push_back(c.result);
    ASSERT_EQ(2u, resets.size());
    EXPECT_TRUE(FAILED(resets[0]));
    EXPECT_EQ(D3D_OK, resets[1]);
    // The loop indexes both logs with one counter, so unequal lengths must stop the test here.
    ASSERT_EQ(recorded.size(), gl.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_TRUE(recorded[i] == gl[i])
            << "call " << i << ": " << recorded[i].name << " = " << recorded[i].result << " / "
            << gl[i].name << " = " << gl[i].result;
}

} // namespace
