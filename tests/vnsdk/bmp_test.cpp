// BMP reading and writing.
#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/bmp/vtbmp.h"

using imagetest::Bytes;
using imagetest::MakeImage;
using imagetest::Pixel;
using imagetest::SameColour;

namespace
{
// The tests build BMP files byte by byte or have the writer make them, load them through the
// reader, and compare pixels, palette entries and alpha with values worked out by hand. Header and
// InfoHeader produce everything up to the palette, a test appends the rest, and Read saves the
// bytes under one scratch name before loading them. BMP rows are stored bottom row first and
// padded to four bytes, with colours as blue, green, red, so the byte order in the tests differs
// from the order of the expected colours. Images returned by the reader are destroyed by the test
// that asked for them.
class Bmp : public imagetest::ImageEngine
{
protected:
    // File header + 40-byte info header; the palette and pixels follow.
    static Bytes Header(VnInt32 width, VnInt32 height, unsigned bits, VnUInt32 compression, VnUInt32 colours,
                        VnUInt32 pixelOffset)
    {
        Bytes b;
        // The file header takes 14 bytes and the info header 40, so an uncompressed file without a
        // palette has its pixels at 54. The file size is left at 0, as is the image size below,
        // and the files still have to load.
        b.u8('B').u8('M').u32(0).u16(0).u16(0).u32(pixelOffset);
        b.u32(40).u32(static_cast<VnUInt32>(width)).u32(static_cast<VnUInt32>(height)).u16(1).u16(bits);
        b.u32(compression).u32(0).u32(0).u32(0).u32(colours).u32(0);
        return b;
    }
    VnImage *Read(const Bytes &b)
    {
        // Successive calls overwrite the same file, so the image has to be complete in memory once
        // the reader returns.
        WriteFile(Path("t.bmp"), b.v);
        return VtBMPImageRead(Path("t.bmp").c_str());
    }
};

TEST_F(Bmp, IndexedAndTrueColourImagesRoundTrip)
{
    // Depth 32 goes through a file of 24 bits a pixel; 4 and 8 keep their indices and palette.
    for (VnInt32 depth : {4, 8, 32})
    {
        VnImage *image = MakeImage(5, 3, depth);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
            {
                if (depth == 32)
                    Pixel(image, x, y) = {VnUInt8(40 * x), VnUInt8(70 * y), VnUInt8(x + y), VnUInt8(17)};
                else
                    imagetest::Index(image, x, y) = static_cast<VnUInt8>((x + 5 * y) % (1 << depth));
            }
        // The depth test in the condition skips the loop for 32-bit images, which have no palette
        // to fill.
        for (int i = 0; depth != 32 && i < (1 << depth); ++i)
            image->palette[i] = {VnUInt8(i), VnUInt8(255 - i), VnUInt8(3 * i), 255};
        const std::string name = Path("rt" + std::to_string(depth) + ".bmp");
        ASSERT_EQ(VtBMPImageWrite(image, name.c_str()), image);
        const std::vector<VnUInt8> bytes = ReadFile(name);
        // 54 bytes of headers plus four a palette entry: 54 + 16 * 4 = 118 and 54 + 256 * 4 =
        // 1078.
        const size_t header = depth == 4 ? 118 : (depth == 8 ? 1078 : 54);
        // Five pixels take 3, 5 or 15 bytes at 4, 8 and 24 bits, rounded up to 4, 8 and 16.
        const size_t row = depth == 4 ? 4 : (depth == 8 ? 8 : 16);
        ASSERT_EQ(bytes.size(), header + 3 * row) << depth;
        // Byte 10 is the low byte of the pixel offset; for 1078, which is 0x436, it is 0x36.
        EXPECT_EQ(bytes[10], header & 0xFF);

        VnImage *back = VtBMPImageRead(name.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->depth, depth);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
            {
                if (depth == 32)
                {
                    VnRGBA expected = Pixel(image, x, y);
                    // The file has no room for the alpha of 17 set above, so it comes back opaque.
                    expected.alpha = 255;
                    ASSERT_TRUE(SameColour(Pixel(back, x, y), expected));
                }
                else
                    ASSERT_EQ(imagetest::Index(back, x, y), imagetest::Index(image, x, y));
            }
        for (int i = 0; depth != 32 && i < (1 << depth); ++i)
            ASSERT_TRUE(SameColour(back->palette[i], image->palette[i]));
        VnImageDestroy(back);
        VnImageDestroy(image);
    }
}

TEST_F(Bmp, TwentyFourBitRowsArePaddedAndStoredBottomUp)
{
    VnImage *image = MakeImage(3, 2, 32);
    for (int x = 0; x < 3; ++x)
    {
        Pixel(image, x, 0) = {1, 2, 3, 4};       // top
        Pixel(image, x, 1) = {10, 20, 30, 40};   // bottom
    }
    ASSERT_NE(VtBMPImageWrite(image, Path("w3.bmp").c_str()), nullptr);
    const std::vector<VnUInt8> b = ReadFile(Path("w3.bmp"));
    // Three pixels make 9 bytes, padded to 12, for each of two rows.
    ASSERT_EQ(b.size(), 54u + 24u);
    EXPECT_EQ(b[28], 24);
    // The bottom row has red 10, green 20 and blue 30, so blue comes first at 54 and red is at 56.
    // Its 9 bytes end at 62, the padding begins at 63 and the top row starts at 54 + 12 = 66.
    EXPECT_EQ(b[54], 30);   // first file row: the bottom image row, B first
    EXPECT_EQ(b[56], 10);
    EXPECT_EQ(b[63], 0);    // pad
    EXPECT_EQ(b[66], 3);
    VnImageDestroy(image);
}

TEST_F(Bmp, LowDepthsOs2HeaderAndSixteenBitForms)
{
    // 1 bit, colours used 0: full two-entry palette, MSB first.
    Bytes one = Header(10, 1, 1, 0, 0, 62);
    // Two palette entries of four bytes, then one row. 0xA0 is 1010 0000, which sets pixels 0 and
    // 2; 0x40 is 0100 0000, which sets pixel 9. Two zero bytes pad the row to four.
    one.u8(0).u8(0).u8(0).u8(0).u8(255).u8(128).u8(64).u8(0).u8(0xA0).u8(0x40).u16(0);
    VnImage *image = Read(one);
    ASSERT_NE(image, nullptr);
    // One-bit images come back at depth 4, the lowest used here, so their palette has more entries
    // than the file supplies.
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(imagetest::Index(image, 0, 0), 1);
    EXPECT_EQ(imagetest::Index(image, 1, 0), 0);
    EXPECT_EQ(imagetest::Index(image, 9, 0), 1);
    EXPECT_TRUE(SameColour(image->palette[1], {64, 128, 255, 255}));
    // Entries the file does not supply must be zero, alpha included, not leftover memory.
    EXPECT_TRUE(SameColour(image->palette[5], {0, 0, 0, 0}));
    VnImageDestroy(image);

    // OS/2 header, 8 bits: 3-byte palette entries.
    Bytes os2;
    // This header is 12 bytes long, with width and height in 16 bits. The pixels follow 256
    // palette entries of three bytes, which is 768.
    os2.u8('B').u8('M').u32(0).u32(0).u32(14 + 12 + 768).u32(12).u16(2).u16(1).u16(1).u16(8);
    for (int i = 0; i < 256; ++i)
        os2.u8(i).u8(0).u8(255 - i);
    os2.u8(7).u8(200).u16(0);
    image = Read(os2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(imagetest::Index(image, 1, 0), 200);
    // Entry 200 was written as blue 200, green 0, red 255 - 200 = 55; alpha is filled in as 255.
    EXPECT_TRUE(SameColour(image->palette[200], {55, 0, 200, 255}));
    VnImageDestroy(image);

    // 15, 16 (5-5-5 without bit fields) and 32 bits (B, G, R, A).
    struct Case
    {
        unsigned bits;
        std::vector<VnUInt8> pixel;
        VnRGBA colour;
    };
    // Five-bit channels are shifted up by three, so a full 31 gives 0xF8, not 255. The 15-bit
    // pixel is 0x7C00, all red, low byte first. A single pixel is padded to a four-byte row.
    const Case cases[] = {
        {15, {0x00, 0x7C, 0, 0}, {0xF8, 0, 0, 255}},
        {16, {0xE0, 0x03, 0, 0}, {0, 0xF8, 0, 255}},
        {32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {24, {1, 2, 3, 0}, {3, 2, 1, 255}},
    };
    for (const Case &c : cases)
    {
        Bytes b = Header(1, 1, c.bits, 0, 0, 54);
        b.v.insert(b.v.end(), c.pixel.begin(), c.pixel.end());
        image = Read(b);
        ASSERT_NE(image, nullptr) << c.bits;
        EXPECT_TRUE(SameColour(Pixel(image, 0, 0), c.colour)) << c.bits;
        VnImageDestroy(image);
    }
}

TEST_F(Bmp, Rle8RunsAbsoluteRunsAndEarlyEnd)
{
    // Two colours take 8 bytes, so the runs start at 62. A pair is a count and an index; a zero
    // count introduces an absolute run, an end of line (0 0) or the end of the bitmap (0 1).
    Bytes b = Header(6, 3, 8, 1, 2, 54 + 8);
    b.u32(0).u32(0x00FFFFFF);
    b.u8(3).u8(1).u8(0).u8(3).u8(1).u8(1).u8(0).u8(0).u8(0).u8(0);   // bottom: 1 1 1 | 1 1 0 (abs run 3 + pad)
    // Five of the six pixels are given before the line ends, so the last is left to the reader.
    b.u8(5).u8(0).u8(0).u8(0);                                     // middle: 0 x5
    b.u8(2).u8(1).u8(0).u8(1);                                     // top: 1 1, then end of bitmap
    VnImage *image = Read(b);
    ASSERT_NE(image, nullptr);
    // The first row in the file is the bottom one, which is y = 2 in the image.
    const VnUInt8 bottom[6] = {1, 1, 1, 1, 1, 0};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(imagetest::Index(image, x, 2), bottom[x]) << x;
    EXPECT_EQ(imagetest::Index(image, 0, 1), 0);
    EXPECT_EQ(imagetest::Index(image, 1, 0), 1);
    // The bitmap ended after two pixels of this row; the rest must read as index 0.
    EXPECT_EQ(imagetest::Index(image, 2, 0), 0);
    VnImageDestroy(image);
}

TEST_F(Bmp, MalformedFilesFailCleanly)
{
    // Works on a copy and appends n filler bytes, so a header can be given too few, enough or
    // misplaced pixels.
    auto withPixels = [](Bytes b, size_t n) {
        b.fill(n, 0x11);
        return b;
    };
    // Width times height times three goes far beyond 32 bits, so a size computed in that range
    // would wrap to something that looks small.
    Bytes huge = Header(0x7FFF0000, 0x7FFF0000, 24, 0, 0, 54);
    Bytes shortHeader;
    shortHeader.u8('B').u8('M').u32(0).u32(0);
    Bytes notBmp = withPixels(Header(1, 1, 24, 0, 0, 54), 4);
    notBmp.v[0] = 'X';
    Bytes badInfo = withPixels(Header(1, 1, 24, 0, 0, 54), 4);
    // Byte 14 is the low byte of the info header size, turning 40 into 20, which is neither the
    // 12-byte nor the 40-byte form.
    badInfo.v[14] = 20;
    // An absolute run of four indices on a row of two pixels, with no data after it.
    Bytes rleAbsTooLong = Header(2, 1, 8, 1, 1, 58);
    rleAbsTooLong.u32(0).u8(0).u8(4).u32(0);
    // Code 0 2 with two distances is the move that skips pixels; the reader is expected to refuse
    // it.
    Bytes rleDelta = Header(4, 1, 8, 1, 1, 58);
    rleDelta.u32(0).u8(0).u8(2).u8(1).u8(1);
    // Some cases hang on arithmetic. Four rows of 12 bytes need 48, but the short file has 20. One
    // palette entry ends at 58, so an offset of 56 cuts into it. The truncated run file has 4
    // bytes after its headers, all taken by the palette.
    const struct
    {
        const char *what;
        Bytes file;
    } cases[] = {
        {"empty", Bytes{}},
        {"short header", shortHeader},
        {"magic", notBmp},
        {"info size", badInfo},
        {"huge size", withPixels(huge, 64)},
        {"short rows", withPixels(Header(4, 4, 24, 0, 0, 54), 20)},
        {"zero width", withPixels(Header(0, 1, 24, 0, 0, 54), 4)},
        {"offset past end", withPixels(Header(1, 1, 24, 0, 0, 5000), 4)},
        {"offset inside palette", withPixels(Header(1, 1, 8, 0, 1, 56), 8)},
        {"bits 7", withPixels(Header(1, 1, 7, 0, 0, 54), 8)},
        {"rle4", withPixels(Header(2, 1, 4, 2, 0, 118), 70)},
        {"bitfields below 24", withPixels(Header(1, 1, 16, 3, 0, 54), 4)},
        {"rle absolute past row", rleAbsTooLong},
        {"rle delta", rleDelta},
        {"rle truncated", withPixels(Header(4, 2, 8, 1, 1, 58), 4)},
    };
    for (const auto &c : cases)
    {
        coretest::TakeError();
        // Counted before the read so that memory taken for a half-read image shows up as a
        // difference once the read has failed.
        const long before = imagetest::LiveBlocks();
        EXPECT_EQ(Read(c.file), nullptr) << c.what;
        // A null result is not enough: a refusal also has to record an error, and vnERRORCORE here
        // means that the slot stayed empty.
        EXPECT_NE(coretest::TakeError().errorCode, vnERRORCORE) << c.what << ": no error recorded";
        EXPECT_EQ(imagetest::LiveBlocks(), before) << c.what;
    }
    EXPECT_EQ(VtBMPImageRead(Path("missing.bmp").c_str()), nullptr);
}

TEST_F(Bmp, WriteRefusesImagesItCannotStore)
{
    // An 8-bit image with pixels but no palette, so the writer has no colours to store. Its pixels
    // are lent by the vector.
    VnImage *noPalette = VnImageCreate(2, 2, 8);
    std::vector<VnUInt8> pixels(16);
    VnImageSetPixels(noPalette, pixels.data());
    VnImageSetStride(noPalette, 4);
    EXPECT_EQ(VtBMPImageWrite(noPalette, Path("x.bmp").c_str()), nullptr);
    // The vector owns the pixels, so they are detached before the image is destroyed.
    VnImageSetPixels(noPalette, nullptr);
    VnImageDestroy(noPalette);
    // This image could be stored, so here the failure comes from the directory that does not
    // exist.
    VnImage *image = MakeImage(2, 2, 32);
    EXPECT_EQ(VtBMPImageWrite(image, Path("nodir/x.bmp").c_str()), nullptr);
    VnImageDestroy(image);
}

// A file whose info header has `infoSize` bytes: the 40 Windows bytes, then
// (108- and 124-byte headers) the red, green, blue and alpha masks and zeros.
Bytes InfoHeader(VnUInt32 infoSize, VnInt32 width, VnInt32 height, unsigned bits, VnUInt32 compression,
                 VnUInt32 colours, VnUInt32 pixelOffset, const VnUInt32 masks[4] = nullptr)
{
    Bytes b;
    b.u8('B').u8('M').u32(0).u16(0).u16(0).u32(pixelOffset);
    b.u32(infoSize).u32(static_cast<VnUInt32>(width)).u32(static_cast<VnUInt32>(height)).u16(1).u16(bits);
    b.u32(compression).u32(0).u32(2835).u32(2835).u32(colours).u32(0);
    // The four masks take the header to 56 bytes, and the fill brings it to its stated size. A
    // 40-byte header gets none: masks that belong to it must be appended by the caller.
    if (infoSize > 40)
    {
        for (int i = 0; i < 4; ++i)
            b.u32(masks ? masks[i] : 0);
        b.fill(infoSize - 56);
    }
    return b;
}

TEST_F(Bmp, BitFieldsAndLongHeadersReadByTheirMasks)
{
    // Masks are in the order red, green, blue, alpha. An alpha mask of 0 means that the pixels
    // carry none and must read as opaque.
    const VnUInt32 m565[4] = {0xF800, 0x07E0, 0x001F, 0};
    const VnUInt32 m555[4] = {0x7C00, 0x03E0, 0x001F, 0};
    const VnUInt32 m1555[4] = {0x7C00, 0x03E0, 0x001F, 0x8000};
    const VnUInt32 m4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const VnUInt32 m8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Colour channels are moved to the top of the byte: six bits of green at 63 give 0xFC, four
    // bits of 8 give 0x80. Alpha follows suit at 7, giving 0x70, but its highest value has to give
    // 255, so that an opaque pixel stays fully opaque.
    const struct
    {
        const char *what;
        VnUInt32 infoSize;
        unsigned bits;
        const VnUInt32 *masks;
        VnUInt32 pixel;
        VnRGBA colour;
    } cases[] = {
        {"565 after a 40-byte header", 40, 16, m565, 0xF800, {0xF8, 0, 0, 255}},
        {"565 green", 40, 16, m565, 0x07E0, {0, 0xFC, 0, 255}},
        {"555", 40, 16, m555, 0x7C1F, {0xF8, 0, 0xF8, 255}},
        {"1555 opaque, 108-byte header", 108, 16, m1555, 0x801F, {0, 0, 0xF8, 255}},
        {"1555 clear", 108, 16, m1555, 0x03E0, {0, 0xF8, 0, 0}},
        {"4444, 124-byte header", 124, 16, m4444, 0x7F80, {0xF0, 0x80, 0, 0x70}},
        {"4444 full alpha", 124, 16, m4444, 0xF00F, {0, 0, 0xF0, 255}},
        {"8888, 124-byte header", 124, 32, m8888, 0x80030201, {3, 2, 1, 0x80}},
    };
    for (const auto &c : cases)
    {
        // After a 40-byte header the three colour masks stand between header and pixels, moving
        // the pixels from 54 to 66. The longer headers hold the masks inside themselves.
        const VnUInt32 maskBytes = c.infoSize == 40 ? 12 : 0;
        Bytes b = InfoHeader(c.infoSize, 1, 1, c.bits, 3, 0, 14 + c.infoSize + maskBytes, c.masks);
        for (VnUInt32 i = 0; i < maskBytes / 4; ++i)
            b.u32(c.masks[i]);
        if (c.bits == 16)
            b.u16(c.pixel).u16(0);
        else
            b.u32(c.pixel);
        VnImage *image = Read(b);
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, 32) << c.what;
        const VnRGBA p = Pixel(image, 0, 0);
        EXPECT_TRUE(SameColour(p, c.colour))
            << c.what << ": " << int(p.red) << " " << int(p.green) << " " << int(p.blue) << " " << int(p.alpha);
        VnImageDestroy(image);
    }
}

TEST_F(Bmp, PalettesFollowHeadersOfAnySize)
{
    // The palette begins where the stated header size ends. A reader that assumed 40 bytes would
    // take the zeros of a longer header for colours.
    for (VnUInt32 infoSize : {40u, 108u, 124u})
    {
        // Two colours used, then a 4 x 1 row of indices 1 0 1 1.
        Bytes b = InfoHeader(infoSize, 4, 1, 8, 0, 2, 14 + infoSize + 8);
        // Stored as blue, green, red and a zero byte; that fourth byte is not alpha, and the
        // colours read as opaque.
        b.u8(0x10).u8(0x20).u8(0x30).u8(0).u8(0xC0).u8(0xB0).u8(0xA0).u8(0);
        b.u8(1).u8(0).u8(1).u8(1);
        VnImage *image = Read(b);
        ASSERT_NE(image, nullptr) << infoSize;
        EXPECT_EQ(image->depth, 8);
        EXPECT_TRUE(SameColour(image->palette[0], {0x30, 0x20, 0x10, 255})) << infoSize;
        EXPECT_TRUE(SameColour(image->palette[1], {0xA0, 0xB0, 0xC0, 255})) << infoSize;
        EXPECT_EQ(imagetest::Index(image, 0, 0), 1);
        EXPECT_EQ(imagetest::Index(image, 1, 0), 0);
        VnImageDestroy(image);
    }
}

TEST_F(Bmp, ThirtyTwoBitPixelsKeepAlphaUnlessNoneIsUsed)
{
    // 2 x 1, B, G, R, A.
    Bytes withAlpha = Header(2, 1, 32, 0, 0, 54);
    // The second pixel has alpha 0x80, which shows that the channel is in use, so the first
    // pixel's 0 is kept as transparent. The choice depends on the whole image, not on one pixel.
    withAlpha.u8(1).u8(2).u8(3).u8(0).u8(4).u8(5).u8(6).u8(0x80);
    VnImage *image = Read(withAlpha);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(SameColour(Pixel(image, 0, 0), {3, 2, 1, 0}));
    EXPECT_TRUE(SameColour(Pixel(image, 1, 0), {6, 5, 4, 0x80}));
    VnImageDestroy(image);
    // The fourth byte left 0 everywhere (reserved, as most tools write it): opaque.
    Bytes reserved = Header(2, 1, 32, 0, 0, 54);
    reserved.u8(1).u8(2).u8(3).u8(0).u8(4).u8(5).u8(6).u8(0);
    image = Read(reserved);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(SameColour(Pixel(image, 0, 0), {3, 2, 1, 255}));
    EXPECT_TRUE(SameColour(Pixel(image, 1, 0), {6, 5, 4, 255}));
    VnImageDestroy(image);
}

TEST_F(Bmp, FifteenBitRowsAreTwoBytesAPixel)
{
    // 32 pixels: 64 bytes a row (at 15 bits a pixel it would be 60).
    const VnInt32 width = 32;
    // With rows of 60 bytes the top row would be looked for four bytes early, where two blue
    // pixels of the bottom row still lie, and the check at x = 0 would fail.
    Bytes b = Header(width, 2, 15, 0, 0, 54);
    for (VnInt32 x = 0; x < width; ++x)
        b.u16(0x001F); // bottom row: blue
    for (VnInt32 x = 0; x < width; ++x)
        b.u16(0x7C00); // top row: red
    VnImage *image = Read(b);
    ASSERT_NE(image, nullptr);
    // The two ends of a row are where a wrong row length shows.
    for (VnInt32 x : {0, width - 1})
    {
        EXPECT_TRUE(SameColour(Pixel(image, x, 0), {0xF8, 0, 0, 255})) << x;
        EXPECT_TRUE(SameColour(Pixel(image, x, 1), {0, 0, 0xF8, 255})) << x;
    }
    VnImageDestroy(image);
}

TEST_F(Bmp, Rle8RunsOverTheRowPaddingAreClipped)
{
    // Width 3: encoders run the last colour over the pad byte.
    Bytes b = Header(3, 2, 8, 1, 3, 54 + 12);
    b.u32(0).u32(0x00FFFFFF).u32(0x000000FF);
    b.u8(4).u8(1).u8(0).u8(0);                          // bottom: 1 1 1 (+1 pad)
    // The dropped indices and the pad byte must still be read past; otherwise the end code that
    // follows would be taken from the wrong place.
    b.u8(0).u8(5).u8(2).u8(1).u8(2).u8(1).u8(2).u8(0);  // top: absolute 2 1 2 (+1 2 dropped), pad
    b.u8(0).u8(1);
    VnImage *image = Read(b);
    ASSERT_NE(image, nullptr);
    const VnUInt8 top[3] = {2, 1, 2};
    for (int x = 0; x < 3; ++x)
    {
        EXPECT_EQ(imagetest::Index(image, x, 1), 1) << x;
        EXPECT_EQ(imagetest::Index(image, x, 0), top[x]) << x;
    }
    VnImageDestroy(image);
}
} // namespace
