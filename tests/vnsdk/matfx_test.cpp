// Material effects: records, their chunks on materials, atomics and sectors,
// the bumped texture, and the bump vertices built on the CPU.
#include <cmath>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;

// Runs the material effects through an engine that is set up afresh for a test, with the plugin
// attached and one texture dictionary made current. Materials are written to and read from byte
// buffers by Write and Read, and a texture named in such a buffer is found again by name in the
// dictionary, which is why tests can compare texture pointers. A slot owns a reference to its
// texture, so tests add one when they fill a slot by hand and let VpMaterialDestroy release it. A
// count of 1 at the end therefore means that just the dictionary still holds the texture.
class MatFX : public worldtest::WorldEngine
{
  protected:
    // The attach must come before the registries close; a later attempt returns 0.
    void RegisterPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }

    void SetUp() override
    {
        WorldEngine::SetUp();
        dict = VnTexDictionaryCreate();
        ASSERT_TRUE(dict);
        // The dictionary must be current before a material is read, since texture names in the
        // stream are looked up there.
        VnTexDictionarySetCurrent(dict);
    }
    void TearDown() override
    {
        // The read callback is global, so a test that installed FailingRead would otherwise pass
        // it on to the next test.
        VnTextureSetReadCallBack(_vnTextureDefaultRead);
        // Textures made by MakeTexture go with the dictionary, which has to happen while the
        // engine still runs.
        VnTexDictionaryDestroy(dict);
        WorldEngine::TearDown();
    }

    // A texture of w x h pixels from `pixel(x, y)`, named, in the dictionary
    // (which keeps the creation reference).
    template <typename F> VnTexture *MakeTexture(const char *name, VnInt32 w, VnInt32 h, F pixel)
    {
        VnImage *image = VnImageCreate(w, h, 32);
        VnImageAllocatePixels(image);
        // Rows are addressed through the stride, which may be larger than w * 4 bytes, and pixels
        // within a row by their VnRGBA index.
        for (VnInt32 y = 0; y < h; ++y)
            for (VnInt32 x = 0; x < w; ++x)
                reinterpret_cast<VnRGBA *>(VnImageGetPixels(image) + y * VnImageGetStride(image))[x] = pixel(x, y);
        VnRaster *raster = VnRasterCreate(w, h, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
        EXPECT_TRUE(raster && VnRasterSetFromImage(raster, image));
        VnImageDestroy(image);
        VnTexture *t = VnTextureCreate(raster);
        VnTextureSetName(t, name);
        // The creation reference now belongs to the dictionary, so callers must not destroy the
        // returned texture; its count starts at 1.
        VnTexDictionaryAddTexture(dict, t);
        return t;
    }
    // The default width of 4 is what makes the bump tests expect an inverse width of 1 / 4 = 0.25.
    VnTexture *Plain(const char *name, VnRGBA c = {10, 20, 30, 255}, VnInt32 w = 4)
    {
        return MakeTexture(name, w, w, [c](VnInt32, VnInt32) { return c; });
    }

    static Bytes Write(const VpMaterial *m)
    {
        return worldtest::Written([m](VnStream *s) { return VpMaterialStreamWrite(m, s) != nullptr; });
    }
    // Returns null when the reader rejects the chunk; otherwise the caller owns the material.
    static VpMaterial *Read(const Bytes &b)
    {
        return worldtest::ReadChunk(b, vpCHUNKMATERIAL, [](VnStream *s) { return VpMaterialStreamRead(s); });
    }
    static VpMaterial *RoundTrip(const VpMaterial *m) { return Read(Write(m)); }

    // A material chunk whose extension holds a 0x120 body.
    static Bytes MaterialWithBody(const Bytes &body)
    {
        // Four 32-bit words and three floats, 28 bytes in all, form a plain material, so the body
        // under test is the sole content of the extension.
        const Bytes record = Chunk().u32(0).u32(0xFFFFFFFF).u32(0).u32(0).f32(1).f32(1).f32(1).v;
        return Chunk()
            .chunk(vpCHUNKMATERIAL,
                   Chunk().chunk(vnCHUNKSTRUCT, record).chunk(vnCHUNKEXTENSION, Chunk().chunk(0x120, body).v).v)
            .v;
    }
    // The result includes the texture's chunk header, so it can be appended directly after a
    // texture flag of 1 in a hand-made effect body.
    static Bytes TextureChunk(const VnTexture *t)
    {
        return worldtest::Written([t](VnStream *s) { return VnTextureStreamWrite(t, s) != nullptr; });
    }

    VnTexDictionary *dict = nullptr;
};

// For each effect type the slots that exist are filled, the material is written, read back and
// compared slot by slot, then written again to prove that nothing was lost.
TEST_F(MatFX, EffectsRoundTripThroughTheMaterialChunkAsStored)
{
    VnTexture *env = Plain("chrome");
    VnTexture *dual = Plain("dirt");
    VnTexture *bumped = Plain("bumped");
    VnTexture *bump = Plain("bump");
    for (VpMatFXEffectType type : {vpMATFXBUMP, vpMATFXENV, vpMATFXBUMPENV, vpMATFXDUALTEXTURE,
                                   vpMATFXUVTRANSFORM, vpMATFXUVTRANSFORMDUAL})
    {
        SCOPED_TRACE(type);
        VpMaterial *m = VpMaterialCreate();
        ASSERT_EQ(VpMatFXMaterialSetEffects(m, type), m);
        // Which slots exist depends on the effect type, and the lookup gives null for an absent
        // one. The combined bump and environment type fills two of these blocks in one round.
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP))
        {
            s->bump.coefficient = -0.5f; // 0.5 in the stream
            s->bump.bumpedTexture = VnTextureAddRef(bumped);
            s->bump.bumpTexture = VnTextureAddRef(bump);
        }
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV))
        {
            s->env.coefficient = 0.75f;
            s->env.fbAlpha = 1;
            s->env.texture = VnTextureAddRef(env);
        }
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTDUAL))
        {
            s->dual.texture = VnTextureAddRef(dual);
            // The pair 9, 1 differs from the default 5, 6, so a reader that ignored the stored
            // modes would be caught.
            _vpMatFXDualSetBlendModes(m, 9, 1);
        }
        const Bytes bytes = Write(m);
        VpMaterial *back = Read(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(VpMatFXMaterialGetEffects(back), type);
        const VpMatFXRecord *a = _vpMatFXMaterialGetRecord(m);
        const VpMatFXRecord *b = _vpMatFXMaterialGetRecord(back);
        // Slots are compared by position, so their order has to survive as well. Types without a
        // case below are checked by their slot type alone.
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(b->slot[i].slotType, a->slot[i].slotType);
            switch (a->slot[i].slotType)
            {
            case vpMATFXSLOTBUMP:
                EXPECT_EQ(b->slot[i].bump.coefficient, -0.5f);
                // Equal pointers show that the reader found the existing texture in the dictionary
                // and did not make a second one.
                EXPECT_EQ(b->slot[i].bump.bumpedTexture, bumped);
                EXPECT_EQ(b->slot[i].bump.bumpTexture, bump);
                // The inverse width is not in the stream; the reader derives it from the 4 pixel
                // wide bump texture as 1 / 4.
                EXPECT_FLOAT_EQ(b->slot[i].bump.invBumpWidth, 0.25f);
                break;
            case vpMATFXSLOTENV:
                EXPECT_EQ(b->slot[i].env.coefficient, 0.75f);
                EXPECT_EQ(b->slot[i].env.fbAlpha, 1u);
                EXPECT_EQ(b->slot[i].env.texture, env);
                break;
            case vpMATFXSLOTDUAL:
                EXPECT_EQ(b->slot[i].dual.texture, dual);
                EXPECT_EQ(b->slot[i].dual.srcBlend, 9);
                EXPECT_EQ(b->slot[i].dual.dstBlend, 1);
                break;
            }
        }
        // Equal bytes on the second write also cover fields that the slot comparison above leaves
        // out.
        EXPECT_EQ(Write(back), bytes);
        VpMaterialDestroy(back);
        VpMaterialDestroy(m);
    }
    // The stream holds the coefficient with its sign flipped back.
    VpMaterial *m = VpMaterialCreate();
    VpMatFXMaterialSetEffects(m, vpMATFXBUMP);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP)->bump.coefficient = -0.5f;
    const Bytes bytes = Write(m);
    // Six words: effect type 1, slot type 1, the coefficient as 0.5 for the -0.5 held in memory,
    // two zero flags for the absent bumped and bump textures, and a second slot of type 0.
    const Bytes body = Chunk().u32(1).u32(1).f32(0.5f).u32(0).u32(0).u32(0).v;
    // The body is searched for within the whole material chunk, because the material's own data
    // and headers come before it.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), body.begin(), body.end()), bytes.end());
    VpMaterialDestroy(m);
    // Only the dictionary's references are left.
    for (VnTexture *t : {env, dual, bumped, bump})
        EXPECT_EQ(VnTextureGetRefCount(t), 1);
}

TEST_F(MatFX, AnUnknownEffectTypeStaysAndIsWrittenWithTwoEmptySlots)
{
    // Type 7 is none of the known effects; the two zero words after it are the types of its empty
    // slots.
    const Bytes bytes = MaterialWithBody(Chunk().u32(7).u32(0).u32(0).v);
    VpMaterial *m = Read(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(VpMatFXMaterialGetEffects(m), 7);
    EXPECT_EQ(VpMaterialStreamGetSize(m), VpMaterialStreamGetSize(m)); // sized without a crash
    const Bytes back = Write(m);
    // Wrapping the expected body in its 0x120 header makes the search check the written length
    // along with the 12 bytes of content.
    const Bytes want = Chunk().chunk(0x120, Chunk().u32(7).u32(0).u32(0).v).v;
    EXPECT_NE(std::search(back.begin(), back.end(), want.begin(), want.end()), back.end());
    VpMaterialDestroy(m);
}

TEST_F(MatFX, SettingEffectsReleasesOrKeepsTheRecordsContents)
{
    VnTexture *dual = Plain("dual");
    VpMaterial *m = VpMaterialCreate();
    EXPECT_EQ(VpMatFXMaterialGetEffects(m), vpMATFXNONE);
    EXPECT_EQ(_vpMatFXMaterialGetRecord(m), nullptr);
    // Size of a material without any effect record, the baseline for the check after the effect is
    // set back to none.
    const VnUInt32 bare = VpMaterialStreamGetSize(m);
    VpMatFXMaterialSetEffects(m, vpMATFXDUALTEXTURE);
    // This pointer is used again after the next call, which works because setting the same type
    // leaves the slot in its place.
    VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTDUAL);
    s->dual.texture = VnTextureAddRef(dual);
    _vpMatFXDualSetBlendModes(m, 2, 2);
    // The same type again keeps the texture but resets the blend pair.
    VpMatFXMaterialSetEffects(m, vpMATFXDUALTEXTURE);
    EXPECT_EQ(s->dual.texture, dual);
    EXPECT_EQ(s->dual.srcBlend, 5);
    EXPECT_EQ(s->dual.dstBlend, 6);
    // Type 0 releases every texture and keeps the (empty) record.
    const VpMatFXRecord *record = _vpMatFXMaterialGetRecord(m);
    VpMatFXMaterialSetEffects(m, vpMATFXNONE);
    // The record is emptied and kept, not freed and allocated anew, so its address stays the same.
    EXPECT_EQ(_vpMatFXMaterialGetRecord(m), record);
    EXPECT_EQ(VpMatFXMaterialGetEffects(m), vpMATFXNONE);
    // The slot's reference is gone: the count falls from 2 to the dictionary's 1.
    EXPECT_EQ(VnTextureGetRefCount(dual), 1);
    // An empty record adds nothing to the stream, not even a chunk header, so the size is that of
    // a material that never had an effect.
    EXPECT_EQ(VpMaterialStreamGetSize(m), bare);
    // Another type empties the record first.
    VpMatFXMaterialSetEffects(m, vpMATFXENV);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV)->env.texture = VnTextureAddRef(dual);
    VpMatFXMaterialSetEffects(m, vpMATFXBUMP);
    // Going from the environment effect to the bump effect released the environment texture;
    // without that the count would stay at 2.
    EXPECT_EQ(VnTextureGetRefCount(dual), 1);
    EXPECT_EQ(_vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV), nullptr);
    VpMaterialDestroy(m);
}

// Two materials must end up with separate references, so that either can be destroyed without
// taking the texture from the other.
TEST_F(MatFX, CopyGivesTheCopyItsOwnReferences)
{
    VnTexture *env = Plain("env");
    VpMaterial *a = VpMaterialCreate();
    VpMatFXMaterialSetEffects(a, vpMATFXENV);
    VpMatFXSlot *s = _vpMatFXMaterialFindSlot(a, vpMATFXSLOTENV);
    s->env = {nullptr, VnTextureAddRef(env), 0.25f, 1};
    VpMaterial *b = VpMaterialCreate();
    // Calls the plugins' copy step directly on an existing material, which needs no material
    // clone.
    _vnPluginRegistryCopyObject(&materialTKList, b, a);
    const VpMatFXSlot *t = _vpMatFXMaterialFindSlot(b, vpMATFXSLOTENV);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->env.texture, env);
    EXPECT_EQ(t->env.coefficient, 0.25f);
    // One reference each for the dictionary, the original and the copy.
    EXPECT_EQ(VnTextureGetRefCount(env), 3);
    VpMaterialDestroy(a);
    VpMaterialDestroy(b);
    // Both destroys gave back exactly one reference, which takes the count from 3 to 1.
    EXPECT_EQ(VnTextureGetRefCount(env), 1);
}

// A read callback that records `code` and finds nothing.
VnInt32 readError = 0;
// Stands in for the texture file reader. A test sets readError before reading a material, and the
// code recorded here decides whether the texture counts as missing or the whole read fails.
VnTexture *FailingRead(const char *, const char *)
{
    _vnErrorRecord(0, readError);
    return nullptr;
}

// The same bytes are read three times while the texture cannot be found, each time with another
// error code from the read callback.
TEST_F(MatFX, AMissingTextureKeepsTheEffectAndOtherTextureErrorsFailTheRead)
{
    VnTexture *env = Plain("chrome");
    VpMaterial *m = VpMaterialCreate();
    VpMatFXMaterialSetEffects(m, vpMATFXENV);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV)->env = {nullptr, VnTextureAddRef(env), 0.5f, 0};
    const Bytes bytes = Write(m);
    VpMaterialDestroy(m);
    // With the texture out of the dictionary and no dictionary current, the lookup by name fails
    // and the reader falls back to the callback. The texture itself stays alive through its
    // remaining reference.
    VnTexDictionaryRemoveTexture(env);
    VnTexDictionarySetCurrent(nullptr);
    VnTextureSetReadCallBack(FailingRead);
    struct Case
    {
        VnInt32 code;
        bool reads;
    };
    // The first two codes mean a texture that is simply not there, and the effect survives with a
    // null texture. Running out of memory is a real failure and must reach the caller.
    for (const Case c : {Case{vnERRORTEXTURENOTFOUND, true}, Case{vnERRORCORE, true}, Case{vnERRORMEMORY, false}})
    {
        SCOPED_TRACE(c.code);
        readError = c.code;
        // The baseline is taken anew in each round and compared at its end, so a leak is reported
        // under the code that caused it.
        const long live = worldtest::Live();
        VpMaterial *back = Read(bytes);
        // Taken straight after the read, before a later call can replace the error or the next
        // round can see it.
        const VnError e = coretest::TakeError();
        if (c.reads)
        {
            ASSERT_TRUE(back);
            EXPECT_EQ(VpMatFXMaterialGetEffects(back), vpMATFXENV);
            const VpMatFXSlot *s = _vpMatFXMaterialFindSlot(back, vpMATFXSLOTENV);
            EXPECT_EQ(s->env.texture, nullptr);
            // The rest of the slot's data is still read when its texture is missing.
            EXPECT_EQ(s->env.coefficient, 0.5f);
            VpMaterialDestroy(back);
        }
        else
        {
            EXPECT_EQ(back, nullptr);
            EXPECT_EQ(e.errorCode, vnERRORMEMORY); // the texture reader's error is kept
        }
        EXPECT_EQ(worldtest::Live(), live);
    }
    // Back in the dictionary, the texture is released with it in TearDown.
    VnTexDictionaryAddTexture(dict, env);
    VnTexDictionarySetCurrent(dict);
}

TEST_F(MatFX, SlotDataOfAnotherTypeThanTheEffectIsSkipped)
{
    VnTexture *dual = Plain("dual");
    // In the first body slot 0 has type 4, blend modes 9 and 1, a texture flag and the texture;
    // slot 1 has type 1, a coefficient, an empty bumped flag, then a flag and the texture. The
    // reader must consume the bytes of a slot it does not want, or the next slot would start at
    // the wrong place.
    const Bytes tex = TextureChunk(dual);
    // Environment effect, but slot 0 claims dual data with a texture, slot 1
    // bump data; a bump slot with only a bump texture under effect 0.
    const Bytes bodies[] = {
        Chunk().u32(vpMATFXENV).u32(4).u32(9).u32(1).u32(1).bytes(tex).u32(1).f32(1).u32(0).u32(1).bytes(tex).v,
        Chunk().u32(vpMATFXNONE).u32(1).f32(1).u32(0).u32(1).bytes(tex).u32(0).v,
    };
    for (const Bytes &body : bodies)
    {
        VpMaterial *m = Read(MaterialWithBody(body));
        ASSERT_TRUE(m);
        EXPECT_EQ(_vpMatFXMaterialFindSlot(m, vpMATFXSLOTDUAL), nullptr);
        EXPECT_EQ(_vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP), nullptr);
        VpMaterialDestroy(m);
        // A texture met while skipping a slot takes a reference when it is read, and that has to
        // be given back.
        EXPECT_EQ(VnTextureGetRefCount(dual), 1);
    }
}

// Damaged input may be accepted or refused here; what counts is that the number of live
// allocations returns to the baseline and no texture reference is left behind.
TEST_F(MatFX, HostileChunksFailWithoutLeaks)
{
    VnTexture *env = Plain("env");
    VnTexture *bump = Plain("bump");
    VpMaterial *m = VpMaterialCreate();
    // This effect fills both slots, and with three texture references the chunk has many nested
    // headers to cut or damage.
    VpMatFXMaterialSetEffects(m, vpMATFXBUMPENV);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP)->bump.bumpTexture = VnTextureAddRef(bump);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP)->bump.bumpedTexture = VnTextureAddRef(env);
    _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV)->env = {nullptr, VnTextureAddRef(env), 1, 0};
    const Bytes good = Write(m);
    VpMaterialDestroy(m);
    // Measured after the good material is gone, so it counts just what the fixture and the two
    // textures hold.
    const long live = worldtest::Live();
    // Every truncation of the chunk and a flipped byte at every offset.
    for (size_t n = 0; n < good.size(); ++n)
    {
        // Cuts run from the empty buffer, n = 0, to one byte short of the full chunk.
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        if (VpMaterial *r = Read(cut))
            VpMaterialDestroy(r);
        Bytes bad = good;
        // Inverts all eight bits of one byte, so 0x01 becomes 0xFE; lengths, types, flags and
        // names all get hit in turn.
        bad[n] ^= 0xFF;
        if (VpMaterial *r = Read(bad))
            VpMaterialDestroy(r);
        // Clears an error left by either read so that it does not carry over to the next offset.
        coretest::TakeError();
        // Stops at the first offset that leaks and prints it.
        ASSERT_EQ(worldtest::Live(), live) << n;
    }
    // A texture flag followed by a chunk longer than the body.
    const Bytes body = Chunk().u32(vpMATFXENV).u32(2).f32(1).u32(0).u32(1).u32(vnCHUNKTEXTURE).u32(5000).u32(0).v;
    // The nested texture header claims 5000 bytes while the body ends right after that header, so
    // the whole material must be refused.
    EXPECT_EQ(Read(MaterialWithBody(body)), nullptr);
    EXPECT_EQ(worldtest::Live(), live);
    EXPECT_EQ(VnTextureGetRefCount(env), 1);
    EXPECT_EQ(VnTextureGetRefCount(bump), 1);
}

TEST_F(MatFX, AtomicFlagIsReadWrittenAndCopied)
{
    VpAtomic *a = VpAtomicCreate();
    ASSERT_TRUE(a);
    // The order matters: the atomic ends with flag 1, which the pipeline and clone checks below
    // depend on.
    for (VnUInt32 flag : {0u, 1u})
    {
        const Bytes ext = Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(0x120, Chunk().u32(flag).v).v).v;
        // The memory stream only reads from the buffer, so casting away const is harmless; ext
        // must outlive the stream.
        VnMemory mem = {const_cast<VnUInt8 *>(ext.data()), static_cast<VnUInt32>(ext.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &mem);
        // Feeds the extension straight to the atomic's plugins, without the rest of an atomic
        // chunk around it.
        ASSERT_TRUE(_vnPluginRegistryReadDataChunks(&atomicTKList, s, a));
        VnStreamClose(s, nullptr);
        EXPECT_EQ(VpMatFXAtomicQueryEffects(a), flag);
    }
    // Reading a set flag also gives the atomic the effect pipeline, as no call here does so by
    // itself.
    EXPECT_EQ(a->pipeline, _vpMatFXD3D9GetAtomicPipeline());
    VpAtomic *b = VpAtomicClone(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(VpMatFXAtomicQueryEffects(b), 1u);
    VpAtomicDestroy(b);
    VpAtomicDestroy(a);
}

// SetUp has already attached the plugin and brought the engine up, so this second call comes too
// late.
TEST_F(MatFX, AttachFailsOnceTheRegistriesAreClosed) { EXPECT_EQ(VpMatFXPluginAttach(), 0); }

TEST_F(MatFX, BumpedNamesInterleaveUpToThirtyCharacters)
{
    // Room for the longest name, 30 characters, and its terminator.
    char out[vpMATFXBUMPEDNAMELENGTH + 1];
    // Characters are taken in turn, a X b Y, and what is left of the longer name, c, follows.
    _vpMatFXInterleaveNames(out, "abc", "XY");
    EXPECT_STREQ(out, "aXbYc");
    // Twenty characters from each name would give 40; the result stops at 30, which is 15 from
    // each, ending in oO.
    _vpMatFXInterleaveNames(out, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(out, "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoO");
    _vpMatFXInterleaveNames(out, "", "XY");
    EXPECT_STREQ(out, "XY");
}

// Checks the pixels, name, owner and reference count of a bumped texture, then that a second
// material with the same pair shares it.
TEST_F(MatFX, BumpedTextureHoldsBaseColourAndBumpHeightAndIsReused)
{
    VnTexture *base = MakeTexture("abc", 4, 4, [](VnInt32 x, VnInt32) {
        return VnRGBA{static_cast<VnUInt8>(40 * x), 100, 200, 255};
    });
    VnTexture *bump = MakeTexture("XY", 4, 4, [](VnInt32 x, VnInt32 y) {
        return VnRGBA{static_cast<VnUInt8>(10 * x), static_cast<VnUInt8>(20 * y), 30, 0};
    });
    VpMaterial *m = VpMaterialCreate();
    // The base texture has to be on the material before the bump is attached, because both its
    // name and its colours go into the bumped texture.
    VpMaterialSetTexture(m, base);
    VpMatFXMaterialSetEffects(m, vpMATFXBUMP);
    ASSERT_EQ(_vpMatFXBumpAttachTexture(m, bump), m);
    const VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP);
    VnTexture *bumped = s->bump.bumpedTexture;
    ASSERT_TRUE(bumped);
    EXPECT_STREQ(VnTextureGetName(bumped), "aXbYc");
    // The new texture joins the current dictionary, and there the second material finds it by its
    // interleaved name.
    EXPECT_EQ(VnTextureGetDictionary(bumped), dict);
    EXPECT_FLOAT_EQ(s->bump.invBumpWidth, 0.25f);
    for (VnInt32 y = 0; y < 4; ++y)
        for (VnInt32 x = 0; x < 4; ++x)
        {
            VnRGBA c;
            ASSERT_TRUE(VnRasterReadPixel(&c, VnTextureGetRaster(bumped), x, y));
            EXPECT_EQ(c.red, 40 * x);
            EXPECT_EQ(c.blue, 200);
            // The height is the largest of the bump's red, green and blue: at 3,3 that is max(30,
            // 60, 30) = 60, and at 0,0 it is max(0, 0, 30) = 30.
            EXPECT_EQ(c.alpha, std::max({10 * x, 20 * y, 30})) << x << "," << y;
        }
    EXPECT_EQ(VnTextureGetRefCount(bumped), 2); // the dictionary's and the slot's
    // A second material of the same pair finds it in the dictionary.
    VpMaterial *n = VpMaterialCreate();
    VpMaterialSetTexture(n, base);
    VpMatFXMaterialSetEffects(n, vpMATFXBUMP);
    ASSERT_EQ(_vpMatFXBumpAttachTexture(n, bump), n);
    EXPECT_EQ(_vpMatFXMaterialFindSlot(n, vpMATFXSLOTBUMP)->bump.bumpedTexture, bumped);
    // The dictionary and the two materials' slots hold one reference each.
    EXPECT_EQ(VnTextureGetRefCount(bumped), 3);
    VpMaterialDestroy(n);
    VpMaterialDestroy(m);
    EXPECT_EQ(VnTextureGetRefCount(bumped), 1);
}

TEST_F(MatFX, ABumpSlotReadWithOnlyItsBumpTextureBuildsTheBumpedOne)
{
    VnTexture *base = Plain("abc", {9, 8, 7, 255});
    VnTexture *bump = Plain("XY", {40, 0, 0, 255});
    // Written with the bump texture alone (no bumped texture stored).
    VpMaterial *textured = VpMaterialCreate();
    VpMaterialSetTexture(textured, base);
    VpMatFXMaterialSetEffects(textured, vpMATFXBUMP);
    VpMatFXSlot *s = _vpMatFXMaterialFindSlot(textured, vpMATFXSLOTBUMP);
    // Filling the slot by hand bypasses _vpMatFXBumpAttachTexture, so no bumped texture exists
    // when the material is written.
    s->bump.bumpTexture = VnTextureAddRef(bump);
    s->bump.coefficient = -0.5f;
    const Bytes bytes = Write(textured);
    VpMaterialDestroy(textured);
    VpMaterial *m = Read(bytes);
    ASSERT_TRUE(m);
    const VpMatFXSlot *r = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP);
    ASSERT_TRUE(r->bump.bumpedTexture);
    // The name contains the base's letters, so the material's own texture was already in place
    // when the bump slot was read.
    EXPECT_STREQ(VnTextureGetName(r->bump.bumpedTexture), "aXbYc");
    EXPECT_EQ(r->bump.bumpTexture, bump);
    EXPECT_EQ(r->bump.coefficient, -0.5f);
    EXPECT_FLOAT_EQ(r->bump.invBumpWidth, 0.25f);
    // The pointer stays valid after the material is destroyed, because the dictionary also holds a
    // reference.
    VnTexture *bumped = r->bump.bumpedTexture;
    VpMaterialDestroy(m);
    EXPECT_EQ(VnTextureGetRefCount(bumped), 1); // the dictionary's
    EXPECT_EQ(VnTextureGetRefCount(bump), 1);
}

TEST_F(MatFX, BumpedTextureOfAResampledBumpWithoutBaseAndOfACompressedRaster)
{
    VnTexture *bump = MakeTexture("hm", 2, 2, [](VnInt32, VnInt32) { return VnRGBA{0, 90, 0, 255}; });
    // No base: white colour, the bump's own name twice interleaved.
    VnTexture *alone = _vpMatFXMakeBumpedTexture(nullptr, bump);
    ASSERT_TRUE(alone);
    // With no base the bump's name takes both parts: h h m m.
    EXPECT_STREQ(VnTextureGetName(alone), "hhmm");
    VnRGBA c;
    VnRasterReadPixel(&c, VnTextureGetRaster(alone), 1, 1);
    EXPECT_EQ(c.red, 255);
    // The bump pixel is 0, 90, 0 with alpha 255; the result of 90 shows that the source alpha
    // plays no part in the height.
    EXPECT_EQ(c.alpha, 90);
    // A texture from _vpMatFXMakeBumpedTexture belongs to its caller, unlike one made while
    // attaching, which the dictionary and the slot hold.
    VnTextureDestroy(alone);
    // A larger base resamples the bump to its size.
    VnTexture *base = Plain("big", {1, 2, 3, 255}, 8);
    VnTexture *made = _vpMatFXMakeBumpedTexture(base, bump);
    ASSERT_TRUE(made);
    // The base decides the size: the 2 x 2 bump is stretched to 8 x 8.
    EXPECT_EQ(VnRasterGetWidth(VnTextureGetRaster(made)), 8);
    VnTextureDestroy(made);
    // A compressed raster is refused; the bump texture stays in the slot.
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(VnTextureGetRaster(bump));
    // Setting the flag is enough to make the raster count as compressed; its pixels stay as they
    // are, and the flag is cleared again further down.
    ext->autoMipmapAndCompression |= vnD3D9RASTERCOMPRESSED;
    EXPECT_EQ(_vpMatFXD3D9CreateBumpedTexture(base, bump), nullptr);
    VpMaterial *m = VpMaterialCreate();
    VpMaterialSetTexture(m, base);
    VpMatFXMaterialSetEffects(m, vpMATFXBUMP);
    // Null reports that no bumped texture was made, although the bump texture has been stored in
    // the slot by then.
    EXPECT_EQ(_vpMatFXBumpAttachTexture(m, bump), nullptr);
    EXPECT_EQ(_vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP)->bump.bumpTexture, bump);
    EXPECT_EQ(_vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP)->bump.bumpedTexture, nullptr);
    ext->autoMipmapAndCompression &= ~vnD3D9RASTERCOMPRESSED;
    // No bump slot: nothing is attached.
    VpMatFXMaterialSetEffects(m, vpMATFXENV);
    EXPECT_EQ(_vpMatFXBumpAttachTexture(m, bump), nullptr);
    VpMaterialDestroy(m);
    // Changing to the environment effect emptied the bump slot, so its reference to the bump is
    // gone too.
    EXPECT_EQ(VnTextureGetRefCount(bump), 1);
}

// Makes the first allocation fail, then the second and so on, until a run gets through without
// meeting the failure. The 8 and 4 pixel sizes differ so that the resampling step is among those
// tried.
TEST_F(MatFX, AFailedAllocationWhileMakingTheBumpedTextureLeavesNothing)
{
    VnTexture *base = Plain("base", {1, 2, 3, 255}, 8);
    VnTexture *bump = Plain("bump", {50, 60, 70, 255}, 4);
    const long live = worldtest::Live();
    bool finished = false;
    for (long n = 0; !finished && n < 200; ++n)
    {
        worldtest::FailAllocation(n);
        VnTexture *t = _vpMatFXMakeBumpedTexture(base, bump);
        // If the planned failure was not reached, the call needed no more than n allocations and
        // ran to its end. This is asked before the next line switches the failure off.
        finished = !worldtest::FailureReached();
        worldtest::FailAllocation(-1);
        coretest::TakeError();
        if (finished)
        {
            ASSERT_TRUE(t);
        }
        // A run that met a failure may still return a texture, which has to be freed before the
        // live count is compared.
        if (t)
            VnTextureDestroy(t);
        ASSERT_EQ(worldtest::Live(), live) << n;
    }
    // Guards against the loop ending at its bound of 200 without one complete run.
    EXPECT_TRUE(finished);
}

// ---- Bump vertices -------------------------------------------------------------------

struct BumpMesh
{
    std::vector<VnV3d> positions, normals, tangents;
    std::vector<VpTexCoords> uv;
    std::vector<VnUInt16> indices;

    // The streams point into this mesh's vectors, so the mesh must outlive the result and its
    // vectors must not be resized before the fill. Strides are 12 bytes for three floats and 8 for
    // two.
    VpMatFXBumpSource Source(VnReal shift, VnV3d light, bool withTangents, VnUInt32 primType) const
    {
        VpMatFXBumpSource s = {};
        s.position = {reinterpret_cast<const VnUInt8 *>(positions.data()), 12, D3DDECLTYPE_FLOAT3};
        s.normal = {reinterpret_cast<const VnUInt8 *>(normals.data()), 12, D3DDECLTYPE_FLOAT3};
        s.texCoord = {reinterpret_cast<const VnUInt8 *>(uv.data()), 8, D3DDECLTYPE_FLOAT2};
        // Without this stream the tangent stays zeroed, and the fill has to work out tangents by
        // walking the triangles.
        if (withTangents)
            s.tangent = {reinterpret_cast<const VnUInt8 *>(tangents.data()), 12, D3DDECLTYPE_FLOAT3};
        s.numVertices = static_cast<VnUInt32>(positions.size());
        // No indices means the vertices are taken in their stored order.
        s.indices = indices.empty() ? nullptr : indices.data();
        s.numIndices = static_cast<VnUInt32>(indices.size());
        s.primType = primType;
        s.light = light;
        s.shift = shift;
        return s;
    }
};

// A unit quad in z = 0 facing +z, u along x and v along y, as two listed
// triangles sharing vertices 0 and 2.
BumpMesh Quad()
{
    BumpMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals.assign(4, {0, 0, 1});
    // The tangent points along +x because u grows with x.
    m.tangents.assign(4, {1, 0, 0});
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

TEST_F(MatFX, BumpVerticesShiftAlongTheLightInTheTangentFrame)
{
    const BumpMesh quad = Quad();
    const VnV3d light = {3, 0.5f, 4};
    const VnReal s = 0.1f;
    std::vector<VpMatFXBumpVertex> tangents(4), walked(4);
    // The same quad is filled twice, first with its tangents and then through the triangle walk,
    // and the two results are compared below.
    VpMatFXBumpSource src = quad.Source(s, light, true, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, tangents.data()));
    src = quad.Source(s, light, false, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, walked.data()));
    for (VnUInt32 i = 0; i < 4; ++i)
    {
        const VnV3d p = quad.positions[i];
        const VnV3d d = {light.x - p.x, light.y - p.y, light.z - p.z};
        // For vertex 0, d is (3, 0.5, 4) and its length sqrt(25.25), about 5.025. That gives along
        // 0.597 and across -0.0995, so with s = 0.1 the second coordinates move by about 0.0597
        // and -0.00995.
        const VnReal len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // T = x, B = T x N = x cross z = -y.
        const VnReal along = d.x / len, across = -d.y / len;
        EXPECT_EQ(tangents[i].u0, quad.uv[i].u);
        EXPECT_NEAR(tangents[i].u1, quad.uv[i].u + s * along, 1e-4f) << i;
        EXPECT_NEAR(tangents[i].v1, quad.uv[i].v + s * across, 1e-4f) << i;
        EXPECT_EQ(tangents[i].color, 0xFFFFFFFFu);
        EXPECT_EQ(tangents[i].nz, 1.0f);
        // The walk finds the same tangent from the triangles and shifts the
        // same way, so that devices with and without pixel shaders (with and
        // without instanced tangents) emboss alike.
        EXPECT_NEAR(walked[i].u1, tangents[i].u1, 1e-3f) << i;
        EXPECT_NEAR(walked[i].v1, tangents[i].v1, 1e-3f) << i;
    }
    // Coordinates that wind the other way round (u running along -x): the
    // instanced tangent turns with them, and so does the walk's.
    BumpMesh mirrored = quad;
    for (VpTexCoords &uv : mirrored.uv)
        uv.u = 1 - uv.u;
    // The tangents have to be turned by hand to match the mirrored coordinates, because the
    // tangent stream is used as given.
    mirrored.tangents.assign(4, {-1, 0, 0});
    src = mirrored.Source(s, light, true, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, tangents.data()));
    src = mirrored.Source(s, light, false, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, walked.data()));
    for (VnUInt32 i = 0; i < 4; ++i)
    {
        // Makes sure there is a shift at all; two results without any would also agree with each
        // other.
        EXPECT_NE(tangents[i].u1, tangents[i].u0) << i;
        EXPECT_NEAR(walked[i].u1, tangents[i].u1, 1e-3f) << i;
        EXPECT_NEAR(walked[i].v1, tangents[i].v1, 1e-3f) << i;
    }
    // A coefficient of 0 makes the samples coincide.
    src = quad.Source(0, light, false, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, walked.data()));
    src = quad.Source(0, light, true, D3DPT_TRIANGLELIST);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, tangents.data()));
    for (VnUInt32 i = 0; i < 4; ++i)
    {
        // Compared exactly: a shift of 0 must add nothing, not merely something small.
        EXPECT_EQ(walked[i].u1, walked[i].u0);
        EXPECT_EQ(walked[i].v1, walked[i].v0);
        EXPECT_EQ(tangents[i].u1, tangents[i].u0);
        EXPECT_EQ(tangents[i].v1, tangents[i].v0);
    }
}

TEST_F(MatFX, BumpVerticesByTheWalkOverStripsAndUnindexedLists)
{
    BumpMesh strip = Quad();
    // Compared with the quad, the last two vertices change places, so that the strip's triangles
    // 0, 1, 2 and 1, 2, 3 cover the square.
    strip.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    strip.uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Drops the quad's list indices, so the walk takes the strip's vertices in order.
    strip.indices.clear();
    std::vector<VpMatFXBumpVertex> out(4);
    VpMatFXBumpSource src = strip.Source(0.1f, {0.5f, 0.5f, 5}, false, D3DPT_TRIANGLESTRIP);
    ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, out.data()));
    for (VnUInt32 i = 0; i < 4; ++i)
    {
        // Light straight above the centre: with the tangent along +u (+x),
        // a positive shift moves towards the centre's side.
        const VnReal dx = 0.5f - strip.positions[i].x;
        // At x = 0 dx is 0.5 and u must grow; at x = 1 dx is -0.5 and u must shrink, so the
        // product is positive both times. Vertex 3 belongs just to the second triangle, whose
        // winding in a strip is reversed.
        EXPECT_GT((out[i].u1 - out[i].u0) * dx, 0.0f) << i;
    }
}

TEST_F(MatFX, BumpVerticesRefuseWhatTheWalkCannotDoAndNeverWriteNaN)
{
    const BumpMesh quad = Quad();
    std::vector<VpMatFXBumpVertex> out(4);
    // Primitive types the walk does not know, and indices past the vertices.
    VpMatFXBumpSource src = quad.Source(0.1f, {2, 2, 2}, false, 6);
    EXPECT_FALSE(_vpMatFXBumpVerticesFill(&src, out.data()));
    BumpMesh far = quad;
    // The quad has vertices 0 to 3, so 4 is the first index out of range.
    far.indices[4] = 4;
    src = far.Source(0.1f, {2, 2, 2}, false, D3DPT_TRIANGLELIST);
    EXPECT_FALSE(_vpMatFXBumpVerticesFill(&src, out.data()));
    // A list whose last triangle is cut short at a vertex not yet walked.
    BumpMesh cut = quad;
    // One whole triangle and one index over; vertex 3 occurs in no complete triangle and would be
    // left without a tangent.
    cut.indices = {0, 1, 2, 3};
    src = cut.Source(0.1f, {2, 2, 2}, false, D3DPT_TRIANGLELIST);
    EXPECT_FALSE(_vpMatFXBumpVerticesFill(&src, out.data()));
    // Fewer than three vertices.
    BumpMesh two = quad;
    // The vertex count comes from the positions, so shortening those is enough to give 2. Tangents
    // are supplied below, so the refusal does not hinge on the walk.
    two.positions.resize(2);
    two.indices = {0, 1};
    src = two.Source(0.1f, {2, 2, 2}, true, D3DPT_TRIANGLELIST);
    EXPECT_FALSE(_vpMatFXBumpVerticesFill(&src, out.data()));
    // A light on a vertex, and triangles of no texture area.
    BumpMesh flat = quad;
    // With one coordinate for all vertices the triangles have no area in texture space, and no
    // tangent direction can be derived from them.
    flat.uv.assign(4, {0.5f, 0.5f});
    for (bool withTangents : {false, true})
        for (const BumpMesh *m : {static_cast<const BumpMesh *>(&quad), static_cast<const BumpMesh *>(&flat)})
        {
            // The light sits exactly on vertex 0, so its direction has length zero and cannot be
            // normalised by a plain division.
            src = m->Source(0.1f, {0, 0, 0}, withTangents, D3DPT_TRIANGLELIST);
            ASSERT_TRUE(_vpMatFXBumpVerticesFill(&src, out.data()));
            for (const VpMatFXBumpVertex &v : out)
                EXPECT_TRUE(std::isfinite(v.u1) && std::isfinite(v.v1));
            // Without a direction to the light, vertex 0 gets no shift.
            EXPECT_EQ(out[0].u1, out[0].u0);
        }
}
} // namespace
