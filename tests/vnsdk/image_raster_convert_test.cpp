// Images into rasters and back through the Direct3D 9 driver on the recording
// backend: every engine format, palettised and luminance rasters, resampling,
// sub-rasters, mip levels, VnRasterReadPixel, and the failures.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "raster_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9convrt.h"
#include "vnsdk/src/baimage.h"

using rastertest::Ext;

namespace
{
// Adds nothing to the windowed engine; the format and mipmap fixtures derive from it, so the
// helpers below serve them all.
class ImageRasterConvert : public rastertest::WindowedEngine
{
};

// For 32-bit images only. The stride counts bytes, so the row offset is added before the cast to
// pixels. The result is a reference, used both to read and to write.
VnRGBA &At(VnImage *image, VnInt32 x, VnInt32 y)
{
    return reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x];
}

// Fills a new image by calling `colour` for each pixel. The caller destroys it.
VnImage *Image32(VnInt32 w, VnInt32 h, const std::function<VnRGBA(VnInt32, VnInt32)> &colour)
{
    VnImage *image = VnImageCreate(w, h, 32);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    for (VnInt32 y = 0; y < h; ++y)
        for (VnInt32 x = 0; x < w; ++x)
            At(image, x, y) = colour(x, y);
    return image;
}

// Colours that reach every channel value over the image.
VnRGBA Pattern(VnInt32 x, VnInt32 y)
{
    // The casts wrap modulo 256. At (7, 5), i = 87 gives red 609 - 512 = 97, green 168, blue 1136
    // - 1024 = 112 and alpha 261 - 256 = 5. The odd factors make each channel take all 256 values
    // over a 16 x 16 image.
    const VnInt32 i = y * 16 + x;
    return {static_cast<VnUInt8>(i * 7), static_cast<VnUInt8>(255 - i), static_cast<VnUInt8>(i * 13 + 5),
            static_cast<VnUInt8>(i * 3)};
}

// The image takes the raster's size because the conversion refuses any other, and 32 bits because
// that depth can hold the colours of every format tested here. The caller destroys it.
VnImage *ReadBack(VnRaster *raster)
{
    VnImage *image = VnImageCreate(raster->width, raster->height, 32);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    EXPECT_NE(VnImageSetFromRaster(image, raster), nullptr);
    return image;
}

// Returns the stored bits without any conversion, so a test can check the packing apart from the
// unpacking.
VnUInt32 RawPixel(VnRaster *raster, VnInt32 x, VnInt32 y)
{
    const VnUInt8 *pixels = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    EXPECT_NE(pixels, nullptr);
    VnUInt32 p = 0;
    // Only depth / 8 bytes are copied into the low end of `p`; the rest stays zero, so a 16-bit
    // pixel compares directly with a value such as 0x11AA.
    if (pixels)
        std::memcpy(&p, pixels + y * raster->stride + x * (raster->depth / 8), static_cast<size_t>(raster->depth / 8));
    VnRasterUnlock(raster);
    return p;
}

bool Same(const VnRGBA &a, const VnRGBA &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Checks the pixel pointer, the palette pointer and the private flag bits together, since a
// conversion that fails halfway could leave just one of them behind.
bool Unlocked(const VnRaster *raster)
{
    return raster->pixels == nullptr && raster->palette == nullptr && (raster->privateFlags & 0x1E) == 0;
}

// The widening rule of 4-bit alpha: 0x78 becomes 0x70, but a full nibble such as 0xF3 becomes 255,
// so opaque pixels stay opaque. The colour channels don't get this treatment.
VnUInt8 Alpha4(VnUInt8 a) { return (a >> 4) == 15 ? 255 : static_cast<VnUInt8>(a & 0xF0); }

// One row per engine format. `expected` maps a source colour to what must come back, so the whole
// image can be checked without a table of pixels.
struct FormatCase
{
    const char *what;
    VnInt32 format;
    VnUInt32 packedPixel0;           // the pack of (0x12, 0x34, 0x56, 0x78)
    VnRGBA (*expected)(const VnRGBA &);  // the colour after the round trip
    VnUInt8 alphaByte;               // the raster's alpha byte afterwards
};

// For 565 the pack is 2 << 11 | 13 << 5 | 10 = 0x11AA. 1555 and 555 share 0x08CA because the alpha
// 0x78 is below 0x80 and leaves the top bit clear. The alpha byte is 1 exactly for the formats
// that have alpha bits.
const FormatCase kFormats[] = {
    {"8888", vnRASTERFORMAT8888, 0x78123456u, [](const VnRGBA &c) { return c; }, 1},
    {"888", vnRASTERFORMAT888, 0xFF123456u, [](const VnRGBA &c) { return VnRGBA{c.red, c.green, c.blue, 255}; }, 0},
    {"565", vnRASTERFORMAT565, 0x11AAu,
     [](const VnRGBA &c) {
         return VnRGBA{VnUInt8(c.red & 0xF8), VnUInt8(c.green & 0xFC), VnUInt8(c.blue & 0xF8), 255};
     },
     0},
    {"1555", vnRASTERFORMAT1555, 0x08CAu,
     [](const VnRGBA &c) {
         // One bit of alpha splits the range at 0x80: 0x7F comes back as 0 and 0x80 as 255.
         return VnRGBA{VnUInt8(c.red & 0xF8), VnUInt8(c.green & 0xF8), VnUInt8(c.blue & 0xF8),
                       VnUInt8(c.alpha & 0x80 ? 255 : 0)};
     },
     1},
    {"555", vnRASTERFORMAT555, 0x08CAu,
     [](const VnRGBA &c) {
         return VnRGBA{VnUInt8(c.red & 0xF8), VnUInt8(c.green & 0xF8), VnUInt8(c.blue & 0xF8), 255};
     },
     0},
    {"4444", vnRASTERFORMAT4444, 0x7135u,
     [](const VnRGBA &c) {
         return VnRGBA{VnUInt8(c.red & 0xF0), VnUInt8(c.green & 0xF0), VnUInt8(c.blue & 0xF0), Alpha4(c.alpha)};
     },
     1},
};

class FormatRoundTrip : public ImageRasterConvert, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatRoundTrip, PacksAndUnpacksByTheFormatsRules)
{
    const FormatCase &c = GetParam();
    VnRaster *raster = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE | c.format);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(16, 16, Pattern);
    // Pixel 0 is replaced by the colour that packedPixel0 was worked out for; the other pixels
    // keep the pattern.
    At(image, 0, 0) = {0x12, 0x34, 0x56, 0x78};
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    EXPECT_TRUE(Unlocked(raster));
    EXPECT_EQ(Ext(raster)->alpha, c.alphaByte);
    EXPECT_EQ(RawPixel(raster, 0, 0), c.packedPixel0);

    VnImage *back = ReadBack(raster);
    EXPECT_TRUE(Unlocked(raster));
    int wrong = 0;
    // Mismatches are counted and reported once, so a broken format doesn't print 256 failures.
    for (VnInt32 y = 0; y < 16; ++y)
        for (VnInt32 x = 0; x < 16; ++x)
            wrong += !Same(At(back, x, y), c.expected(At(image, x, y)));
    EXPECT_EQ(wrong, 0);

    // The converted colours are exact in the format: a second trip keeps every pixel.
    const VnUInt32 raw = RawPixel(raster, 5, 3);
    // The image written now is the one read back, whose low bits are already zero, so nothing more
    // may be lost.
    ASSERT_NE(VnRasterSetFromImage(raster, back), nullptr);
    EXPECT_EQ(RawPixel(raster, 5, 3), raw);
    VnImage *again = ReadBack(raster);
    EXPECT_EQ(std::memcmp(again->pixels, back->pixels, static_cast<size_t>(back->stride) * 16), 0);

    VnImageDestroy(again);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

// The names become part of the test names, so they must be unique and contain only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, FormatRoundTrip, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase> &i) { return std::string(i.param.what); });

// 255 >> 3 = 31 and 31 << 3 = 0xF8: white does not come back as 255, since the top bits are not
// copied into the low ones.
TEST_F(ImageRasterConvert, FullRed565CarriesZeroLowBits)
{
    VnRaster *raster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(2, 2, [](VnInt32, VnInt32) { return VnRGBA{255, 255, 255, 255}; });
    At(image, 1, 1) = {255, 0, 0, 255};
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    VnImage *back = ReadBack(raster);
    EXPECT_TRUE(Same(At(back, 1, 1), {0xF8, 0, 0, 255}));
    EXPECT_TRUE(Same(At(back, 0, 0), {0xF8, 0xFC, 0xF8, 255}));
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

// Pixel (x, y) holds the index y * w + x, and entry i is (i, 255 - i, 7). A colour therefore tells
// which index it came from, as long as w * h is at most 256.
VnImage *Indexed(VnInt32 w, VnInt32 h)
{
    VnImage *image = VnImageCreate(w, h, 8);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    for (VnInt32 i = 0; i < 256; ++i)
        image->palette[i] = {static_cast<VnUInt8>(i), static_cast<VnUInt8>(255 - i), 7, 255};
    for (VnInt32 y = 0; y < h; ++y)
        for (VnInt32 x = 0; x < w; ++x)
            image->pixels[y * image->stride + x] = static_cast<VnUInt8>(y * w + x);
    return image;
}

TEST_F(ImageRasterConvert, PalettisedRasterKeepsIndicesAndPalette)
{
    VnRaster *raster = VnRasterCreate(6, 3, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    ASSERT_NE(raster, nullptr);
    // The palette flag decides the depth: one index byte per pixel, whatever colour format the
    // palette has.
    ASSERT_EQ(raster->depth, 8);
    VnImage *image = Indexed(6, 3);
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    EXPECT_TRUE(Unlocked(raster));
    // Pixel (4, 2) has the index 2 * 6 + 4 = 16, and entry 16 has the green 255 - 16 = 239.
    EXPECT_EQ(RawPixel(raster, 4, 2), 16u);
    EXPECT_EQ(Ext(raster)->palette->entries[16].peRed, 16);
    EXPECT_EQ(Ext(raster)->palette->entries[16].peGreen, 239);

    VnImage *back8 = VnImageCreate(6, 3, 8);
    ASSERT_NE(VnImageAllocatePixels(back8), nullptr);
    ASSERT_NE(VnImageSetFromRaster(back8, raster), nullptr);
    // Compared row by row over the six used bytes, because the bytes between the width and the
    // stride are not part of the image.
    for (VnInt32 y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(back8->pixels + y * back8->stride, image->pixels + y * image->stride, 6), 0);
    EXPECT_EQ(std::memcmp(back8->palette, image->palette, 256 * sizeof(VnRGBA)), 0);

    VnImage *back32 = ReadBack(raster);
    EXPECT_TRUE(Same(At(back32, 4, 2), image->palette[16]));
    EXPECT_TRUE(Unlocked(raster));
    VnImageDestroy(back32);
    VnImageDestroy(back8);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, TrueColourImageIsQuantisedIntoAPalettisedRaster)
{
    // Four colours far apart: each gets its own palette entry exactly.
    const VnRGBA colours[4] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    VnImage *image = Image32(8, 4, [&](VnInt32 x, VnInt32 y) { return colours[(x + y) % 4]; });
    VnRaster *raster = VnRasterCreate(8, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // The raster starts out with alpha in its palette format, so the change checked after the
    // conversion is really made by it.
    ASSERT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT8888);
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    // No colour needs alpha: the palette format becomes 888 and the alpha byte goes.
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT888);
    EXPECT_NE(VnRasterGetFormat(raster) & vnRASTERFORMATPAL8, 0);
    EXPECT_EQ(Ext(raster)->alpha, 0);
    VnImage *back = ReadBack(raster);
    // With no more colours than entries the quantiser must lose nothing, so the comparison is
    // exact.
    EXPECT_EQ(std::memcmp(back->pixels, image->pixels, static_cast<size_t>(image->stride) * 4), 0);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, FourBitPaletteOfTheDefaultFormatIsAnEightBitPalettisedTexture)
{
    VnRaster *raster = VnRasterCreate(8, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL4);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(VnRasterGetDepth(raster), 8);
    EXPECT_EQ(Ext(raster)->d3dFormat, D3DFMT_P8);
    EXPECT_NE(VnRasterGetFormat(raster) & vnRASTERFORMATPAL4, 0);
    // 32 greys: a 4-bit palette holds 16 of them, one index byte a pixel.
    VnImage *image = Image32(8, 4, [](VnInt32 x, VnInt32 y)
                             { return VnRGBA{VnUInt8((y * 8 + x) * 8), VnUInt8((y * 8 + x) * 8), VnUInt8((y * 8 + x) * 8), 255}; });
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    const VnUInt8 *indices = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    ASSERT_NE(indices, nullptr);
    // The indices are stored one per byte, but each must stay inside the sixteen entries of the
    // 4-bit palette.
    for (VnInt32 y = 0; y < 4; ++y)
        for (VnInt32 x = 0; x < 8; ++x)
            EXPECT_LT(indices[y * raster->stride + x], 16) << x << "," << y;
    VnRasterUnlock(raster);
    VnImage *back = ReadBack(raster);
    // The last pixel is 31 * 8 = 248. Neighbouring greys are 8 apart and have to share entries, so
    // a small difference is allowed.
    EXPECT_LE(std::abs(At(back, 7, 3).red - At(image, 7, 3).red), 16);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

// Stands in for the engine's allocator and fails only requests with this hint; the others succeed,
// so the failure hits one chosen place. A size of 0 is raised to 1 because malloc(0) may return
// null, which would look like a failure.
void *FailQuantiserNodes(size_t size, VnUInt32 hint)
{
    return hint == 0x30411 ? nullptr : std::malloc(size ? size : 1);
}

TEST_F(ImageRasterConvert, AQuantiserThatCannotStartFailsTheConversion)
{
    VnImage *image = Image32(4, 4, Pattern);
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // The allocator is swapped for a single call. The image and raster are made before it and
    // destroyed after it with the usual one.
    VnMallocFunction saved = vnInstance->memoryFuncs.functions.vnMalloc;
    vnInstance->memoryFuncs.functions.vnMalloc = FailQuantiserNodes;
    // The result is kept and checked only after the allocator is restored, so a failing check
    // can't leave the replacement in place for later tests.
    const VnRaster *result = VnRasterSetFromImage(raster, image);
    vnInstance->memoryFuncs.functions.vnMalloc = saved;
    EXPECT_EQ(result, nullptr);
    TakeError();
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, TranslucentImageKeepsThePaletteAlpha)
{
    // Columns 0 and 1 are opaque, 2 and 3 have alpha 64, so two entries with the same colour must
    // be told apart by alpha alone.
    VnImage *image = Image32(4, 4, [](VnInt32 x, VnInt32) { return VnRGBA{200, 10, 10, VnUInt8(x < 2 ? 255 : 64)}; });
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    // Unlike the opaque image above, this one needs alpha, so the palette format is not reduced to
    // 888.
    EXPECT_EQ(VnRasterGetFormat(raster) & 0xF00, vnRASTERFORMAT8888);
    EXPECT_EQ(Ext(raster)->alpha, 1);
    VnImage *back = ReadBack(raster);
    EXPECT_EQ(At(back, 3, 3).alpha, 64);
    EXPECT_EQ(At(back, 0, 0).alpha, 255);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, LuminanceRaster)
{
    VnRaster *raster = VnRasterCreate(2, 1, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATLUM8);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(2, 1, [](VnInt32 x, VnInt32) {
        return x == 0 ? VnRGBA{100, 200, 50, 255} : VnRGBA{100, 200, 50, 128};
    });
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    // (30 * 100 + 59 * 200 + 11 * 50) / 100 = 153, then * a / 255.
    EXPECT_EQ(RawPixel(raster, 0, 0) & 0xFF, 153u);
    // The alpha darkens the stored value, 153 * 128 / 255 = 76, because the format has no place to
    // keep it.
    EXPECT_EQ(RawPixel(raster, 1, 0) & 0xFF, 153u * 128 / 255);
    VnImage *back = ReadBack(raster);
    EXPECT_TRUE(Same(At(back, 0, 0), {153, 153, 153, 255}));

    // As an 8-bit image: the indices and a grey ramp.
    VnImage *grey = VnImageCreate(2, 1, 8);
    ASSERT_NE(VnImageAllocatePixels(grey), nullptr);
    ASSERT_NE(VnImageSetFromRaster(grey, raster), nullptr);
    EXPECT_EQ(grey->pixels[0], 153);
    // The ramp fills the palette regardless of use: entry 77 is checked although no pixel has that
    // value.
    EXPECT_TRUE(Same(grey->palette[77], {77, 77, 77, 255}));

    // Indexed images go through their palette.
    VnImage *indexed = Indexed(2, 1);
    ASSERT_NE(VnRasterSetFromImage(raster, indexed), nullptr);
    // Pixel 1 has the colour (1, 254, 7), so the sum is 30 + 14986 + 77 = 15093, giving 150.
    EXPECT_EQ(RawPixel(raster, 1, 0) & 0xFF, (30u * 1 + 59u * 254 + 11u * 7) / 100);
    VnImageDestroy(indexed);
    VnImageDestroy(grey);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, IndexedImageInto16And32BitRasters)
{
    VnImage *image = Indexed(4, 2);
    for (VnInt32 format : {vnRASTERFORMAT565, vnRASTERFORMAT8888})
    {
        SCOPED_TRACE(format);
        VnRaster *raster = VnRasterCreate(4, 2, 0, vnRASTERTYPETEXTURE | format);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
        VnImage *back = ReadBack(raster);
        // The index is 1 * 4 + 2 = 6, so the entry is (6, 249, 7). In 565 this comes back as (0,
        // 248, 0), which shows the masks at work on small values.
        const VnRGBA entry = image->palette[6];  // pixel (2, 1)
        const VnRGBA want = format == vnRASTERFORMAT565
                                ? VnRGBA{VnUInt8(entry.red & 0xF8), VnUInt8(entry.green & 0xFC),
                                         VnUInt8(entry.blue & 0xF8), 255}
                                : entry;
        EXPECT_TRUE(Same(At(back, 2, 1), want));
        VnImageDestroy(back);
        VnRasterDestroy(raster);
    }
    VnImageDestroy(image);
}

TEST_F(ImageRasterConvert, ImageOfAnotherSizeIsResampledFirst)
{
    VnImage *image = Image32(64, 64, [](VnInt32 x, VnInt32 y) {
        return VnRGBA{VnUInt8(x * 4), VnUInt8(y * 4), VnUInt8((x ^ y) * 4), 255};
    });
    // The reference comes from the engine's own resampler, so the test demands the same bytes
    // without fixing how the filter works.
    VnImage *expected = VnImageCreateResample(image, 128, 128);
    ASSERT_NE(expected, nullptr);
    VnRaster *raster = VnRasterCreate(128, 128, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    VnImage *back = ReadBack(raster);
    EXPECT_EQ(std::memcmp(back->pixels, expected->pixels, static_cast<size_t>(expected->stride) * 128), 0);
    VnImageDestroy(back);
    VnImageDestroy(expected);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, SubRasterWritesItsPartAndMarksTheParentsAlpha)
{
    VnRaster *parent = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(parent, nullptr);
    VnImage *opaque = Image32(8, 8, [](VnInt32, VnInt32) { return VnRGBA{1, 2, 3, 255}; });
    ASSERT_NE(VnRasterSetFromImage(parent, opaque), nullptr);
    // Cleared by hand, so that finding it set later proves that writing through the sub-raster
    // reached the parent's extension.
    Ext(parent)->alpha = 0;

    // Created without a size of its own; it becomes a window onto the parent only through the call
    // below.
    VnRaster *sub = VnRasterCreate(0, 0, 0, vnRASTERTYPENORMAL);
    ASSERT_NE(sub, nullptr);
    // Covers columns 2 to 5 and rows 3 to 4 of the parent.
    const VnRect rect = {2, 3, 4, 2};
    ASSERT_NE(VnRasterSubRaster(sub, parent, &rect), nullptr);
    VnImage *patch = Image32(4, 2, [](VnInt32 x, VnInt32 y) { return VnRGBA{VnUInt8(x), VnUInt8(y), 9, 100}; });
    ASSERT_NE(VnRasterSetFromImage(sub, patch), nullptr);
    EXPECT_EQ(Ext(parent)->alpha, 1);

    VnImage *whole = ReadBack(parent);
    // Patch pixels (0, 0) and (3, 1) land on the opposite corners (2, 3) and (5, 4). The next
    // three checks look just left of, right of and below the rectangle for writes outside it.
    EXPECT_TRUE(Same(At(whole, 2, 3), {0, 0, 9, 100}));
    EXPECT_TRUE(Same(At(whole, 5, 4), {3, 1, 9, 100}));
    EXPECT_TRUE(Same(At(whole, 1, 3), {1, 2, 3, 255}));
    EXPECT_TRUE(Same(At(whole, 6, 4), {1, 2, 3, 255}));
    EXPECT_TRUE(Same(At(whole, 2, 5), {1, 2, 3, 255}));

    VnImage *part = ReadBack(sub);
    EXPECT_EQ(std::memcmp(part->pixels, patch->pixels, static_cast<size_t>(patch->stride) * 2), 0);

    // One pixel reads as the whole conversion does.
    VnRGBA colour = {};
    for (VnInt32 y : {0, 3, 7})
        for (VnInt32 x : {0, 5, 7})
        {
            ASSERT_EQ(VnRasterReadPixel(&colour, parent, x, y), &colour);
            EXPECT_TRUE(Same(colour, At(whole, x, y))) << x << "," << y;
        }
    // Coordinates start at 0, so 8 is the first column outside an 8-pixel raster.
    EXPECT_EQ(VnRasterReadPixel(&colour, parent, 8, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORARGRANGE);

    VnImageDestroy(part);
    VnImageDestroy(whole);
    VnImageDestroy(patch);
    VnImageDestroy(opaque);
    // The sub-raster refers to the parent's pixels, so it goes first.
    VnRasterDestroy(sub);
    VnRasterDestroy(parent);
}

TEST_F(ImageRasterConvert, ReadPixelThroughAPalette)
{
    VnRaster *raster = VnRasterCreate(6, 3, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Indexed(6, 3);
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    VnRGBA colour = {};
    ASSERT_NE(VnRasterReadPixel(&colour, raster, 5, 1), nullptr);
    // Pixel (5, 1) has the index 1 * 6 + 5 = 11; the single read must return the palette's colour,
    // not the index.
    EXPECT_TRUE(Same(colour, image->palette[11]));
    EXPECT_TRUE(Unlocked(raster));
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

// A device without hardware mipmap generation: the engine makes the levels.
class ImageRasterMipmaps : public ImageRasterConvert
{
protected:
    // Only this one capability is removed; the rest of the recorded device stays as the other
    // tests use it.
    void Configure(D3d9RecordConfig &c) override { c.adapters[0].caps.Caps2 &= ~D3DCAPS2_CANAUTOGENMIPMAP; }
};

TEST_F(ImageRasterMipmaps, LevelsAreRegeneratedAfterTheBaseIsWritten)
{
    VnRaster *raster = VnRasterCreate(8, 8, 0,
                                      vnRASTERTYPETEXTURE | vnRASTERFORMAT8888 | vnRASTERFORMATMIPMAP |
                                          vnRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    ASSERT_GT(VnRasterGetNumLevels(raster), 1);
    // A uniform colour stays the same under averaging, so the value expected in level 1 does not
    // depend on the filter.
    VnImage *image = Image32(8, 8, [](VnInt32, VnInt32) { return VnRGBA{40, 80, 120, 255}; });
    ASSERT_NE(VnRasterSetFromImage(raster, image), nullptr);
    const VnUInt8 *level1 = VnRasterLock(raster, 1, vnRASTERLOCKREAD);
    ASSERT_NE(level1, nullptr);
    // While a level is locked the raster reports the size of that level: 8 >> 1 = 4.
    EXPECT_EQ(raster->width, 4);
    VnUInt32 p = 0;
    // One stride plus 4 bytes is pixel (1, 1) of the level.
    std::memcpy(&p, level1 + raster->stride + 4, 4);
    VnRasterUnlock(raster);
    EXPECT_EQ(p, 0xFF285078u);

    // A level the caller locked is written at its own size.
    ASSERT_NE(VnRasterLock(raster, 2, vnRASTERLOCKWRITE), nullptr);
    // Level 2 of an 8 x 8 raster is 2 x 2, so an image of this size has to go in without
    // resampling.
    VnImage *small = Image32(2, 2, [](VnInt32, VnInt32) { return VnRGBA{1, 2, 3, 4}; });
    ASSERT_NE(VnRasterSetFromImage(raster, small), nullptr);
    EXPECT_NE(raster->pixels, nullptr);  // the caller's lock stays
    // Read through the lock that the caller still holds; it would be lost if the conversion had
    // unlocked the raster.
    std::memcpy(&p, raster->pixels + raster->stride + 4, 4);
    EXPECT_EQ(p, 0x04010203u);
    VnRasterUnlock(raster);
    VnImageDestroy(small);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, CameraRasterRoundTrip)
{
    VnRaster *camera = VnRasterCreate(32, 16, 0, vnRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    // Wider than the 16 columns the pattern is built for: i reaches 15 * 16 + 31 = 271, and the
    // casts wrap it.
    VnImage *image = Image32(32, 16, Pattern);
    ASSERT_NE(VnRasterSetFromImage(camera, image), nullptr);
    VnImage *back = ReadBack(camera);
    // The back buffer of this device keeps eight bits per colour channel.
    EXPECT_EQ(At(back, 7, 5).red, At(image, 7, 5).red);
    EXPECT_EQ(At(back, 7, 5).blue, At(image, 7, 5).blue);
    VnImageDestroy(back);
    VnImageDestroy(image);
    VnRasterDestroy(camera);
}

// ---- Failures ---------------------------------------------------------------------

void ExpectError(VnInt32 plugin, VnInt32 code)
{
    // Taken once into a local, so both fields come from the same error, and taken anew in each
    // call, so every failure has to raise its own.
    const VnError e = d3d9test::TakeError();
    EXPECT_EQ(e.pluginID, plugin);
    EXPECT_EQ(e.errorCode, code);
}

TEST_F(ImageRasterConvert, UnsupportedImageDepthsFail)
{
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(raster, nullptr);
    VnImage *four = VnImageCreate(4, 4, 4);
    ASSERT_NE(VnImageAllocatePixels(four), nullptr);
    EXPECT_EQ(VnImageSetFromRaster(four, raster), nullptr);
    ExpectError(vnIDCORE, vnERRORRASTERCREATEFORMAT);
    EXPECT_TRUE(Unlocked(raster));

    VnImage *eight = VnImageCreate(4, 4, 8);
    ASSERT_NE(VnImageAllocatePixels(eight), nullptr);
    EXPECT_EQ(VnImageSetFromRaster(eight, raster), nullptr);  // 565 has no indices
    ExpectError(vnIDCORE, vnERRORRASTERCREATEFORMAT);
    EXPECT_TRUE(Unlocked(raster));

    // One column short. Reading a raster does not resample, unlike writing an image into one.
    VnImage *wrongSize = VnImageCreate(3, 4, 32);
    ASSERT_NE(VnImageAllocatePixels(wrongSize), nullptr);
    EXPECT_EQ(VnImageSetFromRaster(wrongSize, raster), nullptr);
    ExpectError(0, vnERRORIMAGESIZE);

    // Left without pixels on purpose; both directions have to notice.
    VnImage *empty = VnImageCreate(4, 4, 32);
    EXPECT_EQ(VnImageSetFromRaster(empty, raster), nullptr);
    ExpectError(0, vnERRORNULLARG);
    EXPECT_EQ(VnRasterSetFromImage(raster, empty), nullptr);
    ExpectError(0, vnERRORNULLARG);

    VnImageDestroy(empty);
    VnImageDestroy(wrongSize);
    VnImageDestroy(eight);
    VnImageDestroy(four);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, RasterDepthsWithoutAConversionFail)
{
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(4, 4, Pattern);
    // A depth no pixel rule exists for.
    raster->depth = 12;
    // Both directions are tried, and each must leave the raster unlocked, even where the bad depth
    // is found after locking.
    EXPECT_EQ(VnRasterSetFromImage(raster, image), nullptr);
    ExpectError(0, vnERRORCONVERTDEPTH);
    EXPECT_TRUE(Unlocked(raster));
    EXPECT_EQ(VnImageSetFromRaster(image, raster), nullptr);
    ExpectError(0, vnERRORCONVERTDEPTH);
    EXPECT_TRUE(Unlocked(raster));
    // Restored before the raster is used again or destroyed.
    raster->depth = 32;

    // A Direct3D format outside the reader and writer tables.
    VnRaster *half = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(half, nullptr);
    // The engine format is set to 0 and the Direct3D format replaced, so the conversion must look
    // in the Direct3D tables. The depth stays valid, which is why the error is about the format
    // and not the depth. Both values are put back before the raster is destroyed.
    const VnUInt8 format = half->format;
    half->format = 0;
    Ext(half)->d3dFormat = D3DFMT_R16F;
    EXPECT_EQ(VnRasterSetFromImage(half, image), nullptr);
    ExpectError(0, vnERRORRASTERFORMAT);
    EXPECT_EQ(VnImageSetFromRaster(image, half), nullptr);
    ExpectError(0, vnERRORRASTERFORMAT);
    EXPECT_TRUE(Unlocked(half));
    half->format = format;
    Ext(half)->d3dFormat = D3DFMT_R5G6B5;

    // A depth texture cannot be locked: the failure still carries an error.
    VnRaster *depth = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT16);
    ASSERT_NE(depth, nullptr);
    // The lock fails before any format is looked at, so the error is the lock's in both
    // directions.
    EXPECT_EQ(VnRasterSetFromImage(depth, image), nullptr);
    ExpectError(0, vnERRORRASTERLOCK);
    EXPECT_EQ(VnImageSetFromRaster(image, depth), nullptr);
    ExpectError(0, vnERRORRASTERLOCK);

    VnRasterDestroy(depth);
    VnRasterDestroy(half);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, CompressedRastersAreRefused)
{
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(4, 4, Pattern);
    // Only the flag is set on an ordinary 565 raster, which is enough to have it refused. The
    // field also holds other bits, so the flag is added and later removed on its own.
    Ext(raster)->autoMipmapAndCompression |= vnD3D9RASTERCOMPRESSED;
    EXPECT_EQ(VnRasterSetFromImage(raster, image), nullptr);
    ExpectError(vnIDCORE, vnERRORRASTERCREATEFORMAT);
    EXPECT_EQ(VnImageSetFromRaster(image, raster), nullptr);
    ExpectError(vnIDCORE, vnERRORRASTERCREATEFORMAT);
    EXPECT_TRUE(Unlocked(raster));
    // The complement is computed as an int, so the cast brings it back to the field's width.
    Ext(raster)->autoMipmapAndCompression &= static_cast<VnUInt8>(~vnD3D9RASTERCOMPRESSED);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(ImageRasterConvert, LockedRastersFailAndKeepTheCallersLock)
{
    VnRaster *raster = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    VnImage *image = Image32(4, 4, Pattern);

    // Read lock: writing the image needs a write lock that cannot be taken.
    VnUInt8 *pixels = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(VnRasterSetFromImage(raster, image), nullptr);
    ExpectError(0, vnERRORRASTERLOCK);
    // The same pointer as before shows that the failed conversion did not release a lock it had
    // not taken.
    EXPECT_EQ(raster->pixels, pixels);
    // Released so that the next part can take the opposite kind of lock on the same raster.
    VnRasterUnlock(raster);

    // Write lock: reading needs a read lock that cannot be taken, and a pixel
    // that cannot be read is not returned as a colour.
    pixels = VnRasterLock(raster, 0, vnRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(VnImageSetFromRaster(image, raster), nullptr);
    ExpectError(0, vnERRORRASTERLOCK);
    VnRGBA colour = {};
    EXPECT_EQ(VnRasterReadPixel(&colour, raster, 1, 1), nullptr);
    EXPECT_NE(TakeError().errorCode, vnERRORCORE);
    // Neither the failed conversion nor the failed pixel read may end the caller's write lock.
    EXPECT_EQ(raster->pixels, pixels);
    VnRasterUnlock(raster);

    // A palette locked for reading is not taken over.
    VnRaster *pal = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888);
    ASSERT_NE(pal, nullptr);
    ASSERT_NE(VnRasterLockPalette(pal, vnRASTERLOCKREAD), nullptr);
    VnImage *indexed = Indexed(4, 4);
    EXPECT_EQ(VnRasterSetFromImage(pal, indexed), nullptr);
    ExpectError(0, vnERRORRASTERLOCK);
    // The caller's palette lock survives, and the pixels are not left locked by the conversion
    // that gave up.
    EXPECT_NE(pal->palette, nullptr);
    EXPECT_EQ(pal->pixels, nullptr);
    // The palette has its own lock and unlock calls; unlocking the raster's pixels would not be
    // the matching one.
    VnRasterUnlockPalette(pal);

    VnImageDestroy(indexed);
    VnRasterDestroy(pal);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}
} // namespace
