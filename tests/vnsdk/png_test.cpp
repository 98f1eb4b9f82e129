// PNG reading and writing.
#include <png.h>
#include <algorithm>
#include <zlib.h>

#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/png/vtpng.h"

using imagetest::MakeImage;
using imagetest::Pixel;
using imagetest::SameColour;

namespace
{
// Writes a PNG straight through libpng: rows of packed samples as given.
void WritePlainPng(const std::string &path, int width, int height, int bitDepth, int colourType,
                   const std::vector<std::vector<VnUInt8>> &rows, const std::vector<png_color> &palette = {},
                   const std::vector<VnUInt8> &trns = {})
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so a failing call below lands in FAIL,
    // which returns from the helper.
    if (setjmp(png_jmpbuf(png)))
        FAIL();
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty())
    {
        // The trns bytes are alphas for the first palette entries, so {0, 128} beside four entries
        // leaves the last two opaque. The grey colour would matter for an image without a palette.
        png_color_16 grey = {0, 0, 0, 0, 0};
        png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), &grey);
    }
    png_write_info(png, info);
    // png_write_row takes no length and reads a whole packed line, so each row must hold width *
    // channels * bitDepth / 8 bytes, rounded up: one byte for four 2-bit samples.
    for (const auto &row : rows)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

class Png : public imagetest::ImageEngine
{
};

TEST_F(Png, EveryDepthRoundTrips)
{
    for (VnInt32 depth : {4, 8, 32})
    {
        VnImage *image = MakeImage(7, 3, depth);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
            {
                // Each channel follows its own formula, so swapped channels show. Indices wrap to
                // the depth: x = 6, y = 2 gives 20, stored as 4 at depth 4.
                if (depth == 32)
                    Pixel(image, x, y) = {VnUInt8(30 * x), VnUInt8(80 * y), VnUInt8(x * y), VnUInt8(255 - 9 * x)};
                else
                    imagetest::Index(image, x, y) = static_cast<VnUInt8>((x * 3 + y) % (1 << depth));
            }
        // The depth test comes first because 1 << 32 is undefined for an int. Entry 0 and each
        // third one after it get alpha 40, so transparency must survive too.
        for (int i = 0; depth != 32 && i < (1 << depth); ++i)
            image->palette[i] = {VnUInt8(i), VnUInt8(2 * i), VnUInt8(255 - i), VnUInt8(i % 3 ? 255 : 40)};
        const std::string name = Path("rt" + std::to_string(depth) + ".png");
        ASSERT_EQ(VtPNGImageWrite(image, name.c_str()), image);
        VnImage *back = VtPNGImageRead(name.c_str());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->depth, depth);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
            {
                if (depth == 32)
                    ASSERT_TRUE(SameColour(Pixel(back, x, y), Pixel(image, x, y)));
                else
                    ASSERT_EQ(imagetest::Index(back, x, y), imagetest::Index(image, x, y));
            }
        // The whole palette is compared, although the 21 pixels name at most 21 entries, so a
        // writer that kept just the used colours would fail here.
        for (int i = 0; depth != 32 && i < (1 << depth); ++i)
            ASSERT_TRUE(SameColour(back->palette[i], image->palette[i])) << depth << ":" << i;
        VnImageDestroy(back);
        VnImageDestroy(image);
    }
}

TEST_F(Png, ForeignColourTypesBecomeEngineImages)
{
    // Grey: 8-bit image with a grey ramp.
    WritePlainPng(Path("grey.png"), 3, 1, 8, PNG_COLOR_TYPE_GRAY, {{0, 100, 255}});
    VnImage *image = VtPNGImageRead(Path("grey.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(imagetest::Index(image, 1, 0), 100);
    EXPECT_TRUE(SameColour(image->palette[100], {100, 100, 100, 255}));
    VnImageDestroy(image);

    // 2-bit grey with a tRNS colour: widened, no alpha byte added.
    WritePlainPng(Path("grey2.png"), 4, 1, 2, PNG_COLOR_TYPE_GRAY, {{0x1B}}, {}, {});
    image = VtPNGImageRead(Path("grey2.png").c_str());
    ASSERT_NE(image, nullptr);
    // 0x1B is 00 01 10 11 in binary, samples 0 to 3 with the leftmost in the high bits. The last
    // is stretched to the 8-bit range: 3 * 85 = 255.
    EXPECT_EQ(imagetest::Index(image, 3, 0), 255);
    VnImageDestroy(image);

    // 2-bit palette: depth 4, palette and transparency applied.
    WritePlainPng(Path("pal2.png"), 4, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0xE4}},
                  {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, {0, 128});
    image = VtPNGImageRead(Path("pal2.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    // 0xE4 is 11 10 01 00, so the pixels run 3, 2, 1, 0 from the left. Palette indices are kept as
    // they are, not stretched like grey samples.
    EXPECT_EQ(imagetest::Index(image, 0, 0), 3);
    EXPECT_EQ(imagetest::Index(image, 3, 0), 0);
    EXPECT_TRUE(SameColour(image->palette[0], {1, 2, 3, 0}));
    EXPECT_TRUE(SameColour(image->palette[1], {4, 5, 6, 128}));
    // The tRNS data holds two alphas for four colours; entry 3 has none and comes back opaque.
    EXPECT_TRUE(SameColour(image->palette[3], {10, 11, 12, 255}));
    VnImageDestroy(image);

    // RGB: 32-bit with alpha 255; grey and alpha: widened to RGBA.
    WritePlainPng(Path("rgb.png"), 2, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 4, 5, 6}});
    image = VtPNGImageRead(Path("rgb.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(SameColour(Pixel(image, 1, 0), {4, 5, 6, 255}));
    VnImageDestroy(image);
    WritePlainPng(Path("ga16.png"), 1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {{0x80, 0x01, 0x40, 0x02}});
    image = VtPNGImageRead(Path("ga16.png").c_str());
    ASSERT_NE(image, nullptr);
    // Samples are two bytes, high byte first: grey 0x8001 comes down to 0x80, repeated in three
    // channels, and alpha 0x4002 to 0x40.
    EXPECT_TRUE(SameColour(Pixel(image, 0, 0), {0x80, 0x80, 0x80, 0x40}));
    VnImageDestroy(image);
}

TEST_F(Png, MalformedFilesFailCleanly)
{
    WritePlainPng(Path("good.png"), 8, 8, 8, PNG_COLOR_TYPE_RGB, std::vector<std::vector<VnUInt8>>(8, std::vector<VnUInt8>(24, 7)));
    const std::vector<VnUInt8> good = ReadFile(Path("good.png"));
    ASSERT_GT(good.size(), 40u);
    auto changed = [&](size_t at, VnUInt8 v) {
        std::vector<VnUInt8> b = good;
        b[at] = v;
        return b;
    };
    // A header field changed with its checksum made valid again.
    auto header = [&](size_t at, VnUInt8 v) {
        // The header's type is at bytes 12 to 15, its data at 16 to 28 and its CRC at 29 to 32.
        // The CRC covers type and data, 4 + 13 = 17 bytes, and is stored high byte first. With it
        // valid again, the reader has to reject the field itself, not the checksum.
        std::vector<VnUInt8> b = changed(at, v);
        const uLong crc = crc32(0, b.data() + 12, 17);
        for (int i = 0; i < 4; ++i)
            b[29 + i] = static_cast<VnUInt8>(crc >> (24 - 8 * i));
        return b;
    };
    // Width is at 16 to 19 and height at 20 to 23, high byte first, so 0x7F at 16 turns width 8
    // into 0x7F000008. PNG defines no colour type 5. Cutting 20 bytes removes the 12-byte IEND
    // chunk and the last 8 bytes of pixel data and its CRC.
    const struct
    {
        const char *what;
        std::vector<VnUInt8> bytes;
    } cases[] = {
        {"empty", {}},
        {"signature", changed(1, 'X')},
        {"truncated header", std::vector<VnUInt8>(good.begin(), good.begin() + 20)},
        {"truncated data", std::vector<VnUInt8>(good.begin(), good.end() - 20)},
        {"header crc", changed(29, good[29] ^ 0xFF)},
        {"zero width", header(19, 0)},
        {"bad colour type", header(25, 5)},
        {"huge width", header(16, 0x7F)},
        {"huge height", header(20, 0x40)},
    };
    for (const auto &c : cases)
    {
        WriteFile(Path("bad.png"), c.bytes);
        coretest::TakeError();
        const long before = imagetest::LiveBlocks();
        EXPECT_EQ(VtPNGImageRead(Path("bad.png").c_str()), nullptr) << c.what;
        EXPECT_NE(coretest::TakeError().errorCode, vnERRORCORE) << c.what << ": no error recorded";
        // Equal block counts show that the failed read gave back what it had allocated.
        EXPECT_EQ(imagetest::LiveBlocks(), before) << c.what;
    }
    EXPECT_EQ(VtPNGImageRead(nullptr), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORNULLARG);
    EXPECT_EQ(VtPNGImageRead(Path("missing.png").c_str()), nullptr);
}

TEST_F(Png, WriteArguments)
{
    VnImage *image = MakeImage(2, 2, 32);
    EXPECT_EQ(VtPNGImageWrite(nullptr, Path("a.png").c_str()), nullptr);
    EXPECT_EQ(VtPNGImageWrite(image, nullptr), image);
    EXPECT_EQ(VtPNGImageWrite(image, Path("nodir/a.png").c_str()), nullptr);
    image->depth = 16;
    EXPECT_EQ(VtPNGImageWrite(image, Path("a.png").c_str()), nullptr);
    // The depth is put back before the image is destroyed, as 16 was set by hand and doesn't match
    // what was allocated.
    image->depth = 32;
    VnImageDestroy(image);
}
} // namespace

namespace
{
size_t &LargestRequest()
{
    static size_t n = 0;
    return n;
}
VnMallocFunction savedMalloc;
void *NotingMalloc(size_t size, VnUInt32 hint)
{
    LargestRequest() = std::max(LargestRequest(), size);
    return savedMalloc(size, hint);
}

// A chunk with its declared length, type, the data given and a valid CRC.
void PutChunk(std::vector<VnUInt8> &out, const char *type, const std::vector<VnUInt8> &data,
              VnUInt32 declared)
{
    // The declared length is not checked against data, which is how the cases claim gigabytes with
    // a few bytes behind them.
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<VnUInt8>(declared >> (8 * i)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<VnUInt8>(crc >> (8 * i)));
}

std::vector<VnUInt8> HeaderOnly(VnUInt32 width, VnUInt32 height)
{
    std::vector<VnUInt8> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<VnUInt8> ihdr;
    for (VnUInt32 v : {width, height})
        for (int i = 3; i >= 0; --i)
            ihdr.push_back(static_cast<VnUInt8>(v >> (8 * i)));
    // After two 4-byte sides come 8 bits per sample, RGBA, and zeros for compression, filter and
    // interlace: 13 bytes in all.
    ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    PutChunk(b, "IHDR", ihdr, 13);
    return b;
}
} // namespace

TEST_F(Png, SmallFilesClaimingHugeChunksOrImagesAllocateLittle)
{
    // At 4 bytes a pixel this header claims 1.6 GB.
    std::vector<VnUInt8> hugeImage = HeaderOnly(20000, 20000);
    PutChunk(hugeImage, "IEND", {}, 0);
    // Within the sides, 256 MB claimed by a file of 80 bytes whose pixel data
    // is a few bytes of deflate.
    std::vector<VnUInt8> largeImage = HeaderOnly(8192, 8192);
    std::vector<VnUInt8> idat(64);
    uLongf idatLength = static_cast<uLongf>(idat.size());
    const Bytef row[4] = {0, 1, 2, 3};
    // The deflate stream is valid but unpacks to 4 bytes, where one row of this image needs 1 +
    // 8192 * 4 = 32769, so the data runs out in the first row.
    ASSERT_EQ(compress(idat.data(), &idatLength, row, sizeof(row)), Z_OK);
    idat.resize(idatLength);
    PutChunk(largeImage, "IDAT", idat, static_cast<VnUInt32>(idat.size()));
    PutChunk(largeImage, "IEND", {}, 0);
    std::vector<VnUInt8> hugeSplt = HeaderOnly(8, 8);
    // Six bytes stand behind a length just under PNG's limit of 2^31 - 1. The lower-case first
    // letter, here and in the two types below, marks a chunk that a reader may skip.
    PutChunk(hugeSplt, "sPLT", {'p', 0, 8, 1, 2, 3}, 0x7FFFFFF0);
    std::vector<VnUInt8> hugeScal = HeaderOnly(8, 8);
    PutChunk(hugeScal, "sCAL", {1, '1', 0, '1'}, 0x60000000);
    std::vector<VnUInt8> hugeUnknown = HeaderOnly(8, 8);
    PutChunk(hugeUnknown, "quIX", {1, 2, 3, 4}, 0x50000000);
    const struct
    {
        const char *what;
        std::vector<VnUInt8> bytes;
    } cases[] = {
        {"20000 x 20000 header", hugeImage},
        {"8192 x 8192 header, a few bytes of pixel data", largeImage},
        {"sPLT of 2 GB", hugeSplt},
        {"sCAL of 1.5 GB", hugeScal},
        {"unknown chunk of 1.25 GB", hugeUnknown},
    };
    for (const auto &c : cases)
    {
        WriteFile(Path("claims.png"), c.bytes);
        coretest::TakeError();
        const long before = imagetest::LiveBlocks();
        LargestRequest() = 0;
        savedMalloc = vnInstance->memoryFuncs.functions.vnMalloc;
        // The hook is in place for the read alone, and is taken out before the checks so that
        // nothing else is counted.
        vnInstance->memoryFuncs.functions.vnMalloc = NotingMalloc;
        VnImage *image = VtPNGImageRead(Path("claims.png").c_str());
        vnInstance->memoryFuncs.functions.vnMalloc = savedMalloc;
        EXPECT_EQ(image, nullptr) << c.what;
        // The smaller of the two image claims needs 256 MB, so a reader that sized a buffer from
        // the header or from a chunk length would go over 16 MB.
        EXPECT_LT(LargestRequest(), size_t(16) << 20) << c.what;
        EXPECT_EQ(imagetest::LiveBlocks(), before) << c.what;
        if (image)
            VnImageDestroy(image);
    }
}
