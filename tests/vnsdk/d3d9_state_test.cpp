// Render-state cache, cached device state, vertex buffers, 2D and 3D drawing.
#include "d3d9_test_engine.h"

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/pipe/p2/baim3d.h"

using namespace d3d9test;

namespace
{
using RenderStates = StartedEngine;

// VnRenderStateSet takes its value as a pointer, so plain numbers are cast on the way in.
void *Value(uintptr_t v) { return reinterpret_cast<void *>(v); }

// Shows the value the device holds, which lags behind the setters until the cache is flushed.
DWORD DeviceState(D3DRENDERSTATETYPE s) { return _vnD3D9Device->state.renderStates[s]; }

// Setters write into a cache, and the flush sends what differs from the device. Two equal writes
// therefore become one call.
TEST_F(RenderStates, TwiceIsOneCallAndSetRestoreIsNone)
{
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 7);
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 7);
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(CountCalls("SetRenderState", D3DRS_TEXTUREFACTOR), 1u);

    D3d9LogClear();
    // The device already holds 7. Going to 9 and back before the flush leaves no difference, so
    // nothing is sent.
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 9);
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 7);
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(D3d9LogCountOf("SetRenderState"), 0u);

    // The engine-level setter goes through the same cache and is held back until the flush in the
    // same way.
    EXPECT_TRUE(VnRenderStateSet(vnRSSRCBLEND, Value(2)));
    EXPECT_TRUE(VnRenderStateSet(vnRSSRCBLEND, Value(2)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(CountCalls("SetRenderState", D3DRS_SRCBLEND), 1u);
}

TEST_F(RenderStates, FlushedBeforeEachDraw)
{
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 3);
    VnD3D9DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    const size_t set = D3d9LogFind("SetRenderState", 0);
    const size_t draw = D3d9LogFind("DrawPrimitive", 0);
    // A failed search gives the largest size_t. A missing draw would then let the order check
    // below pass, so both positions are asserted first.
    ASSERT_NE(set, (size_t)-1);
    ASSERT_NE(draw, (size_t)-1);
    EXPECT_LT(set, draw);
}

TEST_F(RenderStates, AlphaZAndFogCoupling)
{
    // Vertex alpha turns blending and (function GREATER) alpha testing on.
    EXPECT_TRUE(VnRenderStateSet(vnRSVERTEXALPHAENABLE, Value(1)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 1u);
    // ALWAYS turns alpha testing off and leaves blending on.
    EXPECT_TRUE(VnRenderStateSet(vnRSALPHATESTFUNCTION, Value(D3DCMP_ALWAYS)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_TRUE(VnRenderStateSet(vnRSVERTEXALPHAENABLE, Value(0)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 0u);

    // Writing without testing keeps the z-buffer on with ALWAYS.
    EXPECT_TRUE(VnRenderStateSet(vnRSZTESTENABLE, Value(0)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(DeviceState(D3DRS_ZENABLE), D3DZB_TRUE);
    EXPECT_EQ(DeviceState(D3DRS_ZFUNC), D3DCMP_ALWAYS);
    EXPECT_EQ(DeviceState(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_TRUE(VnRenderStateSet(vnRSZWRITEENABLE, Value(0)));
    _vnD3D9RenderStateFlushCache();
    EXPECT_EQ(DeviceState(D3DRS_ZENABLE), D3DZB_FALSE);

    EXPECT_TRUE(VnRenderStateSet(vnRSFOGENABLE, Value(1)));
    VnUInt32 v = 0;
    // The value can be read back without a flush, so the answer does not wait for the device.
    EXPECT_TRUE(VnRenderStateGet(vnRSFOGENABLE, &v));
    EXPECT_EQ(v, 1u);

    // Turning perspective correction off and a blend value of 12 are both refused with false.
    EXPECT_FALSE(VnRenderStateSet(vnRSTEXTUREPERSPECTIVE, Value(0)));
    EXPECT_FALSE(VnRenderStateSet(vnRSSRCBLEND, Value(12)));
    // Only the U address is changed, so U and V now differ and the combined state has no single
    // answer. The getter fails and writes 0, which is visible because v still held 1 from the fog
    // query.
    EXPECT_TRUE(VnRenderStateSet(vnRSTEXTUREADDRESSU, Value(3)));
    EXPECT_FALSE(VnRenderStateGet(vnRSTEXTUREADDRESS, &v));
    EXPECT_EQ(v, 0u);
}

class NoFogCaps : public StartedEngine
{
protected:
    void SetUp() override
    {
        // Both kinds of fog are removed before the device starts, so neither can stand in for the
        // other.
        config.adapters[0].caps.RasterCaps &= ~(D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE);
        StartedEngine::SetUp();
    }
};

TEST_F(NoFogCaps, FogEnableAnswersOneAndStaysOff)
{
    EXPECT_TRUE(VnRenderStateSet(vnRSFOGENABLE, Value(1)));
    // Starts at 1, so the 0 below proves that the getter wrote the answer. Setting fog still
    // reports success on such a device.
    VnUInt32 v = 1;
    EXPECT_TRUE(VnRenderStateGet(vnRSFOGENABLE, &v));
    EXPECT_EQ(v, 0u);
}

TEST_F(RenderStates, ResetReissuesEngineStates)
{
    EXPECT_TRUE(VnRenderStateSet(vnRSCULLMODE, Value(D3DCULL_NONE)));
    _vnD3D9RenderStateFlushCache();
    // A reset puts the device's states back to their defaults. The cull mode is read with no
    // further flush in the test, so the reset itself has to send the engine's value again.
    ASSERT_TRUE(_vnD3D9DeviceReset());
    EXPECT_EQ(DeviceState(D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(_vnD3D9Device->state.textures[0], nullptr);
}

using CachedState = StartedEngine;

TEST_F(CachedState, SettersSkipUnchangedValues)
{
    IDirect3DVertexShader9 *shader = nullptr;
    const VnUInt32 tokens[] = {0xFFFE0101u, 0x0000FFFFu};
    ASSERT_TRUE(VnD3D9CreateVertexShader(tokens, &shader));
    VnD3D9SetVertexShader(shader);
    VnD3D9SetVertexShader(shader);
    EXPECT_EQ(D3d9LogCountOf("SetVertexShader"), 1u);
    // The shader is unset before it is deleted, so it is not left as the current one.
    VnD3D9SetVertexShader(nullptr);
    VnD3D9DeleteShader(shader);

    D3d9LogClear();
    // Both functions address the world matrix and share its cached value, so the second call with
    // the same argument is not sent.
    EXPECT_TRUE(VnD3D9SetTransform(D3DTS_WORLD, nullptr));
    EXPECT_TRUE(VnD3D9SetTransformWorld(nullptr));
    EXPECT_EQ(D3d9LogCountOf("SetTransform"), 1u);

    // Light 40 is accepted with true, but no call reaches the device.
    EXPECT_TRUE(VnD3D9EnableLight(40, 1));
    EXPECT_EQ(D3d9LogCountOf("LightEnable"), 0u);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, 0, 1};
    EXPECT_TRUE(VnD3D9SetLight(0, &light));
    // The lights differ in their ambient colour alone, and the second call is still not sent, so
    // that field does not count as a change here.
    light.Ambient = {1, 1, 1, 1};
    EXPECT_TRUE(VnD3D9SetLight(0, &light));
    EXPECT_EQ(D3d9LogCountOf("SetLight"), 1u);
}

// Equal element lists give the same object, and each create needs its own delete. Creating once
// more after both deletes reaches the device again, which shows that the shared object went away
// with its last user.
TEST_F(CachedState, DeclarationsAreShared)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9 *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &a));
    ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &b));
    EXPECT_EQ(a, b);
    VnD3D9DeleteVertexDeclaration(a);
    VnD3D9DeleteVertexDeclaration(b);
    EXPECT_EQ(CountCalls("CreateVertexDeclaration", D3d9ArgPtr(elements)), 1u);
    ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &c));
    EXPECT_EQ(D3d9LogCountOf("CreateVertexDeclaration"), 2u);
    VnD3D9DeleteVertexDeclaration(c);
}

TEST_F(CachedState, AFlexibleFormatMakesTheNextDeclarationReachTheDevice)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9 *a = nullptr;
    ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &a));
    VnD3D9SetVertexDeclaration(a);
    D3d9LogClear();
    // The format is sent once for two equal calls. It also replaces the declaration on the device,
    // so the cached declaration can no longer be taken as current.
    VnD3D9SetFVF(0x252);
    VnD3D9SetFVF(0x252);
    EXPECT_EQ(D3d9LogCountOf("SetFVF"), 1u);
    DWORD fvf = 0;
    _vnD3D9Device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x252u);
    // The same declaration again is set on the device, and a format after it too.
    VnD3D9SetVertexDeclaration(a);
    EXPECT_EQ(D3d9LogCountOf("SetVertexDeclaration"), 1u);
    IDirect3DVertexDeclaration9 *current = nullptr;
    _vnD3D9Device->GetVertexDeclaration(&current);
    EXPECT_EQ(current, a);
    // GetVertexDeclaration adds a reference for its caller, which has to be given back.
    if (current)
        current->Release();
    // The format value is the same as before, but the declaration set in between has replaced it,
    // so a second call is needed.
    VnD3D9SetFVF(0x252);
    EXPECT_EQ(D3d9LogCountOf("SetFVF"), 2u);
    VnD3D9SetVertexDeclaration(nullptr);
    VnD3D9DeleteVertexDeclaration(a);
}

using VertexBuffers = StartedEngine;

TEST_F(VertexBuffers, FirstFitAndMerge)
{
    IDirect3DVertexBuffer9 *a = nullptr, *b = nullptr;
    // Preset to 99 so that an offset of 0 is known to have been written.
    VnUInt32 oa = 99, ob = 99;
    ASSERT_TRUE(VnD3D9CreateVertexBuffer(16, 16, &a, &oa));
    ASSERT_TRUE(VnD3D9CreateVertexBuffer(16, 16, &b, &ob));
    EXPECT_EQ(a, b);
    EXPECT_EQ(oa, 0u);
    EXPECT_EQ(ob, 16u);
    VnD3D9DestroyVertexBuffer(16, 16, a, oa);
    VnD3D9DestroyVertexBuffer(16, 16, b, ob);
    // The two freed ranges join each other and the rest of the buffer, so a single block covering
    // the whole static buffer is left.
    ASSERT_EQ(_vnD3D9VertexBufferCountFreeBlocks(16), 1u);
    IDirect3DVertexBuffer9 *fb = nullptr;
    VnUInt32 off = 1, size = 0;
    ASSERT_TRUE(_vnD3D9VertexBufferGetFreeBlock(16, 0, &fb, &off, &size));
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(size, vnD3D9STATICBUFFERSIZE);

    // A hole in the middle is filled by the range between its neighbours.
    VnUInt32 o[3];
    // With the buffer empty, first fit places the three ranges at 0, 32 and 64.
    for (VnUInt32 &x : o)
        ASSERT_TRUE(VnD3D9CreateVertexBuffer(16, 32, &a, &x));
    // Freeing the outer two leaves the blocks 0 to 32 and 64 to the end, as the third range joins
    // the free tail. Freeing 32 to 64 closes the gap and leaves one block.
    VnD3D9DestroyVertexBuffer(16, 32, a, o[0]);
    VnD3D9DestroyVertexBuffer(16, 32, a, o[2]);
    EXPECT_EQ(_vnD3D9VertexBufferCountFreeBlocks(16), 2u);
    VnD3D9DestroyVertexBuffer(16, 32, a, o[1]);
    EXPECT_EQ(_vnD3D9VertexBufferCountFreeBlocks(16), 1u);

    IDirect3DVertexBuffer9 *big = nullptr;
    VnUInt32 bo = 0;
    ASSERT_TRUE(VnD3D9CreateVertexBuffer(16, 0x30000, &big, &bo));
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(big->GetDesc(&desc), D3D_OK);
    // The large request comes back in a managed buffer of exactly its own size.
    EXPECT_EQ(desc.Size, 0x30000u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
}

TEST_F(VertexBuffers, RotatingLockOffsetsAndFlags)
{
    IDirect3DVertexBuffer9 *buffer = nullptr;
    void *data = nullptr;
    VnUInt32 base = 99;
    // Takes the vertex size and count, and gives back the buffer, the write pointer and the index
    // of the first vertex. The first lock of a slot discards the old contents.
    ASSERT_TRUE(VnD3D9DynamicVertexBufferLock(28, 2, &buffer, &data, &base));
    EXPECT_EQ(base, 0u);
    const D3d9CallRecord *lock = D3d9LogLast("Lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->args[0], 0u);
    EXPECT_EQ(lock->args[3], D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    VnD3D9DynamicVertexBufferUnlock(buffer);

    // 56 bytes used: the next 16-byte vertex starts at 64.
    ASSERT_TRUE(VnD3D9DynamicVertexBufferLock(16, 1, &buffer, &data, &base));
    lock = D3d9LogLast("Lock");
    EXPECT_EQ(lock->args[0], 64u);
    EXPECT_EQ(lock->args[3], D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    // The offset is rounded up from 56 to a multiple of the vertex size, because a draw addresses
    // whole vertices: 64 / 16 = 4. The lock appends, so it promises not to overwrite.
    EXPECT_EQ(base, 4u);
    VnD3D9DynamicVertexBufferUnlock(buffer);

    // Too big for any slot: the next slot grows to the request.
    ASSERT_TRUE(VnD3D9DynamicVertexBufferLock(16, 0x5000, &buffer, &data, &base));
    EXPECT_EQ(_vnD3D9DynamicVertexBufferGetCurrentSlot(), 1u);
    EXPECT_EQ(_vnD3D9DynamicVertexBufferGetSlot(1).capacity, 0x50000u);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 0x50000u);
    VnD3D9DynamicVertexBufferUnlock(buffer);

    // A new frame moves to the next slot, and slot 1 counts as empty again although it keeps its
    // buffer.
    _vnD3D9DynamicVertexBufferNextFrame();
    EXPECT_EQ(_vnD3D9DynamicVertexBufferGetCurrentSlot(), 2u);
    EXPECT_EQ(_vnD3D9DynamicVertexBufferGetSlot(1).used, 0u);
}

using Im2D = StartedEngine;

VnIm2DVertex V(VnReal x, VnReal y) { return {x, y, 0.5f, 1.0f, 0xFF00FF00u, 0.0f, 0.0f}; }

// The recorder logs the buffer pointer as the second stream argument and keeps the contents in
// memory, so the vertices can be read after the draw. The start is counted in vertices, not bytes.
const VnIm2DVertex *ReadBack(const D3d9CallRecord *stream, VnUInt32 first)
{
    IDirect3DVertexBuffer9 *b = reinterpret_cast<IDirect3DVertexBuffer9 *>(stream->args[1]);
    return reinterpret_cast<const VnIm2DVertex *>(b->data.data()) + first;
}

TEST_F(Im2D, QuadUsesIndicesSixVerticesExpand)
{
    const VnIm2DVertex quad[] = {V(0, 0), V(8, 0), V(0, 8), V(8, 8)};
    const VnUInt16 indices[] = {0, 1, 2, 2, 1, 3};
    // Four vertices shared by six indices stay indexed, and nothing is copied out for a plain
    // draw.
    ASSERT_TRUE(_vnD3D9Im2DRenderIndexedPrimitive(vnPRIMTYPETRILIST, quad, 4, indices, 6));
    const D3d9CallRecord *draw = D3d9LogLast("DrawIndexedPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw->args[3], 4u);  // vertices
    EXPECT_EQ(draw->args[5], 2u);  // primitives
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive"), 0u);

    const VnIm2DVertex six[] = {V(0, 0), V(1, 0), V(2, 0), V(3, 0), V(4, 0), V(5, 0)};
    // Six indices for six vertices save nothing, so the vertices are written in index order and
    // drawn without indices. Reversed indices make that order visible: x must read 5, 4, 3, 2, 1,
    // 0.
    const VnUInt16 reversed[] = {5, 4, 3, 2, 1, 0};
    ASSERT_TRUE(_vnD3D9Im2DRenderIndexedPrimitive(vnPRIMTYPETRILIST, six, 6, reversed, 6));
    draw = D3d9LogLast("DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[2], 2u);
    const VnIm2DVertex *copied = ReadBack(D3d9LogLast("SetStreamSource"), static_cast<VnUInt32>(draw->args[1]));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(copied[i].x, static_cast<VnReal>(5 - i));
}

TEST_F(Im2D, RefusesBadTypesAndIndices)
{
    const VnIm2DVertex v[] = {V(0, 0), V(1, 1), V(2, 2)};
    const VnUInt16 bad[] = {0, 1, 7};
    // Types 0 and 6 lie just outside the accepted range. The other refusals use an index outside
    // the three vertices: 3, -1 and 7.
    EXPECT_FALSE(_vnD3D9Im2DRenderPrimitive(6, v, 3));
    EXPECT_FALSE(_vnD3D9Im2DRenderPrimitive(0, v, 3));
    EXPECT_FALSE(_vnD3D9Im2DRenderLine(v, 3, 0, 3));
    EXPECT_FALSE(_vnD3D9Im2DRenderTriangle(v, 3, -1, 1, 2));
    EXPECT_FALSE(_vnD3D9Im2DRenderIndexedPrimitive(vnPRIMTYPETRILIST, v, 3, bad, 3));
    // Counted before the valid calls below, to show that a refused call draws nothing at all.
    EXPECT_EQ(D3d9LogCountOf("DrawPrimitive") + D3d9LogCountOf("DrawIndexedPrimitive"), 0u);
    EXPECT_TRUE(_vnD3D9Im2DRenderLine(v, 3, 0, 2));
    EXPECT_TRUE(_vnD3D9Im2DRenderPrimitive(vnPRIMTYPETRIFAN, v, 3));
}

using Im3D = StartedEngine;

TEST_F(Im3D, BatchLimitsAndIndexedCounts)
{
    // No batch is open yet, so both ending and drawing are refused.
    EXPECT_FALSE(VnIm3DEnd());
    EXPECT_FALSE(VnIm3DRenderPrimitive(3));
    EXPECT_EQ(TakeError().errorCode, vnERRORIM3DNOTACTIVE);

    static VnIm3DVertex many[65536];
    // 65536 vertices is one more than a batch may hold; the refusal opens no batch, and 65535 is
    // accepted right after it.
    EXPECT_EQ(VnIm3DTransform(many, 65536, nullptr, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORIM3DTOOMANYVERTICES);
    EXPECT_EQ(VnIm3DTransform(many, 65535, nullptr, 0), many);

    VnUInt16 indices[13] = {0, 1, 2, 2, 1, 3, 3, 4, 5, 5, 6, 7, 8};
    // Up to 8 indices are de-indexed: 7 rounds down to 2 triangles.
    ASSERT_TRUE(VnIm3DRenderIndexedPrimitive(3, indices, 7));
    const D3d9CallRecord *draw = D3d9LogLast("DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[2], 2u);
    // Five indices give 5 / 2 = 2 lines, and the odd one is dropped.
    ASSERT_TRUE(VnIm3DRenderIndexedPrimitive(1, indices, 5));  // two lines
    EXPECT_EQ(D3d9LogLast("DrawPrimitive")->args[2], 2u);
    // More go through the index buffer: 13 rounds down to 4 triangles.
    ASSERT_TRUE(VnIm3DRenderIndexedPrimitive(3, indices, 13));
    draw = D3d9LogLast("DrawIndexedPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[5], 4u);
    // A bad primitive type fails without closing the batch, which is why the end below still
    // succeeds.
    EXPECT_FALSE(VnIm3DRenderPrimitive(9));
    EXPECT_EQ(TakeError().errorCode, vnERRORIM3DPRIMTYPE);
    EXPECT_TRUE(VnIm3DEnd());
}

TEST_F(Im3D, SmallIndexedDrawIsExpanded)
{
    VnIm3DVertex v[4] = {};
    // The x coordinate carries the vertex number, so a copied vertex can be recognised when it is
    // read back.
    for (int i = 0; i < 4; ++i)
        v[i].objVertex = {static_cast<VnReal>(i), 0, 0};
    ASSERT_TRUE(VnIm3DTransform(v, 4, nullptr, 0));
    VnUInt16 indices[] = {3, 2, 1};
    ASSERT_TRUE(VnIm3DRenderIndexedPrimitive(3, indices, 3));
    EXPECT_EQ(D3d9LogCountOf("DrawIndexedPrimitive"), 0u);
    const D3d9CallRecord *draw = D3d9LogLast("DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    const D3d9CallRecord *stream = D3d9LogLast("SetStreamSource");
    IDirect3DVertexBuffer9 *b = reinterpret_cast<IDirect3DVertexBuffer9 *>(stream->args[1]);
    // A vertex takes 16 bytes here, which is four floats, so first[0] and first[4] are the x
    // values of two neighbouring vertices. Indices 3 and 2 must give 3 and 2.
    const float *first = reinterpret_cast<const float *>(b->data.data() + draw->args[1] * 16);
    EXPECT_EQ(first[0], 3.0f);
    EXPECT_EQ(first[4], 2.0f);
    // Index 4 is just past the four vertices of the batch. The draw is refused, but the batch
    // stays open for the end below.
    VnUInt16 outside[] = {0, 1, 4};
    EXPECT_FALSE(VnIm3DRenderIndexedPrimitive(3, outside, 3));
    TakeError();
    EXPECT_TRUE(VnIm3DEnd());
}
} // namespace
