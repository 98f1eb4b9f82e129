// The raster size and format the device gives an image (standard function 9
// through VnImageFindRasterFormat): the image's contents under a 16-bit and a
// 32-bit back buffer, missing texture formats, and the size caps.
#include <vector>

#include "raster_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9convrt.h"
#include "vnsdk/src/baimage.h"

namespace
{
// The changes a test makes to the recorded adapter. The parameterised fixtures fill it in before
// they call ImageRasterFormat::SetUp, so that Configure finds their values.
struct DeviceSetup
{
    D3DFORMAT desktop;
    // These bits are ORed into the adapter's own caps, so a test can add a restriction but not
    // remove one.
    DWORD addTextureCaps;
    // Each format listed here becomes a texture entry marked unavailable in the adapter's format
    // list.
    std::vector<D3DFORMAT> unsupported;
};

class ImageRasterFormat : public rastertest::WindowedEngine
{
protected:
    void Configure(D3d9RecordConfig &c) override
    {
        D3d9RecordAdapter &a = c.adapters[0];
        a.desktop.Format = setup.desktop;
        a.caps.TextureCaps |= setup.addTextureCaps;
        for (D3DFORMAT f : setup.unsupported)
            a.formats.push_back({D3DRTYPE_TEXTURE, 0, f, false});
    }

    // The plain TEST_F tests run with this default: a 32-bit desktop, no added caps and no format
    // taken away.
    DeviceSetup setup = {D3DFMT_X8R8G8B8, 0, {}};
};

struct Found
{
    VnInt32 width, height, depth, flags;
};

Found Find(VnImage *image, VnInt32 type)
{
    // Starting from -1 makes an output that the call leaves unwritten show up as a mismatch in the
    // caller's checks.
    Found f = {-1, -1, -1, -1};
    // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_NE(VnImageFindRasterFormat(image, type, &f.width, &f.height, &f.depth, &f.flags), nullptr);
    return f;
}

// A 4 x 2 image whose pixels are opaque except pixel 0, which has `alpha`.
VnImage *AlphaImage(VnUInt8 alpha)
{
    VnImage *image = VnImageCreate(4, 2, 32);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    for (VnInt32 y = 0; y < 2; ++y)
        for (VnInt32 x = 0; x < 4; ++x)
            reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x] = {10, 20, 30, 255};
    // This must follow the fill, which sets every alpha to 255. Passing 255 therefore gives a
    // fully opaque image.
    reinterpret_cast<VnRGBA *>(image->pixels)[0].alpha = alpha;
    return image;
}

// An 8-bit image with an opaque palette except entry 200, of `entry200Alpha`;
// pixel 0 uses entry `firstIndex`, the others entry 1.
VnImage *IndexedImage(VnUInt8 entry200Alpha, VnUInt8 firstIndex)
{
    VnImage *image = VnImageCreate(4, 2, 8);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    for (VnInt32 i = 0; i < 256; ++i)
        image->palette[i] = {static_cast<VnUInt8>(i), 0, 0, 255};
    // Whether this alpha matters depends on firstIndex: with 200, pixel 0 uses the entry; with 1,
    // no pixel does.
    image->palette[200].alpha = entry200Alpha;
    for (VnInt32 y = 0; y < 2; ++y)
        for (VnInt32 x = 0; x < 4; ++x)
            image->pixels[y * image->stride + x] = 1;
    image->pixels[0] = firstIndex;
    return image;
}

struct FormatCase
{
    // Used as the test's name suffix, so it must be unique and hold only characters that
    // GoogleTest accepts in names.
    const char *what;
    D3DFORMAT desktop;
    std::vector<D3DFORMAT> unsupported;
    VnUInt8 alpha;        // of pixel 0
    // Holds no raster type bits; the test ORs in vnRASTERTYPETEXTURE when it checks the flags.
    VnInt32 format;       // engine format expected
    VnInt32 depth;
};

class ImageFormatChoice : public ImageRasterFormat, public ::testing::WithParamInterface<FormatCase>
{
protected:
    void SetUp() override
    {
        // The setup has to be complete before the base SetUp runs, because Configure reads it to
        // build the adapter.
        setup.desktop = GetParam().desktop;
        setup.unsupported = GetParam().unsupported;
        ImageRasterFormat::SetUp();
    }
};

TEST_P(ImageFormatChoice, FollowsAlphaAndBackBufferDepth)
{
    const FormatCase &c = GetParam();
    // The expected formats depend on the back buffer's depth, so the test stops here if the
    // desktop format did not carry through.
    ASSERT_EQ(_vnD3D9GetBackBufferDepth(), c.desktop == D3DFMT_R5G6B5 ? 16 : 32);
    VnImage *image = AlphaImage(c.alpha);
    EXPECT_EQ(_vnD3D9ImageFindFormat(image), c.format);
    const Found f = Find(image, vnRASTERTYPETEXTURE);
    EXPECT_EQ(f.flags, vnRASTERTYPETEXTURE | c.format);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 2);
    VnImageDestroy(image);
}

// With a 32-bit back buffer, cut-out and translucent alpha both give 8888. With 16 bits they part:
// alpha 0 and 15 give 1555, while 128 and 254 give 4444. A missing format leads to a fallback:
// opaque images go from 888 to 565, and translucent ones from 4444 to 1555.
const FormatCase kFormatCases[] = {
    {"opaque16", D3DFMT_R5G6B5, {}, 255, vnRASTERFORMAT565, 16},
    {"opaque32", D3DFMT_X8R8G8B8, {}, 255, vnRASTERFORMAT888, 32},
    {"opaque32NoX8", D3DFMT_X8R8G8B8, {D3DFMT_X8R8G8B8}, 255, vnRASTERFORMAT565, 16},
    {"cutOut16", D3DFMT_R5G6B5, {}, 0, vnRASTERFORMAT1555, 16},
    {"cutOutBelow16", D3DFMT_R5G6B5, {}, 15, vnRASTERFORMAT1555, 16},
    {"cutOut32", D3DFMT_X8R8G8B8, {}, 0, vnRASTERFORMAT8888, 32},
    {"translucent16", D3DFMT_R5G6B5, {}, 128, vnRASTERFORMAT4444, 16},
    {"translucent16No4444", D3DFMT_R5G6B5, {D3DFMT_A4R4G4B4}, 128, vnRASTERFORMAT1555, 16},
    {"translucent32", D3DFMT_X8R8G8B8, {}, 128, vnRASTERFORMAT8888, 32},
    {"alpha16IsTranslucent", D3DFMT_X8R8G8B8, {}, 16, vnRASTERFORMAT8888, 32},
    {"alpha254IsTranslucent", D3DFMT_R5G6B5, {}, 254, vnRASTERFORMAT4444, 16},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImageFormatChoice, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.what); });

TEST_F(ImageRasterFormat, IndexedImagesAskForPalettes)
{
    // An unused translucent entry does not count; a used one does.
    VnImage *unused = IndexedImage(100, 1);
    // The palette flag is combined with the format of the palette's colours, which is 888 because
    // the only entry in use, 1, is opaque.
    EXPECT_EQ(_vnD3D9ImageFindFormat(unused), vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    Found f = Find(unused, vnRASTERTYPETEXTURE);
    EXPECT_EQ(f.flags, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    // The depth is that of the indices, not of the 32-bit colours they select.
    EXPECT_EQ(f.depth, 8);
    VnImageDestroy(unused);

    VnImage *used = IndexedImage(100, 200);
    EXPECT_EQ(_vnD3D9ImageFindFormat(used), vnRASTERFORMATPAL8 | vnRASTERFORMAT8888);
    f = Find(used, vnRASTERTYPETEXTURE);
    EXPECT_EQ(f.flags, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT8888);
    VnImageDestroy(used);

    VnImage *four = VnImageCreate(2, 2, 4);
    ASSERT_NE(VnImageAllocatePixels(four), nullptr);
    for (VnInt32 i = 0; i < 16; ++i)
        four->palette[i] = {0, 0, 0, 255};
    // Indices take one byte per pixel even at depth 4, so this points every pixel at entry 3.
    std::memset(four->pixels, 3, static_cast<size_t>(four->stride) * 2);
    EXPECT_EQ(_vnD3D9ImageFindFormat(four), vnRASTERFORMATPAL4 | vnRASTERFORMAT888);
    // Entry 5 turns transparent, but all pixels still use entry 3, so the format must not change.
    four->palette[5].alpha = 0;
    EXPECT_EQ(_vnD3D9ImageFindFormat(four), vnRASTERFORMATPAL4 | vnRASTERFORMAT888);
    // An index beyond the 16 entries names none of them (and is not looked up).
    four->pixels[0] = 200;
    EXPECT_EQ(_vnD3D9ImageFindFormat(four), vnRASTERFORMATPAL4 | vnRASTERFORMAT888);
    // Pixel 0 still holds 200, so reaching 8888 also shows that the scan goes on past an index
    // that is out of range.
    four->pixels[1] = 5;
    EXPECT_EQ(_vnD3D9ImageFindFormat(four), vnRASTERFORMATPAL4 | vnRASTERFORMAT8888);
    VnImageDestroy(four);
}

TEST_F(ImageRasterFormat, RasterTypesAndMipFlags)
{
    VnImage *image = AlphaImage(255);
    // Type 0 drops the mip bits; textures keep them.
    const VnInt32 mips = vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    Found f = Find(image, vnRASTERTYPENORMAL | mips);
    EXPECT_EQ(f.flags, vnRASTERTYPENORMAL | vnRASTERFORMAT888);
    f = Find(image, vnRASTERTYPETEXTURE | mips);
    EXPECT_EQ(f.flags, vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | mips);
    // Camera textures take the device's camera-texture format.
    f = Find(image, vnRASTERTYPECAMERATEXTURE);
    EXPECT_EQ(f.flags, vnRASTERTYPECAMERATEXTURE | vnRASTERFORMAT888);
    // Z rasters ignore the image's contents.
    f = Find(image, vnRASTERTYPEZBUFFER);
    // The mask limits the comparison to the low twelve bits. The expected format follows the
    // device's z depth instead of the 888 that the opaque image gives elsewhere.
    EXPECT_EQ(f.flags & 0xFFF, vnRASTERTYPEZBUFFER | (_vnD3D9ZBufferDepth == 16 ? vnRASTERFORMAT16 : vnRASTERFORMAT32));

    VnInt32 w, h, d, flags;
    // Type 3 is refused with a null result and an error. The outputs are left uninitialised above
    // because nothing reads them after the failure.
    EXPECT_EQ(VnImageFindRasterFormat(image, 3, &w, &h, &d, &flags), nullptr);
    const VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 0);
    EXPECT_EQ(e.errorCode, vnERRORRASTERFORMAT);
    VnImageDestroy(image);
}

struct SizeCase
{
    // Added to the adapter's texture caps before the engine starts.
    DWORD caps;
    VnInt32 type;
    VnInt32 width, height;  // expected for a 100 x 60 image
};

class ImageRasterSize : public ImageRasterFormat, public ::testing::WithParamInterface<SizeCase>
{
protected:
    void SetUp() override
    {
        setup.addTextureCaps = GetParam().caps;
        ImageRasterFormat::SetUp();
    }
};

TEST_P(ImageRasterSize, FollowsTextureCaps)
{
    const SizeCase &c = GetParam();
    VnImage *image = VnImageCreate(100, 60, 32);
    ASSERT_NE(VnImageAllocatePixels(image), nullptr);
    // Filling with 0xFF makes every pixel opaque white, so the cases differ only in caps and
    // raster type.
    std::memset(image->pixels, 0xFF, static_cast<size_t>(image->stride) * 60);
    const Found f = Find(image, c.type);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    VnImageDestroy(image);
}

constexpr VnInt32 kMipTexture = vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP;

// Power-of-two caps round each side down, so 100 x 60 becomes 64 x 32. Square-only caps take the
// smaller side, giving 60 x 60. With both, 64 x 32 shrinks further to 32 x 32.
const SizeCase kSizeCases[] = {
    {0, vnRASTERTYPETEXTURE, 100, 60},
    {D3DPTEXTURECAPS_POW2, vnRASTERTYPETEXTURE, 64, 32},
    {D3DPTEXTURECAPS_POW2, vnRASTERTYPENORMAL, 64, 32},
    // Conditional non-power-of-two sizes hold only without mip levels.
    {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, vnRASTERTYPETEXTURE, 100, 60},
    {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, kMipTexture, 64, 32},
    {D3DPTEXTURECAPS_SQUAREONLY, vnRASTERTYPETEXTURE, 60, 60},
    {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, vnRASTERTYPETEXTURE, 32, 32},
    // Z and camera rasters keep the image's size.
    {D3DPTEXTURECAPS_POW2, vnRASTERTYPEZBUFFER, 100, 60},
};

// Without a name generator the cases are named by their index, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ImageRasterSize, ::testing::ValuesIn(kSizeCases));
} // namespace
