// Material-effect paths on the recording device beside those of the draw
// tests: the pixel shaders the plug-in makes and which one each bump with
// environment picks, the modulate-2x capability and its one validation,
// the fog colour of a dual texture's second pass, and world sectors drawn
// through the effects' sector pipeline.
#include "tests/vnsdk/matfx_test_support.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"

namespace
{
using namespace matfxtest;

// Checks what the effect pipelines send to the device rather than the pixels that result. A test
// fills a material's effect slots, adjusts the shared capability record or render states, clears
// the log and renders; Replay then turns the log into one Seen per draw, and where asked the state
// left afterwards. Clearing must come after the set-up and directly before the render, or the
// set-up's own calls would be counted. Textures are compared through Raster, which gives the
// identity of the device texture behind a VnTexture.
uint64_t Raster(const VnTexture *t) { return Ptr(VnD3D9RasterGetExt(t->raster)->texture); }

TEST_F(MatFXDraw, SixPixelShadersAreMadeFromTheirTextsWhenTheDeviceRunsThem)
{
    for (VnInt32 i = 0; i < vpMATFXPSCOUNT; ++i)
    {
        const auto which = static_cast<VpMatFXPixelShader>(i);
        EXPECT_NE(_vpMatFXD3D9GetPixelShader(which), nullptr) << i;
        // This must be an ASSERT, because the next line reads the text.
        ASSERT_NE(_vpMatFXD3D9PixelShaderText(which), nullptr);
        // Seven characters take in the newline, so the version has to be the whole first line.
        EXPECT_EQ(std::strncmp(_vpMatFXD3D9PixelShaderText(which), "ps_1_1\n", 7), 0) << i;
    }
    // The count itself and -1 are the nearest values outside the valid range, and both must give
    // null instead of indexing past the table.
    EXPECT_EQ(_vpMatFXD3D9GetPixelShader(vpMATFXPSCOUNT), nullptr);
    EXPECT_EQ(_vpMatFXD3D9GetPixelShader(static_cast<VpMatFXPixelShader>(-1)), nullptr);
}

class MatFXDrawPS10 : public MatFXDraw
{
  protected:
    // The version is set in the constructor because the test framework runs it before SetUp, where
    // the device is made. Version 1.0 lies just below the 1.1 that the shader texts ask for.
    MatFXDrawPS10() { config.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 0); }
};

TEST_F(MatFXDrawPS10, PixelShadersOfVersionOneZeroAreNotUsed)
{
    EXPECT_EQ(_vpMatFXD3D9GetCaps()->pixelShaders, 0u);
    for (VnInt32 i = 0; i < vpMATFXPSCOUNT; ++i)
        EXPECT_EQ(_vpMatFXD3D9GetPixelShader(static_cast<VpMatFXPixelShader>(i)), nullptr) << i;
}

TEST_F(MatFXDraw, BumpWithEnvironmentIsOnePassWithTheShaderItsFlagsPick)
{
    VnTexture *bumped = Texture(vnRASTERFORMAT8888);
    VnTexture *env = Texture(vnRASTERFORMAT888);
    VnTexture *envAlpha = Texture(vnRASTERFORMAT8888);
    VnFrame *light = VnFrameCreate();
    struct Case
    {
        VnTexture *env;
        VnUInt32 fbAlpha;
        // With fbAlpha 0 the environment's format makes no difference. With fbAlpha 1 it decides:
        // a texture with alpha picks the ALPHA shader, one without picks RESULTALPHA.
        VpMatFXPixelShader shader;
    } cases[] = {
        {env, 0, vpMATFXPSBUMPENV},
        {envAlpha, 0, vpMATFXPSBUMPENV},
        {envAlpha, 1, vpMATFXPSBUMPENVALPHA},
        {env, 1, vpMATFXPSBUMPENVRESULTALPHA},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fbAlpha " << c.fbAlpha);
        // Going back to no effect first makes each case build its slots anew, which is why each
        // case also adds fresh texture references.
        VpMatFXMaterialSetEffects(material, vpMATFXNONE);
        VpMatFXSlot *bump = Effect(vpMATFXBUMPENV, vpMATFXSLOTBUMP);
        bump->bump = {light, VnTextureAddRef(bumped), nullptr, -1.0f, 0.5f};
        _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {nullptr, VnTextureAddRef(c.env), 0.25f,
                                                                    c.fbAlpha};
        // Blending is switched on beforehand so that the 0 seen in the draw and the 1 seen
        // afterwards prove that the pass turns it off and then restores it.
        VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        // Pushes the cached state to the device now, so that it does not turn up in the log among
        // the calls made by Render.
        _vnD3D9RenderStateFlushCache();
        ClearLog();
        Render();
        Seen after;
        const std::vector<Seen> draws = Replay(&after);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].fvf, vpMATFXBUMPFVF);
        EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(c.shader)));
        EXPECT_EQ(draws[0].Texture(0), Raster(bumped));
        EXPECT_EQ(draws[0].Texture(1), Raster(bumped));
        EXPECT_EQ(draws[0].Texture(2), Raster(c.env));
        EXPECT_EQ(draws[0].Stage(2, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
        EXPECT_EQ(draws[0].Render(D3DRS_ALPHABLENDENABLE), 0u);
        // This is the 0.25 given to the environment slot above, handed to the shader in the second
        // component of constant 0.
        EXPECT_EQ(_vnD3D9Device->state.psConstants[0][1], 0.25f);
        EXPECT_EQ(after.Render(D3DRS_ALPHABLENDENABLE), 1u);
        // The extra stages must be left as later draws expect them: no texture bound, stage 2
        // reading coordinate set 2 again and no texture transform.
        EXPECT_EQ(after.Texture(1), 0u);
        EXPECT_EQ(after.Texture(2), 0u);
        EXPECT_EQ(after.Stage(2, D3DTSS_TEXCOORDINDEX), 2u);
        EXPECT_EQ(after.Stage(2, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
    }
    VnFrameDestroy(light);
}

TEST_F(MatFXDraw, ModulateTwiceNeedsTheCapabilityAndOneValidationThatHolds)
{
    VpMaterialSetTexture(material, Texture(vnRASTERFORMAT888));
    VpMatFXSlot *s = Effect(vpMATFXDUALTEXTURE, vpMATFXSLOTDUAL);
    s->dual.texture = VnTextureAddRef(Texture(vnRASTERFORMAT8888));
    _vpMatFXDualSetBlendModes(material, 9, 3);
    VpMatFXD3D9Caps *k = _vpMatFXD3D9GetCaps();
    struct Case
    {
        VnUInt32 modulate2x;
        bool validationFails;
        size_t passes, laterPasses;
        // Passes are counted as draws. A refused validation clears modulate2x for good, so the
        // later draw also takes two passes.
        VnUInt32 modulate2xAfter;
    } cases[] = {
        {0, false, 2, 2, 0},
        {1, false, 1, 1, 1},
        {1, true, 2, 2, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.modulate2x << (c.validationFails ? " refused" : ""));
        *k = caps;
        k->modulate2x = c.modulate2x;
        // Arms the one-time check, which an earlier case may already have used up.
        k->modulate2xValidationPending = 1;
        ClearLog();
        if (c.validationFails)
            D3d9FailCall("ValidateDevice", 0, D3DERR_INVALIDCALL);
        Render();
        EXPECT_EQ(Replay().size(), c.passes);
        EXPECT_EQ(D3d9LogCountOf("ValidateDevice"), c.modulate2x ? 1u : 0u);
        EXPECT_EQ(k->modulate2x, c.modulate2xAfter);
        // Without the capability there is nothing to validate, so the check stays pending;
        // otherwise it is used up whether the device accepts or refuses.
        EXPECT_EQ(k->modulate2xValidationPending, c.modulate2x ? 0u : 1u);
        // Later draws ask the device no more.
        ClearLog();
        Render();
        EXPECT_EQ(Replay().size(), c.laterPasses);
        EXPECT_EQ(D3d9LogCountOf("ValidateDevice"), 0u);
    }
}

// The first pass has already been fogged, so a fully fogged second pass must leave it alone. For
// the pair (1, 3) the result is target times source, so a white source changes nothing, while
// black would wipe out the first pass.
TEST_F(MatFXDraw, TheDualSecondPassFogsTowardsWhatTheBlendLeavesUnchanged)
{
    VnTexture *base = Texture(vnRASTERFORMAT888);
    VpMatFXSlot *s = Effect(vpMATFXDUALTEXTURE, vpMATFXSLOTDUAL);
    s->dual.texture = VnTextureAddRef(Texture(vnRASTERFORMAT8888));
    // Differs from both black and white, so a fog colour left as it was cannot be mistaken for a
    // replaced one.
    const VnUInt32 kept = 0x123456;
    struct Case
    {
        VnInt32 src, dst;
        VnUInt32 fog;
        VnUInt32 fogColour; // in the second pass
    } cases[] = {
        {4, 2, 1, 0},           // adds: black adds nothing
        {2, 2, 1, 0},           // without multiply-add: two passes
        {9, 3, 1, 0xFFFFFFFF},  // multiplies: white keeps the colour
        {1, 3, 1, 0xFFFFFFFF},  // without multi-texture: two passes
        {5, 6, 1, kept},        // blends: the fog colour as it is
        {4, 2, 0, kept},        // no fog: not touched
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << "," << c.dst << " fog " << c.fog);
        VpMatFXD3D9Caps *k = _vpMatFXD3D9GetCaps();
        *k = caps;
        k->maxBlendStages = 2; // no single pass for (5, 6) with a base
        // These settings close the single-pass routes, since a case drawn in one pass would have
        // no second pass to look at.
        k->multiplyAdd = 0;
        k->modulate2x = 0;
        k->multiTexture = !(c.src == 1 && c.dst == 3);
        VpMaterialSetTexture(material, base);
        _vpMatFXDualSetBlendModes(material, c.src, c.dst);
        VnD3D9SetRenderState(D3DRS_FOGENABLE, c.fog);
        VnD3D9SetRenderState(D3DRS_FOGCOLOR, kept);
        // Depth writing starts on so that the second pass turning it off, and the state coming
        // back afterwards, can both be seen.
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 1);
        _vnD3D9RenderStateFlushCache();
        ClearLog();
        Render();
        Seen after;
        const std::vector<Seen> draws = Replay(&after);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].Render(D3DRS_FOGCOLOR), kept);
        EXPECT_EQ(draws[1].Render(D3DRS_FOGCOLOR), c.fogColour);
        EXPECT_EQ(draws[1].Render(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(after.Render(D3DRS_FOGCOLOR), kept);
        EXPECT_EQ(after.Render(D3DRS_ZWRITEENABLE), 1u);
    }
    VnD3D9SetRenderState(D3DRS_FOGENABLE, 0);
}

// Stands on WorldEngine directly, so the test builds its own world and material and switches the
// log on itself.
class MatFXSector : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }
};

TEST_F(MatFXSector, ASectorWithEffectsIsInstancedWithTangentsAndDrawnByItsEffect)
{
    // The geometry comes without tangents, so the tangent flag checked after rendering has to come
    // from the instancing done for the bump effect.
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED;
    VpWorld *world = pipetest::ReadWorld(pipetest::Floor(format, -1, -1, 1, 1, {200, 200, 200, 255}));
    ASSERT_NE(world, nullptr);
    VpWorldSector *sector = pipetest::FirstSector(world);
    ASSERT_NE(sector, nullptr);
    ASSERT_GE(world->matList.numMaterials, 1);
    VpMaterial *material = world->matList.materials[0];
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    VnTexture *bumped = VnTextureCreate(raster);
    VnFrame *light = VnFrameCreate();
    VpMatFXMaterialSetEffects(material, vpMATFXBUMP);
    // No extra reference is taken here: the slot gets the only one, and the test does not destroy
    // the texture itself.
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTBUMP)->bump = {light, bumped, nullptr, -1.0f, 0.25f};
    ASSERT_EQ(_vpMatFXWorldSectorSetPipeline(sector), sector);
    ASSERT_NE(_vpMatFXD3D9GetSectorPipeline(), nullptr);
    EXPECT_EQ(sector->pipeline, _vpMatFXD3D9GetSectorPipeline());
    // The sector is rendered by a direct call, outside any world update, so the current world is
    // set by hand. It is cleared again before the world is destroyed, so that no stale pointer
    // stays behind.
    vnInstance->curWorld = world;
    D3d9LogEnable(1);
    ClearLog();
    ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
    EXPECT_TRUE(VpD3D9WorldSectorGetUsageFlags(sector) & vpD3D9USAGETANGENTS);
    std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].fvf, vpMATFXBUMPFVF);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP)));
    EXPECT_EQ(draws[0].Texture(0), Raster(bumped));
    // An environment map on the same sector (no base texture): one pass.
    VpMatFXMaterialSetEffects(material, vpMATFXENV);
    VnTexture *env = VnTextureCreate(VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888));
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {nullptr, env, 1.0f, 0};
    ClearLog();
    ASSERT_EQ(_vpWorldSectorRender(world, sector), sector);
    draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Texture(0), Raster(env));
    // With no base texture the environment map takes stage 0 and is added to the vertex colour,
    // its coordinates generated from the camera-space normal.
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLOROP), D3DTOP_ADD);
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
    vnInstance->curWorld = nullptr;
    VpWorldDestroy(world);
    VnFrameDestroy(light);
}
} // namespace
