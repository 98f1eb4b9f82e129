// The Direct3D 9 layer on its recording backend.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "platform/d3d9/d3dx9.h"

namespace
{

// Parameters for a small windowed device. Passing D3DFMT_UNKNOWN as the depth format switches the
// automatic depth surface off.
D3DPRESENT_PARAMETERS windowedParams(D3DFORMAT backBuffer = D3DFMT_X8R8G8B8,
                                     D3DFORMAT depth = D3DFMT_D24S8)
{
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = backBuffer;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// Gives each test a fresh configuration and an empty call log. TearDown releases the device and
// then the d3d object and expects both counts to reach 0, so a test that leaves an extra reference
// on either one fails there.
class D3d9Layer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The factory, the configuration and the log outlive a single test, so they are reset
        // before each one; TearDown resets the last two again.
        D3d9SetBackendFactory(nullptr);
        D3d9RecordResetConfig();
        D3d9LogClear();
    }

    void TearDown() override
    {
        if (device)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d)
        {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        D3d9RecordResetConfig();
        D3d9LogClear();
    }

    // The parameters are taken by value because CreateDevice receives a pointer it may write
    // through. Both objects land in the fixture's fields, which is how TearDown finds them.
    HRESULT open(DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING,
                 D3DPRESENT_PARAMETERS p = windowedParams())
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return E_FAIL;
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &p, &device);
    }

    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;
};

TEST_F(D3d9Layer, RecordsEveryCallWithItsArguments)
{
    ASSERT_EQ(open(), D3D_OK);
    // Creating the device logs calls of its own; clearing them makes the first SetRenderState
    // entry 0.
    D3d9LogClear();
    EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    // D3D9_RENDER_STATES is out of range as a state index. The refused call is still logged, with
    // its error as the result, so the count below is 3.
    EXPECT_EQ(device->SetRenderState(D3D9_RENDER_STATES, 1), D3DERR_INVALIDCALL);

    ASSERT_EQ(D3d9LogCountOf("SetRenderState"), 3u);
    const D3d9CallRecord *first = D3d9LogAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "SetRenderState");
    EXPECT_EQ(first->object, device);
    ASSERT_EQ(first->argCount, 2u);
    EXPECT_EQ(first->args[0], D3DRS_CULLMODE);
    EXPECT_EQ(first->args[1], D3DCULL_NONE);
    EXPECT_EQ(D3d9LogLast("SetRenderState")->result, D3DERR_INVALIDCALL);

    // The formatted line shows the arguments as decimal numbers, D3DRS_CULLMODE being 22 and
    // D3DCULL_NONE 1, and the result in hexadecimal.
    char text[128];
    D3d9LogFormat(first, text, sizeof text);
    EXPECT_STREQ(text, "SetRenderState(22, 1) = 0x00000000");
    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, D3DCULL_NONE);

    // Floats are kept as their bits.
    device->SetRenderState(D3DRS_FOGDENSITY, D3d9ArgFloat(0.5f));
    EXPECT_EQ(D3d9ArgAsFloat(D3d9LogLast("SetRenderState")->args[1]), 0.5f);
}

TEST_F(D3d9Layer, InjectedFailureReplacesOneCall)
{
    ASSERT_EQ(open(), D3D_OK);
    // The 1 is the number of calls let through first: a succeeds, b fails with the given code, and
    // c succeeds again because the failure is used only once.
    D3d9FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9 *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr),
              D3D_OK);
    a->Release();
    c->Release();
}

TEST_F(D3d9Layer, DeviceOwnedSurfacesOutliveTheirReferences)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DSurface9 *back = nullptr, *depth = nullptr;
    // Both getters add a reference for the caller, who has to release it again.
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    // The device holds them bound; the program's own references go at once.
    EXPECT_EQ(back->Release(), 1u);
    EXPECT_EQ(depth->Release(), 1u);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    // The usage was not asked for anywhere; the layer sets it for back buffers itself.
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    ASSERT_EQ(depth->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);

    // Unbound, the count reaches 0 and the surface still stands.
    IDirect3DSurface9 *target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                         &target, nullptr),
              D3D_OK);
    // Binding another target takes away the device's reference on the back buffer, its last one.
    // The surface belongs to the device and has to stay usable, which the description and the
    // rebinding below check.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(back->refs, 0u);
    EXPECT_EQ(back->Release(), 0u); // one too many: refused, not a crash
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    // Binding the back buffer again drops the device's reference on target, so its own Release
    // reaches 0.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(D3d9Layer, TextureLevelsShareTheTextureCount)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DTexture9 *t = nullptr;
    // A level count of 0 asks for the full chain: 256, 128, 64 and so on down to 1, which is nine
    // levels.
    ASSERT_EQ(device->CreateTexture(256, 64, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 9u);
    IDirect3DSurface9 *level = nullptr;
    // Level 2 divides each side by 4, so 256 by 64 becomes 64 by 16. Its reference is counted on
    // the texture, which is why the texture shows 2 and releasing the level returns the texture's
    // remaining 1.
    ASSERT_EQ(t->GetSurfaceLevel(2, &level), D3D_OK);
    EXPECT_EQ(t->refs, 2u);
    D3DSURFACE_DESC desc = {};
    level->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_EQ(level->Release(), 1u);
    D3DLOCKED_RECT r = {};
    ASSERT_EQ(t->LockRect(8, &r, nullptr, 0), D3D_OK);
    EXPECT_EQ(r.Pitch, 8);                                         // one DXT1 block for a 1x1 level
    EXPECT_EQ(t->LockRect(8, &r, nullptr, 0), D3DERR_INVALIDCALL); // locks are exclusive
    EXPECT_EQ(t->UnlockRect(8), D3D_OK);
    EXPECT_EQ(t->UnlockRect(8), D3DERR_INVALIDCALL);
    // Nine levels end at index 8, so 9 is the first one out of range.
    EXPECT_EQ(t->LockRect(9, &r, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(D3d9Layer, DeclarationsAreReleasedUntilTheirCountReachesZero)
{
    ASSERT_EQ(open(), D3D_OK);
    // The end marker counts as an element, so GetDeclaration reports 3 for two real ones.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // The extra reference makes the count 2, and binding then unbinding leaves it there.
    decl->AddRef();
    ASSERT_EQ(device->SetVertexDeclaration(decl), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(nullptr), D3D_OK);
    UINT count = 0;
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    int releases = 0;
    // The first Release returns 1 and is counted; the second returns 0 and ends the loop, so one
    // is counted. After that decl points at a destroyed object and must not be used.
    while (decl->Release() > 0)
        ++releases;
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(device->liveObjects, 0u);

    // 40 is not a valid declaration type. The failed creation must also set decl to null, as it
    // still holds the old pointer.
    D3DVERTEXELEMENT9 bad[] = {{0, 0, 40, 0, 0, 0}, D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(bad, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(decl, nullptr);
}

TEST_F(D3d9Layer, ResetIsRefusedWhileDefaultPoolObjectsLive)
{
    ASSERT_EQ(open(), D3D_OK);
    // One object from each pool: the default-pool buffer has to block the reset, the managed
    // texture must not.
    IDirect3DVertexBuffer9 *dynamic = nullptr;
    IDirect3DTexture9 *managed = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                         D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(16, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    device->SetTexture(0, managed);
    device->SetStreamSource(0, dynamic, 0, 16);
    dynamic->Release(); // still bound: alive

    D3DPRESENT_PARAMETERS p = windowedParams();
    p.BackBufferWidth = 128;
    // A refused reset is not without effect: the device then reports D3DERR_DEVICENOTRESET until a
    // reset succeeds.
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    device->SetStreamSource(0, nullptr, 0, 0); // the last reference goes
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // The back buffer has the new size, state is back to defaults, managed objects survive.
    IDirect3DSurface9 *back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(back->width, 128u);
    back->Release();
    // The pointer starts at a value that is neither null nor a real object, so the check shows
    // that GetTexture itself wrote the null.
    IDirect3DBaseTexture9 *bound = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    D3DLOCKED_RECT r = {};
    // The reset removed the texture's binding, but the program's own reference keeps it alive, and
    // it can still be locked.
    EXPECT_EQ(managed->LockRect(0, &r, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    managed->Release();
}

TEST_F(D3d9Layer, SwapChainsCountAsDefaultPoolAndShareTheirBuffersCount)
{
    ASSERT_EQ(open(), D3D_OK);
    // The extra chain is made without a depth surface and with its own width of 20, which tells
    // its buffer from the device's 64-wide one.
    D3DPRESENT_PARAMETERS p = windowedParams(D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN);
    p.BackBufferWidth = 20;
    IDirect3DSwapChain9 *chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&p, &chain), D3D_OK);
    IDirect3DSurface9 *buffer = nullptr;
    // The buffer has no count of its own: taking it raises the chain to 2, and releasing it
    // returns the chain's remaining 1.
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer), D3D_OK);
    EXPECT_EQ(buffer->width, 20u);
    EXPECT_EQ(chain->refs, 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    D3DPRESENT_PARAMETERS q = windowedParams();
    // The chain is the only thing alive that can block this reset. Once it is released, the same
    // parameters are accepted.
    EXPECT_EQ(device->Reset(&q), D3DERR_INVALIDCALL);
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(device->Reset(&q), D3D_OK);
}

TEST_F(D3d9Layer, ReleasingTheDeviceFreesWhatItHoldsBound)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DTexture9 *t = nullptr;
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DSurface9 *rt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr), D3D_OK);
    // The level shares the texture's count, so binding it as the render target keeps the whole
    // texture alive.
    ASSERT_EQ(t->GetSurfaceLevel(0, &rt), D3D_OK);
    device->SetTexture(1, t);
    device->SetStreamSource(2, vb, 0, 16);
    device->SetRenderTarget(0, rt);
    // Only the texture counts: the vertex buffer is in system memory, and the device's own back
    // buffer and depth surface are left out.
    EXPECT_EQ(device->liveDefaultPool, 1u);
    rt->Release();
    t->Release();
    vb->Release();
    EXPECT_EQ(device->liveObjects, 2u); // alive through their bindings
    EXPECT_EQ(device->Release(), 0u);   // the sanitizer checks that all of it went
    // The device is gone, so the pointer is cleared to stop TearDown from releasing it again.
    device = nullptr;
}

TEST_F(D3d9Layer, DeviceLossFollowsThePlatformSequence)
{
    ASSERT_EQ(open(), D3D_OK);
    // Stage 1 is a lost device: presenting fails and so does resetting. Stage 2 is a device that
    // is ready to be reset, and a successful Reset brings it back to normal.
    D3d9SetDeviceLost(device, 1);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = windowedParams();
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    D3d9SetDeviceLost(device, 2);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3d9Layer, BufferLocksHonourOffsetsAndReadBack)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void *data = nullptr;
    // The returned pointer is already moved on by the offset, so writing 16 bytes through it fills
    // bytes 16 to 31.
    ASSERT_EQ(vb->Lock(16, 16, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    memset(data, 0xAB, 16);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // The logged arguments follow the call's own order: offset, size, pointer, flags.
    EXPECT_EQ(D3d9LogLast("Lock")->args[3], D3DLOCK_NOOVERWRITE);

    // The write-only buffer reads back whole.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    // The four bytes checked sit on either side of both edges of the locked range. Those outside
    // it read 0, the content the buffer started with.
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 0xAB);
    EXPECT_EQ(bytes[31], 0xAB);
    EXPECT_EQ(bytes[32], 0);
    vb->Unlock();

    // An offset equal to the size is accepted with size 0, but 65 is past the end. In the last row
    // offset plus size wraps round to 0x10 in 32 bits, which would look in range if the sum were
    // tested without care.
    struct Case
    {
        UINT offset, size;
        HRESULT result;
    } cases[] = {{0, 64, D3D_OK},
                 {60, 4, D3D_OK},
                 {64, 0, D3D_OK},
                 {60, 8, D3DERR_INVALIDCALL},
                 {65, 0, D3DERR_INVALIDCALL},
                 {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL}};
    for (const Case &c : cases)
    {
        // A successful lock is undone at once, because locks left open would upset the final check
        // that Unlock without a lock is refused.
        EXPECT_EQ(vb->Lock(c.offset, c.size, &data, D3DLOCK_DISCARD), c.result) << c.offset;
        if (c.result == D3D_OK)
            vb->Unlock();
    }
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    vb->Release();
}

TEST_F(D3d9Layer, DrawsAreCheckedAgainstTheBoundBuffers)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    // Room for four vertices of 28 bytes: 16 for the transformed position, 4 for the colour and 8
    // for one texture coordinate pair. The index buffer's 12 bytes hold six 16-bit indices.
    ASSERT_EQ(
        device->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        &ib, nullptr),
              D3D_OK);
    uint16_t *idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void **>(&idx), 0);
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    memcpy(idx, quad, sizeof quad);
    ib->Unlock();

    // The state is built up one step at a time, so each refusal has a single cause.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no layout
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    device->SetStreamSource(0, vb, 0, 28);
    device->SetIndices(ib);
    // A strip of two triangles uses four vertices. From vertex 0 that is exactly the buffer; from
    // vertex 1 it would need a fifth.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    // A draw of no primitives is an error, not an empty success.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    // The arguments after the type are base vertex, lowest index, vertex count, first index and
    // triangle count. Two triangles from index 0 use all six indices; starting at 3 they would
    // need nine.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 2),
              D3DERR_INVALIDCALL); // index 3 + base 1 is past the buffer
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2),
              D3DERR_INVALIDCALL); // past the index buffer

    // User-pointer draws unbind stream 0 and the indices.
    float vertices[3][7] = {};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 28), D3D_OK);
    IDirect3DVertexBuffer9 *bound = nullptr;
    UINT offset = 1, stride = 1;
    device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr);
    IDirect3DIndexBuffer9 *boundIndices = nullptr;
    device->GetIndices(&boundIndices);
    EXPECT_EQ(boundIndices, nullptr);
    // The user-pointer draw already removed the bindings, so these are the last references.
    vb->Release();
    ib->Release();
}

// The highest index of the drawn range alone decides, read at the buffer's
// own width: a 32-bit index above 65535 is past four vertices, and indices
// outside the range drawn are not looked at.
TEST_F(D3d9Layer, IndexedDrawsCheckTheHighestIndexOfTheirRangeAtTheBuffersWidth)
{
    ASSERT_EQ(open(), D3D_OK);
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, 28);
    // 65539 and 0x10003 are the same number. Cut to 16 bits it would be 3, a valid vertex, so
    // those two rows fail if 32-bit indices are read or compared at the narrower width.
    const struct
    {
        D3DFORMAT format;
        uint32_t indices[6];
        UINT start;
        HRESULT result;
    } cases[] = {
        {D3DFMT_INDEX32, {0, 1, 2, 2, 1, 3}, 0, D3D_OK},
        {D3DFMT_INDEX32, {0, 1, 65539, 2, 1, 3}, 0, D3DERR_INVALIDCALL}, // 65539 past the vertices
        {D3DFMT_INDEX32, {0, 1, 2, 2, 1, 0x10003}, 0, D3DERR_INVALIDCALL},
        {D3DFMT_INDEX32, {9, 9, 9, 0, 1, 3}, 3, D3D_OK}, // the 9s are outside the range drawn
        {D3DFMT_INDEX16, {0, 1, 2, 2, 1, 3}, 0, D3D_OK},
        {D3DFMT_INDEX16, {0, 1, 2, 2, 1, 4}, 0, D3DERR_INVALIDCALL}, // 4 past four vertices
        {D3DFMT_INDEX16, {7, 7, 7, 2, 1, 3}, 3, D3D_OK},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " start " << c.start);
        // The indices are listed as 32-bit values for both formats and are narrowed to this width
        // when they are written.
        const UINT width = c.format == D3DFMT_INDEX32 ? 4 : 2;
        IDirect3DIndexBuffer9 *ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(6 * width, D3DUSAGE_WRITEONLY, c.format,
                                            D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        uint8_t *at = nullptr;
        ib->Lock(0, 0, reinterpret_cast<void **>(&at), 0);
        for (int i = 0; i < 6; ++i)
            if (width == 4)
                memcpy(at + 4 * i, &c.indices[i], 4);
            else
            {
                const uint16_t v = uint16_t(c.indices[i]);
                memcpy(at + 2 * i, &v, 2);
            }
        ib->Unlock();
        device->SetIndices(ib);
        // From index 3 only three of the six indices are left, enough for one triangle.
        const UINT triangles = c.start ? 1 : 2;
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, c.start, triangles),
                  c.result);
        // The binding holds a reference, so it goes first; the Release after it then frees this
        // row's buffer before the next is made.
        device->SetIndices(nullptr);
        ib->Release();
    }
    vb->Release();
}

TEST_F(D3d9Layer, ClearsAndCopiesWorkOnTheCpuCopies)
{
    ASSERT_EQ(open(D3DCREATE_HARDWARE_VERTEXPROCESSING, windowedParams(D3DFMT_R5G6B5, D3DFMT_D16)),
              D3D_OK);
    // D16 has no stencil: clearing it is refused; Z alone works.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.0f, 0),
              D3DERR_INVALIDCALL);
    // The viewport covers x from 8 to 23 and y from 4 to 11. A clear without rectangles is limited
    // to it, which the four pixels read below check at its edges.
    D3DVIEWPORT9 vp = {8, 4, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000u, 1.0f, 0),
              D3D_OK);

    IDirect3DSurface9 *back = nullptr, *copy = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // GetRenderTargetData needs a system-memory surface with the same size and format as its
    // source.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 32, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT r = {};
    ASSERT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pitch is in bytes while x counts 16-bit pixels, so the row is found on a byte pointer
    // before the cast.
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint16_t *>(static_cast<uint8_t *>(r.pBits) + y * r.Pitch)[x];
    };
    // Full red becomes 0xF800 in R5G6B5, its five red bits being the top ones.
    EXPECT_EQ(pixel(8, 4), 0xF800); // inside the viewport
    EXPECT_EQ(pixel(23, 11), 0xF800);
    EXPECT_EQ(pixel(7, 4), 0); // outside it
    EXPECT_EQ(pixel(24, 11), 0);
    copy->UnlockRect();
    // The parameters carry no flag for a lockable back buffer, so its content can only be reached
    // through the copy.
    EXPECT_EQ(back->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL); // not a lockable back buffer
    copy->Release();
    back->Release();
}

TEST_F(D3d9Layer, CapsModesAndFormatsComeFromTheConfiguration)
{
    // The configuration is edited as a copy and takes effect with D3d9RecordConfigure, which is
    // called here before the d3d object is created.
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    D3d9RecordAdapter &a = config.adapters[0];
    a.caps.DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
    a.modes = {{800, 600, 60, D3DFMT_R5G6B5},
               {800, 600, 85, D3DFMT_R5G6B5},
               {640, 480, 60, D3DFMT_X8R8G8B8}};
    // Each added entry ends in false and so turns one default answer into a refusal; formats not
    // listed keep their default answer.
    a.formats.push_back({D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, false});
    a.formats.push_back({D3DRTYPE_TEXTURE, 0, D3DFMT_DXT3, false});
    // With D3DFMT_UNKNOWN as the target format, the entry also applies to the A8R8G8B8 target
    // checked below.
    a.depthMatches.push_back({D3DFMT_UNKNOWN, D3DFMT_D32, false});
    // This push_back may move the adapters in memory, so the reference a must not be used from
    // here on.
    config.adapters.push_back(D3d9RecordDefaultConfig().adapters[0]);
    config.adapters[1].description = "Second";
    config.adapters[1].halAvailable = false;
    D3d9RecordConfigure(config);

    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Second");
    D3DCAPS9 caps;
    // The second adapter has no hardware device, so its capabilities cannot be asked for, though
    // its identifier can.
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);

    // Modes are counted and indexed within one format: two of the three are R5G6B5, index 1 is the
    // 85 Hz one, and index 2 is already past the end.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    D3DDISPLAYMODE m;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 1, &m), D3D_OK);
    EXPECT_EQ(m.RefreshRate, 85u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 2, &m), D3DERR_INVALIDCALL);

    const D3DFORMAT desk = D3DFMT_X8R8G8B8;
    // The D24S8 and DXT3 rows fail because of the entries added above, and D24X8 and DXT5 show
    // that their neighbours are unaffected. The last two rows fail by the default rules: DXT1 as a
    // render target and D16 as a texture.
    struct Check
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT result;
    } checks[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
    };
    for (const Check &c : checks)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, c.usage, c.type, c.format),
                  c.result)
            << c.format;
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desk, D3DFMT_A8R8G8B8, D3DFMT_D32),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desk, D3DFMT_A8R8G8B8, D3DFMT_D16),
              D3D_OK);

    // Without hardware transform only software vertex processing is accepted,
    // and an automatic depth format the device refuses fails the creation.
    D3DPRESENT_PARAMETERS p = windowedParams(D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3DERR_INVALIDCALL);
    // A failed creation leaves the pointer null, so the same field can be used for the next
    // attempts.
    EXPECT_EQ(device, nullptr);
    // Software processing is acceptable now, so only the depth format refused in the configuration
    // can fail this call.
    p = windowedParams(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3DERR_INVALIDCALL);
    p = windowedParams(D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    IDirect3DTexture9 *t = nullptr;
    // The refusal that CheckDeviceFormat reports for DXT3 also holds for actual creation.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT3, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);

    // Full screen needs a listed mode.
    D3DPRESENT_PARAMETERS full = windowedParams(D3DFMT_R5G6B5, D3DFMT_D16);
    // 1024 by 768 is not in this adapter's list. 800 by 600 in R5G6B5 is, so changing the size
    // alone turns the failure into a success.
    full.Windowed = 0;
    full.BackBufferWidth = 1024;
    full.BackBufferHeight = 768;
    IDirect3DDevice9 *second = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &full, &second),
              D3DERR_INVALIDCALL);
    full.BackBufferWidth = 800;
    full.BackBufferHeight = 600;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &full, &second),
              D3D_OK);
    // TearDown knows only the fixture's own device, so this second one is released here.
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(D3d9Layer, DefaultAdapterListsEightHundredBySixHundredSixteenBitAtIndexFive)
{
    // The engine's list: the desktop, then each distinct R5G6B5 size.
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // With the desktop at index 0, the fifth distinct size lands at index 5.
    UINT distinct = 0;
    D3DDISPLAYMODE last = {};
    const UINT n = d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5);
    for (UINT i = 0; i < n; ++i)
    {
        D3DDISPLAYMODE m;
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, i, &m), D3D_OK);
        // Each mode is compared only with the last size counted, so modes that differ just in
        // refresh rate count once as long as they stand next to each other.
        if (m.Width != last.Width || m.Height != last.Height)
        {
            ++distinct;
            last = m;
        }
        // Stopping at the fifth size leaves it in last for the two checks below.
        if (distinct == 5)
            break;
    }
    EXPECT_EQ(last.Width, 800u);
    EXPECT_EQ(last.Height, 600u);
}

TEST_F(D3d9Layer, ShadersKeepTheirTokensToTheEndToken)
{
    ASSERT_EQ(open(), D3D_OK);
    // vs_1_1 with a comment that holds the end token's value.
    const DWORD vs[] = {D3DVS_VERSION(1, 1), 0x0002FFFE, 0x0000FFFF, 0x12345678,
                        0x00000001,          0x800F0000, 0x90E40000, 0x0000FFFF};
    IDirect3DVertexShader9 *shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs, &shader), D3D_OK);
    UINT bytes = 0;
    // Passing null for the buffer asks only for the size in bytes, here 32.
    ASSERT_EQ(shader->GetFunction(nullptr, &bytes), D3D_OK);
    EXPECT_EQ(bytes, sizeof vs);
    IDirect3DPixelShader9 *wrong = nullptr;
    // The tokens start with a vertex shader version, so they are refused as a pixel shader.
    EXPECT_EQ(device->CreatePixelShader(vs, &wrong), D3DERR_INVALIDCALL);
    device->SetVertexShader(shader);
    // The binding still holds the shader, so 1 is left; unbinding it drops that last reference
    // before the device is released.
    EXPECT_EQ(shader->Release(), 1u);
    device->SetVertexShader(nullptr);
}

TEST(D3dx9, MatrixAndVectorHelpers)
{
    // a holds 1 to 16 row by row, and b repeats 0, 1, 2 in the same order, so the first column of
    // b is 0, 1, 2, 0 and the checked element is 8.
    D3DXMATRIX a = {}, b = {}, out;
    for (int i = 0; i < 16; ++i)
    {
        a.m[i / 4][i % 4] = (float)(i + 1);
        b.m[i / 4][i % 4] = (float)(i % 3);
    }
    D3DXMatrixMultiply(&out, &a, &b);
    EXPECT_FLOAT_EQ(out._11, 1 * 0 + 2 * 1 + 3 * 2 + 4 * 0); // row 1 of a times column 1 of b
    D3DXMATRIX t;
    D3DXMatrixMultiplyTranspose(&t, &a, &b);
    // The second function returns the same product transposed, so its row and column are swapped
    // against out.
    EXPECT_FLOAT_EQ(t._12, out._21);
    // Source and destination are the same matrix, so the function has to keep values it would
    // otherwise overwrite before reading them. The element checked was 5 at row 2, column 1.
    D3DXMatrixTranspose(&a, &a); // in place
    EXPECT_FLOAT_EQ(a._12, 5.0f);

    D3DXMATRIX move = {};
    move._11 = move._22 = move._33 = move._44 = 1.0f;
    move._41 = 10.0f;
    move._34 = 1.0f; // w = z + 1
    move._44 = 1.0f;
    const D3DXVECTOR3 p = {1.0f, 2.0f, 1.0f};
    D3DXVECTOR3 r;
    // x becomes 1 + 10 = 11 and w becomes 1 + 1 = 2, so the result after the division is 5.5. A w
    // other than 1 is what makes the division visible.
    D3DXVec3TransformCoord(&r, &p, &move);
    EXPECT_FLOAT_EQ(r.x, 11.0f / 2.0f);
    // Normals skip the division by w as well, so x stays 1.
    D3DXVec3TransformNormal(&r, &p, &move);
    EXPECT_FLOAT_EQ(r.x, 1.0f); // no translation for normals
}

TEST(D3d9Formats, PackAndPitch)
{
    uint32_t pixel = 0;
    ASSERT_TRUE(D3d9PackColor(D3DFMT_R5G6B5, 0xFFFF0000u, &pixel));
    EXPECT_EQ(pixel, 0xF800u);
    // Each 8-bit channel keeps its top four bits: 80, FF, 80 and 00 become 8, F, 8 and 0.
    ASSERT_TRUE(D3d9PackColor(D3DFMT_A4R4G4B4, 0x80FF8000u, &pixel));
    EXPECT_EQ(pixel, 0x8F80u);
    D3DCOLOR c = 0;
    // The top bit of 0x7FFF is the unused one and is clear, yet alpha comes out full; each 5-bit
    // channel at 31 widens to 255.
    ASSERT_TRUE(D3d9UnpackColor(D3DFMT_X1R5G5B5, 0x7FFF, &c));
    EXPECT_EQ(c, 0xFFFFFFFFu); // X formats read as opaque
    // DXT5 stores blocks of 4 by 4 pixels in 16 bytes. A width of 10 needs three blocks, so 48
    // bytes, and a height of 2 still takes one whole row of blocks.
    EXPECT_EQ(D3d9RowPitch(D3DFMT_DXT5, 10), 48u);
    EXPECT_EQ(D3d9RowCount(D3DFMT_DXT5, 2), 1u);
    EXPECT_EQ(D3d9RowPitch(D3DFMT_A8R8G8B8, 3), 12u);
    // 12 bytes of position, 12 of normal, 4 of colour and two coordinate pairs of 8 make 44.
    EXPECT_EQ(D3d9FvfStride(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2), 44u);
}

} // namespace
