// Vertex data on the GL backend as the instanced world data uses it: two
// streams with their own offsets, base-vertex draws, a whole-buffer index
// lock, and DEC3N normals decoded as the platform does.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gl_test_support.h"

using gltest::rgb;

namespace
{

// Draws small shapes through the Direct3D 9 interface of the GL backend and checks pixels read
// back from the back buffer, so a wrong offset, format or binding shows up as a wrong colour or
// place. The tests share the device and helpers of the base fixture, plus one helper here that
// makes a filled vertex buffer. Each opens the device and sets the plain state before it adds its
// own state, draws and reads back. Bound buffers, textures and declarations are unbound before
// they are released, since the device keeps its state after a draw.
class QvGlStreams : public gltest::GlDeviceTest
{
  protected:
    // Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function.
    // A failed creation therefore carries on and returns null. The caller owns the returned
    // reference and must release it.
    template <typename T>
    IDirect3DVertexBuffer9 *vertexBuffer(const T *data, UINT bytes)
    {
        IDirect3DVertexBuffer9 *vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                             nullptr),
                  D3D_OK);
        void *p = nullptr;
        if (vb && vb->Lock(0, 0, &p, 0) == D3D_OK)
        {
            memcpy(p, data, bytes);
            vb->Unlock();
        }
        return vb;
    }
};

} // namespace

TEST_F(QvGlStreams, TwoStreamsOffsetsBaseVertexAndWholeIndexLock)
{
    GL_OPEN_OR_SKIP();
    plainState();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    D3DVERTEXELEMENT9 back[4];
    UINT count = 4;
    ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
    // The end marker counts as an element, so two real elements give 3.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(memcmp(back, elements, sizeof elements), 0);

    // Stream 0 skips one vertex by its offset, stream 1 two colours; both then
    // hold two vertices before the quad, which the base vertex skips.
    const float junk[4] = {30, 30, 0.5f, 1};
    // The position is already in screen space, so the corners 0 and 4 cover pixels 0 to 3 in each
    // direction; the right and bottom edges are left out by the fill rule.
    const float quad[4][4] = {{0, 0, 0.5f, 1}, {4, 0, 0.5f, 1}, {0, 4, 0.5f, 1}, {4, 4, 0.5f, 1}};
    // Three junk vertices and then the four of the quad. One junk vertex is skipped by the stream
    // offset and two by the base vertex.
    float positions[7][4];
    for (int i = 0; i < 3; ++i)
        memcpy(positions[i], junk, sizeof junk);
    memcpy(positions[3], quad, sizeof quad);
    // Red marks the entries that must be skipped. The wanted colour has three different channel
    // values, so swapped channels would show as well as a wrong offset.
    const D3DCOLOR colors[8] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u,
                                0xFF30A050u, 0xFF30A050u, 0xFF30A050u, 0xFF30A050u};
    IDirect3DVertexBuffer9 *vb0 = vertexBuffer(positions, sizeof positions);
    IDirect3DVertexBuffer9 *vb1 = vertexBuffer(colors, sizeof colors);
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        &ib, nullptr),
              D3D_OK);
    void *p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK); // (0, 0): the whole buffer
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    memcpy(p, indices, sizeof indices);
    ib->Unlock();

    device->SetVertexDeclaration(decl);
    // Offset and stride are in bytes: 16 / 16 skips one position here, and 8 / 4 skips two colours
    // on stream 1. Index 0 with base vertex 2 then reads position 1 + 2 = 3, the first quad
    // corner, and colour 2 + 2 = 4, the first green one.
    device->SetStreamSource(0, vb0, 16, 16);
    device->SetStreamSource(1, vb1, 8, 4);
    device->SetIndices(ib);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> px = backBufferPixels();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_EQ(rgb(px[y * kW + x]), x < 4 && y < 4 ? 0x30A050u : 0u) << x << ", " << y;

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (IUnknown *o : {(IUnknown *)vb0, (IUnknown *)vb1, (IUnknown *)ib, (IUnknown *)decl})
        o->Release();
}

TEST_F(QvGlStreams, Dec3nNormalsDecodeAsThePlatform)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // With identity transforms the positions are clip-space coordinates, so corners at -1 and 1
    // fill the target and the centre pixel is always covered.
    D3DMATRIX id = {};
    id._11 = id._22 = id._33 = id._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    // Takes the diffuse colour from the material, as the vertices carry none.
    device->SetRenderState(D3DRS_COLORVERTEX, 0);
    D3DMATERIAL9 m = {};
    m.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&m);
    // A bright light towards +z; the normal's z field is -1: -1/511 on the
    // platform (faces the light a little), -1/1023 under GL's old rule for
    // signed normalised data (would face away).
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {100, 100, 100, 1};
    l.Direction = {0, 0, 1};
    device->SetLight(0, &l);
    device->LightEnable(0, 1);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_DEC3N, 0, D3DDECLUSAGE_NORMAL, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    struct Vertex
    {
        float x, y, z;
        DWORD normal;
    };
    // The z field is bits 20 to 29. All ten bits set is -1 in two's complement.
    const DWORD normal = (DWORD)(0x3FFu << 20); // x 0, y 0, z -1, w 0
    const Vertex v[4] = {{-1, 1, 0.5f, normal},
                         {1, 1, 0.5f, normal},
                         {-1, -1, 0.5f, normal},
                         {1, -1, 0.5f, normal}};
    device->SetVertexDeclaration(decl);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    const uint32_t centre = backBufferPixels()[(kH / 2) * kW + kW / 2];
    // The light travels towards +z, so the dot product with the reversed direction is 1/511. Times
    // the light's 100 and scaled to 255 that is 49.9, which rounds to 50. The strong light is what
    // lifts so small a normal to a measurable value; a normal rescaled to unit length would
    // saturate the channel instead.
    const int want = (int)(255.0f * 100.0f / 511.0f + 0.5f);
    EXPECT_NEAR(gltest::channel(centre, 16), want, 1);
    EXPECT_NEAR(gltest::channel(centre, 0), want, 1);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
}

TEST_F(QvGlStreams, LockedRangesReachTheDrawsThatFollow)
{
    GL_OPEN_OR_SKIP();
    plainState();
    using gltest::ScreenVertex;
    // A 4-vertex strip covering the 4 x 4 pixels from (x, 0).
    auto quad = [](float x, D3DCOLOR c, ScreenVertex *out)
    {
        const ScreenVertex v[4] = {{x, 0, 0.5f, 1, c, 0, 0},
                                   {x + 4, 0, 0.5f, 1, c, 0, 0},
                                   {x, 4, 0.5f, 1, c, 0, 0},
                                   {x + 4, 4, 0.5f, 1, c, 0, 0}};
        memcpy(out, v, sizeof v);
    };
    struct Step
    {
        DWORD usage, flags;
        UINT firstVertex; // the four vertices locked, written and drawn
        float x;
        D3DCOLOR color;
    };
    // The first three steps fill the dynamic buffer: vertices 0 to 3, then 4 to 7 without
    // disturbing those already drawn, then 0 to 3 again after a discard. The last two fill the
    // halves of the static buffer and paint over the quads at x 0 and 8, leaving the blue one at
    // 16.
    const Step steps[] = {
        {D3DUSAGE_DYNAMIC, D3DLOCK_DISCARD, 0, 0, 0xFFFF0000u},
        {D3DUSAGE_DYNAMIC, D3DLOCK_NOOVERWRITE, 4, 8, 0xFF00FF00u},
        {D3DUSAGE_DYNAMIC, D3DLOCK_DISCARD, 0, 16, 0xFF0000FFu},
        {0, 0, 0, 0, 0xFF808080u}, // a static buffer: ranges locked without flags
        {0, 0, 4, 8, 0xFF404040u},
    };
    // Index 0 is the dynamic buffer, index 1 the static one. Direct3D does not allow dynamic usage
    // in the managed pool, so the dynamic buffer lives in the default pool.
    IDirect3DVertexBuffer9 *buffers[2] = {};
    for (int kind = 0; kind < 2; ++kind)
        ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ScreenVertex),
                                             D3DUSAGE_WRITEONLY | (kind ? 0u : D3DUSAGE_DYNAMIC),
                                             gltest::kFvfScreen,
                                             kind ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT,
                                             &buffers[kind], nullptr),
                  D3D_OK);
    // Cleared once only, so the quads of all steps pile up and the checks after the loop can look
    // at three places.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    for (const Step &s : steps)
    {
        IDirect3DVertexBuffer9 *vb = buffers[s.usage ? 0 : 1];
        void *p = nullptr;
        // Lock takes bytes while the draw takes a vertex number: first vertex 4 locks from 4 *
        // sizeof(ScreenVertex) and is drawn with start vertex 4, the stream offset staying 0.
        ASSERT_EQ(vb->Lock(s.firstVertex * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &p,
                           s.flags),
                  D3D_OK);
        quad(s.x, s.color, (ScreenVertex *)p);
        vb->Unlock();
        device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, s.firstVertex, 2), D3D_OK);
        const std::vector<uint32_t> px = backBufferPixels();
        // Samples pixel (x + 1, 1), inside the quad, straight after its own draw, so data that
        // arrives late fails at the step that wrote it.
        EXPECT_EQ(px[(UINT)s.x + 1 + kW], s.color) << s.x << " " << s.flags;
    }
    // The static buffer's first range is still there.
    device->SetStreamSource(0, buffers[1], 0, sizeof(ScreenVertex));
    // Reads vertices 0 to 3 again after the later lock wrote 4 to 7 of the same buffer.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(px[1 + kW], 0xFF808080u);
    EXPECT_EQ(px[9 + kW], 0xFF404040u);
    EXPECT_EQ(px[17 + kW], 0xFF0000FFu);
    device->SetStreamSource(0, nullptr, 0, 0);
    for (IDirect3DVertexBuffer9 *vb : buffers)
        vb->Release();
}

// GL hands a deleted buffer's or texture's name to the next one made: draws
// after a release must bind the new objects, not trust what they bound before.
TEST_F(QvGlStreams, ObjectsMadeAfterAReleaseDrawTheirOwnContents)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // The colour comes from the texture alone, so a stale texture cannot hide behind the white
    // vertex colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    struct Drawn
    {
        UINT x0;
        D3DCOLOR texel;
    };
    // Each round changes both place and colour: a stale vertex buffer would draw at an earlier x,
    // a stale texture in an earlier colour.
    for (const Drawn &d : {Drawn{0, 0xFFFF0000u}, Drawn{8, 0xFF00FF00u}, Drawn{16, 0xFF0000FFu}})
    {
        IDirect3DTexture9 *tex = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        memcpy(lr.pBits, &d.texel, 4);
        tex->UnlockRect(0);
        const float x0 = (float)d.x0, x1 = x0 + 4;
        const gltest::ScreenVertex quad[4] = {{x0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                              {x1, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                              {x0, 4, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                                              {x1, 4, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
        IDirect3DVertexBuffer9 *vb = vertexBuffer(quad, sizeof quad);
        IDirect3DIndexBuffer9 *ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        void *p = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        memcpy(p, indices, sizeof indices);
        ib->Unlock();
        device->SetTexture(0, tex);
        device->SetStreamSource(0, vb, 0, sizeof(gltest::ScreenVertex));
        device->SetIndices(ib);
        // Clearing every round removes the previous quad, so anything found at its old place was
        // drawn by this round.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        const std::vector<uint32_t> px = backBufferPixels();
        // Row 2 crosses the quad and spans all three places. In the second round, for example,
        // only x 8 to 11 may be green and the rest must be black.
        for (UINT x = 0; x < 24; ++x)
            EXPECT_EQ(rgb(px[2 * kW + x]), x >= d.x0 && x < d.x0 + 4 ? rgb(d.texel) : 0u) << x;
        // Unbinding comes first because the device holds on to bound objects; only then can the
        // releases below end them and free their GL names for the next round.
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (IUnknown *o : {(IUnknown *)tex, (IUnknown *)vb, (IUnknown *)ib})
            o->Release();
    }
}
