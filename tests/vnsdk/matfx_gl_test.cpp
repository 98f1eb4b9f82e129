// Material-effect draws on the OpenGL backend (headless llvmpipe): a quad
// covering a 16 x 16 target, drawn through the effect render path and read
// back against the effect's formula.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/matfx_test_support.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "platform/win/window.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

namespace
{
// Renders a hand-built instance of two triangles and compares the centre pixel either with a value
// worked out in floats or with a second render of the same material. SetUp starts the engine on
// the backend and fills in the one-mesh header; a test then calls Quad once to create the
// vertices, gives the material its effect, and calls Draw as often as it needs. Draws share the
// render states from SetUp and the plug-in's capability record, so a test that alters that record
// has to put it back.
constexpr UINT kSize = 16;
// Position 12 + normal 12 + colour 4 + texture coordinates 8 = 36 bytes. The vertex declaration in
// SetUp and the copy offsets in Quad depend on this layout.
constexpr VnUInt32 kStride = 36;

class MatFXGl : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }

    void SetUp() override
    {
        window = rastertest::OpenTestWindow("QvMatFXGlTest");
        ASSERT_NE(window, nullptr);
        // The factory has to be set before WorldEngine::SetUp, which leaves the device ready for
        // the next line to pick up.
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        WorldEngine::SetUp();
        device = _vnD3D9Device;
        ASSERT_TRUE(target.Bind(device, kSize));
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            VnD3D9SetTransform(t, &identity);
        // With lighting off the vertex colour is used as it is, and with culling off the winding
        // does not matter. Depth testing is off because Draw clears only the colour, so a second
        // draw at the same depth must not depend on the first.
        VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
        VnD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        VnD3D9SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        VnD3D9SetRenderState(D3DRS_FOGENABLE, 0);

        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                              {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &data.header.vertexDeclaration));
        material = VpMaterialCreate();
        // The values are positional: the sixes and the final 2 match the six vertices and two
        // triangles that Quad writes.
        data.mesh = {6, 0, material, 0, nullptr, 0, 6, 0, 2};
        data.header.numMeshes = 1;
        data.header.primType = D3DPT_TRIANGLELIST;
    }
    // The null checks cover a SetUp that stopped at a failed assertion. Whatever was made on the
    // device goes before WorldEngine::TearDown, and the backend factory is reset only after it.
    void TearDown() override
    {
        if (material)
            VpMaterialDestroy(material);
        for (VnTexture *t : textures)
            VnTextureDestroy(t);
        if (data.header.vertexStream[0].vertexBuffer)
            VnD3D9DestroyVertexBuffer(kStride, kStride * 6, data.header.vertexStream[0].vertexBuffer,
                                      data.header.vertexStream[0].offset);
        if (data.header.vertexDeclaration)
            VnD3D9DeleteVertexDeclaration(data.header.vertexDeclaration);
        target.Release();
        WorldEngine::TearDown();
        D3d9SetBackendFactory(nullptr);
        rastertest::CloseTestWindow(window, "QvMatFXGlTest");
    }

    // The quad in clip space with one prelit colour.
    void Quad(VnUInt32 color)
    {
        VpD3D9VertexStream &s = data.header.vertexStream[0];
        // The call hands back an offset as well as a buffer, so locking, drawing and destroying
        // must all use that offset rather than assume 0.
        ASSERT_TRUE(VnD3D9CreateVertexBuffer(kStride, kStride * 6, &s.vertexBuffer, &s.offset));
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        void *p = nullptr;
        ASSERT_EQ(s.vertexBuffer->Lock(s.offset, kStride * 6, &p, 0), D3D_OK);
        for (int i = 0; i < 6; ++i)
        {
            // Entry 6 only fills the colour's place and is not copied; the colour is written
            // separately as an integer. The texture v runs downwards: corner (-1, 1) gets (0, 0)
            // and corner (1, -1) gets (1, 1).
            const float v[9] = {corners[i][0], corners[i][1], 0.5f, 0, 0, 1, 0, 0.5f * (corners[i][0] + 1),
                                0.5f * (1 - corners[i][1])};
            std::memcpy(static_cast<VnUInt8 *>(p) + i * kStride, v, 24);
            std::memcpy(static_cast<VnUInt8 *>(p) + i * kStride + 24, &color, 4);
            std::memcpy(static_cast<VnUInt8 *>(p) + i * kStride + 28, v + 7, 8);
        }
        s.vertexBuffer->Unlock();
        s.stride = kStride;
        s.elementFlags = 0x2 | 0x4 | 0x8 | 0x10;
    }

    // The list keeps the creation reference for TearDown, so a caller that stores the texture in
    // an effect slot adds another.
    VnTexture *Texture(VnRGBA c, VnInt32 format = vnRASTERFORMAT8888)
    {
        textures.push_back(matfxtest::SolidTexture(format, c));
        return textures.back();
    }

    // The centre pixel after clearing to `clear` and drawing with `flags`.
    uint32_t Draw(VnUInt32 flags, uint32_t clear = 0)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1, 0);
        _vpMatFXD3D9RenderMeshes(&data.header, flags);
        const std::vector<uint32_t> pixels = target.Pixels();
        // Row 8, column 8 is index 8 * 16 + 8 = 136. An empty read-back gives 0.
        return pixels.empty() ? 0 : pixels[(kSize / 2) * kSize + kSize / 2];
    }

    static int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
    // Wanted values are fractions, clamped as the target would saturate them and then rounded: 0.5
    // becomes 128 and 1.2 becomes 255. The tolerance is in steps of 1/255.
    static void ExpectNear(uint32_t got, const float want[4], int tolerance)
    {
        const int shifts[4] = {16, 8, 0, 24}; // r, g, b, a
        for (int i = 0; i < 4; ++i)
        {
            const int w = static_cast<int>(std::lround(std::clamp(want[i], 0.0f, 1.0f) * 255.0f));
            EXPECT_NEAR(Channel(got, shifts[i]), w, tolerance) << "channel " << i;
        }
    }

    IDirect3DDevice9 *device = nullptr;
    rastertest::RenderTarget target;
    // Only the header's address goes to the renderer and nothing here stores the mesh's address,
    // so the mesh must stay directly behind the header.
    struct
    {
        VpD3D9InstanceHeader header = {};
        VpD3D9InstanceMesh mesh = {};
    } data;
    VpMaterial *material = nullptr;
    std::vector<VnTexture *> textures;
};

TEST_F(MatFXGl, EnvironmentAloneAddsItsTermAndKeepsTheDiffuseAlpha)
{
    Quad(0x80404040u); // a = 128, rgb 64
    const VnRGBA e = {100, 150, 200, 200};
    VpMatFXMaterialSetEffects(material, vpMATFXENV);
    const VnReal c = 0.5f;
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {nullptr, Texture(e), c, 0};
    VnTextureAddRef(textures.back());
    ASSERT_TRUE(_vpMatFXD3D9GetPixelShader(vpMATFXPSENVALONE));
    // The environment texture's alpha turns blending on: the result is
    // blended over the black target by its own alpha, which must be the
    // diffuse alpha (the environment's would weigh it otherwise).
    const uint32_t got = Draw(0x08);
    const float ea = e.alpha / 255.0f, d = 64 / 255.0f, va = 128 / 255.0f;
    // For red, 100/255 * 200/255 * 0.5 + 64/255 is about 0.405; times 128/255 it is about 0.203,
    // or 52. Alpha is weighed by itself over a clear value of 0, giving about 64.
    const float want[4] = {(e.red / 255.0f * ea * c + d) * va, (e.green / 255.0f * ea * c + d) * va,
                           (e.blue / 255.0f * ea * c + d) * va, va * va};
    ExpectNear(got, want, 2);
}

TEST_F(MatFXGl, SingleAndTwoPassDualTexturesAgree)
{
    Quad(0xFFFFFFFFu);
    VpMaterialSetTexture(material, Texture({200, 100, 50, 255}, vnRASTERFORMAT888));
    VpMatFXMaterialSetEffects(material, vpMATFXDUALTEXTURE);
    VpMatFXSlot *s = _vpMatFXMaterialFindSlot(material, vpMATFXSLOTDUAL);
    s->dual.texture = VnTextureAddRef(Texture({128, 255, 64, 200}));
    VpMatFXD3D9Caps *caps = _vpMatFXD3D9GetCaps();
    // The record is shared by later draws, so this copy is restored before each single-pass draw
    // and again after the loop.
    const VpMatFXD3D9Caps kept = *caps;
    const VnInt32 pairs[][2] = {{9, 1}, {5, 6}, {1, 5}, {2, 2}};
    for (const auto &pair : pairs)
    {
        SCOPED_TRACE(testing::Message() << pair[0] << "," << pair[1]);
        _vpMatFXDualSetBlendModes(material, pair[0], pair[1]);
        *caps = kept;
        const uint32_t single = Draw(0x0C, 0xFF000000u);
        // Without multi-texturing the renderer has to lay the second texture over the first in a
        // pass of its own, using the same blend pair.
        caps->multiTexture = 0;
        const uint32_t twoPass = Draw(0x0C, 0xFF000000u);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(Channel(single, shift), Channel(twoPass, shift), 2) << shift;
    }
    *caps = kept;
}
} // namespace
