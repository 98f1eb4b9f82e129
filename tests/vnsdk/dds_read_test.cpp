// DDS files into rasters and textures on the recording backend: the direct
// path with the device's DXT formats, the software path without them, cube
// maps, the image-path search order, and files that must fail cleanly.
#include <algorithm>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "raster_test_engine.h"
#include "texture_test_support.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
// A DDS file under construction: the fields are header values and data is the body, and Bytes()
// turns them into a file image. The defaults describe a 4 x 4 DXT1 file whose body is still empty.
// Nothing ties the header to the body, so a test can claim one size and supply another, which the
// failure tests depend on.
struct Dds
{
    VnUInt32 flags = vnDDSDCAPS | vnDDSDHEIGHT | vnDDSDWIDTH | vnDDSDPIXELFORMAT;
    VnUInt32 width = 4, height = 4;
    VnUInt32 pitchOrLinearSize = 0;
    VnUInt32 mipMapCount = 0;
    VnUInt32 pfFlags = vnDDPFFOURCC;
    VnUInt32 fourCC = D3DFMT_DXT1;
    VnUInt32 bits = 0, r = 0, g = 0, b = 0, a = 0;
    VnUInt32 caps = 0, caps2 = 0;
    std::vector<VnUInt8> data;

    // Serialises the header at its fixed DDS offsets: 4 bytes of magic plus a 124-byte header make
    // the 128 bytes before the body. The buffer starts zeroed, so offsets that are not written
    // below, such as 24 and 76, stay zero.
    std::vector<VnUInt8> Bytes() const
    {
        // Header and body in one allocation (inserting into a full vector trips a
        // false array-bounds warning in this compiler).
        std::vector<VnUInt8> out(128 + data.size(), 0);
        // Stores a value low byte first whatever the host order is: 0x01020304 becomes 04 03 02
        // 01.
        auto put = [&](size_t at, VnUInt32 v)
        {
            for (int i = 0; i < 4; ++i)
                out[at + i] = static_cast<VnUInt8>(v >> (8 * i));
        };
        put(0, vnDDSMAGIC);
        put(4, 124);
        put(8, flags);
        put(12, height);
        put(16, width);
        put(20, pitchOrLinearSize);
        put(28, mipMapCount);
        put(80, pfFlags);
        put(84, fourCC);
        put(88, bits);
        put(92, r);
        put(96, g);
        put(100, b);
        put(104, a);
        put(108, caps);
        put(112, caps2);
        std::copy(data.begin(), data.end(), out.begin() + 128);
        return out;
    }
};

// Writes one 8-byte DXT1 block: two 565 end colours, then 2-bit indices with texel 0 in the lowest
// bits. The order of the colours picks the mode. With c0 > c1 (0xF800, 0x001F) all four indices
// are opaque; with c0 <= c1 (0x001F, 0xF800) index 3 means transparent. Swapping the arguments
// therefore changes more than the colours.
void PutBlock(VnUInt8 *p, VnUInt16 c0, VnUInt16 c1, VnUInt32 indices)
{
    const VnUInt8 b[8] = {static_cast<VnUInt8>(c0),
                          static_cast<VnUInt8>(c0 >> 8),
                          static_cast<VnUInt8>(c1),
                          static_cast<VnUInt8>(c1 >> 8),
                          static_cast<VnUInt8>(indices),
                          static_cast<VnUInt8>(indices >> 8),
                          static_cast<VnUInt8>(indices >> 16),
                          static_cast<VnUInt8>(indices >> 24)};
    std::memcpy(p, b, 8);
}

// Opaque red DXT1 blocks for every level of a square mip chain, the byte at
// `marker` of each level holding the level number (in the index bits).
std::vector<VnUInt8> Dxt1Chain(VnUInt32 side, VnInt32 levels)
{
    std::vector<VnUInt8> data;
    // Level 0 gets index 0 everywhere, which is pure red. Level 3 gets index bytes of 0x03, so
    // index 3 does occur, but it stays opaque because the first end colour is the larger one.
    for (VnInt32 level = 0; level < levels; ++level)
    {
        // The side halves per level and stops at 1. Levels of 4 x 4 and smaller still take one
        // whole 8-byte block each.
        const VnUInt32 s = std::max<VnUInt32>(side >> level, 1);
        const size_t bytes = static_cast<size_t>(_vnD3D9DXTLevelSize(D3DFMT_DXT1, s, s));
        const size_t start = data.size();
        data.resize(start + bytes);
        for (size_t at = start; at < data.size(); at += 8)
            PutBlock(&data[at], 0xF800, 0x001F, static_cast<VnUInt32>(level) * 0x01010101u);
    }
    return data;
}

// Builds a square DXT1 file whose header and body agree. A single level leaves the mip count at 0
// and its flag clear, so the file looks like one without a mip chain; only two or more levels
// announce a count.
Dds Dxt1File(VnUInt32 side, VnInt32 levels)
{
    Dds f;
    f.width = f.height = side;
    if (levels > 1)
    {
        f.flags |= vnDDSDMIPMAPCOUNT;
        f.mipMapCount = static_cast<VnUInt32>(levels);
    }
    f.data = Dxt1Chain(side, levels);
    return f;
}

// Runs the DDS reader over bytes held in memory. The vector is taken by value and outlives the
// stream, which is pointed at its buffer. The stream is closed whether or not the read worked. The
// result is null for a refused file; otherwise the caller must destroy the raster.
VnRaster *ReadBytes(std::vector<VnUInt8> bytes)
{
    VnMemory memory = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *stream = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
    VnRaster *raster = _vnD3D9DDSTextureStreamRead(stream);
    VnStreamClose(stream, nullptr);
    return raster;
}

// Copies one level out through a read lock, as stride times rows bytes. For a compressed raster,
// rows means rows of blocks, so a 64-texel side needs 16. A failed lock gives an empty vector,
// which callers can tell from real content.
std::vector<VnUInt8> LevelBytes(VnRaster *raster, VnInt32 level, VnInt32 rows)
{
    VnUInt8 *p = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD);
    std::vector<VnUInt8> out;
    if (p)
        out.assign(p, p + static_cast<size_t>(VnRasterGetStride(raster)) * rows);
    VnRasterUnlock(raster);
    return out;
}

// Fixture whose device can be narrowed per subclass. Configure() reads refused and
// extraTextureCaps, so a subclass has to fill them before it calls DdsRead::SetUp(); values set
// afterwards would miss the configuration.
class DdsRead : public rastertest::WindowedEngine
{
  protected:
    void SetUp() override
    {
        rastertest::WindowedEngine::SetUp();
        texturetest::EnsureImageConversion();
    }
    // Each refused format is listed for both flat and cube textures, so that neither kind can
    // still be created in it.
    void Configure(D3d9RecordConfig &c) override
    {
        for (D3DFORMAT f : refused)
            for (D3DRESOURCETYPE t : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE})
                c.adapters[0].formats.push_back({t, 0, f, false});
        c.adapters[0].caps.TextureCaps |= extraTextureCaps;
    }
    // Number of objects the device holds at present. Failure tests compare it before and after a
    // read, which exposes a partly built texture that was left behind.
    UINT Live() const { return _vnD3D9Device->liveObjects; }

    std::vector<D3DFORMAT> refused;
    DWORD extraTextureCaps = 0;
};

// A device without the DXT formats, which forces the software path. A2R10G10B10 is refused as
// well, so that an uncompressed file can be sent down that path too.
class DdsReadNoDxt : public DdsRead
{
  protected:
    void SetUp() override
    {
        refused = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3,
                   D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_A2R10G10B10};
        DdsRead::SetUp();
    }
};

// A device that accepts only power-of-two texture sizes.
class DdsReadPow2 : public DdsRead
{
  protected:
    void SetUp() override
    {
        extraTextureCaps = D3DPTEXTURECAPS_POW2;
        DdsRead::SetUp();
    }
};
} // namespace

TEST_F(DdsRead, Dxt1ChainGoesToTheDeviceUnchanged)
{
    // 256 halves eight times before it reaches 1, so a full chain has nine levels.
    Dds f = Dxt1File(256, 9);
    VnRaster *raster = ReadBytes(f.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(VnRasterGetNumLevels(raster), 9);
    EXPECT_EQ(rastertest::Ext(raster)->d3dFormat, D3DFMT_DXT1);
    EXPECT_TRUE(_vnD3D9RasterIsCompressed(raster));
    // Depth and format are nominal for a compressed raster: the blocks take 4 bits per texel, yet
    // 16 and 565 are reported. 565 rather than 1555 follows from the chain having no transparent
    // texel.
    EXPECT_EQ(VnRasterGetDepth(raster), 16);
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xFF00, vnRASTERFORMATMIPMAP | vnRASTERFORMAT565);
    EXPECT_EQ(rastertest::Ext(raster)->alpha, 0);
    // Every level holds its own bytes, the 2 x 2 and 1 x 1 levels included.
    size_t at = 0;
    for (VnInt32 level = 0; level < 9; ++level)
    {
        const VnUInt32 s = std::max<VnUInt32>(256u >> level, 1);
        const size_t bytes = static_cast<size_t>(_vnD3D9DXTLevelSize(D3DFMT_DXT1, s, s));
        const std::vector<VnUInt8> expected(f.data.begin() + static_cast<long>(at),
                                            f.data.begin() + static_cast<long>(at + bytes));
        // The row count is rounded up to whole blocks: 256 gives 64, and 2 and 1 both give 1. The
        // level number in the index bytes makes a swapped or repeated level show up.
        EXPECT_EQ(LevelBytes(raster, level, static_cast<VnInt32>((s + 3) / 4)), expected)
            << "level " << level;
        at += bytes;
    }
    VnRasterDestroy(raster);
}

TEST_F(DdsRead, Dxt1TransparencyCountsOnlyInsideTheLevel)
{
    struct Case
    {
        const char *what;
        VnUInt32 indices; // of the 1 x 1 level's block, which is three-colour
        VnInt32 format;
        VnUInt8 alpha;
    };
    // Two index bits belong to each texel. 0x03 sets texel 0, the only one a 1 x 1 level has; 0x0C
    // sets texel 1, which is padding inside the block and must not turn the raster into an alpha
    // format.
    const Case cases[] = {
        {"index 3 at texel 0", 0x00000003, vnRASTERFORMAT1555, 1},
        {"index 3 only outside the 1 x 1 area", 0x0000000C, vnRASTERFORMAT565, 0},
    };
    for (const Case &c : cases)
    {
        Dds f = Dxt1File(256, 9);
        // The last 8 bytes of the body are the 1 x 1 level's block. All other levels stay opaque,
        // so the result also shows that the search for transparency reaches the end of the chain.
        PutBlock(&f.data[f.data.size() - 8], 0x001F, 0xF800, c.indices);
        VnRaster *raster = ReadBytes(f.Bytes());
        ASSERT_NE(raster, nullptr) << c.what;
        EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, c.format) << c.what;
        EXPECT_EQ(rastertest::Ext(raster)->alpha, c.alpha) << c.what;
        VnRasterDestroy(raster);
    }
}

TEST_F(DdsRead, Dxt5IsAlphaAnd4444)
{
    Dds f;
    f.fourCC = D3DFMT_DXT5;
    f.width = f.height = 8;
    // 8 x 8 texels are four blocks of 16 bytes. No mip count is given, and the reader has to take
    // that as one level.
    f.data.assign(4 * 16, 0);
    VnRaster *raster = ReadBytes(f.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT4444);
    EXPECT_EQ(rastertest::Ext(raster)->alpha, 1);
    EXPECT_EQ(VnRasterGetNumLevels(raster), 1);
    VnRasterDestroy(raster);
}

TEST_F(DdsReadNoDxt, Dxt1IsDecodedIntoAnOrdinaryRasterWithGeneratedLevels)
{
    for (bool transparent : {false, true})
    {
        Dds f = Dxt1File(256, 9);
        // Makes the top left 4 x 4 texels transparent: three-colour mode with every index 3. That
        // alone must move the whole raster from 565 to 1555.
        if (transparent)
            PutBlock(&f.data[0], 0x001F, 0xF800, 0xFFFFFFFF);
        VnRaster *raster = ReadBytes(f.Bytes());
        ASSERT_NE(raster, nullptr);
        EXPECT_FALSE(_vnD3D9RasterIsCompressed(raster));
        EXPECT_EQ(VnRasterGetFormat(raster) & 0xFF00,
                  vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP |
                      (transparent ? vnRASTERFORMAT1555 : vnRASTERFORMAT565));
        EXPECT_EQ(VnRasterGetWidth(raster), 256);
        // The last texel of level 0 is the opaque red of the file.
        VnUInt8 *p = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
        ASSERT_NE(p, nullptr);
        // Row 255, column 255, at two bytes per texel. This is far from the block replaced above,
        // so its colour is the same in both passes.
        const VnUInt8 *last = p + static_cast<size_t>(VnRasterGetStride(raster)) * 255 + 255 * 2;
        const VnUInt16 pixel = static_cast<VnUInt16>(last[0] | (last[1] << 8));
        // Full red is 31 << 11 = 0xF800 in 565. In 1555 it is 31 << 10 = 0x7C00, plus the alpha
        // bit 0x8000, which gives 0xFC00.
        EXPECT_EQ(pixel, transparent ? 0xFC00 : 0xF800);
        VnRasterUnlock(raster);
        VnRasterDestroy(raster);
    }
}

TEST_F(DdsReadPow2, AnUnevenX8R8G8B8FileIsResampledToAPowerOfTwo)
{
    Dds f;
    // 300 lies between 256 and 512; the checks below expect the smaller of the two.
    f.width = f.height = 300;
    f.pfFlags = vnDDPFRGB;
    f.fourCC = 0;
    f.bits = 32;
    f.r = 0xFF0000;
    f.g = 0xFF00;
    f.b = 0xFF;
    // One uniform colour makes the expected result independent of the resampling filter: a blend
    // of equal texels gives the same texel, apart from rounding, which the tolerance of 1 allows
    // for.
    for (VnUInt32 i = 0; i < 300 * 300; ++i)
    {
        const VnUInt8 bgrx[4] = {0x30, 0x20, 0x10, 0};
        f.data.insert(f.data.end(), bgrx, bgrx + 4);
    }
    VnRaster *raster = ReadBytes(f.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(VnRasterGetWidth(raster), 256);
    EXPECT_EQ(VnRasterGetHeight(raster), 256);
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT888);
    VnUInt8 *p = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    ASSERT_NE(p, nullptr);
    const VnUInt8 *px = p + static_cast<size_t>(VnRasterGetStride(raster)) * 100 + 100 * 4;
    EXPECT_NEAR(px[0], 0x30, 1); // blue, green, red in memory
    EXPECT_NEAR(px[1], 0x20, 1);
    EXPECT_NEAR(px[2], 0x10, 1);
    VnRasterUnlock(raster);
    VnRasterDestroy(raster);
}

namespace
{
// Builds a DXT5 cube map with a single level. The six bits of 0xFC00 declare all six faces
// present. Face i is filled with the byte 0x10 + i, so any byte tells which face it came from. A
// side of 64 gives 16 x 16 blocks of 16 bytes, 4096 bytes per face.
Dds CubeFile(VnUInt32 side)
{
    Dds f;
    f.fourCC = D3DFMT_DXT5;
    f.width = f.height = side;
    f.caps = vnDDSCAPSCOMPLEX;
    f.caps2 = vnDDSCAPS2CUBEMAP | 0xFC00;
    const size_t face = static_cast<size_t>(_vnD3D9DXTLevelSize(D3DFMT_DXT5, side, side));
    for (VnUInt8 i = 0; i < 6; ++i)
        f.data.insert(f.data.end(), face, static_cast<VnUInt8>(0x10 + i));
    return f;
}
} // namespace

TEST_F(DdsRead, CubeMapFacesAreReadInOrder)
{
    Dds f = CubeFile(64);
    VnRaster *raster = ReadBytes(f.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(_vnD3D9RasterIsCubeRaster(raster));
    for (VnUInt8 face = 0; face < 6; ++face)
    {
        // The upper four bits select the face that the next lock reaches, and bit 0 has to stay
        // set: face 5 gives 0x51.
        rastertest::Ext(raster)->cube = static_cast<VnUInt8>(1 | (face << 4));
        const std::vector<VnUInt8> bytes = LevelBytes(raster, 0, 16);
        ASSERT_FALSE(bytes.empty());
        // Checking both ends of the face catches a read that starts in the right place but runs
        // into a neighbouring face.
        EXPECT_EQ(bytes.front(), 0x10 + face);
        EXPECT_EQ(bytes.back(), 0x10 + face);
    }
    // Puts the selection back to face 0 before the raster is destroyed.
    rastertest::Ext(raster)->cube = 1;
    VnRasterDestroy(raster);
}

// A flat texture of an unsuitable size is resampled, but a cube map is refused: 48 is no power of
// two, so the result must be null with no device object left over.
TEST_F(DdsReadPow2, ACubeMapOfASizeTheDeviceCannotTakeGivesNull)
{
    const UINT before = Live();
    EXPECT_EQ(ReadBytes(CubeFile(48).Bytes()), nullptr);
    EXPECT_EQ(Live(), before);
}

TEST_F(DdsRead, OnlyOneOfTheFourHeaderBitsIsNeeded)
{
    Dds f;
    // Keeps one of the four bits that the default header sets. The 8 bytes of body are the single
    // block that a 4 x 4 DXT1 level needs.
    f.flags = vnDDSDPIXELFORMAT;
    f.data.assign(8, 0);
    VnRaster *raster = ReadBytes(f.Bytes());
    EXPECT_NE(raster, nullptr);
    if (raster)
        VnRasterDestroy(raster);
    // The same file with none of the four bits. Other flags do not make up for them.
    f.flags = vnDDSDMIPMAPCOUNT | vnDDSDLINEARSIZE;
    EXPECT_EQ(ReadBytes(f.Bytes()), nullptr);
}

TEST_F(DdsRead, BrokenFilesFailCleanly)
{
    struct Case
    {
        const char *what;
        std::vector<VnUInt8> bytes;
    };
    std::vector<Case> cases;
    // Seven levels, 64 down to 1, and readable as it stands, so each case derived from it fails
    // only because of its own change.
    const std::vector<VnUInt8> good = Dxt1File(64, 7).Bytes();
    cases.push_back({"empty", {}});
    cases.push_back({"magic only", std::vector<VnUInt8>(good.begin(), good.begin() + 4)});
    cases.push_back({"header cut", std::vector<VnUInt8>(good.begin(), good.begin() + 100)});
    // The last two levels are 8 bytes each, so cutting 9 removes the 1 x 1 level and one byte of
    // the 2 x 2 level. The failure comes after earlier levels have been read.
    cases.push_back({"levels cut", std::vector<VnUInt8>(good.begin(), good.end() - 9)});
    std::vector<VnUInt8> wrongMagic = good;
    wrongMagic[3] = 'X';
    cases.push_back({"wrong magic", wrongMagic});
    Dds zero = Dxt1File(64, 1);
    zero.width = 0;
    cases.push_back({"zero width", zero.Bytes()});
    Dds tooMany = Dxt1File(64, 7);
    // A side of 64 allows seven levels at most.
    tooMany.mipMapCount = 40;
    cases.push_back({"more levels than the size has", tooMany.Bytes()});
    Dds cubeCut = CubeFile(64);
    // One byte short in the sixth face, so five complete faces come before the failure.
    cubeCut.data.resize(cubeCut.data.size() - 1);
    cases.push_back({"cube face cut", cubeCut.Bytes()});
    Dds oblong = CubeFile(64);
    // The body is left at its full size, so the unequal sides are the reason for the refusal and
    // not a lack of data.
    oblong.height = 32;
    cases.push_back({"cube with oblong faces", oblong.Bytes()});
    Dds lumCube;
    lumCube.pfFlags = 0x20000;
    lumCube.fourCC = 0;
    lumCube.bits = 8;
    lumCube.r = 0xFF;
    lumCube.caps = vnDDSCAPSCOMPLEX;
    lumCube.caps2 = vnDDSCAPS2CUBEMAP | 0xFC00;
    cases.push_back({"luminance cube", lumCube.Bytes()});
    Dds oddMask;
    oddMask.pfFlags = vnDDPFRGB;
    oddMask.fourCC = 0;
    oddMask.bits = 32;
    oddMask.r = 0xFF;
    cases.push_back({"unknown RGB masks", oddMask.Bytes()});

    // Taken once before the loop: every case has to come back to the same count, so a leak is
    // reported from the case that caused it onwards.
    const UINT before = Live();
    for (const Case &c : cases)
    {
        EXPECT_EQ(ReadBytes(c.bytes), nullptr) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
        TakeError();
    }
}

TEST_F(DdsReadNoDxt, SoftwarePathRefusesSizesThatDoNotHoldTheTopLevel)
{
    struct Case
    {
        const char *what;
        Dds file;
    };
    std::vector<Case> cases;
    // The body holds the full 2048 bytes here; only the size stated in the header is too small.
    Dds small = Dxt1File(64, 1);
    small.pitchOrLinearSize = 100; // the top level needs 16 x 16 x 8
    small.flags |= vnDDSDLINEARSIZE;
    cases.push_back({"linear size below the level", small});
    // The opposite case: the header states no size, and the body has 2047 of the 2048 bytes
    // needed, so the reader has to notice the shortage while reading.
    Dds cut = Dxt1File(64, 1);
    cut.data.resize(cut.data.size() - 1);
    cases.push_back({"top level cut", cut});
    // Uncompressed, but in a format this fixture refuses, so it takes the software path as well. A
    // row needs 16 x 4 = 64 bytes against the 16 stated. The body has all 16 x 64 bytes, which
    // leaves the pitch as the only fault.
    Dds narrow;
    narrow.width = narrow.height = 16;
    narrow.pfFlags = vnDDPFRGB | vnDDPFALPHAPIXELS;
    narrow.fourCC = 0;
    narrow.bits = 32;
    narrow.r = 0x3FF;              // A2R10G10B10, refused by this device
    narrow.pitchOrLinearSize = 16; // rows of 16 bytes for 16 pixels of 4 bytes
    narrow.flags |= vnDDSDPITCH;
    narrow.data.assign(16 * 64, 0);
    cases.push_back({"pitch below the row", narrow});

    const UINT before = Live();
    for (const Case &c : cases)
    {
        EXPECT_EQ(ReadBytes(c.file.Bytes()), nullptr) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
        TakeError();
    }
}

namespace
{
// A fresh folder with tex/ and data/ beneath it; removed at the end.
class Folder
{
  public:
    Folder()
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qvddsXXXXXX";
        root = mkdtemp(pattern);
        for (const char *sub : {"/tex", "/data"})
            mkdir((root + sub).c_str(), 0700);
    }
    // The order matters, because rmdir removes only empty folders: files first, then the two
    // subfolders, then the root.
    ~Folder()
    {
        for (const std::string &f : files)
            unlink(f.c_str());
        for (const char *sub : {"/tex", "/data"})
            rmdir((root + sub).c_str());
        rmdir(root.c_str());
    }
    // Creates or overwrites a file and remembers its path for the destructor. The folder part must
    // be one the constructor made. A file put there by other means would keep the folders from
    // being removed.
    void Write(const std::string &relative, const std::vector<VnUInt8> &bytes)
    {
        const std::string path = root + "/" + relative;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files.push_back(path);
    }
    // Has no slash at the end; users add one when they build a path.
    std::string root;

  private:
    std::vector<std::string> files;
};
} // namespace

TEST_F(DdsRead, TheImagePathIsSearchedInOrderAndTheTextureKeepsTheName)
{
    Folder folder;
    // Only the second entry of the path has the file at first, so finding it proves that a miss in
    // tex/ does not end the search.
    folder.Write("data/wheel.dds", Dxt1File(8, 1).Bytes());
    const std::string path = folder.root + "/tex/;" + folder.root + "/data/";
    VnImageSetPath(path.c_str());

    // The name is given without its extension, and the file found is wheel.dds. The two files
    // differ in width, 8 against 16, which shows which one was read.
    VnTexture *t = VnD3D9DDSTextureRead("wheel", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "wheel");
    EXPECT_EQ(VnRasterGetWidth(t->raster), 8);
    EXPECT_EQ(t->filterMode, vnFILTERLINEAR);
    VnTextureDestroy(t);

    // The first entry wins once it has the file; a mip chain filters with levels.
    folder.Write("tex/wheel.dds", Dxt1File(16, 5).Bytes());
    t = VnD3D9DDSTextureRead("wheel", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(VnRasterGetWidth(t->raster), 16);
    EXPECT_EQ(t->filterMode, vnFILTERLINEARMIPLINEAR);
    VnTextureDestroy(t);

    EXPECT_EQ(VnD3D9DDSTextureRead("tyre", nullptr), nullptr);

    // An absolute name ignores the path and names the texture by its last part.
    const std::string absolute = folder.root + "/data/wheel";
    t = VnD3D9DDSTextureRead(absolute.c_str(), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "wheel");
    VnTextureDestroy(t);

    // A name that would not fit the file-name buffer is not cut short.
    const std::string tooLong(300, 'w');
    EXPECT_EQ(VnD3D9DDSTextureRead(tooLong.c_str(), nullptr), nullptr);
    // The path is replaced before the folder goes away, so that later tests do not search a folder
    // that no longer exists.
    VnImageSetPath("");
}

namespace
{
// The largest size asked of either hook since the last reset. Returning a reference lets the test
// set it to 0 and the hooks raise it.
size_t &LargestRequest()
{
    static size_t n = 0;
    return n;
}
// The allocators that the hooks forward to. They must be filled in before a hook is installed,
// since the first allocation would otherwise call a null pointer.
VnMallocFunction savedMalloc;
VnReallocFunction savedRealloc;
// Notes the size before forwarding, so a request that the real allocator turns down is counted
// too.
void *NotingMalloc(size_t size, VnUInt32 hint)
{
    LargestRequest() = std::max(LargestRequest(), size);
    return savedMalloc(size, hint);
}
// Growing a block counts with its full new size, not with the difference.
void *NotingRealloc(void *p, size_t size, VnUInt32 hint)
{
    LargestRequest() = std::max(LargestRequest(), size);
    return savedRealloc(p, size, hint);
}
} // namespace

// Checks that a header's claimed size does not drive an allocation before the body is known to
// back it up. Refusing the file is not enough: the largest single request is measured as well.
TEST_F(DdsReadNoDxt, FilesTheEngineCannotDecodeCostNoMoreThanTheyHold)
{
    struct Case
    {
        const char *what;
        Dds file;
    };
    std::vector<Case> cases;
    Dds unknown;
    unknown.fourCC = 0x5A5A5A5A; // no decoder, no device format
    unknown.width = unknown.height = 4096;
    unknown.data.assign(32, 0x77);
    cases.push_back({"unknown FourCC", unknown});
    Dds claims = Dxt1File(4, 1);
    claims.width = claims.height = 16384; // 128 MB of blocks claimed, 8 bytes held
    cases.push_back({"DXT1 header far larger than the file", claims});

    savedMalloc = vnInstance->memoryFuncs.functions.vnMalloc;
    savedRealloc = vnInstance->memoryFuncs.functions.vnRealloc;
    const UINT before = Live();
    for (const Case &c : cases)
    {
        // Reset for each case, so that one case's peak is not charged to the next.
        LargestRequest() = 0;
        // The hooks are in place only around the read. They come out again before the checks, so
        // allocations made elsewhere are not counted.
        vnInstance->memoryFuncs.functions.vnMalloc = NotingMalloc;
        vnInstance->memoryFuncs.functions.vnRealloc = NotingRealloc;
        VnRaster *raster = ReadBytes(c.file.Bytes());
        vnInstance->memoryFuncs.functions.vnMalloc = savedMalloc;
        vnInstance->memoryFuncs.functions.vnRealloc = savedRealloc;
        EXPECT_EQ(raster, nullptr) << c.what;
        // 1 MB is far above the few bytes these files hold and far below the 128 MB that the
        // second header claims.
        EXPECT_LT(LargestRequest(), size_t(1) << 20) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
        // Reached only if the read wrongly succeeded; the raster is destroyed so that the next
        // case starts from the same object count.
        if (raster)
            VnRasterDestroy(raster);
        TakeError();
    }
}

TEST_F(DdsRead, TwentyFourBitFilesBecomeX8R8G8B8TexturesThatConvert)
{
    // 3 x 2 with a 1 x 1 second level; rows of B, G, R bytes, no padding.
    Dds f;
    f.width = 3;
    f.height = 2;
    f.flags |= vnDDSDMIPMAPCOUNT;
    f.mipMapCount = 2;
    f.pfFlags = vnDDPFRGB;
    f.fourCC = 0;
    f.bits = 24;
    f.r = 0xFF0000;
    f.g = 0xFF00;
    f.b = 0xFF;
    // Texel i holds blue i, green 0x40 + i and red 0x80 + i. The three ranges do not overlap, so a
    // swapped channel cannot pass for a neighbouring texel.
    for (VnUInt8 i = 0; i < 6; ++i)
        f.data.insert(f.data.end(), {VnUInt8(i), VnUInt8(0x40 + i), VnUInt8(0x80 + i)});
    f.data.insert(f.data.end(), {0x11, 0x22, 0x33});
    VnRaster *raster = ReadBytes(f.Bytes());
    ASSERT_NE(raster, nullptr);
    // The 3-byte texels are widened to 4, so the raster reports depth 32 although the file has 24
    // bits.
    EXPECT_EQ(rastertest::Ext(raster)->d3dFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(VnRasterGetDepth(raster), 32);
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT888);
    EXPECT_EQ(VnRasterGetNumLevels(raster), 2);
    // The fourth byte has no source in the file and is filled with 0xFF. The conversion below
    // relies on that for its alpha of 255.
    EXPECT_EQ(LevelBytes(raster, 1, 1), (std::vector<VnUInt8>{0x11, 0x22, 0x33, 0xFF}));

    VnImage *image = VnImageCreate(3, 2, 32);
    ASSERT_NE(VnImageAllocatePixels(image), nullptr);
    ASSERT_NE(VnImageSetFromRaster(image, raster), nullptr);
    for (VnInt32 y = 0; y < 2; ++y)
        for (VnInt32 x = 0; x < 3; ++x)
        {
            const VnRGBA &c = reinterpret_cast<const VnRGBA *>(image->pixels + y * image->stride)[x];
            // The index of the texel in file order: x = 2, y = 1 gives 5, so red 0x85, green 0x45
            // and blue 5. An odd width of 3 also shows up any row padding wrongly assumed in the
            // file.
            const VnUInt8 i = static_cast<VnUInt8>(y * 3 + x);
            EXPECT_EQ(c.red, 0x80 + i) << x << "," << y;
            EXPECT_EQ(c.green, 0x40 + i) << x << "," << y;
            EXPECT_EQ(c.blue, i) << x << "," << y;
            EXPECT_EQ(c.alpha, 255) << x << "," << y;
        }
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(DdsRead, HeadersClaimingMoreThanTheFileHoldsMakeNoTexture)
{
    Dds flat = Dxt1File(4, 1);
    flat.width = flat.height = 4096; // 8 MB of blocks claimed, one block held
    // The body keeps six faces of one 16-byte block, 96 bytes in all, while a side of 2048 claims
    // 4 MB per face.
    Dds cube = CubeFile(4);
    cube.width = cube.height = 2048;
    const struct
    {
        const char *what;
        Dds file;
        const char *call;
        uint64_t size;
    } cases[] = {{"DXT1 level", flat, "CreateTexture", 4096},
                 {"DXT5 cube", cube, "CreateCubeTexture", 2048}};
    for (const auto &c : cases)
    {
        // Emptied for each case, so that the count below covers this read alone.
        D3d9LogClear();
        EXPECT_EQ(ReadBytes(c.file.Bytes()), nullptr) << c.what;
        // Null by itself would also result from creating the texture and releasing it again. A
        // count of zero shows that the size was checked against the file before the device was
        // asked for anything that large.
        EXPECT_EQ(d3d9test::CountCalls(c.call, c.size), 0u) << c.what;
        TakeError();
    }
}
