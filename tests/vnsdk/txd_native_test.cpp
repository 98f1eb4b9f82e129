// Native texture bodies and texture dictionaries: write then read on the
// same device and across backends, the stored sizes, devices that would make
// something else of a stored texture, and broken bodies that must fail
// cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "raster_test_engine.h"
#include "texture_test_support.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/driver/d3d9/d3d9texdic.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
using Bytes = std::vector<VnUInt8>;

// Reads four bytes low byte first, so the result does not depend on the host's byte order. There
// is no bounds check: at + 3 has to lie inside b.
VnUInt32 Get32(const Bytes &b, size_t at)
{
    return VnUInt32(b[at]) | (VnUInt32(b[at + 1]) << 8) | (VnUInt32(b[at + 2]) << 16) |
           (VnUInt32(b[at + 3]) << 24);
}

// The inverse of Get32: 72 becomes 48 00 00 00 in hex. It overwrites in place and never grows the
// vector, so callers that add data resize first.
void Put32(Bytes &b, size_t at, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
}

VnUInt32 Faces(VnRaster *raster)
{
    return _vnD3D9RasterIsCubeRaster(raster) ? 6 : 1;
}

// Counts rows as the stride measures them: a compressed raster has one row per 4 x 4 block row.
// Rounding up keeps the small levels of a chain at one row, since heights 4, 2 and 1 all give 1.
VnInt32 Rows(VnRaster *raster)
{
    return _vnD3D9RasterIsCompressed(raster) ? (VnRasterGetHeight(raster) + 3) / 4
                                             : VnRasterGetHeight(raster);
}

// Calls fn(face, level, pixels, bytes) for every level of every face, locked.
template <typename Fn> void ForEachLevel(VnRaster *raster, VnInt32 mode, Fn fn)
{
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    for (VnUInt32 face = 0; face < Faces(raster); ++face)
    {
        // The high four bits of cube select the face to lock and the low four are kept: face 5 of
        // a raster with cube 1 gives 0x51. On a plain raster the loop runs once with face 0.
        rastertest::Ext(raster)->cube =
            static_cast<VnUInt8>((rastertest::Ext(raster)->cube & 0x0F) | (face << 4));
        for (VnInt32 level = 0; level < levels; ++level)
        {
            VnUInt8 *p = VnRasterLock(raster, static_cast<VnUInt8>(level), mode);
            // A fatal assertion can only return from a void function, so the helper returns
            // nothing and hands its results to fn. On a failed lock it leaves this helper alone;
            // the caller carries on, and a Snapshot then comes back short.
            ASSERT_NE(p, nullptr);
            // Stride and height are asked for between lock and unlock because they have to
            // describe the level that is locked, not level 0.
            fn(face, level, p,
               static_cast<size_t>(VnRasterGetStride(raster)) * static_cast<size_t>(Rows(raster)));
            VnRasterUnlock(raster);
        }
    }
    // Selects face 0 again, so that later locks and writes do not start from the last face
    // visited.
    rastertest::Ext(raster)->cube &= 0x0F;
}

// Fills the rows with a pattern that depends on position, level and face, so a level or face read
// back in the wrong place shows up in a comparison. Byte 0 of level 2 on face 1 is 62 + 101 = 163;
// sums above 255 wrap.
void Fill(VnRaster *raster)
{
    ForEachLevel(raster, vnRASTERLOCKWRITE,
                 [](VnUInt32 face, VnInt32 level, VnUInt8 *p, size_t n)
                 {
                     for (size_t i = 0; i < n; ++i)
                         p[i] = static_cast<VnUInt8>(i * 7 + static_cast<size_t>(level) * 31 +
                                                     face * 101);
                 });
}

// Copies the pixels out, one entry per level, with all levels of face 0 before those of face 1. A
// 256 x 256 chain gives 9 entries and a one-level cube gives 6. The copies stay valid after the
// raster is destroyed.
std::vector<Bytes> Snapshot(VnRaster *raster)
{
    std::vector<Bytes> out;
    ForEachLevel(raster, vnRASTERLOCKREAD,
                 [&](VnUInt32, VnInt32, VnUInt8 *p, size_t n) { out.emplace_back(p, p + n); });
    return out;
}

// Gives the texture a filter and two different addressing modes, so that a reader which drops them
// or swaps U and V is noticed. The tests hand the raster over here and afterwards destroy just the
// texture.
VnTexture *Texture(VnRaster *raster, const char *name, const char *mask)
{
    VnTexture *t = VnTextureCreate(raster);
    VnTextureSetName(t, name);
    VnTextureSetMaskName(t, mask);
    VnTextureSetFilterMode(t, vnFILTERLINEARMIPLINEAR);
    VnTextureSetAddressingU(t, vnTEXTUREADDRESSCLAMP);
    VnTextureSetAddressingV(t, vnTEXTUREADDRESSMIRROR);
    return t;
}

// Returns the stored chunk from its 12-byte header onwards; the body starts at offset 12, which is
// why the tests write offsets as 12 + n.
Bytes Write(VnTexture *texture)
{
    VnMemory memory = {nullptr, 0};
    VnStream *out = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &memory);
    const VnInt32 ok = _vnD3D9NativeTextureWrite(out, texture, 0);
    // The buffer is picked up from memory only after the close, which is given &memory for that
    // purpose. It then belongs to this function, which copies it and frees it before checking the
    // result, so a failed write does not leak it.
    VnStreamClose(out, &memory);
    Bytes bytes(memory.start, memory.start + memory.length);
    vnFree(memory.start);
    EXPECT_EQ(ok, 1);
    return bytes;
}

// Takes the bytes by value because the stream needs a writable pointer, and the copy lives until
// the stream is closed. The caller owns the texture returned, or gets null when the read fails. A
// non-zero enclosing gives the size of the surrounding chunk, which the body must fit into.
VnTexture *Read(Bytes bytes, VnInt32 enclosing = 0)
{
    VnMemory memory = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *in = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
    VnTexture *t = nullptr;
    const VnInt32 ok = _vnD3D9NativeTextureRead(in, &t, enclosing);
    VnStreamClose(in, nullptr);
    // Success and a texture have to go together: a failed read must not leave a pointer behind,
    // nor a successful one return none.
    EXPECT_EQ(ok != 0, t != nullptr);
    return t;
}

// The size includes the 12-byte chunk header, so it can be compared directly with the length of
// what Write returns.
VnInt32 Size(VnTexture *texture)
{
    VnInt32 size = 0;
    EXPECT_EQ(_vnD3D9NativeTextureGetSize(&size, texture, 0), 1);
    return size;
}

class NativeTextures : public rastertest::WindowedEngine
{
  protected:
    void SetUp() override
    {
        rastertest::WindowedEngine::SetUp();
        // This creates a raster and an image to probe the driver, so the engine has to be running
        // already.
        texturetest::EnsureImageConversion();
    }
    void TearDown() override
    {
        // Restart can fail with the engine closed. The engine is then opened again on the default
        // recording device, so that the base class finds it open. The factory and configuration
        // have to be reset before that, or the open would meet the same settings that failed.
        if (VnEngineGetState() < vnENGINEOPENED)
        {
            D3d9SetBackendFactory(nullptr);
            D3d9RecordResetConfig();
            VnEngineOpen(&window);
        }
        rastertest::WindowedEngine::TearDown();
        D3d9SetBackendFactory(nullptr);
    }
    // Starts the engine again on another device; false when it cannot start.
    bool Restart(const D3d9RecordConfig &c, D3d9BackendFactory factory = nullptr)
    {
        // The old device goes away here, so the tests destroy their textures before calling and
        // carry only byte vectors across. The configuration and factory are set while the engine
        // is closed, because the next open uses them.
        VnEngineStop();
        VnEngineClose();
        D3d9RecordConfigure(c);
        D3d9SetBackendFactory(factory);
        if (!VnEngineOpen(&window))
            return false;
        const bool started = VnEngineStart() != 0;
        // Clears an error left by the restart, so that it is not taken for one raised by the
        // test's own reads.
        TakeError();
        return started;
    }
    // The device's count of objects still alive. Taken before and after a read that must fail, it
    // shows whether the attempt left anything allocated.
    UINT Live() const { return _vnD3D9Device->liveObjects; }
    // The stored body of a texture on the raster (the texture is destroyed).
    Bytes Stored(VnRaster *raster, const char *name)
    {
        EXPECT_NE(raster, nullptr) << name;
        if (!raster)
            return {};
        VnTexture *t = Texture(raster, name, "");
        const Bytes bytes = Write(t);
        VnTextureDestroy(t);
        return bytes;
    }

    VnTexture *Dxt5Chain()
    {
        VnRaster *raster = _vnD3D9RasterCreateFromD3DFormat(
            256, 256, D3DFMT_DXT5, vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP);
        EXPECT_NE(raster, nullptr);
        Fill(raster);
        return Texture(raster, "asphalt", "asphalta");
    }
};

// Takes the pixels of a as an earlier snapshot and reads only b back. Palettes are not compared,
// so palettised textures need a check of their own.
void ExpectSameTexture(VnTexture *a, VnTexture *b, const std::vector<Bytes> &levels)
{
    EXPECT_STREQ(b->name, a->name);
    EXPECT_STREQ(b->mask, a->mask);
    EXPECT_EQ(b->filterMode, a->filterMode);
    EXPECT_EQ(b->addressing, a->addressing);
    EXPECT_EQ(VnRasterGetFormat(b->raster), VnRasterGetFormat(a->raster));
    EXPECT_EQ(rastertest::Ext(b->raster)->d3dFormat, rastertest::Ext(a->raster)->d3dFormat);
    EXPECT_EQ(VnRasterGetNumLevels(b->raster), VnRasterGetNumLevels(a->raster));
    EXPECT_EQ(Snapshot(b->raster), levels);
}
} // namespace

// The 256 x 256 chain runs down to 1 x 1, hence 9 levels. Its last levels are smaller than a 4 x 4
// block but still take a whole block, which is where a size worked out from texels alone would go
// wrong.
TEST_F(NativeTextures, Dxt5ChainWriteThenReadOnTheSameDevice)
{
    VnTexture *t = Dxt5Chain();
    ASSERT_EQ(VnRasterGetNumLevels(t->raster), 9);
    const std::vector<Bytes> levels = Snapshot(t->raster);
    const Bytes bytes = Write(t);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(Size(t)));
    EXPECT_EQ(Get32(bytes, 12), vnD3D9NATIVEPLATFORMID);
    EXPECT_EQ(Get32(bytes, 16), 0x2306u); // filter 6, U clamp, V mirror
    EXPECT_EQ(Get32(bytes, 12 + 76), D3DFMT_DXT5);
    // The flag byte is compared as a whole, so a stray cube or self-mipmapping bit would fail here
    // as well.
    EXPECT_EQ(bytes[12 + 87], vnD3D9NATIVEALPHA | vnD3D9NATIVECOMPRESSED);

    VnTexture *back = Read(bytes);
    ASSERT_NE(back, nullptr);
    ExpectSameTexture(t, back, levels);
    VnTextureDestroy(back);
    VnTextureDestroy(t);
}

TEST_F(NativeTextures, StoredSizesFollowTheLayout)
{
    // Palettised: 128 palette bytes with the 4-bit flag, 1024 with the 8-bit one.
    VnRaster *pal8 =
        VnRasterCreate(16, 16, 8, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    VnRaster *pal4 = VnRasterCreate(16, 16, 8, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL4);
    ASSERT_NE(pal8, nullptr);
    ASSERT_NE(pal4, nullptr);
    VnTexture *t8 = Texture(pal8, "p8", "");
    VnTexture *t4 = Texture(pal4, "p4", "");
    // The 100 is the 12-byte chunk header plus 88 bytes of description, and the 4 is the level's
    // byte count. This gives 1384 bytes for the 8-bit texture and 488 for the 4-bit one, whose
    // texels still take a byte each.
    EXPECT_EQ(Size(t8), 100 + 1024 + 4 + 16 * 16);
    EXPECT_EQ(Size(t4), 100 + 128 + 4 + 16 * 16);
    VnUInt8 *palette = VnRasterLockPalette(pal4, vnRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // Sixteen colours of four bytes make 64 bytes, half of the 128 stored. The last one filled is
    // 63 * 3 + 1 = 190, checked after the round trip.
    for (int i = 0; i < 64; ++i)
        palette[i] = static_cast<VnUInt8>(i * 3 + 1);
    VnRasterUnlockPalette(pal4);
    Fill(pal4);
    const std::vector<Bytes> levels = Snapshot(pal4);
    VnTexture *back = Read(Write(t4));
    ASSERT_NE(back, nullptr);
    ExpectSameTexture(t4, back, levels);
    palette = VnRasterLockPalette(back->raster, vnRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette[63], 63 * 3 + 1);
    VnRasterUnlockPalette(back->raster);
    VnTextureDestroy(back);

    // A texture that generates its own levels stores level 0 only.
    VnRaster *autoGen = _vnD3D9RasterCreateFromD3DFormat(
        64, 64, D3DFMT_A8R8G8B8,
        vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(autoGen, nullptr);
    ASSERT_TRUE(rastertest::Ext(autoGen)->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP);
    VnTexture *ta = Texture(autoGen, "auto", "");
    // A single level of 64 rows of 256 bytes, so 16488 in all; a full chain would add the smaller
    // levels, each with its own byte count.
    EXPECT_EQ(Size(ta), 100 + 4 + 256 * 64);
    back = Read(Write(ta));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(rastertest::Ext(back->raster)->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP);
    VnTextureDestroy(back);

    // A 64 x 64 X8R8G8B8 cube with one level: the header once, six faces.
    VnRaster *cube = VnRasterCreate(64, 64, 0, vnRASTERTYPETEXTURE | vnRASTERDONTALLOCATE);
    ASSERT_NE(cube, nullptr);
    IDirect3DCubeTexture9 *cubeTexture = nullptr;
    ASSERT_EQ(_vnD3D9Device->CreateCubeTexture(64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                               &cubeTexture, nullptr),
              D3D_OK);
    rastertest::Ext(cube)->texture = cubeTexture;
    rastertest::Ext(cube)->cube = 1;
    rastertest::Ext(cube)->d3dFormat = D3DFMT_X8R8G8B8;
    // Drops the don't-allocate flag from creation, as the raster now has a texture. The format
    // field below holds the format shifted down by 8 bits.
    cube->flags = 0;
    cube->format = vnRASTERFORMAT888 >> 8;
    cube->depth = 32;
    VnTexture *tc = Texture(cube, "sky", "");
    // Each face carries its own 4-byte count before its 16384 bytes, so the total is 100 + 6 *
    // 16388 = 98428.
    EXPECT_EQ(Size(tc), 100 + 6 * (4 + 256 * 64));
    Fill(cube);
    const std::vector<Bytes> faces = Snapshot(cube);
    back = Read(Write(tc));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(_vnD3D9RasterIsCubeRaster(back->raster));
    ExpectSameTexture(tc, back, faces);
    VnTextureDestroy(back);

    for (VnTexture *t : {t8, t4, ta, tc})
        VnTextureDestroy(t);
}

// A device without the format, or with a smaller size limit, could only offer a converted or
// reduced raster, into which the stored bytes would not fit. The read has to fail instead, and
// without leaving an object behind.
TEST_F(NativeTextures, ADeviceThatWouldMakeSomethingElseCannotLoadTheTexture)
{
    VnRaster *raster = VnRasterCreate(256, 256, 16, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(raster, nullptr);
    Fill(raster);
    VnTexture *t = Texture(raster, "kerb", "");
    const Bytes bytes = Write(t);
    VnTextureDestroy(t);

    struct Case
    {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. Each change is
        // applied to a fresh default configuration, so the cases do not add up.
        void (*change)(D3d9RecordConfig &);
    };
    const Case cases[] = {
        {"no R5G6B5 textures",
         [](D3d9RecordConfig &c) {
             c.adapters[0].formats.push_back({D3DRTYPE_TEXTURE, 0, D3DFMT_R5G6B5, false});
         }},
        {"textures of at most 128 texels", [](D3d9RecordConfig &c)
         { c.adapters[0].caps.MaxTextureWidth = c.adapters[0].caps.MaxTextureHeight = 128; }},
    };
    for (const Case &c : cases)
    {
        D3d9RecordConfig config = D3d9RecordDefaultConfig();
        c.change(config);
        ASSERT_TRUE(Restart(config)) << c.what;
        // Counted after the restart, because the count belongs to the device just created.
        const UINT before = Live();
        EXPECT_EQ(Read(bytes), nullptr) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
        TakeError();
    }
}

// Both files are written and their textures destroyed before the backend changes. The comparison
// therefore rests on stored bytes and snapshots alone.
TEST_F(NativeTextures, AFileWrittenOnTheRecordingBackendReadsOnTheGlBackend)
{
    VnTexture *t = Dxt5Chain();
    const std::vector<Bytes> dxtLevels = Snapshot(t->raster);
    const Bytes dxt = Write(t);
    VnTextureDestroy(t);
    VnRaster *plain = VnRasterCreate(32, 16, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(plain, nullptr);
    Fill(plain);
    VnTexture *tp = Texture(plain, "sign", "signa");
    const std::vector<Bytes> plainLevels = Snapshot(plain);
    const Bytes argb = Write(tp);
    VnTextureDestroy(tp);

    if (!Restart(D3d9RecordDefaultConfig(), D3d9GlBackendCreate))
        GTEST_SKIP() << "no OpenGL device here";
    for (const auto &[bytes, levels] : {std::pair{dxt, dxtLevels}, std::pair{argb, plainLevels}})
    {
        VnTexture *back = Read(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Snapshot(back->raster), levels);
        // And back again: the GL device writes the same bytes.
        EXPECT_EQ(Write(back), bytes);
        VnTextureDestroy(back);
    }
}

TEST_F(NativeTextures, BrokenBodiesFailCleanly)
{
    VnRaster *raster = VnRasterCreate(8, 8, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    VnTexture *t = Texture(raster, "cone", "");
    // The intact body is 12 + 88 + 4 + 256 = 360 bytes. The cases below each spoil a copy of it,
    // and the pixel values do not matter.
    const Bytes good = Write(t);
    VnTextureDestroy(t);
    const size_t levelCount = 12 + 88; // offset of the level's byte count

    struct Case
    {
        const char *what;
        Bytes bytes;
        VnInt32 enclosing;
    };
    std::vector<Case> cases;
    auto changed = [&](size_t at, VnUInt32 value)
    {
        Bytes b = good;
        Put32(b, at, value);
        return b;
    };
    cases.push_back({"empty", {}, 0});
    // Byte 50 falls inside the 88-byte description, and 90 in the case below falls inside its
    // raster fields, which begin at 12 + 72. The third cut takes just the last pixel byte.
    cases.push_back({"texture block cut", Bytes(good.begin(), good.begin() + 50), 0});
    cases.push_back({"raster block cut", Bytes(good.begin(), good.begin() + 90), 0});
    cases.push_back({"level cut", Bytes(good.begin(), good.end() - 1), 0});
    cases.push_back({"platform 8", changed(12, 8), 0});
    // The raster's level holds 8 * 8 * 4 = 256 bytes and the body claims 260, so trusting the
    // count would write past the locked memory.
    cases.push_back({"level larger than the locked level", changed(levelCount, 8 * 8 * 4 + 4), 0});
    cases.push_back({"level count beyond the chunk", changed(levelCount, 0x7FFFFFFF), 0});
    // The format field is 32 bits wide in the file; the value here sets a bit above the low 16.
    cases.push_back({"raster format with stray bits", changed(12 + 72, 0x10500), 0});
    Bytes zeroWidth = good;
    zeroWidth[12 + 80] = zeroWidth[12 + 81] = 0;
    cases.push_back({"zero width", zeroWidth, 0});
    Bytes tallCube = good;
    tallCube[12 + 82] = 16;  // 8 x 16 faces, stored as a cube
    tallCube[12 + 87] |= vnD3D9NATIVECUBE;
    // Raises the count to 512 bytes and appends 256 more, so that the first face has the data its
    // new height calls for.
    Put32(tallCube, levelCount, 8 * 16 * 4);
    tallCube.resize(tallCube.size() + 8 * 8 * 4, 0);
    cases.push_back({"cube with oblong faces", tallCube, 0});
    Bytes moreLevels = good;
    // The raster was made without mipmaps and so has one level; the body now claims four.
    moreLevels[12 + 85] = 4;
    cases.push_back({"more levels than the raster has", moreLevels, 0});
    cases.push_back({"struct longer than its chunk", good, static_cast<VnInt32>(good.size()) - 1});
    // Both formats take 32 bits per texel, so the sizes still agree and only the mismatch with the
    // raster's alpha format is left to detect.
    Bytes wrongFormat = changed(12 + 76, D3DFMT_X8R8G8B8);
    cases.push_back({"Direct3D format unlike the raster's", wrongFormat, 0});

    const UINT before = Live();
    for (const Case &c : cases)
    {
        EXPECT_EQ(Read(c.bytes, c.enclosing), nullptr) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
        TakeError();
    }
    // The counterpart to the failing cases: the untouched body loads when the enclosing size
    // leaves room, so a non-zero enclosing size is not refused as such.
    VnTexture *fits = Read(good, static_cast<VnInt32>(good.size()) + 12);
    EXPECT_NE(fits, nullptr);
    if (fits)
        VnTextureDestroy(fits);
}

namespace
{
Bytes WriteDictionary(VnTexDictionary *dict)
{
    VnMemory memory = {nullptr, 0};
    VnStream *out = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &memory);
    EXPECT_EQ(VnTexDictionaryStreamWrite(dict, out), dict);
    VnStreamClose(out, &memory);
    Bytes bytes(memory.start, memory.start + memory.length);
    vnFree(memory.start);
    return bytes;
}

// Finding the chunk consumes the dictionary's header, and the dictionary reader goes on from
// there. The result is null when there is no such chunk or when reading fails; otherwise the
// caller owns the dictionary.
VnTexDictionary *ReadDictionary(Bytes bytes)
{
    VnMemory memory = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *in = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
    VnTexDictionary *dict = nullptr;
    if (VnStreamFindChunk(in, vnCHUNKTEXDICTIONARY, nullptr, nullptr))
        dict = VnTexDictionaryStreamRead(in);
    VnStreamClose(in, nullptr);
    return dict;
}

using texturetest::NamesOf;
} // namespace

TEST_F(NativeTextures, DictionaryWriteThenReadKeepsTheTexturesInOrder)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    for (const char *name : {"road", "grass", "kerb"})
    {
        VnRaster *raster = VnRasterCreate(8, 8, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
        Fill(raster);
        VnTexDictionaryAddTexture(dict, Texture(raster, name, ""));
    }
    const Bytes bytes = WriteDictionary(dict);
    // The reported size leaves out the dictionary's own 12-byte header, unlike Size for a single
    // texture, which includes it.
    EXPECT_EQ(bytes.size(), 12 + VnTexDictionaryStreamGetSize(dict));
    // Two chunk headers of 12 bytes come first, the dictionary's and that of the block inside it;
    // the device id is at offset 2 of that block.
    EXPECT_EQ(bytes[12 + 12 + 2], 2); // the device id of the writer
    VnTexDictionary *back = ReadDictionary(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(NamesOf(back), NamesOf(dict));
    // The texture was stored as "grass", so the lookup has to ignore case. The texture found must
    // also point to the new dictionary, not to the one it was written from.
    EXPECT_EQ(VnTexDictionaryFindNamedTexture(back, "GRASS")->dict, back);
    VnTexDictionaryDestroy(back);

    // Any device reads a dictionary stored for device 0; another device's does not load.
    Bytes anyDevice = bytes;
    anyDevice[12 + 12 + 2] = 0;
    back = ReadDictionary(anyDevice);
    ASSERT_NE(back, nullptr);
    VnTexDictionaryDestroy(back);
    Bytes otherDevice = bytes;
    otherDevice[12 + 12 + 2] = 7;
    // The original dictionary is still alive and is part of this count. It is destroyed only after
    // the last comparison, or the numbers would differ for that reason alone.
    const UINT before = Live();
    EXPECT_EQ(ReadDictionary(otherDevice), nullptr);

    // A dictionary cut inside its last texture leaves nothing behind.
    EXPECT_EQ(ReadDictionary(Bytes(bytes.begin(), bytes.end() - 40)), nullptr);
    EXPECT_EQ(Live(), before);
    VnTexDictionaryDestroy(dict);
}

TEST_F(NativeTextures, BodiesADictionaryCannotHoldAreRefused)
{
    // An 8 x 8 DXT1 level is four blocks of 8 bytes, so this body is 100 + 4 + 32 = 136 bytes
    // long.
    const Bytes goodDxt = Stored(_vnD3D9RasterCreateFromD3DFormat(8, 8, D3DFMT_DXT1, vnRASTERTYPETEXTURE), "dxt");
    const Bytes goodPlain =
        Stored(VnRasterCreate(8, 8, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888), "plain");
    const size_t type = 12 + 86, flags = 12 + 87, format = 12 + 72;

    std::vector<std::pair<const char *, Bytes>> cases;
    auto variant = [&](const char *what, const Bytes &from, auto change)
    {
        Bytes b = from;
        change(b);
        cases.emplace_back(what, b);
    };
    // A DXT cube without the compressed flag would bound each face by rows of
    // texels (four times the face): six faces of 8 x 8 x 2 bytes.
    variant("DXT cube without the compressed flag", goodDxt,
            [&](Bytes &b)
            {
                // Replaces all the flags, then cuts the body back to its description and builds
                // six new faces. Each claims 128 bytes, eight rows of 16, where the real face
                // holds two block rows, 32 bytes.
                b[flags] = vnD3D9NATIVECUBE;
                b.resize(12 + 88);
                for (int face = 0; face < 6; ++face)
                {
                    b.resize(b.size() + 4 + 128, 0x5A);
                    // The count sits in front of the 128 bytes just added, hence 132 from the end.
                    Put32(b, b.size() - 132, 128);
                }
                // The chunk length leaves out its own header: 892 bytes in all give 880. Keeping
                // it in step means the body is not refused merely for its length.
                Put32(b, 4, static_cast<VnUInt32>(b.size() - 12));
            });
    variant("compressed flag on A8R8G8B8", goodPlain,
            [&](Bytes &b) { b[flags] |= vnD3D9NATIVECOMPRESSED; });
    variant("camera raster", goodDxt, [&](Bytes &b) { b[type] = vnRASTERTYPECAMERA; });
    variant("camera raster, plain", goodPlain, [&](Bytes &b) { b[type] = vnRASTERTYPECAMERA; });
    variant("Z raster with a palette bit", goodPlain,
            [&](Bytes &b)
            {
                b[type] = vnRASTERTYPEZBUFFER;
                Put32(b, format, vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
                // Width and height both become 0xF0F0, which is 61680.
                b[12 + 80] = b[12 + 81] = b[12 + 82] = b[12 + 83] = 0xF0;
            });
    variant("wider than the device takes", goodDxt,
            [&](Bytes &b)
            {
                b[12 + 80] = 0x60;
                b[12 + 81] = 0xEA; // 60000
            });

    const UINT before = Live();
    for (const auto &[what, bytes] : cases)
    {
        EXPECT_EQ(Read(bytes), nullptr) << what;
        EXPECT_EQ(Live(), before) << what;
        TakeError();
    }
    // The bodies the variants came from still load, so the refusals above are due to the changes
    // made to them.
    for (const Bytes &good : {goodDxt, goodPlain})
    {
        VnTexture *back = Read(good);
        ASSERT_NE(back, nullptr);
        VnTextureDestroy(back);
    }
}

TEST_F(NativeTextures, PaddedLevelRowsAreReadRowByRow)
{
    // 5 x 3 A8R8G8B8 (20-byte rows) stored by a device whose rows are 24 bytes.
    VnRaster *raster = VnRasterCreate(5, 3, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    Fill(raster);
    VnTexture *t = Texture(raster, "padded", "");
    const std::vector<Bytes> levels = Snapshot(raster);
    const Bytes tight = Write(t);
    const size_t level = 12 + 88;
    // Confirms that the writer stored 3 rows of 20 bytes without padding; the slicing below
    // depends on it.
    ASSERT_EQ(Get32(tight, level), 60u);
    Bytes padded(tight.begin(), tight.begin() + static_cast<long>(level));
    padded.resize(level + 4);
    Put32(padded, level, 72);
    for (int y = 0; y < 3; ++y)
    {
        const auto row = tight.begin() + static_cast<long>(level + 4 + 20 * y);
        padded.insert(padded.end(), row, row + 20);
        // The filler would show up in the snapshot if the level were copied in one piece: row 1
        // would then begin with four 0xEE bytes instead of its first texel.
        padded.insert(padded.end(), 4, 0xEE);
    }
    // The body is now 100 + 4 + 72 = 176 bytes, so the chunk length becomes 164.
    Put32(padded, 4, static_cast<VnUInt32>(padded.size() - 12));

    VnTexture *back = Read(padded);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Snapshot(back->raster), levels);
    VnTextureDestroy(back);
    VnTextureDestroy(t);
}

TEST_F(NativeTextures, SelfMipmappingAndPremultipliedTexturesLoadOnTheGlBackend)
{
    // Pairs each stored body with the pixels expected from it, since the textures themselves are
    // gone once the engine restarts.
    std::vector<std::pair<Bytes, std::vector<Bytes>>> files;
    VnRaster *autoGen = _vnD3D9RasterCreateFromD3DFormat(
        16, 16, D3DFMT_A8R8G8B8,
        vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(autoGen, nullptr);
    for (D3DFORMAT f : {D3DFMT_DXT2, D3DFMT_DXT4})
    {
        VnRaster *raster = _vnD3D9RasterCreateFromD3DFormat(16, 16, f, vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP);
        ASSERT_NE(raster, nullptr) << f;
        Fill(raster);
        VnTexture *t = Texture(raster, "premul", "");
        files.emplace_back(Write(t), Snapshot(raster));
        VnTextureDestroy(t);
    }
    Fill(autoGen);
    VnTexture *ta = Texture(autoGen, "auto", "");
    files.emplace_back(Write(ta), Snapshot(autoGen));
    VnTextureDestroy(ta);

    if (!Restart(D3d9RecordDefaultConfig(), D3d9GlBackendCreate))
        GTEST_SKIP() << "no OpenGL device here";
    for (const auto &[bytes, levels] : files)
    {
        VnTexture *back = Read(bytes);
        // On failure this prints the stored Direct3D format, which tells the three files apart.
        ASSERT_NE(back, nullptr) << Get32(bytes, 12 + 76);
        EXPECT_EQ(Snapshot(back->raster), levels);
        EXPECT_EQ(Write(back), bytes);
        VnTextureDestroy(back);
    }
}

TEST_F(NativeTextures, BodiesClaimingMoreThanTheyHoldMakeNoTexture)
{
    const Bytes good = Stored(_vnD3D9RasterCreateFromD3DFormat(8, 8, D3DFMT_DXT1, vnRASTERTYPETEXTURE), "dxt");
    auto large = [&](VnUInt32 chunkLength)
    {
        // Only the dimensions grow; the level's byte count and data stay those of the 8 x 8
        // texture. A DXT1 level of 4096 x 4096 would need 1024 * 1024 blocks of 8 bytes, or 8 MiB.
        Bytes b = good;
        b[12 + 80] = b[12 + 82] = 0x00;
        b[12 + 81] = b[12 + 83] = 0x10; // 4096 x 4096
        if (chunkLength)
            Put32(b, 4, chunkLength);
        return b;
    };
    const std::pair<const char *, Bytes> cases[] = {
        {"level larger than the chunk", large(0)},
        {"chunk larger than the stream", large(0x7FFFFF00)},
    };
    for (const auto &[what, bytes] : cases)
    {
        // Empties the log so that the count below covers this read alone. A null result would not
        // be enough: the claim has to be refused before the large texture is created, not after.
        D3d9LogClear();
        EXPECT_EQ(Read(bytes), nullptr) << what;
        EXPECT_EQ(d3d9test::CountCalls("CreateTexture", 4096), 0u) << what;
        TakeError();
    }
}
