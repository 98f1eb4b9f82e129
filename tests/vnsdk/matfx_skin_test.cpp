// Skinned atomics whose materials carry effects, on the recording device:
// the node the effects plug-in gives the skin, the effect code of each
// mesh's shader, the shader draws of environment maps, bump maps and dual
// textures, the fixed-function path after CPU blending, and the effect
// constants beside the bones.
#include <algorithm>

#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/matfx_test_support.h"
#include "tests/vnsdk/world_vertex_shader_support.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9matfxshared.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"

namespace
{
using namespace matfxtest;

// Caps filter that makes the device report no vertex shader support. The tests call the
// device-restore callback straight after installing it, because the skin node takes up the changed
// caps there, not at the next draw.
void NoVertexShaders(D3DCAPS9 *caps) { caps->VertexShaderVersion = 0; }

// One coordinate set and no prelit colours; a test that draws without lights has to add its own
// colour source.
constexpr VnUInt32 kTextured = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED | vpGEOMETRYLIGHT;

// The cache entry of a shader the device saw, or null.
const VpD3D9VertexShaderCacheEntry *EntryOf(uint64_t shader)
{
    // The `&& shader` test keeps a zero handle, which stands for a draw without a vertex shader,
    // from matching an entry whose shader pointer is null.
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
        if (Ptr(_vpD3D9VertexShaderCacheGetEntry(i)->shader) == shader && shader)
            return _vpD3D9VertexShaderCacheGetEntry(i);
    return nullptr;
}
// Reads the six-bit effect field of the cached descriptor. An unknown shader gives ~0u, which six
// bits cannot hold, so a fixed-function draw fails an expectation of code 0 instead of passing it
// by accident.
VnUInt32 CodeOf(uint64_t shader)
{
    const VpD3D9VertexShaderCacheEntry *e = EntryOf(shader);
    return e ? VpD3D9VSField(e->descriptor, vpD3D9VSEFFECTSHIFT, 6) : ~0u;
}
// The number of coordinate sets in the shader's descriptor, with the same ~0u for a shader that is
// not in the cache.
VnUInt32 SetsOf(uint64_t shader)
{
    const VpD3D9VertexShaderCacheEntry *e = EntryOf(shader);
    return e ? VpD3D9VSField(e->descriptor, vpD3D9VSTEXCOORDSHIFT, 4) : ~0u;
}

// Fixture for one skinned box with one material. SetUp makes the material and its base texture,
// Rig builds the atomic, and Draw runs its pipeline and returns the recorded draws. Rig has to
// come before Draw, Skin and Instanced, which all dereference the atomic.
class MatFXSkin : public animtest::AnimEngine
{
  protected:
    // Set in the constructor so that the adapter already has the capability when SetUp runs.
    MatFXSkin() { config.adapters[0].caps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT; }
    void RegisterPlugins() override
    {
        AnimEngine::RegisterPlugins();
        ASSERT_TRUE(VpMatFXPluginAttach());
    }
    void SetUp() override
    {
        AnimEngine::SetUp();
        material = VpMaterialCreate();
        base = Texture(vnRASTERFORMAT888);
        VpMaterialSetTexture(material, base);
        // A copy of the effects plug-in's caps, taken once the engine is up. A test may overwrite
        // single fields, such as the stage count, and TearDown writes the whole copy back.
        caps = *_vpMatFXD3D9GetCaps();
    }
    void TearDown() override
    {
        *_vpMatFXD3D9GetCaps() = caps;
        // The pointers are tested because a test may never have called Rig, or may have handed the
        // atomic and frame to a clump and cleared them. The atomic goes before the hierarchy and
        // the frame it refers to.
        if (atomic)
            VpAtomicDestroy(atomic);
        if (hierarchy)
            VpHAnimHierarchyDestroy(hierarchy);
        if (frame)
            VnFrameDestroy(frame);
        VpMaterialDestroy(material);
        // Drops the fixture's own references, after the material has let go of its own.
        for (VnTexture *t : textures)
            VnTextureDestroy(t);
        // The filter is a global setting, so it must not outlast the test. The engine itself goes
        // down last, since the calls above still need it.
        _vnD3D9SetCapsFilter(nullptr);
        _vpD3D9DynamicGeometryDestroyList();
        AnimEngine::TearDown();
    }

    // The list keeps one reference to each texture until TearDown. A slot that is to hold the
    // texture needs a reference of its own through VnTextureAddRef.
    VnTexture *Texture(VnInt32 format)
    {
        textures.push_back(SolidTexture(format));
        return textures.back();
    }
    // Sets the material's effect type and returns the slot of the wanted kind. The result is null
    // when the type has no such slot, as for the environment slot of a plain bump.
    VpMatFXSlot *Effect(VpMatFXEffectType type, VnInt32 slotType)
    {
        VpMatFXMaterialSetEffects(material, type);
        return _vpMatFXMaterialFindSlot(material, slotType);
    }
    // Replaces the slot's environment: the old texture's reference is released and the new one
    // gets its own. The whole slot is rewritten, so the frame is null after each call and the
    // frame-buffer-alpha flag falls back to 0 unless it is passed.
    void SetEnv(VpMatFXSlot *s, VnTexture *env, VnReal c, VnUInt32 fbAlpha = 0)
    {
        if (s->env.texture)
            VnTextureDestroy(s->env.texture);
        s->env = {nullptr, env ? VnTextureAddRef(env) : nullptr, c, fbAlpha};
    }

    // The unit box in `material`, four weights a vertex over `bones` bones,
    // in the skin pipeline with material effects.
    void Rig(VnUInt32 bones = 2, VnUInt32 format = kTextured)
    {
        // Both material arguments are the same, so the box counts as one mesh and the draw counts
        // in the tests are numbers of passes.
        VpGeometry *g = worldtest::MakeBox(format, material, material);
        ASSERT_NE(g, nullptr);
        hierarchy = animtest::SkinFourWeights(g, bones);
        ASSERT_NE(hierarchy, nullptr);
        frame = VnFrameCreate();
        atomic = VpAtomicCreate();
        VpAtomicSetFrame(atomic, frame);
        VpAtomicSetGeometry(atomic, g, 0);
        // The atomic holds the geometry from here on, so the local reference is dropped and
        // destroying the atomic is enough.
        VpGeometryDestroy(g);
        atomic->pipeline = _vpSkinGetPipeline(1);
        ASSERT_NE(atomic->pipeline, nullptr);
        VpSkinAtomicSetHAnimHierarchy(atomic, hierarchy);
    }
    // The skin's hardwareSkinning flag tells which path was taken only after a Draw.
    VpSkin *Skin() const { return VpSkinGeometryGetSkin(atomic->geometry); }
    // Null until a draw has instanced the geometry. Fetch it again after each Draw, as a changed
    // effect can lead to new instance data.
    VpD3D9InstanceHeader *Instanced() const
    {
        VnResEntry *e = atomic->geometry->repEntry;
        return e ? _vpD3D9InstanceHeaderOf(e) : nullptr;
    }

    // Runs the atomic's pipeline directly and replays the recorded calls into one Seen per draw.
    // The log is cleared first, so it holds this call alone and can still be searched afterwards.
    // The flush sends cached render states to the device; without it, states put back after the
    // last draw would be missing from `after`.
    std::vector<Seen> Draw(Seen *after = nullptr)
    {
        D3d9LogEnable(1);
        ClearLog();
        EXPECT_NE(VxPipelineExecute(atomic->pipeline, atomic, 1), nullptr);
        _vnD3D9RenderStateFlushCache();
        return Replay(after);
    }
    // The device texture as a number, to compare with what Seen reports for a stage.
    uint64_t Raster(const VnTexture *t) const { return Ptr(VnD3D9RasterGetExt(t->raster)->texture); }

    VpMaterial *material = nullptr;
    VnTexture *base = nullptr;
    // Null until Rig; a test that gives the atomic away must null it, or TearDown would destroy it
    // twice.
    VpAtomic *atomic = nullptr;
    VpHAnimHierarchy *hierarchy = nullptr;
    VnFrame *frame = nullptr;
    std::vector<VnTexture *> textures;
    VpMatFXD3D9Caps caps = {};
};

TEST_F(MatFXSkin, TheEffectsPluginGivesTheSkinItsNodeAndTheNodeFollowsTheDevice)
{
    VxPipeline *p = _vpSkinGetPipeline(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pluginData, 2u);
    VxPipelineNode *node = VxPipelineFindNamedNode(p, "nodeD3D9SkinAtomicAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    // The pointer is kept across the device restore below: the restore rewrites the same node data
    // in place.
    const VpSkinD3D9NodeData *data = _vpSkinD3D9NodeData(node);
    EXPECT_EQ(data->renderCallback, _vpMatFXD3D9RenderCallBack);
    EXPECT_EQ(data->lightingCallback, _vpD3D9AtomicDefaultLightingCallBack);
    EXPECT_EQ(data->descriptorCallback, _vpSkinD3D9Descriptor);
    EXPECT_EQ(data->lightConstantsCallback, _vpD3D9VertexShaderGetLightConstants);
    EXPECT_EQ(data->shaderCallback, _vpSkinMatFXD3D9MeshShaderCallBack);
    EXPECT_EQ(data->meshRenderCallback, _vpSkinMatFXD3D9MeshRenderCallBack);
    EXPECT_NE(data->afterRenderCallback, nullptr);
    // A device without vertex shaders after a restore: the CPU path only.
    _vnD3D9SetCapsFilter(NoVertexShaders);
    VnD3D9GetDeviceRestoreCallBack()();
    // The render callback is the same with and without shaders. What sends the node down the CPU
    // path is that the descriptor, shader, mesh and after-render callbacks are null.
    EXPECT_EQ(data->renderCallback, _vpMatFXD3D9RenderCallBack);
    EXPECT_EQ(data->descriptorCallback, nullptr);
    EXPECT_EQ(data->shaderCallback, nullptr);
    EXPECT_EQ(data->meshRenderCallback, nullptr);
    EXPECT_EQ(data->afterRenderCallback, nullptr);
}

TEST_F(MatFXSkin, ASkinnedAtomicReadWithItsEffectsFlagTakesTheSkinPipelineWithEffects)
{
    // A model file as the game loads it: one skinned atomic on the clump's
    // frame, with and without its effects flag.
    for (VnUInt32 flag : {1u, 0u})
    {
        SCOPED_TRACE(flag);
        // Each round builds a new atomic, frame and hierarchy, which is why the three pointers are
        // cleared at the end of their use below.
        Rig();
        // An extension chunk holding the effects plug-in's chunk, whose payload is the 32-bit
        // flag. Reading it through the atomic's plug-in registry sets the flag in the way a file
        // would.
        const worldtest::Bytes ext =
            worldtest::Chunk().chunk(vnCHUNKEXTENSION, worldtest::Chunk().chunk(vpIDMATFXPLUGIN, worldtest::Chunk().u32(flag).v).v).v;
        VnMemory mem = {const_cast<VnUInt8 *>(ext.data()), static_cast<VnUInt32>(ext.size())};
        VnStream *in = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &mem);
        ASSERT_TRUE(_vnPluginRegistryReadDataChunks(&atomicTKList, in, atomic));
        VnStreamClose(in, nullptr);
        ASSERT_EQ(VpMatFXAtomicQueryEffects(atomic), flag);
        VpClump *clump = VpClumpCreate();
        // The clump takes the atomic's own frame as its root, so destroying the clump also takes
        // care of that frame.
        VpClumpSetFrame(clump, frame);
        VpClumpAddAtomic(clump, atomic);
        const worldtest::Bytes file =
            worldtest::Written([clump](VnStream *st) { return VpClumpStreamWrite(clump, st) != nullptr; });
        VpClumpDestroy(clump); // with the atomic and its frame
        atomic = nullptr;
        frame = nullptr;
        // The clump does not own the hierarchy, so it is destroyed separately, once the atomic
        // that used it is gone.
        VpHAnimHierarchyDestroy(hierarchy);
        hierarchy = nullptr;

        VpClump *read = worldtest::ReadChunk(file, vpCHUNKCLUMP, [](VnStream *st) { return VpClumpStreamRead(st); });
        ASSERT_NE(read, nullptr);
        VpAtomic *a = nullptr;
        // Returning the atomic, which is not null, lets the iteration go on; with one atomic in
        // the clump the last one stored is the one wanted.
        VpClumpForAllAtomics(read, [](VpAtomic *x, void *d) { return *static_cast<VpAtomic **>(d) = x; }, &a);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(VpSkinGeometryGetSkin(a->geometry), nullptr);
        EXPECT_EQ(VpMatFXAtomicQueryEffects(a), flag);
        // Rig gave the written atomic pipeline 1 in both rounds, so pipeline 0 for flag 0 shows
        // that reading picks the pipeline from the flag.
        EXPECT_EQ(a->pipeline, _vpSkinGetPipeline(flag ? 1 : 0));
        VpClumpDestroy(read);
    }
}

TEST_F(MatFXSkin, EffectCodesFollowTheMaterialTheEnvironmentTextureAndTheCoordinateSets)
{
    VnTexture *sphere = Texture(vnRASTERFORMAT888);
    VnTexture *cube = Texture(vnRASTERFORMAT888);
    // Marks an ordinary texture's raster as a cube map, which is all the effect code looks at. The
    // bit is cleared at the end of the test, before the raster is destroyed.
    VnD3D9RasterGetExt(cube->raster)->cube |= 1;
    struct Case
    {
        VpMatFXEffectType type;
        VnTexture *env; // into the environment slot, when there is one
        // Bump gives 1 and an environment 2, so both give 3; a cube map adds 8, for 10 or 11. Bump
        // counts only with a coordinate set and the environment only with a texture: bump with
        // environment and no sets gives 2, and with one set but no texture 1. Both transform
        // effects give 6.
        VnUInt32 sets, code;
    } cases[] = {
        {vpMATFXNONE, nullptr, 1, 0},
        {vpMATFXBUMP, nullptr, 1, 1},
        {vpMATFXBUMP, nullptr, 0, 0}, // no coordinates: no bump
        {vpMATFXENV, sphere, 1, 2},
        {vpMATFXENV, sphere, 0, 2},
        {vpMATFXENV, cube, 1, 10},
        {vpMATFXENV, nullptr, 1, 0},
        {vpMATFXBUMPENV, sphere, 1, 3},
        {vpMATFXBUMPENV, sphere, 0, 2},
        {vpMATFXBUMPENV, cube, 1, 11},
        {vpMATFXBUMPENV, cube, 0, 10},
        {vpMATFXBUMPENV, nullptr, 1, 1},
        {vpMATFXBUMPENV, nullptr, 0, 0},
        {vpMATFXDUALTEXTURE, nullptr, 2, 0},
        {vpMATFXUVTRANSFORM, nullptr, 1, 6},
        {vpMATFXUVTRANSFORMDUAL, nullptr, 1, 6},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sets " << c.sets);
        // Each case starts from a material without effects, so no slot contents carry over from
        // the case before.
        VpMatFXMaterialSetEffects(material, vpMATFXNONE);
        if (VpMatFXSlot *s = Effect(c.type, vpMATFXSLOTENV))
            SetEnv(s, c.env, 1.0f);
        EXPECT_EQ(_vpSkinMatFXD3D9EffectCode(material, c.sets), c.code);
        // The shader callback makes the shader of the coded descriptor.
        const VpD3D9VertexShaderDescriptor d = vpD3D9VSNORMALS | c.sets << vpD3D9VSTEXCOORDSHIFT | 2u << 17;
        VpD3D9VertexShaderRegisters r;
        // The descriptor passed in has no effect code. The callback has to add it, and CodeOf
        // reads it back from the cache entry of the shader it returns.
        IDirect3DVertexShader9 *shader = _vpSkinMatFXD3D9MeshShaderCallBack(material, &d, &r);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(CodeOf(Ptr(shader)), c.code);
    }
    VnD3D9RasterGetExt(cube->raster)->cube &= ~1;
}

TEST_F(MatFXSkin, ASkinnedEnvironmentMapDrawsFromTheShadersCoordinatesByEachPath)
{
    Rig();
    VnTexture *env = Texture(vnRASTERFORMAT888);
    VnTexture *envAlpha = Texture(vnRASTERFORMAT8888);
    VpMatFXSlot *s = Effect(vpMATFXENV, vpMATFXSLOTENV);
    // Opaque, environment without alpha, level 128: one pass on two stages.
    SetEnv(s, env, 0.5f);
    Seen after;
    std::vector<Seen> draws = Draw(&after);
    ASSERT_EQ(Skin()->hardwareSkinning, 1u);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 2u);
    EXPECT_EQ(draws[0].pixelShader, 0u);
    EXPECT_EQ(draws[0].Texture(0), Raster(base));
    EXPECT_EQ(draws[0].Texture(1), Raster(env));
    // Multiply-add takes argument 0, here the result of the base stage, and adds the product of
    // the other two arguments.
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), D3DTOP_MULTIPLYADD);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLORARG0), D3DTA_CURRENT);
    // The level 0.5 becomes the byte 128, and the multiplication copies it into all four channels:
    // 0x80808080.
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 128u * 0x01010101u);
    // The shader writes the coordinates: none generated on the stage.
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);
    // Stage 1 is emptied and switched off after the draw, or the next mesh would inherit the
    // environment.
    EXPECT_EQ(after.Texture(1), 0u);
    EXPECT_EQ(after.Stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);

    // An environment with alpha: the environment-over-base shader.
    SetEnv(s, envAlpha, 0.75f);
    draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSENVOVERBASE)));
    EXPECT_EQ(draws[0].Texture(1), Raster(envAlpha));
    // The environment shader reads its level from the w of constant 0; the bump shaders further
    // down take it from x.
    EXPECT_EQ(_vnD3D9Device->state.psConstants[0][3], 0.75f);

    // No base texture: the shader without coordinate sets puts the
    // environment's on stage 0, drawn by the environment-alone shader.
    VpMaterialSetTexture(material, nullptr);
    draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSENVALONE)));
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 2u);
    // The geometry still has its coordinate set, but the descriptor counts none when the base
    // texture is gone.
    EXPECT_EQ(SetsOf(draws[0].vertexShader), 0u);
    EXPECT_EQ(draws[0].Texture(0), Raster(envAlpha));
    EXPECT_EQ(draws[0].Texture(1), 0u);

    // Transparent: the base, then the additive pass from the shader without
    // coordinate sets, the states put back.
    VpMaterialSetTexture(material, base);
    SetEnv(s, env, 0.25f);
    const VnRGBA seeThrough = {255, 255, 255, 128};
    VpMaterialSetColor(material, &seeThrough);
    // Depth writes are switched on beforehand so that the 0 seen in the second pass and the 1 seen
    // afterwards prove a change and its undoing.
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 1);
    draws = Draw(&after);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(SetsOf(draws[0].vertexShader), 1u);
    EXPECT_EQ(draws[0].Texture(0), Raster(base));
    EXPECT_EQ(CodeOf(draws[1].vertexShader), 2u);
    EXPECT_EQ(SetsOf(draws[1].vertexShader), 0u);
    EXPECT_EQ(draws[1].Texture(0), Raster(env));
    // Source alpha and one: the environment is added to the base already in the frame, weighted by
    // its alpha, and nothing of the base is lost.
    EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), D3DBLEND_ONE);
    EXPECT_EQ(draws[1].Render(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(draws[1].Stage(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    EXPECT_EQ(draws[1].Stage(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(after.Render(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(after.Stage(0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
}

TEST_F(MatFXSkin, SkinnedBumpWithEnvironmentIsOnePassThroughTheShaderItsFlagsPick)
{
    Rig();
    VnFrame *light = VnFrameCreate();
    VnTexture *bumped = Texture(vnRASTERFORMAT8888);
    VnTexture *env = Texture(vnRASTERFORMAT888);
    VnTexture *envAlpha = Texture(vnRASTERFORMAT8888);
    struct Case
    {
        VpMatFXEffectType type;
        VnTexture *env;
        // With the flag at 0 the plain bump-and-environment shader is used whether or not the
        // environment has alpha. With the flag at 1 the environment's alpha decides between the
        // other two.
        VnUInt32 fbAlpha;
        VpMatFXPixelShader shader;
        VnUInt32 code;
    } cases[] = {
        {vpMATFXBUMP, nullptr, 0, vpMATFXPSBUMP, 1},
        {vpMATFXBUMPENV, env, 0, vpMATFXPSBUMPENV, 3},
        {vpMATFXBUMPENV, envAlpha, 0, vpMATFXPSBUMPENV, 3},
        {vpMATFXBUMPENV, envAlpha, 1, vpMATFXPSBUMPENVALPHA, 3},
        {vpMATFXBUMPENV, env, 1, vpMATFXPSBUMPENVRESULTALPHA, 3},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " fbAlpha " << c.fbAlpha);
        // The bump slot is assigned below without releasing what it held, so the effects are taken
        // off first and the assignment meets a fresh slot.
        VpMatFXMaterialSetEffects(material, vpMATFXNONE);
        VpMatFXSlot *bump = Effect(c.type, vpMATFXSLOTBUMP);
        bump->bump = {light, VnTextureAddRef(bumped), nullptr, -1.0f, 0.5f};
        if (c.env)
            SetEnv(_vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV), c.env, 0.5f, c.fbAlpha);
        // Alpha test starts enabled, so the draw must switch it off itself and put it back.
        VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        Seen after;
        const std::vector<Seen> draws = Draw(&after);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(CodeOf(draws[0].vertexShader), c.code);
        EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(c.shader)));
        // The bump map is bound to two stages and the environment goes on the third, so stages 1
        // and 2 both need clearing after the draw.
        EXPECT_EQ(draws[0].Texture(0), Raster(bumped));
        EXPECT_EQ(draws[0].Texture(1), Raster(bumped));
        EXPECT_EQ(draws[0].Texture(2), c.env ? Raster(c.env) : 0u);
        EXPECT_EQ(draws[0].Render(D3DRS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(draws[0].Render(D3DRS_ALPHABLENDENABLE), 0u);
        EXPECT_EQ(after.Render(D3DRS_ALPHATESTENABLE), 1u);
        EXPECT_EQ(after.Texture(1), 0u);
        EXPECT_EQ(after.Texture(2), 0u);
        if (c.env)
        {
            EXPECT_EQ(_vnD3D9Device->state.psConstants[0][0], 0.5f);
        }
    }
    VnFrameDestroy(light);
}

TEST_F(MatFXSkin, ABumpThatCannotBeDrawnStillShowsTheEnvironmentOfSlotOne)
{
    Rig();
    VnTexture *env = Texture(vnRASTERFORMAT888);
    // No bumped texture and a base without alpha: no bump. The material is
    // see-through: only slot 1's frame-buffer-alpha flag makes it opaque.
    VpMatFXSlot *s = Effect(vpMATFXBUMPENV, vpMATFXSLOTENV);
    SetEnv(s, env, 0.25f, 1);
    const VnRGBA seeThrough = {255, 255, 255, 128};
    VpMaterialSetColor(material, &seeThrough);
    // For this type with one coordinate set the effect code is 3, whose shader is drawn with the
    // environment on stage 2. Since the bump is dropped, the draw has to change to the shader of
    // code 2, which matches the two-stage set-up.
    const std::vector<Seen> draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    // The environment-only shader: its coordinates are on stage 1.
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 2u);
    EXPECT_EQ(draws[0].pixelShader, 0u);
    EXPECT_EQ(draws[0].Texture(0), Raster(base));
    EXPECT_EQ(draws[0].Texture(1), Raster(env));
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), D3DTOP_MULTIPLYADD);
    // Level 0.25 becomes the byte 64 in each channel, 0x40404040.
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 64u * 0x01010101u);
    // Without its flag the see-through material takes two passes.
    s->env.fbAlpha = 0;
    EXPECT_EQ(Draw().size(), 2u);
}

TEST_F(MatFXSkin, ASkinnedTransformWithDualTextureDrawsTwoPassesWithBothTransforms)
{
    Rig();
    VnTexture *dual = Texture(vnRASTERFORMAT8888);
    VnMatrix baseM = {}, dualM = {};
    baseM.right = {2, 0, 0};
    baseM.up = {0, 2, 0};
    dualM.right = {3, 0, 0};
    dualM.up = {0, 3, 0};
    dualM.pos = {0.5f, 0, 0};
    VpMatFXSlot *uv = Effect(vpMATFXUVTRANSFORMDUAL, vpMATFXSLOTUVTRANSFORM);
    // The slot stores the addresses of the two local matrices, so they must stay alive and in
    // place through the last Draw of the test.
    uv->uv = {&baseM, &dualM};
    VpMatFXSlot *d = _vpMatFXMaterialFindSlot(material, vpMATFXSLOTDUAL);
    d->dual.texture = VnTextureAddRef(dual);
    _vpMatFXDualSetBlendModes(material, 9, 1); // a pair with a single-pass set-up
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 1);
    Seen after;
    const std::vector<Seen> draws = Draw(&after);
    // The blend pair alone would allow one pass. The transforms force two, because both passes use
    // the same effect registers and each needs its own matrix in them.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 6u);
    EXPECT_EQ(CodeOf(draws[1].vertexShader), 6u);
    EXPECT_EQ(draws[0].Texture(0), Raster(base));
    EXPECT_EQ(draws[1].Texture(0), Raster(dual));
    EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), 9u);
    EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), 1u);
    EXPECT_EQ(draws[1].Render(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(draws[1].Render(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(after.Render(D3DRS_ZWRITEENABLE), 1u);
    // Each pass has its transform uploaded before it; the dual one stays.
    const VpD3D9VertexShaderCacheEntry *e = EntryOf(draws[1].vertexShader);
    ASSERT_NE(e, nullptr);
    // The first register of the effect constants; the loop below counts uploads that start exactly
    // there.
    const VnUInt32 reg = e->registers.effect;
    // `pass` is the number of draws met so far, so an upload is credited to the draw that follows
    // it. The loop ends at the second draw, and later calls in the log do not count.
    size_t uploads[2] = {0, 0}, pass = 0;
    for (size_t i = 0; i < D3d9LogCount() && pass < 2; ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        if (!std::strcmp(r->name, "DrawIndexedPrimitive"))
            ++pass;
        else if (!std::strcmp(r->name, "SetVertexShaderConstantF") && r->args[0] == reg)
            ++uploads[pass];
    }
    EXPECT_GE(uploads[0], 1u);
    EXPECT_GE(uploads[1], 1u);
    // Points into the device's live constants, so the checks after the next Draw read the new
    // values through it. The row holds the x parts, scale first and offset last: the dual
    // transform turns u = 1 into 3 * 1 + 0.5 = 3.5.
    const float *row = _vnD3D9Device->state.vsConstants[reg];
    EXPECT_EQ(row[0], 3.0f);
    EXPECT_EQ(row[3], 0.5f);
    // Without its dual texture: one pass, still with the base transform.
    VnTextureDestroy(d->dual.texture);
    // Nulled after the release so that destroying the material does not release the texture again.
    d->dual.texture = nullptr;
    ASSERT_EQ(Draw().size(), 1u);
    EXPECT_EQ(row[0], 2.0f);
    EXPECT_EQ(row[3], 0.0f);
}

TEST_F(MatFXSkin, SkinnedDualTexturesOfOneSetTakeOnePassFromTheSharedSet)
{
    Rig();
    VnTexture *dual = Texture(vnRASTERFORMAT8888);
    VpMatFXSlot *d = Effect(vpMATFXDUALTEXTURE, vpMATFXSLOTDUAL);
    d->dual.texture = VnTextureAddRef(dual);
    // The default pair on a device of two stages: the shader path does not
    // ask the stage count.
    _vpMatFXD3D9GetCaps()->maxBlendStages = 2;
    Seen after;
    std::vector<Seen> draws = Draw(&after);
    ASSERT_EQ(draws.size(), 1u);
    // Code 5 belongs to two textures sharing one coordinate set; with two sets the code is 0, as
    // the table of effect codes has it.
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 5u);
    EXPECT_EQ(draws[0].Texture(1), Raster(dual));
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), D3DTOP_BLENDTEXTUREALPHA);
    // The single pass ends with a multiplication on stage 2, a third stage, though the caps were
    // lowered to two.
    EXPECT_EQ(draws[0].Stage(2, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(after.Texture(1), 0u);
    EXPECT_EQ(after.Stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(after.Stage(2, D3DTSS_COLOROP), D3DTOP_DISABLE);
    // A pair without a single-pass set-up: two passes; with fog in the
    // descriptor the fog colour follows the pair and comes back.
    _vpMatFXDualSetBlendModes(material, 4, 2);
    // Fog has to be enabled before the draw so that it gets into the shader's descriptor.
    VnRenderStateSet(vnRSFOGENABLE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    VnRenderStateSet(vnRSFOGTYPE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0x123456);
    draws = Draw(&after);
    ASSERT_EQ(draws.size(), 2u);
    // The second pass draws the dual texture alone on stage 0, so it needs the plain shader, not
    // the one that serves two stages.
    EXPECT_EQ(CodeOf(draws[1].vertexShader), 0u);
    // The pair is inverse source colour and one, so black fog is neutral: a fully fogged pixel
    // adds 0 * (1 - 0) and leaves the frame as it was. The real fog colour would be added a second
    // time.
    EXPECT_EQ(draws[1].Render(D3DRS_FOGCOLOR), 0u);
    EXPECT_EQ(after.Render(D3DRS_FOGCOLOR), 0x123456u);
}

TEST_F(MatFXSkin, AGeometryWithoutCoordinatesAndABumpGetsCodeZeroAndTheDefaultDraw)
{
    Rig(2, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT);
    VnFrame *light = VnFrameCreate();
    VpMatFXSlot *bump = Effect(vpMATFXBUMP, vpMATFXSLOTBUMP);
    bump->bump = {light, VnTextureAddRef(Texture(vnRASTERFORMAT8888)), nullptr, -1.0f, 0.5f};
    // Without a coordinate set the effect code is 0, and the draw must follow it: no bump pixel
    // shader and no second texture, although the bump slot is filled.
    const std::vector<Seen> draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(CodeOf(draws[0].vertexShader), 0u);
    EXPECT_EQ(draws[0].pixelShader, 0u);
    EXPECT_EQ(draws[0].Texture(1), 0u);
    VnFrameDestroy(light);
}

TEST_F(MatFXSkin, WithoutVertexShadersTheCPUBlendedMeshesDrawThroughTheFixedFunctionEffects)
{
    // Done before Rig and the first draw, so that the geometry is instanced for the CPU path from
    // the start.
    _vnD3D9SetCapsFilter(NoVertexShaders);
    VnD3D9GetDeviceRestoreCallBack()();
    // Prelit: without lights and prelit colours every mesh would draw black.
    Rig(2, kTextured | vpGEOMETRYPRELIT);
    VnFrame *light = VnFrameCreate();
    // A bump map reads its vertices back from stream 0: static space.
    VpMatFXSlot *bump = Effect(vpMATFXBUMP, vpMATFXSLOTBUMP);
    bump->bump = {light, VnTextureAddRef(Texture(vnRASTERFORMAT8888)), nullptr, -1.0f, 0.5f};
    std::vector<Seen> draws = Draw();
    EXPECT_EQ(Skin()->hardwareSkinning, 0u);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].fvf, vpMATFXBUMPFVF);
    EXPECT_EQ(draws[0].pixelShader, Ptr(_vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP)));
    ASSERT_NE(Instanced(), nullptr);
    EXPECT_EQ(Instanced()->vertexStream[0].staticBuffer, 1u);
    // The effect changed to an environment map: stream 0 turns dynamic, and
    // the environment draws with generated coordinates.
    SetEnv(Effect(vpMATFXENV, vpMATFXSLOTENV), Texture(vnRASTERFORMAT888), 0.5f);
    draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_NE(Instanced(), nullptr);
    EXPECT_EQ(Instanced()->vertexStream[0].staticBuffer, 0u);
    // No shader writes coordinates here, so the stage derives them from the camera-space normal;
    // on the shader path the same state is just 1.
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), D3DTOP_MULTIPLYADD);
    VnFrameDestroy(light);
}

class MatFXSkinFewConstants : public MatFXSkin
{
  protected:
    // Lowered in the constructor, like the capability in the base class, so that it holds before
    // SetUp runs.
    MatFXSkinFewConstants() { config.adapters[0].caps.MaxVertexShaderConst = 96; }
};

TEST_F(MatFXSkinFewConstants, EffectConstantsAtTheTopLeaveRoomForTheBonesBySheddingLights)
{
    shadertest::Scene scene;
    scene.DirectionalLightsForAtomics(3);
    // 28 bones take 84 registers and three directional lights 11 beside
    // them; the environment's two registers leave room for two lights.
    Rig(28);
    // 84 registers for the bones and 11 beside them make 95 of 96, which would fit. The
    // environment's two bring it to 97, so one light has to go.
    SetEnv(Effect(vpMATFXENV, vpMATFXSLOTENV), Texture(vnRASTERFORMAT888), 0.5f);
    const std::vector<Seen> draws = Draw();
    // Running short of registers must cost a light, not send the skin back to the CPU.
    ASSERT_EQ(Skin()->hardwareSkinning, 1u);
    ASSERT_EQ(draws.size(), 1u);
    const VpD3D9VertexShaderCacheEntry *e = EntryOf(draws[0].vertexShader);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(VpD3D9VSField(e->descriptor, vpD3D9VSDIRECTIONALSHIFT, 4), 2u);
    // Each bone takes three registers. The sum is the first register past the bones, so equality
    // is allowed: the two blocks may touch but not overlap.
    EXPECT_LE(e->registers.bones + 3u * 28u, e->registers.effect);
}
} // namespace

namespace
{
// The environment rows of effects 2 and 3 take their offset from the
// normal's w: a blended or renormalised normal register gets w = 1 first
// (the vertex normal itself has w = 1).
TEST(MatFXSkinShaderText, TheEnvironmentNormalHasAUnitW)
{
    struct Case
    {
        VnUInt32 weights;
        bool normalize;
    } cases[] = {{0, false}, {0, true}, {1, true}, {3, true}, {3, false}};
    // Only shader text is generated here, so this test needs no device and no fixture.
    for (VnUInt32 effect : {2u, 3u})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(testing::Message() << "effect " << effect << " weights " << c.weights
                                            << (c.normalize ? " renormalised" : ""));
            const VpD3D9VertexShaderDescriptor d = vpD3D9VSNORMALS | (c.normalize ? vpD3D9VSNORMALIZE : 0) |
                                                   1u << vpD3D9VSTEXCOORDSHIFT | c.weights << vpD3D9VSWEIGHTSHIFT |
                                                   effect << vpD3D9VSEFFECTSHIFT;
            VpD3D9VertexShaderText text = {};
            VpD3D9VertexShaderRegisters r;
            ASSERT_TRUE(_vpD3D9GenerateVertexShaderText(d, 20, 256, &text, &r));
            // Copied with its length, because the generated text is freed on the next line.
            const std::string s(text.data, text.length);
            _vpD3D9VertexShaderTextFree(&text);
            // `dp4` finds the first texture-coordinate row. A four-component product multiplies
            // the row's offset by the normal's w, so a w other than 1 would shift or lose the
            // offset.
            const size_t w = s.find("mov r5.w, v0.w\n"), dp4 = s.find("dp4 oT");
            ASSERT_NE(dp4, std::string::npos);
            if (c.weights == 0 && !c.normalize)
            {
                EXPECT_EQ(w, std::string::npos);
                // The untouched vertex normal goes straight into the product. The search starts at
                // the row, so an earlier use of v3 does not count.
                EXPECT_NE(s.find("v3, c[", dp4), std::string::npos);
            }
            else
            {
                // This also fails when the move is missing, since npos is the largest size_t and
                // cannot be below dp4.
                EXPECT_LT(w, dp4);
            }
        }
}
} // namespace
