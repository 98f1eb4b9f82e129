// The lightmap plug-in: its chunks read and written back, the checkerboard
// made for a name nobody provides, the guarded name and size, and the
// texture stages of each drawing path on the recording device.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "tests/vnsdk/plugin_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/ltmap/vpltmap.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;

// An atomic's or sector's lightmap sub-chunk.
Bytes ObjectExtension(VnUInt32 flags, VnUInt32 second, VnUInt32 size, const std::string &name)
{
    // The record is three words followed by a name field of fixed length, padded with zeros. A
    // name that fills the field leaves no room for a terminator, which one of the cases below
    // depends on.
    Chunk body;
    body.u32(flags).u32(second).u32(size);
    for (size_t i = 0; i < vpLIGHTMAPNAMELENGTH; ++i)
        body.u8(i < name.size() ? static_cast<VnUInt8>(name[i]) : 0);
    // The record has a chunk header of its own: id, size and version. That whole chunk is the
    // content of a sub-chunk with the same id, which in turn lies in the extension chunk.
    Chunk inner;
    inner.u32(vpIDLIGHTMAPPLUGIN)
        .u32(static_cast<VnUInt32>(body.v.size()))
        .u32(_vnStreamEncodeVersion(vpLIGHTMAPCHUNKVERSION, vpLIGHTMAPCHUNKBUILD));
    inner.bytes(body.v);
    return Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDLIGHTMAPPLUGIN, inner.v).v).v;
}

bool ReadExtension(VnPluginRegistry *registry, void *object, const Bytes &bytes)
{
    // The stream is opened for reading only, so casting the const away does not let anything
    // change the bytes.
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    // False stands for either failure, a stream that would not open or a chunk that was refused.
    const bool ok = s && _vnPluginRegistryReadDataChunks(registry, s, object);
    if (s)
        VnStreamClose(s, nullptr);
    return ok;
}

// The lightmap sub-chunk of what the object writes, inside an extension
// chunk of its own (empty when there is none).
Bytes WriteExtension(VnPluginRegistry *registry, const void *object)
{
    const Bytes all = worldtest::Written(
        [&](VnStream *s) { return _vnPluginRegistryWriteDataChunks(registry, s, object) != nullptr; });
    // Puts four bytes together with the lowest first, whatever the alignment of the position.
    auto word = [&](size_t at)
    { return VnUInt32(all[at]) | VnUInt32(all[at + 1]) << 8 | VnUInt32(all[at + 2]) << 16 | VnUInt32(all[at + 3]) << 24; };
    // Starts behind the 12-byte header of the extension and goes from one sub-chunk to the next by
    // 12 plus its size. The condition keeps the next header inside the data, so an extension
    // without sub-chunks ends the loop at once.
    for (size_t at = 12; at + 12 <= all.size(); at += 12 + word(at + 4))
        if (word(at) == vpIDLIGHTMAPPLUGIN && at + 12 + word(at + 4) <= all.size())
            return Chunk().chunk(vnCHUNKEXTENSION, Bytes(all.begin() + long(at), all.begin() + long(at + 12 + word(at + 4)))).v;
    return {};
}

// The states a draw saw: replayed from the call log over a snapshot taken
// before it.
struct Seen
{
    // Lookups go through at(), which throws for a state that was never recorded; operator[] would
    // quietly return 0 and could satisfy a check by accident.
    std::map<std::pair<DWORD, DWORD>, DWORD> stage; // (stage, type) -> value
    std::map<DWORD, DWORD> render;
    std::map<DWORD, uint64_t> texture;
    DWORD Stage(DWORD s, DWORD type) const { return stage.at({s, type}); }
    DWORD Render(DWORD state) const { return render.at(state); }
};

// The stage states that are followed. AtDraws ignores any other, so a test that wants a further
// one has to add it here first.
constexpr D3DTEXTURESTAGESTATETYPE kTypes[] = {D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                               D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
                                               D3DTSS_TEXCOORDINDEX};
// The same list for render states.
constexpr D3DRENDERSTATETYPE kStates[] = {D3DRS_LIGHTING,  D3DRS_ZWRITEENABLE,     D3DRS_SRCBLEND,
                                          D3DRS_DESTBLEND, D3DRS_ALPHABLENDENABLE, D3DRS_FOGCOLOR,
                                          D3DRS_TEXTUREFACTOR};

Seen Snapshot()
{
    // The driver holds back state changes in a cache. Without the flush the device would still
    // report older values than the ones the engine has set.
    _vnD3D9RenderStateFlushCache();
    Seen s;
    for (DWORD i = 0; i < 3; ++i)
    {
        for (D3DTEXTURESTAGESTATETYPE t : kTypes)
            _vnD3D9Device->GetTextureStageState(i, t, &s.stage[{i, t}]);
        IDirect3DBaseTexture9 *texture = nullptr;
        _vnD3D9Device->GetTexture(i, &texture);
        // Textures are kept as numbers, in the form the call log uses for its pointer arguments,
        // so both can be compared directly. A stage without a texture gives 0.
        s.texture[i] = D3d9ArgPtr(texture);
        // GetTexture adds a reference, which has to be given back or the texture would outlive its
        // owner.
        if (texture)
            texture->Release();
    }
    for (D3DRENDERSTATETYPE r : kStates)
        _vnD3D9Device->GetRenderState(r, &s.render[r]);
    return s;
}

// The states at each draw since `start` was taken (and the log cleared).
std::vector<Seen> AtDraws(Seen now)
{
    std::vector<Seen> out;
    // The calls are applied to `now` in order and a copy is stored at each draw. A state set once
    // therefore appears in all later draws until another call changes it, and changes after the
    // last draw are not returned.
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        const std::string name = r->name;
        // The lookup restricts the update to states the snapshot already holds; SetTexture below
        // takes each stage it meets.
        if (name == "SetTextureStageState" && now.stage.count({DWORD(r->args[0]), DWORD(r->args[1])}))
            now.stage[{DWORD(r->args[0]), DWORD(r->args[1])}] = DWORD(r->args[2]);
        else if (name == "SetRenderState" && now.render.count(DWORD(r->args[0])))
            now.render[DWORD(r->args[0])] = DWORD(r->args[1]);
        else if (name == "SetTexture")
            now.texture[DWORD(r->args[0])] = r->args[1];
        else if (name == "DrawIndexedPrimitive" || name == "DrawPrimitive")
            out.push_back(now);
    }
    return out;
}

// The template argument attaches the plug-in. The fixture owns all that a test builds, so tests
// return without cleaning up.
class LightMap : public worldtest::PluginEngine<VpLightMapPluginAttach>
{
  protected:
    void TearDown() override
    {
        // The atomics and their materials refer to the textures, so they go first, and both have
        // to be gone before the engine closes.
        made.DestroyAll();
        for (VnTexture *t : textures)
            VnTextureDestroy(t);
        worldtest::PluginEngine<VpLightMapPluginAttach>::TearDown();
    }

    VnTexture *Checker(const char *name)
    {
        // A throwaway record that only carries the size, so no object is tied to the texture. The
        // reference obtained goes into the list that TearDown releases.
        VpLightMapObject e = {};
        e.size = 2;
        VnTexture *t = _vpLightMapFindOrMake(&e, name);
        textures.push_back(t);
        return t;
    }

    // A two-set box whose second material is red, with a lightmap.
    VpAtomic *LightMappedBox(VnUInt32 format)
    {
        // Made once and then shared by both materials, and by further boxes until Restart.
        if (!base)
            base = Checker("base");
        // The second set of texture coordinates is added here in any case, because the lightmap is
        // mapped with it.
        VpGeometry *g = worldtest::MakeBox(format | vpGEOMETRYTEXTURED2,
                                           made.Material({255, 255, 255, 255}, base),
                                           made.Material({255, 0, 0, 255}, base));
        VpAtomic *a = made.AtomicOf(g);
        // Attaches the lightmap straight to the atomic's data. No chunk is read, so the pipeline,
        // which reading would have chosen, must be set on the next line.
        EXPECT_NE(_vpLightMapFindOrMake(_vpLightMapAtomicData(a), "light"), nullptr);
        a->pipeline = VpLightMapGetAtomicPipeline();
        return a;
    }

    std::vector<Seen> Draw(VpAtomic *a)
    {
        D3d9LogEnable(1);
        D3d9LogClear();
        // Taking the snapshot may itself log calls through the flush. The log is therefore cleared
        // again, so that the replay starts exactly from this state.
        const Seen start = Snapshot();
        D3d9LogClear();
        // Calls logged here stay available after the return, which the tests that count
        // ValidateDevice use.
        EXPECT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
        return AtDraws(start);
    }

    // The texture as a number, to be compared with the ones Seen holds.
    uint64_t D3DTextureOf(const VnTexture *t) { return D3d9ArgPtr(VnD3D9RasterGetExt(t->raster)->texture); }

    // Brings up the engine again on a device with other capabilities. Whatever was made on the old
    // device has to be destroyed beforehand.
    void Restart(const D3d9RecordConfig &config)
    {
        made.DestroyAll();
        for (VnTexture *t : textures)
            VnTextureDestroy(t);
        textures.clear();
        // Its texture has just been destroyed, and LightMappedBox would otherwise go on using it.
        base = nullptr;
        Reopen(config);
    }

    // The objects the tests build, destroyed in one go.
    pipetest::MadeObjects made;
    // One entry for each reference Checker obtained.
    std::vector<VnTexture *> textures;
    VnTexture *base = nullptr;
};

TEST_F(LightMap, AtomicChunksMakeOrFindTheirTextureAndWriteBackAsRead)
{
    VpAtomic *a = VpAtomicCreate();
    // Remembered as the pipeline of an atomic without a lightmap, for the comparison in the cases
    // below.
    VxPipeline *before = a->pipeline;
    // A name nobody provides: a checkerboard of the stored size, white at (0, 0).
    const Bytes in = ObjectExtension(3, 0xABCD, 4, "nowhere");
    ASSERT_TRUE(ReadExtension(&atomicTKList, a, in));
    VnTexture *t = VpLightMapAtomicGetMap(a);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "nowhere");
    EXPECT_EQ(VnRasterGetWidth(t->raster), 4);
    // The new texture was entered in the current dictionary, which is how later objects with that
    // name come to share it.
    EXPECT_EQ(VnTexDictionaryFindNamedTexture(VnTexDictionaryGetCurrent(), "nowhere"), t);
    EXPECT_EQ(a->pipeline, VpLightMapGetAtomicPipeline());
    VnImage *image = VnImageCreate(4, 4, 32);
    // The raster can't be looked at directly, so its content is copied into a 32-bit image.
    ASSERT_TRUE(VnImageAllocatePixels(image) && VnImageSetFromRaster(image, t->raster));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const VnRGBA p = reinterpret_cast<const VnRGBA *>(image->pixels + y * image->stride)[x];
            // Squares are one texel wide: (0, 0) and (1, 1) are white, (1, 0) and (0, 1) black.
            const VnUInt8 c = (x + y) % 2 ? 0 : 255;
            EXPECT_EQ(p.red, c) << x << "," << y;
            EXPECT_EQ(p.alpha, 255);
        }
    VnImageDestroy(image);
    // Equal byte for byte, including the second word 0xABCD, which has to be carried along.
    EXPECT_EQ(WriteExtension(&atomicTKList, a), in);

    // A copy holds its own reference; a second object of that name finds it.
    VpAtomic *b = VpAtomicClone(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(VpLightMapAtomicGetMap(b), t);
    // The original goes first, so the name read next is only valid if the clone has a reference of
    // its own.
    VpAtomicDestroy(a);
    EXPECT_STREQ(VpLightMapAtomicGetMap(b)->name, "nowhere");
    VpAtomicDestroy(b);
    // The dictionary keeps it for the next object of that name.
    EXPECT_EQ(VnTexDictionaryFindNamedTexture(VnTexDictionaryGetCurrent(), "nowhere"), t);
    // Both atomics have let go and just the dictionary's reference remains. The test never took
    // one, so it must not destroy the texture.
    EXPECT_EQ(t->refCount, 1);

    // Size 0 takes the default, written back as stored; an empty name gives
    // no texture and keeps the pipeline; flags 0 write nothing.
    struct Case
    {
        VnUInt32 flags, size;
        std::string name;
        VnInt32 width; // 0: no texture
        bool written;
    } cases[] = {{1, 0, "deflt", 128, true},
                 {1, 0, "", 0, true},
                 {0, 8, "quiet", 8, false},
                 // Far beyond any lightmap: the default, not a huge raster.
                 {1, 0x40000000, "huge", 128, true},
                 // 32 characters with no terminator: cut to 31.
                 {1, 2, std::string(32, 'n'), 2, true}};
    for (const Case &c : cases)
    {
        VpAtomic *x = VpAtomicCreate();
        // A bad size or name is not an error: each of these cases has to be read successfully.
        ASSERT_TRUE(ReadExtension(&atomicTKList, x, ObjectExtension(c.flags, 0, c.size, c.name))) << c.name;
        VnTexture *m = VpLightMapAtomicGetMap(x);
        EXPECT_EQ(m ? VnRasterGetWidth(m->raster) : 0, c.width) << c.name;
        // The pipeline changes only together with a texture, so the object with the empty name
        // keeps the one it was created with.
        EXPECT_EQ(x->pipeline, m ? VpLightMapGetAtomicPipeline() : before) << c.name;
        if (m && c.name.size() == 32)
        {
            // One place is kept for the terminator, which leaves 31 of the 32 characters.
            EXPECT_EQ(std::string(m->name), std::string(31, 'n'));
        }
        const Bytes out = WriteExtension(&atomicTKList, x);
        EXPECT_EQ(!out.empty(), c.written) << c.name;
        if (c.written && m && c.size == 0)
        {
            // The default was settled while reading, so the record now says 128 where 0 came in.
            EXPECT_EQ(out, ObjectExtension(c.flags, 0, 128, c.name)) << c.name;
        }
        VpAtomicDestroy(x);
    }

    // A sub-chunk without the inner chunk, or one cut short, fails the read.
    Bytes cut = ObjectExtension(1, 0, 2, "cut");
    // Here the sub-chunk contains a single word, too little for the header of the inner chunk.
    const Bytes wrong = Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDLIGHTMAPPLUGIN, Chunk().u32(7).v).v).v;
    // Byte 16 is the low byte of the sub-chunk's size: 12 bytes of extension header, then 4 of id.
    // The inner header still promises the full record, so it claims 8 bytes more than there are.
    cut[12 + 4] -= 8; // the sub-chunk shorter than its record
    cut.resize(cut.size() - 8);
    for (const Bytes &bad : {wrong, cut})
    {
        VpAtomic *x = VpAtomicCreate();
        EXPECT_FALSE(ReadExtension(&atomicTKList, x, bad));
        // A failed read must not leave a texture attached either.
        EXPECT_EQ(VpLightMapAtomicGetMap(x), nullptr);
        VpAtomicDestroy(x);
    }
}

TEST_F(LightMap, UnlitGeometryDrawsTextureThenLightMapOnTwoStages)
{
    // Neither lit nor prelit, so the material colour is the only colour besides the two textures.
    VpAtomic *a = LightMappedBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYMODULATEMATERIALCOLOR);
    const uint64_t light = D3DTextureOf(VpLightMapAtomicGetMap(a)), tex = D3DTextureOf(base);
    const std::vector<Seen> draws = Draw(a);
    // One draw for each of the two materials, since both textures fit into a single pass.
    ASSERT_EQ(draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const Seen &s = draws[i];
        EXPECT_EQ(s.Render(D3DRS_LIGHTING), 0u);
        EXPECT_EQ(s.texture.at(0), tex);
        EXPECT_EQ(s.texture.at(1), light);
        EXPECT_EQ(s.Stage(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
        EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
        // The vertices bring no colour, so the material's is handed over as the texture factor:
        // stage 0 gives texture times material, and stage 1 multiplies the result by the lightmap.
        EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
        EXPECT_EQ(s.Stage(1, D3DTSS_COLOROP), D3DTOP_MODULATE);
        EXPECT_EQ(s.Stage(1, D3DTSS_COLORARG1), D3DTA_TEXTURE);
        EXPECT_EQ(s.Stage(1, D3DTSS_COLORARG2), D3DTA_CURRENT);
        // Alpha passes through stage 1 unchanged, so the lightmap has no say in the transparency.
        EXPECT_EQ(s.Stage(1, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
        EXPECT_EQ(s.Stage(1, D3DTSS_ALPHAARG1), D3DTA_CURRENT);
        // The lightmap is read with the second coordinate set while the base texture uses the
        // first.
        EXPECT_EQ(s.Stage(1, D3DTSS_TEXCOORDINDEX), 1u);
        EXPECT_EQ(s.Stage(2, D3DTSS_COLOROP), D3DTOP_DISABLE);
    }
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    // The factor is packed as alpha, red, green, blue, so opaque red becomes 0xFFFF0000. It
    // differs from the first draw, which shows that it is set for each material.
    EXPECT_EQ(draws[1].Render(D3DRS_TEXTUREFACTOR), 0xFFFF0000u);
    // Afterwards stage 1 is off again and holds no texture.
    const Seen after = Snapshot();
    EXPECT_EQ(after.Stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    // A texture left here would affect whatever is drawn next with two stages.
    EXPECT_EQ(after.texture.at(1), 0u);
}

TEST_F(LightMap, OneStageDrawsASecondPassThatMultipliesTheFrameWithFogWhite)
{
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    // With one texture at a time the lightmap can't share a pass with the base texture.
    config.adapters[0].caps.MaxSimultaneousTextures = 1;
    Restart(config);
    VpAtomic *a = LightMappedBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED);
    const uint64_t light = D3DTextureOf(VpLightMapAtomicGetMap(a)), tex = D3DTextureOf(base);
    const VnUInt32 fogColour = 0xFF204060;
    VnRenderStateSet(vnRSFOGENABLE, reinterpret_cast<void *>(1));
    VnRenderStateSet(vnRSFOGCOLOR, reinterpret_cast<void *>(uintptr_t(fogColour)));
    // Taken with the fog already on, so the comparisons at the end are with what the application
    // had set.
    const Seen before = Snapshot();
    const std::vector<Seen> draws = Draw(a);
    // Two passes for each of the two meshes.
    ASSERT_EQ(draws.size(), 4u);
    for (size_t mesh = 0; mesh < 2; ++mesh)
    {
        // Both passes of a mesh come before the next mesh, so the pairs are draws 0 and 1, then 2
        // and 3.
        const Seen &first = draws[2 * mesh], &second = draws[2 * mesh + 1];
        EXPECT_EQ(first.texture.at(0), tex);
        // The material flag is missing this time, so the texture goes out alone, without a factor.
        EXPECT_EQ(first.Stage(0, D3DTSS_COLOROP), D3DTOP_SELECTARG1);
        EXPECT_EQ(first.Stage(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
        EXPECT_EQ(first.Stage(0, D3DTSS_TEXCOORDINDEX), 0u);
        EXPECT_EQ(first.Stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
        EXPECT_EQ(first.Render(D3DRS_FOGCOLOR), fogColour);
        EXPECT_EQ(first.Render(D3DRS_ZWRITEENABLE), before.Render(D3DRS_ZWRITEENABLE));
        EXPECT_EQ(second.texture.at(0), light);
        EXPECT_EQ(second.Stage(0, D3DTSS_COLOROP), D3DTOP_SELECTARG1);
        EXPECT_EQ(second.Stage(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
        EXPECT_EQ(second.Stage(0, D3DTSS_TEXCOORDINDEX), 1u);
        // The first pass has already stored the depth of these same triangles.
        EXPECT_EQ(second.Render(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(second.Render(D3DRS_ALPHABLENDENABLE), 1u);
        // Source times zero plus frame times source colour: the frame is multiplied by the
        // lightmap. A white texel leaves a frame value of 200 at 200, and a black one makes it 0.
        EXPECT_EQ(second.Render(D3DRS_SRCBLEND), D3DBLEND_ZERO);
        EXPECT_EQ(second.Render(D3DRS_DESTBLEND), D3DBLEND_SRCCOLOR);
        // The first pass has already applied the fog. In a multiplying pass fog must fade towards
        // white, the factor 1; with the real colour distant pixels would be tinted a second time.
        EXPECT_EQ(second.Render(D3DRS_FOGCOLOR), 0xFFFFFFFFu);
    }
    const Seen after = Snapshot();
    // All that the second pass changed has to be back, or the next object would inherit it.
    EXPECT_EQ(after.Render(D3DRS_FOGCOLOR), fogColour);
    EXPECT_EQ(after.Render(D3DRS_ZWRITEENABLE), before.Render(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(after.Render(D3DRS_SRCBLEND), before.Render(D3DRS_SRCBLEND));
    EXPECT_EQ(after.Render(D3DRS_DESTBLEND), before.Render(D3DRS_DESTBLEND));
    EXPECT_EQ(after.Stage(0, D3DTSS_TEXCOORDINDEX), 0u);
    VnRenderStateSet(vnRSFOGENABLE, nullptr);
}

TEST_F(LightMap, PrelitGeometryBlendsThreeStagesWhenTheDeviceValidatesThem)
{
    // Without a pixel-shader version above 1.0 the device is asked, once
    // per modulation setting; a refusal gives the lit two-pass path.
    for (HRESULT answer : {D3D_OK, D3DERR_UNSUPPORTEDCOLOROPERATION})
    {
        // Starts from the default for each answer, so that nothing carries over from the round
        // before.
        D3d9RecordConfig config = D3d9RecordDefaultConfig();
        config.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
        config.validateResult = answer;
        // A restart also drops the answer kept from the previous round, so the device has to be
        // asked anew.
        Restart(config);
        VpAtomic *a = LightMappedBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYPRELIT |
                                     vpGEOMETRYMODULATEMATERIALCOLOR);
        const uint64_t light = D3DTextureOf(VpLightMapAtomicGetMap(a)), tex = D3DTextureOf(base);
        std::vector<Seen> draws = Draw(a);
        // Two meshes are drawn but one question is enough, as both have the same modulation
        // setting.
        EXPECT_EQ(D3d9LogCountOf("ValidateDevice"), 1u);
        if (answer == D3D_OK)
        {
            ASSERT_EQ(draws.size(), 2u);
            // The second mesh has the red material, so its factor can't be mistaken for the plain
            // white default.
            const Seen &s = draws[1];
            EXPECT_EQ(s.texture.at(0), light);
            // The order is turned round here: the lightmap is first added to the prelit vertex
            // colour, stage 1 multiplies the sum by the base texture and stage 2 by the material.
            // With the base first, the vertex colour would be added unfiltered.
            EXPECT_EQ(s.Stage(0, D3DTSS_COLOROP), D3DTOP_ADD);
            EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
            EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
            // Alpha begins with the vertex's and is multiplied by the base texture's in stage 1;
            // the lightmap's is left out.
            EXPECT_EQ(s.Stage(0, D3DTSS_ALPHAARG1), D3DTA_DIFFUSE);
            EXPECT_EQ(s.Stage(0, D3DTSS_TEXCOORDINDEX), 1u);
            EXPECT_EQ(s.texture.at(1), tex);
            EXPECT_EQ(s.Stage(1, D3DTSS_COLOROP), D3DTOP_MODULATE);
            EXPECT_EQ(s.Stage(1, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
            EXPECT_EQ(s.Stage(1, D3DTSS_TEXCOORDINDEX), 0u);
            // Unlit and modulating: the material colour on stage 2.
            EXPECT_EQ(s.Stage(2, D3DTSS_COLOROP), D3DTOP_MODULATE);
            EXPECT_EQ(s.Stage(2, D3DTSS_COLORARG1), D3DTA_TFACTOR);
            EXPECT_EQ(s.Render(D3DRS_TEXTUREFACTOR), 0xFFFF0000u);
        }
        else
        {
            ASSERT_EQ(draws.size(), 4u);
            // The two passes of the second, red mesh.
            const Seen &first = draws[2], &second = draws[3];
            EXPECT_EQ(first.texture.at(0), tex);
            EXPECT_EQ(first.Stage(0, D3DTSS_COLOROP), D3DTOP_SELECTARG1);
            // Colour comes from the texture alone, but the alpha is already combined in this
            // stage.
            EXPECT_EQ(first.Stage(0, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
            EXPECT_EQ(first.Stage(1, D3DTSS_COLOROP), D3DTOP_MODULATE);
            // The material colour takes the stage after the texture, so the first pass leaves
            // texture times material in the frame.
            EXPECT_EQ(first.Stage(1, D3DTSS_COLORARG1), D3DTA_TFACTOR);
            EXPECT_EQ(second.texture.at(0), light);
            // The second pass forms lightmap plus vertex colour, and the blend multiplies the
            // frame by it. The result is the same product that the three stages give in one pass.
            EXPECT_EQ(second.Stage(0, D3DTSS_COLOROP), D3DTOP_ADD);
            EXPECT_EQ(second.Stage(0, D3DTSS_TEXCOORDINDEX), 1u);
            EXPECT_EQ(second.Stage(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
            EXPECT_EQ(second.Render(D3DRS_SRCBLEND), D3DBLEND_ZERO);
            EXPECT_EQ(second.Render(D3DRS_DESTBLEND), D3DBLEND_SRCCOLOR);
        }
        // The answer is kept.
        draws = Draw(a);
        // Draw cleared the log, so zero means that the second rendering asked nothing; the number
        // of draws shows that it took the same path.
        EXPECT_EQ(D3d9LogCountOf("ValidateDevice"), 0u);
        EXPECT_EQ(draws.size(), answer == D3D_OK ? 2u : 4u);
    }
}
} // namespace

namespace
{
TEST_F(LightMap, SectorsTakeTheSectorPipelineAndWorldsKeepTheirValue)
{
    // The smallest world that has a sector: three vertices and one triangle.
    pipetest::OneSectorWorld spec;
    spec.vertices = {{{0, 0, 0}, {0, 0, 1}, {255, 255, 255, 255}, {0, 0}},
                     {{1, 0, 0}, {0, 0, 1}, {255, 255, 255, 255}, {1, 0}},
                     {{0, 1, 0}, {0, 0, 1}, {255, 255, 255, 255}, {0, 1}}};
    spec.triangles = {{{0, 1, 2}, 0}};
    VpWorld *world = pipetest::ReadWorld(spec);
    ASSERT_NE(world, nullptr);
    VpWorldSector *sector = nullptr;
    // The assignment both stores the sector and serves as the return value. With a single sector
    // there is no question which one is kept.
    VpWorldForAllWorldSectors(
        world, [](VpWorldSector *s, void *out) { return *static_cast<VpWorldSector **>(out) = s; }, &sector);
    ASSERT_NE(sector, nullptr);
    const Bytes in = ObjectExtension(1, 9, 2, "ground_lm");
    ASSERT_TRUE(ReadExtension(&sectorTKList, sector, in));
    ASSERT_NE(VpLightMapWorldSectorGetMap(sector), nullptr);
    // Reading also selects the pipeline, but the one for sectors, which is separate from that of
    // atomics.
    EXPECT_EQ(sector->pipeline, VpLightMapGetWorldSectorPipeline());
    // The record has the same layout as an atomic's, and the second word, 9, is preserved here
    // too.
    EXPECT_EQ(WriteExtension(&sectorTKList, sector), in);

    // The world's value: written only once read (bit 0 set by the read).
    EXPECT_TRUE(WriteExtension(&worldTKList, world).empty());
    // A world has only one word in its inner chunk, with neither size nor name.
    Chunk body;
    body.u32(vpIDLIGHTMAPPLUGIN).u32(4).u32(_vnStreamEncodeVersion(vpLIGHTMAPCHUNKVERSION, vpLIGHTMAPCHUNKBUILD));
    body.u32(0x1234);
    const Bytes worldIn = Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDLIGHTMAPPLUGIN, body.v).v).v;
    ASSERT_TRUE(ReadExtension(&worldTKList, world, worldIn));
    EXPECT_EQ(_vpLightMapWorldData(world)->flags & 1, 1u);
    // The value 0x1234 has bit 0 clear and comes back unchanged. The mark that a value was read is
    // therefore not mixed into what is written, which would have given 0x1235.
    EXPECT_EQ(WriteExtension(&worldTKList, world), worldIn);
    VpWorldDestroy(world);
}
} // namespace
