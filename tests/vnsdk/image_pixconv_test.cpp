// Pixel packing and unpacking of raster formats and the format choice.
#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/driver/d3d9/d3d9pixconv.h"
#include "vnsdk/src/plcore/baerr.h"

using imagetest::MakeImage;
using imagetest::Pixel;
using imagetest::SameColour;

namespace
{
TEST(PixelConversion, PackTableOfEveryEngineFormat)
{
    // Four different channel values, so swapped channels show up in the packed pixel.
    const VnRGBA c = {0x12, 0x34, 0x56, 0x78};
    struct Case
    {
        VnInt32 format;
        VnUInt32 pixel;
    };
    // For 4444 the top nibbles of alpha, red, green and blue are 7, 1, 3 and 5, giving 0x7135. For
    // 1555 the alpha 0x78 lies below 0x80, so its bit stays clear and the pixel equals the 555
    // one. For LUM8 the weighted sum is 4554, / 100 = 45, and 45 * 0x78 / 255 = 21. The mipmap
    // flag must not change the result.
    const Case cases[] = {
        {vnRASTERFORMAT4444, 0x7135},
        {vnRASTERFORMAT1555, (0x12u >> 3) << 10 | (0x34u >> 3) << 5 | (0x56u >> 3)},
        {vnRASTERFORMAT565, (0x12u >> 3) << 11 | (0x34u >> 2) << 5 | (0x56u >> 3)},
        {vnRASTERFORMAT555, (0x12u >> 3) << 10 | (0x34u >> 3) << 5 | (0x56u >> 3)},
        {vnRASTERFORMAT8888, 0x78123456},
        {vnRASTERFORMAT888, 0xFF123456},
        {vnRASTERFORMATLUM8, ((30 * 0x12 + 59 * 0x34 + 11 * 0x56) / 100) * 0x78 / 255},
        {vnRASTERFORMATDEFAULT, 0x78123456},
        {vnRASTERFORMAT4444 | vnRASTERFORMATMIPMAP, 0x7135},
    };
    for (const Case &k : cases)
    {
        VnUInt32 p = 0;
        ASSERT_TRUE(_vnD3D9RGBAToPixel(&p, &c, k.format));
        EXPECT_EQ(p, k.pixel) << std::hex << k.format;
    }
    // The table reaches only the clear alpha bit of 1555. Full alpha sets it: 0x8000 | 31 << 10 =
    // 0xFC00.
    const VnRGBA opaque = {255, 0, 0, 255};
    VnUInt32 p = 0;
    _vnD3D9RGBAToPixel(&p, &opaque, vnRASTERFORMAT1555);
    EXPECT_EQ(p, 0xFC00u);
}

TEST(PixelConversion, UnpackWidensWithoutReplicatingBits)
{
    struct Case
    {
        VnInt32 format;
        VnUInt32 pixel;
        VnRGBA colour;
    };
    // The freed low bits are filled with zeros, so a full 5-bit channel becomes 0xF8 and a full
    // 6-bit one 0xFC. Alpha in 4444 is the exception: 15 becomes 255, while 7 becomes 0x70. LUM8
    // looks at the low byte only, and with the palette flag red comes from the lowest byte instead
    // of the third.
    const Case cases[] = {
        {vnRASTERFORMAT565, 0xF800, {0xF8, 0, 0, 255}},
        {vnRASTERFORMAT565, 0xFFFF, {0xF8, 0xFC, 0xF8, 255}},
        {vnRASTERFORMAT1555, 0x8000 | 0x7C00, {0xF8, 0, 0, 255}},
        {vnRASTERFORMAT1555, 0x03E0, {0, 0xF8, 0, 0}},
        {vnRASTERFORMAT555, 0x001F, {0, 0, 0xF8, 255}},
        {vnRASTERFORMAT4444, 0xF123, {0x10, 0x20, 0x30, 255}},
        {vnRASTERFORMAT4444, 0x7135, {0x10, 0x30, 0x50, 0x70}},
        {vnRASTERFORMATLUM8, 0x1234, {0x34, 0x34, 0x34, 255}},
        {vnRASTERFORMAT8888, 0x78123456, {0x12, 0x34, 0x56, 0x78}},
        {vnRASTERFORMAT888, 0x00123456, {0x12, 0x34, 0x56, 255}},
        {vnRASTERFORMATPAL8 | vnRASTERFORMAT888, 0x04030201, {1, 2, 3, 4}},
    };
    for (const Case &k : cases)
    {
        VnRGBA c = {};
        ASSERT_TRUE(_vnD3D9PixelToRGBA(&c, &k.pixel, k.format));
        EXPECT_TRUE(SameColour(c, k.colour)) << std::hex << k.format << " " << k.pixel;
    }
    VnRGBA c = {};
    const VnUInt32 p = 0;
    // Drops any earlier error, so the code checked below must come from the refused format.
    coretest::TakeError();
    EXPECT_FALSE(_vnD3D9PixelToRGBA(&c, &p, vnRASTERFORMAT16));
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORRASTERFORMAT);
}

TEST(PixelConversion, Every565PixelRoundTrips)
{
    // All 65,536 values are tried. Widening appends zeros and packing shifts them out again:
    // 0xF800 gives red 0xF8, and 0xF8 >> 3 = 31 returns to the top five bits.
    for (VnUInt32 p = 0; p < 0x10000; ++p)
    {
        VnRGBA c;
        ASSERT_TRUE(_vnD3D9PixelToRGBA(&c, &p, vnRASTERFORMAT565));
        VnUInt32 back = 0;
        _vnD3D9RGBAToPixel(&back, &c, vnRASTERFORMAT565);
        ASSERT_EQ(back, p);
        // And through the Direct3D reader and writer of the same format.
        ASSERT_TRUE(SameColour(_vnD3D9FindPixelReader(D3DFMT_R5G6B5)(p), c));
        // The engine's functions and the Direct3D tables are separate ways to the same format and
        // have to agree on each pixel.
        ASSERT_EQ(_vnD3D9FindPixelWriter(D3DFMT_R5G6B5)(c), p);
    }
}

TEST(PixelConversion, Direct3DReadersAndWriters)
{
    struct Read
    {
        VnUInt32 format, pixel;
        VnRGBA colour;
    };
    // In A8R3G3B2 the low byte 0xFF splits into 7, 7 and 3, widened to 0xE0, 0xE0 and 0xC0. The
    // bump formats use colour channels for their fields: V8U8 puts the low byte in red and the
    // high byte in green, and L6V5U5 puts its six-bit field in blue. L16 keeps just its high byte.
    const Read reads[] = {
        {D3DFMT_A8R3G3B2, 0x80FF, {0xE0, 0xE0, 0xC0, 0x80}},
        {D3DFMT_L6V5U5, 0xFFFF, {0xF8, 0xF8, 0xFC, 255}},
        {D3DFMT_X8B8G8R8, 0x00563412, {0x12, 0x34, 0x56, 255}},
        {D3DFMT_Q8W8V8U8, 0x78563412, {0x12, 0x34, 0x56, 0x78}},
        {D3DFMT_A4L4, 0xF7, {0x70, 0x70, 0x70, 255}},
        {D3DFMT_A4L4, 0x57, {0x70, 0x70, 0x70, 0x50}},
        {D3DFMT_A8, 0x42, {255, 255, 255, 0x42}},
        {D3DFMT_A8L8, 0x4299, {0x99, 0x99, 0x99, 0x42}},
        {D3DFMT_L16, 0xAB12, {0xAB, 0xAB, 0xAB, 255}},
        {D3DFMT_V8U8, 0x1234, {0x34, 0x12, 0, 255}},
    };
    for (const Read &r : reads)
    {
        VnD3D9PixelReader reader = _vnD3D9FindPixelReader(r.format);
        ASSERT_NE(reader, nullptr) << r.format;
        EXPECT_TRUE(SameColour(reader(r.pixel), r.colour)) << r.format;
    }
    const VnRGBA c = {0x12, 0x34, 0x56, 0x78};
    // Red sits in the lowest byte here, the reverse of the engine's 8888 order. The X formats
    // below fill the unused bits with ones.
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_A8B8G8R8)(c), 0x78563412u);
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_X8B8G8R8)(c), 0xFF563412u);
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_X4R4G4B4)(c), 0xF135u);
    // 4554 * 120 / 25500 = 21 in integers, then times 255 gives 5355. Dividing once at the end
    // keeps the rounding in a single place.
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_L16)(c), ((30u * 0x12 + 59u * 0x34 + 11u * 0x56) * 0x78 / 25500) * 255);
    // Formats without a writer cannot be written.
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_R3G3B2), nullptr);
    EXPECT_EQ(_vnD3D9FindPixelWriter(D3DFMT_A8), nullptr);
    EXPECT_EQ(_vnD3D9FindPixelReader(D3DFMT_P8), nullptr);
    // Even the two-bit alpha reaches the full 255 when all its bits are set.
    EXPECT_TRUE(SameColour(_vnD3D9ReadA2R10G10B10(0xFFFFFFFF), {255, 255, 255, 255}));

    VnUInt8 v = 0;
    ASSERT_TRUE(_vnD3D9LuminanceFromRGBA(&v, &c, D3DFMT_A4L4));
    // Alpha does not scale the luminance here: 4554 / 100 = 45, 45 >> 4 = 2, and the alpha nibble
    // 0x70 makes it 0x72.
    EXPECT_EQ(v, ((30 * 0x12 + 59 * 0x34 + 11 * 0x56) / 100 >> 4) | 0x70);
    ASSERT_TRUE(_vnD3D9LuminanceFromRGBA(&v, &c, D3DFMT_R3G3B2));
    // The top three bits of red are 0, those of green give 0x20 >> 3 = 4 and the top two of blue
    // give 1, so the byte is 5.
    EXPECT_EQ(v, 0x00 | (0x20 >> 3) | (0x56 >> 6));
    EXPECT_FALSE(_vnD3D9LuminanceFromRGBA(&v, &c, D3DFMT_A8R8G8B8));
}

class FormatChoice : public imagetest::ImageEngine
{
protected:
    // The two sets differ only in the first field, which stands for a 32-bit back buffer. Any
    // difference between their results comes from that.
    const VnD3D9FormatCaps shallow = {0, 1, 1, 1};
    const VnD3D9FormatCaps deep = {1, 1, 1, 1};
};

TEST_F(FormatChoice, ThirtyTwoBitImagesBySixteenAndThirtyTwoBitBackBuffers)
{
    VnImage *image = MakeImage(4, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            Pixel(image, x, y) = {1, 2, 3, 255};
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &shallow), vnRASTERFORMAT565);
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &deep), vnRASTERFORMAT888);
    // With the last field at 0 an opaque image falls back to 565 although the back buffer is deep.
    const VnD3D9FormatCaps deepNoX8 = {1, 1, 1, 0};
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &deepNoX8), vnRASTERFORMAT565);

    // A single pixel with alpha 0 rules out the opaque formats, but one alpha bit is still enough
    // for it.
    Pixel(image, 2, 1).alpha = 0;   // cut-out
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &shallow), vnRASTERFORMAT1555);
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &deep), vnRASTERFORMAT8888);

    // The value 128 is neither 0 nor 255, so one bit no longer does. The cut-out pixel is still
    // there, which shows that the translucent one decides.
    Pixel(image, 3, 1).alpha = 128; // translucent
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &shallow), vnRASTERFORMAT4444);
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &deep), vnRASTERFORMAT8888);
    // With no format supported at all the choice still ends at 1555 and does not fail.
    const VnD3D9FormatCaps bare = {0, 0, 0, 0};
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &bare), vnRASTERFORMAT1555);
    VnImageDestroy(image);
}

TEST_F(FormatChoice, IndexedImagesLookOnlyAtUsedEntries)
{
    VnImage *image = MakeImage(3, 1, 8);
    // The whole palette is opaque at first, so only the later alpha edits can change the choice.
    for (int i = 0; i < 256; ++i)
        image->palette[i] = {VnUInt8(i), 0, 0, 255};
    std::memset(image->pixels, 0, 4);
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &deep), 0x2600);
    image->palette[200].alpha = 10;   // translucent but unused
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &shallow), 0x2600);
    // Now the last pixel uses the translucent entry, and the same call changes its answer from
    // 0x2600 to 0x2500.
    imagetest::Index(image, 2, 0) = 200;
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(image, &shallow), 0x2500);
    VnImageDestroy(image);

    VnImage *four = MakeImage(2, 1, 4);
    for (int i = 0; i < 16; ++i)
        four->palette[i] = {0, 0, VnUInt8(i), 255};
    std::memset(four->pixels, 1, 2);
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(four, &deep), 0x4600);
    // The memset made both pixels use entry 1, so this entry counts at once.
    four->palette[1].alpha = 0;
    EXPECT_EQ(_vnD3D9ImageFindFormatFor(four, &deep), 0x4500);
    VnImageDestroy(four);
}

TEST_F(FormatChoice, SizesFollowThePowerOfTwoAndSquareCaps)
{
    const VnD3D9SizeCaps pow2 = {2048, 2048, 1, 0, 0};
    const VnD3D9SizeCaps conditional = {2048, 2048, 1, 1, 0};
    const VnD3D9SizeCaps square = {256, 1024, 0, 0, 1};
    struct Case
    {
        const VnD3D9SizeCaps *caps;
        VnInt32 flags, w, h, outW, outH;
    };
    // 300 x 200 rounds down to 256 x 128, not to the nearest power. Under `square` the width is
    // first limited to 256 and then both sides take the smaller one, 200. In the last row only the
    // width is over its limit, so 4096 x 64 becomes 2048 x 64.
    const Case cases[] = {
        {&pow2, 4, 300, 200, 256, 128},
        {&conditional, 4, 300, 200, 300, 200},
        // Mipmapped textures round down on the power-of-two cap alone.
        {&conditional, 4 | vnRASTERFORMATMIPMAP, 300, 200, 256, 128},
        {&square, 4, 300, 200, 200, 200},
        {&pow2, 4, 4096, 64, 2048, 64},
    };
    for (const Case &c : cases)
    {
        // The sizes are passed by pointer and changed in place, so each case works on copies.
        VnInt32 w = c.w, h = c.h;
        _vnD3D9RasterAdjustSizeFor(&w, &h, c.flags, c.caps);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }

    VnImage *image = MakeImage(300, 200, 32);
    // Sets alpha to 255 everywhere as well, so the image counts as opaque and asks for a format
    // without alpha.
    std::memset(image->pixels, 0xFF, static_cast<size_t>(image->stride) * 200);
    VnInt32 w = 0, h = 0, request = 0;
    ASSERT_TRUE(_vnD3D9ImageRasterRequest(&w, &h, &request, image, 4 | 0x9000, &deep, &pow2));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    // The type 4 and the 0x9000 flags of the caller are kept, and the format found for the image
    // is added.
    EXPECT_EQ(request, 4 | vnRASTERFORMAT888 | 0x9000);
    ASSERT_TRUE(_vnD3D9ImageRasterRequest(&w, &h, &request, image, 0x9000, &shallow, &pow2));
    // Without a type the 0x9000 flags are dropped and only the chosen format is left.
    EXPECT_EQ(request, vnRASTERFORMAT565);
    ASSERT_TRUE(_vnD3D9ImageRasterRequest(&w, &h, &request, image, 2 | vnRASTERFORMAT565, &deep, &pow2));
    // Type 2 keeps the image's own width despite the power-of-two cap, and the format given by the
    // caller is not replaced.
    EXPECT_EQ(w, 300);
    EXPECT_EQ(request, 2 | vnRASTERFORMAT565);
    EXPECT_FALSE(_vnD3D9ImageRasterRequest(&w, &h, &request, image, 3, &deep, &pow2));
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORRASTERFORMAT);
    VnImageDestroy(image);
}
} // namespace
