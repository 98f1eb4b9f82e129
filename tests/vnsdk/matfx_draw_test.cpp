// Material-effect draws on the recording device: the stage set-ups and
// passes of environment maps, bump maps and dual textures, the states put
// back afterwards, and the capability fallbacks. The call log is replayed
// into the device state each draw call saw.
#include "platform/d3d9/d3d9log.h"
#include "tests/vnsdk/matfx_test_support.h"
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
using namespace matfxtest;

TEST_F(MatFXDraw, EnvironmentWithAlphaDrawsThroughThePixelShaderInOnePass)
{
    VnTexture *base = Texture(vnRASTERFORMAT888);
    // The alpha channel is what selects the shader path here; the next test uses a format without
    // alpha and expects no pixel shader.
    VnTexture *env = Texture(vnRASTERFORMAT8888);
    VpMaterialSetTexture(material, base);
    SetEnv(env, 0.5f);
    Render();
    Seen after;
    // Replay yields one entry for each draw call, holding the device state at that call, and fills
    // in the state left at the end of the log.
    const std::vector<Seen> draws = Replay(&after);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSENVOVERBASE)));
    EXPECT_EQ(draws[0].Texture(1), Ptr(VnD3D9RasterGetExt(env->raster)->texture));
    // Coordinates are generated from the normal in camera space instead of being read from the
    // vertices, then put through a transform with two components.
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2);
    // The strength of the effect reaches the shader in the third component of constant 0.
    EXPECT_EQ(_vnD3D9Device->state.psConstants[0][2], 0.5f);
    EXPECT_EQ(after.Texture(1), 0u);
    // Stage 1 must go back to reading coordinate set 1 untransformed, or the next mesh drawn with
    // two textures would inherit the generated coordinates.
    EXPECT_EQ(after.Stage(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(after.Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
    // Without a base the environment-alone shader on stage 0.
    VpMaterialSetTexture(material, nullptr);
    // The log accumulates across renders, so it is emptied to count the next one alone.
    ClearLog();
    Render();
    ASSERT_EQ(Replay().size(), 1u);
    EXPECT_EQ(Replay()[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSENVALONE)));
}

TEST_F(MatFXDraw, OpaqueEnvironmentWithoutAlphaTakesOneFixedFunctionPass)
{
    VnTexture *base = Texture(vnRASTERFORMAT888);
    VnTexture *env = Texture(vnRASTERFORMAT888);
    VpMaterialSetTexture(material, base);
    SetEnv(env, 0.5f); // level 128
    Render();
    std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, 0u);
    // MULTIPLYADD computes arg0 + arg1 * arg2, so the environment scaled by the texture factor is
    // added to the base colour already in CURRENT.
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), D3DTOP_MULTIPLYADD);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLORARG0), D3DTA_CURRENT);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    // The level is repeated in all four channels: 0.5 * 255 rounds to 128, giving 0x80808080.
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 128u * 0x01010101u);
    // Level 255 without base: ADD on stage 0.
    VpMaterialSetTexture(material, nullptr);
    SetEnv(env, 1.0f);
    ClearLog();
    Render();
    draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    // At full level there is nothing to scale, so a plain ADD is enough, and with no base the
    // environment moves down to stage 0.
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLOROP), D3DTOP_ADD);
    EXPECT_EQ(draws[0].Texture(0), Ptr(VnD3D9RasterGetExt(env->raster)->texture));
    // A level that wraps to 0 draws plain.
    SetEnv(env, 256.0f / 255.0f);
    ClearLog();
    Render();
    draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Texture(0), 0u);
    EXPECT_EQ(draws[0].Texture(1), 0u);
}

TEST_F(MatFXDraw, TransparentEnvironmentTakesTwoPassesAndPutsTheStatesBack)
{
    VnTexture *env = Texture(vnRASTERFORMAT888);
    // An alpha below 255 makes the material transparent, which rules out the single pass of the
    // test before.
    const VnRGBA seeThrough = {255, 255, 255, 128};
    VpMaterialSetColor(material, &seeThrough);
    SetEnv(env, 0.25f);
    VnD3D9SetRenderState(D3DRS_FOGENABLE, 1);
    // A fog colour other than black, so that both the change for the second pass and its return
    // can be seen.
    VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0x123456);
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 1);
    VnUInt32 src = 0, dst = 0;
    VnRenderStateGet(10, &src);
    VnRenderStateGet(11, &dst);
    // Sends the pending states to the device before the log is cleared, so they are not taken for
    // part of the draw.
    _vnD3D9RenderStateFlushCache();
    ClearLog();
    Render();
    const std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), D3DBLEND_ONE);
    // The first pass has already written the depth of these faces.
    EXPECT_EQ(draws[1].Render(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(draws[1].Render(D3DRS_LIGHTING), 0u);
    // The second pass is added to the first, so with any other fog colour the fog would be added
    // twice.
    EXPECT_EQ(draws[1].Render(D3DRS_FOGCOLOR), 0u);
    EXPECT_EQ(draws[1].Stage(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(draws[1].Stage(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    // The rest looks at the device as the draw left it, not at the replay.
    const D3d9DeviceState &s = _vnD3D9Device->state;
    EXPECT_EQ(s.renderStates[D3DRS_ZWRITEENABLE], 1u);
    EXPECT_EQ(s.renderStates[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(s.renderStates[D3DRS_FOGCOLOR], 0x123456u);
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG2], D3DTA_DIFFUSE);
    EXPECT_EQ(s.stageStates[0][D3DTSS_TEXCOORDINDEX], 0u);
    EXPECT_EQ(s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS], 0u);
    VnUInt32 src2 = 0, dst2 = 0;
    VnRenderStateGet(10, &src2);
    VnRenderStateGet(11, &dst2);
    // The engine keeps its own view of the blend states, and it must agree again as well as the
    // device.
    EXPECT_EQ(src2, src);
    EXPECT_EQ(dst2, dst);
}

TEST_F(MatFXDraw, AFailedAdditiveValidationIsTriedOnceAndLaterDrawsTakeTwoPasses)
{
    VpMatFXD3D9Caps *c = _vpMatFXD3D9GetCaps();
    // Without MULTIPLYADD the one-pass route needs ADD, and whether the device accepts that is
    // still undecided, so the first draw has to ask.
    c->multiplyAdd = 0;
    c->addValidated = 0;
    c->addValidationPending = 1;
    VpMaterialSetTexture(material, Texture(vnRASTERFORMAT888));
    SetEnv(Texture(vnRASTERFORMAT888), 1.0f);
    D3d9FailCall("ValidateDevice", 0, D3DERR_INVALIDCALL);
    Render();
    // The refusal costs no draw: the same render falls back to a base pass and an environment
    // pass.
    EXPECT_EQ(Replay().size(), 2u);
    Render();
    // The log is not cleared between the two renders, so this covers both. For the same reason the
    // draws below come to 2 + 2 = 4.
    EXPECT_EQ(D3d9LogCountOf("ValidateDevice"), 1u);
    EXPECT_EQ(Replay().size(), 4u);
    EXPECT_EQ(c->addValidationPending, 0u);
    EXPECT_EQ(c->addValidated, 0u);
}

TEST_F(MatFXDraw, ACubeEnvironmentUsesTheReflectionVectorAndIgnoresTheFrame)
{
    VnTexture *env = Texture(vnRASTERFORMAT888);
    // Marks an ordinary texture as a cube map. The draw code goes by this bit, so no real cube
    // texture is needed.
    VnD3D9RasterGetExt(env->raster)->cube |= 1;
    VnFrame *frame = VnFrameCreate();
    SetEnv(env, 1.0f);
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env.frame = frame;
    Render();
    const std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // A cube map is looked up by a direction, which takes three components instead of two.
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT3);
    // Takes the mark off again, so the raster is released as the kind it was created as.
    VnD3D9RasterGetExt(env->raster)->cube &= ~1;
    VnFrameDestroy(frame);
}

TEST_F(MatFXDraw, LightingOffWithoutPrelitColoursDrawsBlack)
{
    SetEnv(Texture(vnRASTERFORMAT888), 1.0f);
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    // The transform test below uses the same flags as a mesh that has texture coordinates, so
    // coordinates are not what is lacking here.
    Render(0x84);
    const std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    // Selecting the texture factor alone, opaque black, leaves out both the vertex colour and the
    // texture. The environment is not even bound, although its level is full.
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLOROP), D3DTOP_SELECTARG2);
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    EXPECT_EQ(draws[0].Texture(0), 0u);
}

TEST_F(MatFXDraw, ATextureTransformAppliesOnlyWithCoordinatesAndANonIdentityMatrix)
{
    VnMatrix m = {};
    m.right = {2, 0, 0};
    m.up = {0, 3, 0};
    m.at = {0, 0, 1};
    m.pos = {0.25f, 0.5f, 0};
    // The copy keeps the scale and offset of m and differs in the flag alone, so the test shows
    // that the flag decides and the entries are not looked at.
    VnMatrix identity = m;
    identity.flags = vnMATRIXINTERNALIDENTITY;
    struct Case
    {
        const VnMatrix *matrix;
        VnUInt32 flags;
        bool applies;
    };
    for (const Case c : {Case{&m, 0x84, true}, Case{&m, 0x08, false}, Case{&identity, 0x84, false},
                         Case{nullptr, 0x84, false}})
    {
        VpMatFXSlot *s = Effect(vpMATFXUVTRANSFORM, vpMATFXSLOTUVTRANSFORM);
        s->uv.baseTransform = const_cast<VnMatrix *>(c.matrix);
        ClearLog();
        Render(c.flags);
        Seen after;
        const std::vector<Seen> draws = Replay(&after);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), c.applies ? D3DTTFF_COUNT2 : 0u);
        // Put back in every case, so that a mesh drawn next without a transform is not affected.
        EXPECT_EQ(after.Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
        if (c.applies)
        {
            const D3DMATRIX &t = _vnD3D9Device->state.transforms[D3DTS_TEXTURE0];
            EXPECT_EQ(t._11, 2.0f);
            EXPECT_EQ(t._22, 3.0f);
            // With two coordinates the offset sits in the third row, so u becomes 2u + 0.25 and v
            // becomes 3v + 0.5. The point (0.5, 0.5) ends up at (1.25, 2).
            EXPECT_EQ(t._31, 0.25f);
            EXPECT_EQ(t._32, 0.5f);
            EXPECT_EQ(t._33, 1.0f);
        }
    }
}

TEST_F(MatFXDraw, BumpMapsDrawFromShiftedVerticesInOneOrTwoPasses)
{
    VnTexture *bumped = Texture(vnRASTERFORMAT8888);
    VpMatFXSlot *s = Effect(vpMATFXBUMP, vpMATFXSLOTBUMP);
    // The slot gets a reference of its own, apart from the one that came with the texture.
    s->bump.bumpedTexture = VnTextureAddRef(bumped);
    s->bump.coefficient = -1;
    s->bump.invBumpWidth = 0.5f;
    VnFrame *light = VnFrameCreate();
    s->bump.frame = light;
    Render();
    std::vector<Seen> draws = Replay();
    ASSERT_EQ(draws.size(), 1u);
    // The shifted vertices have their own format, set through the FVF. It displaces the mesh's
    // vertex declaration, which must be back once the draw is over.
    EXPECT_EQ(draws[0].fvf, vpMATFXBUMPFVF);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP)));
    EXPECT_EQ(draws[0].Texture(1), Ptr(VnD3D9RasterGetExt(bumped->raster)->texture));
    EXPECT_EQ(_vnD3D9Device->state.declaration, header.vertexDeclaration);
    // Without pixel shaders: two blended passes, the second at set 1.
    VpMatFXD3D9Caps *c = _vpMatFXD3D9GetCaps();
    // Removes the pixel shaders while the capability still says they exist, and only then turns
    // the capability off.
    _vpMatFXD3D9PipelinesDestroy();
    c->pixelShaders = 0;
    ClearLog();
    Render();
    draws = Replay();
    ASSERT_EQ(draws.size(), 2u);
    // The first pass writes its colour times 1 - alpha over what was there, and the second adds
    // its colour times alpha. At alpha 0.5 each gives half of the result.
    EXPECT_EQ(draws[0].Render(D3DRS_SRCBLEND), D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(draws[0].Render(D3DRS_DESTBLEND), D3DBLEND_ZERO);
    EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), D3DBLEND_ONE);
    // The second pass reads the other coordinate set of the same vertices through stage 0.
    EXPECT_EQ(draws[1].Stage(0, D3DTSS_TEXCOORDINDEX), 1u);
    // Bump with environment: and the additive environment pass.
    VpMatFXMaterialSetEffects(material, vpMATFXBUMPENV);
    // The slots are filled again after the change of effect, each with its own reference to the
    // one texture.
    s->bump.bumpedTexture = VnTextureAddRef(bumped);
    s->bump.frame = light;
    _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV)->env = {nullptr, VnTextureAddRef(bumped), 1.0f, 0};
    ClearLog();
    Render();
    EXPECT_EQ(Replay().size(), 3u);
    // Undoes the destroy above, so that the pipelines exist again when the test ends.
    ASSERT_TRUE(_vpMatFXD3D9PipelinesCreate());
    VnFrameDestroy(light);
}

// One row of the table: a blend pair, the number of stages the device offers, and how the draw is
// expected to be split. The stage operations are compared only when a single pass is expected.
struct DualCase
{
    VnInt32 src, dst;
    VnUInt32 stages;
    bool withBase;
    size_t passes;
    VnUInt32 stage1Op; // with one pass (~0: not checked)
    VnUInt32 stage2Op;
};

TEST_F(MatFXDraw, DualTexturesFollowTheTableWithTwoThreeAndEightStages)
{
    // The pairs are Direct3D blend factors. (9, 1) is source times destination, which MODULATE
    // does in one stage. (9, 3) adds that product twice, hence MODULATE2X, and (2, 2) is a sum.
    // (4, 2) needs the inverse of the source colour and takes two passes even with 8 stages.
    const VnUInt32 none = ~0u;
    const DualCase cases[] = {
        {5, 6, 8, true, 1, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_MODULATE},
        {5, 6, 3, true, 1, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_MODULATE},
        {5, 6, 2, true, 2, none, none},
        {5, 6, 2, false, 1, D3DTOP_MODULATE, none},
        {9, 1, 8, true, 1, D3DTOP_MODULATE, none},
        {9, 1, 3, true, 1, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {9, 1, 2, true, 1, D3DTOP_MODULATE, none},
        {1, 3, 3, true, 1, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {9, 3, 8, true, 1, D3DTOP_MODULATE2X, none},
        {9, 3, 3, true, 1, D3DTOP_MODULATE2X, D3DTOP_MODULATE},
        {2, 2, 8, true, 1, D3DTOP_MULTIPLYADD, none},
        {2, 2, 2, false, 1, D3DTOP_ADD, none},
        {1, 5, 3, true, 1, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {1, 5, 8, true, 1, D3DTOP_MODULATE, none},
        {4, 2, 8, true, 2, none, none},
    };
    VnTexture *base = Texture(vnRASTERFORMAT888);
    VnTexture *dual = Texture(vnRASTERFORMAT8888);
    for (const DualCase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << "," << c.dst << " stages " << c.stages
                                        << (c.withBase ? " base" : ""));
        // Every row starts from the full capabilities and narrows them, so no row inherits the
        // limits of the one before.
        VpMatFXD3D9Caps *k = _vpMatFXD3D9GetCaps();
        *k = caps;
        k->maxBlendStages = c.stages;
        // Treats the 2x modulate as already settled, so no validation call comes into the count.
        k->modulate2xValidationPending = 0;
        VpMaterialSetTexture(material, c.withBase ? base : nullptr);
        const std::vector<Seen> draws = RenderDual(dual, c.src, c.dst);
        ASSERT_EQ(draws.size(), c.passes);
        if (c.passes == 1 && c.stage1Op != none)
        {
            EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), c.stage1Op);
        }
        if (c.passes == 1 && c.stage2Op != none)
        {
            EXPECT_EQ(draws[0].Stage(2, D3DTSS_COLOROP), c.stage2Op);
        }
        if (c.passes == 2)
        {
            // The fallback leaves the pair to the frame buffer: the base is drawn first, then the
            // dual texture blended over it with the row's own factors.
            EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), static_cast<uint64_t>(c.src));
            EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), static_cast<uint64_t>(c.dst));
            EXPECT_EQ(draws[1].Texture(0), Ptr(VnD3D9RasterGetExt(dual->raster)->texture));
        }
        // One coordinate set: stage 1 read set 0 and is put back.
        const D3d9DeviceState &st = _vnD3D9Device->state;
        // Checked for every row, whichever route it took: stage 1 off, stage 0 modulating and
        // depth writes on, as ordinary draws expect.
        EXPECT_EQ(st.stageStates[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
        EXPECT_EQ(st.stageStates[1][D3DTSS_TEXCOORDINDEX], 1u);
        EXPECT_EQ(st.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
        EXPECT_EQ(st.renderStates[D3DRS_ZWRITEENABLE], 1u);
    }
}

TEST_F(MatFXDraw, ADualSecondPassKeepsTheAlphaTestOnlyWhereAlphaZeroChangesNothing)
{
    // The second pass turns vertex alpha on, and with it the alpha test,
    // which drops the dual texture's fragments of alpha 0. For (2, 2) and
    // (1, 5) such a fragment still adds its colour or darkens the base, as
    // the single pass does; only source-alpha blends over one or inverse
    // source alpha may lose it.
    const struct
    {
        VnInt32 src, dst;
        bool testOn;
    } cases[] = {{5, 6, true}, {5, 2, true}, {2, 2, false}, {1, 5, false}, {9, 1, false},
                 {1, 3, false}, {9, 3, false}, {4, 2, false}};
    VpMaterialSetTexture(material, Texture(vnRASTERFORMAT888));
    VnTexture *dual = Texture(vnRASTERFORMAT8888);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << "," << c.dst);
        VpMatFXD3D9Caps *k = _vpMatFXD3D9GetCaps();
        *k = caps;
        k->multiTexture = 0; // every pair in two passes
        const std::vector<Seen> draws = RenderDual(dual, c.src, c.dst);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].Render(D3DRS_ALPHABLENDENABLE), 1u);
        // At alpha 0 the pair (5, 6) gives source * 0 + destination * 1, so dropping the fragment
        // changes nothing. (1, 5) gives destination * 0, which is black, and that would be lost.
        EXPECT_EQ(draws[1].Render(D3DRS_ALPHATESTENABLE), c.testOn ? 1u : 0u);
    }
}
} // namespace

#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"

namespace
{
using namespace matfxtest;

// Runs the effects through a real clump render, where the tests above call the draw code with a
// prepared mesh.
class MatFXPipeline : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }
};

TEST_F(MatFXPipeline, AnAtomicWithEffectsIsInstancedWithTangentsAndDrawnByItsEffect)
{
    VpMaterial *bumpy = VpMaterialCreate();
    // The box is split between two materials, one with an effect and one without, so a single
    // render exercises both ways of drawing.
    VpMaterial *plain = VpMaterialCreate();
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    VnTexture *bumped = VnTextureCreate(raster);
    VpMatFXMaterialSetEffects(bumpy, vpMATFXBUMP);
    VpMatFXSlot *s = _vpMatFXMaterialFindSlot(bumpy, vpMATFXSLOTBUMP);
    // No reference is added here, unlike in the tests above: the slot takes over the one from
    // creation, and the test never destroys the texture itself.
    s->bump.bumpedTexture = bumped;
    s->bump.coefficient = -1;
    s->bump.invBumpWidth = 0.25f;
    VnFrame *light = VnFrameCreate();
    s->bump.frame = light;
    // Prelit: without lights and prelit colours every mesh would draw black.
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYNORMALS |
                                           vpGEOMETRYLIGHT | vpGEOMETRYPRELIT,
                                       bumpy, plain);
    ASSERT_TRUE(g);
    VpAtomic *a = pipetest::AtomicInNewClump(g);
    // The effect on the material is not enough; the atomic has to be given the pipeline that knows
    // about effects.
    ASSERT_TRUE(_vpMatFXAtomicSetPipeline(a));
    ASSERT_TRUE(a->pipeline);
    D3d9LogEnable(1);
    // Drops the calls made so far, so the counts below belong to this one render.
    D3d9LogClear();
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    EXPECT_TRUE(VpD3D9GeometryGetUsageFlags(a->geometry) & 0x10000);
    // The bump-mapped faces from the bump vertices, the others plain.
    EXPECT_EQ(D3d9LogCountOf("SetFVF"), 1u);
    EXPECT_EQ(D3d9LogCountOf("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(CountCallsWith("SetPixelShader", Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP))), 1u);
    // The clump takes the atomic and its geometry with it. The light frame and the test's own
    // material references are released after the last object that uses them.
    VpClumpDestroy(VpAtomicGetClump(a));
    VnFrameDestroy(light);
    VpMaterialDestroy(bumpy);
    VpMaterialDestroy(plain);
}
} // namespace
