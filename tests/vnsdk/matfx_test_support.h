// The call log of the recording device replayed into the device state
// each draw call saw, and a triangle drawn by the effect render path: what
// the material-effect draw tests compare.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

namespace matfxtest
{
// Widens a pointer to the type of the log's arguments, so an object can be compared with what a
// device call recorded.
inline uint64_t Ptr(const void *p) { return reinterpret_cast<uint64_t>(p); }

// Counts the logged calls of one name whose first argument equals arg0, such as the stage of a
// SetTexture call or a shader pointer passed through Ptr.
inline size_t CountCallsWith(const char *name, uint64_t arg0)
{
    size_t n = 0;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
        if (std::strcmp(D3d9LogAt(i)->name, name) == 0 && D3d9LogAt(i)->args[0] == arg0)
            ++n;
    return n;
}

// What a draw saw: stage states, render states, textures and the pixel shader.
struct Seen
{
    // Keyed by stage and state type, the first two arguments of SetTextureStageState.
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> stage;
    std::map<uint64_t, uint64_t> render;
    std::map<uint64_t, uint64_t> texture;
    uint64_t pixelShader = 0;
    uint64_t vertexShader = 0;
    uint64_t fvf = 0;
    uint64_t Stage(uint64_t s, uint64_t t) const
    {
        const auto it = stage.find({s, t});
        // An unknown state reads as 64 set bits, which no 32-bit state value equals, so it cannot
        // pass for a real 0.
        return it == stage.end() ? ~0ull : it->second;
    }
    uint64_t Render(uint64_t r) const
    {
        const auto it = render.find(r);
        return it == render.end() ? ~0ull : it->second;
    }
    uint64_t Texture(uint64_t s) const
    {
        const auto it = texture.find(s);
        // Here 0 stands for an unknown stage as well as for one with no texture bound.
        return it == texture.end() ? 0 : it->second;
    }
};

// The device's states when the log was cleared.
inline Seen &Initial()
{
    // One object for the whole program, so it keeps its values between tests until ClearLog fills
    // it again.
    static Seen initial;
    return initial;
}

// Empties the log and records the device's present states with it. States set earlier no longer
// appear in the log, so a replay without this snapshot would miss them. The device must exist.
inline void ClearLog()
{
    D3d9LogClear();
    Seen &initial = Initial();
    initial = Seen();
    const D3d9DeviceState &s = _vnD3D9Device->state;
    for (uint64_t stage = 0; stage < 8; ++stage)
        for (uint64_t type = 0; type < D3D9_STAGE_STATES; ++type)
            initial.stage[{stage, type}] = s.stageStates[stage][type];
    for (uint64_t r = 0; r < D3D9_RENDER_STATES; ++r)
        initial.render[r] = s.renderStates[r];
    for (uint64_t t = 0; t < 8; ++t)
        initial.texture[t] = Ptr(s.textures[t]);
    initial.pixelShader = Ptr(s.pixelShader);
    initial.vertexShader = Ptr(s.vertexShader);
    initial.fvf = s.fvf;
}

// The states as each draw since the log was cleared saw them, and the
// states after the last call.
inline std::vector<Seen> Replay(Seen *after = nullptr)
{
    std::vector<Seen> draws;
    // Starts from the snapshot and applies the logged calls in order, so a draw also shows states
    // that no call has touched since the clear.
    Seen now = Initial();
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        const std::string name = r->name;
        if (name == "SetTextureStageState")
            now.stage[{r->args[0], r->args[1]}] = r->args[2];
        else if (name == "SetRenderState")
            now.render[r->args[0]] = r->args[1];
        else if (name == "SetTexture")
            now.texture[r->args[0]] = r->args[1];
        else if (name == "SetPixelShader")
            now.pixelShader = r->args[0];
        else if (name == "SetVertexShader")
            now.vertexShader = r->args[0];
        else if (name == "SetFVF")
            now.fvf = r->args[0];
        else if (name == "DrawPrimitive" || name == "DrawIndexedPrimitive")
            draws.push_back(now);
    }
    // These states include calls made after the last draw, which lets a test check what the render
    // path puts back.
    if (after)
        *after = now;
    return draws;
}

// A 2x2 texture of one colour in a raster of `format`.
inline VnTexture *SolidTexture(VnInt32 format, VnRGBA c = {100, 150, 200, 255})
{
    VnImage *image = VnImageCreate(2, 2, 32);
    VnImageAllocatePixels(image);
    // Indexing the four pixels in one run relies on rows of 2 * 4 = 8 bytes with no padding
    // between them.
    for (int i = 0; i < 4; ++i)
        reinterpret_cast<VnRGBA *>(VnImageGetPixels(image))[i] = c;
    VnRaster *raster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | format);
    VnRasterSetFromImage(raster, image);
    VnImageDestroy(image);
    // The caller owns the returned reference; no dictionary is involved.
    return VnTextureCreate(raster);
}

// One triangle of instanced data (position, normal, one texture set) in
// one material, drawn by the effect render path with the log cleared.
class MatFXDraw : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }

    void SetUp() override
    {
        WorldEngine::SetUp();
        // Position at 0, normal at 12 and texture coordinates at 24 make a vertex of 12 + 12 + 8 =
        // 32 bytes, the size used for the buffer and the stride below.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                              {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        ASSERT_TRUE(VnD3D9CreateVertexDeclaration(elements, &header.vertexDeclaration));
        ASSERT_TRUE(VnD3D9CreateVertexBuffer(32, 32 * 3, &header.vertexStream[0].vertexBuffer,
                                             &header.vertexStream[0].offset));
        const float v[3][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
        void *data = nullptr;
        // The buffer may hand out a range that does not begin at 0, so the lock uses the offset
        // returned with it. The copy is 3 * 32 = 96 bytes.
        ASSERT_EQ(header.vertexStream[0].vertexBuffer->Lock(header.vertexStream[0].offset, sizeof(v), &data, 0),
                  D3D_OK);
        std::memcpy(data, v, sizeof(v));
        header.vertexStream[0].vertexBuffer->Unlock();
        header.vertexStream[0].stride = 32;
        header.vertexStream[0].elementFlags = 0x2 | 0x4 | 0x10;
        header.numMeshes = 1;
        header.primType = D3DPT_TRIANGLELIST;
        material = VpMaterialCreate();
        block.mesh = {3, 0, material, 0, nullptr, 0, 3, 0, 1};
        // Set before the log is cleared, so lighting belongs to the initial states of a replay.
        VnD3D9SetRenderState(D3DRS_LIGHTING, 1);
        // Keeps a copy of the shared caps, which a test may change through the pointer; TearDown
        // writes it back.
        caps = *_vpMatFXD3D9GetCaps();
        D3d9LogEnable(1);
        // Comes last so that none of the setup's own calls show up in a replay.
        ClearLog();
    }
    void TearDown() override
    {
        *_vpMatFXD3D9GetCaps() = caps;
        // Releases the references held by the material's slots; the loop after it gives back the
        // creation references.
        VpMaterialDestroy(material);
        for (VnTexture *t : textures)
            VnTextureDestroy(t);
        // Size and stride must be those given at creation, 96 and 32 bytes.
        VnD3D9DestroyVertexBuffer(32, 32 * 3, header.vertexStream[0].vertexBuffer, header.vertexStream[0].offset);
        VnD3D9DeleteVertexDeclaration(header.vertexDeclaration);
        WorldEngine::TearDown();
    }

    // The fixture keeps the creation reference until TearDown, so a slot that is given this
    // texture must add its own.
    VnTexture *Texture(VnInt32 format, VnRGBA c = {100, 150, 200, 255})
    {
        textures.push_back(SolidTexture(format, c));
        return textures.back();
    }
    // Setting the type that is already there keeps the slot's textures, so callers must expect a
    // filled slot. The result is null if the type has no such slot.
    VpMatFXSlot *Effect(VpMatFXEffectType type, VnInt32 slotType)
    {
        VpMatFXMaterialSetEffects(material, type);
        return _vpMatFXMaterialFindSlot(material, slotType);
    }
    void SetEnv(VnTexture *env, VnReal c, VnUInt32 fbAlpha = 0)
    {
        VpMatFXSlot *s = Effect(vpMATFXENV, vpMATFXSLOTENV);
        // The assignment below overwrites the pointer, so the reference of an earlier call has to
        // be released first.
        if (s->env.texture)
            VnTextureDestroy(s->env.texture);
        s->env = {nullptr, VnTextureAddRef(env), c, fbAlpha};
    }
    void Render(VnUInt32 flags = 0x84)
    {
        _vpMatFXD3D9RenderMeshes(&header, flags);
        // Pushes cached render states out to the device, so that they reach the log before it is
        // replayed.
        _vnD3D9RenderStateFlushCache();
    }
    // The draws of a dual texture with the blend pair (the slot keeps the
    // first texture it is given).
    std::vector<Seen> RenderDual(VnTexture *dual, VnInt32 src, VnInt32 dst)
    {
        VpMatFXSlot *s = Effect(vpMATFXDUALTEXTURE, vpMATFXSLOTDUAL);
        if (!s->dual.texture)
            s->dual.texture = VnTextureAddRef(dual);
        // Must follow Effect, because setting the effect resets the pair to its defaults.
        _vpMatFXDualSetBlendModes(material, src, dst);
        // Cleared as late as possible, so the replay holds just the draws of this call.
        ClearLog();
        Render();
        Seen after;
        return Replay(&after);
    }

    struct Block
    {
        VpD3D9InstanceMesh mesh;
    };
    // The mesh record follows its header in memory.
    struct
    {
        VpD3D9InstanceHeader header = {};
        Block block = {};
    } data;
    VpD3D9InstanceHeader &header = data.header;
    Block &block = data.block;
    VpMaterial *material = nullptr;
    std::vector<VnTexture *> textures;
    VpMatFXD3D9Caps caps = {};
};
} // namespace matfxtest
