// Image records, copying, masks, gamma, the image path and the format registry.
#include <cmath>
#include <string>
#include <vector>

#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/src/plcore/baerr.h"

using imagetest::ImageEngine;
using imagetest::MakeImage;
using imagetest::Pixel;

namespace
{
// A suite of its own for the tests that leave the engine's file functions as they are;
// ImageFormats further down replaces one of them.
class Images : public ImageEngine
{
};

// Checks that a row is padded to a multiple of four bytes and that a 4-bit index still takes a
// whole byte. Five 4-bit pixels need 5 bytes and so a stride of 8; packed two to a byte they would
// fit in 4.
TEST_F(Images, StrideAndPaletteLayout)
{
    struct Case
    {
        VnInt32 width, height, depth, stride, paletteEntries;
    };
    const Case cases[] = {{5, 3, 4, 8, 16}, {5, 3, 8, 8, 256}, {3, 2, 32, 12, 0}, {4, 1, 8, 4, 256}, {1, 1, 32, 4, 0}};
    for (const Case &c : cases)
    {
        VnImage *image = MakeImage(c.width, c.height, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->stride, c.stride) << c.width << "x" << c.depth;
        EXPECT_TRUE(image->flags & vnIMAGEALLOCATED);
        // The palette begins directly after the last row, so a 5 x 3 image at 8 bits has it 24
        // bytes behind pixels. At 32 bits there is none, and the pointer must be null rather than
        // point past the rows.
        if (c.paletteEntries)
            EXPECT_EQ(reinterpret_cast<VnUInt8 *>(image->palette), image->pixels + c.stride * c.height);
        else
            EXPECT_EQ(image->palette, nullptr);
        VnImageDestroy(image);
    }
}

TEST_F(Images, OversizedPixelBlockFailsWithoutWrapping)
{
    const long before = imagetest::LiveBlocks();
    // At four bytes a pixel, 0x40000000 pixels make a row of 2^32 bytes, which is 0 in 32-bit
    // arithmetic and would pass for a tiny block. The width -4 covers a negative size.
    for (VnInt32 w : {0x40000000, -4})
    {
        VnImage *image = VnImageCreate(w, 16, 32);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(VnImageAllocatePixels(image), nullptr);
        EXPECT_EQ(coretest::TakeError().errorCode, vnERRORMEMORY);
        EXPECT_EQ(image->pixels, nullptr);
        // The record outlives the failed allocation and is still the caller's to destroy; the
        // block count at the end would show it otherwise.
        VnImageDestroy(image);
    }
    EXPECT_EQ(imagetest::LiveBlocks(), before);
}

TEST_F(Images, CopyConvertsIndexedToRGBAAndRefusesOtherPairs)
{
    VnImage *indexed = MakeImage(3, 2, 8);
    VnImage *rgba = MakeImage(3, 2, 32);
    // The four channels follow different rules so that a swapped channel shows up. Entry 120, for
    // instance, is red 120, green 135, blue 7 and alpha 60.
    for (int i = 0; i < 256; ++i)
        indexed->palette[i] = {VnUInt8(i), VnUInt8(255 - i), 7, VnUInt8(i / 2)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            imagetest::Index(indexed, x, y) = static_cast<VnUInt8>(10 * x + 100 * y);
    // Set by hand, without correcting anything, to see the copy carry the flag over to the
    // destination.
    indexed->flags |= vnIMAGEGAMMACORRECTED;
    ASSERT_EQ(VnImageCopy(rgba, indexed), rgba);
    // The index at (2, 1) is 10 * 2 + 100 * 1 = 120, so that pixel must hold palette entry 120
    // with its alpha.
    EXPECT_TRUE(imagetest::SameColour(Pixel(rgba, 2, 1), indexed->palette[120]));
    EXPECT_TRUE(rgba->flags & vnIMAGEGAMMACORRECTED);

    // 32 -> 8 is not a conversion: the destination stays untouched.
    imagetest::Index(indexed, 0, 0) = 42;
    EXPECT_EQ(VnImageCopy(indexed, rgba), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORIMAGEFORMAT);
    EXPECT_EQ(imagetest::Index(indexed, 0, 0), 42);

    // The depths agree here and only the widths differ, 2 against 3, so the error can come from
    // the size check alone.
    VnImage *other = MakeImage(2, 2, 32);
    EXPECT_EQ(VnImageCopy(other, rgba), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORIMAGESIZE);
    VnImageDestroy(other);
    VnImageDestroy(indexed);
    VnImageDestroy(rgba);
}

TEST_F(Images, MaskFromIndexedMaskTurnsIndexedImageInto32Bits)
{
    VnImage *image = MakeImage(2, 1, 4);
    VnImage *mask = MakeImage(2, 1, 8);
    for (int i = 0; i < 16; ++i)
        image->palette[i] = {VnUInt8(16 * i), 1, 2, 255};
    // Red is the largest channel in each entry and green is half of it, which tells a maximum from
    // an average or a sum.
    for (int i = 0; i < 256; ++i)
        mask->palette[i] = {VnUInt8(i), VnUInt8(i / 2), 0, 0};
    imagetest::Index(image, 0, 0) = 3;
    imagetest::Index(image, 1, 0) = 5;
    imagetest::Index(mask, 0, 0) = 200;
    imagetest::Index(mask, 1, 0) = 9;
    // Turns the brightness of each mask colour into its alpha. Entry 200 is (200, 100, 0) and gets
    // 200, its largest channel.
    VnImageMakeMask(mask);
    EXPECT_EQ(mask->palette[200].alpha, 200);
    // Two pixels may share a palette entry and yet need different alphas, so an indexed image
    // can't hold the result. It is converted in place: the same record comes back with 32 bits and
    // no palette.
    ASSERT_EQ(VnImageApplyMask(image, mask), image);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->palette, nullptr);
    // Index 3 gives red 16 * 3 = 48, and mask index 200 gives alpha 200 in place of the palette's
    // 255. The second pixel follows in the same way, with 16 * 5 = 80 and alpha 9.
    EXPECT_TRUE(imagetest::SameColour(Pixel(image, 0, 0), {48, 1, 2, 200}));
    EXPECT_TRUE(imagetest::SameColour(Pixel(image, 1, 0), {80, 1, 2, 9}));

    VnImage *small = MakeImage(1, 1, 32);
    EXPECT_EQ(VnImageApplyMask(image, small), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORIMAGESIZE);
    VnImageDestroy(small);
    VnImageDestroy(mask);
    VnImageDestroy(image);
}

TEST_F(Images, FourBitIndicesBeyondThePaletteNameNoEntry)
{
    // A 4-bit image holds 16 entries; a stray index above 15 reads as
    // transparent black in a copy and as alpha 0 through a mask.
    VnImage *indexed = MakeImage(2, 1, 4);
    for (int i = 0; i < 16; ++i)
        indexed->palette[i] = {VnUInt8(10 * i), 20, 30, 255};
    // The last valid index, whose entry has red 10 * 15 = 150.
    imagetest::Index(indexed, 0, 0) = 15;
    // The low four bits of 0xC7 are 7, so code that merely masked the index would return entry 7
    // with red 70. The expected zeros rule that out.
    imagetest::Index(indexed, 1, 0) = 0xC7;
    VnImage *rgba = MakeImage(2, 1, 32);
    ASSERT_EQ(VnImageCopy(rgba, indexed), rgba);
    EXPECT_TRUE(imagetest::SameColour(Pixel(rgba, 0, 0), {150, 20, 30, 255}));
    EXPECT_TRUE(imagetest::SameColour(Pixel(rgba, 1, 0), {0, 0, 0, 0}));

    VnImage *image = MakeImage(2, 1, 32);
    // The indexed image serves as a mask without VnImageMakeMask, so the alpha is the palette's
    // own 255. Only alpha is checked, since the colours of the new image were never set.
    ASSERT_EQ(VnImageApplyMask(image, indexed), image);
    EXPECT_EQ(Pixel(image, 0, 0).alpha, 255);
    EXPECT_EQ(Pixel(image, 1, 0).alpha, 0);
    VnImageDestroy(image);
    VnImageDestroy(rgba);
    VnImageDestroy(indexed);
}

TEST_F(Images, GammaOneIsTheIdentityAndOtherValuesFollowThePower)
{
    ASSERT_TRUE(VnImageSetGamma(1.0f));
    const VnUInt8 *table = _vnImageGetGammaTable();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i);
    VnImage *image = MakeImage(16, 16, 32);
    // Red is 16 * y + x and takes each byte value exactly once, so the whole table is exercised
    // through the image as well.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            Pixel(image, x, y) = {VnUInt8(16 * y + x), VnUInt8(255 - x), VnUInt8(y), VnUInt8(x)};
    ASSERT_EQ(VnImageGammaCorrect(image), image);
    EXPECT_TRUE(image->flags & vnIMAGEGAMMACORRECTED);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_TRUE(imagetest::SameColour(Pixel(image, x, y), {VnUInt8(16 * y + x), VnUInt8(255 - x), VnUInt8(y), VnUInt8(x)}));

    ASSERT_TRUE(VnImageSetGamma(2.0f));
    // Fetched again after the change, so the test does not depend on the table staying at the same
    // address.
    table = _vnImageGetGammaTable();
    const VnUInt8 *inverse = _vnImageGetInverseGammaTable();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    // Correction raises to 1 / gamma: 64 gives 255 * sqrt(64 / 255) = 127.75, which rounds to 128.
    EXPECT_EQ(table[64], static_cast<int>(255.0f * std::sqrt(64.0f / 255.0f) + 0.5f));
    // The inverse squares instead: 128 gives 64.25, which rounds to 64. The two tables thus undo
    // each other here.
    EXPECT_EQ(inverse[128], static_cast<int>(255.0f * (128.0f / 255.0f) * (128.0f / 255.0f) + 0.5f));
    // Values no gamma should produce stay inside the byte.
    EXPECT_TRUE(VnImageSetGamma(-1.0f));
    EXPECT_TRUE(VnImageSetGamma(0.0f));
    VnImageDestroy(image);

    // Created without pixels, so the correction has nothing to work on and reports a null
    // argument.
    VnImage *bare = VnImageCreate(2, 2, 8);
    EXPECT_EQ(VnImageGammaCorrect(bare), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORNULLARG);
    // The pixels are still absent, yet the error is now about the depth, so the depth must be
    // checked first.
    bare->depth = 16;
    EXPECT_EQ(VnImageGammaCorrect(bare), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORIMAGEDEPTH);
    VnImageDestroy(bare);
}

// ---- Formats, path and reading by name ----------------------------------------------
std::vector<std::string> &Probed()
{
    // Outlives the single test, which is why ImageFormats empties it in SetUp.
    static std::vector<std::string> names;
    return names;
}
std::vector<std::string> &ReaderCalls()
{
    static std::vector<std::string> names;
    return names;
}
VnBool RealExists(const char *name)
{
    // A file counts as existing when it can be opened for reading.
    FILE *f = std::fopen(name, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}
VnBool RecordingExists(const char *name)
{
    // Recorded before the check, so that misses are listed too; the path test relies on them for
    // the search order.
    Probed().push_back(name);
    return RealExists(name);
}
VnImage *FakeRead(const char *name)
{
    // The file is never opened, so one arbitrary byte is enough for a test file. The new image
    // belongs to whoever asked for the read.
    ReaderCalls().push_back(name);
    return MakeImage(1, 1, 32);
}
VnImage *FakeMaskRead(const char *name)
{
    ReaderCalls().push_back(name);
    VnImage *image = MakeImage(1, 1, 32);
    // Alpha starts at 0, so a later alpha of 90 can only stem from the colour, whose largest
    // channel is green.
    Pixel(image, 0, 0) = {10, 90, 30, 0};
    return image;
}
// This writer and the next behave alike and are told apart by address, to see which one a format
// holds.
VnImage *FakeWrite(VnImage *image, const char *) { return image; }
VnImage *OtherWrite(VnImage *image, const char *) { return image; }

class ImageFormats : public ImageEngine
{
protected:
    void SetUp() override
    {
        // The engine has to be running before its instance can be given the recording function.
        ImageEngine::SetUp();
        Probed().clear();
        ReaderCalls().clear();
        vnInstance->fileFuncs.vnfexist = RecordingExists;
    }
};

TEST_F(ImageFormats, ExtensionsMatchLowerOrUpperCaseExactly)
{
    ASSERT_TRUE(VnImageRegisterImageFormat("png", FakeRead, FakeWrite));
    // All three files exist, so the refusal of "c.Png" is due to its mixed case and not to a
    // missing file.
    for (const char *name : {"a.png", "b.PNG", "c.Png"})
        WriteFile(Path(name), {1});
    VnImage *lower = VnImageRead(Path("a.png").c_str(), nullptr);
    VnImage *upper = VnImageRead(Path("b.PNG").c_str(), nullptr);
    EXPECT_NE(lower, nullptr);
    EXPECT_NE(upper, nullptr);
    EXPECT_EQ(VnImageRead(Path("c.Png").c_str(), nullptr), nullptr);
    EXPECT_EQ(VnImageRead(Path("noext").c_str(), nullptr), nullptr);
    // The extension must come after the last separator.
    EXPECT_EQ(VnImageRead((dir + "/x.png/file").c_str(), nullptr), nullptr);
    // Only the two accepted names reached the reader; the three refusals were decided before any
    // reader was called.
    EXPECT_EQ(ReaderCalls().size(), 2u);
    VnImageDestroy(lower);
    VnImageDestroy(upper);
}

TEST_F(ImageFormats, RegisteringAgainWithNullKeepsCallbacksAndNewestComesFirst)
{
    ASSERT_TRUE(VnImageRegisterImageFormat("bmp", FakeRead, FakeWrite));
    // Finds the entry made for "bmp", because case does not separate formats, and the null
    // arguments leave both callbacks in place.
    ASSERT_TRUE(VnImageRegisterImageFormat("BMP", nullptr, nullptr));
    const VnImageFormat *bmp = _vnImageFindFormat("bmp");
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->imageWrite, FakeWrite);
    EXPECT_EQ(bmp->imageRead, FakeRead);
    EXPECT_STREQ(bmp->lowerExtension, ".bmp");
    EXPECT_STREQ(bmp->upperExtension, ".BMP");
    // Replaces the writer alone, as null again means that the reader is kept. The lookup below
    // also shows that a leading dot and upper case are accepted.
    ASSERT_TRUE(VnImageRegisterImageFormat("bmp", nullptr, OtherWrite));
    EXPECT_EQ(_vnImageFindFormat(".BMP")->imageWrite, OtherWrite);

    ASSERT_TRUE(VnImageRegisterImageFormat("png", FakeRead, nullptr));
    WriteFile(Path("t.png"), {1});
    WriteFile(Path("t.bmp"), {1});
    ASSERT_TRUE(VnImageSetPath((dir + "/").c_str()));
    // Newest registration first: png is tried before bmp.
    EXPECT_STREQ(_vnImageFindFileType("t"), ".png");
    EXPECT_EQ(_vnImageFindFileType("missing"), nullptr);
    // A long extension keeps its first 18 characters.
    ASSERT_TRUE(VnImageRegisterImageFormat("abcdefghijklmnopqrstuvwxyz", FakeRead, nullptr));
    // The letter r is the 18th, so s to z are dropped.
    EXPECT_STREQ(_vnImageFindFormat("abcdefghijklmnopqr")->lowerExtension, ".abcdefghijklmnopqr");
    // The extension is taken as given, without its dot: a dot passed along
    // becomes part of the name.
    ASSERT_TRUE(VnImageRegisterImageFormat(".X", FakeRead, nullptr));
    EXPECT_STREQ(_vnImageFindFormat("..x")->upperExtension, "..X");
}

TEST_F(ImageFormats, PathEntriesAreTriedInOrderAndAbsoluteNamesAlone)
{
    ASSERT_TRUE(VnImageRegisterImageFormat("tga", FakeRead, nullptr));
    // The first folder stays empty, so the search has to go past it.
    std::filesystem::create_directory(Path("one"));
    std::filesystem::create_directory(Path("two"));
    WriteFile(Path("two/pic.tga"), {1});
    const std::string path = Path("one/") + ";" + Path("two/");
    ASSERT_STREQ(VnImageSetPath(path.c_str()), path.c_str());
    EXPECT_STREQ(VnImageGetPath(), path.c_str());

    VnImage *image = VnImageRead("pic.tga", nullptr);
    ASSERT_NE(image, nullptr);
    // One miss in the first folder and one hit in the second; the search stops there.
    ASSERT_EQ(Probed().size(), 2u);
    EXPECT_EQ(Probed()[0], Path("one/pic.tga"));
    EXPECT_EQ(ReaderCalls().back(), Path("two/pic.tga"));
    VnImageDestroy(image);

    Probed().clear();
    // The colon marks the name as absolute, so neither of the two path entries is put in front of
    // it and a single probe is made.
    EXPECT_EQ(VnImageRead("C:pic.tga", nullptr), nullptr);
    ASSERT_EQ(Probed().size(), 1u);
    EXPECT_EQ(Probed()[0], "C:pic.tga");

    // A path longer than the first buffer grows it.
    const std::string longPath(1000, 'p');
    EXPECT_STREQ(VnImageSetPath(longPath.c_str()), longPath.c_str());
}

TEST_F(ImageFormats, ReadWithMaskTakesTheMaskBrightnessAsAlpha)
{
    // Two extensions let the image and the mask go to different readers within one call.
    ASSERT_TRUE(VnImageRegisterImageFormat("img", FakeRead, nullptr));
    ASSERT_TRUE(VnImageRegisterImageFormat("msk", FakeMaskRead, nullptr));
    WriteFile(Path("a.img"), {1});
    WriteFile(Path("a.msk"), {1});
    const long before = imagetest::LiveBlocks();
    VnImage *image = VnImageRead(Path("a.img").c_str(), Path("a.msk").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 0, 0).alpha, 90);
    VnImageDestroy(image);
    // A missing mask fails the read and leaves nothing behind.
    EXPECT_EQ(VnImageRead(Path("a.img").c_str(), Path("none.msk").c_str()), nullptr);
    // Covers both reads: the successful one, whose image was destroyed, and the failed one, which
    // had to free whatever it had made itself.
    EXPECT_EQ(imagetest::LiveBlocks(), before);
}
} // namespace
